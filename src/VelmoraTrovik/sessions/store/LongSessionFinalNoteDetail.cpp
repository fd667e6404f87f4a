/*
 * Converts one detail line of a final note and its source anchors to JSON and back, handing the
 * anchors to their own type's conversions.
 */
#include "VelmoraTrovik/sessions/store/LongSessionFinalNoteDetail.h"

#include "VelmoraTrovik/sessions/store/InsightJson.h"

namespace velmora {

JsonValue LongSessionFinalNoteDetail::toJson() const
{
    return JsonObject {
        { QStringLiteral("text"), text },
        { QStringLiteral("sourceAnchors"),
            insight_json::array(sourceAnchors, &LongSessionInsightSourceAnchor::toJson) },
    };
}

JsonReadResult<LongSessionFinalNoteDetail> LongSessionFinalNoteDetail::fromJson(const JsonReader& reader)
{
    const auto text = reader.required<QString>(u"text");
    if (!text)
        return std::unexpected(text.error());
    const auto anchors = insight_json::requiredList<LongSessionInsightSourceAnchor>(
        reader, u"sourceAnchors", &LongSessionInsightSourceAnchor::fromJson);
    // An unreadable anchor list fails the whole detail, so the text is not returned without its
    // sources.
    if (!anchors)
        return std::unexpected(anchors.error());
    return LongSessionFinalNoteDetail { *text, *anchors };
}

} // namespace velmora
