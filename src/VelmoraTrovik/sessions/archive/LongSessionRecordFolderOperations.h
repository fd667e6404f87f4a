#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMutations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>

namespace velmora {
class GateFileManager;
class UserDefaults;
} // namespace velmora

// The record folders of the records root as a whole: listing, creating and
// renaming them, seeding the starter folders on a first start, and two
// repairs of layouts earlier releases left (legacy category folders in the
// root become the default-area folders; a user folder once taken for a
// default-area folder gets a plain name back).
//
// A folder moves together with the sessions whose records it holds: the
// moves are planned first, the folder is moved (never over anything), the
// result verified, then each planned state written; a failure moves the
// folder back and writes every state as it was. Every change first passes
// the location check (no symbolic link from the folder up to and including
// the root: unsafeArchivePath, a repair skips the folder) and then goes
// through the root's open folder (RootAccess), so a link planted after the
// check cannot lead it out of the root either.
//
// Rename, the bootstrap and migrateLegacyDefaultDirectories hold the
// archive's synchronization lock for their whole run; the *At migration and
// the recovery expect the caller to hold it (it is not recursive). Listing
// and creation take it only inside the migration they run. All run on the
// caller's thread and block on the file system.
namespace velmora::LongSessionRecordArchive {

// The fixed session id of the built-in starter guide.
inline QString starterGuideSessionID()
{
    return QStringLiteral("00000000-0000-4000-8000-56454C4D4F31");
}

// The built-in usage guide the starter folders come with, built elsewhere.
struct StarterGuideOperations {
    // Writes the guide in the language as a long session filed in
    // `personalFolderName`, unless it is present or was replaced.
    std::function<velmora::Result<void>(
        AppLanguage language, const QString& personalFolderName, const QString& sessionsBaseDirectory)>
        seedIfNeeded;
    // The session folder is the guide as seeded, unedited.
    std::function<bool(const QString& sessionDirectory)> isUnmodifiedLocalStarterSession;
    // The guide's Markdown body in the language; none when no guide is built in.
    std::function<std::optional<QString>(AppLanguage language)> markdownBody;
};

// What the folder operations use besides their arguments. The referenced
// objects must outlive every call.
struct FolderOperationEnvironment {
    RecordsRootSources roots;
    GateFileManager& files;
    // For the manifests of sessions that have no record yet.
    const LongSessionTranscriptStore::Environment& store;
    // The long-session base folder and the folder-deletion journals, where an
    // operation is not given them.
    QString sessionsBaseDirectory;
    QString recoveryDirectory;
    CaseSensitivityQuestion isCaseSensitive;
    StarterGuideOperations starterGuide;
    // Tests only: asked before each session state write; a non-zero errno
    // fails that write.
    std::function<int(const QString& stateFile)> stateWriteFault {};
};

// Saves a session state a record move rewrites, through the environment's
// test fault when it has one.
velmora::Result<void> writeTrackedState(
    const ArchiveState& state, const QString& stateFile, const FolderOperationEnvironment& environment);

// The visible child directory named exactly `name` (letter case counts,
// also on a volume that ignores it), when it can be listed.
std::optional<QString> exactDirectoryChild(const QString& name, const QString& directory);

// The record folders in the file browser's order, after the legacy
// migration (whose failures are ignored). The root resolution's error is
// returned.
velmora::Result<QStringList> configuredFolderNames(const std::optional<QString>& baseDirectory,
    const FolderOperationEnvironment& environment, const std::optional<QString>& recoveryDirectory = {});

// Makes the marked folder `name` (normalized) in the root, which is created
// when missing, after the legacy migration. invalidFolderName,
// folderAlreadyExists when anything has that name, or the file error.
velmora::Result<QString> createConfiguredFolder(const QString& name,
    const std::optional<QString>& baseDirectory, const FolderOperationEnvironment& environment);

// Renames a record folder with the states of the records in it; the
// manifests of sessions without a record follow the new name. A change of
// letter case only is a rename of the same folder also where the volume
// ignores case (through a temporary name, since moves never replace).
velmora::Result<FolderMutationResult> renameConfiguredFolder(const QString& from, const QString& to,
    const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
    const FolderOperationEnvironment& environment);

// Seeds the starter folders of the language once per root kind (the
// isolated local default root or any other), only where the user has no
// records, folders or sessions yet. True when it seeded in this call. A
// seeding cut short resumes in its language at the next call.
// The name of the first starter folder in `language`: "工作" in both Chinese
// scripts, "Work" in English.
QString firstStarterFolderName(AppLanguage language);

velmora::Result<bool> bootstrapStarterFolders(AppLanguage language, UserDefaults& defaults,
    const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
    const std::optional<QString>& supportRootOverride, const FolderOperationEnvironment& environment);

// Renames the legacy category folders of the root to the default-area
// folders, after the misclassified-folder recovery. Folders being deleted
// (the deletion receipts' protected names), marked, nested or named by the
// shared folder configuration stay; nothing is merged. Does nothing while the
// receipts cannot be read. Takes the synchronization lock.
velmora::Result<FolderMutationResult> migrateLegacyDefaultDirectories(
    const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
    const FolderOperationEnvironment& environment, const QString& recoveryDirectory);
// The same for a resolved root, the caller holding the lock.
velmora::Result<FolderMutationResult> migrateLegacyDefaultDirectoriesAt(const QString& root,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment,
    const QString& recoveryDirectory);

// Gives a default-area folder that holds record folders of its own its plain
// user name back ("meeting", "personal"), unless a name is protected or
// taken. The caller holds the lock.
velmora::Result<FolderMutationResult> recoverMisclassifiedSystemDirectories(const QString& root,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment,
    const std::set<QString>& protectedNames);

} // namespace velmora::LongSessionRecordArchive
