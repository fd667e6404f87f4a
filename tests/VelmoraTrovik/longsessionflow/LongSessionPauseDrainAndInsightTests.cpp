/*
 * Puts a long session into chosen states through a test probe and checks how the coordinator
 * pauses, resumes, drains and finalises it. A clock moved by hand supplies the recorded time, and
 * a fake capture decides whether a start succeeds. The store, the session lease and the view model
 * are shared state that must agree after each step: the phase on screen, the token held and the
 * manifest or journal on disk. Most tests first bind a store and a lease token, then drive the
 * phase, and only then call the coordinator. Insight tests go on from there to rolling rounds and
 * the final run.
 */
#include "LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"

#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QFileInfo>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using CaptureStartError = LongSessionRoadCoordinator::CaptureStartError;
using CaptureStartResult = LongSessionRoadCoordinator::CaptureStartResult;

class PauseDrainAndInsightTest : public CoordinatorTest {
protected:
    // Capture starts as `captureAnswer` says, counting the starts.
    void useFakeCapture()
    {
        // The answer is read when capture starts, not when the hook is installed. The count goes
        // up before the answer is given, so failed starts are counted as well.
        hooks.audioCaptureStart = [this](QUuid) -> QCoro::Task<CaptureStartResult> {
            ++captureStarts;
            co_return captureAnswer;
        };
        // The hook is set before the rebuild so that the new coordinator has it. Tests call this
        // helper before they put any state in through the probe.
        rebuildCoordinator();
    }

    // A recording of the bound store, holding the lease, captured since now.
    void startRecording(const Store& store)
    {
        // The recording state is put together by hand, so no capture start is counted for it.
        probe.setTranscriptStore(store);
        auto token = lease.tryAcquire(ProductSessionOwner::longSession);
        // A failed ASSERT in a helper returns from the helper only, and the calling test goes on.
        ASSERT_TRUE(token);
        probe.setLeaseToken(*token);
        test::drivePhase(viewModel, LongSessionPhase::recording);
        probe.setRecordingStartedAt(clock.monotonicNow());
    }

    Store::ContinuationJournal journal(const Store& store) const
    {
        // This method returns a value, so it can use only the EXPECT checks. A journal that cannot
        // be read or decoded marks the test as failed and comes back as an empty one.
        QFile file(store.continuationJournalURL());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        auto decoded = Store::ContinuationJournal::decode(file.readAll());
        EXPECT_TRUE(decoded);
        return decoded.value_or(Store::ContinuationJournal {});
    }

    CaptureStartResult captureAnswer {};
    int captureStarts = 0;
};

// The screen shows the whole length and the journal only what the continuation added. Runs of 10
// and 5 seconds on a base of 100 show 110 and then 115, while the journal has 10 and then 15.
TEST_F(PauseDrainAndInsightTest, pausedRunsAddUpAndAContinuationCheckpointsOnlyItsOwnBatch)
{
    useFakeCapture();
    // A finished session of 100 seconds, continued.
    const Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("旧的")) }));
    ASSERT_TRUE(store.markTerminal(clock.wallNow(), 100, 2, QStringLiteral("complete")));
    const auto context = store.beginContinuation(clock.wallNow());
    ASSERT_TRUE(context);
    ASSERT_EQ(context->baseDurationSeconds, 100);
    probe.setContinuation(*context);
    // The time before this run starts at the base duration. The batch is what the total has beyond
    // that base.
    probe.setElapsedAccumulatedBeforeRun(100);
    startRecording(store);

    clock.advance(10s);
    QCoro::waitFor(coordinator->pauseLive());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::paused);
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 110);
    EXPECT_FALSE(lease.holder()) << "a pause gives the lease back";
    EXPECT_DOUBLE_EQ(journal(store).batchDurationSeconds, 10);

    clock.advance(30s); // paused time does not count
    // The pause gave the lease back, so the resume has to take it again before it records.
    QCoro::waitFor(coordinator->resumeLive());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
    EXPECT_TRUE(probe.leaseToken());
    EXPECT_EQ(lease.holder(), probe.leaseToken());
    clock.advance(5s);
    QCoro::waitFor(coordinator->pauseLive());
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 115);
    EXPECT_DOUBLE_EQ(journal(store).batchDurationSeconds, 15);
    // The first run was set up by hand, so the one start counted is that of the resume.
    EXPECT_EQ(captureStarts, 1);

    // Less recorded than the base (an earlier reading) is never negative.
    probe.setElapsedAccumulatedBeforeRun(40);
    // With 40 seconds accumulated against a base of 100 the difference would be -60, and the
    // journal gets 0.
    QCoro::waitFor(probe.checkpointContinuationCapture());
    EXPECT_DOUBLE_EQ(journal(store).batchDurationSeconds, 0);
}

