/*
 * Merges the files walked on disk with those known only from the cloud drive's metadata into one
 * sorted list of record summaries. For each file, summarize takes the cheapest source that still
 * holds: the cache in memory, then a summary kept by an earlier start, and only then the file's
 * text, which a catalog replaces with a placeholder. Facts that come from the path or the drive
 * are laid over the summary again on each call, so cached entries need to match only the file
 * itself. A pass also updates the cache and the kept summaries, which is why it runs on the
 * library's thread, after ensureReady.
 */
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraRecords/document/RecordDigest.h"
#include "VelmoraRecords/library/LibraryObservers.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace velmora {

namespace {

constexpr qsizetype kPreviewCharacters = 240;

QString deletedPrefix()
{
    return RecordLibrary::deletedDirectoryName + QLatin1Char('/');
}

} // namespace

const QString RecordLibrary::notDownloadedPreview = QStringLiteral("正文尚未下载");
const QString RecordLibrary::unreadablePreview = QStringLiteral("无法读取此文档，原文件已保留");

QString RecordLibrary::unreadableNamePreview(RecordsStringsLanguage language)
{
    return localizedLiteral(language,
        "此文档的文件名不是 UTF-8 文本，无法打开；在文件管理器中重命名后即可读取。原文件已保留。",
        "此文件的檔名不是 UTF-8 文字，無法打開；在檔案管理員中重新命名後即可讀取。原檔案已保留。",
        "This document's file name is not UTF-8 text, so it cannot be opened; rename it in the file "
        "manager to read it. The original file was kept.");
}

