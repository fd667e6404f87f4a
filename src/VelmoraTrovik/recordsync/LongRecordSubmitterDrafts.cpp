/*
 * Keeps the editor's unsaved text in the session's journal until it is saved, recovered or written
 * elsewhere. checkpointDraft puts the text into m_uncheckpointedDrafts first and takes it out once
 * the journal holds it; retryFailedCheckpoints tries what is left there again, and recoveredDraft
 * prefers it to the journal. A draft is tied to the file identity of its session directory, so it
 * is not given to another directory at the same path. Checkpoints and recoveries hold the session
 * in m_queue, and releaseSavedDraft ends that hold. Both in-memory maps are used under m_lock.
 */
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"

#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <vector>

namespace velmora {

Result<LongRecordSubmitter::Draft> LongRecordSubmitter::checkpointDraft(const QString& text,
    const QString& baseline, const QString& sessionDirectory, const std::optional<Context>& context,
    const std::optional<LongSessionRecordArchive::EditingBaseline>& editingBaseline)
{
    const std::optional<QString> identity = fileIdentity(sessionDirectory);
    if (!identity)
        return std::unexpected(Error(SubmissionError::missingSession));
    const QString journalKey = key(sessionDirectory);
    std::lock_guard guard(m_lock);
    auto journal = m_journals.read(journalKey);
    // A session under deletion is refused before anything is kept. A journal that did not read
    // passes this test, and its error is returned only after the text is in memory.
    if (journal && journal->deletionToken)
        return std::unexpected(Error(SubmissionError::missingSession));

    // Kept in memory first, so that a failed read or write loses nothing.
    Draft kept { *identity, 1, text, baseline, context, editingBaseline };
    // The new text and baseline replace the kept ones, but a context and an editing baseline kept
    // earlier win, so repeated failures do not lose the state that the editing started from. The
    // generation counts on: three checkpoints in a row whose journal does not read are kept as 1,
    // 2 and 3.
    if (const auto previous = m_uncheckpointedDrafts.find(journalKey); previous != m_uncheckpointedDrafts.end()) {
        kept.generation = previous->second.generation + 1;
        if (previous->second.context)
            kept.context = previous->second.context;
        if (previous->second.editingBaseline)
            kept.editingBaseline = previous->second.editingBaseline;
    }
    m_uncheckpointedDrafts[journalKey] = kept;
    m_uncheckpointedDirectories[journalKey] = sessionDirectory;
    if (!journal)
        return std::unexpected(journal.error());

    // The hold makes hasActiveEditorOrDraft true, so automatic hand-offs leave the session alone
    // while its text is being edited.
    m_queue.hold(journalKey);
    // The journal already has this very text for this baseline and session: the copy in memory is
    // dropped, and neither the generation nor the journal changes.
    if (journal->draft && journal->draft->text == text && journal->draft->baseline == baseline
        && journal->draft->sessionIdentity == *identity) {
        m_uncheckpointedDrafts.erase(journalKey);
        m_uncheckpointedDirectories.erase(journalKey);
        return *journal->draft;
    }
    // From here the journal's own counter numbers the draft. With the journal at 7, a changed text
    // makes both the journal and its draft 8.
    ++journal->generation;
    Draft stored { *identity, journal->generation, text, baseline, context, editingBaseline };
    // As above for the copy in memory, the context and editing baseline of the journaled draft win
    // over those passed in.
    if (journal->draft) {
        if (journal->draft->context)
            stored.context = journal->draft->context;
        if (journal->draft->editingBaseline)
            stored.editingBaseline = journal->draft->editingBaseline;
    }
    journal->draft = stored;
    // The copy in memory takes the journal's numbering before the write. If the write fails, the
    // next retry starts from exactly this draft.
    m_uncheckpointedDrafts[journalKey] = stored;
    if (auto written = m_journals.write(*journal, journalKey); !written)
        return std::unexpected(written.error());
    // Dropped only after the write succeeded; until then this may be the only copy of the text.
    m_uncheckpointedDrafts.erase(journalKey);
    m_uncheckpointedDirectories.erase(journalKey);
    return stored;
}

namespace {

// The checkpoint as a job of the hand-off queue, after the checkpoints that
// failed before are tried again.
auto queuedCheckpoint(LongRecordSubmitter& submitter, QString text, QString baseline,
    QString sessionDirectory, std::optional<LongRecordSubmitter::Context> context,
    std::optional<LongSessionRecordArchive::EditingBaseline> editingBaseline)
{
    // The job owns the texts, as it may run after the caller has returned, but refers to the
    // submitter, which has to outlive it. The result of the retry is ignored: an old failure,
    // perhaps of another session, must not keep this checkpoint from being tried.
    return [&submitter, text = std::move(text), baseline = std::move(baseline),
               sessionDirectory = std::move(sessionDirectory), context = std::move(context),
               editingBaseline = std::move(editingBaseline)] {
        (void)submitter.retryFailedCheckpoints();
        return submitter.checkpointDraft(text, baseline, sessionDirectory, context, editingBaseline);
    };
}

} // namespace

QCoro::Task<Result<LongRecordSubmitter::Draft>> LongRecordSubmitter::checkpointDraftAsync(QString text,
    QString baseline, QString sessionDirectory, std::optional<Context> context,
    std::optional<LongSessionRecordArchive::EditingBaseline> editingBaseline)
{
    auto work = queuedCheckpoint(*this, std::move(text), std::move(baseline), std::move(sessionDirectory),
        std::move(context), std::move(editingBaseline));
    co_return co_await m_handOffs.run(std::move(work));
}

Result<LongRecordSubmitter::Draft> LongRecordSubmitter::checkpointDraftQueued(QString text, QString baseline,
    QString sessionDirectory, std::optional<Context> context,
    std::optional<LongSessionRecordArchive::EditingBaseline> editingBaseline)
{
    // The same job as the async form, so earlier failures are retried here too, but the caller
    // gets the result directly instead of a task.
    return m_handOffs.sync(queuedCheckpoint(*this, std::move(text), std::move(baseline),
        std::move(sessionDirectory), std::move(context), std::move(editingBaseline)));
}

QCoro::Task<std::optional<QString>> LongRecordSubmitter::fileIdentityAsync(QString path)
{
    auto read = [path = std::move(path)] { return fileIdentity(path); };
    co_return co_await m_handOffs.run(std::move(read));
}

bool LongRecordSubmitter::retryFailedCheckpoints()
{
    std::lock_guard guard(m_lock);
    // The loop runs over a copy, because each success erases its entry from the map.
    const std::vector<std::pair<QString, Draft>> entries(m_uncheckpointedDrafts.begin(), m_uncheckpointedDrafts.end());
    for (const auto& [journalKey, kept] : entries) {
        const auto directory = m_uncheckpointedDirectories.find(journalKey);
        if (directory == m_uncheckpointedDirectories.end())
            continue;
        // A directory that is gone or was replaced no longer has the kept identity. Its text stays
        // in memory and is not written into the journal of whatever now lies at that path.
        if (fileIdentity(directory->second) != kept.sessionIdentity)
            continue;
        auto journal = m_journals.read(journalKey);
        if (!journal || journal->deletionToken)
            continue;
        // The number moves past the journal's and does not fall below the kept one. A journal at 4
        // with a kept draft at 9 gives 9; a journal at 9 with a kept draft at 4 gives 10.
        journal->generation = std::max(journal->generation + 1, kept.generation);
        Draft draft = kept;
        draft.generation = journal->generation;
        journal->draft = draft;
        // A failed write leaves the entry in both maps for the next retry.
        if (!m_journals.write(*journal, journalKey))
            continue;
        m_uncheckpointedDrafts.erase(journalKey);
        m_uncheckpointedDirectories.erase(journalKey);
    }
    // True only when no text is left that exists in memory alone; entries skipped above still
    // count as left.
    return m_uncheckpointedDrafts.empty();
}

bool LongRecordSubmitter::hasJournaledDraft(const QString& journalDirectory, const QString& sessionDirectory)
{
    return journaledDraftText(journalDirectory, sessionDirectory).has_value();
}

std::optional<QString> LongRecordSubmitter::journaledDraftText(
    const QString& journalDirectory, const QString& sessionDirectory)
{
    // Reads straight from the given folder, without the lock and without looking at
    // m_uncheckpointedDrafts, so a draft that exists only in memory is not seen here.
    const auto journal = LongRecordJournals::readIn(journalDirectory, key(sessionDirectory));
    // Blank text counts as no draft, and so does a draft whose session directory now has another
    // identity.
    if (!journal || journal->deletionToken || !journal->draft || TextTrimming::isBlank(journal->draft->text)
        || fileIdentity(sessionDirectory) != journal->draft->sessionIdentity)
        return std::nullopt;
    return journal->draft->text;
}

Result<std::optional<LongRecordSubmitter::Draft>> LongRecordSubmitter::recoveredDraft(
    const QString& sessionDirectory)
{
    const QString journalKey = key(sessionDirectory);
    std::lock_guard guard(m_lock);
    // A session under deletion offers no draft, even if one is still kept in memory.
    if (const auto journal = m_journals.read(journalKey); journal && journal->deletionToken)
        return std::optional<Draft>();
    // The copy in memory comes first: it is there because it did not reach the journal, so the
    // journal's draft may be older.
    if (const auto kept = m_uncheckpointedDrafts.find(journalKey); kept != m_uncheckpointedDrafts.end()) {
        if (fileIdentity(sessionDirectory) != kept->second.sessionIdentity)
            return std::unexpected(Error(SubmissionError::missingSession));
        m_queue.hold(journalKey);
        return std::optional<Draft>(kept->second);
    }
    const auto journal = m_journals.read(journalKey);
    if (!journal)
        return std::unexpected(journal.error());
    if (journal->deletionToken || !journal->draft)
        return std::optional<Draft>();
    // An error and not an empty result, so the caller can tell a draft that no longer fits its
    // session from no draft at all.
    if (fileIdentity(sessionDirectory) != journal->draft->sessionIdentity)
        return std::unexpected(Error(SubmissionError::missingSession));
    m_queue.hold(journalKey);
    return journal->draft;
}

Result<void> LongRecordSubmitter::releaseSavedDraft(const QString& sessionDirectory, const QString& text)
{
    const QString journalKey = key(sessionDirectory);
    {
        std::lock_guard guard(m_lock);
        // Text still waiting in memory may differ from what was saved, so the draft is not
        // released and the hold stays.
        if (m_uncheckpointedDrafts.contains(journalKey))
            return std::unexpected(Error(SubmissionError::sourceChanged));
        auto journal = m_journals.read(journalKey);
        if (!journal)
            return std::unexpected(journal.error());
        if (journal->deletionToken)
            return std::unexpected(Error(SubmissionError::missingSession));
        if (journal->draft) {
            // The match must be exact. Words typed after the save make the journaled draft differ
            // from the saved text, and clearing it would lose them.
            if (fileIdentity(sessionDirectory) != journal->draft->sessionIdentity || journal->draft->text != text)
                return std::unexpected(Error(SubmissionError::sourceChanged));
            journal->draft.reset();
            if (auto written = m_journals.write(*journal, journalKey); !written)
                return written;
        }
        // Reached only when the journal has no draft left, so a failed write above keeps the hold.
        m_queue.release(journalKey);
    }
    // Called after the lock's scope has ended and the hold is gone, so the submission put off
    // during editing can go on.
    m_queue.resume(journalKey);
    return {};
}

bool LongRecordSubmitter::hasActiveEditorOrDraft(const QString& sessionDirectory)
{
    const QString journalKey = key(sessionDirectory);
    std::lock_guard guard(m_lock);
    if (m_queue.holds(journalKey) || m_uncheckpointedDrafts.contains(journalKey))
        return true;
    const auto journal = m_journals.read(journalKey);
    // A journal that does not read counts as having no draft here; the hold and the copy in memory
    // were asked first.
    return journal && journal->draft.has_value();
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
    // Without a place where the editor's words were kept aside, the call ends before any content
    // is made.
    const std::optional<QString> keptIn = m_publication.editorWordsKeptAside(journalKey);
    if (!keptIn)
        return std::unexpected(Error(SubmissionError::sourceChanged));
    // The record is made afresh from the session for its identity, context and hash, and its text
    // is then replaced by the editor's words. sessionContent is called directly, so nothing is
    // queued and the draft checks of enqueueSession do not apply.
    auto made = sessionContent(CanonicalPath::standardized(sessionDirectory),
        { .sessionDirectory = sessionDirectory,
            .boundary = Boundary::leaveDocument,
            .language = language,
            .preferredLanguages = preferredLanguages },
        std::nullopt);
    if (!made)
        return std::unexpected(made.error());
    // What is an ordinary empty result for a hand-off is an error here, because the words have no
    // record to go with.
    if (!*made)
        return std::unexpected(Error(SubmissionError::sourceChanged));
    Content content = **std::move(made);
    content.rawText = words;
    return m_publication.keepRefusedWords(std::move(content), *keptIn, journalKey);
}

QCoro::Task<Result<QString>> LongRecordSubmitter::saveWordsAsNewRecordAsync(QString sessionDirectory,
    QString title, QString words, LongSessionRecordLanguage language, QStringList preferredLanguages)
{
    auto work = [this, sessionDirectory = std::move(sessionDirectory), title = std::move(title),
                    words = std::move(words), language, preferredLanguages = std::move(preferredLanguages)] {
        return saveWordsAsNewRecord(sessionDirectory, title, words, language, preferredLanguages);
    };
    co_return co_await m_handOffs.run(std::move(work));
}

Result<QString> LongRecordSubmitter::saveWordsAsNewRecord(const QString& sessionDirectory,
    const QString& title, const QString& words, LongSessionRecordLanguage language,
    const QStringList& preferredLanguages)
{
    const QString directory = CanonicalPath::standardized(sessionDirectory);
    const LongSessionTranscriptStore source(directory, m_env.records.store);
    // The source session is only read, for the record folder that the new one shares.
    const auto manifest = source.readManifest();
    if (!manifest)
        return std::unexpected(manifest.error());
    // A folder of its own beside the session's, named by a new identity, as
    // every session's is; its record goes into the same record folder.
    const QString copyDirectory
        = QDir(QFileInfo(directory).path()).filePath(UuidText::format(QUuid::createUuid()));
    if (auto made = longsession_store::makePrivateDirectories(copyDirectory); !made)
        return std::unexpected(Error(made.error()));
    const LongSessionTranscriptStore copy(copyDirectory, m_env.records.store);
    const QDateTime now = m_env.records.store.clock.wallNow();
    // The note is created and its words are committed before the hand-off, as enqueueSession makes
    // the record from what the new store holds. Both steps carry the same time.
    if (auto created = copy.createManualNote(now, manifest->recordFolderName, title); !created)
        return std::unexpected(created.error());
    if (auto committed = copy.commitEditedRaw(words, now, false); !committed)
        return std::unexpected(committed.error());
    // Only an error fails the call. An empty result still returns the new folder, since the words
    // are already committed there.
    if (auto queued = enqueueSession({ .sessionDirectory = copyDirectory,
            .boundary = Boundary::sourceFinalized,
            .language = language,
            .preferredLanguages = preferredLanguages });
        !queued)
        return std::unexpected(queued.error());
    return copyDirectory;
}

} // namespace velmora
