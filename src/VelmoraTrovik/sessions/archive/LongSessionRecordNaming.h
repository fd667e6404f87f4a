#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionDisplayTitleSource.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include "VelmoraRecords/document/MarkdownRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace velmora {
class Calendar;
}

// The name of a session's record file, whether a written record may stay
// where it is, who set the title the file carries, and when a title in the
// file belongs to the user and must not be replaced by a generated one.
// Every operation answers instead of failing; on doubt about the record the
// title is protected.
namespace velmora::LongSessionRecordArchive {

// The display title of a record whose first heading is blank.
inline QString defaultRecordTitle()
{
    return QStringLiteral("未命名笔记");
}

// File-name separators, "?*\"<>|" and control characters (line breaks
// included) become "-", white space runs one space, "." and " " trimmed
// from both ends, the fallback for an empty result, the first 80
// characters.
QString safeFilenameComponent(const QString& text, const QString& fallback);

// "yyyy-MM-dd" of the Gregorian calendar in the zone (the system's, unless
// a test names one).
QString dateString(const QDateTime& date, const QTimeZone& timeZone = QTimeZone::systemTimeZone());

// The first preferred language, trimmed and lower-cased, begins with "zh".
bool usesChinesePath(const QStringList& preferredLanguages);

// "会议纪要" / "Meeting Notes" or "个人记录" / "Personal Note".
QString recordFileLabel(LongSessionPromptPurpose purpose, bool chinesePath);

// label + "_" + safe title + "_" + date + ".md", the title cut on a
// character boundary so the name stays within 255 bytes with room left for
// a " (99)" collision number.
QString recordFileName(LongSessionPromptPurpose purpose, const QString& title, const QDateTime& startedAt,
    const QStringList& preferredLanguages, const QTimeZone& timeZone = QTimeZone::systemTimeZone());

// The title source written into the record's metadata line.
std::optional<MarkdownRecord::TitleSource> portableTitleSource(const QString& title, const QString& appTitle,
    const std::optional<LongSessionDisplayTitleSource>& appSource, bool appTitleUnchanged,
    const std::optional<MarkdownRecord>& previous);

using PortableTitleProtection = LongSessionPortableTitleProtection;

// Whether the record's title must be kept against a generated one, given the
// titles the application considers its own and the session's start. Holds
// the archive's synchronization lock for the whole read.
PortableTitleProtection portableTitleProtection(const QString& sessionDirectory,
    const QStringList& currentTitles, const std::optional<QDateTime>& startedAt, const Calendar& calendar);

// Terminal, or ended.
bool isReadyForReadableArchive(const LongSessionTranscriptStore::Manifest& manifest);

// The session's final insights or summary are not in its record yet. False
// on every failure to tell.
bool hasUnarchivedInsights(
    const QString& sessionDirectory, const LongSessionTranscriptStore::Manifest& manifest);

// Whether the archive rewrites an existing record where it lies instead of
// moving it to a newly built name.
struct KeepInPlaceQuestion {
    bool forcesRelocation = false;
    std::optional<ArchiveState> state;
    std::optional<QString> existingRecord;
    // The application's title changed since the last archive, or there is
    // no baseline to tell.
    bool titleChanged = false;
    std::optional<QString> requestedFolderName;
    QString root;
    QString destinationFolder;
};
bool keepsExistingRecordInPlace(const KeepInPlaceQuestion& question);

} // namespace velmora::LongSessionRecordArchive
