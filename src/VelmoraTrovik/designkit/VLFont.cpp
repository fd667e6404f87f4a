#include "VelmoraTrovik/designkit/VLFont.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace velmora {

QFont::Weight VLFont::nsWeight(VLFontWeight weight)
{
    switch (weight) {
    case VLFontWeight::ultraLight:
        return QFont::Thin;
    case VLFontWeight::thin:
        return QFont::ExtraLight;
    case VLFontWeight::light:
        return QFont::Light;
    case VLFontWeight::regular:
        return QFont::Normal;
    case VLFontWeight::medium:
        return QFont::Medium;
    case VLFontWeight::semibold:
        return QFont::DemiBold;
    case VLFontWeight::bold:
        return QFont::Bold;
    case VLFontWeight::heavy:
        return QFont::ExtraBold;
    case VLFontWeight::black:
        return QFont::Black;
    }
    return QFont::Normal;
}

qreal VLFont::pointSizeForPixels(qreal pixels)
{
    qreal dpi = 96.0;
    if (qGuiApp) {
        if (const QScreen* screen = QGuiApplication::primaryScreen();
            screen && screen->logicalDotsPerInchY() > 0)
            dpi = screen->logicalDotsPerInchY();
    }
    return pixels * 72.0 / dpi;
}

QFont VLFont::system(qreal size, VLFontWeight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The UI font rarely covers Han; name the Noto CJK faces so Chinese text
    // does not fall back to whatever font happens to match first.
    QStringList families { font.family() };
    for (const QString& cjk : { QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK TC") }) {
        if (!families.contains(cjk))
            families.append(cjk);
    }
    font.setFamilies(families);
    font.setPointSizeF(pointSizeForPixels(size));
    font.setWeight(nsWeight(weight));
    return font;
}

} // namespace velmora
