/*
 * Runs one rolling insight step, from the checked window to the validated points, and records the
 * model call around it. One function picks the prompt, mode and validator that belong together and
 * packs them into a call; the other carries out that call without knowing which variant it is. The
 * order is fixed: open the analysis run if there is an archive, write the started line, ask the
 * model, validate, write the completed line, close the run. Errors travel as return values, and a
 * failure after the run is opened also tries to close it.
 */
#include "VelmoraTrovik/sessions/insights/LongSessionInsightService.h"

#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationAttempt.h"
#include "VelmoraTrovik/sessions/store/LongSessionPromptFingerprint.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisCompatibilityArchive.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/analysisrecords/PostMeetingCapabilityProfile.h"
#include "VelmoraTrovik/sessions/insights/InsightCloudRollingGeneration.h"
#include "VelmoraTrovik/sessions/insights/InsightGenerationModes.h"
#include "VelmoraTrovik/sessions/insights/InsightLocalDirectGeneration.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingArtifact.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingSourceCandidates.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationAttempt.h"
#include "VelmoraTrovik/sessions/store/LongSessionPromptFingerprint.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <variant>

namespace velmora::LongSessionInsightService {

namespace {

using Config = StructurePipeline::StructureRuntimeConfig;
using Provenance = LongSessionGenerationProvenance;
using RunStatus = LongSessionAnalysisRunStatus;

// Set as the local context size of each call made here, in place of the one from the settings.
constexpr qint64 kLocalInsightContextTokens = 8192;

Error asError(const CloudLiveRollingError& error)
{
    // Wraps the alternative that is held, not the variant, so the Error carries the concrete error
    // type.
    return std::visit([](const auto& e) { return Error(e); }, error);
}

QString categoryText(const Error& error)
{
    // Runs store this short category as their error, not the error's own message.
    return toString(Provenance::Failure::classify(error).category);
}

// The realtime run one call is kept as in the analysis records. Every step
// holds the archive's lock, inside which the run table takes its own.
class Mirror {
public:
    // The run takes the call's request ID as its own, so the provenance
    // lines and the run of one call name each other.
    static Result<Mirror> open(const std::shared_ptr<LongSessionAnalysisCompatibilityArchive>& archive,
        const InsightCallEnvironment& environment, const InsightCall& call, StructureProviderKind provider,
        const Config& config, const QUuid& requestID)
    {
        // An archive without a run table is an error, and since the run is opened first, the model
        // is then not asked at all.
        if (!environment.analysisRuns)
            return std::unexpected(Error(LongSessionAnalysisRepositoryError::invalidRun()));
        // Held from reading the source until the run is created, so both steps fall under one hold
        // of the lock.
        std::lock_guard lock(archive->lock());
        // A prepared input brings its own snapshot; otherwise the raw transcript is recovered from
        // the session directory. With neither, or with empty text, no run is created.
        std::optional<QString> source;
        if (call.preparedCloudLiveInput)
            source = call.preparedCloudLiveInput->sourceSnapshot;
        else if (environment.storeEnvironment)
            source = LongSessionTranscriptStore(archive->sessionDirectory(), *environment.storeEnvironment)
                         .recoverPresentedRaw();
        if (!source || source->isEmpty())
            return std::unexpected(Error(LongSessionAnalysisRepositoryError::invalidSession()));
        const bool cloud = provider == StructureProviderKind::cloud;
        const QString model = Provenance::safeRuntimeIdentifier(
            cloud ? std::optional<QString>(config.cloudModel) : config.localHTTPModel,
            QStringLiteral("unknown-model"));
        // Read once, so a new run starts with equal start and update times.
        const QDateTime now = environment.recorder.clock().wallNow();
        LongSessionAnalysisRun run;
        run.schemaVersion = 2;
        run.id = requestID;
        run.sessionID = archive->sessionID();
        run.kind = LongSessionAnalysisRunKind::realtime;
        run.providerGroup = cloud ? QStringLiteral("cloud") : QStringLiteral("local:") + model;
        run.modelID = model;
        run.endpointSHA256 = LongSessionAnalysisRun::endpointSHA256For(
            cloud ? config.cloudBaseURL : config.localHTTPBaseURL);
        // Covers the source text chosen above, not the window or the prompt in `call.text`.
        run.sourceRevisionSHA256 = LongSessionStableSHA256::hexDigest(*source);
        run.promptVersion = call.promptVersion;
        run.capabilityProfile = PostMeetingCapabilityProfile::resolved(
            provider, LongSessionPromptPurpose::personal, std::nullopt, std::nullopt);
        run.startedAt = now;
        run.updatedAt = now;
        run.status = RunStatus::running;
        const LongSessionAnalysisRepository repository(
            *environment.analysisRuns, archive->sessionDirectory());
        if (const auto created = repository.createRun(run); !created)
            return std::unexpected(Error(created.error()));
        return Mirror(archive, *environment.analysisRuns, environment.recorder.clock(), run.id);
    }

