#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"

#include "VelmoraBase/core/LocalizedText.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraBase/net/ReplyLimit.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace velmora {

namespace {

const QString kNetworkDomain = QStringLiteral("Velmora.WhisperRuntimeManager.Network");

Error describedError(const QString& domain, int code, const QString& description)
{
    return Error(domain, code, LocalizedText::same(description));
}

// Aborts the reply when the token is cancelled, from whatever thread cancels.
CancellationRegistration abortOnCancel(const CancellationToken& token, QNetworkReply* reply)
{
    return token.onCancel([reply] { QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }); });
}

std::optional<int> httpStatus(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// A reply that ended without any HTTP answer: the transport's own failure.
std::optional<Error> transportFailure(const QNetworkReply& reply, const CancellationToken& token)
{
    if (token.isCancelled())
        return Error::cancelled();
    if (reply.error() != QNetworkReply::NoError && !httpStatus(reply))
        return describedError(kNetworkDomain, int(reply.error()), reply.errorString());
    return std::nullopt;
}

int msecs(std::chrono::seconds duration)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

QCoro::Task<std::expected<QString, Error>> fetchToken(QNetworkAccessManager& manager, const BottleAsset& asset,
                                                      const RuntimePackageRegistry& registry,
                                                      const CancellationToken& token)
{
    QNetworkRequest request(asset.tokenUrl(registry));
    request.setTransferTimeout(msecs(WhisperRuntimeManager::kTokenIdleTimeout));
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    const ReplyLimit limit(*reply, HttpClient::kAnswerLimit);
    {
        const CancellationRegistration abort = abortOnCancel(token, reply.get());
        co_await qCoro(reply.get()).waitForFinished();
    }
    if (limit.exceeded())
        co_return std::unexpected(describedError(kNetworkDomain, int(QNetworkReply::OperationCanceledError),
            HttpClient::answerTooLarge(HttpClient::kAnswerLimit).description));
    if (std::optional<Error> failure = transportFailure(*reply, token))
        co_return std::unexpected(*failure);
    const int status = httpStatus(*reply).value_or(-1);
    if (!isSuccess(status))
        co_return std::unexpected(WhisperRuntimeError::authenticationFailed(QStringLiteral("HTTP ") + QString::number(status)));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    const QJsonValue value = document.object().value(QLatin1String("token"));
    if (!document.isObject() || !value.isString()) {
        const QString reason = parseError.error != QJsonParseError::NoError
                                   ? parseError.errorString()
                                   : QStringLiteral("no text value for key \"token\"");
        co_return std::unexpected(describedError(QStringLiteral("Velmora.WhisperRuntimeManager.TokenResponse"), 1,
                                                 QStringLiteral("The token response could not be read: ") + reason));
    }
    if (value.toString().isEmpty())
        co_return std::unexpected(WhisperRuntimeError::authenticationFailed(QStringLiteral("empty token")));
    co_return value.toString();
}

// Streams the package body into `partial`, synced before it counts as complete.
QCoro::Task<std::expected<void, Error>> fetchPackage(QNetworkAccessManager& manager, const BottleAsset& asset,
                                                     const RuntimePackageRegistry& registry, const QString& bearer,
                                                     const QString& partial, const CancellationToken& token)
{
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return std::unexpected(FileError::make(FileErrorCode::NSFileWriteUnknownError, partial));

    QNetworkRequest request(asset.blobUrl(registry));
    request.setTransferTimeout(msecs(WhisperRuntimeManager::kPackageIdleTimeout));
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    std::unique_ptr<QNetworkReply> reply(manager.get(request));

    std::optional<FileError> writeFailure;
    qint64 received = 0;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (writeFailure || file.write(chunk) == chunk.size())
            return;
        writeFailure = FileError::make(FileErrorCode::NSFileWriteUnknownError, partial);
        reply->abort();
    });
    {
        const CancellationRegistration abort = abortOnCancel(token, reply.get());
        co_await qCoro(reply.get()).waitForFinished();
    }
    QObject::disconnect(reply.get(), &QNetworkReply::readyRead, nullptr, nullptr);
    if (writeFailure)
        co_return std::unexpected(*writeFailure);
    if (std::optional<Error> failure = transportFailure(*reply, token))
        co_return std::unexpected(*failure);
    const int status = httpStatus(*reply).value_or(-1);
    if (!isSuccess(status))
        co_return std::unexpected(
            WhisperRuntimeError::downloadFailed(asset.repository + QStringLiteral(" HTTP ") + QString::number(status)));
    if (reply->error() != QNetworkReply::NoError)
        co_return std::unexpected(describedError(kNetworkDomain, int(reply->error()), reply->errorString()));

    const QByteArray rest = reply->readAll();
    received += rest.size();
    // A connection closed early can end the reply without an error; a body
    // shorter than announced is a failed transfer, not an archive.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (announced.isValid() && (encoding.isEmpty() || encoding == "identity") && announced.toLongLong() != received)
        co_return std::unexpected(describedError(kNetworkDomain, int(QNetworkReply::RemoteHostClosedError),
                                                 QStringLiteral("The package body ended after %1 of %2 bytes")
                                                     .arg(received)
                                                     .arg(announced.toLongLong())));
    if (file.write(rest) != rest.size() || !file.flush() || ::fsync(file.handle()) != 0)
        co_return std::unexpected(FileError::fromErrno(errno ? errno : EIO, FileAccess::write, partial));
    file.close();
    co_return {};
}

