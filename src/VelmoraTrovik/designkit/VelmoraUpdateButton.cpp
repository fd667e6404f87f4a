/*
 * Derives the button's look from its two flags and paints it, with a dash circling the border
 * while it works. State and language changes pass through refresh(), which publishes the derived
 * look to the widget and lets reevaluateFrames() start or stop the timer. A timer tick only
 * requests a repaint; paintEvent() then asks the clock for the dash's place, so late or lost ticks
 * do not slow the dash.
 */
#include "VelmoraTrovik/designkit/VelmoraUpdateButton.h"

#include "VelmoraTrovik/designkit/DesignKitTexts.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

namespace {

// About the height of a 17-point symbol of the system font.
constexpr int kIconSize = 20;

// Scales the colour's own alpha instead of replacing it: an accent at 0.5 with opacity 0.24 ends
// at 0.12.
QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// The frame's rounded square stroked inside its edge by a line of `width`.
QPainterPath insetOutline(qreal width)
{
    // A stroke is centred on its path, so moving the path in by half the width puts the line's
    // outer edge on the frame. Width 2 gives inset 1, a 38-point square and radius 9, which keeps
    // the corner arcs concentric with the frame's.
    const qreal inset = width / 2;
    QPainterPath path;
    path.addRoundedRect(
        QRectF(inset, inset, VelmoraUpdateButton::kSize - width, VelmoraUpdateButton::kSize - width),
        VelmoraUpdateButton::kCornerRadius - inset, VelmoraUpdateButton::kCornerRadius - inset);
    return path;
}

QPainterPath frameShape()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, VelmoraUpdateButton::kSize, VelmoraUpdateButton::kSize),
        VelmoraUpdateButton::kCornerRadius, VelmoraUpdateButton::kCornerRadius);
    return path;
}

} // namespace

VelmoraUpdateButton::Look VelmoraUpdateButton::look(
    bool isWorking, bool isReadyToRestart, AppLanguage language)
{
    Look out;
    // Working wins over ready: with both flags set, the symbol is the download one, the tooltip
    // says working and clicks are off. The accessible name still follows the ready flag alone, and
    // the value carries the working text.
    out.symbol = isReadyToRestart && !isWorking ? kRestartSymbol : kDownloadSymbol;
    out.clickable = !isWorking;
    if (isWorking)
        out.toolTip = DesignKitTexts::updateButtonWorking(language);
    else if (isReadyToRestart)
        out.toolTip = DesignKitTexts::updateButtonRestart(language);
    else
        out.toolTip = DesignKitTexts::updateButtonDownload(language);
    out.accessibleName = isReadyToRestart ? DesignKitTexts::updateButtonRestart(language)
                                          : DesignKitTexts::updateButtonDownload(language);
    out.accessibleValue = isWorking ? DesignKitTexts::updateButtonWorking(language) : QString();
    return out;
}

qreal VelmoraUpdateButton::dashPhase(Clock::TimePoint now, bool reduceMotion)
{
    // A working button still paints its dash with reduced motion, held at the start of the path.
    if (reduceMotion)
        return 0;
    const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    // One lap is about 137.18 points, or 1.71 seconds. At 2 seconds the dash has covered 160
    // points, so the phase is about 22.82.
    return std::fmod(seconds * kDashSpeed, kDashPathLength);
}

