/*
 * Lets a gated recogniser answer at chosen moments of a virtual clock and checks when a delivery
 * stops waiting, which text it takes, and the reason and source it records. The first decision for
 * a request is final: a later model text still becomes the candidate and can serve the structure
 * step, but what was delivered stays. Cancelled recognitions, foreign contexts and repeated engine
 * terminals are covered as well. The last cases fill the request history past 32 entries to see
 * which ones pruning may drop.
 */
#include "CoordinatorStopFixture.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Reason = DeliveryDecisionReason;
using Source = DeliverySource;

class CoordinatorStopDelivery : public ::testing::Test, public CoordinatorStopFixture {
protected:
    // A request whose recogniser answers `outcome` after `answerAfter`
    // seconds of the virtual clock (never when absent).
    QString requestAnsweringAfter(std::optional<double> answerAfter, RecognitionOutcome outcome,
        PostDictationAction action, const QString& live = QStringLiteral("live text"))
    {
        // A new gate for each request, so an earlier answer cannot release this one. Without a
        // delay it stays closed, which plays a recogniser that never answers.
        recognizer->gate = OneShot<RecognitionOutcome>();
        if (answerAfter) {
            // The callback keeps its own copy, because the recogniser's gate may have been
            // replaced by the time it fires.
            const OneShot<RecognitionOutcome> gate = *recognizer->gate;
            clock.callAfter(
                std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(*answerAfter)),
                recognition.get(), [gate, outcome] { gate.fulfil(outcome); });
        }
        return kickOff(input(live, action));
    }
};

// The raw-delivery wait, asked right after the stop.
TEST_F(CoordinatorStopDelivery, RawDeliveryWaitTable)
{
    const auto S = PostDictationAction::structureThenPaste;
    const auto R = PostDictationAction::pasteRaw;
    const auto P = PostDictationAction::pasteStructured;
    const RecognitionOutcome model = RecognitionOutcome::makeText(QStringLiteral("model text"));
    struct Case {
        const char* name;
        PostDictationAction action;
        const char* live;
        // The raw wait lasts 3 s, so 2.9 and 3.1 lie just on either side of it, while 20 is far
        // beyond and can only be delivered by an action that waits for the model.
        std::optional<double> answerAfter;
        RecognitionOutcome outcome;
        const char* delivered;
        Reason reason;
        // Tells whose text was taken, while the reason tells why. A failed model gives appleFinal
        // when there is live text and none when there is not.
        Source source;
    };
    const Case cases[] = {
        { "structure then paste, model in time", S, "live text", 2.9, model, "model text",
            Reason::selectedModelCompleted, Source::selectedModel },
        { "structure then paste, model late", S, "live text", 3.1, model, "live text", Reason::rawWaitExpired,
            Source::appleFinal },
        { "structure then paste without live text waits for the model", S, "", 20, model, "model text",
            Reason::selectedModelCompleted, Source::selectedModel },
        { "paste raw waits for the model", R, "live text", 20, model, "model text",
            Reason::selectedModelCompleted, Source::selectedModel },
        { "paste structured waits for the model", P, "live text", 20, model, "model text",
            Reason::selectedModelCompleted, Source::selectedModel },
        { "paste raw, model fails", R, "live text", 1, RecognitionOutcome::failed(), "live text",
            Reason::selectedModelFailed, Source::appleFinal },
        { "paste raw, model times out", R, "live text", 1, RecognitionOutcome::timeout(), "live text",
            Reason::selectedModelTimedOut, Source::appleFinal },
        { "paste raw, model returns whitespace", R, "live text", 1,
            RecognitionOutcome::makeText(QStringLiteral("  ")), "live text", Reason::selectedModelEmpty,
            Source::appleFinal },
        { "paste raw, model never answers: the wait still ends", R, "live text", std::nullopt, model,
            "live text", Reason::selectedModelTimedOut, Source::appleFinal },
        { "model fails and there is no live text", R, "", 1, RecognitionOutcome::failed(), "",
            Reason::selectedModelFailed, Source::none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An answer after 20 s is within this limit; a recogniser that never answers is given up
        // and recorded as timed out.
        recognizer->timeLimit = 30.0;
        const QString live = QString::fromUtf8(c.live);
        const QString requestID = requestAnsweringAfter(c.answerAfter, c.outcome, c.action, live);
        // Read right after the stop, so the difference further down is the time spent waiting for
        // the delivery.
        const double started = clock.monotonicSeconds();
        EXPECT_EQ(deliverable(requestID, live), QString::fromUtf8(c.delivered));
        const DeliverableRequestState& s = state(requestID);
        ASSERT_TRUE(s.decision.has_value());
        EXPECT_EQ(s.decision->reason, c.reason);
        EXPECT_EQ(s.decision->source, c.source);
        if (c.reason == Reason::rawWaitExpired) {
            // Returned within a poll slice of the deadline.
            EXPECT_LE(clock.monotonicSeconds() - started, 3.0 + 0.02);
        }
        // Let the recognition of this case end before the next one starts.
        if (recognizer->gate)
            recognizer->gate->fulfil(RecognitionOutcome::empty());
        settle();
    }
}

TEST_F(CoordinatorStopDelivery, AModelTextAfterTheRawWaitDoesNotChangeWhatWasDelivered)
{
    const QString requestID = requestAnsweringAfter(
        3.1, RecognitionOutcome::makeText(QStringLiteral("better")), PostDictationAction::structureThenPaste);
    // The model answers at 3.1 s, a tenth of a second after the raw wait ends, so the live text
    // has already been delivered.
    EXPECT_EQ(deliverable(requestID, QStringLiteral("live text")), u"live text");
    advance(1s);
    const DeliverableRequestState& s = state(requestID);
    // The late text is stored all the same; only the decision is closed to it.
    EXPECT_EQ(s.candidate, u"better");
    EXPECT_EQ(s.decision->reason, Reason::rawWaitExpired);
    // Asked again, the first decision stands.
    EXPECT_EQ(deliverable(requestID, QStringLiteral("live text")), u"live text");

    // The structure step still gets the model's own text.
    const auto input
        = runFor(recognition->finalDeliverableForStructure(context(requestID), QStringLiteral("live text")));
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->source, u"deliverable");
    EXPECT_EQ(input->text, u"better");
}

