#pragma once

#include "VelmoraTrovik/museum/index/MuseumReadingInsight.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include "VelmoraBase/core/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <map>
#include <optional>

// What the museum store remembers between two index builds: file stamps,
// the per-file scan caches and the insights derived for records.
namespace velmora::MuseumStore {

// What the store remembers of a file to tell whether it changed. A missing
// or unreadable file gives the empty stamp, so two missing files agree.
struct Stamp {
    // Modification time in nanoseconds since 1970, compared exactly.
    std::optional<qint64> modifiedNs;
    std::optional<qint64> size;
    // "dev:ino"; another file at the same path has another one.
    std::optional<QString> identity;

    bool operator==(const Stamp&) const = default;

    // The stamp of the item at `path` (a link stamps itself).
    static Stamp of(const QString& path);
};

// A title the scan recognised as made by the system, with the date it was
// made for.
struct DefaultTitle {
    QString title;
    QDateTime date;

    bool operator==(const DefaultTitle&) const = default;
};

// What one scan of a long-session folder produced.
struct SessionValue {
    QString id;
    std::optional<MuseumSource> source;
    // An edited transcript was still pending.
    bool pending = false;
    // The insights were made from an older text.
    bool stale = false;
    // The session's shared record was deleted.
    bool deleted = false;
    std::optional<DefaultTitle> defaultTitle;
    std::optional<LongSessionPromptPurpose> purpose;

    bool operator==(const SessionValue&) const = default;
};

struct SessionCache {
    // The session files' stamps, then the linked record's.
    QList<Stamp> stamps;
    std::optional<QString> linkedRecord;
    std::optional<QString> libraryPath;
    SessionValue value;

    bool operator==(const SessionCache&) const = default;
};

struct RecordCache {
    Stamp stamp;
    QString libraryPath;
    QString id;
    // The session's source the record was read against.
    std::optional<MuseumSource> localSource;
    std::optional<DefaultTitle> defaultTitle;
    bool pending = false;
    bool stale = false;
    std::optional<MuseumSource> source;

    bool operator==(const RecordCache&) const = default;
};

using SessionCacheMap = std::map<QString, SessionCache>;
using RecordCacheMap = std::map<QString, RecordCache>;
using PurposeMap = std::map<QString, LongSessionPromptPurpose>;

// The insights the backfill derived for one record.
struct DerivedRecordInsights {
    // Lower-case hex SHA-256 of the text they were derived from.
    QString sourceSHA256;
    QDateTime updatedAt;
    // "meeting" or "personal".
    QString purpose;
    std::optional<QString> overview;
    QList<MuseumReadingInsight> insights;

    bool operator==(const DerivedRecordInsights&) const = default;
};

using DerivedInsightsMap = std::map<QString, DerivedRecordInsights>;

// "derived-insights-v1.json": one object from source id to entry, sorted
// and indented, dates in whole seconds.
namespace DerivedInsightsFile {
inline constexpr QStringView kFileName = u"derived-insights-v1.json";
Result<QByteArray> encode(const DerivedInsightsMap& map);
// Strict: one bad entry, or a date with a fraction, fails the whole file.
Result<DerivedInsightsMap> decode(const QByteArray& bytes);
} // namespace DerivedInsightsFile

} // namespace velmora::MuseumStore
