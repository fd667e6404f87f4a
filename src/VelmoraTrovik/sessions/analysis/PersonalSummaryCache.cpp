/*
 * Converts the identity and output pair to a JSON object and back. The key names in both functions
 * must stay equal, since a record written under another name would fail its own required read.
 */
#include "VelmoraTrovik/sessions/analysis/PersonalSummaryCache.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora {

JsonValue PersonalSummaryCache::toJson() const
{
    return JsonObject {
        { QStringLiteral("identity"), identity },
        { QStringLiteral("output"), output },
    };
}

JsonReadResult<PersonalSummaryCache> PersonalSummaryCache::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    PersonalSummaryCache cache;
    cache.identity = read.required<QString>(u"identity");
    cache.output = read.required<QString>(u"output");
    if (read.failed())
        return std::unexpected(read.error());
    return cache;
}

} // namespace velmora
