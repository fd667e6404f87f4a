/*
 * Runs the session archive on real files and checks the record as well as the state, snapshot and
 * journal files kept in the session folder. Many tests write once to get a tracked record, change
 * the file as another program would, then write again to see whether the edits are merged, refused
 * or left alone. The crash tests start this same program as a child, which kills itself at a
 * chosen step, and the parent then writes over what is left. Loops that need a fresh start for
 * each case clear the root and session files themselves, because SetUp runs once for a whole test.
 */
#include "VelmoraTrovik/recordarchive/ArchiveWriteTestSupport.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveRecovery.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"

#include "VelmoraRecords/document/MarkdownRecord.h"
#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "support/FakeCloudDrive.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Archive::ArchiveError;
using Archive::ArchiveWriteStep;

const QString kID = kArchiveSessionID;
// Holds an ArchiveWriteStep as its number. It also acts as the switch of the child test, which
// skips itself while this variable is empty, as in an ordinary run of the program.
const char* const kChildStep = "VELMORA_ARCHIVE_WRITE_CHILD_STEP";
const char* const kChildSession = "VELMORA_ARCHIVE_WRITE_CHILD_SESSION";
const char* const kChildRoot = "VELMORA_ARCHIVE_WRITE_CHILD_ROOT";
// "<n>:<step>": killed when the n-th write of the pending file reaches that
// AtomicWriteStep.
const char* const kChildPendingFault = "VELMORA_ARCHIVE_WRITE_CHILD_PENDING_FAULT";

class ArchiveWriteTest : public ArchiveWriteFixture {
protected:
    // Runs the first archive of the session in a new copy of this test
    // program, killed right after `step`, or inside a write of the pending
    // file (`pendingFault`).
    void crashFirstArchiveAt(
        ArchiveWriteStep step, const QString& pendingFault = {}, bool leavesPending = true)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child casts this number back to the enum. Both processes run the same program file,
        // so the numbering can't differ between them.
        env.insert(QString::fromLatin1(kChildStep), QString::number(int(step)));
        env.insert(QString::fromLatin1(kChildPendingFault), pendingFault);
        env.insert(QString::fromLatin1(kChildSession), session);
        env.insert(QString::fromLatin1(kChildRoot), root());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // gtest reports failures on standard output, which is dropped here. A child that runs past
        // its step is therefore noticed by its normal exit, not by its message.
        child.setStandardOutputFile(QProcess::nullDevice());
        // The filter has to match the fixture and test name of the child exactly. After a rename
        // the child would run no test and exit normally, and the crash check below would fail.
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=ArchiveWriteChildTest.Run") });
        ASSERT_TRUE(child.waitForFinished(120000));
        // On Unix a process ended by a signal counts as CrashExit. SIGKILL can't be caught, so no
        // destructor or cleanup code runs and the files stay as they were at that step.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
        // Confirms that the kill came on the expected side of the journal's rename into place,
        // before the caller builds on what was left.
        ASSERT_EQ(QFile::exists(pendingFile()), leavesPending);
    }
};

TEST_F(ArchiveWriteTest, FirstArchiveWritesOneRecordItsStateAndSnapshotAndLeavesNoJournal)
{
    // The first record of a root that does not exist yet.
    ASSERT_TRUE(QDir(root()).removeRecursively());
    const auto written = write();
    ASSERT_TRUE(written) << written.error().message(AppLanguage::en).toStdString();
    // Comparing the whole list, not just looking for the one path, also rules out a second record
    // or a leftover staged file with the same suffix.
    EXPECT_EQ(markdownFiles(root()), QStringList { written->fileURL });
    EXPECT_TRUE(written->fileURL.startsWith(root() + QStringLiteral("/Meeting_Velmora/")));
    EXPECT_FALSE(written->synchronizedExternalChanges);
    EXPECT_FALSE(QFile::exists(pendingFile()));

    const auto state = Archive::loadState(session);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->filePath, written->fileURL);
    const QString text = recordText(written->fileURL);
    // The stored hash covers the complete file text, with the marker line and its newline, so it
    // can be compared directly with a hash of what is read from disk.
    EXPECT_EQ(state->contentSHA256, LongSessionStableSHA256::hexDigest(text));
    EXPECT_TRUE(text.endsWith(recordarchivetest::marker(kID) + u'\n'));
    EXPECT_FALSE(text.contains(QStringLiteral("<!-- velmora-record-metadata:"))) << "records sync is off";
    const auto snapshot = Archive::loadPresentationSnapshot(session);
    ASSERT_TRUE(snapshot);
    // State and snapshot name the same document hash, which ties the snapshot to this exact
    // version of the record.
    EXPECT_EQ(snapshot->documentSHA256, *state->contentSHA256);
    EXPECT_EQ(snapshot->insights, request().insights);
    // Octal 0600: the owner may read and write the state file, group and others have no access.
    EXPECT_EQ(modeOf(QDir(session).filePath(Archive::stateFileName())), 0600u);
}

TEST_F(ArchiveWriteTest, AManualNoteIsFiledAsPersonalWhateverThePurpose)
{
    const Store store = storeAt(session);
    auto manifest = store.load();
    ASSERT_TRUE(manifest);
    // The flag lives in the session's manifest and not in the request, so it has to be stored
    // before the archive runs.
    manifest->isManualNote = true;
    ASSERT_TRUE(store.writeManifest(*manifest));
    Archive::ArchiveRequest r = request();
    // The request asks for a meeting, so a result filed as personal can come from nothing but the
    // manifest's flag. Both the folder and the purpose kept in the snapshot follow the flag.
    r.purpose = LongSessionPromptPurpose::meeting;
    const auto written = write(r);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->fileURL.startsWith(root() + QStringLiteral("/Personal_Velmora/")));
    const auto snapshot = Archive::loadPresentationSnapshot(session);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->promptPurpose, LongSessionPromptPurpose::personal);
}

