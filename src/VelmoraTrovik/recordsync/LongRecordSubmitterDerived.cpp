/*
 * Turns a session into a candidate record for submission. A finished session, a derived update and
 * the scan of a whole base directory all end in the same enqueueSession, which skips sessions
 * being edited or unchanged, builds the content through sessionContent and passes it on to
 * enqueueStamped. An empty optional means that there was nothing to hand over, an error that the
 * attempt failed. The async forms run the same work through m_handOffs, and the scan drains the
 * publications after each session it queues.
 */
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitterFiles.h"

#include "VelmoraTrovik/sessions/archive/LongSessionFinishedRecord.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora {

Result<std::optional<LongRecordSubmitter::Candidate>> LongRecordSubmitter::enqueueSession(
    const SessionHandOff& handOff)
{
    // Without a folder name from the caller, the one in the user defaults becomes the fallback.
    return enqueueSession(handOff, std::nullopt);
}

QCoro::Task<Result<std::optional<LongRecordSubmitter::Candidate>>> LongRecordSubmitter::enqueueSessionAsync(
    SessionHandOff handOff)
{
    // The job owns its hand-off, so it does not depend on the caller's copy. It holds the
    // submitter by bare pointer, which must stay alive until the job is done.
    auto work = [this, handOff = std::move(handOff)] { return enqueueSession(handOff); };
    co_return co_await m_handOffs.run(std::move(work));
}

Result<std::optional<LongRecordSubmitter::Candidate>> LongRecordSubmitter::enqueueSession(
    const SessionHandOff& handOff, const std::optional<QString>& fallbackConfiguredFolderName)
{
    const QString directory = CanonicalPath::standardized(handOff.sessionDirectory);
    // The raw editor's work wins over the automatic hand-offs: leaving the
    // record hands it over.
    if (handOff.boundary != Boundary::leaveDocument && hasActiveEditorOrDraft(directory))
        return std::optional<Candidate>();

    // Sessions made before the folder was stored with them, whose record
    // lies in no folder, go where new sessions go.
    const std::optional<QString> fallback = fallbackConfiguredFolderName
        ? fallbackConfiguredFolderName
        : LongSessionRecordArchive::normalizedConfiguredFolderName(
            m_env.records.roots.defaults.string(QStringLiteral("longSessionRecordFolderName")));

    // A session unchanged since its content was journaled would only make
    // that content again.
    if (auto unchanged = unchangedHandOff(directory, handOff, fallback))
        return std::move(*unchanged);
    // Taken before the read: a file changed while it is read gives another
    // stamp, and that hand-off is read.
    std::optional<SourceStamp> stamp;
    // A leave and a hand-off whose draft the editor owns get no stamp. When the source files
    // cannot be listed, the hand-off still goes on, only without one.
    if (handOff.boundary != Boundary::leaveDocument && !handOff.editorOwnsDraft) {
        if (auto files = LongRecordSubmission::sourceFiles(directory))
            stamp = SourceStamp { .files = std::move(*files), .fallbackFolderName = fallback };
    }

    auto made = sessionContent(directory, handOff, fallback);
    if (!made)
        return std::unexpected(made.error());
    // A session with no record to make is an ordinary empty result, kept apart from the error
    // above.
    if (!*made)
        return std::optional<Candidate>();
    Content content = **std::move(made);
    // A baseline that comes with any other hand-off is not taken over.
    if (handOff.editorOwnsDraft)
        content.editingBaseline = handOff.editingBaseline;
    // Identity and context are taken from the content just made, as the hand-off may carry no
    // context. The stamp so names the session and scope that the content was made for.
    if (stamp) {
        stamp->sessionIdentity = content.sessionIdentity;
        stamp->language = handOff.language;
        stamp->preferredLanguages = handOff.preferredLanguages;
        stamp->context = content.context;
    }
    return enqueueStamped(content, handOff.boundary, handOff.editorOwnsDraft, handOff.handedDraft, stamp);
}

