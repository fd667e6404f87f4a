/*
 * Converts the record to a JSON object and back. Both directions spell the same five keys, so a
 * key renamed in one must be renamed in the other: reading requires each of them and would reject
 * what was written.
 */
#include "VelmoraTrovik/sessions/analysis/PersonalSummaryAssemblyFailure.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora {

JsonValue PersonalSummaryAssemblyFailure::toJson() const
{
    return JsonObject {
        { QStringLiteral("task"), task },
        { QStringLiteral("round"), round },
        { QStringLiteral("completeInputCharacterCount"), completeInputCharacterCount },
        { QStringLiteral("limit"), limit },
        { QStringLiteral("groupCount"), groupCount },
    };
}

JsonReadResult<PersonalSummaryAssemblyFailure> PersonalSummaryAssemblyFailure::fromJson(
    const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    PersonalSummaryAssemblyFailure failure;
    failure.task = read.required<QString>(u"task");
    failure.round = read.required<qint64>(u"round");
    failure.completeInputCharacterCount = read.required<qint64>(u"completeInputCharacterCount");
    failure.limit = read.required<qint64>(u"limit");
    failure.groupCount = read.required<qint64>(u"groupCount");
    // Checked once for all five reads; until then the local may still hold default values, such as
    // 0 for a count that was missing.
    if (read.failed())
        return std::unexpected(read.error());
    return failure;
}

} // namespace velmora
