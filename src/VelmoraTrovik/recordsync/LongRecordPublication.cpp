#include "VelmoraTrovik/recordsync/LongRecordPublication.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitterFiles.h"

#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordExternalEdits.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace velmora {

// The publication of a candidate through the record archive, and the
// editor's words a record file turned down: kept to open on again, or kept
// as a copy beside the file's version.

namespace {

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

} // namespace

namespace LongRecordSubmitterFiles {

std::optional<QString> recordDigest(const QString& sessionDirectory)
{
    const std::optional<QString> text = recordText(sessionDirectory);
    if (!text)
        return std::nullopt;
    return LongSessionStableSHA256::hexDigest(*text);
}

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

} // namespace LongRecordSubmitterFiles

using LongRecordSubmitterFiles::recoveryCopy;

namespace {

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

// The application's rendering of the record of `request` with `transcript`
// as its transcript; none when it does not read back as a record.
std::optional<LongSessionRecordDocument::Document> appDocumentWith(
    const LongSessionRecordArchive::ArchiveRequest& request, const QUuid& sessionID,
    const QString& transcript)
{
    return LongSessionRecordArchive::appDocument(UuidText::format(sessionID), request.title, request.overview,
        request.insights, request.structuredText, transcript, request.language);
}

// Whether the session's record file, as last written or verified, holds
// `transcript` (as the application renders it into the record of `request`).
bool fileHoldsTheTranscript(const LongSessionRecordArchive::ArchiveRequest& request, const QUuid& sessionID,
    const QString& transcript)
{
    const auto state = LongSessionRecordArchive::loadState(request.sessionDirectory);
    const auto app = appDocumentWith(request, sessionID, transcript);
    return state && state->sectionSHA256 && app && state->sectionSHA256->raw == app->sectionHashes().raw;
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

// The lines of a transcript, line ends aside and each trimmed; blank ones
// left out.
QStringList transcriptLines(QString text)
{
    text.remove(u'\r');
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        if (QString trimmed = line.trimmed(); !trimmed.isEmpty())
            lines.append(std::move(trimmed));
    }
    return lines;
}

// Whether `words` keep what the file's side did to `base` on its way to
// `file`: every line it added or changed stands in them (a line of their
// own or inside one of the person's), in any order and with the person's
// lines between, and no line it took out stands in them as it was. A file
// that did nothing to the transcript is no merge.
bool holdsFileSide(const QString& words, const QString& base, const QString& file)
{
    QStringList takenOut = transcriptLines(base);
    QStringList added;
    for (const QString& line : transcriptLines(file)) {
        if (!takenOut.removeOne(line))
            added.append(line);
    }
    if (added.isEmpty() && takenOut.isEmpty())
        return false;
    const QStringList wordLines = transcriptLines(words);
    const QString held = wordLines.join(u'\n');
    return std::all_of(added.begin(), added.end(), [&](const QString& line) { return held.contains(line); })
        && std::none_of(
            takenOut.begin(), takenOut.end(), [&](const QString& line) { return wordLines.contains(line); });
}

Result<void> refuse(LongRecordSubmission::SubmissionError error)
{
    return std::unexpected(Error(error));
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

// The transcript the refused words were begun from, as kept beside them
// when the file turned them down; none when it was not known then.
std::optional<QString> refusedWordsBase(const std::optional<QString>& keptIn, const QUuid& sessionID)
{
    const std::optional<QString> copy = recoveryCopy(keptIn.value_or(QString()), QStringLiteral("base"));
    if (!copy)
        return std::nullopt;
    const auto document = LongSessionRecordDocument::parse(*copy, UuidText::format(sessionID));
    if (!document)
        return std::nullopt;
    return document->semantic.rawText;
}

// The record archive's request for the content, concurrent edits refused.
LongSessionRecordArchive::ArchiveRequest archiveRequest(const LongRecordSubmission::Content& content)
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

// The words the editor offers again after a file turned them down: the
// content's, or, when the content is made from the record's version of the
// transcript (the file holds it), the words in the session's own files.
QString offeredWords(
    const LongSessionRecordArchive::ArchiveRequest& request, const LongRecordSubmission::Content& content)
{
    if (fileHoldsTheTranscript(request, content.sessionID, content.rawText)) {
        if (Result<QString> stored = LongSessionTranscriptStore::readPreferredRaw(content.sessionDirectory))
            return *std::move(stored);
    }
    return content.rawText;
}

// Words that keep what another program did to the transcript since their
// baseline (`base`, when it is known: every line it added or changed, put
// anywhere among the person's; else its whole transcript, unbroken) are the
// person's own merge of the two: the baseline that weighs their transcript
// against the file's; none when the words are no such merge.
std::optional<LongSessionRecordArchive::EditingBaseline> personsMerge(const std::optional<RecordFileNow>& file,
    const LongSessionRecordArchive::EditingBaseline& baseline, const std::optional<QString>& base,
    const QString& words)
{
    const bool merges = file && baseline.external && baseline.app && file->document.semantic.rawText
        && file->document.sectionHashes().raw != baseline.external->raw
        && (base ? holdsFileSide(words, *base, *file->document.semantic.rawText)
                 : holdsTranscript(words, *file->document.semantic.rawText));
    if (!merges)
        return std::nullopt;
    LongSessionRecordArchive::EditingBaseline merged = baseline;
    merged.contentHash = file->digest;
    merged.external->raw = file->document.sectionHashes().raw;
    return merged;
}

// Whether the file holds another title or transcript than the record of
// `request` with `words` as its transcript.
bool holdsOtherThanWords(const RecordFileNow& file, const LongSessionRecordArchive::ArchiveRequest& request,
    const QUuid& sessionID, const QString& words)
{
    const auto app = appDocumentWith(request, sessionID, words);
    return app
        && (app->sectionHashes().raw != file.document.sectionHashes().raw
            || app->sectionHashes().title != file.document.sectionHashes().title);
}

} // namespace

LongRecordPublication::LongRecordPublication(OrderedMutex& lock, LongRecordJournals& journals,
    const LongRecordBackfill& backfill, const LongSessionRecordArchive::FolderOperationEnvironment& records,
    Environment environment)
    : m_lock(lock)
    , m_journals(journals)
    , m_backfill(backfill)
    , m_records(records)
    , m_env(std::move(environment))
{
}

Result<void> LongRecordPublication::requireCurrent(const Candidate& candidate, const QString& journalKey)
{
    std::lock_guard guard(m_lock);
    const auto journal = m_journals.read(journalKey);
    if (!journal)
        return std::unexpected(journal.error());
    if (!journal->pending || journal->pending->id != candidate.id || journal->deletionToken || journal->draft
        || m_env.editorHolds(journalKey))
        return std::unexpected(Error(LongRecordSubmission::SubmissionError::sourceChanged));
    return {};
}

Result<bool> LongRecordPublication::publish(const Candidate& candidate, const QString& journalKey)
{
    const Content& content = candidate.content;
    using ArchiveError = LongSessionRecordArchive::ArchiveError;
    if (auto current = requireCurrent(candidate, journalKey); !current)
        return std::unexpected(current.error());
    if (auto valid = validate(content); !valid) {
        tellRootGone(journalKey, content, valid.error());
        return std::unexpected(valid.error());
    }

    LongSessionRecordArchive::ArchiveRequest request = archiveRequest(content);
    const std::optional<QString> keptIn = editorWordsKeptAside(journalKey);
    request.editMetOutsideSave = keptIn.has_value();
    // What the editor offers: the content, or, for the editor's words the
    // file turned down, those words with their own baseline (the content
    // may be made from the record's version of the transcript; the words
    // are in the session's own files), never again to the very version that
    // turned them down.
    Content offered = content;
    if (request.editMetOutsideSave && content.editingBaseline) {
        offered.rawText = offeredWords(request, content);
        request.rawText = offered.rawText;
        const LongSessionRecordArchive::EditingBaseline& baseline = *content.editingBaseline;
        const std::optional<RecordFileNow> file = recordFileNow(content.sessionDirectory, content.sessionID);
        request.editingBaseRawText = refusedWordsBase(keptIn, content.sessionID);
        if (auto merged = personsMerge(file, baseline, request.editingBaseRawText, offered.rawText)) {
            request.editingBaseline = std::move(merged);
        } else if (file && baseline.contentHash != file->digest
            && turnedDownByFileVersion(journalKey, file->digest, file->text)
            && holdsOtherThanWords(*file, request, content.sessionID, offered.rawText)) {
            // The file that turned the words down is as it was then
            // (however often they were handed over since, a restart
            // included: the recovery copy holds it as it was) and still
            // holds another title or transcript, and the words were not
            // begun from it: nothing is written, and no other copy of the
            // words is kept; they stay the editor's.
            keepWordsTurnedDownAgain(offered, journalKey);
            return false;
        }
    }

    const LongSessionRecordArchive::ArchiveWriteEnvironment environment
        = writeEnvironment(candidate, journalKey);
    const auto written = LongSessionRecordArchive::archive(request, environment);
    if (written)
        return settleWritten(request, content, *written, journalKey);
    const Error& error = written.error();
    // The record file was removed: not made again, and retried. The file
    // system refused the write (no permission, no space left): retried, the
    // record as it was.
    if (error.is(ArchiveError::archivedDocumentMissing) || isFileSystemRefusal(error)) {
        tellRefusal(journalKey, content.sessionDirectory, error);
        return std::unexpected(error);
    }
    if (!error.is(ArchiveError::archivedDocumentModified)) {
        tellRootGone(journalKey, content, error);
        tellWriteFailed(journalKey, content.sessionDirectory, error);
        return std::unexpected(error);
    }
    // Tried again, the refusal would only come back: the outside version
    // stays, and the candidate is done once its rendering is kept.
    return keepOutsideSave(request, environment, offered, journalKey);
}

bool LongRecordPublication::turnedDownByFileVersion(
    const QString& journalKey, const QString& fileDigest, const QString& fileText) const
{
    {
        std::lock_guard guard(m_lock);
        const auto against = m_wordsRefusedBy.find(journalKey);
        if (against != m_wordsRefusedBy.end() && against->second.file == fileDigest)
            return true;
    }
    return recoveryCopy(editorWordsKeptAside(journalKey).value_or(QString()), QStringLiteral("current"))
        == fileText;
}

void LongRecordPublication::keepWordsTurnedDownAgain(const Content& offered, const QString& journalKey)
{
    TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: the file that turned the edit down is unchanged");
    // Words typed on since are turned down as the earlier ones were: the
    // person learns it again where they are.
    bool typedOn = false;
    {
        std::lock_guard guard(m_lock);
        const auto against = m_wordsRefusedBy.find(journalKey);
        typedOn = against == m_wordsRefusedBy.end()
            || against->second.words != LongSessionStableSHA256::hexDigest(offered.rawText);
    }
    keepEditorWords(offered, journalKey);
    if (typedOn)
        tellOutsideEditsMet(offered.sessionDirectory, true);
}

LongSessionRecordArchive::ArchiveWriteEnvironment LongRecordPublication::writeEnvironment(
    const Candidate& candidate, const QString& journalKey)
{
    LongSessionRecordArchive::ArchiveWriteEnvironment environment { m_records,
        Calendar::current(m_records.store.clock) };
    environment.validateContext = [this, &candidate, &journalKey]() -> Result<void> {
        if (auto current = requireCurrent(candidate, journalKey); !current)
            return current;
        return validate(candidate.content);
    };
    environment.hasUnresolvedCloudConflict
        = [this, &content = candidate.content, &drive = m_records.roots.drive](
              const QString& file) -> Result<bool> {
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
    environment.pass = m_backfill.passOf(journalKey);
    return environment;
}

bool LongRecordPublication::settleWritten(const LongSessionRecordArchive::ArchiveRequest& request,
    const Content& content, const LongSessionRecordArchive::ArchiveResult& written, const QString& journalKey)
{
    // Words of the editor that met another program's save before: a write
    // whose file keeps another transcript than the session's did not take
    // them, and they stay the editor's, still said. (The content may be
    // made from the record's version of the transcript; the words are in
    // the session's own files.)
    const std::optional<QString> keptIn = editorWordsKeptAside(journalKey);
    Content words = content;
    const bool editorWords = keptIn && content.editingBaseline;
    if (editorWords) {
        if (Result<QString> stored = LongSessionTranscriptStore::readPreferredRaw(content.sessionDirectory))
            words.rawText = *std::move(stored);
    }
    if (editorWords && !fileHoldsTheTranscript(request, content.sessionID, words.rawText)) {
        keepEditorWords(words, journalKey);
        tellRefusal(journalKey, content.sessionDirectory,
            Error(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite),
            keptIn->isEmpty() ? std::nullopt : keptIn);
        if (written.synchronizedExternalChanges)
            adoptMergedTitle(content.sessionDirectory);
        tellOutsideEditsMet(content.sessionDirectory, true);
        return false;
    }
    tellRefusalEnded(journalKey, content.sessionDirectory);
    if (written.synchronizedExternalChanges) {
        adoptMergedTitle(content.sessionDirectory);
        tellOutsideEditsMet(content.sessionDirectory, false);
    }
    return !written.synchronizedExternalChanges;
}

Result<bool> LongRecordPublication::keepOutsideSave(const LongSessionRecordArchive::ArchiveRequest& request,
    const LongSessionRecordArchive::ArchiveWriteEnvironment& environment, const Content& offered,
    const QString& journalKey)
{
    using ArchiveError = LongSessionRecordArchive::ArchiveError;
    const auto kept = LongSessionRecordArchive::keepOutsideVersion(request, environment);
    if (!kept) {
        tellWriteFailed(journalKey, offered.sessionDirectory, kept.error());
        return std::unexpected(kept.error());
    }
    if (!kept->readsAsRecord) {
        // Nothing to show of the file: the person learns that the record and
        // the session have parted.
        TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: the record file no longer reads as the record; kept");
        tellRefusal(journalKey, offered.sessionDirectory, Error(ArchiveError::archivedDocumentModified));
        return false;
    }
    TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: an edit met an outside save; the file kept it");
    if (offered.editingBaseline) {
        // The editor's words: kept to open on again, and said until a save
        // of them goes through.
        keepEditorWords(offered, journalKey);
        tellRefusal(journalKey, offered.sessionDirectory,
            Error(ArchiveError::archivedDocumentChangedDuringWrite), kept->copy);
    } else {
        tellRefusalEnded(journalKey, offered.sessionDirectory);
    }
    adoptMergedTitle(offered.sessionDirectory);
    tellOutsideEditsMet(offered.sessionDirectory, true);
    return false;
}

void LongRecordPublication::adoptMergedTitle(const QString& sessionDirectory) const
{
    std::lock_guard guard(LongSessionRecordArchive::synchronizationLock());
    if (auto adopted
        = LongSessionRecordArchive::adoptMergedRecordTitle(sessionDirectory, m_records.store);
        !adopted)
        TROVLOG_WARNING(Trovlog::general(), "LongRecordSubmit: the merged title was not taken: %s",
            adopted.error().message(AppLanguage::en));
}

void LongRecordPublication::keepEditorWords(const Content& content, const QString& journalKey)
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
    if (m_env.draftUnjournaled(journalKey))
        return;
    auto journal = m_journals.read(journalKey);
    if (!journal || journal->deletionToken || journal->draft)
        return;
    if (LongRecordSubmission::fileIdentity(content.sessionDirectory) != content.sessionIdentity)
        return;
    ++journal->generation;
    journal->draft = LongRecordSubmission::Draft { content.sessionIdentity, journal->generation, content.rawText, content.rawText,
        content.context, content.editingBaseline };
    if (auto written = m_journals.write(*journal, journalKey); !written)
        TROVLOG_ERROR(Trovlog::general(), "LongRecordSubmit: the words kept aside were not journaled (%s)",
            LongRecordSubmission::safeErrorCategory(written.error()));
}

std::optional<LongRecordSubmission::RefusingFileVersion> LongRecordPublication::refusingFileVersion(
    const QString& sessionDirectory) const
{
    if (!editorWordsKeptAside(LongRecordJournals::key(sessionDirectory)))
        return std::nullopt;
    const std::optional<QUuid> id
        = UuidText::parse(QFileInfo(CanonicalPath::standardized(sessionDirectory)).fileName());
    if (!id)
        return std::nullopt;
    const std::optional<RecordFileNow> file = recordFileNow(sessionDirectory, *id);
    if (!file)
        return std::nullopt;
    return LongRecordSubmission::RefusingFileVersion { file->document.semantic.title,
        file->document.semantic.rawText.value_or(QString()) };
}

Result<QString> LongRecordPublication::keepRefusedWords(
    Content content, const QString& keptIn, const QString& journalKey)
{
    const QString words = content.rawText;
    {
        std::lock_guard guard(m_lock);
        if (auto journal = m_journals.read(journalKey); journal && journal->draft)
            content.editingBaseline = journal->draft->editingBaseline;
    }
    LongSessionRecordArchive::ArchiveRequest request = archiveRequest(content);
    request.editingBaseRawText = refusedWordsBase(keptIn, content.sessionID);
    // The copy made when the file turned the words down holds these words
    // already.
    if (const std::optional<QString> candidate = recoveryCopy(keptIn, QStringLiteral("candidate"))) {
        const auto copied = LongSessionRecordDocument::parse(*candidate, UuidText::format(content.sessionID));
        const auto app = appDocumentWith(request, content.sessionID, words);
        if (copied && app && copied->sectionHashes().raw == app->sectionHashes().raw)
            return keptIn;
    }
    LongSessionRecordArchive::ArchiveWriteEnvironment environment { m_records,
        Calendar::current(m_records.store.clock) };
    environment.conflictRecoveryDirectory = m_env.conflictRecoveryDirectory;
    const auto kept = LongSessionRecordArchive::keepOutsideVersion(request, environment);
    if (!kept)
        return std::unexpected(kept.error());
    keepEditorWords(content, journalKey);
    const Refusal refusal { CanonicalPath::standardized(content.sessionDirectory),
        Error(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite), kept->copy };
    std::lock_guard guard(m_lock);
    m_toldRefusals.insert_or_assign(journalKey, refusal);
    if (auto journal = m_journals.read(journalKey); journal && journal->refusal != refusal) {
        journal->refusal = refusal;
        (void)m_journals.write(*journal, journalKey);
    }
    return kept->copy;
}

bool LongRecordPublication::wordsRefused(const QString& journalKey) const
{
    return m_wordsRefusedBy.contains(journalKey);
}

bool LongRecordPublication::refusesEditorWords(const QString& journalKey) const
{
    const auto told = m_toldRefusals.find(journalKey);
    return told != m_toldRefusals.end() && !told->second.failedWrite
        && told->second.error.is(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite);
}

bool LongRecordPublication::sameWordsToSameFile(
    const QString& journalKey, const QString& sessionDirectory, const std::optional<QString>& storedWords) const
{
    const auto against = m_wordsRefusedBy.find(journalKey);
    return against != m_wordsRefusedBy.end()
        && LongRecordSubmitterFiles::recordDigest(sessionDirectory) == against->second.file
        && storedWords == std::optional(against->second.words);
}

std::optional<LongRecordPublication::Refusal> LongRecordPublication::noteJournaledRefusal(
    const QString& journalKey, const Journal& journal)
{
    if (!journal.refusal || journal.deletionToken || m_toldRefusals.contains(journalKey))
        return std::nullopt;
    m_toldRefusals.insert_or_assign(journalKey, *journal.refusal);
    return journal.refusal;
}

void LongRecordPublication::forget(const QString& journalKey)
{
    m_toldRefusals.erase(journalKey);
    m_wordsRefusedBy.erase(journalKey);
}

void LongRecordPublication::retell(const QString& journalKey, const Refusal& refusal)
{
    // Words a file turned down before a restart are known again as turned
    // down by the file their recovery copy keeps, while the session holds
    // them: handed over as they are, they go nowhere, and stay journaled.
    if (refusal.keptIn
        && refusal.error.is(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite)) {
        const std::optional<QString> file = recoveryCopy(*refusal.keptIn, QStringLiteral("current"));
        const Result<QString> stored = LongSessionTranscriptStore::readPreferredRaw(refusal.sessionDirectory);
        if (file && stored) {
            std::lock_guard guard(m_lock);
            m_wordsRefusedBy.try_emplace(journalKey,
                WordsRefused {
                    LongSessionStableSHA256::hexDigest(*file), LongSessionStableSHA256::hexDigest(*stored) });
        }
    }
    // A refusal journaled before a restart is said again.
    if (m_env.archiveRefused)
        m_env.archiveRefused(refusal.sessionDirectory, refusal.error);
}

void LongRecordPublication::tellRefusal(const QString& journalKey, const QString& sessionDirectory,
    const Error& error, std::optional<QString> keptIn)
{
    const Refusal refusal { CanonicalPath::standardized(sessionDirectory), error, std::move(keptIn) };
    {
        std::lock_guard guard(m_lock);
        const auto told = m_toldRefusals.find(journalKey);
        if (told != m_toldRefusals.end() && told->second == refusal)
            return;
        m_toldRefusals.insert_or_assign(journalKey, refusal);
        // Unjournaled, it is still said until the process ends.
        if (auto journal = m_journals.read(journalKey); journal && journal->refusal != refusal) {
            journal->refusal = refusal;
            (void)m_journals.write(*journal, journalKey);
        }
    }
    if (m_env.archiveRefused)
        m_env.archiveRefused(sessionDirectory, error);
}

void LongRecordPublication::tellRefusalEnded(const QString& journalKey, const QString& sessionDirectory)
{
    {
        std::lock_guard guard(m_lock);
        m_wordsRefusedBy.erase(journalKey);
        bool lasted = m_toldRefusals.erase(journalKey) > 0;
        if (auto journal = m_journals.read(journalKey); journal && journal->refusal) {
            journal->refusal.reset();
            (void)m_journals.write(*journal, journalKey);
            lasted = true;
        }
        if (!lasted)
            return;
    }
    if (m_env.archiveRefusalEnded)
        m_env.archiveRefusalEnded(sessionDirectory);
}

void LongRecordPublication::tellRootGone(const QString& journalKey, const Content& content, const Error& error)
{
    if (error.is(LongRecordSubmission::SubmissionError::scopeChanged) && rootGoneFromItsPath(content))
        tellRefusal(journalKey, content.sessionDirectory,
            Error(FileError::make(FileErrorCode::rootMoved, content.context.root)));
}

void LongRecordPublication::tellWriteFailed(
    const QString& journalKey, const QString& sessionDirectory, const Error& error)
{
    if (error.as<LongRecordSubmission::SubmissionError>() || error.isCancelled())
        return;
    const Refusal refusal { CanonicalPath::standardized(sessionDirectory), error, std::nullopt, true };
    {
        std::lock_guard guard(m_lock);
        const auto told = m_toldRefusals.find(journalKey);
        if (told != m_toldRefusals.end() && (!told->second.failedWrite || told->second == refusal))
            return;
        m_toldRefusals.insert_or_assign(journalKey, refusal);
    }
    if (m_env.archiveRefused)
        m_env.archiveRefused(sessionDirectory, error);
}

void LongRecordPublication::tellOutsideEditsMet(const QString& sessionDirectory, bool editKeptAside) const
{
    if (m_env.outsideEditsMet)
        m_env.outsideEditsMet(sessionDirectory, editKeptAside);
}

std::optional<QString> LongRecordPublication::editorWordsKeptAside(const QString& journalKey) const
{
    std::lock_guard guard(m_lock);
    const auto told = m_toldRefusals.find(journalKey);
    if (told == m_toldRefusals.end() || told->second.failedWrite
        || !told->second.error.is(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite))
        return std::nullopt;
    return told->second.keptIn.value_or(QString());
}

std::optional<LongRecordPublication::Refusal> LongRecordPublication::lastingRefusal(
    const QString& journalKey) const
{
    std::lock_guard guard(m_lock);
    const auto told = m_toldRefusals.find(journalKey);
    if (told == m_toldRefusals.end())
        return std::nullopt;
    return told->second;
}

QList<LongRecordPublication::Refusal> LongRecordPublication::lastingRefusals() const
{
    std::lock_guard guard(m_lock);
    QList<Refusal> refusals;
    for (const auto& [journalKey, refusal] : m_toldRefusals)
        refusals.append(refusal);
    return refusals;
}

Result<void> LongRecordPublication::validate(const Content& content) const
{
    const auto current = Context::capture(m_records.roots);
    if (!current)
        return std::unexpected(current.error());
    const Context& expected = content.context;
    const bool rootIdentityMatches = !expected.rootIdentity || current->rootIdentity == expected.rootIdentity
        || recordFoundAgainAtItsPath(content, *current);
    if (current->root != expected.root || current->shared != expected.shared
        || current->account != expected.account || !rootIdentityMatches)
        return refuse(LongRecordSubmission::SubmissionError::scopeChanged);
    if (current->shared && RecordsSyncConfiguration::identityData(m_records.roots.drive) != current->account)
        return refuse(LongRecordSubmission::SubmissionError::scopeChanged);

    const std::optional<QString> identity = LongRecordSubmission::fileIdentity(content.sessionDirectory);
    if (!identity || *identity != content.sessionIdentity)
        return refuse(LongRecordSubmission::SubmissionError::missingSession);
    QFile manifestFile(QDir(content.sessionDirectory).filePath(LongSessionTranscriptStore::manifestFileName()));
    if (!manifestFile.open(QIODevice::ReadOnly))
        return refuse(LongRecordSubmission::SubmissionError::missingSession);
    const auto manifest = LongSessionTranscriptStore::Manifest::decode(manifestFile.readAll());
    if (!manifest || manifest->sessionID != content.sessionID || manifest->startedAt != content.startedAt
        || manifest->sharedRecordDeletedAt || !LongSessionRecordArchive::isReadyForReadableArchive(*manifest))
        return refuse(LongRecordSubmission::SubmissionError::missingSession);

    // Completes whatever a crash left half done before the transcript is read.
    (void)LongSessionTranscriptStore(content.sessionDirectory, m_records.store).load();
    const std::optional<QString> raw
        = LongRecordSubmitterFiles::readUtf8(LongSessionTranscriptStore::preferredRawURL(content.sessionDirectory));
    if (!raw || raw->trimmed().isEmpty() || LongSessionStableSHA256::hexDigest(*raw) != content.sourceRawHash)
        return refuse(LongRecordSubmission::SubmissionError::sourceChanged);
    return {};
}

bool LongRecordPublication::recordFoundAgainAtItsPath(const Content& content, const Context& current)
{
    // Another folder at the root's path (a copy put back from a backup or
    // a checkout, say) is the same records folder when it holds the
    // session's record where the record was: the record found there takes
    // the content by the merge rules. An empty folder is another library.
    if (!current.rootIdentity || current.root != content.context.root)
        return false;
    const auto state = LongSessionRecordArchive::loadState(content.sessionDirectory);
    if (!state)
        return false;
    const QString record = CanonicalPath::standardized(state->filePath);
    return record.startsWith(current.root + u'/') && QFileInfo(record).isFile();
}

bool LongRecordPublication::rootGoneFromItsPath(const Content& content) const
{
    const auto current = Context::capture(m_records.roots);
    if (!current)
        return false;
    const Context& expected = content.context;
    return expected.rootIdentity && current->root == expected.root && current->shared == expected.shared
        && current->account == expected.account && current->rootIdentity != expected.rootIdentity
        && !recordFoundAgainAtItsPath(content, *current);
}

} // namespace velmora
