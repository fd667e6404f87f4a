// The download of a release's package into a claimed staging folder, and
// the install-location gate in front of it.

#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/Sha256Stream.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmora {

namespace {

// Handed to the request as its idle timeout; no limit on the total download time is set here.
constexpr std::chrono::seconds kDownloadIdleLimit { 120 };
// The size of one read in sha256, so that hashing a package of any length holds 1 MiB of it in
// memory at a time.
constexpr qint64 kHashPiece = 1024 * 1024;
constexpr qint64 kIdentityFileLimit = 64 * 1024;

// Turns a FileError into the Error alternative of VelmoraUpdateFailure, keeping the cause instead
// of reducing it to one of the VelmoraUpdateError cases.
Error fileFailure(const FileError& error)
{
    return Error(error);
}

// The media type of Content-Type, without its parameters, lower-cased.
QString mediaTypeOf(const QByteArray& contentType)
{
    // For "Text/HTML; charset=utf-8" the semicolon is at index 9, which leaves "text/html".
    // Without a semicolon the whole value is used.
    const qsizetype semicolon = contentType.indexOf(';');
    return QString::fromLatin1(semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

bool ownedBy(const QString& path, uint userId, bool needsOwnerWrite)
{
    // lstat does not follow a link at the path itself, so a symbolic link fails the S_ISDIR test
    // even when it points to a folder. A path that cannot be examined counts as not owned.
    struct stat info { };
    if (::lstat(PosixFile::encode(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // This looks at the owner's write bit only; a read-only mount does not show in the mode, which
    // is why installLocationProblem probes for it separately.
    return info.st_uid == userId && (!needsOwnerWrite || (info.st_mode & S_IWUSR) != 0);
}

// Whether the tree's identity file describes exactly this build.
bool identityMatches(const QString& folder, const VelmoraReleaseVersion& current)
{
    const auto bytes
        = PosixFile::readFile(folder + QLatin1Char('/') + VelmoraReleaseUpdater::kIdentityFileName, kIdentityFileLimit);
    if (!bytes)
        return false;
    const JsonReadResult<JsonReader> document = JsonReader::parse(*bytes);
    if (!document)
        return false;
    const auto appId = document->required<QString>(u"appId");
    const auto version = document->required<QString>(u"version");
    const auto build = document->required<qint64>(u"build");
    const auto arch = document->required<QString>(u"arch");
    if (!appId || !version || !build || !arch)
        return false;
    const std::optional<VelmoraReleaseVersion> parsed = VelmoraReleaseVersion::make(*version);
    // The version text carries no build here, so the build is compared on its own. An optional
    // without a value never equals a number: a current version without a build matches no identity
    // file.
    return *appId == QLatin1String(VelmoraReleaseManifest::kAppId) && *arch == VelmoraReleaseSource::architecture()
        && parsed && VelmoraReleaseVersion::compareComponents(parsed->components(), current.components()) == 0
        && current.build() == *build;
}

// The release is newer than the installed build. The build compared is the
// signed one: an installable release never carries a build of its own.
bool isNewer(const VelmoraInstallableRelease& release, const VelmoraReleaseVersion& current)
{
    // A higher version passes this first test, and so does an equal version with a higher build.
    // With equal versions, a missing current build counts as 0, so release build 5 passes against
    // it.
    const int c = VelmoraReleaseVersion::compareComponents(release.version.components(), current.components());
    const std::optional<qint64> releaseBuild = release.expectedBuild;
    const qint64 currentBuild = current.build().value_or(0);
    if (!(c > 0 || (c == 0 && releaseBuild && *releaseBuild > currentBuild)))
        return false;
    // When both builds are known, the build must rise even if the version does: 1.3.0 build 40 is
    // not newer than 1.2.0 build 41.
    if (releaseBuild && current.build() && !(*releaseBuild > *current.build()))
        return false;
    return true;
}

using Failure = VelmoraUpdateFailure;

// No failure means that the file holds exactly the announced number of bytes. Its digest is still
// unchecked at that point.
struct DownloadOutcome {
    std::optional<Failure> failure;
};

// Lets a cancellation noticed between two steps reach the caller as an HttpError, the alternative
// that transport failures use too.
HttpError cancelledError()
{
    return HttpError { HttpErrorKind::cancelled, 0, QStringLiteral("The request was cancelled") };
}

// Streams the package into `path`, stopping one byte past the announced size.
QCoro::Task<DownloadOutcome> download(HttpClient& http, const VelmoraReleaseSource& source,
    const VelmoraInstallableRelease& release, const QString& path, CancellationToken cancel)
{
    // A coroutine does not copy what its reference parameters refer to, so the client, source,
    // release and path must outlive this task. downloadAndPrepare ensures that for its own objects
    // by awaiting the task before it leaves.
    HttpRequest request;
    request.url = release.downloadURL;
    request.headers = { { "Cache-Control", "no-cache" }, { "User-Agent", "Velmora-Updater" } };
    request.idleTimeout = kDownloadIdleLimit;
    request.redirects = HttpRedirects::noLessSafe;
    const std::unique_ptr<HttpStream> stream = http.open(std::move(request), cancel);
    auto waitHead = stream->head();
    const std::expected<HttpResponseHead, HttpError> head = co_await std::move(waitHead);
    if (!head)
        co_return DownloadOutcome { head.error() };
    // The address that finally answered must have the site's scheme, host and port and the
    // announced path, whatever redirects came between. QUrl reports an unstated port as -1, so an
    // explicit :443 does not equal a site address without a port. The HTML test keeps a web page
    // sent with status 200 from being stored as the package. All this precedes the file's
    // creation, so a refused answer writes nothing.
    const QUrl& finalURL = head->url;
    if (head->status != 200 || finalURL.isEmpty()
        || finalURL.scheme().toLower() != source.site.scheme().toLower() || finalURL.host().isEmpty()
        || finalURL.host().toLower() != source.site.host().toLower() || finalURL.port() != source.site.port()
        || finalURL.path(QUrl::FullyEncoded) != release.downloadURL.path(QUrl::FullyEncoded)
        || mediaTypeOf(head->header("Content-Type")).contains(QLatin1String("html")))
        co_return DownloadOutcome { VelmoraUpdateError::unexpectedDownload };

    const auto folder = PosixFile::openDirectory(QFileInfo(path).path());
    if (!folder)
        co_return DownloadOutcome { fileFailure(folder.error()) };
    const auto file = PosixFile::createExclusive(folder->get(), QFileInfo(path).fileName(), 0600, path);
    if (!file)
        co_return DownloadOutcome { fileFailure(file.error()) };
    qint64 received = 0;
    for (;;) {
        auto waitPart = stream->read();
        std::expected<HttpBodyPart, HttpError> part = co_await std::move(waitPart);
        if (!part)
            co_return DownloadOutcome { part.error() };
        if (part->isEnd())
            break;
        // Nothing past the announced size is kept: one byte more already
        // decides the answer.
        const qint64 room = release.size + 1 - received;
        const QByteArrayView kept = QByteArrayView(part->bytes).first(std::min<qint64>(room, part->bytes.size()));
        if (auto written = PosixFile::writeAll(file->get(), kept, path); !written)
            co_return DownloadOutcome { fileFailure(written.error()) };
        received += kept.size();
        if (received > release.size) {
            stream->abort();
            break;
        }
    }
    // Catches both a body that ended early and one cut off a byte past its size. The partial file
    // stays on disk here; the caller removes it with the staging folder.
    if (received != release.size)
        co_return DownloadOutcome { VelmoraUpdateError::unexpectedDownload };
    co_return DownloadOutcome {};
}

} // namespace

QString VelmoraReleaseUpdater::runningInstallLocation()
{
    // The executable /opt/Velmora/bin/app gives /opt/Velmora. Links are resolved first, because
    // cleanPath removes ".." purely as text and would otherwise name the wrong parent.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir::cleanPath(QFileInfo(executable).path() + QStringLiteral("/.."));
}

std::optional<VelmoraInstallLocationProblem> VelmoraReleaseUpdater::installLocationProblem(
    const QString& destination, const VelmoraReleaseVersion& current, uint userId,
    const ReadOnlyProbe& readOnly)
{
    using Problem = VelmoraInstallLocationProblem;
    // The tests run in a fixed order and the first that fails names the problem. A destination
    // that does not exist resolves to an empty path and is reported as notNamedVelmora.
    const QString resolved = QFileInfo(destination).canonicalFilePath();
    if (resolved.isEmpty() || QFileInfo(resolved).fileName() != QLatin1String("Velmora"))
        return Problem::notNamedVelmora;
    if (!identityMatches(resolved, current))
        return Problem::notThisBuild;
    const QString parent = QFileInfo(resolved).path();
    // The parent needs the write bit because the incoming copy is created and exchanged there; the
    // installed folder only has to belong to the user. Running as root is refused whoever owns the
    // folders.
    if (userId == 0 || !ownedBy(resolved, userId, false) || !ownedBy(parent, userId, true))
        return Problem::notWritable;
    // The exchange renames both: a read-only mount of either refuses it.
    const ReadOnlyProbe probe = readOnly ? readOnly : ReadOnlyProbe(&isOnReadOnlyFileSystem);
    if (probe(resolved) || probe(parent))
        return Problem::readOnlyFileSystem;
    return std::nullopt;
}

bool VelmoraReleaseUpdater::isOnReadOnlyFileSystem(const QString& folder)
{
    struct statvfs info { };
    // A failed query counts as read-only, so an unknown state blocks the update.
    if (::statvfs(PosixFile::encode(folder).constData(), &info) != 0)
        return true;
    return (info.f_flag & ST_RDONLY) != 0;
}

bool VelmoraReleaseUpdater::installLocationAdmits(const QString& destination,
    const VelmoraInstallableRelease& release, const VelmoraReleaseVersion& current, uint userId,
    const ReadOnlyProbe& readOnly)
{
    return !installLocationProblem(destination, current, userId, readOnly) && isNewer(release, current);
}

// Checks the location, claims a staging folder, downloads, compares the digest, then unpacks and
// validates. On success the folder is left in place and its claim passes to the caller, who must
// go on to installAndRestart or call cleanupPreparedUpdate.
QCoro::Task<std::expected<VelmoraPreparedUpdate, VelmoraUpdateFailure>> VelmoraReleaseUpdater::downloadAndPrepare(
    Environment environment, VelmoraInstallableRelease release, QString destination,
    std::optional<VelmoraReleaseVersion> currentVersion, CancellationToken cancel)
{
    // A missing service is a programming error and ends the process, while a missing source is an
    // ordinary failure returned to the caller.
    if (!environment.http || !environment.folders || !environment.clock || !environment.files)
        qFatal("VelmoraReleaseUpdater: the environment lacks http, folders, clock or files");
    if (!environment.source)
        co_return std::unexpected(VelmoraUpdateError::invalidResponse);
    const VelmoraReleaseSource source = *environment.source;

    // Resolved once, so that the path that is checked is also the destination recorded in the
    // prepared update.
    const QString resolved = QFileInfo(destination).canonicalFilePath();
    if (!currentVersion)
        currentVersion = installedVersion(VelmoraAppBundle::running());
    const uint userId = environment.userId.value_or(uint(::geteuid()));
    if (!currentVersion
        || !installLocationAdmits(resolved, release, *currentVersion, userId, environment.readOnlyProbe))
        co_return std::unexpected(VelmoraUpdateError::unsupportedInstallLocation);

    const auto work = environment.folders->workFolder();
    if (!work)
        co_return std::unexpected(fileFailure(work.error()));
    const QString staging
        = *work + QStringLiteral("/VelmoraUpdate-") + UuidText::format(QUuid::createUuid());
    // mkdir fails on an existing name, so an existing folder is never taken over. The umask can
    // clear bits of the mode given here; the chmod after it sets 0700 regardless.
    if (::mkdir(PosixFile::encode(staging).constData(), 0700) != 0)
        co_return std::unexpected(fileFailure(FileError::fromErrno(errno, FileAccess::write, staging)));
    ::chmod(PosixFile::encode(staging).constData(), 0700);
    const auto claim = ExecuteSafetyGate::claimWorkDirectory(
        staging, ExecuteSafetyGate::WorkDirectoryPurpose::updateStaging, *work, *environment.files);
    if (!claim)
        co_return std::unexpected(claim.error());
    // From here on every way out but success removes the folder through the claim.
    const auto fail = [&](Failure failure) -> std::expected<VelmoraPreparedUpdate, VelmoraUpdateFailure> {
        cleanupWorkDirectory(*claim, *environment.files);
        return std::unexpected(std::move(failure));
    };

    const QString package = claim->url + QStringLiteral("/Velmora.tar.gz");
    auto downloading = download(*environment.http, source, release, package, cancel);
    const DownloadOutcome downloaded = co_await std::move(downloading);
    if (downloaded.failure)
        co_return fail(*downloaded.failure);
    // The download may have completed before the cancellation was seen, so it is checked again
    // before the hashing starts.
    if (cancel.isCancelled())
        co_return fail(cancelledError());

    const std::expected<QString, Error> digest = sha256(package);
    if (!digest)
        co_return fail(digest.error());
    // Hex digits may come in either case. The comparison must stay ahead of the unpacking, so that
    // no archive with another digest is opened.
    if (digest->compare(release.sha256, Qt::CaseInsensitive) != 0)
        co_return fail(VelmoraUpdateError::digestMismatch);

    // The unpacking blocks on the disk and the loader: off this thread.
    const QString stagedApp = claim->url + QStringLiteral("/Velmora");
    // Everything is captured by value, so the worker does not depend on this coroutine's frame.
    auto validating = QtConcurrent::run([environment, package, stagedApp, release] {
        return extractAndValidate(environment, package, stagedApp, release.version, release.expectedBuild);
    });
    const std::expected<VelmoraReleaseVersion, VelmoraUpdateFailure> version = co_await validating;
    if (!version)
        co_return fail(version.error());
    // The worker gets no cancellation token, so a cancellation during the unpacking takes effect
    // only here, and the validated result is then discarded.
    if (cancel.isCancelled())
        co_return fail(cancelledError());

    co_return VelmoraPreparedUpdate { *version, stagedApp, resolved, claim->url, *claim };
}

std::expected<QString, Error> VelmoraReleaseUpdater::sha256(const QString& path)
{
    UniqueFd fd(::open(PosixFile::encode(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(fileFailure(FileError::fromErrno(errno, FileAccess::read, path)));
    Sha256Stream hash;
    QByteArray piece(kHashPiece, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd.get(), piece.data(), size_t(piece.size()));
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so repeating it loses
            // nothing.
            if (errno == EINTR)
                continue;
            return std::unexpected(fileFailure(FileError::fromErrno(errno, FileAccess::read, path)));
        }
        if (n == 0)
            break;
        // A read may fill only part of the buffer, and the rest is uninitialized or left from an
        // earlier piece, so just the first n bytes count.
        hash.add(QByteArrayView(piece.constData(), n));
    }
    return hash.hexDigest();
}

// Removal goes through the gate alone. If it refuses, the folder stays and the refusal is logged;
// callers get no result and keep reporting their own failure.
void VelmoraReleaseUpdater::cleanupWorkDirectory(
    const ExecuteSafetyGate::WorkDirectory& claim, GateFileManager& files)
{
    // The gate publishes the receipt of a refusal itself.
    if (ExecuteSafetyGate::removeClaimedWorkDirectory(claim, files))
        return;
    TROVLOG_ERROR(Trovlog::general, "Update: preserved changed or unverified staging");
}

void VelmoraReleaseUpdater::cleanupPreparedUpdate(const VelmoraPreparedUpdate& update, GateFileManager& files)
{
    // Without a claim nothing shows that the updater created the folder, so it is left on disk and
    // only logged.
    if (update.cleanupOwnership) {
        cleanupWorkDirectory(*update.cleanupOwnership, files);
        return;
    }
    TROVLOG_ERROR(Trovlog::general, "Update: preserved staging without creation ownership");
}

} // namespace velmora
