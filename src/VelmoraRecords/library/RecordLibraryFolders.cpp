#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/RootDirectory.h"
#include "VelmoraBase/text/Normalization.h"

#include <QObject>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace velmora {

namespace {

const QString kProbeName = QStringLiteral("validation.md");
const QString kDesktopStoreName = QStringLiteral(".DS_Store");

QString deletedPrefix()
{
    return RecordLibrary::deletedDirectoryName + QLatin1Char('/');
}

bool lists(const RecordFolderConfiguration& configuration, const QString& name)
{
    return std::any_of(configuration.folders.begin(), configuration.folders.end(),
        [&](const QString& folder) { return Normalization::canonicallyEqual(folder, name); });
}

// Whether a configuration holds a folder: "" is the default folder, held
// while it is shown.
bool holds(const RecordFolderConfiguration& configuration, const QString& name)
{
    return name.isEmpty() ? configuration.showsDefaultRecordFolder : lists(configuration, name);
}

// The configuration with every text in its composed form, so that two that
// differ only in how their texts are encoded compare equal.
RecordFolderConfiguration composed(const RecordFolderConfiguration& configuration)
{
    RecordFolderConfiguration result = configuration;
    for (QString& folder : result.folders)
        folder = Normalization::nfc(folder);
    result.icons.clear();
    for (const auto& [key, icon] : configuration.icons)
        result.icons.insert_or_assign(Normalization::nfc(key), Normalization::nfc(icon));
    return result;
}

std::vector<RecordSummary> ownedBy(const std::vector<RecordSummary>& catalog, const QString& folder)
{
    std::vector<RecordSummary> owned;
    for (const RecordSummary& summary : catalog) {
        if (RecordLibrary::belongsToFolder(summary.relativePath, folder))
            owned.push_back(summary);
    }
    return owned;
}

std::set<QString> pathsOf(const std::vector<RecordSummary>& summaries)
{
    std::set<QString> paths;
    for (const RecordSummary& summary : summaries)
        paths.insert(summary.relativePath);
    return paths;
}

Error unavailable(const char* reason)
{
    return RecordLibraryError::unavailable(QString::fromLatin1(reason));
}

QCoro::Task<> fulfilWhenDone(QCoro::Task<RecordLibrary::FolderDeletionResult> work,
    OneShot<RecordLibrary::FolderDeletionResult> result)
{
    result.fulfil(co_await work);
}

} // namespace

std::expected<QString, Error> RecordLibrary::validatedFolderURL(const QString& name) const
{
    for (const QStringView piece : QStringView(name).split(u'/')) {
        if (piece.isEmpty() || piece.startsWith(u'.'))
            return std::unexpected(RecordLibraryError::invalidPath());
    }
    // A folder whose name is not UTF-8 is shown by a name that would make
    // another folder beside it.
    for (const QString& unnamed : m_unnamedFolders) {
        if (name == unnamed || name.startsWith(unnamed + QLatin1Char('/')))
            return std::unexpected(RecordLibraryError::invalidPath());
    }
    // A record path in the folder lets the record-path rules judge it:
    // no "\" or NUL, nothing outside the root, no link on the way.
    auto probe = safeURL(name + QLatin1Char('/') + kProbeName);
    if (!probe)
        return probe;
    return probe->left(probe->size() - kProbeName.size() - 1);
}

