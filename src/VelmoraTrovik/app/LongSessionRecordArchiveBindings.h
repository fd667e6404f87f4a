#pragma once

#include "VelmoraTrovik/longsession/LongSessionArchiveHooks.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace velmora {

class Clock;
class GateFileManager;
class LongSessionRecordPresentationSource;
struct CloudDrive;

// What the composition root binds of the record archive into the services
// that ask it: the store's record snapshots, the record folder of a session
// (hot words, clean-up, folder batches, the short dictation's active
// folder) and the list of record folders of a records root (the short
// dictation's correction snapshot). The drive and the clock must outlive
// what these return.
namespace LongSessionRecordArchiveBindings {

std::unique_ptr<const LongSessionRecordPresentationSource> recordPresentation(
    const CloudDrive& drive, const Clock& clock);

// Resolves the records root from the standard defaults at each call.
LongSessionHistoryFolderName historyFolderName(const CloudDrive& drive);

std::function<Result<QStringList>(const QString& baseDirectory)> configuredFolderNames();

// The record folder names of the records root the standard defaults
// resolve, after the legacy folder migration under the archive's lock (so a
// caller on a worker waits behind a running folder deletion), with the
// folder operations below. What the long-session history's folder tabs list.
std::function<Result<QStringList>()> historyConfiguredFolderNames(const CloudDrive& drive,
    GateFileManager& files, const LongSessionTranscriptStore::Environment& store,
    const QString& sessionsBaseDirectory);

// The record-folder operations as the application runs them: the records
// root from the standard defaults and the drive, the sessions of
// `sessionsBaseDirectory`, the folder-deletion receipts in the support
// root, the volume's own answer on letter case, and the built-in starter
// guide. Everything passed in must outlive the record.
LongSessionRecordArchive::FolderOperationEnvironment folderOperations(const CloudDrive& drive,
    GateFileManager& files, const LongSessionTranscriptStore::Environment& store,
    const QString& sessionsBaseDirectory);

// Writes a session's record through the record archive, with the folder
// operations above; what the coordinator's move of stored sessions uses for
// a session that has no record yet. The write runs on the archive's serial
// executor ("Velmora.LongSessionRecordArchive"), which the writer owns; the
// caller (never the main thread) waits for it.
using ArchiveWriter = std::function<Result<void>(const LongSessionArchiveHooks::ArchiveWrite& write)>;
ArchiveWriter archiveWriter(const CloudDrive& drive, GateFileManager& files,
    const LongSessionTranscriptStore::Environment& store, const QString& sessionsBaseDirectory);

} // namespace LongSessionRecordArchiveBindings
} // namespace velmora