// Takes what lies before the last slash: "A/sub/x.md" gives "A/sub", and "x.md" at the root gives
// an empty string.
QString RecordLibrary::folderOf(const QString& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    QString folder = slash < 0 ? QString() : relativePath.left(slash);
    // A deleted record names the folder it was deleted from.
    if (folder.startsWith(deletedDirectoryName)) {
        folder = folder.mid(deletedDirectoryName.size());
        // Without the deleted directory's name, "/A" is left of a record deleted from A, so the
        // slash goes too. One deleted from the root leaves an empty folder.
        while (folder.startsWith(QLatin1Char('/')))
            folder.remove(0, 1);
        while (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
    }
    return folder;
}

QString RecordLibrary::titleFromFileName(const QString& relativePath)
{
    // With no slash, lastIndexOf gives -1 and the whole name is kept.
    QString name = relativePath.mid(relativePath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is not taken as an extension, so ".md" stays a title rather than
    // becoming an empty one.
    if (dot > 0)
        name.truncate(dot);
    return name;
}

// Fills in only what the record's text gives, with the file name as the fallback title. The
// folder, deletion, conflict and upload fields are left to applyFileFacts, which has to follow.
RecordSummary RecordLibrary::summaryOf(const MarkdownRecord& record, const QString& relativePath) const
{
    RecordSummary summary;
    summary.recordID = record.id();
    summary.relativePath = relativePath;
    summary.title = record.displayTitle(titleFromFileName(relativePath));
    summary.preview = Graphemes::prefix(record.previewSource(), kPreviewCharacters);
    summary.modifiedAt = record.modifiedAt();
    summary.isDownloaded = true;
    summary.isIndexed = true;
    return summary;
}

// Sets the fields that can change while the file's bytes do not, so a cached summary can be
// brought up to date without reading the file.
void RecordLibrary::applyFileFacts(RecordSummary& summary, const QString& relativePath,
    const CloudDocumentMetadata* metadata, const ResourceValues& values) const
{
    summary.relativePath = relativePath;
    summary.folder = folderOf(relativePath);
    summary.isDeleted = relativePath.startsWith(deletedPrefix());
    // Metadata, where there is any, decides alone, even when it reports no conflict. The drive's
    // own answer counts only without it, and no answer counts as no conflict.
    summary.hasConflict = metadata ? metadata->hasConflict : values.hasUnresolvedConflicts.value_or(false);
    if (m_location.kind == LibraryLocation::Kind::iCloud)
        summary.isUploaded = metadata ? metadata->isUploaded : values.isUploaded.value_or(false);
    else
        summary.isUploaded = false;
    summary.isUploading = metadata ? metadata->isUploading : values.isUploading.value_or(false);
    summary.downloadProgress = metadata ? metadata->downloadProgress : std::nullopt;
}

// Asks the drive about conflicts and nothing else. The upload values stay unset, so applyFileFacts
// takes them as false.
RecordLibrary::ResourceValues RecordLibrary::driveValues(
    const QString& url, std::optional<FileStamp> stamp) const
{
    ResourceValues values;
    values.stamp = std::move(stamp);
    if (m_location.kind == LibraryLocation::Kind::iCloud && m_drive.hasUnresolvedConflicts) {
        if (auto conflicts = m_drive.hasUnresolvedConflicts(url))
            values.hasUnresolvedConflicts = *conflicts;
    }
    return values;
}

std::expected<std::vector<RecordSummary>, Error> RecordLibrary::list(bool includeDeleted)
{
    return summarize(includeDeleted, Pass::list);
}

// Files without a summary that still matches come back as placeholders with isIndexed false, where
// list would read them.
std::expected<std::vector<RecordSummary>, Error> RecordLibrary::catalog(bool includeDeleted)
{
    return summarize(includeDeleted, Pass::catalog);
}

// Fails as a whole only when the library is not ready or the walk fails. A single file that cannot
// be read, decoded or parsed becomes a placeholder in the result.
std::expected<std::vector<RecordSummary>, Error> RecordLibrary::summarize(bool includeDeleted, Pass pass)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    auto walked = recordFiles();
    if (!walked)
        return std::unexpected(walked.error());
    std::vector<RecordFile> candidates = std::move(*walked);
    if (!m_keptLoaded)
        loadKeptSummaries();
    // Whether the summaries kept for later starts are no longer the cache's.
    bool cacheChanged = false;
    m_unnamedPaths.clear();

    // Files the drive knows but that are not on this device yet.
    std::set<QString> known;
    for (const RecordFile& file : candidates)
        known.insert(file.url);
    for (const auto& [path, metadata] : m_cloudMetadata) {
        QString url = CanonicalPath::standardized(metadata.path);
        // The insertion fails for a file the walk has already found, which keeps it from being
        // listed twice. The empty relative path marks the candidate as not walked, and the loop
        // below tests for that.
        if (known.insert(url).second)
            candidates.push_back({ std::move(url), QString(), std::nullopt });
    }

    std::set<QString> visited;
    std::vector<RecordSummary> summaries;
    summaries.reserve(candidates.size());
    const bool cloud = m_location.kind == LibraryLocation::Kind::iCloud;
    for (const RecordFile& file : candidates) {
        const bool walkedFile = !file.relativePath.isEmpty();
        const std::optional<QString> found = walkedFile ? file.relativePath : relativePath(file.url);
        if (!found)
            continue;
        const QString& path = *found;
        // Noted before deleted records are left out: otherwise a call without them would treat
        // their cached summaries as gone and drop them at the end.
        visited.insert(path);
        if (!includeDeleted && path.startsWith(deletedPrefix()))
            continue;

        const auto metadataEntry = m_cloudMetadata.find(path);
        const CloudDocumentMetadata* metadata
            = metadataEntry == m_cloudMetadata.end() ? nullptr : &metadataEntry->second;
        std::optional<FileStamp> stamp = file.stamp;
        if (!walkedFile) {
            // The file may be on disk although the walk did not return it. Anything but a regular
            // file leaves the stamp empty.
            if (auto read = FileStamp::read(file.url); read && read->kind == FileStamp::Kind::regular)
                stamp = *read;
        }
        // The drive is asked only about what its metadata does not say.
        const ResourceValues values = metadata || !cloud
            ? ResourceValues { stamp, std::nullopt, std::nullopt, std::nullopt }
            : driveValues(file.url, stamp);

        // With neither metadata nor a stamp, the distant past puts the file last in the
        // newest-first order.
        const QDateTime fileDate = metadata ? metadata->modifiedAt
            : stamp                         ? stamp->modificationDate()
                                            : CloudMetadataMonitor::distantPast();
        bool downloaded = true;
        if (metadata) {
            downloaded = metadata->isDownloaded;
        } else if (cloud && m_drive.downloadStatus) {
            const std::optional<CloudDownloadStatus> status = m_drive.downloadStatus(file.url);
            // An unknown status counts as downloaded, so list tries to read the file instead of
            // reporting it as absent.
            downloaded = !status || *status != CloudDownloadStatus::notDownloaded;
        }
        // Size and date together are the cache key. Without a stamp the size is -1, and the date
        // is scaled from milliseconds to the same unit as a stamp's: 1,500 ms becomes
        // 1,500,000,000 ns.
        const qint64 size = stamp ? stamp->size : -1;
        // The file's own time to the nanosecond where it is on disk.
        const qint64 cacheDate = stamp ? stamp->modificationNs : fileDate.toMSecsSinceEpoch() * 1'000'000;

        const auto placeholder = [&](const QString& preview) {
            // The recordID stays unset, which keeps placeholders out of the count of shared
            // identities below.
            RecordSummary summary;
            summary.title = titleFromFileName(path);
            summary.preview = preview;
            summary.modifiedAt = fileDate;
            summary.isDownloaded = downloaded;
            summary.isIndexed = false;
            applyFileFacts(summary, path, metadata, values);
            return summary;
        };

        if (file.unnamed) {
            m_unnamedPaths.insert(path);
            summaries.push_back(placeholder(unreadableNamePreview(m_language.current())));
            continue;
        }
        // A file no longer downloaded misses here even if its date and size match, and ends as a
        // placeholder.
        if (const auto cached = m_cache.find(path); downloaded && cached != m_cache.end()
            && cached->second.modifiedAt == cacheDate && cached->second.size == size) {
            RecordSummary summary = cached->second.summary;
            summary.isDownloaded = true;
            // The cached copy still has the conflict and upload state of the pass that stored it,
            // so these are overwritten before it is returned.
            applyFileFacts(summary, path, metadata, values);
            summaries.push_back(std::move(summary));
            continue;
        }

        // Kept by an earlier start for this very file, unchanged since.
        if (const auto kept = m_kept.find(path); downloaded && stamp && kept != m_kept.end()) {
            // The kept entry is used up either way: it moves into the cache if the file matches,
            // and is dropped if not.
            CachedSummary entry = std::move(kept->second);
            m_kept.erase(kept);
            // Relies on each kept entry having a stamp.
            const FileStamp& was = *entry.stamp;
            // Stricter than the cache check: a file replaced or rewritten with its old size and
            // modification time still differs in inode or status change time.
            if (was.device == stamp->device && was.inode == stamp->inode && was.size == stamp->size
                && was.modificationNs == stamp->modificationNs
                && was.statusChangeNs == stamp->statusChangeNs) {
                entry.modifiedAt = cacheDate;
                entry.size = size;
                RecordSummary summary = entry.summary;
                summary.isDownloaded = true;
                applyFileFacts(summary, path, metadata, values);
                m_cache.insert_or_assign(path, std::move(entry));
                summaries.push_back(std::move(summary));
                continue;
            }
            cacheChanged = true;
        }

        if (pass == Pass::catalog) {
            // The erase stands left of the `||` so that it runs even when cacheChanged is already
            // true; the same holds for the two erase_if calls below.
            cacheChanged = m_cache.erase(path) > 0 || cacheChanged;
            summaries.push_back(placeholder(QString()));
            continue;
        }
        if (!downloaded) {
            summaries.push_back(placeholder(notDownloadedPreview));
            continue;
        }
        const auto bytes = readForSummary(path);
        ++m_summaryReads;
        const auto text = bytes ? Utf8Decoder::decode(bytes->first) : std::unexpected(Utf8DecodeError {});
        if (!text) {
            // Failures are not cached, so the next list tries the file again.
            summaries.push_back(placeholder(unreadablePreview));
            continue;
        }
        const QDateTime created
            = stamp && stamp->creationDate() ? *stamp->creationDate() : creationDate(file.url);
        // The identity passed in is derived from the path, so a file without one of its own gets
        // the same identity on each pass for as long as it stays where it is.
        const auto record = MarkdownRecord::parse(*text, RecordDigest::stableID(path), created, fileDate);
        if (!record) {
            summaries.push_back(placeholder(unreadablePreview));
            continue;
        }
        RecordSummary summary = summaryOf(*record, path);
        applyFileFacts(summary, path, metadata, values);
        // Kept with the stamp of the bytes read, which a later start must find.
        m_cache.insert_or_assign(path, CachedSummary { cacheDate, size, summary, bytes->second });
        cacheChanged = true;
        summaries.push_back(std::move(summary));
    }

    const auto gone = [&](const auto& entry) { return !visited.contains(entry.first); };
    cacheChanged = std::erase_if(m_cache, gone) > 0 || cacheChanged;
    cacheChanged = std::erase_if(m_kept, gone) > 0 || cacheChanged;
    if (cacheChanged)
        keepSummaries();

    std::map<QUuid, int> identities;
    for (const RecordSummary& summary : summaries) {
        if (summary.recordID)
            ++identities[*summary.recordID];
    }
    // If A/x.md and B/x.md hold the same identity, its count is 2 and both are marked. The mark is
    // set on the returned summaries, not on the cached ones, so it goes once one of the files
    // does.
    for (RecordSummary& summary : summaries) {
        if (summary.recordID && identities[*summary.recordID] > 1)
            summary.hasConflict = true;
    }

    // catalogOrder, with each path composed once rather than per comparison.
    std::vector<QString> composed;
    composed.reserve(summaries.size());
    for (const RecordSummary& summary : summaries)
        composed.push_back(Normalization::nfc(summary.relativePath));
    // Indices are sorted instead of the summaries, because composed is looked up by the same index
    // and must stay in step.
    std::vector<size_t> order(summaries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (summaries[a].modifiedAt != summaries[b].modifiedAt)
            return summaries[a].modifiedAt > summaries[b].modifiedAt;
        return CodePointOrder::compare(composed[a], composed[b]) < 0;
    });
    std::vector<RecordSummary> sorted;
    sorted.reserve(summaries.size());
    // Each index occurs once in order, so no summary is moved from twice.
    for (const size_t index : order)
        sorted.push_back(std::move(summaries[index]));
    return sorted;
}

} // namespace velmora
