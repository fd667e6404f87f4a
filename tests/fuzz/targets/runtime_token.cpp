// The runtime registry's token answer, as the runtime download reads it
// before it asks for a package: a token taken is the answer's non-empty
// "token" text, and the answer reads the same twice.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"

#include <QJsonDocument>
#include <QJsonObject>

using velmora::WhisperRuntimeManager;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(runtime_token)
{
    const QByteArray body = input.toByteArray();
    const auto token = WhisperRuntimeManager::registryToken(body);
    require(WhisperRuntimeManager::registryToken(body).has_value() == token.has_value(),
        "an answer reads the same twice");
    if (!token)
        return;
    require(!token->isEmpty(), "a token is never empty");
    require(QJsonDocument::fromJson(body).object().value(QStringLiteral("token")).toString() == *token,
        "a token is the answer's own");
}
