#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/sessions/store/LongSessionHistoryBackgroundActivity.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velmora {

class Calendar;
class LongSessionViewModel;
struct LongSessionHistoryBrowsingState;
struct LongSessionHistoryItem;
struct LongSessionHistoryRow;
struct LongSessionManifest;

// Where a history list stands: the home dashboard, a record folder's page or
// the history page. Every difference between the three follows from it.
enum class HistoryListContext { home, folder, history };

// One day of the history list: its day key, its start and its records in
// the order of the list, as their places in the list that was grouped (the
// records are held once, by that list).
struct HistoryDayGroup {
    QString id;
    QDateTime date;
    QList<qsizetype> items;
};

// What the history page, its list and its cards decide, apart from drawing.
namespace LongSessionHistoryRules {

using HistoryItem = LongSessionHistoryItem;
using HistoryRow = LongSessionHistoryRow;

// The query with white space and line breaks trimmed from both ends.
QString trimmedQuery(const QString& query);

// The title a search looks at: the trimmed display title, else "Session "
// and the start stamp; the generic "Recording" word instead when there is no
// display title at all, or a system one that is a built-in timestamped title.
QString searchTitle(const LongSessionManifest& manifest, AppLanguage language, const Calendar& calendar);
// Whether the record's search title or preview holds the trimmed query,
// ignoring case (full folding, composed), inner spaces included.
bool matchesSearch(
    const HistoryRow& item, const QString& trimmedQuery, AppLanguage language, const Calendar& calendar);

// The records of `items` from `from` on that pass the search (all of them
// for a blank query), joined into runs of the same day, in the order of
// `items`.
QList<HistoryDayGroup> dayGroups(const QList<HistoryRow>& items, const QString& query, AppLanguage language,
    const Calendar& calendar, qsizetype from = 0);

// The 42 days of the month grid around `selected`, from the calendar's first
// weekday on or before the month's first day.
QList<QDateTime> gridDates(const QDateTime& selected, const Calendar& calendar);
// The weekday (1 = Sunday … 7 = Saturday) under a column of that grid, whose first column is the
// calendar's first weekday: the column labels follow it.
int columnWeekday(int column, const Calendar& calendar);
// The start of the selected day moved by `months` months (the day clamped).
QDateTime shiftedMonth(const QDateTime& selected, int months, const Calendar& calendar);

// Whether the browsed scope (the selected folder, or all history) is still in
// its first load, or loading with none of its items loaded.
bool isInitialHistoryLoading(
    const LongSessionHistoryBrowsingState& browsing, const QList<HistoryRow>& historyItems);

// "m:ss" of the whole seconds, with no hour field; "Duration unknown" when
// absent.
QString durationLabel(std::optional<double> seconds, AppLanguage language);
// Unicode scalars that are neither white space nor line breaks.
qsizetype visibleLength(const QString& text);

// The history page puts the calendar beside the list from this width on.
inline constexpr int kBesideLayoutMinimumWidth = 720;
inline bool isBesideLayout(int width) { return width >= kBesideLayoutMinimumWidth; }

// Characters recorded today over the loaded records (newest first), and
// whether every record of today is among them.
struct TodaySummary {
    qint64 characters = 0;
    bool complete = true;
    bool operator==(const TodaySummary&) const = default;
};
TodaySummary todaySummary(const QList<HistoryRow>& items, bool hasMore, const Calendar& calendar);
// The dashboard's statistics line: empty while the first page loads with no
// record, else today's count ("≥" first while incomplete) and the total.
QString statsLine(const QList<HistoryRow>& items, bool hasMore, bool isLoading, int total,
    AppLanguage language, const Calendar& calendar);

// Where the move dialog first points: for one record filed in a folder, the
// first other folder (or the default one, or its own); otherwise the
// preferred default folder. With the default folder hidden, never the
// empty name unless there is no folder at all.
QString moveDestination(int itemCount, const std::optional<QString>& currentFolder, const QStringList& folderNames,
    bool showsDefault, AppLanguage language);

// What one card shows, computed once each time it is built.
struct CardValues {
    QString title;
    QString preview;
    bool hasRaw = false;
    bool hasInsights = false;
    bool insightBusy = false;
    std::optional<LongSessionHistoryBackgroundActivity> activity;
    // The recorded time, the duration (empty when none is shown) and the
    // character count, as the metadata line shows them.
    QString recordedTime;
    QString duration;
    QString characters;
    // The real folder the record is filed in; none for the default folder.
    std::optional<QString> folder;
    // "Personal" or "Meeting" on a folder page; none otherwise.
    std::optional<QString> purposeTag;
    QString purposeSymbol;
    // The actions menu's extract entry.
    QString extractTitle;
    QString extractSymbol;
    // The message of a refusal by the record's file, while it lasts; the
    // card fills it from the window's state.
    std::optional<QString> archiveNotice;

    bool operator==(const CardValues&) const = default;
};
CardValues cardValues(const HistoryRow& item, HistoryListContext context, const LongSessionViewModel& screen,
    AppLanguage language);

} // namespace LongSessionHistoryRules

} // namespace velmora
