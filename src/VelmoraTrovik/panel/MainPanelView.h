#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/panel/HeaderView.h"
#include "VelmoraTrovik/panel/MainPanelChrome.h"
#include "VelmoraTrovik/panel/PanelDelivery.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QMessageBox;
class QTimer;
class QVBoxLayout;

namespace velmora {

class TranscriptView;
class AppSettings;
class RecordingSessionState;
class RecordingViewModel;
class TrovikRecordingCoordinator;
class VLSystemAppearance;

// The root view of the floating short-dictation panel: the header above the
// live transcript strip, the compact process chrome (header row only) while
// the panel has nothing to transcribe but something to say, an accent
// outline while the onboarding card shows, the memory-emergency alert, and
// the panel-side delivery of a dictation that has just stopped.
//
// Built once by the router's panel factory and only hidden afterwards. Main
// thread only.
class MainPanelView final : public QWidget {
    Q_OBJECT

public:
    // What the view asks of the window router.
    struct WindowHooks {
        // Low height (36) while chrome only, full height (72) otherwise.
        std::function<void(bool chromeOnly, bool animated)> setShortPanelProcessChromeOnly;
        std::function<void(SessionStatus state)> shortDictationOnboardingSessionDidChange;
        std::function<bool()> isShortDictationOnboardingPresented;
        std::function<void()> closeMainWindow;
    };

    // The view model, the dictation's published state it shows and the
    // settings must outlive the view. `delivery` completes the panel-side
    // delivery's operations, which read `state`; its closeMainWindow is
    // taken from `hooks`. `header` reaches the hotkey service for a start
    // with the mouse. `systemAppearance`, the desktop's preferences the
    // panel follows, must outlive the view.
    MainPanelView(RecordingViewModel& viewModel, const RecordingSessionState& state,
        TrovikRecordingCoordinator& coordinator, AppSettings& settings,
        WindowHooks hooks,
        PanelDelivery::Operations delivery, HeaderView::Actions header, VLSystemAppearance& systemAppearance,
        Clock& clock, QWidget* parent = nullptr);
    ~MainPanelView() override;

    static constexpr int kPanelWidth = 300;
    static constexpr int kStripHeight = 32;
    static constexpr int kStripBottomPadding = 3;

    // Call when the router's onboarding flag changes.
    void refreshOnboardingOutline();

    // The track the header shows now.
    std::optional<ShortPanelTrackMode> headerTrack() const;
    const MainPanelChrome& chrome() const { return *m_chrome; }
    HeaderView& header() const { return *m_header; }
    TranscriptView& transcript() const { return *m_transcript; }
    PanelDelivery& delivery() { return *m_delivery; }
    // The strip's current opacity (animated).
    qreal transcriptOpacity() const;
    bool transcriptInLayout() const;
    bool transcriptTakesPointer() const;
    bool onboardingOutlineVisible() const;
    QMessageBox* memoryEmergencyAlert() const;

    // The memory-emergency alert's texts: title, message, button.
    struct AlertTexts {
        QString title;
        QString message;
        QString button;
    };
    static AlertTexts memoryEmergencyAlertTexts(AppLanguage language);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class OnboardingOutline;
    struct Fade;

    MainPanelChrome::Inputs inputs() const;
    AppLanguage language() const;
    void notifyOnboarding();
    void sync();
    void onRecordingStateChanged();
    void onTranscriptTextChanged();
    void onMemoryEmergencyAlertChanged();
    void applyChromeActive(bool active, MainPanelChrome::Transition transition);
    void applyTranscriptLayout(bool removed);
    void refreshHeader();
    void refreshTranscript();
    void refreshPointerPolicy();
    void stepFade();
    void setStripOpacity(qreal value);

    QPointer<RecordingViewModel> m_viewModel;
    AppSettings& m_settings;
    WindowHooks m_hooks;
    Clock& m_clock;
    MainPanelChrome* m_chrome = nullptr;
    PanelDelivery* m_delivery = nullptr;
    QString m_lastTranscriptText;

    QVBoxLayout* m_stack = nullptr;
    HeaderView* m_header = nullptr;
    QWidget* m_strip = nullptr;
    TranscriptView* m_transcript = nullptr;
    QPointer<QGraphicsOpacityEffect> m_stripOpacity;
    qreal m_stripOpacityValue = 1;
    OnboardingOutline* m_outline = nullptr;
    QPointer<QMessageBox> m_alert;
    QTimer* m_fadeTimer = nullptr;
    std::unique_ptr<Fade> m_fade;
    std::optional<Clock::CallId> m_fadeEnd;
};

} // namespace velmora
