#include "VelmoraBase/process/ResidentPages.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <optional>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace velmora::ResidentPages {

namespace {

struct Mapping {
    quintptr start = 0;
    quintptr end = 0;
    bool readOnlyPrivate = false;
    QByteArray path;
    qint64 residentKb = 0;
    // Pages copied on a write (relocated data before it was made read-only):
    // they exist nowhere else. A page the file's cache holds unwritten to
    // disk counts as dirty too, yet is the file's and may go.
    qint64 ownKb = 0;
};

// "559abac33000-559abbd77000 r--p 00000000 fe:00 5924280   /path"
std::optional<Mapping> parseHeader(const QByteArray& line)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 5)
        return std::nullopt;
    const QList<QByteArray> range = fields[0].split('-');
    const QByteArray& permissions = fields[1];
    if (range.size() != 2 || permissions.size() != 4)
        return std::nullopt;
    Mapping mapping;
    bool startOk = false;
    bool endOk = false;
    mapping.start = range[0].toULongLong(&startOk, 16);
    mapping.end = range[1].toULongLong(&endOk, 16);
    if (!startOk || !endOk)
        return std::nullopt;
    mapping.readOnlyPrivate = permissions[1] == '-' && permissions[3] == 'p';
    // A path may hold spaces.
    if (fields.size() >= 6)
        mapping.path = fields.mid(5).join(' ');
    return mapping;
}

qint64 kilobytes(const QByteArray& line)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() : 0;
}

// Ours and the libraries whose tables only the dynamic linker read.
bool isReleasable(const Mapping& mapping, const QByteArray& executable)
{
    if (!mapping.readOnlyPrivate || mapping.residentKb == 0 || mapping.ownKb > 0)
        return false;
    return mapping.path == executable
        || QFileInfo(QString::fromLocal8Bit(mapping.path)).fileName().startsWith(u"libicu");
}

// The mappings of this process as /proc/self/smaps tells them, read whole
// before any change, so the list describes one moment.
QList<Mapping> readMappings()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    QList<Mapping> mappings;
    if (!smaps.open(QIODevice::ReadOnly))
        return mappings;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        if (const char first = line.front();
            (first >= '0' && first <= '9') || (first >= 'a' && first <= 'f')) {
            if (std::optional<Mapping> mapping = parseHeader(line))
                mappings.append(*mapping);
            continue;
        }
        if (mappings.isEmpty())
            continue;
        Mapping& current = mappings.back();
        if (line.startsWith("Rss:"))
            current.residentKb = kilobytes(line);
        else if (line.startsWith("Anonymous:") || line.startsWith("Swap:"))
            current.ownKb += kilobytes(line);
    }
    return mappings;
}

} // namespace

// The resident kilobytes of the mappings given up.
static qint64 unmapCleanPages()
{
    const QByteArray executable
        = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toLocal8Bit();
    if (executable.isEmpty())
        return 0;
    const QList<Mapping> mappings = readMappings();
    qint64 released = 0;
    for (const Mapping& mapping : mappings) {
        if (!isReleasable(mapping, executable))
            continue;
        // Clean private pages of a file: dropping them loses nothing.
        if (::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED)
            == 0)
            released += mapping.residentKb;
    }
    return released;
}

qint64 releaseStartupPages()
{
    const qint64 released = unmapCleanPages();
    // Last, with the list read above freed too.
    ::malloc_trim(0);
    return released;
}

bool releaseFreedHeap()
{
    return ::malloc_trim(0) == 1;
}

qint64 releaseReadOnlyData(const void* data, qsizetype size)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (!data || size <= 0 || page <= 0)
        return 0;
    const quintptr pageSize = quintptr(page);
    const quintptr start = (reinterpret_cast<quintptr>(data) + pageSize - 1) / pageSize * pageSize;
    const quintptr end = (reinterpret_cast<quintptr>(data) + quintptr(size)) / pageSize * pageSize;
    if (start >= end)
        return 0;
    for (const Mapping& mapping : readMappings()) {
        if (mapping.start > start || mapping.end < end)
            continue;
        // Only pages of a file that nothing has written: dropping them
        // loses nothing.
        if (!mapping.readOnlyPrivate || mapping.path.isEmpty() || mapping.path.startsWith('[')
            || mapping.ownKb > 0)
            return 0;
        const qint64 resident = std::min(mapping.residentKb, qint64((end - start) / 1024));
        return ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0 ? resident : 0;
    }
    return 0;
}

} // namespace velmora::ResidentPages
