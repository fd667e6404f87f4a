/*
 * Sends hand-built requests to the final recognition and checks how each one ends, from a warm or
 * cold answer to silence, a missing file, a timeout or a quitting application. A test scripts the
 * fakes, calls kickOff, drains the event loop and then reads the request's outcome and decision
 * beside the side effects: recogniser calls, session settlements, deleted recordings and toasts.
 * Where the order of events matters, a gate holds the recogniser until the test releases it. Cases
 * in a loop share one fixture, so the counters they compare are reset in between.
 */
#include "CoordinatorStopFixture.h"

#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Kind = RecognitionOutcome::Kind;
using PResult = ShortDictationPreparedRecognitionResult;

// The plain fixture is mixed into a test class here. The framework creates a new object for each
// test, so the directory is empty and the counters are zero at the start.
class CoordinatorStopRecognition : public ::testing::Test, public CoordinatorStopFixture { };

// Each way the final recognition can go, with what happens to the prepared
// session: it is settled exactly once on every path.
TEST_F(CoordinatorStopRecognition, RecognitionPathsSettleThePreparedSessionExactlyOnce)
{
    struct Case {
        const char* name;
        bool prepared;
        // A terminal answer ends the recognition whatever its kind; fallbackRequired hands the
        // recording on to the cold recogniser.
        PResult answer;
        // A permission, not an order: it is honoured after a good answer, while a failed or
        // timed-out one gives finishes of { false } even when this is true.
        bool keepWarm;
        bool budgetSpent; // the prepared session takes longer than the time limit
        // Also set where the cold path must not run, so that a wrong call would show up as the
        // text "cold" in place of "warm".
        RecognitionOutcome cold;
        int expectedColdCalls;
        // What the engine returned, which can differ from the reason below: a cold " \n " has the
        // kind text, yet it is delivered like an empty answer.
        Kind expectedOutcome;
        std::vector<bool> expectedFinishes;
        // On fallback the session is waited out and not finished, so this is 1 while the list of
        // finishes stays empty.
        int expectedExitWaits;
        int expectedShutdowns;
        DeliveryDecisionReason expectedReason;
    };
    const auto text = [](const char* t) { return RecognitionOutcome::makeText(QString::fromUtf8(t)); };
    // A warm answer that failed or timed out is not tried again: those cases expect no cold calls
    // although a cold text is ready.
    const Case cases[] = {
        { "cold recognition without a prepared session", false, PResult::fallbackRequired(), false, false,
            text("cold"), 1, Kind::text, {}, 0, 0, DeliveryDecisionReason::selectedModelCompleted },
        { "prepared session answers and stays warm", true, PResult::terminal(text("warm")), true, false,
            text("cold"), 0, Kind::text, { true }, 0, 0, DeliveryDecisionReason::selectedModelCompleted },
        { "prepared session answers, not allowed to stay warm", true, PResult::terminal(text("warm")), false,
            false, text("cold"), 0, Kind::text, { false }, 0, 0,
            DeliveryDecisionReason::selectedModelCompleted },
        { "a failed prepared answer releases the session", true,
            PResult::terminal(RecognitionOutcome::failed()), true, false, text("cold"), 0, Kind::failed,
            { false }, 0, 0, DeliveryDecisionReason::selectedModelFailed },
        { "a timed-out prepared answer releases the session", true,
            PResult::terminal(RecognitionOutcome::timeout()), true, false, text("cold"), 0, Kind::timeout,
            { false }, 0, 0, DeliveryDecisionReason::selectedModelTimedOut },
        { "fallback within the budget runs the cold path", true, PResult::fallbackRequired(), true, false,
            text("cold"), 1, Kind::text, {}, 1, 0, DeliveryDecisionReason::selectedModelCompleted },
        { "fallback after the budget is spent times out", true, PResult::fallbackRequired(), true, true,
            text("cold"), 0, Kind::timeout, {}, 1, 0, DeliveryDecisionReason::selectedModelTimedOut },
        { "an empty cold answer falls back", false, PResult::fallbackRequired(), false, false,
            RecognitionOutcome::empty(), 1, Kind::empty, {}, 0, 0,
            DeliveryDecisionReason::selectedModelEmpty },
        { "a blank cold text falls back like an empty one", false, PResult::fallbackRequired(), false, false,
            text(" \n "), 1, Kind::text, {}, 0, 0, DeliveryDecisionReason::selectedModelEmpty },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recognizer->calls = 0;
        recognizer->outcome = c.cold;
        recognizer->timeLimit = 5.0;
        auto prepared = std::make_shared<ScriptedPreparedSession>();
        prepared->answer = c.answer;
        // Six seconds pass inside the prepared session against a limit of 5, so no time is left
        // for the cold path and the request must end as a timeout with no cold call.
        if (c.budgetSpent)
            prepared->onRecognize = [this] { clock.advance(6s); };
        DeliveryRequestInput in = input();
        // Without this the session object exists but is never handed over, so its counters must
        // all stay at zero.
        if (c.prepared) {
            in.preparedRecognitionSession = prepared;
            in.preparedReadyAtAudioClose = true;
        }
        in.keepPreparedWarm = c.keepWarm;
        const QString requestID = kickOff(in);
        settle();

        const DeliverableRequestState& s = state(requestID);
        EXPECT_FALSE(s.task.has_value());
        ASSERT_TRUE(s.recognitionOutcome.has_value());
        EXPECT_EQ(s.recognitionOutcome->kind, c.expectedOutcome);
        EXPECT_EQ(recognizer->calls, c.expectedColdCalls);
        EXPECT_EQ(prepared->finishes, c.expectedFinishes);
        EXPECT_EQ(prepared->exitWaits, c.expectedExitWaits);
        EXPECT_EQ(prepared->shutdowns, c.expectedShutdowns);
        if (c.prepared) {
            EXPECT_EQ(prepared->settleCount(), 1);
        }
        // A completed recognition may leave the decision open until the text is asked for; every
        // fallback must already be decided at this point.
        ASSERT_TRUE(
            s.decision.has_value() || c.expectedReason == DeliveryDecisionReason::selectedModelCompleted);
        // Asking for the text closes an open decision. The reference taken above then shows it, so
        // the reason is checked only after this call.
        const QString delivered = deliverable(requestID, QStringLiteral("live text"));
        ASSERT_TRUE(s.decision.has_value());
        EXPECT_EQ(s.decision->reason, c.expectedReason);
        // The two branches pair source and text: a completed model delivers its own words, and any
        // other reason delivers the live text under the source the request named for it.
        if (c.expectedReason == DeliveryDecisionReason::selectedModelCompleted) {
            EXPECT_EQ(s.decision->source, DeliverySource::selectedModel);
            EXPECT_EQ(delivered, s.recognitionOutcome->text);
        } else {
            EXPECT_EQ(s.decision->source, DeliverySource::appleFinal);
            EXPECT_EQ(delivered, u"live text");
        }
        EXPECT_FALSE(viewModel->isFinalizingDeliverable());
        // The recording is removed on every path, including the failed and timed-out ones.
        EXPECT_FALSE(QFile::exists(*in.audioFileURL));
    }
}

