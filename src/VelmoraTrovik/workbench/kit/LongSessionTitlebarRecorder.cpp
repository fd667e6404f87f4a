/*
 * Shows the recording row of a title bar and turns its clicks and the Space key into commands on a
 * live recording. Static functions derive wording, disabling, action and wave heights from a
 * snapshot of inputs. refresh() takes that snapshot, hands the header one new state and brings the
 * pause button, the Space shortcut and the wave timer into line. Signals from the screen, the
 * workbench state and the appearance lead to refresh(), while the timer's tick() renews the
 * waveform alone. Microphone clicks and Space both end in toggleRecording(), which decides from a
 * fresh snapshot.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/panel/RecordingHeaderContent.h"
#include "VelmoraTrovik/panel/RecordingHeaderMicrophoneButton.h"
#include "VelmoraTrovik/panel/ShortPanelAppearance.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarkAttachment.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;
namespace P = LongSessionWorkbenchPredicates;

constexpr int kBars = LongSessionViewModel::kWaveformBarCount;
// Level readings older than this count as stale and give way to the synthetic wave.
constexpr double kStaleSeconds = 0.4;
// Seconds from the Unix epoch to the synthetic wave's reference date.
constexpr double kReferenceDateOffset = 978307200.0;

// Draining is not included, so the row offers neither pause nor stop while it lasts.
bool capturingOrPaused(const LongSessionWorkbenchInputs& in)
{
    return in.phase == LongSessionPhase::recording || in.phase == LongSessionPhase::paused;
}

// A text field anywhere in the window holds the keyboard focus.
bool textFieldHasFocus()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return true;
    // A read-only text view has nothing to type into, so Space may still reach the microphone
    // while it has the focus.
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return !text->isReadOnly();
    return false;
}

// The round pause/resume button: a 24-point disc in the control track's
// colour with a hairline ring, the symbol over it.
class PauseResumeButton final : public QToolButton {
public:
    using QToolButton::QToolButton;
    bool paused = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24);
        painter.setBrush(VLColor::vlControlTrack().resolve(this));
        painter.setPen(QPen(VLColor::vlBorder().resolve(this), 0.5));
        painter.drawEllipse(disc);
        const QColor ink
            = paused ? VLColor::vlPrimary().resolve(this) : VLColor::vlTextPrimary().resolve(this);
        const QPixmap glyph
            = VLSymbols::pixmap(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"), ink, 11,
                devicePixelRatioF());
        // The pixmap is made at the screen's pixel ratio, so centring uses its size in points: 22
        // pixels at ratio 2 are 11.
        const QSizeF size = glyph.deviceIndependentSize();
        painter.drawPixmap(
            QPointF(disc.center().x() - size.width() / 2, disc.center().y() - size.height() / 2), glyph);
    }
};

} // namespace

QString LongSessionTitlebarRecorder::liveMicActionTitle(const MicrophoneInputs& in, AppLanguage language)
{
    if (capturingOrPaused(in.screen))
        return localizedLiteral(language, "停止录音", "停止錄音", "Stop recording");
    if (in.hasPendingContinuationSave)
        return localizedLiteral(language, "重试保存", "重試儲存", "Retry saving");
    if (in.screen.sessionBound && !in.screen.isManualNote)
        return localizedLiteral(language, "继续录音", "繼續錄音", "Continue recording");
    return localizedLiteral(language, "开始录音", "開始錄音", "Start recording");
}

// Deleting, opening, draining and a continuation already starting block every action. Beyond that,
// only a continuation depends on canContinueRecording, and a save waiting for its retry lifts that
// condition so the retry stays reachable.
bool LongSessionTitlebarRecorder::liveMicActionDisabled(const MicrophoneInputs& in)
{
    if (in.screen.isDeletingSession || in.isStartingContinuation
        || in.screen.phase == LongSessionPhase::draining || in.screen.isOpeningHistoricalSession)
        return true;
    if (in.showsContinuationAction && !in.hasPendingContinuationSave)
        return !in.canContinueRecording;
    return false;
}

// Asks the disabling rule first, so Space and clicks obey the same conditions as the button's
// look. What remains falls through to the confirmation: the case with no capture, no pending save
// and no continuation on offer.
LongSessionTitlebarRecorder::MicrophoneAction LongSessionTitlebarRecorder::microphoneAction(
    const MicrophoneInputs& in)
{
    if (liveMicActionDisabled(in))
        return MicrophoneAction::none;
    if (in.hasPendingContinuationSave)
        return MicrophoneAction::retrySave;
    if (capturingOrPaused(in.screen))
        return MicrophoneAction::stop;
    if (in.showsContinuationAction)
        return MicrophoneAction::continueRecording;
    return MicrophoneAction::showRecordingConfirmation;
}

std::optional<ShortPanelTrackMode> LongSessionTitlebarRecorder::titlebarTrackMode(
    const MicrophoneInputs& in, AppLanguage language)
{
    switch (in.screen.phase) {
    case LongSessionPhase::draining:
        return ShortPanelTrackMode::processing(
            localizedLiteral(language, "转写中", "轉寫中", "Transcribing"));
    case LongSessionPhase::recording:
        return std::nullopt;
    case LongSessionPhase::paused:
        return ShortPanelTrackMode::idle(localizedLiteral(language, "继续", "繼續", "Resume"));
    // Neither recording nor paused gets here, so this title is never the one for stopping.
    default:
        return ShortPanelTrackMode::idle(liveMicActionTitle(in, language));
    }
}

QList<double> LongSessionTitlebarRecorder::liveWaveformLevels(LongSessionPhase phase,
    const QList<float>& levels, const QDateTime& lastLevelsAt, const QDateTime& now, bool reduceMotion)
{
    if (phase != LongSessionPhase::recording)
        return QList<double>(kBars, 2.0);
    // Cuts surplus readings off the front and pads a short list there too, so the last reading is
    // always in the last bar.
    QList<float> bars = levels.size() > kBars ? levels.mid(levels.size() - kBars) : levels;
    while (bars.size() < kBars)
        bars.prepend(2.0f);
    // A missing time counts as stale too. With the limit at 400 ms, a reading exactly 400 ms old
    // is still fresh and one of 401 is not.
    const bool stale = !lastLevelsAt.isValid() || lastLevelsAt.msecsTo(now) > qint64(kStaleSeconds * 1000);
    // The synthetic wave is driven by the clock, in seconds since the reference date: 978307210000
    // ms gives 10.0. With reduced motion the last real levels stay instead.
    if (!reduceMotion && stale)
        bars = LongSessionViewModel::fallbackWaveformLevels(
            bars, double(now.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset);
    QList<double> out;
    out.reserve(bars.size());
    for (const float level : bars)
        out.append(double(level));
    return out;
}

QString LongSessionTitlebarRecorder::liveCharCountCompact(qsizetype count, AppLanguage language)
{
    return LongSessionFrameTexts::compactCharacterCount(count, language);
}

QString LongSessionTitlebarRecorder::documentMetadata(
    double elapsedSeconds, qsizetype count, AppLanguage language)
{
    return LongSessionViewModel::formatElapsed(std::max(0.0, elapsedSeconds)) + QStringLiteral(" · ")
        + liveCharCountCompact(count, language);
}

// Takes the focus as an argument because the two callers differ: refresh() passes false, as focus
// changes do not trigger it, and the shortcut's handler passes the focus at the key press.
bool LongSessionTitlebarRecorder::spaceTogglesMicrophone(bool isMinimalLongSession,
    bool isEditingSessionTitle, bool isLiveCapturingOrPaused, bool textFieldHasFocusNow)
{
    return !isMinimalLongSession && !isEditingSessionTitle && isLiveCapturingOrPaused
        && !textFieldHasFocusNow;
}

LongSessionTitlebarRecorder::LongSessionTitlebarRecorder(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("long-session-titlebar-recorder"));
    m_appearance = new VLSystemAppearance(this);
    // The header's inks follow the appearance this row is drawn in.
    ShortPanelAppearance::install(this, *m_appearance);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_header = new RecordingHeaderContent(
        RecordingHeaderPresentation::titlebar, [this] { performLiveMicrophoneAction(); }, *m_appearance,
        m_env.clock, m_env.language, {}, this);
    row->addWidget(m_header, 1);
    auto* pause = new PauseResumeButton(this);
    m_pause = pause;
    m_pause->setObjectName(QStringLiteral("long-session-pause-resume"));
    m_pause->setFixedSize(32, 32);
    m_pause->setCursor(Qt::PointingHandCursor);
    connect(m_pause, &QToolButton::clicked, this, &LongSessionTitlebarRecorder::togglePause);
    row->addWidget(m_pause);
    // As large as the pause button it stands in for, so the header keeps its width when a capture
    // starts or ends.
    m_spacer = new QWidget(this);
    m_spacer->setFixedSize(32, 32);
    m_spacer->setAccessibleName(QString());
    row->addWidget(m_spacer);

    m_timeline = new QTimer(this);
    connect(m_timeline, &QTimer::timeout, this, &LongSessionTitlebarRecorder::tick);
    // Space with no modifiers; the handler decides whether it applies.
    m_space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // The key works while another widget of the window has the focus, which is why the handler
    // must check for text fields.
    m_space->setContext(Qt::WindowShortcut);
    connect(m_space, &QShortcut::activated, this, [this] {
        // Everything is read again at the key press, as the values of the last refresh() may be
        // out of date.
        const LongSessionWorkbenchInputs in = m_env.inputs();
        if (spaceTogglesMicrophone(P::isMinimalLongSession(in), m_env.screen.isEditingSessionTitle(),
                P::isLiveCapturingOrPaused(in), textFieldHasFocus()))
            performLiveMicrophoneAction();
    });
    connect(m_appearance, &VLSystemAppearance::accessibilityChanged, this, [this] { refresh(); });
    // The tour's live steps: the pause button's card and the microphone's,
    // below them, the windows moved 56 and 104 and the arrows back.
    if (m_env.coachmarks) {
        new LongSessionCoachmarkAnchor(
            *m_env.coachmarks, LongSessionCoachmark::livePause, m_pause, VLCoachmarkCard::ArrowEdge::top, 56);
        new LongSessionCoachmarkAnchor(*m_env.coachmarks, LongSessionCoachmark::liveFinish,
            m_header->microphoneButton(), VLCoachmarkCard::ArrowEdge::top, 104);
    }
    for (const auto signal : { &LongSessionViewModel::statusChanged, &LongSessionViewModel::metricsChanged,
             &LongSessionViewModel::historyChanged, &LongSessionViewModel::fileProgressChanged })
        connect(&m_env.screen, signal, this, &LongSessionTitlebarRecorder::refresh);
    connect(
        &m_env.screen, &LongSessionViewModel::transcriptChanged, this, &LongSessionTitlebarRecorder::refresh);
    connect(&m_env.state, &LongSessionWorkbenchState::changed, this, &LongSessionTitlebarRecorder::refresh);
    // Comes last because it needs the header, both widgets beside it, the shortcut and the timer.
    refresh();
}

LongSessionTitlebarRecorder::~LongSessionTitlebarRecorder() = default;

// Reads from the screen but writes through the commands, so a new value shows only once the screen
// reports it. Both are held by reference and must outlive the binding.
VLBinding<QString> LongSessionTitlebarRecorder::languageBinding(
    const LongSessionViewModel& screen, LongSessionCommands& commands)
{
    return { [&screen] { return screen.recognitionLanguageRaw(); },
        [&commands](const QString& raw) { commands.selectRecognitionLanguage(raw); } };
}

LongSessionTitlebarRecorder::MicrophoneInputs LongSessionTitlebarRecorder::microphoneInputs() const
{
    MicrophoneInputs in;
    in.screen = m_env.inputs();
    in.isStartingContinuation = m_env.state.fields().isStartingContinuation;
    in.hasPendingContinuationSave = m_env.commands.hasPendingContinuationSave();
    in.showsContinuationAction = m_env.showsContinuationAction ? m_env.showsContinuationAction() : false;
    in.canContinueRecording = m_env.commands.canContinueRecording();
    return in;
}

// The tour's card for finishing advances only if a capture is running or paused; a click that
// would start one leaves it in place. The check comes before the toggle, while the phase is still
// the one the person saw.
void LongSessionTitlebarRecorder::performLiveMicrophoneAction()
{
    if (m_env.coachmarks && m_env.coachmarks->activeCoachmark() == LongSessionCoachmark::liveFinish
        && P::isLiveCapturingOrPaused(m_env.inputs()))
        m_env.coachmarks->advanceCoachmark(LongSessionCoachmark::liveFinish);
    toggleRecording();
}

void LongSessionTitlebarRecorder::toggleRecording()
{
    // The tasks below take this pointer instead of the row, so they may outlast the row but not
    // the commands.
    LongSessionCommands* commands = &m_env.commands;
    switch (microphoneAction(microphoneInputs())) {
    case MicrophoneAction::none:
        return;
    case MicrophoneAction::retrySave: {
        // Set before the task starts: liveMicActionDisabled() reads the flag, so a second click
        // cannot start another retry in the meantime.
        m_env.state.update([](Fields& f) { f.isStartingContinuation = true; });
        QPointer<LongSessionWorkbenchState> state(&m_env.state);
        spawnTask([commands, state](CancellationToken) -> QCoro::Task<> {
            co_await commands->retryContinuationSave();
            // The workbench state may be destroyed while the save is awaited, so the guarded
            // pointer is tested before use.
            if (state)
                state->update([](Fields& f) { f.isStartingContinuation = false; });
        });
        return;
    }
    case MicrophoneAction::stop:
        spawnTask([commands](CancellationToken) -> QCoro::Task<> { co_await commands->stopLive(); });
        return;
    // This action and the confirmation belong to the owner; where the callback was not given, the
    // click does nothing.
    case MicrophoneAction::continueRecording:
        if (m_env.continueRecording)
            m_env.continueRecording();
        return;
    case MicrophoneAction::showRecordingConfirmation:
        if (m_env.showRecordingConfirmation)
            m_env.showRecordingConfirmation();
        return;
    }
}

void LongSessionTitlebarRecorder::togglePause()
{
    if (m_env.coachmarks && m_env.coachmarks->activeCoachmark() == LongSessionCoachmark::livePause)
        m_env.coachmarks->advanceCoachmark(LongSessionCoachmark::livePause);
    LongSessionCommands* commands = &m_env.commands;
    QPointer<const LongSessionViewModel> screen(&m_env.screen);
    // The phase is read when the task runs; the coordinator's guards decide.
    spawnTask([commands, screen](CancellationToken) -> QCoro::Task<> {
        if (screen && screen->phase() == LongSessionPhase::paused)
            co_await commands->resumeLive();
        else
            co_await commands->pauseLive();
    });
}

void LongSessionTitlebarRecorder::refresh()
{
    const AppLanguage language = m_env.language();
    const MicrophoneInputs in = microphoneInputs();
    const LongSessionPhase phase = in.screen.phase;
    const bool live = capturingOrPaused(in.screen);
    // Prefers the owner's count; otherwise graphemes are counted, so a letter with a combining
    // accent is one character, not two.
    const qsizetype count
        = m_env.rawCharCount ? m_env.rawCharCount() : TextMetrics::graphemeCount(m_env.screen.rawText());
    // Built whole and handed over in a single setState() call, so the header gets no mix of old
    // and new values.
    RecordingHeaderContent::State s;
    s.isRecording = phase == LongSessionPhase::recording;
    s.trackMode = titlebarTrackMode(in, language);
    s.showsBottomHairline = false;
    s.showsStopChrome = live;
    s.showsNeutralProcessingMic = phase == LongSessionPhase::draining;
    s.recordingPulseActive = phase == LongSessionPhase::recording;
    s.waveformLevels
        = liveWaveformLevels(phase, m_env.screen.inputLevels(), m_env.screen.lastWaveformLevelsAt(),
            m_env.clock.wallNow(), m_appearance->accessibility().reduceMotion);
    s.elapsed = LongSessionViewModel::formatElapsed(m_env.screen.elapsedSeconds());
    s.detail = liveCharCountCompact(count, language);
    s.metricsAccessibilityLabel
        = m_env.screen.formattedRecordingDuration(language) + QStringLiteral(", ") + s.detail;
    s.microphoneActionTitle = liveMicActionTitle(in, language);
    s.microphoneIdentifier = QStringLiteral("long-session-microphone");
    s.isPreparing = false;
    s.isMicrophoneDisabled = in.screen.isDeletingSession || liveMicActionDisabled(in);
    m_header->setState(s);
    // While a drain runs the button says why it waits; it is still named
    // by its action.
    if (RecordingHeaderMicrophoneButton* microphone = m_header->microphoneButton()) {
        microphone->setToolTip(phase == LongSessionPhase::draining
                ? localizedLiteral(language, "转写中，完成后可继续录音", "轉寫中，完成後可繼續錄音",
                    "Transcribing — recording available when finished")
                : s.microphoneActionTitle);
        microphone->setAccessibleName(s.microphoneActionTitle);
    }

    m_pause->setVisible(live);
    m_spacer->setVisible(!live);
    // Space belongs to the microphone only while a capture runs; otherwise
    // it stays with whatever has the focus.
    m_space->setEnabled(spaceTogglesMicrophone(
        P::isMinimalLongSession(in.screen), m_env.screen.isEditingSessionTitle(), live, false));
    applyPauseLook();
    updateTimeline();
}

void LongSessionTitlebarRecorder::applyPauseLook()
{
    // The label names what a click will do, not the present state: Resume while paused, Pause
    // otherwise.
    const bool paused = m_env.screen.phase() == LongSessionPhase::paused;
    static_cast<PauseResumeButton*>(m_pause)->paused = paused;
    const QString label = paused ? localizedLiteral(m_env.language(), "继续", "繼續", "Resume")
                                 : localizedLiteral(m_env.language(), "暂停", "暫停", "Pause");
    m_pause->setToolTip(label);
    m_pause->setAccessibleName(label);
    m_pause->update();
}

void LongSessionTitlebarRecorder::tick()
{
    // Starts from the header's present state and replaces the wave alone, so texts are not rebuilt
    // and characters not counted at every tick. Elapsed time and count change through refresh().
    RecordingHeaderContent::State s = m_header->state();
    s.waveformLevels = liveWaveformLevels(m_env.screen.phase(), m_env.screen.inputLevels(),
        m_env.screen.lastWaveformLevelsAt(), m_env.clock.wallNow(),
        m_appearance->accessibility().reduceMotion);
    m_header->setState(s);
}

void LongSessionTitlebarRecorder::updateTimeline()
{
    // A wave that is hidden, flat or held still by reduced motion needs no ticks, so the timer
    // runs only when none of these holds.
    const bool run = isVisible() && m_env.screen.phase() == LongSessionPhase::recording
        && !m_appearance->accessibility().reduceMotion;
    if (!run) {
        m_timeline->stop();
        return;
    }
    const QScreen* screen = this->screen();
    // A rate of 1 or less is taken as unknown and replaced by 60. At 60 Hz a frame lasts about 17
    // ms, so 120 applies; a 5 Hz screen would give 200.
    const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    // Never more often than every 0.12 s... the frame is at least that long.
    const int interval = std::max(120, int(std::lround(1000.0 / rate)));
    m_timeline->setInterval(interval);
    if (!m_timeline->isActive())
        m_timeline->start();
}

// Showing the row changes no phase and so need not bring a refresh(); the timer has to be started
// here.
void LongSessionTitlebarRecorder::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimeline();
}

void LongSessionTitlebarRecorder::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimeline();
}

void LongSessionTitlebarRecorder::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The texts are built in refresh() from the language read there, so running it again renews
    // them.
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

} // namespace velmora
