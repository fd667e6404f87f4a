/*
 * Runs one attempt at having a model structure a transcript chunk and turns the outcome into an
 * AttemptResult: success, cancelled, length-limited, context capacity or hard failure. Two
 * optional records follow the attempt, a provenance journal line and a run in the analysis
 * records. Both are opened before the pipeline is called and closed on the way out, whatever the
 * outcome. An answer from the pipeline still has to pass the checks on emptiness and language, and
 * in clean-transcript mode the clean guard, before it is returned. A failed provenance write
 * outranks the outcome and becomes a hard failure.
 */
#include "VelmoraTrovik/sessions/structure/LongSessionStructureService.h"

#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisCompatibilityArchive.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/PostMeetingCapabilityProfile.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionLanguageGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionPromptFingerprint.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/structure/LongSessionCleanGuard.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <algorithm>
#include <mutex>

namespace velmora::LongSessionStructureService {

namespace {

using Config = StructurePipeline::StructureRuntimeConfig;
using Provenance = LongSessionGenerationProvenance;
using RunStatus = LongSessionAnalysisRunStatus;

QString provenanceFailureMessage()
{
    return LongSessionL10n::provenanceSinkFailure();
}

// The sentences say that the basically tidied original was kept, but this function only words
// that. tryRunChunk passes the text on as a hard failure without any replacement, so putting the
// fallback in place rests with the receiver.
QString cleanGuardFailureText(LongSessionCleanGuard::RejectionReason reason)
{
    using Reason = LongSessionCleanGuard::RejectionReason;
    switch (reason) {
    case Reason::excessiveOmission:
        return QStringLiteral("整理结果删减过多，已保留基础整理原文");
    case Reason::excessiveExpansion:
        return QStringLiteral("整理结果异常扩写，已保留基础整理原文");
    case Reason::missingSourceNumber:
        return QStringLiteral("整理结果遗漏原文数字，已保留基础整理原文");
    case Reason::inventedNumber:
        return QStringLiteral("整理结果出现原文未提及的数字，已保留基础整理原文");
    case Reason::inventedOutlineStructure:
        // Leaves the outline case to the return after the switch, which gives the function a value
        // on every path. With no default label, a compiler can still warn when a new reason is not
        // handled.
        break;
    }
    return QStringLiteral("整理结果擅自改为提纲列表，已保留基础整理原文");
}

AppLanguage interfaceLanguageOf(const ChunkRequest& request)
{
    return request.interfaceLanguage();
}

// An error's text as it may be shown or stored: the provider's words with
// the configured cloud key and other credentials masked.
QString shownDescription(const Error& error, AppLanguage language, const Config& config)
{
    const QString description = error.message(language);
    return OpenAICompatibleClient::sanitizedProviderErrorMessage(description, config.cloudAPIKey)
        .value_or(description);
}

// ---- The attempt's mirror in the analysis records ----

class Mirror {
public:
    Mirror(std::shared_ptr<LongSessionAnalysisCompatibilityArchive> archive,
        LongSessionAnalysisRunTable& runs, const Clock& clock, QUuid runID)
        : m_archive(std::move(archive)), m_runs(&runs), m_clock(&clock), m_runID(runID)
    {
    }

