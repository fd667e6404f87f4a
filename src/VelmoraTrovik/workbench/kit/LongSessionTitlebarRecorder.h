#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLBinding.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/panel/ShortPanelTrackMode.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QShortcut;
class QTimer;
class QToolButton;

namespace velmora {

class Clock;
class LongSessionCoachmarks;
class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchState;
class RecordingHeaderContent;
class VLSystemAppearance;

// The recorder in the window's strip while a live record is on screen: the
// recording header (waveform or track, elapsed time and character count,
// the microphone button) and the pause/resume button. The microphone button
// stops a running capture, retries a continuation whose save failed,
// continues a finished record or asks for the record-start dialog. Space
// presses it while a capture runs, unless the record's title is being
// edited, the simple layout is in effect or a text field has the focus.
//
// The waveform's timeline ticks at the screen's refresh rate, only while
// the recorder is shown and recording and motion is allowed; levels older
// than 0.4 s (on the clock) give way to a gently moving synthetic wave. Main
// thread only; everything in the environment outlives it.
class LongSessionTitlebarRecorder final : public QWidget {
    Q_OBJECT

public:
    // What the microphone action depends on.
    struct MicrophoneInputs {
        LongSessionWorkbenchInputs screen;
        bool isStartingContinuation = false;
        bool hasPendingContinuationSave = false;
        bool showsContinuationAction = false;
        bool canContinueRecording = false;
    };
    enum class MicrophoneAction { none, retrySave, stop, continueRecording, showRecordingConfirmation };

    static QString liveMicActionTitle(const MicrophoneInputs& in, AppLanguage language);
    static bool liveMicActionDisabled(const MicrophoneInputs& in);
    static MicrophoneAction microphoneAction(const MicrophoneInputs& in);
    static std::optional<ShortPanelTrackMode> titlebarTrackMode(
        const MicrophoneInputs& in, AppLanguage language);
    // 120 bar levels: flat at 2.0 unless recording; the newest levels,
    // padded in front; synthetic once stale unless motion is reduced.
    static QList<double> liveWaveformLevels(LongSessionPhase phase, const QList<float>& levels,
        const QDateTime& lastLevelsAt, const QDateTime& now, bool reduceMotion);
    static QString liveCharCountCompact(qsizetype count, AppLanguage language);
    // The document's metadata line: the elapsed time (negative counts as
    // 0), " · ", the compact count.
    static QString documentMetadata(double elapsedSeconds, qsizetype count, AppLanguage language);
    // Whether Space presses the microphone button now.
    static bool spaceTogglesMicrophone(bool isMinimalLongSession, bool isEditingSessionTitle,
        bool isLiveCapturingOrPaused, bool textFieldHasFocus);

    struct Environment {
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        LongSessionCommands& commands;
        Clock& clock;
        LanguageProvider language;
        std::function<LongSessionWorkbenchInputs()> inputs {};
        // Whether the open record offers continuing its recording.
        std::function<bool()> showsContinuationAction {};
        // Continues the open record; the record-start dialog. None: nothing.
        std::function<void()> continueRecording {};
        std::function<void()> showRecordingConfirmation {};
        // The raw transcript's character count; none: the screen's text.
        std::function<qsizetype()> rawCharCount {};
        // The first-use tour; none: no coachmarks.
        LongSessionCoachmarks* coachmarks = nullptr;
    };

    explicit LongSessionTitlebarRecorder(Environment environment, QWidget* parent = nullptr);
    ~LongSessionTitlebarRecorder() override;

    // The recognition language picker's binding: the screen's value, and a
    // choice is stored at once.
    static VLBinding<QString> languageBinding(
        const LongSessionViewModel& screen, LongSessionCommands& commands);

    MicrophoneInputs microphoneInputs() const;
    void performLiveMicrophoneAction();
    void toggleRecording();
    void togglePause();
    // Shows what the screen and the state hold now.
    void refresh();

    RecordingHeaderContent* header() const { return m_header; }
    QToolButton* pauseResumeButton() const { return m_pause; }
    QWidget* pauseSpacer() const { return m_spacer; }
    QTimer* timeline() const { return m_timeline; }
    QShortcut* spaceShortcut() const { return m_space; }
    VLSystemAppearance& appearance() const { return *m_appearance; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tick();
    void updateTimeline();
    void applyPauseLook();

    Environment m_env;
    VLSystemAppearance* m_appearance = nullptr;
    RecordingHeaderContent* m_header = nullptr;
    QToolButton* m_pause = nullptr;
    QWidget* m_spacer = nullptr;
    QTimer* m_timeline = nullptr;
    QShortcut* m_space = nullptr;
};

} // namespace velmora