// Clears what an earlier attempt left at the destination, then moves the
// complete body into place.
std::expected<void, Error> promote(const QString& partial, const QString& destination, GateFileManager& files)
{
    const QFileInfo existing(destination);
    if (existing.exists() || existing.isSymLink()) {
        const QString runtimeRoot = QFileInfo(QFileInfo(destination).path()).path();
        const ExecuteSafetyGate::Receipt receipt = ExecuteSafetyGate::removePermanently(
            destination, files, std::nullopt, std::nullopt, std::nullopt, {runtimeRoot});
        using Kind = ExecuteSafetyGate::Outcome::Kind;
        if (receipt.outcome.kind != Kind::removed && receipt.outcome.kind != Kind::missing)
            return std::unexpected(WhisperRuntimeError::installFailed(QStringLiteral("旧下载暂存无法替换")));
    }
    if (std::rename(PosixFile::encode(partial).constData(), PosixFile::encode(destination).constData()) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, destination));
    return {};
}

QCoro::Task<std::expected<void, Error>> attempt(BottleAsset asset, QString destination,
                                                RuntimePackageRegistry registry, GateFileManager& files,
                                                CancellationToken token)
{
    QNetworkAccessManager manager;
    std::expected<QString, Error> bearer = co_await fetchToken(manager, asset, registry, token);
    if (!bearer)
        co_return std::unexpected(bearer.error());
    const QString partial = destination + QStringLiteral(".download");
    std::expected<void, Error> fetched = co_await fetchPackage(manager, asset, registry, *bearer, partial, token);
    if (!fetched)
        co_return fetched;
    co_return promote(partial, destination, files);
}

} // namespace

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

QCoro::Task<std::expected<void, WhisperRuntimeError>> WhisperRuntimeManager::download(BottleAsset asset,
                                                                                      QString destination,
                                                                                      RuntimePackageRegistry registry,
                                                                                      GateFileManager& files,
                                                                                      AppLanguage language,
                                                                                      CancellationToken token)
{
    if (token.isCancelled())
        co_return std::unexpected(RuntimeError::cancelled());
    for (int count = 0;; ++count) {
        // Every attempt asks for a fresh token; a token never outlives its attempt.
        QCoro::Task<std::expected<void, Error>> work = attempt(asset, destination, registry, files, token);
        std::expected<void, Error> result = co_await std::move(work);
        if (result)
            co_return {};
        const Error& failure = result.error();
        if (failure.isCancelled() || token.isCancelled())
            co_return std::unexpected(RuntimeError::cancelled());
        const RuntimeError* typed = failure.as<RuntimeError>();
        TROVLOG_INFO(Trovlog::general, "WhisperRuntimeManager: package %{public}s attempt %d failed: %{public}s",
                     qUtf8Printable(asset.repository), count + 1,
                     qUtf8Printable(typed ? typed->detail : failure.message(AppLanguage::en)));
        if (count + 1 < kDownloadAttempts)
            continue;
        if (typed)
            co_return std::unexpected(*typed);
        const QString description = failure.message(language);
        co_return std::unexpected(
            RuntimeError::downloadFailed(description.isEmpty() ? QStringLiteral("unknown error") : description));
    }
}

std::optional<QString> WhisperRuntimeManager::sha256(const QString& path)
{
    std::expected<QString, Sha256FileError> digest = Sha256::fileHexDigest(path);
    if (!digest)
        return std::nullopt;
    return *digest;
}

} // namespace velmora
