#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace velmora {

// One screen as the window placement sees it, in Qt's global coordinates
// (origin top left, y grows downwards). `visibleFrame` leaves out panels and
// docks (QScreen::availableGeometry).
struct ScreenGeometry {
    QString name;
    QRect frame;
    QRect visibleFrame;

    bool operator==(const ScreenGeometry&) const = default;
};

// The placement rules of the router's windows, free of any window, so that
// they can be checked against plain numbers. Every rectangle is a window's
// outer frame.
class WindowPlacement {
public:
    static constexpr int kPanelWidth = 300;
    static constexpr int kPanelHeight = 72;
    static constexpr int kPanelCompactHeight = 36;
    static constexpr int kPanelSideInset = 16;
    static constexpr int kPanelDockGap = 8;
    // A panel that moved further than this from its pin was dragged.
    static constexpr int kDragTolerance = 2;
    // Below this the current width is not kept while shrinking.
    static constexpr int kKeepWidthThreshold = 80;
    static constexpr int kOnboardingGap = 8;

    static int panelHeight(bool compact) { return compact ? kPanelCompactHeight : kPanelHeight; }
    static int panelWidth(const ScreenGeometry& screen);
    // The edge the panel's bottom sits on: 8 above a dock or panel along the
    // screen's bottom, else the screen's bottom edge itself.
    static int panelBottomLine(const ScreenGeometry& screen);
    static int centredPanelX(const ScreenGeometry& screen, int width);

    // The panel's frame on `screen`. `origin` is where the panel should go
    // (a dragged position); without it the panel sits bottom centre. When
    // shrinking to the compact height with animation the panel keeps its
    // current width and, without `origin`, its current x. The result is kept
    // inside the screen frame and never below the bottom line.
    static QRect bottomCenteredFrame(const ScreenGeometry& screen, const QRect& current, bool compact,
        bool animatedCompact, std::optional<QPoint> origin);

    // True when the panel is away from its pin by more than the tolerance.
    static bool isAwayFromPin(const ScreenGeometry& screen, const QRect& panel);

    struct ScreenChoice {
        QList<ScreenGeometry> screens;
        std::optional<QPoint> cursor;
        std::optional<QRect> preferredWindowBounds;
        // The screen the window is on now, when it is on one.
        std::optional<int> windowScreen;
        std::optional<int> mainScreen;
        // The user dragged the panel: it stays on its screen.
        bool keepWindowScreen = false;
    };
    // Index into `screens`; the mouse decides before the preferred bounds.
    static std::optional<int> targetScreen(const ScreenChoice& choice);
    // The screen holding most of `frame` (its centre first).
    static std::optional<int> screenOf(const QList<ScreenGeometry>& screens, const QRect& frame);

    // Where the onboarding card goes: above the panel, or below it when
    // there is no room above; never closer than 8 to the visible frame's
    // sides (the right side wins when both cannot hold).
    static QPoint onboardingCardOrigin(const QRect& panel, QSize card, const QRect& visibleFrame);

    // A document window counts as on a screen when enough of it is visible.
    static bool isOnScreen(const QRect& window, const QRect& visibleFrame);
    // Pushed back inside `visibleFrame`, shrunk to fit.
    static QRect clampedIntoVisibleFrame(const QRect& window, const QRect& visibleFrame);
    // Re-centred on `visibleFrame` at a size that fits.
    static QRect recentred(const QRect& window, QSize minimumSize, const QRect& visibleFrame);

    // Ease-out cubic between `from` and `to` for t in 0...1.
    static double easedHeight(double from, double to, double t);
};

} // namespace velmora
