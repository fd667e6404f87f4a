#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/app/WindowPlacement.h"
#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"
#include "VelmoraTrovik/settings/LongSessionDisplayMode.h"
#include "VelmoraTrovik/values/SettingsOverlayRequest.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

namespace velmora {

class RecordingViewModel;
class UserDefaults;

// Owns the application's windows: the short-dictation panel, its onboarding
// card and the workbench. Windows are created on first use and only hidden
// afterwards. Main thread only.
//
// The panel is a frameless tool window that never takes the focus. It sits
// at the bottom centre of the screen the user works on and follows screen
// changes until the user drags it away. The pin watch follows the panel's own
// move, resize and hide events and the desktop's screen changes; it never
// polls. The height tween runs on the injected clock.
class WindowRouter : public QObject {
    Q_OBJECT

public:
    // What the router asks of the desktop; tests give fixed screens.
    struct Desktop {
        // In the platform's order.
        std::function<QList<ScreenGeometry>()> screens;
        std::function<std::optional<QPoint>()> cursorPosition;
        // Index of the primary screen.
        std::function<std::optional<int>()> mainScreen;
        // Calls `onChange` (in `context`'s thread) whenever screens come, go
        // or change their geometry.
        std::function<void(QObject* context, std::function<void()> onChange)> observeScreenChanges;
        // Whether windows are composited; decides the panel's corners.
        VLCompositing compositing;

        static Desktop system();
    };

    // What the windows show and whether the panel is in use; the application
    // builds it over the short dictation's view model.
    struct Content {
        // True while a short dictation occupies the panel.
        std::function<bool()> shortPanelActivityProvider;
        // True only while the panel is idle and empty; absent counts as true.
        std::function<bool()> shortDictationOnboardingEligibilityProvider;
        // Builds the panel's content; a content that implements
        // ShortDictationGlassRefreshing is refreshed after each settled frame.
        std::function<QWidget*()> mainPanelFactory;
        // Builds the workbench's content, once, with the display mode of the
        // moment.
        std::function<QWidget*(LongSessionDisplayMode)> longSessionWindowFactory;
        // Handed by the workbench to its usage guide for the trial dictation;
        // held weakly.
        RecordingViewModel* usageGuideRecorder = nullptr;
        // Runs each time the workbench window is about to close; optional.
        std::function<void()> longSessionWindowWillClose;
    };

    static constexpr double kHeightTweenSeconds = 0.38;
    static constexpr double kHeightTweenTickSeconds = 1.0 / 60.0;
    static constexpr double kOnboardingCompletionDelaySeconds = 0.18;
    static constexpr QSize kOnboardingCardSize { 380, 224 };
    static constexpr QSize kLongSessionWindowSize { 800, 880 };
    static constexpr QSize kLongSessionWindowMinimumSize { 760, 640 };

    // The system clock, the standard defaults, the real desktop and no
    // content.
    explicit WindowRouter(QObject* parent = nullptr);
    WindowRouter(
        Clock& clock, UserDefaults& defaults, Desktop desktop, Content content, QObject* parent = nullptr);
    ~WindowRouter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    RecordingViewModel* usageGuideRecorder() const;

    // ---- Short-dictation panel

    // Shows the panel without activating the application (`activatingApp` is
    // only logged). `preferredWindowBounds`, the frame of the window being
    // dictated into, chooses the screen when the mouse is on none.
    virtual void showMainWindow(
        bool activatingApp, std::optional<QRect> preferredWindowBounds = std::nullopt);
    // Hides the panel and its onboarding card and forgets a dragged position.
    virtual void closeMainWindow();
    // Switches between the full (72) and compact (36) panel; only the shrink
    // is animated.
    virtual void setShortPanelProcessChromeOnly(bool value, bool animated);
    bool shortPanelProcessChromeOnly() const { return m_shortPanelProcessChromeOnly; }
    virtual bool isMainPanelVisible() const;
    // Follows screen changes from now on; installs one observer however
    // often it is called.
    void startWindowStackWatch();

    QWidget* mainPanelWindow() const;
    std::optional<QPoint> shortPanelUserOrigin() const { return m_shortPanelUserOrigin; }
    bool isAnimatingShortPanelHeight() const { return m_isAnimatingShortPanelHeight; }
    bool isBottomPinWatchRunning() const { return !m_bottomPinWindow.isNull(); }

    // ---- Workbench window and settings

    // Shows, un-minimises and activates the workbench, creating it on first
    // use.
    virtual void showLongSessionWindow();
    // Opens the workbench with its settings overlay at `destination` (the
    // general page when none).
    virtual void showSettingsWindow(std::optional<SettingsNavigationDestination> destination = std::nullopt);
    void updateLongSessionDisplayMode(LongSessionDisplayMode mode);
    LongSessionDisplayMode longSessionDisplayMode() const { return m_longSessionDisplayMode; }
    // When the application becomes active: gives the workbench the focus
    // back unless a modal window, a sheet of the workbench or another window
    // has it.
    void restoreDocumentWindowFocusOnAppActivateIfNeeded();
    QWidget* longSessionWindow() const;

