/*
 * Fetches a model's files from ModelScope into a staging folder and moves each one into the model
 * folder once its size and SHA-256 match the manifest. run() checks the arguments, lets download()
 * do the work and turns its errors into a QwenModelDownloadFailure. For each manifest entry,
 * download() goes from checking the target to checking the partial, transferring, verifying and
 * renaming, in that order. The partial file on disk is the state that attempts and later runs
 * share: its length tells downloadFile() where to resume. Network and disk space access come in
 * through Operations, while hashing and removal of a bad partial run off the event loop.
 */
#include "VelmoraTrovik/engines/qwen/QwenModelScopeDownload.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/engines/qwen/QwenHttpSession.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

using File = QwenModelScopeDownload::File;
using Failure = QwenModelDownloadFailure;
using Reason = QwenModelDownloadReason;

constexpr qint64 kHashBlock = 1'048'576;

// Exit code 1 stands in for the tool's exit status, as this route has no child process. There is
// no transport code, since the reason was decided here.
std::unexpected<Error> failWith(Reason reason)
{
    return std::unexpected(Error(Failure { 1, reason, std::nullopt }));
}

// The FileError keeps its own type until run() passes it to asFailure(), which derives the reason
// from its message.
std::unexpected<Error> fileFailure(int err, const QString& path)
{
    return std::unexpected(Error(FileError::posix(err, path)));
}

