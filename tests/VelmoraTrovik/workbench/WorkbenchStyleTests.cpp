#include "VelmoraTrovik/workbench/LongSessionWorkbenchStyles.h"

#include "VelmoraTrovik/designkit/VLColor.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace S = LongSessionWorkbenchStyles;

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
        EXPECT_EQ(look.tint ? std::optional(look.tint->opacity) : std::nullopt, c.tint);
        EXPECT_EQ(look.borderWidth, c.borderWidth);
        EXPECT_EQ(look.border.color, c.border);
        EXPECT_EQ(look.border.opacity, c.borderOpacity);
        EXPECT_EQ(look.shadowOpacity, c.shadow);
        QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        S::paintHistoryCard(painter, QRectF(4, 4, 110, 50), 11, look, VLAppearance::dark);
        painter.end();
        EXPECT_NE(image.pixelColor(60, 30).alpha(), 0);
    }
}

TEST(WorkbenchStyleTest, ButtonsPressAndHoverAndReduceMotion)
{
    EXPECT_EQ(S::railButtonLook(true, false, false), (S::RailButtonLook { 0.96, 0.78, 0 }));
    EXPECT_EQ(S::railButtonLook(false, true, false), (S::RailButtonLook { 1.02, 1, 0.07 }));
    // Under reduce motion the rail button dims without scaling.
    EXPECT_EQ(S::railButtonLook(true, false, true), (S::RailButtonLook { 1, 0.78, 0 }));
    EXPECT_EQ(S::railButtonLook(false, true, true), (S::RailButtonLook { 1, 1, 0.07 }));
    EXPECT_EQ(S::creationButtonLook(true, false), (S::CreationButtonLook { 0.985, 0.84 }));
    EXPECT_EQ(S::creationButtonLook(true, true), (S::CreationButtonLook { 1, 0.84 }));
    EXPECT_EQ(S::fullAreaButtonOpacity(true), 0.72);
    EXPECT_EQ(S::insightActionOpacity(true), 0.74);
}

} // namespace
} // namespace velmora
