/*
 * Checks the marks and the arc that the short panel draws in its idle, finalizing and processing
 * states. The geometry and animation are tested first through static functions of width or time,
 * so exact frames can be compared without a running widget. Later tests build real widgets on a
 * FakeClock and a VLSystemAppearance, and watch the frame ticker start and stop with visibility
 * and reduced motion. The last one renders the orbit to an image and reads pixels to see where the
 * gap of the arc lies.
 */
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/panel/ShortPanelAppearance.h"
#include "VelmoraTrovik/panel/ShortPanelFinalizingTrack.h"
#include "VelmoraTrovik/panel/ShortPanelFrameTicker.h"
#include "VelmoraTrovik/panel/ShortPanelIdleTrack.h"
#include "VelmoraTrovik/panel/ShortPanelProcessingOrbit.h"
#include "VelmoraTrovik/panel/ShortPanelTrackMode.h"

#include "support/FakeClock.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(ShortPanelTrackModeTest, EqualOnlyForSameKindAndLabel)
{
    EXPECT_EQ(ShortPanelTrackMode::processing(QStringLiteral("a")), ShortPanelTrackMode::processing(QStringLiteral("a")));
    EXPECT_NE(ShortPanelTrackMode::processing(QStringLiteral("a")), ShortPanelTrackMode::processing(QStringLiteral("b")));
    EXPECT_NE(ShortPanelTrackMode::idle(QStringLiteral("a")), ShortPanelTrackMode::finalizing(QStringLiteral("a")));
}

TEST(ShortPanelIdleTrackTest, MarkCountFitsOfferedWidth)
{
    struct Row {
        qreal width;
        int expected;
    };
    // Marks are 2 wide on a pitch of 6, so n of them need 6n - 4 and the count is the whole part
    // of (width + 4) / 6, with a floor of one. Width 8 gives 12 / 6 = 2, 7.9 falls just short and
    // stays at 1, and 100 gives 17.3, hence 17.
    const Row rows[] = { { -20, 1 }, { 0, 1 }, { 7.9, 1 }, { 8, 2 }, { 98, 17 }, { 100, 17 }, { 104, 18 } };
    for (const Row& row : rows) {
        EXPECT_EQ(ShortPanelIdleTrack::expandedMarkCount(row.width), row.expected) << row.width;
        // The row never overflows the width it was given, beyond its one
        // guaranteed mark.
        if (row.expected > 1) {
            EXPECT_LE(6 * row.expected - 4, row.width);
        }
    }
    // At width 500 the pitch alone would allow 84 marks, but the track stays at 18.
    EXPECT_EQ(ShortPanelIdleTrack(false).markCount(500), 18);
    EXPECT_EQ(ShortPanelIdleTrack(true).markCount(100), 17);
}

TEST(ShortPanelIdleTrackTest, RowIsCentredAndSubduedInkIsFaint)
{
    const auto rects = ShortPanelIdleTrack::marks(QRectF(0, 0, 200, 20), 18);
    ASSERT_EQ(rects.size(), 18);
    // 18 marks take 104 points, centred in 200.
    EXPECT_DOUBLE_EQ(rects.first().left(), 48);
    EXPECT_DOUBLE_EQ(rects.last().right(), 152);
    // A mark of height 2 in an area of height 20 starts at (20 - 2) / 2 = 9.
    EXPECT_DOUBLE_EQ(rects.first().top(), 9);
    EXPECT_EQ(rects.first().size(), QSizeF(2, 2));
    EXPECT_TRUE(ShortPanelIdleTrack::marks(QRectF(0, 0, 200, 20), 0).isEmpty());

    const ShortPanelPalette dark { VLAppearance::dark, false };
    EXPECT_EQ(ShortPanelIdleTrack::markColor(dark, false), dark.ink());
    const QColor subdued = ShortPanelIdleTrack::markColor(dark, true);
    // QColor::rgb() reports an opaque value, so this compares hue alone and the fading is checked
    // separately.
    EXPECT_EQ(subdued.rgb(), dark.inkSecondary().rgb());
    // The tolerance leaves room for alpha being stored as an integer: 0.28 on a scale of 255 is
    // 71, which reads back as about 0.278.
    EXPECT_NEAR(subdued.alphaF(), 0.28, 0.005);
}

