/*
 * Tests how archive records become JSON and back, first in memory and then as files in a session
 * folder. Small builders supply fixed records, so equality after a round trip shows whether a
 * field was lost or altered. The file tests centre on the pending entry: a save given no earlier
 * bytes may only create the file, and a later save must pass the exact bytes the previous one
 * returned. Fault hooks step into the middle of a write to imitate a rival writer or a failed
 * disk, and the last tests pin the read limits.
 */
#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"

#include "VelmoraBase/dates/EpochTime.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Archive::ArchiveState;
using Archive::EditingBaseline;
using Archive::FileIdentity;
using Archive::PendingFirstArchive;
using Archive::PresentationSnapshot;
using LongSessionRecordDocument::SectionHashes;

// Five different values come from one tag, so a codec that swaps two sections, or mixes the file's
// hashes with the app's, breaks equality.
SectionHashes hashes(const QString& tag)
{
    return SectionHashes { tag + QStringLiteral("-title"), tag + QStringLiteral("-overview"),
        tag + QStringLiteral("-insights"), tag + QStringLiteral("-structured"),
        tag + QStringLiteral("-raw") };
}

// Leaves the structured text unset, which the key-order test relies on when it checks that an
// absent text has no key.
PresentationSnapshot snapshot()
{
    PresentationSnapshot value;
    value.version = 1;
    value.documentSHA256 = QString(64, u'a');
    value.title = QStringLiteral("Weekly sync");
    value.overview = QStringLiteral("We agreed.");
    value.insights = { recordarchivetest::card(1, QStringLiteral("Ship on Friday"), QStringLiteral("- risk")),
        recordarchivetest::card(2, QStringLiteral("Hire two people")) };
    value.rawText = QStringLiteral("raw words");
    value.promptPurpose = LongSessionPromptPurpose::personal;
    // One minute and forty seconds into 2001: 60 + 40 = 100, the number the encoded snapshot must
    // show.
    value.synchronizedAt = utc(2001, 1, 1, 0, 1, 40);
    return value;
}

// Has no document identity. Tests that need an entry with different content copy this one and set
// that field.
PendingFirstArchive pendingEntry()
{
    PendingFirstArchive entry;
    entry.transactionID = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
    entry.sessionID = recordarchivetest::kSessionID;
    entry.rootPath = QStringLiteral("/home/u/Records");
    // The birth time is above 2^53 and odd, so reading it through a double would round it and fail
    // the round trip.
    entry.rootIdentity = FileIdentity { 64769, 12, 1'700'000'000'123'456'789 };
    entry.sessionIdentity = FileIdentity { 64769, 13, 0 };
    // The device number is 2^40 + 5, so cutting it to 32 bits would leave 5 and be noticed.
    entry.parentIdentity = FileIdentity { (quint64(1) << 40) + 5, 14, 1 };
    entry.state.filePath = QStringLiteral("/home/u/Records/Work/a.md");
    entry.state.contentSHA256 = QString(64, u'b');
    entry.presentation = snapshot();
    return entry;
}

