/*
 * Lays out and paints one header row: a microphone button, a track that cross-fades between the
 * waveform and a mode view, and the elapsed time with its detail text. Each change arrives as a
 * whole State through setState, which pushes it to the button, the track and the metrics, and
 * switches the pulse ticker on or off. The track runs its own fade with one-shot calls on the
 * shared clock, while the pulse ring is painted by the row itself, around the button. The clock
 * and the system appearance are held by reference, so both must outlive the row.
 */
#include "VelmoraTrovik/panel/RecordingHeaderContent.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/panel/RecordingHeaderMicrophoneButton.h"
#include "VelmoraTrovik/panel/ShortPanelFinalizingTrack.h"
#include "VelmoraTrovik/panel/ShortPanelFrameTicker.h"
#include "VelmoraTrovik/panel/ShortPanelIdleTrack.h"
#include "VelmoraTrovik/panel/ShortPanelPalette.h"
#include "VelmoraTrovik/panel/ShortPanelProcessingOrbit.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Integer division gives 16,666 microseconds a step. It sets only how often the fade is redrawn;
// progress comes from the clock, so a late frame skips ahead instead of lengthening the fade.
constexpr auto kTransitionFrame = std::chrono::microseconds(1'000'000 / 60);

QColor glassFill(bool dark) { return dark ? QColor::fromRgbF(0, 0, 0, 0.24f) : QColor::fromRgbF(1, 1, 1, 0.58f); }
QColor glassStroke(bool dark) { return dark ? QColor::fromRgbF(1, 1, 1, 0.22f) : QColor::fromRgbF(0, 0, 0, 0.12f); }

// The starting text of the preparing track: one line, shrinking to 0.8 of
// its size before it is cut short.
class PreparingLabel final : public QWidget {
public:
    PreparingLabel(QString text, LanguageProvider interfaceLanguage, QWidget* parent = nullptr)
        : QWidget(parent), m_text(std::move(text)), m_interfaceLanguage(std::move(interfaceLanguage))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setText(const QString& text)
    {
        // The text plays no part in layout, since the label takes whatever room the holder gives
        // it, so a repaint is enough.
        m_text = text;
        update();
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font = VLFont::system(11, VLFontWeight::medium, m_interfaceLanguage());
        const qreal natural = QFontMetricsF(font).horizontalAdvance(m_text);
        const qreal available = width();
        if (natural > available && natural > 0) {
            // With 90 available and a natural width of 100 the factor is 0.9 and the line should
            // about fit. With 60 available the ratio 0.6 is raised to 0.8, and the elision below
            // cuts what still sticks out.
            const qreal factor = std::max(0.8, available / natural);
            font.setPointSizeF(font.pointSizeF() * factor);
        }
        painter.setFont(font);
        painter.setPen(ShortPanelPalette::of(this).ink());
        // Measured again with the final font, because the metrics taken above belong to the
        // unshrunk size.
        const QString shown = QFontMetricsF(font).elidedText(m_text, Qt::ElideRight, available);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);
    }

private:
    QString m_text;
    LanguageProvider m_interfaceLanguage;
};

} // namespace

// ---- track area ----

