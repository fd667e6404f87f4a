/*
 * Turns artifact values into bytes and stored bytes back into JSON, leaving typed decoding to the
 * codec templates.
 */
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisArtifactCodec.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace velmora::analysis_artifact {

std::expected<QByteArray, JsonWriteError> write(const JsonValue& value)
{
    return JsonWriter::write(value, JsonWriter::Options {});
}

std::optional<QJsonValue> parse(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Decided by the error code, so `{}` and `[]` pass and come back as empty containers.
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isArray())
        return QJsonValue(document.array());
    if (document.isObject())
        return QJsonValue(document.object());
    return std::nullopt;
}

} // namespace velmora::analysis_artifact
