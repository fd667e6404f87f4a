/*
 * Downloads one runtime package from a container registry to a destination path, trying again
 * after failures. Each attempt fetches a bearer token, streams the blob into a ".download" file
 * beside the destination, syncs it, and only then renames it into place. Failures travel up as a
 * general Error, and download turns them into a WhisperRuntimeError at the end. Cancellation is
 * checked after each network wait and is never retried. The remaining functions build registry
 * addresses, read the token answer, pick a package variant for a processor and hash files.
 */
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"

#include "VelmoraBase/core/LocalizedText.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrlQuery>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace velmora {

namespace {

const QString kNetworkDomain = QStringLiteral("Velmora.WhisperRuntimeManager.Network");

// One text serves for all languages here, since the descriptions come from the network layer or
// are fixed English.
Error describedError(const QString& domain, int code, const QString& description)
{
    return Error(domain, code, LocalizedText::same(description));
}

// A request that ended without any HTTP answer: the transport's own failure,
// named with the network layer's code and text.
Error transportFailure(const HttpError& failure, const CancellationToken& token)
{
    // The token is consulted as well as the error kind, so a cancelled request that surfaces as
    // some other transport error still counts as cancelled.
    if (token.isCancelled() || failure.kind == HttpErrorKind::cancelled)
        return Error::cancelled();
    return describedError(kNetworkDomain, failure.networkError, failure.description);
}

// Shared by the token and the blob request; the Authorization header is added only by
// fetchPackage, once a token exists.
HttpRequest registryRequest(const QUrl& url, std::chrono::seconds idleTimeout)
{
    HttpRequest request;
    request.url = url;
    request.idleTimeout = idleTimeout;
    // The registry hands blobs over from a storage host of its own.
    request.redirects = HttpRedirects::noLessSafe;
    // Archive bytes must be file bytes: no transparent decompression.
    request.headers.append(qMakePair(QByteArray("Accept-Encoding"), QByteArray("identity")));
    return request;
}

QCoro::Task<std::expected<QString, Error>> fetchToken(HttpClient& http, const BottleAsset& asset,
    const RuntimePackageRegistry& registry, const CancellationToken& token)
{
    // Held whole only up to the client's bound ("The answer is larger than 16 MiB").
    QCoro::Task<std::expected<HttpResponse, HttpError>> sending = http.send(
        registryRequest(asset.tokenUrl(registry), WhisperRuntimeManager::kTokenIdleTimeout), token);
    std::expected<HttpResponse, HttpError> answer = co_await std::move(sending);
    if (!answer)
        co_return std::unexpected(transportFailure(answer.error(), token));
    // A cancel that arrives together with a good answer still wins, so no package request follows
    // it.
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    // Any status outside the success range becomes an authentication failure with text such as
    // "HTTP 403".
    if (!answer->head.isSuccess())
        co_return std::unexpected(WhisperRuntimeError::authenticationFailed(
            QStringLiteral("HTTP ") + QString::number(answer->status())));

    co_return WhisperRuntimeManager::registryToken(answer->body);
}

// Streams the package body into `partial` as it arrives, synced before it
// counts as complete. The client holds at most its unread bound of it, and a
// body past kLargestPackage ends the request as it passes the bound.
QCoro::Task<std::expected<void, Error>> fetchPackage(HttpClient& http, const BottleAsset& asset,
    const RuntimePackageRegistry& registry, const QString& bearer, const QString& partial,
    const CancellationToken& token)
{
    constexpr qint64 kBound = WhisperRuntimeManager::kLargestPackage;
    QFile file(partial);
    // Truncate makes each attempt start from byte zero; bytes left by a failed attempt are
    // dropped, not resumed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return std::unexpected(FileError::make(FileErrorCode::NSFileWriteUnknownError, partial));

    HttpRequest request
        = registryRequest(asset.blobUrl(registry), WhisperRuntimeManager::kPackageIdleTimeout);
    request.headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + bearer.toUtf8()));
    const std::unique_ptr<HttpStream> stream = http.open(std::move(request), token);
    QCoro::Task<std::expected<HttpResponseHead, HttpError>> heading = stream->head();
    const std::expected<HttpResponseHead, HttpError> head = co_await std::move(heading);
    if (!head)
        co_return std::unexpected(transportFailure(head.error(), token));
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    // The body of an error answer is never read, so the stream is aborted and the status reported
    // together with the repository name.
    if (!head->isSuccess()) {
        stream->abort();
        co_return std::unexpected(WhisperRuntimeError::downloadFailed(
            asset.repository + QStringLiteral(" HTTP ") + QString::number(head->status)));
    }
    bool declared = false;
    // A header that is absent or not a number leaves declared false and announced 0. The size is
    // then limited only by counting the bytes as they arrive.
    const qint64 announced = head->header("Content-Length").trimmed().toLongLong(&declared);
    const auto tooLarge = [&] {
        stream->abort();
        const HttpError error = HttpClient::answerTooLarge(kBound);
        return std::unexpected(describedError(kNetworkDomain, error.networkError, error.description));
    };
    // An announced size over the bound is refused before any of the body is read. A size equal to
    // the bound is accepted, here and in the loop below.
    if (declared && announced > kBound)
        co_return tooLarge();

    qint64 received = 0;
    for (;;) {
        QCoro::Task<std::expected<HttpBodyPart, HttpError>> reading = stream->read();
        const std::expected<HttpBodyPart, HttpError> part = co_await std::move(reading);
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        if (!part) {
            // A connection closed before the announced length is a failed
            // transfer, not an archive.
            if (declared && part.error().networkError == int(QNetworkReply::RemoteHostClosedError))
                co_return std::unexpected(
                    describedError(kNetworkDomain, int(QNetworkReply::RemoteHostClosedError),
                        QStringLiteral("The package body ended after %1 of %2 bytes")
                            .arg(received)
                            .arg(announced)));
            co_return std::unexpected(transportFailure(part.error(), token));
        }
        if (part->isEnd())
            break;
        // Counted before writing, so the part that crosses the bound never reaches the file.
        received += part->bytes.size();
        if (received > kBound)
            co_return tooLarge();
        // A short write counts as a failure too. QFile buffers, so a full disk may show up only at
        // the flush below.
        if (file.write(part->bytes) != part->bytes.size()) {
            stream->abort();
            co_return std::unexpected(FileError::make(FileErrorCode::NSFileWriteUnknownError, partial));
        }
    }
    // The order matters: flush hands Qt's buffer to the system, and fsync then forces it to
    // storage. Syncing first would miss the buffered tail. errno can still be 0 when flush fails,
    // hence the fallback to EIO.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        co_return std::unexpected(FileError::fromErrno(errno ? errno : EIO, FileAccess::write, partial));
    file.close();
    co_return {};
}

