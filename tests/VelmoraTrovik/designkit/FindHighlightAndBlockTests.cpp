/*
 * Pins down two pieces of find-in-session drawing as tables of inputs and exact results. The first
 * table fixes the highlight fills by appearance and contrast setting; the second fixes how line
 * rectangles are joined into blocks. Each row carries a name that goes into the failure trace, so
 * a new case needs just a new row.
 */
#include "VelmoraTrovik/designkit/LongSessionFindHighlightPalette.h"
#include "VelmoraTrovik/designkit/LongSessionLocateBlockMerger.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

// Holds the palette function itself as a pointer, so one loop can cover both the current-match
// fill and the ordinary match fill.
struct FillRow {
    const char* name;
    QColor (*fill)(VLAppearance, bool);
    VLAppearance appearance;
    bool increasedContrast;
    int red, green, blue;
    double alpha;
};

const FillRow kFills[] = {
    { "current light", &LongSessionFindHighlightPalette::currentFill, VLAppearance::light, false, 37, 99, 235,
        0.28 },
    { "current light contrast", &LongSessionFindHighlightPalette::currentFill, VLAppearance::light, true, 37,
        99, 235, 0.38 },
    { "current dark", &LongSessionFindHighlightPalette::currentFill, VLAppearance::dark, false, 141, 180, 255,
        0.36 },
    { "current dark contrast", &LongSessionFindHighlightPalette::currentFill, VLAppearance::dark, true, 141,
        180, 255, 0.48 },
    { "match light", &LongSessionFindHighlightPalette::matchFill, VLAppearance::light, false, 37, 99, 235,
        0.14 },
    { "match light contrast", &LongSessionFindHighlightPalette::matchFill, VLAppearance::light, true, 37, 99,
        235, 0.22 },
    { "match dark", &LongSessionFindHighlightPalette::matchFill, VLAppearance::dark, false, 141, 180, 255,
        0.20 },
    { "match dark contrast", &LongSessionFindHighlightPalette::matchFill, VLAppearance::dark, true, 141, 180,
        255, 0.30 },
};

TEST(LongSessionFindHighlightPalette, FillsFollowAppearanceAndContrast)
{
    for (const FillRow& row : kFills) {
        SCOPED_TRACE(row.name);
        const QColor color = row.fill(row.appearance, row.increasedContrast);
        EXPECT_EQ(color.red(), row.red);
        EXPECT_EQ(color.green(), row.green);
        EXPECT_EQ(color.blue(), row.blue);
        // The tolerance is finer than one 8-bit alpha step, about 0.004. A fill of 0.28 rounded to
        // 71 of 255 would read 0.2784 and fail, so alpha has to be set as a fraction.
        EXPECT_NEAR(color.alphaF(), row.alpha, 1e-3);
    }
}

struct MergeRow {
    const char* name;
    QList<QRectF> rects;
    QList<QRectF> blocks;
};

TEST(LongSessionLocateBlockMerger, JoinsNearbyLinesIntoBlocks)
{
    const MergeRow rows[] = {
        { "none", {}, {} },
        { "one line", { QRectF(5, 3, 40, 20) }, { QRectF(5, 3, 40, 20) } },
        // 22 is within 20 + 32 of the first line; 100 is beyond 42 + 32.
        { "wrapped lines and a distant one",
            { QRectF(0, 0, 300, 20), QRectF(0, 22, 120, 20), QRectF(10, 100, 50, 20) },
            { QRectF(0, 0, 300, 42), QRectF(10, 100, 50, 20) } },
        // Given out of order, sorted by top then left before merging.
        { "unsorted", { QRectF(10, 100, 50, 20), QRectF(40, 0, 30, 20), QRectF(0, 0, 30, 20) },
            { QRectF(0, 0, 70, 20), QRectF(10, 100, 50, 20) } },
        // The gap follows the tallest line: 1.6 × 50 lets a line 80 below join.
        { "gap from the tallest", { QRectF(0, 0, 10, 10), QRectF(0, 20, 10, 50), QRectF(0, 150, 10, 10) },
            { QRectF(0, 0, 10, 160) } },
        // Exactly at the gap still joins.
        { "at the gap", { QRectF(0, 0, 10, 10), QRectF(0, 26, 10, 10) }, { QRectF(0, 0, 10, 36) } },
        { "past the gap", { QRectF(0, 0, 10, 10), QRectF(0, 26.5, 10, 10) },
            { QRectF(0, 0, 10, 10), QRectF(0, 26.5, 10, 10) } },
    };
    for (const MergeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // List equality checks the order and number of blocks as well as their geometry.
        EXPECT_EQ(LongSessionLocateBlockMerger::mergedRects(row.rects), row.blocks);
    }
}

} // namespace
} // namespace velmora
