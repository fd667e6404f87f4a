#include "VelmoraTrovik/llm/AutoLocalHTTPProvider.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/LLMHttpSupport.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"

namespace velmora {

std::mutex& LocalEndpointProbeCache::lock()
{
    static std::mutex instance;
    return instance;
}

std::map<QString, StructureLocalEndpointKind>& LocalEndpointProbeCache::map()
{
    static std::map<QString, StructureLocalEndpointKind> instance;
    return instance;
}

std::optional<StructureLocalEndpointKind> LocalEndpointProbeCache::resolved(const QString& root)
{
    std::lock_guard guard(lock());
    const auto found = map().find(root);
    if (found == map().end())
        return std::nullopt;
    return found->second;
}

void LocalEndpointProbeCache::store(StructureLocalEndpointKind kind, const QString& root)
{
    if (kind == StructureLocalEndpointKind::automatic)
        return;
    std::lock_guard guard(lock());
    map()[root] = kind;
}

AutoLocalHTTPProvider::AutoLocalHTTPProvider(QString providerId, QUrl baseURL, qint64 numCtx,
    QString keepAlive, HttpClient& session, OllamaRuntimeOperations runtime, Clock& clock,
    std::shared_ptr<LLMProvider> nativeOverride, std::shared_ptr<LLMProvider> compatOverride)
    : m_providerId(std::move(providerId))
    , m_baseURL(std::move(baseURL))
    , m_numCtx(numCtx)
    , m_keepAlive(std::move(keepAlive))
    , m_session(session)
    , m_runtime(std::move(runtime))
    , m_clock(clock)
    , m_nativeOverride(std::move(nativeOverride))
    , m_compatOverride(std::move(compatOverride))
{
}

LLMCompletionOptions AutoLocalHTTPProvider::compatOptions(LLMCompletionOptions options)
{
    options.stopSequences.clear();
    options.chatPrefill.reset();
    return options;
}

std::shared_ptr<LLMProvider> AutoLocalHTTPProvider::native() const
{
    if (m_nativeOverride)
        return m_nativeOverride;
    return std::make_shared<OllamaNativeClient>(
        QStringLiteral("ollama-native"), m_baseURL, m_numCtx, m_keepAlive, m_session, m_runtime, m_clock);
}

std::shared_ptr<LLMProvider> AutoLocalHTTPProvider::compat() const
{
    if (m_compatOverride)
        return m_compatOverride;
    return std::make_shared<OpenAICompatibleClient>(
        QStringLiteral("local-http"), m_baseURL, std::nullopt, false, m_session, m_clock);
}

QCoro::Task<LLMResult> AutoLocalHTTPProvider::complete(
    QList<LLMChatMessage> messages, LLMCompletionOptions options, CancellationToken cancellation)
{
    Call call = [messages, cancellation](LLMProvider& side, LLMCompletionOptions sideOptions) {
        return side.complete(messages, std::move(sideOptions), cancellation);
    };
    auto routing = route(std::move(options), std::move(call));
    co_return co_await std::move(routing);
}

QCoro::Task<LLMResult> AutoLocalHTTPProvider::completeStream(QList<LLMChatMessage> messages,
    LLMCompletionOptions options, LLMDeltaCallback onDelta, CancellationToken cancellation)
{
    Call call = [messages, onDelta, cancellation](LLMProvider& side, LLMCompletionOptions sideOptions) {
        return side.completeStream(messages, std::move(sideOptions), onDelta, cancellation);
    };
    auto routing = route(std::move(options), std::move(call));
    co_return co_await std::move(routing);
}

QCoro::Task<bool> AutoLocalHTTPProvider::tagsRefused()
{
    HttpRequest request;
    request.url = OllamaNativeClient::endpointURL(m_baseURL, "tags");
    request.idleTimeout = std::chrono::seconds(5);
    request.proxy = llmhttp::proxyFor(request.url);
    auto sending = m_session.send(std::move(request));
    const auto answer = co_await std::move(sending);
    co_return answer && !answer->head.isSuccess();
}

QCoro::Task<LLMResult> AutoLocalHTTPProvider::route(LLMCompletionOptions options, Call call)
{
    const QString key = OllamaNativeClient::rootURL(m_baseURL).toString(QUrl::FullyEncoded);
    const auto kind = LocalEndpointProbeCache::resolved(key);
    if (kind == StructureLocalEndpointKind::ollama) {
        const auto side = native();
        auto calling = call(*side, std::move(options));
        co_return co_await std::move(calling);
    }
    if (kind) {
        const auto side = compat();
        auto calling = call(*side, compatOptions(std::move(options)));
        co_return co_await std::move(calling);
    }

    const auto ollama = native();
    auto probing = call(*ollama, options);
    LLMResult first = co_await std::move(probing);
    if (first) {
        LocalEndpointProbeCache::store(StructureLocalEndpointKind::ollama, key);
        co_return first;
    }
    const StructureError& failure = first.error();
    // A success answer without a chat message (LM Studio answers an unknown
    // path with 200 and a JSON error) is no Ollama either.
    bool notOllama = (failure.kind == StructureError::Kind::http && (failure.status == 400 || failure.status == 404))
        || failure.kind == StructureError::Kind::malformedResponse;
    // An OpenAI-compatible server's generic 404 reads like a missing model;
    // a server that has no Ollama model list either is not Ollama.
    if (!notOllama && failure.kind == StructureError::Kind::modelMissing) {
        auto checking = tagsRefused();
        notOllama = co_await std::move(checking);
    }
    if (!notOllama)
        co_return first;
    const auto side = compat();
    auto falling = call(*side, compatOptions(std::move(options)));
    LLMResult second = co_await std::move(falling);
    if (second)
        LocalEndpointProbeCache::store(StructureLocalEndpointKind::openaiCompat, key);
    co_return second;
}

} // namespace velmora
