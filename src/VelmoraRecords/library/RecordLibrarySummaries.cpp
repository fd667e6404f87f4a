#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <QTimeZone>

#include <cstring>
#include <limits>

namespace velmora {

// The kept summaries are a cache of this device, never the records' truth:
// a file that is missing, damaged, of another version or of another root
// folder is ignored as a whole, and the next pass writes it anew.
//
// The file: a header (magic, version, the root's path, device and inode,
// the entry count), the entries, and a checksum of everything before it.
// Integers are little-endian, texts UTF-16 with their length in units.
namespace {

constexpr quint32 kMagic = 0x53534c56; // "VLSS"
constexpr quint32 kVersion = 1;
// Far above any library; a count beyond it is damage.
constexpr quint32 kMaximumEntries = 10'000'000;

quint64 checksum(QByteArrayView bytes)
{
    // FNV-1a: enough to tell a damaged file, fast enough for megabytes.
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= quint8(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

class Writer {
public:
    void number(quint64 value)
    {
        char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = char((value >> (8 * i)) & 0xFF);
        m_bytes.append(bytes, 8);
    }
    void text(const QString& value)
    {
        number(quint64(value.size()));
        m_bytes.append(reinterpret_cast<const char*>(value.utf16()), value.size() * 2);
    }
    QByteArray& bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) { }

    bool failed() const { return m_failed; }
    qsizetype position() const { return m_position; }

    quint64 number()
    {
        if (m_failed || m_bytes.size() - m_position < 8) {
            m_failed = true;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value |= quint64(quint8(m_bytes[m_position + i])) << (8 * i);
        m_position += 8;
        return value;
    }
    QString text()
    {
        const quint64 length = number();
        if (m_failed || length > quint64(m_bytes.size() - m_position) / 2) {
            m_failed = true;
            return {};
        }
        QString value(qsizetype(length), Qt::Uninitialized);
        std::memcpy(value.data(), m_bytes.data() + m_position, size_t(length) * 2);
        m_position += qsizetype(length) * 2;
        return value;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_position = 0;
    bool m_failed = false;
};

// Dates keep their milliseconds; an invalid one is written as the lowest number.
constexpr qint64 kNoDate = std::numeric_limits<qint64>::min();

void writeEntry(Writer& out, const QString& path, const RecordLibrary::CachedSummary& entry)
{
    const FileStamp& stamp = *entry.stamp;
    const RecordSummary& summary = entry.summary;
    out.text(path);
    out.number(stamp.device);
    out.number(stamp.inode);
    out.number(quint64(stamp.size));
    out.number(quint64(stamp.modificationNs));
    out.number(quint64(stamp.statusChangeNs));
    out.number(quint64(entry.modifiedAt));
    out.number(quint64(entry.size));
    out.text(summary.recordID ? summary.recordID->toString(QUuid::WithoutBraces) : QString());
    out.text(summary.title);
    out.text(summary.preview);
    out.number(quint64(summary.modifiedAt.isValid() ? summary.modifiedAt.toMSecsSinceEpoch() : kNoDate));
    out.number(summary.isIndexed ? 1 : 0);
}

std::optional<std::pair<QString, RecordLibrary::CachedSummary>> readEntry(Reader& in)
{
    std::pair<QString, RecordLibrary::CachedSummary> read;
    read.first = in.text();
    FileStamp stamp;
    stamp.kind = FileStamp::Kind::regular;
    stamp.device = in.number();
    stamp.inode = in.number();
    stamp.size = qint64(in.number());
    stamp.modificationNs = qint64(in.number());
    stamp.statusChangeNs = qint64(in.number());
    RecordLibrary::CachedSummary& entry = read.second;
    entry.modifiedAt = qint64(in.number());
    entry.size = qint64(in.number());
    const QString id = in.text();
    RecordSummary& summary = entry.summary;
    if (!id.isEmpty()) {
        const QUuid uuid = QUuid::fromString(id);
        if (uuid.isNull())
            return std::nullopt;
        summary.recordID = uuid;
    }
    summary.title = in.text();
    summary.preview = in.text();
    const qint64 modified = qint64(in.number());
    if (modified != kNoDate)
        summary.modifiedAt = QDateTime::fromMSecsSinceEpoch(modified, QTimeZone::utc());
    summary.isIndexed = in.number() != 0;
    summary.isDownloaded = true;
    summary.relativePath = read.first;
    entry.stamp = stamp;
    if (in.failed())
        return std::nullopt;
    return read;
}

} // namespace

QString RecordLibrary::keptSummariesFile(const QString& folder, const QString& rootPath)
{
    return folder + QStringLiteral("/summaries-") + Sha256::hexDigest(PosixFile::encode(rootPath)).left(32)
        + QStringLiteral(".bin");
}

void RecordLibrary::loadKeptSummaries()
{
    m_keptLoaded = true;
    if (m_keptSummariesFile.isEmpty() || !m_root)
        return;
    QFile file(m_keptSummariesFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    const auto damaged = [&] {
        TROVLOG_INFO(Trovlog::general, "RecordLibrary: kept summaries at %s not used", m_keptSummariesFile);
    };
    if (bytes.size() < 8) {
        damaged();
        return;
    }
    Reader in(QByteArrayView(bytes).first(bytes.size() - 8));
    Reader sum(QByteArrayView(bytes).last(8));
    if (sum.number() != checksum(QByteArrayView(bytes).first(bytes.size() - 8))) {
        damaged();
        return;
    }
    const auto root = itemAt(QString());
    if (in.number() != kMagic || in.number() != kVersion || in.text() != m_location.rootPath || !root
        || !*root || in.number() != (*root)->device || in.number() != (*root)->inode) {
        damaged();
        return;
    }
    const quint64 count = in.number();
    if (in.failed() || count > kMaximumEntries) {
        damaged();
        return;
    }
    std::map<QString, CachedSummary> kept;
    for (quint64 i = 0; i < count; ++i) {
        auto entry = readEntry(in);
        if (!entry) {
            damaged();
            return;
        }
        kept.insert_or_assign(std::move(entry->first), std::move(entry->second));
    }
    m_kept = std::move(kept);
}

void RecordLibrary::keepSummaries()
{
    if (m_keptSummariesFile.isEmpty() || !m_root)
        return;
    const auto root = itemAt(QString());
    if (!root || !*root)
        return;
    Writer out;
    out.number(kMagic);
    out.number(kVersion);
    out.text(m_location.rootPath);
    out.number((*root)->device);
    out.number((*root)->inode);
    // What this start summarised, and what an earlier one kept that no pass
    // has met yet (deleted records a listing left out, say).
    const auto keeps = [&](const QString& path, const CachedSummary& entry, bool earlier) {
        return entry.stamp && (!earlier || !m_cache.contains(path));
    };
    quint64 count = 0;
    for (const auto* entries : { &m_cache, &m_kept }) {
        for (const auto& [path, entry] : *entries)
            count += keeps(path, entry, entries == &m_kept) ? 1 : 0;
    }
    out.number(count);
    for (const auto* entries : { &m_cache, &m_kept }) {
        for (const auto& [path, entry] : *entries) {
            if (keeps(path, entry, entries == &m_kept))
                writeEntry(out, path, entry);
        }
    }
    out.number(checksum(out.bytes()));

    // Replaced whole, so a reader sees one file or the other.
    const QString folder = m_keptSummariesFile.left(m_keptSummariesFile.lastIndexOf(QLatin1Char('/')));
    if (!QDir().mkpath(folder))
        return;
    if (auto written = AtomicFile::replace(m_keptSummariesFile, out.bytes()); !written)
        TROVLOG_INFO(Trovlog::general, "RecordLibrary: summaries not kept at %s", m_keptSummariesFile);
}

} // namespace velmora
