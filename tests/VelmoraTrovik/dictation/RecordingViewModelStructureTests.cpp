/*
 * Drives structuredTextForExport on the harness's scripted coordinator and checks what comes back:
 * the text to deliver, the feedback and status the view model shows, and the entries left in the
 * journal. StructureRig joins a ViewModelHarness, the settings of one test and a ScriptedPipeline
 * that stands in for the model call. A call goes from the coordinator through the structure step
 * into ScriptedPipeline::run, which reports phases, stores its arguments and returns the scripted
 * answer, and the outcome is then read from the view model and the RecordedJournal. Tests that
 * must look at a request in flight set the pipeline's hold before starting it and fulfil it later.
 */
#include "RecordingViewModelFixture.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <cmath>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

using Decision = StrictCleanIntegrityGate::Decision;

// A pipeline with a scripted answer. It reports the given phases and raw
// response while it runs, and can hold its answer until released.
class ScriptedPipeline final : public StructurePipeline {
public:
    // The base class asks for a clock and a language source; run() below is overridden and reads
    // neither, so these two values do not shape any scripted answer.
    ScriptedPipeline() : StructurePipeline(Clock::system(), [] { return AppLanguage::en; }) { }
    // Default for tests that do not care about the wording. It differs from their inputs, so under
    // the default action structureThenPaste it ends as a draft and the input is still what gets
    // delivered.
    Result<StructureResult> answer = StructureResult { QStringLiteral("model text"),
        QStringLiteral("clean_transcript"), QStringLiteral("qwen3:4b"), 1200, std::nullopt, std::nullopt };
    // Reported in list order at the start of run(), before the hold, so a held request has already
    // sent all of its progress.
    QList<StructurePhaseSnapshot> phases;
    std::optional<ShortStructureResponseCapture::Response> rawResponse;
    // Empty means the answer comes back without waiting. run() looks at it once, after
    // whileRunning, so it has to be set by then to have an effect.
    std::optional<OneShot<bool>> hold;
    // Called after lastArguments is stored, so a callback may read the arguments of the run it is
    // called from; the cancellation test depends on that.
    std::function<void()> whileRunning;
    int runs = 0;
    // A copy that outlives the run, callbacks included. A test can therefore call the observer
    // later and imitate progress that arrives after its request was replaced.
    std::optional<RunArguments> lastArguments;

    // Everything up to the hold runs without suspending. A test that waits for runs to leave zero
    // and then continues on the same thread therefore also finds the phases reported and
    // lastArguments set.
    QCoro::Task<Result<StructureResult>> run(RunArguments arguments) override
    {
        ++runs;
        for (const StructurePhaseSnapshot& phase : phases)
            arguments.observer(phase);
        // Without a raw response the observer is not called, and the journal then holds no
        // structure.provider.response.observed event, as the failed-request test shows.
        if (rawResponse)
            arguments.rawResponseObserver(
                rawResponse->text, rawResponse->finishReason, rawResponse->diagnostics);
        lastArguments = arguments;
        if (whileRunning)
            whileRunning();
        if (hold)
            co_await hold->wait();
        // The answer is read after the wait, so a test may still replace it while the call is
        // held. Cancelling uses this to turn a pending answer into an error.
        co_return answer;
    }
};

// The mode is part of the result, so a test that configures another mode passes the same one here
// to keep the answer in line with the request.
StructureResult answerText(const QString& text, const QString& mode = QStringLiteral("clean_transcript"))
{
    return StructureResult { text, mode, QStringLiteral("qwen3:4b"), 1200, std::nullopt, std::nullopt };
}

// Accepts a candidate unless it contains "REJECT".
void permissiveGate(HarnessServices& services)
{
    // Replaces the real integrity check, so the wording of a scripted answer alone decides whether
    // it passes. The outcome tests can then use short texts without meeting the real rules.
    services.textTools.validate = [](const QString&, const QString& candidate, const QStringList&,
                                      const std::optional<QString>&) {
        // An empty candidate is refused too, with a reason of its own. The reason matters beyond
        // the yes or no: addedOrReorderedContent comes back in the journal as
        // strictClean-addedOrReorderedContent.
        if (candidate.contains(QStringLiteral("REJECT")) || candidate.isEmpty())
            return Decision { false,
                candidate.isEmpty() ? StrictCleanIntegrityGate::RejectionReason::emptyCandidate
                                    : StrictCleanIntegrityGate::RejectionReason::addedOrReorderedContent,
                5, 7, 0, 0 };
        return Decision { true, std::nullopt, 5, 5, 1, 0 };
    };
    // No correction snapshot to fall back to, so the requests do not depend on correction data
    // kept on the machine that runs the tests.
    services.correctionSnapshot = [](const AppSettings&) { return std::nullopt; };
}

// One complete setup per test or per table row. The harness creates its coordinator on the first
// call of coordinator(), and that coordinator has AppSettings of its own; the settings here are
// the ones handed to each structuredTextForExport call.
struct StructureRig {
    ViewModelHarness harness;
    AppSettings settings;
    std::shared_ptr<ScriptedPipeline> pipeline = std::make_shared<ScriptedPipeline>();