class RecordingHeaderContent::TrackArea final : public QWidget {
public:
    // The waveform and the holder are siblings stacked in the same space, each with its own
    // opacity effect. The starting opacities, 1 and 0, match m_from and m_to at 1 and an empty
    // m_mode; change them together.
    TrackArea(RecordingHeaderPresentation presentation, Clock& clock, VLSystemAppearance& systemAppearance,
        LanguageProvider interfaceLanguage, QWidget* parent)
        : QWidget(parent)
        , m_presentation(presentation)
        , m_clock(clock)
        , m_systemAppearance(systemAppearance)
        , m_interfaceLanguage(std::move(interfaceLanguage))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(int(RecordingHeaderGeometry::kTrackHeight));
        setMinimumWidth(0);
        m_waveform = new WaveformView(this);
        m_waveEffect = new QGraphicsOpacityEffect(m_waveform);
        m_waveEffect->setOpacity(1);
        m_waveform->setGraphicsEffect(m_waveEffect);
        m_holder = new QWidget(this);
        m_holder->setObjectName(QStringLiteral("short-panel-track-mode"));
        m_holder->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(m_holder);
        layout->setContentsMargins(0, 0, 0, 0);
        m_holderEffect = new QGraphicsOpacityEffect(m_holder);
        m_holderEffect->setOpacity(0);
        m_holder->setGraphicsEffect(m_holderEffect);
        m_holder->hide();
    }

    ~TrackArea() override
    {
        // The pending call captures this object, so it is withdrawn before the members go. The
        // clock must therefore still exist here.
        if (m_transitionCall)
            m_clock.cancel(*m_transitionCall);
    }

    WaveformView* waveform() const { return m_waveform; }
    QWidget* holder() const { return m_holder; }
    // Null as soon as the mode is cleared, even though the old view is still on screen until its
    // fade ends.
    QWidget* modeView() const { return m_mode ? m_modeView : nullptr; }

    void apply(const State& state)
    {
        m_waveform->setConfiguration(waveformConfiguration(state, m_presentation));
        setMode(state.trackMode);
    }

    double waveformOpacity() const
    {
        // Without a pending call the fade is over and the target is the answer. This is why the
        // code that starts or steps a fade must take care when it sets or resets m_transitionCall.
        if (!m_transitionCall)
            return m_to;
        const double elapsed = std::chrono::duration<double>(m_clock.monotonicNow() - m_transitionStart).count();
        // A fade back to 1 that starts at 0.4 reads 0.4 + 0.6 * 0.5 = 0.7 once the easing has
        // reached 0.5.
        return m_from + (m_to - m_from) * recordingHeaderEasing(elapsed / kTransitionSeconds);
    }

    QSize sizeHint() const override { return QSize(200, int(RecordingHeaderGeometry::kTrackHeight)); }
    QSize minimumSizeHint() const override { return QSize(0, int(RecordingHeaderGeometry::kTrackHeight)); }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The waveform keeps its own height and is centred vertically, while the holder covers the
        // whole track.
        m_waveform->setGeometry(0, (height() - m_waveform->height()) / 2, width(), m_waveform->height());
        m_holder->setGeometry(rect());
    }

