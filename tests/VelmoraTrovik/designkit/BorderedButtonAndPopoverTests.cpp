/*
 * Checks the bordered button's colours, size and opacity, and the popover's appearance and
 * placement, on real widgets. Expected colours are resolved from the same VLColor entries the
 * widgets should use, and expected positions are computed from where the anchor really is on the
 * screen.
 */
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Prominence = VLBorderedButton::Prominence;
using Role = VLBorderedButton::Role;

// Each look in both appearances: what it is filled with and writes in, taken
// from the window the button is shown in.
TEST(VLBorderedButton, ColoursFollowTheLookAndTheAppearanceOfItsWindow)
{
    struct Case {
        Prominence prominence;
        Role role;
        VLAppearance appearance;
        // Held by reference, so the VLColor functions must return objects that outlive the table.
        const VLColor& fill;
        const VLColor& label;
    };
    // The destructive role changes the label of a bordered button but the fill of a prominent one,
    // whose label keeps the colour used on accents.
    const std::vector<Case> cases {
        { Prominence::bordered, Role::normal, VLAppearance::light, VLColor::vlControlSelected(), VLColor::vlTextPrimary() },
        { Prominence::bordered, Role::normal, VLAppearance::dark, VLColor::vlControlSelected(), VLColor::vlTextPrimary() },
        { Prominence::bordered, Role::destructive, VLAppearance::dark, VLColor::vlControlSelected(), VLColor::vlDanger() },
        { Prominence::prominent, Role::normal, VLAppearance::light, VLColor::vlPrimary(), VLColor::vlTextOnAccent() },
        { Prominence::prominent, Role::destructive, VLAppearance::dark, VLColor::vlDanger(), VLColor::vlTextOnAccent() },
    };
    for (const Case& c : cases) {
        QWidget window;
        VLAppKitTheme::setWindowAppearance(&window, c.appearance);
        // The window is the parent and deletes the button at the end of each round; it is also
        // where the button finds its appearance.
        auto* button = new VLBorderedButton(QStringLiteral("Save"), AppLanguage::en, c.prominence, c.role, &window);
        EXPECT_EQ(button->fillColor(), c.fill.resolve(c.appearance));
        EXPECT_EQ(button->labelColor(), c.label.resolve(c.appearance));
    }
}

TEST(VLBorderedButton, SizeFitsItsTitleAndDisabledOrPressedDimsIt)
{
    VLBorderedButton button(QStringLiteral("Save & Close"), AppLanguage::en, Prominence::prominent);
    EXPECT_EQ(button.text(), "Save && Close") << "an ampersand is shown, not a mnemonic";
    EXPECT_EQ(button.accessibleName(), "Save & Close");
    // The width is measured on the title with one ampersand, as it is drawn; measuring text()
    // would count the doubled one and come out too wide.
    const QFontMetrics metrics(button.font());
    EXPECT_EQ(button.sizeHint(),
        QSize(metrics.horizontalAdvance(QStringLiteral("Save & Close")) + 2 * VLBorderedButton::kHorizontalPadding,
            VLBorderedButton::kHeight));
    EXPECT_DOUBLE_EQ(button.drawingOpacity(), 1.0);
    button.setDown(true);
    EXPECT_DOUBLE_EQ(button.drawingOpacity(), VLBorderedButton::kPressedOpacity);
    // Released before it is disabled, so that the last check sees the disabled state alone.
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.drawingOpacity(), VLBorderedButton::kDisabledOpacity);
}

// A popup is a window of its own: it takes the appearance of the view it
// hangs from, palette included, each time it is shown.
TEST(VLPopoverFrame, ShowsInTheAppearanceOfItsAnchor)
{
    QWidget host;
    host.resize(300, 200);
    auto* anchor = new QLabel(QStringLiteral("anchor"), &host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    VLPopoverFrame popover(anchor);
    auto* content = new QLabel(QStringLiteral("content"), &popover);
    (new QVBoxLayout(&popover))->addWidget(content);
    // One popover goes through both appearances, so the second round passes only if the look is
    // taken anew on showing, not kept from the first.
    for (const VLAppearance appearance : { VLAppearance::dark, VLAppearance::light }) {
        VLAppKitTheme::setWindowAppearance(&host, appearance);
        popover.showBeside(anchor);
        EXPECT_EQ(VLAppKitTheme::effectiveAppearance(content), appearance);
        EXPECT_EQ(popover.palette().color(QPalette::Window), VLColor::vlBgSurface().resolve(appearance));
        popover.hide();
    }
}

TEST(VLPopoverFrameTest, BelowItsAnchorItHangsCentredUnderItAndFlipsAboveAtTheScreenBottom)
{
    QWidget host;
    host.setGeometry(100, 100, 600, 400);
    auto* anchor = new QWidget(&host);
    anchor->setGeometry(200, 20, 40, 30);
    host.show();
    VLPopoverFrame popover(anchor);
    auto* content = new QLabel(QStringLiteral("content"), &popover);
    content->setFixedSize(120, 80);
    (new QVBoxLayout(&popover))->addWidget(content);
    popover.showBelow(anchor);
    // Mapped from the anchor instead of assumed, since a window manager may place the host
    // elsewhere. With the host at (100, 100) the anchor covers x 300 to 339 and y 120 to 149, with
    // its centre at x 319.
    const QRect anchorOnScreen(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    EXPECT_GE(popover.y(), anchorOnScreen.bottom());
    // One pixel of slack, because an even width has no middle pixel and the centre is rounded.
    EXPECT_NEAR(popover.geometry().center().x(), anchorOnScreen.center().x(), 1);
    popover.hide();

    // No room below: it opens above the anchor instead.
    const QRect screen = anchor->screen()->availableGeometry();
    // The anchor starts 20 below the host's top and is 30 high, so at most 11 pixels remain under
    // it, too few for content 80 high.
    host.move(host.x(), screen.bottom() - 60);
    popover.showBelow(anchor);
    // Mapped again, because the anchor moved with its host.
    const QRect moved(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    EXPECT_LE(popover.geometry().bottom(), moved.top());
    popover.hide();
}

} // namespace
} // namespace velmora::test
