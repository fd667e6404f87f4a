// Sessions that are not a fresh live recording: a manual note the user
// types into. Its silent removal when it was left empty is in
// LongSessionStoredSessionsNoteDiscard.cpp, continuing a finished record in
// LongSessionStoredSessionsContinuation.cpp.

#include "VelmoraTrovik/correction/LongSessionRevisionGlossarySnapshot.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/longsession/LongSessionNewSessionStore.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionMode.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;

} // namespace

// Only tests and reports nothing, so it can be asked at any time. createManualNote asks it again
// itself, and its own refusal then shows no message.
bool LongSessionStoredSessions::canCreateManualNote() const
{
    return !m_viewModel.isLiveActive() && !m_roads.hasLiveCaptureResources() && !m_liveContinuation
        && !m_roads.hasPendingFileTranscription() && !m_viewModel.isOpeningHistoricalSession()
        && !m_viewModel.insightGenerationInFlight() && !m_roads.hasFolderInsightBatch()
        && m_viewModel.structurePhase() != StructureUIPhase::running;
}

// Works in two halves. Everything that can fail, from making the folder to writing the note, comes
// first and leaves the bound session untouched; after that the note replaces it and no step
// returns false.
bool LongSessionStoredSessions::createManualNote(const std::optional<QString>& folderName)
{
    // Lives until the function returns, so it spans the error message set by fail as well as the
    // long run of setters below.
    const LongSessionViewModel::ChangeBatch screenChange(m_viewModel);
    if (!canCreateManualNote())
        return false;
    const AppLanguage lang = appLanguage();
    const Store store = m_newSessionStore->make(m_viewModel.historyBaseDirectory());

    // Until the note is written, a failure takes back the folder it claimed;
    // a folder the gate does not recognise as made here stays.
    std::optional<ExecuteSafetyGate::WorkDirectory> claim;
    // Holds claim by reference and so sees the value set later. While claim is empty no folder is
    // removed, which keeps one that already existed from being deleted; the error message is set
    // in either case.
    const auto fail = [this, lang, &claim] {
        if (claim && !ExecuteSafetyGate::removeClaimedWorkDirectory(*claim, m_storeEnvironment.files))
            TROVLOG_ERROR(
                Trovlog::session(), "Manual note: preserved changed or unfamiliar initialization files");
        m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(QString()));
        return false;
    };
    // Must come before the directories are made, since afterwards an older folder could not be
    // told from the new one.
    if (longsession_store::itemExists(store.directory()))
        return fail();
    if (!longsession_store::makePrivateDirectories(store.directory()))
        return fail();
    // The gate is also given the parent folder. cleanPath drops a trailing slash first: "/a/b/c/"
    // becomes "/a/b/c", whose path is "/a/b"; uncleaned, QFileInfo would answer "/a/b/c" itself.
    auto claimed = ExecuteSafetyGate::claimWorkDirectory(store.directory(),
        ExecuteSafetyGate::WorkDirectoryPurpose::emptyManualNote,
        QFileInfo(QDir::cleanPath(store.directory())).path(), m_storeEnvironment.files);
    if (!claimed)
        return fail();
    // Set before the note is written, so a failed createManualNote can take the folder back.
    claim = *claimed;

    // A name the caller gives is used unchanged, even an empty one. Otherwise the configured name
    // is normalised, and an empty string stands in when that yields nothing.
    const QString recordFolder = folderName
        ? *folderName
        : LongSessionRecordArchive::normalizedConfiguredFolderName(
              LongSessionSettings(m_settings.defaults()).recordFolderNameStorage())
              .value_or(QString());
    const auto manifest = store.createManualNote(m_clock.wallNow(), recordFolder, LongSessionL10n::newNoteTitle(lang));
    if (!manifest)
        return fail();

    // The note is bound; its own discard claims the folder again when needed.
    m_sessionGeneration = QUuid::createUuid();
    m_activePartialRequestID.reset();
    // An open still reading on the writer finds its ID gone when it resumes and drops its result
    // instead of binding over the note.
    cancelHistoricalSessionOpen();
    m_viewModel.resetTranscript();
    m_transcriptRevisionGlossary = LongSessionRevisionGlossarySnapshot::empty();
    m_transcriptRevisionEnabled = false;
    m_preContextualLiveText.clear();
    m_newlyCreatedLiveDirectory.reset();
    m_newlyCreatedLiveCleanup.reset();
    m_transcriptStore = store;

    m_viewModel.setActiveSessionDirectory(store.directory());
    m_viewModel.setSessionBound(true);
    m_viewModel.setManualNote(true);
    m_viewModel.setSessionOrigin(LongSessionSessionOrigin::live);
    // A missing title and one of nothing but whitespace both end up empty here, and the neutral
    // title made from the start time is shown instead.
    const QString title = TextTrimming::trimmedWhitespacesAndNewlines(manifest->displayTitle.value_or(QString()));
    m_viewModel.setSessionTitle(
        title.isEmpty() ? LongSessionL10n::defaultNeutralSessionTitle(lang, manifest->startedAt) : title);
    m_viewModel.announceSessionLeftScreen();
    m_viewModel.setSelectedHistoryItem(std::nullopt);
    m_viewModel.setResumableSessionDirectory(std::nullopt);
    m_viewModel.refreshSourceAudioAvailability();
    m_viewModel.setPendingImportURL(std::nullopt);
    m_viewModel.setPendingImportDisplayName(std::nullopt);
    m_viewModel.setMode(LongSessionMode::live);
    // The mode is live but the phase is completed, so the note is presented as a finished session
    // with no capture running.
    m_viewModel.setPhase(LongSessionPhase::completed);
    // From here to the throughput status, the counters and file progress of the session shown
    // before are cleared, so none of them appears under the note.
    m_viewModel.setElapsedSeconds(0);
    m_viewModel.setCompletedSegmentCount(0);
    m_viewModel.setQueueDepth(0);
    m_viewModel.setSelectedFileName(std::nullopt);
    m_viewModel.setFileImportStatus(QString());
    m_viewModel.setFileProgressDone(0);
    m_viewModel.setFileProgressTotal(0);
    m_viewModel.setThroughputStatus(QString());
    m_viewModel.setErrorMessage(std::nullopt);
    m_viewModel.setInsightPromptPurpose(LongSessionPromptPurpose::personal);
    // Marks the purpose as the user's choice, which is one of the conditions under which
    // beginRawEdit keeps it across an edit.
    m_viewModel.setInsightPromptPurposeSelectedByUser(true);
    // refusesRawEdit turns down every edit while this is false, so without it nothing typed into
    // the note could be saved.
    m_viewModel.setRawEditingAllowed(true);
    m_viewModel.requestNavigation(LongSessionViewModel::Destination::session);
    m_viewModel.requestHistoryList(false);

    // Asked after the note is on disk, so the reloaded catalogue can include it.
    m_viewModel.requestHistoryCatalogLoad(m_viewModel.historyBaseDirectory());
    m_viewModel.refreshStatusDetail(lang);
    return true;
}

} // namespace velmora