TEST(ArchiveStateCodec, StatesRoundTripAndLeaveAbsentValuesOut)
{
    ArchiveState full;
    full.filePath = QStringLiteral("/r/Work/a.md");
    full.contentSHA256 = QString(64, u'c');
    full.sectionSHA256 = hashes(QStringLiteral("file"));
    full.appSectionSHA256 = hashes(QStringLiteral("app"));
    // Carries no hashes and an earlier version number, to show that encoding keeps the version it
    // is given and that decoding accepts it.
    ArchiveState older;
    older.version = 2;
    older.filePath = QStringLiteral("/r/b.md");

    for (const ArchiveState& state : { full, older }) {
        const auto bytes = state.encode();
        ASSERT_TRUE(bytes);
        const auto decoded = ArchiveState::decode(*bytes);
        ASSERT_TRUE(decoded) << bytes->toStdString();
        EXPECT_EQ(*decoded, state);
    }
    // Comparing the whole text proves that unset fields leave no key at all, not even a null, and
    // fixes the key order.
    EXPECT_EQ(*older.encode(), QByteArray(R"({"version":2,"filePath":"/r/b.md"})"));
    // The version was never set on this state, so the 3 is the default.
    EXPECT_TRUE(full.encode()->startsWith(R"({"version":3,"filePath":"/r/Work/a.md","contentSHA256":")"));
}

TEST(ArchiveStateCodec, ReadersIgnoreUnknownKeysAndRefuseMissingOrMistypedOnes)
{
    struct Case {
        const char* name;
        QByteArray json;
        bool readable;
    };
    // An optional field may be null or missing, but a hash object that is present must name its
    // sections in full: one with only a title makes the whole state unreadable.
    const Case cases[] = {
        { "unknown key", R"({"version":3,"filePath":"/r/a.md","futureKey":[1]})", true },
        { "no file path", R"({"version":3})", false },
        { "version as text", R"({"version":"3","filePath":"/r/a.md"})", false },
        { "hashes missing a section", R"({"version":3,"filePath":"/r/a.md","sectionSHA256":{"title":"t"}})",
            false },
        { "null optional", R"({"version":3,"filePath":"/r/a.md","contentSHA256":null})", true },
        { "not an object", R"([1])", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveState::decode(c.json).has_value(), c.readable);
    }
}

TEST(ArchiveStateCodec, PresentationSnapshotSortsItsKeysAndCountsSecondsFrom2001)
{
    // The order is checked on the raw text, because a decoded object would no longer show where
    // its keys stood.
    const auto bytes = Archive::encodePresentationSnapshot(snapshot());
    ASSERT_TRUE(bytes);
    const QString text = QString::fromUtf8(*bytes);
    const QStringList keys { u"\"documentSHA256\""_qs, u"\"insights\""_qs, u"\"overview\""_qs,
        u"\"promptPurpose\""_qs, u"\"rawText\""_qs, u"\"synchronizedAt\""_qs, u"\"title\""_qs,
        u"\"version\""_qs };
    // Starting at -1 also catches a missing key: the search then returns -1, which is not greater
    // than any earlier position, not even this first one.
    qsizetype last = -1;
    for (const QString& key : keys) {
        // Top-level keys only: the insight cards come before "overview".
        const qsizetype at = key == u"\"insights\"" ? text.indexOf(key) : text.lastIndexOf(key);
        ASSERT_GT(at, last) << key.toStdString() << " in " << text.toStdString();
        last = at;
    }
    EXPECT_FALSE(text.contains(u"structuredText")) << "an absent text is left out";
    // The comma in the pattern matters: it rules out 1000 or 100.5, so the time must be written as
    // the plain whole number 100.
    EXPECT_TRUE(text.contains(u"\"synchronizedAt\":100,")) << text.toStdString();

    const auto decoded = Archive::decodePresentationSnapshot(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, snapshot());
}

TEST(ArchiveStateCodec, PendingEntriesAndBaselinesRoundTrip)
{
    PendingFirstArchive withDocument = pendingEntry();
    withDocument.documentIdentity = FileIdentity { 64769, 99, 42 };
    for (const PendingFirstArchive& entry : { pendingEntry(), withDocument }) {
        const auto bytes = entry.encode();
        ASSERT_TRUE(bytes);
        const auto decoded = PendingFirstArchive::decode(*bytes);
        ASSERT_TRUE(decoded) << bytes->toStdString();
        EXPECT_EQ(*decoded, entry);
        // The key must be present exactly when the field is set, so both entries test it, one in
        // each direction.
        EXPECT_EQ(bytes->contains("documentIdentity"), entry.documentIdentity.has_value());
        // The identifier was parsed from a braced form but is stored without braces.
        EXPECT_TRUE(bytes->contains(R"("transactionID":"11111111-2222-4333-8444-555555555555")"));
    }

    // An identity stored without a birth time reads as none (0); negative
    // numbers are no identity.
    const auto older = JsonReader::parse(R"({"device":64769,"inode":12})");
    ASSERT_TRUE(older);
    EXPECT_EQ(FileIdentity::fromJson(*older).value_or(FileIdentity {}), (FileIdentity { 64769, 12, 0 }));
    const auto negative = JsonReader::parse(R"({"device":-1,"inode":12})");
    ASSERT_TRUE(negative);
    EXPECT_FALSE(FileIdentity::fromJson(*negative));

    // One baseline has only its content hash and the other has both sets of section hashes, so the
    // optional parts are tested absent and present.
    EditingBaseline bare { QStringLiteral("h1"), std::nullopt, std::nullopt };
    EditingBaseline both { QStringLiteral("h2"), hashes(QStringLiteral("e")), hashes(QStringLiteral("a")) };
    for (const EditingBaseline& baseline : { bare, both }) {
        const auto bytes = JsonWriter::write(baseline.toJson(), {});
        ASSERT_TRUE(bytes);
        const auto reader = JsonReader::parse(*bytes);
        ASSERT_TRUE(reader);
        const auto decoded = EditingBaseline::fromJson(*reader);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, baseline);
    }
    EXPECT_EQ(*JsonWriter::write(bare.toJson(), {}), QByteArray(R"({"contentHash":"h1"})"));
}