    // Ends the run once; `actualProviderID` replaces the stored one when given.
    Result<void> close(RunStatus status, const std::optional<QString>& error,
        const std::optional<QString>& actualProviderID = std::nullopt) const
    {
        std::lock_guard lock(m_archive->lock());
        const LongSessionAnalysisRepository repository(*m_runs, m_archive->sessionDirectory());
        // Loaded again instead of kept from `open`, so the update builds on the stored run and
        // changes only the fields set below.
        auto run = repository.loadRun(m_runID);
        if (!run)
            return std::unexpected(Error(run.error()));
        run->status = status;
        // Assigned even when empty, so closing without an error clears a stored one.
        run->error = error;
        if (actualProviderID)
            run->actualProviderID = actualProviderID;
        const QDateTime now = m_clock->wallNow();
        run->updatedAt = now;
        run->endedAt = now;
        if (const auto updated = repository.updateRun(*run); !updated)
            return std::unexpected(Error(updated.error()));
        return {};
    }

private:
    Mirror(std::shared_ptr<LongSessionAnalysisCompatibilityArchive> archive,
        LongSessionAnalysisRunTable& runs, const Clock& clock, QUuid runID)
        : m_archive(std::move(archive)), m_runs(&runs), m_clock(&clock), m_runID(runID)
    {
    }

