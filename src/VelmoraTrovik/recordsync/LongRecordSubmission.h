#pragma once

#include "VelmoraTrovik/recordsync/LongRecordSubmissionBoundary.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmissionContext.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordContent.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velmora {

// The values the records submitter (LongRecordSubmitter) and its parts, the
// journals, the queue, the publication and the backfill, hand each other;
// the submitter names each of them as its own (LongRecordSubmitter::Content,
// ...).
namespace LongRecordSubmission {

using Boundary = LongRecordSubmissionBoundary;
// The records scope stamped on a content or a draft.
using Context = LongRecordSubmissionContext;

enum class SubmissionError {
    // The records scope is no longer the one the content was made for.
    scopeChanged,
    // The transcript changed, or the candidate is no longer the pending one.
    sourceChanged,
    // The session folder is gone, replaced, not final, deleted from the
    // shared library, or being deleted.
    missingSession,
};

// The record content of one session, as its caller captured it.
// Its start time equals the manifest's (whole seconds).
struct Content : LongSessionRecordContent {
    QString sessionDirectory {};
    QUuid sessionID {};
    // File identity of the session folder at capture time.
    QString sessionIdentity {};
    Context context {};
    // Digest of the session's raw transcript file when captured.
    QString sourceRawHash {};
    std::optional<LongSessionRecordArchive::EditingBaseline> editingBaseline {};
    // A journaled language code this version does not know, written
    // back as it was; `language` then holds the one the record is
    // written in, chosen from the preferred languages.
    std::optional<QString> unknownLanguageCode {};

    bool operator==(const Content&) const = default;
};

// What a content handed over by its session folder was made from, taken
// from file status alone before the session was read: every file of the
// folder the content reads (the crash repairs of its load included) and
// the record file with its folders, each as "device:inode:size:mtime"
// (nanoseconds) or none when missing, and what the hand-off added. Two
// equal stamps make the same content, so a hand-off whose stamp equals
// the one journaled last for its session is not read again.
struct SourceStamp {
    struct File {
        // A name inside the session folder, or an absolute path.
        QString path;
        std::optional<QString> status;

        bool operator==(const File&) const = default;
    };
    QString sessionIdentity {};
    QList<File> files {};
    std::optional<QString> fallbackFolderName {};
    AppLanguage language = AppLanguage::en;
    QStringList preferredLanguages {};
    Context context {};

    bool operator==(const SourceStamp&) const = default;
};

struct Candidate {
    QUuid id;
    quint64 generation = 0;
    Boundary boundary = Boundary::sourceFinalized;
    Content content;
    // None: handed over as content, by an older version, or by a leave.
    std::optional<SourceStamp> sourceStamp {};

    bool operator==(const Candidate&) const = default;
};

// The raw editor's unsaved text of a session.
struct Draft {
    QString sessionIdentity;
    quint64 generation = 0;
    QString text;
    QString baseline;
    std::optional<Context> context;
    std::optional<LongSessionRecordArchive::EditingBaseline> editingBaseline;

    bool operator==(const Draft&) const = default;
};

// A refusal told of a session (archiveRefused) that is not over yet.
// It is journaled, so that a restart goes on saying it.
struct Refusal {
    // Standardized.
    QString sessionDirectory;
    Error error;
    // The editor's words met another program's save of the same part,
    // which the file kept (archivedDocumentChangedDuringWrite): the
    // recovery copy's folder, which holds them too.
    std::optional<QString> keptIn {};
    // Any other write the record file or its folder turned down (another
    // program holding the file open, a change met during the write, a
    // file system that refuses the save's steps): said like the others
    // while it lasts, so that no word shows as kept in the record while
    // the file lacks it, but not journaled, since the next start tries
    // the write again and says its failure anew.
    bool failedWrite = false;

    bool operator==(const Refusal&) const = default;
};

// Publishes one candidate; a normal return means the record was written
// or already current.
using Publisher = std::function<Result<void>(const Candidate& candidate)>;
// The names of a folder's entries, hidden ones included; none when the
// folder cannot be listed.
using EntryLister = std::function<std::optional<QStringList>(const QString& folder)>;
// Asks for the presentation index of the sessions folder to be
// published; called on a drain's thread.
using PresentationIndexRequest = std::function<void(const QString& sessionsDirectory)>;
// Told that a publication met edits made outside: merged into the file
// with the candidate, or, where both changed the same part of the
// record (`editKeptAside`), kept as the file holds them while the
// candidate's rendering went to the conflict recovery folder and the
// record's baseline became the file. Called on a drain's thread.
using OutsideEditsNotice = std::function<void(const QString& sessionDirectory, bool editKeptAside)>;
// A publication the record file refuses in a way the person has to
// learn of, with the record archive's error: the file was removed
// (archivedDocumentMissing; it is not made again, and the publication is
// retried) or no longer reads as the record (archivedDocumentModified; it
// keeps its bytes and the session parts from it). Or with a FileError,
// the publication retried and the file left as it was: the file system
// refused the write for want of permission or space, or the records
// folder is no longer at its path (FileErrorCode::rootMoved: moved,
// removed, or replaced by a folder without the record). Or, for an
// editor's words that met another program's save of the same part, the
// file keeping that version, archivedDocumentChangedDuringWrite. Or any
// other failure of the write, with its own error (Refusal::failedWrite).
// Told once per session and refusal, until a publication goes through; a
// restart tells the journaled ones again.
using ArchiveRefusalNotice = std::function<void(const QString& sessionDirectory, const Error& error)>;
// The refusal last told of the session is over: a publication went
// through, or the file reads as the record again. Called on a drain's
// thread, once per refusal told.
using ArchiveRefusalEndNotice = std::function<void(const QString& sessionDirectory)>;
// The session's journal did not read and was moved aside, and its record
// was made again from the session itself. Called on the thread of the
// backfill that made it, once per session.
using RecordRebuiltNotice = std::function<void(const QString& sessionDirectory)>;

// What the session's record file holds now while it turns the editor's
// words of the session down (a lasting refusal of them): its title and
// transcript.
struct RefusingFileVersion {
    QString title;
    QString rawText;

    bool operator==(const RefusingFileVersion&) const = default;
};

// The files of the session's stamp (SourceStamp) as they stand now; none
// when one of them cannot be asked about.
std::optional<QList<SourceStamp::File>> sourceFiles(const QString& sessionDirectory);
// The same files as `files` names, by their status alone.
std::optional<QList<SourceStamp::File>> restamped(
    const QString& sessionDirectory, const QList<SourceStamp::File>& files);
// The stamp the publication of `candidate` left: its files again, when the
// session's own files are as the candidate was made from.
std::optional<SourceStamp> publishedStamp(const Candidate& candidate);

QString errorDomain(SubmissionError error);
int errorCode(SubmissionError error);
QString errorMessage(SubmissionError error, AppLanguage language);

// A log-safe name of the error: no message, path or content.
QString safeErrorCategory(const Error& error);
// "device:inode" of the item (a link reports itself); none when unreadable.
std::optional<QString> fileIdentity(const QString& path);
// The error a notification of the archive's refusals carries
// (LongRecordSubmitter::archiveRefusedNotification()); none when it names none.
std::optional<Error> archiveRefusal(const QVariantMap& userInfo);

} // namespace LongRecordSubmission

QString toString(LongRecordSubmissionBoundary boundary);
std::optional<LongRecordSubmissionBoundary> boundaryFromString(const QString& raw);

} // namespace velmora
