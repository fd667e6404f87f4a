/*
 * Shows a running session as a card on the home page: a microphone button beside a panel with the
 * status, the metrics and a waveform, which opens the live document when clicked. The view model's
 * signals all lead to refresh, which reads the phase afresh and sets every text and visibility
 * from it. The waveform moves on its own timer, which takes new levels into m_levels, and refresh
 * redraws from those without advancing them. That timer runs only while the card is visible, the
 * phase is recording and motion is not reduced. While the session drains, the button and the
 * metrics give way to a progress view.
 */
#include "VelmoraTrovik/workbench/home/LongSessionHomeActiveRecorder.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFirstFittingLayout.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/views/LongSessionRecordingMetricsView.h"
#include "VelmoraTrovik/longsession/views/LongSessionTranscriptionStatusView.h"
#include "VelmoraTrovik/panel/RecordingHeaderMicrophoneButton.h"
#include "VelmoraTrovik/panel/WaveformView.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarkAttachment.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeWidgets.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// One frame every 120 ms is a little over eight sets of bar heights a second.
constexpr int kFrameMilliseconds = 120;

// The panel: a button over its whole rectangle that draws nothing itself.
class PanelButton final : public QAbstractButton {
public:
    explicit PanelButton(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("home.activeRecorder.panel"));
        setCursor(Qt::PointingHandCursor);
        // The Tab key can reach the panel, but a click does not move the keyboard focus to it.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(200, 46); }
    // The zero width lets the row shrink the panel, so that the layout inside can fall back to its
    // narrow arrangement. The height has a floor: a layout needing 38 gets 46, one needing 60 gets
    // 60.
    QSize minimumSizeHint() const override
    {
        return { 0, std::max(46, layout() ? layout()->minimumSize().height() : 46) };
    }

protected:
    // QAbstractButton leaves painting pure virtual, so an override is needed even though the child
    // widgets supply all that is seen.
    void paintEvent(QPaintEvent*) override { }
};

