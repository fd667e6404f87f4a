/*
 * Paints a small note whose three lines are written by a moving pen, in a loop that runs while the
 * widget is active, enabled, visible, in an active application and free of reduced motion. Changes
 * to these conditions lead to reevaluate(), which starts or ends a run; a run is a start time plus
 * a chain of single clock calls that ask for repaints. Painting holds no progress of its own:
 * paintEvent works out the elapsed time, frame() turns it into line lengths, ink and pen position,
 * and drawNote() draws them. Late or dropped frames therefore don't slow the writing. With no
 * elapsed time the default frame is drawn as a still note.
 */
#include "VelmoraTrovik/panel/HomeNoteWritingAnimation.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Eases from 0 to 1 with no slope at either end: 0.25 gives 0.15625, 0.5 gives 0.5. The clamp lets
// frame() pass times outside a phase, which come out as 0 before it and 1 after it.
double smoothstep(double x)
{
    const double c = std::clamp(x, 0.0, 1.0);
    return c * c * (3 - 2 * c);
}

struct Line {
    double y;
    double length;
};
// The lines lie 5.5 apart (6.5, 12, 17.5). The pen's return moves in frame() repeat that 5.5, so a
// new spacing has to be changed there too.
constexpr double kLineStart = 10;
constexpr Line kLines[3] = { { 6.5, 39 }, { 12, 48 }, { 17.5, 33 } };

} // namespace

HomeNoteWritingAnimation::Frame HomeNoteWritingAnimation::frame(std::optional<double> elapsed)
{
    if (!elapsed)
        return {};
    const double t = std::fmod(*elapsed, kCycleSeconds);
    if (t < 0.25) {
        // The finished note fades out.
        Frame f;
        // Line lengths and pen keep the values of the default frame, and the ink alone falls.
        f.ink = 1 - smoothstep(t / 0.25);
        return f;
    }
    Frame f;
    f.line1 = smoothstep((t - 0.3) / 0.7);
    f.line2 = smoothstep((t - 1.15) / 0.7);
    f.line3 = smoothstep((t - 2.0) / 0.7);
    f.ink = smoothstep((t - 0.25) / 0.05);
    if (t < 1.0) {
        f.pen = { kLineStart + kLines[0].length * f.line1, kLines[0].y };
    } else if (t < 1.15) {
        // Back to the start of line 2.
        const double u = smoothstep((t - 1.0) / 0.15);
        f.pen = { kLineStart + kLines[0].length * (1 - u), kLines[0].y + 5.5 * u };
    } else if (t < 1.85) {
        f.pen = { kLineStart + kLines[1].length * f.line2, kLines[1].y };
    } else if (t < 2.0) {
        const double u = smoothstep((t - 1.85) / 0.15);
        f.pen = { kLineStart + kLines[1].length * (1 - u), kLines[1].y + 5.5 * u };
    } else {
        // From 2.7 on the line is complete and the pen rests at 10 + 33 = 43 until the cycle
        // wraps.
        f.pen = { kLineStart + kLines[2].length * f.line3, kLines[2].y };
    }
    return f;
}

std::optional<double> HomeNoteWritingAnimation::elapsed(
    const Inputs& inputs, std::optional<double> secondsSinceStart)
{
    if (!inputs.isActive)
        return std::nullopt;
    // A preview time stands in for the clock and ignores visibility and application state, but a
    // disabled widget or reduced motion still gives the still note. Negative times count as 0.
    if (inputs.previewTime) {
        if (inputs.isEnabled && !inputs.reduceMotion)
            return std::max(*inputs.previewTime, 0.0);
        return std::nullopt;
    }
    if (inputs.isEnabled && inputs.applicationActive && inputs.visible && !inputs.reduceMotion)
        return std::max(0.0, secondsSinceStart.value_or(0.0));
    return std::nullopt;
}

void HomeNoteWritingAnimation::drawNote(
    QPainter& painter, std::optional<double> elapsed, VLAppearance appearance, bool increasedContrast)
{
    const Frame f = frame(elapsed);
    const VLColor& text = VLColor::vlPrimaryText();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath page;
    page.addRoundedRect(QRectF(1, 1, 70, 22), 4, 4);
    painter.fillPath(page, VLColor::vlNotebookPageRaised().resolve(appearance));
    painter.strokePath(page, QPen(text.resolve(appearance, increasedContrast ? 0.8 : 0.32), 0.8));

    painter.setPen(QPen(text.resolve(appearance, increasedContrast ? 0.8 : 0.28), 0.8));
    painter.drawLine(QPointF(6, 4), QPointF(6, 20));

    // The fade level multiplies the normal strength, so at f.ink = 0.5 the lines get 0.39, or 0.5
    // with increased contrast.
    QPen ink(text.resolve(appearance, f.ink * (increasedContrast ? 1.0 : 0.78)), 1.5, Qt::SolidLine,
        Qt::RoundCap, Qt::MiterJoin);
    ink.setMiterLimit(10);
    painter.setPen(ink);
    const double progress[3] = { f.line1, f.line2, f.line3 };
    for (int i = 0; i < 3; ++i) {
        // A line of no length would still leave a dot, because of the round caps.
        if (progress[i] > 0) {
            painter.drawLine(QPointF(kLineStart, kLines[i].y),
                QPointF(kLineStart + kLines[i].length * progress[i], kLines[i].y));
        }
    }

    // The pen keeps the standard ink whatever the contrast.
    const QPointF p = f.pen;
    // The first point is the writing tip, exactly at f.pen; the other four extend up and to the
    // right of it.
    const QPointF tip[5]
        = { p, p + QPointF(1.5, -3), p + QPointF(6.5, -7), p + QPointF(8.5, -5), p + QPointF(3.5, -1) };
    painter.setPen(Qt::NoPen);
    painter.setBrush(text.resolve(appearance, f.ink));
    painter.drawPolygon(tip, 5);
    painter.restore();
}

