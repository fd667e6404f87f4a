/*
 * Checks how accessories share one strip at the top of a window through a host that belongs to
 * that window. Each test builds a StripWindow, creates accessories anchored in its body, calls
 * update() with whether it is presented, its height and whether it wants the unified toolbar, and
 * then drains events, because the host mounts later and not inside update(). The host shows the
 * accessory presented last and gives the toolbar and the slot back when none is left.
 * RecordedToolbars stands in for the real window toolbars and has to outlive the accessories,
 * whose callbacks point into it.
 */
#include "VelmoraTrovik/longsession/views/LongSessionTitlebarAccessory.h"
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace velmora {
namespace {

// Window toolbars as a table, so that what the host installs and gives back
// can be read.
struct RecordedToolbars {
    // The default, toolbar 0 with the automatic style, is what a window reads as when nothing was
    // ever recorded for it.
    struct State {
        quint64 toolbar = 0;
        WindowToolbarStyle style = WindowToolbarStyle::automatic;
    };
    std::map<QWidget*, State> windows;
    // Raised before use, so the first installed toolbar is 101, apart from the 7 and 55 that tests
    // set by hand.
    quint64 nextToolbar = 100;
    QStringList installed;

    // The four callbacks read the toolbar, read the style, install a new toolbar and put an
    // earlier one back. They hold a pointer to this object, so it may neither move nor go before
    // the accessories that use them. Putting back without a style leaves the current style alone.
    WindowToolbarRecord record()
    {
        return {
            [this](QWidget* window) { return windows[window].toolbar; },
            [this](QWidget* window) { return windows[window].style; },
            [this](QWidget* window, const QString& identifier) {
                installed.append(identifier);
                windows[window] = { ++nextToolbar, WindowToolbarStyle::unified };
                return nextToolbar;
            },
            [this](QWidget* window, quint64 toolbar, std::optional<WindowToolbarStyle> style) {
                windows[window].toolbar = toolbar;
                if (style)
                    windows[window].style = *style;
            },
        };
    }
};

// A window with the strip slot at the top, `slotX` from its left edge, and
// a body the anchors go in.
struct StripWindow {
    explicit StripWindow(int width = 1000, int slotX = 0)
    {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* row = new QHBoxLayout();
        row->setContentsMargins(slotX, 0, 0, 0);
        // Made before the body, so it is also deleted before it when the window goes; the last
        // test depends on that order.
        slot = new QWidget(&window);
        slot->setObjectName(QString::fromLatin1(WindowTitlebarHost::kSlotName));
        // The slot takes no room until a strip is mounted. It grows to the height of the strip and
        // returns to 0 afterwards.
        slot->setFixedHeight(0);
        row->addWidget(slot);
        column->addLayout(row);
        body = new QWidget(&window);
        column->addWidget(body, 1);
        window.resize(width, 400);
        window.show();
        settle();
    }
    static void settle() { velmora::test::drainEvents(); }
    LongSessionTitlebarAccessory* accessory(const QString& name, RecordedToolbars& toolbars)
    {
        // The anchor ties the accessory to a window, while the content starts without a parent,
        // since the host moves it into the strip when it is shown.
        auto* anchor = new QWidget(body);
        auto* content = new QLabel(name);
        content->setObjectName(name);
        return new LongSessionTitlebarAccessory(anchor, content, toolbars.record());
    }
    // Only looks the host up and never creates one, so it is null until an accessory has
    // registered with this window.
    WindowTitlebarHost* host() { return WindowTitlebarHost::existingHost(&window); }

    QWidget window;
    QWidget* slot = nullptr;
    QWidget* body = nullptr;
};

// Accessories form a stack in the order they were first presented. Later updates do not reorder
// it, and when the top one is dismantled the one below shows again.
TEST(WindowTitlebarHost, TheLastPresentedAccessoryIsShownAndTheEarlierReturns)
{
    RecordedToolbars toolbars;
    StripWindow shown;
    LongSessionTitlebarAccessory* first = shown.accessory(QStringLiteral("first"), toolbars);
    LongSessionTitlebarAccessory* second = shown.accessory(QStringLiteral("second"), toolbars);
    first->update(true, 40, false);
    second->update(true, 40, false);
    // Updating the earlier one keeps its place behind.
    first->update(true, 40, false);
    StripWindow::settle();
    ASSERT_NE(shown.host(), nullptr);
    EXPECT_EQ(shown.host()->shownContent(), second->content());
    // Both were presented before events were drained, so the host settled on the second at once
    // and never mounted the first.
    EXPECT_EQ(shown.host()->mountCount(), 1);
    EXPECT_EQ(shown.slot->height(), 40);

    second->dismantle();
    StripWindow::settle();
    EXPECT_EQ(shown.host()->shownContent(), first->content());
    EXPECT_TRUE(first->content()->isVisible());
    EXPECT_FALSE(second->content()->isVisible());
    // Same height and toolbar: the strip stays mounted, only its content changes.
    EXPECT_EQ(shown.host()->mountCount(), 1);
    // Dismantled is final.
    second->update(true, 40, false);
    StripWindow::settle();
    // The update after dismantle() added no entry, so the first accessory is alone.
    EXPECT_EQ(shown.host()->entryCount(), 1);
    EXPECT_TRUE(toolbars.installed.isEmpty());
}

TEST(WindowTitlebarHost, HeightChangesBelowHalfAPointKeepTheMount)
{
    RecordedToolbars toolbars;
    StripWindow shown;
    LongSessionTitlebarAccessory* accessory = shown.accessory(QStringLiteral("strip"), toolbars);
    // Several changes in one turn cost one mount.
    accessory->update(true, 30, false);
    accessory->update(true, 36, false);
    accessory->update(true, 40, false);
    StripWindow::settle();
    ASSERT_NE(shown.host(), nullptr);
    EXPECT_EQ(shown.host()->mountCount(), 1);
    QWidget* strip = shown.host()->strip();

    // 40.3 is less than 0.5 away from the mounted 40, so even the strip widget stays the same. The
    // next height, 41.3, is 1.3 away and costs a second mount.
    accessory->update(true, 40.3, false);
    StripWindow::settle();
    EXPECT_EQ(shown.host()->mountCount(), 1);
    EXPECT_EQ(shown.host()->strip(), strip);

    accessory->update(true, 41.3, false);
    StripWindow::settle();
    EXPECT_EQ(shown.host()->mountCount(), 2);
    EXPECT_EQ(shown.host()->shownContent(), accessory->content());
    EXPECT_EQ(shown.host()->strip()->height(), 41);
}

// The host remembers the toolbar it found before installing its own. It puts that one back at the
// end only if its own is still in place, so a toolbar set by someone else in between is not
// overwritten.
TEST(WindowTitlebarHost, TheWindowsOwnToolbarComesBackUnlessReplacedMeanwhile)
{
    for (const bool replacedMeanwhile : { false, true }) {
        SCOPED_TRACE(replacedMeanwhile);
        RecordedToolbars toolbars;
        StripWindow shown;
        toolbars.windows[&shown.window] = { 7, WindowToolbarStyle::expanded };
        LongSessionTitlebarAccessory* page = shown.accessory(QStringLiteral("page"), toolbars);
        LongSessionTitlebarAccessory* other = shown.accessory(QStringLiteral("other"), toolbars);
        page->update(true, 40, true);
        StripWindow::settle();
        ASSERT_EQ(toolbars.installed, QStringList { QStringLiteral("Velmora.PageToolbar") });
        EXPECT_EQ(toolbars.windows[&shown.window].style, WindowToolbarStyle::unified);
        // A second page with the unified toolbar keeps the one installed and
        // does not take it for the window's own.
        other->update(true, 52, true);
        StripWindow::settle();
        EXPECT_EQ(toolbars.installed.size(), 1);
        // The second mount comes from the height going from 40 to 52. Had the host remembered its
        // own toolbar 101 here, the window would end up with that instead of 7.
        EXPECT_EQ(shown.host()->mountCount(), 2);

        if (replacedMeanwhile)
            toolbars.windows[&shown.window] = { 55, WindowToolbarStyle::automatic };
        // Both pages withdraw in the same turn, so the strip goes straight away without showing
        // the first page again.
        other->update(false, 52, true);
        page->update(false, 40, true);
        StripWindow::settle();
        EXPECT_EQ(shown.host()->entryCount(), 0);
        EXPECT_EQ(shown.host()->strip(), nullptr);
        EXPECT_EQ(shown.slot->height(), 0);
        EXPECT_FALSE(page->content()->isVisible());
        const RecordedToolbars::State state = toolbars.windows[&shown.window];
        // Toolbar and style go together: 7 comes back with the expanded style, while 55 keeps the
        // automatic style it was set with.
        EXPECT_EQ(state.toolbar, replacedMeanwhile ? 55u : 7u);
        EXPECT_EQ(
            state.style, replacedMeanwhile ? WindowToolbarStyle::automatic : WindowToolbarStyle::expanded);
    }
}

TEST(WindowTitlebarHost, AnAccessoryWhoseWindowComesLateRegistersThen)
{
    RecordedToolbars toolbars;
    StripWindow shown;
    auto anchor = std::make_unique<QWidget>();
    auto* accessory = new LongSessionTitlebarAccessory(
        anchor.get(), new QLabel(QStringLiteral("late")), toolbars.record());
    accessory->update(true, 40, false);
    StripWindow::settle();
    // Without a place in a window the update is only kept, and no host is created for it.
    EXPECT_EQ(accessory->attachedWindow(), nullptr);
    EXPECT_EQ(shown.host(), nullptr);

    // The body becomes the owner through setParent(), so the unique pointer has to let go first or
    // the anchor would be deleted twice.
    QWidget* placed = anchor.release();
    placed->setParent(shown.body);
    StripWindow::settle();
    EXPECT_EQ(accessory->attachedWindow(), &shown.window);
    ASSERT_NE(shown.host(), nullptr);
    EXPECT_EQ(shown.host()->shownContent(), accessory->content());

    // Moving to another window leaves the first.
    StripWindow other;
    // The accessory follows its anchor without another update(): it leaves the first host, which
    // takes its strip down, and registers with the second.
    placed->setParent(other.body);
    StripWindow::settle();
    EXPECT_EQ(shown.host()->entryCount(), 0);
    EXPECT_EQ(shown.host()->strip(), nullptr);
    ASSERT_NE(other.host(), nullptr);
    EXPECT_EQ(other.host()->shownContent(), accessory->content());
}

TEST(WindowTitlebarHost, StripWidthFollowsTheWindow)
{
    struct Row {
        int windowWidth;
        int slotX;
        int stripWidth;
    };
    // The rows fit the window width less the slot's left edge, counted as at least 80, less
    // another 16, with a minimum of 240. So 1000 with the slot at 90 gives 894, 600 with the slot
    // at 1 gives 600 - 96 = 504, and 300 would give 204 and is raised to 240.
    const Row rows[] = { { 300, 0, 240 }, { 1000, 90, 894 }, { 1000, 0, 904 }, { 600, 1, 504 } };
    for (const Row& row : rows) {
        // Width and slot are packed into one number, so that the two rows of width 1000 can be
        // told apart in a failure.
        SCOPED_TRACE(row.windowWidth * 1000 + row.slotX);
        RecordedToolbars toolbars;
        StripWindow shown(row.windowWidth, row.slotX);
        shown.accessory(QStringLiteral("strip"), toolbars)->update(true, 40, false);
        StripWindow::settle();
        ASSERT_NE(shown.host()->strip(), nullptr);
        EXPECT_EQ(shown.host()->strip()->width(), row.stripWidth);
    }
    RecordedToolbars toolbars;
    StripWindow shown(1000, 90);
    shown.accessory(QStringLiteral("strip"), toolbars)->update(true, 40, false);
    StripWindow::settle();
    // A resize changes the width of a mounted strip without a new update(): 700 - 90 - 16 = 594.
    shown.window.resize(700, 400);
    StripWindow::settle();
    EXPECT_EQ(shown.host()->strip()->width(), 594);
}

TEST(WindowTitlebarHost, AccessoriesAndWindowsMayGoInAnyOrder)
{
    RecordedToolbars toolbars;
    {
        StripWindow shown;
        LongSessionTitlebarAccessory* accessory = shown.accessory(QStringLiteral("strip"), toolbars);
        accessory->update(true, 40, false);
        StripWindow::settle();
        // The accessory goes with its content while shown.
        delete accessory;
        StripWindow::settle();
        EXPECT_EQ(shown.host()->entryCount(), 0);
        EXPECT_EQ(shown.host()->strip(), nullptr);
        shown.accessory(QStringLiteral("again"), toolbars)->update(true, 40, false);
        StripWindow::settle();
        EXPECT_NE(shown.host()->strip(), nullptr);
    }
    // The window is gone by now, and what was posted while it went is delivered here. The toolbars
    // are declared outside the block, so a late callback still finds them.
    StripWindow::settle();
}

// A page that still uses the controls it shows in the strip as it goes, as
// the workbench's view does with its recorder.
class ControlsPage final : public QWidget {
public:
    ControlsPage(QWidget* parent, bool& controlsAtEnd) : QWidget(parent), m_controlsAtEnd(controlsAtEnd) { }
    // Runs before the QWidget base deletes the children of the page, so it records whether the
    // controls were still alive at the moment the page began to go.
    ~ControlsPage() override { m_controlsAtEnd = !controls.isNull(); }
    // Becomes null by itself once the widget is deleted, so asking it never touches a dead widget.
    QPointer<QWidget> controls;

private:
    // Refers to a flag of the test, which has to outlive the page to be read after the window is
    // gone.
    bool& m_controlsAtEnd;
};

TEST(WindowTitlebarHost, AWindowThatGoesLeavesTheShownContentToItsAccessoryUntilItsPageHasGone)
{
    RecordedToolbars toolbars;
    bool controlsAtEnd = false;
    QPointer<QWidget> content = new QLabel(QStringLiteral("controls"));
    {
        // The strip slot is made before the page's body, so the window
        // deletes it first.
        StripWindow shown;
        auto* page = new ControlsPage(shown.body, controlsAtEnd);
        page->controls = content;
        (new LongSessionTitlebarAccessory(page, content, toolbars.record()))->update(true, 40, false);
        StripWindow::settle();
        // The content has to be inside the strip when the window goes; otherwise deleting the slot
        // could not take it along and the checks below would prove nothing.
        ASSERT_EQ(shown.host()->shownContent(), content.data());
    }
    EXPECT_TRUE(controlsAtEnd) << "the strip took the page's controls with it";
    EXPECT_TRUE(content.isNull()) << "the accessory deletes its content as it goes";
}

} // namespace
} // namespace velmora
