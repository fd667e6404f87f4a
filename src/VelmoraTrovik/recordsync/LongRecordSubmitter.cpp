#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordExternalEdits.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/notifications/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>

namespace velmora {

namespace {

// "<64 hexadecimal digits>.json", the digits ASCII only.
bool isJournalName(const QString& name)
{
    if (!name.endsWith(QLatin1String(".json")))
        return false;
    const QStringView base = QStringView(name).chopped(5);
    if (base.size() != 64)
        return false;
    for (const QChar c : base) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

Error submissionError(LongRecordSubmitter::SubmissionError error)
{
    return Error(error);
}

// A write the file system turned down in a way the person can put right:
// the folder does not let them write, or the disk is full.
bool isFileSystemRefusal(const Error& error)
{
    const auto* file = error.as<FileError>();
    if (!file)
        return false;
    if (file->isOutOfSpace())
        return true;
    const FileError posix = file->asPosix();
    return posix.code == EACCES || posix.code == EPERM;
}

// Whether the session's record file, as last written or verified, holds
// `transcript` (as the application renders it into the record of `request`).
bool fileHoldsTheTranscript(const LongSessionRecordArchive::ArchiveRequest& request, const QUuid& sessionID,
    const QString& transcript)
{
    const auto state = LongSessionRecordArchive::loadState(request.sessionDirectory);
    const auto app = LongSessionRecordArchive::appDocument(UuidText::format(sessionID), request.title,
        request.overview, request.insights, request.structuredText, transcript, request.language);
    return state && state->sectionSHA256 && app && state->sectionSHA256->raw == app->sectionHashes().raw;
}

// The text of the session's record file as it is now, at the place its
// state names; none when there is none to read.
std::optional<QString> recordText(const QString& sessionDirectory)
{
    const auto state = LongSessionRecordArchive::loadState(sessionDirectory);
    if (!state)
        return std::nullopt;
    QFile file(state->filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// The digest of the session's record file as it is now; none when there is
// none to read.
std::optional<QString> recordDigest(const QString& sessionDirectory)
{
    const std::optional<QString> text = recordText(sessionDirectory);
    if (!text)
        return std::nullopt;
    return LongSessionStableSHA256::hexDigest(*text);
}

// The session's record file as it is now, read as its record, with its
// digest; none when it cannot be read or no longer reads as the record.
struct RecordFileNow {
    QString text;
    QString digest;
    LongSessionRecordDocument::Document document;
};
std::optional<RecordFileNow> recordFileNow(const QString& sessionDirectory, const QUuid& sessionID)
{
    const std::optional<QString> text = recordText(sessionDirectory);
    if (!text)
        return std::nullopt;
    auto document = LongSessionRecordDocument::parse(*text, UuidText::format(sessionID));
    if (!document)
        return std::nullopt;
    return RecordFileNow { *text, LongSessionStableSHA256::hexDigest(*text), *std::move(document) };
}

// The text of the copy of `role` ("current": the file as it was; "candidate":
// what was not written over it) in a recovery copy's folder; none when
// there is none to read.
std::optional<QString> recoveryCopy(const QString& folder, const QString& role)
{
    if (folder.isEmpty())
        return std::nullopt;
    const QStringList names
        = QDir(folder).entryList({ QStringLiteral("*-") + role + QStringLiteral(".md") }, QDir::Files);
    if (names.size() != 1)
        return std::nullopt;
    QFile file(QDir(folder).filePath(names.first()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// Whether `words` hold the whole of `transcript` (line ends aside): the
// person pasted the file's transcript into their words, or made the editor
// the file's transcript, and maybe typed on.
bool holdsTranscript(QString words, QString transcript)
{
    words.remove(u'\r');
    transcript.remove(u'\r');
    transcript = transcript.trimmed();
    return !transcript.isEmpty() && words.contains(transcript);
}

// The record archive's request for the content, concurrent edits refused.
LongSessionRecordArchive::ArchiveRequest archiveRequest(const LongRecordSubmitter::Content& content)
{
    LongSessionRecordArchive::ArchiveRequest request { static_cast<const LongSessionRecordContent&>(
        content) };
    request.sessionDirectory = content.sessionDirectory;
    request.baseDirectory = content.context.root;
    request.sharedLibrary = content.context.shared;
    request.rejectConcurrentEdits = true;
    request.editingBaseline = content.editingBaseline;
    return request;
}

} // namespace

LongRecordSubmitter::LongRecordSubmitter(Environment environment)
    : m_env(std::move(environment))
{
}

LongRecordSubmitter::~LongRecordSubmitter()
{
    waitUntilIdle();
}

Result<std::optional<LongRecordSubmitter::Candidate>> LongRecordSubmitter::enqueue(
    const Content& content, Boundary boundary, bool editorOwnsDraft, std::optional<quint64> handedDraft)
{
    return enqueueStamped(content, boundary, editorOwnsDraft, handedDraft, std::nullopt);
}

Result<std::optional<LongRecordSubmitter::Candidate>> LongRecordSubmitter::enqueueStamped(const Content& content,
    Boundary boundary, bool editorOwnsDraft, std::optional<quint64> handedDraft, const std::optional<SourceStamp>& stamp)
{
    if (boundary != Boundary::leaveDocument && editorOwnsDraft)
        return std::optional<Candidate>();
    const QString journalKey = key(content.sessionDirectory);
    // The words the session holds now, by their digest, where words of it
    // were turned down (read before the lock: the store's lock ranks first).
    bool wordsWereRefused = false;
    {
        std::lock_guard guard(m_lock);
        wordsWereRefused = m_wordsRefusedBy.contains(journalKey);
    }
    std::optional<QString> storedWords;
    if (wordsWereRefused) {
        if (const Result<QString> stored
            = LongSessionTranscriptStore::readPreferredRaw(content.sessionDirectory))
            storedWords = LongSessionStableSHA256::hexDigest(*stored);
    }
    std::optional<Candidate> result;
    {
        std::lock_guard guard(m_lock);
        auto journal = read(journalKey);
        if (!journal)
            return std::unexpected(journal.error());
        if (journal->deletionToken)
            return std::unexpected(submissionError(SubmissionError::missingSession));
        bool makeNew = true;
        if (!journal->pending) {
            const auto hash = contentHash(content);
            if (!hash)
                return std::unexpected(hash.error());
            if (journal->lastPublishedHash == *hash) {
                makeNew = false;
                // These files make what was published too.
                if (stamp)
                    journal->lastPublishedStamp = stamp;
            }
        } else if (journal->pending->content == content) {
            if (stamp)
                journal->pending->sourceStamp = stamp;
            result = journal->pending;
            makeNew = false;
        }
        // Words the file turned down, handed over again as they were, go
        // again once the file changed since it kept the other version (the
        // change may have ended what turned them down), or once the session
        // holds other words (the person took the file's version, or merged
        // the two).
        const auto told = m_toldRefusals.find(journalKey);
        const bool refusedWords = journal->draft && told != m_toldRefusals.end() && !told->second.failedWrite
            && told->second.error.is(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite);
        if (!makeNew && !journal->pending && refusedWords) {
            const auto against = m_wordsRefusedBy.find(journalKey);
            makeNew = against == m_wordsRefusedBy.end()
                || recordDigest(content.sessionDirectory) != against->second.file
                || storedWords != std::optional(against->second.words);
        }
        if (makeNew) {
            if (journal->pending && journal->pending->content.context != content.context) {
                if (!journal->suspended)
                    journal->suspended.emplace();
                journal->suspended->append(*journal->pending);
            }
            ++journal->generation;
            result = Candidate { QUuid::createUuid(), journal->generation, boundary, content, stamp };
            journal->pending = result;
        }
        // A leave handed over on a queue may come after the person came
        // back and typed again: that newer draft is not the leave's to drop.
        const auto newer = [&handedDraft](const std::optional<Draft>& draft) {
            return handedDraft && draft && draft->generation > *handedDraft;
        };
        const auto kept = m_uncheckpointedDrafts.find(journalKey);
        // Nor are words the file turned down, handed over again as they
        // were to a file that did not change: nothing new is published, and
        // they stay the editor's.
        const bool wordsKeptAside = !makeNew && refusedWords;
        const bool releases = boundary == Boundary::leaveDocument && !newer(journal->draft)
            && !(kept != m_uncheckpointedDrafts.end() && newer(kept->second)) && !wordsKeptAside;
        if (releases)
            journal->draft.reset();
        if (auto written = write(*journal, journalKey); !written)
            return std::unexpected(written.error());
        if (releases) {
            m_heldEditors.erase(journalKey);
            m_uncheckpointedDrafts.erase(journalKey);
            m_uncheckpointedDirectories.erase(journalKey);
        }
    }
    resume(journalKey);
    return result;
}

void LongRecordSubmitter::resume(const QString& journalKey)
{
    std::optional<Refusal> retold;
    bool drains = false;
    {
        std::lock_guard guard(m_lock);
        const auto journal = read(journalKey);
        if (journal && journal->refusal && !journal->deletionToken && !m_toldRefusals.contains(journalKey)) {
            m_toldRefusals.insert_or_assign(journalKey, *journal->refusal);
            retold = journal->refusal;
        }
        drains = !m_running.contains(journalKey) && !m_heldEditors.contains(journalKey) && journal
            && !journal->deletionToken && !journal->draft && journal->pending;
        if (drains)
            m_running.insert(journalKey);
    }
    // Words a file turned down before a restart are known again as turned
    // down by the file their recovery copy keeps, while the session holds
    // them: handed over as they are, they go nowhere, and stay journaled.
    if (retold && retold->keptIn
        && retold->error.is(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite)) {
        const std::optional<QString> file = recoveryCopy(*retold->keptIn, QStringLiteral("current"));
        const Result<QString> stored = LongSessionTranscriptStore::readPreferredRaw(retold->sessionDirectory);
        if (file && stored) {
            std::lock_guard guard(m_lock);
            m_wordsRefusedBy.try_emplace(journalKey,
                WordsRefused {
                    LongSessionStableSHA256::hexDigest(*file), LongSessionStableSHA256::hexDigest(*stored) });
        }
    }
    // A refusal journaled before a restart is said again.
    if (retold && m_env.archiveRefused)
        m_env.archiveRefused(retold->sessionDirectory, retold->error);
    if (!drains)
        return;
    if (!m_drains.post([this, journalKey] { drain(journalKey); })) {
        std::lock_guard guard(m_lock);
        m_running.erase(journalKey);
    }
}

void LongRecordSubmitter::drain(const QString& journalKey)
{
    const bool injected = static_cast<bool>(m_env.publish);
    std::unique_lock lock(m_lock);
    bool leftLoop = m_heldEditors.contains(journalKey);
    bool lastSucceeded = false;
    std::optional<Candidate> attempted;
    while (!leftLoop) {
        const auto journal = read(journalKey);
        if (!journal || journal->deletionToken || journal->draft || !journal->pending) {
            leftLoop = true;
            break;
        }
        const Candidate candidate = *journal->pending;
        lock.unlock();
        Result<bool> outcome = true;
        if (injected) {
            if (auto published = m_env.publish(candidate); !published)
                outcome = std::unexpected(published.error());
        } else {
            outcome = publishUsingArchive(candidate, journalKey);
        }
        attempted = candidate;
        lastSucceeded = outcome.has_value();
        // Only a file that holds the candidate as written makes it again.
        const std::optional<SourceStamp> published
            = outcome && *outcome ? publishedStamp(candidate) : std::optional<SourceStamp>();
        if (!outcome) {
            TROVLOG_ERROR(Trovlog::general(), "LongRecordSubmit: candidate remains saved locally (%s)",
                safeErrorCategory(outcome.error()));
        }
        lock.lock();
        auto again = read(journalKey);
        if (!again)
            break;
        if (outcome && again->pending && again->pending->id == candidate.id) {
            // A failure here only means the candidate is published once
            // more at the session's next resume.
            if (const auto hash = contentHash(candidate.content)) {
                again->lastPublishedHash = *hash;
                again->lastPublishedStamp = published;
                again->pending.reset();
                (void)write(*again, journalKey);
            }
            break;
        }
        if (!again->pending || again->pending->id == candidate.id)
            break;
        // A newer candidate arrived while this one was published.
        lock.unlock();
        lock.lock();
        if (m_heldEditors.contains(journalKey))
            leftLoop = true;
    }
    m_running.erase(journalKey);
    lock.unlock();
    if (leftLoop || !attempted)
        return;
    if (!injected && lastSucceeded && attempted->content.context.shared && m_env.requestPresentationIndex)
        m_env.requestPresentationIndex(QFileInfo(attempted->content.sessionDirectory).path());
    if (!lastSucceeded)
        scheduleRetry(journalKey);
}

void LongRecordSubmitter::scheduleRetry(const QString& journalKey)
{
    if (!m_env.retryDelay)
        return;
    // The timer lives on the resume queue's thread, which goes with the
    // submitter: a retry never outlives it.
    m_env.clock.callAfter(*m_env.retryDelay, m_resumeQueue.context(), [this, journalKey] { resume(journalKey); });
}

Result<void> LongRecordSubmitter::requireCurrent(const Candidate& candidate, const QString& journalKey)
{
    std::lock_guard guard(m_lock);
    const auto journal = read(journalKey);
    if (!journal)
        return std::unexpected(journal.error());
    if (!journal->pending || journal->pending->id != candidate.id || journal->deletionToken || journal->draft
        || m_heldEditors.contains(journalKey))
        return std::unexpected(submissionError(SubmissionError::sourceChanged));
    return {};
}

Result<bool> LongRecordSubmitter::publishUsingArchive(const Candidate& candidate, const QString& journalKey)
{
    const Content& content = candidate.content;
    using ArchiveError = LongSessionRecordArchive::ArchiveError;
    // Said once while it lasts, not at each edit or retry, and journaled,
    // so that a restart says it again.
    const auto refused = [this, &content, &journalKey](
                             const Error& error, std::optional<QString> keptIn = std::nullopt) {
        const Refusal refusal { CanonicalPath::standardized(content.sessionDirectory), error,
            std::move(keptIn) };
        {
            std::lock_guard guard(m_lock);
            const auto told = m_toldRefusals.find(journalKey);
            if (told != m_toldRefusals.end() && told->second == refusal)
                return;
            m_toldRefusals.insert_or_assign(journalKey, refusal);
            // Unjournaled, it is still said until the process ends.
            if (auto journal = read(journalKey); journal && journal->refusal != refusal) {
                journal->refusal = refusal;
                (void)write(*journal, journalKey);
            }
        }
        if (m_env.archiveRefused)
            m_env.archiveRefused(content.sessionDirectory, error);
    };
    // The file took a publication again, or reads as the record again: a
    // refusal told is over, and is said to be.
    const auto accepted = [this, &content, &journalKey] {
        {
            std::lock_guard guard(m_lock);
            m_wordsRefusedBy.erase(journalKey);
            bool lasted = m_toldRefusals.erase(journalKey) > 0;
            if (auto journal = read(journalKey); journal && journal->refusal) {
                journal->refusal.reset();
                (void)write(*journal, journalKey);
                lasted = true;
            }
            if (!lasted)
                return;
        }
        if (m_env.archiveRefusalEnded)
            m_env.archiveRefusalEnded(content.sessionDirectory);
    };
    // The records folder is not at its path any more: retried, and said,
    // since only the person can bring it back or choose it again.
    const auto rootGone = [this, &content, &refused](const Error& error) {
        if (error.is(SubmissionError::scopeChanged) && rootGoneFromItsPath(content))
            refused(Error(FileError::make(FileErrorCode::rootMoved, content.context.root)));
    };
    // Any other failure of the write: retried, and said with its own error
    // until a write goes through, unless a refusal said of the session
    // already says that its words are not in the file. A candidate overtaken
    // by a newer one or by another scope, or a write cancelled, is no
    // failure of the write.
    const auto failed = [this, &content, &journalKey](const Error& error) {
        if (error.as<SubmissionError>() || error.isCancelled())
            return;
        const Refusal refusal {
            CanonicalPath::standardized(content.sessionDirectory), error, std::nullopt, true
        };
        {
            std::lock_guard guard(m_lock);
            const auto told = m_toldRefusals.find(journalKey);
            if (told != m_toldRefusals.end() && (!told->second.failedWrite || told->second == refusal))
                return;
            m_toldRefusals.insert_or_assign(journalKey, refusal);
        }
        if (m_env.archiveRefused)
            m_env.archiveRefused(content.sessionDirectory, error);
    };
    if (auto current = requireCurrent(candidate, journalKey); !current)
        return std::unexpected(current.error());
    if (auto valid = validate(content); !valid) {
        rootGone(valid.error());
        return std::unexpected(valid.error());
    }

    LongSessionRecordArchive::ArchiveRequest request = archiveRequest(content);
    request.editMetOutsideSave = editorWordsKeptAside(journalKey).has_value();
    // What the editor offers: the content, or, for the editor's words the
    // file turned down, those words with their own baseline (the content
    // may be made from the record's version of the transcript; the words
    // are in the session's own files), never again to the very version that
    // turned them down.
    Content offered = content;
    if (request.editMetOutsideSave && content.editingBaseline) {
        if (fileHoldsTheTranscript(request, content.sessionID, content.rawText)) {
            if (Result<QString> stored = LongSessionTranscriptStore::readPreferredRaw(content.sessionDirectory))
                offered.rawText = *std::move(stored);
        }
        request.rawText = offered.rawText;
        const LongSessionRecordArchive::EditingBaseline& baseline = *content.editingBaseline;
        const std::optional<RecordFileNow> file = recordFileNow(content.sessionDirectory, content.sessionID);
        // Words that hold the whole transcript the file took from another
        // program since their baseline are the person's own merge of the
        // two: their transcript is weighed against the file's, and goes in.
        const bool personsMerge = file && baseline.external && baseline.app && file->document.semantic.rawText
            && file->document.sectionHashes().raw != baseline.external->raw
            && holdsTranscript(offered.rawText, *file->document.semantic.rawText);
        if (personsMerge) {
            LongSessionRecordArchive::EditingBaseline merged = baseline;
            merged.contentHash = file->digest;
            merged.external->raw = file->document.sectionHashes().raw;
            request.editingBaseline = std::move(merged);
        }
        // The file that turned the words down is as it was then (however
        // often they were handed over since, a restart included: the
        // recovery copy holds it as it was) and still holds another title or
        // transcript, and the words were not begun from it: nothing is
        // written, and no other copy of the words is kept; they stay the
        // editor's.
        const bool fromOlderVersion = file && !personsMerge && baseline.contentHash != file->digest;
        bool refusedByThisFile = false;
        if (fromOlderVersion) {
            std::lock_guard guard(m_lock);
            const auto against = m_wordsRefusedBy.find(journalKey);
            refusedByThisFile = against != m_wordsRefusedBy.end() && against->second.file == file->digest;
        }
        if (fromOlderVersion && !refusedByThisFile)
            refusedByThisFile = recoveryCopy(editorWordsKeptAside(journalKey).value_or(QString()),
                                    QStringLiteral("current"))
                == file->text;
        const auto app = refusedByThisFile
            ? LongSessionRecordArchive::appDocument(UuidText::format(content.sessionID), request.title,
                request.overview, request.insights, request.structuredText, offered.rawText, request.language)
            : std::nullopt;
        const bool unchanged = app
            && (app->sectionHashes().raw != file->document.sectionHashes().raw
                || app->sectionHashes().title != file->document.sectionHashes().title);
        if (unchanged) {
            TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: the file that turned the edit down is unchanged");
            // Words typed on since are turned down as the earlier ones were:
            // the person learns it again where they are.
            bool typedOn = false;
            {
                std::lock_guard guard(m_lock);
                const auto against = m_wordsRefusedBy.find(journalKey);
                typedOn = against == m_wordsRefusedBy.end()
                    || against->second.words != LongSessionStableSHA256::hexDigest(offered.rawText);
            }
            keepEditorWords(offered, journalKey);
            if (typedOn && m_env.outsideEditsMet)
                m_env.outsideEditsMet(content.sessionDirectory, true);
            return false;
        }
    }

    const CloudDrive& drive = m_env.records.roots.drive;
    LongSessionRecordArchive::ArchiveWriteEnvironment environment { m_env.records,
        Calendar::current(m_env.records.store.clock) };
    environment.validateContext = [this, &candidate, &journalKey, &content]() -> Result<void> {
        if (auto current = requireCurrent(candidate, journalKey); !current)
            return current;
        return validate(content);
    };
    environment.hasUnresolvedCloudConflict = [this, &content, &drive](const QString& file) -> Result<bool> {
        if (auto valid = validate(content); !valid)
            return std::unexpected(valid.error());
        if (!drive.hasUnresolvedConflicts)
            return false;
        const auto conflicted = drive.hasUnresolvedConflicts(file);
        if (!conflicted)
            return std::unexpected(Error(conflicted.error()));
        return *conflicted;
    };
    environment.conflictRecoveryDirectory = m_env.conflictRecoveryDirectory;
    {
        std::lock_guard guard(m_lock);
        if (m_backfillSessions.contains(journalKey))
            environment.pass = m_backfillPass;
    }
    const auto told = [this, &content](bool editKeptAside) {
        if (m_env.outsideEditsMet)
            m_env.outsideEditsMet(content.sessionDirectory, editKeptAside);
    };
    const auto written = LongSessionRecordArchive::archive(request, environment);
    // A title another program gave the record, which the session now shows,
    // is the session's own from then on.
    const auto adoptTitle = [this, &content] {
        std::lock_guard guard(LongSessionRecordArchive::synchronizationLock());
        if (auto adopted
            = LongSessionRecordArchive::adoptMergedRecordTitle(content.sessionDirectory, m_env.records.store);
            !adopted)
            TROVLOG_WARNING(Trovlog::general(), "LongRecordSubmit: the merged title was not taken: %s",
                adopted.error().message(AppLanguage::en));
    };
    if (written) {
        // Words of the editor that met another program's save before: a
        // write whose file keeps another transcript than the session's did
        // not take them, and they stay the editor's, still said.
        // (The content may be made from the record's version of the
        // transcript; the words are in the session's own files.)
        const std::optional<QString> keptIn = editorWordsKeptAside(journalKey);
        Content words = content;
        const bool editorWords = keptIn && content.editingBaseline;
        if (editorWords) {
            if (Result<QString> stored
                = LongSessionTranscriptStore::readPreferredRaw(content.sessionDirectory))
                words.rawText = *std::move(stored);
        }
        if (editorWords && !fileHoldsTheTranscript(request, content.sessionID, words.rawText)) {
            keepEditorWords(words, journalKey);
            refused(Error(ArchiveError::archivedDocumentChangedDuringWrite),
                keptIn->isEmpty() ? std::nullopt : keptIn);
            if (written->synchronizedExternalChanges)
                adoptTitle();
            told(true);
            return false;
        }
        accepted();
        if (written->synchronizedExternalChanges) {
            adoptTitle();
            told(false);
        }
        return !written->synchronizedExternalChanges;
    }
    // The record file was removed: not made again, and retried. The file
    // system refused the write (no permission, no space left): retried, the
    // record as it was.
    if (written.error().is(ArchiveError::archivedDocumentMissing) || isFileSystemRefusal(written.error())) {
        refused(written.error());
        return std::unexpected(written.error());
    }
    // Tried again, the refusal would only come back: the outside version
    // stays, and the candidate is done once its rendering is kept.
    if (!written.error().is(ArchiveError::archivedDocumentModified)) {
        rootGone(written.error());
        failed(written.error());
        return std::unexpected(written.error());
    }
    const auto kept = LongSessionRecordArchive::keepOutsideVersion(request, environment);
    if (!kept) {
        failed(kept.error());
        return std::unexpected(kept.error());
    }
    if (!kept->readsAsRecord) {
        // Nothing to show of the file: the person learns that the record and
        // the session have parted.
        TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: the record file no longer reads as the record; kept");
        refused(Error(ArchiveError::archivedDocumentModified));
        return false;
    }
    TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: an edit met an outside save; the file kept it");
    if (content.editingBaseline) {
        // The editor's words: kept to open on again, and said until a save
        // of them goes through.
        keepEditorWords(offered, journalKey);
        refused(Error(ArchiveError::archivedDocumentChangedDuringWrite), kept->copy);
    } else {
        accepted();
    }
    adoptTitle();
    told(true);
    return false;
}

void LongRecordSubmitter::keepEditorWords(const Content& content, const QString& journalKey)
{
    // The file's version that turned them down: handed over again to it
    // as they are, they are not published again.
    const auto state = LongSessionRecordArchive::loadState(content.sessionDirectory);
    std::lock_guard guard(m_lock);
    if (state && state->contentSHA256)
        m_wordsRefusedBy.insert_or_assign(
            journalKey, WordsRefused { *state->contentSHA256, LongSessionStableSHA256::hexDigest(content.rawText) });
    else
        m_wordsRefusedBy.erase(journalKey);
    if (m_uncheckpointedDrafts.contains(journalKey))
        return;
    auto journal = read(journalKey);
    if (!journal || journal->deletionToken || journal->draft)
        return;
    if (fileIdentity(content.sessionDirectory) != content.sessionIdentity)
        return;
    ++journal->generation;
    journal->draft = Draft { content.sessionIdentity, journal->generation, content.rawText, content.rawText,
        content.context, content.editingBaseline };
    if (auto written = write(*journal, journalKey); !written)
        TROVLOG_ERROR(Trovlog::general(), "LongRecordSubmit: the words kept aside were not journaled (%s)",
            safeErrorCategory(written.error()));
}

std::optional<LongRecordSubmitter::RefusingFileVersion> LongRecordSubmitter::refusingFileVersion(
    const QString& sessionDirectory) const
{
    if (!editorWordsKeptAside(key(sessionDirectory)))
        return std::nullopt;
    const std::optional<QUuid> id
        = UuidText::parse(QFileInfo(CanonicalPath::standardized(sessionDirectory)).fileName());
    if (!id)
        return std::nullopt;
    const std::optional<RecordFileNow> file = recordFileNow(sessionDirectory, *id);
    if (!file)
        return std::nullopt;
    return RefusingFileVersion { file->document.semantic.title,
        file->document.semantic.rawText.value_or(QString()) };
}

QCoro::Task<Result<QString>> LongRecordSubmitter::keepRefusedWordsAsync(QString sessionDirectory,
    QString words, LongSessionRecordLanguage language, QStringList preferredLanguages)
{
    auto work = [this, sessionDirectory = std::move(sessionDirectory), words = std::move(words), language,
                    preferredLanguages = std::move(preferredLanguages)] {
        return keepRefusedWords(sessionDirectory, words, language, preferredLanguages);
    };
    co_return co_await m_handOffs.run(std::move(work));
}

Result<QString> LongRecordSubmitter::keepRefusedWords(const QString& sessionDirectory, const QString& words,
    LongSessionRecordLanguage language, const QStringList& preferredLanguages)
{
    const QString journalKey = key(sessionDirectory);
    const std::optional<QString> keptIn = editorWordsKeptAside(journalKey);
    if (!keptIn)
        return std::unexpected(submissionError(SubmissionError::sourceChanged));
    auto made = sessionContent(CanonicalPath::standardized(sessionDirectory),
        { .sessionDirectory = sessionDirectory,
            .boundary = Boundary::leaveDocument,
            .language = language,
            .preferredLanguages = preferredLanguages },
        std::nullopt);
    if (!made)
        return std::unexpected(made.error());
    if (!*made)
        return std::unexpected(submissionError(SubmissionError::sourceChanged));
    Content content = **std::move(made);
    content.rawText = words;
    {
        std::lock_guard guard(m_lock);
        if (auto journal = read(journalKey); journal && journal->draft)
            content.editingBaseline = journal->draft->editingBaseline;
    }
    LongSessionRecordArchive::ArchiveRequest request = archiveRequest(content);
    // The copy made when the file turned the words down holds these words
    // already.
    if (const std::optional<QString> candidate = recoveryCopy(*keptIn, QStringLiteral("candidate"))) {
        const auto copied = LongSessionRecordDocument::parse(*candidate, UuidText::format(content.sessionID));
        const auto app
            = LongSessionRecordArchive::appDocument(UuidText::format(content.sessionID), request.title,
                request.overview, request.insights, request.structuredText, words, request.language);
        if (copied && app && copied->sectionHashes().raw == app->sectionHashes().raw)
            return *keptIn;
    }
    LongSessionRecordArchive::ArchiveWriteEnvironment environment { m_env.records,
        Calendar::current(m_env.records.store.clock) };
    environment.conflictRecoveryDirectory = m_env.conflictRecoveryDirectory;
    const auto kept = LongSessionRecordArchive::keepOutsideVersion(request, environment);
    if (!kept)
        return std::unexpected(kept.error());
    keepEditorWords(content, journalKey);
    const Refusal refusal { CanonicalPath::standardized(sessionDirectory),
        Error(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite), kept->copy };
    std::lock_guard guard(m_lock);
    m_toldRefusals.insert_or_assign(journalKey, refusal);
    if (auto journal = read(journalKey); journal && journal->refusal != refusal) {
        journal->refusal = refusal;
        (void)write(*journal, journalKey);
    }
    return kept->copy;
}

void LongRecordSubmitter::resumePendingSubmissions()
{
    {
        std::lock_guard guard(m_resumeScanLock);
        if (m_resumeScanScheduled) {
            m_resumeScanRequested = true;
            return;
        }
        m_resumeScanScheduled = true;
        m_resumeScanRequested = false;
    }
    if (!m_resumeQueue.post([this] { runScan(); })) {
        std::lock_guard guard(m_resumeScanLock);
        m_resumeScanScheduled = false;
    }
}

std::optional<QStringList> LongRecordSubmitter::listJournals() const
{
    if (m_env.pendingEntries)
        return m_env.pendingEntries(m_env.directory);
    const QDir folder(m_env.directory);
    if (!folder.exists())
        return std::nullopt;
    return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

void LongRecordSubmitter::runScan()
{
    for (;;) {
        (void)retryFailedCheckpoints();
        if (const std::optional<QStringList> names = listJournals()) {
            for (const QString& name : *names) {
                if (isJournalName(name))
                    resume(name.chopped(5));
            }
        }
        std::lock_guard guard(m_resumeScanLock);
        if (!m_resumeScanRequested) {
            m_resumeScanScheduled = false;
            return;
        }
        m_resumeScanRequested = false;
    }
}

void LongRecordSubmitter::flushWritesForQuit()
{
    // A leave handed over just before the quit is journaled first.
    m_handOffs.drain();
    m_resumeQueue.sync([this] { flushBody(); });
}

void LongRecordSubmitter::flushBody()
{
    (void)retryFailedCheckpoints();
    const std::optional<QStringList> names = listJournals();
    if (!names)
        return;
    for (const QString& name : *names) {
        if (!isJournalName(name))
            continue;
        const QString journalKey = name.chopped(5);
        {
            std::lock_guard guard(m_lock);
            if (m_running.contains(journalKey) || m_heldEditors.contains(journalKey))
                continue;
            const auto journal = read(journalKey);
            if (!journal || journal->deletionToken || journal->draft || !journal->pending
                || journal->pending->content.context.shared)
                continue;
            m_running.insert(journalKey);
        }
        drain(journalKey);
    }
}

void LongRecordSubmitter::holdEditor(const QString& sessionDirectory)
{
    const QString journalKey = key(sessionDirectory);
    std::lock_guard guard(m_lock);
    m_heldEditors.insert(journalKey);
}

void LongRecordSubmitter::waitUntilIdle()
{
    for (;;) {
        m_handOffs.drain();
        m_resumeQueue.drain();
        m_drains.drain();
        bool scanning = false;
        {
            std::lock_guard guard(m_resumeScanLock);
            scanning = m_resumeScanScheduled;
        }
        bool running = false;
        {
            std::lock_guard guard(m_lock);
            running = !m_running.empty();
        }
        if (!scanning && !running)
            return;
    }
}

} // namespace velmora
