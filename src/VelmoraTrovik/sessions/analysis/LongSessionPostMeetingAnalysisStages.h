#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisAttempt.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class StructurePipeline;

// What every model-calling stage of a personal run is handed besides its
// own inputs: where the run's records live, the settings and language hint
// of the call, the pipeline the calls go through and the task's
// cancellation, which each stage checks and passes on to its model calls.
struct LongSessionAnalysisStageContext {
    const LongSessionAnalysisRepository& repository;
    const AppSettings& settings;
    const std::optional<QString>& transcriptLanguageHint;
    const std::shared_ptr<StructurePipeline>& pipeline;
    QString sessionDirectory;
    CancellationToken cancel;
    // The session's record folder, read once when the run starts: the
    // hotwords of every call come from its profile. None: the manifest is
    // read for it at each call.
    std::optional<QString> recordFolderName = std::nullopt;
};

// The stages and helpers a post-meeting analysis run is built from: the
// meeting pipeline, the window planner, the model call, the personal
// extraction, consolidation, organisation, priorities, summary and title
// steps, the materialisation of insight items, and the publishing and
// overview operations of finished runs. The run decides which to call and
// what to do with their results and failures; the stages do the work. Every
// operation is required. Stages that take the run record (`run`) may change
// it and store it themselves; the run carries on with the changed record.
struct LongSessionPostMeetingAnalysisStages {
    using Analysis = LongSessionPostMeetingAnalysis;
    using Candidates = QList<LongSessionMeetingCandidate>;
    using UnitsByID = LongSessionSourceSegmenter::UnitsByID;
    using Context = LongSessionAnalysisStageContext;

    // What one model call is asked to do.
    struct CallRequest {
        QString input;
        StructureMode mode;
        // Recorded with the call; not read by it.
        QString promptVersion;
        LongSessionAnalysisAttemptStage stage = LongSessionAnalysisAttemptStage::extract;
        QString unitID;
        std::optional<qint64> sourceStartChar;
        std::optional<qint64> sourceEndChar;
        qint64 maxOutputTokens = 0;
        // Receives the raw text of an answer cut off at the output limit;
        // none when the caller does not salvage.
        std::shared_ptr<Analysis::TruncatedOutputBox> truncatedOutput;
    };

    // The candidates read from one direct extraction answer, whether the
    // answer declared that the window holds nothing worth keeping, and how
    // many items or details were rejected.
    struct ParsedExtraction {
        Candidates candidates;
        bool noValidContent = false;
        qint64 droppedCount = 0;
    };

    // The title and summary of a {"title","summary"} answer.
    using Presentation = Analysis::ParsedPresentation;

    // ---- The meeting road ----
    std::function<QCoro::Task<Result<Analysis::Outcome>>(Analysis::RunRequest request,
        const AppSettings& settings, Analysis::ProgressHandler onExtractionProgress,
        CancellationToken cancel)>
        runMeetingTopicPipeline;

    // ---- Planning and identities ----
    // The windows over the units; fails only while no planner is installed.
    std::function<Result<QList<LongSessionAnalysisWindow>>(const QList<LongSessionSourceUnit>& units,
        const QString& raw, const PostMeetingCapabilityProfile& profile)>
        windows;
    // The record-context block of a session title; empty without a title.
    std::function<QString(const std::optional<QString>& title)> personalRecordContext;
    std::function<QString(const AppSettings& settings, const std::optional<QString>& transcriptLanguageHint,
        const QString& sessionDirectory)>
        personalRuntimeIdentity;
    // Fails when the session the run was started for changed its identity
    // or title since.
    std::function<Result<void>(const LongSessionAnalysisRun& run, const QString& sessionDirectory)>
        validatePersonalRecordContext;
    // The source-frame block of the run; empty when it has no frame.
    std::function<QString(const LongSessionAnalysisRun& run)> personalSourceFrameContext;
    // Settles the run's source frame from its first window and stores it in
    // the run.
    std::function<QCoro::Task<Result<void>>(const LongSessionAnalysisWindow& firstWindow,
        const UnitsByID& unitsByID, const QString& recordContext, const PostMeetingCapabilityProfile& profile,
        LongSessionAnalysisRun& run, const Context& context)>
        resolvePersonalSourceFrame;

    // ---- Model calls ----
    std::function<QCoro::Task<Result<Analysis::CallResult>>(
        CallRequest request, LongSessionAnalysisRun& run, const Context& context)>
        performCall;

