// The stored-sessions road's making and end, and the history page's
// requests: paging, the folder tabs and the calendar's day, handed to the
// screen state (the chosen row is in LongSessionStoredSessionsOpen.cpp).

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionManualNotes.h"
#include "VelmoraTrovik/longsession/LongSessionNewSessionStore.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

namespace velmora {

// Members are initialised in the order the class declares them, not in the order of this list. The
// manual notes are built from m_sessionModel, m_context, m_storeWriter, m_settings,
// m_storeEnvironment and m_clock, so those must be declared before m_manualNotes. They get
// m_context because the context parameter has been moved from by then. Without a newSessionStore,
// one that makes new folders is used.
LongSessionStoredSessions::LongSessionStoredSessions(LongSessionCoordinatorDependencies& services,
    LongSessionStoredSessionsOwners owners, LongSessionLiveSegments& segments, LongSessionEngines& engines,
    LongSessionStoreWriter& storeWriter, LongSessionStoredSessionsContext context,
    LongSessionArchiveHooks& archiveHooks, std::shared_ptr<LongSessionNewSessionStore> newSessionStore)
    : m_context(std::move(context))
    , m_archiveHooks(archiveHooks)
    , m_sessionModel(services.sessionModel)
    , m_owners(owners.all)
    , m_historyPaging(owners.history)
    , m_transcript(owners.transcript)
    , m_insightsState(owners.insights)
    , m_structure(owners.structure)
    , m_fileImport(owners.fileImport)
    , m_historyList(services.historyList)
    , m_settings(services.settings)
    , m_learnedCorrections(services.learnedCorrections)
    , m_storeEnvironment(services.storeEnvironment)
    , m_clock(services.clock)
    , m_storeWriter(storeWriter)
    , m_historyFolderName(services.operations.historyFolderName)
    , m_postMeetingAnalysis(services.postMeetingAnalysis)
    , m_binding(owners.binding)
    , m_segments(segments)
    , m_engines(engines)
    , m_manualNotes(std::make_unique<LongSessionManualNotes>(m_sessionModel,
          LongSessionManualNotesOwners {
              owners.all, owners.binding, owners.transcript, owners.insights, owners.history, owners.fileImport },
          m_context,
          [this](LongSessionHistoryListOnDiscard historyList) { Q_EMIT sessionDiscarded(historyList); },
          segments, engines, m_storeWriter, m_settings, m_storeEnvironment, m_clock,
          newSessionStore ? std::move(newSessionStore)
                          : LongSessionNewSessionStore::inNewFolders(services.storeEnvironment),
          [this] { cancelHistoricalSessionOpen(); }, [this] { return appLanguage(); }))
{
}

// The wait blocks for at most ten seconds; on timeout the error is logged and teardown goes on.
// The two reading jobs of runHistoricalSessionOpen are counted in m_hookWork too, so an open still
// on the writer is waited for as well.
LongSessionStoredSessions::~LongSessionStoredSessions()
{
    // Cancelled first, so that the wait below is for work already running. Members are destroyed
    // only after this body, so m_hookWork is still valid during the wait.
    cancelRecordArchiveMonitoring();
    // A record-archive pass or a deletion step still running on a worker
    // reads the hooks, which the application frees once the coordinator is
    // gone.
    if (!m_hookWork->waitUntilNone(std::chrono::seconds(10)))
        TROVLOG_ERROR(
            Trovlog::general, "LongSessionCoordinator: archive work still running 10 s after teardown");
}

void LongSessionStoredSessions::requestHistoryCatalogLoad()
{
    (void)m_historyPaging.reloadAsked();
}

QCoro::Task<> LongSessionStoredSessions::loadMoreBrowsingHistory()
{
    // Finishes when the paging's own task does, so a caller can wait for the page, whereas
    // requestHistoryCatalogLoad drops its result. Nothing of this object is used after the wait,
    // so no lifetime guard is needed.
    QCoro::Task<> load = m_historyPaging.nextPageAsked();
    co_await std::move(load);
}

void LongSessionStoredSessions::selectHistoryFolder(const std::optional<QString>& name)
{
    // An empty optional is passed on as it is; what no folder means is left to the paging.
    m_historyPaging.folderChosen(name);
}

void LongSessionStoredSessions::selectHistoryDate(const QDateTime& date)
{
    m_historyPaging.dayPicked(date);
}

} // namespace velmora
