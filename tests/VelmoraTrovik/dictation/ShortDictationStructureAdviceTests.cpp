/*
 * Drives the controller's parallel path through DeliveryRig: the raw text is pasted while a model
 * prepares a draft beside it, and the draft may later replace the archived text. The first and
 * last tests run a whole dictation, and the two between call beginParallelStructureAdvice and hand
 * its result to presentParallelStructureResult themselves. In each, the pipeline's answer is set
 * before the work begins, and the final outbox, toasts and view model are read after the rig has
 * settled or delivered.
 */
#include "ShortDictationControllerFixture.h"

#include "VelmoraTrovik/llm/StructureError.h"

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kSaid = QStringLiteral("meet at noon tomorrow");
// Differs from the spoken text only in the capital letter and the full stop, so exact comparison
// is what tells the draft from the raw text.
const QString kDraft = QStringLiteral("Meet at noon tomorrow.");
const QString kDraftReady = QStringLiteral("Pasted original; AI draft ready (apply from menu bar)");

// Only the text matters to these tests; the remaining fields are fixed filler.
StructureResult answerText(const QString& text)
{
    return StructureResult{
        text, QStringLiteral("clean_transcript"), QStringLiteral("qwen3:4b"), 900, std::nullopt, std::nullopt};
}

// With this action the first test sees the raw text pasted at once and the draft kept as advice.
StructureSettings besideThePaste()
{
    StructureSettings structure;
    structure.action = QStringLiteral("structureThenPaste");
    return structure;
}

} // namespace

TEST(ParallelStructureAdvice, RawPasteNeverWaitsForTheDraft)
{
    DeliveryRig rig(besideThePaste());
    rig.pipeline->answer = answerText(kDraft);
    // Set before the dictation starts, so the answer cannot arrive until the hold is fulfilled and
    // the checks in between see the model still at work.
    rig.pipeline->hold.emplace();
    rig.dictate(kSaid);
    rig.state().setSuppressAutomaticStopOutputHandling(true);
    const std::optional<DeliverySessionToken> claimed = rig.controller->claimHotKeyDelivery();
    // Returns while the hold is still unfulfilled. A flow that waited for the draft would never
    // get past this line.
    QCoro::waitFor(rig.controller->finishHotKeyFlow(claimed));
    drainEvents();

    // Delivered, journalled and archived while the model still works.
    EXPECT_TRUE(rig.trace.steps.contains(QStringLiteral("paste ") + kSaid));
    EXPECT_TRUE(rig.trace.steps.contains(QStringLiteral("terminal pasted")));
    // Must stop the test on failure, as the entries are indexed further down. At this point the
    // outbox holds the raw text alone.
    ASSERT_EQ(rig.outbox().entries.size(), 1u);
    // Quit and update restart wait for the draft too.
    EXPECT_TRUE(rig.vm().hasPendingShortDelivery());

    rig.pipeline->hold->fulfil(true);
    rig.settle();
    ASSERT_EQ(rig.outbox().entries.size(), 2u);
    // The draft goes out as a replacement under the first entry's id, so it takes the place of the
    // raw text instead of adding a second record.
    EXPECT_TRUE(rig.outbox().entries[1].replace);
    EXPECT_EQ(rig.outbox().entries[1].text, kDraft);
    EXPECT_EQ(rig.outbox().entries[1].entryID, rig.outbox().entries[0].entryID);
    EXPECT_EQ(rig.toastTexts().last(), kDraftReady);
    EXPECT_EQ(rig.vm().pendingStructuredAdvice(), kDraft);
    EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
}

