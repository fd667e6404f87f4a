/*
 * Paints a row of small marks with a bright spot that sweeps across it from left to right. Each
 * paint turns the shared animation time into a head position, the distance to the head into a
 * strength per mark, and that into height and opacity. No position is stored between frames.
 */
#include "VelmoraTrovik/panel/ShortPanelFinalizingTrack.h"

#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/panel/ShortPanelFrameTicker.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr qreal kMarkWidth = 2;
constexpr qreal kSpacing = 4;
constexpr double kRestingStrength = 0.35;

} // namespace

ShortPanelFinalizingTrack::ShortPanelFinalizingTrack(
    int count, VLSystemAppearance& systemAppearance, Clock& clock, QWidget* parent)
    : QWidget(parent), m_count(std::max(0, count)), m_clock(clock), m_systemAppearance(systemAppearance)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_ticker
        = new ShortPanelFrameTicker(this, clock, systemAppearance, std::chrono::microseconds(1'000'000 / 24));
}

double ShortPanelFinalizingTrack::head(double t, int count)
{
    const double phase = std::fmod(t, kPeriod);
    const double wrapped = phase < 0 ? phase + kPeriod : phase;
    // The head runs from -4 to `count` + 4. For 12 marks that is -4 to 16, at least 4 away from
    // marks 0 and 11 at the ends, so all strengths are 0 when it jumps back.
    return wrapped / kPeriod * (count + 8) - 4;
}

double ShortPanelFinalizingTrack::strength(int index, double head, bool reduceMotion)
{
    if (reduceMotion)
        return kRestingStrength;
    // Strength drops by a quarter per mark of distance: 1 at the head, 0.5 two marks away, 0 from
    // four on.
    return std::max(0.0, 1.0 - 0.25 * std::abs(index - head));
}

QList<ShortPanelFinalizingTrack::Mark> ShortPanelFinalizingTrack::marks(
    const QRectF& area, int count, double t, bool reduceMotion)
{
    QList<Mark> result;
    if (count <= 0)
        return result;
    result.reserve(count);
    const double position = head(t, count);
    // There is one gap fewer than marks: 10 marks take 20 + 36 = 56.
    const qreal rowWidth = count * kMarkWidth + (count - 1) * kSpacing;
    const qreal left = area.center().x() - rowWidth / 2;
    for (int i = 0; i < count; ++i) {
        const double b = strength(i, position, reduceMotion);
        // Strength 0.5 gives height 3.5 and opacity 0.59. The mark is centred vertically, so it
        // grows both ways.
        const qreal height = 2 + 3 * b;
        result.append(Mark {
            QRectF(left + i * (kMarkWidth + kSpacing), area.center().y() - height / 2, kMarkWidth, height),
            0.28 + 0.62 * b,
        });
    }
    return result;
}

QSize ShortPanelFinalizingTrack::sizeHint() const
{
    // The max() keeps an empty row at width 0 instead of adding a negative gap.
    return QSize(int(m_count * kMarkWidth + std::max(0, m_count - 1) * kSpacing), 20);
}

void ShortPanelFinalizingTrack::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor ink = ShortPanelPalette::of(this).ink();
    const bool reduceMotion = m_systemAppearance.accessibility().reduceMotion;
    const auto frame = marks(QRectF(rect()), m_count, shortPanelAnimationTime(m_clock), reduceMotion);
    for (const Mark& mark : frame) {
        QColor color = ink;
        // Replaces the ink's own alpha; the marks differ in opacity, not in hue.
        color.setAlphaF(float(mark.opacity));
        painter.setBrush(color);
        painter.drawRect(mark.rect);
    }
}

} // namespace velmora
