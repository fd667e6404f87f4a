/*
 * Performs one personal summary call and returns the parsed summary. Cloud runs first pass checks
 * on record context, input size and runtime identity, and may then be answered from a cached
 * artifact; other runs go straight to the model. The output budget feeds both the request and the
 * cache identity, so a cached answer is reused only for the same task, input and budget. A
 * separate query compares the run's archived attempts with the cloud leaf request that would be
 * built now, to tell whether that request was already cut off at its length limit.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryCall.h"

#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisRunFolder.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganization.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingCallResult.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummaryCache.h"

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;

constexpr qint64 kCloudLeafTokens = 1024;
constexpr qint64 kLocalLeafTokens = 1536;
// Archived requests must carry exactly this context size to count as the same request.
constexpr qint64 kArchivedContextTokens = 8192;

Error structureError(StructureError::Kind kind)
{
    return Error(StructureError::of(kind));
}

// Short inputs get the floor of 3,000: 100 characters give max(3000, 228) = 3000, while 4,000
// characters give 4,128.
qint64 modeInputLimit(const QString& input)
{
    return std::max<qint64>(3000, Graphemes::count(input) + 128);
}

} // namespace

// The comparison is exact and case-sensitive; any other provider group takes the local path.
bool isCloudRun(const LongSessionAnalysisRun& run)
{
    return run.providerGroup == QLatin1String("cloud");
}

// Leaf budgets are capped by the profile as well. With mergeOutputTokens at 1200, a cloud leaf
// gets min(1024, 1200) = 1024 and a local leaf min(1536, 1200) = 1200; the other tasks get the
// full 1200.
qint64 personalSummaryOutputBudget(
    PersonalSummaryTask task, bool cloud, const PostMeetingCapabilityProfile& profile)
{
    if (task != PersonalSummaryTask::leaf)
        return profile.mergeOutputTokens;
    return std::min(cloud ? kCloudLeafTokens : kLocalLeafTokens, profile.mergeOutputTokens);
}

QString personalSummaryPromptVersion(PersonalSummaryTask task, bool cloud)
{
    if (!cloud)
        return kLocalSummaryPromptVersion;
    return task == PersonalSummaryTask::leaf ? kCloudLeafSummaryPromptVersion
                                             : kCloudTopicSummaryPromptVersion;
}

// The digest covers the parts in this fixed order, so reordering them or changing a prompt version
// makes earlier cached answers miss. The budget is included because an answer produced under
// another output limit is not interchangeable.
QString personalSummaryCallIdentity(
    const LongSessionAnalysisRun& run, PersonalSummaryTask task, const QString& input, qint64 budget)
{
    // The cloud versions whatever the run: only cloud runs keep answers.
    const QStringList lines { run.personalRecoveryIdentity.value_or(QString()), kOrganizationPromptVersion,
        personalSummaryPromptVersion(task, true), toString(task), input, QString::number(budget) };
    return LongSessionStableSHA256::hexDigest(lines.join(u'\n'));
}

// The name depends on the unit alone, so the identity kept inside the artifact has to tell which
// request it answers.
QString personalSummaryCacheName(const QString& unitID)
{
    return QStringLiteral("personal-summary-cache-") + Analysis::safeFileComponent(unitID)
        + QStringLiteral(".json");
}

QCoro::Task<Result<QString>> performPersonalSummaryCall(const LongSessionPostMeetingAnalysisStages& stages,
    QString input, QString unitID, PersonalSummaryTask task, const PostMeetingCapabilityProfile& profile,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context)
{
    if (context.cancel.isCancelled())
        co_return std::unexpected(Error::cancelled());
    const bool cloud = isCloudRun(run);
    const QString& sessionDirectory = context.repository.sessionDirectory();
    // These checks come before the cache lookup, so a cached summary is not returned for a run
    // whose context or runtime no longer matches.
    if (cloud) {
        if (Result<void> valid = stages.validatePersonalRecordContext(run, sessionDirectory); !valid)
            co_return std::unexpected(valid.error());
        if (Graphemes::count(input) > profile.mergeInputCharacterLimit)
            co_return std::unexpected(structureError(StructureError::Kind::inputTruncated));
        // A run without a recorded runtime identity skips this comparison.
        if (run.personalRuntimeIdentity
            && *run.personalRuntimeIdentity
                != stages.personalRuntimeIdentity(
                    context.settings, context.transcriptLanguageHint, sessionDirectory))
            co_return std::unexpected(structureError(StructureError::Kind::superseded));
    }
    const qint64 budget = personalSummaryOutputBudget(task, cloud, profile);
    const QString identity = personalSummaryCallIdentity(run, task, input, budget);
    const QString name = personalSummaryCacheName(unitID);
    // Without a recovery identity the digest would start with an empty line and not be tied to a
    // run's recovery state, so nothing is read or saved then.
    const bool caches = cloud && run.personalRecoveryIdentity.has_value();
    if (caches) {
        const std::optional<PersonalSummaryCache> cached
            = context.repository.loadArtifact<PersonalSummaryCache>(run.id, name);
        // A different identity, or cached output that no longer parses as complete, falls through
        // to a new call instead of failing.
        if (cached && cached->identity == identity) {
            if (std::optional<QString> summary = parseCompletePersonalSummary(cached->output))
                co_return *summary;
        }
    }

    LongSessionPostMeetingAnalysisStages::CallRequest call;
    // The limit must be measured before the next statement moves the input away.
    call.mode = makePersonalSummaryMode(modeInputLimit(input), cloud, task);
    call.input = std::move(input);
    call.promptVersion = personalSummaryPromptVersion(task, cloud);
    call.stage = LongSessionAnalysisAttemptStage::summary;
    call.unitID = unitID;
    call.maxOutputTokens = budget;
    const Result<LongSessionPostMeetingAnalysis::CallResult> answer
        = co_await stages.performCall(std::move(call), run, context);
    if (!answer)
        co_return std::unexpected(answer.error());
    if (context.cancel.isCancelled())
        co_return std::unexpected(Error::cancelled());
    std::optional<QString> summary = parseCompletePersonalSummary(answer->output);
    // An incomplete answer fails here, before the save, so it does not enter the cache.
    if (!summary)
        co_return std::unexpected(structureError(StructureError::Kind::malformedResponse));
    // The raw output is saved rather than the parsed summary, because the lookup above parses it
    // again. A failed save fails the whole call, even though a summary was obtained.
    if (caches) {
        if (Result<QString> saved = context.repository.saveArtifact(
                PersonalSummaryCache { identity, answer->output }, run.id, name);
            !saved)
            co_return std::unexpected(saved.error());
    }
    co_return *summary;
}

// Works in two steps: a filter over the attempt records, then a full comparison of the archived
// requests with a rebuilt one. The budget is the cloud leaf budget whatever the run's provider.
bool personalSummaryHasArchivedTruncation(const QString& input, const QString& unitID,
    const PostMeetingCapabilityProfile& profile, const LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context)
{
    const QString& sessionDirectory = context.repository.sessionDirectory();
    const LongSessionAnalysisRunFolder folder(sessionDirectory, run.id);
    const qint64 budget = personalSummaryOutputBudget(PersonalSummaryTask::leaf, true, profile);
    const QString inputDigest = LongSessionStableSHA256::hexDigest(input);
    QList<LongSessionAnalysisAttempt> cut;
    for (const LongSessionAnalysisAttempt& attempt : folder.attempts()) {
        // Attempts under another budget are ignored: one cut off at 1024 tokens says nothing about
        // a request now limited to 800.
        if (attempt.stage == LongSessionAnalysisAttemptStage::summary && attempt.unitID == unitID
            && attempt.status == LongSessionAnalysisAttemptStatus::failed
            && attempt.finishReason == QLatin1String("length") && attempt.inputSHA256 == inputDigest
            && attempt.maxOutputTokens == budget)
            cut.append(attempt);
    }
    // Returning here avoids assembling prompts when no attempt qualifies; context.pipeline is
    // dereferenced only past this point and must be set by then.
    if (cut.isEmpty())
        return false;

    // The request a cloud leaf call would send now, as the call wrapper
    // builds it.
    AppSettings& settings = const_cast<AppSettings&>(context.settings);
    // Built from the current settings, so a change of language or hotwords that alters the prompt
    // text makes older archives stop matching.
    StructureRequest request;
    request.transcript = input;
    request.mode = makePersonalSummaryMode(modeInputLimit(input), true, PersonalSummaryTask::leaf);
    request.language = settings.appLanguage();
    request.hotwords = longSessionHotwords(settings, sessionDirectory, {});
    request.weakASRRepair = settings.structureWeakASRRepair();
    request.transcriptLanguageHint = context.transcriptLanguageHint;
    const PromptAssembler::Assembled prompts = PromptAssembler::assemble(
        request, StructureProviderKind::cloud, context.pipeline->promptCollaborators());
    const StructurePipeline::StructureRuntimeConfig config
        = longSessionStructureRuntimeConfigWithoutKey(settings);
    const QString modelID = LongSessionGenerationProvenance::safeRuntimeIdentifier(
        config.cloudModel, QStringLiteral("unknown-model"));
    const QString endpoint = LongSessionAnalysisRun::endpointSHA256For(config.cloudBaseURL);
    // List equality depends on order, so the system message has to come before the user message.
    const QList<LongSessionAnalysisRequestArchive::Message> messages {
        { QStringLiteral("system"), prompts.system }, { QStringLiteral("user"), prompts.user }
    };

    // Goes from the last listed attempt backwards; a single match settles the answer.
    for (auto attempt = cut.crbegin(); attempt != cut.crend(); ++attempt) {
        const std::optional<LongSessionAnalysisRequestArchive> archived = folder.request(*attempt);
        // An attempt whose request cannot be loaded cannot be compared, so it does not count as a
        // truncation.
        if (!archived)
            continue;
        // Every field must be equal, because a cut-off under another model, endpoint, timeout or
        // prompt does not show that the present request would be cut off.
        if (archived->providerType == QLatin1String("cloud") && archived->modelID == modelID
            && archived->endpointSHA256 == endpoint && archived->temperature == request.mode.temperature
            && archived->maxOutputTokens == budget && archived->contextTokens == kArchivedContextTokens
            && archived->timeoutSeconds == config.cloudTimeout && archived->messages == messages)
            return true;
    }
    return false;
}

} // namespace velmora::PostMeetingAnalysis
