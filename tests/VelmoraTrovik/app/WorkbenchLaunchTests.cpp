/*
 * Checks what appears after the application starts: the short dictation card over the idle panel,
 * the workbench, or nothing at a login launch. The fixture joins a router, settings and the tour
 * over one set of stored defaults; a test launches, presses a button on the card or reports a
 * dictation, and then reads the windows, the active step and the stored list of completed flows.
 * Presses and launches are followed by settle() before the results are read. A restart replaces
 * the tour but keeps the router and the defaults, so a choice that outlasts it was stored.
 */
#include "WindowRouterTestSupport.h"

#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/app/WorkbenchLaunch.h"
#include "VelmoraTrovik/designkit/VLCoachmarkCard.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// A router over fresh defaults with the workbench's tour bound to it, as the
// application builds them; the panel is idle until a test says otherwise.
struct LaunchFixture : RouterFixture {
    LaunchFixture()
    {
        // Fixed because the card's words are compared literally: with "Fn" stored and the toggle
        // mode, the expected sentence names Right Ctrl and says to press again to stop.
        settings.setAppLanguageRaw("en");
        settings.setRecordingShortcutStorage("Fn");
        settings.setRecordingTriggerModeStorage("toggle");
        // The two providers read the members when they are called, so a test can change active or
        // eligible after the router is made.
        routerContent.shortPanelActivityProvider = [this] { return active; };
        routerContent.shortDictationOnboardingEligibilityProvider = [this] { return eligible; };
        routerContent.longSessionWindowFactory = [](LongSessionDisplayMode) { return new QWidget; };
        makeRouter();
        // The usage guide is behind this user unless a test says otherwise.
        EXPECT_TRUE(defaults->set(LongSessionCoachmarks::usageGuideIntroSeenKey(), true));
        // Comes after makeRouter(), since the tour's services are built from the router.
        restart();
    }

    // A new process: a fresh tour over the same stored defaults.
    void restart()
    {
        coachmarks
            = std::make_shared<LongSessionCoachmarks>(settings, WorkbenchLaunch::coachmarkServices(*router));
    }

    void launch(bool atLogin)
    {
        WorkbenchLaunch::openAfterLaunch(atLogin, *router, coachmarks, nullptr);
        settle();
    }

    VLCoachmarkCard* card() const
    {
        // The card is looked up afresh each time, because its window comes and goes; null means
        // there is no window or no card in it.
        QWidget* window = router->shortDictationOnboardingWindow();
        return window ? window->findChild<VLCoachmarkCard*>() : nullptr;
    }
    QStringList cardTexts() const
    {
        QStringList texts;
        if (VLCoachmarkCard* c = card()) {
            // Labels come first in the order Qt finds them; the button texts are added by hand
            // because a QPushButton is not a QLabel. Without a card the list is empty.
            for (const QLabel* label : c->findChildren<QLabel*>())
                texts.append(label->text());
            texts.append(c->skipButton()->text());
            texts.append(c->nextButton()->text());
        }
        return texts;
    }
    QString completed() const
    {
        // An absent value reads as an empty string, which stands for no flow completed.
        return defaults->string(LongSessionCoachmarks::completedCoachmarkFlowsKey()).value_or(QString());
    }

    bool workbenchShown() const
    {
        // The window can exist while hidden, so its visibility is checked as well as the pointer.
        return router->longSessionWindow() && router->longSessionWindow()->isVisible();
    }
    bool cardShown() const
    {
        return router->shortDictationOnboardingWindow()
            && router->shortDictationOnboardingWindow()->isVisible();
    }

    // Opened on the base fixture's defaults, which are built before the members here, so settings
    // and tour share one store.
    AppSettings settings { *defaults };
    std::shared_ptr<LongSessionCoachmarks> coachmarks;
    bool active = false;
    bool eligible = true;
};

} // namespace

