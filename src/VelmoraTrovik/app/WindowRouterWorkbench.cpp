/*
 * Builds the workbench window on first demand, shows it, colours it and keeps its frame on a
 * connected screen. Showing goes through showLongSessionWindow, and a settings request stores its
 * mode and destination before taking that path. The window reports closing, appearance refreshes
 * and screen changes through three callbacks that ensureLongSessionWindow installs, and these lead
 * back into the router's surface and frame methods. The window and its content are reused between
 * showings, so title, chrome and frame are checked again at each one.
 */
#include "VelmoraTrovik/app/WindowRouter.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/designkit/DocumentGlassAppearanceRefreshing.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace velmora {

namespace {

// The workbench window, with a strip slot above its content. Closing only hides it; the router keeps it and
// its content for the next showing. When the appearance bridge asks for a refresh, the window repaints its
// page and passes the request on to a content that draws a surface of its own.
class DocumentWindow final : public QWidget, public DocumentGlassAppearanceRefreshing {
public:
    DocumentWindow() : QWidget(nullptr, Qt::Window)
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The content's size hints must not impose limits on the window; the router sets the
        // minimum size itself.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        // The strip of the page's controls, above the content; empty and
        // hidden until a page mounts one.
        auto* strip = new QWidget(this);
        strip->setObjectName(QString::fromLatin1(WindowTitlebarHost::kSlotName));
        strip->setFixedHeight(0);
        strip->hide();
        layout->addWidget(strip);
    }

    // Adds to the layout, which makes the window the parent of the content, and does not remove an
    // earlier one. Null leaves just the strip.
    void setContent(QWidget* content)
    {
        m_content = content;
        if (content)
            layout()->addWidget(content);
    }
    QWidget* content() const { return m_content; }

    void refreshDocumentGlassAppearance() override
    {
        // The window's palette is brought up to date first, then the content. The cast gives null
        // both for missing content and for content without a surface of its own, so neither needs
        // a separate check.
        if (onRefreshSurface)
            onRefreshSurface();
        if (auto* refreshing = dynamic_cast<DocumentGlassAppearanceRefreshing*>(m_content.data()))
            refreshing->refreshDocumentGlassAppearance();
        update();
    }

    std::function<void()> onRefreshSurface;
    // Runs at the start of closeEvent, while the window is still visible.
    std::function<void()> onWillClose;
    std::function<void()> onScreenOrFullScreenChange;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (onWillClose)
            onWillClose();
        QWidget::closeEvent(event);
    }

    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // The native window handle may not exist before the first showing, so the connection
        // cannot be made in the constructor. The flag prevents a second connection on later
        // showings, which would run the callback twice for one screen change.
        if (windowHandle() && !m_watchingScreen) {
            m_watchingScreen = true;
            connect(windowHandle(), &QWindow::screenChanged, this, [this] {
                if (isVisible() && !isFullScreen() && onScreenOrFullScreenChange)
                    onScreenOrFullScreenChange();
            });
        }
    }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::WindowStateChange)
            return;
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Reacts to leaving full screen alone: the old state had the flag and the new one lacks
        // it. Entering full screen or minimizing a normal window passes through without a call.
        if ((change->oldState() & Qt::WindowFullScreen) && !isFullScreen() && onScreenOrFullScreenChange)
            onScreenOrFullScreenChange();
    }

private:
    QPointer<QWidget> m_content;
    bool m_watchingScreen = false;
};

// A missing value and an unlisted code both give false, and the comparison is case-sensitive.
bool isKnownLanguage(const std::optional<QString>& raw)
{
    return raw
        && (*raw == QStringLiteral("zhCN") || *raw == QStringLiteral("zhTW") || *raw == QStringLiteral("en"));
}

} // namespace

QWidget* WindowRouter::longSessionWindow() const
{
    return m_longSessionWindow.data();
}

QString WindowRouter::longSessionWindowTitle() const
{
    if (isKnownLanguage(m_defaults.string(QStringLiteral("appLanguage"))))
        return QStringLiteral("Velmora");
    return m_longSessionWindowTitleFallback;
}

void WindowRouter::setSettingsOverlayRequest(std::optional<SettingsOverlayRequest> request)
{
    // An equal request emits nothing, so clearing an already empty request on close stays silent.
    if (m_settingsOverlayRequest == request)
        return;
    m_settingsOverlayRequest = std::move(request);
    Q_EMIT settingsOverlayRequestChanged();
}

