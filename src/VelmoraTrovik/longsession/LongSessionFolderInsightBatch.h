#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class Error;
class LongSessionFolderInsightBatchInsights;
class LongSessionInsightsHost;
class LongSessionPostMeetingAnalysis;
class LongSessionScreenWriter;
class StructurePipeline;
struct LongSessionAnalysisRun;
struct LongSessionFolderInsightBatchScope;
struct LongSessionStoreEnvironment;

// The folder insight batch: the post-meeting analysis over every past record
// of one record folder (or of all), one record after another, its progress
// on screen. It owns its task; the session's insights it only asks.
//
// Thread rule: main thread only.
class LongSessionFolderInsightBatch final : public QObject {
public:
    using FolderInsightBatchScope = LongSessionFolderInsightBatchScope;

    // What the batch asks of the session's insights.
    using Insights = LongSessionFolderInsightBatchInsights;

    LongSessionFolderInsightBatch(LongSessionScreenWriter& viewModel, AppSettings& settings, Clock& clock,
        const LongSessionStoreEnvironment& storeEnvironment, LongSessionHistoryFolderName historyFolderName,
        LongSessionPostMeetingAnalysis* postMeetingAnalysis, LongSessionInsightsHost& host,
        const Insights& insights);
    ~LongSessionFolderInsightBatch() override;

    // How many records (and of them notes) a batch over `folder` (none:
    // every folder) would take.
    FolderInsightBatchScope scope(const std::optional<QString>& folder) const;
    // Runs the analysis over every record of `folder`, one after another;
    // refused while anything else works on insights or a live session is
    // active.
    void start(const std::optional<QString>& folder, bool includeNotes);
    // Asks the running batch to stop, and notes the request.
    void stop();
    bool isRunning() const { return m_task.has_value(); }

private:
    friend struct LongSessionCoordinatorTestProbe;

    static QCoro::Task<> run(QPointer<LongSessionFolderInsightBatch> self, std::optional<QString> folder,
        bool includeNotes, AppLanguage lang, CancellationToken cancel);

    LongSessionScreenWriter& m_viewModel;
    AppSettings& m_settings;
    Clock& m_clock;
    const LongSessionStoreEnvironment& m_storeEnvironment;
    const LongSessionHistoryFolderName m_historyFolderName;
    LongSessionPostMeetingAnalysis* const m_postMeetingAnalysis;
    LongSessionInsightsHost& m_host;
    const Insights& m_insights;

    std::optional<TaskHandle> m_task;
};

} // namespace velmora
