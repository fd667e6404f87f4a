/*
 * Runs the coordinator's live start against the real session store, for new sessions and for
 * continuations of finished ones, and checks what each outcome leaves behind on the screen, in the
 * lease and on disk. A test first sets the fixture's state (permission, lease, hooks, refusal),
 * then either runs the start to its end or keeps its task while a gate or the busy store writer
 * holds it. In that gap it stops, discards, starts again or destroys the coordinator, then opens
 * the gate and awaits the task. The replaced capture start notes the session ids, so a test can
 * tell whether a start got as far as recording. A changed hook is followed by a rebuild of the
 * coordinator.
 */
#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest-spi.h>

namespace velmora::test {

namespace {

using Refusal = LongSessionCoordinator::LiveStartRefusal;
using CaptureResult = LongSessionRoadCoordinator::CaptureStartResult;

} // namespace

// Starts run over the real store; the capture start is replaced and counts
// its calls, and the store factory skips the engine check.
class LiveStartTest : public CoordinatorTest {
protected:
    // English is set because the tests compute their expected titles and messages with
    // AppLanguage::en. The navigation follows the view model so that a start's switch of page can
    // be read from it.
    LiveStartTest()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        useHooks(true);
        navigation.follow(viewModel);
    }

    WorkbenchNavigation navigation;

    // With `storeFactory` the engine readiness check is skipped.
    void useHooks(bool storeFactory)
    {
        // Clears what an earlier call had set, so that useHooks(false) after the constructor's
        // useHooks(true) really runs without a store factory.
        hooks = {};
        if (storeFactory)
            hooks.liveTranscriptStoreFactory = [this] { return storeAt(newSessionDirectory()); };
        // A default CaptureResult holds a value and so counts as a capture that started; a failure
        // would be a std::unexpected, as in the outlived tests below.
        hooks.audioCaptureStart = [this](QUuid id) -> QCoro::Task<CaptureResult> {
            captureStarts.push_back(id);
            co_return CaptureResult {};
        };
        rebuildCoordinator();
    }

    // Runs a whole start and returns only once its task has ended, turning the event loop
    // meanwhile. A test that has to act during the start calls startLive itself and keeps the
    // task. The arguments stand in another order here: the continuation comes first, the purpose
    // last.
    void start(std::optional<LongSessionTranscriptStore> continuation = std::nullopt,
        LongSessionAudioSource source = LongSessionAudioSource::microphone,
        std::optional<LongSessionPromptPurpose> purpose = LongSessionPromptPurpose::meeting)
    {
        QCoro::waitFor(coordinator->startLive(purpose, std::move(continuation), source));
    }

    QStringList sessionDirectories() const { return entriesOf(base()); }

    // One id for each capture start, in order. It stays empty when a start ends before it reaches
    // the capture.
    std::vector<QUuid> captureStarts;
};

TEST_F(LiveStartTest, aNewSessionIsCreatedTitledClaimedAndRecording)
{
    start();

    ASSERT_EQ(captureStarts.size(), 1u);
    EXPECT_TRUE(probe.lifecycle().isCurrent(captureStarts[0]));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_EQ(viewModel.mode(), LongSessionMode::live);
    EXPECT_TRUE(viewModel.sessionBound());
    EXPECT_EQ(viewModel.sessionOrigin(), LongSessionSessionOrigin::live);
    EXPECT_EQ(viewModel.inputLevels(), QList<float>(120, 2.0f));
    // An assertion that ends the test, because the next line dereferences the holder.
    ASSERT_EQ(lease.holder().has_value(), true);
    EXPECT_EQ(lease.holder()->owner, ProductSessionOwner::longSession);

    ASSERT_EQ(sessionDirectories().size(), 1);
    // The store is opened anew on the only folder present, so the manifest compared with the
    // screen is the one read from disk.
    const Store store = storeAt(base() + u'/' + sessionDirectories()[0]);
    EXPECT_EQ(viewModel.activeSessionDirectory(), store.directory());
    const Manifest manifest = loaded(store);
    // The expected title is built from the manifest's own start time, so the stored title and the
    // stored time have to agree.
    EXPECT_EQ(manifest.displayTitle, LongSessionL10n::defaultLiveTitle(AppLanguage::en, manifest.startedAt));
    EXPECT_EQ(viewModel.sessionTitle(), manifest.displayTitle);
    // The claim marks a new folder that holds nothing yet; the test of empty sessions below shows
    // it going together with the folder.
    EXPECT_TRUE(probe.hasEmptyCaptureClaim());

    // The shown time follows the monotonic clock from the capture start on.
    clock.advance(std::chrono::seconds(3));
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 3.0);
}

