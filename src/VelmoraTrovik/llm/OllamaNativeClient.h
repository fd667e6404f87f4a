#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/llm/LLMProvider.h"
#include "VelmoraTrovik/llm/OllamaRuntimeOperations.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUrl>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace velmora {

class HttpClient;
struct HttpRequest;

// The installed model name chosen for a requested one, per root URL, name and
// session; lives 30 minutes, in memory only.
class OllamaInstalledModelResolutionCache {
public:
    // `now` and `expiresAt` in seconds on the wall clock.
    std::optional<QString> value(const QString& key, double now);
    void removeValue(const QString& key);
    void store(const QString& model, const QString& key, double expiresAt);

private:
    struct Entry {
        QString model;
        double expiresAt = 0;
    };
    std::mutex m_mutex;
    std::map<QString, Entry> m_entries;
};

// The provider that talks to an Ollama daemon through its native API. A call
// retries 502/503/504 and connection failures with growing waits, wakes a
// stopped local daemon once, and re-resolves a model name the daemon does not
// know once; a streamed call does none of this after text has been shown.
//
// The session and clock must outlive every call. Calls may run at once.
class OllamaNativeClient final : public LLMProvider {
public:
    static inline const std::set<int> transientHTTPRetryStatuses { 429, 502, 503, 504 };

    OllamaNativeClient(QString providerId, QUrl baseURL, qint64 numCtx, QString keepAlive,
        HttpClient& session, OllamaRuntimeOperations runtime, Clock& clock);

    QString providerId() const override { return m_providerId; }
    using LLMProvider::complete;
    using LLMProvider::completeStream;
    QCoro::Task<LLMResult> complete(
        QList<LLMChatMessage> messages, LLMCompletionOptions options, CancellationToken cancellation) override;
    QCoro::Task<LLMResult> completeStream(QList<LLMChatMessage> messages, LLMCompletionOptions options,
        LLMDeltaCallback onDelta, CancellationToken cancellation) override;

    static QUrl rootURL(const QUrl& baseURL);
    static QUrl endpointURL(const QUrl& baseURL, const char* name); // root + "api/<name>"
    static bool looksLikeModelNotFound(int statusCode, const QString& body);
    // The failure of an error answer that is no missing model.
    static StructureError daemonError(int status, const QByteArray& body);
    static LLMProviderMetrics metrics(const QJsonObject& object);
    // The api/chat body; "stream" as asked.
    QJsonObject chatBody(const QList<LLMChatMessage>& messages, const LLMCompletionOptions& options,
        const QString& model, bool stream) const;

    // Daemon queries; none of them fails.
    struct ResidentModel {
        QString name;
        std::optional<QDateTime> expiresAt;
        bool operator==(const ResidentModel&) const = default;
    };
    static QCoro::Task<std::optional<std::vector<ResidentModel>>> residentModels(
        QUrl baseURL, double timeout, HttpClient& session);
    static QCoro::Task<std::optional<quint64>> modelDiskSize(
        QUrl baseURL, QString model, double timeout, HttpClient& session);
    static QCoro::Task<bool> unloadModel(QUrl baseURL, QString model, double timeout, HttpClient& session);

    // Idle budget of a streamed call and its two watchdog limits, in seconds.
    struct StreamLimits {
        double budget;
        double firstByte;
        double interByte;
    };
    static StreamLimits streamLimits(double timeout);

private:
    struct Resolution {
        QString model;
        QString cacheKey;
    };

    QCoro::Task<LLMResult> completeCall(QList<LLMChatMessage> messages, LLMCompletionOptions options,
        bool allowCachedModelRefresh, CancellationToken cancellation);
    QCoro::Task<LLMResult> streamCall(QList<LLMChatMessage> messages, LLMCompletionOptions options,
        LLMDeltaCallback onDelta, bool allowCachedModelRefresh, CancellationToken cancellation);
    // A failed attempt; a transport failure while opening may still wake the
    // daemon or be retried.
    struct AttemptFailure {
        StructureError error;
        bool whileOpening = false;
        bool connectionFailure = false;
        std::optional<std::chrono::milliseconds> retryAfter = std::nullopt; // the error answer's Retry-After
    };
    using AttemptResult = std::expected<LLMCompletion, AttemptFailure>;
    QCoro::Task<AttemptResult> performStreamOnce(HttpRequest request, QString model, StreamLimits limits,
        std::shared_ptr<LLMStreamEmissionFlag> emission, LLMDeltaCallback onDelta,
        CancellationToken cancellation);

    QString cacheKey(const QString& preferred) const;
    Resolution resolveInstalledModel(const QString& preferred) const;
    QCoro::Task<std::optional<Resolution>> refreshInstalledModel(QString preferred);
    QCoro::Task<QStringList> fetchInstalledModelNames();
    QCoro::Task<bool> wake();
    bool namesMatch(const QString& installed, const QString& requested) const;

    QString m_providerId;
    QUrl m_baseURL;
    qint64 m_numCtx;
    QString m_keepAlive;
    HttpClient& m_session;
    OllamaRuntimeOperations m_runtime;
    Clock& m_clock;
    // The client's own resolutions when the runtime names no shared cache.
    std::unique_ptr<OllamaInstalledModelResolutionCache> m_ownResolutions;
    OllamaInstalledModelResolutionCache& m_resolutions;
};

} // namespace velmora
