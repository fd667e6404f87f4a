/*
 * Runs a Qwen model download as one or two attempts and reduces a tool failure to one of a few
 * reasons. run() prepares the environment and passes it to an attempt function; standardAttempt()
 * makes that function from execute(), which picks the hub tool or the ModelScope route by the
 * HF_ENDPOINT value it finds there. The endpoint is thus both a setting for the tool and the
 * switch between the routes. The reason classify() reads from the tool's error output comes back
 * to run(), where it decides about the mirror retry.
 */
#include "VelmoraTrovik/engines/qwen/QwenModelDownload.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/engines/EngineTexts.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"
#include "VelmoraTrovik/engines/qwen/QwenModelScopeDownload.h"

namespace velmora {

namespace {

using Reason = QwenModelDownloadReason;

// The reverse lookup below walks this list, so a reason missing here could still be written by
// rawValue() but no longer read back.
constexpr std::array kReasons { Reason::network, Reason::diskFull, Reason::permission, Reason::authorization,
    Reason::repository, Reason::certificate, Reason::integrity, Reason::unknown };

QString stripSlashes(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

QString rawValue(QwenModelDownloadReason reason)
{
    switch (reason) {
    case Reason::network:
        return QStringLiteral("network");
    case Reason::diskFull:
        return QStringLiteral("diskFull");
    case Reason::permission:
        return QStringLiteral("permission");
    case Reason::authorization:
        return QStringLiteral("authorization");
    case Reason::repository:
        return QStringLiteral("repository");
    case Reason::certificate:
        return QStringLiteral("certificate");
    case Reason::integrity:
        return QStringLiteral("integrity");
    case Reason::unknown:
        return QStringLiteral("unknown");
    }
    // Reached just for a value outside the enumeration. The switch has no default, so compilers
    // can warn when a new reason lacks a case.
    return {};
}

std::optional<QwenModelDownloadReason> qwenModelDownloadReasonFromRawValue(const QString& text)
{
    // Comparing against rawValue() keeps one spelling for both directions. The match is exact and
    // case-sensitive: "diskFull" is found, "diskfull" gives nullopt.
    for (const Reason reason : kReasons) {
        if (rawValue(reason) == text)
            return reason;
    }
    return std::nullopt;
}

QString QwenModelDownloadFailure::localizedMessage(AppLanguage language) const
{
    switch (reason) {
    case Reason::network:
        return EngineTexts::qwenModelConnectionFailed(language);
    case Reason::diskFull:
        return EngineTexts::qwenModelDiskFull(language);
    case Reason::permission:
        return EngineTexts::qwenModelWriteRefused(language);
    case Reason::integrity:
        return EngineTexts::modelVerificationFailedDownloadAgain(language);
    // These four share the general "unfinished" text; they stay distinct in `reason` and in the
    // log.
    case Reason::authorization:
    case Reason::repository:
    case Reason::certificate:
    case Reason::unknown:
        break;
    }
    return EngineTexts::qwenModelDownloadUnfinished(language);
}

QString errorDomain(const QwenModelDownloadFailure&)
{
    return QStringLiteral("Velmora.QwenModelDownload");
}

int errorCode(const QwenModelDownloadFailure& failure)
{
    return failure.exitCode;
}

QString errorMessage(const QwenModelDownloadFailure& failure, AppLanguage language)
{
    return failure.localizedMessage(language);
}

QwenModelDownloadReason QwenModelDownload::classify(const QString& text)
{
    // The needles are written in lower case, so the text has to be lowered once before the
    // searches.
    const QString lower = text.toLower();
    const auto has = [&lower](const char* needle) { return lower.contains(QLatin1String(needle)); };
    struct Rule {
        const char* needle;
        Reason reason;
    };
    // Local and permanent causes are tested before the network needles, because one error output
    // can hold both. A "ConnectionError" that also mentions "CERTIFICATE_VERIFY_FAILED" becomes
    // `certificate`, and so run() does not retry it on the mirror.
    static constexpr Rule rules[] {
        { "no space left on device", Reason::diskFull },
        { "disk quota exceeded", Reason::diskFull },
        { "permission denied", Reason::permission },
        { "read-only file system", Reason::permission },
        { "certificate_verify_failed", Reason::certificate },
        { "certificate verify failed", Reason::certificate },
        { "401 client error", Reason::authorization },
        { "403 client error", Reason::authorization },
        { "gatedrepoerror", Reason::authorization },
        { "404 client error", Reason::repository },
        { "repositorynotfounderror", Reason::repository },
        { "revisionnotfounderror", Reason::repository },
    };
    for (const Rule& rule : rules) {
        if (has(rule.needle))
            return rule.reason;
    }
    // "localentrynotfounderror" contains "entrynotfounderror". The hub library raises the local
    // variant when it has no cached file and could not fetch one, often for lack of a connection,
    // so such text goes on to the network needles instead of counting as a repository fault.
    if (has("entrynotfounderror") && !has("localentrynotfounderror"))
        return Reason::repository;
    static constexpr const char* network[] { "connecterror", "connecttimeout", "readtimeout",
        "connectionerror", "connection reset", "connection refused", "connection aborted", "timed out",
        "name resolution", "nodename nor servname", "network is unreachable", "remoteprotocolerror",
        "502 bad gateway", "503 service unavailable", "504 gateway timeout" };
    for (const char* needle : network) {
        if (has(needle))
            return Reason::network;
    }
    return Reason::unknown;
}

QwenModelDownload::Environment QwenModelDownload::environment(
    const Environment& inherited, const QString& endpoint, const ProxyApplier& applyProxy)
{
    // The proxy goes in first, so the settings below win over whatever the applier returns. An
    // empty applier leaves a plain copy of our environment.
    Environment result = applyProxy ? applyProxy(inherited, inherited) : inherited;
    result.insert(QStringLiteral("HF_ENDPOINT"), endpoint);
    result.insert(QStringLiteral("HF_HUB_DISABLE_TELEMETRY"), QStringLiteral("1"));
    // The test looks at our own environment, not at `result`, so a value the user set, even "0",
    // is not replaced here.
    if (!inherited.contains(QStringLiteral("HF_HUB_DISABLE_XET")))
        result.insert(QStringLiteral("HF_HUB_DISABLE_XET"), QStringLiteral("1"));
    result.insert(QStringLiteral("HF_HUB_DISABLE_IMPLICIT_TOKEN"), QStringLiteral("1"));
    result.remove(QStringLiteral("HF_TOKEN"));
    result.remove(QStringLiteral("HUGGING_FACE_HUB_TOKEN"));
    return result;
}

QCoro::Task<Result<void>> QwenModelDownload::run(QString binary, QStringList arguments, Environment inherited,
    ProxyApplier applyProxy, CancellationToken token, Attempt attempt)
{
    QString endpoint = inherited.value(QStringLiteral("HF_ENDPOINT")).trimmed();
    if (endpoint.isEmpty())
        endpoint = kHubBaseURL;
    const bool defaultEndpoint = stripSlashes(endpoint) == kHubBaseURL;

    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    QCoro::Task<Result<void>> first
        = attempt(binary, arguments, environment(inherited, endpoint, applyProxy), token);
    Result<void> result = co_await std::move(first);
    // Cancellation outranks the outcome, even a success that arrived at the same moment.
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    if (result)
        co_return result;
    // The retry needs all three conditions: the public hub, an error that is a Failure, and the
    // network reason. A launch error is no Failure and is returned unchanged, as is a full disk; a
    // custom endpoint is never swapped for the mirror.
    const Failure* failure = result.error().as<Failure>();
    if (!defaultEndpoint || !failure || failure->reason != Reason::network)
        co_return result;

    TROVLOG_INFO(Trovlog::general, "Qwen model download: network failure; retrying public mirror once");
    // The environment is built anew from `inherited`, with the mirror as endpoint. execute()
    // recognizes that value and takes the ModelScope route.
    QCoro::Task<Result<void>> second
        = attempt(binary, arguments, environment(inherited, kMirrorBaseURL, applyProxy), token);
    Result<void> retried = co_await std::move(second);
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    // The second result stands as it is; the first network failure is no longer reported.
    co_return retried;
}

QwenModelDownload::Attempt QwenModelDownload::standardAttempt(
    Clock& clock, GateFileManager& files, HttpClient& http)
{
    // The closure is not a coroutine itself. It forwards its arguments to execute(), whose frame
    // then owns them, so a started attempt does not depend on the closure staying alive.
    return [&clock, &files, &http](
               QString program, QStringList list, Environment environment, CancellationToken cancel) {
        return execute(std::move(program), std::move(list), std::move(environment), clock, files, http,
            std::move(cancel));
    };
}

QCoro::Task<Result<void>> QwenModelDownload::execute(QString binary, QStringList arguments,
    Environment environment, Clock& clock, GateFileManager& files, HttpClient& http, CancellationToken token)
{
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    if (environment.value(QStringLiteral("HF_ENDPOINT")) == kMirrorBaseURL) {
        QCoro::Task<Result<void>> mirrored = QwenModelScopeDownload::run(
            arguments, QwenModelScopeDownload::Operations::standard(clock, files, http), token);
        co_return co_await std::move(mirrored);
    }
    QCoro::Task<Result<QwenManagedRuntime::ChildExit>> running
        = QwenManagedRuntime::runChild(binary, arguments, std::move(environment), clock, token);
    const Result<QwenManagedRuntime::ChildExit> exit = co_await std::move(running);
    // Checked before the exit is read, so a child that ended during cancellation is not logged or
    // classified as a failed download.
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    if (!exit)
        co_return std::unexpected(exit.error());
    if (exit->status == 0)
        co_return {};
    // The kept tail may begin in the middle of a character. fromUtf8() puts replacement characters
    // there, which does not disturb the plain ASCII needles.
    const Reason reason = classify(QString::fromUtf8(exit->standardErrorTail));
    TROVLOG_ERROR(Trovlog::general, "Qwen model download: source=%{public}s exit=%d reason=%{public}s",
        "primary-or-custom", exit->status, qUtf8Printable(rawValue(reason)));
    co_return std::unexpected(Error(Failure { exit->status, reason, std::nullopt }));
}

} // namespace velmora
