/*
 * Checks how a record's derived workspace folder is seeded, reused, rebuilt and removed, and how
 * ids that are not UUIDs become stable ones. prepare writes raw.txt and manifest.json, and the
 * tests read them back from disk instead of relying on its return value alone. A stale workspace
 * has to be removed before it is written again, and that removal goes through the safety gate,
 * whose refusal makes prepare fail. The workspace functions are called directly, without the
 * fixture's service.
 */
#include "MuseumBackfillTestSupport.h"

#include "VelmoraTrovik/museum/backfill/MuseumBackfillWorkspace.h"

#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"

namespace velmora::test {
namespace {

class MuseumBackfillWorkspaceTest : public MuseumBackfillTest {
protected:
    LongSessionTranscriptStore::Manifest storedManifest(const QString& workspace)
    {
        // EXPECT is used because ASSERT needs a function that returns void. After a failed decode
        // the test carries on with a default manifest instead of reading an empty result.
        auto manifest = LongSessionTranscriptStore::Manifest::decode(
            readFile(workspace + QStringLiteral("/manifest.json")));
        EXPECT_TRUE(manifest);
        return manifest.value_or(LongSessionTranscriptStore::Manifest());
    }
};

TEST_F(MuseumBackfillWorkspaceTest, SeedsTheManifestFromTheRecord)
{
    // Four Chinese characters, a space, four letters, a space and one toned thumb make the 11
    // characters expected below. In UTF-16 the same text takes 14 units, since the thumb and its
    // skin tone need two each.
    MuseumSource source
        = isolatedSource(QStringLiteral("record:a"), QStringLiteral("多说两句 text 👍🏽"));
    source.usesDefaultTitle = true;
    const QString workspace = MuseumBackfillWorkspace::path(derivedRoot(), source.id);
    // The folder is named by the hex digest of the id, so the colon in this id does not reach the
    // path.
    EXPECT_EQ(QFileInfo(workspace).fileName(), LongSessionStableSHA256::hexDigest(source.id));
    ASSERT_TRUE(
        MuseumBackfillWorkspace::prepare(workspace, source, LongSessionPromptPurpose::meeting, files));

    EXPECT_EQ(readFile(workspace + QStringLiteral("/raw.txt")), source.text.toUtf8());
    // Mask of the rights of group and others. An empty intersection means that the owner alone has
    // access to the folder and the text.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(workspace).permissions() & others, QFileDevice::Permissions());
    EXPECT_EQ(
        QFileInfo(workspace + QStringLiteral("/raw.txt")).permissions() & others, QFileDevice::Permissions());
    const LongSessionTranscriptStore::Manifest manifest = storedManifest(workspace);
    // This id is not a UUID, so the session id is computed from it and comes out the same on a
    // later run.
    EXPECT_EQ(manifest.sessionID, deterministicUUID(source.id));
    EXPECT_EQ(manifest.recordFolderName, std::optional(QStringLiteral("Ideas")));
    EXPECT_EQ(manifest.startedAt, source.date);
    EXPECT_EQ(manifest.endedAt, std::optional(source.date));
    EXPECT_TRUE(manifest.terminal);
    EXPECT_TRUE(manifest.segments.isEmpty());
    // Characters as a person counts them: the toned thumb is one.
    EXPECT_EQ(manifest.rawCharacterCount, 11);
    EXPECT_EQ(manifest.displayTitle, std::optional(QStringLiteral("Notes")));
    // usesDefaultTitle makes the title source system. The second record below leaves the flag
    // alone and gets user, even though it has no title.
    EXPECT_EQ(manifest.displayTitleSource, std::optional(LongSessionDisplayTitleSource::system));
    EXPECT_EQ(manifest.transcriptionStatus, std::optional(QStringLiteral("complete")));
    EXPECT_FALSE(manifest.isManualNote);
    ASSERT_TRUE(manifest.insights);
    EXPECT_TRUE(manifest.insights->enabled);
    EXPECT_EQ(manifest.insights->phase, QStringLiteral("idle"));
    EXPECT_EQ(manifest.insights->promptPurpose, std::optional(LongSessionPromptPurpose::meeting));
    EXPECT_EQ(manifest.insights->promptPurposeSelectedByUser, std::optional(true));
    EXPECT_EQ(manifest.insights->finalNotesGenerated, std::optional(false));
    EXPECT_FALSE(manifest.insights->finalItems);
    EXPECT_FALSE(manifest.insights->summary);

    // A UUID id is the session id itself; an empty title gives none.
    const QUuid uuid = QUuid::createUuid();
    // The id is lower-cased to show that a UUID is recognised in that form too.
    MuseumSource named = isolatedSource(UuidText::format(uuid).toLower(), QStringLiteral("text"), QString());
    const LongSessionTranscriptStore::Manifest second
        = MuseumBackfillWorkspace::seededManifest(named, LongSessionPromptPurpose::personal);
    EXPECT_EQ(second.sessionID, uuid);
    EXPECT_FALSE(second.displayTitle);
    EXPECT_EQ(second.displayTitleSource, std::optional(LongSessionDisplayTitleSource::user));
}

TEST_F(MuseumBackfillWorkspaceTest, ReusesTheSameTextAndRecreatesAChangedOne)
{
    MuseumSource source = isolatedSource(QStringLiteral("record:b"), QStringLiteral("The first text."));
    const QString workspace = MuseumBackfillWorkspace::path(derivedRoot(), source.id);
    ASSERT_TRUE(
        MuseumBackfillWorkspace::prepare(workspace, source, LongSessionPromptPurpose::meeting, files));
    // The run log serves as a marker: prepare does not create it, so its presence afterwards tells
    // a reused folder from a rebuilt one.
    const QString runLog = workspace + QStringLiteral("/analysis/runs/")
        + UuidText::format(QUuid::createUuid()) + QStringLiteral("/attempts.jsonl");
    writeFile(runLog, "{\"stage\":\"extract\"}\n");
    const QByteArray manifest = readFile(workspace + QStringLiteral("/manifest.json"));

    // Another title and purpose: still the same workspace, untouched.
    MuseumSource retitled = source;
    retitled.title = QStringLiteral("Renamed");
    ASSERT_TRUE(
        MuseumBackfillWorkspace::prepare(workspace, retitled, LongSessionPromptPurpose::personal, files));
    // Equal bytes show that the manifest was not seeded again; a new one would carry the title
    // Renamed and the personal purpose.
    EXPECT_EQ(readFile(workspace + QStringLiteral("/manifest.json")), manifest);
    EXPECT_TRUE(QFileInfo::exists(runLog));

    MuseumSource changed = source;
    changed.text = QStringLiteral("The second text.");
    ASSERT_TRUE(
        MuseumBackfillWorkspace::prepare(workspace, changed, LongSessionPromptPurpose::meeting, files));
    // The marker is gone, so a changed text clears the whole folder, runs included, and not just
    // raw.txt. Results of the old text cannot mix with the new one.
    EXPECT_FALSE(QFileInfo::exists(runLog));
    EXPECT_EQ(readFile(workspace + QStringLiteral("/raw.txt")), changed.text.toUtf8());

    // Without its manifest a workspace is rebuilt; without "raw.txt" nothing
    // is removed and the files are added.
    QFile::remove(workspace + QStringLiteral("/manifest.json"));
    // The rebuild above erased the marker, so it is written again before the next case.
    writeFile(runLog, "{}\n");
    ASSERT_TRUE(
        MuseumBackfillWorkspace::prepare(workspace, changed, LongSessionPromptPurpose::meeting, files));
    EXPECT_FALSE(QFileInfo::exists(runLog));
    QFile::remove(workspace + QStringLiteral("/raw.txt"));
    writeFile(runLog, "{}\n");
    ASSERT_TRUE(
        MuseumBackfillWorkspace::prepare(workspace, changed, LongSessionPromptPurpose::meeting, files));
    EXPECT_TRUE(QFileInfo::exists(runLog));
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/manifest.json")));
}

TEST_F(MuseumBackfillWorkspaceTest, AStaleWorkspaceTheGateRefusesFailsWithoutPermission)
{
    // A museum folder among the user's secrets: the gate refuses every removal there.
    const MuseumSource source = isolatedSource(QStringLiteral("record:c"), QStringLiteral("Current text."));
    const QString workspace
        = MuseumBackfillWorkspace::path(home.home() + QStringLiteral("/.ssh/DerivedSessions"), source.id);
    // Both files exist and the text differs from the record's, so prepare has to remove the folder
    // first. Without raw.txt it would just add files and the gate would not be put to the test.
    writeFile(workspace + QStringLiteral("/raw.txt"), "Older text.");
    writeFile(workspace + QStringLiteral("/manifest.json"), "{}");

    const auto prepared
        = MuseumBackfillWorkspace::prepare(workspace, source, LongSessionPromptPurpose::meeting, files);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().domain(), FileError::kFileDomain);
    EXPECT_EQ(prepared.error().code(), int(FileErrorCode::NSFileWriteNoPermissionError));
    // The old text is intact: the refusal stops prepare before it writes, so no half-replaced
    // workspace is left behind.
    EXPECT_EQ(readFile(workspace + QStringLiteral("/raw.txt")), QByteArray("Older text."));