    // Registers a running clean-transcript run for the session's presented
    // transcript; none when it has none or the run cannot be stored.
    static std::optional<Mirror> create(
        const std::shared_ptr<LongSessionAnalysisCompatibilityArchive>& archive, const ChunkRequest& request,
        const Config& config, const Clock& clock)
    {
        // tryRunChunk treats a missing mirror as a hard failure, so once the recorder has an
        // archive, both of these become preconditions for running the chunk at all.
        if (!request.analysisRuns || !request.storeEnvironment)
            return std::nullopt;
        // Held from reading the transcript until the run is stored, so that no other holder of
        // this lock can change the session between hashing its text and registering the run.
        std::lock_guard lock(archive->lock());
        const std::optional<QString> source
            = LongSessionTranscriptStore(archive->sessionDirectory(), *request.storeEnvironment)
                  .recoverPresentedRaw();
        if (!source || source->isEmpty())
            return std::nullopt;
        const bool cloud = request.resolved == StructureProviderKind::cloud;
        const QDateTime now = clock.wallNow();
        LongSessionAnalysisRun run;
        run.schemaVersion = 2;
        run.id = QUuid::createUuid();
        run.sessionID = archive->sessionID();
        run.kind = LongSessionAnalysisRunKind::cleanTranscript;
        const QString model = cloud ? config.cloudModel : config.localHTTPModel.value_or(QString());
        // Cloud runs share one group whatever their model, while local runs are grouped per model:
        // a model "m1" gives "local:m1", and no configured model gives a bare "local:".
        run.providerGroup = cloud ? QStringLiteral("cloud") : QStringLiteral("local:") + model;
        run.modelID = Provenance::safeRuntimeIdentifier(model, QStringLiteral("unknown-model"));
        run.endpointSHA256 = LongSessionAnalysisRun::endpointSHA256For(
            cloud ? config.cloudBaseURL : config.localHTTPBaseURL);
        // Hashes the whole presented transcript, not the chunk being sent; the chunk's own text
        // goes into the provenance attempt instead.
        run.sourceRevisionSHA256 = LongSessionStableSHA256::hexDigest(*source);
        run.promptVersion = StructureModeCatalog::promptVersion(request.mode);
        run.capabilityProfile = PostMeetingCapabilityProfile::resolved(
            request.resolved, LongSessionPromptPurpose::personal, std::nullopt, std::nullopt);
        run.startedAt = now;
        run.updatedAt = now;
        run.status = RunStatus::running;
        // A Mirror exists only for a run that was stored, so finish has a record to look up by id.
        if (!LongSessionAnalysisRepository(*request.analysisRuns, archive->sessionDirectory()).createRun(run))
            return std::nullopt;
        return Mirror(archive, *request.analysisRuns, clock, run.id);
    }

    // Closes the run; a failure to do so is ignored.
    void finish(RunStatus status, const std::optional<QString>& error,
        const std::optional<QString>& actualProviderID = std::nullopt) const
    {
        // The lock is taken afresh here instead of being held through the model call, which may
        // last minutes. The run is therefore loaded again, so that changes made to it meanwhile
        // are not overwritten by an old copy.
        std::lock_guard lock(m_archive->lock());
        const LongSessionAnalysisRepository repository(*m_runs, m_archive->sessionDirectory());
        auto run = repository.loadRun(m_runID);
        if (!run)
            return;
        run->status = status;
        run->error = error;
        // Without a provider the stored value stays as it is; finishFailed relies on this, since a
        // failed call names none.
        if (actualProviderID)
            run->actualProviderID = actualProviderID;
        const QDateTime now = m_clock->wallNow();
        run->updatedAt = now;
        run->endedAt = now;
        (void)repository.updateRun(*run);
    }