    // The extra callback changes the services before the view model is built, because the harness
    // copies them in its constructor and later changes to them would not be seen.
    explicit StructureRig(
        const StructureSettings& config = {}, std::function<void(HarnessServices&)> extra = {})
        : harness([extra](HarnessServices& services) {
            permissiveGate(services);
            // Runs after permissiveGate, so a test can put its own validate function in place of
            // the permissive one.
            if (extra)
                extra(services);
        })
    {
        // Writes every structure setting, also those a test left at its default, because the
        // stored defaults are shared between tests.
        config.applyTo(settings);
    }
    RecordingViewModel& vm() { return harness.vm(); }
    RecordingSessionState& state() { return harness.state(); }

    // Blocks until the request has finished, so it cannot be used with a hold that the test means
    // to release afterwards; such tests keep the task themselves. A test without a delivery
    // session leaves token and owner empty.
    QString run(const QString& input, std::optional<QString> sampleDirectory = QStringLiteral("/samples/one"),
        std::optional<QString> deliveryRequestID = QStringLiteral("DELIVERY-1"),
        std::optional<DeliverySessionToken> token = std::nullopt,
        std::optional<DeliveryCommitOwner> owner = std::nullopt)
    {
        QString result = QCoro::waitFor(harness.coordinator().structuredTextForExport(
            input, &settings, std::nullopt, sampleDirectory, deliveryRequestID, token, owner, pipeline));
        // Lets queued work run before the caller looks at the view model and the journal.
        drainEvents();
        return result;
    }
};

} // namespace