// The viewpoint type chosen at the start is in the record's first manifest,
// so that a record stopped before any insight was saved, or read again from
// disk, is still known as a meeting or a personal note.
TEST_F(LiveStartTest, theChosenViewpointTypeIsInTheFirstManifest)
{
    // An empty purpose stands for a start at which no type was chosen.
    struct Case {
        const char* name;
        std::optional<LongSessionPromptPurpose> purpose;
    };
    for (const Case& c : { Case { "a meeting", LongSessionPromptPurpose::meeting },
             Case { "a personal note", LongSessionPromptPurpose::personal }, Case { "none chosen", std::nullopt } }) {
        SCOPED_TRACE(c.name);
        // The folder of each round is found by taking the earlier names away from the later ones,
        // so it does not matter whether the stop of the round before left its folder or removed
        // it.
        const QStringList before = sessionDirectories();
        start(std::nullopt, LongSessionAudioSource::microphone, c.purpose);
        QStringList created = sessionDirectories();
        for (const QString& old : before)
            created.removeAll(old);
        ASSERT_EQ(created.size(), 1);
        const Manifest manifest = loaded(storeAt(base() + u'/' + created[0]));
        // Without a choice the manifest has no insights at all, rather than insights with an empty
        // purpose. With one, the insights exist before any item does and already say that the user
        // made the choice.
        if (!c.purpose) {
            EXPECT_FALSE(manifest.insights);
        } else {
            ASSERT_TRUE(manifest.insights);
            EXPECT_EQ(manifest.insights->promptPurpose, c.purpose);
            EXPECT_EQ(manifest.insights->promptPurposeSelectedByUser, std::optional(true));
            EXPECT_TRUE(manifest.insights->items.isEmpty());
        }
        // The rounds share one coordinator and one view model, so the live session must be over
        // before the next start; otherwise that start would meet the one still running.
        QCoro::waitFor(coordinator->stopLive());
        ASSERT_TRUE(waitUntil([&] { return !viewModel.isLiveActive(); }));
    }
}

TEST_F(LiveStartTest, refusalsForAnUpdateOrAQuitOnlyShowAToast)
{
    // Begins away from the workspace, the page that a successful start opens, so that a wrong
    // switch of page would show at the end.
    navigation.setPage(WorkbenchPage::home);
    for (const auto& [refusalCase, text] : { std::pair { Refusal::restarting, LongSessionL10n::liveStartRestarting(AppLanguage::en) },
             std::pair { Refusal::quitting, LongSessionL10n::liveStartQuitting(AppLanguage::en) } }) {
        refusal = refusalCase;
        // Emptied for each case, so that the count of one belongs to this start alone.
        toasts.clear();
        start();
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_EQ(toasts[0].first, text);
        EXPECT_DOUBLE_EQ(toasts[0].second, 2.2);
    }
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
    // No request was made in either case: the refusal comes before the microphone is asked for.
    EXPECT_EQ(permissionRequests, 0);
    EXPECT_TRUE(sessionDirectories().isEmpty());
}

