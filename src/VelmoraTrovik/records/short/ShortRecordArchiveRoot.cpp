// Which records root and language folder the short records use.

#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"

#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveFileSupport.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CloudDrive.h"

#include <QDir>
#include <QRegularExpression>

namespace velmora {

using namespace shortarchive;

// Decides where short records live: which directory is the records root, and which language-named
// folder inside it is used. The root comes from the cloud-managed location, a path stored in the
// defaults, or the active default, in that order, and a newly chosen path is normalised and vetted
// before it is stored. resolveFolder then works inside an opened root, moving or merging folders
// named for other languages into the wanted one and telling the outbox scope what moved. A folder
// with a pending submission stays where it is.
ShortRecordArchiveMaintenance::ShortRecordArchiveMaintenance(UserDefaults& defaults,
    GateFileManager& fileManager, const CloudDrive& drive, std::optional<OutboxScope> outbox,
    Operations operations)
    : m_defaults(defaults)
    , m_fileManager(fileManager)
    , m_drive(drive)
    , m_outbox(std::move(outbox))
    , m_operations(std::move(operations))
{
}

ShortRecordArchiveMaintenance::~ShortRecordArchiveMaintenance() = default;

// Every instance shares this one lock, since it is a function-local static. Its initialisation is
// thread-safe, so the first callers may arrive together.
OrderedRecursiveMutex& ShortRecordArchiveMaintenance::operationLock()
{
    static OrderedRecursiveMutex lock(LockRank::shortArchiveOperation);
    return lock;
}

// A scope passed for this call wins, even when isRunningTests is set. Null means that no outbox is
// asked about pending work or told of moves. The result may point into m_outbox, so it must not
// outlive this object.
const ShortRecordArchiveMaintenance::OutboxScope* ShortRecordArchiveMaintenance::chosenOutbox(
    const OutboxScope* passed) const
{
    if (passed)
        return passed;
    if (m_operations.isRunningTests || !m_outbox)
        return nullptr;
    return &*m_outbox;
}

bool ShortRecordArchiveMaintenance::cloudSyncEnabled() const
{
    return m_defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey);
}

Result<QString> ShortRecordArchiveMaintenance::resolvedConfiguredBaseDirectory() const
{
    // With cloud sync on, an error from managedRoot is returned instead of trying the next source,
    // so records do not quietly land in another root. An empty answer does fall through to the
    // stored path.
    if (cloudSyncEnabled()) {
        const auto managed = RecordsSyncConfiguration::managedRoot(m_defaults, m_drive);
        if (!managed)
            return std::unexpected(managed.error());
        if (*managed)
            return **managed;
    }
    if (const auto chosen = normalizedRootPath(m_defaults.string(rootPathKey)))
        return *chosen;
    return defaultBaseDirectoryURL();
}

// Asking has a side effect: the directory is created if absent, even for a caller that only
// compares paths, such as persistConfiguredRootPath.
Result<QString> ShortRecordArchiveMaintenance::defaultBaseDirectoryURL() const
{
    const auto active = RecordsSyncConfiguration::activeRoot(m_defaults, m_drive,
        LongSessionRecordArchive::legacyDesktopBaseDirectory(),
        ExecuteSafetyGate::productVelmoraSupportRoot());
    if (!active)
        return std::unexpected(active.error());
    if (!*active)
        return std::unexpected(
            Error(FileError::make(FileErrorCode::NSFileNoSuchFileError, QString(), ENOENT)));
    const QString chosen = **active;
    if (!QDir().mkpath(chosen))
        return std::unexpected(Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, chosen, EIO)));
    return chosen;
}

// True means the choice now holds, false that the path was unusable or refused and nothing was
// stored. An error means the default root could not be had or the defaults could not be changed.
Result<bool> ShortRecordArchiveMaintenance::persistConfiguredRootPath(const QString& chosen) const
{
    const auto defaultRoot = defaultBaseDirectoryURL();
    if (!defaultRoot)
        return std::unexpected(defaultRoot.error());
    // Choosing the default clears the key instead of storing the path, so later lookups keep
    // following whatever activeRoot gives.
    if (CanonicalPath::standardized(chosen) == *defaultRoot) {
        if (auto removed = m_defaults.remove(rootPathKey); !removed)
            return std::unexpected(removed.error());
        return true;
    }
    const auto normalized = normalizedRootPath(chosen);
    if (!normalized)
        return false;
    if (isRefusedRoot(*normalized))
        return false;
    // Resolved once, now: later links below it are refused, not followed.
    const auto opened = RootAccess::open(*normalized);
    // The refusal is repeated on the opened path, because a path that passed above may lead
    // through a link to the home folder.
    if (!opened || isRefusedRoot(opened->path()))
        return false;
    if (auto stored = m_defaults.set(rootPathKey, opened->path()); !stored)
        return std::unexpected(stored.error());
    return true;
}

