#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace velmora {

class Clock;
class LongSessionCoachmarkAnchor;
class LongSessionCoachmarks;
class LongSessionRecordingMetricsView;
class LongSessionTranscriptionStatusView;
class LongSessionViewModel;
class RecordingHeaderMicrophoneButton;
class VLFirstFittingLayout;
class VLSystemAppearance;
class WaveformView;

// The running recording in the record slot of the home page's creation
// row: the stop button while recording or paused, and a panel button that
// opens the live record, showing the state, a live waveform with the
// elapsed time and character count (the metrics above a low waveform when
// the wide row does not fit), or, while the last audio is transcribed, the
// transcription's progress. The waveform moves only while recording and
// stands still under reduced motion. Main thread only.
class LongSessionHomeActiveRecorder final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        const LongSessionViewModel* screen = nullptr;
        VLSystemAppearance* appearance = nullptr;
        Clock* clock = nullptr;
        LanguageProvider language;
        // The panel: the live record in the document page.
        std::function<void()> openLiveWorkspace {};
        // The stop button: the window's microphone toggle.
        std::function<void()> toggleRecording {};
        // The first-use tour; its finish step points at the stop button.
        std::weak_ptr<LongSessionCoachmarks> coachmarks {};
    };

    LongSessionHomeActiveRecorder(Dependencies dependencies, QWidget* parent = nullptr);
    ~LongSessionHomeActiveRecorder() override;

    void refresh();

    // "Recording", "Paused" or "Transcribing" for the phase.
    QString statusText() const;
    RecordingHeaderMicrophoneButton* microphoneButton() const { return m_microphone; }
    QAbstractButton* panelButton() const { return m_panel; }
    QLabel* statusLine() const { return m_status; }
    LongSessionTranscriptionStatusView* transcriptionStatus() const { return m_progress; }
    // 0: the wide row, 1: the narrow one; -1 while neither shows.
    int shownArrangement() const;
    // The waveform the shown arrangement draws; null while none shows.
    WaveformView* shownWaveform() const;
    bool isWaveformAnimating() const { return m_frames.isActive(); }
    // Where the tour's finish step points: the stop button while it shows.
    QWidget* liveFinishAnchor() const;
    // The tour's card above the stop button; null while none shows.
    QWidget* coachmarkCard() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AppLanguage language() const;
    void takeLevels();
    void updateWaveforms();
    void updateMotion();
    void updateCoachmark();

    Dependencies m_dependencies;
    RecordingHeaderMicrophoneButton* m_microphone = nullptr;
    QAbstractButton* m_panel = nullptr;
    QLabel* m_status = nullptr;
    LongSessionTranscriptionStatusView* m_progress = nullptr;
    QWidget* m_metricsRow = nullptr;
    VLFirstFittingLayout* m_fitting = nullptr;
    WaveformView* m_wideWave = nullptr;
    WaveformView* m_narrowWave = nullptr;
    LongSessionRecordingMetricsView* m_wideMetrics = nullptr;
    LongSessionRecordingMetricsView* m_narrowMetrics = nullptr;
    QTimer m_frames;
    LongSessionCoachmarkAnchor* m_coachmark = nullptr;
    // The levels the bars show, taken on each frame.
    QList<double> m_levels;
};

} // namespace velmora
