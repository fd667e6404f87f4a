#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/panel/ShortPanelTrackMode.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class RecordingViewModel;

// The compact process chrome of the dictation panel: whenever the panel has
// nothing to transcribe but something to say (the idle prompt, waiting for
// the microphone, refining, organising with AI) it shrinks to its header row,
// fading the transcript strip out and then taking it out of the layout.
//
// A two-state machine held in `lastAppliedProcessChrome`; the delayed steps
// (strip removal 0.4 s after entering, exit 0.22 s after the panel stopped
// needing the chrome) run on the injected clock and read the state again
// when they run. Main thread only.
class MainPanelChrome final : public QObject {
    Q_OBJECT

public:
    // What the chrome reads of the recording view model.
    struct Inputs {
        SessionStatus recordingState = SessionStatus::idle;
        bool isPreparingRecording = false;
        QString transcriptText;
        bool isStructuring = false;
        std::optional<QString> structureStatusText;
        bool isFinalizingDeliverable = false;
        std::optional<QString> deviceWaitStatusText;
        AppLanguage language = AppLanguage::en;

        bool operator==(const Inputs&) const = default;

        static Inputs of(const RecordingViewModel& viewModel, AppLanguage language);
    };

    // How a change of `processChromeActive` is animated.
    enum class Transition { none, enter, exit };

    // `inputs` is read at every step; `applyToWindow(chromeOnly, animated)`
    // sizes the panel window (low height while chrome only).
    MainPanelChrome(Clock& clock, std::function<Inputs()> inputs,
        std::function<void(bool chromeOnly, bool animated)> applyToWindow, QObject* parent = nullptr);
    ~MainPanelChrome() override;

    // ---- Derived values
    static std::optional<ShortPanelTrackMode> headerTrackMode(const Inputs& inputs);
    static bool isCompactIdlePrompt(const Inputs& inputs);
    static bool isProcessChromeOnly(const Inputs& inputs);
    // The track the header shows: the full mode inside the chrome, else only
    // a finalizing track.
    static std::optional<ShortPanelTrackMode> displayedTrack(const Inputs& inputs, bool processChromeActive);

    // ---- Transitions
    // Sets the initial state without animation.
    void appear();
    // Drops a pending exit.
    void disappear();
    void syncProcessChromeTransition();
    void scheduleProcessChromeExit();
    void applyProcessChromeExit();

    bool processChromeActive() const { return m_processChromeActive; }
    bool removeTranscriptLayout() const { return m_removeTranscriptLayout; }
    bool lastAppliedProcessChrome() const { return m_lastAppliedProcessChrome; }
    bool hasPendingExit() const { return m_pendingExit.has_value(); }

    static constexpr Clock::Duration kStripRemovalDelay = std::chrono::milliseconds(400);
    static constexpr Clock::Duration kExitDelay = std::chrono::milliseconds(220);

Q_SIGNALS:
    void processChromeActiveChanged(bool active, MainPanelChrome::Transition transition);
    void removeTranscriptLayoutChanged(bool removed);

private:
    void setProcessChromeActive(bool active, Transition transition);
    void setRemoveTranscriptLayout(bool removed);
    void cancelPendingExit();
    bool chromeOnlyNow() const { return isProcessChromeOnly(m_inputs()); }

    Clock& m_clock;
    std::function<Inputs()> m_inputs;
    std::function<void(bool, bool)> m_applyToWindow;
    bool m_processChromeActive = false;
    bool m_removeTranscriptLayout = false;
    bool m_lastAppliedProcessChrome = false;
    std::optional<Clock::CallId> m_pendingExit;
    std::optional<Clock::CallId> m_pendingRemoval;
};

} // namespace velmora
