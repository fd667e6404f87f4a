/*
 * Tests how a manual note is created on disk and when it may be discarded as empty. A note is
 * created through the store, changed in its manifest or its files, and then judged twice: by a
 * check on a given manifest, and by a discard that removes the folder. The discard has three
 * outcomes that callers must tell apart: true when the folder was removed, false when the note is
 * kept, and an error when it cannot be judged or claimed. In the last two the files must stay.
 */
#include "LongSessionStoreTestSupport.h"

#include "VelmoraBase/files/FileError.h"

#include <QFile>

#include <functional>

namespace velmora::test {
namespace {

using LongSessionManualNotes = StoreTest;

TEST_F(LongSessionManualNotes, ANewNoteIsAFinishedEmptySessionNamedByItsFolder)
{
    // The folder's name becomes the sessionID in the manifest below, so it has to be a UUID for
    // this test.
    const QString name = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    const Store store = storeAt(base() + u'/' + name);
    const Result<Manifest> created = store.createManualNote(
        utc(2026, 1, 2, 3, 4, 5), QStringLiteral("Work"), QStringLiteral("Note 1/2"));
    ASSERT_TRUE(created);
    // One creation time fills startedAt, updatedAt, endedAt, rawEditedAt and the insight state's
    // updatedAt, and the duration is 0. The title keeps its slash, as it is stored as text and not
    // used as a path here.
    EXPECT_EQ(readBytes(store.manifestURL()),
        QByteArray(R"({"recordFolderName":"Work","isManualNote":true,)"
                   R"("sessionID":"0F8FAD5B-D9CB-469F-A165-70867728950E","startedAt":"2026-01-02T03:04:05Z",)"
                   R"("updatedAt":"2026-01-02T03:04:05Z","segments":[],"terminal":true,)"
                   R"("endedAt":"2026-01-02T03:04:05Z","durationSeconds":0,"rawCharacterCount":0,)"
                   R"("structuredCharacterCount":0,"displayTitle":"Note 1/2","displayTitleSource":"system",)"
                   R"("transcriptionStatus":"complete","rawEditedAt":"2026-01-02T03:04:05Z",)"
                   R"("insights":{"version":3,"enabled":false,"phase":"idle","items":[],)"
                   R"("digestedCharCount":0,"updatedAt":"2026-01-02T03:04:05Z","promptPurpose":"personal",)"
                   R"("promptPurposeSelectedByUser":true}})"));
    EXPECT_EQ(entriesOf(store.directory()), QStringList({ "manifest.json", "raw.edited.txt", "raw.txt" }));
    // The returned manifest must equal the one read back from disk, so a caller can go on with it
    // without loading again.
    EXPECT_EQ(loaded(store), *created);
    EXPECT_EQ(store.isDiscardableEmptyManualNote(*created), true);
}

// Each case changes a fresh note in one way; the test then says whether it
// is still empty, and the discard removes it exactly then.
TEST_F(LongSessionManualNotes, OnlyANoteLeftExactlyAsCreatedIsEmpty)
{
    // A change may write files through the store, edit the manifest in memory, or both. It need
    // not save the manifest, since the loop does that afterwards.
    struct Case {
        const char* name;
        std::function<void(const Store&, Manifest&)> change;
        bool empty;
    };
    const auto write = [](const QString& path, const QByteArray& bytes) { writeBytes(path, bytes); };
    // Whitespace, a new title, a missing insight state and an empty batch list leave a note empty.
    // An unexpected directory entry does not, even with no content: the structured draft and
    // .DS_Store are zero bytes long and still keep the note.
    const Case cases[] = {
        { "as created", [](const Store&, Manifest&) {}, true },
        { "only the title changed",
            [](const Store&, Manifest& m) { m.displayTitle = QStringLiteral("周会"); }, true },
        { "blank transcript",
            [&](const Store& s, Manifest&) {
                write(s.editedRawURL(), " \n\t\n");
                write(s.rawURL(), "\n");
            },
            true },
        { "no insight state", [](const Store&, Manifest& m) { m.insights.reset(); }, true },
        { "one letter", [&](const Store& s, Manifest&) { write(s.editedRawURL(), "a"); }, false },
        { "structured draft", [&](const Store& s, Manifest&) { write(s.cleanURL(), ""); }, false },
        { "record link",
            [&](const Store& s, Manifest&) {
                write(s.directory() + QStringLiteral("/record-archive.json"), "{}");
            },
            false },
        { "journal", [&](const Store& s, Manifest&) { write(s.continuationJournalURL(), "{}"); }, false },
        { "hidden file",
            [&](const Store& s, Manifest&) { write(s.directory() + QStringLiteral("/.DS_Store"), ""); },
            false },
        { "raw.txt is a link",
            [&](const Store& s, Manifest&) {
                // The link's target is an empty file, so the transcript would read as blank; being
                // a link is what keeps the note.
                write(home.root() + QStringLiteral("/elsewhere.txt"), "");
                QFile::remove(s.rawURL());
                // Inside a lambda a failed ASSERT leaves only the lambda, and the case loop
                // carries on.
                ASSERT_TRUE(QFile::link(home.root() + QStringLiteral("/elsewhere.txt"), s.rawURL()));
            },
            false },
        { "not a manual note", [](const Store&, Manifest& m) { m.isManualNote.reset(); }, false },
        { "not terminal", [](const Store&, Manifest& m) { m.terminal = false; }, false },
        { "counts characters", [](const Store&, Manifest& m) { m.rawCharacterCount = 1; }, false },
        { "structured characters", [](const Store&, Manifest& m) { m.structuredCharacterCount = 2; }, false },
        { "a segment", [](const Store&, Manifest& m) { m.segments = { segment(0, QString()) }; }, false },
        { "continued: batches",
            [](const Store&, Manifest& m) {
                // A batch of zero length without contributions is still a sign of a continued
                // recording, unlike the empty list in the next case.
                m.recordingBatches = QList<Store::RecordingBatch> { { QUuid::createUuid(), utc(2026, 1, 2),
                    utc(2026, 1, 2), 0, {} } };
            },
            false },
        { "an empty batch list",
            [](const Store&, Manifest& m) { m.recordingBatches = QList<Store::RecordingBatch> {}; }, true },
        { "continued: last recorded", [](const Store&, Manifest& m) { m.lastRecordedAt = utc(2026, 1, 3); },
            false },
        { "structure mode", [](const Store&, Manifest& m) { m.structureModeID = QStringLiteral("meeting"); },
            false },
        { "structure status", [](const Store&, Manifest& m) { m.structureStatus = QStringLiteral("failed"); },
            false },
        { "active analysis", [](const Store&, Manifest& m) { m.activeAnalysisRunID = QUuid::createUuid(); },
            false },
        { "pending analysis", [](const Store&, Manifest& m) { m.pendingAnalysisRunID = QUuid::createUuid(); },
            false },
        { "an insight summary", [](const Store&, Manifest& m) { m.insights->summary = QStringLiteral("s"); },
            false },
        { "final notes generated", [](const Store&, Manifest& m) { m.insights->finalNotesGenerated = true; },
            false },
        { "an insight card",
            [](const Store&, Manifest& m) {
                // The card needs a valid createdAt, because the manifest is encoded after the
                // change and an undated card would be refused there.
                LongSessionInsightItem card;
                card.point = QStringLiteral("p");
                card.createdAt = utc(2026, 1, 2);
                m.insights->items = { card };
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, as an earlier discard may have removed the previous one.
        const Store store = storeAt(newSessionDirectory());
        ASSERT_TRUE(store.createManualNote(utc(2026, 1, 2), std::nullopt, QStringLiteral("Note")));
        // Creation stores an insight state, which the cases that write through m.insights-> rely
        // on.
        Manifest manifest = loaded(store);
        c.change(store, manifest);
        // The discard takes no manifest and works from the folder, so the change has to be saved
        // before it runs; the check on the next line gets the manifest directly.
        ASSERT_TRUE(store.writeManifest(manifest));
        EXPECT_EQ(store.isDiscardableEmptyManualNote(manifest), c.empty);
        const Result<bool> discarded = store.discardEmptyManualNoteIfNeeded();
        ASSERT_TRUE(discarded) << discarded.error().message(AppLanguage::en).toStdString();
        // A kept note is a successful answer of false, not an error, and the folder's existence
        // must agree with that answer.
        EXPECT_EQ(*discarded, c.empty);
        EXPECT_EQ(QFileInfo::exists(store.directory()), !c.empty);
    }
}

TEST_F(LongSessionManualNotes, ADiscardThatCannotJudgeOrClaimTheNoteKeepsIt)
{
    // An unreadable manifest is an error, never an empty note; no repair runs.
    const Store broken = storeAt(newSessionDirectory());
    ASSERT_TRUE(broken.createManualNote(utc(2026, 1, 2), std::nullopt, QStringLiteral("Note")));
    // Cut-off JSON, so nothing can be said about the note; the error is the JSON reader's own and
    // the file stays in place.
    writeBytes(broken.manifestURL(), "{half");
    const Result<bool> unreadable = broken.discardEmptyManualNoteIfNeeded();
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().as<JsonReadError>());
    EXPECT_TRUE(QFileInfo::exists(broken.manifestURL()));

    // A transcript that does not read as UTF-8 is an error too.
    const Store garbled = storeAt(newSessionDirectory());
    ASSERT_TRUE(garbled.createManualNote(utc(2026, 1, 2), std::nullopt, QStringLiteral("Note")));
    // The byte 0xFF occurs in no valid UTF-8 text. The manifest is still good here, so the failure
    // comes from the transcript alone.
    writeBytes(garbled.rawURL(), "\xff");
    EXPECT_FALSE(garbled.discardEmptyManualNoteIfNeeded());
    EXPECT_TRUE(QFileInfo::exists(garbled.rawURL()));

    // A folder whose name the claim refuses.
    const Store misnamed = storeAt(base() + QStringLiteral("/not-a-uuid"));
    // Creation accepts this folder name; only the discard objects to it. The note is otherwise as
    // created, so its content is no reason to refuse.
    ASSERT_TRUE(misnamed.createManualNote(utc(2026, 1, 2), std::nullopt, QStringLiteral("Note")));
    const Result<bool> refused = misnamed.discardEmptyManualNoteIfNeeded();
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().as<FileError>());
    EXPECT_EQ(refused.error().as<FileError>()->fileCode(), FileErrorCode::NSFileWriteNoPermissionError);
    // The same three entries as in a new note: the refused discard has neither removed a file nor
    // left one behind.
    EXPECT_EQ(entriesOf(misnamed.directory()), QStringList({ "manifest.json", "raw.edited.txt", "raw.txt" }));

    // A recording session is never taken for a note.
    const Store recording = createdStore();
    // The answer is a plain false, so a caller may try the discard on a recording session without
    // having to handle an error.
    EXPECT_EQ(recording.discardEmptyManualNoteIfNeeded(), false);
    EXPECT_TRUE(QFileInfo::exists(recording.manifestURL()));
}

} // namespace
} // namespace velmora::test