// A pause syncs the continuation's checkpoint on the store's writer: while
// the writer is held the main thread keeps turning and the journal still
// has the earlier checkpoint; once it is let go the pause ends with it.
TEST_F(PauseDrainAndInsightTest, aPauseSyncsTheCheckpointOnTheStoreWriterNotOnTheMainThread)
{
    useFakeCapture();
    const Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("旧的")) }));
    ASSERT_TRUE(store.markTerminal(clock.wallNow(), 100, 2, QStringLiteral("complete")));
    const auto context = store.beginContinuation(clock.wallNow());
    ASSERT_TRUE(context);
    probe.setContinuation(*context);
    probe.setElapsedAccumulatedBeforeRun(100);
    startRecording(store);
    clock.advance(10s);

    // Holding the writer keeps its queued work from running, which makes the moment between asking
    // for the checkpoint and having it on disk observable.
    StoreWriterHold hold(probe.storeWriter());
    // The coroutine starts running at the call and stops at its first wait, so the pause is
    // already under way when the next line checks the main thread.
    QCoro::Task<> pausing = coordinator->pauseLive();
    EXPECT_TRUE(hold.mainThreadTurnsWhileHeld());
    EXPECT_FALSE(pausing.isReady()) << "the pause waits for its checkpoint";
    // The journal still has what beginContinuation left there, as the 10 seconds are waiting
    // behind the held writer.
    EXPECT_DOUBLE_EQ(journal(store).batchDurationSeconds, 0);

    EXPECT_TRUE(hold.release());
    QCoro::waitFor(std::move(pausing));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::paused);
    EXPECT_DOUBLE_EQ(journal(store).batchDurationSeconds, 10);
}

TEST_F(PauseDrainAndInsightTest, aPauseOutsideARecordingChangesNothing)
{
    // Paused is among the phases, so a second pause is also without effect and does not give up a
    // lease that the session holds.
    for (const LongSessionPhase phase : { LongSessionPhase::idle, LongSessionPhase::draining,
             LongSessionPhase::completed, LongSessionPhase::paused }) {
        SCOPED_TRACE(toString(phase).toStdString());
        auto token = lease.tryAcquire(ProductSessionOwner::longSession);
        ASSERT_TRUE(token);
        probe.setLeaseToken(*token);
        test::drivePhase(viewModel, phase);
        QCoro::waitFor(coordinator->pauseLive());
        EXPECT_EQ(viewModel.phase(), phase);
        EXPECT_EQ(lease.holder(), token) << "the lease stays with the session";
        // Each round acquires a new token, which works only if the lease was freed at the end of
        // the round before.
        lease.release(*token);
    }
}