bool ShortRecordArchiveMaintenance::isRefusedRoot(const QString& path)
{
    // A root is where files are created and trashed in bulk: never the whole
    // disk, the home folder or a place the deletion gate protects.
    const QString home = CanonicalPath::standardized(QDir::homePath());
    const QString standardized = CanonicalPath::standardized(path);
    // Testing the resolved form as well means a link to a refused place is refused like the place
    // itself.
    const QString resolved = CanonicalPath::resolved(standardized);
    return standardized == u"/" || resolved == u"/" || standardized == home
        || resolved == CanonicalPath::resolved(home)
        || ExecuteSafetyGate::isSecretOrHardDeny(standardized, home)
        || ExecuteSafetyGate::isSecretOrHardDeny(resolved, home);
}

std::optional<QString> ShortRecordArchiveMaintenance::normalizedRootPath(const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    QString trimmed = path->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // With a home of /Users/me, "~/Notes" loses its ~ through mid(1) and becomes /Users/me/Notes.
    // "~other/x" is not expanded and fails the leading slash test below.
    if (trimmed == u"~" || trimmed.startsWith(QStringLiteral("~/")))
        trimmed = QDir::homePath() + trimmed.mid(1);
    if (!trimmed.startsWith(u'/') || trimmed.contains(QChar(u'\0')))
        return std::nullopt;
    return CanonicalPath::standardized(trimmed);
}

// True only for a direct child of the root once links are resolved. For root /a/b, /a/b/c passes,
// /a/b/c/d fails the parent comparison, and /a/bc fails the prefix test because of the added
// slash.
bool ShortRecordArchiveMaintenance::isSafeArchiveFolder(const QString& folder, const QString& root)
{
    const QString resolvedFolder = CanonicalPath::standardized(CanonicalPath::resolved(folder));
    const QString resolvedRoot = CanonicalPath::standardized(CanonicalPath::resolved(root));
    if (!resolvedFolder.startsWith(resolvedRoot + QLatin1Char('/')))
        return false;
    return resolvedFolder.left(resolvedFolder.lastIndexOf(u'/')) == resolvedRoot;
}

// The suffix matches in any letter case, but the day must be the whole stem: 2024-05-01.MD counts,
// 2024-05-01-x.md does not.
bool ShortRecordArchiveMaintenance::isDayFileName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && name.mid(dot + 1).toLower() == u"md" && ShortRecordArchive::isValidDay(name.left(dot));
}

// Accepts names such as 2024-05-01（迁入副本-0a1B2c3D）.md. Their stem is longer than a day, so
// isDayFileName rejects them and they do not count as day files.
bool ShortRecordArchiveMaintenance::isMigratedCopyName(const QString& name)
{
    static const QRegularExpression pattern(
        QString::fromUtf8("^\\d{4}-\\d{2}-\\d{2}（迁入副本-[0-9A-Fa-f]{8}）\\.md$"),
        QRegularExpression::UseUnicodePropertiesOption);
    // \d would take any script's digits.
    return pattern.match(name).hasMatch() && ShortRecordArchive::isValidDay(name.left(10));
}