TEST(ParallelStructureAdvice, StartNoticeThresholdAndDuration)
{
    struct Case {
        const char* name;
        QString provider;
        double cloudTimeout;
        double localTimeout;
        // With 10, the eight letters of "abcdefgh" fall short and the step is skipped; with 0 no
        // text is too short, so even "abc" is sent.
        qint64 skipBelow;
        QString text;
        std::optional<double> noticeSeconds; // none: no start notice
    };
    // The expected notice lasts the provider's time-out plus two seconds, but at least five: 20 +
    // 2 = 22, 30 + 2 = 32, and 2 + 2 = 4 is raised to 5. The last three rows give the two
    // time-outs different values, so using the wrong one would show.
    const std::vector<Case> cases{
        {"short text is skipped quietly", QStringLiteral("localHTTP"), 20, 20, 10, QStringLiteral("abcdefgh"),
            std::nullopt},
        {"no threshold notices every text", QStringLiteral("localHTTP"), 20, 20, 0, QStringLiteral("abc"), 22.0},
        {"cloud time-out plus two seconds", QStringLiteral("cloud"), 20, 60, 0, kSaid, 22.0},
        {"never shorter than five seconds", QStringLiteral("cloud"), 2, 60, 0, kSaid, 5.0},
        {"local time-out for any other provider", QStringLiteral("foundationModels"), 90, 30, 0, kSaid, 32.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StructureSettings structure = besideThePaste();
        structure.provider = c.provider;
        structure.skipBelow = c.skipBelow;
        // The two time-outs travel separately: the local one inside the structure settings, the
        // cloud one through its own setter once the rig exists.
        structure.timeoutSeconds = c.localTimeout;
        DeliveryRig rig(structure);
        rig.settings.setStructureCloudTimeoutSeconds(c.cloudTimeout);
        rig.pipeline->answer = answerText(c.text + QStringLiteral("."));

        auto advice = rig.controller->beginParallelStructureAdvice(
            c.text, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        rig.controller->presentParallelStructureResult(advice, QStringLiteral("entry-1"));
        rig.settle();

        if (c.noticeSeconds) {
            // The start notice comes first and the result second; differing texts rule out the
            // same notice shown twice.
            ASSERT_EQ(rig.trace.toasts.size(), 2u);
            EXPECT_EQ(rig.trace.toasts[0].seconds, *c.noticeSeconds);
            EXPECT_NE(rig.trace.toasts[0].text, rig.trace.toasts[1].text);
        } else {
            // Only the step's skip feedback, and no draft to archive.
            ASSERT_EQ(rig.trace.toasts.size(), 1u);
            EXPECT_EQ(rig.pipeline->runs, 0);
            EXPECT_TRUE(rig.outbox().entries.empty());
        }
        EXPECT_EQ(rig.trace.toasts.back().seconds, 2.0);
        EXPECT_EQ(rig.trace.toasts.back().text, rig.vm().lastStructureFeedback());
        EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
    }
}

TEST(ParallelStructureAdvice, ArchiveReplacementNeedsACheckedDraftAnEntryAndArchiving)
{
    struct Case {
        const char* name;
        // A Result rather than a plain answer, so that a row can also make the model call fail.
        Result<StructureResult> answer;
        std::optional<QString> entryID;
        std::optional<bool> archiveEnabled; // none: never stored
        bool replaced;
    };
    // Archiving counts as on when the switch was never stored, as the first row shows. Replacement
    // needs all three conditions, and each of the last four rows breaks one of them.
    const std::vector<Case> cases{
        {"checked draft", answerText(kDraft), QStringLiteral("entry-1"), std::nullopt, true},
        {"archiving switched on explicitly", answerText(kDraft), QStringLiteral("entry-1"), true, true},
        {"archiving switched off", answerText(kDraft), QStringLiteral("entry-1"), false, false},
        {"no archive entry", answerText(kDraft), std::nullopt, std::nullopt, false},
        {"draft rejected by the integrity check", answerText(QStringLiteral("REJECT this")), QStringLiteral("entry-1"),
            std::nullopt, false},
        {"model call failed", Result<StructureResult>(std::unexpected(Error(StructureError::http(500)))),
            QStringLiteral("entry-1"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryRig rig(besideThePaste());
        // The standard defaults outlive the rig, so the value is removed again below. That happens
        // after settling, while the work may still read it, and before the first ASSERT, which
        // would return early and leave the value to later tests.
        if (c.archiveEnabled)
            (void)UserDefaults::standard().set(QStringLiteral("shortRecordArchiveEnabled"), *c.archiveEnabled);
        rig.pipeline->answer = c.answer;
        auto advice = rig.controller->beginParallelStructureAdvice(
            kSaid, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        rig.controller->presentParallelStructureResult(advice, c.entryID);
        rig.settle();
        (void)UserDefaults::standard().remove(QStringLiteral("shortRecordArchiveEnabled"));

        ASSERT_EQ(rig.outbox().entries.size(), c.replaced ? 1u : 0u);
        if (c.replaced) {
            EXPECT_EQ(rig.outbox().entries[0].text, kDraft);
            EXPECT_EQ(rig.outbox().entries[0].entryID, QStringLiteral("entry-1"));
            EXPECT_EQ(rig.outbox().entries[0].kind, ShortRecordArchive::TextKind::aiStructured);
        }
        // The feedback is shown whatever happened to the archive.
        ASSERT_FALSE(rig.trace.toasts.empty());
        EXPECT_EQ(rig.trace.toasts.back().text, rig.vm().lastStructureFeedback());
    }
}

TEST(ParallelStructureAdvice, FlowThatEndsEarlyLeavesTheDraftUnpresented)
{
    DeliveryRig rig(besideThePaste());
    rig.pipeline->answer = answerText(kDraft);
    rig.dictate(kSaid);
    // Fires in the middle of the delivery, once the draft has been started. Advancing the
    // generation makes the running flow out of date, so it ends before it presents the result.
    rig.whileResolvingTarget = [&] { rig.controller->advanceHotKeyDeliveryGeneration(); };
    rig.stopAndDeliver();

    // Ending the flow withholds the archive replacement and the toast, not the model call, which
    // still runs once.
    EXPECT_EQ(rig.pipeline->runs, 1);
    EXPECT_TRUE(rig.outbox().entries.empty());
    EXPECT_FALSE(rig.toastTexts().contains(kDraftReady));
    // The step still left its draft and closed its work.
    EXPECT_EQ(rig.vm().pendingStructuredAdvice(), kDraft);
    EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
}
