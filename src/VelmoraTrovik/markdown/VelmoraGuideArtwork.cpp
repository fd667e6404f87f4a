/*
 * Turns a guide address into a freshly painted QImage: image() resolves the address, and render()
 * allocates the pixels, paints the rounded background and hands a Canvas to drawScene() for the
 * content. placedTexts() runs the same drawScene() with a list in place of the painter, so the
 * text layout can be read without painting. Both routes fit their texts through placeText(), so
 * noted and painted texts agree. No state is kept between calls.
 */
#include "VelmoraTrovik/markdown/VelmoraGuideArtwork.h"

#include "VelmoraTrovik/markdown/VelmoraGuideArtworkScene.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

using GuideArtworkScene::srgb;

} // namespace

// The scenes use fixed coordinates made for these sizes, so a height can't change here alone: the
// short dictation scene paints down to 158 of its 168.
QSize VelmoraGuideArtwork::size(Kind kind)
{
    switch (kind) {
    case Kind::shortDictation:
    case Kind::longRecording:
        return QSize(540, 168);
    case Kind::importFile:
    case Kind::notesAndFormats:
    case Kind::ideaNetwork:
        break;
    }
    return QSize(540, 124);
}

std::optional<QImage> VelmoraGuideArtwork::image(
    const QString& source, AppLanguage unnamedLanguage, VLAppearance appearance, qreal devicePixelRatio)
{
    const std::optional<Address> address = resolve(source);
    if (!address)
        return std::nullopt;
    return render(address->kind, address->language.value_or(unnamedLanguage), appearance, devicePixelRatio);
}

QList<VelmoraGuideArtwork::PlacedText> VelmoraGuideArtwork::placedTexts(Kind kind, AppLanguage language)
{
    QList<PlacedText> texts;
    // The light palette is an arbitrary choice: colours have no influence on where a text goes.
    GuideArtworkScene::Canvas canvas(
        nullptr, GuideArtworkScene::Palette::of(VLAppearance::light), language, &texts);
    GuideArtworkScene::drawScene(canvas, kind);
    return texts;
}

VelmoraGuideArtwork::PlacedText VelmoraGuideArtwork::placeText(
    const QString& text, const QRectF& rect, const QFont& font)
{
    const QFontMetricsF metrics(font);
    PlacedText placed { rect, text, text, metrics.horizontalAdvance(text) };
    if (placed.shownWidth > rect.width()) {
        placed.shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
        placed.shownWidth = metrics.horizontalAdvance(placed.shown);
    }
    return placed;
}

QColor VelmoraGuideArtwork::canvasColor(VLAppearance appearance)
{
    return appearance == VLAppearance::dark ? srgb(0.12, 0.125, 0.145) : srgb(0.968, 0.973, 0.985);
}

QImage VelmoraGuideArtwork::render(
    Kind kind, AppLanguage language, VLAppearance appearance, qreal devicePixelRatio)
{
    // Zero, negative and NaN ratios all fall back to 1. At ratio 2 a 540 by 168 picture gets 1080
    // by 336 pixels.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize points = size(kind);
    QImage image((QSizeF(points) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Must come before the painter is opened, so that all drawing below is in device-independent
    // pixels.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const GuideArtworkScene::Palette palette = GuideArtworkScene::Palette::of(appearance);
    // Half of the 1 wide outline falls outside its path, so the inset of 0.75 leaves 0.25 clear at
    // the image edge and the line is not cut.
    const QRectF canvas = QRectF(QPointF(0, 0), QSizeF(points)).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath outline;
    outline.addRoundedRect(canvas, 12, 12);
    painter.fillPath(outline, canvasColor(appearance));
    painter.setPen(QPen(palette.hairline, 1));
    painter.drawPath(outline);
    GuideArtworkScene::Canvas scene(&painter, palette, language, nullptr);
    GuideArtworkScene::drawScene(scene, kind);
    return image;
}

} // namespace velmora
