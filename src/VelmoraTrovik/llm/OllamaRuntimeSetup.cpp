/*
 * Brings a local daemon to the point where it answers: ensureReady probes it, finds a command-line
 * tool or has one installed, starts the daemon and polls until it replies. installManagedRuntime
 * does the installing on top of downloadArchive, which fetches the pinned archive in up to eight
 * attempts and accepts it only when its SHA-256 matches. The partial file on disk links attempts
 * and launches: its size decides where the next request begins. Cancellation is tested between
 * steps and ends the call with a cancelled error.
 */
#include "VelmoraTrovik/llm/OllamaRuntimeSetup.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/llm/LocalHTTPEndpointPolicy.h"
#include "VelmoraTrovik/llm/OllamaDaemonApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <unistd.h>

namespace velmora {

using namespace std::chrono_literals;

namespace {

constexpr int kAttempts = 8;
constexpr qsizetype kWriteBlock = 262'144;
constexpr qint64 kProgressStep = 8'000'000;

// A failed hash gives nullopt, which equals no digest, so the comparisons below come out false
// without a case of their own.
std::optional<QString> digestOf(const QString& path)
{
    const auto digest = Sha256::fileHexDigest(path);
    return digest ? std::optional<QString>(*digest) : std::nullopt;
}

// The partial archive of an earlier attempt, so a later launch resumes it.
QString archivePath(const QString& root)
{
    // The leading dot makes these files hidden, so without QDir::Hidden an earlier download would
    // go unseen and a new one would start from zero.
    const QStringList found
        = QDir(root).entryList({ QStringLiteral(".download-*.tgz") }, QDir::Files | QDir::Hidden);
    for (const QString& name : found) {
        // The prefix has 10 characters and the suffix 4, so a name of 50 leaves the 36 of a UUID.
        // Anything else in the middle gives a null UUID and the file is passed over.
        if (!QUuid::fromString(name.mid(10, name.size() - 14)).isNull())
            return root + QLatin1Char('/') + name;
    }
    return root + QStringLiteral("/.download-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".tgz");
}

void requireComplete(const OllamaRuntimeSetup::Environment& env)
{
    if (!env.http || !env.clock)
        qFatal("OllamaRuntimeSetup: the environment lacks http or clock");
}

void report(const OllamaRuntimeSetup::StatusCallback& onStatus, const QString& text)
{
    if (onStatus)
        onStatus(text);
}

} // namespace

QCoro::Task<std::expected<void, OllamaBootstrapError>> OllamaRuntimeSetup::downloadArchive(Environment env,
    OllamaManagedRuntime::Pin pin, QString archive, StatusCallback onStatus, CancellationToken cancel)
{
    requireComplete(env);
    const QString root = QFileInfo(archive).path();
    // An archive completed by an earlier run needs no request. Only the pin's side is lower-cased,
    // so the comparison relies on digestOf yielding lower case.
    if (digestOf(archive) == pin.sha256.toLower())
        co_return {};
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (cancel.isCancelled())
            co_return std::unexpected(OllamaBootstrapError::cancelled());
        qint64 offset = QFileInfo(archive).exists() ? QFileInfo(archive).size() : 0;
        // A file longer than the pinned size cannot be the beginning of the archive. One of
        // exactly that size with a wrong digest is kept for now: its range starts behind the last
        // byte, which a server that honours ranges answers with 416, handled below.
        if (offset > pin.size) {
            env.install.cleanup(archive, root);
            offset = 0;
        }
        HttpRequest request;
        request.url = QUrl(pin.url);
        request.idleTimeout = 300s;
        request.redirects = HttpRedirects::noLessSafe;
        if (offset > 0)
            request.headers = { { "Range", "bytes=" + QByteArray::number(offset) + "-" } };
        std::unique_ptr<HttpStream> stream = env.http->open(std::move(request), cancel);
        std::optional<OllamaBootstrapError> failure;
        bool restartAtOnce = false;
        auto headRead = stream->head();
        const auto head = co_await std::move(headRead);
        if (!head) {
            if (head.error().kind == HttpErrorKind::cancelled)
                co_return std::unexpected(OllamaBootstrapError::cancelled());
            failure = OllamaBootstrapError::downloadFailed(head.error().description);
        } else if (head->status == 416) {
            // The bytes on disk are not a prefix the server can continue:
            // start over instead of failing the same way on every attempt.
            env.install.cleanup(archive, root);
            failure = OllamaBootstrapError::downloadFailed(QStringLiteral("HTTP 416"));
        } else if (!head->isSuccess()) {
            failure = OllamaBootstrapError::downloadFailed(
                QStringLiteral("HTTP ") + QString::number(head->status));
        } else {
            QFile file(archive);
            // Only a 206 means that the server honoured the range. With a 200 the body starts at
            // byte 0, and appending it to the old part would corrupt the file, so the file is
            // truncated instead.
            const bool resume = offset > 0 && head->status == 206;
            if (!file.open(resume ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
                failure = OllamaBootstrapError::downloadFailed(file.errorString());
            } else {
                qint64 written = resume ? offset : 0;
                qint64 lastMB = -1;
                QByteArray buffer;
                buffer.reserve(kWriteBlock);
                bool ended = false;
                while (!failure && !ended) {
                    auto reading = stream->read();
                    const auto part = co_await std::move(reading);
                    if (!part) {
                        if (part.error().kind == HttpErrorKind::cancelled)
                            co_return std::unexpected(OllamaBootstrapError::cancelled());
                        // Blocks already written stay on disk and the next attempt continues
                        // behind them; the buffered rest, at most 262,143 bytes, is discarded and
                        // fetched again.
                        failure = OllamaBootstrapError::downloadFailed(part.error().description);
                        break;
                    }
                    if (part->isEnd()) {
                        ended = true;
                        break;
                    }
                    buffer += part->bytes;
                    while (buffer.size() >= kWriteBlock) {
                        const QByteArray block = buffer.left(kWriteBlock);
                        buffer.remove(0, kWriteBlock);
                        if (file.write(block) != block.size()) {
                            failure = OllamaBootstrapError::downloadFailed(file.errorString());
                            break;
                        }
                        written += block.size();
                        // Reports when written enters another step of 8 MB. lastMB starts at -1,
                        // and -1 / 8 is 0, so a fresh download is silent at first; after 31 blocks
                        // written is 8,126,464, 1 differs from 0, and 8 is reported. The next
                        // report comes after 62 blocks, with 16.
                        if (written / kProgressStep != lastMB / 8) {
                            lastMB = written / 1'000'000;
                            report(onStatus, LanguageModelTexts::runtimeDownloadProgress(lastMB));
                        }
                    }
                }
                if (!failure) {
                    // The tail shorter than a block is written last. flush() must come before
                    // fsync(), because fsync() does not reach bytes still in QFile's own buffer.
                    if (file.write(buffer) != buffer.size() || !file.flush() || ::fsync(file.handle()) != 0)
                        failure = OllamaBootstrapError::downloadFailed(file.errorString());
                }
                file.close();
                if (!failure) {
                    if (digestOf(archive) == pin.sha256.toLower())
                        co_return {};
                    // A wrong digest does not tell which bytes are bad, so the next attempt begins
                    // at zero. It follows without a pause but still counts as one of the eight.
                    env.install.cleanup(archive, root);
                    if (attempt == kAttempts)
                        co_return std::unexpected(OllamaBootstrapError::checksumMismatch());
                    restartAtOnce = true;
                }
            }
        }
        if (restartAtOnce)
            continue;
        report(onStatus, LanguageModelTexts::runtimeDownloadRetrying(attempt));
        // The pause is 500, 1000, 1500, then 2000 ms from the fourth attempt on. A false answer
        // from sleepFor is taken as a cancel.
        auto pause = sleepFor(*env.clock, std::chrono::milliseconds(500 * std::min(attempt, 4)), cancel);
        if (!(co_await std::move(pause)))
            co_return std::unexpected(OllamaBootstrapError::cancelled());
        // failure is set on each path that gets here; the one case without it, a wrong digest, has
        // already returned or continued.
        if (attempt == kAttempts)
            co_return std::unexpected(*failure);
    }
    co_return std::unexpected(OllamaBootstrapError::downloadFailed(QStringLiteral("no attempt left")));
}

QCoro::Task<std::expected<QString, OllamaBootstrapError>> OllamaRuntimeSetup::installManagedRuntime(
    Environment env, StatusCallback onStatus, CancellationToken cancel)
{
    requireComplete(env);
    // Looked up before the pin, so a machine without a complete pin can still use a runtime that
    // is already there.
    if (std::optional<QString> cli = OllamaManagedRuntime::resolveManagedCLIPath(env.dataFolder))
        co_return *cli;
    if (!env.pin || !env.pin->isComplete()) {
        TROVLOG_INFO(Trovlog::general, "Ollama runtime: no complete pin for this machine");
        co_return std::unexpected(OllamaBootstrapError::unsupportedOS());
    }
    const QString root = OllamaManagedRuntime::runtimeRoot(env.dataFolder);
    if (!QDir().mkpath(root))
        co_return std::unexpected(
            OllamaBootstrapError::installFailed(QStringLiteral("cannot create ") + root));
    const QString archive = archivePath(root);
    auto download = downloadArchive(env, *env.pin, archive, onStatus, cancel);
    if (auto downloaded = co_await std::move(download); !downloaded)
        co_return std::unexpected(downloaded.error());
    // downloadArchive returns before testing the token when the archive was already complete, so a
    // cancel is tested again before the unpacking.
    if (cancel.isCancelled())
        co_return std::unexpected(OllamaBootstrapError::cancelled());
    report(onStatus, LanguageModelTexts::runtimeVerifyingAndInstalling());
    // The work holds its own copies of what it needs, and the interface language is read here,
    // before the work is handed to runBlocking.
    auto work
        = [archive, root, digest = env.pin->sha256, ops = env.install, language = env.interfaceLanguage()] {
              return OllamaManagedRuntime::installArchiveAtomically(
                  archive, root, OllamaManagedRuntime::kVersion, digest, ops, language);
          };
    const std::expected<QString, OllamaBootstrapError> installed = co_await runBlocking(std::move(work));
    if (!installed)
        co_return installed;
    // Reached only after a successful install. An archive that remains after a failed one can be
    // found again by archivePath, and a matching digest then saves the download.
    env.install.cleanup(archive, root);
    // The work gets no token, so a cancel during the install is reported only now; the finished
    // install is not undone.
    if (cancel.isCancelled())
        co_return std::unexpected(OllamaBootstrapError::cancelled());
    co_return installed;
}

QCoro::Task<std::expected<void, QString>> OllamaRuntimeSetup::ensureReady(
    std::optional<QString> baseURL, Environment env, StatusCallback onStatus, CancellationToken cancel)
{
    requireComplete(env);
    // Comes before the first probe, so a base URL that the policy rejects leads to no request,
    // download or start.
    if (const auto checked = LocalHTTPEndpointPolicy::requireLoopbackBaseURLString(baseURL); !checked)
        co_return std::unexpected(errorMessage(checked.error(), env.interfaceLanguage()));
    // Keeps the language function rather than its result, so a switch of language during a long
    // download shows in the error text.
    const auto failed = [language = env.interfaceLanguage](const OllamaBootstrapError& error) {
        return std::unexpected(error.localizedDescription(language()));
    };
    if (cancel.isCancelled())
        co_return failed(OllamaBootstrapError::cancelled());
    auto firstProbe = OllamaDaemonApi::isDaemonReachable(*env.http, baseURL, 1500ms);
    if (co_await std::move(firstProbe)) {
        report(onStatus, LanguageModelTexts::ollamaReady());
        co_return {};
    }
    // The order is a system tool, then a managed one, then a download, which runs only when both
    // lookups come back empty.
    std::optional<QString> cli = OllamaBootstrap::resolveSystemCLIPath(env.search);
    if (!cli)
        cli = OllamaManagedRuntime::resolveManagedCLIPath(env.dataFolder);
    if (!cli) {
        report(onStatus, LanguageModelTexts::runtimeDownloadingManaged());
        auto install = installManagedRuntime(env, onStatus, cancel);
        const std::expected<QString, OllamaBootstrapError> installed = co_await std::move(install);
        if (!installed)
            co_return failed(installed.error());
        cli = *installed;
    }
    if (cancel.isCancelled())
        co_return failed(OllamaBootstrapError::cancelled());
    report(onStatus, LanguageModelTexts::ollamaStarting());
    if (const auto started = OllamaBootstrap::startDaemon(*cli, baseURL, *env.clock, env.interfaceLanguage());
        !started)
        co_return failed(started.error());
    report(onStatus, LanguageModelTexts::ollamaWaitingForService());
    // Forty rounds with 500 ms after each failed probe: about 20 seconds when the probes fail at
    // once, about 60 when each takes its full second.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (cancel.isCancelled())
            co_return failed(OllamaBootstrapError::cancelled());
        auto probe = OllamaDaemonApi::isDaemonReachable(*env.http, baseURL, 1s);
        if (co_await std::move(probe)) {
            report(onStatus, LanguageModelTexts::ollamaReady());
            co_return {};
        }
        auto pause = sleepFor(*env.clock, 500ms, cancel);
        if (!(co_await std::move(pause)))
            co_return failed(OllamaBootstrapError::cancelled());
    }
    co_return failed(OllamaBootstrapError::stillUnreachable());
}

} // namespace velmora