// Returns null when no factory is set, and callers must check for it. Otherwise the factory runs
// once for the window's lifetime.
QWidget* WindowRouter::ensureLongSessionWindow()
{
    if (m_longSessionWindow)
        return m_longSessionWindow;
    if (!m_longSessionWindowFactory)
        return nullptr;
    auto* window = new DocumentWindow;
    window->setWindowTitle(longSessionWindowTitle());
    window->setMinimumSize(kLongSessionWindowMinimumSize);
    // The mode current at this moment goes to the factory. Later mode changes refresh the chrome
    // and do not rebuild the content.
    window->setContent(m_longSessionWindowFactory(m_longSessionDisplayMode));
    // The size is set before centring, because the move below computes with it.
    window->resize(kLongSessionWindowSize);
    // Centred on the primary screen's visible frame.
    const QList<ScreenGeometry> screens = m_desktop.screens ? m_desktop.screens() : QList<ScreenGeometry> {};
    const std::optional<int> main = m_desktop.mainScreen ? m_desktop.mainScreen() : std::nullopt;
    if (!screens.isEmpty()) {
        const QRect v = screens[main && *main < screens.size() ? *main : 0].visibleFrame;
        // For a visible frame at x 0 and 1920 wide, a window 1200 wide goes to 0 + (1920 - 1200) /
        // 2 = 360. Adding the frame's origin keeps the result on the right screen when that screen
        // does not start at 0.
        window->move(v.x() + (v.width() - window->width()) / 2, v.y() + (v.height() - window->height()) / 2);
    }
    applyLongSessionWindowSurface(window);

    // The window has no parent widget and its callbacks can outlast the router, so they hold weak
    // pointers and do nothing once either side is gone.
    QPointer<WindowRouter> self(this);
    QPointer<DocumentWindow> weakWindow(window);
    window->onWillClose = [self] {
        if (!self)
            return;
        // The settings request ends with the window; otherwise the next plain showing would still
        // carry it.
        self->setSettingsOverlayRequest(std::nullopt);
        if (self->m_onLongSessionWindowWillClose)
            self->m_onLongSessionWindowWillClose();
    };
    window->onRefreshSurface = [self, weakWindow] {
        if (self && weakWindow)
            self->applyLongSessionWindowSurface(weakWindow);
    };
    window->onScreenOrFullScreenChange = [self, weakWindow] {
        if (self && weakWindow)
            self->ensureWindowFrameOnScreen(weakWindow);
    };
    // Stored last, so longSessionWindow() still returns null while the factory builds the content.
    m_longSessionWindow = window;
    return window;
}

// The page colour follows the window's own appearance, not a global one. Filling the background
// and switching translucency off make the page opaque.
void WindowRouter::applyLongSessionWindowSurface(QWidget* window)
{
    const bool dark = VLAppKitTheme::isDark(window);
    const QColor page
        = VLAppKitTheme::documentPageFill().resolve(dark ? VLAppearance::dark : VLAppearance::light);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, page);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setAttribute(Qt::WA_TranslucentBackground, false);
}

