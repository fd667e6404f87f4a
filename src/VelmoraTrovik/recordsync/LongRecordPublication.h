#pragma once

#include "VelmoraTrovik/recordsync/LongRecordBackfill.h"
#include "VelmoraTrovik/recordsync/LongRecordJournals.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmission.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace velmora {

namespace LongSessionRecordArchive {
struct ArchiveRequest;
struct ArchiveResult;
struct ArchiveWriteEnvironment;
}

// The records submitter's publication: a pending candidate written through
// the record archive while it is still current, and what the record file
// refused of it. A refusal is told once while it lasts (archiveRefused) and
// journaled, so that a restart tells it again; its end is told once
// (archiveRefusalEnded). The editor's words that met another program's save
// of the same part stay the editor's, journaled as the session's draft, and
// are not handed to the very file version that turned them down again.
//
// Threads: its state (the refusal each session was last told of, and the
// words and file version of each refusal of the editor's words) is guarded
// by the submitter's lock. publish() and the members that read files take
// the lock themselves and never hold it while the archive writes; the
// members marked "lock held" are called with it held, inside the queue's
// steps.
class LongRecordPublication final {
public:
    using Candidate = LongRecordSubmission::Candidate;
    using Content = LongRecordSubmission::Content;
    using Context = LongRecordSubmission::Context;
    using Refusal = LongRecordSubmission::Refusal;
    using Journal = LongRecordJournals::Journal;

    struct Environment {
        // Where the edits that met an outside save are kept; none: the
        // records library's conflict recovery folder.
        std::optional<QString> conflictRecoveryDirectory {};
        // Empty: nobody is told.
        LongRecordSubmission::OutsideEditsNotice outsideEditsMet {};
        LongRecordSubmission::ArchiveRefusalNotice archiveRefused {};
        LongRecordSubmission::ArchiveRefusalEndNotice archiveRefusalEnded {};
        // Lock held: whether the session's editor holds its publication back.
        std::function<bool(const QString& journalKey)> editorHolds;
        // Lock held: whether the editor's newest draft of the session is
        // kept in memory only, its checkpoint having failed.
        std::function<bool(const QString& journalKey)> draftUnjournaled;
    };

    // `records` outlives the publication.
    LongRecordPublication(OrderedMutex& lock, LongRecordJournals& journals, const LongRecordBackfill& backfill,
        const LongSessionRecordArchive::FolderOperationEnvironment& records, Environment environment);
    LongRecordPublication(OrderedMutex& lock, LongRecordJournals& journals, const LongRecordBackfill& backfill,
        const LongSessionRecordArchive::FolderOperationEnvironment&& records, Environment environment)
        = delete;

    LongRecordPublication(const LongRecordPublication&) = delete;
    LongRecordPublication& operator=(const LongRecordPublication&) = delete;

    // Writes the candidate, the pending one of `journalKey`; what it met
    // outside is told through outsideEditsMet. True when the record file
    // now holds the candidate as it was written.
    Result<bool> publish(const Candidate& candidate, const QString& journalKey);
    // The pre-publication check against the live session folder and scope.
    Result<void> validate(const Content& content) const;

    // The refusal last told of the session and not over yet; none when none
    // lasts.
    std::optional<Refusal> lastingRefusal(const QString& journalKey) const;
    // Those of every session known so far.
    QList<Refusal> lastingRefusals() const;
    // The recovery folder of the editor's words kept aside in the refusal
    // that lasts for the session (empty when unknown); none when none lasts.
    std::optional<QString> editorWordsKeptAside(const QString& journalKey) const;
    // LongRecordSubmitter::refusingFileVersion().
    std::optional<LongRecordSubmission::RefusingFileVersion> refusingFileVersion(
        const QString& sessionDirectory) const;
    // Keeps the editor's words (`content`, made now with them as its
    // transcript) that the record file turns down, whose refusal kept them
    // in `keptIn`: that folder when its copy holds these very words, else a
    // new copy's, which the lasting refusal then names.
    Result<QString> keepRefusedWords(Content content, const QString& keptIn, const QString& journalKey);

    // ---- The queue's steps, lock held ----

    // Whether words of the editor were turned down by the session's file.
    bool wordsRefused(const QString& journalKey) const;
    // Whether a refusal of the editor's words lasts for the session.
    bool refusesEditorWords(const QString& journalKey) const;
    // Whether words turned down, handed over again, go nowhere: the file is
    // the version that turned them down and the session holds the words it
    // turned down (`storedWords`, their digest).
    bool sameWordsToSameFile(const QString& journalKey, const QString& sessionDirectory,
        const std::optional<QString>& storedWords) const;
    // A refusal journaled before a restart and not told yet: remembered as
    // told, and returned to be told again (retell()).
    std::optional<Refusal> noteJournaledRefusal(const QString& journalKey, const Journal& journal);
    // The session was deleted: nothing is told of it any more.
    void forget(const QString& journalKey);

