/*
 * Pins a scroll area to its top for a holding period, first on a bare window built here, then
 * through the settings view. The bare-window tests run on a fake clock, so time passes only when
 * they advance it. They arm the guard with a token, move the scroll bar or send input, and read
 * back the bar's value and isHolding(). A token stands for one presentation: once the user's input
 * has released the guard, arming the same token again does not hold, while a new token does.
 */
#include "SettingsViewFixture.h"

#include "VelmoraTrovik/settingsui/SettingsScrollTopGuard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

namespace velmora {
namespace {

// A window with a sidebar and a scrolling column of tall content.
struct GuardedColumn {
    explicit GuardedColumn(Clock& clock)
    {
        window.resize(600, 400);
        auto* layout = new QHBoxLayout(&window);
        sidebar = new QWidget;
        sidebar->setFixedWidth(150);
        area = new QScrollArea;
        area->setWidgetResizable(true);
        content = new QWidget;
        // Far taller than the 400 high window, so the bar's range exceeds 1600 and values such as
        // 300 or 700 are not clamped. With short content the bar would stay at 0 with no guard at
        // all.
        content->setMinimumHeight(2000);
        area->setWidget(content);
        layout->addWidget(sidebar);
        layout->addWidget(area, 1);
        guard = std::make_unique<SettingsScrollTopGuard>(area, clock);
        window.show();
        test::SettingsViewFixture::settle();
    }

    QScrollBar* bar() const { return area->verticalScrollBar(); }

