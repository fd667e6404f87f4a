// The new version's side of an update: the sign to the installer that it is
// up, and the removal of what earlier attempts left behind.

#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

const QString kStagingPrefix = QStringLiteral("VelmoraUpdate-");
const QString kIncomingPrefix = QStringLiteral(".Velmora-update-");
const QString kStartedName = QStringLiteral("started");

bool isUuidText(QStringView text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

bool hasAttemptName(const QString& name, const QString& prefix)
{
    return name.startsWith(prefix) && isUuidText(QStringView(name).mid(prefix.size()));
}

// Each folder of `folder` named `prefix` and a UUID, claimed for `purpose`
// and removed through the gate.
void removeAttempts(const QString& folder, const QString& prefix,
    ExecuteSafetyGate::WorkDirectoryPurpose purpose, GateFileManager& files)
{
    const QStringList names = QDir(folder).entryList(
        { prefix + QLatin1Char('*') }, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!hasAttemptName(name, prefix))
            continue;
        const auto claim
            = ExecuteSafetyGate::claimWorkDirectory(folder + QLatin1Char('/') + name, purpose, folder, files);
        if (!claim) {
            TROVLOG_ERROR(Trovlog::general, "Update: left an earlier update's folder it could not claim");
            continue;
        }
        VelmoraReleaseUpdater::cleanupWorkDirectory(*claim, files);
    }
}

} // namespace

bool VelmoraReleaseUpdater::announceStarted(const QString& marker, const QString& workFolder)
{
    // The name comes from whoever started this process: only the one file
    // the installer can mean is made, and never through a link.
    const QFileInfo file(marker);
    const QString staging = file.path();
    if (!file.isAbsolute() || file.fileName() != kStartedName
        || !hasAttemptName(QFileInfo(staging).fileName(), kStagingPrefix))
        return false;
    const QString work = QFileInfo(workFolder).canonicalFilePath();
    if (work.isEmpty() || QFileInfo(QFileInfo(staging).path()).canonicalFilePath() != work)
        return false;
    struct stat info { };
    if (::lstat(PosixFile::encode(staging).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::geteuid())
        return false;
    const auto folder = PosixFile::openDirectory(staging);
    if (!folder)
        return false;
    UniqueFd created(::openat(folder->get(), PosixFile::encode(kStartedName).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!created && errno != EEXIST)
        return false;
    TROVLOG_INFO(Trovlog::general, "Update: told the installer this version is up");
    return true;
}

void VelmoraReleaseUpdater::removeUpdateLeftovers(
    const QString& installLocation, const QString& workFolder, GateFileManager& files)
{
    const QString install = QFileInfo(installLocation).canonicalFilePath();
    if (!install.isEmpty() && QFileInfo(install).fileName() == QLatin1String("Velmora"))
        removeAttempts(QFileInfo(install).path(), kIncomingPrefix,
            ExecuteSafetyGate::WorkDirectoryPurpose::updateIncoming, files);
    if (!workFolder.isEmpty() && QFileInfo(workFolder).isDir())
        removeAttempts(QFileInfo(workFolder).canonicalFilePath(), kStagingPrefix,
            ExecuteSafetyGate::WorkDirectoryPurpose::updateStaging, files);
}

} // namespace velmora
