#pragma once

#include "VelmoraTrovik/longsession/LongSessionArchiveHooks.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class GateFileManager;
class RecordsSyncController;

// The long-session archive hooks answered by the record archive; the pieces
// it is built from come from LongSessionRecordArchiveBindings. Given the
// record folder operations, the deletion check looks the session's record
// up under the archive's lock (keeping only its errors),
// the record trash removes it and stored sessions' records move between
// folders; without them no session has a record, so every deletion check
// passes, a record trash finds nothing tracked and moves fail with
// desktopUnavailable. With them a reconcile pass, the records root check
// and the confirmed cleanup of a vanished root are the archive's own;
// without them a pass finds nothing and the root is not created; records
// are written only through the writer it is given (desktopUnavailable
// without one). A session folder goes to the trash
// through the deletion gate. A derived update and the record of a session
// that has just finished are queued through the publishers it is given,
// which it cannot be built without. With the records
// sync controller, the presentation index, the watch of the shared library
// and the desktop entry are its own; without it they do nothing.
//
// Thread rule: any thread; it keeps no state of its own.
class LongSessionRecordArchiveHooks final : public LongSessionArchiveHooks {
public:
    // `files` outlives this object; `sessionsBaseDirectory` is the
    // long-session base folder.
    using ArchiveWriter = std::function<Result<void>(const ArchiveWrite& write)>;
    // Queues a derived update of a session's record, off the calling thread.
    using DerivedPublisher = std::function<QCoro::Task<Result<void>>(QString sessionDirectory)>;
    // Queues the record of a session that has just finished, off the
    // calling thread.
    using FinishedPublisher = std::function<QCoro::Task<Result<void>>(QString sessionDirectory)>;

    // Stops the process when either publisher is empty.
    LongSessionRecordArchiveHooks(GateFileManager& files, QString sessionsBaseDirectory,
        DerivedPublisher derivedPublisher, FinishedPublisher finishedPublisher, ArchiveWriter writer = {},
        std::optional<LongSessionRecordArchive::FolderOperationEnvironment> records = std::nullopt,
        RecordsSyncController* recordsSync = nullptr);

    Result<void> archiveDeletionValidator(const QString& sessionDirectory) override;
    Result<LongSessionRecordArchive::TrashResult> archivedDocumentTrasher(
        const QString& sessionDirectory) override;
    Result<void> sessionTrasher(const QString& sessionDirectory) override;
    QCoro::Task<Result<void>> derivedArchivePublisher(QString sessionDirectory) override;
    QCoro::Task<Result<void>> finishedSessionPublisher(QString sessionDirectory) override;
    QCoro::Task<> deletionPresentationPublisher(QString sessionsDirectory) override;
    QCoro::Task<> publishPresentationIndexIfEnabled(QString sessionsDirectory) override;
    void startMonitoring(std::function<void()> onChange) override;
    void ensureDesktopEntry() override;
    LongSessionRecordArchive::ReconcileResult reconcileArchivedDocuments(
        const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
        bool includeUntrackedDocuments) override;
    bool readBackArchivedDocument(const QString& sessionDirectory) override;
    LongSessionRecordArchive::RootAvailability rootAvailability(
        const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory) override;
    Result<LongSessionRecordArchive::BulkDeleteResult> confirmRecordsRootDeletion(
        const QString& sessionsBaseDirectory) override;
    bool hasArchiveLink(const QString& sessionDirectory) override;
    const LongSessionRecordArchive::RecordsRootSources* recordsRootSources() override;
    Result<void> archive(const ArchiveWrite& write) override;
    Result<void> moveArchivedDocuments(const QStringList& sessionDirectories,
        const std::optional<QString>& configuredFolderName, const std::optional<QString>& baseDirectory,
        const QString& sessionsBaseDirectory) override;

private:
    GateFileManager& m_files;
    QString m_sessionsBaseDirectory;
    const ArchiveWriter m_writer;
    const std::optional<LongSessionRecordArchive::FolderOperationEnvironment> m_records;
    const DerivedPublisher m_derivedPublisher;
    const FinishedPublisher m_finishedPublisher;
    RecordsSyncController* const m_recordsSync;
};

} // namespace velmora