TEST_F(LiveStartTest, computerAudioWithoutAMonitorShowsItsTextAndLeavesNothing)
{
    systemAudioAvailable = false;
    start(std::nullopt, LongSessionAudioSource::microphoneAndSystem);

    EXPECT_EQ(viewModel.errorMessage(), LongSessionL10n::computerAudioUnavailable(AppLanguage::en));
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    // The message is shown on the workspace while the phase stays idle; a denied microphone, by
    // contrast, ends in the failed phase.
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
    EXPECT_FALSE(probe.lifecycle().isActive());
    EXPECT_FALSE(lease.holder());
    EXPECT_TRUE(sessionDirectories().isEmpty());
    EXPECT_FALSE(coordinator->hasPendingFileTranscription());
}

TEST_F(LiveStartTest, anEngineThatIsNotReadyAsksForTheEngineChoice)
{
    // Rebuilds the coordinator without the store factory, which lets the engine check run. The
    // start then ends at the request for an engine, before the microphone is asked for and before
    // any folder is made.
    useHooks(false);
    start();
    EXPECT_EQ(engineSelectionRequests, 1);
    EXPECT_EQ(permissionRequests, 0);
    EXPECT_FALSE(probe.lifecycle().isActive());
    EXPECT_TRUE(sessionDirectories().isEmpty());
}

TEST_F(LiveStartTest, aDeniedMicrophoneFailsWithoutALease)
{
    permissionGranted = false;
    start();
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    EXPECT_EQ(viewModel.errorMessage(),
        QStringLiteral("无法启动麦克风：") + QStringLiteral("Microphone permission not granted — enable it in the desktop's settings"));
    // The denial leaves nothing to give back later: no lease is held, no capture identity is
    // active and the capture was not started.
    EXPECT_FALSE(lease.holder());
    EXPECT_FALSE(probe.lifecycle().isActive());
    EXPECT_TRUE(captureStarts.empty());
}

TEST_F(LiveStartTest, aBusyLeaseFailsForShortDictationAndIsSilentForAnotherLongSession)
{
    // The expected outcome for each holder of the lease; an empty message means that no error may
    // be shown.
    struct Case {
        ProductSessionOwner holder;
        std::optional<QString> message;
        LongSessionPhase phase;
    };
    for (const Case& c : { Case { ProductSessionOwner::shortSession,
                               LongSessionL10n::finishShortDictationFirst(AppLanguage::en), LongSessionPhase::failed },
             Case { ProductSessionOwner::longSession, std::nullopt, LongSessionPhase::idle } }) {
        // The first case ends in the failed phase with a message. Both are put back here, or the
        // second case, which expects idle and no message, would see what the first one left.
        test::drivePhase(viewModel, LongSessionPhase::idle);
        test::owners(viewModel).binding().errorCleared();
        const auto held = lease.tryAcquire(c.holder);
        ASSERT_TRUE(held);
        start();
        EXPECT_EQ(viewModel.errorMessage(), c.message);
        EXPECT_EQ(viewModel.phase(), c.phase);
        EXPECT_FALSE(probe.lifecycle().isActive());
        // Compared with the very value that tryAcquire returned. In the second case the holder is
        // a long session, just as the start itself would be, so looking at the owner alone could
        // not show a takeover.
        EXPECT_EQ(lease.holder(), *held) << "the holder keeps its lease";
        EXPECT_TRUE(captureStarts.empty());
        // Frees the lease for the next case, whose tryAcquire would otherwise find it taken.
        lease.release(*held);
    }
    EXPECT_TRUE(sessionDirectories().isEmpty());
}

