/*
 * Obtains the pinned uv executable and keeps the install's file checks and lock. ensureUV reuses
 * the uv kept under the runtime root or walks the candidates in order; for each one
 * attemptCandidate downloads the archive, checks its digest, unpacks it, picks the executable and
 * only then moves a finished folder to its final path. Hashing, unpacking and placing go through
 * runBlocking, and the coroutine resumes between them. The kind of a failure steers the walk: a
 * failed commit or a cancellation ends it, other failures of an attempt move on to the next
 * candidate. ensureUV takes no lock itself, so callers sharing a root must hold the one from
 * acquireInstallLock around it.
 */
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/engines/RuntimeArchiveListing.h"
#include "VelmoraTrovik/engines/qwen/QwenHttpSession.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {

namespace {

using RuntimeError = QwenRuntimeError;
using Candidate = QwenManagedRuntime::BootstrapCandidate;

// Works on the text alone: doubled slashes and dot segments are folded without looking at the
// disk, and links are not resolved.
QString joined(const QString& root, const QString& relative)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

// Wraps the typed error so that it can travel in a Result and still be recovered with error.as, as
// isRuntimeError does.
std::unexpected<Error> failure(const RuntimeError& error)
{
    return std::unexpected(Error(error));
}

// Both tests are needed, since a folder normally has its execute bit set too. Links are followed,
// so a link to an executable counts and a dangling one does not.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// None means the file could not be opened; an empty file gives an empty array, which
// runtimeIsComplete tells apart for the notices.
std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A uv folder is usable when its uv runs and its marker is the exact text.
bool uvDirectoryIsUsable(const QString& directory, const QString& marker)
{
    if (!isExecutableFile(joined(directory, QStringLiteral("uv"))))
        return false;
    // The comparison is byte for byte, line feed included. When the first candidate's pinned
    // digest changes, the stored text no longer matches and the kept folder is replaced by a fresh
    // one.
    const std::optional<QByteArray> stored = readAll(joined(directory, QStringLiteral(".archive-sha256")));
    return stored && *stored == marker.toUtf8();
}

// QFileInfo::exists() follows links and is false for a dangling one. The second test catches it,
// so a leftover link still counts as occupying the path when the commit chooses between exchange
// and plain rename.
bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// One candidate from download to the committed uv folder. Errors that end
// the bootstrap at once are commitFailed and cancelled; the rest let the
// next candidate try.
QCoro::Task<Result<QString>> attemptCandidate(Candidate candidate, QString attemptDirectory,
    QString uvDirectory, QString marker, std::optional<QString> expectedBinarySHA256,
    QwenManagedRuntime::Downloader downloader, Clock& clock, CancellationToken token)
{
    using Runtime = QwenManagedRuntime;
    const QString archive = joined(attemptDirectory,
        candidate.format == Candidate::ArchiveFormat::zipWheel ? QStringLiteral("uv.whl")
                                                               : QStringLiteral("uv.tar.gz"));
    const QString extracted = joined(attemptDirectory, QStringLiteral("extracted"));
    // The complete uv folder, executable and marker, is assembled here first, so the final path
    // never shows a half-filled one.
    const QString payload = joined(attemptDirectory, QStringLiteral("payload"));

    // Nothing is fetched for a source whose digest is not pinned.
    if (candidate.url.isEmpty() || candidate.archiveSHA256.size() != 64)
        co_return failure(RuntimeError::checksumMismatch());
    QCoro::Task<Result<void>> fetching = downloader(candidate.url, archive, candidate.bypassProxy, token);
    Result<void> fetched = co_await std::move(fetching);
    if (!fetched)
        co_return std::unexpected(fetched.error());

    auto hashing = [archive] { return Runtime::sha256(archive); };
    // An unreadable archive counts as a mismatch. The pin must be lower-case hex, because the
    // texts are compared as they are. The check comes before unpacking, so the extractor never
    // sees an archive with other content.
    const std::optional<QString> digest = co_await runBlocking(std::move(hashing));
    if (!digest || *digest != candidate.archiveSHA256)
        co_return failure(RuntimeError::checksumMismatch());

    // The clock is captured by reference and must outlive the attempt; everything else is copied
    // into the closure.
    auto unpacking = [archive, format = candidate.format, extracted, &clock, token] {
        return Runtime::extract(archive, format, extracted, clock, token);
    };
    const std::expected<void, RuntimeError> unpacked = co_await runBlocking(std::move(unpacking));
    if (!unpacked)
        co_return failure(unpacked.error());

    // One blocking step that does not look at the token, so a cancellation cannot fall between an
    // exchange and the check that may have to undo it.
    auto placing = [=]() -> std::expected<QString, RuntimeError> {
        const std::optional<QString> found
            = Runtime::findExecutableCandidate(QStringLiteral("uv"), expectedBinarySHA256, extracted);
        if (!found)
            return std::unexpected(RuntimeError::extractionFailed());
        const QString copied = joined(payload, QStringLiteral("uv"));
        // The candidate may be a link inside the unpacked tree. Resolving it makes the copy a
        // regular file that does not depend on that tree.
        const QString source = QFileInfo(*found).canonicalFilePath();
        // QFile::copy refuses to overwrite, so the payload folder must not already hold a uv; the
        // separate folder for each attempt provides that.
        if (source.isEmpty() || !QFile::copy(source, copied))
            return std::unexpected(RuntimeError::downloadFailed());
        // This is mode 0755. It is set outright because the copy takes over the unpacked file's
        // permissions, and without an execute bit the usability check below would reject it.
        const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        if (!QFile::setPermissions(copied, mode))
            return std::unexpected(RuntimeError::downloadFailed());
        if (!AtomicFile::replace(joined(payload, QStringLiteral(".archive-sha256")), marker.toUtf8()))
            return std::unexpected(RuntimeError::downloadFailed());
        // Only the parent is created. Creating the uv folder itself would make the no-replace
        // rename below fail.
        if (!QDir().mkpath(QFileInfo(uvDirectory).path()))
            return std::unexpected(RuntimeError::downloadFailed());
        if (!uvDirectoryIsUsable(payload, marker))
            return std::unexpected(RuntimeError::validationFailed());

        // An existing folder is exchanged, not deleted first. The old one ends up as the attempt's
        // payload, where it stays available for undoing the exchange.
        if (exists(uvDirectory)) {
            if (!Runtime::swapDirectories(payload, uvDirectory))
                return std::unexpected(RuntimeError::commitFailed());
            // The folder is checked again at its final path. If it fails there, a second exchange
            // puts the previous folder back before the error is reported.
            if (!uvDirectoryIsUsable(uvDirectory, marker)) {
                (void)Runtime::swapDirectories(payload, uvDirectory);
                return std::unexpected(RuntimeError::commitFailed());
            }
        } else if (!AtomicRename::renameNoReplace(payload, uvDirectory)) {
            return std::unexpected(RuntimeError::commitFailed());
        }
        const QString uv = joined(uvDirectory, QStringLiteral("uv"));
        if (!isExecutableFile(uv))
            return std::unexpected(RuntimeError::commitFailed());
        return uv;
    };
    const std::expected<QString, RuntimeError> placed = co_await runBlocking(std::move(placing));
    if (!placed)
        co_return failure(placed.error());
    co_return *placed;
}

// An error of another type gives false, not a failure.
bool isRuntimeError(const Error& error, RuntimeError::Kind kind)
{
    const RuntimeError* typed = error.as<RuntimeError>();
    return typed && typed->kind == kind;
}

} // namespace

