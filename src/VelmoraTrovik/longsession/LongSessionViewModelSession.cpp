// The history catalog the history list shows.

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"

#include <QPointer>

namespace velmora {

bool LongSessionViewModel::waitForHistoryReadsToEnd(std::chrono::milliseconds limit) const
{
    return !m_historyReads || m_historyReads->waitUntilNone(limit);
}

TaskHandle LongSessionViewModel::requestHistoryCatalogLoad(
    const QString& baseDirectory, const LongSessionTranscriptStore::Environment& environment)
{
    m_pendingHistoryCatalogBase = baseDirectory;
    if (m_historyCatalogLoadTask && !m_historyCatalogLoadTask->isFinished())
        return *m_historyCatalogLoadTask;

    const LongSessionTranscriptStore::Environment* env = &environment;
    if (!m_historyReads)
        m_historyReads = InFlightWork::make();
    auto drain = [self = QPointer(this), env, reads = m_historyReads](CancellationToken) -> QCoro::Task<> {
        while (self && self->m_pendingHistoryCatalogBase) {
            const QString base = *std::exchange(self->m_pendingHistoryCatalogBase, std::nullopt);
            // Counted before the work is queued, so a wait that starts
            // before a worker picks it up still sees it.
            auto read = [base, env, running = InFlightWork::begin(reads)] {
                const QStringList directories
                    = LongSessionTranscriptStore::historySessionDirectories(base, *env);
                if (directories.isEmpty())
                    return QList<LongSessionTranscriptStore::HistoryItem>();
                return LongSessionTranscriptStore::historyPage(directories, 0, directories.size(), *env)
                    .items;
            };
            QList<LongSessionTranscriptStore::HistoryItem> items = co_await runBlocking(std::move(read));
            if (!self)
                co_return;
            // A newer request's rows replace these at the next turn.
            if (!self->m_pendingHistoryCatalogBase)
                self->assign(self->m_historyItems, std::move(items), Group::history);
        }
    };
    m_historyCatalogLoadTask = spawnTask(std::move(drain));
    return *m_historyCatalogLoadTask;
}

} // namespace velmora