// Clears what an earlier attempt left at the destination, then moves the
// complete body into place.
std::expected<void, Error> promote(const QString& partial, const QString& destination, GateFileManager& files)
{
    const QFileInfo existing(destination);
    // The link test catches a dangling link, for which exists() is false.
    if (existing.exists() || existing.isSymLink()) {
        // Two levels up, so "/data/runtime/stage/pkg.tar.gz" gives "/data/runtime"; the
        // destination has to sit at that depth below the runtime root.
        const QString runtimeRoot = QFileInfo(QFileInfo(destination).path()).path();
        const ExecuteSafetyGate::Receipt receipt = ExecuteSafetyGate::removePermanently(
            destination, files, std::nullopt, std::nullopt, std::nullopt, {runtimeRoot});
        using Kind = ExecuteSafetyGate::Outcome::Kind;
        // An entry that vanished between the check and the removal is as good as a removed one.
        // Any other outcome stops here, before the rename could replace the entry.
        if (receipt.outcome.kind != Kind::removed && receipt.outcome.kind != Kind::missing)
            return std::unexpected(WhisperRuntimeError::installFailed(QStringLiteral("旧下载暂存无法替换")));
    }
    // Both names are in the same folder, so this is a plain rename within one file system, and the
    // destination never shows a half-written archive.
    if (std::rename(PosixFile::encode(partial).constData(), PosixFile::encode(destination).constData()) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, destination));
    return {};
}

// Asset, destination, registry and token are taken by value so that the coroutine frame owns them
// across its waits; the helpers it awaits borrow them from here. The client and file manager are
// references and must outlive the task.
QCoro::Task<std::expected<void, Error>> attempt(HttpClient& http, BottleAsset asset, QString destination,
    RuntimePackageRegistry registry, GateFileManager& files, CancellationToken token)
{
    QCoro::Task<std::expected<QString, Error>> fetching = fetchToken(http, asset, registry, token);
    std::expected<QString, Error> bearer = co_await std::move(fetching);
    if (!bearer)
        co_return std::unexpected(bearer.error());
    // Derived from the destination, so two downloads to the same destination would share this file
    // and must not run at once.
    const QString partial = destination + QStringLiteral(".download");
    QCoro::Task<std::expected<void, Error>> fetchingPackage
        = fetchPackage(http, asset, registry, *bearer, partial, token);
    std::expected<void, Error> fetched = co_await std::move(fetchingPackage);
    if (!fetched)
        co_return fetched;
    co_return promote(partial, destination, files);
}

} // namespace

// Asks for read access to a single repository: with the standard registry and a repository "ggml"
// the scope is "repository:homebrew/core/ggml:pull". setPath replaces any path the base address
// carries.
QUrl BottleAsset::tokenUrl(const RuntimePackageRegistry& registry) const
{
    QUrl url = registry.base;
    url.setPath(QStringLiteral("/token"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("service"), registry.service);
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("repository:") + registry.repositoryNamespace
                                                    + QLatin1Char('/') + repository + QStringLiteral(":pull"));
    url.setQuery(query);
    return url;
}