QString QwenManagedRuntime::uvDirectory(const QString& runtimeRoot)
{
    return joined(runtimeRoot, QStringLiteral("bootstrap/uv-") + kUvVersion);
}

QString QwenManagedRuntime::bootstrapMarkerText(const QList<BootstrapCandidate>& candidates)
{
    // The length tells callers whether a pin exists: a 64-digit digest gives 65 characters, while
    // an empty list or an empty digest gives 1. ensureUV relies on that difference.
    return (candidates.isEmpty() ? QString() : candidates.front().archiveSHA256) + QLatin1Char('\n');
}

QCoro::Task<Result<QString>> QwenManagedRuntime::ensureUV(QString runtimeRoot, QString transaction,
    QList<BootstrapCandidate> candidates, std::optional<QString> expectedBinarySHA256, Downloader downloader,
    Clock& clock, CancellationToken token)
{
    const QString directory = uvDirectory(runtimeRoot);
    const QString marker = bootstrapMarkerText(candidates);
    const QString uv = joined(directory, QStringLiteral("uv"));
    // A marker naming an unpinned archive ("\n" alone) never counts as verified.
    if (marker.size() == 65 && uvDirectoryIsUsable(directory, marker))
        co_return uv;
    if (candidates.isEmpty())
        co_return failure(RuntimeError::downloadFailed());
    if (!downloader)
        co_return failure(RuntimeError::downloadFailed());

    Error lastFailure(RuntimeError::downloadFailed());
    for (qsizetype n = 0; n < candidates.size(); ++n) {
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        const Candidate candidate = candidates[n];
        // The index keeps attempts apart: candidate 0 works in uv-attempt-0, candidate 1 in
        // uv-attempt-1. A uv left by a failed attempt can therefore neither be found by the next
        // search nor block its copy.
        const QString attempt = joined(transaction, QStringLiteral("uv-attempt-") + QString::number(n));
        for (const QString& folder : { QStringLiteral("extracted"), QStringLiteral("payload") }) {
            // A folder that cannot be created ends the whole bootstrap, since every candidate
            // needs the same transaction folder. mkpath also succeeds when the folder already
            // exists.
            if (!QDir().mkpath(joined(attempt, folder)))
                co_return std::unexpected(
                    Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, joined(attempt, folder))));
        }
        QCoro::Task<Result<QString>> trying = attemptCandidate(
            candidate, attempt, directory, marker, expectedBinarySHA256, downloader, clock, token);
        Result<QString> result = co_await std::move(trying);
        if (result)
            co_return result;
        const Error& error = result.error();
        // The token is asked as well, because a downloader stopped by it may report some other
        // error; trying a further source would then ignore the cancellation.
        if (error.isCancelled() || token.isCancelled())
            co_return failure(RuntimeError::cancelled());
        // The uv folder is shared by all candidates, so another source would meet the same
        // obstacle.
        if (isRuntimeError(error, RuntimeError::Kind::commitFailed))
            co_return std::unexpected(error);
        // Errors of foreign types become downloadFailed. The caller learns the last candidate's
        // failure only: a checksumMismatch followed by a network error comes out as
        // downloadFailed.
        lastFailure = error.as<RuntimeError>() ? error : Error(RuntimeError::downloadFailed());
        if (n + 1 < candidates.size())
            TROVLOG_INFO(Trovlog::general,
                "Qwen runtime uv-bootstrap: source=%{public}s failed; trying fallback",
                qUtf8Printable(candidate.sourceLabel));
    }
    co_return std::unexpected(lastFailure);
}

