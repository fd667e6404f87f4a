/*
 * Checks how the window and the usage guide work together, with a real guide overlay placed over
 * the home page. The fixture hands the window a set of callbacks, and guide progress lives in the
 * test's user defaults, so the window, the overlay and the assertions all read the same values.
 * Loading the history lets the guide appear. From there the tests click its buttons by object name
 * and watch the page block, the tour and the startup notice.
 */
#include "HomePageFixture.h"

#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/workbench/home/HomeUsageHelp.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <QPushButton>

#include <utility>

namespace velmora::test {
namespace {

// The window hosts the guide over its home page: "Later" keeps the tour
// that follows the guide, "Show how to use Velmora" drops a coachmark and
// shows the guide from its first step, and finishing it keeps that tour as
// "Later" does.
class HomeUsageGuideHost : public HomePageFixture {
protected:
    // The callbacks are put in place before makeView, so that the view is built with them.
    HomeUsageGuideHost()
    {
        completeDependencies = [this](LongSessionWorkbenchView::Dependencies& d) {
            UserDefaults* defaults = &settings->defaults();
            // A new UsageGuideStorage is made on each call. It holds nothing the test relies on
            // between calls, since the progress itself is kept in the defaults.
            d.usageGuideIntroSeen = [defaults] { return UsageGuideStorage(*defaults).introSeen(); };
            d.reopenUsageGuide = [defaults] { UsageGuideStorage(*defaults).reopen(); };
            d.dismissShortDictationOnboarding = [this] { ++dismissals; };
            d.takeStartupNotice = [this]() -> std::optional<LongSessionStartupNotice> {
                ++noticesTaken;
                // The exchange hands the notice over and leaves nothing behind, so a second call
                // returns std::nullopt.
                return std::exchange(startupNotice, std::nullopt);
            };
            d.makeUsageGuide = [this, defaults](QWidget* layer, std::function<void(bool)> closed) -> QWidget* {
                UsageGuideOverlay::Dependencies guide;
                guide.step = [defaults] { return UsageGuideStorage(*defaults).step(); };
                guide.setStep = [defaults](qint64 step) { UsageGuideStorage(*defaults).setStep(step); };
                guide.language = AppLanguage::en;
                guide.settings = settings.get();
                // Putting off and finishing both mark the intro as seen and differ only in the
                // flag passed to closed. The mark is written first, so code run by closed already
                // finds it set.
                guide.onLater = [defaults, closed] {
                    UsageGuideStorage(*defaults).setIntroSeen(true);
                    closed(false);
                };
                guide.onFinish = [defaults, closed] {
                    UsageGuideStorage(*defaults).setIntroSeen(true);
                    closed(true);
                };
                // The layer becomes the parent and thereby the owner of the overlay.
                return new UsageGuideOverlay(std::move(guide), layer);
            };
        };
        view = makeView(AppLanguage::en);
    }

    // Overlays hidden inside the view are passed over, so a closed guide that is still a child
    // does not count. The result is null when none is showing.
    UsageGuideOverlay* guide() const
    {
        UsageGuideOverlay* found = nullptr;
        for (UsageGuideOverlay* overlay : view->findChildren<UsageGuideOverlay*>())
            found = overlay->isVisibleTo(view.get()) ? overlay : found;
        return found;
    }
    // Needs a guide on screen, because guide() is dereferenced without a test. Call it after a
    // wait has found one.
    QPushButton* button(const QString& name) const
    {
        for (QPushButton* b : guide()->buttons())
            if (b->objectName() == name)
                return b;
        return nullptr;
    }

