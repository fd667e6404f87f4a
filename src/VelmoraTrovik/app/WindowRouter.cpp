/*
 * Shows the short-dictation panel, keeps it at the bottom centre of a chosen screen and animates
 * its shrinking. Showing, switching height and screen changes each pick a screen through
 * targetScreen, get a frame from WindowPlacement and apply it. An event filter then judges the
 * panel's moves: a small shift is put back, a larger one is stored as m_shortPanelUserOrigin and
 * ends the watch. While m_isAnimatingShortPanelHeight is set those moves are ignored, so the tween
 * is not mistaken for a drag. Windows are held through QPointer, because queued and timed calls
 * may outlive them.
 */
#include "VelmoraTrovik/app/WindowRouter.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/app/ShortDictationGlassRefreshing.h"
#include "VelmoraTrovik/app/ShortDictationPanelController.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cmath>

namespace velmora {

namespace {

Clock::Duration seconds(double value)
{
    // The cast truncates to the clock's own tick, so a fraction such as 1/60 s may come out
    // slightly shorter.
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

QString frameText(const QRect& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool framesDiffer(const QRect& a, const QRect& b)
{
    // Whole points: anything under the half-point tolerance is no change.
    return a != b;
}

// The short-dictation panel: a frameless tool window that floats above other
// windows and never takes the focus. A drag on its background moves it.
class MainPanelWindow final : public QWidget {
public:
    MainPanelWindow()
        : QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint
                | Qt::NoDropShadowWindowHint)
    {
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        setAttribute(Qt::WA_TranslucentBackground, true);
        // Keeps this window out of Qt's decision to quit once the last window has closed.
        setAttribute(Qt::WA_QuitOnClose, false);
        // Closing leaves the object alive, so the router can show the same panel again; the
        // router's destructor deletes it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setFocusPolicy(Qt::NoFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Without this the layout would impose the content's minimum size on the window, which
        // could stop it from shrinking to the compact height.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    }

    // Takes over the content: adding it to the layout makes it a child of the panel. The previous
    // content is deleted later, from the event loop, so it may still be on the call stack during
    // the swap. Null leaves the panel without content.
    void setContent(QWidget* content)
    {
        if (m_content)
            m_content->deleteLater();
        m_content = content;
        if (content)
            layout()->addWidget(content);
    }
    QWidget* content() const { return m_content; }

    // Shows the panel in front without activating anything, then runs
    // `onDidOrderFront` once the window system has settled the ordering.
    void orderFrontRegardless()
    {
        show();
        raise();
        QPointer<MainPanelWindow> self(this);
        // Queued, so the callback runs on a later event-loop turn, after the caller has finished
        // its own placement. It is looked up when the call runs, so the callback set last is the
        // one used. The panel is also the context object, which drops the call if the panel is
        // gone by then.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->onDidOrderFront)
                    self->onDidOrderFront();
            },
            Qt::QueuedConnection);
    }

    std::function<void()> onDidOrderFront;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Hands the drag to the window system. The resulting Move events reach the router's event
        // filter, where checkBottomPin decides whether the panel was dragged away. The native
        // handle is null until the window has been created.
        if (event->button() == Qt::LeftButton && windowHandle())
            windowHandle()->startSystemMove();
        QWidget::mousePressEvent(event);
    }

private:
    QPointer<QWidget> m_content;
};

// Returns null for a widget of another type and for null, so callers use the result both as a test
// and as a pointer.
MainPanelWindow* asPanel(QWidget* window)
{
    return dynamic_cast<MainPanelWindow*>(window);
}

} // namespace

