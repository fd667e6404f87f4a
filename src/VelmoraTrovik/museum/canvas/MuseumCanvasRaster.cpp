#include "VelmoraTrovik/museum/canvas/MuseumCanvasRaster.h"

#include "VelmoraBase/concurrency/ParallelIndices.h"

#include <QPaintDevice>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {

// x × a / 255 for each byte of x.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ffU) * a;
    t = ((t + ((t >> 8) & 0xff00ffU) + 0x800080U) >> 8) & 0xff00ffU;
    x = ((x >> 8) & 0xff00ffU) * a;
    x = (x + ((x >> 8) & 0xff00ffU) + 0x800080U) & 0xff00ff00U;
    return x | t;
}

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// How much of a pixel whose centre lies `distance` from the middle of a band
// `2 × halfWidth` wide the band covers, across the band.
inline double bandCoverage(double distance, double halfWidth)
{
    return std::clamp(std::min(halfWidth, distance + 0.5) - std::max(-halfWidth, distance - 0.5), 0.0, 1.0);
}

// How much of a pixel centred `s` along a dashed line its dashes cover;
// dashes end square, as Qt ends them on thin lines.
inline double dashCoverage(double s, double on, double period)
{
    double phase = std::fmod(s, period);
    if (phase < 0)
        phase += period;
    auto overlap = [&](double from, double to) {
        return std::clamp(std::min(to, phase + 0.5) - std::max(from, phase - 0.5), 0.0, 1.0);
    };
    return std::min(overlap(0, on) + overlap(period, period + on) + overlap(-period, on - period), 1.0);
}

// Curves are cut into straight pieces that stay within this many pixels of
// the curve.
constexpr double kFlatness = 0.1;
constexpr int kMostPieces = 64;
// Fewer shapes than this are painted on the calling thread alone.
constexpr size_t kShapesWorthSharing = 64;
constexpr int kBands = 12;
constexpr int kHelpers = 3;

} // namespace

void MuseumCanvasRaster::preparePool(QThreadPool& pool)
{
    pool.setObjectName(QStringLiteral("museum.canvas.raster"));
    pool.setMaxThreadCount(std::clamp(ParallelIndices::processorCount() - 1, 1, kHelpers));
    pool.setExpiryTimeout(-1);
}

std::optional<MuseumCanvasRaster> MuseumCanvasRaster::over(QPainter& painter, QThreadPool* pool)
{
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image || painter.hasClipping())
        return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied || image->isNull())
        return std::nullopt;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() <= 0 || transform.m22() <= 0)
        return std::nullopt;
    // The painter already holds the image's own pixels; writing through them
    // keeps its strokes and ours on one surface, in order.
    auto* bits = const_cast<uchar*>(image->constBits());
    return MuseumCanvasRaster(bits, image->width(), image->height(), image->bytesPerLine(), transform, pool);
}

MuseumCanvasRaster::MuseumCanvasRaster(
    uchar* bits, int width, int height, qsizetype stride, const QTransform& device, QThreadPool* pool)
    : m_pool(pool)
    , m_bits(bits)
    , m_width(width)
    , m_height(height)
    , m_stride(stride)
    , m_device(device)
    , m_unit(std::sqrt(device.m11() * device.m22()))
{
    m_shapes.swap(spareShapes());
}

MuseumCanvasRaster::~MuseumCanvasRaster()
{
    std::vector<Shape>& spare = spareShapes();
    if (m_shapes.capacity() > spare.capacity()) {
        m_shapes.clear();
        spare.swap(m_shapes);
    }
}

std::vector<MuseumCanvasRaster::Shape>& MuseumCanvasRaster::spareShapes()
{
    thread_local std::vector<Shape> spare;
    return spare;
}

