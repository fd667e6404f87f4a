/*
 * Converts a source frame to JSON and back, with its kind stored as text. Writing and reading
 * share one table of names, because the reverse lookup compares against what toString gives.
 */
#include "VelmoraTrovik/sessions/analysisrecords/PersonalSourceFrame.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora {

QString PersonalSourceFrame::toString(Kind kind)
{
    switch (kind) {
    case Kind::owner:
        return QStringLiteral("owner");
    case Kind::external:
        return QStringLiteral("external");
    case Kind::unknown:
        break;
    }
    // Reached for Kind::unknown, and also for a number cast to Kind that matches no case, so the
    // result is never empty.
    return QStringLiteral("unknown");
}

std::optional<PersonalSourceFrame::Kind> PersonalSourceFrame::kindFromString(const QString& raw)
{
    // A kind left out of kAllKinds could be written but not read back, so a new one must be added
    // there too.
    for (Kind kind : kAllKinds) {
        if (toString(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

JsonValue PersonalSourceFrame::toJson() const
{
    return JsonObject {
        { QStringLiteral("kind"), toString(kind) },
        { QStringLiteral("evidenceSourceIDs"), analysis_json::texts(evidenceSourceIDs) },
    };
}

JsonReadResult<PersonalSourceFrame> PersonalSourceFrame::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    PersonalSourceFrame frame;
    frame.kind = read.requiredEnum(u"kind", &PersonalSourceFrame::kindFromString);
    frame.evidenceSourceIDs = read.required<QStringList>(u"evidenceSourceIDs");
    if (read.failed())
        return std::unexpected(read.error());
    return frame;
}

} // namespace velmora