WindowRouter::Desktop WindowRouter::Desktop::system()
{
    Desktop desktop;
    desktop.screens = [] {
        QList<ScreenGeometry> result;
        for (QScreen* screen : QGuiApplication::screens())
            result.push_back(
                ScreenGeometry { screen->name(), screen->geometry(), screen->availableGeometry() });
        return result;
    };
    desktop.cursorPosition = []() -> std::optional<QPoint> { return QCursor::pos(); };
    // The index refers to the order of QGuiApplication::screens(), the same order `screens`
    // reports, so the two can be combined. With no primary screen the lookup gives -1, which
    // becomes nullopt.
    desktop.mainScreen = []() -> std::optional<int> {
        const QList<QScreen*> screens = QGuiApplication::screens();
        const qsizetype index = screens.indexOf(QGuiApplication::primaryScreen());
        if (index < 0)
            return std::nullopt;
        return int(index);
    };
    // Every connection is bound to `context` and ends when that object is destroyed.
    desktop.observeScreenChanges = [](QObject* context, std::function<void()> onChange) {
        auto watchScreen = [context, onChange](QScreen* screen) {
            QObject::connect(screen, &QScreen::geometryChanged, context, onChange);
            QObject::connect(screen, &QScreen::availableGeometryChanged, context, onChange);
        };
        for (QScreen* screen : QGuiApplication::screens())
            watchScreen(screen);
        auto* app = qGuiApp;
        QObject::connect(
            app, &QGuiApplication::screenAdded, context, [watchScreen, onChange](QScreen* screen) {
                // A screen plugged in later has no connections yet; without this its later
                // geometry changes would go unnoticed.
                watchScreen(screen);
                onChange();
            });
        QObject::connect(app, &QGuiApplication::screenRemoved, context, onChange);
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, context, onChange);
    };
    return desktop;
}

// With empty content there is no panel factory, so ensureMainPanelWindow returns null and
// showMainWindow presents nothing.
WindowRouter::WindowRouter(QObject* parent)
    : WindowRouter(Clock::system(), UserDefaults::standard(), Desktop::system(), Content {}, parent)
{
}