    const std::optional<SettingsOverlayRequest>& settingsOverlayRequest() const
    {
        return m_settingsOverlayRequest;
    }
    // The workbench clears the request when its overlay closes.
    void setSettingsOverlayRequest(std::optional<SettingsOverlayRequest> request);

    // ---- First-dictation onboarding card

    // Shows the card above the idle panel. When the panel is busy with a
    // running dictation the step completes when that dictation ends; when it
    // is busy otherwise, `onNext` runs on the next event-loop turn. The texts
    // are written in `language`.
    void showShortDictationOnboarding(const QString& title, const QString& message, const QString& skipTitle,
        const QString& nextTitle, AppLanguage language, std::function<void()> onSkip,
        std::function<void()> onNext);
    void dismissShortDictationOnboarding(bool closeIdlePanel, bool clearCallbacks);
    // To be called with every new recording state of the short dictation.
    virtual void shortDictationOnboardingSessionDidChange(SessionStatus status);
    bool isShortDictationOnboardingPresented() const { return m_isShortDictationOnboardingPresented; }
    QWidget* shortDictationOnboardingWindow() const;

Q_SIGNALS:
    void settingsOverlayRequestChanged();
    void isShortDictationOnboardingPresentedChanged();

private:
    QWidget* ensureMainPanelWindow();
    void presentMainWindow(QWidget* panel, std::optional<QRect> preferredWindowBounds);
    void placeMainPanel(QWidget* panel, std::optional<QRect> preferredWindowBounds);
    void hideIdleShortPanelIfNeeded();
    std::optional<ScreenGeometry> targetScreen(
        QWidget* window, std::optional<QRect> preferredWindowBounds) const;
    void applyBottomCenteredFrame(QWidget* window, const ScreenGeometry& screen, bool log, bool animated,
        std::optional<QPoint> originOverride);
    void animateShortPanelHeight(QWidget* window, int toHeight, int pinnedBottom, int x, int width);
    void heightTweenTick();
    void cancelShortPanelHeightAnimation();
    void startBottomPinWatch(QWidget* window, std::optional<QRect> preferredWindowBounds);
    void checkBottomPin();
    void stopBottomPinWatch();
    void revalidateShortPanelFrameAfterScreenChange();
    void refreshShortPanelLiquidGlass(QWidget* window);
    void setPanelFrame(QWidget* window, const QRect& frame);

    QWidget* ensureLongSessionWindow();
    void applyLongSessionWindowChrome(QWidget* window);
    void applyLongSessionWindowSurface(QWidget* window);
    void ensureWindowFrameOnScreen(QWidget* window);
    void ensureVisibleDocumentFrames();
    QString longSessionWindowTitle() const;

    void positionShortDictationOnboardingWindow(QWidget* panel);
    void completeShortDictationOnboardingAfterSession(bool advance, double delaySeconds);
    void hideOnboardingCard();
    void setOnboardingPresented(bool value);
    bool onboardingEligible() const;
    bool shortPanelActive() const;

    Clock& m_clock;
    UserDefaults& m_defaults;
    Desktop m_desktop;

    std::optional<SettingsOverlayRequest> m_settingsOverlayRequest;
    bool m_isShortDictationOnboardingPresented = false;
    QPointer<RecordingViewModel> m_usageGuideRecorder;
    std::function<QWidget*()> m_mainPanelFactory;
    QPointer<QWidget> m_mainPanelWindow;
    QPointer<QWidget> m_shortDictationOnboardingWindow;
    std::function<void()> m_shortDictationOnboardingOnSkip;
    std::function<void()> m_shortDictationOnboardingOnNext;
    bool m_shortDictationOnboardingAwaitsRecordingFinish = false;
    std::function<QWidget*(LongSessionDisplayMode)> m_longSessionWindowFactory;
    QPointer<QWidget> m_longSessionWindow;
    std::function<void()> m_onLongSessionWindowWillClose;
    QString m_mainWindowTitle = QStringLiteral("Velmora");
    QString m_longSessionWindowTitleFallback = QStringLiteral("Velmora");
    LongSessionDisplayMode m_longSessionDisplayMode = LongSessionDisplayMode::minimal;
    bool m_shortPanelProcessChromeOnly = false;
    std::function<bool()> m_shortPanelActivityProvider;
    std::function<bool()> m_shortDictationOnboardingEligibilityProvider;

    bool m_isAnimatingShortPanelHeight = false;
    std::optional<Clock::CallId> m_heightTweenCall;
    struct HeightTween {
        QPointer<QWidget> window;
        Clock::TimePoint start;
        double fromHeight = 0;
        int toHeight = 0;
        int pinnedBottom = 0;
        int x = 0;
        int width = 0;
    };
    HeightTween m_heightTween;

    std::optional<QPoint> m_shortPanelUserOrigin;
    QPointer<QWidget> m_bottomPinWindow;
    // The screen the watched panel is pinned to, chosen when it was placed
    // or the screens last changed; a move is judged against it without
    // asking where the pointer is.
    std::optional<ScreenGeometry> m_bottomPinScreen;
    std::optional<QRect> m_bottomPinPreferredBounds;
    bool m_didInstallWindowGeometryWatch = false;
};

} // namespace velmora