QCoro::Task<Result<void>> QwenManagedRuntime::download(
    HttpClient& http, QString url, QString destination, bool bypassProxy, CancellationToken token)
{
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    QwenHttpSession session(http, bypassProxy);
    // The body is collected under this name, so `destination` never holds a partial archive.
    const QString partial = destination + QStringLiteral(".download");
    for (int attempt = 0; attempt < 2; ++attempt) {
        HttpRequest request = QwenHttpSession::request(QUrl(url), std::chrono::seconds(20));
        request.headers.append(qMakePair(QByteArray("User-Agent"), QByteArray("Velmora/0.1")));
        // The archive goes to the disk as it comes, never whole into memory.
        QwenHttpSession::Stream stream;
        QCoro::Task<Result<void>> opening = session.open(stream, request, token);
        const Result<void> opened = co_await std::move(opening);
        // Asked before the result is judged, otherwise a cancelled request would look like a
        // failed one and be tried again.
        if (token.isCancelled())
            co_return failure(RuntimeError::cancelled());
        // No connection, no status and any status outside 200 to 299 all use up one of the two
        // tries, with no pause before the next.
        if (!opened || !stream.status() || *stream.status() < 200 || *stream.status() > 299)
            continue;
        // The disk's work (a removal of a large archive, each write) leaves
        // this thread: it keeps turning while the disk is slow.
        auto file = std::make_shared<QFile>(partial);
        // The file object is shared by the closures below, which are awaited one after another, so
        // no two of them use it at once. The old destination goes first because QFile::rename does
        // not overwrite.
        auto start = [file, destination] {
            QFile::remove(destination);
            return file->open(QIODevice::WriteOnly | QIODevice::Truncate);
        };
        bool whole = co_await runBlocking(std::move(start));
        const auto discard = [file, partial] {
            file->close();
            QFile::remove(partial);
        };
        qint64 written = 0;
        bool tooLarge = false;
        // The loop ends with `whole` still true only at the empty piece that marks the end of the
        // body. A read error, a short write or too many bytes clear it, and a file that did not
        // open skips the loop.
        while (whole) {
            QCoro::Task<Result<QwenHttpSession::Bytes>> reading
                = stream.next(HttpStream::kUnreadBodyLimit, token);
            const Result<QwenHttpSession::Bytes> piece = co_await std::move(reading);
            if (token.isCancelled()) {
                auto discarding = discard;
                co_await runBlocking(std::move(discarding));
                co_return failure(RuntimeError::cancelled());
            }
            if (!piece) {
                whole = false;
                break;
            }
            if (piece->data.isEmpty())
                break;
            written += piece->data.size();
            // Counted before the write, so the partial file never grows past the limit: exactly
            // 134,217,728 bytes still pass, one more stops the download.
            if (written > kLargestDownload) {
                whole = false;
                tooLarge = true;
                break;
            }
            auto put = [file, data = piece->data] { return file->write(data) == data.size(); };
            whole = co_await runBlocking(std::move(put));
        }
        // `whole` is captured by value here, after the loop has settled it.
        auto finish = [file, partial, destination, whole] {
            // QFile buffers writes, so a full disk may only show at the flush; without this check
            // a cut-off archive could be renamed into place.
            if (whole && file->flush()) {
                file->close();
                if (QFile::rename(partial, destination))
                    return true;
            }
            file->close();
            QFile::remove(partial);
            return false;
        };
        if (co_await runBlocking(std::move(finish)))
            co_return {};
        // An answer past the largest size is not asked for again: the second
        // would be as large, and cost the disk as much.
        if (tooLarge)
            break;
    }
    co_return failure(RuntimeError::downloadFailed());
}

