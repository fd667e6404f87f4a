/*
 * Paints the microphone button and cross-fades it when `stopChrome` flips. setLook() stores the
 * new look and, when a fade is due, keeps the old one in `m_previousLook` with the start time.
 * advanceTransition() then reschedules itself through the clock until the duration has passed, and
 * drops the old look. paintEvent() works out the mix from the clock on each paint, so a late tick
 * makes the fade coarser but not longer.
 */
#include "VelmoraTrovik/panel/RecordingHeaderMicrophoneButton.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/panel/ShortPanelPalette.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Integer division gives 16,666 microseconds, so a 0.32 s fade gets about 20 repaints.
constexpr auto kTransitionFrame = std::chrono::microseconds(1'000'000 / 60);

// The filled microphone: a capsule on a U-shaped stand with a short stem and
// foot, `em` points high, centred on the origin.
void paintMicrophone(QPainter& painter, qreal em, const QColor& ink)
{
    // The stroke stays at least 1 wide: em 11 gives 1.1, em 10 gives 1, and a smaller glyph would
    // keep 1.
    const qreal line = std::max<qreal>(1.0, 0.1 * em);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(-0.2 * em, -0.56 * em, 0.4 * em, 0.64 * em), 0.2 * em, 0.2 * em);
    QPen pen(ink, line);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF stand(-0.34 * em, -0.42 * em, 0.68 * em, 0.68 * em);
    // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so this
    // is the lower half of the box. Its lowest point, -0.42 + 0.68 = 0.26 em, is where the stem
    // starts; the two must move together.
    painter.drawArc(stand, 180 * 16, 180 * 16);
    painter.drawLine(QPointF(0, 0.26 * em), QPointF(0, 0.46 * em));
    painter.drawLine(QPointF(-0.18 * em, 0.46 * em), QPointF(0.18 * em, 0.46 * em));
}

void paintCancel(QPainter& painter, qreal em, const QColor& ink)
{
    QPen pen(ink, std::max<qreal>(1.0, 0.13 * em));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const qreal r = 0.3 * em;
    painter.drawLine(QPointF(-r, -r), QPointF(r, r));
    painter.drawLine(QPointF(-r, r), QPointF(r, -r));
}

} // namespace

double recordingHeaderEasing(double progress)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.22, 1), QPointF(0.36, 1), QPointF(1, 1));
        return c;
    }();
    // A paint may come after the duration but before the tick that ends the fade: 0.40 s of 0.32 s
    // is 1.25, held to 1 here so both opacities stay within 0 to 1.
    return curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

RecordingHeaderMicrophoneButton::RecordingHeaderMicrophoneButton(
    RecordingHeaderPresentation presentation, Clock& clock, QWidget* parent)
    : QAbstractButton(parent), m_geometry(RecordingHeaderGeometry::of(presentation)), m_clock(clock)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(int(m_geometry.hitSquare), int(m_geometry.hitSquare));
}

QSize RecordingHeaderMicrophoneButton::sizeHint() const
{
    return QSize(int(m_geometry.hitSquare), int(m_geometry.hitSquare));
}

RecordingHeaderMicrophoneButton::Disc RecordingHeaderMicrophoneButton::discOf(const Look& look)
{
    // `neutral` outranks `stopChrome` for the disc, while glyphOf() tests `stopChrome` first; with
    // both set the button shows a glass disc with the stop square.
    if (look.neutral)
        return Disc::neutral;
    return look.stopChrome ? Disc::danger : Disc::primary;
}

RecordingHeaderMicrophoneButton::Glyph RecordingHeaderMicrophoneButton::glyphOf(const Look& look)
{
    if (look.stopChrome)
        return Glyph::stop;
    // `preparing` counts only together with `neutral`; alone it leaves the microphone.
    return look.neutral && look.preparing ? Glyph::cancel : Glyph::microphone;
}

RecordingHeaderMicrophoneButton::Pulse RecordingHeaderMicrophoneButton::pulse(double t)
{
    double phase = std::fmod(t, kPulsePeriod);
    // std::fmod keeps the sign of `t`, so a negative time is shifted into the period: -0.3 becomes
    // 0.9, phase 0.75. For t = 1.5 the phase is 0.25, giving scale 1.145 and opacity 0.21.
    if (phase < 0)
        phase += kPulsePeriod;
    phase /= kPulsePeriod;
    return Pulse { 1 + 0.58 * phase, 0.28 * (1 - phase) };
}