TEST(WorkbenchLaunch, FirstManualLaunchShowsTheShortDictationCardAboveTheIdlePanel)
{
    LaunchFixture f;
    f.launch(false);
    EXPECT_TRUE(f.router->isShortDictationOnboardingPresented());
    EXPECT_TRUE(f.router->isMainPanelVisible());
    ASSERT_NE(f.card(), nullptr);
    EXPECT_TRUE(f.router->shortDictationOnboardingWindow()->isVisible());
    EXPECT_EQ(f.cardTexts(),
        (QStringList { "Short dictation", "Press Right Ctrl to start and again to stop. The text is copied.",
            "Skip", "Next" }));
    EXPECT_EQ(f.coachmarks->activeCoachmark(), LongSessionCoachmark::shortDictation);
    // The card shows in place of the workbench window.
    EXPECT_FALSE(f.workbenchShown());
}

TEST(WorkbenchLaunch, NextOnTheFirstCardLeadsIntoTheWorkbenchAndSkipDoesNot)
{
    // With the usage guide still ahead the workbench opens on the guide,
    // and the home flow waits for it instead of lying over it.
    for (const bool guideSeen : { true, false }) {
        LaunchFixture f;
        // The tour was built by the constructor, so this flag has to take effect on a tour that
        // already exists.
        ASSERT_TRUE(f.defaults->set(LongSessionCoachmarks::usageGuideIntroSeenKey(), guideSeen));
        f.launch(false);
        ASSERT_NE(f.card(), nullptr);
        f.card()->nextButton()->click();
        f.settle();
        EXPECT_FALSE(f.cardShown());
        EXPECT_EQ(f.coachmarks->activeCoachmark(),
            guideSeen ? std::optional(LongSessionCoachmark::longRecording) : std::nullopt);
        // True just when the guide is still ahead: the home flow is held back rather than dropped,
        // which is why no step is active in that case.
        EXPECT_EQ(f.coachmarks->shouldShowHomeCoachmarksAfterGuide(), !guideSeen);
        EXPECT_TRUE(f.workbenchShown()) << "the tour goes on in the workbench, guide seen " << guideSeen;
    }
    {
        LaunchFixture f;
        f.launch(false);
        ASSERT_NE(f.card(), nullptr);
        f.card()->skipButton()->click();
        f.settle();
        EXPECT_FALSE(f.workbenchShown());
        // A later step of the tour no longer opens the window.
        f.coachmarks->presentCoachmarkFlow(CoachmarkFlow::homeActions, true, LongSessionCoachmark::longRecording);
        f.settle();
        EXPECT_FALSE(f.workbenchShown());
    }
}

TEST(WorkbenchLaunch, LaterManualStartsAndReopeningShowTheWorkbenchOnItsHomePage)
{
    LaunchFixture f;
    f.launch(false);
    ASSERT_NE(f.card(), nullptr);
    f.card()->skipButton()->click();
    f.settle();

    // The skip above was stored, so the new tour has no card to show and the launch goes on to the
    // workbench.
    f.restart();
    WorkbenchNavigation navigation;
    // Starts from another page with the history open, so that the return to the home page can be
    // seen.
    navigation.setPage(WorkbenchPage::workspace);
    navigation.setShowingHistory(true);
    WorkbenchLaunch::openAfterLaunch(false, *f.router, f.coachmarks, &navigation);
    f.settle();
    EXPECT_TRUE(f.workbenchShown());
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
    EXPECT_FALSE(navigation.showingHistory());
    // The home page shows, not the settings.
    EXPECT_FALSE(f.router->settingsOverlayRequest().has_value());
    EXPECT_FALSE(f.cardShown());

    // Hidden, and moved off the home page again, so that reopen() has both to undo. It is given no
    // tour here.
    f.router->longSessionWindow()->hide();
    navigation.setPage(WorkbenchPage::recordingConfirmation);
    navigation.setShowingHistory(true);
    NotificationCenter notifications;
    WorkbenchLaunch::reopen(*f.router, nullptr, &navigation, notifications);
    EXPECT_TRUE(f.workbenchShown());
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
    EXPECT_FALSE(navigation.showingHistory());
    EXPECT_FALSE(f.router->settingsOverlayRequest().has_value());
}