private:
    void setMode(const std::optional<ShortPanelTrackMode>& mode)
    {
        // An equal mode leaves a running fade alone, so repeated states with new levels do not
        // restart it.
        if (mode == m_mode)
            return;
        // Only going from no mode to some mode, or back, is faded. A switch between two kinds,
        // such as preparing to processing, swaps the view at once at the current opacity.
        const bool presenceChanged = mode.has_value() != m_mode.has_value();
        if (mode) {
            // A view left over from a fade-out is reused when the same kind returns before the
            // fade ends, so its animation is not rebuilt. The cast below is sound because a shown
            // kind of preparing means that replaceModeView built a PreparingLabel.
            if (!m_modeView || !m_shownKind || *m_shownKind != mode->kind)
                replaceModeView(*mode);
            else if (mode->kind == ShortPanelTrackMode::Kind::preparing)
                static_cast<PreparingLabel*>(m_modeView)->setText(mode->accessibilityLabel);
            m_holder->setAccessibleName(mode->accessibilityLabel);
            m_holder->show();
        }
        // Set before the transition starts: with no animation to run, startTransition finishes
        // straight away, and finishTransition looks at m_mode to decide whether the view is
        // deleted.
        m_mode = mode;
        if (presenceChanged)
            startTransition(mode ? 0.0 : 1.0);
    }

    void replaceModeView(const ShortPanelTrackMode& mode)
    {
        // Deleting a widget also takes it out of the holder's layout, so the layout holds one mode
        // view at most. The first time the pointer is null and nothing happens.
        delete m_modeView;
        m_modeView = nullptr;
        switch (mode.kind) {
        case ShortPanelTrackMode::Kind::idle:
            m_modeView = new ShortPanelIdleTrack(m_presentation == RecordingHeaderPresentation::titlebar);
            break;
        case ShortPanelTrackMode::Kind::preparing:
            m_modeView = new PreparingLabel(mode.accessibilityLabel, m_interfaceLanguage);
            break;
        case ShortPanelTrackMode::Kind::processing:
            m_modeView = new ShortPanelProcessingOrbit(m_systemAppearance, m_clock);
            break;
        case ShortPanelTrackMode::Kind::finalizing:
            m_modeView = new ShortPanelFinalizingTrack(
                ShortPanelFinalizingTrack::kHeaderMarkCount, m_systemAppearance, m_clock);
            break;
        }
        m_shownKind = mode.kind;
        // The new view was made without a parent; adding it to the layout makes the holder its
        // owner.
        m_holder->layout()->addWidget(m_modeView);
    }

    void startTransition(double target)
    {
        // Read before the pending call is dropped. Afterwards waveformOpacity would return the old
        // target, and a fade reversed halfway would jump to its end before turning back.
        const double current = waveformOpacity();
        if (m_transitionCall) {
            m_clock.cancel(*m_transitionCall);
            m_transitionCall.reset();
        }
        m_from = current;
        m_to = target;
        // A hidden track or reduced motion goes straight to the end state. This also covers the
        // first state, applied by the row's constructor before anything is visible.
        if (!isVisible() || m_systemAppearance.accessibility().reduceMotion) {
            finishTransition();
            return;
        }
        m_transitionStart = m_clock.monotonicNow();
        // Scheduled before applyOpacity, which would otherwise see no pending call and show the
        // target opacity on the first frame.
        m_transitionCall = m_clock.callAfter(kTransitionFrame, this, [this] { advanceTransition(); });
        applyOpacity();
    }

    void advanceTransition()
    {
        // The stored call has just fired, so its id is dropped first. If the time is up,
        // finishTransition then finds no pending call and applies the exact target, whatever the
        // easing returned last.
        m_transitionCall.reset();
        const double elapsed = std::chrono::duration<double>(m_clock.monotonicNow() - m_transitionStart).count();
        if (elapsed >= kTransitionSeconds) {
            finishTransition();
            return;
        }
        m_transitionCall = m_clock.callAfter(kTransitionFrame, this, [this] { advanceTransition(); });
        applyOpacity();
    }

    void finishTransition()
    {
        // Callers must have cleared m_transitionCall by now, so that applyOpacity below settles on
        // m_to.
        m_from = m_to;
        // The view of a mode that went away stays for the fade and goes now.
        if (!m_mode) {
            delete m_modeView;
            m_modeView = nullptr;
            m_shownKind.reset();
            m_holder->setAccessibleName(QString());
            m_holder->hide();
        }
        applyOpacity();
    }

    void applyOpacity()
    {
        const double opacity = waveformOpacity();
        m_waveEffect->setOpacity(opacity);
        // The two opacities always add up to 1, so a waveform at 0.3 leaves the holder at 0.7.
        m_holderEffect->setOpacity(1.0 - opacity);
    }

    RecordingHeaderPresentation m_presentation;
    Clock& m_clock;
    VLSystemAppearance& m_systemAppearance;
    LanguageProvider m_interfaceLanguage;
    WaveformView* m_waveform = nullptr;
    QGraphicsOpacityEffect* m_waveEffect = nullptr;
    QWidget* m_holder = nullptr;
    QGraphicsOpacityEffect* m_holderEffect = nullptr;
    QWidget* m_modeView = nullptr;
    // The kind m_modeView was built for. It outlasts m_mode during a fade-out and is cleared
    // together with the view.
    std::optional<ShortPanelTrackMode::Kind> m_shownKind;
    std::optional<ShortPanelTrackMode> m_mode;
    double m_from = 1;
    double m_to = 1;
    Clock::TimePoint m_transitionStart {};
    // Doubles as the flag for a running fade; m_transitionStart means something only while this is
    // set.
    std::optional<Clock::CallId> m_transitionCall;
};