void RecordingHeaderMicrophoneButton::setLook(const Look& look)
{
    if (look == m_look)
        return;
    const bool chromeChanged = look.stopChrome != m_look.stopChrome;
    // Only a chrome change on a visible button with motion allowed starts a fade. Other changes
    // replace `m_look` alone, so a fade already running carries on towards the newest look.
    if (chromeChanged && isVisible() && !VLAppKitTheme::accessibility(this).reduceMotion) {
        m_previousLook = m_look;
        m_transitionStart = m_clock.monotonicNow();
        // A flip during a fade restarts the time but reuses the pending call; scheduling another
        // would leave two chains of ticks running.
        if (!m_transitionCall)
            m_transitionCall = m_clock.callAfter(kTransitionFrame, this, [this] { advanceTransition(); });
    }
    m_look = look;
    update();
}

void RecordingHeaderMicrophoneButton::advanceTransition()
{
    // The call that led here has fired, so its id is dropped first. If it stayed set after the
    // last tick, setLook() would take it for a pending call and never schedule the next fade.
    m_transitionCall.reset();
    const double elapsed = std::chrono::duration<double>(m_clock.monotonicNow() - m_transitionStart).count();
    if (elapsed >= kChromeTransitionSeconds)
        m_previousLook.reset();
    else
        m_transitionCall = m_clock.callAfter(kTransitionFrame, this, [this] { advanceTransition(); });
    // Needed after the last tick too, to paint the new look alone at full opacity.
    update();
}

void RecordingHeaderMicrophoneButton::paintPulseRing(QPainter& painter, QPointF centre, double t) const
{
    const Pulse frame = pulse(t);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    // Scaling after the translation grows the ring around `centre`. It widens the pen as well:
    // halfway through a pulse the scale is 1.29 and so is the line. The painter belongs to the
    // caller, hence the save and restore.
    painter.scale(frame.scale, frame.scale);
    painter.setPen(QPen(VLColor::vlDanger().resolve(VLAppKitTheme::effectiveAppearance(this), frame.opacity), 1.0));
    painter.setBrush(Qt::NoBrush);
    const qreal r = m_geometry.discDiameter / 2;
    painter.drawEllipse(QRectF(-r, -r, 2 * r, 2 * r));
    painter.restore();
}

void RecordingHeaderMicrophoneButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_previousLook) {
        paintLook(painter, m_look, 1.0);
        return;
    }
    const double elapsed = std::chrono::duration<double>(m_clock.monotonicNow() - m_transitionStart).count();
    const double p = recordingHeaderEasing(elapsed / kChromeTransitionSeconds);
    // The old look goes underneath and fades out as the new one fades in; at elapsed 0 they have
    // opacity 1 and 0, and paintLook() skips the invisible one.
    paintLook(painter, *m_previousLook, 1.0 - p);
    paintLook(painter, m_look, p);
}

void RecordingHeaderMicrophoneButton::paintLook(QPainter& painter, const Look& look, qreal opacity)
{
    if (opacity <= 0)
        return;
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    const bool dark = appearance == VLAppearance::dark;
    const ShortPanelPalette palette = ShortPanelPalette::of(this);
    // Converting to QRectF first gives the true middle, 14 in a 28-wide square; QRect::center()
    // would round to 13 and shift the disc.
    const QPointF centre = QRectF(rect()).center();
    const qreal r = m_geometry.discDiameter / 2;
    const QRectF disc(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    const qreal dim = isEnabled() ? 1.0 : 0.5;
    painter.save();
    // setOpacity() replaces the painter's value, so fade and disabled state are multiplied here: a
    // disabled button halfway through a fade paints at 0.25.
    painter.setOpacity(opacity * dim);

    const Disc discKind = discOf(look);
    if (discKind == Disc::neutral) {
        painter.setBrush(dark ? QColor::fromRgbF(0, 0, 0, 0.24f) : QColor::fromRgbF(1, 1, 1, 0.58f));
        painter.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.22f) : QColor::fromRgbF(0, 0, 0, 0.12f), 0.5));
    } else {
        const VLColor& fill = discKind == Disc::danger ? VLColor::vlDanger() : VLColor::vlPrimary();
        painter.setBrush(fill.resolve(appearance));
        painter.setPen(Qt::NoPen);
    }
    painter.drawEllipse(disc);

    const QColor onAccent = VLColor::vlTextOnAccent().resolve(appearance);
    const QColor glyphInk = discKind == Disc::neutral ? palette.ink() : onAccent;
    switch (glyphOf(look)) {
    case Glyph::stop: {
        const qreal side = m_geometry.stopSquareSide;
        painter.setPen(Qt::NoPen);
        painter.setBrush(onAccent);
        painter.drawRoundedRect(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), 1.6, 1.6);
        break;
    }
    case Glyph::cancel:
        // The glyph helpers draw around the origin; the restore below undoes this shift before a
        // second look is painted.
        painter.translate(centre);
        paintCancel(painter, m_geometry.glyphFontSize, glyphInk);
        break;
    case Glyph::microphone:
        painter.translate(centre);
        paintMicrophone(painter, m_geometry.glyphFontSize, glyphInk);
        break;
    }
    painter.restore();
}

} // namespace velmora
