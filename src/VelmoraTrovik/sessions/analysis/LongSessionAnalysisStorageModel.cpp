/*
 * Runs the loader away from the model's thread and hands its result to the view through two change
 * signals. refresh() takes a new generation number, raises the refreshing flag and starts a task;
 * the task ends in publish(), which drops the result unless its generation is still the current
 * one.
 */
#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisStorageModel.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"

#include <QPointer>

namespace velmora {

LongSessionAnalysisStorageModel::LongSessionAnalysisStorageModel(Loader loader, QObject* parent)
    : QObject(parent), m_loader(std::move(loader))
{
    if (!m_loader)
        qFatal("LongSessionAnalysisStorageModel: no loader");
}

LongSessionAnalysisStorageModel::~LongSessionAnalysisStorageModel() = default;

void LongSessionAnalysisStorageModel::refresh()
{
    const quint64 generation = m_generation.advance();
    setRefreshing(true);
    QPointer<LongSessionAnalysisStorageModel> self(this);
    // The task holds its own copy of the loader and only a guarded pointer to the model, which
    // turns null if the model is destroyed during the load.
    m_refreshTask = spawnTask([self, loader = m_loader, generation](CancellationToken) -> QCoro::Task<> {
        auto load = [loader] { return loader(); };
        LongSessionAnalysisStorageSummary summary = co_await runBlocking(std::move(load));
        if (self)
            self->publish(generation, std::move(summary));
    });
}

void LongSessionAnalysisStorageModel::setRefreshing(bool refreshing)
{
    if (m_isRefreshing == refreshing)
        return;
    m_isRefreshing = refreshing;
    Q_EMIT isRefreshingChanged();
}

void LongSessionAnalysisStorageModel::publish(quint64 generation, LongSessionAnalysisStorageSummary summary)
{
    // A later refresh owns the state now; it publishes its own result.
    if (generation != m_generation.current())
        return;
    // The summary is replaced before the flag falls, so a handler of isRefreshingChanged already
    // sees the new one.
    if (summary != m_summary) {
        m_summary = std::move(summary);
        Q_EMIT summaryChanged();
    }
    setRefreshing(false);
}

} // namespace velmora
