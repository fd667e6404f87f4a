#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QThreadPool;

namespace velmora {

// Paints the canvas's many small antialiased shapes straight into a
// premultiplied ARGB image: edges (one scan of the pixels along each piece)
// and node discs, squares and rings (one scan of their bounds). Qt's raster
// engine pays microseconds of set-up for every antialiased shape and tens of
// them for every stroke wider than a pixel; a network of two thousand edges
// and five hundred nodes painted every frame of an animation needs far less.
// Shapes are recorded, then painted in order by `flush`, the image cut into
// bands of rows painted side by side, so each pixel sees the shapes in the
// order they were given and overlapping shapes blend over one another.
class MuseumCanvasRaster {
public:
    // A raster over what `painter` paints on, or none when that is not an
    // unclipped premultiplied ARGB image under a scale and translation. The
    // bands are shared with `pool`'s threads when given.
    static std::optional<MuseumCanvasRaster> over(QPainter& painter, QThreadPool* pool = nullptr);
    MuseumCanvasRaster(MuseumCanvasRaster&&) = default;
    MuseumCanvasRaster& operator=(MuseumCanvasRaster&&) = default;
    ~MuseumCanvasRaster();

    // Sets up a pool for painting bands: a few threads, kept alive.
    static void preparePool(QThreadPool& pool);
    // Runs `work` over `parts` parts, this thread and `pool`'s (when given)
    // taking them one after another; returns when all are done.
    static void share(QThreadPool* pool, int parts, const std::function<void(int part)>& work);

    // The pen of the following strokes: `color` (its alpha the opacity),
    // `width` in the painter's units, dashes of `dashOn` and `dashOff` units
    // when `dashOn` > 0, antialiased or not.
    void setPen(const QColor& color, double width, bool antialiased, double dashOn = 0, double dashOff = 0);
    // Strokes from `a` to `b`, through `control` when given, with round
    // ends, in the painter's units.
    void stroke(QPointF a, QPointF b, const std::optional<QPointF>& control = std::nullopt);
    // Strokes the outline of `rect` with corners of `cornerRadius` (a circle
    // when that is half its side) with the pen; dashes run along the outline.
    void strokeRoundedRect(const QRectF& rect, double cornerRadius);

    // Fills the circle of `radius` around `centre`, in the painter's units.
    void fillCircle(QPointF centre, double radius, const QColor& color);
    // Fills `rect` with corners of `cornerRadius`, in the painter's units.
    void fillRoundedRect(const QRectF& rect, double cornerRadius, const QColor& color);

    // Paints what was recorded into the image and forgets it.
    void flush();

private:
    struct Pen {
        // The premultiplied colour, one byte a channel.
        quint32 color = 0;
        double halfWidth = 0.5;
        bool antialiased = true;
        double dashOn = 0;
        double dashPeriod = 0;
    };
    struct Shape {
        enum class Kind { segment, fill, outline } kind = Kind::segment;
        Pen pen;
        // A segment's ends and the dash length before it, in device pixels.
        QPointF p;
        QPointF q;
        double dashStart = 0;
        bool capStart = false;
        bool capEnd = false;
        // A filled or outlined rounded rectangle, in device pixels.
        QRectF rect;
        double radius = 0;
    };

    MuseumCanvasRaster(
        uchar* bits, int width, int height, qsizetype stride, const QTransform& device, QThreadPool* pool);
    void paint(const Shape& shape, int top, int bottom) const;
    void segment(const Shape& shape, int top, int bottom) const;
    void roundedRect(const Shape& shape, int top, int bottom) const;
    void blend(int x, int y, int coverage, quint32 color) const;
    // The recorded shapes' storage, handed from one raster to the next on a
    // thread: a frame records tens of thousands of shapes, and memory that
    // large is otherwise fetched anew from the system each time.
    static std::vector<Shape>& spareShapes();

    QThreadPool* m_pool;
    uchar* m_bits;
    int m_width;
    int m_height;
    qsizetype m_stride;
    QTransform m_device;
    double m_unit;
    Pen m_pen;
    std::vector<Shape> m_shapes;
};

} // namespace velmora
