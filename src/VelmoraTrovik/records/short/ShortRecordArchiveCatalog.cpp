// What the settings window offers: the catalog, relocation, clearing and
// reveal of the short-record archive.

#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"

#include "VelmoraTrovik/records/short/ShortRecordArchiveFileSupport.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace velmora {

using namespace shortarchive;

namespace {

// The root when it is a folder that can be opened; none when it is missing.
Result<std::optional<RootAccess>> openExisting(const QString& root)
{
    if (!isReadableFolder(root))
        return std::optional<RootAccess>();
    // From here a failure is an error rather than "nothing there": the folder was readable a
    // moment ago but could not be opened.
    auto opened = RootAccess::open(root);
    if (!opened)
        return std::unexpected(Error(opened.error()));
    return std::optional<RootAccess>(std::move(*opened));
}

Result<QStringList> visibleNames(GateFileManager& fileManager, const QString& folder)
{
    auto names = fileManager.contentsOfDirectory(folder);
    if (!names)
        return std::unexpected(Error(names.error()));
    QStringList visible;
    for (const QString& name : *names) {
        // Dot names are left out, and the sort below makes the processing order independent of how
        // the file system lists the folder.
        if (!name.startsWith(u'.'))
            visible.append(name);
    }
    sortByCodePoint(visible);
    return visible;
}

} // namespace

std::optional<QString> ShortRecordArchiveMaintenance::archiveFolder(
    AppLanguage language, const RootAccess& root) const
{
    // Resolved before the generated folders are listed, because resolving may merge some of them
    // and the list must show the outcome. A failed resolution is not reported here; it only means
    // there is no fallback folder.
    const auto resolved = resolveFolder(language, root, false);
    const std::optional<QString> folder
        = resolved && *resolved ? std::optional((*resolved)->url) : std::nullopt;
    const QStringList folders = ShortRecordArchive::generatedFolders(root.path());
    if (folders.size() >= 2) {
        // With several generated folders the preferred one wins over the resolved one; a single
        // generated folder is taken whatever its language.
        const auto preferred = preferredActiveFolder(folders);
        return preferred ? preferred : folder;
    }
    if (folders.size() == 1)
        return folders.first();
    return folder;
}