std::optional<qint64> sizeOf(const QString& path)
{
    // stat() follows links and any failure gives nullopt, so callers treat a missing file and one
    // that cannot be examined alike.
    struct stat info { };
    if (::stat(PosixFile::encode(path).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.st_size);
}

bool isSymbolicLink(const QString& path)
{
    // lstat() looks at the link itself, where stat() would report the file behind it. A path with
    // nothing there is not a link.
    struct stat info { };
    return ::lstat(PosixFile::encode(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Every error of a run after the argument check, as the caller sees it.
Failure asFailure(const Error& error)
{
    if (const Failure* failure = error.as<Failure>())
        return *failure;
    // A rejected certificate is kept apart from other transport errors, which all become
    // `network`; the transport code is kept in both cases.
    if (const QwenHttpTransportError* transport = error.as<QwenHttpTransportError>())
        return { 1, transport->isCertificateFailure() ? Reason::certificate : Reason::network,
            transport->code };
    // The English message is requested whatever the user's language, because the needles in
    // classify() are English.
    return { 1, QwenModelDownload::classify(error.message(AppLanguage::en)), std::nullopt };
}

bool isRetryable(const Error& error)
{
    if (const QwenHttpTransportError* transport = error.as<QwenHttpTransportError>())
        return transport->isRetryable();
    // A failure with reason `network` includes the short body downloadFile() reports. File errors
    // and integrity failures give false, so they end the run at once.
    const Failure* failure = error.as<Failure>();
    return failure && failure->reason == Reason::network;
}

// Removes a partial that failed its check, through the deletion gate with
// the bytes it holds. The file is mapped, not read into memory, so even the
// weights of the largest model stay out of the heap.
void removeUnverifiedPartial(const QString& partial, GateFileManager& files)
{
    QFile file(partial);
    bool removed = false;
    if (file.open(QIODevice::ReadOnly)) {
        const qint64 size = file.size();
        // An empty range cannot be mapped, so an empty file skips the mapping and is compared with
        // an empty array.
        uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
        if (size == 0 || mapped) {
            // fromRawData() does not copy: `expected` points into the mapping, which therefore has
            // to stay until the gate call has returned.
            const QByteArray expected = size > 0
                ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size))
                : QByteArray();
            removed = ExecuteSafetyGate::removeVerifiedWorkFile(partial, expected,
                { ExecuteSafetyGate::WorkFilePurpose::Kind::modelScopePartialDownload, {} }, files)
                          .has_value();
            if (mapped)
                file.unmap(mapped);
        } else {
            return;
        }
    } else {
        return;
    }
    if (!removed)
        TROVLOG_ERROR(Trovlog::general, "Cleanup: preserved an unverified or changed operation file");
}

// The repository and folder of an accepted argument list.
std::optional<std::pair<QString, QString>> parsedArguments(const QStringList& arguments)
{
    // The size test comes first because the others index the list. Accepted is, for example,
    // "download", "mlx-community/Qwen3-ASR-0.6B-4bit", "--local-dir", "/models/qwen"; a relative
    // folder or a fifth argument is refused.
    if (arguments.size() != 4 || arguments[0] != QLatin1String("download")
        || !QwenModelScopeDownload::acceptedRepositories().contains(arguments[1])
        || arguments[2] != QLatin1String("--local-dir") || !arguments[3].startsWith(QLatin1Char('/')))
        return std::nullopt;
    return std::pair { arguments[1], arguments[3] };
}

QCoro::Task<Result<bool>> matchesOffThread(QString path, File file, CancellationToken token)
{
    // The job captures copies, so it holds no reference into this coroutine's frame while it runs
    // on the pool.
    auto hashing = [path, file, token] { return QwenModelScopeDownload::matches(path, file, token); };
    co_return co_await runBlocking(std::move(hashing));
}

// Everything after the argument check; the caller turns errors into failures.
QCoro::Task<Result<void>> download(QString repository, QString folder,
    QwenModelScopeDownload::Operations operations, CancellationToken token)
{
    using Self = QwenModelScopeDownload;
    Clock& clock = *operations.clock;
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());

    // The manifest is fetched and checked before any folder is made, so a failure up to here
    // leaves the disk untouched.
    QCoro::Task<Result<QwenHttpSession::Bytes>> fetching
        = operations.metadata(Self::request(repository, std::nullopt, operations.root), token);
    const Result<QwenHttpSession::Bytes> body = co_await std::move(fetching);
    if (!body)
        co_return std::unexpected(body.error());
    const Result<QList<File>> files = Self::files(body->data);
    if (!files)
        co_return std::unexpected(files.error());

    if (!QDir().mkpath(folder))
        co_return fileFailure(errno ? errno : EACCES, folder);
    // Links in the path to the folder are resolved here once. The paths below build on the real
    // folder, which also serves as the boundary for the staging cleanup.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        co_return fileFailure(ENOENT, folder);
    // Staging lies inside the model folder so that the later rename() stays on one volume; across
    // volumes it would fail instead of moving the file.
    const QString staging = root + QLatin1Char('/') + Self::kStagingFolderName;
    // This has to come before mkpath(), which accepts a link to an existing directory; the
    // partials would then be written wherever the link points.
    if (Result<void> checked = Self::rejectLink(staging); !checked)
        co_return checked;
    if (!QDir().mkpath(staging))
        co_return fileFailure(errno ? errno : EACCES, staging);

    for (const File& file : *files) {
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        const QString target = root + QLatin1Char('/') + file.Path;
        if (isSymbolicLink(target))
            co_return failWith(Reason::permission);
        QCoro::Task<Result<bool>> checkingTarget = matchesOffThread(target, file, token);
        const Result<bool> inPlace = co_await std::move(checkingTarget);
        if (!inPlace)
            co_return std::unexpected(inPlace.error());
        // A target that already matches is not fetched again, so repeating a completed download
        // costs the manifest request and the hashing.
        if (*inPlace)
            continue;

        // Naming the partial by digest ties it to its content: when a new revision changes a file,
        // the old bytes are not resumed under the new entry.
        const QString partial = staging + QLatin1Char('/') + file.Sha256 + QStringLiteral(".partial");
        if (Result<void> checked = Self::rejectLink(partial); !checked)
            co_return checked;
        QCoro::Task<Result<bool>> checkingPartial = matchesOffThread(partial, file, token);
        const Result<bool> partialReady = co_await std::move(checkingPartial);
        if (!partialReady)
            co_return std::unexpected(partialReady.error());
        // A complete partial, left when an earlier run stopped between transfer and rename, skips
        // the transfer and goes straight to the verification below.
        if (!*partialReady) {
            const qint64 existing = sizeOf(partial).value_or(0);
            // Mirrors the resume rule of downloadFile(). With a size of 1,000, a partial of 400
            // needs 600 more; one of 1,000 or 1,200 failed its check and is fetched again in full,
            // so it needs 1,000.
            const qint64 needed = existing < file.Size ? file.Size - existing : file.Size;
            // The margin comes on top: 600 missing bytes require 1,000,000,600 free, and exactly
            // that much passes. An unknown capacity skips the test instead of blocking the
            // download.
            if (const std::optional<qint64> free = operations.capacity(root);
                free && *free < needed + Self::kFreeSpaceMargin)
                co_return failWith(Reason::diskFull);
            const HttpRequest request = Self::request(repository, file, operations.root);
            // Three tries at most, with waits of 1 and 2 seconds between them. The same request
            // serves each try, because downloadFile() adds the Range header to its own copy after
            // measuring the partial again.
            for (int attempt = 0;; ++attempt) {
                if (token.isCancelled())
                    co_return std::unexpected(Error::cancelled());
                QCoro::Task<Result<void>> transfer = operations.download(request, partial, file.Size, token);
                const Result<void> transferred = co_await std::move(transfer);
                if (transferred)
                    break;
                if (token.isCancelled())
                    co_return std::unexpected(Error::cancelled());
                if (!isRetryable(transferred.error()) || attempt + 1 >= Self::kTransferAttempts)
                    co_return std::unexpected(transferred.error());
                Result<void> waited = co_await sleepFor(clock, std::chrono::seconds(attempt + 1), token);
                if (!waited || token.isCancelled())
                    co_return std::unexpected(Error::cancelled());
            }
        }

        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        // Hashes the whole partial from disk, so bytes resumed from earlier attempts or runs are
        // covered too, not just those received now.
        QCoro::Task<Result<bool>> verifying = matchesOffThread(partial, file, token);
        const Result<bool> verified = co_await std::move(verifying);
        if (!verified)
            co_return std::unexpected(verified.error());
        if (!*verified) {
            // The removal runs on the pool because working through the mapped file can read
            // gigabytes from disk. A wrong digest is not retried within this run.
            auto removing = [partial, files = operations.files] { removeUnverifiedPartial(partial, *files); };
            co_await runBlocking(std::move(removing));
            co_return failWith(Reason::integrity);
        }
        // rename() replaces an existing target in one step.
        if (::rename(PosixFile::encode(partial).constData(), PosixFile::encode(target).constData()) != 0)
            co_return fileFailure(errno, target);
    }

    // Hidden and system entries are listed as well, so a partial of another digest keeps the
    // folder in place for a later resume.
    const QDir stagingDirectory(staging);
    if (stagingDirectory.exists()
        && stagingDirectory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               .isEmpty()) {
        const ExecuteSafetyGate::Receipt receipt = ExecuteSafetyGate::removeEmptyDirectoryPermanently(
            staging, *operations.files, { root });
        using Kind = ExecuteSafetyGate::Outcome::Kind;
        // By now the model files are in place, so a refused cleanup is logged and the run still
        // succeeds. A folder that is already gone counts as done.
        if (receipt.outcome.kind != Kind::missing && receipt.outcome.kind != Kind::removed)
            TROVLOG_ERROR(
                Trovlog::general, "Qwen download: preserved staging directory after cleanup was refused");
    }
    co_return {};
}

} // namespace