void VelmoraUpdateButtonBorder::paint(QPainter& painter) const
{
    const qreal baseWidth = outlineWidth(increasedContrast);
    painter.strokePath(insetOutline(baseWidth), QPen(withOpacity(accent, outlineOpacity()), baseWidth));
    if (!isWorking)
        return;
    using Button = VelmoraUpdateButton;
    QPen dash(accent, Button::kDashWidth, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    dash.setMiterLimit(10);
    // Qt measures dashes in line widths. Starting the pattern `phase` before
    // its beginning puts the dash `phase` along the path.
    dash.setDashPattern({ Button::kDashLength / Button::kDashWidth,
        (Button::kDashPathLength - Button::kDashLength) / Button::kDashWidth });
    const qreal lap = Button::kDashPathLength;
    // The offset says how far into the pattern the stroke begins. Phase 20 gives 137.18 - 20 =
    // 117.18 points, inside the gap, so 20 points of gap pass before the dash starts. The outer
    // fmod turns phase 0 from a full lap into 0. Dash and gap together make one lap, so one dash
    // shows.
    dash.setDashOffset(std::fmod(lap - std::fmod(phase, lap), lap) / Button::kDashWidth);
    painter.strokePath(insetOutline(Button::kDashWidth), dash);
}

void VelmoraUpdateButton::draw(
    QPainter& painter, const Look& look, const VelmoraUpdateButtonBorder& border, bool hovered, bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before the first drawing call, so that fill, border and icon all fade together;
    // restore() undoes it.
    if (pressed)
        painter.setOpacity(0.72);
    painter.fillPath(frameShape(), withOpacity(border.accent, fillOpacity(hovered)));
    border.paint(painter);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap icon = VLSymbols::pixmap(look.symbol, border.accent, kIconSize, ratio);
    const qreal corner = (kSize - kIconSize) / 2.0;
    // The source rectangle is in the pixmap's own pixels, so the whole icon is fitted to the
    // 20-point square from 10 to 30 whatever its resolution.
    painter.drawPixmap(QRectF(corner, corner, kIconSize, kIconSize), icon, QRectF(icon.rect()));
    painter.restore();
}

VelmoraUpdateButton::VelmoraUpdateButton(bool isWorking, bool isReadyToRestart, AppLanguage language,
    QColor accent, VLSystemAppearance& appearance, const Clock& clock, QWidget* parent)
    : QAbstractButton(parent)
    , m_appearance(appearance)
    , m_clock(clock)
    , m_isWorking(isWorking)
    , m_isReadyToRestart(isReadyToRestart)
    , m_language(language)
    , m_accent(accent)
    , m_applicationActive(QGuiApplication::applicationState() == Qt::ApplicationActive)
{
    setFixedSize(kSize, kSize);
    setObjectName(kIdentifier);
    // Set before refresh() below, which already starts the timer when the button is built working.
    m_frames.setInterval(kFrameInterval);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) { setApplicationActive(state == Qt::ApplicationActive); });
    // Reduced motion decides whether the timer runs and contrast changes the outline's width, so
    // both the timer and the picture are brought up to date.
    connect(&appearance, &VLSystemAppearance::accessibilityChanged, this, [this] {
        reevaluateFrames();
        update();
    });
    refresh();
}

VelmoraUpdateButton::~VelmoraUpdateButton() = default;

void VelmoraUpdateButton::setState(bool isWorking, bool isReadyToRestart)
{
    if (isWorking == m_isWorking && isReadyToRestart == m_isReadyToRestart)
        return;
    m_isWorking = isWorking;
    m_isReadyToRestart = isReadyToRestart;
    refresh();
}

void VelmoraUpdateButton::setLanguage(AppLanguage language)
{
    if (language == m_language)
        return;
    m_language = language;
    refresh();
}

void VelmoraUpdateButton::setAccent(QColor accent)
{
    // The look holds no colour, so a new accent needs a repaint but no refresh().
    if (accent == m_accent)
        return;
    m_accent = accent;
    update();
}

void VelmoraUpdateButton::setApplicationActive(bool active)
{
    if (active == m_applicationActive)
        return;
    m_applicationActive = active;
    reevaluateFrames();
    update();
}

qreal VelmoraUpdateButton::currentPhase() const
{
    return dashPhase(m_clock.monotonicNow(), m_appearance.accessibility().reduceMotion);
}

void VelmoraUpdateButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, currentLook(),
        VelmoraUpdateButtonBorder {
            m_isWorking, currentPhase(), m_accent, m_appearance.accessibility().increaseContrast },
        m_hovered, isDown());
}

bool VelmoraUpdateButton::hitButton(const QPoint& pos) const
{
    // Tests the pixel's centre against the rounded frame, so clicks in the cut-off corners miss:
    // pixel (2, 2) lies outside the arc, (3, 3) inside.
    return frameShape().contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void VelmoraUpdateButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void VelmoraUpdateButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void VelmoraUpdateButton::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    // Reads the state afresh, so the timer decision below does not rest on an older value.
    m_applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    reevaluateFrames();
}

void VelmoraUpdateButton::refresh()
{
    const Look shown = currentLook();
    setEnabled(shown.clickable);
    setToolTip(shown.toolTip);
    setAccessibleName(shown.accessibleName);
    // Qt's buttons carry no accessible value: the value is published as the
    // description, which screen readers read after the name.
    setAccessibleDescription(shown.accessibleValue);
    reevaluateFrames();
    update();
}

void VelmoraUpdateButton::reevaluateFrames()
{
    const bool moving = m_isWorking && m_applicationActive && !m_appearance.accessibility().reduceMotion;
    // Starting a running timer would restart its interval, and frequent calls could keep putting
    // off the next frame.
    if (moving && !m_frames.isActive())
        m_frames.start();
    else if (!moving)
        m_frames.stop();
}

} // namespace velmora
