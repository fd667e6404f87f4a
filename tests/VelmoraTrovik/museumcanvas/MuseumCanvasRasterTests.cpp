/*
 * Draws the same shapes with MuseumCanvasRaster and with plain QPainter and compares the pictures.
 * The first test weighs colour and centre of gravity through ink(), within tolerances; the second
 * asks for equal images from a raster with a thread pool and one without; the third checks which
 * painters over() turns down and how it handles a doubled display. A raster is taken from an open
 * painter, given its shapes and flushed while that painter still lives, and the image is read once
 * the painter's scope has closed. Both blank() and ink() rest on kBackground, so a change of that
 * colour reaches all the measurements.
 */
#include "VelmoraTrovik/museum/canvas/MuseumCanvasRaster.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace velmora;

namespace {

const QColor kBackground(251, 251, 252);

// The size is in the painter's units, and the buffer holds size times ratio: 40 by 40 at ratio 2
// gives 80 by 80 pixels. ink() walks the buffer, so its centre is in pixels, not in painter units.
QImage blank(QSize size = QSize(120, 90), qreal ratio = 1)
{
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(kBackground);
    return image;
}

// The centre stays at (0, 0) when the amount is 0, so it means something only for a picture that
// has ink.
struct Ink {
    double amount = 0;
    QPointF centre;
};

// How much the picture differs from the background, and where that
// difference is centred.
Ink ink(const QImage& image)
{
    Ink result;
    QPointF weighted;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The fill is opaque and painting over it keeps it so, which lets the colour channels
            // be compared without regard to alpha.
            const QRgb p = image.pixel(x, y);
            // Absolute differences per channel keep lighter and darker changes from cancelling
            // out. A black pixel counts 251 + 251 + 252 = 754.
            const double d = std::abs(qRed(p) - kBackground.red()) + std::abs(qGreen(p) - kBackground.green())
                + std::abs(qBlue(p) - kBackground.blue());
            result.amount += d;
            // Half a pixel is added because a pixel's colour sits at its middle: a lone changed
            // pixel (3, 4) has its centre at (3.5, 4.5).
            weighted += d * QPointF(x + 0.5, y + 0.5);
        }
    if (result.amount > 0)
        result.centre = weighted / result.amount;
    return result;
}

// The two callbacks must draw the same shape, one through each painter. The offset comes last so
// that a case may leave it out and take the default.
struct Case {
    const char* name;
    std::function<void(MuseumCanvasRaster&)> raster;
    std::function<void(QPainter&)> reference;
    // How far apart the two pictures' centres may lie, in pixels.
    double offset = 0.35;
};

QPen roundPen(const QColor& color, double width)
{
    // QPen's own default is a square cap, which would put extra ink at the ends of the reference
    // line.
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

} // namespace

