/*
 * Turns a transcript unit into a JSON object and back under the same five keys, without checking
 * that the offsets agree with the text.
 */
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceUnit.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora {

JsonValue LongSessionSourceUnit::toJson() const
{
    return JsonObject {
        { QStringLiteral("id"), id },
        { QStringLiteral("sourceRevisionSHA256"), sourceRevisionSHA256 },
        { QStringLiteral("startChar"), startChar },
        { QStringLiteral("endChar"), endChar },
        { QStringLiteral("text"), text },
    };
}

JsonReadResult<LongSessionSourceUnit> LongSessionSourceUnit::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    LongSessionSourceUnit unit;
    unit.id = read.required<QString>(u"id");
    unit.sourceRevisionSHA256 = read.required<QString>(u"sourceRevisionSHA256");
    unit.startChar = read.required<qint64>(u"startChar");
    unit.endChar = read.required<qint64>(u"endChar");
    unit.text = read.required<QString>(u"text");
    // The reads above hand back plain values, so a failure becomes visible here; without this test
    // a partly filled unit would be returned as good.
    if (read.failed())
        return std::unexpected(read.error());
    return unit;
}

} // namespace velmora