void MuseumCanvasRaster::setPen(const QColor& color, double width, bool antialiased, double dashOn, double dashOff)
{
    m_pen.color = qPremultiply(color.rgba());
    m_pen.halfWidth = std::max(width * m_unit, 0.0) / 2;
    m_pen.antialiased = antialiased;
    m_pen.dashOn = dashOn > 0 ? dashOn * m_unit : 0;
    m_pen.dashPeriod = dashOn > 0 ? (dashOn + std::max(dashOff, 0.0)) * m_unit : 0;
}

void MuseumCanvasRaster::stroke(QPointF a, QPointF b, const std::optional<QPointF>& control)
{
    if (m_pen.color >> 24 == 0 || m_pen.halfWidth <= 0)
        return;
    const QPointF p0 = m_device.map(a);
    const QPointF p2 = m_device.map(b);
    if (!finite(p0) || !finite(p2))
        return;
    Shape piece;
    piece.pen = m_pen;
    if (!control || !finite(*control)) {
        piece.p = p0;
        piece.q = p2;
        piece.capStart = piece.capEnd = true;
        m_shapes.push_back(piece);
        return;
    }
    const QPointF p1 = m_device.map(*control);
    const QPointF bend = p0 - 2 * p1 + p2;
    const double deviation = std::sqrt(bend.x() * bend.x() + bend.y() * bend.y());
    const int pieces = std::clamp(int(std::ceil(std::sqrt(deviation / (4 * kFlatness)))), 1, kMostPieces);
    QPointF from = p0;
    double along = 0;
    for (int i = 1; i <= pieces; ++i) {
        const double t = double(i) / pieces;
        const double u = 1 - t;
        const QPointF to = u * u * p0 + 2 * u * t * p1 + t * t * p2;
        piece.p = from;
        piece.q = to;
        piece.dashStart = along;
        piece.capStart = i == 1;
        piece.capEnd = i == pieces;
        m_shapes.push_back(piece);
        const QPointF d = to - from;
        along += std::sqrt(d.x() * d.x() + d.y() * d.y());
        from = to;
    }
}

void MuseumCanvasRaster::strokeRoundedRect(const QRectF& rect, double cornerRadius)
{
    if (m_pen.color >> 24 == 0 || m_pen.halfWidth <= 0 || rect.isEmpty())
        return;
    Shape shape;
    shape.kind = Shape::Kind::outline;
    shape.pen = m_pen;
    shape.rect = m_device.mapRect(rect);
    shape.radius = std::clamp(cornerRadius * m_unit, 0.0, std::min(shape.rect.width(), shape.rect.height()) / 2);
    if (finite(shape.rect.topLeft()) && finite(shape.rect.bottomRight()))
        m_shapes.push_back(shape);
}

void MuseumCanvasRaster::fillCircle(QPointF centre, double radius, const QColor& color)
{
    fillRoundedRect(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), radius, color);
}

void MuseumCanvasRaster::fillRoundedRect(const QRectF& rect, double cornerRadius, const QColor& color)
{
    Shape shape;
    shape.kind = Shape::Kind::fill;
    shape.pen.color = qPremultiply(color.rgba());
    if (shape.pen.color >> 24 == 0 || rect.isEmpty())
        return;
    shape.rect = m_device.mapRect(rect);
    shape.radius = std::clamp(cornerRadius * m_unit, 0.0, std::min(shape.rect.width(), shape.rect.height()) / 2);
    if (finite(shape.rect.topLeft()) && finite(shape.rect.bottomRight()))
        m_shapes.push_back(shape);
}

