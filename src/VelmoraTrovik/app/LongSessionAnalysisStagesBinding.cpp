#include "VelmoraTrovik/app/LongSessionAnalysisStagesBinding.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionOverviewRetry.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingDuplicates.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingInsightItems.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPresentation.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingRecordContext.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/CompletedRunActivation.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingPresentation.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTitleAcceptance.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPipeline.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalConsolidation.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganizationDriver.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSourceFrameStage.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryRounds.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalTitles.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalTopicPriorities.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalWindowExtraction.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

namespace velmora {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Stages = LongSessionPostMeetingAnalysisStages;
using Candidates = Stages::Candidates;

// Gives the unavailable error as a task, for slots whose callers await the result. T is the
// success type alone; the Result around it is added here. Slots that return a plain Result build
// the same error directly.
template <class T> QCoro::Task<Result<T>> unavailable()
{
    co_return std::unexpected(Analysis::unavailableError());
}

// The personal stages that call the model (source frame, window extraction
// and review, consolidation, organisation, topic priorities), over the
// record's own model call and insight items.
void bindPersonalStages(
    Stages& s, const LongSessionTranscriptStore::Environment& environment, LongSessionAnalysisRunTable* runs)
{
    // A copy of the table as it stands now, with the shared helpers the caller has bound but
    // without the personal bindings made below. Capturing `s` by reference would dangle, because
    // it is a local of the caller and is returned by value. Since the copy is taken before the new
    // functions are stored, it does not hold the functions that own it, and no ownership cycle
    // arises.
    const auto tools = std::make_shared<const Stages>(s);
    // The stage receives the table as `*tools`, not the shared pointer, so it is the stored
    // function that keeps the copy alive. `run` is handed on as a mutable reference: the stage
    // works on the caller's run, not on a copy.
    s.resolvePersonalSourceFrame
        = [tools](const LongSessionAnalysisWindow& firstWindow, const Stages::UnitsByID& unitsByID,
              const QString& recordContext, const PostMeetingCapabilityProfile& profile,
              LongSessionAnalysisRun& run, const Stages::Context& context) {
              return PostMeetingAnalysis::resolvePersonalSourceFrame(
                  *tools, firstWindow, unitsByID, recordContext, profile, run, context);
          };
    s.extractAndReviewPersonalWindow =
        [tools](const LongSessionAnalysisWindow& window, const Stages::UnitsByID& unitsByID,
            const QString& rawText, const QString& recordContext, const PostMeetingCapabilityProfile& profile,
            LongSessionAnalysisRun& run, const Stages::Context& context) {
            return PostMeetingAnalysis::extractAndReviewPersonalWindow(
                *tools, window, unitsByID, rawText, recordContext, profile, run, context);
        };
    s.consolidatePersonalCandidates
        = [tools](const Candidates& candidates, const Stages::UnitsByID& unitsByID, const QString& rawText,
              const QString& recordContext, const PostMeetingCapabilityProfile& profile,
              LongSessionAnalysisRun& run, const Stages::Context& context) {
              return PostMeetingAnalysis::consolidatePersonalCandidates(
                  *tools, candidates, unitsByID, rawText, recordContext, profile, run, context);
          };
    // Unlike extraction and consolidation, this stage gets neither the source units nor the raw
    // text, so it has only the candidates and the record context to work from. The topic
    // priorities below are bound the same way.
    s.organizePersonalCandidates = [tools](const Candidates& candidates, const QString& recordContext,
                                       const PostMeetingCapabilityProfile& profile,
                                       LongSessionAnalysisRun& run, const Stages::Context& context) {
        return PostMeetingAnalysis::organizePersonalCandidates(
            *tools, candidates, recordContext, profile, run, context);
    };
    s.reviewPersonalTopicPriorities = [tools](const Candidates& candidates, const QString& recordContext,
                                          const PostMeetingCapabilityProfile& profile,
                                          LongSessionAnalysisRun& run, const Stages::Context& context) {
        return PostMeetingAnalysis::reviewPersonalTopicPriorities(
            *tools, candidates, recordContext, profile, run, context);
    };
    // Takes no record context either: the candidates, the profile and the run are its whole input.
    // It must be bound before the second copy of the table is taken for the retries.
    s.generatePersonalSummary = [tools](const Candidates& candidates,
                                    const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
                                    const Stages::Context& context) {
        return PostMeetingAnalysis::generatePersonalSummaryStage(*tools, candidates, profile, run, context);
    };
    if (!runs)
        return;
    // The retries call the summary stage bound above.
    const auto retryTools = std::make_shared<const Stages>(s);
    s.retryPersonalOverview = [retryTools, &environment, runs](Analysis::OverviewRetryRequest request,
                                  const AppSettings& settings, CancellationToken cancel) {
        const PostMeetingAnalysis::OverviewRetryDependencies dependencies { *retryTools, *runs, environment };
        return PostMeetingAnalysis::retryPersonalOverview(
            dependencies, std::move(request), settings, std::move(cancel));
    };
    // Uses the same copy of the table as the personal retry and differs in also passing on a
    // progress handler.
    s.retryMeetingOverview = [retryTools, &environment, runs](Analysis::OverviewRetryRequest request,
                                 const AppSettings& settings, Analysis::OverviewProgressHandler onProgress,
                                 CancellationToken cancel) {
        const PostMeetingAnalysis::OverviewRetryDependencies dependencies { *retryTools, *runs, environment };
        return PostMeetingAnalysis::retryMeetingOverview(
            dependencies, std::move(request), settings, std::move(onProgress), std::move(cancel));
    };
}

} // namespace

