#include "VelmoraTrovik/designkit/VLSymbols.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The colour of the most opaque pixel: the symbol's ink.
QColor ink(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(best))
                best = image.pixel(x, y);
    return QColor::fromRgba(best);
}

// Pixmaps are kept between calls: each call must still get its own name,
// colour, size and ratio whatever was asked before it, and a caller painting
// on its copy must not change what the next caller gets.
TEST(VLSymbols, KeptPixmapsFollowNameColourSizeAndRatio)
{
    struct Case {
        const char* name;
        QRgb color;
        int size;
        qreal ratio;
    };
    const Case cases[] = {
        { "ellipsis", qRgb(0x80, 0x80, 0x80), 14, 1.0 },
        { "ellipsis", qRgb(0xD0, 0xD0, 0xD0), 14, 1.0 },
        { "ellipsis", qRgb(0x80, 0x80, 0x80), 14, 2.0 },
        { "ellipsis", qRgb(0x80, 0x80, 0x80), 20, 1.0 },
        { "trash", qRgb(0x80, 0x80, 0x80), 14, 1.0 },
        { "trash", qRgb(0xFF, 0x00, 0x00), 14, 1.5 },
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " #" << std::hex << c.color << std::dec << " " << c.size
                                            << " @" << c.ratio << " round " << round);
            QPixmap pixmap = VLSymbols::pixmap(QString::fromUtf8(c.name), QColor(c.color), c.size, c.ratio);
            ASSERT_FALSE(pixmap.isNull());
            EXPECT_EQ(pixmap.size(), QSize(qRound(c.size * c.ratio), qRound(c.size * c.ratio)));
            EXPECT_EQ(pixmap.devicePixelRatio(), c.ratio);
            EXPECT_EQ(ink(pixmap).rgb(), c.color);
            // The caller's own changes stay its own.
            QPainter(&pixmap).fillRect(pixmap.rect(), Qt::blue);
        }
    }
    EXPECT_TRUE(VLSymbols::pixmap(QStringLiteral("no.such.symbol"), Qt::black, 14).isNull());
}

} // namespace
} // namespace velmora
