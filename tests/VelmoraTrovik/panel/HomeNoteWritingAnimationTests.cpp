/*
 * Checks the note-writing animation at three levels. The pure functions frame and elapsed are run
 * through tables: one maps a time to line progress, ink and pen position, the other decides
 * whether time runs at all. A live widget on a fake clock then shows that runs start at zero, keep
 * one redraw pending and stop when motion is not wanted. Last, drawNote paints into an image whose
 * pixels tell which lines were written.
 */
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/panel/HomeNoteWritingAnimation.h"

#include "support/FakeClock.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Frame = HomeNoteWritingAnimation::Frame;

// Compares field by field with a tolerance, since the positions come out of floating-point easing.
// The EXPECT checks do not stop at the first mismatch, so one failing case reports every wrong
// field under its name.
void expectFrame(const Frame& actual, const Frame& expected, const std::string& what)
{
    EXPECT_NEAR(actual.line1, expected.line1, 1e-9) << what;
    EXPECT_NEAR(actual.line2, expected.line2, 1e-9) << what;
    EXPECT_NEAR(actual.line3, expected.line3, 1e-9) << what;
    EXPECT_NEAR(actual.ink, expected.ink, 1e-9) << what;
    EXPECT_NEAR(actual.pen.x(), expected.pen.x(), 1e-9) << what;
    EXPECT_NEAR(actual.pen.y(), expected.pen.y(), 1e-9) << what;
}

TEST(HomeNoteWritingAnimation, FramesFollowTheCycle)
{
    const double half = 0.5; // smoothstep(0.5)
    const struct {
        std::optional<double> elapsed;
        Frame frame;
    } cases[] = {
        // The still picture: the finished note, pen resting after line 3.
        { std::nullopt, { 1, 1, 1, 1, { 43, 17.5 } } },
        // The finished note at full ink, then half faded.
        { 0.0, { 1, 1, 1, 1, { 43, 17.5 } } },
        { 0.125, { 1, 1, 1, 1 - half, { 43, 17.5 } } },
        // The ink is back within 50 ms; nothing written yet, pen at line 1.
        { 0.27, { 0, 0, 0, 0.352, { 10, 6.5 } } },
        // Line 1 half written.
        { 0.65, { half, 0, 0, 1, { 10 + 39 * half, 6.5 } } },
        // Line 1 done; the pen is about to return.
        { 1.0, { 1, 0, 0, 1, { 49, 6.5 } } },
        // Halfway back to the start of line 2.
        { 1.075, { 1, 0, 0, 1, { 10 + 39 * half, 6.5 + 5.5 * half } } },
        { 1.5, { 1, half, 0, 1, { 10 + 48 * half, 12 } } },
        { 1.925, { 1, 1, 0, 1, { 10 + 48 * half, 12 + 5.5 * half } } },
        { 2.35, { 1, 1, half, 1, { 10 + 33 * half, 17.5 } } },
        // Line 3 complete; the note rests until the cycle ends.
        { 3.0, { 1, 1, 1, 1, { 43, 17.5 } } },
        // The next cycle repeats the first.
        { 3.25 + 0.65, { half, 0, 0, 1, { 10 + 39 * half, 6.5 } } },
    };
    for (const auto& c : cases)
        expectFrame(HomeNoteWritingAnimation::frame(c.elapsed), c.frame,
            c.elapsed ? std::to_string(*c.elapsed) : std::string("still"));
}