// Each shape carries as much colour as Qt's own antialiased painting of it,
// in the same place.
TEST(MuseumCanvasRasterTest, ShapesMatchQtsPaintingOfThem)
{
    const QColor blue(40, 90, 210, 180);
    const QColor grey(95, 101, 112, 255);
    const std::vector<Case> cases {
        { "bridge line",
            [&](MuseumCanvasRaster& r) {
                r.setPen(blue, 1.2, true);
                r.stroke({ 10, 12 }, { 105, 70 });
            },
            [&](QPainter& p) {
                p.setPen(roundPen(blue, 1.2));
                p.drawLine(QPointF(10, 12), QPointF(105, 70));
            } },
        { "steep curve",
            [&](MuseumCanvasRaster& r) {
                r.setPen(blue, 1.6, true);
                // The control point comes last here, while quadTo() below takes it first.
                r.stroke({ 20, 5 }, { 40, 85 }, QPointF(90, 45));
            },
            [&](QPainter& p) {
                p.setPen(roundPen(blue, 1.6));
                QPainterPath path(QPointF(20, 5));
                path.quadTo(QPointF(90, 45), QPointF(40, 85));
                p.drawPath(path);
            } },
        { "thin line",
            [&](MuseumCanvasRaster& r) {
                r.setPen(blue, 0.9, true);
                r.stroke({ 5, 80 }, { 115, 30 });
            },
            [&](QPainter& p) {
                p.setPen(roundPen(blue, 0.9));
                p.drawLine(QPointF(5, 80), QPointF(115, 30));
            } },
        { "thin line without antialiasing",
            [&](MuseumCanvasRaster& r) {
                r.setPen(blue, 0.9, false);
                r.stroke({ 5, 80 }, { 115, 30 });
            },
            [&](QPainter& p) {
                // Takes back the antialiasing hint that the loop below sets before it calls the
                // reference.
                p.setRenderHint(QPainter::Antialiasing, false);
                p.setPen(roundPen(blue, 0.9));
                p.drawLine(QPointF(5, 80), QPointF(115, 30));
            } },
        { "dashed line",
            [&](MuseumCanvasRaster& r) {
                r.setPen(blue, 0.9, true, 2.5, 3);
                r.stroke({ 8, 20 }, { 112, 64 });
            },
            [&](QPainter& p) {
                QPen pen = roundPen(blue, 0.9);
                // Qt counts dashes in pen widths, so the pixel lengths are divided by the width:
                // 2.5 / 0.9 is about 2.78 widths, which is 2.5 pixels again at width 0.9.
                pen.setDashPattern({ 2.5 / 0.9, 3 / 0.9 });
                p.setPen(pen);
                p.drawLine(QPointF(8, 20), QPointF(112, 64));
            },
            // The dashes may start a fraction of a pixel apart.
            0.6 },
        { "disc",
            [&](MuseumCanvasRaster& r) { r.fillCircle({ 60.3, 44.7 }, 6.5, grey); },
            [&](QPainter& p) {
                p.setPen(Qt::NoPen);
                p.setBrush(grey);
                p.drawEllipse(QPointF(60.3, 44.7), 6.5, 6.5);
            } },
        { "record square",
            [&](MuseumCanvasRaster& r) { r.fillRoundedRect(QRectF(40.2, 30.6, 9, 9), 1.5, grey); },
            [&](QPainter& p) {
                p.setPen(Qt::NoPen);
                p.setBrush(grey);
                p.drawRoundedRect(QRectF(40.2, 30.6, 9, 9), 1.5, 1.5);
            } },
        { "ring",
            [&](MuseumCanvasRaster& r) {
                r.setPen(blue, 1.5, true);
                // A radius of 12 is half the side of 24, so the rounded rectangle closes into a
                // circle and can be held against Qt's ellipse.
                r.strokeRoundedRect(QRectF(50, 30, 24, 24), 12);
            },
            [&](QPainter& p) {
                p.setPen(QPen(blue, 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QRectF(50, 30, 24, 24));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage ours = blank();
        {
            // The inner scope ends the painter before ink() reads the image.
            QPainter painter(&ours);
            auto raster = MuseumCanvasRaster::over(painter);
            ASSERT_TRUE(raster);
            c.raster(*raster);
            raster->flush();
        }
        QImage qt = blank();
        {
            QPainter painter(&qt);
            painter.setRenderHint(QPainter::Antialiasing, true);
            c.reference(painter);
        }
        const Ink a = ink(ours);
        const Ink b = ink(qt);
        // An empty reference would make the ratio below a division by zero.
        ASSERT_GT(b.amount, 0);
        EXPECT_NEAR(a.amount / b.amount, 1.0, 0.15);
        EXPECT_LT(std::hypot(a.centre.x() - b.centre.x(), a.centre.y() - b.centre.y()), c.offset)
            << a.centre.x() << "," << a.centre.y() << " vs " << b.centre.x() << "," << b.centre.y();
    }
}

// Bands painted side by side give the very picture one thread paints, also
// where translucent shapes overlap and run off the image.
TEST(MuseumCanvasRasterTest, BandsPaintTheSamePictureAsOneThread)
{
    // The fixed seed gives the same shapes on each run of a build, so a failure can be repeated.
    // The ranges reach 20 units past the 320 by 240 image on each side.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(-20, 340);
    std::uniform_real_distribution<double> y(-20, 260);
    std::uniform_real_distribution<double> unit(0, 1);
    struct Shape {
        QPointF a, b, c;
        double width, size;
        int kind;
        QColor color;
    };
    std::vector<Shape> shapes;
    // One hundred shapes of each kind, with widths from 0.6 to 2.6, sizes from 2 to 16 and opacity
    // from 0.2 to 0.8. Where translucent shapes overlap, the result depends on their order, so the
    // bands must keep the order in which the shapes came.
    for (int i = 0; i < 400; ++i)
        shapes.push_back({ { x(random), y(random) }, { x(random), y(random) }, { x(random), y(random) },
            0.6 + 2 * unit(random), 2 + 14 * unit(random), i % 4,
            QColor::fromHsvF(unit(random), 0.7, 0.8, 0.2 + 0.6 * unit(random)) });
    auto paint = [&](MuseumCanvasRaster& raster, const Shape& s) {
        switch (s.kind) {
        case 0:
            raster.setPen(s.color, s.width, true);
            raster.stroke(s.a, s.b);
            break;
        case 1:
            // Width picks the style: 0.8 is dashed without antialiasing, 1.05 has dash length 0
            // without antialiasing, and 2.0 has dash length 0 with it.
            raster.setPen(s.color, s.width, s.width > 1.1, s.width < 1 ? 2.5 : 0, 3);
            raster.stroke(s.a, s.b, s.c);
            break;
        case 2:
            raster.fillCircle(s.a, s.size, s.color);
            break;
        default:
            raster.setPen(s.color, s.width, true, 2, 3);
            raster.strokeRoundedRect(QRectF(s.a, QSizeF(s.size, s.size)), s.size / 2);
        }
    };
    QThreadPool pool;
    MuseumCanvasRaster::preparePool(pool);
    pool.setMaxThreadCount(3);
    QImage shared = blank(QSize(320, 240));
    {
        QPainter painter(&shared);
        auto raster = MuseumCanvasRaster::over(painter, &pool);
        ASSERT_TRUE(raster);
        for (const Shape& s : shapes)
            paint(*raster, s);
        // One flush covers all 400 shapes here, while the lone raster below flushes after each
        // shape, so the comparison also shows that batching leaves the picture unchanged.
        raster->flush();
    }
    QImage alone = blank(QSize(320, 240));
    {
        QPainter painter(&alone);
        auto raster = MuseumCanvasRaster::over(painter);
        ASSERT_TRUE(raster);
        for (const Shape& s : shapes) {
            paint(*raster, s);
            raster->flush();
        }
    }
    // Two untouched images would be equal as well, so this makes sure that something was painted.
    EXPECT_GT(ink(alone).amount, 0);
    EXPECT_EQ(shared, alone);
}

TEST(MuseumCanvasRasterTest, TakesOnlyImagesItCanPaintAsThePainterWould)
{
    // An image takes one active painter at a time, so each attempt ends its painter before the
    // next begins. The clip, the rotation and the RGB888 format are each tried alone.
    QImage image = blank();
    {
        QPainter painter(&image);
        painter.setClipRect(QRect(0, 0, 10, 10));
        EXPECT_FALSE(MuseumCanvasRaster::over(painter));
    }
    {
        QPainter painter(&image);
        painter.rotate(10);
        EXPECT_FALSE(MuseumCanvasRaster::over(painter));
    }
    QImage opaque(100, 100, QImage::Format_RGB888);
    {
        QPainter painter(&opaque);
        EXPECT_FALSE(MuseumCanvasRaster::over(painter));
    }
    // On a doubled display the painter's units are two pixels.
    QImage sharp = blank(QSize(40, 40), 2);
    {
        QPainter painter(&sharp);
        auto raster = MuseumCanvasRaster::over(painter);
        ASSERT_TRUE(raster);
        raster->fillCircle({ 10, 12 }, 4, Qt::black);
        raster->flush();
    }
    // Ink is measured in pixels, so the circle's centre (10, 12) is expected at (20, 24).
    const Ink disc = ink(sharp);
    EXPECT_NEAR(disc.centre.x(), 20, 0.05);
    EXPECT_NEAR(disc.centre.y(), 24, 0.05);
    // The area of a circle of eight pixels' radius, in full black.
    const double full = kBackground.red() + kBackground.green() + kBackground.blue();
    // Dividing by the 754 of a black pixel turns the amount into a count of covered pixels, about
    // 201 here; partly covered edge pixels count by their share.
    EXPECT_NEAR(disc.amount / full, M_PI * 64, 3);
}
