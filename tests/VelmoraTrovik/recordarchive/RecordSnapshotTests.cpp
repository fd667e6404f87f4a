/*
 * Exercises the archive's two read paths against real files in a temporary home: the snapshot of a
 * record it may present in place of the session's own text, and the folder name a session is
 * listed under. The first fixture writes a record file, its state and its snapshot so that all
 * three agree, and each case then disturbs one of them or the request before asking. Agreement
 * rests on a chain of hashes: the snapshot names the document hash, the state holds the same hash,
 * and the file's bytes must still produce it. Further tests hold the global synchronization lock,
 * on another thread or on this one, to pin when a request waits. The second fixture builds notes
 * and tracked sessions and checks where each one's folder comes from.
 */
#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"

#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/defaults/UserDefaults.h"

#include "support/FakeCloudDrive.h"

#include <QCryptographicHash>
#include <QDir>

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using recordarchivetest::card;
using recordarchivetest::kSessionID;
using Request = LongSessionRecordPresentationSource::Request;

// The time stamped on the snapshot. The rename cases set their title times relative to it, so only
// the distance matters, not the date itself.
const QDateTime kSynchronizedAt = utc(2026, 3, 7, 10);

// A session whose record the archive wrote: the file, its state with both
// baselines, and the snapshot of it.
class RecordSnapshot : public ArchiveFilesTest {
public:
    // The base fixture has to be set up first, because the session folder and the record path are
    // built under its directories. Every test then starts from a record and a snapshot that agree.
    void SetUp() override
    {
        ArchiveFilesTest::SetUp();
        session = sessionNamed(kSessionID);
        record = inRoot(u"Work/Meeting/Plan.md"_qs);
        write(u"Weekly sync"_qs, u"Transcript line."_qs, { card(1, u"Ship on Friday"_qs) });
    }

    // Brings file, state and snapshot into agreement for the given content. The section hashes
    // come from parsing the finished text, so they describe what is really in the file, and both
    // baselines get the same hashes, meaning neither the file nor the app has changed since the
    // last write. It can be called again: it sets afresh each field that a case may have cleared
    // or altered.
    void write(const QString& title, const QString& raw, const QList<LongSessionInsightItem>& insights)
    {
        const QString text = LongSessionMarkdownExporter::document(
                                 title, u"Overview"_qs, insights, QString(), raw, AppLanguage::en)
            + u"\n\n"_qs + recordarchivetest::marker() + u'\n';
        const auto document = LongSessionRecordDocument::parse(text, kSessionID);
        ASSERT_TRUE(document);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(record).path()));
        writeBytes(record, text.toUtf8());
        state.filePath = record;
        state.contentSHA256 = sha(text);
        state.sectionSHA256 = document->sectionHashes();
        state.appSectionSHA256 = document->sectionHashes();
        ASSERT_TRUE(Archive::saveState(state, session + u'/' + Archive::stateFileName()));
        snapshot.version = 1;
        // This equality ties the snapshot to one exact version of the file. A single changed byte
        // in the record gives another hash, and the snapshot no longer describes it.
        snapshot.documentSHA256 = *state.contentSHA256;
        snapshot.title = title;
        snapshot.overview = u"Overview"_qs;
        snapshot.rawText = raw;
        snapshot.synchronizedAt = kSynchronizedAt;
        ASSERT_TRUE(Archive::savePresentationSnapshot(snapshot, session));
    }

    static QString sha(const QString& text)
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    }

    std::optional<Archive::PresentationSnapshot> ask(const Request& request)
    {
        return Archive::presentationSnapshot(request, driveOperations);
    }

    // Sets the session folder and nothing else. Title, transcript and insights stay unset and so
    // are not compared, and the lock is waited for by default, which the lock tests below rely on.
    Request request() const
    {
        Request r;
        r.sessionDirectory = session;
        return r;
    }

    QString session;
    QString record;
    Archive::ArchiveState state;
    Archive::PresentationSnapshot snapshot;
    FakeCloudDrive drive;
    // Built from the fake, so it has to be declared after it: members are initialized in the order
    // of their declaration.
    CloudDrive driveOperations = drive.operations();
};

