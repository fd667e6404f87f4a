#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordContent.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

// What the long-session coordinator asks of the record archive, the records
// submission and the records sync: checking and trashing a session's record
// and folder, a derived update of a record, the presentation index, the
// passes that keep sessions in step with their records, and moving records
// between record folders. The composition root hands one implementation to
// the coordinator; it outlives the coordinator.
//
// Thread rule: the members marked "worker" are called on a worker thread
// (the coordinator never blocks the main thread on them) and may block; they
// must be safe to call from several threads at once. The others are called
// on the main thread.
class LongSessionArchiveHooks {
public:
    // One record written for a session that has none yet.
    struct ArchiveWrite : LongSessionRecordContent {
        QString sessionDirectory {};
        // None: the records root in use.
        std::optional<QString> baseDirectory {};
    };

    virtual ~LongSessionArchiveHooks() = default;

    // ---- Deletion (worker) ----

    // Succeeds when the session's record may be deleted; fails with the
    // reason (LongSessionRecordArchive::ArchiveError among others). Holds the
    // archive's synchronization lock while it checks.
    virtual Result<void> archiveDeletionValidator(const QString& sessionDirectory) = 0;
    // Moves the session's record file to the trash.
    virtual Result<LongSessionRecordArchive::TrashResult> archivedDocumentTrasher(
        const QString& sessionDirectory)
        = 0;
    // Moves the session folder to the trash through the deletion gate.
    virtual Result<void> sessionTrasher(const QString& sessionDirectory) = 0;

    // ---- Records submission and sync (main thread) ----

    // Queues a derived update of the session's record, made from the store
    // on the records submission's own queue; the coordinator has checked
    // that the folder is one of its own sessions.
    virtual QCoro::Task<Result<void>> derivedArchivePublisher(QString sessionDirectory) = 0;
    // Hands a session that has just become terminal (a recording drained or
    // an import finalized) to the records submission, which makes its record
    // from the store on a queue of its own and resumes the caller on the
    // main thread. The record follows whether a window shows the session or
    // not; the coordinator has checked that the folder is one of its own.
    virtual QCoro::Task<Result<void>> finishedSessionPublisher(QString sessionDirectory) = 0;
    // Publishes the presentation index after a deletion, for the sessions
    // folder `sessionsDirectory`.
    virtual QCoro::Task<> deletionPresentationPublisher(QString sessionsDirectory) = 0;
    // Publishes the presentation index after a pass or a move when the
    // records sync asks for one.
    virtual QCoro::Task<> publishPresentationIndexIfEnabled(QString sessionsDirectory) = 0;
    // Calls `onChange` on the main thread whenever the records root changed;
    // the subscription lasts as long as this object.
    virtual void startMonitoring(std::function<void()> onChange) = 0;
    // Makes sure the desktop entry of the records root is in place.
    virtual void ensureDesktopEntry() = 0;

    // ---- Reconciliation (worker) ----

    // Re-links moved records, pulls outside edits back into their sessions,
    // imports untracked records as sessions when asked, and notes sessions
    // whose records were deleted. Holds the archive lock for the whole pass.
    virtual LongSessionRecordArchive::ReconcileResult reconcileArchivedDocuments(
        const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
        bool includeUntrackedDocuments)
        = 0;
    // Reads one session's record back into the session before an open
    // shows it, as a pass would for that session alone: an outside edit
    // made while the record was closed is taken in, and a record unchanged
    // since the last write is left unwritten. True when it had changed.
    virtual bool readBackArchivedDocument(const QString& sessionDirectory) = 0;
    virtual LongSessionRecordArchive::RootAvailability rootAvailability(
        const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory)
        = 0;
    // Moves every session whose record lay in the missing default root to the
    // trash; fails unless the root is unavailable with tracked records.
    virtual Result<LongSessionRecordArchive::BulkDeleteResult> confirmRecordsRootDeletion(
        const QString& sessionsBaseDirectory)
        = 0;

    // ---- Moving records between folders (worker) ----

    // Whether the session is linked to a record file: its "record-archive.json"
    // exists and decodes.
    virtual bool hasArchiveLink(const QString& sessionDirectory) = 0;
    // What the records root is resolved from, for making the record of a
    // session that has none yet; none when there is no records root to
    // write into (a write would fail with desktopUnavailable). Lives as
    // long as this object.
    virtual const LongSessionRecordArchive::RecordsRootSources* recordsRootSources() = 0;
    // Writes (or updates) the session's record in the named folder and
    // links it to the session.
    virtual Result<void> archive(const ArchiveWrite& write) = 0;
    // Moves the record files of the linked sessions into the named folder,
    // all of them or, when one fails, none (the moves made are rolled back).
    virtual Result<void> moveArchivedDocuments(const QStringList& sessionDirectories,
        const std::optional<QString>& configuredFolderName, const std::optional<QString>& baseDirectory,
        const QString& sessionsBaseDirectory)
        = 0;
};

} // namespace velmora