TEST_F(LiveStartTest, aStopDuringTheMicrophoneRequestEndsTheStartSilently)
{
    // With the gate in place the microphone request stays open until the test fulfils it.
    permissionGate.emplace();
    auto starting = coordinator->startLive(LongSessionPromptPurpose::meeting, std::nullopt,
        LongSessionAudioSource::microphone);
    // A QCoro task runs at once up to its first real wait, so the request has already been made
    // when startLive returns.
    ASSERT_EQ(permissionRequests, 1);
    EXPECT_TRUE(coordinator->hasPendingRecordsRootWork()) << "the capture identity counts as a live resource";

    // A second start while the first prepares returns at once.
    QCoro::waitFor(coordinator->startLive(std::nullopt, std::nullopt, LongSessionAudioSource::microphone));
    EXPECT_EQ(permissionRequests, 1);

    // The stop comes before the permission is granted. The start therefore wakes with a granted
    // microphone and still has to notice that it was stopped, instead of going on to the lease and
    // the folder.
    QCoro::waitFor(coordinator->stopLive());
    permissionGate->fulfil(true);
    QCoro::waitFor(std::move(starting));

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
    EXPECT_FALSE(viewModel.errorMessage());
    EXPECT_FALSE(lease.holder());
    EXPECT_TRUE(captureStarts.empty());
    EXPECT_TRUE(sessionDirectories().isEmpty());
}

// A live phase that comes on screen while the start asks for the microphone
// is another session's: the start's step is refused under it, told as a
// failure, and the start stops there, giving the lease back and touching
// nothing of that session.
TEST_F(LiveStartTest, aStartRefusedItsStepByALivePhaseThatCameWhileItWaitedStopsAndGivesTheLeaseBack)
{
    permissionGate.emplace();
    auto starting = coordinator->startLive(
        LongSessionPromptPurpose::meeting, std::nullopt, LongSessionAudioSource::microphone);
    ASSERT_EQ(permissionRequests, 1);
    // Puts another session's phase and message on the screen. Both are checked again at the end,
    // to show that the refused start changed neither.
    test::drivePhase(viewModel, LongSessionPhase::draining);
    test::owners(viewModel).binding().errorReported(QStringLiteral("someone else's"));

    // The refused step reports itself as a test failure, and this macro passes only if exactly one
    // non-fatal failure with that text arises inside the block. Both the grant and the wait stand
    // inside it because the start may resume in either.
    EXPECT_NONFATAL_FAILURE(
        {
            permissionGate->fulfil(true);
            QCoro::waitFor(std::move(starting));
        },
        "the phase draining refuses the step \"a live start holds the lease and its session starts afresh\"");
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::draining);
    EXPECT_EQ(viewModel.errorMessage(), QStringLiteral("someone else's"));
    EXPECT_FALSE(lease.holder());
    EXPECT_FALSE(probe.lifecycle().isActive());
    EXPECT_TRUE(captureStarts.empty());
    EXPECT_TRUE(sessionDirectories().isEmpty());
}

TEST_F(LiveStartTest, aSessionThatCannotBeCreatedIsUnboundAndGivesTheLeaseBack)
{
    // The base folder is a file, so the session directory cannot be made.
    writeBytes(base(), "not a folder");
    start();
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    EXPECT_EQ(viewModel.errorMessage(), QStringLiteral("Could not create session record"));
    // The session is already on screen as recording while its folder is still being made, as the
    // next test shows, so a failure at this point has to take the binding and the store back.
    EXPECT_FALSE(viewModel.sessionBound());
    EXPECT_FALSE(probe.hasTranscriptStore());
    EXPECT_FALSE(lease.holder());
    EXPECT_FALSE(probe.lifecycle().isActive());
    EXPECT_TRUE(captureStarts.empty());
}