TEST_F(RecordSnapshot, TheSnapshotIsShownOnlyWhileItDescribesTheFileAndTheAppsOwnState)
{
    // The summary carries a leading space and a trailing line break that the record's "Overview"
    // lacks. It must still count as the same insights, so surrounding whitespace may not decide
    // the comparison.
    LongSessionInsightState sameInsights;
    sameInsights.summary = u" Overview\n"_qs;
    sameInsights.finalItems = QList { card(1, u"Ship on Friday"_qs) };
    LongSessionInsightState newInsights = sameInsights;
    // Changed after the copy, so the two states differ by the second card alone, and a differing
    // result can only come from it.
    newInsights.finalItems->append(card(2, u"Hire a designer"_qs));

    struct Case {
        const char* name;
        // Runs after the files are written and before the question is asked. It can therefore
        // alter the disk and the fake drive through the fixture, or the question through the
        // request.
        std::function<void(RecordSnapshot&, Request&)> change;
        bool shown;
    };
    const Case cases[] = {
        { "as written", [](RecordSnapshot&, Request&) {}, true },
        { "no state file",
            [](RecordSnapshot& t, Request&) { QFile::remove(t.session + u"/record-archive.json"_qs); },
            false },
        { "a state without content hash",
            [](RecordSnapshot& t, Request&) {
                // Clearing the member is not enough: the archive reads the state from disk, so
                // each case that changes it has to save it again.
                t.state.contentSHA256.reset();
                ASSERT_TRUE(Archive::saveState(t.state, t.session + u"/record-archive.json"_qs));
            },
            false },
        { "a snapshot of other text",
            [](RecordSnapshot& t, Request&) {
                // A SHA-256 in hex has 64 digits, so "0" can match no file, and the snapshot is
                // taken for one of some other text.
                t.snapshot.documentSHA256 = u"0"_qs;
                ASSERT_TRUE(Archive::savePresentationSnapshot(t.snapshot, t.session));
            },
            false },
        { "the file edited outside",
            [](RecordSnapshot& t, Request&) { writeBytes(t.record, readBytes(t.record) + "edit\n"); },
            false },
        { "the file gone", [](RecordSnapshot& t, Request&) { QFile::remove(t.record); }, false },
        { "a folder that is not a session",
            [this](RecordSnapshot&, Request& r) {
                // The rename keeps the state and snapshot files inside the folder, so the folder's
                // name is the only thing left that can make the archive refuse.
                const QString renamed = base() + u"/not-a-session"_qs;
                ASSERT_TRUE(QDir().rename(session, renamed));
                r.sessionDirectory = renamed;
            },
            false },
        { "the same title spaced differently",
            [](RecordSnapshot&, Request& r) { r.currentTitle = u"Weekly  sync\n"_qs; }, true },
        { "a blank title", [](RecordSnapshot&, Request& r) { r.currentTitle = u" \n"_qs; }, true },
        { "a renamed title", [](RecordSnapshot&, Request& r) { r.currentTitle = u"Monthly sync"_qs; },
            false },
        { "renamed five seconds before the snapshot",
            [](RecordSnapshot&, Request& r) {
                // A differing title hides the snapshot only if it may be newer. Five seconds
                // before the snapshot is clearly older, so the snapshot is shown; half a second
                // before, in the next case, is too close to call and counts as newer. The
                // tolerance thus lies somewhere between 0.5 and 5 seconds.
                r.currentTitle = u"Monthly sync"_qs;
                r.currentTitleUpdatedAt = kSynchronizedAt.addSecs(-5);
            },
            true },
        { "renamed half a second before the snapshot",
            [](RecordSnapshot&, Request& r) {
                r.currentTitle = u"Monthly sync"_qs;
                r.currentTitleUpdatedAt = kSynchronizedAt.addMSecs(-500);
            },
            false },
        { "the same edited transcript",
            [](RecordSnapshot&, Request& r) { r.currentEditedRaw = u"Transcript line."_qs; }, true },
        { "a newer edited transcript",
            [](RecordSnapshot&, Request& r) { r.currentEditedRaw = u"Transcript line, corrected."_qs; },
            false },
        { "an edited transcript without an application baseline",
            [](RecordSnapshot& t, Request& r) {
                // The transcript equals the one in the record, yet without the app's baseline the
                // answer is nothing. An edited transcript needs that baseline to be recognized as
                // the recorded one.
                t.state.appSectionSHA256.reset();
                ASSERT_TRUE(Archive::saveState(t.state, t.session + u"/record-archive.json"_qs));
                r.currentEditedRaw = u"Transcript line."_qs;
            },
            false },
        { "the same insights", [&](RecordSnapshot&, Request& r) { r.currentInsights = sameInsights; }, true },
        { "a new insight", [&](RecordSnapshot&, Request& r) { r.currentInsights = newInsights; }, false },
        { "a new insight without an application baseline",
            [&](RecordSnapshot& t, Request& r) {
                // Unlike the transcript, insights without a baseline do not hide the snapshot. It
                // is shown, but since these are not sameInsights, it must not claim to show the
                // session's own.
                t.state.appSectionSHA256.reset();
                ASSERT_TRUE(Archive::saveState(t.state, t.session + u"/record-archive.json"_qs));
                r.currentInsights = newInsights;
            },
            true },
        { "not downloaded, asked without waiting",
            [](RecordSnapshot& t, Request& r) {
                // A request that does not wait must not touch a file whose content is still in the
                // cloud. The next case has the same status but keeps the default of waiting, and
                // there the record is read.
                t.drive.setDownloadStatus(t.record, CloudDownloadStatus::notDownloaded);
                r.waitForSynchronizationLock = false;
            },
            false },
        { "not downloaded, asked with the lock",
            [](RecordSnapshot& t, Request&) {
                t.drive.setDownloadStatus(t.record, CloudDownloadStatus::notDownloaded);
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one fixture, so each starts from empty folders. The session folder is made
        // again before the write, which saves its state and snapshot into it.
        QDir(base()).removeRecursively();
        QDir(root()).removeRecursively();
        // The download status lives in the fake drive and not in the removed folders, so it would
        // otherwise carry over into the next case.
        drive.setDownloadStatus(record, std::nullopt);
        session = sessionNamed(kSessionID);
        write(u"Weekly sync"_qs, u"Transcript line."_qs, { card(1, u"Ship on Friday"_qs) });
        Request r = request();
        c.change(*this, r);
        const auto shown = ask(r);
        EXPECT_EQ(shown.has_value(), c.shown);
        if (shown) {
            // It says it shows the session's own insights only where they
            // were asked about and the record's sections are their rendering.
            LongSessionRecordPresentationSnapshot expected = snapshot;
            // A request that leaves the insights unset compares unequal to sameInsights, so the
            // flag is expected to be true in just one case, "the same insights".
            expected.showsSessionInsights = r.currentInsights == sameInsights;
            EXPECT_EQ(*shown, expected);
        }
    }
}

// Another thread holds the archive's synchronization lock (a write under
// way). Asked not to wait, the snapshot is read at once without the lock;
// asked to wait, it is not answered while the lock is held and is the
// record's once the holder lets go.
TEST_F(RecordSnapshot, AHeldLockIsWaitedForWhenAskedAndOnlyTriedOtherwise)
{
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        std::lock_guard guard(Archive::synchronizationLock());
        held.set_value();
        release.get_future().wait();
    });
    // Without this wait the questions below could be asked before the other thread has taken the
    // lock, and the test would pass or fail by chance.
    held.get_future().wait();

    Request unlocked = request();
    unlocked.waitForSynchronizationLock = false;
    EXPECT_EQ(ask(unlocked), snapshot);

    // The async policy forces a separate thread. A deferred call would report "deferred" instead
    // of a timeout and would run on this thread only at get().
    auto waiting = std::async(std::launch::async, [&] { return ask(request()); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "answered without waiting for the lock";
    EXPECT_FALSE(Archive::synchronizationLock().try_lock()) << "the holder still has it";
    // Has to come before get() and join(): the holder keeps the lock until this value is set, and
    // both calls would block forever.
    release.set_value();
    EXPECT_EQ(waiting.get(), snapshot);
    holder.join();
    EXPECT_EQ(ask(request()), snapshot);
}

// Asked from under the lock (inside an archive operation on this thread),
// a snapshot that waits for the lock gives nothing at once instead of
// waiting for itself.
TEST_F(RecordSnapshot, AskedUnderTheLockOnItsOwnThreadItGivesNothingAtOnce)
{
    std::lock_guard guard(Archive::synchronizationLock());
    // The request waits by default, and the lock it would wait for is held a line above by this
    // same thread, so waiting could never end.
    EXPECT_EQ(ask(request()), std::nullopt);
}

// The long-session store bound to the archive presents the record's own
// transcript, and its own once the session's title moved on.
TEST_F(RecordSnapshot, TheStorePresentsWhatTheRecordShows)
{
    // Differs on purpose from the "Transcript line." in the record file. The store can only have
    // this text from the snapshot, whose document hash is unchanged and still matches the file.
    snapshot.rawText = u"The transcript as the record shows it."_qs;
    ASSERT_TRUE(Archive::savePresentationSnapshot(snapshot, session));
    const Archive::LongSessionRecordArchivePresentation presentation(
        driveOperations, Calendar::current(clock));
    const Store::Environment archiveEnvironment { clock, files, presentation };
    const Store store(session, archiveEnvironment);
    EXPECT_EQ(store.recoverPresentedRaw(), u"The transcript as the record shows it."_qs);

    auto manifest = loaded(store);
    manifest.displayTitle = u"Renamed in the app"_qs;
    // A minute after the snapshot, so the rename counts as newer and the record's presentation no
    // longer applies.
    manifest.updatedAt = kSynchronizedAt.addSecs(60);
    ASSERT_TRUE(store.writeManifest(manifest));
    EXPECT_NE(store.recoverPresentedRaw(), u"The transcript as the record shows it."_qs);
}

class HistoryFolder : public ArchiveFilesTest {
protected:
    // Makes a session with a fresh id, so that many notes can exist side by side, then marks it as
    // a manual note in its manifest. It uses EXPECT because ASSERT returns without a value and
    // cannot stand in a function that returns one.
    QString manualNote(const std::optional<QString>& folder)
    {
        const QString directory = sessionNamed(UuidText::format(QUuid::createUuid()), folder);
        auto manifest = loaded(storeAt(directory));
        manifest.isManualNote = true;
        EXPECT_TRUE(storeAt(directory).writeManifest(manifest));
        return directory;
    }

    UserDefaults defaults { home.configHome() + u"/defaults.json"_qs, clock };
    FakeCloudDrive drive;
    CloudDrive driveOperations = drive.operations();
    Archive::RecordsRootSources sources { defaults, driveOperations };
};

TEST_F(HistoryFolder, TheFolderComesFromTheRecordOrForANoteFromItsManifest)
{
    // Means "not in any record folder" and differs from the empty string, which stands for records
    // in the root or a default area and for notes without a usable folder.
    const QString untracked = Archive::untrackedFolderMarker();
    struct Case {
        const char* name;
        QString session;
        QString expected;
    };
    // The sessions are created while the table is filled, so all of them exist before the first
    // check. The padded "  Work  " is expected trimmed to "Work", and "a/b" is no valid single
    // folder name, so that note is treated as having none.
    const Case cases[] = {
        { "a note without a folder", manualNote(std::nullopt), QString() },
        { "a note with a folder", manualNote(u"  Work  "_qs), u"Work"_qs },
        { "a note with an invalid folder", manualNote(u"a/b"_qs), QString() },
        { "a recorded session not yet archived",
            sessionNamed(UuidText::format(QUuid::createUuid()), u"Work"_qs), untracked },
        { "a record directly in the root", trackedSession(inRoot(u"a.md"_qs)), QString() },
        { "a record in a default-area folder", trackedSession(inRoot(u"Meeting_Velmora/a.md"_qs)),
            QString() },
        { "a record in a record folder", trackedSession(inRoot(u"Work/Meeting/a.md"_qs)), u"Work"_qs },
        { "a record in a reserved folder", trackedSession(inRoot(u"Short Records/a.md"_qs)), untracked },
        { "a record outside the root", trackedSession(home.root() + u"/Elsewhere/a.md"_qs), untracked },
        { "a note that has a record",
            [this] {
                // The manifest says Work and the record's path says Trips. The path wins, so a
                // note follows its record once it has one.
                const QString note = manualNote(u"Work"_qs);
                Archive::ArchiveState state;
                state.filePath = inRoot(u"Trips/a.md"_qs);
                EXPECT_TRUE(Archive::saveState(state, note + u"/record-archive.json"_qs));
                return note;
            }(),
            u"Trips"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Archive::historyFolderName(c.session, root(), sources), c.expected);
    }

    // Without a root to resolve (sync on, no account) a record has no folder.
    ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudEnabledKey, true));
    // The record's path cannot be placed without a root, so it counts as untracked, while the note
    // below still has its folder because that comes from the manifest and needs no root.
    EXPECT_EQ(Archive::historyFolderName(trackedSession(inRoot(u"Work/a.md"_qs)), std::nullopt, sources),
        untracked);
    EXPECT_EQ(Archive::historyFolderName(manualNote(u"Work"_qs), std::nullopt, sources), u"Work"_qs);
}

} // namespace
} // namespace velmora::test