QwenManagedRuntime::Downloader QwenManagedRuntime::defaultDownloader(HttpClient& http)
{
    // The closure is not itself a coroutine: the arguments move into download's own frame, so a
    // running task depends on `http` but not on this function object.
    return [&http](QString url, QString destination, bool bypassProxy, CancellationToken token) {
        return download(http, std::move(url), std::move(destination), bypassProxy, std::move(token));
    };
}

std::optional<QString> QwenManagedRuntime::sha256(const QString& path)
{
    std::expected<QString, Sha256FileError> digest = Sha256::fileHexDigest(path);
    if (!digest)
        return std::nullopt;
    return *digest;
}

std::expected<void, QwenRuntimeError> QwenManagedRuntime::extract(const QString& archive,
    BootstrapCandidate::ArchiveFormat format, const QString& directory, Clock& clock,
    const CancellationToken& token)
{
    auto unpacked = format == BootstrapCandidate::ArchiveFormat::zipWheel
        ? RuntimeArchiveListing::extractZip(archive, directory, clock, token)
        : RuntimeArchiveListing::extractTarGz(archive, directory, clock, token);
    if (!unpacked) {
        // Kept apart from a damaged archive because ensureUV stops on a cancellation but tries the
        // next candidate after extractionFailed.
        if (unpacked.error().cancelled)
            return std::unexpected(RuntimeError::cancelled());
        // The detail is logged here since RuntimeError carries only a kind and a status.
        TROVLOG_ERROR(Trovlog::general, "Qwen runtime: archive not extracted: %s",
            qUtf8Printable(unpacked.error().detail));
        return std::unexpected(RuntimeError::extractionFailed());
    }
    return {};
}

std::optional<QString> QwenManagedRuntime::findExecutableCandidate(
    const QString& name, const std::optional<QString>& expectedSHA256, const QString& root)
{
    DirectoryWalkOptions options;
    options.skipHidden = true;
    const auto walked = DirectoryWalker::walk(root, options);
    if (!walked)
        return std::nullopt;
    for (const WalkEntry& entry : walked->entries) {
        if (entry.name != name)
            continue;
        const QString path = joined(root, entry.relativePath);
        // Follows links, so a link named `name` that leads to a regular file is considered too.
        if (!QFileInfo(path).isFile())
            continue;
        if (!expectedSHA256)
            return path;
        // The digest is taken from the link's target, yet the path returned is the link itself;
        // attemptCandidate resolves it again before copying.
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (resolved.isEmpty())
            continue;
        // A file with the right name but other content is passed over, and the search goes on.
        if (const std::optional<QString> digest = sha256(resolved); digest && *digest == *expectedSHA256)
            return path;
    }
    return std::nullopt;
}

std::expected<void, FileError> QwenManagedRuntime::swapDirectories(
    const QString& first, const QString& second)
{
    auto exchanged = AtomicRename::exchange(first, second);
    if (!exchanged)
        return std::unexpected(exchanged.error().asPosix());
    return {};
}

