/*
 * Turns a list of level heights into a row of vertical strokes and paints them. The work runs
 * through static functions of their arguments: grid() settles the stroke width, the gap and how
 * many bars fit, barHeight() picks and limits the level behind one bar, and barFill() chooses the
 * row's colour. bars() joins the three into strokes, which paintEvent() draws at the display's
 * scale. The widget's own state is its configuration; a changed one resets the fixed height and
 * asks for a repaint.
 */
#include "VelmoraTrovik/panel/WaveformView.h"

#include "VelmoraTrovik/designkit/VLColor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

QColor wave(qreal opacity)
{
    return VLColor::vlWave().resolve(VLAppearance::light, opacity);
}

// Multiplies the alpha the colour already has, so a custom bar colour at 0.5 faded by 0.55 ends at
// 0.275.
QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// std::round rounds halves away from zero, as the pixel grid wants.
double snap(double value, double scale) { return std::round(value * scale) / scale; }

} // namespace

WaveformView::WaveformView(QWidget* parent) : WaveformView(Configuration {}, parent) { }

WaveformView::WaveformView(Configuration configuration, QWidget* parent)
    : QWidget(parent), m_configuration(std::move(configuration))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(std::max(0.0, m_configuration.height))));
}

void WaveformView::setConfiguration(const Configuration& configuration)
{
    if (configuration == m_configuration)
        return;
    m_configuration = configuration;
    setFixedHeight(int(std::ceil(std::max(0.0, m_configuration.height))));
    update();
}

WaveformView::Grid WaveformView::grid(const Configuration& c, double offeredWidth, double scale)
{
    scale = std::isfinite(scale) ? std::max(scale, 1.0) : 1.0;
    Grid g;
    g.barWidth = snap(std::max(c.barWidth, 1.0), scale);
    g.spacing = snap(std::max(c.barSpacing, 0.5), scale);
    g.pitch = g.barWidth + g.spacing;
    const int count = std::max(0, c.barCount);
    if (g.pitch > 0 && std::isfinite(offeredWidth)) {
        // A row of n bars has only n - 1 gaps, so one gap is added before dividing. With 2-point
        // bars, 3-point gaps and scale 1, a width of 100 gives floor(103 / 5) = 20.
        const double fitting = std::floor((offeredWidth + g.spacing) / g.pitch);
        // Bounded while still a double, so a huge width cannot overflow the cast to int. Even a
        // width too small for one bar keeps one, unless barCount is zero.
        const double bounded = std::clamp(fitting, 1.0, double(count > 0 ? count : 1));
        g.visible = std::min(count, int(bounded));
    } else {
        g.visible = std::min(count, 1);
    }
    return g;
}

double WaveformView::barHeight(const Configuration& c, int index, int visibleCount)
{
    const qsizetype n = c.levels.size();
    if (visibleCount < 1 || n == 0)
        return c.idleHeight;
    qsizetype levelIndex = 0;
    if (c.distributesLevelsAcrossTrack) {
        const double d = visibleCount == 1 ? 1.0 : double(visibleCount - 1);
        // Stretches the levels over the whole row: 5 levels on 3 bars show levels 0, 2 and 4.
        levelIndex = qsizetype(std::round(double(index) * double(n - 1) / d));
    } else {
        // Keeps the newest levels when there are too many: 10 levels on 4 bars show levels 6 to 9.
        // With fewer levels than bars, the bars at the right run past the list and stay at idle
        // height.
        levelIndex = index + std::max<qsizetype>(n - visibleCount, 0);
    }
    if (levelIndex < 0 || levelIndex >= n)
        return c.idleHeight;
    const double level = c.levels.at(levelIndex);
    // A level that is not a number is silence.
    if (std::isnan(level))
        return c.idleHeight;
    // The idle height is applied last, so it wins over a smaller configured height.
    return std::max(c.idleHeight, std::min(level, c.height));
}

QColor WaveformView::barFill(const Configuration& c)
{
    const QColor active = c.barColor.value_or(wave(1.0));
    if (c.isActive)
        return active;
    // Levels up to half a point above idle still count as quiet: with an idle height of 2, 2.5 is
    // quiet and 2.6 is loud.
    const double loud = c.idleHeight + 0.5;
    if (std::any_of(c.levels.cbegin(), c.levels.cend(), [loud](double level) { return level > loud; }))
        return withOpacity(active, 0.72);
    return c.barIdleColor.value_or(wave(0.28));
}

QList<WaveformView::Bar> WaveformView::bars(const Configuration& c, double width, double height, double scale)
{
    scale = std::isfinite(scale) ? std::max(scale, 1.0) : 1.0;
    const Grid g = grid(c, width, scale);
    const QColor fill = barFill(c);
    const QColor quiet = withOpacity(fill, 0.55);
    QList<Bar> result;
    result.reserve(g.visible);
    for (int i = 0; i < g.visible; ++i) {
        const double h = barHeight(c, i, g.visible);
        const double half = std::max(c.idleHeight, h) / 2;
        Bar bar;
        bar.x = snap(g.barWidth / 2 + g.pitch * i, scale);
        bar.y0 = snap(height / 2 - half, scale);
        bar.y1 = snap(height / 2 + half, scale);
        bar.color = c.isActive && h <= c.idleHeight + 0.5 ? quiet : fill;
        result.append(bar);
    }
    return result;
}

QSize WaveformView::sizeHint() const
{
    // Offers far more width than a row normally needs, so barCount sets the limit. Twenty default
    // bars ask for 20 * 2 + 19 * 3 = 97 points.
    const Grid g = grid(m_configuration, 1e6, 1);
    const double width = g.visible * g.barWidth + std::max(0, g.visible - 1) * g.spacing;
    return QSize(int(std::ceil(width)), int(std::ceil(std::max(0.0, m_configuration.height))));
}

QSize WaveformView::minimumSizeHint() const
{
    return QSize(0, int(std::ceil(std::max(0.0, m_configuration.height))));
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Grid g = grid(m_configuration, width(), devicePixelRatioF());
    const auto row = bars(m_configuration, width(), height(), devicePixelRatioF());
    for (const Bar& bar : row) {
        QPen pen(bar.color, g.barWidth);
        // Other cap styles would lengthen each stroke past y0 and y1 by half its width.
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(bar.x, bar.y0), QPointF(bar.x, bar.y1));
    }
}

} // namespace velmora