std::expected<QStringList, Error> RecordLibrary::folderNames()
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    DirectoryWalkOptions options;
    options.skipHidden = true;
    options.logSkippedNames = false;
    options.walkUnnamedFolders = true;
    auto walked = DirectoryWalker::walkAt(m_root->directory().fd(), options, m_location.rootPath);
    if (!walked)
        return std::unexpected(failure(walked.error()));
    std::set<QString> names;
    // Listed as they show, never checked as names to write into.
    m_unnamedFolders.clear();
    for (const WalkEntry& entry : walked->skipped) {
        if (entry.stamp.kind != FileStamp::Kind::directory)
            continue;
        m_unnamedFolders.insert(entry.relativePath);
        names.insert(entry.relativePath);
    }
    // The walker lists links as themselves and never enters them.
    for (const WalkEntry& entry : walked->entries) {
        if (entry.stamp.kind != FileStamp::Kind::directory)
            continue;
        if (auto checked = validatedFolderURL(entry.relativePath); !checked)
            return std::unexpected(checked.error());
        names.insert(entry.relativePath);
    }
    // Folders of files the drive holds but that are not on this device yet.
    for (const auto& [path, metadata] : m_cloudMetadata) {
        if (path.startsWith(deletedPrefix()))
            continue;
        QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            pieces.removeLast();
        while (!pieces.isEmpty()) {
            const QString name = pieces.join(QLatin1Char('/'));
            const bool unnamed
                = std::any_of(m_unnamedFolders.begin(), m_unnamedFolders.end(), [&](const QString& folder) {
                      return name == folder || name.startsWith(folder + QLatin1Char('/'));
                  });
            if (auto checked = validatedFolderURL(name); !checked && !unnamed)
                return std::unexpected(checked.error());
            names.insert(name);
            pieces.removeLast();
        }
    }
    QStringList sorted(names.begin(), names.end());
    std::stable_sort(sorted.begin(), sorted.end(), folderNameOrder);
    return sorted;
}

std::expected<void, Error> RecordLibrary::makeFolder(const QString& name)
{
    const auto url = validatedFolderURL(name);
    if (!url)
        return std::unexpected(url.error());
    return coordinatedWrite(
        *url, [&](const RootAccess::Locked& root, const QString& path) -> std::expected<void, Error> {
            if (auto account = ensureAccount(); !account)
                return account;
            const auto again = validatedFolderURL(name);
            if (!again)
                return std::unexpected(again.error());
            if (*again != *url)
                return std::unexpected(RecordLibraryError::invalidPath());
            const auto item = itemAt(path);
            if (!item)
                return std::unexpected(item.error());
            if (!*item) {
                if (auto made = root.makeFolders(path); !made)
                    return std::unexpected(made.error());
                // Again: a link put in place while the folders were made.
                if (auto checked = validatedFolderURL(name); !checked)
                    return std::unexpected(checked.error());
                return ensureAccount();
            }
            if ((*item)->kind != FileStamp::Kind::directory)
                return std::unexpected(RecordLibraryError::invalidPath());
            return ensureAccount();
        });
}

std::expected<void, Error> RecordLibrary::createFolder(const QString& name)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return ready;
    if (auto made = makeFolder(name); !made)
        return made;
    emit(LibraryEvent::changed);
    return {};
}

std::expected<void, Error> RecordLibrary::validateFolderRemovalContents(const QString& folder)
{
    assertOnThread();
    if (!m_root)
        return std::unexpected(notOpen());
    const QString path = relativeToRoot(folder);
    if (path.isEmpty())
        return std::unexpected(RecordLibraryError::invalidPath());
    const auto opened = m_root->directory().openBeneath(path, O_RDONLY | O_DIRECTORY);
    if (!opened)
        return std::unexpected(unavailable("folder contents"));
    DirectoryWalkOptions options;
    options.logSkippedNames = false;
    const auto walked = DirectoryWalker::walkAt(opened->get(), options, folder);
    if (!walked)
        return std::unexpected(unavailable("folder contents"));
    if (!walked->errors.empty())
        return std::unexpected(walked->errors.front());
    // An item no path can name is no record either.
    if (!walked->skipped.empty())
        return std::unexpected(RecordLibraryError::invalidPath());
    for (const WalkEntry& entry : walked->entries) {
        switch (entry.stamp.kind) {
        case FileStamp::Kind::directory:
            continue;
        case FileStamp::Kind::regular:
            if (entry.name == kDesktopStoreName)
                continue;
            // Hidden Markdown files and cloud placeholders are no records.
            if (!relativePath(folder + QLatin1Char('/') + entry.relativePath))
                return std::unexpected(RecordLibraryError::invalidPath());
            continue;
        case FileStamp::Kind::symlink:
        case FileStamp::Kind::other:
            return std::unexpected(RecordLibraryError::invalidPath());
        }
    }
    return {};
}

