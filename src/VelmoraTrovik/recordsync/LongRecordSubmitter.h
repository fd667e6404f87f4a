#pragma once

#include "VelmoraTrovik/recordsync/LongRecordBackfill.h"
#include "VelmoraTrovik/recordsync/LongRecordJournals.h"
#include "VelmoraTrovik/recordsync/LongRecordPublication.h"
#include "VelmoraTrovik/recordsync/LongRecordQueue.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmission.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordContent.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/AtomicFile.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace velmora {

class NotificationCenter;

// The durable hand-off of finished and edited long sessions to the records
// library. Every session has a small JSON journal in the application's data
// folder, "<key>.json" where the key is the SHA-256 of the session folder's
// path. It holds the content waiting to be published (the pending
// candidate), candidates set aside when the records scope changed, the raw
// editor's unsaved draft, the fingerprint of the content published last and
// a deletion token while the session is being deleted; the pending candidate
// and the last publication also keep the status stamp of the files they
// were made from (SourceStamp).
//
// A pending candidate is published off the caller's thread, through the
// record archive, only while it is still the newest content of its session,
// the session folder and its transcript are unchanged and the records scope
// is the one it was made for. A failed publication stays in the journal and
// is tried again after the retry delay and at the next resume scan. A
// publication the archive refuses because the file was changed outside in
// the same part is never tried again: the file keeps the outside version,
// the candidate's rendering goes to the conflict recovery folder, the
// record's baseline becomes the file, and outsideEditsMet is told.
//
// The submitter is made of four parts, each with its own state, and keeps
// the hand-offs themselves (a session's content made from its store and
// journaled as its pending candidate) and the editor's drafts whose
// checkpoint failed: the journals (LongRecordJournals: the files, and which
// of them hold a pending publication), the queue of pending writes
// (LongRecordQueue: the drains, the editors holding them back, the scans,
// the retries and the quit's flush), the publication (LongRecordPublication:
// a candidate's write through the record archive and the refusals told) and
// the start-up backfill (LongRecordBackfill).
//
// Threads: every public member is safe from any thread. One lock (a leaf)
// guards the state of the parts and the drafts kept in memory, but the
// queue's scan flags, which have a leaf lock of their own; it is never held
// while a candidate is published. The resume scan and the quit flush run on the
// serial queue "Velmora.LongRecordSubmit.Resume", drains on the serial queue
// "Velmora.LongRecordSubmit.Drain", awaited hand-offs on the serial queue
// "Velmora.LongRecordSubmit.HandOff"; the retry timers run on the resume queue.
class LongRecordSubmitter final {
public:
    using Boundary = LongRecordSubmission::Boundary;
    using SubmissionError = LongRecordSubmission::SubmissionError;
    using Context = LongRecordSubmission::Context;
    using Content = LongRecordSubmission::Content;
    using SourceStamp = LongRecordSubmission::SourceStamp;
    using Candidate = LongRecordSubmission::Candidate;
    using Draft = LongRecordSubmission::Draft;
    using Refusal = LongRecordSubmission::Refusal;
    using Publisher = LongRecordSubmission::Publisher;
    using EntryLister = LongRecordSubmission::EntryLister;
    using PresentationIndexRequest = LongRecordSubmission::PresentationIndexRequest;
    using OutsideEditsNotice = LongRecordSubmission::OutsideEditsNotice;
    using ArchiveRefusalNotice = LongRecordSubmission::ArchiveRefusalNotice;
    using ArchiveRefusalEndNotice = LongRecordSubmission::ArchiveRefusalEndNotice;
    using RecordRebuiltNotice = LongRecordSubmission::RecordRebuiltNotice;

