// The ModelScope requests, the manifest and the choice of files to fetch.

#include "VelmoraTrovik/engines/qwen/QwenHttpSession.h"
#include "VelmoraTrovik/engines/qwen/QwenModelScopeDownload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

using File = QwenModelScopeDownload::File;
using Reason = QwenModelDownloadReason;

// Nine names that must all appear in a listing; files() refuses one that lacks any of them.
const QStringList& requiredNames()
{
    static const QStringList names { QStringLiteral("config.json"), QStringLiteral("model.safetensors"),
        QStringLiteral("model.safetensors.index.json"), QStringLiteral("tokenizer_config.json"),
        QStringLiteral("vocab.json"), QStringLiteral("merges.txt"),
        QStringLiteral("preprocessor_config.json"), QStringLiteral("chat_template.json"),
        QStringLiteral("generation_config.json") };
    return names;
}

// Two further names may be present but are not required. Any other name makes files() refuse the
// whole listing instead of skipping that file.
bool isPermitted(const QString& name)
{
    return requiredNames().contains(name) || name == QLatin1String("README.md")
        || name == QLatin1String("configuration.json");
}

std::unexpected<Error> decodingError(const QString& where)
{
    return std::unexpected(Error(QwenModelScopeDecodingError { where }));
}

// For a listing that decoded but whose contents are not acceptable; decodingError() covers a body
// of the wrong shape.
std::unexpected<Error> integrityFailure()
{
    return std::unexpected(Error(QwenModelDownloadFailure { 1, Reason::integrity, std::nullopt }));
}

// A JSON number that is a whole 64-bit integer, as a strict decoder reads one.
std::optional<qint64> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The limit lies below 2^63, about 9.22e18, so the cast that follows cannot overflow. 3.0
    // passes as 3, while 3.5 gives none.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e18)
        return std::nullopt;
    return qint64(number);
}

std::optional<File> fileOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // toString() turns a missing or mistyped field into an empty string without complaint, so the
    // types are checked first.
    for (const char* key : { "Path", "Revision", "Sha256", "Type" }) {
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    const std::optional<qint64> size = integerOf(object.value(QLatin1String("Size")));
    if (!size)
        return std::nullopt;
    return File { object.value(QLatin1String("Path")).toString(),
        object.value(QLatin1String("Revision")).toString(), object.value(QLatin1String("Sha256")).toString(),
        *size, object.value(QLatin1String("Type")).toString() };
}

bool withinBounds(const File& file)
{
    const QString& path = file.Path;
    // The path must be one plain file name. Refusing separators keeps it from naming another
    // folder, and refusing a leading dot also rules out "." and "..".
    if (path.isEmpty() || path.startsWith(QLatin1Char('.')) || path.contains(QLatin1Char('/'))
        || path.contains(QLatin1Char('\\')) || path.contains(QChar(0)))
        return false;
    return file.Size >= 1 && file.Size <= QwenModelScopeDownload::kLargestFileSize
        && QwenModelScopeDownload::isHex(file.Sha256, 64) && QwenModelScopeDownload::isHex(file.Revision, 40);
}

} // namespace

QString errorDomain(const QwenModelScopeDecodingError&)
{
    return QStringLiteral("Velmora.QwenModelScopeManifest");
}

int errorCode(const QwenModelScopeDecodingError&)
{
    return 1;
}

QString errorMessage(const QwenModelScopeDecodingError& error, AppLanguage)
{
    // Classified by its text like any other error of the route: no phrase of
    // the classification appears in it.
    return QStringLiteral("The file list could not be read: ") + error.description;
}

HttpRequest QwenModelScopeDownload::request(
    const QString& repository, const std::optional<File>& file, const QString& root)
{
    // With a file the address ends in /repo and the query names the file; without one it ends in
    // /repo/files and asks for the listing.
    QUrl url(root + QStringLiteral("/api/v1/models/") + repository + QStringLiteral("/repo")
        + (file ? QString() : QStringLiteral("/files")));
    QUrlQuery query;
    if (file) {
        // The revision comes from the file's own listing entry, not from "master", so a branch
        // that moves after the listing does not change which revision is asked for.
        query.addQueryItem(QStringLiteral("Revision"), file->Revision);
        query.addQueryItem(QStringLiteral("FilePath"), file->Path);
    } else {
        query.addQueryItem(QStringLiteral("Revision"), QStringLiteral("master"));
        query.addQueryItem(QStringLiteral("Recursive"), QStringLiteral("true"));
    }
    url.setQuery(query);
    return QwenHttpSession::request(url, file ? std::chrono::seconds(300) : std::chrono::seconds(30));
}

