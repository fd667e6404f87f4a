/*
 * Tests how the waveform turns a list of sound levels into a row of bars. The static functions are
 * checked stage by stage: grid fits bars to the track and the pixel scale, barHeight picks and
 * clamps the level for a bar, barFill chooses one colour for the row, and bars combines these into
 * positioned, coloured lines. A final test renders the widget and reads pixels. The tests share a
 * base configuration and vary it field by field.
 */
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/panel/WaveformView.h"

#include <QImage>

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

// A full row of this configuration is 40 × 2 + 39 × 3 = 197 wide, which is why that width recurs
// below.
WaveformView::Configuration panel(QList<double> levels = {}, bool active = false)
{
    WaveformView::Configuration c;
    c.isActive = active;
    c.levels = std::move(levels);
    c.barCount = 40;
    c.barWidth = 2;
    c.barSpacing = 3;
    c.height = 20;
    c.idleHeight = 2;
    return c;
}

QColor wave(qreal opacity) { return VLColor::vlWave().resolve(VLAppearance::light, opacity); }

// The levels are all different and, for the lengths used here, stay between the idle height of 2
// and the full height of 20. No clamping occurs, so a bar's height identifies the level it came
// from.
QList<double> ramp(int n)
{
    QList<double> levels;
    for (int i = 0; i < n; ++i)
        levels.append(3 + i * 0.25);
    return levels;
}