    struct Environment {
        // The journal folder ("<data folder>/Records Submit/Long").
        QString directory;
        // Runs the retry timers (monotonic).
        Clock& clock;
        // The records roots, the store and the record archive's folder
        // operations; outlives the submitter.
        const LongSessionRecordArchive::FolderOperationEnvironment& records;
        // None: no retries.
        std::optional<Clock::Duration> retryDelay = std::chrono::seconds(30);
        // Empty: a shallow listing of the folder.
        EntryLister pendingEntries {};
        // Empty: the record archive.
        Publisher publish {};
        // Empty: no request is made.
        PresentationIndexRequest requestPresentationIndex {};
        // Tests only: asked at each step of every journal write; a non-zero
        // errno fails the write there.
        AtomicFaultHook journalWriteFault {};
        // Empty: nobody is told.
        OutsideEditsNotice outsideEditsMet {};
        // Where the edits that met an outside save are kept; none: the
        // records library's conflict recovery folder.
        std::optional<QString> conflictRecoveryDirectory {};
        // Tests only: told of every journal read, on the thread that reads.
        std::function<void()> journalRead {};
        // Empty: nobody is told.
        ArchiveRefusalNotice archiveRefused {};
        ArchiveRefusalEndNotice archiveRefusalEnded {};
        RecordRebuiltNotice recordRebuilt {};
    };

    explicit LongRecordSubmitter(Environment environment);
    // Waits for the scan, the flush and the drains under way.
    ~LongRecordSubmitter();

    LongRecordSubmitter(const LongRecordSubmitter&) = delete;
    LongRecordSubmitter& operator=(const LongRecordSubmitter&) = delete;

    const QString& directory() const { return m_env.directory; }

    // The notification the application posts for outsideEditsMet; its
    // user info holds "sessionDirectory" (text) and "editKeptAside" (bool).
    static QString outsideEditsMetNotification()
    {
        return QStringLiteral("Velmora.LongRecordDidMeetOutsideEdits");
    }
    // The notice that posts that notification on `center`, which outlives it.
    static OutsideEditsNotice postingOutsideEdits(NotificationCenter& center);
    // The notification the application posts for archiveRefused; its user
    // info holds "sessionDirectory" (text) and either "archiveError" (the
    // record archive's error, as an integer) or the file system's error as
    // "fileErrorDomain", "fileErrorCode", "fileErrorPosixCode" (integers)
    // and "fileErrorPath" (text), or any other error as "errorDomain"
    // (text), "errorCode" (integer) and "errorMessages" (its message in
    // Simplified Chinese, Traditional Chinese and English).
    static QString archiveRefusedNotification() { return QStringLiteral("Velmora.LongRecordArchiveDidRefuse"); }
    static ArchiveRefusalNotice postingArchiveRefusals(NotificationCenter& center);
    // The error a notification of archiveRefusedNotification() carries.
    static std::optional<Error> archiveRefusal(const QVariantMap& userInfo)
    {
        return LongRecordSubmission::archiveRefusal(userInfo);
    }
    // The notification for archiveRefusalEnded; its user info holds
    // "sessionDirectory".
    static QString archiveRefusalEndedNotification()
    {
        return QStringLiteral("Velmora.LongRecordArchiveRefusalDidEnd");
    }
    static ArchiveRefusalEndNotice postingArchiveRefusalEnds(NotificationCenter& center);
    // The notification for recordRebuilt; its user info holds
    // "sessionDirectory".
    static QString recordRebuiltNotification() { return QStringLiteral("Velmora.LongRecordWasRebuilt"); }
    static RecordRebuiltNotice postingRecordRebuilds(NotificationCenter& center);
    // The sessions (standardized folders) whose record this process made
    // again after their journal did not read.
    QStringList rebuiltRecords() const;

    // ---- Journal values ----

    // The refusal last told of the session and not over yet; none when
    // none lasts. The journaled ones are known once the session's journal
    // was scanned (resumePendingSubmissions()).
    std::optional<Refusal> lastingRefusal(const QString& sessionDirectory) const;
    // Those of every session known so far.
    QList<Refusal> lastingRefusals() const;

