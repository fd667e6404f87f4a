// The history of past sessions: which folders under the base count as
// sessions and in which order, pages of light rows, full rows, and the record
// presentation folded into each row. Reads only, apart from the repairs of
// load().

#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownDialect.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraTrovik/sessions/store/InsightSummaryEvidence.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/dates/Iso8601.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

using Store = LongSessionTranscriptStore;
using namespace longsession_store;

namespace {

// Light rows read no more of a transcript than this, however long it is.
constexpr qsizetype kLightRowHeadBytes = 4096;
constexpr qsizetype kLightRowSnapshotCharacters = 4096;
constexpr qsizetype kSnapshotPreviewCharacters = 100;

// The first bytes of a file; a cut multi-byte character at the end and any
// invalid sequence become replacement characters. Any failure is empty.
QString readHead(const QString& path)
{
    UniqueFd fd(::open(PosixFile::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return {};
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    QByteArray head(kLightRowHeadBytes, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < head.size()) {
        const ssize_t n = ::read(fd.get(), head.data() + filled, size_t(head.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        filled += n;
    }
    head.truncate(filled);
    return QString::fromUtf8(head);
}

bool isDirectoryItself(const QString& path)
{
    struct stat st { };
    return ::lstat(PosixFile::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder holding a session whose own folder (named by its identity) sits
// beside it: a copy made by hand. The archive keeps no record of a folder
// not named by its session, so the copy is listed apart and only read.
bool isCopyOfNamedSession(const QString& directory, const QUuid& sessionID)
{
    const QFileInfo folder(directory);
    if (UuidText::parse(folder.fileName()) == sessionID)
        return false;
    return isDirectoryItself(PosixFile::join(folder.path(), UuidText::format(sessionID)));
}

qint64 visibleCharacterCount(const QString& text)
{
    return qint64(PublishedTranscriptAssembler::nonWhitespaceCharacterCount(text));
}

// Whether the record's overview and insight sections are the session's own
// summary and cards, as the session's insight state holds them.
bool showsOwnInsights(const LongSessionRecordPresentationSnapshot& snapshot, const LongSessionInsightState& own)
{
    const auto trimmed = [](const std::optional<QString>& text) {
        return TextTrimming::trimmedWhitespacesAndNewlines(text.value_or(QString()));
    };
    if (trimmed(snapshot.overview) != trimmed(own.summary))
        return false;
    const QList<LongSessionInsightItem>& cards
        = own.finalItems && !own.finalItems->isEmpty() ? *own.finalItems : own.items;
    if (cards.size() != snapshot.insights.size())
        return false;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        if (TextTrimming::trimmedWhitespacesAndNewlines(cards[i].point)
            != TextTrimming::trimmedWhitespacesAndNewlines(snapshot.insights[i].point))
            return false;
    }
    return true;
}

// The manifest as the row shows it once the record's state is folded in.
// `ownInsightsStale`: the record's overview and insights are the session's
// own, which an edit of the transcript made stale; they stay the session's,
// stale, so the row shows the transcript as any edited record's does, not
// the summary it no longer matches.
void foldRecordPresentation(
    const LongSessionRecordPresentationSnapshot& snapshot, Store::Manifest& manifest, bool ownInsightsStale)
{
    manifest.displayTitle = snapshot.title;
    manifest.displayTitleSource = LongSessionDisplayTitleSource::user;
    if (snapshot.rawText) {
        manifest.rawCharacterCount = visibleCharacterCount(*snapshot.rawText);
        if (snapshot.overview && !ownInsightsStale) {
            manifest.previewText = snapshot.overview;
        } else {
            manifest.previewText = Graphemes::prefix(
                TextTrimming::trimmedWhitespacesAndNewlines(LineBreaks::oneLine(*snapshot.rawText)),
                kSnapshotPreviewCharacters);
        }
    } else {
        manifest.previewText = snapshot.overview;
    }
    manifest.structuredCharacterCount
        = snapshot.structuredText ? visibleCharacterCount(*snapshot.structuredText) : 0;
    manifest.structureSourceStale = false;

    const std::optional<LongSessionInsightState>& own = manifest.insights;
    const bool purposeChosen = own && own->promptPurposeSelectedByUser == true && own->promptPurpose;
    if (own && (snapshot.showsSessionInsights || ownInsightsStale)) {
        // The record shows the session's own insights: their state stays,
        // so a reopened record offers what its state allows (a failed
        // analysis its retry, final notes their overview) and no more.
    } else if (snapshot.overview || !snapshot.insights.isEmpty()) {
        LongSessionInsightState insights;
        insights.version = 6;
        insights.enabled = true;
        insights.phase = QStringLiteral("completed");
        insights.summary = snapshot.overview;
        insights.digestedCharCount = snapshot.rawText ? Graphemes::count(*snapshot.rawText) : 0;
        insights.updatedAt = snapshot.synchronizedAt;
        insights.finalItems = snapshot.insights;
        insights.finalNotesGenerated = true;
        insights.promptPurpose = purposeChosen ? own->promptPurpose : snapshot.promptPurpose;
        insights.promptPurposeSelectedByUser = own ? own->promptPurposeSelectedByUser : std::optional<bool>();
        manifest.insights = insights;
    } else if (purposeChosen) {
        // Only the user's choice of purpose survives.
        LongSessionInsightState insights;
        insights.version = own->version;
        insights.enabled = own->enabled;
        insights.updatedAt = own->updatedAt;
        insights.phase = QStringLiteral("idle");
        insights.digestedCharCount = 0;
        insights.finalNotesGenerated = false;
        insights.promptPurpose = own->promptPurpose;
        insights.promptPurposeSelectedByUser = true;
        manifest.insights = insights;
    } else {
        manifest.insights.reset();
    }
    manifest.insightsSourceStale = ownInsightsStale;
}

// Newest first by sort date; stable, so ties keep the order given.
template <class T, class DateOf> void sortNewestFirst(QList<T>& rows, DateOf dateOf)
{
    std::stable_sort(rows.begin(), rows.end(),
        [&](const T& left, const T& right) { return dateOf(left) > dateOf(right); });
}

} // namespace

// The few manifest members the history sorts and filters by; any other
// member is not read, so a manifest decodes here without its segments'
// rules. "startedAt" is required.
struct Store::HistorySortMetadata {
    QDateTime startedAt;
    std::optional<QDateTime> lastRecordedAt;
    std::optional<bool> isManualNote;
    std::optional<QDateTime> sharedRecordDeletedAt;

    bool operator==(const HistorySortMetadata&) const = default;

    static JsonReadResult<HistorySortMetadata> decode(const QByteArray& data);
};

JsonReadResult<Store::HistorySortMetadata> Store::HistorySortMetadata::decode(const QByteArray& data)
{
    const JsonReadResult<JsonReader> reader = JsonReader::parse(data);
    if (!reader)
        return std::unexpected(reader.error());
    const auto date = [&](QStringView key, bool required) -> JsonReadResult<std::optional<QDateTime>> {
        const JsonReadResult<std::optional<QString>> text = reader->optional<QString>(key);
        if (!text)
            return std::unexpected(text.error());
        if (!*text) {
            if (required)
                return std::unexpected(
                    JsonReadError { JsonReadError::Kind::missingValue, key.toString(), {} });
            return std::optional<QDateTime>();
        }
        const std::optional<QDateTime> parsed = Iso8601::parse(**text, Iso8601::Fraction::forbidden);
        if (!parsed)
            return std::unexpected(JsonReadError {
                JsonReadError::Kind::wrongType, key.toString(), QStringLiteral("ISO 8601 date") });
        return parsed;
    };
    HistorySortMetadata metadata;
    const auto started = date(u"startedAt", true);
    if (!started)
        return std::unexpected(started.error());
    metadata.startedAt = **started;
    const auto last = date(u"lastRecordedAt", false);
    if (!last)
        return std::unexpected(last.error());
    metadata.lastRecordedAt = *last;
    const auto deleted = date(u"sharedRecordDeletedAt", false);
    if (!deleted)
        return std::unexpected(deleted.error());
    metadata.sharedRecordDeletedAt = *deleted;
    const JsonReadResult<std::optional<bool>> manual = reader->optional<bool>(u"isManualNote");
    if (!manual)
        return std::unexpected(manual.error());
    metadata.isManualNote = *manual;
    return metadata;
}

QStringList Store::historySessionDirectories(const QString& baseDirectory, const Environment& environment)
{
    const QString base = QDir::cleanPath(baseDirectory);
    const auto names = directoryEntries(base);
    if (!names)
        return {};
    struct Entry {
        QString directory;
        QString name;
        QDateTime sortDate;
    };
    QList<Entry> kept;
    for (const QString& name : *names) {
        if (name.startsWith(u'.'))
            continue;
        const QString directory = PosixFile::join(base, name);
        if (!isDirectoryItself(directory))
            continue;
        const Store store(directory, environment);
        if (!itemExists(store.manifestURL()))
            continue;
        if (itemExists(store.continuationJournalURL())) {
            // The load completes whatever the journal left half done.
            if (const Result<Manifest> loaded = store.load()) {
                kept.append({ directory, name, loaded->historySortDate() });
                continue;
            }
        }
        const auto bytes = PosixFile::readFile(store.manifestURL());
        if (!bytes)
            continue;
        const JsonReadResult<HistorySortMetadata> metadata = HistorySortMetadata::decode(*bytes);
        if (!metadata) {
            // A damaged manifest beside a transcript is still listed, by the
            // manifest file's date, so the transcript stays reachable.
            if (itemExists(preferredRawURL(directory))) {
                if (const std::optional<QDateTime> modified = modificationDate(store.manifestURL()))
                    kept.append({ directory, name, *modified });
            }
            continue;
        }
        if (metadata->sharedRecordDeletedAt)
            continue;
        if (metadata->isManualNote == true) {
            if (const JsonReadResult<Manifest> manifest = Manifest::decode(*bytes)) {
                const Result<bool> empty = store.isDiscardableEmptyManualNote(*manifest);
                if (empty && *empty)
                    continue;
            }
        }
        kept.append({ directory, name, metadata->lastRecordedAt.value_or(metadata->startedAt) });
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& left, const Entry& right) {
        if (left.sortDate != right.sortDate)
            return left.sortDate > right.sortDate;
        return left.name > right.name;
    });
    QStringList directories;
    directories.reserve(kept.size());
    for (const Entry& entry : std::as_const(kept))
        directories.append(entry.directory);
    return directories;
}

Store::HistoryPage Store::historyPage(const QStringList& sessionDirectories, qsizetype offset, qsizetype limit,
    const Environment& environment, bool includeUnreadable)
{
    const qsizetype effectiveLimit = std::max<qsizetype>(limit, 1);
    const qsizetype count = sessionDirectories.size();
    qsizetype index = std::clamp<qsizetype>(offset, 0, count);
    HistoryPage page;
    while (index < count && page.items.size() < effectiveLimit) {
        const QString& directory = sessionDirectories[index];
        ++index;
        std::optional<HistoryItem> row = historyItem(directory, false, true, environment);
        if (!row && includeUnreadable)
            row = unreadableHistoryItem(directory, false, environment);
        if (!row)
            continue;
        if (!row->manifest.terminal && !row->copiedFolder)
            page.recoverable.append(row->directory);
        page.items.append(std::move(*row));
    }
    page.nextDirectoryOffset = index;
    page.hasMore = page.items.size() == effectiveLimit && index < count;
    sortNewestFirst(page.items, [](const HistoryItem& row) { return row.manifest.historySortDate(); });
    return page;
}

QList<Store::HistoryItem> Store::listSessions(const QString& baseDirectory, const Environment& environment)
{
    const QString base = QDir::cleanPath(baseDirectory);
    const auto names = directoryEntries(base);
    if (!names)
        return {};
    QList<HistoryItem> rows;
    for (const QString& name : *names) {
        if (std::optional<HistoryItem> row
            = historyItem(PosixFile::join(base, name), true, true, environment))
            rows.append(std::move(*row));
    }
    sortNewestFirst(rows, [](const HistoryItem& row) { return row.manifest.historySortDate(); });
    return rows;
}

std::optional<Store::HistoryItem> Store::historyItem(
    const QString& directory, bool includeFullText, bool waitForArchiveLock, const Environment& environment)
{
    const Store store(directory, environment);
    const Result<Manifest> loaded = store.load();
    if (!loaded)
        return std::nullopt;
    Manifest manifest = *loaded;
    if (manifest.sharedRecordDeletedAt)
        return std::nullopt;

    // A copy's archive state names the original's record file: the copy
    // shows what its own folder holds.
    const bool copiedFolder = isCopyOfNamedSession(store.directory(), manifest.sessionID);
    const std::optional<LongSessionRecordPresentationSnapshot> snapshot = copiedFolder
        ? std::nullopt
        : store.currentRecordPresentation(manifest, waitForArchiveLock);
    // Read back after the person's edit (the record's save went through
    // after a refusal or an outside edit), the record still carries the
    // summary and cards the edit made stale.
    const bool ownInsightsStale = snapshot && manifest.insightsSourceStale == true && manifest.insights
        && showsOwnInsights(*snapshot, *manifest.insights);
    if (snapshot)
        foldRecordPresentation(*snapshot, manifest, ownInsightsStale);

    QString rawText;
    bool rawFromRecord = false;
    bool rawTextWhole = false;
    if (snapshot && snapshot->rawText) {
        rawFromRecord = includeFullText;
        rawTextWhole = includeFullText;
        if (includeFullText)
            rawText = *snapshot->rawText;
        else
            rawText = (ownInsightsStale ? std::nullopt : snapshot->overview)
                          .value_or(Graphemes::prefix(*snapshot->rawText, kLightRowSnapshotCharacters));
    } else if (includeFullText) {
        // Chosen as it is read, after the record was asked (which may wait
        // for the archive): a commit meanwhile may have moved the file that
        // was the transcript at the load.
        const Result<QString> whole = readPreferredRaw(store.directory());
        if (whole) {
            rawText = *whole;
            rawTextWhole = true;
        } else if (manifest.terminal || !findSourceAudioURL(store.directory())) {
            return std::nullopt;
        }
    } else {
        // Chosen after the load: its repair may have moved a pending edit into
        // place, and the file it was read from is then gone.
        rawText = readHead(preferredRawURL(store.directory()));
        if (TextTrimming::isBlank(rawText))
            rawText = manifest.previewText.value_or(QString());
    }

    // A new note whose typed text reached only the submitter's journal (the
    // application ended before its files were written) is listed with that
    // text, which opening it shows: its preview and its count, as leaving
    // it would have stored them.
    std::optional<QString> journaled;
    if (manifest.isManualNote == true && manifest.rawCharacterCount < 1 && TextTrimming::isBlank(rawText)
        && environment.journaledDraft) {
        journaled = environment.journaledDraft(store.directory());
        if (journaled)
            manifest.rawCharacterCount
                = qint64(PublishedTranscriptAssembler::nonWhitespaceCharacterCount(*journaled));
    }

    if (manifest.rawCharacterCount < 1) {
        const bool visibleText = !TextTrimming::isBlank(rawText);
        const auto hasSourceAudio
            = [&] { return !manifest.terminal && findSourceAudioURL(store.directory()); };
        const auto retained
            = [&] { return hasRetainedRecoveryAudio(manifest, environment.files) || hasSourceAudio(); };
        if (manifest.isManualNote == true) {
            if (!visibleText) {
                const Result<bool> empty = store.isDiscardableEmptyManualNote(manifest);
                if (empty && *empty && !retained())
                    return std::nullopt;
            }
        } else if (!visibleText && !retained()) {
            return std::nullopt;
        }
    }

    std::optional<QString> cleanText;
    if (includeFullText) {
        if (snapshot && snapshot->structuredText) {
            cleanText = snapshot->structuredText;
        } else if (manifest.structureSourceStale != true) {
            if (Result<QString> clean = readUtf8File(store.cleanURL()))
                cleanText = std::move(*clean);
        }
    }

    QString previewSource;
    if (std::optional<QString> summary = HistoryItem::summaryPreview(manifest))
        previewSource = std::move(*summary);
    else if (journaled)
        previewSource = *journaled;
    else if (!rawText.isEmpty())
        previewSource = rawText;
    else
        previewSource = manifest.previewText.value_or(QString());

    HistoryItem row;
    // A copy takes an identity of its own, the same at every listing, so
    // that it never stands in the original's place.
    row.id = copiedFolder ? QUuid::createUuidV5(manifest.sessionID, QFileInfo(store.directory()).fileName())
                          : manifest.sessionID;
    row.copiedFolder = copiedFolder;
    row.directory = store.directory();
    row.rawText = std::move(rawText);
    row.rawFromRecord = rawFromRecord;
    row.rawTextWhole = rawTextWhole;
    row.cleanText = std::move(cleanText);
    row.preview = VelmoraInlineMarkdown::listPreviewText(previewSource);
    row.manifest = std::move(manifest);
    return row;
}

std::optional<Store::HistoryItem> Store::unreadableHistoryItem(
    const QString& directory, bool includeFullText, const Environment& environment)
{
    const Store store(directory, environment);
    if (!itemExists(store.manifestURL()) || store.load())
        return std::nullopt;
    QString rawText;
    if (includeFullText) {
        Result<QString> whole = readPreferredRaw(store.directory());
        if (!whole)
            return std::nullopt;
        rawText = std::move(*whole);
    } else {
        rawText = readHead(preferredRawURL(store.directory()));
    }
    if (TextTrimming::isBlank(rawText))
        return std::nullopt;
    const QDateTime dated = modificationDate(store.manifestURL()).value_or(environment.clock.wallNow());
    Manifest manifest;
    manifest.sessionID = sessionIdentityOf(store.directory());
    manifest.startedAt = dated;
    manifest.updatedAt = dated;
    manifest.terminal = true;
    manifest.rawCharacterCount = qint64(PublishedTranscriptAssembler::nonWhitespaceCharacterCount(rawText));
    HistoryItem row;
    row.id = manifest.sessionID;
    row.directory = store.directory();
    row.preview = VelmoraInlineMarkdown::listPreviewText(rawText);
    row.rawText = std::move(rawText);
    row.rawTextWhole = includeFullText;
    row.manifest = std::move(manifest);
    row.manifestUnreadable = true;
    return row;
}

std::optional<QString> Store::HistoryItem::summaryPreview(const Store::Manifest& manifest)
{
    if (manifest.insightsSourceStale == true || !manifest.insights || !manifest.insights->summary)
        return std::nullopt;
    const LongSessionInsightState& insights = *manifest.insights;
    const QString summary = TextTrimming::trimmedWhitespacesAndNewlines(*insights.summary);
    if (summary.isEmpty())
        return std::nullopt;
    if (insights.finalNotesGenerated == true)
        return summary;
    const QList<LongSessionInsightItem>& shown
        = insights.finalItems && !insights.finalItems->isEmpty() ? *insights.finalItems : insights.items;
    return LongSessionInsightService::evidenceBoundSummaryDisplayText(summary, shown);
}

QString Store::resolvedHistoryDisplayTitle(const Manifest& manifest, AppLanguage lang,
    const std::optional<QString>& fileBaseName, const Calendar& calendar)
{
    const QString title = manifest.resolvedDisplayTitle(lang, fileBaseName);
    const bool systemTitle = !manifest.displayTitleSource
        || *manifest.displayTitleSource == LongSessionDisplayTitleSource::system;
    if (systemTitle && LongSessionL10n::isBuiltInTimestampedSessionTitle(title, manifest.startedAt, calendar))
        return LongSessionL10n::historyRecordingWord(lang);
    if (!fileBaseName && !manifest.displayTitle)
        return LongSessionL10n::historyRecordingWord(lang);
    return title;
}

} // namespace velmora