TEST_F(PauseDrainAndInsightTest, aResumeTakesTheLeaseOrStaysPausedAndGivesBackWhatItTook)
{
    // leaseOurs says whether the coordinator has a token afterwards, not whether the lease is held
    // at all. With the stray long holder the lease belongs to another token: the resume still
    // records, but without a token of its own.
    struct Case {
        const char* name;
        std::optional<ProductSessionOwner> otherHolder;
        bool ownToken;
        CaptureStartResult capture;
        LongSessionPhase phase;
        bool leaseOurs;
        int starts;
        std::optional<QString> error;
    };
    const std::vector<Case> cases {
        { "lease free", std::nullopt, false, {}, LongSessionPhase::recording, true, 1, std::nullopt },
        { "own token kept", std::nullopt, true, {}, LongSessionPhase::recording, true, 1, std::nullopt },
        { "short dictation holds it", ProductSessionOwner::shortSession, false, {}, LongSessionPhase::paused,
            false, 0, QStringLiteral("Finish short dictation before starting a long session.") },
        { "stray long holder", ProductSessionOwner::longSession, false, {}, LongSessionPhase::recording, false,
            1, std::nullopt },
        { "capture cancelled", std::nullopt, false, std::unexpected(CaptureStartError::cancelled()),
            LongSessionPhase::paused, false, 1, std::nullopt },
        { "meeting capture failed", std::nullopt, false,
            std::unexpected(CaptureStartError::meeting(MeetingAudioFailure::unavailable)),
            LongSessionPhase::paused, false, 1,
            meetingAudioFailureMessage(MeetingAudioFailure::unavailable, AppLanguage::en) },
    };
    settings->setAppLanguageRaw(QStringLiteral("en"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captureAnswer = c.capture;
        captureStarts = 0;
        // Rebuilt for each case, so nothing that a previous resume left in the coordinator carries
        // over.
        useFakeCapture();
        // A meeting capture is never retried.
        probe.setLiveAudioSource(LongSessionAudioSource::microphoneAndSystem);
        std::optional<ProductSessionLeaseToken> other;
        if (c.otherHolder)
            other = *lease.tryAcquire(*c.otherHolder);
        std::optional<ProductSessionLeaseToken> own;
        if (c.ownToken) {
            own = *lease.tryAcquire(ProductSessionOwner::longSession);
            probe.setLeaseToken(own);
        }
        test::drivePhase(viewModel, LongSessionPhase::paused);

        QCoro::waitFor(coordinator->resumeLive());
        EXPECT_EQ(viewModel.phase(), c.phase);
        // No start is counted when short dictation holds the lease, which shows that the lease is
        // settled before capture is tried.
        EXPECT_EQ(captureStarts, c.starts);
        // A cancelled capture goes back to paused without a message, while a failed one shows its
        // reason.
        EXPECT_EQ(viewModel.errorMessage(), c.error);
        EXPECT_EQ(probe.leaseToken().has_value(), c.leaseOurs);
        if (c.leaseOurs) {
            EXPECT_EQ(lease.holder(), probe.leaseToken());
        }
        if (own) {
            EXPECT_EQ(probe.leaseToken(), own) << "a held token is not taken again";
        }
        // Rows with another holder are left out, since there the lease rightly stays with that
        // holder. In the others a failed capture must have released the token that the resume
        // took.
        if (!other && !c.leaseOurs) {
            EXPECT_FALSE(lease.holder()) << "nothing it took stays taken";
        }
        if (c.phase == LongSessionPhase::paused) {
            EXPECT_FALSE(coordinator->hasLiveCaptureResources());
        }

        // Whoever still holds the lease is released, because the next case expects to find it
        // free.
        if (auto holder = lease.holder())
            lease.release(*holder);
        probe.setLeaseToken(std::nullopt);
    }
}

TEST_F(PauseDrainAndInsightTest, anOtherCaptureFailureIsShownWithTheResumePrefixInEveryLanguage)
{
    // This test leaves the audio source as it is, so the failed start is tried a second time,
    // unlike the combined source in the cases above.
    captureAnswer = std::unexpected(
        CaptureStartError::other(StartFailureCategory::unknownHardware, QStringLiteral("device busy")));
    useFakeCapture();
    settings->setAppLanguageRaw(QStringLiteral("en"));
    test::drivePhase(viewModel, LongSessionPhase::paused);
    auto resume = coordinator->resumeLive();
    // The microphone is tried once more after a short pause.
    ASSERT_TRUE(waitUntil([&] { return captureStarts == 1; }));
    // The pause between the attempts runs on the test clock, so the second attempt comes only when
    // the clock is moved. Moving it before the first attempt has failed would not count towards
    // that pause.
    clock.advance(400ms);
    QCoro::waitFor(std::move(resume));
    EXPECT_EQ(captureStarts, 2);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::paused);
    ASSERT_TRUE(viewModel.errorMessage());
    // The prefix stays the same although the interface language is English.
    EXPECT_TRUE(viewModel.errorMessage()->startsWith(QStringLiteral("无法继续录音："))) << viewModel.errorMessage()->toStdString();
    // Something must follow the prefix, so the reason is not lost.
    EXPECT_GT(viewModel.errorMessage()->size(), QStringLiteral("无法继续录音：").size());
    EXPECT_FALSE(lease.holder());
}

