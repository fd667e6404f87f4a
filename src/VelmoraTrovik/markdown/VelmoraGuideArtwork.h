#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/designkit/VLAppearance.h"
#include "VelmoraTrovik/markdowntext/VelmoraGuideAddress.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

namespace velmora {

// The pictures of the built-in guide record. They are no image files: the
// guide's Markdown names them by "velmora-guide://<kind>[/<language>]"
// addresses and they are drawn on demand, in the appearance they are shown in.
// Only such an address ever yields a picture, so no other image source of a
// record is loaded. Safe from the main thread only (it paints with fonts).
// Its addresses, kinds and `resolve` are those of VelmoraGuideAddress.
class VelmoraGuideArtwork : public VelmoraGuideAddress {
public:
    // The picture's size in device-independent pixels.
    static QSize size(Kind kind);

    // A new picture for the address (never cached), drawn in the palette of
    // the appearance at the device pixel ratio of the screen asking, its
    // texts in the address's language or, when it names none,
    // `unnamedLanguage`; none when the text is not a guide address.
    static std::optional<QImage> image(const QString& source, AppLanguage unnamedLanguage,
        VLAppearance appearance = VLAppearance::light, qreal devicePixelRatio = 2.0);

    // One text of a picture as it is drawn: its rectangle, the text asked
    // for and what was shown of it (cut at the end with an ellipsis when it
    // is too wide), with the width the shown text takes.
    struct PlacedText {
        QRectF rect;
        QString text;
        QString shown;
        qreal shownWidth = 0;
    };
    // The texts of one picture in drawing order, as image() places them.
    static QList<PlacedText> placedTexts(Kind kind, AppLanguage language);
    // How a text is fitted into its rectangle with `font`.
    static PlacedText placeText(const QString& text, const QRectF& rect, const QFont& font);

    // The colour every picture is drawn on.
    static QColor canvasColor(VLAppearance appearance);

private:
    static QImage render(Kind kind, AppLanguage language, VLAppearance appearance, qreal devicePixelRatio);
};

} // namespace velmora