TEST_F(CoordinatorStopDelivery, AskedAfterTheRawDeadlineALateCandidateIsNotWaitedFor)
{
    const QString requestID = requestAnsweringAfter(
        3.5, RecognitionOutcome::makeText(QStringLiteral("late")), PostDictationAction::structureThenPaste);
    advance(4s);
    // The text came at 3.5 s and the clock now stands at 4 s, so a candidate is at hand when the
    // delivery is first asked for.
    ASSERT_EQ(state(requestID).candidate, u"late");
    const double before = clock.monotonicSeconds();
    // Being at hand does not help the candidate: it came after the 3 s deadline, so the live text
    // is taken.
    EXPECT_EQ(deliverable(requestID, QStringLiteral("live text")), u"live text");
    EXPECT_EQ(state(requestID).decision->reason, Reason::rawWaitExpired);
    // Leaves room for about a hundredth of a second, which shows that the delivery did not begin a
    // new 3 s wait.
    EXPECT_LE(clock.monotonicSeconds() - before, 0.011);
}

TEST_F(CoordinatorStopDelivery, ARecognitionCancelledBeforeAnyDecisionFallsBackWithTheRecordedLabel)
{
    recognizer->gate = OneShot<RecognitionOutcome>();
    const QString requestID = kickOff(input(QStringLiteral("live text")));
    // The recognition has to be running before it can be cancelled, and the closed gate keeps it
    // from finishing.
    settle();
    ASSERT_TRUE(state(requestID).task.has_value());
    state(requestID).task->handle.cancel();
    // The text arrives after the cancel and has to be dropped: no outcome and no decision may come
    // of it, only the recorded label.
    recognizer->gate->fulfil(RecognitionOutcome::makeText(QStringLiteral("too late")));
    settle();
    // A reference into the stored request. It is read again after the delivery below and then
    // shows the decision added in the meantime.
    const DeliverableRequestState& s = state(requestID);
    EXPECT_FALSE(s.task.has_value());
    EXPECT_FALSE(s.recognitionOutcome.has_value());
    EXPECT_FALSE(s.decision.has_value());
    EXPECT_EQ(s.engineTerminalOutcome, u"cancelled");
    EXPECT_TRUE(viewModel->shortDeliveryWork().empty());

    EXPECT_EQ(deliverable(requestID, QStringLiteral("live text")), u"live text");
    // No outcome was stored, so the delivery counts as empty and not as failed or timed out.
    EXPECT_EQ(s.decision->reason, Reason::selectedModelEmpty);
}

