/*
 * Checks the notice's size, position, text and focus behaviour, and how long the presenter keeps
 * it on screen. The geometry tests call static functions with plain rectangles, the text tests
 * build a HotkeyToast directly, and the rest go through a HotkeyToastPresenter driven by a fake
 * clock. A timed test presents a notice, advances the clock and reads current(), which is null
 * once the notice is gone.
 */
#include "VelmoraTrovik/panel/HotkeyToast.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"

#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The notice presenter on a fake clock.
struct ToastRig {
    // Declared before the presenter, which is built from it, so the clock also outlives the
    // presenter on destruction.
    FakeClock clock;
    HotkeyToastPresenter toasts { clock, [] { return AppLanguage::en; } };

    static void settle() { velmora::test::drainEvents(); }
    void advance(Clock::Duration by)
    {
        // Time moves in steps of at most 10 ms with the event queue drained after each, so work
        // that one step sets off runs before the next. For example, 25 ms becomes 10, 10 and 5.
        constexpr Clock::Duration step = 10ms;
        while (by > Clock::Duration::zero()) {
            const Clock::Duration next = std::min(by, step);
            clock.advance(next);
            settle();
            by -= next;
        }
    }
    QString toastText() const
    {
        HotkeyToast* toast = toasts.current();
        // No notice reads as an empty string, so a comparison with the expected text fails cleanly
        // instead of dereferencing null.
        return toast ? toast->text() : QString();
    }
};

TEST(HotkeyToastGeometry, PanelIsSizedAroundItsLabelWithinLimits)
{
    struct Case {
        QSize fitting;
        QSize panel;
    };
    // The panel adds 32 to the label's width and 20 to its height, then clamps. A 200x16 label
    // gives 232x36. A 10x10 label would give 42x30 and is raised to 168x36, while 380 + 32 = 412
    // is cut to 400.
    const Case cases[] = {
        { QSize(10, 10), QSize(168, 36) },
        { QSize(200, 16), QSize(232, 36) },
        { QSize(360, 34), QSize(392, 54) },
        { QSize(380, 34), QSize(400, 54) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotkeyToast::panelSize(c.fitting), c.panel) << c.fitting.width() << "x" << c.fitting.height();
}

TEST(HotkeyToastGeometry, PanelSitsCentred110AboveTheBottomOfTheAvailableArea)
{
    // x = (1920 - 200) / 2 = 860 and y = 1040 - 110 - 40 = 890, so the 110 is measured from the
    // panel's bottom edge.
    EXPECT_EQ(HotkeyToast::panelGeometry(QSize(200, 40), QRect(0, 0, 1920, 1040)), QRect(860, 890, 200, 40));
    // The area's own origin counts: x = 1920 + (1280 - 200) / 2 = 2460 and y = 24 + 776 - 110 - 40
    // = 650.
    EXPECT_EQ(HotkeyToast::panelGeometry(QSize(200, 40), QRect(1920, 24, 1280, 776)), QRect(2460, 650, 200, 40))
        << "a second screen with a top panel";
    // Without a screen the size is kept and the panel falls back to the origin.
    EXPECT_EQ(HotkeyToast::panelGeometry(QSize(200, 40), std::nullopt), QRect(0, 0, 200, 40));
}

TEST(HotkeyToast, LongTextIsCutWithAnEllipsisAtTheEndOfTheSecondLine)
{
    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("dictation ");
    HotkeyToast toast(longText, AppLanguage::en);
    const QStringList lines = toast.displayedText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_LE(toast.width(), HotkeyToast::maximumWidth);

    // 120 characters without a single space, so the line has to break between characters and not
    // only at word gaps.
    HotkeyToast chinese(QString(120, QChar(0x5B57)), AppLanguage::en);
    EXPECT_EQ(chinese.displayedText().count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(chinese.displayedText().endsWith(QChar(0x2026)));

    HotkeyToast shortToast(QStringLiteral("OK"), AppLanguage::en);
    EXPECT_EQ(shortToast.displayedText(), QStringLiteral("OK"));
    EXPECT_EQ(shortToast.width(), HotkeyToast::minimumWidth);
    EXPECT_GE(shortToast.height(), HotkeyToast::minimumHeight);
}

TEST(HotkeyToast, ShownNoticeNeverTakesTheFocus)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    edit->setFocus();
    QApplication::processEvents();
    // Without this starting point the later focus checks would prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), edit);

    ToastRig rig;
    rig.toasts.present(QStringLiteral("Copied"), 2);
    rig.settle();
    HotkeyToast* toast = rig.toasts.current();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_NE(QApplication::activeWindow(), toast);

    // Stays empty when there is no primary screen, which panelGeometry() accepts, so the expected
    // place can be computed either way.
    std::optional<QRect> available;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    EXPECT_EQ(toast->geometry(), HotkeyToast::panelGeometry(toast->size(), available));
}

TEST(HotKeyToastPresentation, ShortOrNegativeDurationsStillShowForOneSecond)
{
    // Zero, negative and sub-second values are all raised to one second: the notice is still there
    // at 990 ms and gone at 1010 ms.
    for (const double seconds : { 0.0, -3.0, 0.4 }) {
        SCOPED_TRACE(seconds);
        ToastRig rig;
        rig.toasts.present(QStringLiteral("Copied"), seconds);
        rig.advance(990ms);
        EXPECT_NE(rig.toasts.current(), nullptr);
        rig.advance(20ms);
        EXPECT_EQ(rig.toasts.current(), nullptr);
    }
}

TEST(HotKeyToastPresentation, NewNoticeReplacesTheOldAndTheOldDismissalLeavesItAlone)
{
    ToastRig rig;
    rig.toasts.present(QStringLiteral("first"), 1);
    // A QPointer turns null when its object is deleted, which lets the last check tell a freed
    // notice from a hidden one.
    QPointer<HotkeyToast> first = rig.toasts.current();
    rig.advance(500ms);
    rig.toasts.present(QStringLiteral("second"), 3);
    // Deletion may come later than the replacement, so a notice that is hidden but still alive
    // passes here.
    EXPECT_TRUE(!first || !first->isVisible()) << "the first notice goes at once";
    rig.advance(700ms); // the first notice's time is over
    ASSERT_NE(rig.toasts.current(), nullptr);
    EXPECT_EQ(rig.toastText(), QStringLiteral("second"));
    EXPECT_TRUE(rig.toasts.current()->isVisible());
    // The second notice began at 500 ms and lasts 3 s, so it ends at 3500 ms. The clock now stands
    // at 500 + 700 + 2400 = 3600 ms.
    rig.advance(2400ms);
    EXPECT_EQ(rig.toasts.current(), nullptr);
    EXPECT_FALSE(first) << "a removed notice is freed";
}

} // namespace
} // namespace velmora::test
