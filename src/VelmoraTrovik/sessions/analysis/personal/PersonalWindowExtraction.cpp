/*
 * Turns one transcript window into reviewed cards: it builds the evidence input, takes cards from
 * a stored draft or a model call, has them reviewed, and checks that the result materialises as
 * backed items. Cards from either source pass through `validatePersonalCandidateEvidence` before
 * the review, so a stored draft gets no shortcut. The draft is saved before the review starts, so
 * a rerun with the same identity resumes at the review. A failed step ends the coroutine with an
 * error and returns no partial list.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalWindowExtraction.h"

#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidence.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidenceCalls.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalFidelityReview.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSourceFrameStage.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingCallResult.h"
#include "VelmoraTrovik/sessions/analysis/PersonalExtractionDraft.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"

#include <QJsonArray>
#include <QJsonObject>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;

// Wraps a reason in the error type that `personalJSONObject` also fails with, so callers meet one
// kind of error for an unusable answer.
Error fidelityError(const QString& reason)
{
    return Error(PersonalFidelityValidationError { reason });
}

// The camelCase key wins whenever it is present, whatever its value; `source_ids` is read only in
// its absence.
QStringList citedIDs(const QJsonObject& object)
{
    if (object.contains(QStringLiteral("sourceIDs")))
        return stringArray(object.value(QStringLiteral("sourceIDs")));
    return stringArray(object.value(QStringLiteral("source_ids")));
}

// Only a JSON boolean counts: the text "true", the number 1 and a missing key all give false.
bool isTrue(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

} // namespace

QString personalExtractionDraftName(const QString& windowID)
{
    return QStringLiteral("personal-extraction-draft-") + Analysis::safeFileComponent(windowID)
        + QStringLiteral(".json");
}

// The reference parameters are used after each `co_await`, so the caller must keep the arguments
// alive until the task has finished.
QCoro::Task<Result<QList<LongSessionMeetingCandidate>>> extractAndReviewPersonalWindow(
    const LongSessionPostMeetingAnalysisStages& stages, const LongSessionAnalysisWindow& window,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& rawText,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context)
{
    const QString frame = personalSourceFrameContext(run);
    Result<PersonalEvidenceInput> evidence
        = personalExtractionEvidence(window, unitsByID, recordContext, frame, kPersonalInputBudget);
    if (!evidence)
        co_return std::unexpected(evidence.error());
    // Core and support units may both be cited. `coreIDs` stays a separate set because the
    // evidence validation takes both.
    QSet<QString> allowed(evidence->coreSourceIDs.begin(), evidence->coreSourceIDs.end());
    allowed.unite(QSet<QString>(evidence->supportSourceIDs.begin(), evidence->supportSourceIDs.end()));
    const QSet<QString> coreIDs(window.coreSourceIDs.begin(), window.coreSourceIDs.end());
    // The prompt version and the input go into the identity, so a draft made from other evidence
    // no longer matches and the window is extracted anew.
    const QString identity = personalCallIdentity(run, kPersonalExtractionPromptVersion, evidence->input);
    const QString draftName = personalExtractionDraftName(window.id);

    Candidates validated;
    const std::optional<PersonalExtractionDraft> draft
        = context.repository.loadArtifact<PersonalExtractionDraft>(run.id, draftName);
    // The digest is recomputed from the loaded cards. If they changed since saving, the draft is
    // ignored and the model is asked again, with no error raised.
    if (draft && draft->identity == identity
        && Analysis::stablePersonalDigest(draft->candidates) == draft->payloadSHA) {
        // A matching digest shows only that the cards are unchanged, so their evidence is still
        // checked against the units at hand. A failure here ends the task without trying a fresh
        // extraction.
        auto checked = validatePersonalCandidateEvidence(draft->candidates, allowed, coreIDs, unitsByID);
        if (!checked)
            co_return std::unexpected(Error(checked.error()));
        validated = std::move(*checked);
    } else {
        LongSessionPostMeetingAnalysisStages::CallRequest call;
        call.input = evidence->input;
        // The limit follows this window's own input, counted in graphemes: an input of 9000 gets
        // 9128.
        call.mode
            = makeExtractionMode(Graphemes::count(evidence->input) + 128, LongSessionPromptPurpose::personal,
                false, false, context.transcriptLanguageHint, run.personalSourceFrame);
        call.promptVersion = kPersonalExtractionPromptVersion;
        call.stage = LongSessionAnalysisAttemptStage::extract;
        call.unitID = window.id;
        call.sourceStartChar = window.coreStartChar;
        call.sourceEndChar = window.coreEndChar;
        call.maxOutputTokens = profile.extractionOutputTokens;
        const Result<Analysis::CallResult> answer
            = co_await stages.performCall(std::move(call), run, context);
        if (!answer)
            co_return std::unexpected(answer.error());
        // A run cancelled during the call stops here, before the answer is parsed or a draft is
        // saved.
        if (context.cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());

        // Read on a worker: the answer can run to the reader's size limit.
        auto readObject = [output = answer->output] { return personalJSONObject(output); };
        std::expected<QJsonObject, PersonalFidelityValidationError> object
            = co_await runBlocking(std::move(readObject));
        if (!object)
            co_return std::unexpected(Error(object.error()));
        const bool noValidContent = isTrue(*object, QStringLiteral("noValidContent"))
            || isTrue(*object, QStringLiteral("no_valid_content"));
        const QJsonValue itemsValue = object->value(QStringLiteral("items"));
        // Must start from `isArray()`: `toArray()` gives an empty array for a missing or
        // wrong-typed value, and the loop would then find nothing to object to. An empty array
        // keeps the flag true.
        bool itemsAreObjects = itemsValue.isArray();
        for (const QJsonValue& item : itemsValue.toArray())
            itemsAreObjects = itemsAreObjects && item.isObject();
        QJsonArray items;
        // Without a usable list the answer passes only if it declares no content; `items` then
        // stays empty.
        if (itemsAreObjects)
            items = itemsValue.toArray();
        else if (!noValidContent)
            co_return std::unexpected(fidelityError(QStringLiteral("missing-items")));

        // Citations are checked on the raw JSON, before the items are parsed. The ids of an item's
        // details count with its own, so an item citing a supplied id still fails if one of its
        // details cites an id that was not supplied.
        for (const QJsonValue& itemValue : items) {
            const QJsonObject item = itemValue.toObject();
            QStringList cited = citedIDs(item);
            const QJsonValue details = item.value(QStringLiteral("details"));
            bool detailObjects = details.isArray();
            for (const QJsonValue& detail : details.toArray())
                detailObjects = detailObjects && detail.isObject();
            if (detailObjects) {
                for (const QJsonValue& detail : details.toArray())
                    cited.append(citedIDs(detail.toObject()));
            }
            for (const QString& id : cited) {
                if (!allowed.contains(id))
                    co_return std::unexpected(
                        fidelityError(QStringLiteral("unprovided-extraction-evidence")));
            }
        }

        Candidates parsed;
        // No items means no parsing, but the empty list still goes through the validation and, if
        // accepted, is saved as a draft like any other.
        if (!items.isEmpty()) {
            // The two references stay valid because this coroutine is suspended until the worker
            // is done.
            auto readItems = [output = answer->output, id = window.id, &allowed, &unitsByID] {
                return parseExtraction(output, id, allowed, unitsByID, LongSessionPromptPurpose::personal);
            };
            const LongSessionPostMeetingAnalysisStages::ParsedExtraction extraction
                = co_await runBlocking(std::move(readItems));
            // All or nothing: five items that give four cards fail the whole window.
            if (extraction.droppedCount != 0 || extraction.candidates.size() != items.size())
                co_return std::unexpected(fidelityError(QStringLiteral("incomplete-extraction-items")));
            parsed = extraction.candidates;
        }
        auto checked = validatePersonalCandidateEvidence(parsed, allowed, coreIDs, unitsByID);
        if (!checked)
            co_return std::unexpected(Error(checked.error()));
        validated = std::move(*checked);

        // The digest must cover exactly the cards being stored, since loading recomputes it from
        // them. Saving now means that a failed review does not cost a second extraction call.
        const PersonalExtractionDraft stored { identity, Analysis::stablePersonalDigest(validated),
            validated };
        if (Result<QString> saved = context.repository.saveArtifact(stored, run.id, draftName); !saved)
            co_return std::unexpected(saved.error());
    }

    Result<Candidates> reviewed = co_await reviewPersonalCandidates(
        stages, validated, window, unitsByID, recordContext, profile, run, context);
    if (!reviewed)
        co_return std::unexpected(reviewed.error());
    // Both counts must reach the number of reviewed cards: three cards with only two backed items
    // fail, while extra items are accepted.
    const QList<LongSessionInsightItem> items = stages.materializeInsightItems(*reviewed, unitsByID);
    if (items.size() < reviewed->size()
        || stages.evidenceBackedInsightGroup(items, rawText).size() < reviewed->size())
        co_return std::unexpected(fidelityError(QStringLiteral("reviewed-source-materialization")));
    co_return *reviewed;
}

} // namespace velmora::PostMeetingAnalysis
