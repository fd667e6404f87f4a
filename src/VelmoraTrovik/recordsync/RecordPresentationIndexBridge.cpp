/*
 * Builds an index of the Markdown records that belong to recorded sessions and publishes it to the
 * record library. publish() moves to the bridge's executor, where publishOnExecutor() has the
 * index built on a worker, compares it with the stored one and saves it only if needed. snapshot()
 * does the building: it walks the session history in pages, finds the record for each session and
 * skips those it cannot verify. A generation counter lets a newer publication replace one still
 * under way.
 */
#include "VelmoraTrovik/recordsync/RecordPresentationIndexBridge.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordPlacement.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "VelmoraRecords/document/MarkdownRecord.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace velmora {

namespace {

constexpr qsizetype kHistoryPageSize = 100;

// A real folder, not a link to one.
Result<void> checkFolder(const QString& path)
{
    struct stat st { };
    // lstat does not follow a link in the last path component, so a link to a folder fails the
    // S_ISDIR test below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::read, path)));
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(Error(RecordLibraryError::invalidPath()));
    return {};
}

// The record's bytes, or none when it is missing, unreadable or too large
// (the size is checked before anything is read).
std::optional<QByteArray> recordBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > RecordPresentationIndexBridge::kMaximumRecordBytes)
        return std::nullopt;
    // Asking for one byte more than the limit reveals a file that grew after the size check,
    // without reading all of it.
    QByteArray bytes = file.read(RecordPresentationIndexBridge::kMaximumRecordBytes + 1);
    if (bytes.size() > RecordPresentationIndexBridge::kMaximumRecordBytes)
        return std::nullopt;
    return bytes;
}

