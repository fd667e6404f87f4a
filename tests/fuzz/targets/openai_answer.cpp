// An OpenAI-compatible provider's answer, as the client reads it: a
// successful body gives a completion or a failure, never both, and an error
// body gives at most a 500-character message that never shows the request's
// key or a credential the redaction knows.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"

using velmora::OpenAICompatibleClient;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(openai_answer)
{
    const QByteArray body = input.toByteArray();
    const velmora::LLMResult completion = OpenAICompatibleClient::completionOf(body);
    if (completion)
        require(!completion->text.isEmpty(), "a completion has text");

    const QString key = QStringLiteral("sk-fuzz0123456789abcdef");
    const std::optional<QString> message = OpenAICompatibleClient::providerErrorMessage(body, key);
    if (!message)
        return;
    require(!message->isEmpty(), "a message has text");
    require(velmora::fuzz::characterCount(*message) <= 500, "a message is at most 500 characters");
    require(!message->contains(key), "a message never shows the key");
    require(!message->contains(QStringLiteral("Bearer sk-fuzz"), Qt::CaseInsensitive),
        "a message never shows a bearer credential");
}
