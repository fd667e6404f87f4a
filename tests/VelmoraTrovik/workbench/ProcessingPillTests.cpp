/*
 * Checks the processing pill on two levels. The rule tests call plain functions that turn progress
 * counts, running work and a finished outcome into the pill's text, symbol and tint. The view
 * tests drive the structure and insight owners of a shown workbench, settle after the changes, and
 * then read the outcome field, the pill's model and its overlay slot. Timing runs on the fixture's
 * clock, which the last test moves forward by hand.
 */
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/workbench/LongSessionProcessingPill.h"

#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include <gtest/gtest.h>
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionStructureDrive.h"

namespace velmora::test {

namespace {

namespace Rules = LongSessionProcessingPillRules;
using Outcome = LongSessionWorkbenchState::ProcessingPillOutcome;
using Tint = ProcessingPillModel::Tint;

TEST(ProcessingPillRules, ThePercentIsClampedAndRoundedAndNeedsATotal)
{
    struct Case {
        int current;
        int total;
        QString text;
        std::optional<int> percent;
    };
    // The percent is 100 * current / total, rounded and held within 0 to 100: 7 of 5 is 140 and
    // becomes 100, -4 of 5 becomes 0, and 2 of 3 is 66.7 and becomes 67. With a total of zero or
    // less there is no percent, and the text is the bare label.
    const Case cases[] = {
        { 3, 0, "Structuring", std::nullopt },
        { 3, -2, "Structuring", std::nullopt },
        { 7, 5, "Structuring · 100%", 100 },
        { 0, 5, "Structuring · 0%", 0 },
        { -4, 5, "Structuring · 0%", 0 },
        { 1, 3, "Structuring · 33%", 33 },
        { 2, 3, "Structuring · 67%", 67 },
        { 1, 8, "Structuring · 13%", 13 }, // 12.5 rounds away from zero
        { 1, 1, "Structuring · 100%", 100 },
        { 0, 1, "Structuring · 0%", 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rules::progressText(QStringLiteral("Structuring"), c.current, c.total), c.text)
            << c.current << "/" << c.total;
        EXPECT_EQ(Rules::completionPercent(c.current, c.total), c.percent) << c.current << "/" << c.total;
    }
    EXPECT_EQ(Rules::completionPercent(5, 0), std::nullopt);
    EXPECT_EQ(Rules::completionPercent(5, 4), 100);
}

TEST(ProcessingPillRules, AnOutcomeWinsOverWorkAndStructuringOverExtraction)
{
    // Both jobs are running here, structuring at 1 of 3 and extraction at 1 of 2. The expected 33%
    // rather than 50% shows which one the pill reports.
    const Rules::Work both { StructureUIPhase::running, 1, 3, true, 1, 2 };
    const Rules::Work extracting { StructureUIPhase::idle, 0, 0, true, 1, 2 };
    // No work and no outcome gives no model at all, so there is no pill to show.
    const Rules::Work idle {};
    struct Case {
        const char* name;
        std::optional<Outcome> outcome;
        Rules::Work work;
        AppLanguage language;
        std::optional<ProcessingPillModel> model;
    };
    const QString done = QStringLiteral("checkmark.circle.fill");
    const QString failed = QStringLiteral("xmark.circle.fill");
    const Case cases[] = {
        { "both run", std::nullopt, both, AppLanguage::en,
            ProcessingPillModel { "Structuring · 33%", std::nullopt, Tint::none, true } },
        { "extraction", std::nullopt, extracting, AppLanguage::zhCN,
            ProcessingPillModel { "提炼中 · 50%", std::nullopt, Tint::none, true } },
        { "extraction, Traditional", std::nullopt, extracting, AppLanguage::zhTW,
            ProcessingPillModel { "提煉中 · 50%", std::nullopt, Tint::none, true } },
        { "nothing", std::nullopt, idle, AppLanguage::en, std::nullopt },
        { "insight done over work", Outcome::insightDone, both, AppLanguage::en,
            ProcessingPillModel { "Insights ready", done, Tint::success, false } },
        { "insight failed", Outcome::insightFailed, idle, AppLanguage::en,
            ProcessingPillModel { "Extraction failed", failed, Tint::danger, false } },
        { "structure done", Outcome::structureDone, idle, AppLanguage::zhTW,
            ProcessingPillModel { "整理完成", done, Tint::success, false } },
        { "structure failed", Outcome::structureFailed, idle, AppLanguage::zhTW,
            ProcessingPillModel { "整理失敗", failed, Tint::danger, false } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rules::model(c.outcome, c.work, c.language), c.model) << c.name;
}

TEST_F(WorkbenchViewTest, thePillFollowsTheWorkOffTheDocumentPageAndItsPressGoesBack)
{
    shownView();
    LongSessionProcessingPill* pill = view->processingPill();
    ASSERT_NE(pill, nullptr);
    navigation.setPage(WorkbenchPage::home);
    // One of three steps done, which the pill must show as 33%.
    test::driveStructure(viewModel.structure(), StructureUIPhase::running, QString(), 1, 3);
    settle();
    ASSERT_TRUE(pill->model());
    EXPECT_EQ(pill->model()->text, QStringLiteral("Structuring · 33%"));
    EXPECT_TRUE(pill->isVisibleTo(view.get()));
    EXPECT_TRUE(view->overlaySlot(LongSessionWorkbenchPredicates::Overlay::processingPill)->isVisibleTo(view.get()));
    // The document page shows no pill: it fades out.
    QWidget* layer = view->overlaySlot(LongSessionWorkbenchPredicates::Overlay::processingPill);
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    EXPECT_FALSE(pill->model());
    // The model is gone at once, but the layer stays visible until its fade ends, so only the
    // layer is waited for.
    ASSERT_TRUE(waitUntil([&] { return !layer->isVisibleTo(view.get()); }));
    navigation.setPage(WorkbenchPage::home);
    test::driveStructure(viewModel.structure(), StructureUIPhase::failed);
    settle();
    ASSERT_EQ(fields().processingPillOutcome, Outcome::structureFailed);
    EXPECT_EQ(pill->model()->text, QStringLiteral("Structure failed"));

    // A press on the failure opens the record and removes the failure.
    navigation.setShowingHistory(true);
    pill->click();
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_FALSE(navigation.showingHistory());
    EXPECT_FALSE(fields().processingPillOutcome);
    // Going back to the home page proves that the failure was removed and not just hidden by the
    // document page.
    navigation.setPage(WorkbenchPage::home);
    settle();
    EXPECT_FALSE(pill->model());
    EXPECT_TRUE(waitUntil([&] { return !layer->isVisibleTo(view.get()); }));
}

TEST_F(WorkbenchViewTest, aSecondOutcomeRestartsTheSuccessCount)
{
    shownView();
    navigation.setPage(WorkbenchPage::home);
    // An insight run pauses: still armed, nothing shown.
    test::owners(viewModel).insights().roundStarted();
    test::owners(viewModel).insights().roundsResumed();
    settle();
    test::owners(viewModel).insights().roundEnded();
    test::owners(viewModel).insights().roundsPausedForMemory();
    settle();
    // Running is settled before completed, so the view meets the two phases as separate steps.
    test::driveStructure(viewModel.structure(), StructureUIPhase::running);
    settle();
    test::driveStructure(viewModel.structure(), StructureUIPhase::completed);
    settle();
    ASSERT_EQ(fields().processingPillOutcome, Outcome::structureDone);
    // 2.0 of the first outcome's 2.5 seconds are used up, leaving 0.5.
    clock.advance(std::chrono::milliseconds(2000));
    settle();
    // The paused insights complete within the count: their success gets
    // its own 2.5 seconds.
    test::owners(viewModel).insights().roundsCompletedForFinalRun();
    settle();
    ASSERT_EQ(fields().processingPillOutcome, Outcome::insightDone);
    // Now 3.0 seconds after the first outcome, past its limit of 2.5, but only 1.0 after the
    // second. If the old count were still running, it would have removed the new outcome here.
    clock.advance(std::chrono::milliseconds(1000));
    settle();
    EXPECT_EQ(fields().processingPillOutcome, Outcome::insightDone) << "the first count no longer runs";
    // 2.4 seconds into the second count, just short of its end.
    clock.advance(std::chrono::milliseconds(1400));
    settle();
    EXPECT_EQ(fields().processingPillOutcome, Outcome::insightDone);
    // 2.6 seconds in, so the count has ended and both the outcome and the pill's model must be
    // gone.
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_FALSE(fields().processingPillOutcome);
    EXPECT_FALSE(view->processingPill()->model());
}

} // namespace
} // namespace velmora::test