// The attribute covers the widget's children too. With it set on all the panel's contents, a press
// on a text or on the waveform reaches the panel as if it were bare.
void passClicksThrough(QWidget* widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The band a waveform is drawn in: exactly `height` high, at least 36 wide
// and growing to fill; the bars centred in it.
class WaveBand final : public QWidget {
public:
    WaveBand(int height, QWidget* parent) : QWidget(parent), m_wave(new WaveformView(this))
    {
        // The height is fixed here and repeated by the size hints, so the band does not change
        // height with the bars inside it.
        setFixedHeight(height);
        setMinimumWidth(36);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        passClicksThrough(this);
        passClicksThrough(m_wave);
    }
    WaveformView* wave() const { return m_wave; }
    QSize sizeHint() const override { return { 36, height() }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The bars take their own preferred height but no more than the band. With a hint of 24, a
    // band of 32 gives bars of 24 at y = 4, and a band of 14 gives 14 at y = 0.
    void resizeEvent(QResizeEvent*) override
    {
        const int bars = std::min(height(), m_wave->sizeHint().height());
        m_wave->setGeometry(0, (height() - bars) / 2, width(), bars);
    }

private:
    WaveformView* m_wave;
};

// The stretch of 1 gives the band the width the metrics leave over. The inner view is returned for
// later updates, while the band belongs to its parent widget.
WaveformView* makeWave(int height, QWidget* parent, QHBoxLayout* row)
{
    auto* band = new WaveBand(height, parent);
    row->addWidget(band, 1, Qt::AlignVCenter);
    return band->wave();
}

WaveformView* makeWave(int height, QWidget* parent, QVBoxLayout* column)
{
    auto* band = new WaveBand(height, parent);
    column->addWidget(band);
    return band->wave();
}

} // namespace

LongSessionHomeActiveRecorder::LongSessionHomeActiveRecorder(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    // These three are used without a further test and must outlive the card. The tour and the two
    // click callbacks may be missing.
    Q_ASSERT(m_dependencies.screen && m_dependencies.appearance && m_dependencies.clock);
    setObjectName(QStringLiteral("home.activeRecorder"));
    const AppLanguage lang = language();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);

    m_microphone = new RecordingHeaderMicrophoneButton(
        RecordingHeaderPresentation::titlebar, *m_dependencies.clock, this);
    m_microphone->setObjectName(QStringLiteral("long-session-microphone"));
    m_microphone->setLook({ true, false, false, false });
    connect(m_microphone, &QAbstractButton::clicked, this, [this] {
        // The tour's finish step is done by finishing.
        const std::shared_ptr<LongSessionCoachmarks> tour = m_dependencies.coachmarks.lock();
        // Read before toggleRecording, which may change the phase: the step counts as done only if
        // this click came while recording or paused.
        const LongSessionPhase phase = m_dependencies.screen->phase();
        if (tour && tour->activeCoachmark() == LongSessionCoachmark::liveFinish
            && (phase == LongSessionPhase::recording || phase == LongSessionPhase::paused))
            tour->advanceCoachmark(LongSessionCoachmark::liveFinish);
        if (m_dependencies.toggleRecording)
            m_dependencies.toggleRecording();
        // Asked at once, so the tour's card follows the click without waiting for the next signal
        // of the view model.
        updateCoachmark();
    });
    row->addWidget(m_microphone, 0, Qt::AlignVCenter);

    m_panel = new PanelButton(this);
    connect(m_panel, &QAbstractButton::clicked, this, [this] {
        if (m_dependencies.openLiveWorkspace)
            m_dependencies.openLiveWorkspace();
    });
    auto* label = new QVBoxLayout(m_panel);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(4);
    // This label and the progress view below share one place in the column: refresh shows the
    // progress while draining and the label otherwise.
    m_status = new QLabel(m_panel);
    m_status->setObjectName(QStringLiteral("home.activeRecorder.status"));
    m_status->setTextFormat(Qt::PlainText);
    passClicksThrough(m_status);
    label->addWidget(m_status);
    m_progress = new LongSessionTranscriptionStatusView(*m_dependencies.appearance, language(), m_panel);
    passClicksThrough(m_progress);
    label->addWidget(m_progress);

    // The two arrangements of waveform and metrics: side by side, else the
    // metrics above a low waveform.
    m_metricsRow = new QWidget(m_panel);
    passClicksThrough(m_metricsRow);
    // The fitting layout chooses by the room there is, so both arrangements are built once and
    // kept filled, and a resize needs no new data.
    m_fitting = new VLFirstFittingLayout(m_metricsRow);
    auto* wide = new QWidget(m_metricsRow);
    auto* wideLayout = new QHBoxLayout(wide);
    wideLayout->setContentsMargins(0, 0, 0, 0);
    wideLayout->setSpacing(12);
    m_wideWave = makeWave(32, wide, wideLayout);
    m_wideMetrics = new LongSessionRecordingMetricsView(lang, wide);
    passClicksThrough(m_wideMetrics);
    wideLayout->addWidget(m_wideMetrics, 0, Qt::AlignVCenter);
    auto* narrow = new QWidget(m_metricsRow);
    auto* narrowLayout = new QVBoxLayout(narrow);
    narrowLayout->setContentsMargins(0, 0, 0, 0);
    narrowLayout->setSpacing(2);
    m_narrowMetrics = new LongSessionRecordingMetricsView(lang, narrow);
    passClicksThrough(m_narrowMetrics);
    narrowLayout->addWidget(m_narrowMetrics, 0, Qt::AlignLeft);
    m_narrowWave = makeWave(14, narrow, narrowLayout);
    passClicksThrough(wide);
    passClicksThrough(narrow);
    // The order of these two calls sets the indexes: 0 is the wide arrangement and 1 the narrow
    // one. shownWaveform relies on that.
    m_fitting->addArrangement(wide);
    m_fitting->addArrangement(narrow);
    label->addWidget(m_metricsRow);
    row->addWidget(m_panel, 1);

    // The tour's card for the finish step: above the stop button, its
    // arrow on the bottom edge, the window moved 104 and the arrow back.
    if (const std::shared_ptr<LongSessionCoachmarks> tour = m_dependencies.coachmarks.lock())
        m_coachmark = new LongSessionCoachmarkAnchor(
            *tour, LongSessionCoachmark::liveFinish, m_microphone, VLCoachmarkCard::ArrowEdge::bottom, 104);

    // Only the interval is set here. updateMotion starts the timer, which cannot happen before the
    // card is shown.
    m_frames.setInterval(kFrameMilliseconds);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        takeLevels();
        updateWaveforms();
    });
    for (auto signal : { &LongSessionViewModel::statusChanged, &LongSessionViewModel::metricsChanged })
        connect(m_dependencies.screen, signal, this, &LongSessionHomeActiveRecorder::refresh);
    connect(m_dependencies.screen, &LongSessionViewModel::transcriptChanged, this,
        &LongSessionHomeActiveRecorder::refresh);
    // Reduced motion switched: the bars are taken once more under the new rule.
    connect(m_dependencies.appearance, &VLSystemAppearance::accessibilityChanged, this, [this] {
        // refresh alone would redraw the old bars, since updateWaveforms takes levels only when it
        // holds none.
        takeLevels();
        refresh();
    });
    refresh();
}