class ArchiveStateFiles : public ArchiveFilesTest { };

TEST_F(ArchiveStateFiles, StateAndSnapshotAreWrittenPrivatelyAndReadBack)
{
    // The "new" folder does not exist yet: SetUp creates only its parent. The first save therefore
    // has to make the missing folders itself, and their mode is checked below.
    const QString session = base() + QStringLiteral("/new/") + recordarchivetest::kSessionID;
    ArchiveState older;
    older.version = 2;
    older.filePath = inRoot(QStringLiteral("a.md"));
    // Saving raises the version from 2 to 3, unlike encode, which writes 2 as given.
    ASSERT_TRUE(Archive::saveState(older, QDir(session).filePath(Archive::stateFileName())));
    EXPECT_EQ(Archive::loadState(session).value_or(ArchiveState {}).version, 3)
        << "written as the current version";
    ArchiveState state;
    state.filePath = inRoot(QStringLiteral("a.md"));
    ASSERT_TRUE(Archive::saveState(state, QDir(session).filePath(Archive::stateFileName())));
    ASSERT_TRUE(Archive::savePresentationSnapshot(snapshot(), session));

    // The comparison covers the special bits as well as the permission bits, so the folder must be
    // exactly owner-only. A missing path would give 0 and fail too.
    EXPECT_EQ(modeOf(session), 0700u);
    EXPECT_EQ(modeOf(QDir(session).filePath(Archive::stateFileName())), 0600u);
    EXPECT_EQ(modeOf(QDir(session).filePath(Archive::presentationFileName())), 0600u);
    EXPECT_EQ(Archive::loadState(session).value_or(ArchiveState {}), state);
    EXPECT_EQ(Archive::loadPresentationSnapshot(session).value_or(PresentationSnapshot {}), snapshot());
}