// ---- session metrics ----

class RecordingHeaderContent::SessionMetricsView final : public QWidget {
public:
    SessionMetricsView(RecordingHeaderGeometry geometry, LanguageProvider interfaceLanguage, QWidget* parent)
        : QWidget(parent), m_geometry(geometry), m_interfaceLanguage(std::move(interfaceLanguage))
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Sized with empty texts at first, and again by setTexts whenever they change.
        setFixedSize(sizeHint());
    }

    void setTexts(const QString& elapsed, const QString& detail, const QString& spoken)
    {
        // The spoken text is compared too, since it can change while the visible texts stay the
        // same.
        if (elapsed == m_elapsed && detail == m_detail && spoken == accessibleName())
            return;
        m_elapsed = elapsed;
        m_detail = detail;
        setAccessibleName(spoken);
        // Never wraps or shrinks: always its natural size.
        setFixedSize(sizeHint());
        update();
    }

    QSize sizeHint() const override
    {
        const QFont font = metricsFont();
        const QFontMetricsF metrics(font);
        qreal width = contentWidth(metrics);
        qreal height = metrics.height();
        if (m_geometry.metricsCapsule) {
            width += 2 * kCapsuleHorizontal;
            height += 2 * kCapsuleVertical;
        }
        // The minimum applies after the capsule padding. Content 40.3 wide becomes 54.3 with the
        // capsule and rounds up to 55, unless metricsMinimumWidth is larger.
        width = std::max(width, m_geometry.metricsMinimumWidth);
        return QSize(int(std::ceil(width)), int(std::ceil(height)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = VLAppKitTheme::isDark(this);
        const ShortPanelPalette palette = ShortPanelPalette::of(this);
        const QFont font = metricsFont();
        const QFontMetricsF metrics(font);
        const QRectF bounds = QRectF(rect());
        if (m_geometry.metricsCapsule) {
            // Half of the 0.5 wide stroke falls outside its path, so an inset of 0.25 keeps the
            // outline inside the widget.
            const QRectF capsule = bounds.adjusted(0.25, 0.25, -0.25, -0.25);
            painter.setBrush(glassFill(dark));
            painter.setPen(QPen(glassStroke(dark), 0.5));
            painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        }
        // Content is trailing-aligned when the group is wider than it needs.
        const qreal content = contentWidth(metrics);
        const qreal trailingPad = m_geometry.metricsCapsule ? kCapsuleHorizontal : 0;
        qreal x = bounds.right() - trailingPad - content;
        // Centres the text by its ascent and descent: with 12 and 4 the baseline lies 4 below the
        // middle, and the text reaches 8 to either side.
        const qreal baseline = bounds.center().y() + (metrics.ascent() - metrics.descent()) / 2;
        painter.setFont(font);
        painter.setPen(palette.ink());
        // The steps of x from here on must add up to contentWidth, which sized the widget and
        // placed the start; a changed gap or dot has to change in both.
        x = drawTabular(painter, metrics, x, baseline, m_elapsed);
        x += kSpacing;
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.inkSecondary());
        painter.drawEllipse(QRectF(x, bounds.center().y() - 1, 2, 2));
        x += 2 + kSpacing;
        painter.setPen(m_geometry.metricsCapsule ? palette.ink() : palette.inkSecondary());
        painter.drawText(QPointF(x, baseline), m_detail);
    }

private:
    static constexpr qreal kSpacing = 3;
    static constexpr qreal kCapsuleHorizontal = 7;
    static constexpr qreal kCapsuleVertical = 3;

    QFont metricsFont() const
    {
        return VLFont::system(
            m_geometry.metricsFontSize, m_geometry.metricsFontWeight, m_interfaceLanguage());
    }

    // Digits of the elapsed time take one common width, so the text does
    // not jitter as it counts.
    static qreal digitAdvance(const QFontMetricsF& metrics)
    {
        qreal widest = 0;
        for (char c = '0'; c <= '9'; ++c)
            widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
        return widest;
    }

    static qreal tabularWidth(const QFontMetricsF& metrics, const QString& text)
    {
        const qreal digit = digitAdvance(metrics);
        qreal width = 0;
        for (const QChar c : text)
            width += c.isDigit() ? digit : metrics.horizontalAdvance(c);
        return width;
    }

    static qreal drawTabular(QPainter& painter, const QFontMetricsF& metrics, qreal x, qreal baseline, const QString& text)
    {
        const qreal digit = digitAdvance(metrics);
        for (const QChar c : text) {
            const qreal advance = metrics.horizontalAdvance(c);
            const qreal cell = c.isDigit() ? digit : advance;
            // A narrow digit is centred in its cell: a 1 that is 4 wide in a cell of 6 starts 1
            // further right. Other characters fill their own width and get no offset.
            painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(c));
            x += cell;
        }
        // The end of the last cell, which equals the start plus tabularWidth, so the caller can go
        // on drawing from there.
        return x;
    }

    qreal contentWidth(const QFontMetricsF& metrics) const
    {
        return tabularWidth(metrics, m_elapsed) + kSpacing + 2 + kSpacing + metrics.horizontalAdvance(m_detail);
    }

    RecordingHeaderGeometry m_geometry;
    LanguageProvider m_interfaceLanguage;
    QString m_elapsed;
    QString m_detail;
};