// The session is made on the store's writer: while that thread is busy the
// main thread turns, no folder is made, and the start goes on once it is.
TEST_F(LiveStartTest, theSessionIsMadeOnTheStoresWriterWhileTheMainThreadTurns)
{
    // Occupies the store's writer before the start begins, so the job that makes the folder has to
    // queue behind it.
    StoreWriterHold hold(probe.storeWriter());
    auto starting = coordinator->startLive(
        LongSessionPromptPurpose::meeting, std::nullopt, LongSessionAudioSource::microphone);
    EXPECT_TRUE(hold.mainThreadTurnsWhileHeld()) << "the main thread turned only once the hold gave up";
    EXPECT_TRUE(sessionDirectories().isEmpty()) << "the folder waits for the store's writer";
    EXPECT_TRUE(captureStarts.empty());
    // The screen does not wait for the disk: the phase is already recording although there is
    // neither a folder nor a capture yet.
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);

    EXPECT_TRUE(hold.release());
    QCoro::waitFor(std::move(starting));
    ASSERT_EQ(captureStarts.size(), 1u);
    ASSERT_EQ(sessionDirectories().size(), 1);
    const Store store = storeAt(base() + u'/' + sessionDirectories()[0]);
    EXPECT_EQ(viewModel.activeSessionDirectory(), store.directory());
    EXPECT_EQ(viewModel.sessionTitle(), loaded(store).displayTitle);
    EXPECT_TRUE(loaded(store).recognitionGlossaryTerms) << "the glossary is frozen in the first manifest";
    EXPECT_TRUE(probe.hasEmptyCaptureClaim());
    QCoro::waitFor(coordinator->stopLive());
}

// A discard that comes while the store's writer makes the folder owns the
// session from then on; the folder made for the start it outlived goes, so
// no empty session is left in the history.
TEST_F(LiveStartTest, aDiscardWhileTheSessionIsMadeLeavesNoFolderBehind)
{
    StoreWriterHold hold(probe.storeWriter());
    auto starting = coordinator->startLive(
        LongSessionPromptPurpose::meeting, std::nullopt, LongSessionAudioSource::microphone);
    EXPECT_TRUE(hold.mainThreadTurnsWhileHeld());
    // Asked for while the making of the folder is still queued, so the start wakes to a session
    // that has been discarded.
    auto discarding = coordinator->discardCurrentSession();
    EXPECT_TRUE(hold.release());
    // Both tasks are awaited before the folders are looked at, since either may still have work to
    // do on the folder once the writer is free.
    QCoro::waitFor(std::move(starting));
    QCoro::waitFor(std::move(discarding));
    EXPECT_TRUE(captureStarts.empty());
    EXPECT_TRUE(sessionDirectories().isEmpty()) << sessionDirectories().join(u',').toStdString();
    EXPECT_FALSE(probe.hasEmptyCaptureClaim());
    EXPECT_FALSE(lease.holder());
}