TEST_F(PauseDrainAndInsightTest, aDrainedSessionEndsCompleteIncompleteOrIsDiscardedWhenItHoldsNothing)
{
    using Segment = Store::SegmentRecord;
    // The text is removed and not just left empty, so the record is a failure without any words.
    // The error can be absent too, which one case relies on.
    const auto failed = [](int index, std::optional<QString> error) {
        Segment record = segment(index, QString(), QStringLiteral("failed"));
        record.text.reset();
        record.error = std::move(error);
        return record;
    };
    // The outcome depends on what is stored. Text with no real failure is complete, and a failure
    // or an unwritten batch makes it incomplete. A session without any of these is discarded. An
    // error that reports empty engine input does not count as a failure, but a failure without a
    // reason does.
    struct Case {
        const char* name;
        QList<Segment> segments;
        QList<Segment> pending;
        bool recordArchive;
        // Absent: the session was discarded.
        std::optional<QString> status;
        LongSessionPhase phase;
        bool directoryKept;
        std::optional<QString> error;
    };
    const std::vector<Case> cases {
        { "recognised", { segment(0, QStringLiteral("你好")) }, {}, false, QStringLiteral("complete"),
            LongSessionPhase::completed, true, std::nullopt },
        { "empty input reported by the engine",
            { segment(0, QStringLiteral("你好")),
                failed(1, QStringLiteral("engine_empty_input_detected=false_peak_mean_abs=0.00010")) },
            {}, false, QStringLiteral("complete"), LongSessionPhase::completed, true, std::nullopt },
        { "a failure without its reason", { segment(0, QStringLiteral("你好")), failed(1, std::nullopt) }, {},
            false, QStringLiteral("incomplete"), LongSessionPhase::incomplete, true, std::nullopt },
        { "every segment failed", { failed(0, QStringLiteral("模型识别失败")), failed(1, QStringLiteral("模型识别失败")) },
            {}, false, QStringLiteral("incomplete"), LongSessionPhase::incomplete, true,
            QStringLiteral("The model could not recognise the audio") },
        { "text still waiting for its write", {}, { segment(0, QStringLiteral("待写入")) }, false,
            QStringLiteral("incomplete"), LongSessionPhase::incomplete, true, std::nullopt },
        { "nothing recognised", { segment(0, QString(), QStringLiteral("empty")) }, {}, false, std::nullopt,
            LongSessionPhase::idle, false, std::nullopt },
        { "nothing recognised but a record was written", {}, {}, true, std::nullopt, LongSessionPhase::idle,
            true, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a screen and a coordinator of its own. The model is declared first because
        // the coordinator is built on it and has to go before it.
        test::ProjectedLongSessionModel model(base(), screenEnvironment());
        auto subject = makeCoordinator(model);
        LongSessionCoordinatorTestProbe p { *subject };
        const Store store = createdStore();
        if (!c.segments.isEmpty()) {
            ASSERT_TRUE(store.upsertSegments(c.segments));
        }
        if (c.recordArchive) {
            // The content does not matter to this case: a file of this name in the session's
            // directory is enough for the directory to be kept.
            QFile archive(QDir(store.directory()).filePath(QStringLiteral("record-archive.json")));
            ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
            archive.write("{}");
        }
        // The coordinator is given the directory together with its claim, as one made for this
        // recording. The discard cases below expect that directory to be removed again.
        const auto claim = ExecuteSafetyGate::claimWorkDirectory(store.directory(),
            ExecuteSafetyGate::WorkDirectoryPurpose::emptyCapture, base(), environment.files);
        ASSERT_TRUE(claim);
        p.setNewlyCreatedLiveDirectory(store.directory(), *claim);
        p.setTranscriptStore(store);
        // A write that keeps failing: the pending batch's directory would
        // lie under a file.
        if (!c.pending.isEmpty())
            p.setPendingSegments(c.pending, storeAt(QDir(store.directory()).filePath(QStringLiteral("manifest.json/x"))));
        auto token = lease.tryAcquire(ProductSessionOwner::longSession);
        ASSERT_TRUE(token);
        p.setLeaseToken(*token);
        // These 30 seconds are the duration that the manifest must carry at the end.
        test::owners(model).binding().elapsedMeasured(30);
        test::drivePhase(model, LongSessionPhase::draining);
        // An incomplete session's insights are finished as failed, once the
        // live road says how its close ended.
        const bool incomplete = c.phase == LongSessionPhase::incomplete;
        // Live rounds are begun just for the incomplete cases, so that there is an insight state
        // for the close to turn into failed.
        if (incomplete) {
            p.insightsState().purposeAssigned(LongSessionPromptPurpose::meeting);
            p.insightsState().liveRoundsBegun(true);
        }

        QCoro::waitFor(p.completeLiveSessionAfterDrain(AppLanguage::en));
        EXPECT_EQ(model.phase(), c.phase);
        if (incomplete) {
            EXPECT_EQ(model.insightPhase(), LongSessionInsightPhase::failed);
        }
        EXPECT_EQ(model.errorMessage(), c.error);
        if (c.error) {
            // The segments' stored words are shown in the interface language
            // of the moment.
            for (const auto& [raw, shown] : { std::pair { "en", "The model could not recognise the audio" },
                     std::pair { "zhTW", "模型辨識失敗" }, std::pair { "zhCN", "模型识别失败" } }) {
                // The message is already on screen when the language changes, so it must be
                // translated on reading and not once when it was set.
                settings->setAppLanguageRaw(QString::fromLatin1(raw));
                EXPECT_EQ(model.errorMessage(), QString::fromUtf8(shown)) << raw;
            }
        }
        EXPECT_FALSE(lease.holder()) << "the lease is given back";
        EXPECT_EQ(QFileInfo(store.directory()).isDir(), c.directoryKept);
        if (c.status) {
            const Manifest manifest = loaded(store);
            EXPECT_EQ(manifest.transcriptionStatus, c.status);
            // Only a complete session becomes terminal. An incomplete one gets its status and
            // duration but stays open.
            EXPECT_EQ(manifest.terminal, *c.status == QLatin1String("complete"));
            EXPECT_EQ(manifest.durationSeconds, 30);
            EXPECT_TRUE(p.hasTranscriptStore());
        } else {
            EXPECT_FALSE(p.hasTranscriptStore()) << "the session is unbound";
            if (c.directoryKept) {
                // The directory is kept for the sake of its record, but the session in it was
                // never finished.
                EXPECT_FALSE(loaded(store).terminal);
            }
        }
        // Frees the lease even when the expectation above has failed, so one bad case does not
        // make the next ones fail too.
        if (auto holder = lease.holder())
            lease.release(*holder);
        // This case's screen goes with the case: the listing it asked for
        // ends first, since its read uses the fixture's store environment.
        subject.reset();
        // Without this wait the listing could still be reading while the model it reports to is
        // destroyed at the end of the round.
        if (const std::optional<TaskHandle> load = model.history().historyCatalogLoadTask())
            QCoro::waitFor([](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); }(*load));
        EXPECT_TRUE(model.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    }
}

// The screen can show what the store never got (a line shown ahead of its
// record, a stale view): the drain measures the session by what it stores.
TEST_F(PauseDrainAndInsightTest, aDrainedSessionIsMeasuredByWhatItStoresNotByWhatTheScreenShows)
{
    struct Case {
        const char* name;
        QList<Store::SegmentRecord> segments;
        QString screen;
        // Absent: the session was discarded.
        std::optional<qint64> characters;
    };
    // The stored text 你好 is two characters, so the count must be 2 both with a longer screen and
    // with an empty one.
    const std::vector<Case> cases {
        { "text only on screen", { segment(0, QString(), QStringLiteral("empty")) },
            QStringLiteral("Words the store never held"), std::nullopt },
        { "more on screen than stored", { segment(0, QStringLiteral("你好")) },
            QStringLiteral("你好 and words the store never held"), 2 },
        { "nothing on screen", { segment(0, QStringLiteral("你好")) }, QString(), 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ProjectedLongSessionModel model(base(), screenEnvironment());
        auto subject = makeCoordinator(model);
        LongSessionCoordinatorTestProbe p { *subject };
        const Store store = createdStore();
        ASSERT_TRUE(store.upsertSegments(c.segments));
        const auto claim = ExecuteSafetyGate::claimWorkDirectory(store.directory(),
            ExecuteSafetyGate::WorkDirectoryPurpose::emptyCapture, base(), environment.files);
        ASSERT_TRUE(claim);
        p.setNewlyCreatedLiveDirectory(store.directory(), *claim);
        p.setTranscriptStore(store);
        // This reaches only the model's transcript. The store keeps just the segments written
        // above.
        if (!c.screen.isEmpty())
            test::owners(model).transcript().piecePublished(c.screen);
        auto token = lease.tryAcquire(ProductSessionOwner::longSession);
        ASSERT_TRUE(token);
        p.setLeaseToken(*token);
        test::drivePhase(model, LongSessionPhase::draining);

        QCoro::waitFor(p.completeLiveSessionAfterDrain(AppLanguage::en));
        // In the first case the screen is full of words and the directory must still go, because
        // its one segment is empty.
        EXPECT_EQ(QFileInfo(store.directory()).isDir(), c.characters.has_value());
        if (c.characters) {
            EXPECT_EQ(model.phase(), LongSessionPhase::completed);
            const Manifest manifest = loaded(store);
            EXPECT_TRUE(manifest.terminal);
            EXPECT_EQ(manifest.rawCharacterCount, *c.characters);
        } else {
            EXPECT_EQ(model.phase(), LongSessionPhase::idle);
            EXPECT_FALSE(p.hasTranscriptStore()) << "the session is unbound";
        }
        if (auto holder = lease.holder())
            lease.release(*holder);
        subject.reset();
        if (const std::optional<TaskHandle> load = model.history().historyCatalogLoadTask())
            QCoro::waitFor([](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); }(*load));
        EXPECT_TRUE(model.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    }
}

TEST_F(PauseDrainAndInsightTest, aCompletionAlreadyRunningForTheSessionIsNotStartedAgain)
{
    const Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("你好")) }));
    probe.setTranscriptStore(store);
    test::drivePhase(viewModel, LongSessionPhase::draining);
    // A finishing generation equal to the session's own marks a completion as already running for
    // this session.
    probe.setLiveFinishingGeneration(probe.sessionGeneration());

    QCoro::waitFor(probe.completeLiveSessionAfterDrain(AppLanguage::en));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::draining);
    EXPECT_FALSE(loaded(store).terminal);
    // The call returned before it waited for the recogniser to shut down, so it did not merely
    // skip the final write.
    EXPECT_EQ(initialAsr->shutdownWaits, 0);

    // With the mark cleared the same call goes through, so it was the mark that stopped the first
    // one. A shutdown count of 1 confirms that the earlier call added none.
    probe.setLiveFinishingGeneration(std::nullopt);
    QCoro::waitFor(probe.completeLiveSessionAfterDrain(AppLanguage::en));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_EQ(initialAsr->shutdownWaits, 1);
}

