// The formats the dialect gives its reading text and task checkboxes, and the
// italic slant its runs take on and off.

#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextFormat>

#include <cmath>

namespace velmora::VelmoraInlineMarkdown {

QTextCharFormat baseAttributes(const Presentation& presentation)
{
    QTextCharFormat format;
    format.setFont(VLFont::system(kBaseSize, VLFontWeight::regular, presentation.language),
        QTextCharFormat::FontPropertiesAll);
    format.setForeground(VLColor::vlTextReading().resolve(presentation.appearance));
    return format;
}

namespace {

qreal checkboxSide(const QTextCharFormat& base)
{
    const QFont font = base.hasProperty(QTextFormat::FontPointSize)
        ? base.font()
        : VLFont::system(kBaseSize, VLFontWeight::regular, AppLanguage::zhCN);
    return std::ceil(QFontMetricsF(font).capHeight()) + 3;
}

} // namespace

QString checkboxResourceName(bool checked, const QTextCharFormat& base)
{
    return QStringLiteral("velmora-checkbox:%1/%2")
        .arg(checked ? QStringLiteral("done") : QStringLiteral("open"))
        .arg(checkboxSide(base));
}

QTextCharFormat checkboxFormat(bool checked, const QTextCharFormat& base)
{
    const qreal side = checkboxSide(base);
    QTextImageFormat format;
    format.merge(base);
    format.setName(checkboxResourceName(checked, base));
    format.setWidth(side + 8);
    format.setHeight(side);
    format.setProperty(taskStateKey, checked);
    return format;
}

QImage checkboxImage(bool checked, const QTextCharFormat& base, VLAppearance appearance)
{
    constexpr qreal ratio = 2.0;
    const qreal side = checkboxSide(base);
    QImage image(QSize(int((side + 8) * ratio), int(side * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(0, 0, side, side).adjusted(1, 1, -1, -1);
    QPainterPath outline;
    outline.addRoundedRect(box, 4, 4);
    if (checked) {
        painter.fillPath(
            outline, QColor::fromRgbF(0.1843137254901961f, 0.43529411764705883f, 0.9294117647058824f));
        const qreal w = box.width();
        const qreal h = box.height();
        QPainterPath check;
        check.moveTo(box.left() + 0.24 * w, box.center().y() - 0.01 * h);
        check.lineTo(box.left() + 0.44 * w, box.bottom() - 0.25 * h);
        check.lineTo(box.right() - 0.21 * w, box.top() + 0.21 * h);
        painter.setPen(QPen(Qt::white, 1.65, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(check);
    } else {
        painter.setPen(QPen(VLColor::vlTextSecondary().resolve(appearance, 0.55), 1.25));
        painter.drawPath(outline);
    }
    return image;
}

QFont applyingItalicSlant(QFont font)
{
    font.setItalic(true);
    return font;
}

QFont removingItalicSlant(QFont font)
{
    font.setItalic(false);
    return font;
}

} // namespace velmora::VelmoraInlineMarkdown
