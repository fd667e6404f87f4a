// Making a manual note the user types into: a new folder claimed for it, its
// manifest, and the bound session's state set to it (the screen that shows
// it is in LongSessionManualNotesScreen.cpp). Its silent removal when it was
// left empty is in LongSessionManualNotes.cpp.

#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionManualNotes.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessionsContext.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionNewLiveDirectory.h"
#include "VelmoraTrovik/longsession/LongSessionNewSessionStore.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;

} // namespace

bool LongSessionManualNotes::canCreateManualNote() const
{
    return !m_sessionModel.isLiveActive() && !m_context.hasLiveCaptureResources() && !m_binding.continuation()
        && !m_context.hasPendingFileTranscription() && !m_sessionModel.isOpeningHistoricalSession()
        && !m_sessionModel.insightGenerationInFlight() && !m_context.hasFolderInsightBatch()
        && m_sessionModel.structurePhase() != StructureUIPhase::running;
}

bool LongSessionManualNotes::createManualNote(const std::optional<QString>& folderName)
{
    const LongSessionSessionModel::ChangeBatch screenChange(m_sessionModel);
    if (!canCreateManualNote())
        return false;
    const AppLanguage lang = appLanguage();
    const Store store = m_newSessionStore->make(m_sessionModel.historyBaseDirectory());

    // Until the note is written, a failure takes back the folder it claimed;
    // a folder the gate does not recognise as made here stays.
    std::optional<ExecuteSafetyGate::WorkDirectory> claim;
    const auto fail = [this, lang, &claim] {
        if (claim && !ExecuteSafetyGate::removeClaimedWorkDirectory(*claim, m_storeEnvironment.files))
            TROVLOG_ERROR(
                Trovlog::session(), "Manual note: preserved changed or unfamiliar initialization files");
        m_sessionModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(QString()));
        return false;
    };
    if (longsession_store::itemExists(store.directory()))
        return fail();
    if (!longsession_store::makePrivateDirectories(store.directory()))
        return fail();
    auto claimed = ExecuteSafetyGate::claimWorkDirectory(store.directory(),
        ExecuteSafetyGate::WorkDirectoryPurpose::emptyManualNote,
        QFileInfo(QDir::cleanPath(store.directory())).path(), m_storeEnvironment.files);
    if (!claimed)
        return fail();
    claim = *claimed;

    const QString recordFolder = folderName
        ? *folderName
        : LongSessionRecordArchive::normalizedConfiguredFolderName(
              LongSessionSettings(m_settings.defaults()).recordFolderNameStorage())
              .value_or(QString());
    const auto note = writeNoteRecord(store, m_clock.wallNow(), recordFolder, LongSessionL10n::newNoteTitle(lang));
    if (!note)
        return fail();

    // The note is bound; its own discard claims the folder again when needed.
    m_binding.renewGeneration();
    m_engines.forgetPartialRequest();
    m_cancelHistoricalSessionOpen();
    m_sessionModel.resetTranscript();
    m_revisionState.startOver();
    m_newLiveDirectory.forget();
    m_binding.bind(store);

    showNewNote(store, *note, lang);
    return true;
}

} // namespace velmora