TEST_F(CoordinatorStopDelivery, RejectsAContextThatDoesNotMatchTheRequest)
{
    const QString requestID = kickOff(input(QStringLiteral("live text"), PostDictationAction::pasteRaw));
    settle();
    RecordingViewModel::DeliveryObservationContext other = context(requestID);
    // Request and session still match; the differing action is enough to make the context foreign.
    other.postDictationAction = PostDictationAction::pasteStructured;
    const auto answer = runFor(recognition->deliverableText(other, QStringLiteral("fallback as is")));
    EXPECT_EQ(answer, u"fallback as is");
    // The refused question leaves no decision behind, so it cannot settle the request for its
    // rightful context.
    EXPECT_FALSE(state(requestID).decision.has_value());

    // An unknown request and an absent context are treated alike: the caller gets its own text
    // back.
    RecordingViewModel::DeliveryObservationContext unknown;
    unknown.requestID = QStringLiteral("NO-SUCH-REQUEST");
    EXPECT_EQ(runFor(recognition->deliverableText(unknown, QStringLiteral("x"))), u"x");
    EXPECT_EQ(runFor(recognition->deliverableText(std::nullopt, QStringLiteral("y"))), u"y");
}

TEST_F(CoordinatorStopDelivery, FirstDecisionWins)
{
    recognizer->gate = OneShot<RecognitionOutcome>();
    const QString requestID = kickOff(input(QStringLiteral("live text")));
    settle();
    const auto ctx = context(requestID);
    EXPECT_EQ(decision->commit(
                  Source::appleFinal, Reason::rawWaitExpired, QStringLiteral("first"), ctx, 0),
        u"first");
    // The return value is the text that stands, not the one passed in, so whoever commits second
    // gets "first" back and cannot deliver something else.
    EXPECT_EQ(decision->commit(
                  Source::selectedModel, Reason::selectedModelCompleted, QStringLiteral("second"), ctx, 5),
        u"first");
    EXPECT_EQ(state(requestID).decision->source, Source::appleFinal);
    const auto selection = publishedState->deliverySelection(ctx);
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->text, u"first");
    // The decision's appleFinal is published under this label, so observers see another name than
    // the stored enum value.
    EXPECT_EQ(selection->source, u"frozenStreaming");

    // Neither the model's later text nor its early fallback replaces it.
    recognizer->gate->fulfil(RecognitionOutcome::makeText(QStringLiteral("model")));
    settle();
    // The candidate is kept although the decision stands, as for a text that comes after the raw
    // wait.
    EXPECT_EQ(state(requestID).candidate, u"model");
    EXPECT_EQ(deliverable(requestID, QStringLiteral("live text")), u"first");
}