    // A failed call's run, under its failure category: cancelled for a
    // structure error only when the call was cancelled, for any other error
    // whenever it classifies as a cancellation; failed otherwise.
    void finishFailed(const Error& error) const
    {
        const Provenance::Failure failure = Provenance::Failure::classify(error);
        const StructureError* structure = error.as<StructureError>();
        // A structure error's own kind decides the status even if its category says otherwise. The
        // category is still what gets stored as the error text in both cases.
        const bool cancelled = structure ? structure->kind == StructureError::Kind::cancelled
                                         : failure.category == Provenance::Failure::Category::cancelled;
        finish(cancelled ? RunStatus::cancelled : RunStatus::failed, toString(failure.category));
    }

private:
    // Shared ownership keeps the archive and its lock alive while the coroutine is suspended in
    // the model call.
    std::shared_ptr<LongSessionAnalysisCompatibilityArchive> m_archive;
    // Not owned, like the clock below: both must outlive the mirror, which lives across the wait
    // for the pipeline.
    LongSessionAnalysisRunTable* m_runs;
    const Clock* m_clock;
    QUuid m_runID;
};

// The completed line of an accepted answer.
Provenance completedRecord(
    const LongSessionGenerationAttempt& attempt, const QString& output, const QString& providerID)
{
    // Starts from the record of the started line, so the two lines agree in what is not
    // overwritten below. The provider is replaced because the one that answered may differ from
    // the one configured.
    Provenance record = attempt.startedRecord();
    // The hash covers the accepted text, already sanitised and trimmed, not the model's raw
    // answer.
    record.outputSHA256 = LongSessionStableSHA256::hexDigest(output);
    record.providerID = providerID;
    record.status = Provenance::Status::completed;
    record.error.reset();
    return record;
}

} // namespace

// Decides whether tryRunChunk reports contextCapacity or a plain hard failure. A status of 503
// counts, 500 does not; truncation kinds give false here, as the caller has already turned them
// into lengthLimited.
bool isContextCapacityFailure(const StructureError& error)
{
    using Kind = StructureError::Kind;
    switch (error.kind) {
    case Kind::http:
        return error.status == 502 || error.status == 503 || error.status == 504;
    case Kind::providerUnavailable:
    case Kind::loadTimeout:
        return true;
    case Kind::underlying: {
        // Compared in lower case, so the markers must be written in lower case too: "CUDA Out of
        // Memory" matches "out of memory".
        const QString lowered = error.text.toLower();
        for (const char* marker : { "502", "out of memory", "num_ctx", "context length" }) {
            if (lowered.contains(QLatin1String(marker)))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// The result reads in reverse: none means the failure was recorded or there is no attempt to
// record, while a text means the write itself failed. The caller must then end with that text as a
// hard failure instead of its own outcome.
std::optional<QString> recordAttemptFailure(const std::optional<LongSessionGenerationAttempt>& attempt,
    const Error& error, const std::optional<QString>& providerID)
{
    if (!attempt)
        return std::nullopt;
    if (attempt->failed(error, providerID))
        return std::nullopt;
    TROVLOG_ERROR(Trovlog::general, "LongSessionStructure: provenance failed-event write failed");
    return provenanceFailureMessage();
}

// Parameters are taken by value so that they live in the coroutine's frame across its suspensions.
// The order of steps matters: configuration, then mirror run, started line and pipeline call, then
// judging the answer and closing both records.
QCoro::Task<AttemptResult> tryRunChunk(
    QString text, LongStructureChunkPlan plan, int attempt, ChunkRequest request)
{
    // Checked before any record is opened, so this exit has nothing to close.
    if (request.isCancelled && request.isCancelled())
        co_return AttemptResult::cancelled();

    AppSettings& settings = request.settings;
    const bool cloud = request.resolved == StructureProviderKind::cloud;
    // The key is read aside: a keyring that does not answer holds the
    // chunk, never the window, and cancelling the run ends the wait.
    auto configuring = longSessionStructureRuntimeConfigReadingKeyAside(settings, request.cancellation);
    Config config = co_await std::move(configuring);
    double timeout = 0;
    if (!cloud) {
        config.localNumCtx = plan.numCtx;
        config.maxOutputTokensOverride = plan.maxOutputTokens;
        const double grown = 30 + 0.2 * double(TextMetrics::nonBlankScalarCount(text));
        // The wait grows with the text, and the plan's cap is applied last, so it beats the other
        // bounds. With 1000 non-blank characters grown is 230 seconds; a setting of 60 then gives
        // 230, or 180 if the cap is 180.
        timeout
            = std::min(std::max({ settings.structureTimeoutSeconds(), 5.0, grown }), plan.timeoutCapSeconds);
    } else {
        // The plan's output limit is not applied to cloud calls. Their timeout is raised to at
        // least 5 seconds and then capped: 2 becomes 5, and 300 under a cap of 180 becomes 180.
        config.maxOutputTokensOverride.reset();
        timeout = std::min(std::max(config.cloudTimeout, 5.0), plan.timeoutCapSeconds);
        config.cloudTimeout = timeout;
    }
    config.timeout = timeout;

    const std::optional<Provenance::Recorder>& recorder = request.provenanceRecorder;
    // The same list goes into the prompt and later to the clean guard as protected terms, so the
    // guard judges by the terms the model was given.
    const QStringList hotwords = longSessionHotwords(
        settings, recorder ? recorder->sessionDirectory() : std::nullopt, request.historyFolderName);

    StructureRequest structureRequest;
    structureRequest.transcript = text;
    structureRequest.mode = request.mode;
    structureRequest.language = request.uiLanguage;
    structureRequest.hotwords = hotwords;
    structureRequest.weakASRRepair = settings.structureWeakASRRepair();
    structureRequest.transcriptLanguageHint = request.transcriptLanguageHint;

    std::optional<LongSessionGenerationAttempt> generation;
    if (recorder) {
        StructureProviderKind provider = settings.effectiveLongSessionStructureProvider();
        // Journal lines name localHTTP in place of foundationModels, and the prompt fingerprint is
        // built for the same provider.
        if (provider == StructureProviderKind::foundationModels)
            provider = StructureProviderKind::localHTTP;
        const Provenance::RuntimeIdentity identity = Provenance::runtimeIdentity(provider, config);
        // Assembled for the fingerprint alone; the pipeline receives structureRequest, not this
        // string. A field added to the request must be set before this point, or the fingerprint
        // will not reflect it.
        const QString systemPrompt
            = PromptAssembler::assemble(structureRequest, provider, request.promptCollaborators).system;
        generation = LongSessionGenerationAttempt { *recorder, Provenance::Stage::structureChunk,
            QUuid::createUuid(), text, identity.providerID, identity.modelID,
            LongSessionPromptFingerprint::make(StructureModeCatalog::promptVersion(request.mode),
                systemPrompt, request.mode.userPromptTemplate),
            request.mode.id, request.chunkOrdinal, request.chunkCount, std::nullopt, std::nullopt, attempt,
            request.mode.temperature };
    }

    std::optional<Mirror> mirror;
    // Opened before the started line is written, so a failure here leaves no journal line without
    // an ending.
    if (recorder && recorder->analysisArchive()) {
        mirror = Mirror::create(recorder->analysisArchive(), request, config, recorder->clock());
        if (!mirror)
            co_return AttemptResult::hardFail(provenanceFailureMessage());
    }

    // Without a recorder there is no attempt and the chunk runs unrecorded. If the line cannot be
    // written, the model is not called, and the mirror run, already marked running, has to be
    // closed first.
    if (generation && !generation->started()) {
        if (mirror)
            mirror->finish(RunStatus::failed, QStringLiteral("legacy-provenance-start-failed"));
        TROVLOG_ERROR(Trovlog::general, "LongSessionStructure: provenance started-event write failed");
        co_return AttemptResult::hardFail(provenanceFailureMessage());
    }

    StructurePipeline::RunArguments arguments;
    arguments.request = structureRequest;
    arguments.preferred = request.preferred;
    // A copy, because config is needed after the call to mask the cloud key in error texts.
    arguments.config = config;
    // Reusing the attempt's id ties the pipeline call to its journal lines.
    arguments.requestID = generation ? generation->requestID : QUuid::createUuid();
    arguments.localTaskKind = StructureInferenceTaskKind::userStructure;
    arguments.cancellation = request.cancellation;
    if (request.onChunkDelta) {
        // Captures copies of the callback and the ordinal, so it does not depend on the request
        // object. The ordinal tells the listener which chunk the streamed text belongs to.
        arguments.onDelta = [onChunkDelta = request.onChunkDelta, ordinal = request.chunkOrdinal](
                                const QString& streamed) { onChunkDelta(ordinal, streamed); };
    }
    const Result<StructureResult> outcome = co_await request.pipeline.run(std::move(arguments));
    const AppLanguage language = interfaceLanguageOf(request);

    if (outcome) {
        // Trimming follows sanitising, so an answer left with nothing but white space counts as
        // empty below.
        const QString output = TextTrimming::trimmedWhitespacesAndNewlines(
            StructureOutputSanitizer::sanitizeWithReport(outcome->structuredText,
                StructureOutputSanitizer::Policy::shortDictation, request.transcriptLanguageHint)
                .text);
        const QString safeProvider
            = Provenance::safeRuntimeIdentifier(outcome->providerId, QStringLiteral("unknown-provider"));
        // One refusal told three ways: runError is the code for the mirror run, recorded the error
        // for the journal, and reason the text handed back to the caller.
        struct Rejection {
            QString runError;
            StructureError recorded;
            QString reason;
        };
        std::optional<Rejection> rejection;
        // The empty check comes first because the clean guard expects a non-empty candidate. The
        // first check that fails decides the reason.
        if (output.isEmpty()) {
            rejection = Rejection { QStringLiteral("empty-response"),
                StructureError::of(StructureError::Kind::emptyResponse),
                LongSessionL10n::structureChunkEmpty() };
        } else if (const auto language
            = LongSessionLanguageGuard::rejectionReasonForWholeOutput(text, output)) {
            const QString name = LongSessionLanguageGuard::toString(*language);
            TROVLOG_ERROR(Trovlog::general,
                "LongSessionStructure: reject language-mismatched output reason=%{public}s", name);
            rejection = Rejection { QStringLiteral("language-") + name,
                StructureError::of(StructureError::Kind::malformedResponse),
                LongSessionL10n::structureChunkLanguageMismatch() };
        } else if (request.mode.id == StructureModeCatalog::longSessionCleanTranscript().id) {
            // Compares with this chunk's text, not the whole session. A source saying "两百五"
            // supports 250 or 205 in the answer. A refusal as inventedNumber is stored in the run
            // as "clean-guard-invented-number".
            if (const auto guard = LongSessionCleanGuard::validate(text, output, hotwords)) {
                const QString code = LongSessionCleanGuard::toString(*guard);
                TROVLOG_ERROR(
                    Trovlog::general, "LongSessionStructure: reject clean chunk reason=%{public}s", code);
                rejection = Rejection { QStringLiteral("clean-guard-") + code,
                    StructureError::of(StructureError::Kind::malformedResponse),
                    cleanGuardFailureText(*guard) };
            }
        }
        if (rejection) {
            if (mirror)
                mirror->finish(RunStatus::failed, rejection->runError, safeProvider);
            // If the refusal cannot be journalled, the provenance message replaces the reason for
            // the refusal.
            if (const auto failed
                = recordAttemptFailure(generation, rejection->recorded, outcome->providerId))
                co_return AttemptResult::hardFail(*failed);
            co_return AttemptResult::hardFail(rejection->reason);
        }
        if (generation) {
            const QString providerID
                = Provenance::safeRuntimeIdentifier(outcome->providerId, generation->providerID);
            // The journal comes before the mirror, so a run is marked completed only after its
            // completed line was written.
            const Result<void> written = recorder->record(completedRecord(*generation, output, providerID));
            if (!written) {
                // The run is never left open, whatever the journal did.
                if (mirror)
                    mirror->finishFailed(written.error());
                // The result is ignored because the next line returns the same provenance message
                // either way.
                recordAttemptFailure(generation, written.error(), providerID);
                co_return AttemptResult::hardFail(provenanceFailureMessage());
            }
        }
        if (mirror)
            mirror->finish(RunStatus::completed, std::nullopt, safeProvider);
        // Returns the provider id as the pipeline gave it; the records hold the form made by
        // safeRuntimeIdentifier.
        co_return AttemptResult::success(output, outcome->providerId);
    }

    const Error& error = outcome.error();
    // Both records are closed before the kind is examined, so none of the returns below can leave
    // one open.
    if (const StructureError* structure = error.as<StructureError>()) {
        if (mirror)
            mirror->finishFailed(error);
        if (const auto failed = recordAttemptFailure(generation, error, std::nullopt))
            co_return AttemptResult::hardFail(*failed);
        using Kind = StructureError::Kind;
        // Tested ahead of capacity and kept apart from hard failures, so the caller can tell that
        // the chunk met a length limit on its input or output side.
        if (structure->kind == Kind::inputTruncated || structure->kind == Kind::outputTruncated) {
            TROVLOG_ERROR(Trovlog::general,
                "LongSessionStructure: chunk length-limited out=%ld ctx=%ld chars=%ld", plan.maxOutputTokens,
                plan.numCtx, Graphemes::count(text));
            co_return AttemptResult::lengthLimited();
        }
        if (structure->kind == Kind::cancelled)
            co_return AttemptResult::cancelled();
        const QString description = shownDescription(error, language, config);
        if (isContextCapacityFailure(*structure)) {
            TROVLOG_ERROR(Trovlog::general, "LongSessionStructure: context capacity ctx=%ld: %s", plan.numCtx,
                description);
            // Carries the error itself, where a hard failure carries just the masked description.
            co_return AttemptResult::contextCapacity(*structure);
        }
        TROVLOG_ERROR(Trovlog::general, "LongSessionStructure: chunk hard fail: %s", description);
        co_return AttemptResult::hardFail(description);
    }

    // Any other failure, the task's cancellation included, still closes the
    // mirror run: a run left running would never be trimmed away.
    if (request.isCancelled && request.isCancelled()) {
        // Stands in for the error that arrived, so that both records show a cancellation even when
        // the call ended with some unrelated error.
        const Error cancelled = StructureError::of(StructureError::Kind::cancelled);
        if (mirror)
            mirror->finishFailed(cancelled);
        if (const auto failed = recordAttemptFailure(generation, cancelled, std::nullopt))
            co_return AttemptResult::hardFail(*failed);
        co_return AttemptResult::cancelled();
    }
    if (mirror)
        mirror->finishFailed(error);
    if (const auto failed = recordAttemptFailure(generation, error, std::nullopt))
        co_return AttemptResult::hardFail(*failed);
    co_return AttemptResult::hardFail(shownDescription(error, language, config));
}

} // namespace velmora::LongSessionStructureService