// Due means that the characters shown, less those already digested, reach 1500. With 100 digested,
// a text of 1599 is one short and a text of 1600 starts a round.
TEST_F(PauseDrainAndInsightTest, aRollingWindowIsDueAtFifteenHundredNewCharacters)
{
    // No session is bound: the round that runs stops at once, saying so.
    test::drivePhase(viewModel, LongSessionPhase::recording);
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    probe.insightsState().purposeAssigned(LongSessionPromptPurpose::meeting);
    probe.insightsState().liveRoundsBegun(true);
    probe.insightDigestedCharCount() = 100;

    // textTaken gives the whole transcript, not an addition, so the next call makes it just one
    // character longer.
    test::owners(viewModel).transcript().textTaken(QString(1599, QChar(u'字')));
    probe.noteTranscriptAdvanced();
    EXPECT_FALSE(probe.hasInsightTask()) << "1499 new characters";
    EXPECT_FALSE(viewModel.insightGenerationInFlight());

    test::owners(viewModel).transcript().textTaken(QString(1600, QChar(u'字')));
    probe.noteTranscriptAdvanced();
    EXPECT_TRUE(viewModel.insightGenerationInFlight()) << "1500 new characters";
    // The round is in flight as soon as the advance is noted, but it ends later, so its error can
    // be checked only after the task is gone.
    ASSERT_TRUE(waitUntil([&] { return !probe.hasInsightTask(); }));
    EXPECT_EQ(viewModel.insightError(), QStringLiteral("当前会话未完成持久化绑定，已停止观点生成。"));
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    EXPECT_FALSE(viewModel.insightGenerationInFlight());
    // The 1500 characters are still undigested, so it is the failed phase that holds the next
    // round back.
    probe.noteTranscriptAdvanced();
    EXPECT_FALSE(probe.hasInsightTask()) << "a failed round is not repeated";

    // A continuation being appended is not digested while it records.
    probe.insightsState().roundsResumed();
    // Resuming the rounds has lifted the failure, which leaves the continuation as the reason for
    // not starting. An empty context is enough, as its presence is what counts.
    probe.setContinuation(Store::ContinuationContext {});
    probe.noteTranscriptAdvanced();
    EXPECT_FALSE(probe.hasInsightTask());
}

