// The endings of a new import's set-up: cancelled or failed, with the
// removal of the folder it created when nothing is kept.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace velmora {

namespace {

const QString kFailedStatus = QStringLiteral("failed");

} // namespace

// ---- The endings of the set-up ----

void LongSessionFileImport::finishCancelledFilePreparation(const LongSessionTranscriptStore& store)
{
    const AppLanguage lang = appLanguage();
    m_binding.sessionStoreLetGo();
    Q_EMIT fileSessionDropped();
    // Nothing was recognised yet, so nothing of the new session is kept.
    (void)removeNewFileSessionDirectory(store.directory());
    const QString cancelled = LongSessionL10n::fileImportCancelled(lang);
    m_binding.errorReported(cancelled);
    m_state.preparationCancelled(cancelled);
    if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::filePreparationCancelled)) {
        // The step is taken from every phase. Were it refused, the run still
        // gives up its engines and partial text.
    }
    finishFileSessionCleanup();
}

void LongSessionFileImport::failFilePreparation(
    const LongSessionTranscriptStore& store, const QString& message, std::optional<double> duration)
{
    if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::filePreparationFailed)) {
        // The preparation has failed whatever the phase shows: its error
        // line stands, its folder goes (or is closed as failed) and the run
        // gives up its engines.
    }
    m_binding.errorReported(message);
    // No import runs any more; the error says why.
    m_state.preparationFailed();
    // The session recognised nothing: its folder goes, or is closed as failed
    // when it cannot.
    if (!removeNewFileSessionDirectory(store.directory()))
        (void)store.markTerminal(m_clock.wallNow(), duration, 0, kFailedStatus);
    finishFileSessionCleanup();
}

bool LongSessionFileImport::removeNewFileSessionDirectory(const QString& directory)
{
    if (!m_newlyCreatedFileCleanup
        || CanonicalPath::resolved(directory) != CanonicalPath::resolved(m_newlyCreatedFileCleanup->url))
        return false;
    // A record written for the session keeps it.
    {
        QFile archive(QDir(directory).filePath(QStringLiteral("record-archive.json")));
        if (archive.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(archive.readAll()).isObject())
            return false;
    }
    // Loading finishes an interrupted write; the gate then removes only a
    // folder whose transcripts are blank and whose manifest counts nothing.
    (void)LongSessionTranscriptStore(directory, m_storeEnvironment).load();
    if (!ExecuteSafetyGate::removeClaimedWorkDirectory(*m_newlyCreatedFileCleanup, m_storeEnvironment.files))
        return false;
    m_newlyCreatedFileCleanup.reset();
    // Nothing stays bound to the folder that went.
    if (m_binding.transcriptStore()
        && QDir::cleanPath(m_binding.transcriptStore()->directory()) == QDir::cleanPath(directory))
        m_binding.sessionStoreLetGo();
    if (m_sessionModel.activeSessionDirectory()
        && QDir::cleanPath(*m_sessionModel.activeSessionDirectory()) == QDir::cleanPath(directory)) {
        m_binding.fileSessionLetGo();
    }
    (void)m_historyPaging.reloadAsked();
    return true;
}

} // namespace velmora
