/*
 * Converts the dates of analysis records to and from JSON text, with the format itself left to
 * `Iso8601`.
 */
#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

#include "VelmoraBase/dates/Iso8601.h"

#include <QJsonValue>

namespace velmora::analysis_json {

JsonValue date(const QDateTime& date)
{
    return Iso8601::format(date);
}

JsonReadResult<QDateTime> readDate(const QJsonValue& value, const QString& path)
{
    if (value.isString()) {
        // Text that does not parse falls through to the same error as a value that is no string.
        if (const std::optional<QDateTime> parsed
            = Iso8601::parse(value.toString(), Iso8601::Fraction::forbidden))
            return *parsed;
    }
    return std::unexpected(JsonReadError {
        JsonReadError::Kind::wrongType, path, QStringLiteral("ISO 8601 date-time in whole seconds") });
}

} // namespace velmora::analysis_json