TEST_F(CoordinatorStopRecognition, EveryRecognitionHasADeadlineEvenWhenTheRecognizerNamesNone)
{
    recognizer->timeLimit = std::nullopt;
    // Nothing moves the clock between here and the request, so the subtraction below leaves just
    // the limit: 124 less the 4 s recording is a default of 120 s.
    const double before = clock.monotonicSeconds();
    kickOff(input());
    settle();
    ASSERT_EQ(recognizer->requests.size(), 1u);
    ASSERT_TRUE(recognizer->requests[0].deadlineUptime.has_value());
    // The engine's default plus the recorded duration (4 s).
    EXPECT_DOUBLE_EQ(*recognizer->requests[0].deadlineUptime - before, 124.0);
}

TEST_F(CoordinatorStopRecognition, LocalModelRunsInTheHeavyLaneAndPlatformSpeechDoesNot)
{
    recognizer->resource = RecognitionRuntimeResourceType::systemSpeech;
    kickOff(input());
    settle();
    // The lane is also empty once a task has finished, so the call count below is needed to show
    // that the recognition did run.
    EXPECT_TRUE(scheduler.snapshot().queued.empty());
    EXPECT_FALSE(scheduler.snapshot().running.has_value());
    EXPECT_EQ(recognizer->calls, 1);

    // Hold the recognition of a local model and look at the lane meanwhile.
    recognizer->resource = RecognitionRuntimeResourceType::localHeavyModel;
    // Set before the request starts, because the recogniser looks for a gate only at the moment it
    // is called.
    recognizer->gate = OneShot<RecognitionOutcome>();
    const QString requestID = kickOff(input());
    settle();
    const LocalHeavyTaskSchedulerSnapshot lane = scheduler.snapshot();
    ASSERT_TRUE(lane.running.has_value());
    EXPECT_EQ(lane.running->workload, LocalHeavyWorkload::deliveryASR);
    // The lane identifies its task by QUuid while the delivery side uses text, so the text is
    // parsed before the comparison.
    EXPECT_EQ(lane.running->requestID, QUuid::fromString(requestID));
    recognizer->gate->fulfil(RecognitionOutcome::makeText(QStringLiteral("heavy")));
    settle();
    EXPECT_EQ(state(requestID).candidate, u"heavy");
    // The lane must be free again after the answer, or the next local task would wait behind a
    // finished one.
    EXPECT_FALSE(scheduler.snapshot().running.has_value());
}

