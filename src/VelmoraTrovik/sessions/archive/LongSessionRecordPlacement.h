#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include "VelmoraBase/core/Error.h"

#include <QString>

#include <functional>
#include <optional>

// Where a session's record file goes below the records root and what it is
// called: the folder follows the session's record folder and purpose, the
// name its title and start (recordFileName). A written record stays where it
// is while nothing that names it changed; otherwise it takes the desired
// name, numbered " (N)" when that is taken. Also the new path of a record
// that moves to another record folder, and the lookup of a session's current
// record file.
//
// Only currentArchiveURL takes a lock (the archive's synchronization lock);
// the rest reads the file system as it is at the call.
namespace velmora::LongSessionRecordArchive {

// "会议" / "Meeting" or "个人" / "Personal": the category folder inside a
// record folder.
QString categoryFolderName(LongSessionPromptPurpose purpose, bool chinesePath);
// "Meeting_Velmora" or "Personal_Velmora": the default-area folder.
QString defaultAreaFolderName(LongSessionPromptPurpose purpose);

// A manual note is filed as a personal record whatever purpose is asked for.
LongSessionPromptPurpose effectiveArchivePurpose(
    LongSessionPromptPurpose requested, const std::optional<bool>& isManualNote);

// root / default-area folder without a (valid) record folder; else
// root / folder / category folder.
QString archiveDestinationDirectory(const QString& root, const std::optional<QString>& requestedFolderName,
    LongSessionPromptPurpose effectivePurpose, bool chinesePath);

// Whether a URL counts as taken besides the items that exist.
using IsReservedURL = std::function<bool(const QString& path)>;

// The URL itself when nothing is there (nor reserved); else the first free
// "name (N).ext" from 2 up in the same folder; a link, dangling or not,
// takes its name. Never fails.
QString availableURL(const QString& desired, const IsReservedURL& isReserved = {});

// A record from before the archive kept content hashes, edited outside: its
// state has no content hash and its text is neither the application's
// rendering nor that rendering with the marker line appended.
bool isLegacyRecord(const std::optional<ArchiveState>& state, const QString& fileText,
    const QString& appRendering, const QString& sessionMarker);

// What decides the file an archive write goes to.
struct ArchiveTargetQuestion {
    // destination folder + recordFileName(...)
    QString desiredURL;
    std::optional<ArchiveState> state;
    // The state's record file, when it exists.
    std::optional<QString> currentURL;
    // The merge of outside edits found the title changed in the file.
    bool externalTitleChanged = false;
    // The section hash of the title of the document about to be written.
    QString documentTitleHash;
    bool isLegacyRecord = false;
    std::optional<QString> requestedFolderName;
    QString root;
    QString destinationFolder;
};

// The current file when the user renamed the title in it, when it is where
// it belongs and its title did not change, when it is a numbered variant of
// the desired name, or when it is the desired URL; else availableURL of the
// desired URL. A legacy record always takes the available URL.
QString archiveTargetURL(const ArchiveTargetQuestion& question);

// The path a record takes when it moves into `targetFolder` (none: the
// default area): the old record folder is dropped, the first folder below it
// renamed between category and default-area names, the file name kept.
// unsafeArchivePath for a file outside the root; invalidArchiveState for the
// root itself, a file in the root named like a reserved folder, and a file in
// a reserved folder or in a folder whose name is no record-folder name.
velmora::Result<QString> desiredArchiveURL(
    const QString& file, const std::optional<QString>& targetFolder, const QString& root);

// The session's record file: its state's path, inside the root, ".md" in
// any letter case, and the session's own record, the same file before and
// after it was read. None on every failure. Holds the synchronization lock.
std::optional<QString> currentArchiveURL(const QString& sessionDirectory,
    const std::optional<QString>& baseDirectory, const RecordsRootSources& sources);

} // namespace velmora::LongSessionRecordArchive
