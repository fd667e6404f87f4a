/*
 * Loads brand images from the resource bundle and builds the tray icon from one of them, or from
 * painted bars when the load gave nothing. The two accessors keep their result in a function-local
 * static, so the bundle is consulted on the first call and a failed load is not retried. Tray
 * pixmaps are made at scales 1 and 2 and joined in one mask icon. Since this creates QPixmaps, the
 * GUI application object must exist first.
 */
#include "VelmoraTrovik/designkit/BrandIcon.h"

#include "VelmoraTrovik/designkit/VelmoraResourceBundle.h"

#include <QImageReader>
#include <QPainter>
#include <QPixmap>

namespace velmora {

namespace {

// Five vertical bars, x and the span from y to y, in a 22 × 22 box whose y
// grows upwards.
struct Bar {
    qreal x, fromY, toY;
};
constexpr Bar kBars[]
    = { { 4, 8.5, 13.5 }, { 7.5, 6, 16 }, { 11, 3, 19 }, { 14.5, 6, 16 }, { 18, 8.5, 13.5 } };

QPixmap drawnWaveform(qreal scale)
{
    // Physical pixels: 22 at scale 1, 44 at scale 2. The device pixel ratio set below lets the
    // painter work in the same 22-unit box at both scales.
    const int side = int(BrandIcon::kStatusBarSize * scale);
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(scale);
    // A new QPixmap holds undefined pixels, so it is cleared before the bars are drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const qreal height = BrandIcon::kStatusBarSize;
    // Painter y grows downwards, so each y is flipped: the middle bar, 3 to 19, runs from 19 to 3.
    for (const Bar& bar : kBars)
        painter.drawLine(QPointF(bar.x, height - bar.fromY), QPointF(bar.x, height - bar.toY));
    return pixmap;
}

} // namespace

QImage BrandIcon::loadImage(const VelmoraResourceBundle& bundle, const QString& name, QSize size)
{
    // SVG is tried first; a missing or unreadable one falls through to PNG, and a null image is
    // returned if both fail.
    for (const QString& extension : { QStringLiteral("svg"), QStringLiteral("png") }) {
        const auto file = bundle.url(name, extension);
        if (!file)
            continue;
        QImageReader reader(*file);
        // Only the SVG is rendered at `size`; a PNG keeps its own dimensions, so callers can't
        // rely on the requested ones.
        if (extension == QLatin1String("svg"))
            reader.setScaledSize(size);
        const QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return {};
}

const QImage& BrandIcon::appIconMaster()
{
    static const QImage image
        = loadImage(VelmoraResourceBundle::bundle(), QStringLiteral("icon_256x256"), { 256, 256 });
    return image;
}

const QIcon& BrandIcon::statusBarTemplate()
{
    static const QIcon icon = makeStatusBarTemplate(loadImage(VelmoraResourceBundle::bundle(),
        QStringLiteral("StatusIcon"), { 2 * kStatusBarSize, 2 * kStatusBarSize }));
    return icon;
}

QIcon BrandIcon::makeStatusBarTemplate(const QImage& resourceImage)
{
    QIcon icon;
    if (!resourceImage.isNull() && resourceImage.width() > 0 && resourceImage.height() > 0) {
        for (qreal scale : { 1.0, 2.0 }) {
            const int side = int(kStatusBarSize * scale);
            // The aspect ratio is ignored, so a resource that isn't square is stretched to fill
            // the square.
            QPixmap pixmap = QPixmap::fromImage(
                resourceImage.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(scale);
            icon.addPixmap(pixmap);
        }
    } else {
        icon.addPixmap(drawnWaveform(1.0));
        icon.addPixmap(drawnWaveform(2.0));
    }
    icon.setIsMask(true);
    return icon;
}

} // namespace velmora
