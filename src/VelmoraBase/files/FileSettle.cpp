/*
 * Answers two questions about a file's stamp: how long the file has been unchanged, and whether it
 * is still just as this process left it. Own writes go into a table shared by the whole process
 * under one mutex, where noteOwnWrite stores them and isOwnWrite looks them up by device and
 * inode.
 */
#include "VelmoraBase/files/FileSettle.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <time.h>
#include <utility>

namespace velmora {

namespace {

constexpr std::size_t kOwnWritesKept = 4096;

struct OwnWrites {
    OrderedMutex mutex { LockRank::leaf, "FileSettle.ownWrites" };
    // By identity: the file as written, and the number of the write that
    // left it so, which the queue of writes names to forget it in turn.
    std::map<std::pair<quint64, quint64>, std::pair<FileStamp, quint64>> files;
    std::deque<std::pair<std::pair<quint64, quint64>, quint64>> order;
    quint64 writes = 0;
};

OwnWrites& ownWrites()
{
    static OwnWrites writes;
    return writes;
}

} // namespace

qint64 fileSystemNowNs(const FileSystemAbilities& abilities)
{
    timespec now { };
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec + abilities.clockAheadNs;
}

qint64 stoodStillNs(const FileStamp& stamp, qint64 fileSystemNowNs)
{
    // The later time counts because a program can set the content time back, which itself moves
    // the status time. Content at 2000 ms, status at 5000 ms and a clock of 6000 ms give 1000 ms.
    return fileSystemNowNs - std::max(stamp.modificationNs, stamp.statusChangeNs);
}

void noteOwnWrite(const FileStamp& written)
{
    OwnWrites& own = ownWrites();
    std::lock_guard lock(own.mutex);
    const std::pair key { written.device, written.inode };
    const quint64 write = ++own.writes;
    own.files[key] = { written, write };
    own.order.emplace_back(key, write);
    while (own.order.size() > kOwnWritesKept) {
        const auto [oldest, number] = own.order.front();
        own.order.pop_front();
        // A file written again has several queue entries but one table entry, holding its newest
        // number. If it was write 1 and write 5, dropping entry 1 finds 5 and keeps the file.
        if (const auto found = own.files.find(oldest); found != own.files.end() && found->second.second == number)
            own.files.erase(found);
    }
}

bool isOwnWrite(const FileStamp& stamp)
{
    OwnWrites& own = ownWrites();
    std::lock_guard lock(own.mutex);
    const auto found = own.files.find({ stamp.device, stamp.inode });
    if (found == own.files.end())
        return false;
    const FileStamp& written = found->second.first;
    return written.size == stamp.size && written.modificationNs == stamp.modificationNs
        && written.statusChangeNs == stamp.statusChangeNs;
}

} // namespace velmora
