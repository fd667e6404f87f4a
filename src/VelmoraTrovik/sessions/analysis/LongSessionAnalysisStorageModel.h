#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisStorageSummary.h"

#include "VelmoraBase/concurrency/GenerationCounter.h"
#include "VelmoraBase/concurrency/TaskHandle.h"

#include <QObject>

#include <functional>
#include <optional>

namespace velmora {

// The latest storage summary of the analysis data for a view, and whether a
// refresh is under way. Summaries come from the loader it is made with,
// which is synchronous and may run on any thread; a refresh runs it on a
// worker and publishes the result here. Main thread only.
//
// A refresh started while another is under way supersedes it: the earlier
// result is dropped when it arrives. Discarding the model cancels nothing; a
// refresh still running then ends without publishing.
class LongSessionAnalysisStorageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::LongSessionAnalysisStorageSummary summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)

public:
    using Loader = std::function<LongSessionAnalysisStorageSummary()>;

    // `loader` is required; the process stops without it. The summary starts
    // empty and no refresh runs until refresh() is called.
    explicit LongSessionAnalysisStorageModel(Loader loader, QObject* parent = nullptr);
    ~LongSessionAnalysisStorageModel() override;

    const LongSessionAnalysisStorageSummary& summary() const { return m_summary; }
    bool isRefreshing() const { return m_isRefreshing; }

    void refresh();
    // The refresh started last; none before the first.
    const std::optional<TaskHandle>& refreshTask() const { return m_refreshTask; }
    quint64 generation() const { return m_generation.current(); }

Q_SIGNALS:
    void summaryChanged();
    void isRefreshingChanged();

private:
    void setRefreshing(bool refreshing);
    void publish(quint64 generation, LongSessionAnalysisStorageSummary summary);

    const Loader m_loader;
    LongSessionAnalysisStorageSummary m_summary;
    bool m_isRefreshing = false;
    std::optional<TaskHandle> m_refreshTask;
    GenerationCounter m_generation;
};

} // namespace velmora