// Addresses the blob by its digest, as in "/v2/homebrew/core/ggml/blobs/sha256:" followed by the
// asset's hash, so a changed package needs a new hash in its table entry.
QUrl BottleAsset::blobUrl(const RuntimePackageRegistry& registry) const
{
    QUrl url = registry.base;
    url.setPath(QStringLiteral("/v2/") + registry.repositoryNamespace + QLatin1Char('/') + repository
                + QStringLiteral("/blobs/sha256:") + sha256);
    return url;
}

RuntimePackageRegistry RuntimePackageRegistry::standard()
{
    return {QUrl(QStringLiteral("https://ghcr.io")), QStringLiteral("ghcr.io"), QStringLiteral("homebrew/core")};
}

const QList<RuntimeVariant>& WhisperRuntimeManager::packageTable()
{
    // The published prebuilt packages are macOS builds; Linux users bring their own programs.
    static const QList<RuntimeVariant> table;
    return table;
}

// Uses runtimeVariant only to learn the platform tag, then returns the table's own entry with that
// tag. An unknown processor and a known one without an entry both give an empty result.
std::optional<RuntimeVariant> WhisperRuntimeManager::installableVariant(const QString& cpuArchitecture,
                                                                        const QList<RuntimeVariant>& table)
{
    const std::optional<RuntimeVariant> variant = runtimeVariant(cpuArchitecture);
    if (!variant)
        return std::nullopt;
    for (const RuntimeVariant& entry : table) {
        if (entry.platformTag == variant->platformTag)
            return entry;
    }
    return std::nullopt;
}

QCoro::Task<std::expected<void, WhisperRuntimeError>> WhisperRuntimeManager::download(HttpClient& http,
    BottleAsset asset, QString destination, RuntimePackageRegistry registry, GateFileManager& files,
    AppLanguage language, CancellationToken token)
{
    if (token.isCancelled())
        co_return std::unexpected(RuntimeError::cancelled());
    // Has no end condition because each pass either returns or continues. If kDownloadAttempts
    // were 3, counts 0 and 1 would go round again and count 2 would return the error. There is no
    // pause between attempts.
    for (int count = 0;; ++count) {
        // Every attempt asks for a fresh token; a token never outlives its attempt.
        QCoro::Task<std::expected<void, Error>> work
            = attempt(http, asset, destination, registry, files, token);
        std::expected<void, Error> result = co_await std::move(work);
        if (result)
            co_return {};
        const Error& failure = result.error();
        // Checked before the retry, so a cancelled download returns at once whatever error the
        // attempt reported.
        if (failure.isCancelled() || token.isCancelled())
            co_return std::unexpected(RuntimeError::cancelled());
        // Points into result, so it is valid only within this pass of the loop.
        const RuntimeError* typed = failure.as<RuntimeError>();
        TROVLOG_INFO(Trovlog::general, "WhisperRuntimeManager: package %{public}s attempt %d failed: %{public}s",
                     qUtf8Printable(asset.repository), count + 1,
                     qUtf8Printable(typed ? typed->detail : failure.message(AppLanguage::en)));
        // Retries don't depend on the cause: a refused token or a failed disk write is tried again
        // just like a dropped connection.
        if (count + 1 < kDownloadAttempts)
            continue;
        // An error that already has the runtime's type passes through unchanged. Others are
        // wrapped as a download failure with text in the caller's language, whereas the log line
        // above uses English.
        if (typed)
            co_return std::unexpected(*typed);
        const QString description = failure.message(language);
        co_return std::unexpected(
            RuntimeError::downloadFailed(description.isEmpty() ? QStringLiteral("unknown error") : description));
    }
}

// Any failure to hash the file gives an empty result without the reason. The download steps don't
// call this; a caller that wants to compare digests does so after download returns.
std::optional<QString> WhisperRuntimeManager::sha256(const QString& path)
{
    std::expected<QString, Sha256FileError> digest = Sha256::fileHexDigest(path);
    if (!digest)
        return std::nullopt;
    return *digest;
}

std::expected<QString, Error> WhisperRuntimeManager::registryToken(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // object() on a document that isn't an object yields an empty one, so this lookup is harmless
    // before the check that follows.
    const QJsonValue value = document.object().value(QLatin1String("token"));
    if (!document.isObject() || !value.isString()) {
        // Tells broken JSON from well-formed JSON of the wrong shape: "[1]" parses without error,
        // so it gets the fixed text.
        const QString reason = parseError.error != QJsonParseError::NoError
                                   ? parseError.errorString()
                                   : QStringLiteral("no text value for key \"token\"");
        return std::unexpected(describedError(QStringLiteral("Velmora.WhisperRuntimeManager.TokenResponse"), 1,
                                              QStringLiteral("The token response could not be read: ") + reason));
    }
    // An empty string passes the type check but would send a bare "Bearer " header, so it is
    // refused here as an authentication failure.
    if (value.toString().isEmpty())
        return std::unexpected(WhisperRuntimeError::authenticationFailed(QStringLiteral("empty token")));
    return value.toString();
}

} // namespace velmora
