// Ollama's whole "api/chat" answer, read through the pieces the native
// client reads it with: the assistant message's content is trimmed and
// never empty when taken, the timings are never negative, and an error
// answer gives a failure whose text is the status and at most the 500
// characters of the daemon's message. The first input byte picks the status
// of an error answer; the rest is the body.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/llm/OllamaNativeClient.h"

#include "VelmoraBase/json/JsonValue.h"

#include <QJsonDocument>

using velmora::OllamaNativeClient;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(ollama_chat)
{
    if (input.isEmpty())
        return;
    const int status = 400 + static_cast<unsigned char>(input.front()) % 200;
    const QByteArray body = input.sliced(1).toByteArray();

    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue message = document.object().value(QStringLiteral("message"));
    if (document.isObject() && message.isObject()) {
        const velmora::JsonValue converted = velmora::JsonValue::fromQJsonValue(message);
        const auto text = velmora::StructureMessageParsing::requireAssistantContent(*converted.asObject());
        if (text)
            require(!text->isEmpty() && *text == text->trimmed(), "a content taken is trimmed and not empty");
        const velmora::LLMProviderMetrics metrics = OllamaNativeClient::metrics(document.object());
        for (const auto& value :
            { metrics.totalMs, metrics.loadMs, metrics.promptEvalMs, metrics.generationMs })
            require(!value || *value >= 0, "a timing is never negative");
    }
    const velmora::StructureError failure = OllamaNativeClient::daemonError(status, body);
    require(velmora::fuzz::characterCount(failure.text) <= 500 + 32,
        "an error's text is bounded");
    OllamaNativeClient::looksLikeModelNotFound(status, QString::fromUtf8(body));
}
