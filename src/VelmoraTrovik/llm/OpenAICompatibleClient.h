#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/llm/LLMProvider.h"

#include <QJsonObject>
#include <QUrl>

#include <chrono>
#include <optional>

class QJsonDocument;

namespace velmora {

class HttpClient;
struct HttpRequest;

// The provider for endpoints that speak the OpenAI chat-completions protocol:
// a cloud endpoint with the user's key, or a loopback server without one. A
// request that carries the key follows only same-origin redirects, and every
// provider error text is masked before it leaves the client.
//
// The session and clock must outlive every call. Calls may run at once.
class OpenAICompatibleClient final : public LLMProvider {
public:
    // The two cloud hosts that name the token limit "max_completion_tokens"
    // and take the reasoning switch.
    static inline const QString kKimiHost = QStringLiteral("api.kimi.com");
    static inline const QString kMoonshotHost = QStringLiteral("api.moonshot.cn");

    OpenAICompatibleClient(QString providerId, QUrl baseURL, std::optional<QString> apiKey,
        bool conservativeCompatibility, HttpClient& session, Clock& clock);

    QString providerId() const override { return m_providerId; }
    using LLMProvider::complete;
    using LLMProvider::completeStream;
    QCoro::Task<LLMResult> complete(
        QList<LLMChatMessage> messages, LLMCompletionOptions options, CancellationToken cancellation) override;
    QCoro::Task<LLMResult> completeStream(QList<LLMChatMessage> messages, LLMCompletionOptions options,
        LLMDeltaCallback onDelta, CancellationToken cancellation) override;
    QCoro::Task<LLMResult> completeStream(QList<LLMChatMessage> messages, LLMCompletionOptions options,
        LLMDeltaCallback onDelta, LLMActivityCallback onActivity, CancellationToken cancellation) override;

    static QUrl chatCompletionsURL(const QUrl& baseURL);
    static QString completionLimitKey(const QUrl& baseURL);
    static bool shouldDisableThinking(const QUrl& baseURL);
    static QJsonObject requestBody(const QList<LLMChatMessage>& messages, const LLMCompletionOptions& options,
        bool conservativeCompatibility, const QString& completionLimitKey, bool disableThinking);
    // The provider's error text in an error body, masked; none when it has none.
    static std::optional<QString> providerErrorMessage(
        const QByteArray& body, const std::optional<QString>& apiKey);
    // Trimmed, credentials masked, at most 500 characters; none when blank.
    static std::optional<QString> sanitizedProviderErrorMessage(
        const QString& text, const std::optional<QString>& apiKey);

    static int attemptCount(const LLMCompletionOptions& options);
    // The completion in a successful answer's body.
    static LLMResult completionOf(const QByteArray& body);
    static LLMResult completionOf(const QJsonDocument& document);

private:
    HttpRequest prepareRequest(
        const QList<LLMChatMessage>& messages, const LLMCompletionOptions& options, bool streamed) const;
    QCoro::Task<LLMResult> performOnce(HttpRequest request, CancellationToken cancellation);
    QCoro::Task<LLMResult> performStreamOnce(HttpRequest request,
        std::shared_ptr<LLMStreamEmissionFlag> emission, LLMDeltaCallback onDelta,
        LLMActivityCallback onActivity, CancellationToken cancellation);
    // A stream parser's failure with this client's key masked in its text.
    StructureError maskedStreamError(StructureError error) const;
    // A server on this machine (its streams keep an idle limit of their own).
    bool isLocal() const { return m_providerId == QLatin1String("local-http"); }

    QString m_providerId;
    QUrl m_baseURL;
    std::optional<QString> m_apiKey; // trimmed; none when blank
    bool m_conservativeCompatibility;
    HttpClient& m_session;
    Clock& m_clock;
    // The Retry-After of the error answer an attempt just returned; the
    // retry loop takes it as soon as the attempt finishes.
    std::optional<std::chrono::milliseconds> m_retryAfter;
};

} // namespace velmora