Result<ShortRecordArchiveMaintenance::CatalogSummary> ShortRecordArchiveMaintenance::loadCatalog(
    AppLanguage language) const
{
    // The lock is taken again further down and by the queued variant around this call, so it has
    // to be one that the same thread may lock repeatedly. Holding it throughout keeps other
    // maintenance work from changing the folders between the migration and the count.
    const std::lock_guard guard(operationLock());
    const auto rootPath = resolvedConfiguredBaseDirectory();
    if (!rootPath)
        return std::unexpected(rootPath.error());
    CatalogSummary summary;
    summary.recordsRootURL = *rootPath;
    const auto opened = openExisting(*rootPath);
    if (!opened)
        return std::unexpected(opened.error());
    // A missing root is a valid, empty archive: the summary carries just the root path and its
    // default values.
    if (!*opened)
        return summary;
    const RootAccess& root = **opened;

    {
        const std::lock_guard reconcile(operationLock());
        const auto legacy = legacyDocumentURLs(root.path());
        if (!legacy)
            return std::unexpected(legacy.error());
        const QStringList folders = ShortRecordArchive::generatedFolders(root.path());
        // Loading the catalog can change files, since legacy documents are moved into the day-file
        // layout before anything is counted. A root with neither legacy documents nor generated
        // folders skips this step.
        if (!legacy->isEmpty() || !folders.isEmpty()) {
            const auto resolved = resolveFolder(language, root, !legacy->isEmpty());
            if (!resolved)
                return std::unexpected(resolved.error());
            if (*resolved) {
                // Source and destination are the same root here, unlike in a relocation.
                const auto migrated
                    = migrateLegacyDocuments(root, (*resolved)->url, root, true, cloudSyncEnabled());
                if (!migrated)
                    return std::unexpected(migrated.error());
            }
        }
    }

    const auto active = resolveFolder(language, root, false);
    if (!active)
        return std::unexpected(active.error());
    // Counts cover every generated folder, while archiveFolderURL names just one, so the totals
    // can exceed what that folder holds. The resolved folder is counted only when no generated one
    // exists.
    QStringList toCount = ShortRecordArchive::generatedFolders(root.path());
    if (toCount.isEmpty() && *active)
        toCount.append((*active)->url);
    summary.archiveFolderURL = archiveFolder(language, root);

    for (const QString& folder : toCount) {
        if (!isReadableFolder(folder))
            continue;
        const auto names = visibleNames(m_fileManager, folder);
        if (!names)
            return std::unexpected(names.error());
        for (const QString& name : *names) {
            if (QFileInfo(name).suffix().toLower() != u"md")
                continue;
            // Day files add to all three totals, migrated copies only to bytes and entries, and
            // other Markdown files to none. Two day files with 3 entries each and one migrated
            // copy with 4 give 2 days and 10 entries.
            if (isDayFileName(name))
                ++summary.dayFileCount;
            else if (!isMigratedCopyName(name))
                continue;
            const QString path = folder + QLatin1Char('/') + name;
            summary.byteCount += QFileInfo(path).size();
            // A file that cannot be read or decoded fails the whole catalog, whereas one that
            // decodes but does not parse keeps its share of the days and bytes and merely adds no
            // entries.
            const auto bytes = readInRoot(root, path);
            if (!bytes)
                return std::unexpected(bytes.error());
            const auto text = decodedText(bytes->value_or(QByteArray()));
            if (!text)
                return std::unexpected(text.error());
            const auto document = ShortRecordArchive::DailyDocument::make(*text);
            if (!document)
                continue;
            if (const auto entries = ShortRecordArchive::parsePlainDailyDocument(document->entryBody()))
                summary.entryCount += static_cast<int>(entries->size());
        }
    }
    // Looked up again, so that the count shows what the migration above left in the root.
    const auto legacy = legacyDocumentURLs(root.path());
    if (!legacy)
        return std::unexpected(legacy.error());
    summary.legacyRootFileCount = static_cast<int>(legacy->size());
    return summary;
}

Result<ShortRecordArchiveMaintenance::RootRelocationResult>
ShortRecordArchiveMaintenance::relocateArchiveRoot(const QString& destination, AppLanguage language) const
{
    // The order protects the records: import into the new root, store the new path, and only then
    // remove the old files. A failure before the path is stored leaves the setting on the old
    // root, though the new one may already hold merged copies.
    const std::lock_guard guard(operationLock());
    const auto source = resolvedConfiguredBaseDirectory();
    if (!source)
        return std::unexpected(source.error());
    RootRelocationResult result { *source, CanonicalPath::standardized(destination), 0, 0 };
    const QString& target = result.destinationRoot;
    if (!target.startsWith(u'/'))
        return fail(ArchiveError::invalidRootPath);
    // Choosing the current root again succeeds with both counts at zero and touches nothing.
    if (target == *source)
        return result;
    // Refused before anything is written there, not after the merge.
    if (CanonicalPath::isUnder(target, *source) || isRefusedRoot(target))
        return fail(ArchiveError::invalidRootPath);
    if (!QDir().mkpath(target))
        return std::unexpected(Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, target, EIO)));
    auto newRoot = RootAccess::open(target);
    if (!newRoot)
        return std::unexpected(Error(newRoot.error()));
    const auto newFolder = resolveFolder(language, *newRoot, true);
    if (!newFolder)
        return std::unexpected(newFolder.error());
    if (!*newFolder)
        return fail(ArchiveError::rootRelocationFailed);

    // A missing old root is no obstacle: there is nothing to import, and the new path is still
    // stored.
    const auto oldRoot = openExisting(*source);
    if (!oldRoot)
        return std::unexpected(oldRoot.error());
    std::vector<std::pair<QString, std::vector<MigrationSourceSnapshot>>> imported;
    Migrated legacy;
    if (*oldRoot) {
        // All generated folders of the old root go into the one new folder, so days present in
        // several of them are merged there. The snapshots are kept per folder for the removal at
        // the end.
        for (const QString& folder : ShortRecordArchive::generatedFolders((*oldRoot)->path())) {
            auto merged = importDailyFiles(folder, **oldRoot, (*newFolder)->url, *newRoot);
            if (!merged)
                return std::unexpected(merged.error());
            result.importedDayFileCount += merged->first;
            imported.emplace_back(folder, std::move(merged->second));
        }
        auto migrated
            = migrateLegacyDocuments(**oldRoot, (*newFolder)->url, *newRoot, false, cloudSyncEnabled());
        if (!migrated)
            return std::unexpected(migrated.error());
        result.migratedLegacyEntryCount = migrated->first;
        legacy = std::move(*migrated);
    }

    // The turning point of the relocation. An error and a plain false both stop here, before any
    // of the removals below.
    const auto stored = persistConfiguredRootPath(target);
    if (!stored)
        return std::unexpected(stored.error());
    if (!*stored)
        return fail(ArchiveError::rootRelocationFailed);

    // The removals receive the paths and bytes recorded during the import. Their outcome is not
    // looked at, so old files left behind do not turn a completed relocation into a failure.
    if (*oldRoot) {
        for (const auto& [folder, snapshots] : imported)
            removeFolderIfOnlyDailyMarkdown(folder, (*oldRoot)->path(), snapshots);
        permanentlyRemoveMigrationSources(legacy.second, (*oldRoot)->path());
    }
    return result;
}