LongSessionHomeActiveRecorder::~LongSessionHomeActiveRecorder() = default;

// The card is handed out only while its window is visible. Null covers a tour that was absent at
// construction as well as a step that is not being shown.
QWidget* LongSessionHomeActiveRecorder::coachmarkCard() const
{
    QWidget* window = m_coachmark ? m_coachmark->attachment()->cardWindow() : nullptr;
    return window && window->isVisible() ? m_coachmark->attachment()->card() : nullptr;
}

void LongSessionHomeActiveRecorder::updateCoachmark()
{
    if (m_coachmark)
        m_coachmark->refresh();
}

// Called without a test, so unlike the click callbacks this one must be given. It is asked at each
// refresh, which is how a changed language reaches the texts.
AppLanguage LongSessionHomeActiveRecorder::language() const
{
    return m_dependencies.language();
}

QString LongSessionHomeActiveRecorder::statusText() const
{
    const AppLanguage lang = language();
    switch (m_dependencies.screen->phase()) {
    case LongSessionPhase::draining:
        return LongSessionImportTexts::recorderTranscribing(lang);
    case LongSessionPhase::paused:
        return LongSessionImportTexts::recorderPaused(lang);
    // Besides recording, any phase not named above reads as recording, so the text is never empty
    // for want of a case.
    default:
        return LongSessionImportTexts::recorderRecording(lang);
    }
}

// -1 means that neither arrangement is on show, which is so while draining. Visibility is asked
// relative to this card, so the answer holds even while the card or its window is hidden.
int LongSessionHomeActiveRecorder::shownArrangement() const
{
    return m_metricsRow->isVisibleTo(this) ? m_fitting->shownIndex() : -1;
}

WaveformView* LongSessionHomeActiveRecorder::shownWaveform() const
{
    switch (shownArrangement()) {
    case 0:
        return m_wideWave;
    case 1:
        return m_narrowWave;
    default:
        return nullptr;
    }
}

// Null once capture has ended, so nothing is anchored to a hidden button.
QWidget* LongSessionHomeActiveRecorder::liveFinishAnchor() const
{
    return m_microphone->isVisibleTo(this) ? m_microphone : nullptr;
}

void LongSessionHomeActiveRecorder::refresh()
{
    const AppLanguage lang = language();
    const LongSessionViewModel& screen = *m_dependencies.screen;
    const LongSessionPhase phase = screen.phase();
    const bool draining = phase == LongSessionPhase::draining;
    const bool capturing = phase == LongSessionPhase::recording || phase == LongSessionPhase::paused;
    // Hidden in every phase but recording and paused, since there is then no capture to act on.
    m_microphone->setVisible(capturing);
    // The record page's stop button, named as there.
    LongSessionTitlebarRecorder::MicrophoneInputs microphone;
    // Only the phase is filled in. The other inputs keep their defaults, so the title follows from
    // the phase and the language alone.
    microphone.screen.phase = phase;
    const QString microphoneTitle = LongSessionTitlebarRecorder::liveMicActionTitle(microphone, lang);
    m_microphone->setToolTip(microphoneTitle);
    m_microphone->setAccessibleName(microphoneTitle);
    const QString status = statusText();
    m_panel->setToolTip(status);
    m_panel->setAccessibleName(status);
    m_status->setVisible(!draining);
    m_status->setText(status);
    m_status->setFont(VLFont::system(13, VLFontWeight::regular, lang));
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, VLColor::vlTextSecondary().resolve(this));
    // Setting the palette on the child sends the change event to the label and not to this card,
    // so it does not lead back here through changeEvent.
    m_status->setPalette(palette);
    m_progress->setVisible(draining);
    // The counts are passed on only while draining, when the view is visible. The first refresh of
    // that phase sets them before they can be seen.
    if (draining)
        m_progress->setStatus(screen.completedSegmentCount(), screen.queueDepth(), lang);
    m_metricsRow->setVisible(!draining);

    const QString elapsed = LongSessionViewModel::formatElapsed(screen.elapsedSeconds());
    const QString characters = LongSessionImportTexts::compactCharCount(lang, screen.rawCharCount());
    // The spoken label uses the written-out duration where the visible metrics use the short
    // elapsed form, joined with the same character count.
    const QString metricsLabel = screen.formattedRecordingDuration(lang) + QStringLiteral(", ") + characters;
    // Both views are filled, including the one not shown, so that a change of arrangement does not
    // bring up old numbers.
    for (LongSessionRecordingMetricsView* metrics : { m_wideMetrics, m_narrowMetrics }) {
        metrics->setMetrics(elapsed, characters);
        metrics->setAccessibleName(metricsLabel);
    }
    updateWaveforms();
    // Called at each refresh because a pause or the end of recording must stop the frames, and a
    // resume must start them again.
    updateMotion();
    updateCoachmark();
    update();
}

