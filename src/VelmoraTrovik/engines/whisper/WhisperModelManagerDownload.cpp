// The download half of WhisperModelManager: the writer lock, the attempt loop,
// one HTTP transfer into the partial file, and promotion into place. Runs on
// the manager's worker thread, never on the main thread.

#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"

#include "VelmoraBase/concurrency/ResumeSlot.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/net/RetryAfter.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

using Identity = WhisperModelIntegrity::Identity;
using DownloadError = WhisperModelDownloadError;
using Kind = WhisperModelDownloadError::Kind;
using DownloadNotice = WhisperModelManager::DownloadNotice;

// Longest time a freed lock goes unnoticed by acquireWriterLock between two tries, apart from
// scheduling delay.
constexpr auto kLockPollInterval = std::chrono::milliseconds(50);
// 300 * 1000 ms is five minutes. resumeCurlStyle sets it as the idle timeout of each request it
// sends.
constexpr int kTransferTimeoutMs = 300 * 1000;

Error downloadError(Kind kind)
{
    return DownloadError::of(kind);
}

// False for errors of another type too, such as a FileError, so callers can ask without checking
// the type first.
bool isKind(const Error& error, Kind kind)
{
    const DownloadError* typed = error.as<DownloadError>();
    return typed && typed->kind == kind;
}

// Size of a regular file at the path; none when it has no fingerprint.
std::optional<qint64> fingerprintSize(const QString& path)
{
    const auto print = WhisperModelIntegrity::fingerprint(path);
    return print ? std::optional(print->size) : std::nullopt;
}

// Existence the way a file manager tests it: a final link is followed.
bool existsFollowingLinks(const QString& path)
{
    struct stat st{};
    return ::stat(PosixFile::encode(path).constData(), &st) == 0;
}

// Tests the directory entry itself, so a link whose target is gone counts as present. Cleanup and
// creation of the partial need this view, because such an entry still occupies the name.
bool existsItself(const QString& path)
{
    struct stat st{};
    return ::lstat(PosixFile::encode(path).constData(), &st) == 0;
}

