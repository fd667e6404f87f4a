#pragma once

// The personal post-meeting analysis run behind LongSessionPostMeetingAnalysisRun:
// its set-up and window loop in LongSessionPersonalAnalysisRun.cpp, what follows
// the windows (organising, summary, title, the end) and its progress and
// failures in LongSessionPersonalAnalysisRunFinish.cpp.

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureRuntimeConfig.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QSet>

#include <algorithm>

namespace velmora::personal_analysis_run {

using Analysis = LongSessionPostMeetingAnalysis;
using Stages = LongSessionPostMeetingAnalysisStages;
using Candidates = Stages::Candidates;
using Status = LongSessionAnalysisRunStatus;
using OverviewStatus = LongSessionOverviewState::Status;
using Window = LongSessionAnalysisWindow;

inline const QString kFinalArtifactName = QStringLiteral("final.json");
inline const QString kConsolidatedArtifactName = QStringLiteral("consolidated-personal.json");
inline const QString kOrganizedArtifactName = QStringLiteral("organized-personal.json");
inline const QString kCloudPromptVersion
    = QStringLiteral("post-personal-source-units-json-v10-fidelity-style");
inline const QString kLocalPromptVersion = QStringLiteral("post-personal-source-units-json-v7-distilled");
inline const QString kCloudTitlePromptVersion = QStringLiteral("post-personal-final-title-json-v7-sharp");
inline const QString kLocalTitlePromptVersion = QStringLiteral("post-personal-final-title-json-v5-sharp");
inline const QString kMaterializationFailed = QStringLiteral("final-artifact-source-materialization-failed");
inline const QString kSourceValidationFailed = QStringLiteral("personal-structure-source-validation-failed");
inline const QString kSummaryFailed = QStringLiteral("personal-summary-failed");
inline const QString kSummaryCancelled = QStringLiteral("personal-summary-cancelled");

inline Error structureError(StructureError::Kind kind)
{
    return Error(StructureError { kind, {}, 0 });
}

inline bool isStructureError(const Error& error, StructureError::Kind kind)
{
    const StructureError* structure = error.as<StructureError>();
    return structure && structure->kind == kind;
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

inline std::optional<QString> nonEmptyString(const QString& text)
{
    QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Candidates by their place in the source, then by id; equal keys keep
// their order.
inline void sortBySourcePosition(Candidates& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const LongSessionMeetingCandidate& a, const LongSessionMeetingCandidate& b) {
            if (a.firstSourceStartChar != b.firstSourceStartChar)
                return a.firstSourceStartChar < b.firstSourceStartChar;
            return a.id < b.id;
        });
}

// One call of a personal run: the values fixed at its start and the working
// state of its stages. It lives in the coroutine frame of `run` and is only
// touched between awaits.
class PersonalRun {
public:
    PersonalRun(const LongSessionPostMeetingAnalysisRun::Dependencies& dependencies,
        LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest,
        Analysis::RunRequest request, const AppSettings& settings,
        Analysis::ProgressHandler onExtractionProgress, CancellationToken cancel)
        : m_stages(dependencies.stages)
        , m_clock(dependencies.clock)
        , m_store(std::move(store))
        , m_manifest(std::move(manifest))
        , m_repository(dependencies.runs, request.sessionDirectory)
        , m_request(std::move(request))
        , m_settings(settings)
        , m_onProgress(std::move(onExtractionProgress))
        , m_cancel(std::move(cancel))
        , m_context { m_repository, m_settings, m_request.transcriptLanguageHint, m_request.pipeline,
            m_request.sessionDirectory, m_cancel, m_manifest.recordFolderName.value_or(QString()) }
    {
    }

    QCoro::Task<Result<Analysis::Outcome>> execute();

private:
    enum class Next { nextWindow, leaveLoop };

    // ---- Set-up ----

    Result<void> prepare();

    // The stored run the caller asked to continue, when it was made for this
    // session, text, model, provider and prompts and may still go on.
    LongSessionAnalysisRunIdentity runIdentity() const;
    std::optional<LongSessionAnalysisRun> resumableRun() const;

    LongSessionAnalysisRun newRun() const;

    // ---- The window loop ----

    QCoro::Task<Result<Analysis::Outcome>> schedule();

    QCoro::Task<Result<Next>> processWindow(const Window& window);

