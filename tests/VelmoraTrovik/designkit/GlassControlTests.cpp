/*
 * Checks the glass surface and the toolbar button at two levels: the pure functions that turn
 * state into colours, opacities and shapes, and a real button that is rendered and clicked. The
 * function tests run through tables of states, while the widget tests read pixel alpha and count
 * click signals. Both levels use the same figures, so the 0.10 fill and 0.4 disabled opacity from
 * the style table reappear as alpha values in the rendered button.
 */
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLDocumentGlass.h"
#include "VelmoraTrovik/designkit/VLDocumentToolbarButton.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(VLDocumentGlass, RenderingFollowsTransparencyAndContrastSettings)
{
    struct Case {
        const char* name;
        VLAccessibilitySettings accessibility;
        bool opaque;
        qreal strokeOpacity;
        bool shadow;
    };
    // Increased contrast decides the stroke before transparency does: 0.35 applies with or without
    // an opaque fill. Reduced transparency alone makes the fill opaque and removes the shadow.
    const Case cases[] = {
        { "standard", { false, false }, false, 0.09, true },
        { "increased contrast", { true, false }, false, 0.35, true },
        { "reduced transparency", { false, true }, true, 0.12, false },
        { "reduced transparency, increased contrast", { true, true }, true, 0.35, false },
    };
    for (VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (bool interactive : { false, true }) {
                const auto r = VLDocumentGlass::rendering(appearance, c.accessibility, interactive);
                EXPECT_EQ(r.opaque, c.opaque);
                EXPECT_NEAR(r.stroke.alphaF(), c.strokeOpacity, 0.005);
                EXPECT_DOUBLE_EQ(r.strokeWidth, 0.75);
                EXPECT_EQ(r.shadow, c.shadow);
                // Opaque fills are fully opaque; the tint must still hide
                // most of what lies behind, since nothing blurs it.
                EXPECT_GE(r.fill.alphaF(), c.opaque ? 1.0f : 0.9f);
                // The interactive flag must not change the result, so both values are compared
                // with each other as well as with the table.
                EXPECT_EQ(r, VLDocumentGlass::rendering(appearance, c.accessibility, !interactive));
            }
        }
    }
    EXPECT_EQ(VLDocumentGlass::rendering(VLAppearance::light, { false, true }).fill,
        VLAppKitTheme::palette(VLAppearance::light).color(QPalette::Base));
    EXPECT_LT(VLDocumentGlass::rendering(VLAppearance::dark, {}).fill.lightness(), 80);
}

TEST(VLDocumentGlass, CircleStaysRoundInAWideRectAndCapsuleHasRoundEnds)
{
    const QRectF wide(0, 0, 100, 40);
    const auto circle = VLDocumentGlass::path(VLDocumentGlass::Shape::circle, wide);
    // The diameter is the shorter side, 40, and the circle is centred: (100 - 40) / 2 = 30 from
    // the left.
    EXPECT_EQ(circle.boundingRect(), QRectF(30, 0, 40, 40));
    const auto capsule = VLDocumentGlass::path(VLDocumentGlass::Shape::capsule, wide);
    // The ends have a radius of 20. Point (1, 1) is about 26.9 from the end's centre at (20, 20)
    // and so outside, (1, 20) is 19 away and inside, and (50, 1) lies in the straight middle.
    EXPECT_TRUE(capsule.contains(QPointF(50, 1)));
    EXPECT_FALSE(capsule.contains(QPointF(1, 1)));
    EXPECT_TRUE(capsule.contains(QPointF(1, 20)));
}

TEST(VLDocumentToolbarButtonStyle, FillOpacityByState)
{
    struct Case {
        bool selected, pressed, hovered;
        qreal fill;
    };
    // States do not add up. Selected or pressed gives 0.10 whatever else holds, and hovering
    // counts only when neither of them does.
    const Case cases[] = {
        { false, false, false, 0.0 },
        { false, false, true, 0.06 },
        { false, true, false, 0.10 },
        { false, true, true, 0.10 },
        { true, false, false, 0.10 },
        { true, false, true, 0.10 },
        { true, true, true, 0.10 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(VLDocumentToolbarButtonStyle::fillOpacity(c.selected, c.pressed, c.hovered), c.fill)
            << c.selected << c.pressed << c.hovered;
    EXPECT_DOUBLE_EQ(VLDocumentToolbarButtonStyle::foregroundOpacity(true), 1.0);
    EXPECT_DOUBLE_EQ(VLDocumentToolbarButtonStyle::foregroundOpacity(false), 0.85);
    EXPECT_DOUBLE_EQ(VLDocumentToolbarButtonStyle::buttonOpacity(false), 0.4);
}

QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Leaving out the window background flag keeps the image transparent beneath the button, so
    // the alpha read afterwards comes from the button's own painting.
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST(VLDocumentToolbarButton, DisabledSelectedButtonIsDrawnAtFortyPercentOverItsFill)
{
    VLDocumentToolbarButton button;
    VLAppKitTheme::setWindowAppearance(&button, VLAppearance::light);
    button.resize(80, 30);
    button.setSelected(true);
    // Pixel (40, 2) is at the top of the capsule's straight middle, and the button has no text, so
    // the fill alone is measured. Expected are about 25.5 enabled and 10.2 disabled, far enough
    // apart for a tolerance of 2.
    const int enabledAlpha = qAlpha(render(button).pixel(40, 2));
    button.setEnabled(false);
    const int disabledAlpha = qAlpha(render(button).pixel(40, 2));
    EXPECT_NEAR(enabledAlpha, 255 * 0.10, 2);
    EXPECT_NEAR(disabledAlpha, 255 * 0.10 * 0.4, 2);
}

TEST(VLDocumentToolbarButton, ClicksCountOnlyInsideTheCapsuleAndHeightIsAtLeastThirty)
{
    VLDocumentToolbarButton button;
    button.setText(QStringLiteral("Aa"));
    EXPECT_GE(button.sizeHint().height(), 30);
    button.resize(120, 30);
    button.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // Inside the widget's rectangle but outside the capsule: with end radius 15, (1, 1) is about
    // 19.8 from the centre at (15, 15).
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(60, 15));
    EXPECT_EQ(clicks.count(), 1);
}

} // namespace
} // namespace velmora