TEST(WaveformViewTest, BarCountFollowsWidthScaleAndCap)
{
    struct Row {
        const char* what;
        int barCount;
        double barWidth;
        double barSpacing;
        double width;
        double scale;
        int visible;
    };
    // Bar and gap are first rounded to device pixels, with minimums of one point for the bar and
    // one pixel for the gap. The count is then the whole part of (width + gap) / (bar + gap), kept
    // between one and the cap. Width 196 gives 199 / 5 = 39.8, so 39. In the last row 1.5 and 2.5
    // become 2 and 3, and 38 / 5 gives 7; rounding 2.5 down would give 9.
    const Row rows[] = {
        { "40 bars fit exactly at 2x", 40, 2, 3, 197, 2, 40 },
        { "one point less drops a bar", 40, 2, 3, 196, 2, 39 },
        { "the cap holds on a wide track", 40, 2, 3, 1000, 2, 40 },
        { "no bars asked for", 0, 2, 3, 197, 2, 0 },
        { "zero width still shows one bar", 40, 2, 3, 0, 2, 1 },
        { "negative width still shows one bar", 40, 2, 3, -50, 1, 1 },
        { "scale below 1 counts as 1", 40, 2, 3, 197, 0.5, 40 },
        { "bars narrower than a point widen to a point", 1024, 0.2, 3, 40, 1, 10 },
        { "gap below half a point widens to one pixel at 1x", 1024, 2, 0.1, 29, 1, 10 },
        { "gap rounds to half a point at 2x", 1024, 2, 0.1, 25, 2, 10 },
        { "fractional sizes snap to pixels at 1x", 1024, 2.4, 2.6, 49, 1, 10 },
        { "halves round away from zero", 1024, 1.5, 2.5, 35, 1, 7 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto c = panel();
        c.barCount = row.barCount;
        c.barWidth = row.barWidth;
        c.barSpacing = row.barSpacing;
        const auto g = WaveformView::grid(c, row.width, row.scale);
        EXPECT_EQ(g.visible, row.visible);
        // The row is never wider than the track, beyond the one guaranteed bar.
        if (g.visible > 1) {
            EXPECT_LE(g.visible * g.barWidth + (g.visible - 1) * g.spacing, row.width + 1e-9);
        }
    }
}

TEST(WaveformViewTest, LevelsMapToBarsNewestLastOrSpread)
{
    struct Row {
        const char* what;
        int levelCount;
        int visible;
        bool spread;
        std::vector<int> expectedLevelIndex; // -1: no level, idle
    };
    std::vector<int> tenThenIdle(40, -1);
    for (int i = 0; i < 10; ++i)
        tenThenIdle[i] = i;
    std::vector<int> newestForty(40);
    for (int i = 0; i < 40; ++i)
        newestForty[i] = 10 + i;
    // When spread, bar i takes level i × (levels - 1) / (bars - 1), rounded. Three levels over
    // five bars give 0, 0.5, 1, 1.5 and 2, hence 0, 1, 1, 2, 2. A single bar would make that
    // divisor zero and takes level 0 instead.
    const Row rows[] = {
        { "fewer levels fill from the left", 10, 40, false, tenThenIdle },
        { "more levels show the newest", 50, 40, false, newestForty },
        { "three levels spread over five bars", 3, 5, true, { 0, 1, 1, 2, 2 } },
        { "many levels sampled over few bars", 9, 3, true, { 0, 4, 8 } },
        { "one bar shows the oldest when spread", 5, 1, true, { 0 } },
        { "one bar shows the newest when not spread", 5, 1, false, { 4 } },
        { "no levels, every bar idle", 0, 4, true, { -1, -1, -1, -1 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto c = panel(ramp(row.levelCount));
        c.distributesLevelsAcrossTrack = row.spread;
        for (int i = 0; i < row.visible; ++i) {
            const int index = row.expectedLevelIndex[size_t(i)];
            const double expected = index < 0 ? c.idleHeight : c.levels[index];
            EXPECT_DOUBLE_EQ(WaveformView::barHeight(c, i, row.visible), expected) << "bar " << i;
        }
    }
    // With no visible bars the answer is the idle height, even though levels exist.
    EXPECT_DOUBLE_EQ(WaveformView::barHeight(panel(ramp(5)), 0, 0), 2);
}

TEST(WaveformViewTest, LevelsAreClampedIntoIdleAndFullHeight)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity ends at full height, but NaN has to fall back to idle. It compares false with both
    // limits, so an ordinary clamp would let it through into the geometry.
    const auto c = panel({ 40, 0.5, -3, 12, nan, inf });
    const double expected[] = { 20, 2, 2, 12, 2, 20 };
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(WaveformView::barHeight(c, i, 6), expected[i]) << i;
}

TEST(WaveformViewTest, RowColourFollowsActivityAndLoudness)
{
    // Activity alone decides here: the full colour is used although both levels are quiet. In the
    // next case 2.5, half a point above idle, still counts as quiet.
    EXPECT_EQ(WaveformView::barFill(panel({ 2, 2.5 }, true)), wave(1));
    EXPECT_EQ(WaveformView::barFill(panel({ 2, 2.5, 2.4 }, false)), wave(0.28));
    EXPECT_EQ(WaveformView::barFill(panel({}, false)), wave(0.28));
    // One louder level anywhere switches the inactive row to the active
    // colour at 0.72, even when that level is not on screen.
    auto c = panel(ramp(0));
    // The loud level is the oldest of 61, and 40 bars show the newest 40, so it has scrolled out
    // of the row.
    c.levels = { 9 };
    for (int i = 0; i < 60; ++i)
        c.levels.append(2);
    EXPECT_EQ(WaveformView::barFill(c), wave(0.72));

    auto custom = panel({ 2 }, false);
    custom.barColor = QColor(10, 20, 30);
    custom.barIdleColor = QColor(1, 2, 3);
    // A custom idle colour is used as given, without the 0.28 fading of the default one. The 0.72
    // for an inactive loud row does apply to a custom bar colour.
    EXPECT_EQ(WaveformView::barFill(custom), QColor(1, 2, 3));
    custom.levels = { 5 };
    QColor faded(10, 20, 30);
    faded.setAlphaF(0.72f);
    EXPECT_EQ(WaveformView::barFill(custom), faded);
    custom.isActive = true;
    EXPECT_EQ(WaveformView::barFill(custom), QColor(10, 20, 30));
}

TEST(WaveformViewTest, BarsArePixelAlignedCentredAndQuietOnesDimmedWhileActive)
{
    // No levels while active: every bar is an idle line in the active colour
    // at 0.55.
    const auto silent = WaveformView::bars(panel({}, true), 197, 20, 2);
    ASSERT_EQ(silent.size(), 40);
    for (const auto& bar : silent) {
        EXPECT_DOUBLE_EQ(bar.y0, 9);
        EXPECT_DOUBLE_EQ(bar.y1, 11);
        EXPECT_EQ(bar.color, wave(0.55));
    }
    // x is the middle of a bar, so bar i lies at 5i + 1 and the last at 39 × 5 + 1 = 196.
    EXPECT_DOUBLE_EQ(silent[0].x, 1);
    EXPECT_DOUBLE_EQ(silent[1].x, 6);
    EXPECT_DOUBLE_EQ(silent[39].x, 196);

    // Inactive and silent: the idle colour, no extra dimming.
    for (const auto& bar : WaveformView::bars(panel({}, false), 197, 20, 2))
        EXPECT_EQ(bar.color, wave(0.28));

    // A loud bar spans its height about the mid-line; a fractional height
    // snaps to the device-pixel grid.
    const auto loud = WaveformView::bars(panel({ 7.3, 2.4 }, true), 20, 20, 2);
    ASSERT_EQ(loud.size(), 4);
    EXPECT_DOUBLE_EQ(loud[0].y0, 6.5); // round(2 × 6.35) / 2
    EXPECT_DOUBLE_EQ(loud[0].y1, 13.5); // round(2 × 13.65) / 2
    EXPECT_EQ(loud[0].color, wave(1));
    // A height of 2.4 is close enough to idle to be dimmed like a silent bar, while its loud
    // neighbour keeps the full colour.
    EXPECT_EQ(loud[1].color, wave(0.55));

    EXPECT_TRUE(WaveformView::bars([] {
        auto c = panel({ 5 });
        c.barCount = 0;
        return c;
    }(), 200, 20, 1).isEmpty());
}

TEST(WaveformViewTest, PaintsBarsFromTheLeadingEdge)
{
    WaveformView view(panel({ 20, 20, 20 }, true));
    view.resize(100, 20);
    // At one device pixel per point, bar i covers columns 5i and 5i + 1. Row 1 is near the top,
    // where a full bar reaches but an idle line, in rows 9 and 10, does not.
    QImage image(100, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Bars 0..2 are full height, one every 5 px starting at 0.
    for (int x : { 0, 1, 5, 6, 10, 11 })
        EXPECT_GT(qAlpha(image.pixel(x, 1)), 200) << x;
    for (int x : { 2, 3, 4, 7 })
        EXPECT_EQ(qAlpha(image.pixel(x, 1)), 0) << x;
    // Bar 3 on is silent: only its two middle rows are inked.
    EXPECT_EQ(qAlpha(image.pixel(15, 1)), 0);
    EXPECT_GT(qAlpha(image.pixel(15, 9)), 0);
    EXPECT_EQ(view.height(), 20);
}

} // namespace
} // namespace velmora