void LongSessionHomeActiveRecorder::takeLevels()
{
    // The titlebar recorder's levels: the input's, or a synthetic motion
    // while no fresh levels arrive.
    const LongSessionViewModel& screen = *m_dependencies.screen;
    // The time of the last levels and the present time go in together, as the choice between real
    // and synthetic bars depends on how old the levels are.
    m_levels = LongSessionTitlebarRecorder::liveWaveformLevels(screen.phase(), screen.inputLevels(),
        screen.lastWaveformLevelsAt(), m_dependencies.clock->wallNow(),
        VLAppKitTheme::accessibility(this).reduceMotion);
}

void LongSessionHomeActiveRecorder::updateWaveforms()
{
    const bool active = m_dependencies.screen->phase() == LongSessionPhase::recording;
    // The bars change only on the frames: still while they stand still.
    if (m_levels.isEmpty())
        takeLevels();
    const QList<double>& levels = m_levels;
    // The heights repeat those given to makeWave and must change with them.
    for (const auto& [wave, height] : { std::pair { m_wideWave, 32.0 }, std::pair { m_narrowWave, 14.0 } }) {
        WaveformView::Configuration configuration;
        configuration.isActive = active;
        configuration.levels = levels;
        configuration.barCount = LongSessionViewModel::kWaveformBarCount;
        configuration.barWidth = 2;
        configuration.barSpacing = 3;
        // Bars are capped at 24: the wide band of 32 gets 24 and is left with a margin above and
        // below, while the narrow band of 14 is filled.
        configuration.height = std::min(height, 24.0);
        configuration.idleHeight = 2;
        configuration.distributesLevelsAcrossTrack = false;
        wave->setConfiguration(configuration);
    }
}

// The one place that starts the frames. It must be called after anything that changes the
// visibility, the phase or the reduced motion setting.
void LongSessionHomeActiveRecorder::updateMotion()
{
    const bool moves = isVisible() && m_dependencies.screen->phase() == LongSessionPhase::recording
        && !VLAppKitTheme::accessibility(this).reduceMotion;
    // Starting a running QTimer begins its interval again. Without this test, refreshes closer
    // together than 120 ms would keep putting off the next frame and the bars would stand still.
    if (moves && !m_frames.isActive())
        m_frames.start();
    else if (!moves)
        m_frames.stop();
}

QSize LongSessionHomeActiveRecorder::sizeHint() const
{
    return { 320, 96 };
}

// The same height as the size hint, so the card asks for the same space in every phase. The zero
// width leaves narrowing to the page's layout.
QSize LongSessionHomeActiveRecorder::minimumSizeHint() const
{
    return { 0, 96 };
}

void LongSessionHomeActiveRecorder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor edge = VLColor::vlPrimary().resolve(this);
    // Scales the colour's own alpha instead of replacing it: an opaque colour comes out at 0.24
    // and a half-transparent one at 0.12.
    edge.setAlphaF(edge.alphaF() * 0.24f);
    painter.setPen(QPen(edge, 0.75));
    painter.setBrush(VLColor::vlPrimarySoft().resolve(this));
    // The outline is centred on its path, so half of the 0.75 pen, 0.375, lies outside it. Moving
    // each side in by that much keeps the whole line within the widget: a card of 320 by 96 draws
    // a path of 319.25 by 95.25.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375), 14, 14);
}

void LongSessionHomeActiveRecorder::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The constructor's refresh ran while the card was not yet visible, so a session already
    // recording gets its frames started here.
    updateMotion();
}

void LongSessionHomeActiveRecorder::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Stopped directly, without asking updateMotion, because a hidden card needs no frames
    // whatever the phase.
    m_frames.stop();
}

void LongSessionHomeActiveRecorder::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The status colour was resolved for the old palette and stored in the label, so it must be
    // worked out again. The refresh also repaints the outline and the background, which are
    // resolved at each paint.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace velmora
