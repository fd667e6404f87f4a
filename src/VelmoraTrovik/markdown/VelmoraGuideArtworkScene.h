#pragma once

#include "VelmoraTrovik/markdown/VelmoraGuideArtwork.h"

#include "VelmoraTrovik/designkit/VLFont.h"

#include <QColor>
#include <QPainter>

namespace velmora::GuideArtworkScene {

// The colours of one appearance.
struct Palette {
    QColor window;
    QColor hairline;
    QColor chrome;
    QColor ink;
    QColor secondaryInk;
    QColor accent;
    QColor accentTint;
    QColor record;
    QColor recordTint;
    QColor floatingBar;

    static Palette of(VLAppearance appearance);
};

QColor srgb(qreal red, qreal green, qreal blue, qreal alpha = 1.0);
QColor grey(qreal white, qreal alpha = 1.0);
QColor withAlpha(QColor color, qreal alpha);

// The drawing surface of one picture: shapes on the painter, when there is
// one, and every text placed into its rectangle and noted.
class Canvas {
public:
    Canvas(QPainter* painter, const Palette& palette, AppLanguage language,
        QList<VelmoraGuideArtwork::PlacedText>* texts);

    const Palette& p() const { return m_palette; }
    AppLanguage language() const { return m_language; }

    void roundedRect(const QRectF& rect, qreal radius, const QColor& fill);
    // Filled, then outlined with width 0.85.
    void roundedRect(const QRectF& rect, qreal radius, const QColor& fill, const QColor& outline);
    void oval(const QRectF& rect, const QColor& fill);
    void stroke(const QPainterPath& path, const QColor& color, qreal width, bool round = false);
    void text(const QString& text, const QRectF& rect, qreal size, VLFontWeight weight, const QColor& color,
        Qt::Alignment alignment = Qt::AlignLeft, bool monospacedDigits = false);

    // The system font of the picture at `size` device-independent pixels.
    QFont font(qreal size, VLFontWeight weight, bool monospacedDigits = false) const;

private:
    QPainter* m_painter;
    Palette m_palette;
    AppLanguage m_language;
    QList<VelmoraGuideArtwork::PlacedText>* m_texts;
};

void drawScene(Canvas& canvas, VelmoraGuideArtwork::Kind kind);

} // namespace velmora::GuideArtworkScene
