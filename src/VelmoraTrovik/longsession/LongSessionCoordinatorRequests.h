#pragma once

#include <QString>
#include <QUrl>

namespace velmora {

// What the coordinator asks its operations through, kept apart from the
// coordinator itself so that its dependencies and roads can name them
// without the coordinator's interface.

// Why a live start is refused before it touches anything.
enum class LongSessionLiveStartRefusal { none, restarting, quitting };

// What a Whisper warm-up asks for: the model, the Whisper language ("zh",
// "en" or "auto") and the invocation contract of the server.
struct LongSessionWhisperWarmupRequest {
    QUrl modelURL;
    QString language;
    QString invocationContractID;
};

} // namespace velmora