// The application quits while a recording is recognised: the recognition
// goes first, and the recognition's end, seen after it, keeps the recording
// the quit saved. One that ends with its recognition still there removes it.
TEST_F(CoordinatorStopRecognition, ARecognitionThatWentWithTheApplicationKeepsItsRecording)
{
    // The order is fixed: the second round destroys the recognition, after which no further
    // request could be started in this fixture.
    for (const bool recognitionGoes : { false, true }) {
        SCOPED_TRACE(recognitionGoes ? "the recognition went" : "the recognition stayed");
        recognizer->resource = RecognitionRuntimeResourceType::localHeavyModel;
        // A new gate for each round, since the one before has already been fulfilled and would let
        // the recogniser through at once.
        recognizer->gate = OneShot<RecognitionOutcome>();
        const DeliveryRequestInput in = input();
        kickOff(in);
        settle();
        ASSERT_EQ(recognizer->calls, 1);
        if (recognitionGoes)
            recognition.reset();
        // Released only after the reset, so the suspended recognition resumes when its owner has
        // gone. The recogniser is still reachable because the fixture shares its ownership.
        recognizer->gate->fulfil(RecognitionOutcome::failed());
        settle();
        // The expected value is the loop variable itself: the file is gone when the recognition
        // stayed, and still there when it went.
        EXPECT_EQ(QFile::exists(*in.audioFileURL), recognitionGoes);
        recognizer->calls = 0;
    }
}