std::expected<void, Error> RecordLibrary::removeOnlyEmptyFolderTree(const QString& folder)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return ready;
    return coordinatedWrite(
        folder, [&](const RootAccess::Locked& root, const QString& path) -> std::expected<void, Error> {
            const auto item = itemAt(path);
            if (!item)
                return std::unexpected(item.error());
            if (!*item)
                return std::unexpected(FileError::fromErrno(ENOENT, FileAccess::read, folder));
            if ((*item)->kind != FileStamp::Kind::directory)
                return std::unexpected(RecordLibraryError::invalidPath());
            // Inside the library, with no link on the way.
            if (!relativePath(folder + QLatin1Char('/') + kProbeName))
                return std::unexpected(RecordLibraryError::invalidPath());
            const auto opened = root.access().directory().openBeneath(path, O_RDONLY | O_DIRECTORY);
            if (!opened)
                return std::unexpected(unavailable("folder cleanup"));
            DirectoryWalkOptions options;
            options.logSkippedNames = false;
            const auto walked = DirectoryWalker::walkAt(opened->get(), options, folder);
            if (!walked)
                return std::unexpected(unavailable("folder cleanup"));
            if (!walked->errors.empty())
                return std::unexpected(walked->errors.front());
            if (!walked->skipped.empty())
                return std::unexpected(RecordLibraryError::conflict());
            QStringList folders { path };
            for (const WalkEntry& entry : walked->entries) {
                const QString inner = path + QLatin1Char('/') + entry.relativePath;
                if (entry.stamp.kind == FileStamp::Kind::symlink)
                    return std::unexpected(RecordLibraryError::invalidPath());
                if (entry.stamp.kind == FileStamp::Kind::directory) {
                    folders << inner;
                } else if (entry.name == kDesktopStoreName) {
                    if (auto removed = root.remove(inner); !removed)
                        return std::unexpected(removed.error());
                } else {
                    // Something came in since the folder was checked.
                    return std::unexpected(RecordLibraryError::conflict());
                }
            }
            std::stable_sort(folders.begin(), folders.end(), folderRemovalOrder);
            // Each removal refuses a folder that is not empty; those removed
            // before a refusal stay removed.
            for (const QString& inner : folders) {
                if (!root.rmdir(inner))
                    return std::unexpected(RecordLibraryError::conflict());
            }
            return {};
        });
}

// MARK: Deleting a folder

OneShot<RecordLibrary::FolderDeletionResult> RecordLibrary::folderDeletion(QString named,
    QString movingDocumentsTo, RecordFolderConfiguration configuration,
    std::optional<QString> expectedConfigurationRevision)
{
    assertOnThread();
    OneShot<FolderDeletionResult> result;
    // The driving task is dropped on purpose: it frees itself when it ends.
    (void)fulfilWhenDone(deleteFolder(std::move(named), std::move(movingDocumentsTo),
                             std::move(configuration), std::move(expectedConfigurationRevision)),
        result);
    return result;
}

void RecordLibrary::beginClosing(std::function<void()> closed)
{
    assertOnThread();
    m_closing = true;
    stopObserving();
    if (m_folderDeletions == 0) {
        closed();
        return;
    }
    m_closed.push_back(std::move(closed));
}

void RecordLibrary::folderDeletionEnded()
{
    if (--m_folderDeletions > 0)
        return;
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_closed);
    for (const auto& closed : waiting)
        closed();
}