const QStringList& QwenModelScopeDownload::acceptedRepositories()
{
    static const QStringList repositories { QStringLiteral("mlx-community/Qwen3-ASR-1.7B-bf16"),
        QStringLiteral("mlx-community/Qwen3-ASR-1.7B-4bit"),
        QStringLiteral("mlx-community/Qwen3-ASR-0.6B-4bit") };
    return repositories;
}

std::optional<qint64> QwenModelScopeDownload::availableCapacity(const QString& folder)
{
    const QStorageInfo storage(folder);
    // nullopt means unknown, which download() treats differently from 0 bytes. bytesAvailable()
    // counts what the current user may use, which can be less than the free space of the volume.
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    return storage.bytesAvailable();
}

QwenModelScopeDownload::Operations QwenModelScopeDownload::Operations::standard(
    Clock& clock, GateFileManager& files, HttpClient& http)
{
    // `root` keeps its default, the mirror's base URL. The closures hold `http` by reference and
    // the two pointers are not owned, so all three objects must outlive the operations.
    Operations operations;
    operations.metadata = [&http](HttpRequest request, CancellationToken token) {
        return loadMetadata(http, std::move(request), std::move(token));
    };
    operations.capacity = &availableCapacity;
    operations.download
        = [&http](HttpRequest request, QString destination, qint64 size, CancellationToken token) {
              return downloadFile(http, std::move(request), std::move(destination), size, std::move(token));
          };
    operations.clock = &clock;
    operations.files = &files;
    return operations;
}

