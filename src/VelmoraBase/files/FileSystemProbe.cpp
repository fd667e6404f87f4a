/*
 * Finds out what a file system can do by trying it on small files in the given folder.
 * probeFileSystem makes one file, reads the file system's clock from it, asks for a read lease,
 * swaps it with a second file, links it under a third name and removes what it made.
 * probeFileSystemOnce puts a table by device in front, shared by the process under a mutex, so
 * that later callers get the remembered answer.
 */
#include "VelmoraBase/files/FileSystemProbe.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/ReadLease.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/log/Trovlog.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace velmora {

namespace {

const QString kProbeTarget = QStringLiteral(".velmora-file-system-probe");

bool makeEmpty(int dirFd, const QByteArray& name)
{
    // The descriptor is local, so the file is no longer open for writing when the caller goes on.
    // The lease test depends on that, since a read lease is refused while a writer has the file
    // open.
    UniqueFd fd(::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.isValid();
}

qint64 realTimeNs()
{
    timespec now { };
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool sameFile(int dirFd, const QByteArray& a, const QByteArray& b)
{
    struct stat first { };
    struct stat second { };
    return ::fstatat(dirFd, a.constData(), &first, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstatat(dirFd, b.constData(), &second, AT_SYMLINK_NOFOLLOW) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

} // namespace

FileSystemAbilities probeFileSystem(int dirFd, const QString& pathForLog)
{
    FileSystemAbilities abilities;
    const QByteArray file = PosixFile::encode(AtomicFile::randomStagingName(kProbeTarget));
    // The file's time is compared with the middle of two looks at our clock, so the time spent
    // creating it does not count as an offset. Looks at 1000 and 1004 ms and a file time of 6002
    // ms give 5000 ms ahead.
    const qint64 beforeNs = realTimeNs();
    if (!makeEmpty(dirFd, file)) {
        TROVLOG_INFO(Trovlog::general, "FileSystemProbe: nothing can be made in %s (errno %d): not probed",
            pathForLog, errno);
        return abilities;
    }
    const qint64 afterNs = realTimeNs();
    // Its times are the file system's clock at the making, which lies
    // between the two looks at ours.
    if (struct stat made { }; ::fstatat(dirFd, file.constData(), &made, AT_SYMLINK_NOFOLLOW) == 0)
        abilities.clockAheadNs
            = qint64(made.st_mtim.tv_sec) * 1'000'000'000 + made.st_mtim.tv_nsec - (beforeNs + afterNs) / 2;
    int leaseRefusal = 0;
    QString leaseNote;
    {
        // The file only we hold open: a refusal here is the file system's,
        // or (EACCES) says the file shows another owner than us.
        UniqueFd reading(::openat(dirFd, file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // Declared after the descriptor and so destroyed before it; both are gone at the end of
        // this block, ahead of the swap and link tests.
        const ReadLease lease = reading ? ReadLease::take(reading.get()) : ReadLease {};
        abilities.leases = lease.held();
        leaseRefusal = reading ? lease.refusal() : errno;
        struct stat st { };
        if (leaseRefusal == EACCES && reading && ::fstat(reading.get(), &st) == 0 && st.st_uid != ::geteuid())
            leaseNote = QStringLiteral(" (not the owner: the file shows uid %1)").arg(st.st_uid);
    }
    const QByteArray partner = PosixFile::encode(AtomicFile::randomStagingName(kProbeTarget));
    int exchangeRefusal = 0;
    // An exchange needs both names to exist. If the partner cannot be made, the ability keeps its
    // default of true. After a swap both names still stand, so the two unlink calls remove both
    // files either way.
    if (makeEmpty(dirFd, partner)) {
        abilities.exchange
            = ::renameat2(dirFd, file.constData(), dirFd, partner.constData(), RENAME_EXCHANGE) == 0;
        exchangeRefusal = abilities.exchange ? 0 : errno;
        ::unlinkat(dirFd, partner.constData(), 0);
    }
    const QByteArray link = PosixFile::encode(AtomicFile::randomStagingName(kProbeTarget));
    int linkRefusal = 0;
    if (::linkat(dirFd, file.constData(), dirFd, link.constData(), 0) == 0) {
        // A successful link call is not enough: some file systems may show the two names under
        // different identities, and then they cannot be recognised as one file.
        abilities.hardLinks = sameFile(dirFd, file, link);
        ::unlinkat(dirFd, link.constData(), 0);
    } else {
        abilities.hardLinks = false;
        linkRefusal = errno;
    }
    ::unlinkat(dirFd, file.constData(), 0);
    TROVLOG_INFO(Trovlog::general,
        "FileSystemProbe: %s: exchange %s (errno %d), read leases %s (errno %d%s), hard links %s (errno %d), "
        "clock %lld ms ahead",
        pathForLog, abilities.exchange ? "yes" : "no", exchangeRefusal, abilities.leases ? "yes" : "no",
        leaseRefusal, leaseNote, abilities.hardLinks ? "yes" : "no", linkRefusal,
        static_cast<long long>(abilities.clockAheadNs / 1'000'000));
    return abilities;
}

FileSystemAbilities probeFileSystemOnce(int dirFd, const QString& pathForLog)
{
    struct stat st { };
    // Without a device number there is no key to remember the result by, so this caller gets a
    // probe of its own.
    if (::fstat(dirFd, &st) != 0)
        return probeFileSystem(dirFd, pathForLog);
    static OrderedMutex mutex(LockRank::leaf, "FileSystemProbe.folders");
    static std::map<dev_t, FileSystemAbilities> probed;
    const dev_t folder = st.st_dev;
    {
        std::lock_guard lock(mutex);
        if (const auto found = probed.find(folder); found != probed.end())
            return found->second;
    }
    // Probed outside the lock: two first saves on one file system may both
    // probe.
    const FileSystemAbilities abilities = probeFileSystem(dirFd, pathForLog);
    std::lock_guard lock(mutex);
    // emplace leaves an existing entry alone: when two threads probed at once, the first to store
    // its result sets what later callers get.
    probed.emplace(folder, abilities);
    return abilities;
}

} // namespace velmora