    // SHA-256 (lowercase hex) of the standardized session folder path.
    static QString key(const QString& sessionDirectory) { return LongRecordJournals::key(sessionDirectory); }
    // "device:inode" of the item (a link reports itself); none when unreadable.
    static std::optional<QString> fileIdentity(const QString& path)
    {
        return LongRecordSubmission::fileIdentity(path);
    }
    // Whether the journal in `journalDirectory` holds typed text of the
    // session's editor that its files do not (a draft of this very folder,
    // not blank); read without a submitter, by whoever lists sessions.
    static bool hasJournaledDraft(const QString& journalDirectory, const QString& sessionDirectory);
    // That draft's text; none when there is none.
    static std::optional<QString> journaledDraftText(
        const QString& journalDirectory, const QString& sessionDirectory);
    // The same read on the hand-off queue, resuming the awaiting coroutine
    // on its own thread (which needs an event loop).
    QCoro::Task<std::optional<QString>> fileIdentityAsync(QString path);
    // SHA-256 of the content's JSON with sorted keys; fails only for a
    // number JSON cannot carry.
    static Result<QString> contentHash(const Content& content) { return LongRecordJournals::contentHash(content); }
    // The pre-publication check against the live session folder and scope.
    Result<void> validate(const Content& content) const { return m_publication.validate(content); }
    // A log-safe name of the error: no message, path or content.
    static QString safeErrorCategory(const Error& error) { return LongRecordSubmission::safeErrorCategory(error); }

    // ---- Queue ----

    // Makes the content the session's pending candidate and schedules its
    // publication. None when nothing was queued (an editor draft with
    // another boundary, or content already published). A leave drops the
    // session's draft and releases its editor, unless `handedDraft` names
    // the draft generation it covers and a newer one was checkpointed since.
    Result<std::optional<Candidate>> enqueue(const Content& content, Boundary boundary, bool editorOwnsDraft,
        std::optional<quint64> handedDraft = std::nullopt);
    // Asks for a scan of every journal; returns at once.
    void resumePendingSubmissions();
    Result<QUuid> beginDeletion(const QString& sessionDirectory);
    Result<void> finishDeletion(const QString& sessionDirectory, const QUuid& token, bool wasDeleted);
    // Blocks until the hand-offs queued so far are journaled and every
    // local-library candidate found has been attempted. A session whose
    // drain is already running is skipped, not waited for: what that drain
    // has not published when the process ends stays journaled, and is
    // published at the next start.
    void flushWritesForQuit();
    void holdEditor(const QString& sessionDirectory);

    // ---- Drafts ----

    Result<Draft> checkpointDraft(const QString& text, const QString& baseline, const QString& sessionDirectory,
        const std::optional<Context>& context,
        const std::optional<LongSessionRecordArchive::EditingBaseline>& editingBaseline);
    // The same on the hand-off queue, in order with the hand-offs and after
    // the checkpoints that failed before are tried again, resuming the
    // awaiting coroutine on its own thread (which needs an event loop).
    QCoro::Task<Result<Draft>> checkpointDraftAsync(QString text, QString baseline, QString sessionDirectory,
        std::optional<Context> context,
        std::optional<LongSessionRecordArchive::EditingBaseline> editingBaseline);
    // The same, waiting on the calling thread; for the leave at a quit,
    // whose flush must find the session handed over.
    Result<Draft> checkpointDraftQueued(QString text, QString baseline, QString sessionDirectory,
        std::optional<Context> context,
        std::optional<LongSessionRecordArchive::EditingBaseline> editingBaseline);
    // True when no failed checkpoint is left in memory.
    bool retryFailedCheckpoints();
    Result<std::optional<Draft>> recoveredDraft(const QString& sessionDirectory);
    Result<void> releaseSavedDraft(const QString& sessionDirectory, const QString& text);
    bool hasActiveEditorOrDraft(const QString& sessionDirectory);