Result<std::optional<LongRecordSubmitter::Content>> LongRecordSubmitter::sessionContent(
    const QString& directory, const SessionHandOff& handOff, const std::optional<QString>& fallback) const
{
    // The scope is captured only for a session that has a record to make.
    std::optional<Context> context = handOff.context;
    // makeRecordContent asks for the root through this. A context from the hand-off is used as it
    // is; otherwise the first call captures one and later calls reuse it, so the root and the
    // content's context cannot differ.
    const auto recordsRoot = [&]() -> Result<QString> {
        if (!context) {
            auto captured = Context::capture(m_env.records.roots);
            if (!captured)
                return std::unexpected(captured.error());
            context = std::move(*captured);
        }
        return context->root;
    };
    const LongSessionTranscriptStore store(directory, m_env.records.store);
    const auto made = LongSessionRecordArchive::makeRecordContent(store,
        { .language = handOff.language,
            .preferredLanguages = handOff.preferredLanguages,
            .recordsRoot = recordsRoot,
            .fallbackFolderName = fallback },
        m_env.records.roots);
    if (!made)
        return std::unexpected(made.error());
    using Outcome = LongSessionRecordArchive::FinishedRecordOutcome;
    // An unreadable source is a failure that the caller hears of. The three outcomes after it are
    // normal states of a session without a record to make, so they give an empty result and a scan
    // passes over them without logging.
    switch (made->outcome) {
    case Outcome::made:
        break;
    case Outcome::unreadableSource:
        return std::unexpected(Error(SubmissionError::sourceChanged));
    case Outcome::notFinished:
    case Outcome::deletedFromSharedLibrary:
    case Outcome::nothingToExport:
        return std::optional<Content>();
    }
    // Read after the content is made: a session directory that has no identity by now counts as
    // missing, and its content is dropped.
    const std::optional<QString> identity = fileIdentity(directory);
    if (!identity)
        return std::unexpected(Error(SubmissionError::missingSession));

    const LongSessionRecordArchive::FinishedRecord& record = *made->record;
    Content content { record.content };
    content.sessionDirectory = directory;
    content.sessionID = record.sessionID;
    content.sessionIdentity = *identity;
    // Filled by the hand-off or by recordsRoot, so an outcome of made has to mean that the root
    // was asked for.
    content.context = *context;
    content.sourceRawHash = record.sourceRawHash;
    return content;
}

Result<std::optional<LongRecordSubmitter::Candidate>> LongRecordSubmitter::enqueueDerivedUpdate(
    const QString& sessionDirectory, const std::optional<Context>& context,
    const std::optional<QString>& fallbackConfiguredFolderName, AppLanguage language,
    const QStringList& preferredLanguages)
{
    // A given folder name is normalized here. An absent one stays absent, which lets
    // enqueueSession read the user defaults instead.
    return enqueueSession({ .sessionDirectory = sessionDirectory,
                              .boundary = Boundary::derivedCompleted,
                              .language = LongSessionRecordLanguage(language),
                              .preferredLanguages = preferredLanguages,
                              .context = context },
        fallbackConfiguredFolderName
            ? LongSessionRecordArchive::normalizedConfiguredFolderName(*fallbackConfiguredFolderName)
            : std::optional<QString>());
}

QCoro::Task<Result<std::optional<LongRecordSubmitter::Candidate>>>
LongRecordSubmitter::enqueueDerivedUpdateAsync(
    QString sessionDirectory, AppLanguage language, QStringList preferredLanguages)
{
    auto work = [this, sessionDirectory = std::move(sessionDirectory), language,
                    preferredLanguages = std::move(preferredLanguages)] {
        // Neither context nor folder name is passed, so both are looked up when the job runs, not
        // when it is queued.
        return enqueueDerivedUpdate(
            sessionDirectory, std::nullopt, std::nullopt, language, preferredLanguages);
    };
    co_return co_await m_handOffs.run(std::move(work));
}

int LongRecordSubmitter::enqueueUnarchivedDerivedUpdatesIfNeeded(const QString& sessionsBaseDirectory,
    const std::optional<Context>& context, const std::optional<QString>& fallbackConfiguredFolderName,
    AppLanguage language, const QStringList& preferredLanguages, const CancellationToken& cancel)
{
    const QDir base(sessionsBaseDirectory);
    // A missing base directory is an empty scan, not an error.
    if (!base.exists())
        return 0;
    int queued = 0;
    const QFileInfoList entries = base.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Asked before each entry, so a cancel takes effect between two sessions, and those
        // already queued remain in the count returned.
        if (cancel.isCancelled()) {
            TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: unarchived derived sync stopped after %d", queued);
            break;
        }
        // A link is skipped even when it leads to a directory, which keeps the scan to the folders
        // that lie in the base itself.
        if (entry.isSymLink() || !entry.isDir())
            continue;
        QFile manifestFile(QDir(entry.filePath()).filePath(LongSessionTranscriptStore::manifestFileName()));
        // A folder whose manifest cannot be opened or decoded is passed over silently. Only the
        // manifest is needed to rule a session out, before its content is made.
        if (!manifestFile.open(QIODevice::ReadOnly))
            continue;
        const auto manifest = LongSessionTranscriptStore::Manifest::decode(manifestFile.readAll());
        if (!manifest || !LongSessionRecordArchive::hasUnarchivedInsights(entry.filePath(), *manifest))
            continue;
        const auto candidate = enqueueDerivedUpdate(
            entry.filePath(), context, fallbackConfiguredFolderName, language, preferredLanguages);
        // One failing session is logged and does not stop the others.
        if (!candidate) {
            TROVLOG_ERROR(Trovlog::general(), "LongRecordSubmit: unarchived derived sync skipped session=%s error=%s",
                entry.fileName(), safeErrorCategory(candidate.error()));
            continue;
        }
        if (!*candidate)
            continue;
        // Only sessions that gave a candidate count. Of five entries, one a link, one without
        // unarchived insights, one held by the editor and two handed over, the result is 2.
        ++queued;
        // Published before the next session is read, as the backfill's: a
        // quit waits for one record at most.
        m_drains.drain();
    }
    return queued;
}

} // namespace velmora
