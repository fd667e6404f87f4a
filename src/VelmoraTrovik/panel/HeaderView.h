#pragma once

#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/panel/RecordingHeaderContent.h"
#include "VelmoraTrovik/panel/ShortPanelTrackMode.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmora {

class RecordingViewModel;
class VLSystemAppearance;

// The short panel's header row bound to the recording view model: derives
// every flag and text of RecordingHeaderContent (compact presentation) from
// the model on each published change, and turns a click on the microphone
// into a start, a stop or the cancel of an arming dictation. Main thread only.
class HeaderView final : public QWidget {
    Q_OBJECT

public:
    // What the header reaches beyond the view model. Empty members fall back
    // to the defaults noted; `language` is required.
    struct Actions {
        // Captures the frontmost editable application as the paste target of
        // a dictation started with the mouse (the live hotkey service's
        // capture); nothing happens when empty.
        std::function<void()> captureExternalRecordingTarget {};
        // The view model's startRecording() and stopRecording() when empty.
        std::function<QCoro::Task<void>()> startRecording {};
        std::function<QCoro::Task<void>()> stopRecording {};
        // The interface language, asked at each refresh.
        LanguageProvider language;
    };

    // The parts of the view model and of the panel the header is made of.
    struct Inputs {
        bool isPreparingRecording = false;
        SessionStatus recordingState = SessionStatus::idle;
        QList<double> waveformLevels;
        double elapsedTime = 0;
        qint64 charCount = 0;
        std::optional<ShortPanelTrackMode> trackMode;
        bool showsBottomHairline = false;
        // The AI clean-up of the last dictation runs: the button skips it.
        bool isStructuring = false;
    };

    // `systemAppearance` (the desktop's preferences) must outlive the view.
    HeaderView(RecordingViewModel& viewModel, std::optional<ShortPanelTrackMode> trackMode,
        bool showsBottomHairline, VLSystemAppearance& systemAppearance, Actions actions, Clock& clock,
        QWidget* parent = nullptr);
    ~HeaderView() override;

    void setTrackMode(const std::optional<ShortPanelTrackMode>& trackMode);
    const std::optional<ShortPanelTrackMode>& trackMode() const { return m_trackMode; }
    void setShowsBottomHairline(bool shows);
    RecordingHeaderContent* content() const { return m_content; }
    // Derives the content again from the model (also done on every change
    // the model publishes).
    void refresh();

    // Start, stop or cancel by the model's state at the time of the call;
    // while the AI clean-up runs (and nothing records), stop waiting for it.
    QCoro::Task<void> toggleRecording();

    static bool isRecording(const Inputs& inputs);
    static bool showsStopChrome(const Inputs& inputs);
    static bool showsNeutralProcessingMic(const Inputs& inputs);
    static RecordingHeaderContent::State deriveContent(const Inputs& inputs, AppLanguage language);

    // Whole minutes (not wrapped at 60) and seconds, "%02d:%02d".
    static QString elapsedTimeString(double seconds);

    static inline const QString kMicrophoneIdentifier = QStringLiteral("short-session-microphone");

private:
    Inputs currentInputs() const;
    AppLanguage language() const;

    QPointer<RecordingViewModel> m_viewModel;
    std::optional<ShortPanelTrackMode> m_trackMode;
    bool m_showsBottomHairline;
    Actions m_actions;
    // The toggles the microphone button starts.
    TaskKeeper m_tasks;
    RecordingHeaderContent* m_content = nullptr;
};

} // namespace velmora