QCoro::Task<Result<void>> QwenModelScopeDownload::run(
    QStringList arguments, Operations operations, CancellationToken token)
{
    if (!operations.clock)
        qFatal("QwenModelScopeDownload: the operations have no clock");
    if (!operations.files)
        qFatal("QwenModelScopeDownload: the operations have no file system");
    // Refused arguments return before any request and are not logged.
    const auto parsed = parsedArguments(arguments);
    if (!parsed)
        co_return failWith(Reason::repository);
    QCoro::Task<Result<void>> work = download(parsed->first, parsed->second, std::move(operations), token);
    Result<void> result = co_await std::move(work);
    // A finished download is returned without another look at the token; QwenModelDownload::run()
    // makes that check after the attempt.
    if (result)
        co_return result;
    // Tested before the conversion, since asFailure() would turn a cancellation into an ordinary
    // failure and log it.
    if (token.isCancelled() || result.error().isCancelled())
        co_return std::unexpected(Error::cancelled());
    const Failure failure = asFailure(result.error());
    TROVLOG_ERROR(Trovlog::general, "Qwen model download: source=modelscope reason=%{public}s code=%ld",
        qUtf8Printable(rawValue(failure.reason)), long(failure.transportCode.value_or(0)));
    co_return std::unexpected(Error(failure));
}