HomeNoteWritingAnimation::HomeNoteWritingAnimation(VLSystemAppearance& systemAppearance, bool isActive,
    std::optional<double> previewTime, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_systemAppearance(systemAppearance)
    , m_isActive(isActive)
    , m_previewTime(previewTime)
    , m_applicationActive(QGuiApplication::applicationState() == Qt::ApplicationActive)
{
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // None of the connections starts a run here; the first one can begin in showEvent(), when the
    // widget becomes visible.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) { setApplicationActive(state == Qt::ApplicationActive); });
    connect(&systemAppearance, &VLSystemAppearance::accessibilityChanged, this, [this] {
        reevaluate();
        // A contrast change leaves the run as it is but alters the colours, so the repaint can't
        // be left to reevaluate().
        update();
    });
}

HomeNoteWritingAnimation::~HomeNoteWritingAnimation()
{
    // The pending call captures `this`.
    cancelFrame();
}

void HomeNoteWritingAnimation::setActive(bool active)
{
    if (active == m_isActive)
        return;
    m_isActive = active;
    reevaluate();
    update();
}

void HomeNoteWritingAnimation::setPreviewTime(std::optional<double> previewTime)
{
    if (previewTime == m_previewTime)
        return;
    m_previewTime = previewTime;
    // Setting a preview time ends a live run, and clearing it can begin a new one from 0.
    reevaluate();
    update();
}

void HomeNoteWritingAnimation::setApplicationActive(bool active)
{
    if (active == m_applicationActive)
        return;
    m_applicationActive = active;
    reevaluate();
    update();
}

HomeNoteWritingAnimation::Inputs HomeNoteWritingAnimation::inputs() const
{
    Inputs in;
    in.isActive = m_isActive;
    in.previewTime = m_previewTime;
    in.isEnabled = isEnabled();
    in.reduceMotion = m_systemAppearance.accessibility().reduceMotion;
    in.applicationActive = m_applicationActive;
    in.visible = m_visible;
    return in;
}

bool HomeNoteWritingAnimation::animates() const
{
    const Inputs in = inputs();
    // Matches the live branch of elapsed(), with preview excluded because a fixed time needs no
    // frames. A condition added to one belongs in the other.
    return in.isActive && in.isEnabled && in.applicationActive && in.visible && !in.reduceMotion
        && !in.previewTime;
}

std::optional<double> HomeNoteWritingAnimation::currentElapsed() const
{
    std::optional<double> since;
    if (m_startedAt)
        since = std::chrono::duration<double>(m_clock.monotonicNow() - *m_startedAt).count();
    return elapsed(inputs(), since);
}

void HomeNoteWritingAnimation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawNote(painter, currentElapsed(),
        VLAppKitTheme::explicitAppearance(this).value_or(m_systemAppearance.appearance()),
        m_systemAppearance.accessibility().increaseContrast);
}

void HomeNoteWritingAnimation::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Read afresh, and before reevaluate(), so that the run is decided on the current state.
    m_applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    m_visible = true;
    reevaluate();
}

void HomeNoteWritingAnimation::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_visible = false;
    reevaluate();
}

void HomeNoteWritingAnimation::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt also sends this when a parent is enabled or disabled, so isEnabled() changes are caught
    // from there as well.
    if (event->type() == QEvent::EnabledChange) {
        reevaluate();
        update();
    }
}

// A run starts from 0 whenever the note starts to animate and ends, with its
// start forgotten, when it stops.
void HomeNoteWritingAnimation::reevaluate()
{
    const bool running = animates();
    // m_startedAt doubles as the running flag. Returning here when nothing changed keeps a
    // repeated call from restarting the note or scheduling a second chain of frames.
    if (running == m_startedAt.has_value())
        return;
    if (running) {
        m_startedAt = m_clock.monotonicNow();
        scheduleFrame();
    } else {
        m_startedAt.reset();
        cancelFrame();
    }
}

void HomeNoteWritingAnimation::scheduleFrame()
{
    m_frameCall = m_clock.callAfter(kFrameInterval, this, [this] {
        // This call has fired, so its handle is dropped before a new one is stored; cancelFrame()
        // then deals with pending calls alone. The chain goes on while a start time is set.
        m_frameCall.reset();
        update();
        if (m_startedAt)
            scheduleFrame();
    });
}

void HomeNoteWritingAnimation::cancelFrame()
{
    if (m_frameCall) {
        m_clock.cancel(*m_frameCall);
        m_frameCall.reset();
    }
}

} // namespace velmora
