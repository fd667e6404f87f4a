/*
 * Exercises the stateless functions of DeliveryRequestRules that decide what a stopped dictation
 * delivers: labels and reasons of fallbacks, the time limit of a recognition, the next step
 * towards a deliverable text, and which old requests are pruned. The expectations are mostly
 * tables of literal inputs and results, so a changed rule shows up as one failing row. Times are
 * plain numbers passed in by the test, so nothing here sleeps or reads a clock. The pruning tests
 * share the requests() helper, which builds a history of a given length.
 */
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora {
namespace {

using Reason = DeliveryDecisionReason;
using Step = DeliveryRequestRules::DeliverableStep;

// Several fallbacks share a reason: streaming and engineEmpty both give selectedModelEmpty, and
// noAudio and engineFailed both give selectedModelFailed. The label is therefore what tells them
// apart, and a reason cannot be mapped back to its fallback.
TEST(CoordinatorStopRules, FallbacksCarryTheirLabelAndReason)
{
    using Fallback = DeliveryFallback;
    const struct {
        Fallback fallback;
        const char* label;
        Reason reason;
    } cases[] = {
        { Fallback::streaming, "fallback-streaming", Reason::selectedModelEmpty },
        { Fallback::noAudio, "fallback-noAudio", Reason::selectedModelFailed },
        { Fallback::silentCapture, "fallback-silentCapture", Reason::silentCapture },
        { Fallback::engineEmpty, "fallback-engineEmpty", Reason::selectedModelEmpty },
        { Fallback::engineFailed, "fallback-engineFailed", Reason::selectedModelFailed },
        { Fallback::engineTimeout, "fallback-engineTimeout", Reason::selectedModelTimedOut },
        { Fallback::rawWaitExpired, "fallback-rawWaitExpired", Reason::rawWaitExpired },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeliveryRequestRules::fallbackLabel(c.fallback), QString::fromUtf8(c.label));
        EXPECT_EQ(DeliveryRequestRules::fallbackReason(c.fallback), c.reason) << c.label;
    }
}

TEST(CoordinatorStopRules, MillisecondsAreTruncatedAndNeverNegative)
{
    // The argument is in seconds: 1.2349 s is 1234.9 ms and is cut to 1234, where rounding would
    // give 1235.
    EXPECT_EQ(DeliveryRequestRules::wholeMilliseconds(1.2349), 1234);
    EXPECT_EQ(DeliveryRequestRules::wholeMilliseconds(-0.5), 0);
    // NaN compares false with everything and has no defined conversion to an integer, so a plain
    // "less than zero" check would not catch it.
    EXPECT_EQ(DeliveryRequestRules::wholeMilliseconds(std::nan("")), 0);
    EXPECT_EQ(DeliveryRequestRules::wholeMilliseconds(0.0009), 0);
}

TEST(CoordinatorStopRules, OutcomesNameTheirFallbackAndWhetherTheyAreUsable)
{
    // Usable is not the same as having text. An empty answer and a text of nothing but white
    // space, here with the ideographic space U+3000, are usable yet carry the engineEmpty label; a
    // failure and a timeout are not usable. Text with visible characters has no fallback label at
    // all.
    const struct {
        RecognitionOutcome outcome;
        std::optional<QString> label;
        bool usable;
    } cases[] = {
        { RecognitionOutcome::makeText(QStringLiteral(" hi ")), std::nullopt, true },
        { RecognitionOutcome::makeText(QStringLiteral(" \n\u3000")), QStringLiteral("fallback-engineEmpty"),
            true },
        { RecognitionOutcome::empty(), QStringLiteral("fallback-engineEmpty"), true },
        { RecognitionOutcome::failed(), QStringLiteral("fallback-engineFailed"), false },
        { RecognitionOutcome::timeout(), QStringLiteral("fallback-engineTimeout"), false },
    };
    for (const auto& c : cases) {
        // This overload takes a whole outcome and returns an optional, unlike the one above that
        // takes a fallback and always has a label to give.
        EXPECT_EQ(DeliveryRequestRules::fallbackLabel(c.outcome), c.label);
        EXPECT_EQ(DeliveryRequestRules::isUsable(c.outcome), c.usable);
    }
}

TEST(CoordinatorStopRules, EngineTerminalOutcomePrefersTheGivenOutcome)
{
    using R = DeliveryRequestRules;
    // With no outcome given, the text decides: blank or absent text is "empty", anything else is
    // "ready".
    EXPECT_EQ(R::engineTerminalOutcome(std::nullopt, QStringLiteral("   ")), u"empty");
    EXPECT_EQ(R::engineTerminalOutcome(std::nullopt, QStringLiteral("text")), u"ready");
    EXPECT_EQ(R::engineTerminalOutcome(std::nullopt, std::nullopt), u"empty");
    // The given outcome wins even against text that would be "ready" by itself.
    EXPECT_EQ(R::engineTerminalOutcome(QStringLiteral("timeout"), QStringLiteral("text")), u"timeout");
    // An optional that holds an empty string counts as no outcome, so the text decides again.
    EXPECT_EQ(R::engineTerminalOutcome(QString(), QStringLiteral("text")), u"ready");
}

TEST(CoordinatorStopRules, FallbackSourceIsNoneForBlankTextElseTheRecordedLiveSource)
{
    using R = DeliveryRequestRules;
    // Blank text has no source, even though a live source was recorded.
    EXPECT_EQ(R::fallbackSource(u"  ", DeliverySource::appleFinal), DeliverySource::none);
    EXPECT_EQ(R::fallbackSource(u"a", DeliverySource::appleFinal), DeliverySource::appleFinal);
    // Without a recorded source, live text is put down to the latest partial, not to a final
    // result.
    EXPECT_EQ(R::fallbackSource(u"a", std::nullopt), DeliverySource::appleLatestPartial);
}

TEST(CoordinatorStopRules, SourcesAreLabelledForTheViewModelAndTheStructureStep)
{
    using R = DeliveryRequestRules;
    EXPECT_EQ(R::viewModelLabel(DeliverySource::selectedModel), u"deliverable");
    EXPECT_EQ(R::viewModelLabel(DeliverySource::appleFinal), u"frozenStreaming");
    EXPECT_EQ(R::viewModelLabel(DeliverySource::appleLatestPartial), u"frozenStreaming");
    EXPECT_EQ(R::viewModelLabel(DeliverySource::none), u"none");
    // The two labellings differ for none: the view model shows "none", while the structure step
    // treats it like live text.
    EXPECT_EQ(R::structureSource(DeliverySource::none), u"frozenStreaming");
    EXPECT_EQ(R::structureSource(DeliverySource::selectedModel), u"deliverable");

    const QString key = R::structureInputKey(QStringLiteral("deliverable"), u"hello");
    EXPECT_TRUE(key.startsWith(u"deliverable|"));
    // The key is the source, a bar and 16 more characters, whatever the length of the text.
    EXPECT_EQ(key.size(), QStringLiteral("deliverable|").size() + 16);
    // One trailing space gives another key, so the text must not be trimmed before the key is
    // made.
    EXPECT_NE(key, R::structureInputKey(QStringLiteral("deliverable"), u"hello "));
}

TEST(CoordinatorStopRules, RecognitionAlwaysHasATimeLimit)
{
    using R = DeliveryRequestRules;
    // A finite positive limit is taken as given; the recogniser and the last argument then play no
    // part.
    EXPECT_DOUBLE_EQ(R::effectiveRecognitionTimeLimit(12.0, QStringLiteral("whisper"), 30), 12.0);
    EXPECT_DOUBLE_EQ(R::effectiveRecognitionTimeLimit(std::nullopt, QStringLiteral("whisper"), 30), 150.0);
    EXPECT_DOUBLE_EQ(R::effectiveRecognitionTimeLimit(std::nullopt, QStringLiteral("qwen3Asr"), 0), 120.0);
    // The default grows with the last argument: "apple" gives 30 for 0 and 40 for 10. The row
    // below shows that a negative value still yields a usable limit.
    EXPECT_DOUBLE_EQ(R::effectiveRecognitionTimeLimit(std::nullopt, QStringLiteral("apple"), 10), 40.0);
    EXPECT_DOUBLE_EQ(
        R::effectiveRecognitionTimeLimit(std::nullopt, QStringLiteral("unconfigured"), -4), 60.0);
    // A limit that cannot bound anything is replaced by the default.
    EXPECT_DOUBLE_EQ(R::effectiveRecognitionTimeLimit(0.0, QStringLiteral("apple"), 0), 30.0);
    // Infinity is positive, so a check for values above zero alone would let it through and leave
    // the recognition unbounded.
    EXPECT_DOUBLE_EQ(
        R::effectiveRecognitionTimeLimit(std::numeric_limits<double>::infinity(), QStringLiteral("apple"), 0),
        30.0);
}

// The raw-delivery wait: the deadline is 3 s after the stop (t = 100 → 103).
TEST(CoordinatorStopRules, DeliverableStepFollowsTheRawWaitTable)
{
    const auto S = PostDictationAction::structureThenPaste;
    const auto R = PostDictationAction::pasteRaw;
    const auto P = PostDictationAction::pasteStructured;
    struct Case {
        const char* name;
        bool decision;
        bool candidate;
        std::optional<double> completedAt;
        bool running;
        PostDictationAction action;
        const char16_t* fallback;
        double now;
        Step step;
    };
    // What counts for a candidate is when its recognition completed, not when the question is
    // asked: one completed at 102.9 is committed even at 104, and one at 103.1 has expired.
    // Without a completion time, the time of asking stands in for it. The deadline applies just to
    // structureThenPaste with live text that is not blank, because otherwise there is no raw text
    // to fall back on or no such wait.
    const Case cases[] = {
        { "decision wins over everything", true, true, 110, true, S, u"live", 120, Step::returnDecision },
        { "candidate at 2.9 s", false, true, 102.9, false, S, u"live", 104, Step::commitCandidate },
        { "candidate exactly at the deadline", false, true, 103.0, false, S, u"live", 104,
            Step::commitCandidate },
        { "candidate at 3.1 s", false, true, 103.1, false, S, u"live", 104, Step::rawWaitExpired },
        { "candidate without time, asked late", false, true, std::nullopt, false, S, u"live", 103.5,
            Step::rawWaitExpired },
        { "candidate without time, asked early", false, true, std::nullopt, false, S, u"live", 101,
            Step::commitCandidate },
        { "late candidate, blank live text", false, true, 110, false, S, u"  ", 111, Step::commitCandidate },
        { "late candidate, paste raw", false, true, 110, false, R, u"live", 111, Step::commitCandidate },
        { "late candidate, paste structured", false, true, 110, false, P, u"live", 111,
            Step::commitCandidate },
        { "running, structure then paste", false, false, std::nullopt, true, S, u"live", 101,
            Step::waitWithinRawDeadline },
        { "running, structure then paste, blank live", false, false, std::nullopt, true, S, u"\n", 101,
            Step::waitForRecognition },
        { "running, paste raw", false, false, std::nullopt, true, R, u"live", 101, Step::waitForRecognition },
        { "running, paste structured", false, false, std::nullopt, true, P, u"live", 101,
            Step::waitForRecognition },
        { "nothing at all", false, false, std::nullopt, false, S, u"live", 101,
            Step::commitRecordedFallback },
    };
    for (const Case& c : cases) {
        DeliveryRequestRules::DeliverableFacts facts;
        facts.hasDecision = c.decision;
        facts.hasCandidate = c.candidate;
        facts.recognitionCompletedAtUptime = c.completedAt;
        facts.recognitionRunning = c.running;
        // The deadline shares one time scale with completedAt and now; 103.0 itself is still in
        // time.
        facts.rawDeliveryDeadlineUptime = 103.0;
        EXPECT_EQ(
            DeliveryRequestRules::planDeliverable(facts, c.action, QStringView(c.fallback), c.now), c.step)
            << c.name;
    }
}

// Builds idle entries R1 to R<count>, where the number in the second member gives the age and 1 is
// the oldest.
std::vector<DeliveryRequestRules::PruneEntry> requests(int count)
{
    std::vector<DeliveryRequestRules::PruneEntry> entries;
    // Handed over out of order, as a hash map would.
    for (int i = count; i >= 1; --i)
        entries.push_back({ QStringLiteral("R%1").arg(i), quint64(i), false });
    return entries;
}

TEST(CoordinatorStopRules, PruningDropsTheOldestIdleRequestsAbove32)
{
    int asked = 0;
    auto noneProtected = [&](const QString&) {
        ++asked;
        return false;
    };
    EXPECT_TRUE(DeliveryRequestRules::requestsToPrune(requests(32), noneProtected).isEmpty());
    // At exactly 32 there is nothing to drop, so the protection callback must not be consulted at
    // all.
    EXPECT_EQ(asked, 0);

    EXPECT_EQ(DeliveryRequestRules::requestsToPrune(requests(33), noneProtected), QStringList { "R1" });
    // 35 entries are three too many, and the result lists the oldest first. Sorting by ID instead
    // of by number would put R10 right after R1.
    EXPECT_EQ(DeliveryRequestRules::requestsToPrune(requests(35), noneProtected),
        (QStringList { "R1", "R2", "R3" }));
}

TEST(CoordinatorStopRules, PruningSparesProtectedAndRunningRequestsEvenAbove32)
{
    // 34 entries are two over the limit. R1 is running and R2 is protected, so the next oldest, R3
    // and R4, go in their place.
    auto entries = requests(34);
    for (auto& entry : entries) {
        if (entry.requestID == u"R1")
            entry.running = true;
    }
    const std::set<QString> protectedIDs { QStringLiteral("R2") };
    auto isProtected = [&](const QString& id) { return protectedIDs.contains(id); };
    EXPECT_EQ(DeliveryRequestRules::requestsToPrune(entries, isProtected), (QStringList { "R3", "R4" }));

    // Only spared requests are left to remove: the history stays above 32.
    std::vector<DeliveryRequestRules::PruneEntry> stuck;
    // One entry is over the limit, but all 33 are running, so none may be dropped to reach it.
    for (int i = 1; i <= 33; ++i)
        stuck.push_back({ QStringLiteral("S%1").arg(i), quint64(i), true });
    EXPECT_TRUE(DeliveryRequestRules::requestsToPrune(stuck, isProtected).isEmpty());
}

} // namespace
} // namespace velmora
