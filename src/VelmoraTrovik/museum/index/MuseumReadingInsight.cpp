/*
 * Makes the museum's viewpoint value from a session insight card and carries it to JSON and back.
 * Which quotes, placement and kind it holds is settled when it is made from the card; writing and
 * reading pass these on as they stand.
 */
#include "VelmoraTrovik/museum/index/MuseumReadingInsight.h"

#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include "VelmoraBase/json/JsonValue.h"

namespace velmora {

// Leaving out empty parts avoids a stray line feed: a point without detail gives just the point,
// and two empty parts give an empty string.
QString MuseumReadingInsight::text() const
{
    QStringList parts;
    if (!point.isEmpty())
        parts.append(point);
    if (!detail.isEmpty())
        parts.append(detail);
    return parts.join(u'\n');
}

MuseumReadingInsight MuseumReadingInsight::fromInsightItem(const LongSessionInsightItem& item)
{
    MuseumReadingInsight insight;
    insight.point = item.point;
    insight.detail = item.cardDetailLines().join(u'\n');
    // An anchor list that is present but empty counts as absent, so the single source quote is
    // used. With neither, `quotes` stays empty.
    if (item.sourceAnchors && !item.sourceAnchors->isEmpty()) {
        for (const LongSessionInsightSourceAnchor& anchor : *item.sourceAnchors)
            insight.quotes.append(anchor.quote);
    } else if (item.sourceQuote) {
        insight.quotes.append(*item.sourceQuote);
    }
    insight.placement = item.personalPlacement;
    if (!item.personalPlacement)
        insight.kind = toString(item.kind);
    return insight;
}

JsonValue MuseumReadingInsight::toJson() const
{
    JsonObject object;
    object.reserve(5);
    object.append(QStringLiteral("point"), point);
    object.append(QStringLiteral("detail"), detail);
    JsonArray quoteValues;
    quoteValues.reserve(static_cast<std::size_t>(quotes.size()));
    for (const QString& quote : quotes)
        quoteValues.emplace_back(quote);
    object.append(QStringLiteral("quotes"), JsonValue(std::move(quoteValues)));
    if (placement)
        object.append(QStringLiteral("placement"), placement->toJson());
    if (kind)
        object.append(QStringLiteral("kind"), *kind);
    return JsonValue(std::move(object));
}

// Returns the first error in reading order. The rule that a kind goes only with a missing
// placement is not enforced here: an object with both keeps both.
JsonReadResult<MuseumReadingInsight> MuseumReadingInsight::decode(const JsonReader& reader)
{
    MuseumReadingInsight insight;
    auto point = reader.required<QString>(u"point");
    if (!point)
        return std::unexpected(point.error());
    auto detail = reader.required<QString>(u"detail");
    if (!detail)
        return std::unexpected(detail.error());
    auto quotes = reader.required<QList<QString>>(u"quotes");
    if (!quotes)
        return std::unexpected(quotes.error());
    auto placement = reader.optional<JsonReader>(u"placement");
    if (!placement)
        return std::unexpected(placement.error());
    // The outer dereference opens the read result, the inner one the optional; without the key,
    // the placement stays unset.
    if (*placement) {
        auto decoded = PersonalInsightPlacement::decode(**placement);
        if (!decoded)
            return std::unexpected(decoded.error());
        insight.placement = *std::move(decoded);
    }
    auto kind = reader.optional<QString>(u"kind");
    if (!kind)
        return std::unexpected(kind.error());
    insight.point = *std::move(point);
    insight.detail = *std::move(detail);
    insight.quotes = *std::move(quotes);
    insight.kind = *std::move(kind);
    return insight;
}

} // namespace velmora
