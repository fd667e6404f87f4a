#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

class GateFileManager;
class HttpClient;

// What went wrong in a Qwen model download.
enum class QwenModelDownloadReason {
    network,
    diskFull,
    permission,
    authorization,
    repository,
    certificate,
    integrity,
    unknown,
};
QString rawValue(QwenModelDownloadReason reason);
std::optional<QwenModelDownloadReason> qwenModelDownloadReasonFromRawValue(const QString& text);

// A failed Qwen model download, from the hub tool or the ModelScope route.
struct QwenModelDownloadFailure {
    // The hub tool's exit status; 1 for the ModelScope route.
    int exitCode = 1;
    QwenModelDownloadReason reason = QwenModelDownloadReason::unknown;
    // The network layer's code, only from the ModelScope route.
    std::optional<int> transportCode;

    bool operator==(const QwenModelDownloadFailure&) const = default;

    // Only the reason decides the text.
    QString localizedMessage(AppLanguage language) const;
};

QString errorDomain(const QwenModelDownloadFailure& failure);
int errorCode(const QwenModelDownloadFailure& failure);
QString errorMessage(const QwenModelDownloadFailure& failure, AppLanguage language);

// Downloads one Qwen model repository into its model folder with the hub's
// command-line tool of the managed runtime, retrying once from the public
// mirror (the ModelScope route, no tool) when the public hub cannot be
// reached. Stateless; awaited on a thread that runs an event loop.
class QwenModelDownload {
public:
    using Reason = QwenModelDownloadReason;
    using Failure = QwenModelDownloadFailure;
    using Environment = QMap<QString, QString>;

    static inline const QString kHubBaseURL = QStringLiteral("https://huggingface.co");
    // The mirror, which the ModelScope route serves; its requests start here too.
    static inline const QString kMirrorBaseURL = QStringLiteral("https://www.modelscope.cn");
    static constexpr qsizetype kStandardErrorTailLimit = 65'536;

    // Lower-cased substrings, first rule wins; never `integrity`.
    static Reason classify(const QString& text);

    // Adds the system proxy to a child's environment (the application binds
    // it); gets the environment being built and our own environment.
    using ProxyApplier = std::function<Environment(Environment environment, const Environment& inherited)>;
    // One download attempt with exactly this environment.
    using Attempt = std::function<QCoro::Task<Result<void>>(
        QString binary, QStringList arguments, Environment environment, CancellationToken token)>;

    // The tool's environment: ours with the proxy, the endpoint, telemetry
    // and implicit tokens off, the XET transfer off unless we set it, and no
    // access token.
    static Environment environment(
        const Environment& inherited, const QString& endpoint, const ProxyApplier& applyProxy);

    // The download with its one mirror retry after a network failure on the
    // public hub, each try made by `attempt`. Fails with a Failure, the
    // launch error, an error of the mirror route, or Error::cancelled().
    static QCoro::Task<Result<void>> run(QString binary, QStringList arguments, Environment inherited,
        ProxyApplier applyProxy, CancellationToken token, Attempt attempt);

    // One attempt: the ModelScope route when the endpoint is the mirror,
    // else the tool as a child with exactly `environment`, standard output
    // discarded and the last 64 KiB of standard error kept for classifying.
    // The child and the mirror route's waits run on `clock`; the mirror
    // route removes its leftovers through the deletion gate over `files`
    // and sends its requests through `http`.
    static QCoro::Task<Result<void>> execute(QString binary, QStringList arguments, Environment environment,
        Clock& clock, GateFileManager& files, HttpClient& http, CancellationToken token);
    // execute() on `clock`, `files` and `http`, which must outlive the attempts.
    static Attempt standardAttempt(Clock& clock, GateFileManager& files, HttpClient& http);
};

} // namespace velmora