TEST(ShortPanelFinalizingTrackTest, HeadSweepsOnceEveryPeriod)
{
    const int count = 28;
    // The sweep starts 4 places before mark 0 and ends 4 places after the last slot, a distance of
    // count + 8 = 36 in 1.4 seconds. Halfway, at 0.7, the head is at -4 + 18 = 14. The run-in and
    // run-out keep the jump back to the start out of sight.
    EXPECT_DOUBLE_EQ(ShortPanelFinalizingTrack::head(0, count), -4);
    EXPECT_NEAR(ShortPanelFinalizingTrack::head(1.4 * 1000, count), -4, 1e-6);
    EXPECT_NEAR(ShortPanelFinalizingTrack::head(0.7, count), 14, 1e-9);
    EXPECT_NEAR(ShortPanelFinalizingTrack::head(1.4 - 1e-9, count), count + 4, 1e-6);
    // The head passes mark 0 at 4 / (count + 8) of the sweep.
    EXPECT_NEAR(ShortPanelFinalizingTrack::head(1.4 * 4.0 / 36.0, count), 0, 1e-9);
}

TEST(ShortPanelFinalizingTrackTest, FramesAreFunctionsOfTime)
{
    const QRectF area(0, 0, 200, 20);
    struct Row {
        const char* what;
        double t;
        bool reduceMotion;
        int mark;
        double height;
        double opacity;
    };
    // A mark goes from height 2 and opacity 0.28 at rest to 5 and 0.90 under the head. Two places
    // away it is half lit: 2 + 3 × 0.5 = 3.5 and 0.28 + 0.62 × 0.5 = 0.59. At four places or more
    // the light is gone, which is why both sides of the wrap at 2.8 look the same. Reduced motion
    // holds all marks at 0.35 of the range, giving 3.05 and 0.497 whatever the time.
    const Row rows[] = {
        { "at the wrap nothing is lit", 2.8, false, 0, 2, 0.28 },
        { "just before the wrap the last mark is dark", 2.8 - 1e-6, false, 27, 2, 0.28 },
        { "mark 0 under the head", 1.4 * 4.0 / 36.0, false, 0, 5, 0.90 },
        { "two places from the head", 1.4 * 4.0 / 36.0, false, 2, 3.5, 0.28 + 0.62 * 0.5 },
        { "mark 14 in the middle of the sweep", 0.7, false, 14, 5, 0.90 },
        { "reduce motion rests every mark", 0.7, true, 14, 3.05, 0.497 },
        { "reduce motion rests every mark", 0.0, true, 0, 3.05, 0.497 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto frame = ShortPanelFinalizingTrack::marks(area, 28, row.t, row.reduceMotion);
        ASSERT_EQ(frame.size(), 28);
        EXPECT_NEAR(frame[row.mark].rect.height(), row.height, 1e-6);
        EXPECT_NEAR(frame[row.mark].opacity, row.opacity, 1e-6);
        // A mark grows up and down from the centre line.
        EXPECT_NEAR(frame[row.mark].rect.center().y(), 10, 1e-9);
        EXPECT_DOUBLE_EQ(frame[row.mark].rect.width(), 2);
    }
    // The same time gives the same frame.
    EXPECT_EQ(ShortPanelFinalizingTrack::marks(area, 28, 12.3, false), ShortPanelFinalizingTrack::marks(area, 28, 12.3, false));
    // 28 marks span 164 points, centred.
    const auto frame = ShortPanelFinalizingTrack::marks(area, 28, 0, false);
    EXPECT_DOUBLE_EQ(frame.last().rect.right() - frame.first().rect.left(), 164);
    // The span is 28 × 6 - 4 = 164, which leaves (200 - 164) / 2 = 18 on either side.
    EXPECT_DOUBLE_EQ(frame.first().rect.left(), 18);
    EXPECT_TRUE(ShortPanelFinalizingTrack::marks(area, 0, 0.3, false).isEmpty());
}

TEST(ShortPanelProcessingOrbitTest, TurnsOncePerPeriodAndStandsStillWithReducedMotion)
{
    struct Row {
        double t;
        bool reduceMotion;
        double angle;
    };
    // One turn takes 0.82 seconds, so 0.205 is a quarter turn. Whole turns drop out, as the row
    // with a hundred of them shows, and reduced motion pins the angle to 0.
    const Row rows[] = {
        { 0, false, 0 },
        { 0.41, false, 180 },
        { 0.205, false, 90 },
        { 0.82 * 100 + 0.41, false, 180 },
        { 0.41, true, 0 },
        { 123.456, true, 0 },
    };
    for (const Row& row : rows)
        EXPECT_NEAR(ShortPanelProcessingOrbit::angleDegrees(row.t, row.reduceMotion), row.angle, 1e-6) << row.t;
}

TEST(ShortPanelFrameTickerTest, TicksOnlyWhileVisibleAndMotionAllowed)
{
    VLSystemAppearance desktop;
    test::FakeClock clock;
    QWidget host;
    host.resize(200, 20);
    // Both tracks are children of host, which deletes them. The desktop and clock they are given
    // are declared earlier and so outlive them.
    auto* orbit = new ShortPanelProcessingOrbit(desktop, clock, &host);
    auto* finalizing = new ShortPanelFinalizingTrack(28, desktop, clock, &host);
    EXPECT_FALSE(orbit->ticker().isRunning());

    // Showing the host also shows its children, and that starts their tickers; nothing ran while
    // they were hidden.
    host.show();
    EXPECT_TRUE(orbit->ticker().isRunning());
    EXPECT_TRUE(finalizing->ticker().isRunning());
    // Frames keep coming as the clock moves.
    clock.advance(1s);
    EXPECT_TRUE(orbit->ticker().isRunning());
    // A call still waiting after a full second means that ticks keep scheduling their successors.
    EXPECT_GT(clock.pendingCalls(), 0u);

    desktop.setReduceMotion(true);
    EXPECT_FALSE(orbit->ticker().isRunning());
    EXPECT_FALSE(finalizing->ticker().isRunning());
    // The clock is shared, so zero means neither track left a frame scheduled. A stopped ticker
    // must cancel its waiting call, not merely ignore it.
    EXPECT_EQ(clock.pendingCalls(), 0u);

    desktop.setReduceMotion(false);
    EXPECT_TRUE(orbit->ticker().isRunning());
    host.hide();
    EXPECT_FALSE(orbit->ticker().isRunning());
    EXPECT_FALSE(finalizing->ticker().isRunning());
    EXPECT_EQ(clock.pendingCalls(), 0u);
}

// The orbit draws its arc in the palette ink and, turned half a period, the
// gap moves to the opposite side.
TEST(ShortPanelProcessingOrbitTest, ArcGapFollowsRotation)
{
    VLSystemAppearance desktop;
    test::FakeClock clock;
    QWidget host;
    VLAppKitTheme::setViewAppearance(&host, VLAppearance::light);
    ShortPanelAppearance::install(&host, desktop);
    host.resize(40, 40);
    auto* orbit = new ShortPanelProcessingOrbit(desktop, clock, &host);
    orbit->setGeometry(0, 0, 40, 40);

    // Returns the strongest alpha in the 3 × 3 pixels around a point given relative to the centre.
    // A result of 0 therefore means the whole patch is bare, and one antialiased pixel is enough
    // to count as ink.
    const auto inkAt = [&](QPointF offset) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren without the window background flag leaves the image transparent wherever
        // the orbit paints nothing.
        orbit->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QPointF p = QPointF(20, 20) + offset;
        int most = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                most = std::max(most, qAlpha(image.pixel(int(p.x()) + dx, int(p.y()) + dy)));
        return most;
    };
    // Phase so that the angle is 0: the gap of the arc (0.72 to 1.06 of a turn)
    // covers the 3 o'clock to about 1 o'clock side, i.e. the top right.
    const double t = shortPanelAnimationTime(clock);
    // Time left until the next multiple of the period. With t = 1.0 the remainder is 0.18, so the
    // clock moves on by 0.64 to 1.64, two full turns.
    const double toZero = 0.82 - std::fmod(t, 0.82);
    clock.advance(std::chrono::nanoseconds(qint64(toZero * 1e9)));
    // A point at radius 7.5, 0.15 of a turn back from 3 o'clock. That equals 0.85 of a turn, well
    // inside the gap, and with y pointing down it lies at about (4.4, -6.1), above and right of
    // the centre.
    const QPointF topRight(7.5 * std::cos(-0.15 * 2 * M_PI), 7.5 * std::sin(-0.15 * 2 * M_PI));
    const QPointF bottomLeft = -topRight;
    EXPECT_EQ(inkAt(topRight), 0);
    EXPECT_GT(inkAt(bottomLeft), 0);
    // Half of the 820 ms period, so the gap and the inked side change places.
    clock.advance(410ms);
    EXPECT_GT(inkAt(topRight), 0);
    EXPECT_EQ(inkAt(bottomLeft), 0);
}

} // namespace
} // namespace velmora
