#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/engines/qwen/QwenHttpSession.h"
#include "VelmoraTrovik/engines/qwen/QwenModelDownload.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

class GateFileManager;

// Downloads a Qwen model from the ModelScope service with plain HTTPS
// requests, in place of the hub tool: the repository's manifest, then each
// allowed file, resumed from its partial file in the hidden staging folder
// ".velmora-modelscope" of the model folder, verified by size and SHA-256
// and moved into place. Keeps nothing in memory between runs; the partial
// files survive failures and cancellation. Awaited on a thread that runs an
// event loop; hashing runs on the worker pool.
class QwenModelScopeDownload {
public:
    // One manifest entry.
    struct File {
        QString Path;
        QString Revision;
        QString Sha256;
        qint64 Size = 0;
        QString Type;

        bool operator==(const File&) const = default;
    };

    static inline const QString kStagingFolderName = QStringLiteral(".velmora-modelscope");
    static constexpr qint64 kFreeSpaceMargin = 1'000'000'000;
    static constexpr int kTransferAttempts = 3;
    static constexpr qsizetype kWriteBlock = 65'536;
    static constexpr qint64 kLargestFileSize = 8'000'000'000;

    // The repositories of the three Qwen variants.
    static const QStringList& acceptedRepositories();

    // What a run uses; the system uses standard().
    struct Operations {
        // The manifest request's body.
        std::function<QCoro::Task<Result<QwenHttpSession::Bytes>>(
            HttpRequest request, CancellationToken token)>
            metadata;
        // Free bytes on the folder's volume; none when unknown.
        std::function<std::optional<qint64>(const QString& folder)> capacity;
        // Brings the file at `destination` to `size` bytes from the request.
        std::function<QCoro::Task<Result<void>>(
            HttpRequest request, QString destination, qint64 size, CancellationToken token)>
            download;
        // Where every request starts (the mirror's base URL).
        QString root = QwenModelDownload::kMirrorBaseURL;
        // The waits between transfer attempts run on it; required.
        Clock* clock = nullptr;
        // Partial and staging leftovers are removed through the deletion
        // gate over it; required.
        GateFileManager* files = nullptr;

        // The requests go through `http`, which must outlive the runs.
        static Operations standard(Clock& clock, GateFileManager& files, HttpClient& http);
    };

    // Free bytes on the folder's volume; none when unknown.
    static std::optional<qint64> availableCapacity(const QString& folder);

    // `arguments` as the hub tool would get them: "download", an accepted
    // repository, "--local-dir", an absolute folder. Fails with a
    // QwenModelDownloadFailure (exit code 1), or Error::cancelled(). Stops the
    // process when `operations` lacks its clock or file system.
    static QCoro::Task<Result<void>> run(
        QStringList arguments, Operations operations, CancellationToken token);

    // Resumes (Range from its length) or restarts the partial file; the body
    // must bring it to exactly `size` bytes.
    static QCoro::Task<Result<void>> downloadFile(
        HttpClient& http, HttpRequest request, QString destination, qint64 size, CancellationToken token);
    // Whether the file has the entry's size and digest; an unreadable file
    // fails.
    static Result<bool> matches(const QString& path, const File& file, const CancellationToken& token = {});
    // A symbolic link fails with `permission`; nothing there passes.
    static Result<void> rejectLink(const QString& path);

    // ---- Requests, manifest and file selection ----

    // The manifest request without a file, the file's request with one.
    static HttpRequest request(const QString& repository, const std::optional<File>& file,
        const QString& root = QwenModelDownload::kMirrorBaseURL);
    // The whole body of a 200 answer, up to the client's whole-answer bound;
    // other statuses fail by httpFailure.
    static QCoro::Task<Result<QwenHttpSession::Bytes>> loadMetadata(
        HttpClient& http, HttpRequest request, CancellationToken token);
    // 0 stands for an answer that is not HTTP.
    static QwenModelDownloadFailure httpFailure(int status);
    // The entries to fetch, checked and ordered: "model.safetensors" last,
    // the others by name. A body that does not decode fails with a
    // QwenModelScopeDecodingError; a content check with `integrity`.
    static Result<QList<File>> files(const QByteArray& body);
    static bool isHex(const QString& text, qsizetype count);
};

// The manifest body is not the expected JSON; `description` says where.
struct QwenModelScopeDecodingError {
    QString description;
    bool operator==(const QwenModelScopeDecodingError&) const = default;
};
QString errorDomain(const QwenModelScopeDecodingError& error);
int errorCode(const QwenModelScopeDecodingError& error);
QString errorMessage(const QwenModelScopeDecodingError& error, AppLanguage language);

} // namespace velmora