TEST_F(ArchiveWriteTest, AnUnchangedSecondArchiveWritesNoRecordBytesButRenewsTheState)
{
    const auto first = write();
    ASSERT_TRUE(first);
    // Equal text could not tell a skipped write from a replacement with the same content. A
    // replacement puts a different file at the path, which the identity shows.
    const auto before = Archive::fileIdentity(first->fileURL, Archive::ItemType::regularFile);
    // With the snapshot gone, the second write has something to renew although the record needs no
    // change. Its return at the end shows that an unchanged record does not cut the write short
    // before the session's files are saved.
    ASSERT_TRUE(QFile::remove(QDir(session).filePath(Archive::presentationFileName())));

    const auto second = write();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->fileURL, first->fileURL);
    EXPECT_EQ(Archive::fileIdentity(first->fileURL, Archive::ItemType::regularFile), before);
    EXPECT_TRUE(Archive::loadPresentationSnapshot(session));
}

// The same content published again (a restart's hand-over, a derived
// update with nothing new) over a file that already says it writes nothing:
// not the record, whatever its line ends, and not the session's state files.
TEST_F(ArchiveWriteTest, ARecordThatAlreadySaysWhatWouldBeWrittenIsNotWrittenAgain)
{
    struct Case {
        const char* name;
        // sed script run on the record after the first write; empty: none.
        QString outsideSave;
    };
    const Case cases[] = {
        { "as the app wrote it", QString() },
        { "saved again with CRLF line ends", QStringLiteral("s/$/\\r/") },
    };
    // Compares raw bytes instead of decoded text, so a change of line ends or encoding counts as a
    // write too.
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QString stateFile = QDir(session).filePath(Archive::stateFileName());
    const QString snapshotFile = QDir(session).filePath(Archive::presentationFileName());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        // With a state left over from the case before, the next write would look for a record that
        // the cleared root no longer has.
        QFile::remove(stateFile);
        QFile::remove(snapshotFile);
        const auto first = write();
        ASSERT_TRUE(first);
        if (!c.outsideSave.isEmpty()) {
            // sed matches the end of a line before its newline, so the script puts a carriage
            // return there: \n becomes \r\n on each line. The words of the record stay the same.
            editWithSed(first->fileURL, c.outsideSave);
            clock.advance(std::chrono::minutes(1));
            // This write takes note of the outside save and may renew the state for it. The bytes
            // to compare with are read after it, so the write under test starts from a settled
            // state.
            const auto taken = write();
            ASSERT_TRUE(taken) << taken.error().message(AppLanguage::en).toStdString();
        }
        const QByteArray record = bytesOf(first->fileURL);
        const QByteArray state = bytesOf(stateFile);
        const QByteArray snapshot = bytesOf(snapshotFile);
        // In the CRLF case this shows that the write just before kept the foreign line ends
        // instead of turning them back. In the other case it shows that there were none to begin
        // with.
        ASSERT_EQ(record.contains("\r\n"), !c.outsideSave.isEmpty());

        // A later clock makes a needless save visible: a state or snapshot stored again with a new
        // time would differ in its bytes.
        clock.advance(std::chrono::minutes(1));
        const auto again = write();
        ASSERT_TRUE(again) << again.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(again->fileURL, first->fileURL);
        EXPECT_EQ(bytesOf(first->fileURL), record);
        EXPECT_EQ(bytesOf(stateFile), state);
        EXPECT_EQ(bytesOf(snapshotFile), snapshot);
    }
}