// True for a link whose target does not exist. The link type must be read before the second call,
// which refills st, and errno belongs to that last stat. A target that cannot be examined for
// another reason, such as a denied folder, is not reported as dangling, so downloadWithResume does
// not unlink it.
bool isDanglingLink(const QString& path)
{
    struct stat st{};
    const QByteArray encoded = PosixFile::encode(path);
    return ::lstat(encoded.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(encoded.constData(), &st) != 0
        && errno == ENOENT;
}

// Gives the models root for the deletion gate: the absolute folder of the model path, whether or
// not the file exists.
QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Single way in this file to delete a partial, a sidecar or a replaced model. It dereferences the
// control's file manager, so both public entry points that lead here stop the process first when
// it is null. An empty qwenModelsRoot selects the gate's default root.
Result<ExecuteSafetyGate::Receipt> removeThroughGate(const QString& path, const QString& modelsRoot,
                                                     const WhisperModelManager::TransferControl& control)
{
    GateFileManager& files = *control.fileManager;
    const QString qwenRoot
        = control.qwenModelsRoot.isEmpty() ? ExecuteSafetyGate::defaultQwenModelsRoot() : control.qwenModelsRoot;
    return ExecuteSafetyGate::removeInstalledModelPermanently(path, files, modelsRoot, qwenRoot);
}

// A decimal integer: an optional sign, then digits only.
std::optional<qint64> parseDecimal(QByteArrayView text)
{
    // Empty text, a lone sign, and text with a blank or a letter in it all give none. A sign is
    // accepted, so "-5" yields -5 and callers must check the range themselves.
    if (text.isEmpty())
        return std::nullopt;
    qsizetype start = (text.front() == '+' || text.front() == '-') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    // A run of digits too long for 64 bits clears ok and gives none instead of a wrapped number.
    bool ok = false;
    const qint64 value = QByteArray(text.data(), text.size()).toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

// Reads which identity the partial was started for. Whatever goes wrong here gives none, which is
// no failure of the download: downloadWithResume then treats the partial as untrusted and
// resumeCurlStyle compares it with the server's bytes.
std::optional<Identity> readSidecar(const QString& path)
{
    struct stat st{};
    // lstat sees a link as a link, so anything but a regular file of 1 to 4096 bytes is turned
    // down before it is opened.
    if (::lstat(PosixFile::encode(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1
        || st.st_size > WhisperModelManager::kLargestSidecarSize)
        return std::nullopt;
    // The limit is passed again because the file can grow between the status call and the read.
    const auto bytes = PosixFile::readFile(path, WhisperModelManager::kLargestSidecarSize);
    if (!bytes)
        return std::nullopt;
    return Identity::fromJson(*bytes);
}

// Records the identity beside the partial. Both callers end the transfer when this fails, since
// without the record the next attempt would have to fetch and compare the kept bytes again.
Result<void> writeSidecar(const QString& path, const QByteArray& json)
{
    if (auto written = AtomicFile::replace(path, json); !written)
        return std::unexpected(written.error());
    return {};
}

// The transport's own text is English only; the log keeps it. The HTTP
// client names its failures as QNetworkReply does; one of its own (a line or
// framing past its bound, an answer that is no HTTP) is an answer we cannot use.
Error transportError(const HttpError& failure)
{
    TROVLOG_INFO(Trovlog::general, "WhisperModelManager: transfer failed: %{public}s (%d)",
        failure.description, failure.networkError);
    // The client went with the process.
    if (failure.kind == HttpErrorKind::cancelled)
        return Error::cancelled();
    // The numeric code decides the error kind, and the kind later decides the retry: verdictOf
    // treats unreachable as a refusal, but looks into the code for network.
    switch (QNetworkReply::NetworkError(failure.networkError)) {
    case QNetworkReply::NoError:
    case QNetworkReply::ProtocolFailure:
        return downloadError(Kind::invalidResponse);
    case QNetworkReply::InsecureRedirectError:
        return downloadError(Kind::insecureRedirect);
    case QNetworkReply::TooManyRedirectsError:
        return downloadError(Kind::tooManyRedirects);
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::NetworkSessionFailedError: {
        // No address, no route or nobody listening: waiting will not help.
        DownloadError error = DownloadError::of(Kind::unreachable);
        // The code travels in status, so reports can name the exact network failure although the
        // kind is shared by five of them.
        error.status = failure.networkError;
        return Error(error);
    }
    default: {
        DownloadError error = DownloadError::of(Kind::network);
        // verdictOf casts this value back to a QNetworkReply code to tell a dropped connection
        // from a refusal, so it must be stored unchanged.
        error.status = failure.networkError;
        return Error(error);
    }
    }
}

// A file system that has no room left for the download.
bool isOutOfSpace(const Error& error)
{
    const FileError* file = error.as<FileError>();
    if (!file)
        return false;
    const int code = file->asPosix().code;
    // An exhausted disk quota counts like a full disk, and the second test catches an error that
    // carries the file code instead of a POSIX number.
    return code == ENOSPC || code == EDQUOT || file->fileCode() == FileErrorCode::NSFileWriteOutOfSpaceError;
}

// What an attempt's failure means for the next one.
enum class Verdict {
    heals, // a server error or a dropped connection: wait, then try again
    refused, // this source will answer the same again: ask the other one at once
    ends, // no attempt can do better
};

// Maps a failure to the attempt loop's next move. For example, HTTP 503 heals and is waited for,
// 403 is refused and sends the loop to the other source at once, and an insecure redirect ends the
// download.
Verdict verdictOf(const Error& error)
{
    // Must come before the type test: a full disk arrives as a FileError, which would otherwise
    // count as healing and be retried.
    if (isOutOfSpace(error))
        return Verdict::ends;
    const DownloadError* typed = error.as<DownloadError>();
    if (!typed)
        return Verdict::heals; // file errors and EBUSY of a partial that moved under us
    switch (typed->kind) {
    case Kind::http:
        // 408 (request timeout) and 429 (too many requests) are the client-range codes that
        // describe a passing state, so they are waited for like the 5xx codes.
        if (typed->status >= 500 || typed->status == 408 || typed->status == 429)
            return Verdict::heals;
        return Verdict::refused;
    case Kind::network:
        switch (QNetworkReply::NetworkError(typed->status)) {
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError: // the transfer's own time-out
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::UnknownNetworkError:
            return Verdict::heals;
        default:
            // A refused certificate or protocol answers the same again.
            return Verdict::refused;
        }
    case Kind::unreachable:
    case Kind::tooManyRedirects:
    case Kind::missingAtSource:
        return Verdict::refused;
    case Kind::insecureRedirect:
    case Kind::diskFull:
    case Kind::invalidSource:
    case Kind::cancelled:
    case Kind::promoteFailed:
    case Kind::verificationUnavailable:
        return Verdict::ends;
    // A new attempt can mend these. An incomplete partial is resumed from its new size, while for
    // checksumMismatch and incompatiblePartial the attempt loop has already discarded the partial
    // and starts from zero.
    case Kind::incomplete:
    case Kind::invalidResponse:
    case Kind::checksumMismatch:
    case Kind::incompatiblePartial:
        return Verdict::heals;
    }
    // The switch has no default, so a compiler can warn when a new Kind is not handled. This
    // return serves values outside the enumerators.
    return Verdict::heals;
}

// Retry-After as delta seconds or an HTTP date; none when absent or unreadable.
std::optional<std::chrono::milliseconds> retryAfterOf(const HttpResponseHead& head, const Clock& clock)
{
    // An HTTP date names a moment of wall time, so the wall clock is needed to turn it into a
    // wait.
    return parseRetryAfter(head.header("Retry-After"), clock.wallNow());
}

// The exclusive writer lock on the tier's lock file; released and closed on
// every way out. The file itself stays.
class WriterLock {
public:
    explicit WriterLock(UniqueFd fd) : m_fd(std::move(fd)) { }
    ~WriterLock()
    {
        // Unlocking explicitly drops the lock at once, even if a duplicate of the descriptor were
        // still open. The descriptor itself is closed afterwards, when m_fd is destroyed.
        if (m_fd)
            ::flock(m_fd.get(), LOCK_UN);
    }
    int fd() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};

// Opens the lock file and polls until the lock is free, the token is cancelled or a call fails;
// there is no other time limit. The path and control are taken by value because the coroutine
// outlives the caller's full expression: downloadWithResume passes a temporary path and awaits one
// statement later.
QCoro::Task<Result<UniqueFd>> acquireWriterLock(QString path, WhisperModelManager::TransferControl control)
{
    // O_NOFOLLOW makes a link at the lock path an error instead of locking the link's target. An
    // existing lock file is opened as it is.
    UniqueFd fd(::open(PosixFile::encode(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        co_return std::unexpected(FileError::posix(errno, path));
    Clock& clock = *control.clock;
    for (;;) {
        // The non-blocking form is needed because a blocking flock would hold up the thread, with
        // its event loop, and could not notice a cancel.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            co_return Result<UniqueFd>(std::move(fd));
        const int err = errno;
        // A signal interrupted the call; that says nothing about the lock, so it is tried again
        // without a pause.
        if (err == EINTR)
            continue;
        if (err != EWOULDBLOCK)
            co_return std::unexpected(FileError::posix(err, path));
        // Another process writes this model; wait for it in short steps.
        auto pause = sleepFor(clock, kLockPollInterval, control.token);
        // A sleep that fails is reported as a cancel, whatever its own error was.
        if (auto slept = co_await std::move(pause); !slept)
            co_return std::unexpected(Error::cancelled());
    }
}

} // namespace

// For a model at "m.bin" the partial is "m.bin.part", its sidecar "m.bin.part.identity.part" and
// the lock "m.bin.download.lock". All lie in the model's folder, so promotion is a rename within
// one folder.
QString WhisperModelManager::partialPath(const QString& modelPath)
{
    return modelPath + QStringLiteral(".part");
}

// Takes the partial's path, not the model's; given the model path it would name a file nobody
// reads.
QString WhisperModelManager::sidecarPath(const QString& partialPath)
{
    return partialPath + QStringLiteral(".identity.part");
}

QString WhisperModelManager::lockPath(const QString& modelPath)
{
    return modelPath + QStringLiteral(".download.lock");
}

// Runs the cheap size checks first, then the digest, then changes the disk. Until the exchange or
// the rename succeeds, each failure leaves both the partial and the installed model where they
// were.
Result<void> WhisperModelManager::promoteVerifiedPartial(const QString& partial, const QString& destination,
                                                         qint64 minimumBytes, qint64 maximumBytes,
                                                         std::optional<qint64> expectedTotal,
                                                         std::optional<QString> expectedSHA256,
                                                         const Swapper& swapper, const TransferControl& control)
{
    if (!control.fileManager)
        qFatal("WhisperModelManager: the transfer control has no file manager");
    // Without a known size of at least one byte there is nothing to verify against, so nothing is
    // promoted.
    if (!expectedTotal || *expectedTotal < 1)
        return std::unexpected(downloadError(Kind::verificationUnavailable));
    const auto print = WhisperModelIntegrity::fingerprint(partial);
    // A partial without a fingerprint is reported as incomplete with 0 bytes, a wrong size with
    // the size found.
    if (!print || print->size != *expectedTotal || print->size < minimumBytes || print->size > maximumBytes)
        return std::unexpected(Error(DownloadError::incomplete(print ? print->size : 0)));

    const auto state
        = WhisperModelIntegrity::check(partial, Identity{*expectedTotal, std::move(expectedSHA256)}, &control.token);
    if (!state)
        return std::unexpected(state.error());
    if (*state != WhisperModelIntegrity::State::verified)
        return std::unexpected(downloadError(Kind::checksumMismatch));
    // Last look at the token. The digest of a large file takes time, and once the exchange or
    // rename starts, a cancel no longer stops the promotion.
    if (control.token.isCancelled())
        return std::unexpected(Error::cancelled());

    if (existsFollowingLinks(destination)) {
        // A directory or a link at the model path is never exchanged.
        if (auto installed = WhisperModelIntegrity::fingerprint(destination); !installed)
            return std::unexpected(installed.error());
        // Exchanging the two paths keeps a file at the destination throughout, and a refused
        // exchange leaves the old model in use. The error text is taken in English because the
        // reason serves the logs.
        if (auto swapped = swapper(partial, destination); !swapped)
            return std::unexpected(Error(DownloadError::promoteFailed(swapped.error().message(AppLanguage::en))));
        // The replaced model now lies at the partial's path.
        (void)removeThroughGate(partial, folderOf(destination), control);
        // The new model is in place by now, so the result of deleting the old one does not change
        // the outcome.
        return {};
    }
    // Nothing was found at the destination, so the move must not overwrite. If an entry has
    // appeared there since the test, the move fails instead of destroying it.
    if (auto moved = AtomicRename::renameNoReplace(partial, destination); !moved)
        return std::unexpected(moved.error());
    return {};
}

// Checks the answer's head against the identity, then compares or appends the body in blocks.
// Success means that the announced body arrived in full and was synced, not that the file is
// complete or its digest right; downloadWithResume checks both afterwards. On most failures the
// bytes already written stay for the next attempt.
QCoro::Task<Result<void>> WhisperModelManager::resumeCurlStyle(QUrl from, QString partial, qint64 existing,
    Identity identity, bool trustedPartial, HttpClient& http, ProgressCallback progress, const Clock& clock,
    CancellationToken token, SentCallback sent)
{
    // A trusted partial of 1000 bytes asks for "bytes=1000-". An untrusted one asks for the file
    // from 0 without a Range header, so that its kept bytes can be compared.
    const qint64 startOffset = trustedPartial ? existing : 0;
    HttpRequest request;
    request.url = from;
    request.idleTimeout = std::chrono::milliseconds(kTransferTimeoutMs);
    request.redirects = HttpRedirects::noLessSafe;
    request.maximumRedirects = kMaximumRedirects;
    // Body bytes must be file bytes: no transparent decompression.
    request.headers.append(qMakePair(QByteArray("Accept-Encoding"), QByteArray("identity")));
    if (startOffset > 0)
        request.headers.append(
            qMakePair(QByteArray("Range"), "bytes=" + QByteArray::number(startOffset) + '-'));
    // The client holds at most its unread bound of what the disk has not
    // taken yet; the sender waits for the rest.
    const std::unique_ptr<HttpStream> stream = http.open(request, token);
    auto heading = stream->head();
    const std::expected<HttpResponseHead, HttpError> head = co_await std::move(heading);
    // Reported before the cancel and error checks, so the callback also learns of requests that
    // failed or were cancelled.
    if (sent)
        sent(request, head);
    // Tested before the head's error, so that a cancel is not reported as a network failure.
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    // A refused or endless redirect ends with the redirect's own error.
    if (!head)
        co_return std::unexpected(transportError(head.error()));
    const int status = head->status;
    const qint64 byteCount = identity.byteCount;
    if (status == 416) {
        const QByteArray contentRange = head->header("Content-Range");
        // The range starts at the end of a file that has exactly the expected size, so nothing is
        // left to fetch. The caller still verifies the digest.
        if (existing == byteCount && contentRange == "bytes */" + QByteArray::number(byteCount))
            co_return Result<void>{};
        // The server's file is shorter than what we kept: the partial can
        // never be resumed and goes, else every later attempt meets 416.
        if (contentRange.startsWith("bytes */")) {
            const auto total = parseDecimal(QByteArrayView(contentRange).sliced(8));
            if (total && *total >= 0 && *total < existing)
                co_return std::unexpected(downloadError(Kind::incompatiblePartial));
        }
        co_return std::unexpected(Error(DownloadError::http(416)));
    }
    if (status != 200 && status != 206) {
        DownloadError refused = DownloadError::http(status);
        // The attempt loop prefers this wait to its own delay when the status is one that heals.
        refused.retryAfter = retryAfterOf(*head, clock);
        co_return std::unexpected(Error(refused));
    }

    const QByteArray declaredLength = head->header("Content-Length");
    // A missing or unreadable length gives none and is not compared; the count of received bytes
    // then has to prove the body complete.
    const std::optional<qint64> contentLength
        = declaredLength.isEmpty() ? std::nullopt : parseDecimal(declaredLength);
    qint64 bodyStart = 0;
    // Default for a 200 answer, which carries the whole file from offset 0 even if a range was
    // requested.
    qint64 bodyLength = byteCount;
    if (status == 206) {
        const QByteArray range = head->header("Content-Range");
        const qsizetype slash = range.indexOf('/');
        // For "bytes 1000-4999/5000" the slash is at index 15, so the bounds are the 9 characters
        // "1000-4999" after the 6-character prefix. The total must equal the expected 5000, and
        // the body is 4999 - 1000 + 1 = 4000 bytes long.
        if (!range.startsWith("bytes ") || slash < 0)
            co_return std::unexpected(downloadError(Kind::invalidResponse));
        const auto total = parseDecimal(QByteArrayView(range).sliced(slash + 1));
        QList<QByteArray> bounds = range.mid(6, slash - 6).split('-');
        // Drops empty pieces, so a range with one bound missing, such as "5-", leaves one entry
        // and is refused by the count.
        bounds.removeAll(QByteArray());
        if (!total || *total != byteCount || bounds.size() != 2)
            co_return std::unexpected(downloadError(Kind::invalidResponse));
        const auto start = parseDecimal(bounds[0]);
        const auto end = parseDecimal(bounds[1]);
        // The range must begin exactly where the request did, or bytes would land at the wrong
        // offset. It may end before the last byte; the caller then finds the file short and goes
        // on in a later attempt.
        if (!start || !end || *start != startOffset || *end < *start || *end >= byteCount)
            co_return std::unexpected(downloadError(Kind::invalidResponse));
        bodyStart = *start;
        bodyLength = *end - *start + 1;
    }
    // A declared length that contradicts the range or the expected size is refused before the
    // partial is touched.
    if (contentLength && *contentLength != bodyLength)
        co_return std::unexpected(downloadError(Kind::invalidResponse));

    // The partial: created empty only when nothing was there before.
    const QByteArray partialName = PosixFile::encode(partial);
    if (!existsItself(partial)) {
        // The caller counted kept bytes, but the partial has vanished since; a body that starts
        // past 0 would have nothing to follow.
        if (existing != 0)
            co_return std::unexpected(downloadError(Kind::invalidResponse));
        // O_EXCL fails if another entry took the name since the test, so an existing file is not
        // opened here by mistake.
        UniqueFd created(::open(partialName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!created)
            co_return std::unexpected(downloadError(Kind::invalidResponse));
    }
    const auto print = WhisperModelIntegrity::fingerprint(partial);
    if (!print)
        co_return std::unexpected(print.error());
    // The size was measured before the request went out. If it changed meanwhile, the offsets no
    // longer fit, and EBUSY, which verdictOf treats as healing, makes the next attempt measure
    // again.
    if (print->size != existing)
        co_return std::unexpected(FileError::posix(EBUSY, partial));
    // Opened for reading as well as writing, because flush compares kept bytes before it appends
    // new ones.
    UniqueFd fd(::open(partialName.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        co_return std::unexpected(FileError::fromErrno(errno, FileAccess::write, partial));

    // Bytes re-sent from 0 over a partial we cannot vouch for must first
    // prove equal to it; only then does the sidecar claim the partial.
    const QString sidecar = sidecarPath(partial);
    const QByteArray identityJson = identity.toJson();
    // A start past 0 implies a trusted partial, and an empty one has nothing to prove, so the
    // record can be written before the first byte. An interruption then leaves a partial that can
    // be resumed with a Range request.
    if (bodyStart > 0 || existing == 0) {
        if (auto written = writeSidecar(sidecar, identityJson); !written)
            co_return std::unexpected(written.error());
    }

    // Size of the partial, kept bytes included, while received counts this body alone. The
    // difference matters when kept bytes are sent again: they raise received but not written.
    qint64 written = existing;
    qint64 received = 0;
    // Bytes at the front of this body that must match the disk. This also covers a trusted partial
    // whose Range request was answered with 200: the body starts at 0, so all kept bytes are
    // compared.
    qint64 prefixToCompare = bodyStart > 0 ? 0 : existing;
    // File offset of the buffer's first byte; between flushes it equals bodyStart + received.
    qint64 position = bodyStart;
    QByteArray buffer;
    buffer.reserve(kWriteBufferSize);

    // Compares, then appends. With 100000 untrusted bytes kept, the first block of 65536 is
    // compared whole and leaves 34464. The second compares those, writes the sidecar and appends
    // its other 31072 bytes at offset 100000, so written becomes 131072.
    const auto flush = [&]() -> Result<void> {
        // A sender that delivers more than it announced is stopped before the surplus reaches the
        // disk.
        if (received + buffer.size() > bodyLength)
            return std::unexpected(downloadError(Kind::invalidResponse));
        const qint64 compared = std::min<qint64>(buffer.size(), prefixToCompare);
        if (compared > 0) {
            QByteArray onDisk(compared, Qt::Uninitialized);
            qint64 got = 0;
            // pread may return less than asked, so it is repeated until the block is full. An
            // error or an early end of file leaves got short, which counts as a mismatch.
            while (got < compared) {
                const ssize_t n = ::pread(fd.get(), onDisk.data() + got, size_t(compared - got), position + got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += n;
            }
            if (got != compared || QByteArrayView(onDisk) != QByteArrayView(buffer.constData(), compared))
                return std::unexpected(downloadError(Kind::incompatiblePartial));
            prefixToCompare -= compared;
            // The last kept byte has matched. The sidecar is written before new bytes are
            // appended, so an interruption from here on leaves a trusted partial.
            if (prefixToCompare == 0) {
                if (auto sidecarWritten = writeSidecar(sidecar, identityJson); !sidecarWritten)
                    return std::unexpected(sidecarWritten.error());
            }
        }
        // What follows the compared part is new to the file; in a block that was compared whole
        // this is 0 and nothing is written.
        const qint64 rest = buffer.size() - compared;
        qint64 put = 0;
        // pwrite may take fewer bytes than offered, so the remainder is offered again at the
        // advanced offset.
        while (put < rest) {
            const ssize_t n
                = ::pwrite(fd.get(), buffer.constData() + compared + put, size_t(rest - put), position + compared + put);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::unexpected(FileError::fromErrno(errno, FileAccess::write, partial));
            put += n;
        }
        if (rest > 0) {
            // Progress moves with appended bytes alone, so the bar stands still while kept bytes
            // are compared. It is capped at 0.99 because 1.0 is reported once the model is in
            // place.
            written += rest;
            if (progress)
                progress(std::min(double(written) / double(byteCount), kLargestFlowingProgress));
        }
        received += buffer.size();
        position += buffer.size();
        buffer.clear();
        return {};
    };

    for (;;) {
        // A cancel drops what is still in the buffer, less than one write buffer. The bytes
        // already on disk stay for a later download.
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        auto reading = stream->read();
        std::expected<HttpBodyPart, HttpError> part = co_await std::move(reading);
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        // A body cut short keeps what came before it for the next attempt
        // and ends as incomplete below; one whose framing is refused (a line
        // past its bound, a malformed chunk) is an unexpected answer.
        if (!part) {
            TROVLOG_INFO(Trovlog::general, "WhisperModelManager: body cut short: %{public}s (%d)",
                part.error().description, part.error().networkError);
            const int code = part.error().networkError;
            // The bytes before the bad framing are still flushed and kept. A failed flush takes
            // precedence, since it tells more about the partial than the framing does.
            if (code == 0 || code == QNetworkReply::ProtocolFailure) {
                if (auto flushed = flush(); !flushed)
                    co_return std::unexpected(flushed.error());
                co_return std::unexpected(downloadError(Kind::invalidResponse));
            }
            // Leaves the loop for the final flush and the length check. If the whole body had
            // arrived before the connection failed, that check passes and the transfer succeeds.
            break;
        }
        if (part->isEnd())
            break;
        // One read hands over at most the client's unread bound; the disk
        // takes it a write buffer at a time.
        QByteArrayView rest(part->bytes);
        while (!rest.isEmpty()) {
            // Takes no more than the room left, so the buffer does not grow past its reserved size
            // and is flushed when exactly full.
            const qsizetype take = std::min<qsizetype>(rest.size(), kWriteBufferSize - buffer.size());
            buffer.append(rest.first(take));
            rest = rest.sliced(take);
            if (buffer.size() == kWriteBufferSize) {
                if (auto flushed = flush(); !flushed)
                    co_return std::unexpected(flushed.error());
            }
        }
    }
    // The last block is usually shorter than the write buffer, and after a cut connection it holds
    // the final bytes worth keeping.
    if (!buffer.isEmpty()) {
        if (auto flushed = flush(); !flushed)
            co_return std::unexpected(flushed.error());
    }
    // Both tests are needed. If an untrusted partial holds 1000 bytes and a 206 delivers bytes 0
    // to 499, the body is complete, yet 500 kept bytes remain unproved.
    if (received != bodyLength || prefixToCompare > 0)
        co_return std::unexpected(Error(DownloadError::incomplete(written)));
    // The data is synced before success is reported, so the file is not promoted while its write
    // errors are still unknown.
    if (auto synced = PosixFile::syncFile(fd.get(), partial); !synced)
        co_return std::unexpected(synced.error());
    co_return Result<void>{};
}

// Order matters: take the lock, look at the installed model, check the disk space, then loop over
// the attempts. Each attempt starts from what the partial holds at that moment, so progress made
// by a failed one carries over.
QCoro::Task<Result<void>> WhisperModelManager::downloadWithResume(QUrl primary, QUrl mirror,
    QString destination, QString partial, Identity identity, HttpClient& http, int maximumAttempts,
    ProgressCallback progress, TransferControl control)
{
    if (!control.clock)
        qFatal("WhisperModelManager: the transfer control has no clock");
    if (!control.fileManager)
        qFatal("WhisperModelManager: the transfer control has no file manager");
    const qint64 byteCount = identity.byteCount;
    if (byteCount < 1)
        co_return std::unexpected(downloadError(Kind::verificationUnavailable));
    const QString modelsRoot = folderOf(destination);
    // errno may be 0 after a failed mkpath, and EIO then stands in so that the error still has a
    // code.
    if (!QDir().mkpath(modelsRoot))
        co_return std::unexpected(FileError::fromErrno(errno ? errno : EIO, FileAccess::write, modelsRoot));

    // Taken before the model or the partial is examined, so two writers that use this lock do not
    // work on the same files at once.
    auto locking = acquireWriterLock(lockPath(destination), control);
    auto locked = co_await std::move(locking);
    if (!locked)
        co_return std::unexpected(locked.error());
    // Lives in the coroutine's frame, so the lock is held across each await and released at
    // whichever return ends the download.
    const WriterLock lock(std::move(*locked));
    if (control.token.isCancelled())
        co_return std::unexpected(Error::cancelled());

    if (isDanglingLink(destination)) {
        // A link to nothing reads as no model, yet blocks putting one in its
        // place. Only the link goes; the gate judges by where a link points,
        // and this one points nowhere.
        if (::unlink(PosixFile::encode(destination).constData()) != 0 && errno != ENOENT)
            co_return std::unexpected(FileError::fromErrno(errno, FileAccess::write, destination));
        TROVLOG_INFO(Trovlog::general, "WhisperModelManager: removed a dangling link at the model path");
    }
    // Another process may have installed the model while this one waited for the lock. A verified
    // file ends the call without a request; one that fails the check stays in place until
    // promotion exchanges it.
    if (existsFollowingLinks(destination)) {
        const auto installed = WhisperModelIntegrity::check(destination, identity, &control.token);
        if (!installed)
            co_return std::unexpected(installed.error());
        if (*installed == WhisperModelIntegrity::State::verified) {
            if (progress)
                progress(1.0);
            co_return Result<void>{};
        }
    }

    const QString sidecar = sidecarPath(partial);
    // Comes after the check of the installed model, so even without attempts a verified model
    // counts as success.
    if (maximumAttempts <= 0)
        co_return std::unexpected(Error(DownloadError::incomplete(fingerprintSize(partial).value_or(0))));

    // Clears the way for a start from zero. A partial that cannot be removed ends the download,
    // since the next attempt would meet the same bytes. The sidecar's result is ignored: a
    // transfer into an empty partial writes it anew.
    const auto discardConfirmedBadPartial = [&]() -> Result<void> {
        if (existsItself(partial)) {
            auto removed = removeThroughGate(partial, modelsRoot, control);
            if (!removed)
                return std::unexpected(Error(DownloadError::promoteFailed(QStringLiteral("partial cleanup denied"))));
        }
        (void)removeThroughGate(sidecar, modelsRoot, control);
        return {};
    };
    const auto promote = [&]() -> Result<void> {
        const Swapper swapper = [](const QString& a, const QString& b) -> Result<void> {
            return AtomicRename::exchange(a, b);
        };
        // Passing byteCount as minimum, maximum and total allows exactly one size. The digest is
        // computed again here, just before the file moves into place.
        if (auto promoted = promoteVerifiedPartial(partial, destination, byteCount, byteCount, byteCount,
                                                   identity.sha256, swapper, control);
            !promoted)
            return promoted;
        (void)removeThroughGate(sidecar, modelsRoot, control);
        return {};
    };
    // Reports 1.0 after promotion has succeeded, so a full bar means an installed model.
    const auto finish = [&]() -> Result<void> {
        if (auto promoted = promote(); !promoted)
            return promoted;
        if (progress)
            progress(1.0);
        return {};
    };

    Clock& clock = *control.clock;
    const auto tell = [&](std::optional<DownloadNotice> notice) {
        if (control.notice)
            control.notice(std::move(notice));
    };
    // Measures when called, so it reflects what the failed attempt wrote: of 1000 bytes with 400
    // kept, 600 are still needed. The clamp keeps an oversized partial from giving a negative
    // number.
    const auto diskFull = [&]() {
        return std::unexpected(
            Error(DownloadError::diskFull(byteCount - std::min(fingerprintSize(partial).value_or(0), byteCount))));
    };

    // The rest of the file must fit before a byte of it is written; a full
    // disk never heals by asking again.
    if (control.freeSpace) {
        const qint64 kept = std::min(fingerprintSize(partial).value_or(0), byteCount);
        const std::optional<qint64> free = control.freeSpace(modelsRoot);
        // Kept bytes already occupy their space, so the rest of the file is compared. An unknown
        // amount of free space does not block the download.
        if (free && *free < byteCount - kept) {
            TROVLOG_INFO(Trovlog::general, "WhisperModelManager: %lld bytes needed, %lld free",
                         qlonglong(byteCount - kept), qlonglong(*free));
            co_return diskFull();
        }
    }

    // One mismatch may come from a damaged partial or transfer, so the file is fetched once more;
    // a second one ends the download.
    bool mismatchSeen = false;
    // Whether each source (mirror, primary) last refused: no such file, no
    // access, or no way to reach it.
    bool refusedBy[2] = {false, false};
    int failuresWithoutProgress = 0;
    std::chrono::milliseconds waitedWithoutProgress{0};
    for (int attempt = 0; attempt < maximumAttempts; ++attempt) {
        if (control.token.isCancelled())
            co_return std::unexpected(Error::cancelled());

        // Measured anew each time, because the previous attempt may have appended to the partial
        // or discarded it.
        qint64 existing = fingerprintSize(partial).value_or(0);
        if (existing > byteCount) {
            if (auto discarded = discardConfirmedBadPartial(); !discarded)
                co_return discarded;
            existing = 0;
        }
        // A whole file can be left from a run that ended before promotion. If its digest matches,
        // it is installed without a request; otherwise it is discarded and fetched from the start.
        if (existing == byteCount) {
            const auto whole = WhisperModelIntegrity::check(partial, identity, &control.token);
            if (!whole)
                co_return std::unexpected(whole.error());
            if (*whole == WhisperModelIntegrity::State::verified)
                co_return finish();
            if (auto discarded = discardConfirmedBadPartial(); !discarded)
                co_return discarded;
            existing = 0;
        }
        // What is kept counts from the start; the bar stands there until
        // new bytes move it.
        if (existing > 0 && progress)
            progress(std::min(double(existing) / double(byteCount), kLargestFlowingProgress));
        // Takes down the notice of the previous wait now that a new attempt begins.
        if (attempt > 0)
            tell(std::nullopt);

        const qint64 sizeBefore = existing;
        // The recorded identity must equal the requested one. A sidecar that is missing,
        // unreadable or written for another identity makes the partial untrusted, so its bytes get
        // compared instead of resumed.
        const bool trusted = readSidecar(sidecar) == std::optional(identity);
        // The mirror first, then the primary, alternating.
        const QUrl source = attempt % 2 == 0 ? mirror : primary;
        auto transfer = resumeCurlStyle(
            source, partial, existing, identity, trusted, http, progress, clock, control.token, control.sent);
        Result<void> outcome = co_await std::move(transfer);

        if (outcome) {
            const auto size = fingerprintSize(partial);
            // A transfer can succeed with a 206 that stops short of the end, so the size is tested
            // before the costly digest.
            if (size && *size == byteCount) {
                const auto whole = WhisperModelIntegrity::check(partial, identity, &control.token);
                if (!whole)
                    outcome = std::unexpected(whole.error());
                else if (*whole == WhisperModelIntegrity::State::verified)
                    co_return finish();
                else
                    outcome = std::unexpected(downloadError(Kind::checksumMismatch));
            } else {
                outcome = std::unexpected(Error(DownloadError::incomplete(size.value_or(0))));
            }
        }

        Error error = outcome.error();
        // A cancel can surface as another error, so the token is asked too and the caller gets one
        // uniform result.
        if (error.isCancelled() || control.token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        // Turns 404 and 410 into a kind of their own, so the reported error says that the source
        // lacks the file. The verdict stays a refusal.
        if (const DownloadError* typed = error.as<DownloadError>();
            typed && typed->kind == Kind::http && (typed->status == 404 || typed->status == 410)) {
            DownloadError missing = DownloadError::of(Kind::missingAtSource);
            missing.status = typed->status;
            error = Error(missing);
        }
        // The partial has the right size but the wrong content, so resuming it cannot help. It is
        // removed before the second mismatch ends the download, so it does not meet the next one
        // either.
        if (isKind(error, Kind::checksumMismatch)) {
            if (auto discarded = discardConfirmedBadPartial(); !discarded)
                co_return discarded;
            if (mismatchSeen)
                co_return std::unexpected(error);
            mismatchSeen = true;
            // attempt counts from 0 and the notice from 1, so the one after attempt 0 is shown as
            // 2.
            tell(DownloadNotice{DownloadNotice::Kind::restartedAfterMismatch, attempt + 2, {}});
        } else if (isKind(error, Kind::incompatiblePartial)) {
            if (auto discarded = discardConfirmedBadPartial(); !discarded)
                co_return discarded;
        }
        TROVLOG_INFO(Trovlog::general, "WhisperModelManager: attempt %d failed: %{public}s (%d)", attempt + 1,
                     error.domain(), error.code());
        const Verdict verdict = verdictOf(error);
        if (verdict == Verdict::ends) {
            // Replaces the file error with one that states how many bytes are still needed.
            if (isOutOfSpace(error))
                co_return diskFull();
            co_return std::unexpected(error);
        }
        // No wait follows the last attempt; its own error is returned because it says more than a
        // general incomplete.
        if (attempt == maximumAttempts - 1)
            co_return std::unexpected(error);
        // The index has the same parity as the choice of source: 0 for the mirror, 1 for the
        // primary. A failure that heals clears the source's flag, so both must have refused at
        // their latest attempt for the download to end.
        refusedBy[attempt % 2] = verdict == Verdict::refused;
        if (refusedBy[0] && refusedBy[1])
            co_return std::unexpected(error);
        // Skips the delay and its budget, but still uses up one attempt.
        if (verdict == Verdict::refused)
            continue; // the other source, at once

        // Pause before the next attempt, longer after each one that kept
        // nothing; the server's Retry-After wins, within its cap.
        if (fingerprintSize(partial).value_or(0) > sizeBefore) {
            failuresWithoutProgress = 0;
            waitedWithoutProgress = std::chrono::milliseconds(0);
        } else {
            ++failuresWithoutProgress;
        }
        // Failures without progress give 1, 2, 4, 8, 16 and then 30 seconds; the sixth would be 32
        // and is capped. After an attempt that kept bytes the delay is 1 second again.
        std::chrono::milliseconds delay = kFirstRetryDelay;
        for (int i = 1; i < failuresWithoutProgress && delay < kLargestRetryDelay; ++i)
            delay *= 2;
        delay = std::min(delay, kLargestRetryDelay);
        const DownloadError* typed = error.as<DownloadError>();
        // The server's wait replaces the computed one even when shorter. A request for 300 seconds
        // is cut to 120.
        if (typed && typed->retryAfter)
            delay = std::min(*typed->retryAfter, kLargestRetryAfter);
        // A failure that keeps coming back ends the download in minutes.
        if (waitedWithoutProgress + delay > kRetryBudget)
            co_return std::unexpected(error);
        // Nine failures in a row without progress add up to 151 seconds of waiting; a tenth would
        // make it 181, past the budget of 180, and ends the download.
        waitedWithoutProgress += delay;

        const int next = attempt + 2;
        const auto waitNotice = [&](std::chrono::milliseconds left) {
            // Rounds up to whole seconds, so the notice does not show 0 while time is left: 1500
            // ms gives 2 and 1 ms gives 1.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left + std::chrono::milliseconds(999));
            tell(DownloadNotice{DownloadNotice::Kind::retrying, next, seconds});
        };
        if (control.pause) {
            // The hook takes the whole delay in one go, so there is a single notice and no
            // countdown.
            waitNotice(delay);
            auto pausing = control.pause(delay, control.token);
            if (auto paused = co_await std::move(pausing); !paused)
                co_return std::unexpected(Error::cancelled());
        } else {
            // A second at a time, so the row counts down.
            for (std::chrono::milliseconds left = delay; left > std::chrono::milliseconds(0);) {
                // A delay of 2500 ms shows 3, 2 and 1, with sleeps of 1000, 1000 and 500 ms.
                waitNotice(left);
                const std::chrono::milliseconds step = std::min(left, std::chrono::milliseconds(1000));
                auto pausing = sleepFor(clock, step, control.token);
                if (auto paused = co_await std::move(pausing); !paused)
                    co_return std::unexpected(Error::cancelled());
                left -= step;
            }
        }
        // A custom pause may return success although the token was cancelled meanwhile.
        if (control.token.isCancelled())
            co_return std::unexpected(Error::cancelled());
    }
    co_return std::unexpected(Error(DownloadError::incomplete(fingerprintSize(partial).value_or(0))));
}

} // namespace velmora
