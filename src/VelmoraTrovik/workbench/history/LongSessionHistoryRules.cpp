/*
 * Works out what the history views show from the rows, a calendar and the screen's state, and
 * keeps nothing between calls. A search runs from trimmedQuery() through matchesSearch() and
 * searchTitle() into dayGroups(), whose groups point back into the caller's list by index. The
 * rows are expected newest first: todaySummary() stops at the first older one, and dayGroups()
 * joins neighbours only. cardValues() gathers a card's texts and flags from the row and from the
 * live screen.
 */
#include "VelmoraTrovik/workbench/history/LongSessionHistoryRules.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryBrowsingState.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace velmora::LongSessionHistoryRules {

namespace {

// The length at which the list preview of a record is cut.
constexpr qsizetype kListPreviewLength = 100;

// The needle and the texts it is looked for in must be folded with the same options, or matches
// that differ only in case would be lost.
constexpr FoldOptions kSearchFolding = FoldOption::caseFold | FoldOption::composed;

// White space and line breaks, the line and paragraph separators included.
bool isBlank(char32_t scalar)
{
    return QChar::isSpace(scalar);
}

} // namespace

QString trimmedQuery(const QString& query)
{
    return query.trimmed();
}

QString searchTitle(
    const LongSessionTranscriptStore::Manifest& manifest, AppLanguage language, const Calendar& calendar)
{
    QString title;
    // A missing title and a blank one both end up empty here, but they part below: a missing one
    // always yields the generic recording word, while a blank one with a source other than system
    // keeps the default session title.
    const QString display = manifest.displayTitle.value_or(QString()).trimmed();
    if (!display.isEmpty())
        title = display;
    else
        title = LongSessionL10n::defaultNeutralSessionTitle(language, manifest.startedAt);
    // A manifest that records no title source is treated as having a system title.
    const bool systemTitle = !manifest.displayTitleSource
        || *manifest.displayTitleSource == LongSessionDisplayTitleSource::system;
    if (!manifest.displayTitle
        || (systemTitle && LongSessionL10n::isBuiltInTimestampedSessionTitle(title, manifest.startedAt, calendar)))
        return LongSessionL10n::historyRecordingWord(language);
    return title;
}

// Expects a query that is already trimmed; a trailing space left in it would have to occur in the
// title or preview as well.
bool matchesSearch(
    const HistoryRow& item, const QString& trimmed, AppLanguage language, const Calendar& calendar)
{
    const QString needle = TextFolding::folded(trimmed, kSearchFolding);
    if (needle.isEmpty())
        return true;
    // Title and preview are searched separately, so a phrase that starts in one and ends in the
    // other is not found. The preview is folded only when the title does not match.
    return TextFolding::folded(searchTitle(item.titleFields(), language, calendar), kSearchFolding)
               .contains(needle)
        || TextFolding::folded(item.preview, kSearchFolding).contains(needle);
}

QList<HistoryDayGroup> dayGroups(const QList<HistoryRow>& items, const QString& query, AppLanguage language,
    const Calendar& calendar, qsizetype from)
{
    const QString trimmed = trimmedQuery(query);
    QList<HistoryDayGroup> groups;
    // A negative start counts as 0, and one past the end gives no groups. The indexes appended
    // below count from the start of `items`, not from `from`: with `from` at 50 the first possible
    // one is 50.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < items.size(); ++i) {
        const HistoryRow& item = items[i];
        if (!trimmed.isEmpty() && !matchesSearch(item, trimmed, language, calendar))
            continue;
        const QDateTime day = calendar.startOfDay(item.sortDate);
        const QString key = LongSessionHistoryScreen::historyDayKey(day, calendar);
        // Only the last group is compared, so rows of one day that are not next to each other form
        // separate groups with the same id. Rows dropped by the search do not split a run, and a
        // day without matches gets no group.
        if (!groups.isEmpty() && groups.last().id == key)
            groups.last().items.append(i);
        else
            groups.append(HistoryDayGroup { key, day, { i } });
    }
    return groups;
}