TEST_F(ArchiveWriteTest, RejectsSessionsThatDoNotRender)
{
    struct Case {
        const char* name;
        QString raw;
        QString title;
        std::optional<QString> overview;
        bool withInsights;
        bool fileError;
    };
    // The two cases fail in different ways. A title, overview and insights without a transcript
    // give an archive error, while a request with no content at all gives a file write error.
    const Case cases[] = {
        { "empty transcript", {}, QStringLiteral("Weekly sync"), QStringLiteral("Overview"), true, false },
        { "nothing at all", {}, {}, std::nullopt, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Archive::ArchiveRequest r = request();
        r.rawText = c.raw;
        r.title = c.title;
        r.overview = c.overview;
        // Cleared for both cases, since request() fills it and the draft text would otherwise
        // count as content.
        r.structuredText.clear();
        if (!c.withInsights)
            r.insights.clear();
        const auto written = write(r);
        ASSERT_FALSE(written);
        if (c.fileError)
            EXPECT_EQ(fileCodeOf(written.error()), FileErrorCode::NSFileWriteUnknownError);
        else
            EXPECT_TRUE(isArchiveError(written.error(), ArchiveError::invalidArchiveState));
        // The refusal has to come before anything is written, so the root holds no record after
        // either case.
        EXPECT_TRUE(markdownFiles(root()).isEmpty());
    }
}

TEST_F(ArchiveWriteTest, KeepsTheUsersOverviewWithTheAppsNewInsights)
{
    const auto first = write();
    ASSERT_TRUE(first);
    // The file now says "a better plan" while the next request still says "the plan", as the app
    // last wrote it. The overview thus changed on the file's side and the insights on the app's
    // side, and the merge can take each from where it changed.
    editWithSed(first->fileURL, QStringLiteral("s/We agreed on the plan./We agreed on a better plan./"));

    Archive::ArchiveRequest r = request();
    r.insights.append(recordarchivetest::card(2, QStringLiteral("Book the room")));
    const auto second = write(r);
    ASSERT_TRUE(second) << second.error().message(AppLanguage::en).toStdString();
    // Tells the caller that the result holds text it did not send, so what it shows may have to be
    // loaded again.
    EXPECT_TRUE(second->synchronizedExternalChanges);
    const QString text = recordText(second->fileURL);
    EXPECT_TRUE(text.contains(QStringLiteral("We agreed on a better plan.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Book the room")));
    const auto snapshot = Archive::loadPresentationSnapshot(session);
    ASSERT_TRUE(snapshot);
    // The snapshot has to hold the merged overview and not the one of the request, or it would
    // disagree with the record beside it.
    EXPECT_EQ(snapshot->overview, QStringLiteral("We agreed on a better plan."));
}

TEST_F(ArchiveWriteTest, ConcurrentEditsAreRefusedWhenAskedAndTheFileIsKept)
{
    const auto first = write();
    ASSERT_TRUE(first);
    editWithSed(first->fileURL, QStringLiteral("s/We agreed on the plan./The user's overview./"));
    const QString edited = recordText(first->fileURL);

    Archive::ArchiveRequest r = request();
    // Here both sides changed the overview, each in its own way, so there is no version that keeps
    // both. With rejectConcurrentEdits set the write reports this instead of choosing one.
    r.overview = QStringLiteral("The app's overview.");
    r.rejectConcurrentEdits = true;
    const auto second = write(r);
    ASSERT_FALSE(second);
    EXPECT_TRUE(isArchiveError(second.error(), ArchiveError::archivedDocumentModified));
    // Compares with the text read after the sed run, so the file must hold the user's version in
    // full and no part of the app's.
    EXPECT_EQ(recordText(first->fileURL), edited);
}

TEST_F(ArchiveWriteTest, AnEditBasedOnAnOlderAppWriteIsSavedUnlessTheFileWasChangedOutside)
{
    // The editor took its baseline from the first write; the app then wrote
    // the continued record itself before the user's edit was saved.
    struct Case {
        const char* name;
        QString outsideEdit;
        bool saved;
    };
    const Case cases[] = {
        { "only the app wrote since", QString(), true },
        { "edited outside after the app's write", QStringLiteral("s/We agreed on the plan./Edited outside./"),
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        QFile::remove(QDir(session).filePath(Archive::stateFileName()));
        ASSERT_TRUE(write());
        const auto firstState = Archive::loadState(session);
        ASSERT_TRUE(firstState && firstState->contentSHA256);
        // A copy of the hashes as they were after the first write. The second write below renews
        // the state, so from then on this baseline is older than both the state and the file.
        const Archive::EditingBaseline baseline { *firstState->contentSHA256, firstState->sectionSHA256,
            firstState->appSectionSHA256 };

        Archive::ArchiveRequest continued = request();
        continued.rawText += QStringLiteral("\nAnd the part after continuing.");
        const auto second = write(continued);
        ASSERT_TRUE(second) << second.error().message(AppLanguage::en).toStdString();
        if (!c.outsideEdit.isEmpty())
            editWithSed(second->fileURL, c.outsideEdit);
        const QString before = recordText(second->fileURL);

        Archive::ArchiveRequest edited = continued;
        // Builds on the continued transcript, so the text to save already holds the part the app
        // added. Saving it from the old baseline therefore loses none of the app's own later text.
        edited.rawText += QStringLiteral("\nA sentence typed after the stop.");
        edited.rejectConcurrentEdits = true;
        edited.editingBaseline = baseline;
        const auto saved = write(edited);
        if (!c.saved) {
            // Refused although the two edits touch different sections, the overview outside and
            // the transcript here. The baseline is older than the last app write and the file no
            // longer matches that write either.
            ASSERT_FALSE(saved);
            EXPECT_TRUE(isArchiveError(saved.error(), ArchiveError::archivedDocumentModified));
            EXPECT_EQ(recordText(second->fileURL), before);
            continue;
        }
        ASSERT_TRUE(saved) << saved.error().message(AppLanguage::en).toStdString();
        const QString text = recordText(saved->fileURL);
        EXPECT_TRUE(text.contains(QStringLiteral("And the part after continuing.")));
        EXPECT_TRUE(text.contains(QStringLiteral("A sentence typed after the stop.")));
    }
}

// An edit met another program's save of the same section, and the file
// kept that version (the session's state rebased on it). The person goes on
// typing from the text they had: each later save from the baseline the
// editing started from is refused again, the file keeping the other
// program's version, whatever else the state says; an edit of a section the
// other program left alone is merged, and an edit made from the file's
// version reaches it.
TEST_F(ArchiveWriteTest, AnEditTypedOnAfterAnOutsideVersionWasKeptNeverWritesOverIt)
{
    struct Case {
        const char* name;
        // The later edit, from the baseline before the outside save.
        std::function<void(Archive::ArchiveRequest&)> typeOn;
        bool saved;
    };
    const Case cases[] = {
        { "more words in the same transcript",
            [](Archive::ArchiveRequest& r) { r.rawText += QStringLiteral(" Secondword."); }, false },
        { "the typed words taken out again, a summary typed",
            [](Archive::ArchiveRequest& r) {
                r.rawText = QStringLiteral("Hello everyone, let us start.");
                r.overview = QStringLiteral("A summary typed later.");
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        QFile::remove(QDir(session).filePath(Archive::stateFileName()));
        const auto first = write();
        ASSERT_TRUE(first);
        const auto loaded = Archive::loadState(session);
        ASSERT_TRUE(loaded && loaded->contentSHA256);
        // Taken before the outside save and used for each later edit of this round, as an editor
        // would that never loaded the file again.
        const Archive::EditingBaseline before { *loaded->contentSHA256, loaded->sectionSHA256,
            loaded->appSectionSHA256 };
        // The new sentence goes into the same transcript line that the typed words extend. One
        // side ends in "An outside paragraph." and the other in "Typedword.", which makes this a
        // conflict within one section.
        editWithSed(first->fileURL, QStringLiteral("s/let us start\\./let us start. An outside paragraph./"));
        const QString outside = recordText(first->fileURL);

        Archive::ArchiveRequest typed = request();
        typed.rawText += QStringLiteral(" Typedword.");
        typed.rejectConcurrentEdits = true;
        typed.editingBaseline = before;
        const auto refused = write(typed);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(isArchiveError(refused.error(), ArchiveError::archivedDocumentModified));
        const Archive::FolderOperationEnvironment f = folders();
        Archive::ArchiveWriteEnvironment e { f, Calendar(clock, QTimeZone::utc(), QStringLiteral("en_US")) };
        e.conflictRecoveryDirectory = home.root() + QStringLiteral("/kept");
        // Settles the conflict in favour of the file. The state now matches the outside version,
        // so the state alone no longer shows that the typed text was made from an older one; that
        // can be told only from the request's baseline.
        const auto kept = Archive::keepOutsideVersion(typed, e);
        ASSERT_TRUE(kept && kept->readsAsRecord);

        // Copies the old baseline along with the typed text. Case one then sends "Typedword.
        // Secondword."; case two sends the first transcript again, unchanged against that
        // baseline, and a new overview.
        Archive::ArchiveRequest later = typed;
        c.typeOn(later);
        const auto again = write(later);
        if (c.saved) {
            ASSERT_TRUE(again) << again.error().message(AppLanguage::en).toStdString();
            // The request's transcript lacks the outside paragraph, but it equals the baseline and
            // so counts as untouched. The file's transcript stays and the typed overview is added
            // to it.
            const QString merged = recordText(first->fileURL);
            EXPECT_TRUE(merged.contains(QStringLiteral("An outside paragraph."))) << merged.toStdString();
            EXPECT_TRUE(merged.contains(QStringLiteral("A summary typed later."))) << merged.toStdString();
            continue;
        }
        ASSERT_FALSE(again) << recordText(first->fileURL).toStdString();
        EXPECT_TRUE(isArchiveError(again.error(), ArchiveError::archivedDocumentModified));
        EXPECT_EQ(recordText(first->fileURL), outside);

        // Made from the file's version, as a reload shows it.
        const auto rebased = Archive::loadState(session);
        // The state was rebased on the outside version, so a baseline taken from it now describes
        // what the file says.
        ASSERT_TRUE(rebased && rebased->contentSHA256);
        Archive::ArchiveRequest fromFile = request();
        // Contains the outside paragraph and adds one word. Against the new baseline this is an
        // ordinary edit made on one side, so the same kind of request that was refused above goes
        // through.
        fromFile.rawText = QStringLiteral("Hello everyone, let us start. An outside paragraph. Laterword.");
        fromFile.rejectConcurrentEdits = true;
        fromFile.editingBaseline = Archive::EditingBaseline { *rebased->contentSHA256, rebased->sectionSHA256,
            rebased->appSectionSHA256 };
        const auto saved = write(fromFile);
        ASSERT_TRUE(saved) << saved.error().message(AppLanguage::en).toStdString();
        EXPECT_TRUE(recordText(saved->fileURL).contains(QStringLiteral("An outside paragraph. Laterword.")));
    }
}

TEST_F(ArchiveWriteTest, AnEditorsReplaceDuringTheWriteIsKept)
{
    const auto first = write();
    ASSERT_TRUE(first);
    Archive::ArchiveRequest r = request();
    r.overview = QStringLiteral("A new overview from the app.");
    // Counts the calls of the validator, because the edit has to fall between the write's reading
    // of the record and its replacing of it. An edit at the first call would come before the read
    // and be an ordinary outside change.
    int calls = 0;
    // The second veto runs inside the write, after the record was read:
    // the editor saves there, by replacing the file with the same text.
    const auto written = write(r, {}, [&]() -> Result<void> {
        if (++calls == 2)
            editWithSed(first->fileURL, QStringLiteral("s/Draft text./Draft text./"));
        return {};
    });
    ASSERT_FALSE(written);
    // The text is the same before and after the sed run, so a comparison of content would find
    // nothing. The refusal has to rest on the file itself having been replaced.
    EXPECT_TRUE(isArchiveError(written.error(), ArchiveError::archivedDocumentChangedDuringWrite));
    EXPECT_FALSE(recordText(first->fileURL).contains(QStringLiteral("A new overview from the app.")));
}

TEST_F(ArchiveWriteTest, AMoveWhoseStateCannotBeSavedPutsTheRecordBackUnlessItsPlaceWasTaken)
{
    for (const bool oldPlaceTaken : { false, true }) {
        SCOPED_TRACE(oldPlaceTaken);
        // The loop runs both cases in one fixture, and the second must not find the moved record
        // of the first.
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        // The last round left a folder in the snapshot's place.
        QDir(QDir(session).filePath(Archive::presentationFileName())).removeRecursively();
        QFile::remove(QDir(session).filePath(Archive::stateFileName()));
        const auto first = write();
        ASSERT_TRUE(first);
        const QString oldText = recordText(first->fileURL);
        const auto oldState = Archive::loadState(session);
        // The folder exists before the write, so that the request below moves the record out of
        // its first folder into this one.
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/Clients")));

        Archive::ArchiveRequest r = request();
        r.configuredFolderName = QStringLiteral("Clients");
        r.overview = QStringLiteral("Moved and rewritten.");
        // A folder in the snapshot's place makes its save fail after the
        // move; a file may meanwhile appear at the old path.
        const auto written = write(r, [&](ArchiveWriteStep step) {
            // At this step the record is already at its new place while the snapshot and the state
            // still describe the old one. A failure from here on has to undo the move.
            if (step != ArchiveWriteStep::recordWritten)
                return;
            const QString snapshot = QDir(session).filePath(Archive::presentationFileName());
            QFile::remove(snapshot);
            // A file can't be renamed over a directory, so saving the snapshot fails. The folder
            // inside also keeps the directory from being removed as an empty one.
            QDir().mkpath(snapshot + QStringLiteral("/blocker"));
            if (oldPlaceTaken)
                writeText(first->fileURL, QStringLiteral("someone else's file"));
        });
        ASSERT_FALSE(written);
        // The old state holds in both cases, as the new one was never saved.
        EXPECT_EQ(Archive::loadState(session), oldState);
        if (!oldPlaceTaken) {
            // With the old path free, the move is undone completely: one record, at its first
            // place and with its first text.
            EXPECT_EQ(markdownFiles(root()), QStringList { first->fileURL });
            EXPECT_EQ(recordText(first->fileURL), oldText);
            continue;
        }
        // With the old path taken, putting the record back would destroy a file that belongs to
        // someone else. Both files stay, and the rewritten record keeps its new place.
        EXPECT_EQ(recordText(first->fileURL), QStringLiteral("someone else's file"));
        const QStringList records = markdownFiles(root());
        ASSERT_EQ(records.size(), 2);
        // The list is sorted by path, so which entry comes first depends on the folder names. The
        // moved record is the one that is not at the old path.
        const QString moved = records.first() == first->fileURL ? records.last() : records.first();
        EXPECT_TRUE(recordText(moved).contains(QStringLiteral("Moved and rewritten.")));
    }
}

TEST_F(ArchiveWriteTest, ASharedRecordDeletedElsewhereIsNotRecreated)
{
    const QString deleted = root() + u'/' + RecordLibrary::deletedDirectoryName;
    ASSERT_TRUE(QDir().mkpath(deleted));
    // A title and the session's marker are enough; the rest of the record is not needed to
    // recognise it among the deleted ones.
    writeText(deleted + QStringLiteral("/old.md"),
        QStringLiteral("# Old\n\n") + recordarchivetest::marker(kID) + u'\n');
    Archive::ArchiveRequest r = request();
    // In a shared library a marked file among the deleted ones means that the record was removed
    // on purpose, perhaps on another device. Writing a new one would bring it back.
    r.sharedLibrary = true;
    const auto written = write(r);
    ASSERT_FALSE(written);
    EXPECT_TRUE(isArchiveError(written.error(), ArchiveError::archivedDocumentMissing));

    // The same files with a local root do not stop the write, so the refusal above came from the
    // shared setting alone.
    r.sharedLibrary = false;
    EXPECT_TRUE(write(r));
}

TEST_F(ArchiveWriteTest, UnresolvedCloudVersionsStopTheWriteOnASharedLibraryOnly)
{
    const auto first = write();
    ASSERT_TRUE(first);
    const QString before = recordText(first->fileURL);
    QStringList probed;
    // Answers that there is a conflict whenever it is asked, and notes the path. A write that
    // succeeds with this probe in place has either not asked or not listened, and the list of
    // paths tells which.
    conflictProbe = [&](const QString& path) -> Result<bool> {
        probed.append(path);
        return true;
    };
    Archive::ArchiveRequest r = request();
    r.overview = QStringLiteral("Changed by the app.");
    r.sharedLibrary = false;
    ASSERT_TRUE(write(r));
    EXPECT_TRUE(probed.isEmpty()) << "a local root is not asked";

    r.overview = QStringLiteral("Changed again.");
    r.sharedLibrary = true;
    // Read after the local write went through, since that is the version the refused write must
    // leave in place.
    const QString local = recordText(first->fileURL);
    const auto written = write(r);
    ASSERT_FALSE(written);
    EXPECT_TRUE(isArchiveError(written.error(), ArchiveError::archivedDocumentCloudConflict));
    EXPECT_EQ(probed, QStringList { first->fileURL });
    EXPECT_EQ(recordText(first->fileURL), local);
    // Makes sure that the local write above really changed the record, so that the comparison
    // before it is not merely with the text of the first write.
    EXPECT_NE(local, before);
}

TEST_F(ArchiveWriteTest, AnUntrackedRecordIsAdoptedOnlyWhenItIsTheAppsRendering)
{
    // A stray file that is large, not UTF-8 and named like a record does not
    // stop the scan; only files carrying the marker are read in full.
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/Other")));
    writeText(root() + QStringLiteral("/Other/stray.md"), QString());
    {
        QFile stray(root() + QStringLiteral("/Other/stray.md"));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        // The byte 0xff never occurs in valid UTF-8, so the file can't be decoded as text.
        // writeText would encode its argument, which is why the bytes are written directly.
        stray.write(QByteArray(21'000'000, '\xff'));
    }
    // Renders the same values that write() sends, so the text placed in the root is exactly what
    // the app would produce for this session.
    const auto app = Archive::appDocument(kID, request().title, request().overview, request().insights,
        request().structuredText, request().rawText, AppLanguage::en);
    ASSERT_TRUE(app);
    const QString adoptedPath = root() + QStringLiteral("/Other/mine.md");

    struct Case {
        const char* name;
        QString text;
        bool adopted;
    };
    QString edited = app->text(kID);
    // One changed sentence is enough to make the file differ from the app's rendering while it
    // keeps the session's marker.
    edited.replace(QStringLiteral("We agreed on the plan."), QStringLiteral("Edited in the file."));
    const Case cases[] = {
        { "edited overview", edited, false },
        { "exact rendering", app->text(kID), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of the cases matters. The refused one leaves no state behind, so the second
        // again starts with an untracked record, which it would not after a successful adoption.
        writeText(adoptedPath, c.text);
        const auto written = write();
        if (!c.adopted) {
            ASSERT_FALSE(written);
            EXPECT_TRUE(isArchiveError(written.error(), ArchiveError::archivedDocumentModified));
            EXPECT_EQ(recordText(adoptedPath), c.text);
            // A saved state would make the next write treat the edited file as a known record, so
            // a refusal must not leave one.
            EXPECT_FALSE(QFile::exists(QDir(session).filePath(Archive::stateFileName())));
            continue;
        }
        ASSERT_TRUE(written) << written.error().message(AppLanguage::en).toStdString();
        // The adopted file becomes the record and moves to its place; no
        // second record is written beside it.
        EXPECT_FALSE(QFile::exists(adoptedPath));
        QStringList expected { written->fileURL, root() + QStringLiteral("/Other/stray.md") };
        expected.sort();
        EXPECT_EQ(markdownFiles(root()), expected);
        EXPECT_FALSE(QFile::exists(pendingFile()));
    }
}

TEST_F(ArchiveWriteTest, TwoMarkedCopiesAreNeitherAdopted)
{
    const auto app = Archive::appDocument(kID, request().title, request().overview, request().insights,
        request().structuredText, request().rawText, AppLanguage::en);
    ASSERT_TRUE(app);
    // Either copy alone would be adopted, being the exact rendering. With two of them nothing says
    // which is the record, so the write stops instead of picking one.
    writeText(inRoot(QStringLiteral("a.md")), app->text(kID));
    writeText(inRoot(QStringLiteral("b.md")), app->text(kID));
    const auto written = write();
    ASSERT_FALSE(written);
    EXPECT_TRUE(isArchiveError(written.error(), ArchiveError::invalidArchiveState));
}

// A first archive killed after each of its steps, then the next write in a
// fresh process: always one record and one state.
TEST_F(ArchiveWriteTest, AFirstArchiveKilledAtEachStepRecoversToOneRecord)
{
    struct Case {
        const char* name;
        ArchiveWriteStep step;
        // Cases with a fault name pendingRemoved as their step. That step comes after the
        // journal's own writes, so the fault strikes first. The number before the colon picks the
        // journal write: 1 is the first save, 2 the rewrite after the record is in place.
        QString pendingFault;
        bool leavesPending;
    };
    // The steps are after each file operation of the write; the pending
    // faults stop the journal's own writes halfway.
    const Case cases[] = {
        { "journal staged, not in place", ArchiveWriteStep::pendingRemoved,
            QStringLiteral("1:%1").arg(int(AtomicWriteStep::beforeRename)), false },
        { "journal saved", ArchiveWriteStep::pendingSaved, {}, true },
        { "record written", ArchiveWriteStep::recordWritten, {}, true },
        { "journal rewritten, folder not synced", ArchiveWriteStep::pendingRemoved,
            QStringLiteral("2:%1").arg(int(AtomicWriteStep::renamed)), true },
        { "journal rewritten with the identity", ArchiveWriteStep::pendingUpdated, {}, true },
        { "snapshot and state saved", ArchiveWriteStep::stateSaved, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        // A state file left over from the case before would turn the child's write into an
        // ordinary later one, which does not go through the steps of a first archive.
        for (const QString& name : { Archive::stateFileName(), Archive::presentationFileName(),
                 Archive::pendingFirstArchiveFileName() })
            QFile::remove(QDir(session).filePath(name));
        // An assertion that fails inside the helper ends only the helper. This wrapper passes the
        // failure on, so the case does not continue with files from a crash that went wrong.
        ASSERT_NO_FATAL_FAILURE(crashFirstArchiveAt(c.step, c.pendingFault, c.leavesPending));
        if (!c.leavesPending) {
            // A missing journal could also mean that the write had run to its end and removed it.
            // An empty root shows that the child died before the record.
            ASSERT_TRUE(markdownFiles(root()).isEmpty()) << "killed before the record was written";
        }

        const auto written = write();
        ASSERT_TRUE(written) << written.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(markdownFiles(root()), QStringList { written->fileURL });
        const auto state = Archive::loadState(session);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->filePath, written->fileURL);
        // Compares the state with the text on disk, so a recovery that saved a state for other
        // content than the record's would fail here.
        EXPECT_EQ(state->contentSHA256, LongSessionStableSHA256::hexDigest(recordText(written->fileURL)));
        EXPECT_FALSE(QFile::exists(pendingFile()));
    }
}

// A journal left behind whose record file changed since is not completed,
// and nothing is changed.
TEST_F(ArchiveWriteTest, AnInterruptedFirstArchiveWhoseRecordChangedIsReportedAndLeftAlone)
{
    struct Case {
        const char* name;
        // Decides what the journal knows. By pendingUpdated it has been rewritten with the
        // record's identity, which the copied and the moved record are checked against; the cases
        // that change content or the root crash earlier, at recordWritten.
        ArchiveWriteStep crashAfter;
        std::function<void(const QString& record)> change;
        ArchiveError expected;
    };
    const Case cases[] = {
        { "edited by the user", ArchiveWriteStep::recordWritten,
            [](const QString& record) {
                editWithSed(record, QStringLiteral("s/Draft text./Draft edited./"));
            },
            ArchiveError::archivedDocumentChangedDuringWrite },
        { "replaced by a copy", ArchiveWriteStep::pendingUpdated,
            [](const QString& record) {
                // The copy has the same text but is a different file. The original is removed
                // first because QFile::rename does not replace an existing file.
                ASSERT_TRUE(QFile::copy(record, record + QStringLiteral(".copy")));
                ASSERT_TRUE(QFile::remove(record));
                ASSERT_TRUE(QFile::rename(record + QStringLiteral(".copy"), record));
            },
            ArchiveError::documentIdentityUnverified },
        { "marked for another session", ArchiveWriteStep::recordWritten,
            [](const QString& record) {
                // Changes the first digit of the session ID in the marker, from 5A1B2C3D to
                // 6A1B2C3D. The record then names another session and must not be completed for
                // this one.
                editWithSed(record, QStringLiteral("s/velmora-session:5A1B2C3D-/velmora-session:6A1B2C3D-/"));
            },
            ArchiveError::documentIdentityUnverified },
        { "the whole root replaced by a copy", ArchiveWriteStep::recordWritten,
            [this](const QString& record) {
                // Cuts off the root and the slash after it: with the root /a/b, the record
                // /a/b/M/x.md gives M/x.md.
                const QString relative = record.mid(root().size() + 1);
                // Renaming the root away and building it again gives the same paths and the same
                // record text in new folders. Only the identity of the files and folders differs.
                ASSERT_TRUE(QDir().rename(root(), root() + QStringLiteral(".old")));
                ASSERT_TRUE(QDir().mkpath(QFileInfo(record).path()));
                ASSERT_TRUE(QFile::copy(root() + QStringLiteral(".old/") + relative, record));
                ASSERT_TRUE(QDir(root() + QStringLiteral(".old")).removeRecursively());
            },
            ArchiveError::invalidArchiveState },
        { "moved elsewhere", ArchiveWriteStep::pendingUpdated,
            [this](const QString& record) {
                ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("Elsewhere"))));
                // The record stays within the root and keeps its marker, yet the write reports it
                // missing. An unfinished journal is completed for the path it names, not for a
                // record found somewhere else.
                ASSERT_TRUE(QFile::rename(record, inRoot(QStringLiteral("Elsewhere/moved.md"))));
            },
            ArchiveError::archivedDocumentMissing },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        for (const QString& name : { Archive::stateFileName(), Archive::presentationFileName(),
                 Archive::pendingFirstArchiveFileName() })
            QFile::remove(QDir(session).filePath(name));
        ASSERT_NO_FATAL_FAILURE(crashFirstArchiveAt(c.crashAfter));
        const QStringList records = markdownFiles(root());
        ASSERT_EQ(records.size(), 1);
        c.change(records.first());
        // Listed after the change, since this is what the refused write has to leave as it is.
        const QStringList changed = markdownFiles(root());
        const QString pending = recordText(pendingFile());

        const auto written = write();
        ASSERT_FALSE(written);
        EXPECT_TRUE(isArchiveError(written.error(), c.expected));
        EXPECT_EQ(markdownFiles(root()), changed);
        // The journal must survive the refusal unchanged. It is what tells a later write that a
        // first archive was interrupted here.
        EXPECT_EQ(recordText(pendingFile()), pending);
        EXPECT_FALSE(QFile::exists(QDir(session).filePath(Archive::stateFileName())));
    }
}

// The child of the crash test: the same session in the parent's home,
// killed after the step it is told.
class ArchiveWriteChildTest : public ArchiveWriteTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildStep))
            GTEST_SKIP() << "runs only as the child of the crash test";
        ArchiveWriteTest::SetUp();
    }
};