// ---- the row ----

RecordingHeaderContent::RecordingHeaderContent(RecordingHeaderPresentation presentation,
    std::function<void()> onToggleRecording, VLSystemAppearance& systemAppearance, Clock& clock,
    LanguageProvider interfaceLanguage, MicrophoneWrapper microphoneWrapper, QWidget* parent)
    : QWidget(parent)
    , m_presentation(presentation)
    , m_geometry(RecordingHeaderGeometry::of(presentation))
    , m_clock(clock)
    , m_systemAppearance(systemAppearance)
    , m_onToggleRecording(std::move(onToggleRecording))
{
    m_button = new RecordingHeaderMicrophoneButton(presentation, clock);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_onToggleRecording)
            m_onToggleRecording();
    });
    QWidget* shownButton = m_button;
    if (microphoneWrapper) {
        // A wrapper that returns null leaves the bare button in the row. One that returns a widget
        // must keep the button inside it, because paintEvent maps the button's position up to this
        // row.
        if (QWidget* wrapped = microphoneWrapper(m_button))
            shownButton = wrapped;
    }
    m_track = new TrackArea(presentation, clock, systemAppearance, interfaceLanguage, this);
    // The language provider is moved here, after the track has taken its copy; creating the two in
    // the other order would hand the track an emptied one.
    m_metrics = new SessionMetricsView(m_geometry, std::move(interfaceLanguage), this);

    auto* row = new QHBoxLayout(this);
    const int h = int(m_geometry.horizontalPadding);
    const int v = int(m_geometry.verticalPadding);
    row->setContentsMargins(h, v, h, v);
    row->setSpacing(int(m_geometry.stackSpacing));
    row->addWidget(shownButton, 0, Qt::AlignVCenter);
    // The only item with a stretch factor, so the track takes the width left over by the button
    // and the metrics.
    row->addWidget(m_track, 1, Qt::AlignVCenter);
    row->addWidget(m_metrics, 0, Qt::AlignVCenter);

    // The ring only moves while it is shown.
    m_pulseTicker
        = new ShortPanelFrameTicker(this, clock, systemAppearance, std::chrono::microseconds(1'000'000 / 30));
    m_pulseTicker->setActive(false);
    // Comes last, since setState uses the button, the track, the metrics and the ticker.
    setState(State {});
}