// The latest day decides, then the number of day files, then the lower folder name. With latest
// days 05-02, 05-02 and 04-30 of one year and counts 3, 5 and 40, the second folder wins.
std::optional<QString> ShortRecordArchiveMaintenance::preferredActiveFolder(const QStringList& folders)
{
    struct Score {
        QString folder;
        QString latestDay;
        int dailyCount = 0;
    };
    const auto score = [](const QString& folder) {
        Score result { folder, QString(), 0 };
        for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Unsorted)) {
            if (!isDayFileName(name))
                continue;
            ++result.dailyCount;
            const QString day = name.left(10);
            // Days share one fixed-width shape, so code point order is date order. A folder
            // without day files keeps an empty latestDay, which sorts before any day.
            if (CodePointOrder::compare(day, result.latestDay) > 0)
                result.latestDay = day;
        }
        return result;
    };
    if (folders.isEmpty())
        return std::nullopt;
    Score best = score(folders.first());
    for (qsizetype i = 1; i < folders.size(); ++i) {
        Score next = score(folders[i]);
        const auto dayOrder = CodePointOrder::compare(next.latestDay, best.latestDay);
        const bool better = dayOrder > 0 || (dayOrder == 0 && next.dailyCount > best.dailyCount)
            || (dayOrder == 0 && next.dailyCount == best.dailyCount
                && CodePointOrder::compare(lastComponent(next.folder), lastComponent(best.folder)) < 0);
        if (better)
            best = std::move(next);
    }
    return best.folder;
}

// An empty result means that no generated folder exists and createIfMissing was false. The flag in
// the resolution tells whether anything was moved or merged.
Result<std::optional<ShortRecordArchiveMaintenance::FolderResolution>>
ShortRecordArchiveMaintenance::resolveFolder(
    AppLanguage language, const RootAccess& root, bool createIfMissing, const OutboxScope* passed) const
{
    using Resolution = std::optional<FolderResolution>;
    const OutboxScope* outbox = chosenOutbox(passed);
    const QString rootPath = root.path();
    const QString name = ShortRecordArchive::languageFolderName(language);
    const QString target = ShortRecordArchive::outboxPathURL(rootPath + QLatin1Char('/') + name);
    if (!isSafeArchiveFolder(target, rootPath))
        return fail(ArchiveError::unsafePath);
    const ItemKind kind = itemKind(target);
    if (kind != ItemKind::missing && kind != ItemKind::folder)
        return fail(ArchiveError::filenameConflict);
    const QStringList folders = ShortRecordArchive::generatedFolders(rootPath);
    const auto pending = [&](const QString& folder) {
        return outbox && outbox->hasPendingSubmission && outbox->hasPendingSubmission(rootPath, folder);
    };
    // The outbox is remapped straight after each merge that changed something, so if a later
    // folder fails, it already knows about the earlier ones.
    const auto mergeOthers = [&]() -> Result<bool> {
        bool changed = false;
        for (const QString& folder : folders) {
            if (CanonicalPath::standardized(folder) == target || pending(folder))
                continue;
            const auto merged = mergeGeneratedFolder(folder, target, root);
            if (!merged)
                return std::unexpected(merged.error());
            if (*merged && outbox && outbox->remapMergedFolder)
                outbox->remapMergedFolder(rootPath, folder, target);
            changed = changed || *merged;
        }
        return changed;
    };

    if (kind == ItemKind::folder) {
        const auto changed = mergeOthers();
        if (!changed)
            return std::unexpected(changed.error());
        return Resolution(FolderResolution { target, *changed });
    }
    if (folders.isEmpty()) {
        if (!createIfMissing)
            return Resolution();
        if (auto made = root.makeFolders(name); !made)
            return std::unexpected(Error(made.error()));
        return Resolution(FolderResolution { target, false });
    }
    // The target is missing here, so renaming the lone folder is enough. With a submission pending
    // it is returned under its present name, so callers must use the folder they get back and not
    // assume the language's own.
    if (folders.size() == 1) {
        const QString only = folders.first();
        if (pending(only))
            return Resolution(FolderResolution { only, false });
        if (auto moved = root.move(lastComponent(only), name); !moved)
            return std::unexpected(Error(moved.error()));
        if (outbox && outbox->remapMergedFolder)
            outbox->remapMergedFolder(rootPath, only, target);
        return Resolution(FolderResolution { target, true });
    }
    // The target is made here even if createIfMissing is false, because there are already several
    // folders to merge into it.
    if (auto made = root.makeFolders(name); !made)
        return std::unexpected(Error(made.error()));
    const auto changed = mergeOthers();
    if (!changed)
        return std::unexpected(changed.error());
    return Resolution(FolderResolution { target, *changed });
}

} // namespace velmora
