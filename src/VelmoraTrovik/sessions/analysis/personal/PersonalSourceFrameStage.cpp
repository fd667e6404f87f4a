/*
 * Turns the first window's core units into one prompt, obtains an answer for it, parses that
 * answer into a frame and leaves the frame in the run. The answer comes either from the repository
 * or from a model call, and both paths meet at the same parse. A new answer is stored only after
 * parsing, and the run is updated last. Until that has happened, the context block built from the
 * run is empty.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSourceFrameStage.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureModePrompts.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidence.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidenceCalls.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalPromptLines.h"

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingCallResult.h"

namespace velmora::PostMeetingAnalysis {

QString personalSourceFrameContext(const LongSessionAnalysisRun& run)
{
    if (!run.personalSourceFrame)
        return QString();
    const QString heading = QStringLiteral("[PERSONAL_SOURCE_FRAME]\n");
    JsonArray ids;
    for (const QString& id : run.personalSourceFrame->evidenceSourceIDs)
        ids.emplace_back(id);
    // Member order here does not reach the text: the writer sorts keys, so evidenceSourceIDs comes
    // before kind.
    const JsonObject frame { { QStringLiteral("kind"),
                                 PersonalSourceFrame::toString(run.personalSourceFrame->kind) },
        { QStringLiteral("evidenceSourceIDs"), JsonValue(std::move(ids)) } };
    const JsonWriter::Options options { JsonWriter::Layout::compact, JsonWriter::KeyOrder::sorted, true };
    const auto bytes = JsonWriter::write(JsonValue(frame), options);
    // If writing fails, the bare heading is returned, which still differs from the empty string
    // that means no frame.
    if (!bytes)
        return heading;
    return heading + QString::fromUtf8(*bytes);
}

StructureMode makeSourceFrameMode(qint64 inputCharacters)
{
    StructureMode mode;
    mode.id = QStringLiteral("post_personal_source_frame_json_v2");
    mode.displayName = { { QStringLiteral("zhCN"), QStringLiteral("录音来源归属") },
        { QStringLiteral("zhTW"), QStringLiteral("錄音來源歸屬") },
        { QStringLiteral("en"), QStringLiteral("Recording source context") } };
    mode.systemPrompt = structure_mode_prompts::joinedLines(prompt_lines::kSourceFrameLines);
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.temperature = 0.15;
    mode.maxOutputTokens = 4096;
    mode.localMaxOutputTokens = 4096;
    mode.allowsFoundationModels = false;
    mode.usesCommonPrefix = false;
    mode.usesSourceUnitDetailJSON = false;
    // Leaves 128 characters of room above the measured input, so an input of 5,000 characters gets
    // a limit of 5,128.
    mode.maxTranscriptCharsOverride = inputCharacters + 128;
    return mode;
}

// The reference parameters are used after the co_await, so the caller must keep them alive until
// the task has finished.
QCoro::Task<Result<void>> resolvePersonalSourceFrame(const LongSessionPostMeetingAnalysisStages& stages,
    const LongSessionAnalysisWindow& firstWindow, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context)
{
    QList<LongSessionSourceUnit> units;
    QSet<QString> allowed;
    for (const QString& id : firstWindow.coreSourceIDs) {
        const auto unit = unitsByID.constFind(id);
        // An ID without a unit is dropped from both collections, so the allowed set holds just the
        // IDs whose text goes into the prompt.
        if (unit == unitsByID.constEnd())
            continue;
        units.append(*unit);
        allowed.insert(id);
    }
    QStringList blocks { QStringLiteral("[PERSONAL_SOURCE_FRAME_INPUT]") };
    if (!recordContext.isEmpty())
        blocks.append(recordContext);
    blocks.append(QStringLiteral("[SOURCE_FRAME_UNITS]\n") + personalUnitLines(units)
        + QStringLiteral("\n[END_SOURCE_FRAME_UNITS]"));
    const QString input = blocks.join(QStringLiteral("\n\n"));
    const qint64 characters = Graphemes::count(input);
    // The count is in graphemes, not UTF-16 units, and an input exactly at the budget still
    // passes.
    if (characters > kPersonalInputBudget)
        co_return std::unexpected(Error(StructureError::of(StructureError::Kind::inputTruncated)));

    const QString identity = personalCallIdentity(run, kSourceFramePromptVersion, input);
    // Two layers come back: the Result reports a failed lookup, while an empty optional inside it
    // means no answer exists yet and the call must be made.
    Result<std::optional<QString>> cached
        = cachedOrReservePersonalEvidenceCall(identity, kSourceFrameArtifactName, run, context.repository);
    if (!cached)
        co_return std::unexpected(cached.error());
    QString answer;
    const bool fresh = !cached->has_value();
    if (fresh) {
        LongSessionPostMeetingAnalysisStages::CallRequest call;
        call.input = input;
        call.mode = makeSourceFrameMode(characters);
        call.promptVersion = kSourceFramePromptVersion;
        call.stage = LongSessionAnalysisAttemptStage::extract;
        call.unitID = QStringLiteral("personal-source-frame");
        call.maxOutputTokens = profile.extractionOutputTokens;
        const Result<LongSessionPostMeetingAnalysis::CallResult> result
            = co_await stages.performCall(std::move(call), run, context);
        if (!result)
            co_return std::unexpected(result.error());
        // Cancellation may arrive while the call is awaited; checking here keeps a late answer
        // from being parsed, stored or put in the run.
        if (context.cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        answer = result->output;
    } else {
        answer = **cached;
    }

    // A stored answer is parsed against the allowed IDs just like a new one, so reuse does not
    // bypass validation.
    std::expected<PersonalSourceFrame, PersonalFidelityValidationError> frame
        = parsePersonalSourceFrame(answer, allowed);
    if (!frame)
        co_return std::unexpected(Error(frame.error()));
    // Storing after the parse keeps a rejected answer from being reused under this identity.
    if (fresh) {
        if (Result<void> stored = storePersonalEvidenceAnswer(
                identity, kSourceFrameArtifactName, answer, run, context.repository);
            !stored)
            co_return std::unexpected(stored.error());
    }
    // The run in memory takes the frame before the repository does, so it keeps the frame even
    // when the update below returns an error.
    run.personalSourceFrame = std::move(*frame);
    if (auto updated = context.repository.updateRun(run); !updated)
        co_return std::unexpected(Error(updated.error()));
    co_return Result<void>();
}

} // namespace velmora::PostMeetingAnalysis