    // Tells again, lock not held, a refusal noteJournaledRefusal() returned.
    void retell(const QString& journalKey, const Refusal& refusal);

private:
    // By journal key: the editor's words the record file turned down last
    // and that file (see keepEditorWords), each by its digest.
    struct WordsRefused {
        QString file;
        QString words;
    };

    Result<void> requireCurrent(const Candidate& candidate, const QString& journalKey);
    // Whether the folder now at the content's root path is another one than
    // the content was made in, yet holds the session's record where it was.
    static bool recordFoundAgainAtItsPath(const Content& content, const Context& current);
    // Whether the content's records folder is no longer at its path (moved,
    // removed, or replaced by a folder without the session's record) while
    // the scope still names that path.
    bool rootGoneFromItsPath(const Content& content) const;
    // The editor's words of `content`, which met another program's save of
    // the same part that the file kept, journaled as the session's draft
    // with the record baseline they were handed over with: the record opens
    // on them again, and their next hand-over meets the other program's
    // version again instead of writing over it. A draft journaled since is
    // newer and stays.
    void keepEditorWords(const Content& content, const QString& journalKey);
    // The steps of publish():
    // Whether the editor's words were turned down by the version of the
    // record file that has `fileDigest` and `fileText`: the one the refusal
    // remembered, or the one its recovery copy holds.
    bool turnedDownByFileVersion(const QString& journalKey, const QString& fileDigest, const QString& fileText) const;
    // The editor's words, handed over again to the file version that turned
    // them down: journaled as the editor's again, and said again when typed
    // on since.
    void keepWordsTurnedDownAgain(const Content& offered, const QString& journalKey);
    // The archive's environment for the candidate's write, checking before
    // each step that it is still current and valid.
    LongSessionRecordArchive::ArchiveWriteEnvironment writeEnvironment(
        const Candidate& candidate, const QString& journalKey);
    // After a write went through: the refusal told is over, or, when the
    // file kept another transcript than the editor's words, still said.
    bool settleWritten(const LongSessionRecordArchive::ArchiveRequest& request, const Content& content,
        const LongSessionRecordArchive::ArchiveResult& written, const QString& journalKey);
    // After a write met another program's save of the same part: the file
    // keeps its version, the rendering of `offered` a recovery copy.
    Result<bool> keepOutsideSave(const LongSessionRecordArchive::ArchiveRequest& request,
        const LongSessionRecordArchive::ArchiveWriteEnvironment& environment, const Content& offered,
        const QString& journalKey);
    // A title another program gave the record, which the session now shows,
    // is the session's own from then on.
    void adoptMergedTitle(const QString& sessionDirectory) const;
    // What the publication tells of refusals (archiveRefused,
    // archiveRefusalEnded) and of outside edits (outsideEditsMet):
    // A refusal: said once while it lasts, not at each edit or retry, and
    // journaled, so that a restart says it again.
    void tellRefusal(const QString& journalKey, const QString& sessionDirectory, const Error& error,
        std::optional<QString> keptIn = std::nullopt);
    // The file took a publication again, or reads as the record again: a
    // refusal told is over, and is said to be.
    void tellRefusalEnded(const QString& journalKey, const QString& sessionDirectory);
    // The records folder is not at its path any more: retried, and said,
    // since only the person can bring it back or choose it again.
    void tellRootGone(const QString& journalKey, const Content& content, const Error& error);
    // Any other failure of the write: retried, and said with its own error
    // until a write goes through, unless a refusal said of the session
    // already says that its words are not in the file. A candidate overtaken
    // by a newer one or by another scope, or a write cancelled, is no
    // failure of the write.
    void tellWriteFailed(const QString& journalKey, const QString& sessionDirectory, const Error& error);
    void tellOutsideEditsMet(const QString& sessionDirectory, bool editKeptAside) const;

    OrderedMutex& m_lock;
    LongRecordJournals& m_journals;
    const LongRecordBackfill& m_backfill;
    const LongSessionRecordArchive::FolderOperationEnvironment& m_records;
    const Environment m_env;

    std::map<QString, WordsRefused> m_wordsRefusedBy;
    // The refusal each session was last told of (archiveRefused), by
    // journal key, while it lasts.
    std::map<QString, Refusal> m_toldRefusals;
};

} // namespace velmora