    const ExecuteSafetyGate::Receipt receipt = MuseumBackfillWorkspace::remove(workspace, files);
    EXPECT_EQ(receipt.reason, ExecuteSafetyGate::Reason::secretOrSystemHardDeny);
    EXPECT_TRUE(QFileInfo::exists(workspace));

    // Inside the museum's folder the same removal goes through.
    const QString admitted = MuseumBackfillWorkspace::path(derivedRoot(), source.id);
    ASSERT_TRUE(MuseumBackfillWorkspace::prepare(admitted, source, LongSessionPromptPurpose::meeting, files));
    EXPECT_EQ(MuseumBackfillWorkspace::remove(admitted, files).reason,
        ExecuteSafetyGate::Reason::allowlistedPermanent);
    EXPECT_FALSE(QFileInfo::exists(admitted));
    // Removing a folder that is already gone has a reason of its own, so a caller can tell it from
    // a refusal.
    EXPECT_EQ(
        MuseumBackfillWorkspace::remove(admitted, files).reason, ExecuteSafetyGate::Reason::alreadyMissing);
}

TEST(MuseumDeterministicUUIDTest, IsStableAndMarkedAsVersionFive)
{
    for (const QString& text : { QStringLiteral("record:a"), QStringLiteral(""), QStringLiteral("记录 7") }) {
        const QUuid uuid = deterministicUUID(text);
        EXPECT_EQ(uuid, deterministicUUID(text));
        const QString form = UuidText::format(uuid);
        // The version is the first digit of the third group, as in xxxxxxxx-xxxx-5xxx. The variant
        // checked next is a separate field of the UUID.
        EXPECT_EQ(form.section(u'-', 2, 2).front(), u'5') << form.toStdString();
        EXPECT_EQ(uuid.variant(), QUuid::DCE);
    }
    EXPECT_NE(deterministicUUID(QStringLiteral("a")), deterministicUUID(QStringLiteral("b")));
}

} // namespace
} // namespace velmora::test
