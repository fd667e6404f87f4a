/*
 * Creates, renames and migrates the first-level folders of a records root, and seeds two starter
 * folders where no user data is found. Renames and migrations share one sequence: plan the state
 * rewrites, move the folder through the root's open access, verify, then write each session's
 * state, putting everything back on a later failure. Listing and creating run the migrations
 * first, so they see the folder names as they stand afterwards. Seeding keeps its progress in the
 * user defaults, which lets an interrupted pass resume in the language it began with. Rename, the
 * locking migration entry and seeding each hold the synchronization lock throughout.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"

#include "VelmoraTrovik/records/bridge/LongSessionFolderDeletionRecovery.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <mutex>

namespace velmora::LongSessionRecordArchive {

// The name heads the starter list, so seeding also makes it the current record folder when none is
// set.
QString firstStarterFolderName(AppLanguage language)
{
    return localizedLiteral(language, "工作", "工作", "Work");
}

namespace {

using longsession_store::itemExists;

// Ignored when seeding decides whether a folder holds user data, since a file manager can leave it
// in an otherwise empty folder.
const QString kDsStore = QStringLiteral(".DS_Store");

// Set once seeding has finished or was found unneeded. A pass on the isolated default sets this
// key besides its own, while a pass elsewhere leaves the isolated key alone.
const QString kCompletedKey = QStringLiteral("longSessionStarterFoldersV1.completed");
// Present only while a pass is under way: it holds the language whose folder names that pass
// creates.
const QString kPendingKey = QStringLiteral("longSessionStarterFoldersV1.pendingLanguage");
const QString kIsolatedCompletedKey = QStringLiteral("longSessionStarterFoldersV1.isolatedDefault.completed");
const QString kIsolatedPendingKey
    = QStringLiteral("longSessionStarterFoldersV1.isolatedDefault.pendingLanguage");
// Folder profiles keyed by folder name, encoded by LongSessionFolderLibrary. Non-empty data here
// counts as user data outside the isolated default.
const QString kProfilesKey = QStringLiteral("longSessionFolderLibraryV1");

// Both names are first-level children of the records root.
struct FolderPair {
    const char16_t* from;
    const char16_t* to;
};

// Tried in this order; the first to take a default-area name keeps it.
const FolderPair kLegacyDefaultFolders[] = {
    { u"Meeting", u"Meeting_Velmora" },
    { u"会议", u"Meeting_Velmora" },
    { u"Personal", u"Personal_Velmora" },
    { u"个人", u"Personal_Velmora" },
};

// Undoes a move into a system name for folders that have the nested layout of a configured folder.
// The restored names are lower case, so the exact-name search for "Meeting" in the legacy pass
// does not pick up "meeting" again.
const FolderPair kMisclassifiedFolders[] = {
    { u"Meeting_Velmora", u"meeting" },
    { u"Personal_Velmora", u"personal" },
};

// The name serves as directory name, profile key and entry of the folder order; the icon goes into
// the profile.
struct StarterFolder {
    QString name;
    QString icon;
};

// Order matters: the first folder can become the current one, the second receives the starter
// guide. "Personal" and "个人" are also legacy default names, so it is the marker that keeps the
// migration from moving such a starter folder to "Personal_Velmora".
QList<StarterFolder> starterFolders(AppLanguage language)
{
    return { { firstStarterFolderName(language), QStringLiteral("💼") },
        { localizedLiteral(language, "个人", "個人", "Personal"), QStringLiteral("🏡") } };
}

// The posix argument stays 0 where no errno value describes the failure.
Error fileError(FileErrorCode code, const QString& path, int posix = 0)
{
    return Error(FileError::make(code, path, posix));
}

// Turns any failure into none, which compares unequal to every real identity. Callers can
// therefore test "still the same directory" in one comparison.
std::optional<FileIdentity> directoryIdentity(const QString& path)
{
    const auto identity = fileIdentity(path, ItemType::directory);
    if (!identity)
        return std::nullopt;
    return *identity;
}

// Every item of a folder, hidden ones included; none for a missing folder.
velmora::Result<QStringList> entriesOf(const QString& folder)
{
    const auto stamp = FileStamp::read(folder, true);
    if (!stamp) {
        if (stamp.error().isNoSuchFile())
            return QStringList();
        return std::unexpected(Error(stamp.error()));
    }
    // A plain file at this path is an error and not an empty list, so a caller cannot mistake it
    // for a folder without items.
    if (stamp->kind != FileStamp::Kind::directory)
        return std::unexpected(fileError(FileErrorCode::NSFileReadUnknownError, folder, ENOTDIR));
    const QDir dir(folder);
    // QDir lists an unreadable directory as empty. Without this test, seeding would take a folder
    // it may not read for one without user data.
    if (!dir.isReadable())
        return std::unexpected(fileError(FileErrorCode::NSFileReadNoPermissionError, folder, EACCES));
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Moves a first-level folder without replacing anything; a change of letter
// case only goes through a temporary name, so that a volume that ignores
// case does not find the target taken by the folder itself.
velmora::Result<void> moveFolder(
    const RootAccess& access, const QString& from, const QString& to, bool throughTemporaryName)
{
    if (!throughTemporaryName) {
        if (auto moved = access.move(from, to); !moved)
            return std::unexpected(Error(moved.error()));
        return {};
    }
    // The UUID keeps the temporary name from meeting a leftover of an earlier rename.
    const QString temporary = QStringLiteral(".velmora-rename-") + UuidText::format(QUuid::createUuid());
    if (auto aside = access.move(from, temporary); !aside)
        return std::unexpected(Error(aside.error()));
    // The folder now sits under the temporary name, so a failed second step tries to return it to
    // its old name. The error reported is that of the second step, whatever becomes of the return.
    if (auto moved = access.move(temporary, to); !moved) {
        (void)access.move(temporary, from);
        return std::unexpected(Error(moved.error()));
    }
    return {};
}

// One planned rename inside a root. Names are kept relative because RootAccess moves by name,
// while checks and state plans need the full paths.
struct FolderMove {
    QString root;
    QString sourceName;
    QString targetName;
    // Set when source and target are the same directory, as in "work" to "Work" on a volume that
    // ignores case.
    bool throughTemporaryName = false;

    QString source() const { return QDir(root).filePath(sourceName); }
    QString target() const { return QDir(root).filePath(targetName); }
};

// The shared sequence: plan, move, verify, the caller's step, the states;
// every failure after the move puts the folder and each state back.
velmora::Result<FolderMutationResult> moveWithTrackedRecords(const FolderMove& move,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment,
    const std::function<bool()>& verified,
    const std::function<velmora::Result<void>(const RootAccess&)>& step = {})
{
    auto access = RootAccess::open(move.root);
    if (!access)
        return std::unexpected(Error(access.error()));
    // Planned before the move, so the original and the updated state of each affected session are
    // at hand before anything changes. A rollback needs no state read from disk.
    const QList<TrackedArchiveMutation> plan = trackedArchiveMutations(
        move.source(), move.target(), sessionsBaseDirectory, environment.isCaseSensitive, false);
    if (auto moved = moveFolder(*access, move.sourceName, move.targetName, move.throughTemporaryName); !moved)
        return std::unexpected(moved.error());
    // Takes the same route as the move, since a change of letter case needs the temporary name on
    // the way back too.
    const auto moveBack
        = [&] { (void)moveFolder(*access, move.targetName, move.sourceName, move.throughTemporaryName); };
    // No state has been written and the extra step has not run, so returning the folder is the
    // whole undo here.
    if (!verified()) {
        moveBack();
        return std::unexpected(Error(ArchiveError::folderNotFound));
    }
    // The folder goes back before the states, so that they again name a folder that exists. Every
    // original state in the plan is written, including those not yet updated: if the third of five
    // writes fails, all five are restored. Failures during the undo are dropped and the first
    // error is returned.
    const auto rollBack = [&](const Error& error) -> velmora::Result<FolderMutationResult> {
        TROVLOG_ERROR(Trovlog::general, "RecordArchive: moving folder %s to %s failed; rolled back",
            move.sourceName, move.targetName);
        moveBack();
        for (const TrackedArchiveMutation& mutation : plan)
            (void)writeTrackedState(mutation.originalState, mutation.stateURL, environment);
        return std::unexpected(error);
    };
    // Runs before any state is rewritten. A rename uses it to add a missing marker, and a failure
    // here still takes the full rollback.
    if (step) {
        if (auto done = step(*access); !done)
            return rollBack(done.error());
    }
    for (const TrackedArchiveMutation& mutation : plan) {
        if (auto written = writeTrackedState(mutation.updatedState, mutation.stateURL, environment); !written)
            return rollBack(written.error());
    }
    // Counts the planned mutations, each of which has been written by now.
    return FolderMutationResult { int(plan.size()) };
}

// The verification of the migrations: the target is a folder now and
// nothing is left under the old name.
std::function<bool()> movedAway(const FolderMove& move)
{
    // Captures the move by value because the returned function outlives the caller's reference.
    // Looking up the old path suits the migrations, whose names differ by more than letter case; a
    // rename needs the exact listing instead.
    return [move] { return isReadableDirectory(move.target()) && !itemExists(move.source()); };
}

// A repair's move of a folder to a name that is free, verified as moved
// away; a folder that cannot be moved safely is skipped (no records moved).
velmora::Result<int> migrateFolder(const QString& root, const QString& from, const QString& to,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment)
{
    // The direct route is enough, because the target must be free. A result of 0 can mean a
    // skipped folder or a moved one without tracked records; only a failure inside the move itself
    // becomes an error.
    const FolderMove move { root, from, to };
    if (!isReadableDirectory(move.source()) || !isSafeArchiveLocation(move.source(), root)
        || !isSafeArchiveLocation(move.target(), root) || itemExists(move.target())
        || !requireFolderMutationLocation(move.source(), root)
        || !requireFolderMutationLocation(move.target(), root))
        return 0;
    const auto moved = moveWithTrackedRecords(move, sessionsBaseDirectory, environment, movedAway(move));
    if (!moved)
        return std::unexpected(moved.error());
    return moved->documentCount;
}

// Owner may write, everyone else may read.
AtomicWriteOptions markerWriteOptions()
{
    AtomicWriteOptions options;
    options.mode = 0644;
    return options;
}

// Absent or empty data gives an empty set of profiles, and so does a stored "{}". Data that is not
// a JSON object, or an object with entries that decodes to no profile, is refused.
velmora::Result<LongSessionFolderLibrary::Profiles> storedProfiles(const UserDefaults& defaults)
{
    const QByteArray bytes = defaults.data(kProfilesKey).value_or(QByteArray());
    if (bytes.isEmpty())
        return LongSessionFolderLibrary::Profiles();
    LongSessionFolderLibrary::Profiles profiles = LongSessionFolderLibrary::decode(bytes);
    // The codec answers "none" for a blob it cannot read; writing the starter
    // profiles over that would lose the user's.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject() || (profiles.empty() && !document.object().isEmpty()))
        return std::unexpected(Error(ArchiveError::invalidArchiveState));
    return profiles;
}

velmora::Result<void> set(UserDefaults& defaults, const QString& key, const QVariant& value)
{
    return defaults.set(key, value);
}

} // namespace

// Both the forward writes and the rollback pass through here, so an injected fault can strike
// either.
velmora::Result<void> writeTrackedState(
    const ArchiveState& state, const QString& stateFile, const FolderOperationEnvironment& environment)
{
    // A non-zero errno from the hook replaces the write and leaves the state file untouched; zero
    // lets the save go on.
    if (environment.stateWriteFault) {
        if (const int error = environment.stateWriteFault(stateFile))
            return std::unexpected(Error(FileError::fromErrno(error, FileAccess::write, stateFile)));
    }
    return saveState(state, stateFile);
}

// Compares with the listed spelling and does not ask the file system for the path. On a volume
// that ignores case, a lookup of "Work" would also find "work"; this finds only "Work". Hidden
// entries are not listed, and a match that is not a readable directory gives none.
std::optional<QString> exactDirectoryChild(const QString& name, const QString& directory)
{
    const QStringList names
        = QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    const auto found = std::ranges::find(names, name);
    if (found == names.end())
        return std::nullopt;
    const QString child = QDir(directory).filePath(*found);
    if (!isReadableDirectory(child))
        return std::nullopt;
    return child;
}

// The migration's result is dropped on purpose of availability: a folder that cannot be migrated
// does not stop the names from being listed. A given recovery directory takes precedence over the
// environment's.
velmora::Result<QStringList> configuredFolderNames(const std::optional<QString>& baseDirectory,
    const FolderOperationEnvironment& environment, const std::optional<QString>& recoveryDirectory)
{
    const auto root = resolvedRecordsRoot(baseDirectory, environment.roots);
    if (!root)
        return std::unexpected(root.error());
    (void)migrateLegacyDefaultDirectories(*root, environment.sessionsBaseDirectory, environment,
        recoveryDirectory.value_or(environment.recoveryDirectory));
    return configuredFolderNamesWithoutMigration(*root);
}

// Returns the normalized name, which can differ from the one passed in. Unlike listing, creation
// stops when the migration fails.
velmora::Result<QString> createConfiguredFolder(const QString& name,
    const std::optional<QString>& baseDirectory, const FolderOperationEnvironment& environment)
{
    const std::optional<QString> normalized = normalizedConfiguredFolderName(name);
    if (!normalized)
        return std::unexpected(Error(ArchiveError::invalidFolderName));
    const auto root = resolvedRecordsRoot(baseDirectory, environment.roots);
    if (!root)
        return std::unexpected(root.error());
    // Must come before the test for a taken name. An unmarked legacy "Meeting" may move to
    // "Meeting_Velmora" here, which frees "Meeting" for the new folder.
    if (auto migrated = migrateLegacyDefaultDirectories(
            *root, environment.sessionsBaseDirectory, environment, environment.recoveryDirectory);
        !migrated)
        return std::unexpected(migrated.error());
    // The root has to exist before it can be opened; mkpath also succeeds when it is already
    // there.
    if (!QDir().mkpath(*root))
        return std::unexpected(fileError(FileErrorCode::NSFileWriteUnknownError, *root, EIO));
    if (itemExists(QDir(*root).filePath(*normalized)))
        return std::unexpected(Error(ArchiveError::folderAlreadyExists));
    auto access = RootAccess::open(*root);
    if (!access)
        return std::unexpected(Error(access.error()));
    if (auto checked = requireFolderMutationLocation(QDir(*root).filePath(*normalized), *root); !checked)
        return std::unexpected(checked.error());
    if (auto made = createMarkedConfiguredFolder(*access, *normalized, environment.files); !made)
        return std::unexpected(made.error());
    return *normalized;
}

// Checks everything it can before the move, then leaves moving, state updates and rollback to
// moveWithTrackedRecords. The count returned covers tracked records only.
velmora::Result<FolderMutationResult> renameConfiguredFolder(const QString& from, const QString& to,
    const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
    const FolderOperationEnvironment& environment)
{
    std::lock_guard guard(synchronizationLock());
    const std::optional<QString> oldName = normalizedConfiguredFolderName(from);
    const std::optional<QString> newName = normalizedConfiguredFolderName(to);
    if (!oldName || !newName)
        return std::unexpected(Error(ArchiveError::invalidFolderName));
    // Compared after normalization and before any disk access, so equal names succeed with a count
    // of 0 even if no such folder exists.
    if (*oldName == *newName)
        return FolderMutationResult {};
    const auto root = resolvedRecordsRoot(baseDirectory, environment.roots);
    if (!root)
        return std::unexpected(root.error());

    FolderMove move { *root, *oldName, *newName };
    const QString source = move.source();
    const QString target = move.target();
    if (!isReadableDirectory(source) || !isSafeArchiveLocation(source, *root)
        || !isSafeArchiveLocation(target, *root))
        return std::unexpected(Error(ArchiveError::folderNotFound));
    for (const QString& changed : { source, target }) {
        if (auto checked = requireFolderMutationLocation(changed, *root); !checked)
            return std::unexpected(checked.error());
    }
    const auto sourceIdentity = fileIdentity(source, ItemType::directory);
    if (!sourceIdentity)
        return std::unexpected(sourceIdentity.error());
    // A missing marker is allowed and added after the move. An item that bears the marker's name
    // without being a valid marker is refused, so it is neither adopted nor overwritten.
    if (itemExists(QDir(source).filePath(configuredFolderMarkerFileName()))
        && !isMarkedConfiguredFolder(source))
        return std::unexpected(Error(ArchiveError::folderContainsUnmanagedItems));
    // A taken target is accepted only if it is the source itself under another letter case. From
    // "work" to "Work", equal identities select the temporary name; a separate "Work" on a
    // case-sensitive volume gives folderAlreadyExists. Names that differ by more than case are
    // refused outright.
    if (itemExists(target)) {
        const bool caseOnly = oldName->compare(*newName, Qt::CaseInsensitive) == 0;
        if (!caseOnly || directoryIdentity(target) != *sourceIdentity)
            return std::unexpected(Error(ArchiveError::folderAlreadyExists));
        move.throughTemporaryName = true;
    }

    // Taken before the move, so the check afterwards proves that the directory under the new name
    // is the one that was examined.
    const FileIdentity identity = *sourceIdentity;
    // Uses the exact listing for both names, since after a change of case alone the old path would
    // still resolve on a volume that ignores case.
    const auto verified = [&] {
        return exactDirectoryChild(*newName, *root).has_value() && !exactDirectoryChild(*oldName, *root)
            && directoryIdentity(target) == identity;
    };
    // Creates the marker inside the already renamed folder, hence the new name in the path. A
    // folder that has a valid marker is left as it is.
    const auto marker = [&](const RootAccess& access) -> velmora::Result<void> {
        if (isMarkedConfiguredFolder(target))
            return {};
        auto written = access.create(*newName + u'/' + configuredFolderMarkerFileName(),
            configuredFolderMarkerContent(), markerWriteOptions());
        if (!written)
            return std::unexpected(Error(written.error()));
        return {};
    };
    auto moved = moveWithTrackedRecords(move, sessionsBaseDirectory, environment, verified, marker);
    if (!moved)
        return moved;
    // Runs only after the move and all state writes have succeeded, so a rolled-back rename never
    // reaches the manifests.
    reassignUntrackedSessionManifestFolders(oldName, newName, sessionsBaseDirectory, environment.store);
    return moved;
}

// Locking entry to the migrations: resolves the root under the lock and hands over to the variant
// that takes a root.
velmora::Result<FolderMutationResult> migrateLegacyDefaultDirectories(
    const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
    const FolderOperationEnvironment& environment, const QString& recoveryDirectory)
{
    std::lock_guard guard(synchronizationLock());
    const auto root = resolvedRecordsRoot(baseDirectory, environment.roots);
    if (!root)
        return std::unexpected(root.error());
    return migrateLegacyDefaultDirectoriesAt(*root, sessionsBaseDirectory, environment, recoveryDirectory);
}

// Takes no lock itself, so a caller must already hold the synchronization lock. A failed move ends
// the pass with an error, but folders migrated earlier in the same pass stay migrated.
velmora::Result<FolderMutationResult> migrateLegacyDefaultDirectoriesAt(const QString& root,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment,
    const QString& recoveryDirectory)
{
    if (!isReadableDirectory(root))
        return FolderMutationResult {};
    // None means the protected names could not be determined. Nothing is moved then, as a folder
    // with a deletion still to be recovered might be among the candidates.
    const std::optional<std::set<QString>> protectedNames
        = LongSessionFolderDeletionRecovery::protectedNames(root, recoveryDirectory);
    if (!protectedNames)
        return FolderMutationResult {};
    // Goes first because it can free a system name: once a misclassified "Meeting_Velmora" has
    // become "meeting", a legacy "Meeting" may take its place if the volume keeps the two
    // spellings apart.
    auto recovered
        = recoverMisclassifiedSystemDirectories(root, sessionsBaseDirectory, environment, *protectedNames);
    if (!recovered)
        return recovered;
    FolderMutationResult total = *recovered;
    const std::set<QString> shared = configuredFolderNamesFromSharedConfig(root);
    for (const FolderPair& pair : kLegacyDefaultFolders) {
        const QString legacyName = QString::fromUtf16(pair.from);
        const std::optional<QString> legacy = exactDirectoryChild(legacyName, root);
        if (!legacy)
            continue;
        // Protected and shared names are looked up in lower case. A marker, a nested layout or an
        // entry in the shared configuration each identifies a user's folder, which keeps its name.
        const QString lower = legacyName.toLower();
        if (protectedNames->contains(lower) || isMarkedConfiguredFolder(*legacy)
            || hasNestedConfiguredFolderLayout(*legacy) || shared.contains(lower))
            continue;
        const auto moved = migrateFolder(
            root, legacyName, QString::fromUtf16(pair.to), sessionsBaseDirectory, environment);
        if (!moved)
            return std::unexpected(moved.error());
        total.documentCount += *moved;
    }
    return total;
}

// Only a system-named folder with the nested layout of a configured folder is moved; an ordinary
// default area stays. The protected set is asked for both names, the restored one being lower case
// already.
velmora::Result<FolderMutationResult> recoverMisclassifiedSystemDirectories(const QString& root,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment,
    const std::set<QString>& protectedNames)
{
    FolderMutationResult total;
    for (const FolderPair& pair : kMisclassifiedFolders) {
        const QString systemName = QString::fromUtf16(pair.from);
        const QString restored = QString::fromUtf16(pair.to);
        if (protectedNames.contains(restored) || protectedNames.contains(systemName.toLower()))
            continue;
        const std::optional<QString> source = exactDirectoryChild(systemName, root);
        if (!source || !hasNestedConfiguredFolderLayout(*source))
            continue;
        const auto moved = migrateFolder(root, systemName, restored, sessionsBaseDirectory, environment);
        if (!moved)
            return std::unexpected(moved.error());
        total.documentCount += *moved;
    }
    return total;
}

// Returns true when this call completed a seeding, false when it was done before or user data made
// it unneeded. An error after the pending key is stored leaves that key in place, so the next call
// resumes; the steps below therefore accept work already done.
velmora::Result<bool> bootstrapStarterFolders(AppLanguage language, UserDefaults& defaults,
    const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
    const std::optional<QString>& supportRootOverride, const FolderOperationEnvironment& environment)
{
    std::lock_guard guard(synchronizationLock());
    const RecordsRootSources sources { defaults, environment.roots.drive, supportRootOverride };
    const auto resolved = resolvedRecordsRoot(baseDirectory, sources);
    if (!resolved)
        return std::unexpected(resolved.error());
    const QString root = *resolved;
    LongSessionSettings longSession(defaults);

    // Isolated means that cloud sync is off, no local root is configured and the root is the
    // isolated default directory. It has its own keys, so a completed flag from another root does
    // not block its first seeding.
    const bool isolated = !defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey)
        && !defaults.object(RecordsSyncConfiguration::localRootKey)
        && isIsolatedLocalDefaultDirectory(root, supportRootOverride);
    const QString completedKey = isolated ? kIsolatedCompletedKey : kCompletedKey;
    const QString pendingKey = isolated ? kIsolatedPendingKey : kPendingKey;
    // The isolated case writes its own key first and then the general one; otherwise both writes
    // go to the same key.
    const auto complete = [&]() -> velmora::Result<void> {
        if (auto done = set(defaults, completedKey, true); !done)
            return done;
        return set(defaults, kCompletedKey, true);
    };

    // Tested before the pending key, so a pending key left behind by a finished pass has no
    // effect.
    if (defaults.boolValue(completedKey))
        return false;
    AppLanguage seeding = language;
    // Resumes in the stored language: a pass begun in English goes on with "Work" even if the app
    // now runs in Chinese. The search for user data is skipped, because the folders of the first
    // attempt would count as such.
    if (const std::optional<QString> pending = defaults.string(pendingKey)) {
        const std::optional<AppLanguage> resumed = appLanguageFromString(*pending);
        if (!resumed)
            return std::unexpected(Error(ArchiveError::invalidArchiveState));
        seeding = *resumed;
    } else {
        bool hasUserData = false;
        const auto rootEntries = entriesOf(root);
        if (!rootEntries) {
            // Something sits at the isolated root that cannot be listed, for instance a plain
            // file.
            if (isolated && itemExists(root))
                return std::unexpected(Error(ArchiveError::folderAlreadyExists));
            return std::unexpected(rootEntries.error());
        }
        const auto sessionEntries = entriesOf(sessionsBaseDirectory);
        if (!sessionEntries)
            return std::unexpected(sessionEntries.error());
        if (isolated) {
            // The generated short-record folders do not count as user data in the isolated root.
            const QStringList& shortFolders = ShortRecordArchive::generatedFolderNames();
            hasUserData = std::ranges::any_of(*rootEntries,
                [&](const QString& name) { return name != kDsStore && !shortFolders.contains(name); });
            hasUserData = hasUserData || std::ranges::any_of(*sessionEntries, [&](const QString& name) {
                if (name == kDsStore)
                    return false;
                const QString directory = QDir(sessionsBaseDirectory).filePath(name);
                // The guide session is disregarded only while it has no archive state file and the
                // environment confirms it is unmodified. Without that callback it counts as user
                // data.
                const bool starterGuide = name == starterGuideSessionID()
                    && !itemExists(QDir(directory).filePath(stateFileName()))
                    && environment.starterGuide.isUnmodifiedLocalStarterSession
                    && environment.starterGuide.isUnmodifiedLocalStarterSession(directory);
                return !starterGuide;
            });
        } else {
            // Outside the isolated default the test is stricter: stored profiles, a chosen record
            // folder or any entry besides ".DS_Store" in either directory prevents seeding.
            const auto isUserItem = [](const QString& name) { return name != kDsStore; };
            hasUserData = !defaults.data(kProfilesKey).value_or(QByteArray()).isEmpty()
                || !longSession.recordFolderNameStorage().isEmpty()
                || std::ranges::any_of(*rootEntries, isUserItem)
                || std::ranges::any_of(*sessionEntries, isUserItem);
        }
        // Existing data closes the matter for good: completion is recorded without creating a
        // folder, so later calls return at once.
        if (hasUserData) {
            if (auto done = complete(); !done)
                return std::unexpected(done.error());
            return false;
        }
        // Stored before the first folder is made. Otherwise an interrupted pass would find its own
        // folders next time and take them for user data.
        if (auto started = set(defaults, pendingKey, toString(seeding)); !started)
            return std::unexpected(started.error());
    }

    const QList<StarterFolder> starters = starterFolders(seeding);
    // Read before any folder is created, so unreadable profiles stop the pass while the root is
    // still untouched.
    auto profiles = storedProfiles(defaults);
    if (!profiles)
        return std::unexpected(profiles.error());
    if (!QDir().mkpath(root))
        return std::unexpected(fileError(FileErrorCode::NSFileWriteUnknownError, root, EIO));
    auto access = RootAccess::open(root);
    if (!access)
        return std::unexpected(Error(access.error()));
    QStringList starterNames;
    for (const StarterFolder& starter : starters) {
        starterNames.append(starter.name);
        const QString folder = QDir(root).filePath(starter.name);
        if (!isSafeArchiveLocation(folder, root))
            return std::unexpected(Error(ArchiveError::invalidFolderDestination));
        if (auto checked = requireFolderMutationLocation(folder, root); !checked)
            return std::unexpected(checked.error());
        if (itemExists(folder)) {
            // A pass cut short between the folder and its marker left the
            // folder unmarked; it is ours, since seeding began on a root
            // without it.
            if (!isMarkedConfiguredFolder(folder)) {
                if (auto repaired = repairConfiguredFolderMarker(*access, starter.name); !repaired)
                    return std::unexpected(repaired.error());
            }
        } else if (auto made = createMarkedConfiguredFolder(*access, starter.name, environment.files);
                   !made) {
            return std::unexpected(made.error());
        }
        // A profile already stored under the name is kept, which preserves a user's icon and makes
        // a repeated pass harmless.
        if (!profiles->contains(starter.name)) {
            LongSessionFolderProfile profile;
            profile.iconName = LongSessionFolderLibrary::validatedIconName(starter.icon);
            profiles->emplace(starter.name, profile);
        }
    }
    if (auto stored = set(defaults, kProfilesKey, LongSessionFolderLibrary::encode(*profiles)); !stored)
        return std::unexpected(stored.error());

    // An empty order is always filled. In the isolated case an order that lacks a starter is
    // replaced as a whole: "Work" alone becomes "Work", "Personal". Elsewhere an existing order
    // stays.
    const QStringList order = longSession.folderOrder();
    const bool orderMissesStarter
        = std::ranges::any_of(starterNames, [&](const QString& name) { return !order.contains(name); });
    if (order.isEmpty() || (isolated && orderMissesStarter))
        longSession.setFolderOrderData(
            QJsonDocument(QJsonArray::fromStringList(starterNames)).toJson(QJsonDocument::Compact));

    // The isolated case keeps a current folder only if it is a starter: "Personal" stays, while
    // another name gives way to the first starter. Elsewhere any non-empty choice is kept.
    const QString current = longSession.recordFolderNameStorage();
    const bool replaceFolder = current.isEmpty() || (isolated && !starterNames.contains(current));
    if (replaceFolder)
        longSession.setRecordFolderNameStorage(starterNames.first());
    if (replaceFolder || isolated)
        longSession.setShowsDefaultRecordFolder(false);

    // The guide goes into the second starter folder, which exists by now. A failure returns before
    // completion is recorded, so the next call tries again.
    if (starters.size() > 1 && environment.starterGuide.seedIfNeeded) {
        if (auto seeded
            = environment.starterGuide.seedIfNeeded(seeding, starters[1].name, sessionsBaseDirectory);
            !seeded)
            return std::unexpected(seeded.error());
    }
    // Completion is recorded before the pending key is removed. In the reverse order, a stop
    // between the two would make the next call examine the seeded root as if it were new.
    if (auto done = complete(); !done)
        return std::unexpected(done.error());
    if (auto cleared = defaults.remove(pendingKey); !cleared)
        return std::unexpected(cleared.error());
    return true;
}

} // namespace velmora::LongSessionRecordArchive