void MuseumCanvasRaster::flush()
{
    auto paintRows = [this](int top, int bottom) {
        for (const Shape& shape : m_shapes)
            paint(shape, top, bottom);
    };
    if (!m_pool || m_shapes.size() < kShapesWorthSharing || m_height < 2 * kBands) {
        paintRows(0, m_height);
        m_shapes.clear();
        return;
    }
    // Each band owns its rows, so the bands never touch one pixel twice and
    // every pixel sees the shapes in order. A band reads only the shapes
    // that reach its rows, listed in order first.
    std::array<std::vector<quint32>, kBands> reaching;
    std::array<int, kBands + 1> edges {};
    for (int band = 0; band <= kBands; ++band)
        edges[size_t(band)] = m_height * band / kBands;
    for (size_t i = 0; i < m_shapes.size(); ++i) {
        const Shape& shape = m_shapes[i];
        double top;
        double bottom;
        if (shape.kind == Shape::Kind::segment) {
            const double reach = shape.pen.halfWidth + 2;
            top = std::min(shape.p.y(), shape.q.y()) - reach;
            bottom = std::max(shape.p.y(), shape.q.y()) + reach;
        } else {
            const double reach = (shape.kind == Shape::Kind::outline ? shape.pen.halfWidth : 0) + 2;
            top = shape.rect.top() - reach;
            bottom = shape.rect.bottom() + reach;
        }
        for (int band = 0; band < kBands; ++band)
            if (bottom >= edges[size_t(band)] && top < edges[size_t(band) + 1])
                reaching[size_t(band)].push_back(quint32(i));
    }
    share(m_pool, kBands, [&](int band) {
        const int top = edges[size_t(band)];
        const int bottom = edges[size_t(band) + 1];
        for (quint32 i : reaching[size_t(band)])
            paint(m_shapes[i], top, bottom);
    });
    m_shapes.clear();
}

void MuseumCanvasRaster::share(QThreadPool* pool, int parts, const std::function<void(int part)>& work)
{
    std::atomic<int> next { 0 };
    auto take = [&] {
        for (int part = next++; part < parts; part = next++)
            work(part);
    };
    const int helpers = pool ? std::min(std::max(pool->maxThreadCount(), 0), parts - 1) : 0;
    QSemaphore done;
    for (int i = 0; i < helpers; ++i)
        pool->start([&take, &done] {
            take();
            done.release();
        });
    take();
    done.acquire(helpers);
}

void MuseumCanvasRaster::paint(const Shape& shape, int top, int bottom) const
{
    if (shape.kind == Shape::Kind::segment)
        segment(shape, top, bottom);
    else
        roundedRect(shape, top, bottom);
}

void MuseumCanvasRaster::blend(int x, int y, int coverage, quint32 color) const
{
    auto* pixel = reinterpret_cast<quint32*>(m_bits + qsizetype(y) * m_stride) + x;
    const quint32 source = coverage >= 255 ? color : byteMul(color, quint32(coverage));
    *pixel = source + byteMul(*pixel, 255 - (source >> 24));
}

