/*
 * Converts a split record to a JSON object and back. The id list passes through
 * analysis_json::texts on the way out and is read as a QStringList on the way in, so both forms
 * have to change together, as do the key names.
 */
#include "VelmoraTrovik/sessions/analysis/PersonalSummarySplit.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora {

JsonValue PersonalSummarySplit::toJson() const
{
    return JsonObject {
        { QStringLiteral("identity"), identity },
        { QStringLiteral("candidateIDs"), analysis_json::texts(candidateIDs) },
        { QStringLiteral("reason"), reason },
    };
}

JsonReadResult<PersonalSummarySplit> PersonalSummarySplit::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    PersonalSummarySplit split;
    split.identity = read.required<QString>(u"identity");
    split.candidateIDs = read.required<QStringList>(u"candidateIDs");
    split.reason = read.required<QString>(u"reason");
    if (read.failed())
        return std::unexpected(read.error());
    return split;
}

} // namespace velmora
