#include "VelmoraTrovik/markdown/VelmoraGuideArtwork.h"

#include "VelmoraTrovik/markdown/VelmoraGuideArtworkScene.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace velmora {

namespace {

constexpr std::array kKinds { VelmoraGuideArtwork::Kind::shortDictation,
    VelmoraGuideArtwork::Kind::longRecording, VelmoraGuideArtwork::Kind::importFile,
    VelmoraGuideArtwork::Kind::notesAndFormats, VelmoraGuideArtwork::Kind::ideaNetwork };

using GuideArtworkScene::srgb;

} // namespace

QString VelmoraGuideArtwork::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::shortDictation:
        return QStringLiteral("short-dictation");
    case Kind::longRecording:
        return QStringLiteral("long-recording");
    case Kind::importFile:
        return QStringLiteral("import-file");
    case Kind::notesAndFormats:
        return QStringLiteral("notes-and-formats");
    case Kind::ideaNetwork:
        return QStringLiteral("idea-network");
    }
    return QString();
}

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

std::optional<VelmoraGuideArtwork::Address> VelmoraGuideArtwork::resolve(const QString& source)
{
    static const QString prefix = QStringLiteral("velmora-guide://");
    if (!source.startsWith(prefix, Qt::CaseSensitive))
        return std::nullopt;
    const QStringView rest = QStringView(source).mid(prefix.size());
    // At most two parts, empty ones left out: the first ends at the first
    // "/" after some characters, the second is everything after that "/".
    qsizetype start = 0;
    while (start < rest.size() && rest[start] == u'/')
        ++start;
    if (start == rest.size())
        return std::nullopt;
    qsizetype slash = rest.indexOf(u'/', start);
    const QStringView first = slash < 0 ? rest.mid(start) : rest.mid(start, slash - start);
    const QStringView second = slash < 0 ? QStringView() : rest.mid(slash + 1);
    for (Kind kind : kKinds) {
        if (first != rawValue(kind))
            continue;
        Address address { kind, AppLanguage::zhCN };
        if (second == u"zhTW")
            address.language = AppLanguage::zhTW;
        else if (second == u"en")
            address.language = AppLanguage::en;
        return address;
    }
    return std::nullopt;
}

std::optional<QImage> VelmoraGuideArtwork::image(
    const QString& source, VLAppearance appearance, qreal devicePixelRatio)
{
    const std::optional<Address> address = resolve(source);
    if (!address)
        return std::nullopt;
    return render(address->kind, address->language, appearance, devicePixelRatio);
}

QList<VelmoraGuideArtwork::PlacedText> VelmoraGuideArtwork::placedTexts(Kind kind, AppLanguage language)
{
    QList<PlacedText> texts;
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
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize points = size(kind);
    QImage image((QSizeF(points) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const GuideArtworkScene::Palette palette = GuideArtworkScene::Palette::of(appearance);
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