TEST_F(ArchiveWriteChildTest, Run)
{
    const ArchiveWriteStep killAt = ArchiveWriteStep(qEnvironmentVariableIntValue(kChildStep));
    Archive::ArchiveRequest r = request();
    // request() points at the session and root of the child's own fixture. Both are replaced by
    // the parent's, or the crash would leave its traces where the parent does not look.
    r.sessionDirectory = qEnvironmentVariable(kChildSession);
    r.baseDirectory = qEnvironmentVariable(kChildRoot);
    // An empty variable splits into one empty part, not two. The size check in the hook then keeps
    // the fault switched off.
    const QStringList fault = qEnvironmentVariable(kChildPendingFault).split(u':');
    int pendingWrites = 0;
    AtomicFaultHook pendingFault = [&](AtomicWriteStep step) {
        // Each write of the journal creates its staging file once, so this step marks the start of
        // a new write. The count begins at one: with "2:n" the hook lets the first write pass and
        // kills the second when it reaches step n.
        if (step == AtomicWriteStep::stagingCreated)
            ++pendingWrites;
        if (fault.size() == 2 && pendingWrites == fault[0].toInt() && int(step) == fault[1].toInt())
            ::raise(SIGKILL);
        // Zero reports no fault, so the write goes on to its next step.
        return 0;
    };
    (void)write(
        r,
        [&](ArchiveWriteStep step) {
            if (step == killAt)
                ::raise(SIGKILL);
        },
        {}, pendingFault);
    // Reached when neither hook fired. The child then exits normally, which the parent takes as a
    // failed crash.
    FAIL() << "the write ended before the step it was to be killed at";
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// The whole path with the cloud drive of this system: sync switched on, the
// record written into the drive's container, edited there with sed, and the
// next write merging those edits with the application's new insights.
class CloudDriveArchiveTest : public ArchiveWriteFixture {
protected:
    void SetUp() override
    {
        ArchiveWriteFixture::SetUp();
        // The variable belongs to the whole process and would also reach the tests that run after
        // this one, so its value is kept for TearDown.
        previousDrive = qgetenv(LocalCloudDrive::kRootVariable.data());
        ASSERT_TRUE(QDir().mkpath(driveFolder));
        qputenv(LocalCloudDrive::kRootVariable.data(), driveFolder.toUtf8());
        // Asked for after the variable is set and its folder made, because the call takes no
        // argument and has to find the drive by itself.
        const std::optional<QByteArray> account = LocalCloudDrive::identityData();
        ASSERT_TRUE(account);
        using Keys = RecordsSyncConfiguration;
        // Three settings together describe a library in the drive: the switch, the root folder and
        // the account it belongs to. The account is the one the drive reports now, so the stored
        // identity matches it.
        ASSERT_TRUE(defaults.set(Keys::cloudEnabledKey, true));
        ASSERT_TRUE(defaults.set(Keys::cloudRootKey, cloudRoot()));
        ASSERT_TRUE(defaults.set(Keys::cloudIdentityKey, *account));
        ASSERT_TRUE(QDir().mkpath(cloudRoot()));
    }
    void TearDown() override
    {
        // qgetenv returns the same empty array for an unset variable and for an empty one. Both
        // are restored as unset.
        if (previousDrive.isEmpty())
            qunsetenv(LocalCloudDrive::kRootVariable.data());
        else
            qputenv(LocalCloudDrive::kRootVariable.data(), previousDrive);
    }

    QString cloudRoot() const
    {
        return driveFolder + u'/' + QString(LocalCloudDrive::kContainerFolderName)
            + QStringLiteral("/Records");
    }

    // Differs from write() in the drive: it uses the local cloud drive's own operations instead of
    // the fake ones, with the settings that SetUp stored. No conflict probe, validator or step
    // hook is passed.
    Result<Archive::ArchiveResult> writeToDrive(const Archive::ArchiveRequest& r)
    {
        const CloudDrive localDrive = LocalCloudDrive::operations(clock);
        const Archive::FolderOperationEnvironment f { { defaults, localDrive }, files, environment, base(),
            home.root() + QStringLiteral("/recovery"),
            [](const QString&) -> std::expected<bool, FileError> { return true; }, {} };
        const Archive::ArchiveWriteEnvironment e { f,
            Calendar(clock, QTimeZone::utc(), QStringLiteral("en_US")) };
        return Archive::archive(r, e);
    }

    QString driveFolder = home.root() + QStringLiteral("/Drive");
    QByteArray previousDrive;
};

TEST_F(CloudDriveArchiveTest, EditsMadeInTheDrivesRecordComeBackWithTheAppsNewInsights)
{
    // The session as the store keeps it.
    const Store store = storeAt(session);
    ASSERT_TRUE(store.replaceTextFile(store.rawURL(), request().rawText));
    Archive::ArchiveRequest r = request();
    // Without a base directory in the request, the archive has to find the root through the sync
    // settings. The check on the path below shows that it chose the drive's folder.
    r.baseDirectory.reset();
    const auto first = writeToDrive(r);
    ASSERT_TRUE(first) << first.error().message(AppLanguage::en).toStdString();
    EXPECT_TRUE(first->fileURL.startsWith(cloudRoot() + u'/'));
    // The metadata line is written with sync switched on; the first test of the other fixture
    // expects none with sync off.
    EXPECT_TRUE(recordText(first->fileURL).contains(QStringLiteral("<!-- velmora-record-metadata:")));

    // In the replacement & stands for the matched line and \n starts a new one, so the transcript
    // line stays and the editor's line follows it. The anchors limit the match to a line that
    // holds nothing else.
    editWithSed(
        first->fileURL, QStringLiteral("s/^Hello everyone, let us start.$/&\\nA line from the editor./"));
    // The request goes on saying "Weekly sync", so the new title exists in the file alone and has
    // to be taken from there.
    editWithSed(first->fileURL, QStringLiteral("s/^# Weekly sync$/# Renamed in the editor/"));
    r.insights.append(recordarchivetest::card(2, QStringLiteral("Book the room")));
    const auto second = writeToDrive(r);
    ASSERT_TRUE(second) << second.error().message(AppLanguage::en).toStdString();

    EXPECT_TRUE(second->synchronizedExternalChanges);
    EXPECT_EQ(second->fileURL, first->fileURL) << "a title changed in the file keeps its name";
    const QString text = recordText(second->fileURL);
    // Two of the texts come from the file and one from the request, so a merge that let either
    // side win as a whole would lose at least one.
    for (const QString& expected : { QStringLiteral("# Renamed in the editor"),
             QStringLiteral("A line from the editor."), QStringLiteral("Book the room") })
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
    const auto snapshot = Archive::loadPresentationSnapshot(session);
    ASSERT_TRUE(snapshot);
    // The snapshot takes over the title and transcript from the file, so the app shows what the
    // record says and not what the request sent.
    EXPECT_EQ(snapshot->title, QStringLiteral("Renamed in the editor"));
    EXPECT_TRUE(snapshot->rawText.value_or(QString()).contains(QStringLiteral("A line from the editor.")));
    EXPECT_EQ(markdownFiles(cloudRoot()), QStringList { second->fileURL });
}

// Another device's metadata, and a paragraph another program appended
// after the marker: the next write keeps the record's own creation date and
// note flag, and puts the paragraph at the end of the transcript.
TEST_F(CloudDriveArchiveTest, ARecordAppendedToAfterItsMarkerKeepsItsMetadataWhenWrittenAgain)
{
    const Store store = storeAt(session);
    ASSERT_TRUE(store.replaceTextFile(store.rawURL(), request().rawText));
    Archive::ArchiveRequest r = request();
    r.baseDirectory.reset();
    const auto first = writeToDrive(r);
    ASSERT_TRUE(first) << first.error().message(AppLanguage::en).toStdString();
    QString text = recordText(first->fileURL);
    const std::optional<TextRange> range = MarkdownRecord::metadataRange(text);
    ASSERT_TRUE(range);
    // Far from the request's own start in 2026, so a creation date set again by the write can't be
    // mistaken for the kept one.
    const QDateTime created = utc(2020, 1, 2, 3);
    // Replaces exactly the range of the old metadata, leaving the text around it alone. The flag
    // `true` marks the record as a manual note, which the session itself does not say.
    text.replace(range->location, range->length,
        MarkdownRecord::metadataLine(created, created, true, std::nullopt, std::nullopt));
    // The record ends with its marker line, so text added at the end lands behind the marker,
    // outside the transcript.
    writeText(first->fileURL, text + QStringLiteral("A paragraph.\n"));

    r.insights.append(recordarchivetest::card(2, QStringLiteral("Book the room")));
    const auto second = writeToDrive(r);
    ASSERT_TRUE(second) << second.error().message(AppLanguage::en).toStdString();
    const QString written = recordText(second->fileURL);
    // The dates passed in are those of 2026 and the ID is a random one. A creation date in 2020
    // can therefore come from nowhere but the record's metadata.
    const auto record = MarkdownRecord::parse(written, QUuid::createUuid(), r.startedAt, r.startedAt);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->createdAt(), created);
    EXPECT_TRUE(record->isManualNote());
    // The marker has to be the last line again. Trimming ignores the newline after it.
    EXPECT_TRUE(written.trimmed().endsWith(recordarchivetest::marker(kArchiveSessionID)))
        << written.toStdString();
    // The paragraph was moved in front of the marker and joined to the transcript by a blank line,
    // so it stays a paragraph of its own.
    EXPECT_TRUE(record->rawText().endsWith(QStringLiteral("\n\nA paragraph."))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("Book the room")));
}

} // namespace
} // namespace velmora::test
