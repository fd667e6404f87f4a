#pragma once

#include "VelmoraBase/json/JsonReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

class JsonValue;

// The request one model call of an analysis sent: provider, model, endpoint
// digest, sampling limits and the two messages. It does not change after the
// call starts. A plain value; any thread.
struct LongSessionAnalysisRequestArchive {
    struct Message {
        // "system" or "user".
        QString role;
        QString content;

        bool operator==(const Message&) const = default;

        // {"role", "content"}, both required.
        JsonValue toJson() const;
        static JsonReadResult<Message> fromJson(const JsonReader& reader);
    };

    qint64 schemaVersion = 2;
    // The `attemptID` of the call's attempt.
    QUuid requestID;
    // "cloud" or "localHTTP" (an on-device provider counts as "localHTTP").
    QString providerType;
    QString modelID;
    QString endpointSHA256;
    double temperature = 0;
    qint64 maxOutputTokens = 0;
    qint64 contextTokens = 0;
    double timeoutSeconds = 0;
    // The assembled system prompt, then the assembled user prompt.
    QList<Message> messages;
    // Local providers only: the schema that constrains the answer; Base64
    // text in JSON.
    std::optional<QByteArray> responseJSONSchema;

    bool operator==(const LongSessionAnalysisRequestArchive&) const = default;

    // Keys in declaration order; an absent schema leaves its key out.
    JsonValue toJson() const;
    // Strict like the run record; the schema must be standard Base64.
    static JsonReadResult<LongSessionAnalysisRequestArchive> fromJson(const JsonReader& reader);
};

} // namespace velmora
