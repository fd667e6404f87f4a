/*
 * Converts a window's extraction draft to and from JSON, handing each candidate to its own toJson
 * and fromJson. The payload digest is carried as plain text and not compared with the candidates
 * here, so a successful read says only that the fields could be read.
 */
#include "VelmoraTrovik/sessions/analysis/PersonalExtractionDraft.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora {

JsonValue PersonalExtractionDraft::toJson() const
{
    return JsonObject {
        { QStringLiteral("identity"), identity },
        { QStringLiteral("payloadSHA"), payloadSHA },
        { QStringLiteral("candidates"),
            insight_json::array(candidates, &LongSessionMeetingCandidate::toJson) },
    };
}

JsonReadResult<PersonalExtractionDraft> PersonalExtractionDraft::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    PersonalExtractionDraft draft;
    draft.identity = read.required<QString>(u"identity");
    draft.payloadSHA = read.required<QString>(u"payloadSHA");
    draft.candidates = read.requiredList<LongSessionMeetingCandidate>(
        u"candidates", &LongSessionMeetingCandidate::fromJson);
    // Must stay after the last read, since the reads above report failure only through the reader.
    if (read.failed())
        return std::unexpected(read.error());
    return draft;
}

} // namespace velmora