// `runs` may be null. The meeting pipeline, the window planner, activation, both recoveries and
// both overview retries then return the unavailable error, while the remaining slots are bound as
// usual.
LongSessionPostMeetingAnalysisStages boundPostMeetingAnalysisStages(
    const LongSessionTranscriptStore::Environment& environment, LongSessionAnalysisRunTable* runs)
{
    Stages s;
    s.runMeetingTopicPipeline = [](Analysis::RunRequest, const AppSettings&, Analysis::ProgressHandler,
                                    CancellationToken) { return unavailable<Analysis::Outcome>(); };
    if (runs) {
        // The pipeline gets the run table and the environment but no table of stages, so replacing
        // a slot in the returned table does not change what is passed to it. `*runs` is valid here
        // because this binding is made only for a non-null table.
        s.runMeetingTopicPipeline
            = [runs, &environment](Analysis::RunRequest request, const AppSettings& settings,
                  Analysis::ProgressHandler onProgress, CancellationToken cancel) {
                  return PostMeetingAnalysis::runMeetingTopicPipeline(std::move(request), settings,
                      std::move(onProgress), std::move(cancel), *runs, environment);
              };
    }
    // Without a run table nothing could record a run, so the planner fails
    // and no personal run starts.
    s.windows = [](const QList<LongSessionSourceUnit>&, const QString&,
                    const PostMeetingCapabilityProfile&) -> Result<QList<LongSessionAnalysisWindow>> {
        return std::unexpected(Analysis::unavailableError());
    };
    if (runs) {
        // The segmenter itself takes no run table; the condition only decides whether a personal
        // run can get past planning.
        s.windows
            = [](const QList<LongSessionSourceUnit>& units, const QString& raw,
                  const PostMeetingCapabilityProfile& profile) -> Result<QList<LongSessionAnalysisWindow>> {
            return LongSessionSourceSegmenter::windows(units, raw, profile);
        };
    }
    s.personalRecordContext = &PostMeetingAnalysis::personalRecordContext;
    s.personalRuntimeIdentity = [](const AppSettings& settings, const std::optional<QString>& hint,
                                    const QString& sessionDirectory) {
        return PostMeetingAnalysis::personalRuntimeIdentity(settings, hint, sessionDirectory);
    };
    // Needs the environment besides the run and the session directory, hence a lambda where the
    // neighbouring context functions are bound by address.
    s.validatePersonalRecordContext
        = [&environment](const LongSessionAnalysisRun& run, const QString& sessionDirectory) {
              return PostMeetingAnalysis::validatePersonalRecordContext(run, sessionDirectory, environment);
          };
    s.personalSourceFrameContext = &PostMeetingAnalysis::personalSourceFrameContext;
    // Has to be bound before bindPersonalStages copies the table, because the personal stages make
    // their model calls through that copy. The request is taken by value and moved on, while the
    // run stays the caller's own.
    s.performCall = [&environment](Stages::CallRequest request, LongSessionAnalysisRun& run,
                        const Stages::Context& context) {
        return PostMeetingAnalysis::performCall(std::move(request), run, context, environment);
    };
    s.extractionInput = &PostMeetingAnalysis::extractionInput;
    s.makeExtractionMode = &PostMeetingAnalysis::makeExtractionMode;
    s.parseExtraction = &PostMeetingAnalysis::parseExtraction;
    s.deduplicateExactCandidates = &PostMeetingAnalysis::deduplicateExactCandidates;
    s.safePresentationField = &PostMeetingAnalysis::safePresentationField;
    s.finalTitleInput = &PostMeetingAnalysis::finalTitleInput;
    s.makePersonalTitleMode = &PostMeetingAnalysis::makePersonalTitleMode;
    // The limit is passed on unchanged, so each caller chooses its own bound for the summary.
    s.parsePresentation = [](const QString& output, qint64 summaryLimit) {
        return PostMeetingAnalysis::parsePresentation(output, summaryLimit);
    };
    s.validateGeneratedTitle = &PostMeetingAnalysis::validateGeneratedTitle;
    // Validation above works without a run, whereas this step also takes the run, the context and
    // the environment. The validation result and the unit ID are consumed by the call.
    s.acceptedTitleAfterOptionalShortening
        = [&environment](Analysis::GeneratedTitleValidation validation, LongSessionPromptPurpose purpose,
              QString unitID, LongSessionAnalysisRun& run, const Stages::Context& context) {
              return PostMeetingAnalysis::acceptedTitleAfterOptionalShortening(
                  std::move(validation), purpose, std::move(unitID), run, context, environment);
          };
    s.removingInternalCandidateReferences = &PostMeetingAnalysis::removingInternalCandidateReferences;
    // The clock is read at each call, not when the table is built. All items of one call get the
    // same time passed in, and a later call gets its own.
    s.materializeInsightItems
        = [&environment](const Candidates& candidates, const Stages::UnitsByID& unitsByID) {
              return PostMeetingAnalysis::materializeInsightItems(
                  candidates, unitsByID, environment.clock.wallNow());
          };
    // Also copied below for activation and recovery, so this assignment must stay ahead of that
    // block.
    s.evidenceBackedInsightGroup = [](const QList<LongSessionInsightItem>& items, const QString& currentRaw) {
        return LongSessionInsightScreen::evidenceBackedInsightGroup(items, currentRaw);
    };
    s.activateCompletedRun = [](const QString&, const QUuid&) -> Result<Analysis::Activation> {
        return std::unexpected(Analysis::unavailableError());
    };
    // Returns an error, not an empty optional, so a caller can tell an unavailable recovery from
    // one that found nothing pending.
    s.recoverPendingCompletedRun = [](const QString&) -> Result<std::optional<Analysis::Activation>> {
        return std::unexpected(Analysis::unavailableError());
    };
    s.recoverPendingExtractionProgress
        = [](const QString&, const QString&) -> Result<std::optional<Analysis::ExtractionProgress>> {
        return std::unexpected(Analysis::unavailableError());
    };
    if (runs) {
        // A copy of the check as bound above. Activation and recovery of a completed run share it,
        // and replacing the slot in the returned table later does not reach them.
        const PostMeetingAnalysis::EvidenceCheck evidence = s.evidenceBackedInsightGroup;
        s.activateCompletedRun
            = [runs, &environment, evidence](const QString& sessionDirectory, const QUuid& runID) {
                  return PostMeetingAnalysis::activateCompletedRun(
                      sessionDirectory, runID, *runs, environment, evidence);
              };
        s.recoverPendingCompletedRun = [runs, &environment, evidence](const QString& sessionDirectory) {
            return PostMeetingAnalysis::recoverPendingCompletedRun(
                sessionDirectory, *runs, environment, evidence);
        };
        // Takes the raw text from the caller and, unlike the recovery of a completed run, no
        // evidence check.
        s.recoverPendingExtractionProgress
            = [runs, &environment](const QString& sessionDirectory, const QString& rawText) {
                  return PostMeetingAnalysis::recoverPendingExtractionProgress(
                      sessionDirectory, rawText, *runs, environment);
              };
    }
    s.retryPersonalOverview = [](Analysis::OverviewRetryRequest, const AppSettings&, CancellationToken) {
        return unavailable<LongSessionInsightState>();
    };
    s.retryMeetingOverview
        = [](Analysis::OverviewRetryRequest, const AppSettings&, Analysis::OverviewProgressHandler,
              CancellationToken) { return unavailable<LongSessionInsightState>(); };
    // Comes last because it copies the table for the personal stages. A slot assigned after this
    // call, here or by the receiver of the table, changes the returned table but not what those
    // stages use.
    bindPersonalStages(s, environment, runs);
    return s;
}

} // namespace velmora