// The silence gate: a capture without live text that is confirmed silent
// never reaches the recogniser.
TEST_F(CoordinatorStopRecognition, ConfirmedSilenceWithoutLiveTextSkipsTheRecognizer)
{
    verdict = ShortCaptureSilenceVerdict::confirmedSilence;
    auto prepared = std::make_shared<ScriptedPreparedSession>();
    // The null text counts as blank live text, which is the condition for the silence analysis to
    // run at all.
    DeliveryRequestInput in = input(QString());
    in.preparedRecognitionSession = prepared;
    in.keepPreparedWarm = true;
    const QString requestID = kickOff(in);
    settle();

    const DeliverableRequestState& s = state(requestID);
    EXPECT_EQ(analyses, 1);
    EXPECT_EQ(recognizer->calls, 0);
    EXPECT_EQ(prepared->recognizeCalls, 0);
    // The session was never used, so nothing speaks against keeping it: it is finished once, with
    // the permission the request gave.
    EXPECT_EQ(prepared->finishes, std::vector<bool> { true });
    EXPECT_EQ(prepared->settleCount(), 1);
    EXPECT_EQ(s.recognitionOutcome, RecognitionOutcome::empty());
    EXPECT_EQ(DeliveryRequestRules::fallbackLabel(s.fallbackUsedSource), u"fallback-silentCapture");
    EXPECT_EQ(s.engineTerminalOutcome, u"empty");
    ASSERT_TRUE(s.decision.has_value());
    EXPECT_EQ(s.decision->reason, DeliveryDecisionReason::silentCapture);
    // Silence has nothing to deliver, so the source is none and the text empty, unlike the other
    // fallbacks, which deliver the live text.
    EXPECT_EQ(s.decision->source, DeliverySource::none);
    EXPECT_EQ(s.decision->text, QString());
    EXPECT_FALSE(s.task.has_value());
    EXPECT_FALSE(QFile::exists(*in.audioFileURL));
    EXPECT_TRUE(viewModel->shortDeliveryWork().empty());
}