QCoro::Task<Result<void>> QwenModelScopeDownload::downloadFile(
    HttpClient& http, HttpRequest request, QString destination, qint64 size, CancellationToken token)
{
    const qint64 existing = sizeOf(destination).value_or(0);
    // A partial as long as the file or longer has nothing left to resume, so the transfer starts
    // from 0. At 400 of 1,000 bytes the header is "bytes=400-".
    const qint64 offset = existing < size ? existing : 0;
    if (offset > 0)
        request.headers.append(qMakePair(QByteArray("Range"), "bytes=" + QByteArray::number(offset) + '-'));

    QwenHttpSession session(http);
    QwenHttpSession::Stream stream;
    QCoro::Task<Result<void>> opening = session.open(stream, request, token);
    if (Result<void> opened = co_await std::move(opening); !opened)
        co_return opened;
    const std::optional<int> status = stream.status();
    if (!status)
        co_return std::unexpected(Error(httpFailure(0)));
    qint64 count = 0;
    if (*status == 206) {
        // For that example the answer must say "bytes 400-999/1000". Another range or total would
        // join bytes that do not belong together, so it fails before the file is opened.
        const QByteArray expected = "bytes " + QByteArray::number(offset) + '-' + QByteArray::number(size - 1)
            + '/' + QByteArray::number(size);
        if (stream.header("Content-Range") != expected)
            co_return failWith(Reason::integrity);
        count = offset;
    } else if (*status != 200) {
        // A plain 200 is accepted even after a Range request: the server then sends the whole
        // file, and `count` stays 0. Other answers fail here and leave the partial as it was.
        co_return std::unexpected(Error(httpFailure(*status)));
    }

    const QByteArray name = PosixFile::encode(destination);
    // Opened without O_TRUNC, which would discard the bytes a 206 answer continues from.
    UniqueFd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd)
        co_return fileFailure(errno, destination);
    // A 206 appends at the end; a 200 carries the file from its first byte, so the old content has
    // to go first.
    if (*status == 206 ? ::lseek(fd.get(), 0, SEEK_END) < 0 : ::ftruncate(fd.get(), 0) != 0)
        co_return fileFailure(errno, destination);

    QByteArray buffer;
    buffer.reserve(kWriteBlock);
    const auto write = [&]() -> Result<void> {
        if (auto written = PosixFile::writeAll(fd.get(), buffer, destination); !written)
            return std::unexpected(Error(written.error()));
        // `count` grows after the write has succeeded, so it states what the file holds, not what
        // has been received.
        count += buffer.size();
        buffer.clear();
        return {};
    };
    for (;;) {
        // Asks for no more than the room left in the block. The equality test below depends on the
        // buffer never passing kWriteBlock.
        QCoro::Task<Result<QwenHttpSession::Bytes>> reading = stream.next(kWriteBlock - buffer.size(), token);
        Result<QwenHttpSession::Bytes> piece = co_await std::move(reading);
        if (!piece)
            co_return std::unexpected(piece.error());
        if (piece->data.isEmpty())
            break;
        buffer.append(piece->data);
        if (buffer.size() == kWriteBlock) {
            if (token.isCancelled())
                co_return std::unexpected(Error::cancelled());
            // Tested before writing, so an oversized body does not push the file past `size`. With
            // 100,000 bytes expected, the first block brings 65,536; a second full block would
            // make 131,072 and is refused.
            if (count + kWriteBlock > size)
                co_return failWith(Reason::integrity);
            if (Result<void> written = write(); !written)
                co_return written;
        }
    }
    // Cancelling here drops the unwritten rest, at most 65,535 bytes, which a later run fetches
    // again.
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    if (count + buffer.size() > size)
        co_return failWith(Reason::integrity);
    if (Result<void> written = write(); !written)
        co_return written;
    // A body that ended early counts as `network`, which isRetryable() accepts, and the written
    // bytes let the next try resume. Too many bytes are `integrity` instead and end the run.
    if (count != size)
        co_return failWith(Reason::network);
    co_return {};
}

Result<bool> QwenModelScopeDownload::matches(
    const QString& path, const File& file, const CancellationToken& token)
{
    const std::optional<qint64> size = sizeOf(path);
    // The size is compared first, so a missing or incomplete file gives false without being read.
    // False is a normal answer here, not an error.
    if (!size || *size != file.Size)
        return false;
    UniqueFd fd(::open(PosixFile::encode(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(Error(FileError::posix(errno, path)));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(kHashBlock, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd.get(), block.data(), size_t(block.size()));
        if (n < 0) {
            // A read interrupted by a signal has delivered nothing and is simply repeated.
            if (errno == EINTR)
                continue;
            return std::unexpected(Error(FileError::posix(errno, path)));
        }
        if (n == 0)
            break;
        // Checked once per block of up to 1 MiB, so cancelling does not have to wait for a file of
        // several gigabytes to be hashed.
        if (token.isCancelled())
            return std::unexpected(Error::cancelled());
        hash.addData(QByteArrayView(block.constData(), n));
    }
    // toHex() yields lower-case digits, so the manifest's digest is lowered to match.
    return QString::fromLatin1(hash.result().toHex()) == file.Sha256.toLower();
}

Result<void> QwenModelScopeDownload::rejectLink(const QString& path)
{
    if (isSymbolicLink(path))
        return failWith(Reason::permission);
    return {};
}

} // namespace velmora