// A live session in which nothing was recognised lets its new folder go
// once it is stopped, unless a record or a transcript was written into it.
// The folder is read and removed on the store's writer: a job of the test's
// own, queued as the screen lets the session go, holds that removal while
// the main thread turns.
TEST_F(LiveStartTest, anEmptySessionsFolderIsReadAndRemovedOnTheStoresWriterUnlessSomethingWasWrittenIntoIt)
{
    // One round: what is put into the new session's folder, and whether the stop then removes that
    // folder.
    struct Case {
        const char* name;
        // What is written into the session's folder before the stop.
        const char* file;
        QByteArray bytes;
        bool removed;
    };
    // Whitespace alone counts as nothing recognised, so the folder with " \n\t" goes, while a
    // single "a" keeps it. A record file holding just "{}" is enough to keep it too.
    const Case cases[] = {
        { "nothing written", nullptr, {}, true },
        { "a blank transcript", "raw.txt", " \n\t", true },
        { "a transcript", "raw.txt", "a", false },
        { "a record", "record-archive.json", "{}", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = sessionDirectories();
        start();
        ASSERT_EQ(captureStarts.size(), 1u);
        captureStarts.clear();
        // Copied before the stop, because the view model lets go of the session during it and the
        // path is still needed afterwards.
        const std::optional<QString> directory = viewModel.activeSessionDirectory();
        ASSERT_TRUE(directory);
        if (c.file)
            writeBytes(*directory + u'/' + QString::fromLatin1(c.file), c.bytes);

        // Filled by the slot below at the moment the session is unbound. A hold placed before the
        // stop would also block whatever the stop itself needs from the writer.
        std::optional<StoreWriterHold> hold;
        const QMetaObject::Connection unbound
            = QObject::connect(&viewModel.screen(), &LongSessionViewModel::sessionBoundChanged, [&] {
                  // Only the first unbinding places the hold; a later signal must not replace one
                  // that is already in the queue.
                  if (!viewModel.sessionBound() && !hold)
                      hold.emplace(probe.storeWriter(), false);
              });
        QCoro::Task<> stopping = coordinator->stopLive();
        ASSERT_TRUE(waitUntil([&] { return hold.has_value(); })) << "the screen never let the session go";
        // The slot refers to this round's hold, so it has to be cut off before the next round
        // starts a session and changes the binding again.
        QObject::disconnect(unbound);
        EXPECT_TRUE(hold->mainThreadTurnsWhileHeld());
        // The session is gone from the screen, yet its folder must still exist, since the removal
        // waits behind the hold.
        EXPECT_TRUE(QFileInfo::exists(*directory)) << "removed before the store's writer was free";
        EXPECT_TRUE(hold->release());
        QCoro::waitFor(std::move(stopping));

        EXPECT_EQ(QFileInfo::exists(*directory), !c.removed);
        // The claim follows the folder: it is cleared when the folder was removed and still there
        // when the folder was kept.
        EXPECT_EQ(probe.hasEmptyCaptureClaim(), !c.removed);
        EXPECT_FALSE(viewModel.sessionBound());
        EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
        EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
        // A kept folder is removed by hand, so that each round ends with the list of folders it
        // began with.
        if (!c.removed)
            QDir(*directory).removeRecursively();
        EXPECT_EQ(sessionDirectories(), before);
    }
}

// Adds a finished session on disk for the starts that continue one.
class LiveContinuationStartTest : public LiveStartTest {
protected:
    // A finished session with one recognised segment and 600 s recorded.
    Store finishedSession(bool manualNote = false, QStringList frozenTerms = {})
    {
        // The checks in this helper are EXPECT and not ASSERT because GoogleTest's fatal
        // assertions need a function that returns void.
        Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("Earlier words.")) }));
        // The 14 equals the length of "Earlier words."; it comes back as the count of digested
        // characters when the session is continued.
        EXPECT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
        EXPECT_TRUE(store.updateManifest([&](Manifest& m) -> Result<Store::ManifestChange> {
            if (manualNote)
                m.isManualNote = true;
            // Terms are stored only when some were given, so a plain finished session keeps the
            // glossary field as the store created it.
            if (!frozenTerms.isEmpty())
                m.recognitionGlossaryTerms = frozenTerms;
            return Store::ManifestChange::write;
        }));
        return store;
    }
};

TEST_F(LiveContinuationStartTest, aContinuationGoesOnFromTheRecordedSession)
{
    const Store store = finishedSession();
    start(store);

    ASSERT_EQ(captureStarts.size(), 1u);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
    // The finished session holds one segment, with index 0, so the next one gets 1.
    EXPECT_EQ(probe.nextSegmentIndex(), 1);
    EXPECT_EQ(viewModel.continuationBaseSeconds(), 600.0);
    EXPECT_EQ(viewModel.rawText(), QStringLiteral("Earlier words."));
    EXPECT_FALSE(viewModel.rawEditingAllowed());
    EXPECT_TRUE(probe.hasContinuation());
    // The folder was there before this start and holds a record, so it is not claimed as an empty
    // one.
    EXPECT_FALSE(probe.hasEmptyCaptureClaim());
    EXPECT_EQ(probe.insightDigestedCharCount(), 14);

    // The recorded time is the base of the shown time: 600 s from before and 2 s on the clock make
    // 602.
    clock.advance(std::chrono::seconds(2));
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 602.0);
}