// Takes over a descriptor that already holds the lock; from here on only the hold closes it.
QwenManagedRuntime::InstallLock::InstallLock(int descriptor) : m_hold(std::make_shared<Hold>())
{
    m_hold->descriptor = descriptor;
}

void QwenManagedRuntime::InstallLock::release()
{
    m_hold->release();
}

void QwenManagedRuntime::InstallLock::Hold::release()
{
    std::optional<int> taken;
    {
        const std::lock_guard lock(mutex);
        // The descriptor is taken out under the mutex, so of several callers just one unlocks and
        // closes it. A second close could hit an unrelated file that had since been given the same
        // number.
        taken.swap(descriptor);
    }
    if (taken) {
        ::flock(*taken, LOCK_UN);
        ::close(*taken);
    }
}

QCoro::Task<Result<QwenManagedRuntime::InstallLock>> QwenManagedRuntime::acquireInstallLock(
    QString directory, Clock& clock, CancellationToken token)
{
    const QByteArray path = PosixFile::encode(joined(directory, QStringLiteral(".install.lock")));
    // The folder must exist, since only the file is created. Close-on-exec matters because a flock
    // belongs to the open file description: a child that inherited it could keep the lock held
    // after this process ended.
    const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        co_return failure(RuntimeError::commitFailed());
    for (;;) {
        // Non-blocking, so that waiting happens in the coroutine's sleep and not in the thread.
        // Every call opens the file anew, so two installs within one process exclude each other as
        // well.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            co_return InstallLock(descriptor);
        // Only a lock held elsewhere is worth waiting for; any other error ends the attempt.
        if (errno != EWOULDBLOCK) {
            ::close(descriptor);
            co_return failure(RuntimeError::commitFailed());
        }
        Result<void> slept = co_await sleepFor(clock, std::chrono::milliseconds(100), token);
        // The lock is not held at this point, so closing the descriptor is all there is to undo.
        if (!slept || token.isCancelled()) {
            ::close(descriptor);
            co_return failure(RuntimeError::cancelled());
        }
    }
}

bool QwenManagedRuntime::runtimeIsComplete(const QString& directory, const QString& runtimeRoot)
{
    return runtimeIsComplete(directory, runtimeRoot, runtimeFingerprint());
}

bool QwenManagedRuntime::runtimeIsComplete(
    const QString& directory, const QString& runtimeRoot, const QString& fingerprint)
{
    const std::optional<QByteArray> stored = readAll(joined(directory, QStringLiteral(".velmora-runtime")));
    // The exact comparison makes a runtime built from other versions or packages count as
    // incomplete.
    if (!stored || *stored != fingerprint.toUtf8())
        return false;
    const std::optional<QByteArray> notices
        = readAll(joined(directory, QStringLiteral("THIRD_PARTY_NOTICES.txt")));
    if (!notices || notices->isEmpty())
        return false;
    const QString python = joined(directory, QStringLiteral("bin/python"));
    const QString hf = joined(directory, QStringLiteral("bin/hf"));
    if (!isExecutableFile(python) || !isExecutableFile(hf))
        return false;
    // The bound is the runtime root, not the version folder, because bin/python may be a link into
    // the Python install folder that lies beside it in the root.
    return isContained(python, runtimeRoot) && isContained(hf, runtimeRoot);
}

bool QwenManagedRuntime::isContained(const QString& path, const QString& root)
{
    const auto resolved = [](const QString& item) {
        // A path that does not exist has no canonical form; its absolute path is then compared
        // with links unresolved.
        const QString canonical = QFileInfo(item).canonicalFilePath();
        return QDir::cleanPath(canonical.isEmpty() ? QFileInfo(item).absoluteFilePath() : canonical);
    };
    const QString item = resolved(path);
    const QString base = resolved(root);
    // The added slash stops a sibling with the same beginning: for the root /d/qwen, /d/qwen/bin
    // is inside but /d/qwen-old is not.
    return item == base || item.startsWith(base + QLatin1Char('/'));
}

void QwenManagedRuntime::cleanup(const QString& target, const QString& runtimeRoot, GateFileManager& files)
{
    // The receipt records a refusal or a failed removal; nothing else to do with it.
    (void)ExecuteSafetyGate::removePermanently(
        target, files, std::nullopt, std::nullopt, std::nullopt, { runtimeRoot });
}

} // namespace velmora