QCoro::Task<RecordLibrary::FolderDeletionResult> RecordLibrary::deleteFolder(QString named,
    QString movingDocumentsTo, RecordFolderConfiguration configuration,
    std::optional<QString> expectedConfigurationRevision)
{
    assertOnThread();
    ++m_folderDeletions;
    const LifetimeGuard<QObject> guard(m_context.get());
    FolderDeletionResult result = co_await deleteFolderPhases(std::move(named), std::move(movingDocumentsTo),
        std::move(configuration), std::move(expectedConfigurationRevision));
    if (guard)
        folderDeletionEnded();
    co_return result;
}

QCoro::Task<RecordLibrary::FolderDeletionResult> RecordLibrary::deleteFolderPhases(QString named,
    QString movingDocumentsTo, RecordFolderConfiguration configuration,
    std::optional<QString> expectedConfigurationRevision)
{
    const LifetimeGuard<QObject> guard(m_context.get());
    const auto refused = [](Error error) { return FolderDeletionResult(std::unexpected(std::move(error))); };
    const QString& moving = movingDocumentsTo;
    if (m_closing)
        co_return refused(unavailable("records library closing"));

    // The arguments, before any file is read.
    if (auto ready = ensureReady(); !ready)
        co_return refused(ready.error());
    if (named == moving)
        co_return refused(RecordLibraryError::invalidPath());
    // Only top-level folders, named in their normal form: a normal name
    // never holds "/".
    const auto normal = [](const QString& name) {
        if (name.isEmpty())
            return true;
        const std::optional<QString> normalized = RecordFolderConfiguration::normalizedFolderName(name);
        return normalized && *normalized == name;
    };
    if (!normal(named) || !normal(moving))
        co_return refused(RecordLibraryError::invalidPath());
    const auto validated = configuration.validated();
    if (!validated)
        co_return refused(validated.error());
    const RecordFolderConfiguration& wanted = *validated;
    if ((!named.isEmpty() && lists(wanted, named)) || (named.isEmpty() && wanted.showsDefaultRecordFolder)
        || !holds(wanted, moving))
        co_return refused(RecordLibraryError::invalidPath());

    // The stored configuration, read on the store's own thread while other
    // calls run here. The store keeps the folder held open now, whatever
    // happens to the library's hold meanwhile.
    const std::shared_ptr<const RootAccess> root = m_root;
    const auto store = std::make_shared<RecordFolderConfigurationStore>(m_location, m_drive, *root);
    auto loadStored = [store, root] { return store->load(); };
    const auto loaded = co_await runBlocking(std::move(loadStored));
    if (!guard || m_closing)
        co_return refused(unavailable("records library closing"));
    if (!loaded)
        co_return refused(loaded.error());
    const std::optional<RecordFolderConfigurationSnapshot>& stored = *loaded;
    if (stored.has_value() != expectedConfigurationRevision.has_value()
        || (stored && stored->revision != *expectedConfigurationRevision))
        co_return refused(RecordLibraryError::conflict());
    if (stored) {
        const RecordFolderConfiguration& current = stored->configuration;
        if (!holds(current, named) || !holds(current, moving))
            co_return refused(RecordLibraryError::invalidPath());
        // The new configuration is the stored one without the folder, and
        // nothing else changed.
        RecordFolderConfiguration expected = current;
        if (!named.isEmpty()) {
            expected.folders.removeIf(
                [&](const QString& folder) { return Normalization::canonicallyEqual(folder, named); });
        }
        std::erase_if(expected.icons,
            [&](const auto& icon) { return Normalization::canonicallyEqual(icon.first, named); });
        expected.showsDefaultRecordFolder = current.showsDefaultRecordFolder && !named.isEmpty();
        if (composed(expected) != composed(wanted))
            co_return refused(RecordLibraryError::conflict());
    }
    const auto storedLists
        = [&](const QString& name) { return stored && lists(stored->configuration, name); };

    // Records not on this device yet would be missed: the first complete
    // gathering of the cloud metadata comes first.
    const MetadataResult gathered = co_await awaitInitialMetadata(maximumMetadataWait);
    if (!guard || m_closing)
        co_return refused(unavailable("records library closing"));
    if (!gathered)
        co_return refused(gathered.error());

    // From here to the configuration save nothing waits.
    if (auto ready = ensureReady(); !ready)
        co_return refused(ready.error());
    if (m_root != root)
        co_return refused(unavailable("records folder moved"));

    // The two folders.
    QString source = m_location.rootPath;
    if (!named.isEmpty()) {
        const auto url = validatedFolderURL(named);
        if (!url)
            co_return refused(url.error());
        source = *url;
    }
    if (!moving.isEmpty()) {
        if (auto url = validatedFolderURL(moving); !url)
            co_return refused(url.error());
        const auto destination = itemAt(moving);
        if (!destination)
            co_return refused(destination.error());
        // A listed folder without its directory gets one; it stays if the
        // deletion fails later.
        if (!*destination && storedLists(moving)) {
            if (auto made = makeFolder(moving); !made)
                co_return refused(made.error());
            emit(LibraryEvent::changed);
        }
    }
    const auto sourceItem = itemAt(named);
    if (!sourceItem)
        co_return refused(sourceItem.error());
    const bool sourceExists = sourceItem->has_value();
    // A listed folder without a directory goes by its configuration alone.
    if (!sourceExists && !storedLists(named))
        co_return refused(RecordLibraryError::invalidPath());
    if (sourceExists && (*sourceItem)->kind != FileStamp::Kind::directory)
        co_return refused(RecordLibraryError::invalidPath());
    const auto destinationItem = itemAt(moving);
    if (!destinationItem)
        co_return refused(destinationItem.error());
    if (!*destinationItem)
        co_return refused(
            FileError::fromErrno(ENOENT, FileAccess::read, m_root->directory().absolutePath(moving)));
    if ((*destinationItem)->kind != FileStamp::Kind::directory)
        co_return refused(RecordLibraryError::invalidPath());

    // The records the folder owns. One whose name is not UTF-8 cannot be
    // moved by any path: it stays where it is (and a named folder that holds
    // one is refused with its contents below).
    const auto movable = [this](std::vector<RecordSummary> summaries) {
        std::erase_if(summaries,
            [this](const RecordSummary& summary) { return m_unnamedPaths.contains(summary.relativePath); });
        return summaries;
    };
    const auto catalogued = catalog(false);
    if (!catalogued)
        co_return refused(catalogued.error());
    const std::vector<RecordSummary> owned = ownedBy(movable(*catalogued), named);
    if (std::any_of(
            owned.begin(), owned.end(), [](const RecordSummary& summary) { return summary.hasConflict; }))
        co_return refused(RecordLibraryError::conflict());
    bool missingHere = false;
    for (const RecordSummary& summary : owned) {
        if (!summary.isDownloaded) {
            // Loading asks the drive to bring the file to this device.
            (void)load(summary.relativePath);
            missingHere = true;
        }
    }
    if (missingHere)
        co_return refused(RecordLibraryError::documentNotDownloaded());
    if (!named.isEmpty() && sourceExists) {
        if (auto checked = validateFolderRemovalContents(source); !checked)
            co_return refused(checked.error());
    }

    const auto plan = planFolderMoves(named, moving, *catalogued, owned);
    if (!plan)
        co_return refused(plan.error());

    // Nothing is touched yet: a record that came or went meanwhile stops it.
    const auto again = catalog(false);
    if (!again)
        co_return refused(again.error());
    if (pathsOf(ownedBy(movable(*again), named)) != pathsOf(owned))
        co_return refused(RecordLibraryError::conflict());

    std::vector<Move> done;
    for (const Move& move : *plan) {
        if (auto account = ensureAccount(); !account)
            co_return refused(undoFolderMoves(done, account.error()));
        if (auto made = safeCreateParent(move.destination); !made)
            co_return refused(undoFolderMoves(done, made.error()));
        if (auto moved = coordinatedMove(move.source, move.destination, move.revision); !moved)
            co_return refused(undoFolderMoves(done, moved.error()));
        done.push_back(move);
    }
    if (!named.isEmpty() && sourceExists) {
        if (auto removed = removeOnlyEmptyFolderTree(source); !removed)
            co_return refused(undoFolderMoves(done, removed.error()));
    }

    // The configuration, saved over the revision the caller read; other
    // calls run here meanwhile.
    auto save = [store, root, wanted = *validated, expectedConfigurationRevision] {
        return store->save(wanted, expectedConfigurationRevision);
    };
    auto saved = co_await runBlocking(std::move(save));
    if (!guard) {
        // Nothing is left to move the records back with.
        if (!saved)
            co_return refused(saved.error());
        co_return std::move(*saved);
    }
    if (!saved)
        co_return refused(undoFolderMoves(done, saved.error()));
    m_cache.clear();
    emit(LibraryEvent::changed);
    co_return std::move(*saved);
}