TEST_F(LiveContinuationStartTest, aContinuedManualNoteIsAPersonalNote)
{
    const Store store = finishedSession(true);
    // A meeting is asked for here, but the note's own kind wins over the argument and is shown as
    // the user's choice.
    start(store, LongSessionAudioSource::microphone, LongSessionPromptPurpose::meeting);
    EXPECT_EQ(viewModel.insightPromptPurpose(), LongSessionPromptPurpose::personal);
    EXPECT_TRUE(viewModel.insightPromptPurposeSelectedByUser());
}

TEST_F(LiveContinuationStartTest, aContinuationThatCannotBeginKeepsTheRecordAndTheShownTime)
{
    const Store store = finishedSession();
    ASSERT_TRUE(store.beginContinuation(utc(2026, 1, 2, 5))) << "an open journal refuses a second continuation";
    // A shown time of 42 differs both from 0 and from the recorded 600, so either a reset or a
    // jump to the continuation's base would be noticed.
    test::owners(viewModel).binding().elapsedMeasured(42);

    start(store);

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    EXPECT_EQ(viewModel.errorMessage(), QStringLiteral("无法继续录音，原记录已保留。"));
    // A running continuation locks the raw text; one that failed has to leave it open for editing.
    EXPECT_TRUE(viewModel.rawEditingAllowed());
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 42.0);
    EXPECT_FALSE(lease.holder());
    EXPECT_TRUE(captureStarts.empty());
}

TEST_F(LiveContinuationStartTest, aStopWhileResourcesArePreparedTakesNoLeaseAndOpensNoJournal)
{
    // Frozen glossary terms make the start prepare the pronunciation resources.
    const Store store = finishedSession(false, { QStringLiteral("Velmora") });
    OneShot<bool> prepared;
    int preparations = 0;
    // The hook refers to locals of this test, so the start has to be awaited before they go, as is
    // done below.
    hooks.contextualPreparation = [&]() -> QCoro::Task<> {
        ++preparations;
        co_await prepared.wait();
    };
    rebuildCoordinator();

    auto starting = coordinator->startLive(std::nullopt, store, LongSessionAudioSource::microphone);
    ASSERT_EQ(preparations, 1);
    // Stopped while the preparation is held, and only then is the preparation allowed to end well.
    // The start must see the stop on waking, before it takes the lease or opens the journal.
    QCoro::waitFor(coordinator->stopLive());
    prepared.fulfil(true);
    QCoro::waitFor(std::move(starting));

    EXPECT_FALSE(lease.holder());
    EXPECT_FALSE(probe.hasContinuation());
    EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
    EXPECT_TRUE(captureStarts.empty());
}

// A stop while the continuation is still being begun on the store's writer
// waits for it: the session is closed as the continuation it is, keeping its
// recorded end and length, and leaves no journal behind.
TEST_F(LiveContinuationStartTest, aStopWhileTheContinuationBeginsClosesItAsAContinuation)
{
    const Store store = finishedSession();
    // Holds the writer so that the start waits where the continuation's journal is to be opened;
    // the stop is then asked for in that gap.
    StoreWriterHold hold(probe.storeWriter());
    auto starting = coordinator->startLive(std::nullopt, store, LongSessionAudioSource::microphone);
    ASSERT_TRUE(hold.mainThreadTurnsWhileHeld());
    auto stopping = coordinator->stopLive();
    EXPECT_TRUE(hold.release());
    QCoro::waitFor(std::move(starting));
    QCoro::waitFor(std::move(stopping));
    // Lets the writes still queued on the writer finish, so that the journal and the manifest are
    // looked at in their final state.
    probe.storeWriter().drain();

    EXPECT_FALSE(probe.hasContinuation());
    EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
    const Manifest manifest = loaded(store);
    // These are the length and the end that finishedSession wrote, 600 s and 03:10; the
    // interrupted continuation added nothing to them.
    EXPECT_EQ(manifest.durationSeconds, std::optional(600.0));
    EXPECT_EQ(manifest.endedAt, std::optional(utc(2026, 1, 2, 3, 10)));
    EXPECT_NE(viewModel.phase(), LongSessionPhase::failed)
        << viewModel.errorMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(lease.holder());
}