// One straight piece from p to q. Its pixels are those whose centres fall in
// the piece's span along its major axis, so the pieces of a curve share no
// pixel; the curve's two ends are rounded.
void MuseumCanvasRaster::segment(const Shape& shape, int top, int bottom) const
{
    const Pen& pen = shape.pen;
    const QPointF p = shape.p;
    const double dx = shape.q.x() - p.x();
    const double dy = shape.q.y() - p.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length < 1e-9)
        return;
    // Nothing to do in a band of rows the piece and its ends do not reach.
    const double rowReach = shape.pen.halfWidth + 2;
    if (std::max(p.y(), shape.q.y()) + rowReach < top || std::min(p.y(), shape.q.y()) - rowReach >= bottom)
        return;
    const bool alongX = std::abs(dx) >= std::abs(dy);
    // Major and minor coordinates of the piece, and their pixel limits.
    const double pm = alongX ? p.x() : p.y();
    const double pn = alongX ? p.y() : p.x();
    const double dm = alongX ? dx : dy;
    const double dn = alongX ? dy : dx;
    const int majorFirst = alongX ? 0 : top;
    const int majorLast = (alongX ? m_width : bottom) - 1;
    const int minorFirst = alongX ? top : 0;
    const int minorLast = (alongX ? bottom : m_width) - 1;
    const double hw = pen.halfWidth;
    const double cosine = std::abs(dm) / length;
    const double slope = dn / dm;
    // Caps reach past the ends; the pieces inside a curve meet edge to edge.
    const double lo = std::min(pm, pm + dm);
    const double hi = std::max(pm, pm + dm);
    const bool capLo = dm > 0 ? shape.capStart : shape.capEnd;
    const bool capHi = dm > 0 ? shape.capEnd : shape.capStart;
    const double reach = hw + 1;
    int firstMajor = std::max(majorFirst, int(std::floor((capLo ? lo - reach : lo) - 0.5)));
    int lastMajor = std::min(majorLast, int(std::ceil((capHi ? hi + reach : hi) - 0.5)));
    const bool single = !pen.antialiased && hw < 0.75;
    const bool dashed = pen.dashPeriod > 0;
    const double inverse = 1 / length;
    const double ux = dx * inverse;
    const double uy = dy * inverse;
    // How far from the line, along the minor axis, a pixel can be touched.
    const double band = (hw + 0.5) / cosine;
    const double capBand = band + reach;
    // Along x, only the columns where the line passes the band's rows.
    if (alongX && std::abs(slope) > 1e-12) {
        const double from = pm + (top - capBand - pn) / slope;
        const double to = pm + (bottom + capBand - pn) / slope;
        firstMajor = std::max(firstMajor, int(std::floor(std::min(from, to))) - 1);
        lastMajor = std::min(lastMajor, int(std::ceil(std::max(from, to))) + 1);
    }
    for (int m = firstMajor; m <= lastMajor; ++m) {
        const double mc = m + 0.5;
        const bool inside = mc >= lo && mc < hi;
        if (!inside && ((mc < lo && !capLo) || (mc >= hi && !capHi)))
            continue;
        // Without antialiasing the pixels holding the ends are drawn, as Qt
        // draws them.
        if (!inside && single && (m < std::floor(lo) || m > std::floor(hi)))
            continue;
        const double lineMinor = pn + (mc - pm) * slope;
        int firstMinor;
        int lastMinor;
        if (single) {
            firstMinor = lastMinor = int(std::floor(lineMinor));
        } else {
            const double extent = inside ? band : capBand;
            firstMinor = int(std::ceil(lineMinor - extent - 0.5));
            lastMinor = int(std::floor(lineMinor + extent - 0.5));
        }
        firstMinor = std::max(firstMinor, minorFirst);
        lastMinor = std::min(lastMinor, minorLast);
        for (int n = firstMinor; n <= lastMinor; ++n) {
            const double nc = n + 0.5;
            // Offsets of the pixel's centre from p, across and along the piece.
            const double ox = (alongX ? mc : nc) - p.x();
            const double oy = (alongX ? nc : mc) - p.y();
            const double across = std::abs(ox * uy - oy * ux);
            if (!single && across > hw + 0.5)
                continue;
            double beyond = 0;
            double dash = 1;
            if (!inside || dashed) {
                const double s = ox * ux + oy * uy;
                if (!inside)
                    beyond = s < 0 ? -s : std::max(s - length, 0.0);
                if (dashed)
                    dash = dashCoverage(shape.dashStart + s, pen.dashOn, pen.dashPeriod);
            }
            int c;
            if (single) {
                c = dash < 0.5 ? 0 : 255;
            } else {
                const double distance = beyond > 0 ? std::sqrt(across * across + beyond * beyond) : across;
                if (!pen.antialiased)
                    c = distance <= hw && dash >= 0.5 ? 255 : 0;
                else
                    c = int(bandCoverage(distance, hw) * dash * 255 + 0.5);
            }
            if (c > 0)
                blend(alongX ? m : n, alongX ? n : m, c, pen.color);
        }
    }
}