TEST_F(ArchiveStateFiles, PendingFileIsCreatedOnlyWhereNothingIsAndReplacedOnlyOverItsExactBytes)
{
    const QString session = sessionNamed(recordarchivetest::kSessionID);
    const QString target = QDir(session).filePath(Archive::pendingFirstArchiveFileName());

    // Passing no expected bytes asks for a first write. The result holds the bytes that were
    // written, which a caller must keep to be allowed a replacement later.
    const auto first = Archive::savePendingFirstArchive(pendingEntry(), session, std::nullopt, files);
    ASSERT_TRUE(first) << first.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(readBytes(target), *first);
    EXPECT_EQ(modeOf(target), 0600u);
    ASSERT_TRUE(Archive::loadPendingFirstArchive(session));
    EXPECT_EQ(Archive::loadPendingFirstArchive(session)->bytes, *first);

    // A second entry never replaces the first.
    PendingFirstArchive other = pendingEntry();
    // Only the transaction differs from the stored entry, so the refusal comes from the place
    // being taken, not from a malformed entry.
    other.transactionID = QUuid::createUuid();
    const auto second = Archive::savePendingFirstArchive(other, session, std::nullopt, files);
    ASSERT_FALSE(second);
    EXPECT_TRUE(isArchiveError(second.error(), Archive::ArchiveError::invalidArchiveState));
    EXPECT_EQ(readBytes(target), *first);

    // Off by one byte: refused and kept.
    QByteArray stale = *first;
    // The length stays the same, so comparing sizes would not reveal the difference; the contents
    // have to be compared.
    stale[stale.size() - 2] = '0';
    PendingFirstArchive withDocument = pendingEntry();
    withDocument.documentIdentity = FileIdentity { 1, 2, 3 };
    const auto mismatched = Archive::savePendingFirstArchive(withDocument, session, stale, files);
    ASSERT_FALSE(mismatched);
    EXPECT_TRUE(isArchiveError(mismatched.error(), Archive::ArchiveError::invalidArchiveState));
    EXPECT_EQ(readBytes(target), *first);

    // The same entry that was just refused now goes through, because the bytes handed over match
    // the file. This shows that the stale bytes alone caused the refusal.
    const auto replaced = Archive::savePendingFirstArchive(withDocument, session, *first, files);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(readBytes(target), *replaced);
    EXPECT_EQ(Archive::loadPendingFirstArchive(session)->entry, withDocument);
}

TEST_F(ArchiveStateFiles, AnyItemInThePendingFilesPlaceRefusesAFirstWrite)
{
    const QString session = sessionNamed(recordarchivetest::kSessionID);
    const QString target = QDir(session).filePath(Archive::pendingFirstArchiveFileName());
    // A directory takes the file's place, so the test covers an obstacle that could not be read as
    // an earlier entry.
    ASSERT_TRUE(QDir().mkpath(target));
    const auto saved = Archive::savePendingFirstArchive(pendingEntry(), session, std::nullopt, files);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(isArchiveError(saved.error(), Archive::ArchiveError::invalidArchiveState));
    EXPECT_TRUE(QFileInfo(target).isDir());
    // The staged file must not have been moved into the directory instead of being refused.
    EXPECT_TRUE(entriesOf(target).isEmpty());
}

TEST_F(ArchiveStateFiles, APendingFileThatAppearsAfterTheCheckIsKept)
{
    const QString session = sessionNamed(recordarchivetest::kSessionID);
    const QString target = QDir(session).filePath(Archive::pendingFirstArchiveFileName());
    const QByteArray theirs = R"({"version":1,"written":"by another writer"})";
    bool planted = false;
    // Another writer creates the file while ours is staged.
    const AtomicFaultHook plant = [&](AtomicWriteStep step) {
        // At this step our content is staged but not yet at its target, so the first look has
        // already found the place empty. The flag limits planting to once, since NewOnly would
        // fail on a second try.
        if (step == AtomicWriteStep::stagingWritten && !planted) {
            planted = true;
            QFile file(target);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            file.write(theirs);
        }
        // Zero lets the write carry on, so the refusal has to come from the move into place, which
        // must not overwrite a file that is already there.
        return 0;
    };
    const auto saved = Archive::savePendingFirstArchive(pendingEntry(), session, std::nullopt, files, plant);
    // Without this check the test could pass on an earlier refusal that never reached the race.
    ASSERT_TRUE(planted);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(isArchiveError(saved.error(), Archive::ArchiveError::invalidArchiveState));
    EXPECT_EQ(readBytes(target), theirs);
}