    // ---- Words a record file turned down ----

    // What the session's record file holds now while it turns the editor's
    // words of the session down (a lasting refusal of them): its title and
    // transcript. None when none lasts, or the file does not read as the
    // record. File work on the calling thread.
    using RefusingFileVersion = LongRecordSubmission::RefusingFileVersion;
    std::optional<RefusingFileVersion> refusingFileVersion(const QString& sessionDirectory) const;
    // Keeps `words`, the editor's words of the session that the record file
    // turns down, before the editor lets go of them: the folder of the
    // recovery copy made when the file turned them down, when it holds these
    // very words, else of a new copy of them (which the lasting refusal then
    // names). Fails with sourceChanged when no refusal of the session's
    // words lasts. On the hand-off queue, resuming the awaiting coroutine on
    // its own thread (which needs an event loop).
    QCoro::Task<Result<QString>> keepRefusedWordsAsync(QString sessionDirectory, QString words,
        LongSessionRecordLanguage language, QStringList preferredLanguages);
    // A new session beside the session (in its sessions folder, its record
    // in the same record folder), titled `title`, whose transcript is
    // `words`, its record queued as a finished session's; the new session's
    // folder. On the hand-off queue, as above.
    QCoro::Task<Result<QString>> saveWordsAsNewRecordAsync(QString sessionDirectory, QString title,
        QString words, LongSessionRecordLanguage language, QStringList preferredLanguages);

    // ---- Sessions handed over by their directory ----

    // One session whose record is to be made or updated. Its content is made
    // from the session's store (LongSessionRecordArchive::makeRecordContent),
    // so a hand-off carries only what the store cannot hold.
    struct SessionHandOff {
        QString sessionDirectory;
        Boundary boundary;
        // The language of the record's own words; always the caller's.
        LongSessionRecordLanguage language;
        QStringList preferredLanguages {};
        // None: the scope captured now.
        std::optional<Context> context {};
        // leaveDocument only: the editor hands its draft over, with the
        // record baseline the edit started from.
        bool editorOwnsDraft = false;
        std::optional<LongSessionRecordArchive::EditingBaseline> editingBaseline {};
        // leaveDocument only: the generation of the draft checkpoint the
        // edit reached (0: none). A draft checkpointed after the hand-off
        // was made stays journaled, its editor held.
        std::optional<quint64> handedDraft {};
    };

    // Makes the session's content and queues it as enqueue() does. None when
    // nothing was queued: the session is held by the raw editor (automatic
    // boundaries only), not finished, deleted from the shared library, has
    // nothing to show, or its content is already queued or published. Fails
    // with the store's load error, missingSession, sourceChanged, a scope
    // capture error or an error of enqueue(). An automatic hand-off whose
    // session is unchanged since the stamp journaled last (SourceStamp) is
    // answered from the journal without reading the session or writing the
    // journal. File work on the calling thread.
    Result<std::optional<Candidate>> enqueueSession(const SessionHandOff& handOff);
    // The same on the submitter's hand-off queue, resuming the awaiting
    // coroutine on its own thread (which needs an event loop).
    QCoro::Task<Result<std::optional<Candidate>>> enqueueSessionAsync(SessionHandOff handOff);

    // ---- Derived record updates ----

    Result<std::optional<Candidate>> enqueueDerivedUpdate(const QString& sessionDirectory,
        const std::optional<Context>& context, const std::optional<QString>& fallbackConfiguredFolderName,
        AppLanguage language, const QStringList& preferredLanguages);
    // The same, in the scope captured then, on the hand-off queue, in order
    // with the other hand-offs (enqueueSessionAsync()).
    QCoro::Task<Result<std::optional<Candidate>>> enqueueDerivedUpdateAsync(
        QString sessionDirectory, AppLanguage language, QStringList preferredLanguages);
    // Queues every finished session of `sessionsBaseDirectory` whose record
    // lacks its insights; the number queued. A cancelled `cancel` ends it
    // before the next session; the next start queues the rest.
    int enqueueUnarchivedDerivedUpdatesIfNeeded(const QString& sessionsBaseDirectory,
        const std::optional<Context>& context, const std::optional<QString>& fallbackConfiguredFolderName,
        AppLanguage language, const QStringList& preferredLanguages, const CancellationToken& cancel = {});