TEST(WorkbenchLaunch, TheCardNeverCoversTheSettingsWindowAndReturnsWithThePanel)
{
    LaunchFixture f;
    f.launch(false);
    ASSERT_TRUE(f.cardShown());

    f.router->showSettingsWindow();
    f.settle();
    // The settings show inside the workbench window, so asking for them opens it and takes both
    // the card and the panel away.
    EXPECT_TRUE(f.workbenchShown());
    EXPECT_FALSE(f.cardShown());
    EXPECT_FALSE(f.router->isMainPanelVisible());
    EXPECT_EQ(f.coachmarks->activeCoachmark(), LongSessionCoachmark::shortDictation) << "the step stays open";

    // The panel shown while the settings window is still up brings no card.
    f.router->showMainWindow(false);
    f.settle();
    EXPECT_FALSE(f.cardShown());

    // With the workbench out of the way, showing the panel again brings back the card for the step
    // that stayed open.
    f.router->longSessionWindow()->hide();
    f.router->showMainWindow(false);
    f.settle();
    EXPECT_TRUE(f.cardShown());
    EXPECT_TRUE(f.router->isShortDictationOnboardingPresented());
}

TEST(WorkbenchLaunch, LoginLaunchShowsNothing)
{
    LaunchFixture f;
    f.launch(true);
    EXPECT_FALSE(f.router->isShortDictationOnboardingPresented());
    EXPECT_FALSE(f.router->isMainPanelVisible());
    // The tour has not begun either, so the card is still due at a later manual launch.
    EXPECT_FALSE(f.coachmarks->activeCoachmark());
}

TEST(WorkbenchLaunch, SkipIsRememberedAcrossLaunches)
{
    LaunchFixture f;
    f.launch(false);
    ASSERT_NE(f.card(), nullptr);
    f.card()->skipButton()->click();
    f.settle();
    EXPECT_FALSE(f.router->isShortDictationOnboardingPresented());
    EXPECT_FALSE(f.router->isMainPanelVisible());
    // Skipping the first card completes the whole home flow, not just this one step.
    EXPECT_EQ(f.completed(), "homeActions");

    f.restart();
    f.launch(false);
    EXPECT_FALSE(f.router->isShortDictationOnboardingPresented());
    EXPECT_FALSE(f.router->isMainPanelVisible());
    // Stronger than a visibility check: not even a hidden card window is left.
    EXPECT_EQ(f.router->shortDictationOnboardingWindow(), nullptr);
}

TEST(WorkbenchLaunch, NextMovesOnToTheWorkbenchsRecordCard)
{
    LaunchFixture f;
    f.launch(false);
    ASSERT_NE(f.card(), nullptr);
    f.card()->nextButton()->click();
    f.settle();
    EXPECT_FALSE(f.router->isShortDictationOnboardingPresented());
    EXPECT_FALSE(f.router->isMainPanelVisible());
    EXPECT_EQ(f.coachmarks->activeCoachmark(), LongSessionCoachmark::longRecording);
    // Next moves to another step of the same flow, so nothing is written as completed yet, unlike
    // after a skip.
    EXPECT_EQ(f.completed(), "") << "the flow goes on in the workbench";
}

TEST(WorkbenchLaunch, ADictationTriedDuringTheCardEndsTheStep)
{
    struct Case {
        SessionStatus end;
        std::optional<LongSessionCoachmark> active;
        QString completed;
    };
    // A normal end moves on (after a short pause); an error counts as skip.
    const Case cases[] = {
        { SessionStatus::stopped, LongSessionCoachmark::longRecording, "" },
        { SessionStatus::error, std::nullopt, "homeActions" },
    };
    for (const Case& c : cases) {
        LaunchFixture f;
        f.launch(false);
        ASSERT_TRUE(f.router->isShortDictationOnboardingPresented());
        // Set before the router is told, so the providers already describe a running dictation
        // when the status arrives.
        f.eligible = false;
        f.active = true;
        f.router->shortDictationOnboardingSessionDidChange(SessionStatus::active);
        // Checked without settling: the card must be gone by the time the call returns.
        EXPECT_FALSE(f.router->isShortDictationOnboardingPresented());
        f.active = false;
        f.router->shortDictationOnboardingSessionDidChange(c.end);
        // Moves the fixture's time past the pause that follows a normal end; the error case runs
        // through the same steps.
        f.advance(1);
        f.settle();
        EXPECT_EQ(f.coachmarks->activeCoachmark(), c.active);
        EXPECT_EQ(f.completed(), c.completed);
    }
}