    std::shared_ptr<LongSessionAnalysisCompatibilityArchive> m_archive;
    // The table and the clock are not owned and must outlive the mirror, which is held across the
    // suspended model call; the archive is kept alive by its shared pointer.
    LongSessionAnalysisRunTable* m_runs;
    const Clock* m_clock;
    QUuid m_runID;
};

// The failed line after a completed one could not be written or the mirror
// could not be closed; its own failure is only logged.
void recordFailureAfterCompletion(
    const LongSessionGenerationAttempt& attempt, const Error& error, const QString& providerID)
{
    if (!attempt.failed(error, providerID))
        TROVLOG_ERROR(Trovlog::general, "LongSession provenance failed-event write also failed");
}

// The call ends with `error`: its failed (or cancelled) line is written
// before anything else is reported, so no started line stays without an
// end. A line that cannot be written outranks the mirror's error, which
// outranks `error`.
Error endOfFailedCall(const LongSessionGenerationAttempt& attempt, const Error& error,
    const std::optional<QString>& providerID, const Result<void>& mirrorClosed)
{
    // The mirror's closing has already been tried by now, as its result is passed in, so a line
    // that cannot be written does not leave the run unclosed.
    if (const Result<void> written = attempt.failed(error, providerID); !written)
        return written.error();
    if (!mirrorClosed)
        return mirrorClosed.error();
    return error;
}

} // namespace

double insightCallTimeoutSeconds(QStringView text, double configuredSeconds)
{
    qsizetype scalars = 0;
    UnicodeProperties::forEachScalar(text, [&scalars](char32_t c) {
        if (!TextTrimming::isWhitespaceOrNewline(c))
            ++scalars;
        return true;
    });
    // 100 characters that are not white space give 30 + 20 = 50 seconds, unless the configured
    // time is longer. The cap of 300 applies last, so it also limits a configured 400.
    return std::min(300.0, std::max({ 5.0, configuredSeconds, 30 + 0.2 * double(scalars) }));
}

qint64 truncationRetryOutputTokens(const StructureMode& mode)
{
    // A rolling limit of 900 would double to 1,800 and is held at 1,536; a cloud rolling limit of
    // 1,500 becomes 3,000. Modes with another id are doubled without a cap.
    const qint64 doubled = 2 * mode.maxOutputTokens;
    if (mode.id == rollingMode().id)
        return std::min<qint64>(doubled, 1536);
    if (mode.id == cloudRollingMode().id)
        return std::min<qint64>(doubled, 4096);
    return doubled;
}

// Errors of other types and other kinds give false. generateRollingPoints also reports window
// bounds that do not fit as malformedResponse, so that case counts as rejected content too.
bool isRejectedContent(const Error& error)
{
    using Kind = StructureError::Kind;
    const StructureError* structure = error.as<StructureError>();
    return structure
        && (structure->kind == Kind::emptyResponse || structure->kind == Kind::thinkingOnly
            || structure->kind == Kind::outputTruncated || structure->kind == Kind::malformedResponse);
}

StructureMode preparedCloudLiveMode(const StructureMode& rollingMode)
{
    // Works on a copy and rewords only the system prompt. The id stays, so
    // truncationRetryOutputTokens picks the same cap. The phrase is matched with exact case, and a
    // prompt without it passes through unchanged.
    StructureMode mode = rollingMode;
    mode.systemPrompt.replace(QStringLiteral("source sentence"),
        QStringLiteral("source fragment with an exact original-text position"));
    return mode;
}

// Both arguments are taken by value, so they live in the coroutine's own frame across its awaits.
// Checks that should leave no record belong before the run is opened; from then on, each early
// return has to deal with the run and, once the started line is written, with an end line.
QCoro::Task<Result<RollingGeneration>> provenanceInsightCall(
    InsightCall call, InsightCallEnvironment environment)
{
    AppSettings& settings = environment.settings;
    StructureProviderKind provider = settings.effectiveLongSessionStructureProvider();
    // Whatever is not cloud is run as local HTTP, so the code below has just two cases to tell
    // apart.
    if (provider != StructureProviderKind::cloud)
        provider = StructureProviderKind::localHTTP;
    // The key is read aside: a keyring that does not answer holds the call,
    // never the window.
    auto configuring = longSessionStructureRuntimeConfigReadingKeyAside(settings, environment.cancellation);
    Config config = co_await std::move(configuring);
    // These settings replace the configured ones for this call only. The timeout grows with the
    // text sent, so it is worked out per call.
    config.localNumCtx = kLocalInsightContextTokens;
    config.maxOutputTokensOverride = call.maxTokens;
    config.timeout = insightCallTimeoutSeconds(call.text, settings.structureTimeoutSeconds());

    const Provenance::Recorder& recorder = environment.recorder;
    StructureRequest request;
    request.transcript = call.text;
    request.mode = call.mode;
    request.language = settings.appLanguage();
    request.hotwords
        = longSessionHotwords(settings, recorder.sessionDirectory(), environment.historyFolderName);
    request.weakASRRepair = settings.structureWeakASRRepair();
    request.transcriptLanguageHint = call.transcriptLanguageHint;

    // Assembled before the call because the fingerprint needs the final system prompt and a
    // prepared input is checked against the finished messages.
    const PromptAssembler::Assembled assembled
        = PromptAssembler::assemble(request, provider, environment.promptCollaborators);
    const Provenance::RuntimeIdentity identity = Provenance::runtimeIdentity(provider, config);
    // The new request ID is shared by the journal lines, the run and the pipeline request. The
    // provider and model named here are those expected from the config; the one that answered is
    // known only afterwards.
    const LongSessionGenerationAttempt attempt { recorder, call.stage, QUuid::createUuid(), call.text,
        identity.providerID, identity.modelID,
        LongSessionPromptFingerprint::make(
            call.promptVersion, assembled.system, call.mode.userPromptTemplate),
        call.mode.id, std::nullopt, std::nullopt, call.sourceStartChar, call.sourceEndChar, call.attempt,
        call.mode.temperature };

    // Done before anything is recorded, so a mismatch leaves neither a run nor a started line.
    if (call.preparedCloudLiveInput) {
        if (const auto checked = validatePreparedCloudLiveMessages(*call.preparedCloudLiveInput, assembled);
            !checked)
            co_return std::unexpected(Error(checked.error()));
    }

    // Stays empty when the recorder has no archive; the call is then kept in the provenance lines
    // alone.
    std::optional<Mirror> mirror;
    if (const auto& archive = recorder.analysisArchive()) {
        Result<Mirror> opened = Mirror::open(archive, environment, call, provider, config, attempt.requestID);
        // The run comes before the started line, so a failure here needs no end line.
        if (!opened)
            co_return std::unexpected(opened.error());
        mirror = std::move(*opened);
    }

    if (const Result<void> started = attempt.started(); !started) {
        // The run is already open and must be ended. The result of closing is dropped because the
        // failed write is the error to report.
        if (mirror)
            (void)mirror->close(RunStatus::failed, QStringLiteral("legacy-provenance-start-failed"));
        TROVLOG_ERROR(Trovlog::general, "LongSessionInsight: provenance started-event write failed");
        co_return std::unexpected(started.error());
    }

    StructurePipeline::RunArguments arguments;
    arguments.request = request;
    arguments.preferred = provider;
    arguments.config = config;
    // Passes on the very messages that were checked above, so the prompt sent for a prepared input
    // is the validated one.
    if (call.preparedCloudLiveInput)
        arguments.assembledPrompt = assembled;
    arguments.requestID = attempt.requestID;
    arguments.localTaskKind = StructureInferenceTaskKind::userStructure;
    arguments.cancellation = environment.cancellation;
    const Result<StructureResult> outcome = co_await environment.pipeline.run(std::move(arguments));

    if (!outcome) {
        const Error& error = outcome.error();
        // Starts as a success, so without a mirror endOfFailedCall goes on to the call's own
        // error.
        Result<void> closed;
        if (mirror) {
            // A cancelled call gets its own run status, so it can be told from one that failed.
            const bool cancelled
                = Provenance::Failure::classify(error).category == Provenance::Failure::Category::cancelled;
            closed = mirror->close(cancelled ? RunStatus::cancelled : RunStatus::failed, categoryText(error));
        }
        // There is no result to name a provider, so none is given.
        co_return std::unexpected(endOfFailedCall(attempt, error, std::nullopt, closed));
    }

    const QString safeProvider
        = Provenance::safeRuntimeIdentifier(outcome->providerId, QStringLiteral("unknown-provider"));
    Result<RollingGeneration> generation = call.validate(outcome->structuredText);
    // The model answered but its text was refused. This ends as a failure too, now with the
    // provider that answered.
    if (!generation) {
        const Error& error = generation.error();
        Result<void> closed;
        if (mirror)
            closed = mirror->close(RunStatus::failed, categoryText(error), safeProvider);
        co_return std::unexpected(endOfFailedCall(attempt, error, outcome->providerId, closed));
    }

    // Copying the started record keeps the two lines alike in all fields but those set below.
    Provenance completed = attempt.startedRecord();
    completed.providerID = Provenance::safeRuntimeIdentifier(outcome->providerId, identity.providerID);
    // When the call supplies an accepted form, the digest covers that form; otherwise it covers
    // the model's raw text. Rolling calls supply their canonical artifact, so their digest is not
    // that of the raw answer.
    const std::optional<QString> acceptedOutput
        = call.acceptedOutputForProvenance ? call.acceptedOutputForProvenance(*generation) : std::nullopt;
    completed.outputSHA256
        = LongSessionStableSHA256::hexDigest(acceptedOutput.value_or(outcome->structuredText));
    completed.status = Provenance::Status::completed;
    completed.error.reset();
    // Written before the run is closed, so a run is not marked completed when its completed line
    // could not be written.
    if (const Result<void> written = recorder.record(completed); !written) {
        recordFailureAfterCompletion(attempt, written.error(), outcome->providerId);
        // The run is never left open, whatever the journal did.
        if (mirror)
            (void)mirror->close(RunStatus::failed, categoryText(written.error()), safeProvider);
        co_return std::unexpected(written.error());
    }

    if (mirror) {
        const std::optional<qint64> rejected
            = call.acceptedRejectionCount ? call.acceptedRejectionCount(*generation) : std::nullopt;
        // Two rejected sources close the run as failed with "source-reference-rejected:2", yet the
        // generation is still returned below. Zero or no count closes it as completed without an
        // error.
        const bool anyRejected = rejected && *rejected >= 1;
        const Result<void> closed = mirror->close(anyRejected ? RunStatus::failed : RunStatus::completed,
            anyRejected ? std::optional<QString>(
                QStringLiteral("source-reference-rejected:") + QString::number(*rejected))
                        : std::nullopt,
            safeProvider);
        // The completed line already exists, so a failed line is added after it, and the caller
        // gets the error instead of the generation.
        if (!closed) {
            recordFailureAfterCompletion(attempt, closed.error(), outcome->providerId);
            co_return std::unexpected(closed.error());
        }
    }
    co_return std::move(*generation);
}

QCoro::Task<Result<RollingGeneration>> generateRollingPoints(
    RollingWindowRequest request, InsightCallEnvironment environment)
{
    // Checked before any part of the prepared input is used.
    if (request.preparedCloudLiveInput) {
        if (const auto checked = validatePreparedCloudLiveInput(*request.preparedCloudLiveInput); !checked)
            co_return std::unexpected(Error(checked.error()));
    }
    // Shared because the validators run after the model has answered and need the same index;
    // copying a validator then copies a pointer, not the index.
    auto window = std::make_shared<const GraphemeIndex>(request.window);
    // The offsets must match the text exactly: 1,500 to 3,000 needs a window of 1,500 characters.
    // Otherwise positions found in the window would map to wrong places in the transcript.
    if (request.startChar < 0 || request.endChar < request.startChar
        || request.endChar - request.startChar != window->count())
        co_return std::unexpected(Error(StructureError::of(StructureError::Kind::malformedResponse)));

    const InsightGenerationContract contract
        = insightGenerationContract(environment.settings, request.purpose);
    // Falls back to the revisable items only when no list was given; an empty list that was given
    // stays empty.
    const QList<LongSessionInsightItem> published = request.existingItems.value_or(request.revisableItems);
    // Read once and captured, so the validators get the time the step began, not the time the
    // answer came.
    const QDateTime createdAt = environment.recorder.clock().wallNow();

    InsightCall call;
    call.stage = LongSessionGenerationProvenance::Stage::rolling;
    call.attempt = request.attempt;
    call.transcriptLanguageHint = request.transcriptLanguageHint;
    call.sourceStartChar = int(request.startChar);
    call.sourceEndChar = int(request.endChar);
    call.preparedCloudLiveInput = request.preparedCloudLiveInput;
    // This count decides whether the finished run is closed as completed or failed.
    call.acceptedRejectionCount = [](const RollingGeneration& generation) -> std::optional<qint64> {
        return generation.rejectedSourceCount;
    };
    call.acceptedOutputForProvenance = [](const RollingGeneration& generation) -> std::optional<QString> {
        return canonicalRollingArtifactForProvenance(generation);
    };

    const qint64 firstSeq = request.firstSeq;
    const qint64 startChar = request.startChar;
    if (request.preparedCloudLiveInput) {
        // A prepared input goes only with the cloud evidence rule; under another contract the step
        // ends before a call is made.
        if (contract.evidencePolicy != LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1)
            co_return std::unexpected(Error(PreparedCloudRollingInputError::wrongProvider));
        call.mode = preparedCloudLiveMode(contract.rollingMode);
        call.text = request.preparedCloudLiveInput->prompt;
        call.promptVersion = kCloudLiveRollingPromptVersion;
        // Holds its own copy of the prepared input, so the answer is checked against the same data
        // the prompt was taken from.
        call.validate = [prepared = *request.preparedCloudLiveInput, firstSeq, published, createdAt](
                            const QString& output) -> Result<RollingGeneration> {
            auto generation
                = validatedCloudLiveRollingGeneration(output, prepared, firstSeq, published, createdAt);
            if (!generation)
                return std::unexpected(asError(generation.error()));
            return std::move(*generation);
        };
    } else {
        // Computed once and given to both the prompt and the validator. With differing flags, one
        // side could drop the first sentence and C1 would mean another quote.
        const bool atBoundary = verifiedWindowStartBoundary(request.startChar, request.background);
        call.mode = contract.rollingMode;
        call.promptVersion = contract.rollingPromptVersion;
        if (contract.evidencePolicy == LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1) {
            call.text = cloudRollingPromptTranscript(*window, request.background, published, atBoundary);
            call.validate = [window, revisable = request.revisableItems, firstSeq, startChar, published,
                                atBoundary, createdAt](const QString& output) -> Result<RollingGeneration> {
                auto generation = validatedCloudRollingGeneration(
                    output, *window, revisable, firstSeq, startChar, published, atBoundary, createdAt);
                if (!generation)
                    return std::unexpected(Error(generation.error()));
                return std::move(*generation);
            };
        } else {
            // The contract gives every provider but the cloud one the local
            // direct rule.
            const bool meeting = request.purpose == LongSessionPromptPurpose::meeting;
            // For a meeting this list is replaced by the related items the context returns. The
            // targets and the validator below must both use the final list.
            QList<LongSessionInsightItem> revisable = request.revisableItems;
            if (meeting) {
                LocalMeetingRollingContext context
                    = localMeetingRollingContext(*window, request.background, published);
                call.text = std::move(context.transcript);
                revisable = std::move(context.relatedItems);
            } else {
                call.text
                    = localDirectRollingPromptTranscript(*window, request.background, revisable, published);
            }
            // Sorts the sequence numbers and removes repeats: 7, 3, 7 becomes 3, 7.
            std::set<qint64> targets;
            for (const LongSessionInsightItem& item : revisable)
                targets.insert(item.seq);
            call.mode.localRevisableInsightTargets = QList<qint64>(targets.begin(), targets.end());
            // `meeting` is captured as well, so the validation follows the same branch as the
            // prompt.
            call.validate = [window, revisable, firstSeq, startChar, published, atBoundary, createdAt,
                                meeting](const QString& output) -> Result<RollingGeneration> {
                auto generation = validatedLocalDirectRollingGeneration(output, *window, revisable, firstSeq,
                    startChar, published, atBoundary, createdAt, meeting);
                if (!generation)
                    return std::unexpected(Error(generation.error()));
                return std::move(*generation);
            };
        }
    }
    // Set last because the mode is known only now; a limit in the request outranks the mode's own.
    call.maxTokens = request.maxOutputTokens.value_or(call.mode.maxOutputTokens);
    co_return co_await provenanceInsightCall(std::move(call), std::move(environment));
}

} // namespace velmora::LongSessionInsightService
