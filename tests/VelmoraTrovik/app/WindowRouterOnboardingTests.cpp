/*
 * Exercises the onboarding step for short dictation, from showing its card to exactly one of the
 * skip and next callbacks, or to neither when the panel is closed. The fixture's flags stand for
 * the panel's state, and session reports are passed to the router by hand. An idle panel gets the
 * card at once; a running dictation hides it or holds it back, and the end of that dictation then
 * completes the step. Time comes from the fake clock, while work left for the next event loop turn
 * needs settle().
 */
#include "GeometryPrinters.h"
#include "WindowRouterTestSupport.h"

#include "VelmoraTrovik/designkit/VLCoachmarkCard.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The panel's state as the two providers report it.
struct OnboardingFixture : RouterFixture {
    // The base constructor has already built a router without these providers, so another is made
    // once they are set. The lambdas read the fields at each call, so a test can flip a flag later
    // without a new router.
    OnboardingFixture()
    {
        routerContent.shortPanelActivityProvider = [this] { return active; };
        routerContent.shortDictationOnboardingEligibilityProvider = [this] { return eligible; };
        makeRouter();
    }

    // Settles before returning, so a caller sees the state after the queued work has run, not the
    // moment right after the request.
    void start()
    {
        router->showShortDictationOnboarding(
            "Try it", "Hold the shortcut and speak.", "Skip", "Next", AppLanguage::en,
            [this] { calls.push_back("skip"); }, [this] { calls.push_back("next"); });
        settle();
    }
    // Looked up afresh at each call because the router drops the window when the step ends or a
    // dictation starts; null then.
    VLCoachmarkCard* card() const
    {
        QWidget* window = router->shortDictationOnboardingWindow();
        return window ? window->findChild<VLCoachmarkCard*>() : nullptr;
    }

    bool active = false;
    bool eligible = true;
    // Callback names in the order they ran; comparing the whole list also catches a second call.
    QStringList calls;
};

} // namespace

// No showMainWindow call comes first: presenting the step brings up the panel as well. The card's
// x is 570 + 150 - 190 = 530 and its y 750 - 8 - 224 = 518.
TEST(WindowRouterOnboardingTest, CardShowsAboveTheIdlePanel)
{
    OnboardingFixture f;
    f.start();
    EXPECT_TRUE(f.router->isShortDictationOnboardingPresented());
    EXPECT_TRUE(f.router->isMainPanelVisible());
    QWidget* window = f.router->shortDictationOnboardingWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // Panel at 570, 750: card 380 × 224 centred over it, 8 above.
    EXPECT_EQ(window->geometry(), QRect(530, 518, 380, 224));
}

TEST(WindowRouterOnboardingTest, NextButtonClosesCardAndIdlePanelAndCallsNextOnce)
{
    OnboardingFixture f;
    f.start();
    ASSERT_NE(f.card(), nullptr);
    f.card()->nextButton()->click();
    f.settle();
    EXPECT_EQ(f.calls, QStringList { "next" });
    EXPECT_FALSE(f.router->isShortDictationOnboardingPresented());
    EXPECT_FALSE(f.router->isMainPanelVisible());
    EXPECT_EQ(f.router->shortDictationOnboardingWindow(), nullptr);

    // A stopped report can complete a waiting step after 0.18 s. The step is already over here, so
    // a full second must pass without another call.
    f.router->shortDictationOnboardingSessionDidChange(SessionStatus::stopped);
    f.advance(1);
    EXPECT_EQ(f.calls, QStringList { "next" });
}

TEST(WindowRouterOnboardingTest, SkipButtonCallsSkip)
{
    OnboardingFixture f;
    f.start();
    f.card()->skipButton()->click();
    EXPECT_EQ(f.calls, QStringList { "skip" });
}

// The way the dictation ends decides the callback: stopped and idle lead to next, an error to
// skip. Only stopped waits, for 0.18 s; the other two must have called back by the time the report
// returns.
TEST(WindowRouterOnboardingTest, DictationRunningAtStartCompletesTheStepWhenItEnds)
{
    struct Case {
        SessionStatus end;
        double after;
        QStringList expected;
    };
    for (const Case& c : { Case { SessionStatus::stopped, 0.18, { "next" } },
             Case { SessionStatus::error, 0, { "skip" } }, Case { SessionStatus::idle, 0, { "next" } } }) {
        SCOPED_TRACE(toString(c.end).toStdString());
        OnboardingFixture f;
        // Active and not eligible: the router keeps the callbacks but shows no card, so the step
        // is pending without being presented.
        f.active = true;
        f.eligible = false;
        f.start();
        EXPECT_FALSE(f.router->isShortDictationOnboardingPresented());
        EXPECT_EQ(f.router->shortDictationOnboardingWindow(), nullptr);

        // Still running: nothing yet.
        f.router->shortDictationOnboardingSessionDidChange(SessionStatus::active);
        // The flag drops before the report, so the provider and the reported status agree when the
        // router handles it.
        f.active = false;
        f.router->shortDictationOnboardingSessionDidChange(c.end);
        if (c.after > 0) {
            // Brackets the delay: nothing at 0.175 s, the call by 0.185 s.
            f.advance(c.after - 0.005);
            EXPECT_TRUE(f.calls.isEmpty());
            f.advance(0.01);
        }
        EXPECT_EQ(f.calls, c.expected);
        // Reporting the same end again must find no callbacks left to run.
        f.router->shortDictationOnboardingSessionDidChange(c.end);
        f.advance(1);
        EXPECT_EQ(f.calls, c.expected);
    }
}