// Each row fixes the action, the mode and the model's answer, and states all that follows from
// them. The model's text is delivered in the rows that combine pasteStructured with
// clean_transcript and an accepted answer; the other rows deliver the input.
TEST(RecordingViewModelStructure, OutcomeTableDecidesTextFeedbackAndAdvice)
{
    ScopedInterfaceLanguage language(QStringLiteral("en"));
    struct Case {
        const char* name;
        QString action;
        QString mode;
        Result<StructureResult> answer;
        QString delivered;
        QString feedback;
        std::optional<QString> advice;
        // True in the rows where the model's text itself was delivered. A draft that waits in
        // pendingStructuredAdvice does not count as accepted.
        bool accepted;
    };
    // The outer blanks and the newline are deliberate. A fallback has to return them untouched,
    // while an answer of "so the meeting is at noon" still counts as no change, so the comparison
    // ignores them.
    const QString input = QStringLiteral("  so the meeting is at noon \n");
    const std::vector<Case> cases {
        { "structured commit with a change", QStringLiteral("pasteStructured"),
            QStringLiteral("clean_transcript"), answerText(QStringLiteral("So, the meeting is at noon.")),
            QStringLiteral("So, the meeting is at noon."),
            QStringLiteral("Pasted dictated text with AI punctuation only"), std::nullopt, true },
        { "structured commit without a change", QStringLiteral("pasteStructured"),
            QStringLiteral("clean_transcript"), answerText(QStringLiteral("so the meeting is at noon")),
            QStringLiteral("so the meeting is at noon"),
            QStringLiteral("Pasted dictated text (AI clean-up changed nothing)"), std::nullopt, true },
        { "structure then paste keeps the draft", QStringLiteral("structureThenPaste"),
            QStringLiteral("clean_transcript"), answerText(QStringLiteral("So, the meeting is at noon.")),
            input, QStringLiteral("Pasted original; AI draft ready (apply from menu bar)"),
            QStringLiteral("So, the meeting is at noon."), false },
        { "structure then paste, nothing changed", QStringLiteral("structureThenPaste"),
            QStringLiteral("clean_transcript"), answerText(QStringLiteral("so the meeting is at noon")),
            input, QStringLiteral("Pasted original (AI made no changes · qwen3:4b)"), std::nullopt, false },
        { "structured action in another mode pastes the input", QStringLiteral("pasteStructured"),
            QStringLiteral("one_liner"),
            answerText(QStringLiteral("Meeting at noon."), QStringLiteral("one_liner")), input,
            QStringLiteral("Pasted original; AI draft ready (apply from menu bar)"),
            QStringLiteral("Meeting at noon."), false },
        { "integrity rejection", QStringLiteral("pasteStructured"), QStringLiteral("clean_transcript"),
            answerText(QStringLiteral("REJECT this")), input,
            QStringLiteral("AI draft failed integrity check; pasted original text"), std::nullopt, false },
        { "empty answer", QStringLiteral("pasteStructured"), QStringLiteral("one_liner"),
            answerText(QStringLiteral(" \n "), QStringLiteral("one_liner")), input,
            QStringLiteral("AI returned empty; pasted original text"), std::nullopt, false },
        { "model call failed", QStringLiteral("pasteStructured"), QStringLiteral("clean_transcript"),
            Result<StructureResult>(std::unexpected(Error(StructureError::http(500)))), input,
            QStringLiteral("AI organize failed: HTTP 500; pasted original text"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        StructureSettings config;
        config.action = c.action;
        config.mode = c.mode;
        // A fresh rig per row, so feedback, advice and the accepted flag of one row cannot satisfy
        // the checks of the next.
        StructureRig rig(config);
        rig.pipeline->answer = c.answer;
        std::optional<QString> validated;
        // Calls the coordinator directly because StructureRig::run does not pass on the last
        // argument, the callback that receives a validated answer.
        const QString delivered = QCoro::waitFor(rig.harness.coordinator().structuredTextForExport(input, &rig.settings,
            std::nullopt, QStringLiteral("/s"), QStringLiteral("D"), std::nullopt, std::nullopt, rig.pipeline,
            [&](const QString& text) { validated = text; }));
        EXPECT_EQ(delivered, c.delivered) << c.name;
        EXPECT_EQ(rig.vm().lastStructureFeedback(), c.feedback) << c.name;
        EXPECT_EQ(rig.vm().pendingStructuredAdvice(), c.advice) << c.name;
        EXPECT_EQ(rig.vm().structuredAdviceAccepted(), c.accepted) << c.name;
        // The raw deliverable stays the dictated input in every row, also where the model's text
        // was delivered.
        EXPECT_EQ(rig.vm().lastRawDeliverable(), input) << c.name;
        EXPECT_FALSE(rig.vm().isStructuring()) << c.name;
        EXPECT_FALSE(rig.vm().structureStatusText()) << c.name;
        // Only an answer that passed every check is handed to the caller.
        EXPECT_EQ(validated.has_value(), !c.feedback.endsWith(QStringLiteral("pasted original text")))
            << c.name;
    }
}

// Three ways out before the pipeline is used: blank input, an action that wants no structuring,
// and no model chosen. They differ in feedback, as the last one alone tells the user something.
TEST(RecordingViewModelStructure, GatekeepingReturnsTheInputBeforeAnyModelCall)
{
    ScopedInterfaceLanguage language(QStringLiteral("en"));
    {
        StructureRig rig;
        rig.vm().acceptPendingStructuredAdvice(); // no change, just a defined start
        // Blank input comes back as it was, not trimmed to nothing, and leaves no trace in the
        // journal.
        EXPECT_EQ(rig.run(QStringLiteral(" \n\t")), QStringLiteral(" \n\t"));
        EXPECT_TRUE(rig.harness.journal->events.empty());
        EXPECT_EQ(rig.pipeline->runs, 0);
    }
    {
        StructureSettings config;
        // With pasteRaw the step has nothing to report, so the feedback stays unset rather than
        // naming a skipped clean-up.
        config.action = QStringLiteral("pasteRaw");
        StructureRig rig(config);
        rig.pipeline->answer = answerText(QStringLiteral("x"));
        EXPECT_EQ(rig.run(QStringLiteral("hello")), QStringLiteral("hello"));
        EXPECT_FALSE(rig.vm().lastStructureFeedback());
        EXPECT_EQ(rig.pipeline->runs, 0);
    }
    {
        StructureSettings config;
        // A model name made of blanks counts as no selection.
        config.localModel = QStringLiteral("   ");
        StructureRig rig(config);
        // Counts the signal instead of reading isStructuring() at the end, because a short switch
        // to busy and back would leave the final value false.
        int busyChanges = 0;
        QObject::connect(
            rig.harness.viewModel.get(), &RecordingViewModel::isStructuringChanged, [&] { ++busyChanges; });
        EXPECT_EQ(rig.run(QStringLiteral("hello")), QStringLiteral("hello"));
        EXPECT_EQ(
            rig.vm().lastStructureFeedback(), QStringLiteral("No model selected; pasted original text"));
        EXPECT_EQ(busyChanges, 0) << "never becomes busy";
        EXPECT_EQ(rig.pipeline->runs, 0);
    }
}

TEST(RecordingViewModelStructure, ShortInputsAreSkippedWithTheSameTextInEveryLanguage)
{
    ScopedInterfaceLanguage language(QStringLiteral("en"));
    struct Case {
        qint64 threshold;
        QString input;
        bool skipped;
    };
    // The space is not counted and the limit is inclusive. Five and five characters make 10, and
    // 10 ≤ 10 is skipped; one more makes 11 and runs. With a threshold of 0 even a single
    // character, 1 > 0, reaches the model.
    const std::vector<Case> cases {
        { 10, QStringLiteral("一二三四五 六七八九十"), true },
        { 10, QStringLiteral("一二三四五 六七八九十甲"), false },
        { 0, QStringLiteral("一"), false },
    };
    for (const Case& c : cases) {
        StructureSettings config;
        config.skipBelow = c.threshold;
        StructureRig rig(config);
        rig.run(c.input);
        EXPECT_EQ(rig.pipeline->runs, c.skipped ? 0 : 1) << c.input.toStdString();
        if (c.skipped) {
            // The text is the same Chinese one although the interface language is English here.
            // The two numbers are the counted length and the threshold.
            EXPECT_EQ(rig.vm().lastStructureFeedback(), QStringLiteral("短句跳过整理（10≤10 字）"));
            // A skipped request still opens and closes in the journal, so it can be told apart
            // from one that was never made.
            EXPECT_EQ(rig.harness.journal->eventNames(),
                (QStringList { QStringLiteral("structure.request.created"),
                    QStringLiteral("structure.request.terminal") }));
            EXPECT_EQ(rig.harness.journal->batchKeys(),
                (QStringList { QStringLiteral("structureInput"), QStringLiteral("structureInputLength"),
                    QStringLiteral("structureSkipReason"), QStringLiteral("structurePasteSource"),
                    QStringLiteral("structureRequestID"), QStringLiteral("structureInputSource"),
                    QStringLiteral("structureInputHash"),
                    QStringLiteral("structureLinkedDeliveryRequestID") }));
            // The created event already carries the skip, so a reader need not wait for the
            // terminal event to learn of it.
            const JsonObject& created = rig.harness.journal->events[0].payload;
            EXPECT_EQ(*created.find(u"skipped"), JsonValue(true));
            EXPECT_EQ(*created.find(u"mode"), JsonValue(QStringLiteral("clean_transcript")));
            EXPECT_EQ(*rig.harness.journal->events[1].payload.find(u"outcome"),
                JsonValue(QStringLiteral("skipped")));
        }
    }
}

TEST(RecordingViewModelStructure, SameInputIsStructuredOncePerDeliverySession)
{
    StructureRig rig;
    // Takes the state through arming and capture-ready, because the token of a delivery session is
    // needed to tie both calls together.
    const DeliverySessionToken token = rig.harness.captureReady();
    // The claim must come first: the calls below name hotKey as the owner of the commit, and the
    // step checks that claim.
    ASSERT_TRUE(rig.harness.commits.claim(token, DeliveryCommitOwner::hotKey));
    rig.run(QStringLiteral("hello there"), std::nullopt, std::nullopt, token, DeliveryCommitOwner::hotKey);
    // The trailing newline does not make this a new input, so the second call does not reach the
    // model.
    rig.run(QStringLiteral("hello there\n"), std::nullopt, std::nullopt, token, DeliveryCommitOwner::hotKey);
    EXPECT_EQ(rig.pipeline->runs, 1);
    rig.run(QStringLiteral("hello there"), std::nullopt, std::nullopt, token, DeliveryCommitOwner::mainPanel);
    EXPECT_EQ(rig.pipeline->runs, 1) << "an owner without the commit is refused";
}

// Two requests overlap, the newer one started while the older still waits for its model. From then
// on the status, the advice and the journal belong to the newer one, while each caller still gets
// its own text back.
TEST(RecordingViewModelStructure, ReplacedRequestReturnsItsInputAndPublishesNothing)
{
    ScopedInterfaceLanguage language(QStringLiteral("en"));
    StructureRig rig;
    // Separate pipelines with separate holds let the test decide which request finishes first.
    auto older = std::make_shared<ScriptedPipeline>();
    older->hold = OneShot<bool>();
    older->answer = answerText(QStringLiteral("older answer"));
    bool protectedWhileRunning = false;
    // Sampled from inside the model call, since the protection has to exist while the request runs
    // and not just before or after it.
    older->whileRunning = [&] {
        protectedWhileRunning = rig.state().protectedDeliveryRequestIDs().contains(QStringLiteral("OLD"));
    };
    auto newer = std::make_shared<ScriptedPipeline>();
    newer->hold = OneShot<bool>();
    newer->answer = answerText(QStringLiteral("newer answer"));

    // The task starts running at once and is kept, not awaited, so that the second request can be
    // made while this one is held.
    QCoro::Task<QString> first = rig.harness.coordinator().structuredTextForExport(QStringLiteral("older input"),
        &rig.settings, std::nullopt, std::nullopt, QStringLiteral("OLD"), std::nullopt, std::nullopt, older);
    // Let the first request reach its model call.
    ASSERT_TRUE(test::waitUntil([&] { return older->runs != 0; }));
    EXPECT_TRUE(protectedWhileRunning) << "a running structure protects its delivery request";
    QCoro::Task<QString> second = rig.harness.coordinator().structuredTextForExport(QStringLiteral("newer input"),
        &rig.settings, std::nullopt, std::nullopt, QStringLiteral("NEW"), std::nullopt, std::nullopt, newer);
    ASSERT_TRUE(test::waitUntil([&] { return newer->runs != 0; }));

    // Progress of the replaced request changes neither the status nor the journal.
    StructurePhaseSnapshot late;
    late.phase = StructureInferencePhase::loadingOrStarting;
    // Uses the observer saved from the older run. Had it been accepted, the status line would have
    // moved on from "Preparing" and a structure.request.sent event would have appeared.
    older->lastArguments->observer(late);
    drainEvents();
    EXPECT_EQ(rig.vm().structureStatusText(), QStringLiteral("Preparing AI structuring…"));
    EXPECT_FALSE(rig.harness.journal->event(QStringLiteral("structure.request.sent")));

    older->hold->fulfil(true);
    // The older request finishes with a usable answer, yet returns its input, because it no longer
    // owns the view model's state.
    EXPECT_EQ(QCoro::waitFor(std::move(first)), QStringLiteral("older input"));
    EXPECT_TRUE(rig.vm().isStructuring()) << "the newer request still runs";
    EXPECT_EQ(rig.vm().structureStatusText(), QStringLiteral("Preparing AI structuring…"));
    EXPECT_FALSE(rig.vm().pendingStructuredAdvice());
    // Protection goes by request ID: the end of the older request releases OLD and must leave NEW
    // in place.
    EXPECT_FALSE(rig.state().protectedDeliveryRequestIDs().contains(QStringLiteral("OLD")));
    EXPECT_TRUE(rig.state().protectedDeliveryRequestIDs().contains(QStringLiteral("NEW")));

    newer->hold->fulfil(true);
    // The default action is structureThenPaste, so the input is delivered here as well and the
    // model's answer shows up as advice.
    EXPECT_EQ(QCoro::waitFor(std::move(second)), QStringLiteral("newer input"));
    EXPECT_EQ(rig.vm().pendingStructuredAdvice(), QStringLiteral("newer answer"));
    EXPECT_FALSE(rig.vm().isStructuring());
    EXPECT_TRUE(rig.state().protectedDeliveryRequestIDs().isEmpty());
}

// First checks the two formulas by themselves, then that the configured time-out really arrives in
// the pipeline's arguments. A setting that is not a number falls to the lower bound of 5 s instead
// of spreading into the deadline.
TEST(RecordingViewModelStructure, TimeBudgetAndEstimateFollowTheirFormulas)
{
    struct Budget {
        double setting;
        qint64 length;
        double seconds;
    };
    // The user's time-out, between 5 and 240 s, whatever the length.
    for (const Budget& b : std::vector<Budget> { { 20, 100, 20 }, { 20, 2000, 20 }, { 5, 1000, 5 },
             { 300, 10, 240 }, { 1, 10, 5 }, { 20, -5, 20 }, { std::nan(""), 10, 5 } })
        EXPECT_DOUBLE_EQ(
            ShortDictationStructureStep::localStructureTimeoutSeconds(b.setting, b.length), b.seconds)
            << b.setting << " " << b.length;
    // The values fit 0.15 s per character, rounded to the nearest second: 403 gives 60.45 and so
    // 60, 404 gives 60.6 and so 61, and 10 gives 1.5 and so 2. A negative length gives 0.
    for (const auto& [length, estimate] : std::vector<std::pair<qint64, qint64>> {
             { 403, 60 }, { 404, 61 }, { 2000, 300 }, { 10, 2 }, { -3, 0 } })
        EXPECT_EQ(ShortDictationStructureStep::structureDurationEstimateSeconds(length), estimate) << length;

    // The budget reaches the pipeline, and the long-input notice shows while it runs.
    ScopedInterfaceLanguage language(QStringLiteral("en"));
    // 404 characters are estimated at 61 s, the number expected in the notice below.
    const QString longInput(404, QLatin1Char('a'));
    for (const QString& provider : { QStringLiteral("localHTTP"), QStringLiteral("cloud") }) {
        StructureSettings config;
        config.provider = provider;
        StructureRig rig(config);
        std::optional<QString> feedbackWhileRunning;
        // The notice has to be read during the model call, because the feedback of the finished
        // request takes its place.
        rig.pipeline->whileRunning = [&] { feedbackWhileRunning = rig.vm().lastStructureFeedback(); };
        rig.run(longInput);
        ASSERT_TRUE(rig.pipeline->lastArguments);
        if (provider == QStringLiteral("localHTTP")) {
            EXPECT_DOUBLE_EQ(
                rig.pipeline->lastArguments->config.timeout, rig.settings.structureTimeoutSeconds());
            EXPECT_EQ(feedbackWhileRunning,
                SettingsL10n::longInputStructureEstimateToast(rig.settings.appLanguage(), 404, 61));
        } else {
            EXPECT_FALSE(feedbackWhileRunning) << "the cloud never shows the estimate";
        }
        // From here on the expectations hold for both providers; the time-out and the notice above
        // are what the loop tells apart.
        EXPECT_EQ(rig.pipeline->lastArguments->transientRetryLimit, 1);
        EXPECT_EQ(rig.pipeline->lastArguments->localTaskKind, StructureInferenceTaskKind::shortDelivery);
        EXPECT_EQ(
            rig.pipeline->lastArguments->responseProtocol, QStringLiteral("qwen3-clean-final-envelope-v1"));
    }
}

TEST(RecordingViewModelStructure, FrozenVocabularyOfTheDeliveryRequestWins)
{
    // Declared before the rig, as the gate function stored in the rig's services writes to it by
    // reference.
    QStringList glossarySeen;
    StructureRig rig(StructureSettings {}, [&](HarnessServices& services) {
        services.textTools.validate = [&](const QString&, const QString&, const QStringList& glossary,
                                          const std::optional<QString>&) {
            glossarySeen = glossary;
            return Decision { true, std::nullopt, 1, 1, 0, 0 };
        };
    });
    FakeCoordinator& coordinator = rig.harness.coordinator();
    // These lists stand for the vocabulary frozen with the delivery request. They are set before
    // the run, since the step asks the coordinator for them while it builds the request.
    coordinator.hotwords = QStringList { QStringLiteral("Velmora") };
    coordinator.phrases = QStringList { QStringLiteral("Trovik") };
    coordinator.glossary = QStringList { QStringLiteral("Velmora"), QStringLiteral("Trovik") };
    rig.run(QStringLiteral("velmora trovik"));
    ASSERT_TRUE(rig.pipeline->lastArguments);
    EXPECT_EQ(rig.pipeline->lastArguments->request.hotwords, QStringList { QStringLiteral("Velmora") });
    // Velmora is already sent as a hotword, so it is left out of the request's glossary and Trovik
    // remains. The integrity gate still gets both terms, as the next check shows.
    EXPECT_EQ(rig.pipeline->lastArguments->request.glossary, QStringList { QStringLiteral("Trovik") });
    EXPECT_EQ(glossarySeen, (QStringList { QStringLiteral("Velmora"), QStringLiteral("Trovik") }));
}

// Progress goes two ways: every report moves the status line, while the journal takes the first
// report of a phase and ignores its repeats.
TEST(RecordingViewModelStructure, ProgressUpdatesTheStatusLineAndJournalsEachPhaseOnce)
{
    const auto snapshot = [](StructureInferencePhase phase, std::optional<qint64> position) {
        StructurePhaseSnapshot s;
        s.phase = phase;
        s.queuePosition = position;
        return s;
    };
    for (const auto& [raw, starting] : { std::pair { QStringLiteral("zhTW"), QStringLiteral("AI整理中…") },
             std::pair { QStringLiteral("en"), QStringLiteral("Organizing with AI…") } }) {
        ScopedInterfaceLanguage language(raw);
        StructureRig rig;
        // The language is set in the interface default and in the settings passed with the call,
        // so that both sources agree whichever of them a text is taken from.
        rig.settings.setAppLanguageRaw(raw);
        for (qint64 position = 10; position >= 1; --position)
            rig.pipeline->phases.append(snapshot(StructureInferencePhase::queued, position));
        rig.pipeline->phases.append(snapshot(StructureInferencePhase::loadingOrStarting, std::nullopt));
        QStringList statusLines;
        // Connected before the request starts, otherwise the first "Preparing" line would be
        // missed. A cleared status is recorded as an empty string.
        QObject::connect(rig.harness.viewModel.get(), &RecordingViewModel::structureStatusTextChanged,
            [&] { statusLines.append(rig.vm().structureStatusText().value_or(QString())); });
        // Holding the answer gives drainEvents() below the chance to deliver all progress before
        // the request ends and clears the status.
        rig.pipeline->hold = OneShot<bool>();
        QCoro::Task<QString> task
            = rig.harness.coordinator().structuredTextForExport(QStringLiteral("some words"), &rig.settings, std::nullopt,
                QStringLiteral("/s"), std::nullopt, std::nullopt, std::nullopt, rig.pipeline);
        ASSERT_TRUE(test::waitUntil([&] { return rig.pipeline->runs != 0; }));
        drainEvents();
        rig.pipeline->hold->fulfil(true);
        QCoro::waitFor(std::move(task));

        // Preparing, ten queue positions, starting, then cleared.
        ASSERT_EQ(statusLines.size(), 13) << raw.toStdString();
        // Index 0 is "Preparing", so positions 10 down to 1 take indexes 1 to 10, the starting
        // text is at 11 and the cleared line at 12.
        EXPECT_EQ(statusLines[1], SettingsL10n::localModelQueuedStatus(rig.settings.appLanguage(), 10));
        EXPECT_EQ(statusLines[11], starting);
        const auto* queued = rig.harness.journal->event(QStringLiteral("structure.queue.entered"));
        ASSERT_TRUE(queued);
        // The depth is that of the first queued report, 10. The nine reports that follow move the
        // status line but add no event.
        EXPECT_EQ(*queued->payload.find(u"queueDepth"), JsonValue(qint64(10)));
        EXPECT_EQ(rig.harness.journal->eventNames().count(QStringLiteral("structure.queue.entered")), 1);
        const auto* sent = rig.harness.journal->event(QStringLiteral("structure.request.sent"));
        ASSERT_TRUE(sent);
        EXPECT_EQ(keysOf(sent->payload),
            (QStringList { QStringLiteral("queueWaitMs"), QStringLiteral("timeoutBudget"),
                QStringLiteral("queueMetricUnavailableReason"), QStringLiteral("metricUnavailableReason") }));
        // The scripted snapshots carry no queue time, so the event names a reason for the gap.
        EXPECT_EQ(*sent->payload.find(u"queueMetricUnavailableReason"),
            JsonValue(QStringLiteral("queue-timing-unavailable")));
    }

    // A queued report without a position journals depth 1.
    StructureRig rig;
    rig.pipeline->phases.append(snapshot(StructureInferencePhase::queued, std::nullopt));
    rig.run(QStringLiteral("words"));
    EXPECT_EQ(
        *rig.harness.journal->event(QStringLiteral("structure.queue.entered"))->payload.find(u"queueDepth"),
        JsonValue(qint64(1)));
}

// Pins the names and the order of the journal keys, since keysOf() lists members as they were
// written and the lists are compared in order. Adding, renaming or moving a key in the step needs
// a matching change here.
TEST(RecordingViewModelStructure, JournalKeySetsOfADeliveredRequest)
{
    StructureSettings config;
    config.action = QStringLiteral("pasteStructured");
    StructureRig rig(config);
    rig.pipeline->answer = answerText(QStringLiteral("Hello there."));
    // The raw response has blanks around the text. Setting it is what makes the
    // provider.response.observed event appear in the list below.
    rig.pipeline->rawResponse = ShortStructureResponseCapture::Response { QStringLiteral(" Hello there. "),
        QStringLiteral("stop"), std::nullopt };
    EXPECT_EQ(rig.run(QStringLiteral("hello there")), QStringLiteral("Hello there."));

    const RecordedJournal& journal = *rig.harness.journal;
    EXPECT_EQ(journal.eventNames(),
        (QStringList { QStringLiteral("structure.request.created"),
            QStringLiteral("structure.provider.response.observed"),
            QStringLiteral("structure.response.received"), QStringLiteral("structure.request.terminal") }));
    // All events of one request share its ID and its sample directory, which is how they can be
    // put together again.
    for (const auto& event : journal.events) {
        EXPECT_EQ(event.sampleDirectory, QStringLiteral("/samples/one"));
        EXPECT_EQ(event.requestID, journal.events[0].requestID);
    }
    // The first batch is written for the request and the last for its outcome; of the middle one
    // just its presence is checked here.
    ASSERT_EQ(journal.batches.size(), 3u);
    EXPECT_EQ(keysOf(journal.batches[0].first),
        (QStringList { QStringLiteral("structureInput"), QStringLiteral("structureInputLength"),
            QStringLiteral("structureTimeoutSeconds"), QStringLiteral("structureRequestID"),
            QStringLiteral("structureInputSource"), QStringLiteral("structureInputHash"),
            QStringLiteral("structurePromptVersion"), QStringLiteral("structurePromptHash"),
            QStringLiteral("structureLinkedDeliveryRequestID") }));
    EXPECT_EQ(keysOf(journal.batches[2].first),
        (QStringList { QStringLiteral("structureMode"), QStringLiteral("structureProvider"),
            QStringLiteral("structureChars"), QStringLiteral("structureLatencyMs"),
            QStringLiteral("structureOutputRawHash"), QStringLiteral("structureOutputSanitizerPolicyVersion"),
            QStringLiteral("structureOutputSanitizerRemovedCount"),
            QStringLiteral("structureOutputSanitized"), QStringLiteral("structureIntegrityPolicyVersion"),
            QStringLiteral("structureIntegrityAccepted"), QStringLiteral("structureIntegrityReason"),
            QStringLiteral("structureIntegrityRedundantUnits"), QStringLiteral("structureOutput"),
            QStringLiteral("structurePasteSource"), QStringLiteral("pasteSource"),
            QStringLiteral("structureOutputHash") }));
    EXPECT_EQ(*journal.batches[2].first.find(u"pasteSource"), JsonValue(QStringLiteral("structured")));
    const JsonObject& terminal = journal.events[3].payload;
    EXPECT_EQ(keysOf(terminal),
        (QStringList { QStringLiteral("outcome"), QStringLiteral("errorKind"), QStringLiteral("doneReason"),
            QStringLiteral("outputLength"), QStringLiteral("contentHash"), QStringLiteral("totalMs"),
            QStringLiteral("requestElapsedMs"), QStringLiteral("autoCommit"),
            QStringLiteral("pendingAdvice") }));
    // The text was committed directly, so no draft is left: autoCommit names the structured text
    // and pendingAdvice is false.
    EXPECT_EQ(*terminal.find(u"autoCommit"), JsonValue(QStringLiteral("structured")));
    EXPECT_EQ(*terminal.find(u"pendingAdvice"), JsonValue(false));
}

TEST(RecordingViewModelStructure, FailedRequestWithoutAProviderAnswerJournalsThePhaseTimings)
{
    ScopedInterfaceLanguage language(QStringLiteral("en"));
    StructureRig rig;
    // Moves the clock before the request is made. The elapsed time must count from the request's
    // start, so 35 s are expected below and not 36.
    rig.harness.clock.advance(1s);
    StructurePhaseSnapshot deadline;
    deadline.phase = StructureInferencePhase::deadline;
    // These timings come from the pipeline's own report and are kept apart from what the step
    // measures: totalMs is journaled as 9000 while requestElapsedMs, taken from the fake clock, is
    // 35000.
    deadline.queueMs = 420;
    deadline.totalMs = 9000;
    deadline.deadlineStage = StructureDeadlineStage::queue;
    rig.pipeline->phases.append(deadline);
    rig.pipeline->answer = std::unexpected(Error(StructureError::of(StructureError::Kind::queueDeadline)));
    // Time passes inside the model call, so it counts towards the request.
    rig.pipeline->whileRunning = [&] { rig.harness.clock.advance(35s); };
    EXPECT_EQ(rig.run(QStringLiteral("hello")), QStringLiteral("hello"));

    const RecordedJournal& journal = *rig.harness.journal;
    EXPECT_EQ(journal.eventNames(),
        (QStringList { QStringLiteral("structure.request.created"),
            QStringLiteral("structure.request.terminal"), QStringLiteral("structure.fallback.selected") }));
    const JsonObject& terminal = journal.events[1].payload;
    EXPECT_EQ(*terminal.find(u"errorKind"), JsonValue(QStringLiteral("queueDeadline")));
    EXPECT_EQ(*terminal.find(u"totalMs"), JsonValue(qint64(9000)));
    EXPECT_EQ(*terminal.find(u"appQueueMs"), JsonValue(qint64(420)));
    EXPECT_EQ(*terminal.find(u"deadlineStage"), JsonValue(QStringLiteral("queue")));
    EXPECT_EQ(*terminal.find(u"lastObservedPhase"), JsonValue(QStringLiteral("deadline")));
    EXPECT_EQ(*terminal.find(u"requestElapsedMs"), JsonValue(qint64(35000)));
    EXPECT_EQ(*terminal.find(u"metricUnavailableReason"),
        JsonValue(QStringLiteral("provider-response-unavailable")));
    // The key is present with a null value, not left out; the arrow would otherwise have nothing
    // to point to.
    EXPECT_TRUE(terminal.find(u"providerOutputLength")->isNull());
    EXPECT_EQ(*journal.events[2].payload.find(u"reason"), JsonValue(QStringLiteral("queueDeadline")));
    const JsonObject& failure = journal.batches.back().first;
    EXPECT_EQ(keysOf(failure),
        (QStringList { QStringLiteral("structureErrorKind"), QStringLiteral("structureError"),
            QStringLiteral("structureLatencyMs"), QStringLiteral("structurePasteSource"),
            QStringLiteral("pasteSource") }));
    // The latency in the batch is the elapsed time on the clock, not the 9000 ms the pipeline
    // reported.
    EXPECT_EQ(*failure.find(u"structureLatencyMs"), JsonValue(qint64(35000)));

    // Slow (over 30 s) on a local model: the hint is offered once.
    EXPECT_EQ(rig.vm().lastStructureFeedback(),
        QStringLiteral("AI organize failed: Timed out waiting for local model; pasted original text. Try a smaller local model or verify "
                       "the model name (ollama list)"));
    // The settings started with this flag off, as StructureSettings::applyTo clears it. Setting it
    // is what keeps the hint from being offered again.
    EXPECT_TRUE(rig.settings.structureSpeedHintShown());
}

TEST(RecordingViewModelStructure, RejectedAndEmptyAnswersJournalTheirFallback)
{
    struct Case {
        QString mode;
        QString answer;
        QString structurePasteSource;
        QString reason;
    };
    // For a refused answer the reason is "strictClean-" followed by the gate's own reason. The
    // blank answer uses one_liner and ends as emptyResponse, a reason without that prefix.
    for (const Case& c : std::vector<Case> { { QStringLiteral("clean_transcript"), QStringLiteral("REJECT"),
                                                 QStringLiteral("deliverable-fallback-integrity"),
                                                 QStringLiteral("strictClean-addedOrReorderedContent") },
             { QStringLiteral("one_liner"), QStringLiteral("  "),
                 QStringLiteral("deliverable-fallback-empty"), QStringLiteral("emptyResponse") } }) {
        StructureSettings config;
        config.mode = c.mode;
        StructureRig rig(config);
        rig.pipeline->answer = answerText(c.answer, c.mode);
        rig.run(QStringLiteral("hello"));
        const RecordedJournal& journal = *rig.harness.journal;
        // Skips the created event, which both rows share, and compares what follows it.
        EXPECT_EQ(journal.eventNames().mid(1),
            (QStringList { QStringLiteral("structure.request.terminal"),
                QStringLiteral("structure.fallback.selected") }));
        EXPECT_EQ(
            *journal.batches.back().first.find(u"structurePasteSource"), JsonValue(c.structurePasteSource));
        // The output key is written as an empty string although the first model answer had text,
        // so a refused answer is not journaled as output.
        EXPECT_EQ(*journal.batches.back().first.find(u"structureOutput"), JsonValue(QString()));
        EXPECT_EQ(*journal.events.back().payload.find(u"reason"), JsonValue(c.reason));
    }
}

// The user stops waiting for the clean-up from the panel: the model call is
// cancelled and the dictated text is delivered at once, with its own notice.
TEST(RecordingViewModelStructure, CancellingTheWaitDeliversTheDictatedTextAtOnce)
{
    ScopedInterfaceLanguage language(QStringLiteral("en"));
    StructureRig rig;
    // The harness builds its view model without a coordinator. It is rebuilt over the scripted one
    // before the request starts, so that cancelStructuring() and the running step work on the same
    // dictation.
    rig.harness.useCoordinator(&rig.harness.coordinator());
    EXPECT_FALSE(rig.vm().cancelStructuring()) << "nothing to cancel";
    rig.pipeline->hold = OneShot<bool>();
    // Kept outside the callback so that the registration lasts beyond whileRunning, up to the
    // moment the cancel arrives.
    std::optional<CancellationRegistration> hook;
    rig.pipeline->whileRunning = [&] {
        hook = rig.pipeline->lastArguments->cancellation.onCancel([&rig] {
            // The error is put in place before the hold is released, because run() reads its
            // answer as soon as it wakes.
            rig.pipeline->answer = std::unexpected(Error(StructureError::of(StructureError::Kind::cancelled)));
            rig.pipeline->hold->fulfil(true);
        });
    };
    QCoro::Task<QString> running = rig.harness.coordinator().structuredTextForExport(QStringLiteral("dictated words"),
        &rig.settings, std::nullopt, std::nullopt, QStringLiteral("DELIVERY-1"), std::nullopt, std::nullopt,
        rig.pipeline);
    ASSERT_TRUE(test::waitUntil([&] { return rig.pipeline->runs != 0; }));
    EXPECT_TRUE(rig.vm().isStructuring());

    EXPECT_TRUE(rig.vm().cancelStructuring());
    // The first cancel has already been taken, so a repeated click reports that nothing was done,
    // even though the task itself may not have finished yet.
    EXPECT_FALSE(rig.vm().cancelStructuring()) << "a second cancel has nothing left to do";
    // Waits for the task to end by itself first, so the waitFor below has a finished task and
    // returns at once.
    ASSERT_TRUE(test::waitUntil([&] { return running.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(std::move(running)), QStringLiteral("dictated words"));
    drainEvents();
    EXPECT_FALSE(rig.vm().isStructuring());
    // A cancel by the user gets a notice of its own and not the "AI organize failed" text,
    // although the pipeline ended with an error here too.
    EXPECT_EQ(rig.vm().lastStructureFeedback(), QStringLiteral("AI clean-up skipped; pasted original text"));
    EXPECT_EQ(rig.vm().lastRawDeliverable(), QStringLiteral("dictated words"));
    // Drops the registration while the rig that its callback refers to is still alive.
    hook.reset();
}