TEST_F(ArchiveStateFiles, AFirstWriteThatFailsAfterItsFileWasPutInPlaceTakesOnlyThatFileAway)
{
    const QString session = sessionNamed(recordarchivetest::kSessionID);
    const QString target = QDir(session).filePath(Archive::pendingFirstArchiveFileName());
    // The folder cannot be synced after the file went in.
    const AtomicFaultHook failAfterRename
        = [](AtomicWriteStep step) { return step == AtomicWriteStep::renamed ? EIO : 0; };
    // The hook reports EIO once the file already stands at its target. The save must then undo its
    // own step, or a later first write would be refused because of an entry whose caller was told
    // it failed.
    const auto first
        = Archive::savePendingFirstArchive(pendingEntry(), session, std::nullopt, files, failAfterRename);
    ASSERT_FALSE(first);
    EXPECT_FALSE(QFileInfo::exists(target)) << "a half-made first entry is not left behind";

    // A replacement that fails the same way keeps what is there.
    const auto written = Archive::savePendingFirstArchive(pendingEntry(), session, std::nullopt, files);
    ASSERT_TRUE(written);
    PendingFirstArchive withDocument = pendingEntry();
    withDocument.documentIdentity = FileIdentity { 1, 2, 3 };
    // Here the target held an entry before the save, so removing it on failure would lose the
    // record altogether. Only its existence is checked, not which of the two entries it holds.
    const auto replaced
        = Archive::savePendingFirstArchive(withDocument, session, *written, files, failAfterRename);
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST_F(ArchiveStateFiles, APendingFileIsReadUpToItsCapOnly)
{
    const QString session = sessionNamed(recordarchivetest::kSessionID);
    const QString target = QDir(session).filePath(Archive::pendingFirstArchiveFileName());
    const auto written = Archive::savePendingFirstArchive(pendingEntry(), session, std::nullopt, files);
    ASSERT_TRUE(written);
    // Trailing white space keeps the JSON valid at any length.
    QByteArray padded = *written;
    // Adds as many spaces as the cap leaves free, so the file is exactly at the cap. An entry of
    // 900 bytes, for example, would get the cap minus 900 spaces.
    padded.append(QByteArray(Archive::kPendingFirstArchiveMaxBytes - padded.size(), ' '));
    writeBytes(target, padded);
    const auto atCap = Archive::loadPendingFirstArchive(session);
    ASSERT_TRUE(atCap) << atCap.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(atCap->entry, pendingEntry());

    // One byte more is the smallest size over the cap. Together the two loads show that the limit
    // is inclusive and that a longer file is refused, not cut short and parsed.
    padded.append(' ');
    writeBytes(target, padded);
    const auto over = Archive::loadPendingFirstArchive(session);
    ASSERT_FALSE(over);
    EXPECT_EQ(fileCodeOf(over.error()), FileErrorCode::NSFileReadTooLargeError);
}

TEST_F(ArchiveStateFiles, AStateFileIsReadUpToItsCapOnly)
{
    const QString session = sessionNamed(recordarchivetest::kSessionID);
    const QString target = QDir(session).filePath(Archive::stateFileName());
    ArchiveState state;
    state.filePath = inRoot(QStringLiteral("a.md"));
    ASSERT_TRUE(Archive::saveState(state, target));
    // The file is read back because the padding must follow the bytes as stored, and it is closed
    // before being rewritten.
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray padded = file.readAll();
    file.close();
    // Trailing white space keeps the JSON valid at any length.
    padded.append(QByteArray(Archive::kArchiveStateMaxBytes - padded.size(), ' '));
    writeBytes(target, padded);
    const auto atCap = Archive::loadState(session);
    ASSERT_TRUE(atCap) << atCap.error().message(AppLanguage::en).toStdString();
    // Equality also shows that the padding changed nothing in the decoded state.
    EXPECT_EQ(*atCap, state);

    padded.append(' ');
    writeBytes(target, padded);
    const auto over = Archive::loadState(session);
    ASSERT_FALSE(over);
    // The caller gets a file error that names the size, so an oversized state can be told apart
    // from one with broken JSON.
    EXPECT_EQ(fileCodeOf(over.error()), FileErrorCode::NSFileReadTooLargeError);
}

} // namespace
} // namespace velmora::test