    // The start-up backfill: hands every session of `sessionsBaseDirectory`
    // that has no record yet (newest first) over as its finish would, each
    // on the hand-off queue in order with the other hand-offs and its
    // publication tried before the next is handed over; the number queued. Blocks the
    // calling thread, never the main thread. A session whose record another
    // road made or queued in the current scope meanwhile, or that the raw
    // editor holds, is left alone. Nothing is queued while the records root
    // cannot be resolved, or while sessions track records in a root that
    // cannot be read. A cancelled `cancel` (the quit) ends it before the next
    // session and returns without waiting for the publications: each session
    // handed over is journaled whole, its record written by the quit's
    // flush or the next start's resume, and the next start's backfill hands
    // over the sessions still without one.
    int enqueueMissingRecords(const QString& sessionsBaseDirectory, AppLanguage language,
        const QStringList& preferredLanguages, const CancellationToken& cancel = {});

    // Tests and teardown: waits until the scan, the flush, the drains and
    // the retries they started so far have run.
    void waitUntilIdle();

private:
    using Journal = LongRecordJournals::Journal;

    Result<std::optional<Candidate>> enqueueSession(
        const SessionHandOff& handOff, const std::optional<QString>& fallbackConfiguredFolderName);
    // The session's content as its store holds it now, in the hand-off's
    // scope (captured now when it names none); none when the session has
    // no record to make.
    Result<std::optional<Content>> sessionContent(const QString& directory, const SessionHandOff& handOff,
        const std::optional<QString>& fallback) const;
    Result<QString> keepRefusedWords(const QString& sessionDirectory, const QString& words,
        LongSessionRecordLanguage language, const QStringList& preferredLanguages);
    Result<QString> saveWordsAsNewRecord(const QString& sessionDirectory, const QString& title,
        const QString& words, LongSessionRecordLanguage language, const QStringList& preferredLanguages);
    Result<std::optional<Candidate>> enqueueStamped(const Content& content, Boundary boundary, bool editorOwnsDraft,
        std::optional<quint64> handedDraft, const std::optional<SourceStamp>& stamp);
    // The journaled answer to an automatic hand-off whose stamp equals the
    // one journaled last for its session (the pending candidate's, else the
    // last publication's); none when the session is to be read.
    std::optional<std::optional<Candidate>> unchangedHandOff(
        const QString& sessionDirectory, const SessionHandOff& handOff, const std::optional<QString>& fallback);

    Environment m_env;

    // Guards the state of the parts below but the queue's scan flags, and
    // the editor's drafts kept in memory; never held while a candidate is
    // published.
    mutable OrderedMutex m_lock { LockRank::leaf, "LongRecordSubmitter.lock" };
    LongRecordJournals m_journals;
    LongRecordBackfill m_backfill;
    LongRecordPublication m_publication;
    LongRecordQueue m_queue;
    // By journal key: the editor's drafts whose checkpoint failed, and
    // their session folders.
    std::map<QString, Draft> m_uncheckpointedDrafts;
    std::map<QString, QString> m_uncheckpointedDirectories;

    // Last: they stop (running what was posted) before the state goes, the
    // hand-off and resume queues (which post drains) first.
    SerialExecutor m_drains { QStringLiteral("Velmora.LongRecordSubmit.Drain") };
    SerialExecutor m_resumeQueue { QStringLiteral("Velmora.LongRecordSubmit.Resume") };
    SerialExecutor m_handOffs { QStringLiteral("Velmora.LongRecordSubmit.HandOff") };
};

} // namespace velmora
