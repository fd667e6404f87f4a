/*
 * Computes window positions from plain rectangles and screen lists, touching no window and keeping
 * no state between calls. The panel's width, bottom line and centred x define its pinned spot;
 * bottomCenteredFrame builds frames from them and isAwayFromPin measures against the same values,
 * so changing one rule shifts both. The screen choosers return an index that holds just for the
 * list they were given. Other functions fit a card or window into a visible frame, or ease a
 * height over time.
 */
#include "VelmoraTrovik/app/WindowPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora {

namespace {

// One past the last row, unlike QRect::bottom(), which is a pixel less; the sums here rely on y +
// height.
int bottomEdge(const QRect& r)
{
    return r.y() + r.height();
}
int rightEdge(const QRect& r)
{
    return r.x() + r.width();
}

} // namespace

int WindowPlacement::panelWidth(const ScreenGeometry& screen)
{
    return std::min(screen.visibleFrame.width() - kPanelSideInset, kPanelWidth);
}

int WindowPlacement::panelBottomLine(const ScreenGeometry& screen)
{
    const int visibleBottom = bottomEdge(screen.visibleFrame);
    const int screenBottom = bottomEdge(screen.frame);
    // A gap of one pixel does not count as a dock. With the screen ending at 1080, a visible
    // bottom of 1040 gives 1032, while 1079 gives 1080.
    if (screenBottom - visibleBottom > 1)
        return visibleBottom - kPanelDockGap;
    return screenBottom;
}

int WindowPlacement::centredPanelX(const ScreenGeometry& screen, int width)
{
    // Floor rounds down even when the panel is wider than the frame: a difference of -3 gives -2,
    // where integer division would give -1.
    return screen.visibleFrame.x() + int(std::floor((screen.visibleFrame.width() - width) / 2.0));
}

QRect WindowPlacement::bottomCenteredFrame(const ScreenGeometry& screen, const QRect& current, bool compact,
    bool animatedCompact, std::optional<QPoint> origin)
{
    const int height = panelHeight(compact);
    int width = panelWidth(screen);
    const int bottomLine = panelBottomLine(screen);

    int x = centredPanelX(screen, width);
    int y = bottomLine - height;
    if (animatedCompact && compact) {
        if (current.width() > kKeepWidthThreshold)
            width = current.width();
        if (!origin)
            x = current.x();
    }
    if (origin) {
        x = origin->x();
        y = origin->y();
    }

    const QRect& f = screen.frame;
    // The right limit is never left of the screen's left edge, so a panel wider than the screen
    // starts at that edge.
    x = std::min(std::max(f.x(), rightEdge(f) - width), std::max(f.x(), x));
    y = std::min(bottomLine - height, std::max(f.y(), y));
    return QRect(x, y, width, height);
}

bool WindowPlacement::isAwayFromPin(const ScreenGeometry& screen, const QRect& panel)
{
    const int expectedX = centredPanelX(screen, panelWidth(screen));
    // Height is left out, so switching between full and compact is no drag. With an expected x of
    // 810, 812 is still pinned and 813 is away.
    return std::abs(panel.x() - expectedX) > kDragTolerance
        || std::abs(bottomEdge(panel) - panelBottomLine(screen)) > kDragTolerance;
}

std::optional<int> WindowPlacement::targetScreen(const ScreenChoice& choice)
{
    const auto valid
        = [&](std::optional<int> index) { return index && *index >= 0 && *index < choice.screens.size(); };
    if (choice.keepWindowScreen && valid(choice.windowScreen))
        return choice.windowScreen;
    const auto firstContaining = [&](QPoint point) -> std::optional<int> {
        for (int i = 0; i < choice.screens.size(); ++i) {
            if (choice.screens[i].frame.contains(point))
                return i;
        }
        return std::nullopt;
    };
    if (choice.cursor) {
        if (auto index = firstContaining(*choice.cursor))
            return index;
    }
    if (choice.preferredWindowBounds) {
        if (auto index = firstContaining(choice.preferredWindowBounds->center()))
            return index;
    }
    if (valid(choice.windowScreen))
        return choice.windowScreen;
    if (valid(choice.mainScreen))
        return choice.mainScreen;
    if (!choice.screens.isEmpty())
        return 0;
    return std::nullopt;
}

