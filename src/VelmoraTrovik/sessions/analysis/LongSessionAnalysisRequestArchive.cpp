/*
 * Converts an archived analysis request and its messages to JSON and back. Writing and reading use
 * the same key names, so a key has to be changed on both sides. Reading takes every field through
 * one FieldReader and asks for failure once at the end, so a caller gets a complete value or an
 * error.
 */
#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisRequestArchive.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

#include "VelmoraBase/hash/Base64.h"
#include "VelmoraBase/hash/UuidText.h"

namespace velmora {

JsonValue LongSessionAnalysisRequestArchive::Message::toJson() const
{
    return JsonObject {
        { QStringLiteral("role"), role },
        { QStringLiteral("content"), content },
    };
}

JsonReadResult<LongSessionAnalysisRequestArchive::Message>
LongSessionAnalysisRequestArchive::Message::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    Message message;
    message.role = read.required<QString>(u"role");
    message.content = read.required<QString>(u"content");
    // Tested after both fields, so a message with one missing is never returned half filled.
    if (read.failed())
        return std::unexpected(read.error());
    return message;
}

JsonValue LongSessionAnalysisRequestArchive::toJson() const
{
    JsonObject object {
        { QStringLiteral("schemaVersion"), schemaVersion },
        { QStringLiteral("requestID"), UuidText::format(requestID) },
        { QStringLiteral("providerType"), providerType },
        { QStringLiteral("modelID"), modelID },
        { QStringLiteral("endpointSHA256"), endpointSHA256 },
        { QStringLiteral("temperature"), temperature },
        { QStringLiteral("maxOutputTokens"), maxOutputTokens },
        { QStringLiteral("contextTokens"), contextTokens },
        { QStringLiteral("timeoutSeconds"), timeoutSeconds },
        { QStringLiteral("messages"), insight_json::array(messages, &Message::toJson) },
    };
    // The key is left out when there is no schema, not written as null. The bytes travel as Base64
    // text because JSON has no binary type.
    if (responseJSONSchema)
        object.insert(QStringLiteral("responseJSONSchema"), Base64::encodeToString(*responseJSONSchema));
    return object;
}

JsonReadResult<LongSessionAnalysisRequestArchive> LongSessionAnalysisRequestArchive::fromJson(
    const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    LongSessionAnalysisRequestArchive archive;
    // The version is only carried over; it is not compared with a supported one here.
    archive.schemaVersion = read.required<qint64>(u"schemaVersion");
    archive.requestID = read.required<QUuid>(u"requestID");
    archive.providerType = read.required<QString>(u"providerType");
    archive.modelID = read.required<QString>(u"modelID");
    archive.endpointSHA256 = read.required<QString>(u"endpointSHA256");
    archive.temperature = read.required<double>(u"temperature");
    archive.maxOutputTokens = read.required<qint64>(u"maxOutputTokens");
    archive.contextTokens = read.required<qint64>(u"contextTokens");
    archive.timeoutSeconds = read.required<double>(u"timeoutSeconds");
    // Each element is read by Message::fromJson, the counterpart of the Message::toJson used for
    // writing.
    archive.messages = read.requiredList<Message>(u"messages", &Message::fromJson);
    // Read as optional to match toJson, which may omit this key; every other key is required.
    archive.responseJSONSchema = read.optional<QByteArray>(u"responseJSONSchema");
    if (read.failed())
        return std::unexpected(read.error());
    return archive;
}

} // namespace velmora
