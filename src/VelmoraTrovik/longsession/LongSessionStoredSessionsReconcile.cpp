// Keeping the sessions, the history and the session on screen in step with
// their Markdown records: what a pass result changes on screen, and the
// clean-up after the records root was confirmed gone. The passes themselves
// are in LongSessionStoredSessionsRecordPasses.cpp.

#include "VelmoraTrovik/longsession/LongSessionPreparedHistoricalSession.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraTrovik/longsession/LongSessionArchiveHooks.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace velmora {

using LongSessionRecordArchive::RootAvailability;

namespace {

// The session a directory holds, read from its name.
std::optional<QUuid> sessionIDOf(const QString& directory)
{
    return UuidText::parse(QFileInfo(directory).fileName());
}

} // namespace

void LongSessionStoredSessions::applyRecordArchiveReconciliation(
    const LongSessionRecordArchive::ReconcileResult& result, bool forceReloadHistory)
{
    QList<QUuid> changed;
    for (const QList<QUuid>* ids : { &result.externallyUpdatedSessionIDs, &result.relocatedSessionIDs,
             &result.importedSessionIDs, &result.deletedSessionIDs }) {
        for (const QUuid& id : *ids) {
            if (!changed.contains(id))
                changed.push_back(id);
        }
    }

    if (const std::optional<QString>& active = m_sessionModel.activeSessionDirectory()) {
        const std::optional<QUuid> id = sessionIDOf(*active);
        if (id && result.deletedSessionIDs.contains(*id)) {
            QFile file(QDir(*active).filePath(LongSessionTranscriptStore::manifestFileName()));
            if (file.open(QIODevice::ReadOnly)) {
                const auto manifest = LongSessionTranscriptStore::Manifest::decode(file.readAll());
                if (manifest && manifest->sharedRecordDeletedAt) {
                    m_binding.errorReported(LongSessionL10n::sharedRecordDeletedElsewhere());
                    m_binding.statusChanged();
                }
            }
        }
    }

    if (result.relocatedCount <= 0 && !forceReloadHistory)
        applyRecordArchiveUpdates(changed);
    else if (!changed.isEmpty())
        applyRecordArchiveUpdates(changed);
    else
        m_historyPaging.reloadAsked();
}

void LongSessionStoredSessions::applyRecordArchiveUpdates(const QList<QUuid>& sessionIDs)
{
    if (sessionIDs.isEmpty())
        return;
    m_historyPaging.reloadAsked();
    // Work running on the session on screen keeps its document.
    if (m_historyList.showsHistoryList() || m_context.hasLiveCaptureResources()
        || m_sessionModel.insightGenerationInFlight()
        || m_sessionModel.structurePhase() == StructureUIPhase::running)
        return;
    // A record on its way onto the screen owns it: the session it replaces
    // is not shown again over it (that would cancel the open), and the open
    // reads the session's newest state itself.
    if (m_historicalSessionOpenID)
        return;
    const std::optional<QString>& active = m_sessionModel.activeSessionDirectory();
    if (!active)
        return;
    const std::optional<QUuid> id = sessionIDOf(*active);
    if (!id || !sessionIDs.contains(*id))
        return;
    const std::optional<LongSessionTranscriptStore::HistoryItem> item
        = LongSessionTranscriptStore::historyItem(*active, true, true, m_storeEnvironment);
    // Shown again in place: a pass that ran after the person went home
    // never takes them back into the record.
    if (item && beginHistoricalSessionOpen(*item, false, false))
        bindHistoricalSession(
            prepareHistoricalSession(*item, false, m_storeEnvironment, m_postMeetingAnalysis), false);
}

void LongSessionStoredSessions::refreshRecordPresentationIfDisplayed(const QString& sessionDirectory)
{
    if (const std::optional<QUuid> id = sessionIDOf(sessionDirectory))
        applyRecordArchiveUpdates({ *id });
}

QCoro::Task<> LongSessionStoredSessions::confirmRecordsRootDeletion()
{
    const AppLanguage lang = appLanguage();
    auto work = [hooks = &m_archiveHooks, sessionsBase = sessionsBaseDirectory(),
                    running = InFlightWork::begin(m_hookWork)] {
        return hooks->confirmRecordsRootDeletion(sessionsBase);
    };
    QPointer<LongSessionStoredSessions> self(this);
    const Result<LongSessionRecordArchive::BulkDeleteResult> deleted = co_await runBlocking(std::move(work));
    if (!self)
        co_return;
    if (!deleted) {
        m_binding.historyErrorReported(LongSessionMessage::of<&LongSessionL10n::historyCleanupFailed>());
        co_return;
    }
    if (const std::optional<TaskHandle> load = m_sessionModel.history().historyCatalogLoadTask()) {
        co_await load->finished();
        if (!self)
            co_return;
    }
    m_historyPaging.reloadAsked();
    m_binding.recordsRootChecked(deleted->failedCount > 0);
    m_binding.historyErrorReported(deleted->failedCount > 0
            ? std::optional<QString>(
                LongSessionL10n::recordsRootDeletePartialFailure(lang, deleted->failedCount))
            : std::nullopt);
}

} // namespace velmora
