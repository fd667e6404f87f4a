// The streamed answer of an Ollama pull, as the model catalog reads it:
// however the network cuts the body into blocks, the updates, the failure
// and whether it succeeded are the same as from one block, and every
// progress lies within [0, 1]. The first input byte picks the cuts, the
// rest is the body.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/llm/OllamaModelCatalog.h"

#include "VelmoraBase/net/HttpClient.h"

using velmora::OllamaPullError;
using velmora::OllamaPullStream;
using velmora::fuzz::require;

namespace {

struct Outcome {
    QList<OllamaPullStream::Update> updates;
    std::optional<OllamaPullError> failure;
    bool succeeded = false;

    bool operator==(const Outcome&) const = default;
};

Outcome read(QByteArrayView body, qsizetype longest)
{
    OllamaPullStream stream;
    Outcome outcome;
    const auto onUpdate = [&](const OllamaPullStream::Update& update) { outcome.updates.append(update); };
    qsizetype size = 1;
    for (qsizetype at = 0; at < body.size() && !outcome.failure;) {
        const qsizetype taken = std::min(size, body.size() - at);
        outcome.failure = stream.feed(body.sliced(at, taken), onUpdate);
        at += taken;
        size = size % longest + 1;
    }
    if (!outcome.failure)
        outcome.failure = stream.finish(onUpdate);
    outcome.succeeded = stream.succeeded();
    return outcome;
}

} // namespace

VELMORA_FUZZ_TARGET(ollama_pull_stream)
{
    if (input.isEmpty())
        return;
    const QByteArrayView body = input.sliced(1);
    const Outcome whole = read(body, body.size() + 1);
    for (const OllamaPullStream::Update& update : whole.updates) {
        if (update.progress)
            require(*update.progress >= 0 && *update.progress <= 1, "a progress lies within [0, 1]");
    }
    // A line is judged by its bound only once it is longer than that.
    if (body.size() <= velmora::HttpClient::kStreamLineLimit) {
        const qsizetype longest = 1 + static_cast<unsigned char>(input.front()) % 64;
        require(read(body, longest) == whole, "every cut of the body reads the same");
    }
}