// Coverage from the signed distance of each pixel centre to the outline: a
// rectangle shrunk by its corner radius, grown back by it.
void MuseumCanvasRaster::roundedRect(const Shape& shape, int top, int bottom) const
{
    const QRectF& r = shape.rect;
    const bool outline = shape.kind == Shape::Kind::outline;
    const double hw = outline ? shape.pen.halfWidth : 0;
    const double radius = shape.radius;
    const double cx = r.center().x();
    const double cy = r.center().y();
    const double hx = r.width() / 2 - radius;
    const double hy = r.height() / 2 - radius;
    const double margin = hw + 1;
    const int x0 = std::max(0, int(std::floor(r.left() - margin)));
    const int x1 = std::min(m_width - 1, int(std::ceil(r.right() + margin)));
    const int y0 = std::max(top, int(std::floor(r.top() - margin)));
    const int y1 = std::min(bottom - 1, int(std::ceil(r.bottom() + margin)));
    const bool dashed = outline && shape.pen.dashPeriod > 0;
    // Dashes of an outline run along a circle of the shape's mean radius.
    const double dashRadius = (r.width() + r.height()) / 4;
    for (int y = y0; y <= y1; ++y) {
        const double ay = std::abs(y + 0.5 - cy);
        const double qy = std::max(ay - hy, 0.0);
        // A filled shape covers the pixels of a run in the middle of the
        // row whole: those whose centres lie half a pixel or more inside.
        int solidFirst = x1 + 1;
        int solidLast = x1;
        const double inset = radius - 0.5;
        if (!outline && (qy > 0 ? qy <= inset : hy - ay >= -inset)) {
            const double reach = hx + (qy > 0 ? std::sqrt(inset * inset - qy * qy) : inset) - 1e-7;
            solidFirst = std::max(x0, int(std::ceil(cx - reach - 0.5)));
            solidLast = std::min(x1, int(std::floor(cx + reach - 0.5)));
            if (solidFirst <= solidLast) {
                auto* row = reinterpret_cast<quint32*>(m_bits + qsizetype(y) * m_stride);
                const quint32 color = shape.pen.color;
                const quint32 rest = 255 - (color >> 24);
                if (rest == 0)
                    std::fill(row + solidFirst, row + solidLast + 1, color);
                else
                    for (int x = solidFirst; x <= solidLast; ++x)
                        row[x] = color + byteMul(row[x], rest);
            } else {
                solidFirst = x1 + 1;
                solidLast = x1;
            }
        }
        // Pixels whose centres lie half a pixel (and half the pen) or more
        // outside are left alone.
        const double outset = 0.5 + hw + radius;
        if (qy >= outset)
            continue;
        const double outerReach = hx + std::sqrt(outset * outset - qy * qy);
        const int first = std::max(x0, int(std::floor(cx - outerReach - 0.5)));
        const int last = std::min(x1, int(std::ceil(cx + outerReach - 0.5)));
        for (int x = first; x <= last; ++x) {
            if (x == solidFirst) {
                x = solidLast;
                continue;
            }
            const double ax = std::abs(x + 0.5 - cx);
            const double qx = std::max(ax - hx, 0.0);
            // Outside the straight sides the distance is to the rounded
            // corner, inside them to the nearer side.
            const double distance = qx > 0 || qy > 0 ? std::sqrt(qx * qx + qy * qy) - radius
                                                     : -std::min(hx - ax, hy - ay) - radius;
            double coverage;
            if (!outline) {
                coverage = std::clamp(0.5 - distance, 0.0, 1.0);
            } else {
                double dash = 1;
                if (dashed) {
                    double angle = std::atan2(y + 0.5 - cy, x + 0.5 - cx);
                    if (angle < 0)
                        angle += 2 * std::numbers::pi;
                    dash = dashCoverage(angle * dashRadius, shape.pen.dashOn, shape.pen.dashPeriod);
                }
                coverage = bandCoverage(std::abs(distance), hw) * dash;
            }
            const int c = int(coverage * 255 + 0.5);
            if (c > 0)
                blend(x, y, c, shape.pen.color);
        }
    }
}

} // namespace velmora