Result<ShortRecordArchiveMaintenance::Migrated> ShortRecordArchiveMaintenance::importDailyFiles(
    const QString& oldFolder, const RootAccess& oldRoot, const QString& newFolder,
    const RootAccess& newRoot) const
{
    if (!isReadableFolder(oldFolder))
        return Migrated {};
    // The last component only gives the path something to cut off, and no such file is made. For a
    // folder "Short Records" the relative path is "Short Records/.folder", and cutting at its last
    // slash leaves "Short Records" to be created.
    const auto relative = relativeInRoot(newRoot, newFolder + QStringLiteral("/.folder"));
    if (!relative)
        return std::unexpected(relative.error());
    if (auto made = newRoot.makeFolders(relative->left(relative->lastIndexOf(u'/'))); !made)
        return std::unexpected(Error(made.error()));
    const auto names = visibleNames(m_fileManager, oldFolder);
    if (!names)
        return std::unexpected(names.error());
    Migrated result;
    for (const QString& name : *names) {
        const QString path = ShortRecordArchive::outboxPathURL(oldFolder) + QLatin1Char('/') + name;
        // Links and folders are skipped even when they are named like a day file.
        if (!isDayFileName(name) || itemKind(path) != ItemKind::file)
            continue;
        const auto bytes = readInRoot(oldRoot, path);
        if (!bytes)
            return std::unexpected(bytes.error());
        const QByteArray contents = bytes->value_or(QByteArray());
        const auto text = decodedText(contents);
        if (!text)
            return std::unexpected(text.error());
        // The first ten characters of the name are the day: "2024-05-01.md" gives "2024-05-01".
        if (auto merged = mergeDailySourceDocument(*text, name.left(10), newFolder, newRoot); !merged)
            return std::unexpected(merged.error());
        ++result.first;
        // Recorded only after the merge succeeded, and with the bytes as read rather than the
        // decoded text, so the caller's removal list holds nothing that was not imported.
        result.second.push_back({ path, contents });
    }
    return result;
}