    void wheel(QWidget* target)
    {
        const QPointF local(10, 10);
        // One wheel notch downwards. sendEvent delivers it before returning, so the caller can
        // check the guard on the next line.
        QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    // Members are destroyed in reverse order: the guard goes first, while the area it was given
    // still exists, and then the window deletes the widgets behind the raw pointers.
    QWidget window;
    QWidget* sidebar = nullptr;
    QScrollArea* area = nullptr;
    QWidget* content = nullptr;
    std::unique_ptr<SettingsScrollTopGuard> guard;
};

TEST(SettingsScrollTopGuardTest, HoldsTheTopForTenSecondsThenLeavesThePositionAlone)
{
    test::FakeClock clock;
    GuardedColumn column(clock);
    // Starting away from the top shows that arm() itself moves the bar.
    column.bar()->setValue(300);
    column.guard->arm(QStringLiteral("general-1"));
    EXPECT_EQ(column.bar()->value(), 0);

    // Layout finishing late, or a restored position, is undone.
    clock.advance(std::chrono::seconds(2));
    column.content->setMinimumHeight(4000);
    column.bar()->setValue(700);
    test::SettingsViewFixture::settle();
    EXPECT_EQ(column.bar()->value(), 0);

    // 2000 + 8001 ms is 10001 ms since arm(), one past the ten seconds.
    clock.advance(std::chrono::milliseconds(8001));
    EXPECT_FALSE(column.guard->isHolding());
    column.bar()->setValue(700);
    EXPECT_EQ(column.bar()->value(), 700);

    // The same token again (the window came back) holds again.
    column.guard->arm(QStringLiteral("general-1"));
    EXPECT_EQ(column.bar()->value(), 0);
}

TEST(SettingsScrollTopGuardTest, AWheelOverTheColumnReleasesItAndOneOverTheSidebarDoesNot)
{
    test::FakeClock clock;
    GuardedColumn column(clock);
    column.guard->arm(QStringLiteral("general-1"));
    column.wheel(column.sidebar);
    EXPECT_TRUE(column.guard->isHolding());

    clock.advance(std::chrono::seconds(2));
    // About eight seconds of the hold are left, so only the wheel can have ended it.
    column.wheel(column.content);
    EXPECT_FALSE(column.guard->isHolding());
    column.bar()->setValue(500);
    EXPECT_EQ(column.bar()->value(), 500);
    // Released for the rest of the presentation, also when re-armed.
    column.guard->arm(QStringLiteral("general-1"));
    EXPECT_EQ(column.bar()->value(), 500);
    // A new presentation holds again.
    column.guard->arm(QStringLiteral("appearance-1"));
    EXPECT_EQ(column.bar()->value(), 0);
    EXPECT_TRUE(column.guard->isHolding());

    QTest::mousePress(column.content, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(column.guard->isHolding());
}

TEST(SettingsScrollTopGuardTest, NavigationKeysReleaseItUnlessCtrlAltOrSuperIsHeld)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool releases;
    };
    // Shift leaves a navigation key releasing; a letter or Return does not release even without a
    // modifier.
    const Case cases[] = {
        { Qt::Key_Space, Qt::NoModifier, true },
        { Qt::Key_Down, Qt::NoModifier, true },
        { Qt::Key_Up, Qt::ShiftModifier, true },
        { Qt::Key_PageDown, Qt::NoModifier, true },
        { Qt::Key_PageUp, Qt::NoModifier, true },
        { Qt::Key_Home, Qt::NoModifier, true },
        { Qt::Key_End, Qt::ShiftModifier, true },
        { Qt::Key_Left, Qt::NoModifier, true },
        { Qt::Key_Right, Qt::NoModifier, true },
        { Qt::Key_End, Qt::ControlModifier, false },
        { Qt::Key_Space, Qt::AltModifier, false },
        { Qt::Key_Down, Qt::MetaModifier, false },
        { Qt::Key_K, Qt::NoModifier, false },
        { Qt::Key_Return, Qt::NoModifier, false },
    };
    test::FakeClock clock;
    GuardedColumn column(clock);
    QWidget elsewhere;
    elsewhere.show();
    int presentation = 0;
    for (const Case& c : cases) {
        // A new token for each case, general-1, general-2 and so on. With a shared one, the first
        // key that releases would keep the guard released for all later cases.
        column.guard->arm(QStringLiteral("general-%1").arg(++presentation));
        // A key in another window never counts.
        QTest::keyClick(&elsewhere, c.key, c.modifiers);
        EXPECT_TRUE(column.guard->isHolding()) << c.key;
        // The key goes to the sidebar, not the column: unlike the wheel, a key counts anywhere in
        // the guard's window.
        QTest::keyClick(column.sidebar, c.key, c.modifiers);
        EXPECT_EQ(column.guard->isHolding(), !c.releases) << c.key << " " << c.modifiers;
    }
}

// Brings a window to the front as the window manager does.
::testing::AssertionResult activate(QWidget& window)
{
    // This only asks for activation, which arrives later through the event loop, hence the wait.
    window.activateWindow();
    // Active once the widget itself has been told, not only its platform window.
    if (!test::waitUntil([&window] { return window.isActiveWindow(); }))
        return ::testing::AssertionFailure() << "the window did not become active";
    return ::testing::AssertionSuccess();
}

TEST(SettingsScrollTopGuardTest, TheWindowComingBackAfterTheHoldEndedHoldsAgainUnlessTheUserTookOver)
{
    test::FakeClock clock;
    GuardedColumn column(clock);
    QWidget elsewhere;
    elsewhere.show();
    ASSERT_TRUE(activate(column.window));
    column.guard->arm(QStringLiteral("general-1"));
    clock.advance(SettingsScrollTopGuard::kHoldingPeriod + std::chrono::milliseconds(1));
    ASSERT_FALSE(column.guard->isHolding());
    // The value stands because the hold is over, and gives the return something to undo.
    column.bar()->setValue(600);

    // Away and back: the top holds for another full period.
    ASSERT_TRUE(activate(elsewhere));
    // No arm() call here: activation alone restarts the hold, and the period counts from this
    // moment.
    ASSERT_TRUE(activate(column.window));
    EXPECT_TRUE(column.guard->isHolding());
    EXPECT_EQ(column.bar()->value(), 0);
    clock.advance(SettingsScrollTopGuard::kHoldingPeriod - std::chrono::milliseconds(1));
    column.bar()->setValue(400);
    EXPECT_EQ(column.bar()->value(), 0);
    clock.advance(std::chrono::milliseconds(2));
    EXPECT_FALSE(column.guard->isHolding());

    // Once the user has scrolled, coming back keeps their position.
    column.guard->arm(QStringLiteral("general-2"));
    column.wheel(column.content);
    column.bar()->setValue(500);
    ASSERT_TRUE(activate(elsewhere));
    ASSERT_TRUE(activate(column.window));
    EXPECT_FALSE(column.guard->isHolding());
    EXPECT_EQ(column.bar()->value(), 500);
}

class SettingsViewGuard : public test::SettingsViewFixture { };

TEST_F(SettingsViewGuard, ASectionSwitchShowsTheTopOfTheNewSection)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    SettingsView& v = makeView();
    v.resize(900, 300);
    show();
    QScrollArea* general = v.contentScrollArea();
    ASSERT_TRUE(v.scrollGuard()->isHolding());
    // End releases the guard first; otherwise it would undo the scroll on the next line.
    QTest::keyClick(&v, Qt::Key_End);
    general->verticalScrollBar()->setValue(general->verticalScrollBar()->maximum());
    // If the page did not scroll at this height, finding 0 after the switch would prove nothing.
    ASSERT_GT(general->verticalScrollBar()->value(), 0);

    v.selectSection(SettingsSection::appearance);
    settle();
    QScrollArea* appearance = v.contentScrollArea();
    ASSERT_NE(appearance, general);
    EXPECT_EQ(appearance->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(v.scrollGuard()->isHolding());
    // The token changes with the section, so the release by the End key does not carry over.
    EXPECT_EQ(v.scrollGuard()->lastToken(), QStringLiteral("appearance-1"));
}

} // namespace
} // namespace velmora