TEST_F(PauseDrainAndInsightTest, aRunIsFinalisedOnceAndASecondCallWaitsForTheFirst)
{
    const Store store = createdStore();
    probe.setTranscriptStore(store);
    test::owners(viewModel).binding().sessionShownBound(store.directory(), std::nullopt);
    // The text has 13 characters. The digested count is set to the same number in graphemes, so 0
    // new characters remain and the only request can be that of the final run.
    const QString text = QStringLiteral("团队确认下周三发布第一版。");
    test::owners(viewModel).transcript().textTaken(text);
    // Everything was digested while recording: no rolling round is due.
    probe.insightDigestedCharCount() = int(Graphemes::count(text));
    // Holding the fake analysis keeps the first run unfinished, so that the second call really
    // arrives while it is in progress.
    analysis.hold = true;
    test::drivePhase(viewModel, LongSessionPhase::completed);
    probe.insightsState().liveInsightsSwitched(true);
    probe.insightsState().purposeAssigned(LongSessionPromptPurpose::meeting);

    auto first = probe.finalizeRollingInsights();
    // Whether the transcription completed is read on the store's writer first.
    ASSERT_TRUE(waitUntil([&] { return viewModel.insightGenerationInFlight(); }));
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::running);
    auto second = probe.finalizeRollingInsights();
    // One waiting run after two calls means that the second joined the first and did not start its
    // own.
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    analysis.releaseAll();
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    EXPECT_EQ(analysis.requests.size(), 1);
    EXPECT_FALSE(viewModel.insightGenerationInFlight());
    // The run id is cleared when the run ends, so the next call cannot wait for a run that is
    // over. It returns without a request because this session is already finalised.
    EXPECT_FALSE(probe.insightFinalizationRunID());

    QCoro::waitFor(probe.finalizeRollingInsights());
    EXPECT_EQ(analysis.requests.size(), 1) << "the run was finalised before";
}

