/*
 * Turns the saved earlier content of an insight card into a JSON object and back. The card's
 * anchors are converted by their own toJson and fromJson through the insight_json list helpers,
 * and the replacement time by InsightDates. The same date strategy must be passed both ways for
 * the time to survive a round trip.
 */
#include "VelmoraTrovik/sessions/store/LongSessionInsightRevisionSnapshot.h"

#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"
#include "VelmoraTrovik/sessions/store/InsightJson.h"

#include "VelmoraBase/json/JsonValue.h"

namespace velmora {

JsonValue LongSessionInsightRevisionSnapshot::toJson(InsightDateStrategy dates) const
{
    return JsonObject {
        { QStringLiteral("point"), point },
        { QStringLiteral("detail"), detail },
        { QStringLiteral("kind"), toString(kind) },
        { QStringLiteral("sourceAnchors"),
            insight_json::array(sourceAnchors, &LongSessionInsightSourceAnchor::toJson) },
        { QStringLiteral("replacedAt"), InsightDates::encode(replacedAt, dates) },
    };
}

// Reads member by member and returns at the first failure, so a snapshot exists only when all five
// reads succeeded and the reported error belongs to the earliest bad member.
JsonReadResult<LongSessionInsightRevisionSnapshot> LongSessionInsightRevisionSnapshot::fromJson(
    const JsonReader& reader, InsightDateStrategy dates)
{
    const auto point = reader.required<QString>(u"point");
    if (!point)
        return std::unexpected(point.error());
    const auto detail = reader.required<QString>(u"detail");
    if (!detail)
        return std::unexpected(detail.error());
    const auto kind = reader.requiredEnum(u"kind", &longSessionInsightKindFromString);
    if (!kind)
        return std::unexpected(kind.error());
    const auto anchors = insight_json::requiredList<LongSessionInsightSourceAnchor>(
        reader, u"sourceAnchors", &LongSessionInsightSourceAnchor::fromJson);
    if (!anchors)
        return std::unexpected(anchors.error());
    const auto replacedAt = InsightDates::decodeRequired(reader, u"replacedAt", dates);
    if (!replacedAt)
        return std::unexpected(replacedAt.error());
    // Positional initialisation follows the struct's declaration order; `point` and `detail` are
    // both strings, so swapping them would still compile.
    return LongSessionInsightRevisionSnapshot { *point, *detail, *kind, *anchors, *replacedAt };
}

} // namespace velmora
