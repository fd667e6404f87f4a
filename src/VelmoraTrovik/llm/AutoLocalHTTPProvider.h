#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/llm/LLMProvider.h"
#include "VelmoraTrovik/llm/OllamaRuntimeOperations.h"
#include "VelmoraTrovik/llm/StructureLocalEndpointKind.h"

#include <QUrl>

#include <map>
#include <memory>
#include <mutex>

namespace velmora {

class HttpClient;

// The protocol found for each local root URL, for the life of the process.
// Holds only `ollama` and `openaiCompat`.
class LocalEndpointProbeCache {
public:
    static std::optional<StructureLocalEndpointKind> resolved(const QString& root);
    // `automatic` is not stored.
    static void store(StructureLocalEndpointKind kind, const QString& root);

private:
    static std::mutex& lock();
    static std::map<QString, StructureLocalEndpointKind>& map();
};

// A loopback endpoint of unknown protocol. The first call goes to the Ollama
// side; only an answer that shows the server has no Ollama chat endpoint
// moves it, and every later call to that root URL, to the OpenAI-compatible
// side. The kind found is remembered per root URL.
class AutoLocalHTTPProvider final : public LLMProvider {
public:
    // `nativeOverride` and `compatOverride`, when given, serve as the two sides.
    AutoLocalHTTPProvider(QString providerId, QUrl baseURL, qint64 numCtx, QString keepAlive,
        HttpClient& session, OllamaRuntimeOperations runtime, Clock& clock,
        std::shared_ptr<LLMProvider> nativeOverride = nullptr,
        std::shared_ptr<LLMProvider> compatOverride = nullptr);

    QString providerId() const override { return m_providerId; }
    using LLMProvider::complete;
    using LLMProvider::completeStream;
    QCoro::Task<LLMResult> complete(
        QList<LLMChatMessage> messages, LLMCompletionOptions options, CancellationToken cancellation) override;
    QCoro::Task<LLMResult> completeStream(QList<LLMChatMessage> messages, LLMCompletionOptions options,
        LLMDeltaCallback onDelta, CancellationToken cancellation) override;

    // The options the OpenAI-compatible side gets: no stop sequences, no prefill.
    static LLMCompletionOptions compatOptions(LLMCompletionOptions options);

private:
    using Call = std::function<QCoro::Task<LLMResult>(LLMProvider& side, LLMCompletionOptions options)>;
    QCoro::Task<LLMResult> route(LLMCompletionOptions options, Call call);
    std::shared_ptr<LLMProvider> native() const;
    std::shared_ptr<LLMProvider> compat() const;
    // Whether the server answers the Ollama model list with a status outside 2xx.
    QCoro::Task<bool> tagsRefused();

    QString m_providerId;
    QUrl m_baseURL;
    qint64 m_numCtx;
    QString m_keepAlive;
    HttpClient& m_session;
    OllamaRuntimeOperations m_runtime;
    Clock& m_clock;
    std::shared_ptr<LLMProvider> m_nativeOverride;
    std::shared_ptr<LLMProvider> m_compatOverride;
};

} // namespace velmora