TEST_F(CoordinatorStopRecognition, OnlyBlankLiveTextIsAnalysedAndOnlyConfirmedSilenceIsSkipped)
{
    // The last two fields are the expected counts. An unavailable verdict still leads to a
    // recognition, because only a confirmed silence may drop a recording, and "hello" as live text
    // rules out the analysis, so even a silent verdict is never asked for.
    const struct {
        const char* name;
        const char* live;
        ShortCaptureSilenceVerdict verdict;
        int analyses;
        int recognitions;
    } cases[] = {
        { "blank, not silent", " \n", ShortCaptureSilenceVerdict::notSilent, 1, 1 },
        { "blank, unreadable file", "", ShortCaptureSilenceVerdict::unavailable, 1, 1 },
        { "live text present, even if silent", "hello", ShortCaptureSilenceVerdict::confirmedSilence, 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        analyses = 0;
        recognizer->calls = 0;
        verdict = c.verdict;
        kickOff(input(QString::fromUtf8(c.live)));
        settle();
        EXPECT_EQ(analyses, c.analyses);
        EXPECT_EQ(recognizer->calls, c.recognitions);
    }
}

TEST_F(CoordinatorStopRecognition, MissingRecordingDecidesAtOnceFromTheLiveText)
{
    // Both rounds remove the file that input() wrote. They differ in whether the request still
    // names a path, which decides if the deletion callback is called.
    for (const bool urlGiven : { false, true }) {
        SCOPED_TRACE(urlGiven ? "file gone from disk" : "no file at all");
        auto prepared = std::make_shared<ScriptedPreparedSession>();
        DeliveryRequestInput in = input(QStringLiteral("spoken words"));
        QFile::remove(*in.audioFileURL);
        if (!urlGiven)
            in.audioFileURL.reset();
        in.preparedRecognitionSession = prepared;
        deletedAudio.clear();
        // Set by hand so that the check below sees it being cleared; otherwise it could pass
        // without the request doing anything.
        publishedState->setIsFinalizingDeliverable(true);
        // The event loop is not drained before the checks, so the decision, the shutdown of the
        // session and the cleared flag must all be in place when kickOff returns.
        const QString requestID = kickOff(in);

        const DeliverableRequestState& s = state(requestID);
        EXPECT_FALSE(s.task.has_value());
        EXPECT_EQ(recognizer->calls, 0);
        // The session is shut down here and not finished, as no recognition was started on it.
        EXPECT_EQ(prepared->shutdowns, 1);
        EXPECT_EQ(prepared->settleCount(), 1);
        EXPECT_EQ(DeliveryRequestRules::fallbackLabel(s.fallbackUsedSource), u"fallback-noAudio");
        ASSERT_TRUE(s.decision.has_value());
        EXPECT_EQ(s.decision->reason, DeliveryDecisionReason::selectedModelFailed);
        EXPECT_EQ(s.decision->text, u"spoken words");
        EXPECT_FALSE(viewModel->isFinalizingDeliverable());
        // A path that was given still goes to the deletion rules.
        EXPECT_EQ(deletedAudio.size(), urlGiven ? 1u : 0u);
    }
}

TEST_F(CoordinatorStopRecognition, AnIncrementalRecognitionAlreadyFinishingLeavesItToTheFullRecognition)
{
    // This session belongs to the incremental recognition alone; the request below carries none of
    // its own.
    auto clausePrepared = std::make_shared<ScriptedPreparedSession>();
    auto incremental
        = std::make_shared<ShortDictationIncrementalRecognition>(clausePrepared, false, 5.0, false, true,
            dir.filePath(QStringLiteral("clauses")), scheduler, nullptr, nullptr, nullptr, pool, clock, files);
    // Set before the request arrives, so the final recognition finds the incremental one already
    // taken and sends the recording to the recogniser, which accounts for the single call.
    incremental->setFinishing(true);
    DeliveryRequestInput in = input();
    in.incrementalRecognition = incremental;
    const QString requestID = kickOff(in);
    settle();
    EXPECT_EQ(recognizer->calls, 1);
    EXPECT_EQ(state(requestID).candidate, u"recognised text");
    // Cancelled at the end of every path.
    EXPECT_TRUE(incremental->isCancelled());
}

TEST_F(CoordinatorStopRecognition, FailureMessageReachesOnlyTheObservedRequest)
{
    recognizer->gate = OneShot<RecognitionOutcome>();
    // The copy refers to the same gate the first recognition waits on, so it can still be released
    // after the member has been replaced for the second.
    const OneShot<RecognitionOutcome> firstGate = *recognizer->gate;
    // It has no live text, but the default verdict is not silent, so it gets past the silence
    // check and reaches its gate.
    const QString older = kickOff(input(QString()));
    settle();
    recognizer->gate = OneShot<RecognitionOutcome>();
    const OneShot<RecognitionOutcome> secondGate = *recognizer->gate;
    // Being the later request, this one is now the observed one, while the older is still running.
    const QString newer = kickOff(input(QStringLiteral("live")));
    settle();

    // The older request fails first. It gets its own decision, but shows no message and no toast,
    // and it must not end the finalizing state that belongs to the newer one.
    firstGate.fulfil(RecognitionOutcome::failed());
    settle();
    EXPECT_EQ(viewModel->lastErrorMessage(), std::nullopt);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(viewModel->isFinalizingDeliverable());
    EXPECT_EQ(state(older).decision->reason, DeliveryDecisionReason::selectedModelFailed);

    secondGate.fulfil(RecognitionOutcome::timeout());
    settle();
    // Built with the same function and language the recognition uses, so the test does not depend
    // on the wording. A fallback exists because the newer request has the live text "live".
    const std::optional<QString> expected
        = RecognitionOutcome::timeout().recoveryMessage(settings.appLanguage(), /*hasFallback*/ true);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(viewModel->lastErrorMessage(), expected);
    // One toast in total, so the older failure did not add one late either; the newer one is shown
    // for 6 seconds.
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, *expected);
    EXPECT_DOUBLE_EQ(toasts[0].second, 6.0);
    EXPECT_FALSE(viewModel->isFinalizingDeliverable());
    EXPECT_EQ(state(newer).decision->reason, DeliveryDecisionReason::selectedModelTimedOut);
}

} // namespace
} // namespace velmora::test
