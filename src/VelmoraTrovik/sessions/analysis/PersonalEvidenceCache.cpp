/*
 * Converts a cached model answer, or a bare reservation, to and from JSON, with presence of the
 * output key telling the two apart.
 */
#include "VelmoraTrovik/sessions/analysis/PersonalEvidenceCache.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

#include "VelmoraBase/hash/UuidText.h"

namespace velmora {

JsonValue PersonalEvidenceCache::toJson() const
{
    JsonObject object { { QStringLiteral("identity"), identity } };
    // Tests presence, not content: an empty answer is still written and does not turn back into a
    // reservation on reading.
    if (output)
        object.insert(QStringLiteral("output"), *output);
    if (executionID)
        object.insert(QStringLiteral("executionID"), UuidText::format(*executionID));
    return object;
}

JsonReadResult<PersonalEvidenceCache> PersonalEvidenceCache::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    PersonalEvidenceCache cache;
    cache.identity = read.required<QString>(u"identity");
    cache.output = read.optional<QString>(u"output");
    cache.executionID = read.optional<QUuid>(u"executionID");
    // One check after the last read covers every field, so a partly filled cache is not returned.
    if (read.failed())
        return std::unexpected(read.error());
    return cache;
}

} // namespace velmora