TEST_F(LiveStartTest, anEmptyGlossaryPreparesNoResources)
{
    // The counterpart of the continuation with a frozen term above: with no term to prepare for,
    // the hook must not be called and the start goes straight on to recording.
    int preparations = 0;
    hooks.contextualPreparation = [&]() -> QCoro::Task<> {
        ++preparations;
        co_return;
    };
    rebuildCoordinator();
    start();
    EXPECT_EQ(preparations, 0);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
}

// The application going while a start waits destroys the coordinator under
// it; whatever the wait then ends with, the start ends where it waited.
enum class StartWait { permission, captureStarted, captureCancelled };

// Runs the same test once for each wait, and for the wait on the capture once for each way it can
// end.
class LiveStartOutlivedTest : public LiveStartTest, public ::testing::WithParamInterface<StartWait> { };

TEST_P(LiveStartOutlivedTest, aCoordinatorDestroyedWhileTheStartWaitsEndsTheStartThere)
{
    using CaptureStartError = LongSessionRoadCoordinator::CaptureStartError;
    const StartWait wait = GetParam();
    // The hook below takes a copy of this gate, and the copies share one state: fulfilling the
    // local one wakes the wait inside the hook. Being a copy, it also stays valid in the fixture's
    // hooks after this test body has ended.
    OneShot<CaptureResult> captureGate;
    if (wait == StartWait::permission) {
        permissionGate.emplace();
    } else {
        hooks.audioCaptureStart = [this, captureGate](QUuid id) -> QCoro::Task<CaptureResult> {
            captureStarts.push_back(id);
            co_return co_await captureGate.wait();
        };
        rebuildCoordinator();
    }
    auto starting = coordinator->startLive(
        LongSessionPromptPurpose::meeting, std::nullopt, LongSessionAudioSource::microphone);
    // Makes sure that the start has reached its wait before the coordinator goes. The permission
    // is asked for at once, but the capture comes only after the folder was made on the writer, so
    // the event loop has to turn.
    ASSERT_TRUE(waitUntil([&] { return wait == StartWait::permission ? permissionRequests > 0 : !captureStarts.empty(); }));

    // Destroyed first and answered afterwards: the start resumes when its coordinator no longer
    // exists, so it has to end without using it.
    coordinator.reset();
    if (wait == StartWait::permission)
        permissionGate->fulfil(true);
    else if (wait == StartWait::captureStarted)
        captureGate.fulfil(CaptureResult {});
    else
        captureGate.fulfil(std::unexpected(CaptureStartError::cancelled()));
    QCoro::waitFor(std::move(starting));
    // A permission granted too late must not lead to a capture, hence 0. In the other two cases
    // the one call was made before the coordinator went, and no second may follow.
    EXPECT_EQ(captureStarts.size(), wait == StartWait::permission ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Waits, LiveStartOutlivedTest,
    ::testing::Values(StartWait::permission, StartWait::captureStarted, StartWait::captureCancelled),
    [](const ::testing::TestParamInfo<StartWait>& info) {
        // GoogleTest builds the test names from these strings, so they must be unique and made of
        // letters, digits or underscores.
        switch (info.param) {
        case StartWait::permission:
            return "ForThePermission";
        case StartWait::captureStarted:
            return "ForACaptureThatStarts";
        case StartWait::captureCancelled:
            return "ForACaptureThatIsCancelled";
        }
        return "";
    });

} // namespace velmora::test
