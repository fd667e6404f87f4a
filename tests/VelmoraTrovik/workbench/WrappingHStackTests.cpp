/*
 * Checks the row-wrapping layout in two ways. The static functions sizeThatFits and placements
 * take plain sizes, so tables of cases can compare the total size and each item's origin without
 * widgets. A real layout on a host widget then shows that the same arithmetic reaches the chips'
 * geometry, shifted by the rectangle's origin.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionWrappingHStack.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velmora {
namespace {

using Layout = LongSessionWrappingHStack;

// Sizes and places of the chip rows, with the spacing of 6 the card uses.
TEST(WrappingHStack, WrapsTheFolderManagersChipsWithOneSpacing)
{
    struct Case {
        const char* name;
        // Without a value the width is unlimited, so nothing wraps.
        std::optional<int> width;
        QList<QSize> items;
        QSize size;
        QList<QPoint> origins;
    };
    // In the first case two chips take 40 + 6 + 40 = 86. A third would need 132, more than 100, so
    // it starts a row at y = 20 + 6 = 26, and the height is 46.
    const std::vector<Case> cases {
        { "third of three goes to a second row", 100, { { 40, 20 }, { 40, 20 }, { 40, 20 } }, { 86, 46 },
            { { 0, 0 }, { 46, 0 }, { 0, 26 } } },
        { "empty", 100, {}, { 0, 0 }, {} },
        { "an item wider than the width sits alone", 100, { { 150, 20 }, { 40, 10 } }, { 150, 36 },
            { { 0, 0 }, { 0, 26 } } },
        { "a wide item after another starts a row", 100, { { 40, 20 }, { 150, 30 }, { 10, 10 } }, { 150, 72 },
            { { 0, 0 }, { 0, 26 }, { 0, 62 } } },
        { "exact fit stays on the row", 86, { { 40, 20 }, { 40, 24 } }, { 86, 24 }, { { 0, 0 }, { 46, 0 } } },
        { "width left open keeps one row", std::nullopt, { { 40, 20 }, { 40, 20 }, { 40, 30 } }, { 132, 30 },
            { { 0, 0 }, { 46, 0 }, { 92, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Layout::sizeThatFits(c.width, c.items, 6, 6), c.size);
        // placements needs a real rectangle, so 10000 stands for the open width; it must stay
        // wider than any such row.
        const QRect bounds(0, 0, c.width.value_or(10000), 1000);
        QList<QPoint> origins;
        for (const QRect& place : Layout::placements(bounds, c.items, 6, 6)) {
            origins.append(place.topLeft());
            // The origin is already appended, so size() - 1 is this item's index.
            EXPECT_EQ(place.size(), c.items[origins.size() - 1]);
        }
        EXPECT_EQ(origins, c.origins);
    }
}

TEST(WrappingHStack, LaysOutWidgetsInsideItsRectangle)
{
    QWidget host;
    auto* layout = new Layout(6, 6, &host);
    std::vector<QWidget*> chips;
    for (int i = 0; i < 3; ++i) {
        auto* chip = new QWidget(&host);
        chip->setFixedSize(40, 20);
        layout->addWidget(chip);
        chips.push_back(chip);
    }
    EXPECT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->heightForWidth(100), 46);
    // The hint is the unwrapped row: 3 * 40 + 2 * 6 = 132.
    EXPECT_EQ(layout->sizeHint(), QSize(132, 20));
    layout->setGeometry(QRect(10, 5, 100, 46));
    EXPECT_EQ(chips[0]->geometry(), QRect(10, 5, 40, 20));
    EXPECT_EQ(chips[1]->geometry(), QRect(56, 5, 40, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(10, 31, 40, 20));
}

TEST(WrappingHStack, KeepsItemAndRowSpacingApart)
{
    struct Case {
        const char* name;
        std::optional<int> width;
        QList<QSize> items;
        QSize size;
        QList<QPoint> origins;
    };
    // Unequal spacings expose a swap of the two arguments: 14 goes between items (100 + 14 = 114),
    // 6 between rows (20 + 6 = 26).
    const std::vector<Case> cases {
        { "width 300, three of 100", 300, { { 100, 20 }, { 100, 20 }, { 100, 20 } }, { 214, 46 },
            { { 0, 0 }, { 114, 0 }, { 0, 26 } } },
        { "none", 300, {}, { 0, 0 }, {} },
        { "one wide item", 300, { { 420, 30 } }, { 420, 30 }, { { 0, 0 } } },
        { "unlimited width", std::nullopt, { { 100, 20 }, { 100, 24 }, { 100, 20 } }, { 328, 24 },
            { { 0, 0 }, { 114, 0 }, { 228, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Layout::sizeThatFits(c.width, c.items, 14, 6), c.size);
        QList<QPoint> origins;
        for (const QRect& place :
            Layout::placements(QRect(0, 0, c.width.value_or(10000), 1000), c.items, 14, 6))
            origins.append(place.topLeft());
        EXPECT_EQ(origins, c.origins);
    }
}

} // namespace
} // namespace velmora