QString sortKey(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

RecordPresentationIndexBridge::RecordPresentationIndexBridge(Environment environment)
    : m_location(environment.location)
    , m_snapshotLoader(std::move(environment.snapshotLoader))
    , m_store(std::make_shared<RecordPresentationIndexStore>(m_location, environment.drive, environment.root))
{
}

RecordPresentationIndexBridge::~RecordPresentationIndexBridge() = default;

// The closure keeps its own copy of the sources because it runs later, on a worker, after this
// call has returned.
RecordPresentationIndexBridge::SnapshotLoader RecordPresentationIndexBridge::defaultLoader(
    SnapshotSources sources)
{
    return [sources](const QString& records, const QString& sessions, AppLanguage language) {
        return snapshot(records, sessions, language, sources);
    };
}

QCoro::Task<Result<void>> RecordPresentationIndexBridge::publish(
    QString sessionsDirectory, AppLanguage language)
{
    QObject* const home = QCoreApplication::instance();
    // A failed hop means the executor no longer accepts work, so the caller gets an error and
    // nothing is built.
    if (!co_await m_executor.hop())
        co_return std::unexpected(
            Error(RecordLibraryError::unavailable(QStringLiteral("index bridge stopped"))));
    Result<void> outcome = co_await publishOnExecutor(std::move(sessionsDirectory), language);
    // Returns to the application object's thread, so the caller does not continue on the executor.
    co_await hopTo(home);
    co_return outcome;
}

QCoro::Task<Result<void>> RecordPresentationIndexBridge::publishOnExecutor(
    QString sessionsDirectory, AppLanguage language)
{
    // Taken before the first await. If publication 5 starts while 4 is waiting, 4 finds the
    // counter changed at its next check and ends with success, writing nothing.
    const quint64 generation = ++m_publicationGeneration;
    auto build = [loader = m_snapshotLoader, root = m_location.rootPath, sessionsDirectory, language] {
        return loader(root, sessionsDirectory, language);
    };
    const Result<RecordPresentationIndex> index = co_await runBlocking(std::move(build));
    if (!index)
        co_return std::unexpected(index.error());
    // A newer publication owns the library now.
    if (m_publicationGeneration != generation)
        co_return Result<void> {};

    auto load = [store = m_store] { return store->load(); };
    const auto loaded = co_await runBlocking(std::move(load));
    if (!loaded)
        co_return std::unexpected(loaded.error());
    if (m_publicationGeneration != generation)
        co_return Result<void> {};
    const std::optional<RecordPresentationIndexSnapshot>& current = *loaded;
    // An equal index is left alone unless the stored document has unresolved conflicts, which call
    // for a save even with the same content.
    if (current && current->index == *index && !current->hasUnresolvedConflicts)
        co_return Result<void> {};

    // No revision is passed when the library holds no index yet.
    const std::optional<QString> revision
        = current ? std::optional<QString>(current->revision) : std::nullopt;
    auto save = [store = m_store, index = *index, revision] { return store->save(index, revision); };
    const auto saved = co_await runBlocking(std::move(save));
    if (!saved)
        co_return std::unexpected(saved.error());
    co_return Result<void> {};
}

// Problems with a single record skip that record, while a folder that fails the check fails the
// whole call. A missing folder is thus not published as an index without entries.
Result<RecordPresentationIndex> RecordPresentationIndexBridge::snapshot(const QString& recordsDirectory,
    const QString& sessionsDirectory, AppLanguage language, const SnapshotSources& sources)
{
    for (const QString& folder : { recordsDirectory, sessionsDirectory }) {
        if (auto checked = checkFolder(folder); !checked)
            return std::unexpected(checked.error());
    }
    const QStringList directories
        = LongSessionTranscriptStore::historySessionDirectories(sessionsDirectory, sources.store);
    const QString root = CanonicalPath::standardized(recordsDirectory);
    // The trailing slash keeps a sibling such as /r/lib2/a.md from passing as part of /r/lib.
    const QString prefix = root + u'/';
    const LongSessionRecordArchive::RecordsRootSources roots { sources.defaults, sources.drive };
    std::set<QUuid> seen;
    std::vector<RecordPresentationIndex::Entry> entries;
    qsizetype offset = 0;
    for (;;) {
        const LongSessionTranscriptStore::HistoryPage page
            = LongSessionTranscriptStore::historyPage(directories, offset, kHistoryPageSize, sources.store);
        for (const LongSessionTranscriptStore::HistoryItem& item : page.items) {
            const std::optional<QString> record
                = LongSessionRecordArchive::currentArchiveURL(item.directory, root, roots);
            // The id is recorded last, so an item without a record under the root does not block a
            // later item with the same id.
            if (!record || !record->startsWith(prefix) || !seen.insert(item.id).second)
                continue;
            const std::optional<QByteArray> bytes = recordBytes(*record);
            if (!bytes)
                continue;
            const auto text = Utf8Decoder::decode(*bytes);
            if (!text)
                continue;
            const QDateTime now = sources.store.clock.wallNow();
            // The id passed in is freshly random, so it cannot be the reason for a match with
            // item.id in the next check.
            const auto parsed = MarkdownRecord::parse(*text, QUuid::createUuid(), now, now);
            if (!parsed || parsed->id() != item.id)
                continue;
            const QString fallback = LongSessionTranscriptStore::resolvedHistoryDisplayTitle(
                item.manifest, language, std::nullopt, sources.calendar);
            // The path is stored relative to the root: /r/lib/Work/a.md under /r/lib becomes
            // Work/a.md. The digest covers the same bytes the title was parsed from, so the two
            // describe one state of the file.
            entries.emplace_back(item.id, record->mid(prefix.size()), parsed->displayTitle(fallback),
                item.manifest.lastRecordedAt.value_or(item.manifest.startedAt), Sha256::hexDigest(*bytes));
        }
        // Ends the walk at the end of the list and also when the offset does not advance, which
        // would otherwise repeat the same page forever.
        if (page.nextDirectoryOffset <= offset || page.nextDirectoryOffset >= directories.size())
            break;
        offset = page.nextDirectoryOffset;
    }
    // Sorting by id makes the result independent of the history order, so an unchanged set of
    // records compares equal in publishOnExecutor() and is not saved again.
    std::stable_sort(entries.begin(), entries.end(),
        [](const auto& a, const auto& b) { return sortKey(a.recordID) < sortKey(b.recordID); });
    return RecordPresentationIndex(1, std::move(entries));
}

} // namespace velmora