std::optional<int> WindowPlacement::screenOf(const QList<ScreenGeometry>& screens, const QRect& frame)
{
    for (int i = 0; i < screens.size(); ++i) {
        if (screens[i].frame.contains(frame.center()))
            return i;
    }
    std::optional<int> best;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect overlap = screens[i].frame.intersected(frame);
        const qint64 area = qint64(overlap.width()) * overlap.height();
        // The strict comparison keeps the earlier screen on a tie; a frame that overlaps no screen
        // yields nullopt.
        if (!overlap.isEmpty() && area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

QPoint WindowPlacement::onboardingCardOrigin(const QRect& panel, QSize card, const QRect& visibleFrame)
{
    const int w = card.width();
    const int h = card.height();
    int x = panel.x() + int(std::floor((panel.width() - w) / 2.0));
    x = std::max(x, visibleFrame.x() + kOnboardingGap);
    x = std::min(x, rightEdge(visibleFrame) - w - kOnboardingGap);

    int y = panel.y() - kOnboardingGap - h;
    // With a visible frame from 0 to 1040, a panel at y 100, 72 high, and a card 224 high, y would
    // be -132, so the card goes below at 180.
    if (y < visibleFrame.y() + kOnboardingGap)
        y = std::min(bottomEdge(visibleFrame) - kOnboardingGap - h, bottomEdge(panel) + kOnboardingGap);
    return QPoint(x, y);
}

bool WindowPlacement::isOnScreen(const QRect& window, const QRect& visibleFrame)
{
    const QRect overlap = visibleFrame.intersected(window);
    if (overlap.isEmpty())
        return false;
    // Both directions must pass. An 800 by 880 window needs 120 by 80 visible; a 200 by 100 one
    // needs 50 by 20.
    return overlap.width() >= std::min(120.0, 0.25 * window.width())
        && overlap.height() >= std::min(80.0, 0.2 * window.height());
}

QRect WindowPlacement::clampedIntoVisibleFrame(const QRect& window, const QRect& v)
{
    const int width = std::min(window.width(), v.width());
    const int height = std::min(window.height(), v.height());
    // The width was cut to fit first, so both edges can hold: x 1500 with width 800 on a 1920 wide
    // frame becomes 1120.
    const int x = std::min(rightEdge(v) - width, std::max(window.x(), v.x()));
    const int y = std::min(bottomEdge(v) - height, std::max(window.y(), v.y()));
    return QRect(x, y, width, height);
}

QRect WindowPlacement::recentred(const QRect& window, QSize minimumSize, const QRect& v)
{
    // The order decides which limit wins: the 40 margin yields to the minimum, and the minimum
    // yields to the available space. A height of 880 with minimum 640 becomes 680 in 720
    // available, but 600 in 600.
    const auto fit = [](int current, int fallback, int available, int minimum) {
        int size = current > 80 ? current : fallback;
        size = std::min(available - 40, size);
        size = std::max(minimum, size);
        return std::min(available, size);
    };
    const int width = fit(window.width(), 800, v.width(), minimumSize.width());
    const int height = fit(window.height(), 880, v.height(), minimumSize.height());
    const int x = v.x() + int(std::floor((v.width() - width) / 2.0));
    const int y = v.y() + int(std::floor((v.height() - height) / 2.0));
    return QRect(x, y, width, height);
}

double WindowPlacement::easedHeight(double from, double to, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const double inverse = 1.0 - t;
    // Most of the change comes early: from 72 to 36, t = 0.5 already gives 40.5.
    return from + (to - from) * (1.0 - inverse * inverse * inverse);
}

} // namespace velmora