Result<ShortRecordArchiveMaintenance::ClearArchiveResult> ShortRecordArchiveMaintenance::clearArchive(
    AppLanguage language, const OutboxScope* passed) const
{
    const std::lock_guard guard(operationLock());
    const auto rootPath = resolvedConfiguredBaseDirectory();
    if (!rootPath)
        return std::unexpected(rootPath.error());
    const auto opened = openExisting(*rootPath);
    if (!opened)
        return std::unexpected(opened.error());
    ClearArchiveResult result;
    // Starts as the configured path and becomes the opened root's own path when there is one; the
    // same spelling then bounds the moves to the trash and names the scope to purge.
    QString root = *rootPath;
    if (*opened) {
        root = (**opened).path();
        const auto resolved = resolveFolder(language, **opened, false);
        if (!resolved)
            return std::unexpected(resolved.error());
        if (*resolved && isReadableFolder((*resolved)->url)) {
            const auto names = visibleNames(m_fileManager, (*resolved)->url);
            if (!names)
                return std::unexpected(names.error());
            for (const QString& name : *names) {
                // Every visible Markdown file of the resolved folder goes, migrated copies and
                // other names included, and each adds to removedDayFileCount. Other generated
                // folders are not visited.
                if (QFileInfo(name).suffix().toLower() != u"md")
                    continue;
                const auto trashed = ExecuteSafetyGate::moveToTrash(
                    (*resolved)->url + QLatin1Char('/') + name, m_fileManager, { root });
                // The first failure ends the clearing: files already moved stay in the trash,
                // their count is not returned, and the outbox is not purged.
                if (!trashed)
                    return std::unexpected(trashed.error());
                ++result.removedDayFileCount;
            }
        }
    }
    const auto legacy = legacyDocumentURLs(root);
    if (!legacy)
        return std::unexpected(legacy.error());
    for (const QString& path : *legacy) {
        const auto trashed = ExecuteSafetyGate::moveToTrash(path, m_fileManager, { root });
        if (!trashed)
            return std::unexpected(trashed.error());
        ++result.removedLegacyFileCount;
    }
    // Comes last, once all the files are in the trash. Entries the outbox still held for this root
    // could otherwise be written back by a later reconcile.
    if (const OutboxScope* outbox = chosenOutbox(passed); outbox && outbox->purgeScope)
        outbox->purgeScope(root);
    return result;
}

void ShortRecordArchiveMaintenance::revealArchiveFolder(AppLanguage language) const
{
    const auto rootPath = resolvedConfiguredBaseDirectory();
    if (!rootPath || !m_operations.reveal)
        return;
    // The root itself is shown when it cannot be opened or no archive folder is found.
    QString folder = *rootPath;
    // The folder resolution may merge folders: the same lock as the rest of
    // the maintenance.
    const std::lock_guard guard(operationLock());
    if (const auto opened = openExisting(*rootPath); opened && *opened) {
        if (const auto chosen = archiveFolder(language, **opened))
            folder = *chosen;
    }
    m_operations.reveal(folder);
}

void ShortRecordArchiveMaintenance::enqueueLoadCatalog(
    AppLanguage language, std::function<void(Result<CatalogSummary>)> completion)
{
    // In test runs nothing is queued and the completion is not called, so a caller must not wait
    // for it.
    if (m_operations.isRunningTests)
        return;
    m_queue.post([this, language, completion = std::move(completion)] {
        // Held until the completion returns, so no other maintenance runs between the result and
        // its report. A completion must therefore not wait for another thread that needs this
        // lock.
        const std::lock_guard guard(operationLock());
        completion(loadCatalog(language));
    });
}

void ShortRecordArchiveMaintenance::enqueueRelocateArchiveRoot(const QString& destination,
    AppLanguage language, std::function<void(Result<RootRelocationResult>)> completion)
{
    if (m_operations.isRunningTests)
        return;
    // The destination and language are copied into the task, but `this` is a plain pointer, so the
    // object must live until the task has run.
    m_queue.post([this, destination, language, completion = std::move(completion)] {
        const std::lock_guard guard(operationLock());
        completion(relocateArchiveRoot(destination, language));
    });
}

void ShortRecordArchiveMaintenance::enqueueClearArchive(
    AppLanguage language, std::function<void(Result<ClearArchiveResult>)> completion)
{
    if (m_operations.isRunningTests)
        return;
    m_queue.post([this, language, completion = std::move(completion)] {
        const std::lock_guard guard(operationLock());
        // No outbox scope is passed here, so clearArchive leaves the choice to chosenOutbox.
        completion(clearArchive(language));
    });
}

void ShortRecordArchiveMaintenance::drainQueuedOperations()
{
    m_queue.drain();
}

} // namespace velmora