TEST_F(PauseDrainAndInsightTest, anIncompleteTranscriptionFailsTheInsightsWithItsReason)
{
    const Store store = createdStore();
    probe.setTranscriptStore(store);
    // The phase alone makes the transcription count as unfinished here, and no analysis result is
    // needed to reach the failure.
    test::drivePhase(viewModel, LongSessionPhase::incomplete);
    probe.insightsState().liveInsightsSwitched(true);
    probe.insightsState().purposeAssigned(LongSessionPromptPurpose::meeting);
    settings->setAppLanguageRaw(QStringLiteral("en"));

    QCoro::waitFor(probe.finalizeRollingInsights());
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    EXPECT_EQ(viewModel.insightError(),
        QStringLiteral("Transcription has not fully finished, so automatic notes were not generated. You can "
                       "still extract insights from the currently saved transcript."));
    // The failure must be on disk as well as on screen, so that the session still shows it when
    // its manifest is read again.
    const Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.insights);
    EXPECT_EQ(manifest.insights->phase, QStringLiteral("failed"));
}

TEST_F(PauseDrainAndInsightTest, thePrefixDigestCoversExactlyTheCharactersAsked)
{
    // Three characters, but five bytes in UTF-8, so the length asked for is clearly counted in
    // characters: a prefix of 2 is a字.
    const QString text = QStringLiteral("a字c");
    EXPECT_EQ(probe.rawPrefixSHA256(text, 3), LongSessionStableSHA256::hexDigest(text));
    EXPECT_EQ(probe.rawPrefixSHA256(text, 2), LongSessionStableSHA256::hexDigest(QStringLiteral("a字")));
    EXPECT_EQ(probe.rawPrefixSHA256(text, 0), LongSessionStableSHA256::hexDigest(QString()));
    // A length beyond the text or below zero gives no digest. It is not cut down to the nearest
    // valid length, as that would yield the digest of a different prefix from the one asked for.
    EXPECT_EQ(probe.rawPrefixSHA256(text, 4), std::nullopt);
    EXPECT_EQ(probe.rawPrefixSHA256(text, -1), std::nullopt);
}

} // namespace
} // namespace velmora::test