RecordingHeaderContent::~RecordingHeaderContent() = default;

WaveformView* RecordingHeaderContent::waveformView() const { return m_track->waveform(); }

QWidget* RecordingHeaderContent::trackModeView() const { return m_track->modeView(); }

QWidget* RecordingHeaderContent::sessionMetrics() const { return m_metrics; }

QWidget* RecordingHeaderContent::trackModeHolder() const { return m_track->holder(); }

double RecordingHeaderContent::waveformOpacity() const { return m_track->waveformOpacity(); }

bool RecordingHeaderContent::showsPulseRing() const
{
    return m_state.recordingPulseActive && !m_systemAppearance.accessibility().reduceMotion;
}

WaveformView::Configuration RecordingHeaderContent::waveformConfiguration(
    const State& state, RecordingHeaderPresentation presentation)
{
    const RecordingHeaderGeometry geometry = RecordingHeaderGeometry::of(presentation);
    WaveformView::Configuration c;
    c.isActive = state.isRecording;
    c.levels = state.waveformLevels;
    c.barCount = geometry.waveformBarCount;
    c.barWidth = 2;
    c.barSpacing = 3;
    c.height = RecordingHeaderGeometry::kTrackHeight;
    c.idleHeight = 2;
    c.distributesLevelsAcrossTrack = geometry.spreadsLevels;
    // The titlebar's bar colour is resolved for the light appearance whatever the current theme;
    // the other presentations keep the configuration's default.
    if (presentation == RecordingHeaderPresentation::titlebar)
        c.barColor = VLColor::vlWave().resolve(VLAppearance::light, 0.82);
    return c;
}

void RecordingHeaderContent::setState(const State& state)
{
    // m_applied lets the constructor's default State through, although it equals the initial
    // m_state; without it the children would never get their first values.
    if (state == m_state && m_applied)
        return;
    m_applied = true;
    // Compared before m_state is overwritten, or the change would never be seen.
    const bool hairlineChanged = state.showsBottomHairline != m_state.showsBottomHairline;
    m_state = state;

    m_button->setLook(RecordingHeaderMicrophoneButton::Look {
        .stopChrome = state.showsStopChrome,
        .neutral = state.showsNeutralProcessingMic,
        .preparing = state.isPreparing,
        .pulse = state.recordingPulseActive,
    });
    m_button->setEnabled(!state.isMicrophoneDisabled);
    m_button->setToolTip(state.microphoneActionTitle);
    m_button->setAccessibleName(state.microphoneActionTitle);
    m_button->setObjectName(state.microphoneIdentifier);

    m_track->apply(state);
    m_metrics->setTexts(state.elapsed, state.detail, state.metricsAccessibilityLabel);
    m_pulseTicker->setActive(state.recordingPulseActive);
    // When the pulse is off, this repaint wipes a ring left from the last frame.
    if (hairlineChanged || !state.recordingPulseActive)
        update();
}

void RecordingHeaderContent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (showsPulseRing()) {
        // The centre is taken in floating point: for a button 24 wide it is 12, where the integer
        // QRect::center would give 11 and set the ring off centre. The row paints before its
        // children, so the ring lies beneath the button and may reach past its edges.
        const QPointF centre = QPointF(m_button->mapTo(this, QPoint(0, 0))) + QRectF(m_button->rect()).center();
        m_button->paintPulseRing(painter, centre, shortPanelAnimationTime(m_clock));
    }
    if (m_state.showsBottomHairline) {
        const bool dark = VLAppKitTheme::isDark(this);
        painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), glassStroke(dark));
    }
}

} // namespace velmora
