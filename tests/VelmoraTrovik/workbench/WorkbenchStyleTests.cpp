/*
 * Pins the numbers behind the workbench's looks and checks that painting follows them. The look
 * functions turn flags such as selected, hovered or flat into plain values, which are compared
 * exactly; the paint functions then draw into small offscreen images whose pixels are sampled. The
 * last test shows a real busy pulse under an application-wide appearance, which it has to install
 * first and take back at the end.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchStyles.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/workbench/kit/LongSessionBusyPulse.h"

#include <QImage>
#include <QPainter>
#include <cstdlib>

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace S = LongSessionWorkbenchStyles;

// Selection wins over hover, and hover counts only on an enabled card. Increased contrast changes
// nothing but the border opacity: 0.3 becomes 0.65 under the pointer and 0.78 becomes 0.95 at
// rest.
TEST(WorkbenchStyleTest, HistoryCardLooks)
{
    struct Case {
        const char* name;
        bool selected;
        bool hovered;
        bool enabled;
        bool contrast;
        std::optional<qreal> tint;
        qreal borderWidth;
        const VLColor* border;
        qreal borderOpacity;
        qreal shadow;
    };
    // Borders are compared by address below, so the look has to point at the very object these
    // accessors return; an equal colour held elsewhere would fail.
    const VLColor* primary = &VLColor::vlPrimary();
    const VLColor* edge = &VLColor::vlNotebookEdge();
    const Case cases[] = {
        { "selected and hovered", true, true, true, false, 0.055, 1.25, primary, 0.65, 0.045 },
        { "hovered", false, true, true, false, 0.02, 0.5, primary, 0.3, 0.045 },
        { "hovered, increased contrast", false, true, true, true, 0.02, 0.5, primary, 0.65, 0.045 },
        { "at rest", false, false, true, false, std::nullopt, 0.5, edge, 0.78, 0.024 },
        { "at rest, increased contrast", false, false, true, true, std::nullopt, 0.5, edge, 0.95, 0.024 },
        { "hovered but disabled: no hover", false, true, false, false, std::nullopt, 0.5, edge, 0.78, 0.024 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const S::HistoryCardLook look = S::historyCardLook(c.selected, c.hovered, c.enabled, c.contrast);
        // An absent tint has to stay absent: a tint with opacity 0 would not equal std::nullopt.
        // Only the opacity is compared, not the tint's colour.
        EXPECT_EQ(look.tint ? std::optional(look.tint->opacity) : std::nullopt, c.tint);
        EXPECT_EQ(look.borderWidth, c.borderWidth);
        EXPECT_EQ(look.border.color, c.border);
        EXPECT_EQ(look.border.opacity, c.borderOpacity);
        EXPECT_EQ(look.shadowOpacity, c.shadow);
        QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
        // The image starts fully clear, so alpha at the centre of the card can only come from the
        // painting.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        S::paintHistoryCard(painter, QRectF(4, 4, 110, 50), 11, look, VLAppearance::dark);
        // The painter is ended before pixels are read, so that the drawing is finished and the
        // image is no longer being painted on.
        painter.end();
        EXPECT_NE(image.pixelColor(60, 30).alpha(), 0);
    }
}

TEST(WorkbenchStyleTest, ButtonsPressAndHoverAndReduceMotion)
{
    // The flags are pressed, hovered and reduce motion. A press shrinks the button to 0.96 and
    // dims it to 0.78; hover grows it to 1.02 and raises the third value to 0.07.
    EXPECT_EQ(S::railButtonLook(true, false, false), (S::RailButtonLook { 0.96, 0.78, 0 }));
    EXPECT_EQ(S::railButtonLook(false, true, false), (S::RailButtonLook { 1.02, 1, 0.07 }));
    // Under reduce motion the rail button dims without scaling.
    EXPECT_EQ(S::railButtonLook(true, false, true), (S::RailButtonLook { 1, 0.78, 0 }));
    EXPECT_EQ(S::railButtonLook(false, true, true), (S::RailButtonLook { 1, 1, 0.07 }));
    // The same rule holds here: reduce motion puts the scale back from 0.985 to 1, but the dimming
    // to 0.84 stays as the sign of a press.
    EXPECT_EQ(S::creationButtonLook(true, false), (S::CreationButtonLook { 0.985, 0.84 }));
    EXPECT_EQ(S::creationButtonLook(true, true), (S::CreationButtonLook { 1, 0.84 }));
    EXPECT_EQ(S::fullAreaButtonOpacity(true), 0.72);
    EXPECT_EQ(S::insightActionOpacity(true), 0.74);
}

// Whether two colours agree to within one step per channel.
bool near(const QColor& a, const QColor& b)
{
    // One step of slack absorbs rounding in blending and colour conversion. Alpha is not compared,
    // so callers that care about coverage check it themselves.
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1
        && std::abs(a.blue() - b.blue()) <= 1;
}

TEST(WorkbenchStyleTest, NotebookBackgroundAndContentPanel)
{
    // The sheen lies only on the open record, and only in the light.
    struct Sheen {
        bool isHome;
        VLAppearance appearance;
        bool sheen;
    };
    const Sheen sheens[] = {
        { false, VLAppearance::light, true },
        { false, VLAppearance::dark, false },
        { true, VLAppearance::light, false },
        { true, VLAppearance::dark, false },
    };
    for (const Sheen& c : sheens) {
        EXPECT_EQ(S::notebookBackgroundHasSheen(c.isHome, c.appearance), c.sheen);
        QImage image(100, 100, QImage::Format_ARGB32);
        // Black is laid down first, so the samples depend on the background being painted over it.
        image.fill(Qt::black);
        QPainter painter(&image);
        S::paintNotebookBackground(painter, image.rect(), c.isHome, c.appearance);
        painter.end();
        // The centre serves as the reference for both corners, which avoids naming a colour for
        // each appearance.
        const QColor canvas = image.pixelColor(50, 50);
        // The sheen lightens the top-leading corner and darkens the other;
        // without it the canvas is even.
        EXPECT_EQ(!near(image.pixelColor(1, 1), canvas), c.sheen);
        EXPECT_EQ(!near(image.pixelColor(98, 98), canvas), c.sheen);
    }

    // Flat sets the first, second and last values to 0 and leaves the middle three as they are.
    EXPECT_EQ(S::contentPanelLook(false), (S::ContentPanelLook { 14, 0.035, 7, 2, 0.5, 0.72 }));
    EXPECT_EQ(S::contentPanelLook(true), (S::ContentPanelLook { 0, 0, 7, 2, 0.5, 0 }));
    for (const bool flat : { false, true }) {
        QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The panel covers 10 to 110 on both axes. Pixel (10, 10) is therefore its own corner, and
        // (60, 111) lies just below its bottom edge, where only a shadow can leave alpha.
        S::paintContentPanel(
            painter, QRectF(10, 10, 100, 100), S::contentPanelLook(flat), VLAppearance::light);
        painter.end();
        EXPECT_TRUE(near(
            image.pixelColor(60, 60), VLColor::vlLongSessionPanelSurface().resolve(VLAppearance::light)));
        // Rounded corners leave the corner pixel clear; a flat panel fills it.
        EXPECT_EQ(image.pixelColor(10, 10).alpha() == 255, flat);
        // The shadow shows below the panel only when it is raised.
        EXPECT_EQ(image.pixelColor(60, 111).alpha() > 0, !flat);
    }
}

// Reduce motion stops the spinner but does not hide it, so the busy state can still be seen.
TEST(WorkbenchStyleTest, BusyPulseStandsStillUnderReduceMotion)
{
    VLSystemAppearance appearance;
    VLAppKitTheme::setApplicationAppearance(&appearance);
    for (const bool reduceMotion : { false, true }) {
        // The preference is set before the pulse is built and shown, so each pass checks how a new
        // pulse starts, not how a visible one reacts to a change.
        appearance.setReduceMotion(reduceMotion);
        LongSessionBusyPulse pulse;
        pulse.show();
        EXPECT_EQ(pulse.spinner()->isAnimating(), !reduceMotion);
        EXPECT_EQ(pulse.spinner()->isSpinning(), !reduceMotion);
        EXPECT_TRUE(pulse.spinner()->isVisible());
    }
    // The appearance is a local object, so the application-wide pointer is cleared before it goes
    // out of scope.
    VLAppKitTheme::setApplicationAppearance(nullptr);
}

} // namespace
} // namespace velmora