    // The window's stored candidates when an earlier call completed it and
    // nothing it depends on changed since.
    std::optional<Candidates> reusableResult(
        const Window& window, const QString& name, const QString& identity) const;

    static QString extractionHash(const Candidates& candidates, const QString& identity);

    // Marks the window completed with `candidates`; the changes made before
    // a failed save stay.
    Result<void> completeWindow(const Window& window, const Candidates& candidates);

    Result<void> takeReviewed(
        const Window& window, const QString& name, const QString& identity, const Candidates& candidates);

    // The candidates read from the direct extraction answer of the window.
    Result<void> takeDirect(
        const Window& window, const QString& name, const Stages::ParsedExtraction& parsed);

    // A window whose extraction or whose storing failed: split it, give it
    // up, stop the extraction or end the run, by the kind of failure and
    // the provider.
    QCoro::Task<Result<Next>> windowFailed(const Window& window, const Error& error);

    Result<void> markWindowFailed(const Window& window, const QString& message);

    // Puts `pieces` in the window's place: next in the loop, at the end of
    // the run's windows. The window leaves the completed list too, so an
    // earlier completion of it cannot keep the run from completing.
    Result<void> replaceWindow(const Window& window, const QList<Window>& pieces, bool clearError);

    // ---- After the windows ----

    QCoro::Task<Result<Analysis::Outcome>> finishingDecision();

    QCoro::Task<Result<Analysis::Outcome>> organize();

    // The summary of `candidates`, which also become the title's input.
    QCoro::Task<Result<Analysis::Outcome>> summarize(Candidates candidates);

    QCoro::Task<Result<Analysis::Outcome>> title(Candidates candidates, std::optional<QString> summary,
        std::optional<LongSessionOverviewState> overview);

    // The cloud's last checks that the result still belongs to the
    // session's record, settings and text.
    Result<void> checkStillCurrent() const;

    // Every personal run that does not fail earlier ends here: with a
    // title, summary and overview, or with none of them when nothing was
    // left to summarise.
    QCoro::Task<Result<Analysis::Outcome>> finish(std::optional<QString> meetingTitle,
        std::optional<QString> summary, std::optional<LongSessionOverviewState> overview);

    // ---- Progress and failures ----

    // One report of the windows so far, delivered on the main thread; the
    // run goes on once the handler returned.
    QCoro::Task<> emitProgress();

    // Ends the run after a stage failed: cancelled or failed, with the
    // error's text or `reasonCode`. Gives the error to throw: the stage's,
    // or the store's when the record could not be stored.
    Error failRun(const Error& error, const std::optional<QString>& reasonCode = std::nullopt);

    // Ends the run as failed with `reasonCode` after a check of its final
    // artifact failed.
    Error failWithReasonCode(const QString& reasonCode);

    void logWindowFailure(const QString& windowID, const QString& message) const;

    // The stored text of an error, provider texts masked with the
    // configured key.
    QString errorText(const Error& error) const;

    Result<void> save() const;

    QDateTime now() const { return m_clock.wallNow(); }

    const Stages& m_stages;
    Clock& m_clock;
    LongSessionTranscriptStore m_store;
    LongSessionTranscriptStore::Manifest m_manifest;
    LongSessionAnalysisRepository m_repository;
    Analysis::RunRequest m_request;
    const AppSettings& m_settings;
    Analysis::ProgressHandler m_onProgress;
    CancellationToken m_cancel;
    LongSessionAnalysisStageContext m_context;

    // Fixed at the start.
    bool m_cloud = false;
    StructureProviderKind m_kind = StructureProviderKind::localHTTP;
    QString m_sourceRevision;
    QString m_recordContext;
    QString m_promptVersion;
    StructureRuntimeConfig m_config;
    PostMeetingCapabilityProfile m_profile;
    QString m_modelID;
    QString m_endpoint;
    QString m_providerGroup;
    Stages::UnitsByID m_unitsByID;
    QList<Window> m_freshWindows;
    QDateTime m_startTime;
    QString m_runtimeIdentity;
    QString m_recoveryIdentity;

    // Working state.
    LongSessionAnalysisRun m_run;
    Candidates m_gathered;
    QList<Window> m_pending;
    qsizetype m_index = 0;
    QSet<QString> m_failed;
    int m_truncationStreak = 0;
    Candidates m_windowCandidates;
    Candidates m_working;
};

} // namespace velmora::personal_analysis_run
