#pragma once

#include "VelmoraTrovik/museum/index/MuseumReadingInsight.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/store/MuseumStoreRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>

namespace velmora {
class Calendar;
class UserDefaults;
namespace LongSessionRecordDocument {
struct ParsedInsight;
}
} // namespace velmora

// The pure steps of the store's refresh: which viewpoints a text bears out,
// what a re-read record keeps of its cached viewpoints, which titles are
// still the system's own and the folder hotwords.
namespace velmora::MuseumStore {

// The name of the short recordings' folder, compared in this form only.
inline constexpr QStringView kShortRecordingFolder = u"短录音";
// Records outside every folder the library tracks.
inline const QString kUntrackedFolderName = QStringLiteral("\uFFFCuntracked");

inline constexpr QStringView kFolderLibraryKey = u"longSessionFolderLibraryV1";
inline constexpr QStringView kFolderOrderKey = u"longSessionFolderOrderV1";
inline constexpr QStringView kShowsDefaultFolderKey = u"longSessionShowsDefaultRecordFolder";

// The insights whose quotes occur literally in `text`, each keeping only
// the quotes that do (a blank quote never does). One without quotes stays
// unless `requireQuoteMatch`; one whose quotes all fail goes.
QList<MuseumReadingInsight> verifiedInsights(
    const QList<MuseumReadingInsight>& insights, const QString& text, bool requireQuoteMatch);

// A viewpoint parsed from a record, with the quotes, placement and kind of
// the cached viewpoint it continues (same point and detail, else same point).
MuseumReadingInsight carriedOverInsight(
    const LongSessionRecordDocument::ParsedInsight& parsed, const std::optional<MuseumSource>& cached);

// The record still shows its system title: equal to the remembered one, or,
// without one, blank or one of the built-in timestamped titles of `date`.
bool matchesKnownDefaultTitle(
    const QString& title, const QString& original, const QDateTime& date, const Calendar& calendar);

// The identities of the enabled folder keywords.
MuseumStringSet configuredHotwords(const UserDefaults& defaults);

// A JSON array of folder names; nothing for anything else.
std::optional<QStringList> decodedFolderOrder(const QByteArray& data);

// Neither the default folder, nor the untracked marker, nor a short-record
// folder.
bool isListedFolderName(const QString& name);

QList<MuseumSource> nonShortRecordingSources(const QList<MuseumSource>& sources);

// The sources that are new or differ from the previous one of their id.
QList<MuseumSource> changedSources(
    const QList<MuseumSource>& sources, const std::map<QString, const MuseumSource*>& previous);

template <class Map> Map keepingSeenEntries(Map map, const std::set<QString>& seen)
{
    std::erase_if(map, [&](const auto& entry) { return !seen.contains(entry.first); });
    return map;
}

} // namespace velmora::MuseumStore