    // ---- Window extraction ----
    // The reviewed candidates of one window (cloud).
    std::function<QCoro::Task<Result<Candidates>>(const LongSessionAnalysisWindow& window,
        const UnitsByID& unitsByID, const QString& rawText, const QString& recordContext,
        const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run, const Context& context)>
        extractAndReviewPersonalWindow;
    // The direct extraction call's input and mode (local).
    std::function<QString(const LongSessionAnalysisWindow& window, const UnitsByID& unitsByID,
        bool includeLocalMeetingStatusHints)>
        extractionInput;
    std::function<StructureMode(qint64 maxInputCharacters, LongSessionPromptPurpose purpose,
        bool cloudMeeting, bool local, const std::optional<QString>& transcriptLanguageHint,
        const std::optional<PersonalSourceFrame>& personalFrame)>
        makeExtractionMode;
    std::function<ParsedExtraction(const QString& output, const QString& windowID,
        const QSet<QString>& allowedSourceIDs, const UnitsByID& unitsByID, LongSessionPromptPurpose purpose)>
        parseExtraction;
    // The list without candidates that repeat an earlier one, order kept.
    std::function<Candidates(const Candidates& candidates)> deduplicateExactCandidates;

    // ---- Whole-recording stages ----
    std::function<QCoro::Task<Result<Candidates>>(const Candidates& candidates, const UnitsByID& unitsByID,
        const QString& rawText, const QString& recordContext, const PostMeetingCapabilityProfile& profile,
        LongSessionAnalysisRun& run, const Context& context)>
        consolidatePersonalCandidates;
    std::function<QCoro::Task<Result<Candidates>>(const Candidates& candidates, const QString& recordContext,
        const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run, const Context& context)>
        organizePersonalCandidates;
    std::function<QCoro::Task<Result<Candidates>>(const Candidates& candidates, const QString& recordContext,
        const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run, const Context& context)>
        reviewPersonalTopicPriorities;
    // The summary text; none when the model gave none.
    std::function<QCoro::Task<Result<std::optional<QString>>>(const Candidates& candidates,
        const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run, const Context& context)>
        generatePersonalSummary;
    // The text when its language and script fit the source, else none.
    std::function<std::optional<QString>(const std::optional<QString>& text, const QString& source)>
        safePresentationField;

    // ---- Title ----
    std::function<QString(const Candidates& candidates, const std::optional<QString>& summary,
        qint64 characterLimit, LongSessionPromptPurpose purpose)>
        finalTitleInput;
    std::function<StructureMode(
        qint64 maxInputCharacters, const std::optional<QString>& transcriptLanguageHint, bool cloud)>
        makePersonalTitleMode;
    std::function<Presentation(const QString& output, qint64 summaryLimit)> parsePresentation;
    std::function<Analysis::GeneratedTitleValidation(
        const std::optional<QString>& title, LongSessionPromptPurpose purpose)>
        validateGeneratedTitle;
    // The accepted title, the result of one shortening call for a title
    // over the limit, or none.
    std::function<QCoro::Task<Result<std::optional<QString>>>(Analysis::GeneratedTitleValidation validation,
        LongSessionPromptPurpose purpose, QString unitID, LongSessionAnalysisRun& run,
        const Context& context)>
        acceptedTitleAfterOptionalShortening;
    // The text without leaked internal candidate ids (those that also occur
    // in the source stay).
    std::function<QString(const QString& text, const QStringList& candidateIDs, const QString& source)>
        removingInternalCandidateReferences;

    // ---- Insight items ----
    // One item per publishable candidate, in the candidates' order.
    std::function<QList<LongSessionInsightItem>(const Candidates& candidates, const UnitsByID& unitsByID)>
        materializeInsightItems;
    // The items whose source evidence is still found in `currentRaw`.
    std::function<QList<LongSessionInsightItem>(
        const QList<LongSessionInsightItem>& items, const QString& currentRaw)>
        evidenceBackedInsightGroup;

    // ---- Finished runs ----
    std::function<Result<Analysis::Activation>(const QString& sessionDirectory, const QUuid& runID)>
        activateCompletedRun;
    std::function<Result<std::optional<Analysis::Activation>>(const QString& sessionDirectory)>
        recoverPendingCompletedRun;
    std::function<Result<std::optional<Analysis::ExtractionProgress>>(
        const QString& sessionDirectory, const QString& rawText)>
        recoverPendingExtractionProgress;
    std::function<QCoro::Task<Result<LongSessionInsightState>>(
        Analysis::OverviewRetryRequest request, const AppSettings& settings, CancellationToken cancel)>
        retryPersonalOverview;
    std::function<QCoro::Task<Result<LongSessionInsightState>>(Analysis::OverviewRetryRequest request,
        const AppSettings& settings, Analysis::OverviewProgressHandler onProgress, CancellationToken cancel)>
        retryMeetingOverview;
};

} // namespace velmora