WindowRouter::WindowRouter(
    Clock& clock, UserDefaults& defaults, Desktop desktop, Content content, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_defaults(defaults)
    , m_desktop(std::move(desktop))
    , m_usageGuideRecorder(content.usageGuideRecorder)
    , m_mainPanelFactory(std::move(content.mainPanelFactory))
    , m_longSessionWindowFactory(std::move(content.longSessionWindowFactory))
    , m_onLongSessionWindowWillClose(std::move(content.longSessionWindowWillClose))
    , m_shortPanelActivityProvider(std::move(content.shortPanelActivityProvider))
    , m_shortDictationOnboardingEligibilityProvider(
          std::move(content.shortDictationOnboardingEligibilityProvider))
{
    // A missing value, or one other than "standard", gives the minimal mode.
    const QString stored
        = m_defaults.string(QStringLiteral("longSessionDisplayMode")).value_or(QStringLiteral("minimal"));
    m_longSessionDisplayMode = stored == QStringLiteral("standard") ? LongSessionDisplayMode::standard
                                                                    : LongSessionDisplayMode::minimal;
}

WindowRouter::~WindowRouter()
{
    // The pending tick captures this router, so it is cancelled before anything is torn down.
    if (m_heightTweenCall)
        m_clock.cancel(*m_heightTweenCall);
    // Removed before the windows are deleted, so that events sent while the panel goes away do not
    // enter a router that is being destroyed.
    if (m_bottomPinWindow)
        m_bottomPinWindow->removeEventFilter(this);
    delete m_shortDictationOnboardingWindow.data();
    delete m_mainPanelWindow.data();
    delete m_longSessionWindow.data();
}

RecordingViewModel* WindowRouter::usageGuideRecorder() const
{
    return m_usageGuideRecorder.data();
}

QWidget* WindowRouter::mainPanelWindow() const
{
    return m_mainPanelWindow.data();
}

bool WindowRouter::isMainPanelVisible() const
{
    return m_mainPanelWindow && m_mainPanelWindow->isVisible();
}

// A missing provider counts as idle here.
bool WindowRouter::shortPanelActive() const
{
    return m_shortPanelActivityProvider && m_shortPanelActivityProvider();
}

// Builds the panel on first use and returns the same one afterwards; if it was deleted elsewhere
// the QPointer is null and a new one is built. Returns null without a factory, so callers must
// check.
QWidget* WindowRouter::ensureMainPanelWindow()
{
    if (m_mainPanelWindow)
        return m_mainPanelWindow;
    if (!m_mainPanelFactory)
        return nullptr;
    auto* panel = new MainPanelWindow;
    panel->setWindowTitle(m_mainWindowTitle);
    panel->resize(WindowPlacement::kPanelWidth, WindowPlacement::kPanelHeight);
    panel->setContent(m_mainPanelFactory());
    VLWindowSurface::install(panel, m_desktop.compositing, ShortDictationPanelController::kCornerRadius);
    QPointer<WindowRouter> self(this);
    QPointer<MainPanelWindow> weakPanel(panel);
    // A default until presentMainWindow installs a callback carrying its own preferred bounds. The
    // panel stores this function, hence the weak pointers to both sides.
    panel->onDidOrderFront = [self, weakPanel] {
        if (!self || !weakPanel)
            return;
        self->m_bottomPinPreferredBounds.reset();
        self->placeMainPanel(weakPanel, std::nullopt);
    };
    m_mainPanelWindow = panel;
    return panel;
}

void WindowRouter::showMainWindow(bool activatingApp, std::optional<QRect> preferredWindowBounds)
{
    // Started before the panel exists or is shown, so a screen change right after the first
    // showing is not missed.
    startWindowStackWatch();
    if (m_mainPanelWindow) {
        // A dragged position survives only while a dictation is running in a
        // visible panel; every fresh showing starts at the bottom centre.
        const bool keep = m_mainPanelWindow->isVisible() && m_shortPanelActivityProvider
            && m_shortPanelActivityProvider();
        if (!keep)
            m_shortPanelUserOrigin.reset();
    }
    TROVLOG_INFO(Trovlog::general,
        "WindowRouter: showMainWindow requested activating=%{bool}d (forced non-activating HUD)",
        activatingApp);
    if (QWidget* panel = ensureMainPanelWindow())
        presentMainWindow(panel, preferredWindowBounds);
}

// Places the panel three times: before showing, so it does not first appear at an old position;
// right after, because showing can let the window system change the geometry; and once more from
// the queued callback. Repeats are cheap, since applyBottomCenteredFrame returns early when the
// frame already fits.
void WindowRouter::presentMainWindow(QWidget* window, std::optional<QRect> preferredWindowBounds)
{
    // Clears just the minimised bit and keeps the other window states.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    auto* panel = asPanel(window);
    if (panel) {
        QPointer<WindowRouter> self(this);
        QPointer<MainPanelWindow> weakPanel(panel);
        // Replaces the callback of an earlier showing, so the queued placement uses the bounds of
        // the latest call.
        panel->onDidOrderFront = [self, weakPanel, preferredWindowBounds] {
            if (self && weakPanel)
                self->placeMainPanel(weakPanel, preferredWindowBounds);
        };
    }
    placeMainPanel(window, preferredWindowBounds);
    if (panel)
        panel->orderFrontRegardless();
    else
        window->show();
    placeMainPanel(window, preferredWindowBounds);
    // A first-use card put away while the workbench was shown comes back
    // beside the idle panel, unless the workbench is still on screen.
    if (QWidget* card = m_shortDictationOnboardingWindow; card && m_isShortDictationOnboardingPresented
        && !card->isVisible() && onboardingEligible()
        && !(m_longSessionWindow && m_longSessionWindow->isVisible())) {
        positionShortDictationOnboardingWindow(window);
        card->show();
        card->raise();
    }
    TROVLOG_INFO(Trovlog::general, "WindowRouter: presented short HUD frame=%s nonactivating movable",
        frameText(window->geometry()));
}

// The common step for each placement during a showing. With a dragged position the frame is built
// from that origin and no pin watch starts, as the watch would pull the panel back. The frame is
// applied without animation, which also ends a running tween if the frame has to change. With no
// screen at all the panel is left where it is.
void WindowRouter::placeMainPanel(QWidget* panel, std::optional<QRect> preferredWindowBounds)
{
    m_bottomPinPreferredBounds = preferredWindowBounds;
    const std::optional<ScreenGeometry> screen = targetScreen(panel, preferredWindowBounds);
    if (!screen)
        return;
    applyBottomCenteredFrame(panel, *screen, true, false, m_shortPanelUserOrigin);
    positionShortDictationOnboardingWindow(panel);
    if (!m_shortPanelUserOrigin)
        startBottomPinWatch(panel, preferredWindowBounds);
}

// Gathers the desktop's current state for WindowPlacement::targetScreen and returns a copy of the
// chosen screen, or nullopt when there is none. A desktop function that was not supplied counts as
// having no answer.
std::optional<ScreenGeometry> WindowRouter::targetScreen(
    QWidget* window, std::optional<QRect> preferredWindowBounds) const
{
    WindowPlacement::ScreenChoice choice;
    choice.screens = m_desktop.screens ? m_desktop.screens() : QList<ScreenGeometry> {};
    choice.cursor = m_desktop.cursorPosition ? m_desktop.cursorPosition() : std::nullopt;
    choice.preferredWindowBounds = preferredWindowBounds;
    // A hidden panel's last geometry says nothing about where the user works now, so it is left
    // out of the choice.
    if (window && window->isVisible())
        choice.windowScreen = WindowPlacement::screenOf(choice.screens, window->geometry());
    choice.mainScreen = m_desktop.mainScreen ? m_desktop.mainScreen() : std::nullopt;
    // A dragged panel stays on its screen even when the mouse is on another one.
    choice.keepWindowScreen = m_shortPanelUserOrigin.has_value();
    const std::optional<int> index = WindowPlacement::targetScreen(choice);
    if (!index)
        return std::nullopt;
    return choice.screens[*index];
}

// The panel is frameless, so its geometry equals the outer frame that WindowPlacement calculates
// with.
void WindowRouter::setPanelFrame(QWidget* window, const QRect& frame)
{
    window->setGeometry(frame);
}

// Brings the window to its pinned or overridden frame, reading the full or compact state from
// m_shortPanelProcessChromeOnly, which must therefore be set before the call. Only a change of
// height is animated; when just x, y or the width differ the frame is set at once.
void WindowRouter::applyBottomCenteredFrame(QWidget* window, const ScreenGeometry& screen, bool log,
    bool animated, std::optional<QPoint> originOverride)
{
    const QRect current = window->geometry();
    const QRect target = WindowPlacement::bottomCenteredFrame(screen, current, m_shortPanelProcessChromeOnly,
        animated && m_shortPanelProcessChromeOnly, originOverride);
    if (!framesDiffer(current, target))
        return;
    if (animated && current.height() != target.height()) {
        const int width
            = current.width() > WindowPlacement::kKeepWidthThreshold ? current.width() : target.width();
        // The bottom edge is passed instead of y because it stays fixed while the height changes:
        // a compact target at y 996 with height 36 pins 1032.
        animateShortPanelHeight(window, target.height(), target.y() + target.height(), target.x(), width);
    } else {
        cancelShortPanelHeightAnimation();
        setPanelFrame(window, target);
        refreshShortPanelLiquidGlass(window);
    }
    if (log) {
        TROVLOG_INFO(Trovlog::general,
            "WindowRouter: pinBottom version=%s w=%ld h=%ld anim=%{bool}d process=%{bool}d y=%ld "
            "screen=%s",
            "compact-v2-no-actionbar-multiline", qint64(WindowPlacement::kPanelWidth),
            qint64(target.height()), animated, m_shortPanelProcessChromeOnly, qint64(target.y()),
            screen.name);
    }
}

// Starts a tween towards `toHeight` with the bottom edge fixed, replacing a running one and
// starting from the height the window has at that moment. Equal heights are settled at once
// without a timer.
void WindowRouter::animateShortPanelHeight(QWidget* window, int toHeight, int pinnedBottom, int x, int width)
{
    cancelShortPanelHeightAnimation();
    const int fromHeight = window->height();
    if (std::abs(fromHeight - toHeight) < 1) {
        setPanelFrame(window, QRect(x, pinnedBottom - toHeight, width, toHeight));
        refreshShortPanelLiquidGlass(window);
        return;
    }
    // Set before the first step resizes the window; otherwise checkBottomPin would judge the
    // tween's own events and snap the panel to its final frame.
    m_isAnimatingShortPanelHeight = true;
    m_heightTween = HeightTween { window, m_clock.monotonicNow(), double(fromHeight), toHeight, pinnedBottom,
        x, width };
    TROVLOG_INFO(Trovlog::general, "WindowRouter: heightTween start from=%ld to=%ld dur=%f",
        qint64(fromHeight), qint64(toHeight), kHeightTweenSeconds);
    m_heightTweenCall
        = m_clock.callAfter(seconds(kHeightTweenTickSeconds), this, [this] { heightTweenTick(); });
}

void WindowRouter::heightTweenTick()
{
    // This call has already fired, so its id is dropped first and cancelling can no longer refer
    // to it.
    m_heightTweenCall.reset();
    QWidget* window = m_heightTween.window;
    // A deleted or hidden panel ends the tween where it stands; presentMainWindow sets a proper
    // frame on the next showing.
    if (!window || !window->isVisible()) {
        cancelShortPanelHeightAnimation();
        return;
    }
    const double elapsed
        = std::chrono::duration<double>(m_clock.monotonicNow() - m_heightTween.start).count();
    // Progress follows elapsed time, not the number of ticks, so late ticks skip ahead and the
    // duration holds.
    const double t = std::clamp(elapsed / kHeightTweenSeconds, 0.0, 1.0);
    const HeightTween& tween = m_heightTween;
    if (t < 1) {
        const int height
            = int(std::lround(WindowPlacement::easedHeight(tween.fromHeight, tween.toHeight, t)));
        // From 72 to 36 with bottom 1032, halfway (0.19 s) the eased height 40.5 rounds to 41 and
        // y is 991, so the bottom edge does not move.
        setPanelFrame(window, QRect(tween.x, tween.pinnedBottom - height, tween.width, height));
        m_heightTweenCall
            = m_clock.callAfter(seconds(kHeightTweenTickSeconds), this, [this] { heightTweenTick(); });
        return;
    }
    m_isAnimatingShortPanelHeight = false;
    // The last step uses the exact target height, free of easing and rounding.
    setPanelFrame(window, QRect(tween.x, tween.pinnedBottom - tween.toHeight, tween.width, tween.toHeight));
    refreshShortPanelLiquidGlass(window);
    TROVLOG_INFO(Trovlog::general, "WindowRouter: heightTween end h=%ld", qint64(tween.toHeight));
    // Moves during the tween were not judged; judge where it ended.
    if (m_bottomPinWindow == window)
        checkBottomPin();
}

// Stops the tween in place without jumping to its end, so a caller that keeps the panel visible
// has to set the frame itself. Harmless when no tween is running.
void WindowRouter::cancelShortPanelHeightAnimation()
{
    if (m_heightTweenCall) {
        m_clock.cancel(*m_heightTweenCall);
        m_heightTweenCall.reset();
    }
    m_isAnimatingShortPanelHeight = false;
}

// Makes `window` the watched panel and stores the screen its moves are judged against. Calling it
// again for the same window is fine: Qt keeps one entry per filter object and does not deliver
// events twice.
void WindowRouter::startBottomPinWatch(QWidget* window, std::optional<QRect> preferredWindowBounds)
{
    m_bottomPinPreferredBounds = preferredWindowBounds;
    if (m_bottomPinWindow && m_bottomPinWindow != window)
        m_bottomPinWindow->removeEventFilter(this);
    m_bottomPinScreen = targetScreen(window, preferredWindowBounds);
    // Without a screen there is no pin to judge against, and a null m_bottomPinWindow makes
    // eventFilter pass everything through.
    if (!m_bottomPinScreen) {
        m_bottomPinWindow.clear();
        return;
    }
    m_bottomPinWindow = window;
    window->installEventFilter(this);
}

// Observes without consuming: each event goes on to the panel, whatever was done here. Hiding ends
// the watch, so a hidden panel is not moved back.
bool WindowRouter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_bottomPinWindow.data()) {
        switch (event->type()) {
        case QEvent::Hide:
            stopBottomPinWatch();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            checkBottomPin();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// After the watched panel moved or changed its size: a drag away from the
// pin leaves it where the user put it; anything closer is put back.
void WindowRouter::checkBottomPin()
{
    QWidget* window = m_bottomPinWindow;
    // Frames during a tween lie between two heights on purpose; heightTweenTick calls this again
    // once it has ended.
    if (!window || !m_bottomPinScreen || m_isAnimatingShortPanelHeight)
        return;
    // The pinned screen's current geometry, in case it changed since.
    ScreenGeometry screen = *m_bottomPinScreen;
    if (m_desktop.screens) {
        for (const ScreenGeometry& candidate : m_desktop.screens()) {
            // Matched by name, since an index may shift when screens come and go. If the name is
            // no longer listed, the stored geometry is used.
            if (candidate.name == screen.name) {
                screen = candidate;
                break;
            }
        }
    }
    const QRect current = window->geometry();
    if (WindowPlacement::isAwayFromPin(screen, current)) {
        // From here on placeMainPanel uses this origin and does not restart the watch. The origin
        // survives stopBottomPinWatch, which does not touch it.
        m_shortPanelUserOrigin = current.topLeft();
        stopBottomPinWatch();
        TROVLOG_INFO(Trovlog::general, "WindowRouter: short HUD user-moved origin=%s",
            QStringLiteral("{%1, %2}").arg(current.x()).arg(current.y()));
        return;
    }
    const QRect target
        = WindowPlacement::bottomCenteredFrame(screen, current, m_shortPanelProcessChromeOnly, false, std::nullopt);
    // Setting the frame sends new Move or Resize events and so re-enters this method; the
    // comparison ends that, as the frame then equals the target. With the tolerance of 2, a shift
    // of 2 pixels is undone here and one of 3 was taken as a drag above.
    if (framesDiffer(current, target)) {
        cancelShortPanelHeightAnimation();
        setPanelFrame(window, target);
        refreshShortPanelLiquidGlass(window);
    }
}

// Forgets the window, screen and preferred bounds together and stops a running tween, but keeps
// m_shortPanelUserOrigin: checkBottomPin stores it just before calling this.
void WindowRouter::stopBottomPinWatch()
{
    if (m_bottomPinWindow)
        m_bottomPinWindow->removeEventFilter(this);
    m_bottomPinWindow.clear();
    m_bottomPinScreen.reset();
    m_bottomPinPreferredBounds.reset();
    cancelShortPanelHeightAnimation();
}

void WindowRouter::setShortPanelProcessChromeOnly(bool value, bool animated)
{
    if (value == m_shortPanelProcessChromeOnly)
        return;
    cancelShortPanelHeightAnimation();
    // Changing the height gives up a dragged position, so the panel returns to the bottom centre
    // and the screen is chosen afresh.
    m_shortPanelUserOrigin.reset();
    m_shortPanelProcessChromeOnly = value;
    QWidget* panel = m_mainPanelWindow;
    // For a hidden panel just the new state is kept; the next showing takes its height from it.
    if (!panel || !panel->isVisible())
        return;
    const std::optional<QRect> bounds = m_bottomPinPreferredBounds;
    const std::optional<ScreenGeometry> screen = targetScreen(panel, bounds);
    if (!screen)
        return;
    // Growing is applied at once, since `value` is false then.
    applyBottomCenteredFrame(panel, *screen, true, value && animated, std::nullopt);
    positionShortDictationOnboardingWindow(panel);
    // May run while the tween has just started: it does not cancel it, and checkBottomPin ignores
    // moves until the tween ends.
    startBottomPinWatch(panel, bounds);
}

// Returns the panel to its starting state, so the next showing opens at full height in the bottom
// centre.
void WindowRouter::closeMainWindow()
{
    dismissShortDictationOnboarding(false, true);
    TROVLOG_INFO(Trovlog::general, "WindowRouter: closeMainWindow requested");
    stopBottomPinWatch();
    // Set directly instead of through setShortPanelProcessChromeOnly, which would first grow the
    // panel while it is still visible.
    m_shortPanelProcessChromeOnly = false;
    m_shortPanelUserOrigin.reset();
    if (m_mainPanelWindow)
        m_mainPanelWindow->hide();
}

void WindowRouter::hideIdleShortPanelIfNeeded()
{
    // Without a provider nothing is hidden, unlike shortPanelActive, which then reports idle. The
    // compact state is also kept here, which closeMainWindow resets.
    if (!m_shortPanelActivityProvider || m_shortPanelActivityProvider())
        return;
    if (m_mainPanelWindow && m_mainPanelWindow->isVisible()) {
        stopBottomPinWatch();
        m_mainPanelWindow->hide();
    }
}

void WindowRouter::startWindowStackWatch()
{
    if (m_didInstallWindowGeometryWatch)
        return;
    // Set before the observer is looked for, so later calls return early even on a desktop that
    // offers none.
    m_didInstallWindowGeometryWatch = true;
    if (!m_desktop.observeScreenChanges)
        return;
    QPointer<WindowRouter> self(this);
    m_desktop.observeScreenChanges(this, [self] {
        if (!self)
            return;
        self->ensureVisibleDocumentFrames();
        self->revalidateShortPanelFrameAfterScreenChange();
    });
}

// Fits a visible panel to the new screen layout. A dragged panel keeps its origin, but
// bottomCenteredFrame pulls it inside the screen if that has become smaller; a pinned one may move
// to another screen, since the choice is made again.
void WindowRouter::revalidateShortPanelFrameAfterScreenChange()
{
    QWidget* panel = m_mainPanelWindow;
    if (!panel || !panel->isVisible())
        return;
    const std::optional<ScreenGeometry> screen = targetScreen(panel, m_bottomPinPreferredBounds);
    if (!screen)
        return;
    // Updated before the frame is set: the move below is judged against this screen, and with the
    // old one it could look like a drag. It is updated even when the frame needs no change.
    if (m_bottomPinWindow == panel)
        m_bottomPinScreen = screen;
    const QRect current = panel->geometry();
    const QRect target = WindowPlacement::bottomCenteredFrame(
        *screen, current, m_shortPanelProcessChromeOnly, false, m_shortPanelUserOrigin);
    if (!framesDiffer(current, target))
        return;
    cancelShortPanelHeightAnimation();
    setPanelFrame(panel, target);
    refreshShortPanelLiquidGlass(panel);
}

// Content that implements ShortDictationGlassRefreshing refreshes itself; other content just gets
// a repaint. The cast goes from QWidget to an unrelated interface, so it has to be dynamic, and it
// gives null for null content. Called once a frame has settled, not on each tween step.
void WindowRouter::refreshShortPanelLiquidGlass(QWidget* window)
{
    auto* panel = asPanel(window);
    QWidget* content = panel ? panel->content() : nullptr;
    if (auto* refreshing = dynamic_cast<ShortDictationGlassRefreshing*>(content))
        refreshing->refreshLiquidGlass();
    else if (content)
        content->update();
    window->update();
}

} // namespace velmora
