/*
 * Checks how a stored theme choice travels through VelmoraThemedRoot to the window around it. The
 * settings announce a change, the root applies it to its content, the window follows in a later
 * turn of the event loop, and a window with glass is then asked to refresh. turn() delivers posted
 * events while flush() drains the queue, so which helper a test calls decides which stage it can
 * observe.
 */
#include "VelmoraTrovik/designkit/DocumentGlassAppearanceRefreshing.h"
#include "VelmoraTrovik/designkit/ScopedApplicationAppearance.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Delivers posted events, such as queued calls, without polling timers or native window events.
void turn()
{
    QCoreApplication::sendPostedEvents();
}

void flush()
{
    velmora::test::drainEvents();
}

// A document window that notes the appearance in force whenever it is asked
// to refresh its glass.
class GlassWindow final : public QWidget, public DocumentGlassAppearanceRefreshing {
public:
    void refreshDocumentGlassAppearance() override
    {
        // Notes the appearance at the time of the call, so a refresh that comes too early is
        // recorded with the old one.
        refreshedIn.push_back(VLAppKitTheme::effectiveAppearance(this));
    }
    std::vector<VLAppearance> refreshedIn;
};

class ThemedRootTest : public ::testing::Test {
protected:
    ThemedRootTest() : defaults(dir.filePath(QStringLiteral("defaults.json")), Clock::system()), settings(defaults, keys) { }
    void choose(const QString& raw)
    {
        // Takes the raw stored text, not the enum, so a test can also feed in values that name no
        // preference. The flush lets the announcement reach the root.
        settings.setAppThemePreferenceStorage(raw);
        flush();
    }
    VelmoraThemedRoot* placeRoot(QWidget& window)
    {
        // Starts without a parent and is handed to the root, which the layout then places under
        // the window. The windows are locals of the tests, so they and the root are gone before
        // the fixture's settings.
        content = new QWidget;
        auto* root = new VelmoraThemedRoot(settings, content);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(root);
        window.show();
        flush();
        return root;
    }

    // The order matters: the defaults need a path in this directory, and the settings are built
    // from the defaults and the key store.
    QTemporaryDir dir;
    UserDefaults defaults;
    CloudApiKeyStore keys;
    AppSettings settings;
    QWidget* content = nullptr;
};

TEST_F(ThemedRootTest, StoredChoiceIsReadWithUnknownTextsFollowingTheDesktop)
{
    QWidget window;
    VelmoraThemedRoot* root = placeRoot(window);
    const std::pair<const char*, AppThemePreference> table[] = {
        { "light", AppThemePreference::light },
        { "dark", AppThemePreference::dark },
        { "system", AppThemePreference::system },
        { "", AppThemePreference::system },
        { "Dark", AppThemePreference::system },
        { "sepia", AppThemePreference::system },
    };
    for (const auto& [raw, expected] : table) {
        SCOPED_TRACE(raw);
        choose(QString::fromUtf8(raw));
        // Matching is by exact case, so "Dark" falls back to system just as "sepia" does. The
        // "system" row follows "dark", so it also shows that an explicit window appearance is
        // removed again.
        EXPECT_EQ(root->preference(), expected);
        EXPECT_EQ(
            VLAppKitTheme::explicitAppearance(&window).has_value(), expected != AppThemePreference::system);
    }
}

TEST_F(ThemedRootTest, ContentChangesAtOnceWindowOneTurnLaterAndGlassRefreshesAfterThat)
{
    GlassWindow window;
    placeRoot(window);
    // Placing and showing the root may already have caused refreshes, which must not count for the
    // change below.
    window.refreshedIn.clear();

    settings.setAppThemePreferenceStorage(QStringLiteral("dark"));
    // The settings announce the change on the main thread.
    for (int i = 0; i < 10 && VLAppKitTheme::effectiveAppearance(content) != VLAppearance::dark; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(VLAppKitTheme::effectiveAppearance(content), VLAppearance::dark);
    // The loop above stops at the first round that turns the content dark. A flush() there could
    // run the window's step as well, and this state in between would be missed.
    EXPECT_FALSE(VLAppKitTheme::explicitAppearance(&window).has_value());

    turn();
    EXPECT_EQ(VLAppKitTheme::explicitAppearance(&window), VLAppearance::dark);
    EXPECT_EQ(window.palette().color(QPalette::Window),
        VLAppKitTheme::palette(VLAppearance::dark).color(QPalette::Window));
    flush();
    ASSERT_FALSE(window.refreshedIn.empty());
    EXPECT_EQ(window.refreshedIn.back(), VLAppearance::dark);
}

TEST_F(ThemedRootTest, DarkToSystemClearsTheWindowAppearanceAndRefreshesInTheDesktopOne)
{
    test::ScopedApplicationAppearance system;
    // Fixes the desktop to light, so the result differs from the earlier dark choice and does not
    // depend on the machine that runs the test.
    system.appearance.setDesktopColorScheme(VLSystemAppearance::DesktopColorScheme::preferLight);
    GlassWindow window;
    choose(QStringLiteral("dark"));
    placeRoot(window);
    ASSERT_EQ(VLAppKitTheme::effectiveAppearance(&window), VLAppearance::dark);
    window.refreshedIn.clear();

    choose(QStringLiteral("system"));
    const VLAppearance desktop = VLAppearance::light;
    EXPECT_FALSE(VLAppKitTheme::explicitAppearance(content).has_value());
    EXPECT_EQ(VLAppKitTheme::effectiveAppearance(content), desktop);
    ASSERT_FALSE(window.refreshedIn.empty());
    // A refresh made before the dark appearance was cleared would have recorded dark here.
    EXPECT_EQ(window.refreshedIn.back(), desktop);
}

TEST_F(ThemedRootTest, RootOutsideAnyWindowWaitsUntilItIsPlaced)
{
    choose(QStringLiteral("dark"));
    content = new QWidget;
    auto* root = new VelmoraThemedRoot(settings, content);
    flush();
    // The property stays unset while the root has no window, although dark is chosen and the
    // events are drained.
    EXPECT_FALSE(root->property("velmoraThemedWindow").isValid());

    QWidget window; // no glass to refresh: the appearance still applies
    auto* layout = new QVBoxLayout(&window);
    // No settings change follows, so being placed in a window must itself make the root apply the
    // choice that it holds.
    layout->addWidget(root);
    window.show();
    flush();
    EXPECT_EQ(VLAppKitTheme::explicitAppearance(&window), VLAppearance::dark);
}

} // namespace
} // namespace velmora
