/*
 * Brings the museum's snapshot up to date in three steps: refresh() settles the rules and the
 * records root, scan() turns session folders and Markdown records into one sorted list of sources,
 * and finishRefresh() builds folders, rules and index from that list. The scan replays cached
 * results where file stamps and the other inputs still match, and reads the rest from disk.
 * Sessions go first, because a record's result depends on what its session left behind: source,
 * default title, and pending, stale or deleted state. The rules must be loaded before
 * finishRefresh(), which dereferences them.
 */
#include "VelmoraTrovik/museum/store/DiziRedizoStoreCore.h"

#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordEdits.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"
#include "VelmoraTrovik/museum/keywords/MuseumVocabularyMigration.h"
#include "VelmoraTrovik/museum/store/MuseumStoreScanHelpers.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/concurrency/ParallelIndices.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/files/RootDirectory.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LexicalTagger.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraRecords/document/MarkdownRecord.h"
#include "VelmoraRecords/library/RecordLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <set>

namespace velmora {

namespace {

using MuseumStore::DefaultTitle;
using MuseumStore::DerivedInsightsMap;
using MuseumStore::RecordCache;
using MuseumStore::SessionCache;
using MuseumStore::SessionValue;
using MuseumStore::Stamp;
using Manifest = LongSessionTranscriptStore::Manifest;

// Midnight UTC on 1 January of year 1, standing in for an absent date. As it lies before any
// ordinary time, a comparison such as "edited no later than synchronised" holds when there was no
// edit at all.
const QDateTime& distantPast()
{
    static const QDateTime date(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

// Refuses text with invalid UTF-8 instead of letting replacement characters through, since texts
// are hashed and quotes are checked against them.
std::optional<QString> utf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // The decoder converts when its result is assigned to the QString, so the error state means
    // something only after that assignment.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// An unreadable file and one that is not valid UTF-8 both give nullopt; the session pass counts
// either as skipped.
std::optional<QString> readText(const QString& path)
{
    const auto bytes = PosixFile::readFile(path);
    if (!bytes)
        return std::nullopt;
    return utf8(*bytes);
}

// Time, size and identity are compared together, so a file replaced by another of the same size
// and time still gets a different stamp if its identity differs.
Stamp stampOf(const FileStamp& stat)
{
    return { stat.modificationNs, stat.size, stat.identity() };
}

// A record file as read from disk: its text, parsed, its id and, for a
// record of a session, its document. Made on any thread.
struct ReadRecord {
    // Taken with the contents, not from the directory walk. scan() compares the two to notice a
    // file that changed in between.
    FileStamp stamp;
    // Absent when the file could not be read or decoded; the fields below then keep their
    // defaults.
    std::optional<QString> fileText;
    std::optional<MarkdownRecord> record;
    // The record's own text, taken apart from its markdown here, on the
    // reading thread: it costs a pass over the whole file.
    QString rawText;
    // Set once the record has parsed, so check `record` before relying on it.
    QString id;
    std::optional<LongSessionRecordDocument::Document> document;
};

// Stops at the first step that fails and returns what it has, so the caller judges by `fileText`
// and `record`. It runs on several threads at once and therefore works from its arguments alone,
// never from the store's members.
ReadRecord readRecord(const RootDirectory& directory, const WalkEntry& entry, const QString& rootDigest)
{
    ReadRecord read;
    const auto contents = RootAccess::readBeneath(directory, entry.relativePath, RootAccess::kRecordMaxBytes);
    if (!contents)
        return read;
    read.stamp = contents->stamp;
    read.fileText = utf8(contents->bytes);
    if (!read.fileText)
        return read;
    const QDateTime modified = entry.stamp.modificationDate();
    const QDateTime created = entry.stamp.creationDate().value_or(modified);
    // The UUID is random at each read and would give an unmarked record a new id at every refresh.
    // That is why such a record gets a "file:" id below instead.
    auto record = MarkdownRecord::parse(*read.fileText, QUuid::createUuid(), created, modified);
    if (!record)
        return read;
    read.record = *std::move(record);
    read.rawText = read.record->rawText();
    const bool marked = read.record->hasIdentityMarker();
    const QString identity = entry.stamp.identity();
    // An unmarked record becomes "file:", the root's digest, a colon and the digest of the file's
    // identity. Where the file system gives no identity, the relative path is hashed instead, and
    // a rename then yields a new id. The root's digest keeps equal relative paths under two roots
    // apart.
    read.id = marked ? UuidText::format(read.record->id())
                     : QStringLiteral("file:") + rootDigest + u':'
            + LongSessionStableSHA256::hexDigest(identity.isEmpty() ? entry.relativePath : identity);
    if (marked)
        read.document = LongSessionRecordDocument::parse(*read.fileText, read.id);
    return read;
}

// The viewpoints of a record snapshot, each quote-less one borrowing the
// quotes of the session's own viewpoint of the same point (and detail).
QList<MuseumReadingInsight> borrowedQuotes(
    const QList<LongSessionInsightItem>& items, const QList<MuseumReadingInsight>& own)
{
    QList<MuseumReadingInsight> result;
    for (const LongSessionInsightItem& item : items) {
        MuseumReadingInsight insight = MuseumReadingInsight::fromInsightItem(item);
        if (insight.quotes.isEmpty()) {
            // Points into `own`, which stays unchanged for the whole loop.
            const MuseumReadingInsight* match = nullptr;
            for (const MuseumReadingInsight& candidate : own) {
                if (candidate.point == insight.point && candidate.detail == insight.detail) {
                    match = &candidate;
                    break;
                }
            }
            // The looser match comes second so that an exact one wins. With own viewpoints (A, x,
            // q1) and (A, y, q2), a quote-less (A, y) takes q2, while (A, z) finds no exact match
            // and takes q1, the first with point A. Without any match the quotes stay empty.
            if (!match) {
                for (const MuseumReadingInsight& candidate : own) {
                    if (candidate.point == insight.point) {
                        match = &candidate;
                        break;
                    }
                }
            }
            if (match)
                insight.quotes = match->quotes;
        }
        result.append(std::move(insight));
    }
    return result;
}

} // namespace

// What scan() hands to finishRefresh().
struct DiziRedizoStoreCore::ScanResult {
    // One source per id, in code point order of the ids. finishRefresh() compares the list with
    // the previous one as a whole, so the order has to be stable.
    QList<MuseumSource> sorted;
    // Stays true when no session or record had to be read again and no cached one has vanished.
    bool unchanged = true;
    // Unreadable sessions and records plus the walk errors below the records root. It becomes part
    // of the snapshot, so a different count alone forces a rebuild.
    int skipped = 0;
};

Result<MuseumSnapshot> DiziRedizoStoreCore::refresh(const CancellationToken& cancellation)
{
    m_sourceReloadCount = 0;
    if (!m_retiredEmbeddingCacheChecked) {
        // Set before the removal is tried, so a file that cannot be deleted is not tried again at
        // each refresh of this store.
        m_retiredEmbeddingCacheChecked = true;
        if (QFileInfo::exists(embeddingsCachePath()))
            QFile::remove(embeddingsCachePath());
    }
    if (auto loaded = ensureRules(); !loaded)
        return std::unexpected(loaded.error());

    // Stays empty when a rules path was given without a records root; the scan then covers the
    // long sessions alone.
    std::optional<QString> libraryRoot;
    if (m_usesConfiguredLibrary) {
        // Without a way to ask for the root the refresh fails, rather than presenting a museum
        // that silently lacks its records.
        if (!m_setup.configuredRecordsRoot)
            return std::unexpected(Error(FileError::make(FileErrorCode::NSFileReadNoSuchFileError)));
        auto root = m_setup.configuredRecordsRoot();
        if (!root)
            return std::unexpected(root.error());
        // The caches compare the root as plain text, so "/a/b/" and "/a/b" must become the same
        // string, or the cached entries would no longer match.
        libraryRoot = QDir::cleanPath(*root);
    } else if (m_setup.shortRoot) {
        libraryRoot = QDir::cleanPath(*m_setup.shortRoot);
    }

    auto scanned = scan(libraryRoot, cancellation);
    if (!scanned)
        return std::unexpected(scanned.error());
    TROVLOG_INFO(Trovlog::general(), "DiziRedizoStore: scanned %lld sources, %d read again, %d skipped",
        qint64(scanned->sorted.size()), m_sourceReloadCount, scanned->skipped);
    return finishRefresh(*std::move(scanned), libraryRoot);
}

// Two passes fill `working`, keyed by source id. The session pass puts in each session's own
// source and notes ids that are pending, stale, deleted or carry a default title; the record pass
// then replaces the source of the same id or removes it. Swapping the passes would leave the
// records without the state they are judged by.
Result<DiziRedizoStoreCore::ScanResult> DiziRedizoStoreCore::scan(
    const std::optional<QString>& libraryRoot, const CancellationToken& cancellation)
{
    ScanResult result;
    const DerivedInsightsMap derived = loadDerivedInsightsMap();
    std::map<QString, MuseumSource> working;
    std::set<QString> seenSessions;
    std::set<QString> seenRecords;
    std::set<QString> pendingIDs;
    std::set<QString> staleIDs;
    std::set<QString> deletedIDs;
    std::map<QString, DefaultTitle> defaultTitles;
    // Collected afresh by each scan and swapped in at the end, so purposes of vanished sessions do
    // not linger.
    MuseumStore::PurposeMap purposes;
    const LongSessionRecordArchive::RecordsRootSources rootSources { m_setup.defaults, m_setup.drive };

    // Derived insights count only for the exact text they were made from: one changed character
    // gives another SHA-256 and no match. Text with a pending edit gets none. The pointer leads
    // into `derived`, which lives until the scan returns.
    const auto derivedMatch = [&](const QString& id, const QString& text,
                                  bool pending) -> const MuseumStore::DerivedRecordInsights* {
        if (pending)
            return nullptr;
        const auto found = derived.find(id);
        if (found == derived.end() || found->second.sourceSHA256 != LongSessionStableSHA256::hexDigest(text))
            return nullptr;
        return &found->second;
    };

    // Long sessions.
    if (QFileInfo(m_setup.base).isDir()) {
        DirectoryWalkOptions options;
        options.skipHidden = true;
        // Pruning everywhere keeps the walk out of the session folders; only the direct children
        // of the base matter here.
        options.prune = [](const WalkEntry&) { return true; };
        options.logSkippedNames = false;
        auto listing = DirectoryWalker::walk(m_setup.base, options);
        if (!listing)
            return std::unexpected(Error(listing.error()));
        for (const WalkEntry& child : listing->entries) {
            if (cancellation.isCancelled())
                return std::unexpected(Error::cancelled());
            if (child.depth != 0 || child.stamp.kind != FileStamp::Kind::directory)
                continue;
            const QString directory = m_setup.base + u'/' + child.name;
            seenSessions.insert(directory);
            const auto cached = m_sessionCache.find(directory);
            // The linked record's path comes from the cached entry, so a change to that record
            // also makes the session be read again.
            const auto stamps = sessionStamps(
                directory, cached != m_sessionCache.end() ? cached->second.linkedRecord : std::nullopt);
            // The root is part of the test because the folder name and the cached value were
            // worked out with it. A hit has to replay the pending, stale, deleted, title and
            // purpose notes as well as the source, or the record pass would treat the session as
            // if it had none of them.
            if (cached != m_sessionCache.end() && cached->second.stamps == stamps
                && cached->second.libraryPath == libraryRoot) {
                const SessionValue& value = cached->second.value;
                if (value.source && !working.contains(value.source->id))
                    working.emplace(value.source->id, *value.source);
                if (value.pending)
                    pendingIDs.insert(value.id);
                if (value.stale)
                    staleIDs.insert(value.id);
                if (value.deleted)
                    deletedIDs.insert(value.id);
                if (value.defaultTitle)
                    defaultTitles[value.id] = *value.defaultTitle;
                if (value.purpose)
                    purposes[value.id] = *value.purpose;
                continue;
            }

            ++m_sourceReloadCount;
            result.unchanged = false;
            // Dropped before reading, so a session that is then skipped has no entry and is tried
            // again at the next refresh.
            if (cached != m_sessionCache.end())
                m_sessionCache.erase(cached);
            const std::optional<QString> linked = archivedRecordPath(directory);
            // Must be taken before the manifest and the transcript are read; commit() compares
            // them with the stamps afterwards.
            const QList<Stamp> before = sessionStamps(directory, linked);
            // Caches a result only if no file changed while it was being made. If the transcript
            // is rewritten between the first stamps and this check, the value still serves this
            // refresh, but nothing is cached and the next one reads the folder again.
            const auto commit = [&](const SessionValue& value) {
                if (sessionStamps(directory, linked) != before)
                    return;
                m_sessionCache[directory] = SessionCache { before, linked, libraryRoot, value };
            };

            const auto manifestBytes
                = PosixFile::readFile(directory + u'/' + LongSessionTranscriptStore::manifestFileName());
            // An unreadable manifest and an undecodable one take the same path: counted as skipped
            // and not cached.
            const auto decoded = manifestBytes ? Manifest::decode(*manifestBytes)
                                               : JsonReadResult<Manifest>(std::unexpected(JsonReadError {}));
            if (!decoded) {
                ++result.skipped;
                continue;
            }
            const Manifest& manifest = *decoded;
            SessionValue value;
            value.id = UuidText::format(manifest.sessionID);
            // The session yields no source, and its id in `deletedIDs` also keeps a record file
            // with that id out of the second pass.
            if (manifest.sharedRecordDeletedAt) {
                deletedIDs.insert(value.id);
                value.deleted = true;
                commit(value);
                continue;
            }
            // A session that has not ended is cached without a source. It is looked at again once
            // one of its stamps changes.
            if (!manifest.terminal) {
                commit(value);
                continue;
            }
            if (manifest.insights && manifest.insights->promptPurpose) {
                purposes[value.id] = *manifest.insights->promptPurpose;
                value.purpose = manifest.insights->promptPurpose;
            }
            const bool pending = QFileInfo::exists(
                directory + u'/' + LongSessionTranscriptStore::pendingEditedRawFileName());
            const bool stale = manifest.insightsSourceStale.value_or(false);
            value.pending = pending;
            value.stale = stale;
            if (pending)
                pendingIDs.insert(value.id);
            if (stale)
                staleIDs.insert(value.id);

            // The text is taken from the pending edit if there is one, else from the edited file,
            // else from the raw transcript.
            const QString edited = directory + u'/' + LongSessionTranscriptStore::editedRawFileName();
            const QString transcript = pending
                ? directory + u'/' + LongSessionTranscriptStore::pendingEditedRawFileName()
                : QFileInfo::exists(edited) ? edited
                                            : directory + u'/' + LongSessionTranscriptStore::rawFileName();
            std::optional<QString> text = readText(transcript);
            if (!text) {
                ++result.skipped;
                continue;
            }

            const QString originalTitle
                = TextTrimming::trimmedWhitespacesAndNewlines(manifest.displayTitle.value_or(QString()));
            QString title = originalTitle;
            bool usesDefaultTitle = false;
            // An absent title source counts as a system title.
            const bool systemTitle = !manifest.displayTitleSource
                || *manifest.displayTitleSource == LongSessionDisplayTitleSource::system;
            // A title is a default one when it is empty, or when the system set it and it has the
            // built-in timestamp form. A title of that same form from another source is kept as a
            // real title.
            if (title.isEmpty()
                || (systemTitle
                    && LongSessionL10n::isBuiltInTimestampedSessionTitle(
                        title, manifest.startedAt, calendar()))) {
                // The start date goes along with the title because the record pass needs both to
                // recognise the default title in a record file.
                const DefaultTitle known { title, manifest.startedAt };
                defaultTitles[value.id] = known;
                value.defaultTitle = known;
                usesDefaultTitle = true;
            }

            QList<MuseumReadingInsight> insights;
            if (manifest.insights) {
                // Final items win whenever they are present, even as an empty list; the other
                // items do not fill in for them.
                const QList<LongSessionInsightItem>& items = manifest.insights->finalItems
                    ? *manifest.insights->finalItems
                    : manifest.insights->items;
                for (const LongSessionInsightItem& item : items)
                    insights.append(MuseumReadingInsight::fromInsightItem(item));
            }
            std::optional<QString> overview;
            // With an edit pending or insights out of date, neither the summary nor the record
            // snapshot is consulted, and the transcript chosen above stands.
            if (!pending && !stale) {
                if (manifest.insights)
                    overview = manifest.insights->summary;
                LongSessionRecordPresentationSource::Request request;
                request.sessionDirectory = directory;
                request.currentTitle = manifest.displayTitle;
                request.currentTitleUpdatedAt = manifest.updatedAt;
                request.currentInsights = manifest.insights;
                if (manifest.rawEditedAt)
                    request.currentEditedRaw = *text;
                request.waitForSynchronizationLock = true;
                const auto snapshot = LongSessionRecordArchive::presentationSnapshot(request, m_setup.drive);
                const QDateTime editedAt = manifest.rawEditedAt.value_or(distantPast());
                const QDateTime insightsAt = manifest.insights ? manifest.insights->updatedAt : distantPast();
                // The snapshot is used only if neither the text nor the insights changed after it
                // was synchronised. With an edit at 10:00, insights at 10:05 and synchronisation
                // at 10:03, it is ignored.
                if (snapshot && editedAt <= snapshot->synchronizedAt
                    && insightsAt <= snapshot->synchronizedAt) {
                    if (snapshot->rawText)
                        text = *snapshot->rawText;
                    title = snapshot->title;
                    // The snapshot's title can end the default state but never start it: a session
                    // whose own title was a real one stays that way.
                    usesDefaultTitle = usesDefaultTitle
                        && MuseumStore::matchesKnownDefaultTitle(
                            title, originalTitle, manifest.startedAt, calendar());
                    // A snapshot without viewpoints leaves the session's own in place.
                    if (!snapshot->insights.isEmpty())
                        insights = borrowedQuotes(snapshot->insights, insights);
                }
            }
            // Blank text gives no source, yet the result is cached so the folder is not read again
            // until it changes.
            if (TextTrimming::isBlank(*text)) {
                commit(value);
                continue;
            }
            // Has to come after the snapshot may have replaced the text, because the insights are
            // checked against the text that will be shown.
            insights = MuseumStore::verifiedInsights(insights, *text, stale);
            const auto* match = derivedMatch(value.id, *text, pending);
            // Derived insights are a fallback, used when none of the session's own survived the
            // check.
            if (insights.isEmpty() && match) {
                insights = MuseumStore::verifiedInsights(match->insights, *text, false);
                if (!overview)
                    overview = match->overview;
            }
            const bool manualNote = manifest.isManualNote.value_or(false);

            MuseumSource source;
            source.id = value.id;
            source.title = title;
            source.text = *std::move(text);
            source.date = manifest.historySortDate();
            source.sessionDirectory = QUrl::fromLocalFile(directory);
            source.folder = LongSessionRecordArchive::historyFolderName(directory, libraryRoot, rootSources);
            source.readingInsights = insights;
            source.usesDefaultTitle = usesDefaultTitle;
            source.overview = overview;
            source.isManualNote = manualNote;
            // This flag and the next split the sources that have no insights and are not manual
            // notes. Without a derived entry for this text the source is unorganised; with one
            // that supplied no usable insight, the extraction counts as completed and empty.
            source.isUnorganizedRawTranscript = insights.isEmpty() && !manualNote && !match;
            source.hasCompletedEmptyExtraction = insights.isEmpty() && !manualNote && match;
            // The first folder with an id wins, as in the cached branch above. The copy goes into
            // `working` before `source` is moved into the cached value.
            if (!working.contains(source.id))
                working.emplace(source.id, source);
            value.source = std::move(source);
            commit(value);
        }
    }

    // Markdown records.
    if (libraryRoot && QFileInfo(*libraryRoot).isDir()) {
        const QString rootPath = *libraryRoot;
        const QString rootDigest = LongSessionStableSHA256::hexDigest(rootPath);
        const QStringList& shortFolders = ShortRecordArchive::generatedFolderNames();
        DirectoryWalkOptions options;
        options.skipHidden = true;
        options.logSkippedNames = false;
        // Stays out of the deleted-records folder and the generated short-record folders, at
        // whatever depth the names occur.
        options.prune = [&](const WalkEntry& entry) {
            return entry.name == RecordLibrary::deletedDirectoryName || shortFolders.contains(entry.name);
        };
        const auto listing = DirectoryWalker::walk(rootPath, options);
        const auto directory = RootDirectory::open(rootPath);
        // If the root cannot be listed or opened, this pass is left out and the refresh goes on
        // with the sessions' sources.
        if (listing && directory) {
            result.skipped += static_cast<int>(listing->errors.size());
            // The records read from disk, a stretch at a time, on several
            // threads before the stretch is gone through in order: reading,
            // decoding and parsing a file needs nothing of the others.
            // Those the cache knows by their stamp are left to the pass below,
            // which reads them itself where it needs them.
            const auto isRecordFile = [](const WalkEntry& entry) {
                // The suffix is compared in lower case, so "Note.MD" counts as a record too.
                return entry.stamp.kind == FileStamp::Kind::regular
                    && QFileInfo(entry.name).suffix().toLower() == u"md";
            };
            const std::vector<WalkEntry>& entries = listing->entries;
            const qsizetype entryCount = qsizetype(entries.size());
            std::vector<std::optional<ReadRecord>> prefetched;
            qsizetype prefetchedFrom = 0;
            // Fills the window [from, from + count). With 150 entries the windows start at 0, 64
            // and 128 and hold 64, 64 and 22 slots, which bounds how many parsed files are held at
            // once.
            const auto prefetch = [&](qsizetype from) {
                constexpr qsizetype kStretch = 64;
                const qsizetype count = std::min(kStretch, entryCount - from);
                prefetched.assign(std::size_t(count), std::nullopt);
                prefetchedFrom = from;
                std::vector<qsizetype> wanted;
                for (qsizetype at = from; at < from + count; ++at) {
                    const WalkEntry& entry = entries[std::size_t(at)];
                    if (!isRecordFile(entry))
                        continue;
                    const auto cached = m_recordCache.find(rootPath + u'/' + entry.relativePath);
                    // Compares stamp and root alone. A record whose file is unchanged but whose
                    // session changed is not fetched here; the loop below reads it when its fuller
                    // test fails.
                    if (cached == m_recordCache.end() || !(cached->second.stamp == stampOf(entry.stamp))
                        || cached->second.libraryPath != rootPath)
                        wanted.push_back(at);
                }
                // Each job writes its own slot of `prefetched`, and the cache was consulted
                // beforehand on this thread, so the jobs share nothing they modify and need no
                // lock.
                ParallelIndices::run(
                    qsizetype(wanted.size()), ParallelIndices::threadCount(qsizetype(wanted.size())), [&] {
                        return [&](qsizetype i) {
                            const qsizetype at = wanted[std::size_t(i)];
                            prefetched[std::size_t(at - from)]
                                = readRecord(*directory, entries[std::size_t(at)], rootDigest);
                        };
                    });
            };
            for (qsizetype entryAt = 0; entryAt < entryCount; ++entryAt) {
                const WalkEntry& entry = entries[std::size_t(entryAt)];
                if (cancellation.isCancelled())
                    return std::unexpected(Error::cancelled());
                // True at entry 0, when the window is still empty, and again whenever the window
                // is used up. The check must come before any `continue` that passes over an entry,
                // or the index into `prefetched` below would leave the window.
                if (entryAt == prefetchedFrom + qsizetype(prefetched.size()))
                    prefetch(entryAt);
                std::optional<ReadRecord> early
                    = std::move(prefetched[std::size_t(entryAt - prefetchedFrom)]);
                if (!isRecordFile(entry))
                    continue;
                const QString path = rootPath + u'/' + entry.relativePath;
                seenRecords.insert(path);
                const Stamp stamp = stampOf(entry.stamp);
                const auto cached = m_recordCache.find(path);
                if (cached != m_recordCache.end()) {
                    const RecordCache& c = cached->second;
                    const auto local = working.find(c.id);
                    const std::optional<MuseumSource> localSource
                        = local != working.end() ? std::optional<MuseumSource>(local->second) : std::nullopt;
                    const auto title = defaultTitles.find(c.id);
                    const std::optional<DefaultTitle> known = title != defaultTitles.end()
                        ? std::optional<DefaultTitle>(title->second)
                        : std::nullopt;
                    // A record's source depends on more than its file, so the cached one is reused
                    // only if the session's source, default title, pending and stale state are
                    // also what they were when it was built. For example, a renamed session
                    // changes its local source and makes the record be built again, even with an
                    // untouched file.
                    if (c.stamp == stamp && c.libraryPath == rootPath && !deletedIDs.contains(c.id)
                        && c.localSource == localSource && c.defaultTitle == known
                        && c.pending == pendingIDs.contains(c.id) && c.stale == staleIDs.contains(c.id)) {
                        // Overwrites the session's source of this id. A cached record without a
                        // source had blank text, and that removes the session's source as well.
                        if (c.source)
                            working[c.id] = *c.source;
                        else
                            working.erase(c.id);
                        continue;
                    }
                }

                ++m_sourceReloadCount;
                result.unchanged = false;
                if (cached != m_recordCache.end())
                    m_recordCache.erase(cached);
                const ReadRecord read = early ? *std::move(early) : readRecord(*directory, entry, rootDigest);
                // The source the session itself supplied, if any, stays in `working`.
                if (!read.fileText || !read.record) {
                    ++result.skipped;
                    continue;
                }
                const QString* fileText = &*read.fileText;
                const MarkdownRecord* record = &*read.record;
                const QDateTime modified = entry.stamp.modificationDate();
                const QDateTime created = entry.stamp.creationDate().value_or(modified);
                const bool marked = record->hasIdentityMarker();
                const QString& id = read.id;
                const FileStamp& readStamp = read.stamp;
                if (deletedIDs.contains(id))
                    continue;
                // Copied, since the entry in `working` is replaced or erased further down while
                // the old value is still needed for the cache.
                const auto localFound = working.find(id);
                const std::optional<MuseumSource> local = localFound != working.end()
                    ? std::optional<MuseumSource>(localFound->second)
                    : std::nullopt;
                const bool pending = pendingIDs.contains(id);
                const bool stale = staleIDs.contains(id);
                // A pending edit in the session outranks the text in the record file.
                const QString body = pending && local ? local->text : read.rawText;
                const std::optional<LongSessionRecordDocument::Document>& document = read.document;

                QList<MuseumReadingInsight> insights;
                if (!pending) {
                    // Viewpoints come from the record's document unless it is stale or has none;
                    // then those of the local source are used, checked against this record's text.
                    // With an edit pending, neither is taken.
                    if (stale || !document || document->semantic.insights.isEmpty()) {
                        if (local && !local->readingInsights.isEmpty())
                            insights = MuseumStore::verifiedInsights(local->readingInsights, body, stale);
                    } else {
                        QList<MuseumReadingInsight> carried;
                        for (const auto& parsed : document->semantic.insights)
                            carried.append(MuseumStore::carriedOverInsight(parsed, local));
                        insights = MuseumStore::verifiedInsights(carried, body, false);
                    }
                }
                // Matched by the record's body, so an entry made from the session's text applies
                // here only if both texts are identical.
                const auto* match = derivedMatch(id, body, pending);
                std::optional<QString> overview;
                // The document's overview is taken even when the session is pending or stale; the
                // local one only when it is neither.
                if (document && document->semantic.overview)
                    overview = document->semantic.overview;
                else if (!pending && !stale && local)
                    overview = local->overview;
                if (insights.isEmpty() && match) {
                    insights = MuseumStore::verifiedInsights(match->insights, body, false);
                    if (!overview)
                        overview = match->overview;
                }
                // Besides the two explicit marks, a short loose file counts as a note: no local
                // source, no identity marker, neither heading at the start of a later line, and
                // under 400 graphemes, so 399 qualifies and 400 does not. Counting graphemes walks
                // the text, so it comes last and runs only when the cheaper tests pass.
                const bool manualNote = (local && local->isManualNote) || record->isManualNote()
                    || (!local && !marked && !fileText->contains(QStringLiteral("\n## 原文"))
                        && !fileText->contains(QStringLiteral("\n## 合并段落"))
                        && Graphemes::count(body) < 400);
                const QString title = record->displayTitle(QFileInfo(entry.name).completeBaseName());
                const auto knownTitle = defaultTitles.find(id);
                const bool usesDefaultTitle = knownTitle != defaultTitles.end()
                    && MuseumStore::matchesKnownDefaultTitle(
                        title, knownTitle->second.title, knownTitle->second.date, calendar());
                QDateTime date;
                // Unmarked files are dated by modification time. A marked record uses its own
                // creation date if it carries the metadata comment, else the local source's date,
                // else the file's creation time, which itself falls back to the modification time.
                if (!marked)
                    date = modified.isValid() ? modified : distantPast();
                else if (fileText->contains(QStringLiteral("<!-- velmora-record-metadata:")))
                    date = record->createdAt();
                else
                    date = local ? local->date : created;

                // Stays empty for a blank record, which is still cached below so that the outcome
                // can be replayed.
                std::optional<MuseumSource> source;
                if (!TextTrimming::isBlank(body)) {
                    MuseumSource built;
                    built.id = id;
                    built.title = title;
                    built.text = body;
                    built.date = date;
                    built.sessionDirectory = local ? local->sessionDirectory : std::nullopt;
                    built.fileURL = QUrl::fromLocalFile(path);
                    built.folder = LongSessionRecordArchive::historyFolderNameForRecordURL(path, rootPath);
                    built.readingInsights = insights;
                    built.usesDefaultTitle = usesDefaultTitle;
                    built.overview = overview;
                    built.isManualNote = manualNote;
                    built.isUnorganizedRawTranscript = insights.isEmpty() && !manualNote && !match;
                    built.hasCompletedEmptyExtraction = insights.isEmpty() && !manualNote && match;
                    source = std::move(built);
                }
                if (source)
                    working[id] = *source;
                else
                    working.erase(id);
                // Caches only if the file read is the one the walk saw. Otherwise the newer
                // contents would be filed under the older stamp; the result serves this refresh
                // and the file is read again next time.
                if (stampOf(readStamp) == stamp) {
                    const auto title2 = defaultTitles.find(id);
                    // Stores the very inputs the reuse test compares; a new input to the source
                    // has to be added in both places.
                    m_recordCache[path] = RecordCache { stamp, rootPath, id, local,
                        title2 != defaultTitles.end() ? std::optional<DefaultTitle>(title2->second)
                                                      : std::nullopt,
                        pending, stale, source };
                }
            }
        }
    }

    const auto allSeen = [](const auto& cache, const std::set<QString>& seen) {
        return std::all_of(
            cache.cbegin(), cache.cend(), [&](const auto& entry) { return seen.contains(entry.first); });
    };
    // A deleted folder or record causes no reading, so it shows up only as a cached entry not seen
    // in this scan. The check must run before the unseen entries are dropped below.
    result.unchanged
        = result.unchanged && allSeen(m_sessionCache, seenSessions) && allSeen(m_recordCache, seenRecords);
    m_sessionCache = MuseumStore::keepingSeenEntries(std::move(m_sessionCache), seenSessions);
    m_recordCache = MuseumStore::keepingSeenEntries(std::move(m_recordCache), seenRecords);
    m_sessionPurposeByID = std::move(purposes);
    result.sorted.reserve(static_cast<qsizetype>(working.size()));
    for (auto& [id, source] : working)
        result.sorted.append(std::move(source));
    // The map orders ids by UTF-16 code units, which differs from code point order for characters
    // beyond U+FFFF.
    std::stable_sort(result.sorted.begin(), result.sorted.end(),
        [](const MuseumSource& a, const MuseumSource& b) { return CodePointOrder::compare(a.id, b.id) < 0; });
    return result;
}

// Works on copies of the rules and search forms and replaces the members after the last step that
// can fail, so an error on the way leaves the previous sources, rules and snapshot in memory as
// they were.
Result<MuseumSnapshot> DiziRedizoStoreCore::finishRefresh(
    ScanResult scan, const std::optional<QString>& libraryRoot)
{
    QStringList names;
    if (libraryRoot) {
        auto configured = LongSessionRecordArchive::configuredFolderNamesWithoutMigration(*libraryRoot);
        if (!configured)
            return std::unexpected(configured.error());
        names = *std::move(configured);
    }
    for (const MuseumSource& source : std::as_const(scan.sorted)) {
        if (MuseumStore::isListedFolderName(source.folder))
            names.append(source.folder);
    }
    const auto orderData = m_setup.defaults.data(MuseumStore::kFolderOrderKey.toString());
    // A saved order that is absent or cannot be decoded counts as no order.
    const QStringList savedOrder
        = orderData ? MuseumStore::decodedFolderOrder(*orderData).value_or(QStringList()) : QStringList();
    QStringList folders = LongSessionFolderLibrary::orderedFolderNames(names, savedOrder);
    const auto showsDefault = m_setup.defaults.object(MuseumStore::kShowsDefaultFolderKey.toString());
    // Hidden only by a stored Boolean false; an absent setting or a value of another type shows
    // the default folder.
    const bool hidesDefault
        = showsDefault && showsDefault->typeId() == QMetaType::Bool && !showsDefault->toBool();
    // The empty name stands for the default folder and goes first. It is added even when hidden if
    // there is no other folder, so the list is never empty.
    if (folders.isEmpty() || !hidesDefault)
        folders.prepend(QString());

    // Files may have been read again and still give equal sources, in which case the last snapshot
    // is reused without discovery or rebuild. It must have the same skipped count, as it carries
    // that number. Folders come partly from settings and can differ with equal sources, so they
    // are updated here and the index cache is written at once if they did.
    if (scan.unchanged || scan.sorted == m_sources) {
        if (m_lastSnapshot && m_lastSnapshot->skippedCount == scan.skipped) {
            const bool foldersChanged = m_lastSnapshot->folders != folders;
            m_lastSnapshot->folders = folders;
            if (foldersChanged || !QFileInfo::exists(indexCachePath()))
                savePersistedIndexCache(libraryRoot);
            return *m_lastSnapshot;
        }
    }

    const MuseumStringSet hotwords = MuseumStore::configuredHotwords(m_setup.defaults);
    MuseumRules working = *m_rules;
    LexicalTagger tagger;
    // Works on the copy of the rules. This step, discovery and the rebuild get fresh tokens, so
    // cancelling the refresh no longer stops them.
    auto migrated = MuseumVocabularyMigration::migrateUnmaintainedBootstrap(
        MuseumStore::nonShortRecordingSources(scan.sorted), working, hotwords, tagger, CancellationToken());
    if (!migrated)
        return std::unexpected(migrated.error());
    // The pointers lead into `m_sources`, which must not be replaced until the changed sources
    // have been picked out.
    std::map<QString, const MuseumSource*> previous;
    for (const MuseumSource& source : std::as_const(m_sources))
        previous.emplace(source.id, &source);
    const QList<MuseumSource> changed = MuseumStore::changedSources(scan.sorted, previous);
    // Discovery looks only at the changed sources, and is left out when the migration has just
    // taken place.
    if (!*migrated) {
        if (auto discovered = MuseumIndex::discover(changed, working, hotwords, tagger, CancellationToken());
            !discovered)
            return std::unexpected(discovered.error());
    }
    // Comes after migration and discovery, so that it sees the rules as those steps left them.
    MuseumKeywordPalette::assign(working);

    // A copy, so that a failed rebuild leaves the stored forms in step with the stored snapshot.
    MuseumIndex::SearchForms forms = m_searchForms;
    // Starts from the last snapshot to reuse what still holds, or from an empty one at the first
    // build.
    auto built = MuseumIndex::rebuilt(m_lastSnapshot.value_or(MuseumSnapshot()), scan.sorted, working,
        scan.skipped, forms, CancellationToken());
    if (!built)
        return std::unexpected(built.error());
    MuseumSnapshot snapshot = *std::move(built);
    snapshot.folders = folders;
    // The rules file is written only if the rules changed, and before the members are replaced: if
    // saving fails, memory still holds the old state.
    if (!m_rules || *m_rules != working) {
        if (auto saved = save(working); !saved)
            return std::unexpected(saved.error());
    }
    m_sources = std::move(scan.sorted);
    m_rules = std::move(working);
    m_lastSnapshot = snapshot;
    m_searchForms = std::move(forms);
    // The museum can show the snapshot now: the index cache is written
    // after it, by writeOutdatedIndexCache(). A crash before only costs the
    // next start a cold refresh.
    m_indexCacheOutdated = true;
    // Sets the outer optional even when there is no records root. "A rebuild without a root" thus
    // stays distinct from "no rebuild waiting", where the expected path would be used.
    m_outdatedIndexCacheLibraryPath = libraryRoot;
    return snapshot;
}

} // namespace velmora
