#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
class AppSettings;
class Clock;
class LongSessionInsights;
class LongSessionFolderInsightBatchInsights;
class LongSessionInsightsHost;
class LongSessionPostMeetingAnalysis;
class LongSessionSessionModel;
class StructurePipeline;
struct LongSessionAnalysisRun;
struct LongSessionFolderInsightBatchScope;
struct LongSessionHistoryItem;
struct LongSessionPostMeetingExtractionProgress;
struct LongSessionStoreEnvironment;
enum class LongSessionPromptPurpose;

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

    LongSessionFolderInsightBatch(LongSessionSessionModel& sessionModel,
        LongSessionHistoryPaging& historyPaging, LongSessionInsights& insightsState, AppSettings& settings,
        Clock& clock, const LongSessionStoreEnvironment& storeEnvironment,
        LongSessionHistoryFolderName historyFolderName, LongSessionPostMeetingAnalysis* postMeetingAnalysis,
        LongSessionInsightsHost& host, const Insights& insights);
    LongSessionFolderInsightBatch(LongSessionSessionModel& sessionModel,
        LongSessionHistoryPaging& historyPaging, LongSessionInsights& insightsState, AppSettings& settings,
        Clock& clock, const LongSessionStoreEnvironment&& storeEnvironment,
        LongSessionHistoryFolderName historyFolderName, LongSessionPostMeetingAnalysis* postMeetingAnalysis,
        LongSessionInsightsHost& host, const Insights& insights)
        = delete;
    LongSessionFolderInsightBatch(LongSessionSessionModel& sessionModel,
        LongSessionHistoryPaging& historyPaging, LongSessionInsights& insightsState, AppSettings& settings,
        Clock& clock, const LongSessionStoreEnvironment& storeEnvironment,
        LongSessionHistoryFolderName historyFolderName, LongSessionPostMeetingAnalysis* postMeetingAnalysis,
        LongSessionInsightsHost& host, const Insights&& insights)
        = delete;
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

    // The steps of run() that read the records and run their analysis, each
    // in a unit of its own: the run itself needs neither the store records
    // nor the analysis.
    // One record as the batch takes it: its title, the purpose its analysis
    // takes (none: it is skipped) and its transcript.
    struct Record {
        QString title;
        std::optional<LongSessionPromptPurpose> purpose;
        QString rawText;
    };
    // What an analysis that did not fail ended with.
    struct RecordAnalysis {
        QUuid runID;
        bool partial = false;
        // The overview's status, when the artifact has an overview.
        std::optional<QString> overviewStatus;
    };
    // The directories of the records a batch over `folder` takes, notes
    // only with `includeNotes`. Only reads: any thread.
    static QStringList recordDirectories(const QString& base, const LongSessionStoreEnvironment& environment,
        const LongSessionHistoryFolderName& folderName, const std::optional<QString>& folder, bool includeNotes);
    // The stored record of `directory` with its whole transcript; none when
    // it cannot be read. Only reads: any thread.
    static std::shared_ptr<const LongSessionHistoryItem> readRecord(
        const QString& directory, const LongSessionStoreEnvironment& environment);
    static Record describeRecord(const LongSessionHistoryItem& item, AppLanguage lang, Clock& clock);
    // Runs the analysis of one record (unavailable without an analysis).
    static QCoro::Task<Result<RecordAnalysis>> analyseRecord(LongSessionPostMeetingAnalysis* analysis,
        const Insights& insights, const AppSettings& settings, QString directory, QString rawText,
        LongSessionPromptPurpose purpose,
        std::function<void(const LongSessionPostMeetingExtractionProgress&)> onProgress, CancellationToken cancel);
    static Result<void> activateRun(
        LongSessionPostMeetingAnalysis* analysis, const QString& directory, const QUuid& runID);
    // Why a completed run's result counts with a note: what the evidence
    // gate dropped and which windows no note covers; none when nothing.
    static std::optional<QString> evidenceReason(
        const Insights& insights, const QString& directory, const QUuid& runID);

    LongSessionSessionModel& m_sessionModel;
    LongSessionHistoryPaging& m_historyPaging;
    LongSessionInsights& m_insightsState;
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