void WindowRouter::applyLongSessionWindowChrome(QWidget* window)
{
    applyLongSessionWindowSurface(window);
    window->setMinimumSize(kLongSessionWindowMinimumSize);
    // Two layout passes on later turns let the content settle after a chrome
    // change.
    QPointer<QWidget> weakWindow(window);
    // The second pass is queued from inside the first, so events posted by the first layout pass
    // are handled before it. The router is the context of both calls, which drops them if it is
    // destroyed.
    QMetaObject::invokeMethod(
        this,
        [this, weakWindow] {
            if (!weakWindow)
                return;
            if (weakWindow->layout())
                weakWindow->layout()->activate();
            QMetaObject::invokeMethod(
                this,
                [weakWindow] {
                    if (weakWindow && weakWindow->layout())
                        weakWindow->layout()->activate();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// The mode is kept even when no window exists yet; ensureLongSessionWindow hands it to the factory
// later.
void WindowRouter::updateLongSessionDisplayMode(LongSessionDisplayMode mode)
{
    m_longSessionDisplayMode = mode;
    if (m_longSessionWindow)
        applyLongSessionWindowChrome(m_longSessionWindow);
}

void WindowRouter::showLongSessionWindow()
{
    hideIdleShortPanelIfNeeded();
    // The first-use card belongs beside the panel and stays on top: it never
    // covers the workbench. Its step stays open and it comes back with the
    // panel.
    if (m_shortDictationOnboardingWindow)
        m_shortDictationOnboardingWindow->hide();
    startWindowStackWatch();
    QWidget* window = ensureLongSessionWindow();
    if (!window)
        return;
    // The language may have been saved after the window was built. With no known language the
    // current title stays.
    if (isKnownLanguage(m_defaults.string(QStringLiteral("appLanguage"))))
        window->setWindowTitle(QStringLiteral("Velmora"));
    applyLongSessionWindowChrome(window);
    ensureWindowFrameOnScreen(window);
    // Clears just the minimized bit, so a window that was maximized before comes back maximized.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    QPointer<WindowRouter> self(this);
    QPointer<QWidget> weakWindow(window);
    // The window manager may move or resize the window as it appears, so the frame is checked
    // again one turn later. A window closed by then is left alone.
    QMetaObject::invokeMethod(
        this,
        [self, weakWindow] {
            if (self && weakWindow && weakWindow->isVisible())
                self->ensureWindowFrameOnScreen(weakWindow);
        },
        Qt::QueuedConnection);
}

void WindowRouter::showSettingsWindow(std::optional<SettingsNavigationDestination> destination)
{
    hideIdleShortPanelIfNeeded();
    updateLongSessionDisplayMode(LongSessionDisplayMode::standard);
    // A new UUID gives two requests for the same destination different ids. The request is set
    // before showing, so content built on first demand already finds it.
    setSettingsOverlayRequest(SettingsOverlayRequest { QUuid::createUuid(), destination });
    showLongSessionWindow();
    TROVLOG_INFO(Trovlog::general, "WindowRouter: present embedded Settings destination=%s",
        destination ? toString(*destination) : QStringLiteral("general"));
}

// Two cases: a frame that counts as visible on some screen is only clamped into its home screen,
// while a frame visible on none is centred anew on a target screen. Full screen windows and an
// empty screen list are left alone.
void WindowRouter::ensureWindowFrameOnScreen(QWidget* window)
{
    if (!window || window->isFullScreen())
        return;
    const QList<ScreenGeometry> screens = m_desktop.screens ? m_desktop.screens() : QList<ScreenGeometry> {};
    if (screens.isEmpty())
        return;
    const QRect frame = window->geometry();
    for (const ScreenGeometry& screen : screens) {
        if (!WindowPlacement::isOnScreen(frame, screen.visibleFrame))
            continue;
        std::optional<int> home = WindowPlacement::screenOf(screens, frame);
        if (!home)
            home = m_desktop.mainScreen ? m_desktop.mainScreen() : std::nullopt;
        if (!home || *home < 0 || *home >= screens.size())
            return;
        const QRect clamped = WindowPlacement::clampedIntoVisibleFrame(frame, screens[*home].visibleFrame);
        // Skipping an unchanged frame avoids needless geometry events, as this method runs on
        // showings and screen changes alike.
        if (clamped != frame)
            window->setGeometry(clamped);
        return;
    }
    WindowPlacement::ScreenChoice choice;
    choice.screens = screens;
    choice.cursor = m_desktop.cursorPosition ? m_desktop.cursorPosition() : std::nullopt;
    choice.mainScreen = m_desktop.mainScreen ? m_desktop.mainScreen() : std::nullopt;
    // Falling back to index 0 is valid because an empty list has already returned above.
    const ScreenGeometry& target = screens[WindowPlacement::targetScreen(choice).value_or(0)];
    window->setGeometry(WindowPlacement::recentred(frame, window->minimumSize(), target.visibleFrame));
    TROVLOG_INFO(
        Trovlog::general, "WindowRouter: re-centered off-screen document window on %{public}s", target.name);
}

void WindowRouter::ensureVisibleDocumentFrames()
{
    if (m_longSessionWindow && m_longSessionWindow->isVisible() && !m_longSessionWindow->isFullScreen())
        ensureWindowFrameOnScreen(m_longSessionWindow);
}

void WindowRouter::restoreDocumentWindowFocusOnAppActivateIfNeeded()
{
    QWidget* window = m_longSessionWindow;
    if (!window || !window->isVisible() || window->isMinimized())
        return;
    if (QApplication::activeModalWidget())
        return;
    // The search covers nested children and also finds dialogs that are hidden, hence the
    // visibility test. An open dialog keeps the focus.
    for (QDialog* dialog : window->findChildren<QDialog*>()) {
        if (dialog->isVisible())
            return;
    }
    QWidget* active = QApplication::activeWindow();
    // Another active window of the application keeps its focus. Past this point the active window
    // is either the workbench, which needs nothing, or null, which leads to the raise below.
    if (active && active != window)
        return;
    if (active != window) {
        window->raise();
        window->activateWindow();
    }
}

} // namespace velmora
