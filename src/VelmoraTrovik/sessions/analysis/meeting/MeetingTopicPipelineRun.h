#pragma once

// The meeting pipeline's working state: its set-up, the single-window pass
// and the tail in MeetingTopicPipeline.cpp, the window topic scan in
// MeetingTopicScan.cpp.

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPipeline.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "VelmoraBase/core/Clock.h"

#include <QSet>

#include <algorithm>

namespace velmora::PostMeetingAnalysis::meeting_pipeline {

using Analysis = LongSessionPostMeetingAnalysis;
using Outcome = Analysis::Outcome;
using Status = LongSessionAnalysisRunStatus;
using Window = LongSessionAnalysisWindow;
using UnitsByID = LongSessionSourceSegmenter::UnitsByID;

inline bool isStructureError(const Error& error, StructureError::Kind kind)
{
    const StructureError* structure = error.as<StructureError>();
    return structure && structure->kind == kind;
}

inline Error structureError(StructureError::Kind kind)
{
    return Error(StructureError { kind, {}, 0 });
}

inline QStringList sortedIDs(const QSet<QString>& ids)
{
    QStringList sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Dates of the analysis records are kept in whole seconds.
inline QDateTime wholeSeconds(const QDateTime& date)
{
    return date.addMSecs(-qint64(date.time().msec()));
}

// The scan's step counts with W windows: S, and the total W + S + 2 (at
// least 3).
inline qint64 scanTotalSteps(qint64 windowCount)
{
    const qint64 estimate = windowCount > 2 ? (windowCount + 1) / 2 : 2;
    return std::max<qint64>(windowCount + estimate + 2, 3);
}

// The mode's input limit for `input`: its length with some headroom, never
// below 3000 characters.
qint64 modeInputLimit(const QString& input);

// One call of the pipeline. It lives in the coroutine frame of
// runMeetingTopicPipeline and is only touched between awaits.
class MeetingPipeline {
public:
    MeetingPipeline(Analysis::RunRequest request, const AppSettings& settings,
        Analysis::ProgressHandler onProgress, CancellationToken cancel, LongSessionAnalysisRunTable& runs,
        const LongSessionTranscriptStore::Environment& environment);
    MeetingPipeline(Analysis::RunRequest request, const AppSettings& settings,
        Analysis::ProgressHandler onProgress, CancellationToken cancel, LongSessionAnalysisRunTable& runs,
        const LongSessionTranscriptStore::Environment&& environment)
        = delete;

    QCoro::Task<Result<Outcome>> execute();

private:
    enum class Next { nextWindow, endScan };

    // ---- Set-up ----
    Result<void> prepare();
    LongSessionAnalysisRunIdentity runIdentity() const;
    std::optional<LongSessionAnalysisRun> resumableRun() const;
    LongSessionAnalysisRun newRun() const;

    // ---- The single-window pass ----
    QCoro::Task<Result<Outcome>> singleWindowPass();
    QCoro::Task<Result<Outcome>> singleWindowFailed(const Window& window, const Error& error);

    // ---- The window topic scan ----
    QCoro::Task<Result<Outcome>> scan();
    QCoro::Task<Result<Next>> scanWindow(const Window& window);
    QCoro::Task<Result<Next>> scanWindowFailed(const Window& window, const Error& error);
    // Puts the halves in the window's place, next in the scan and at the end
    // of the run's windows.
    Result<void> splitScanWindow(const Window& window, const QList<Window>& halves);
    QCoro::Task<Result<Outcome>> endOfScan();
    QCoro::Task<> reportScanStart();
    QCoro::Task<> reportScanWindow();

    // ---- After the topics ----
    QCoro::Task<Result<Outcome>> alignAndSynthesize();
    QCoro::Task<Result<Outcome>> complete(QList<SynthesizedMeetingTopic> topics, qint64 totalSteps);
    QCoro::Task<Result<Outcome>> finishPartial();

    // ---- Shared ----
    QList<LongSessionInsightItem> itemsOf(const QList<SynthesizedMeetingTopic>& topics) const;
    Result<void> save() const;
    QString errorText(const Error& error) const;
    QDateTime now() const { return wholeSeconds(m_environment.clock.wallNow()); }
    static QString artifactName(const QString& prefix, const QString& windowID);

    Analysis::RunRequest m_request;
    const AppSettings& m_settings;
    Analysis::ProgressHandler m_onProgress;
    CancellationToken m_cancel;
    const LongSessionTranscriptStore::Environment& m_environment;
    LongSessionTranscriptStore m_store;
    LongSessionAnalysisRepository m_repository;
    LongSessionAnalysisStageContext m_context;

    // Fixed at the start.
    LongSessionTranscriptStore::Manifest m_manifest;
    QString m_sourceSHA;
    bool m_cloud = false;
    QString m_promptVersion;
    StructurePipeline::StructureRuntimeConfig m_config;
    PostMeetingCapabilityProfile m_profile;
    QString m_modelID;
    QString m_endpointSHA;
    QString m_providerGroup;
    QList<LongSessionSourceUnit> m_units;
    UnitsByID m_unitsByID;
    QList<Window> m_plannedWindows;

    // Working state.
    LongSessionAnalysisRun m_run;
    QList<Window> m_pending;
    qsizetype m_position = 0;
    QSet<QString> m_failed;
    QList<MeetingWindowTopicSpan> m_spans;
    int m_overLongStreak = 0;
    qint64 m_scanStartWindowCount = 0;
};

} // namespace velmora::PostMeetingAnalysis::meeting_pipeline