    int dismissals = 0;
    std::optional<LongSessionStartupNotice> startupNotice;
    int noticesTaken = 0;
};

TEST_F(HomeUsageGuideHost, LaterRestartAndFinish)
{
    showView();
    test::owners(viewModel).history().reloadAsked();
    // The guide does not have to be there right after the reload is asked for, so each try settles
    // the view before looking. The message prints the conditions that tell why it stayed away.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return guide() != nullptr;
    })) << view->findChildren<UsageGuideOverlay*>().size()
        << " blocked " << view->isPageBlocked() << " loaded "
        << viewModel.history().historyBrowsing().hasFinishedInitialHistoryLoad << " seen "
        << UsageGuideStorage(settings->defaults()).introSeen();
    EXPECT_TRUE(view->isPageBlocked());
    tour->setShouldShowHomeCoachmarksAfterGuide(true);
    button(QStringLiteral("usageGuide.first"))->click();
    settle();
    EXPECT_TRUE(UsageGuideStorage(settings->defaults()).introSeen());
    EXPECT_FALSE(view->isPageBlocked());
    EXPECT_TRUE(tour->shouldShowHomeCoachmarksAfterGuide());

    // Sets up what a restart has to undo: a coachmark on show and a guide left at step 3.
    // Reopening without a reset would show 3 instead of the 0 expected below.
    tour->setActiveCoachmark(LongSessionCoachmark::longRecording, QStringLiteral("test"));
    UsageGuideStorage(settings->defaults()).setStep(3);
    auto* help = view->findChild<HomeUsageHelp*>();
    ASSERT_NE(help, nullptr);
    help->toggleHelp();
    ASSERT_NE(help->popover(), nullptr);
    auto* restart = help->popover()->findChild<QPushButton*>(QStringLiteral("homeUsageHelp.restartGuide"));
    ASSERT_NE(restart, nullptr);
    restart->click();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return guide() != nullptr;
    }));
    EXPECT_EQ(tour->activeCoachmark(), std::nullopt);
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(view->state().fields().homeHelpPresented);
    // The overlay's own step is read here, so this shows where the visible guide starts and not
    // just what is stored.
    EXPECT_EQ(guide()->rawStep(), 0);

    // Four clicks take the guide from step 0 to step 4, and the fifth one below, made on step 4,
    // finishes it. The button is looked up anew for each click.
    for (int step = 0; step < 4; ++step)
        button(QStringLiteral("usageGuide.primary"))->click();
    EXPECT_EQ(UsageGuideStorage(settings->defaults()).step(), 4);
    button(QStringLiteral("usageGuide.primary"))->click();
    settle();
    EXPECT_TRUE(UsageGuideStorage(settings->defaults()).introSeen());
    EXPECT_TRUE(tour->shouldShowHomeCoachmarksAfterGuide());
    EXPECT_FALSE(view->isPageBlocked());
}

// A settings file set aside at the start is handed to the window's alerts
// once the first-launch guide has been put off, not under it, and once.
TEST_F(HomeUsageGuideHost, TheNoticeOfASettingsFileSetAsideWaitsForTheGuide)
{
    const QString kept = QStringLiteral("/home/someone/.config/Velmora/defaults.json.corrupt-20270103T154900123Z");
    const LongSessionStartupNotice notice { LocalizedMessage::of<&SettingsL10n::preferencesFileSetAsideTitle>(),
        LocalizedMessage::of<&SettingsL10n::preferencesFileSetAside>(kept) };
    startupNotice = notice;
    showView();
    test::owners(viewModel).history().reloadAsked();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return guide() != nullptr;
    }));
    // One more round gives the window a chance to take the notice too early, which makes the two
    // checks below meaningful.
    settle();
    EXPECT_FALSE(view->state().fields().startupNotice) << "nothing is said over the guide";
    // Taking the notice would have emptied this member, so a value here proves that the window has
    // not asked for it yet.
    EXPECT_TRUE(startupNotice.has_value()) << "the notice waits";

    button(QStringLiteral("usageGuide.first"))->click();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return view->state().fields().startupNotice.has_value();
    })) << "said once the guide is put off";
    EXPECT_EQ(view->state().fields().startupNotice, notice);
    // Clearing the field stands for the alert being closed. After another settle it must stay
    // empty, as the source has nothing more to give.
    view->state().update([](LongSessionWorkbenchState::Fields& f) { f.startupNotice.reset(); });
    settle();
    EXPECT_FALSE(view->state().fields().startupNotice) << "said once";
}

} // namespace
} // namespace velmora::test