QList<QDateTime> gridDates(const QDateTime& selected, const Calendar& calendar)
{
    const std::optional<DateInterval> month = calendar.monthInterval(selected);
    if (!month)
        return {};
    // Counts the days of the previous month shown before the first. A month starting on Wednesday
    // (4) in a calendar that starts on Monday (2) gives (4 - 2 + 7) % 7 = 2; the added 7 keeps the
    // result from going negative, as for Sunday (1), which gives 6.
    const int lead = (calendar.weekday(month->start) - calendar.firstWeekday() + 7) % 7;
    const QDateTime start = calendar.addingDays(month->start, -lead).value_or(month->start);
    QList<QDateTime> dates;
    // Six weeks hold any month: at most 6 leading days and 31 of its own make 37.
    dates.reserve(42);
    for (int i = 0; i < 42; ++i) {
        // A day the calendar cannot compute is left out, so the list can be shorter than 42 and is
        // empty when no month was found.
        if (const std::optional<QDateTime> day = calendar.addingDays(start, i))
            dates.append(calendar.startOfDay(*day));
    }
    return dates;
}

int columnWeekday(int column, const Calendar& calendar)
{
    // With Monday first (2), column 0 gives 1 % 7 + 1 = 2 and column 6 gives 7 % 7 + 1 = 1,
    // Sunday.
    return (calendar.firstWeekday() - 1 + column) % 7 + 1;
}

QDateTime shiftedMonth(const QDateTime& selected, int months, const Calendar& calendar)
{
    const QDateTime start = calendar.startOfDay(selected);
    // When the calendar cannot make the move, the result is the start of the selected day, so the
    // month stays where it was.
    return calendar.addingMonths(start, months).value_or(start);
}

bool isInitialHistoryLoading(
    const LongSessionHistoryBrowsingState& browsing, const QList<HistoryRow>& historyItems)
{
    // With a folder selected only the folder's own flags and items count, and `historyItems` is
    // ignored. A reload that still has rows to show is not an initial load in either scope.
    if (browsing.selectedHistoryFolder)
        return !browsing.folderHistoryInitialLoadDone
            || (browsing.isLoadingFolderHistory && browsing.folderHistoryItems.isEmpty());
    return !browsing.hasFinishedInitialHistoryLoad || (browsing.isLoadingHistory && historyItems.isEmpty());
}

