/*
 * Splits a window's personal cards greedily into batches whose input fits, then handles the
 * batches strictly one after another. Each answer comes from the evidence-call cache or from a
 * model call, and both kinds pass through applyPersonalFidelityReview before their cards count. A
 * fresh answer is stored only after it has been applied, so a rejected one is not stored here. The
 * first failure ends the whole review without a partial list. The run is shared by the cache
 * lookup, the call and the store.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalFidelityReview.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureModePrompts.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidence.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidenceCalls.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalPromptLines.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSourceFrameStage.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingCallResult.h"

namespace velmora::PostMeetingAnalysis {

namespace {

using Candidate = LongSessionMeetingCandidate;

// Wraps the validation error in the general Error that the coroutine's Result carries.
Error fidelityError(PersonalFidelityValidationError error)
{
    return Error(std::move(error));
}

} // namespace

// The frame paragraph is the only part of the prompt that varies between runs, so the text around
// it is built once and kept in statics.
StructureMode makeFidelityReviewMode(qint64 inputCharacters, const std::optional<PersonalSourceFrame>& frame)
{
    // The lead-in ends in a line feed and the checklist starts with one.
    static const QString leadIn
        = structure_mode_prompts::joinedLines(prompt_lines::kFidelityReviewLeadIn) + QLatin1Char('\n');
    static const QString checklist
        = QLatin1Char('\n') + structure_mode_prompts::joinedLines(prompt_lines::kFidelityReviewChecklist);
    StructureMode mode;
    // The cache identity is given kFidelityReviewPromptVersion, not this id and not the prompt
    // text. A prompt change that must not reuse stored answers therefore needs a new version
    // constant too.
    mode.id = QStringLiteral("post_personal_fidelity_review_json_v6_role_correction_style");
    mode.displayName = { { QStringLiteral("zhCN"), QStringLiteral("观点来源保真复核") },
        { QStringLiteral("zhTW"), QStringLiteral("觀點來源保真複核") },
        { QStringLiteral("en"), QStringLiteral("Source fidelity review") } };
    // The paragraph has no line feed of its own; the ones closing the lead-in and opening the
    // checklist put it on a separate line.
    mode.systemPrompt = leadIn + sourceFrameParagraph(frame) + checklist;
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.temperature = 0.15;
    mode.maxOutputTokens = 4096;
    mode.localMaxOutputTokens = 4096;
    mode.allowsFoundationModels = false;
    mode.usesCommonPrefix = false;
    // The transcript limit follows the actual input with 128 characters to spare: an input of 6000
    // characters gets a limit of 6128.
    mode.maxTranscriptCharsOverride = inputCharacters + 128;
    mode.usesSourceUnitDetailJSON = false;
    return mode;
}

// Being a coroutine, it keeps using its reference parameters after it suspends in performCall, so
// the caller must keep every argument alive until the task has finished.
QCoro::Task<Result<QList<LongSessionMeetingCandidate>>> reviewPersonalCandidates(
    const LongSessionPostMeetingAnalysisStages& stages, const QList<LongSessionMeetingCandidate>& candidates,
    const LongSessionAnalysisWindow& window, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context)
{
    Candidates reviewed;
    if (candidates.isEmpty())
        co_return reviewed;
    const QString frame = personalSourceFrameContext(run);

    // Every trial batch reads the same transcript: its units are put in
    // order once.
    const PersonalUnitOrder order(unitsByID);
    QList<Candidates> batches;
    Candidates current;
    for (const Candidate& candidate : candidates) {
        // The fit is tried on a copy, so a failed trial leaves the current batch as it was. If A
        // and B fit together but A, B and C do not, [A, B] is closed and C opens the next batch.
        Candidates trial = current;
        trial.append(candidate);
        auto fitted = personalFidelityInput(trial, window, order, recordContext, frame, false);
        if (fitted) {
            current = std::move(trial);
            continue;
        }
        // With no current batch the card has failed on its own, and no smaller batch could hold
        // it.
        if (current.isEmpty())
            co_return std::unexpected(fidelityError(fitted.error()));
        batches.append(current);
        // The card that overflowed is tested alone before it opens a batch; otherwise a batch that
        // does not fit could enter the list. All of this runs before the first model call, so an
        // oversized card costs none.
        if (auto alone = personalFidelityInput({ candidate }, window, order, recordContext, frame, false);
            !alone)
            co_return std::unexpected(fidelityError(alone.error()));
        current = { candidate };
    }
    // The last batch is never empty here: there is at least one card, and each pass of the loop
    // that does not return leaves one in it.
    batches.append(current);

    const QSet<QString> coreIDs(window.coreSourceIDs.begin(), window.coreSourceIDs.end());
    // Counting starts at 1 because the number goes into the unit id and the stored name: the
    // second batch of window "w" is "personal-fidelity-w-B2".
    for (qsizetype n = 1; n <= batches.size(); ++n) {
        const Candidates& batch = batches.at(n - 1);
        if (context.cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        auto input = personalFidelityInput(batch, window, order, recordContext, frame, true);
        if (!input)
            co_return std::unexpected(fidelityError(input.error()));
        const QString unitID
            = QStringLiteral("personal-fidelity-") + window.id + QStringLiteral("-B") + QString::number(n);
        const QString name = unitID + QStringLiteral(".json");
        // The full input text is part of what identifies the call, so the same batch number with
        // different cards does not pass for the same call.
        const QString identity = personalCallIdentity(run, kFidelityReviewPromptVersion, input->input);
        // Two layers: the Result tells whether the lookup or reservation worked, the optional
        // whether an answer was already stored. An empty optional means the model has to be asked.
        Result<std::optional<QString>> cached
            = cachedOrReservePersonalEvidenceCall(identity, name, run, context.repository);
        if (!cached)
            co_return std::unexpected(cached.error());
        QString answer;
        const bool fresh = !cached->has_value();
        if (fresh) {
            LongSessionPostMeetingAnalysisStages::CallRequest call;
            call.input = input->input;
            call.mode = makeFidelityReviewMode(Graphemes::count(input->input), run.personalSourceFrame);
            call.promptVersion = kFidelityReviewPromptVersion;
            call.stage = LongSessionAnalysisAttemptStage::extract;
            call.unitID = unitID;
            call.sourceStartChar = window.coreStartChar;
            call.sourceEndChar = window.coreEndChar;
            call.maxOutputTokens = profile.extractionOutputTokens;
            const Result<LongSessionPostMeetingAnalysis::CallResult> result
                = co_await stages.performCall(std::move(call), run, context);
            // Only these two structure failures become fidelity errors with a reason; the rest
            // keep their type for the caller to inspect.
            if (!result) {
                const StructureError* structure = result.error().as<StructureError>();
                if (structure && structure->kind == StructureError::Kind::outputTruncated)
                    co_return std::unexpected(fidelityError({ QStringLiteral("review-output-truncated") }));
                if (structure && structure->kind == StructureError::Kind::malformedResponse)
                    co_return std::unexpected(fidelityError({ QStringLiteral("review-malformed-response") }));
                co_return std::unexpected(result.error());
            }
            // Cancellation may arrive while the call is awaited; the answer is then dropped,
            // neither applied nor stored.
            if (context.cancel.isCancelled())
                co_return std::unexpected(Error::cancelled());
            answer = result->output;
        } else {
            answer = **cached;
        }
        // Stored answers are checked again just like fresh ones, against the ids allowed for this
        // input and the window's core ids.
        auto applied = applyPersonalFidelityReview(answer, batch, input->allowedIDs, coreIDs, unitsByID);
        if (!applied)
            co_return std::unexpected(fidelityError(applied.error()));
        if (fresh) {
            if (Result<void> stored
                = storePersonalEvidenceAnswer(identity, name, answer, run, context.repository);
                !stored)
                co_return std::unexpected(stored.error());
        }
        reviewed.append(*applied);
    }
    co_return reviewed;
}

} // namespace velmora::PostMeetingAnalysis