// Neither active nor eligible: there is no dictation to wait for and no card to show, so the step
// completes by itself. It does so after showShortDictationOnboarding has returned, so the callback
// never runs inside the caller's own call. start() is not used because it settles and would hide
// that gap.
TEST(WindowRouterOnboardingTest, PanelShowingAFinishedDictationAdvancesOnTheNextTurn)
{
    OnboardingFixture f;
    f.eligible = false;
    f.router->showShortDictationOnboarding(
        "t", "m", "s", "n", AppLanguage::en, [&] { f.calls.push_back("skip"); },
        [&] { f.calls.push_back("next"); });
    EXPECT_TRUE(f.calls.isEmpty());
    f.settle();
    EXPECT_EQ(f.calls, QStringList { "next" });
    EXPECT_FALSE(f.router->isShortDictationOnboardingPresented());
    EXPECT_FALSE(f.router->isMainPanelVisible());
}

// Starting a dictation takes the card away but keeps the callbacks, so its end still completes the
// step.
TEST(WindowRouterOnboardingTest, DictationStartedWhileTheCardShowsHidesItAndCompletesLater)
{
    OnboardingFixture f;
    f.start();
    f.active = true;
    f.eligible = false;
    f.router->shortDictationOnboardingSessionDidChange(SessionStatus::active);
    EXPECT_FALSE(f.router->isShortDictationOnboardingPresented());
    EXPECT_EQ(f.router->shortDictationOnboardingWindow(), nullptr);
    EXPECT_TRUE(f.calls.isEmpty());

    f.active = false;
    f.router->shortDictationOnboardingSessionDidChange(SessionStatus::stopped);
    f.advance(0.18);
    EXPECT_EQ(f.calls, QStringList { "next" });
}

// Unlike a dictation that starts, closing the panel drops the callbacks too, so a later stopped
// report runs neither.
TEST(WindowRouterOnboardingTest, ClosingThePanelRemovesTheCardAndForgetsItsCallbacks)
{
    OnboardingFixture f;
    f.start();
    f.router->closeMainWindow();
    EXPECT_FALSE(f.router->isShortDictationOnboardingPresented());
    EXPECT_EQ(f.router->shortDictationOnboardingWindow(), nullptr);
    f.router->shortDictationOnboardingSessionDidChange(SessionStatus::stopped);
    f.advance(1);
    EXPECT_TRUE(f.calls.isEmpty());
}

// The flag does not depend on a window: without a panel the step counts as presented although no
// card exists, and an explicit dismissal has to clear it.
TEST(WindowRouterOnboardingTest, WithoutAPanelTheFlagIsSetUntilDismissed)
{
    OnboardingFixture f;
    f.routerContent.mainPanelFactory = nullptr;
    f.makeRouter();
    f.start();
    EXPECT_TRUE(f.router->isShortDictationOnboardingPresented());
    EXPECT_EQ(f.router->shortDictationOnboardingWindow(), nullptr);
    f.router->dismissShortDictationOnboarding(true, true);
    EXPECT_FALSE(f.router->isShortDictationOnboardingPresented());
}

TEST(WindowRouterOnboardingTest, CardNearTheTopGoesBelowThePanel)
{
    OnboardingFixture f;
    f.start();
    // Dragged near the top while a dictation runs, so the position holds.
    f.active = true;
    f.panel()->move(570, 100);
    f.advance(0.2);
    f.router->showMainWindow(false);
    f.settle();
    // Checked first, because a panel that had snapped back to 570, 750 would make the card's
    // position below meaningless. There is no room above y 100, so the card goes to 100 + 72 + 8 =
    // 180.
    ASSERT_EQ(f.panel()->geometry().topLeft(), QPoint(570, 100));
    EXPECT_EQ(f.router->shortDictationOnboardingWindow()->geometry().topLeft(), QPoint(530, 180));
}

TEST(WindowRouterOnboardingTest, CardTakesTheAppearanceTheUserChoseForThePanel)
{
    // Both choices run, so at least one differs from whatever appearance the platform would give
    // by default.
    for (const char* choice : { "dark", "light" }) {
        OnboardingFixture f;
        AppSettings settings(*f.defaults);
        settings.setAppThemePreferenceStorage(QString::fromLatin1(choice));
        const VLAppearance expected
            = QLatin1String(choice) == "dark" ? VLAppearance::dark : VLAppearance::light;
        // Like the application's panel, the content sets its window's
        // appearance one turn after it is shown.
        f.routerContent.mainPanelFactory
            = [&settings] { return new VelmoraThemedRoot(settings, new QWidget); };
        f.makeRouter();
        // The settling inside start() gives the panel the turn it needs to take on the chosen
        // appearance.
        f.start();
        ASSERT_NE(f.card(), nullptr);
        EXPECT_EQ(VLAppKitTheme::effectiveAppearance(f.panel()), expected) << choice;
        EXPECT_EQ(VLAppKitTheme::effectiveAppearance(f.card()), expected) << choice;
        // The settings are declared after the fixture and so are destroyed before it, while the
        // router was given a factory that refers to them. Resetting the router here ends it while
        // they still exist.
        f.router.reset();
    }
}