QString durationLabel(std::optional<double> seconds, AppLanguage language)
{
    // NaN and infinity are turned away along with a missing value, because converting them to an
    // integer below would be undefined.
    if (!seconds || !std::isfinite(*seconds))
        return LongSessionHistoryTexts::durationUnknown(language);
    // Negative lengths become 0 and fractions are cut off: 125.9 gives "2:05", and 3725 gives
    // "62:05".
    const qint64 whole = static_cast<qint64>(std::trunc(std::max(0.0, *seconds)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

qsizetype visibleLength(const QString& text)
{
    qsizetype count = 0;
    // Going through UCS-4 counts a character stored as a surrogate pair once, not twice.
    for (const char32_t scalar : text.toUcs4()) {
        if (!isBlank(scalar))
            ++count;
    }
    return count;
}

TodaySummary todaySummary(const QList<HistoryRow>& items, bool hasMore, const Calendar& calendar)
{
    // The time is read once, so that all rows are measured against the same moment even around
    // midnight.
    const QDateTime now = calendar.now();
    const QDateTime startOfToday = calendar.startOfDay(now);
    TodaySummary summary;
    for (const HistoryRow& item : items) {
        // Newest first: the first older record ends today's ones.
        if (item.sortDate < startOfToday)
            return summary;
        summary.characters += item.recordedCharacterCount(now, calendar);
    }
    // The list ended while still within today, so rows of today may be missing if there are more
    // to load.
    summary.complete = !hasMore;
    return summary;
}

QString statsLine(const QList<HistoryRow>& items, bool hasMore, bool isLoading, int total,
    AppLanguage language, const Calendar& calendar)
{
    if (isLoading && items.isEmpty())
        return {};
    const TodaySummary today = todaySummary(items, hasMore, calendar);
    const QLocale locale;
    // An incomplete count is a lower bound, hence the sign in front of it.
    const QString characters = (today.complete ? QString() : QStringLiteral("≥")) + locale.toString(today.characters);
    return LongSessionL10n::homeStatsInline(language, characters, locale.toString(total));
}

// An empty name stands for the default folder. With folders A and B, one record in A points to B;
// with A alone it points to the default folder, or to A itself when the default is hidden. Several
// records, or one that is in no named folder, go to the preferred folder.
QString moveDestination(int itemCount, const std::optional<QString>& currentFolder, const QStringList& folderNames,
    bool showsDefault, AppLanguage language)
{
    const QString preferred
        = LongSessionWorkbenchDialogs::preferredDefaultRecordFolder(folderNames, language).value_or(QString());
    QString destination;
    if (itemCount == 1 && currentFolder && !currentFolder->isEmpty()) {
        const auto other = std::find_if(
            folderNames.begin(), folderNames.end(), [&](const QString& name) { return name != *currentFolder; });
        if (other != folderNames.end())
            destination = *other;
        else
            destination = showsDefault ? QString() : *currentFolder;
    } else {
        destination = preferred;
    }
    if (!showsDefault && destination.isEmpty())
        destination = preferred;
    return destination;
}

CardValues cardValues(const HistoryRow& item, HistoryListContext context, const LongSessionViewModel& screen,
    AppLanguage language)
{
    const Calendar calendar = screen.calendar();
    CardValues v;
    v.title = item.manifestUnreadable ? LongSessionL10n::historySessionUnreadable(language)
                                      : LongSessionTranscriptStore::resolvedHistoryDisplayTitle(
                                          item.titleFields(), language, std::nullopt, calendar);
    v.preview = item.preview.isEmpty() ? LongSessionHistoryTexts::noText(language) : item.preview;
    // The stored preview keeps the first 100 characters of the text; one
    // that long was cut there and says so.
    if (Graphemes::count(item.preview) >= kListPreviewLength)
        v.preview += QChar(0x2026);
    v.activity = screen.historyBackgroundActivity(item.directory);
    const bool isOpen = screen.isActiveSessionDirectory(item.directory);
    // The screen holds the text of the open session only, so it counts for that record alone, and
    // only while an activity is reported for it; other rows use 0.
    const qsizetype liveLength = isOpen && v.activity ? visibleLength(screen.rawText()) : 0;
    v.hasRaw = visibleLength(item.rawHead) > 0 || liveLength > 0 || item.rawCharacterCount > 0;
    v.hasInsights = item.hasInsights;
    const QSet<QString>& cloud = screen.insights().cloudInsightSessionDirectories();
    // The directory is looked up both cleaned and as stored, since a trailing slash alone would
    // make the paths differ. The in-flight flag names no directory, so it is credited to the open
    // session.
    v.insightBusy = cloud.contains(QDir::cleanPath(item.directory)) || cloud.contains(item.directory)
        || (screen.insightGenerationInFlight() && isOpen);
    v.recordedTime = LongSessionL10n::historyRecordedTime(item.sortDate, calendar);
    // Absent durations and those under one second leave the field empty, so a card does not show
    // "0:00".
    if (item.durationSeconds && *item.durationSeconds >= 1)
        v.duration = durationLabel(item.durationSeconds, language);
    // The live text runs ahead of the record while it is recorded; it may
    // also hold only part of the record (the head a list row reads, shown
    // while the whole transcript is not read), which must not undercut the
    // record's own count.
    const qint64 characters = std::max<qint64>(liveLength, item.rawCharacterCount);
    v.characters = LongSessionL10n::charCount(language, characters).remove(QStringLiteral("· "));
    // A card names its folder or its purpose, not both: on a folder's page the folder is already
    // known. Elsewhere an empty name and the untracked marker leave the folder unset.
    if (context != HistoryListContext::folder) {
        const std::optional<QString> folder = screen.history().historyFolderName(item.directory);
        if (folder && !folder->isEmpty() && *folder != LongSessionRecordArchive::untrackedFolderMarker())
            v.folder = folder;
    } else if (item.isManualNote) {
        v.purposeTag = LongSessionHistoryTexts::personalTag(language);
        v.purposeSymbol = QStringLiteral("person");
    } else if (item.promptPurpose) {
        const bool meeting = *item.promptPurpose == LongSessionPromptPurpose::meeting;
        v.purposeTag = meeting ? LongSessionHistoryTexts::meetingTag(language)
                               : LongSessionHistoryTexts::personalTag(language);
        v.purposeSymbol = meeting ? QStringLiteral("person.2") : QStringLiteral("person");
    }
    // Busy takes precedence in the title, while the symbol below looks only at existing insights:
    // a repeated extraction reads "Extracting" beside the clockwise arrow.
    v.extractTitle = v.insightBusy ? LongSessionHistoryTexts::extracting(language)
        : v.hasInsights            ? LongSessionHistoryTexts::extractAgain(language)
                                   : LongSessionHistoryTexts::extractInsights(language);
    v.extractSymbol = v.hasInsights ? QStringLiteral("arrow.clockwise") : QStringLiteral("sparkles");
    if (item.copiedFolder)
        v.archiveNotice = LongSessionL10n::historyCopiedFolder(language);
    return v;
}

} // namespace velmora::LongSessionHistoryRules