// The client is held by reference across the suspension, so the caller must keep it alive until
// the task ends. An error from the session passes through unchanged; any status but 200 goes
// through httpFailure().
QCoro::Task<Result<QwenHttpSession::Bytes>> QwenModelScopeDownload::loadMetadata(
    HttpClient& http, HttpRequest request, CancellationToken token)
{
    QwenHttpSession session(http);
    QCoro::Task<Result<QwenHttpSession::Body>> getting = session.get(std::move(request), token);
    Result<QwenHttpSession::Body> answer = co_await std::move(getting);
    if (!answer)
        co_return std::unexpected(answer.error());
    // An answer without a status counts as 0, which httpFailure() reports as a network failure.
    if (answer->status != 200)
        co_return std::unexpected(Error(httpFailure(answer->status.value_or(0))));
    co_return QwenHttpSession::Bytes { std::move(answer->body) };
}

QwenModelDownloadFailure QwenModelScopeDownload::httpFailure(int status)
{
    Reason reason = Reason::unknown;
    // Throttling (429) and server errors count as network trouble, as does a missing status. A
    // status no branch names, such as 400, stays unknown.
    if (status == 0 || status == 429 || status >= 500)
        reason = Reason::network;
    else if (status == 401 || status == 403)
        reason = Reason::authorization;
    else if (status == 404)
        reason = Reason::repository;
    return { 1, reason, std::nullopt };
}

bool QwenModelScopeDownload::isHex(const QString& text, qsizetype count)
{
    // Counting UTF-8 bytes means a character outside ASCII fails the range test below. Capitals
    // fail too: "AB" is refused where "ab" passes.
    const QByteArray bytes = text.toUtf8();
    return bytes.size() == count && std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

Result<QList<QwenModelScopeDownload::File>> QwenModelScopeDownload::files(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return decodingError(QStringLiteral("not a JSON object"));
    const QJsonObject envelope = document.object();
    const std::optional<qint64> code = integerOf(envelope.value(QLatin1String("Code")));
    const QJsonValue success = envelope.value(QLatin1String("Success"));
    const QJsonValue data = envelope.value(QLatin1String("Data"));
    // Only the types are checked here. The values of Code and Success are judged after the entries
    // decode, so a malformed list is a decoding error even when Code is not 200.
    if (!code || !success.isBool() || !data.isObject())
        return decodingError(QStringLiteral("envelope"));
    const QJsonValue entries = data.toObject().value(QLatin1String("Files"));
    if (!entries.isArray())
        return decodingError(QStringLiteral("Data"));

    // The whole body decodes before anything is selected.
    QList<File> decoded;
    // One malformed entry fails the whole body, even an entry the selection below would have
    // dropped.
    for (const QJsonValue& entry : entries.toArray()) {
        const std::optional<File> file = fileOf(entry);
        if (!file)
            return decodingError(QStringLiteral("Files"));
        decoded.append(*file);
    }
    QList<File> selected;
    for (const File& file : decoded) {
        // Folders and .gitattributes are dropped before the name checks, which would otherwise
        // refuse the listing because of them.
        if (file.Type == QLatin1String("blob") && file.Path != QLatin1String(".gitattributes"))
            selected.append(file);
    }

    QSet<QString> names;
    for (const File& file : selected)
        names.insert(file.Path);
    // The set drops repeated paths, so a smaller set means a duplicate: ten files with nine
    // distinct names are refused.
    if (*code != 200 || !success.toBool() || names.size() != selected.size())
        return integrityFailure();
    for (const QString& name : requiredNames()) {
        if (!names.contains(name))
            return integrityFailure();
    }
    // Past this loop the list holds the nine required files and at most the two optional ones,
    // each once and within bounds.
    for (const File& file : selected) {
        if (!isPermitted(file.Path) || !withinBounds(file))
            return integrityFailure();
    }

    // The small files first, by name in code-point order; the weights last.
    std::stable_sort(selected.begin(), selected.end(), [](const File& a, const File& b) {
        const bool aLast = a.Path == QLatin1String("model.safetensors");
        const bool bLast = b.Path == QLatin1String("model.safetensors");
        // When just one of the two is the weights file, a goes first exactly if b is the weights.
        if (aLast != bLast)
            return bLast;
        // Capitals precede small letters in this order, so README.md comes before
        // chat_template.json, and config.json before configuration.json because '.' is below 'u'.
        return a.Path.toUcs4() < b.Path.toUcs4();
    });
    return selected;
}

} // namespace velmora
