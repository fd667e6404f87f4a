/*
 * Draws the application's first start into gallery pictures, one for each listed pair of language
 * and theme. The fixture stores both values in the settings, builds a router whose factory makes
 * the real panel, and then runs the launch step that brings up the onboarding card. The test
 * asserts that panel and card are there before it renders them into one image and saves it.
 */
#include "WindowRouterTestSupport.h"

#include "VelmoraTrovik/dictation/RecordingViewModelFixture.h"

#include "VelmoraTrovik/app/ShortDictationPanelController.h"
#include "VelmoraTrovik/app/WorkbenchLaunch.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/panel/MainPanelView.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPainter>

#include "support/Gallery.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The first manual start as the application builds it: the real idle panel
// with the onboarding card above it, drawn over a plain desktop so that
// both windows can be looked at together.
struct FirstStart : test::RouterFixture {
    test::ViewModelHarness harness { [](test::HarnessServices& services) {
        services.correctionSnapshot = [](const AppSettings&) { return std::nullopt; };
    } };
    // Declared before the coachmarks, which are built with these settings, so it is destroyed
    // after them.
    AppSettings settings { *defaults };
    VLSystemAppearance systemAppearance;
    std::shared_ptr<LongSessionCoachmarks> coachmarks;

    PanelDelivery::Operations deliveryOperations()
    {
        // The lambda reads the settings at each call, so the language is the current one and not a
        // copy taken here.
        PanelDelivery::Operations operations { .language = [this] { return settings.appLanguage(); } };
        return operations;
    }

    // The header reads the language the panel's settings hold.
    HeaderView::Actions headerActions()
    {
        HeaderView::Actions actions { .language = [this] { return settings.appLanguage(); } };
        return actions;
    }

    FirstStart(const QString& language, const QString& theme)
    {
        // Stored before the router is made, so the panel is built with the wanted language and
        // theme.
        settings.setAppLanguageRaw(language);
        settings.setAppThemePreferenceStorage(theme);
        // The factory is installed before makeRouter() runs, so its lambdas look the router up
        // when they are called and not here.
        routerContent.mainPanelFactory = [this] {
            MainPanelView::WindowHooks hooks;
            hooks.isShortDictationOnboardingPresented
                = [this] { return router->isShortDictationOnboardingPresented(); };
            auto* view = new MainPanelView(harness.vm(), harness.state(), harness.coordinator(), settings,
                std::move(hooks), deliveryOperations(), headerActions(), systemAppearance, harness.clock);
            // The view is the context object, so Qt drops this connection when the view is
            // destroyed.
            QObject::connect(router.get(), &WindowRouter::isShortDictationOnboardingPresentedChanged, view,
                &MainPanelView::refreshOnboardingOutline);
            return new ShortDictationPanelController(new VelmoraThemedRoot(settings, view));
        };
        makeRouter();
        // The coachmark services are built from the router, so this step has to follow
        // makeRouter().
        coachmarks
            = std::make_shared<LongSessionCoachmarks>(settings, WorkbenchLaunch::coachmarkServices(*router));
        WorkbenchLaunch::openAfterLaunch(false, *router, coachmarks, nullptr);
        // Events are drained on both sides of the clock step: work queued by the launch runs
        // before time moves, and work queued by the step runs before a picture is taken.
        test::drainEvents();
        advance(1);
        test::drainEvents();
    }

    // The panel's view reads the view model and the settings until it goes.
    ~FirstStart()
    {
        // The router is a member of the base, which is destroyed after the harness and the
        // settings declared here, so it has to be reset by hand.
        router.reset();
        settle();
    }

    // Both windows where the router put them, on the part of the screen
    // around them.
    QImage render() const
    {
        QWidget* panel = router->mainPanelWindow();
        QWidget* card = router->shortDictationOnboardingWindow();
        // The area spans both windows plus 40 pixels on each side. Subtracting its corner turns
        // screen positions into image positions: if the leftmost window starts at x 500, the area
        // starts at 460 and that window is drawn at x 40.
        const QRect area = panel->geometry().united(card->geometry()).adjusted(-40, -40, 40, 40);
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0x6f, 0x86, 0xa6));
        QPainter painter(&image);
        painter.drawImage(panel->geometry().topLeft() - area.topLeft(), panel->grab().toImage());
        painter.drawImage(card->geometry().topLeft() - area.topLeft(), card->grab().toImage());
        return image;
    }
};

TEST(OnboardingGallery, FirstStartShowsTheCardAboveTheIdlePanel)
{
    const QString folder = test::galleryFolder(QStringLiteral("app"));
    struct Case {
        const char* language;
        const char* theme;
    };
    for (const Case c : { Case { "en", "light" }, Case { "en", "dark" }, Case { "zhCN", "light" } }) {
        FirstStart start(QString::fromLatin1(c.language), QString::fromLatin1(c.theme));
        ASSERT_TRUE(start.router->isShortDictationOnboardingPresented());
        ASSERT_TRUE(start.router->isMainPanelVisible());
        // render() uses the card's pointer without a check, so a missing card has to end the test
        // here.
        ASSERT_NE(start.router->shortDictationOnboardingWindow(), nullptr);
        const QImage image = start.render();
        const QString name = QStringLiteral("onboarding-first-start-%1-%2.png")
                                 .arg(QLatin1String(c.language), QLatin1String(c.theme));
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
    }
}

} // namespace
} // namespace velmora