TEST(HomeNoteWritingAnimation, ElapsedTimeOnlyWhileEverythingAllowsMotion)
{
    using Inputs = HomeNoteWritingAnimation::Inputs;
    // Starts from default inputs with only the host switched on, then applies one change. The
    // "running" case relies on the remaining defaults allowing motion, so each later case shows
    // the effect of its own change.
    const auto with = [](auto change) {
        Inputs in;
        in.isActive = true;
        change(in);
        return in;
    };
    // The since column is the time since the run began, empty when no run has been timed yet.
    // Preview cases pass 7.0 there, so a result of 1.0 can only have come from the preview time.
    const struct {
        const char* what;
        Inputs inputs;
        std::optional<double> since;
        std::optional<double> expected;
    } cases[] = {
        { "running", with([](Inputs&) {}), 1.5, 1.5 },
        { "just started", with([](Inputs&) {}), std::nullopt, 0.0 },
        { "host not interested", with([](Inputs& in) { in.isActive = false; }), 1.5, std::nullopt },
        { "reduce motion", with([](Inputs& in) { in.reduceMotion = true; }), 1.5, std::nullopt },
        { "disabled", with([](Inputs& in) { in.isEnabled = false; }), 1.5, std::nullopt },
        { "other application in front", with([](Inputs& in) { in.applicationActive = false; }), 1.5,
            std::nullopt },
        { "not on screen", with([](Inputs& in) { in.visible = false; }), 1.5, std::nullopt },
        { "preview", with([](Inputs& in) { in.previewTime = 1.0; }), 7.0, 1.0 },
        { "negative preview", with([](Inputs& in) { in.previewTime = -2.0; }), 7.0, 0.0 },
        { "preview off screen", with([](Inputs& in) {
             // A preview time overrides visibility, but the next two cases show that reduced
             // motion and an inactive host still win over it.
             in.previewTime = 1.0;
             in.visible = false;
         }),
            7.0, 1.0 },
        { "preview with reduce motion", with([](Inputs& in) {
             in.previewTime = 1.0;
             in.reduceMotion = true;
         }),
            7.0, std::nullopt },
        { "preview without the host", with([](Inputs& in) {
             in.previewTime = 1.0;
             in.isActive = false;
         }),
            7.0, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeNoteWritingAnimation::elapsed(c.inputs, c.since), c.expected) << c.what;
}

// A visible note with the application in front but the host not active yet, so that
// setActive(true) alone starts a run. The view comes last because it refers to the clock and the
// desktop, and it is therefore destroyed before them.
struct ShownNote {
    test::FakeClock clock;
    VLSystemAppearance desktop;
    HomeNoteWritingAnimation view { desktop, false, std::nullopt, clock };

    ShownNote()
    {
        view.show();
        // Sets the state outright, so the tests do not depend on whether the test process is
        // really in front.
        view.setApplicationActive(true);
    }
};

TEST(HomeNoteWritingAnimation, ARunFollowsTheClockFromZeroAndStopsWithTheHost)
{
    ShownNote note;
    EXPECT_FALSE(note.view.animates());
    EXPECT_EQ(note.view.currentElapsed(), std::nullopt);
    EXPECT_EQ(note.clock.pendingCalls(), 0u) << "no redraws while still";

    note.view.setActive(true);
    EXPECT_TRUE(note.view.animates());
    note.clock.advance(270ms);
    ASSERT_TRUE(note.view.currentElapsed());
    EXPECT_NEAR(*note.view.currentElapsed(), 0.27, 1e-9);
    // Each frame books the next one. A second pending call would mean that redraws were piling up.
    EXPECT_EQ(note.clock.pendingCalls(), 1u) << "one frame at a time";

    note.view.setActive(false);
    EXPECT_EQ(note.view.currentElapsed(), std::nullopt);
    EXPECT_EQ(note.clock.pendingCalls(), 0u);

    // A new run starts over with the fade-out of the finished note.
    note.clock.advance(5s);
    note.view.setActive(true);
    // The clock has not moved since the restart, so the value is exactly zero. Neither the earlier
    // 270 ms nor the 5 s of idle time is carried over.
    EXPECT_EQ(note.view.currentElapsed(), 0.0);
}

TEST(HomeNoteWritingAnimation, StandsStillWhileMotionIsNotWanted)
{
    {
        // Each block builds its own note, so no run or setting leaks from one cause of stillness
        // into the next.
        ShownNote note;
        note.view.setActive(true);
        note.clock.advance(1s);
        note.view.setApplicationActive(false);
        EXPECT_EQ(note.view.currentElapsed(), std::nullopt);
        EXPECT_EQ(note.clock.pendingCalls(), 0u);
        // Time passing in the background must not count either: the run below starts at 0.0, not
        // at 1 or 2 seconds.
        note.clock.advance(1s);
        note.view.setApplicationActive(true);
        EXPECT_EQ(note.view.currentElapsed(), 0.0) << "back in front while hovered: a new run";
    }
    {
        ShownNote note;
        note.view.setActive(true);
        note.view.setEnabled(false);
        EXPECT_FALSE(note.view.animates());
        EXPECT_EQ(note.view.currentElapsed(), std::nullopt);
    }
    {
        ShownNote note;
        note.view.setActive(true);
        note.desktop.setReduceMotion(true);
        EXPECT_FALSE(note.view.animates());
        EXPECT_EQ(note.view.currentElapsed(), std::nullopt);
        EXPECT_EQ(note.clock.pendingCalls(), 0u);
        // The host is still active, so lifting the setting is enough to start the motion again
        // without another setActive call.
        note.desktop.setReduceMotion(false);
        EXPECT_TRUE(note.view.animates());
    }
    {
        ShownNote note;
        note.view.setActive(true);
        note.view.hide();
        EXPECT_EQ(note.view.currentElapsed(), std::nullopt);
        EXPECT_EQ(note.clock.pendingCalls(), 0u);
    }
}

// Which of the three written lines carry ink in a drawn frame.
std::array<bool, 3> inkedLines(std::optional<double> elapsed, bool increasedContrast = false)
{
    QImage image(HomeNoteWritingAnimation::kWidth, HomeNoteWritingAnimation::kHeight, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the comparison below needs a known background.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        HomeNoteWritingAnimation::drawNote(painter, elapsed, VLAppearance::light, increasedContrast);
    }
    // Sample each line near its start, away from the pen, against the bare
    // page past the end of the longest line.
    const int rows[3] = { 6, 12, 17 };
    // The rows match the line heights 6.5, 12 and 17.5. Column 20 lies inside all three lines,
    // which start at 10, and column 65 lies beyond the longest, which ends at 10 + 48 = 58.
    std::array<bool, 3> inked {};
    for (int i = 0; i < 3; ++i)
        inked[i] = image.pixel(20, rows[i]) != image.pixel(65, rows[i]);
    return inked;
}

TEST(HomeNoteWritingAnimation, DrawsOnlyTheWrittenLines)
{
    EXPECT_EQ(inkedLines(std::nullopt), (std::array<bool, 3> { true, true, true }));
    // The ink is already at 0.352 here, so the lines are missing because their progress is zero
    // and not because the ink is invisible.
    EXPECT_EQ(inkedLines(0.27), (std::array<bool, 3> { false, false, false }));
    EXPECT_EQ(inkedLines(1.0), (std::array<bool, 3> { true, false, false }));
    EXPECT_EQ(inkedLines(1.9), (std::array<bool, 3> { true, true, false }));
    EXPECT_EQ(inkedLines(2.8, true), (std::array<bool, 3> { true, true, true }));
}

} // namespace
} // namespace velmora
