/*
 * Builds the interface's fonts from a pixel size, a weight and a language. system() starts from
 * the desktop's general font and replaces its families, point size and weight; emoji() takes that
 * font and puts the colour emoji face in front. Nothing is cached, so each call uses the screen
 * resolution of that moment.
 */
#include "VelmoraTrovik/designkit/VLFont.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace velmora {

// The two lightest names cross over: QFont ranks Thin (100) below ExtraLight (200), while
// VLFontWeight ranks ultraLight below thin, so the pairing goes by rank and not by name.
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
    // 96 dpi stands in while there is no application object or no screen with a positive
    // resolution. At 96 dpi, 12 pixels give 12 * 72 / 96 = 9 points.
    qreal dpi = 96.0;
    if (qGuiApp) {
        if (const QScreen* screen = QGuiApplication::primaryScreen();
            screen && screen->logicalDotsPerInchY() > 0)
            dpi = screen->logicalDotsPerInchY();
    }
    return pixels * 72.0 / dpi;
}

QStringList VLFont::families(AppLanguage language)
{
    const QString latin[] = { QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans") };
    const QString simplified = QStringLiteral("Noto Sans CJK SC");
    const QString traditional = QStringLiteral("Noto Sans CJK TC");
    switch (language) {
    case AppLanguage::zhCN:
        return { simplified, traditional, latin[0], latin[1] };
    case AppLanguage::zhTW:
        return { traditional, simplified, latin[0], latin[1] };
    case AppLanguage::en:
        break;
    }
    return { latin[0], latin[1], simplified, traditional };
}

QFont VLFont::system(qreal size, VLFontWeight weight, AppLanguage language)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setFamilies(families(language));
    font.setPointSizeF(pointSizeForPixels(size));
    font.setWeight(nsWeight(weight));
    return font;
}

QString VLFont::emojiFamily()
{
    return QStringLiteral("Noto Color Emoji");
}

QFont VLFont::emoji(qreal size, AppLanguage language)
{
    QFont font = system(size, VLFontWeight::regular, language);
    // setFamilies replaces the list system() set, so the language's faces are given again behind
    // the emoji face.
    QStringList faces = families(language);
    faces.prepend(emojiFamily());
    font.setFamilies(faces);
    return font;
}

} // namespace velmora