TEST_F(CoordinatorStopDelivery, EngineTerminalIsRecordedOnceAndOnlyForKnownRequests)
{
    recognizer->gate = OneShot<RecognitionOutcome>();
    const QString requestID = kickOff(input());
    settle();
    // The result says whether this call recorded the terminal. The first one does; the next, with
    // other values, is refused and leaves "timeout" in place.
    EXPECT_TRUE(recognition->attachEngineTerminal(std::nullopt, QStringLiteral("appleFinal"), std::nullopt,
        requestID, QStringLiteral("timeout"), std::nullopt));
    EXPECT_FALSE(recognition->attachEngineTerminal(QStringLiteral("text"), QStringLiteral("selectedModel"),
        std::nullopt, requestID, QStringLiteral("ready"), std::nullopt));
    EXPECT_EQ(state(requestID).engineTerminalOutcome, u"timeout");
    // An id that names no request is refused, and so is an absent one below.
    EXPECT_FALSE(recognition->attachEngineTerminal(std::nullopt, QStringLiteral("none"), std::nullopt,
        QStringLiteral("UNKNOWN"), std::nullopt, std::nullopt));
    EXPECT_FALSE(recognition->attachEngineTerminal(
        std::nullopt, QStringLiteral("none"), std::nullopt, std::nullopt, std::nullopt, std::nullopt));

    // The recognition's own terminal arrives second and is refused too.
    recognizer->gate->fulfil(RecognitionOutcome::makeText(QStringLiteral("model")));
    settle();
    EXPECT_EQ(state(requestID).engineTerminalOutcome, u"timeout");
}

TEST_F(CoordinatorStopDelivery, PruningKeepsThe32NewestIdleRequests)
{
    std::vector<QString> ids;
    for (int i = 0; i < 33; ++i) {
        DeliveryRequestInput in = input();
        in.audioFileURL.reset(); // decided at once, nothing runs
        ids.push_back(kickOff(in));
        // A new dictation closes the observation of the previous one.
        publishedState->prepareForFreshRecordingSession();
    }
    // 33 requests are one more than the history keeps, so exactly the oldest has to go.
    EXPECT_EQ(recognition->deliverableRequestCount(), 32u);
    EXPECT_EQ(recognition->deliverableRequest(ids.front()), nullptr);
    // The second oldest is still there, so no more was dropped than needed.
    EXPECT_NE(recognition->deliverableRequest(ids[1]), nullptr);
}

TEST_F(CoordinatorStopDelivery, PruningSparesARunningRequest)
{
    // Each dictation has its own delivery session, as after a capture-ready.
    recognizer->gate = OneShot<RecognitionOutcome>();
    publishedState->markSessionCaptureReady();
    // The gate is closed, so this request stays unfinished while the 32 idle ones below are added.
    const QString running = kickOff(input()); // oldest, still recognising
    settle();
    std::vector<QString> idle;
    for (int i = 0; i < 32; ++i) {
        publishedState->prepareForFreshRecordingSession();
        publishedState->markSessionCaptureReady();
        DeliveryRequestInput in = input();
        in.audioFileURL.reset();
        idle.push_back(kickOff(in));
    }
    EXPECT_NE(recognition->deliverableRequest(running), nullptr);
    // With the running request there are 33, so one has to go. The oldest of all is spared because
    // it still runs, and the oldest idle one goes in its place.
    EXPECT_EQ(recognition->deliverableRequest(idle[0]), nullptr);
    EXPECT_NE(recognition->deliverableRequest(idle[1]), nullptr);
    EXPECT_EQ(recognition->deliverableRequestCount(), 32u);
    // Lets the held recognition end, so the test leaves no work pending.
    recognizer->gate->fulfil(RecognitionOutcome::empty());
    settle();
}

TEST_F(CoordinatorStopDelivery, PruningSparesRequestsTheViewModelStillObserves)
{
    // No dictation closes the observations in between: all stay protected
    // and the history stays above 32.
    for (int i = 0; i < 33; ++i) {
        DeliveryRequestInput in = input();
        in.audioFileURL.reset();
        kickOff(in);
    }
    // Apart from the closing call the loop is that of the first pruning test, so it is the open
    // observations that keep all 33.
    EXPECT_EQ(recognition->deliverableRequestCount(), 33u);
}

} // namespace
} // namespace velmora::test
