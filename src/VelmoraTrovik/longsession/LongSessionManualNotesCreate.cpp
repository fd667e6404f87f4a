// Making a manual note the user types into: a new folder claimed for it and
// its manifest, made by the store's writer, and the bound session's state
// set to it (the screen that shows it is in LongSessionManualNotesScreen.cpp). Its silent removal when it was
// left empty is in LongSessionManualNotes.cpp.

#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"

#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionManualNotes.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionNewLiveDirectory.h"
#include "VelmoraTrovik/longsession/LongSessionNewSessionStore.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessionsContext.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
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

LongSessionManualNotes::MadeNote LongSessionManualNotes::makeNote(const Store& store, const QDateTime& startedAt,
    const QString& recordFolder, const QString& title, GateFileManager& files)
{
    MadeNote made;
    if (longsession_store::itemExists(store.directory()) || !longsession_store::makePrivateDirectories(store.directory()))
        return made;
    auto claimed = ExecuteSafetyGate::claimWorkDirectory(store.directory(),
        ExecuteSafetyGate::WorkDirectoryPurpose::emptyManualNote,
        QFileInfo(QDir::cleanPath(store.directory())).path(), files);
    if (!claimed)
        return made;
    made.note = writeNoteRecord(store, startedAt, recordFolder, title);
    if (made.note) {
        made.claim = *claimed;
        return made;
    }
    // Until the note is written, a failure takes back the folder it claimed;
    // a folder the gate does not recognise as made here stays.
    if (!ExecuteSafetyGate::removeClaimedWorkDirectory(*claimed, files))
        TROVLOG_ERROR(Trovlog::session(), "Manual note: preserved changed or unfamiliar initialization files");
    return made;
}

QCoro::Task<bool> LongSessionManualNotes::createManualNote(std::optional<QString> folderName)
{
    if (!canCreateManualNote())
        co_return false;
    const AppLanguage lang = appLanguage();
    const Store store = m_newSessionStore->make(m_sessionModel.historyBaseDirectory());
    const QString recordFolder = folderName
        ? *folderName
        : LongSessionRecordArchive::normalizedConfiguredFolderName(
              LongSessionSettings(m_settings.defaults()).recordFolderNameStorage())
              .value_or(QString());
    const LifetimeGuard<LongSessionManualNotes> guard(this);
    const QUuid generation = m_binding.boundSessionGeneration();
    auto make = [store, startedAt = m_clock.wallNow(), recordFolder, title = LongSessionL10n::newNoteTitle(lang),
                    files = &m_storeEnvironment.files] {
        return makeNote(store, startedAt, recordFolder, title, *files);
    };
    const MadeNote made = co_await m_storeWriter.run(std::move(make));
    if (!guard)
        co_return false;
    // A live start, an open, a discard or another note that came while the
    // folder was made owns the screen now, and so does an open or a run
    // that shut the gate meanwhile.
    const bool wanted = m_binding.boundSessionGeneration() == generation && canCreateManualNote();
    if (!made.note) {
        if (wanted)
            m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(QString()));
        co_return false;
    }
    if (!wanted) {
        // Nobody else knows of the note made meanwhile and nothing was typed
        // into it: it goes with its claim, so no empty note is left behind
        // in the history.
        auto remove = [claim = *made.claim, files = &m_storeEnvironment.files] {
            return ExecuteSafetyGate::removeClaimedWorkDirectory(claim, *files);
        };
        // The gate writes its own receipt of a refusal.
        (void)co_await m_storeWriter.run(std::move(remove));
        co_return false;
    }

    // The note is bound; its own discard claims the folder again when needed.
    const LongSessionSessionModel::ChangeBatch screenChange(m_sessionModel);
    m_binding.earlierWorkSuperseded();
    m_engines.forgetPartialRequest();
    m_cancelHistoricalSessionOpen();
    m_owners.sessionForgotten();
    m_binding.revisionStartedOver();
    m_binding.newLiveDirectoryForgotten();
    m_binding.sessionStoreChosen(store);

    showNewNote(store, *made.note, lang);
    co_return true;
}

} // namespace velmora