std::expected<std::vector<RecordLibrary::Move>, Error> RecordLibrary::planFolderMoves(const QString& named,
    const QString& movingDocumentsTo, const std::vector<RecordSummary>& catalog,
    const std::vector<RecordSummary>& owned)
{
    std::set<QString> occupied = pathsOf(catalog);
    std::vector<Move> plan;
    for (const RecordSummary& summary : owned) {
        const QString& path = summary.relativePath;
        // A record too large to edit moves as a file, by its file revision.
        const auto loaded = loadOrFile(path);
        if (!loaded)
            return std::unexpected(loaded.error());
        if (loaded->summary.hasConflict)
            return std::unexpected(RecordLibraryError::conflict());
        const auto source = safeURL(path);
        if (!source)
            return std::unexpected(source.error());
        // A named folder's records keep their place below it; the default
        // folder's keep their whole path, legacy folders included.
        const QString rest = named.isEmpty() ? path : path.mid(path.indexOf(QLatin1Char('/')) + 1);
        const QString target
            = movingDocumentsTo.isEmpty() ? rest : movingDocumentsTo + QLatin1Char('/') + rest;
        const auto first = safeURL(target);
        if (!first)
            return std::unexpected(first.error());
        const qsizetype slash = first->lastIndexOf(QLatin1Char('/'));
        const QString directory = first->left(slash);
        const QString name = first->mid(slash + 1);
        const QString stem = name.left(name.lastIndexOf(QLatin1Char('.')));
        QString candidate = *first;
        QString candidatePath;
        for (int counter = 2;; ++counter) {
            const std::optional<QString> relative = relativePath(candidate);
            if (!relative)
                return std::unexpected(RecordLibraryError::invalidPath());
            const auto there = itemAt(*relative);
            if (!there)
                return std::unexpected(there.error());
            if (!occupied.contains(*relative) && !*there) {
                candidatePath = *relative;
                break;
            }
            candidate = directory + QLatin1Char('/') + stem + QStringLiteral(" (") + QString::number(counter)
                + QStringLiteral(").md");
        }
        // Two records never get the same target.
        occupied.insert(candidatePath);
        plan.push_back({ *source, candidate, loaded->revision });
    }
    return plan;
}

Error RecordLibrary::undoFolderMoves(const std::vector<Move>& done, Error cause)
{
    for (auto move = done.rbegin(); move != done.rend(); ++move) {
        // As far as it goes: a record that cannot go back stays where it is.
        if (!safeCreateParent(move->source))
            continue;
        (void)coordinatedMove(move->destination, move->source, move->revision);
    }
    m_cache.clear();
    emit(LibraryEvent::changed);
    return cause;
}

} // namespace velmora
