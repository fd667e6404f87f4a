#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/panel/RecordingHeaderPresentation.h"
#include "VelmoraTrovik/panel/ShortPanelTrackMode.h"
#include "VelmoraTrovik/panel/WaveformView.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmora {

class RecordingHeaderMicrophoneButton;
class ShortPanelFrameTicker;
class VLSystemAppearance;

// The recording header row: microphone button, track (live waveform, or a
// track mode over it) and session metrics. It draws what it is given and
// reports a click on the button through `onToggleRecording`; HeaderView
// derives the state from the recording view model, and the workbench title
// bar builds it directly in the `titlebar` presentation. Inks come from the
// short-panel palette of the surrounding ShortPanelAppearance; the desktop's
// reduce-motion preference from `systemAppearance`, which must outlive the
// row; its texts are set in the faces of `interfaceLanguage` (required).
class RecordingHeaderContent final : public QWidget {
    Q_OBJECT

public:
    struct State {
        bool isRecording = false;
        std::optional<ShortPanelTrackMode> trackMode;
        bool showsBottomHairline = false;
        bool showsStopChrome = false;
        bool showsNeutralProcessingMic = false;
        bool recordingPulseActive = false;
        QList<double> waveformLevels;
        QString elapsed;
        QString detail;
        QString metricsAccessibilityLabel;
        QString microphoneActionTitle;
        QString microphoneIdentifier;
        bool isPreparing = false;
        bool isMicrophoneDisabled = false;

        bool operator==(const State&) const = default;
    };

    // Gets the finished button and returns what the row shows in its place
    // (the button inside further widgets).
    using MicrophoneWrapper = std::function<QWidget*(QWidget* button)>;

    static constexpr double kTransitionSeconds = 0.32;

    RecordingHeaderContent(RecordingHeaderPresentation presentation, std::function<void()> onToggleRecording,
        VLSystemAppearance& systemAppearance, Clock& clock, LanguageProvider interfaceLanguage,
        MicrophoneWrapper microphoneWrapper = {}, QWidget* parent = nullptr);
    ~RecordingHeaderContent() override;

    void setState(const State& state);
    const State& state() const { return m_state; }
    RecordingHeaderPresentation presentation() const { return m_presentation; }

    RecordingHeaderMicrophoneButton* microphoneButton() const { return m_button; }
    WaveformView* waveformView() const;
    // The view of the current track mode; none without one.
    QWidget* trackModeView() const;
    // Holds the track mode's view; spoken as the mode's label.
    QWidget* trackModeHolder() const;
    QWidget* sessionMetrics() const;
    // The waveform's opacity now: 1 without a track mode, 0 with one, in
    // between while the switch animates.
    double waveformOpacity() const;
    bool showsPulseRing() const;
    const ShortPanelFrameTicker& pulseTicker() const { return *m_pulseTicker; }

    static WaveformView::Configuration waveformConfiguration(
        const State& state, RecordingHeaderPresentation presentation);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class TrackArea;
    class SessionMetricsView;

    RecordingHeaderPresentation m_presentation;
    RecordingHeaderGeometry m_geometry;
    Clock& m_clock;
    VLSystemAppearance& m_systemAppearance;
    std::function<void()> m_onToggleRecording;
    State m_state;
    bool m_applied = false;
    RecordingHeaderMicrophoneButton* m_button = nullptr;
    TrackArea* m_track = nullptr;
    SessionMetricsView* m_metrics = nullptr;
    ShortPanelFrameTicker* m_pulseTicker = nullptr;
};

} // namespace velmora
