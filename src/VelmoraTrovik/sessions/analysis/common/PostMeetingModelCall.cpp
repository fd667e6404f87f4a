/*
 * Carries one analysis request from its checks to a provider's answer. The run and its settings
 * are validated first, then the runtime configuration is read and narrowed to the analysis limits,
 * and the prompt is assembled once as a trial to see whether it fits. After that the attempt is
 * described, the pipeline is awaited, and the answering provider is stored with the run. The steps
 * share the caller's run, which is changed in place, and one new id that ties the attempt, the
 * pipeline request and both file paths together.
 */
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"

#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingRecordContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"

#include <algorithm>
#include <chrono>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Config = StructurePipeline::StructureRuntimeConfig;

// Every analysis call reads the same local context, whatever the model
// could take, and may run for up to a week on a slow local model.
constexpr qint64 kContextTokens = 8192;
constexpr double kLocalTimeoutFloorSeconds = 604800;

} // namespace

QCoro::Task<Result<Analysis::CallResult>> performCall(
    LongSessionPostMeetingAnalysisStages::CallRequest request, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment)
{
    if (context.cancel.isCancelled())
        co_return std::unexpected(Error::cancelled());
    const QString& sessionDirectory = context.repository.sessionDirectory();
    if (Result<void> valid = validatePersonalRecordContext(run, sessionDirectory, environment); !valid)
        co_return std::unexpected(valid.error());
    // The run's record folder, when it read it at its start, spares a read
    // of the manifest for the hotwords of each call.
    LongSessionHistoryFolderName folderOfRun;
    // The lambda owns a copy of the name and ignores the directory it is given. Without a recorded
    // name the function stays empty.
    if (context.recordFolderName)
        folderOfRun = [folder = *context.recordFolderName](const QString&) { return folder; };
    // A run without a stored identity skips this check. Otherwise the identity is computed again
    // from the current settings, language hint and record folder, and a difference ends the call
    // before the configuration is read.
    if (run.personalRuntimeIdentity
        && *run.personalRuntimeIdentity
            != personalRuntimeIdentity(
                context.settings, context.transcriptLanguageHint, sessionDirectory, folderOfRun))
        co_return std::unexpected(Error(StructureError::of(StructureError::Kind::superseded)));

    // Reading the long-session configuration may seed its cloud connection
    // once; the settings object itself is never read-only.
    AppSettings& settings = const_cast<AppSettings&>(context.settings);
    // The key is read aside: a keyring that does not answer holds the call,
    // never the window.
    auto configuring = longSessionStructureRuntimeConfigReadingKeyAside(settings, context.cancel);
    Config config = co_await std::move(configuring);
    // Asked again because the wait above may have been long; a cancel during it must not lead to a
    // request.
    if (context.cancel.isCancelled())
        co_return std::unexpected(Error::cancelled());
    config.maxOutputTokensOverride = request.maxOutputTokens;
    config.localNumCtx = kContextTokens;
    StructureProviderKind kind = settings.effectiveLongSessionStructureProvider();
    // The analysis runs on two kinds of provider, so this third one is mapped to local HTTP before
    // `cloud` is derived. The prompt trial, the model name and the timeout below all rely on the
    // mapped value.
    if (kind == StructureProviderKind::foundationModels)
        kind = StructureProviderKind::localHTTP;
    const bool cloud = kind == StructureProviderKind::cloud;
    const QUuid attemptID = QUuid::createUuid();
    std::optional<QString> modelName;
    if (cloud) {
        // Reasoning is kept just for a cloud call of a post-meeting run; a local call or another
        // kind of run switches it off.
        config.preserveProviderReasoning = run.kind == LongSessionAnalysisRunKind::postMeeting;
        modelName = config.cloudModel;
    } else {
        config.preserveProviderReasoning = false;
        modelName = config.localHTTPModel;
    }
    const QString modelID
        = LongSessionGenerationProvenance::safeRuntimeIdentifier(modelName, QStringLiteral("unknown-model"));

    StructureRequest structureRequest;
    // Copied rather than moved, because the hash and the character count of the attempt are taken
    // from `request.input` further down.
    structureRequest.transcript = request.input;
    structureRequest.mode = request.mode;
    structureRequest.language = settings.appLanguage();
    structureRequest.hotwords = longSessionHotwords(settings, sessionDirectory, folderOfRun);
    structureRequest.weakASRRepair = settings.structureWeakASRRepair();
    structureRequest.transcriptLanguageHint = context.transcriptLanguageHint;
    // The assembled prompt is thrown away; the `truncated` flag alone matters. The trial must use
    // the same request and provider kind as the real call, or it would judge a different prompt.
    // It also has to come before `structureRequest` is moved into the arguments.
    if (PromptAssembler::assemble(structureRequest, kind, context.pipeline->promptCollaborators()).truncated)
        co_return std::unexpected(Error(StructureError::of(StructureError::Kind::inputTruncated)));

    const QString uuid = attemptID.toString(QUuid::WithoutBraces).toUpper();
    // A floor, not a fixed value: a configured 600 seconds becomes 604800, while a longer setting
    // stays. Cloud calls keep their configured timeout.
    if (!cloud)
        config.timeout = std::max(config.timeout, kLocalTimeoutFloorSeconds);

    // Filled in before the call, so `createdAt` marks its start. If the call fails, this record is
    // dropped and the caller gets the error alone.
    LongSessionAnalysisAttempt attempt;
    attempt.schemaVersion = 2;
    attempt.attemptID = attemptID;
    attempt.runID = run.id;
    attempt.stage = request.stage;
    attempt.unitID = request.unitID;
    attempt.status = LongSessionAnalysisAttemptStatus::started;
    attempt.sourceStartChar = request.sourceStartChar;
    attempt.sourceEndChar = request.sourceEndChar;
    attempt.inputSHA256 = LongSessionStableSHA256::hexDigest(request.input);
    // Counts graphemes, not UTF-16 units: an "e" followed by a combining accent is one character
    // here but two in QString::size().
    attempt.inputCharacterCount = Graphemes::count(request.input);
    attempt.modelID = modelID;
    attempt.contextTokens = kContextTokens;
    attempt.maxOutputTokens = request.maxOutputTokens;
    attempt.requestPath = QStringLiteral("requests/") + uuid + QStringLiteral(".json");
    attempt.createdAt = environment.clock.wallNow();

    StructurePipeline::RunArguments arguments;
    arguments.request = std::move(structureRequest);
    arguments.preferred = kind;
    arguments.config = config;
    arguments.responseProtocol = QStringLiteral("standard");
    arguments.requestID = attemptID;
    arguments.localTaskKind = StructureInferenceTaskKind::userStructure;
    arguments.cancellation = context.cancel;
    // A cut answer goes to the caller's box before the pipeline judges it;
    // a later cut answer of the same call replaces an earlier one.
    if (std::shared_ptr<Analysis::TruncatedOutputBox> box = request.truncatedOutput) {
        // The observer holds the box by shared pointer, so the box lives as long as the observer
        // does. An answer without a finish reason compares unequal to "length" and leaves the box
        // untouched.
        arguments.rawResponseObserver = [box](const QString& text, const std::optional<QString>& finishReason,
                                            const std::optional<StructureDiagnostics>&) {
            if (finishReason == QLatin1String("length"))
                box->setText(text);
        };
    }
    // Key and language are kept aside for the failure messages, so that both error paths below
    // mask the key this call used, even if the settings change during the wait.
    const std::optional<QString> apiKey = config.cloudAPIKey;
    const AppLanguage language = settings.appLanguage();

    // The monotonic clock measures the duration, since the wall clock can be set back or forward
    // while the model works.
    const Clock::TimePoint started = environment.clock.monotonicNow();
    Result<StructureResult> answer = co_await context.pipeline->run(std::move(arguments));
    if (!answer) {
        // Where no message can be derived, an earlier one stays on the run. This path changes the
        // run in memory and does not store it.
        if (std::optional<QString> message
            = Analysis::providerFailureMessage(answer.error(), language, apiKey))
            run.providerErrorMessage = std::move(message);
        co_return std::unexpected(answer.error());
    }
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(environment.clock.monotonicNow() - started);
    attempt.responsePath = QStringLiteral("responses/") + uuid + QStringLiteral(".txt");
    attempt.providerID = answer->providerId;
    attempt.durationMilliseconds = qint64(elapsed.count());
    // Taken from the answer rather than from `kind`; the kind supplies just the fallback name.
    // Both fields must be set before updateRun(), or the stored run would lack them.
    run.actualProviderID = LongSessionGenerationProvenance::safeRuntimeIdentifier(
        answer->providerId, cloud ? QStringLiteral("cloud") : QStringLiteral("localHTTP"));
    run.updatedAt = environment.clock.wallNow();
    // A run that cannot be stored fails the whole call, although the model has answered: the
    // caller then receives neither the answer nor the attempt.
    if (std::expected<void, Error> stored = context.repository.updateRun(run); !stored) {
        if (std::optional<QString> message
            = Analysis::providerFailureMessage(stored.error(), language, apiKey))
            run.providerErrorMessage = std::move(message);
        co_return std::unexpected(stored.error());
    }
    Analysis::CallResult result { answer->structuredText, *answer, std::move(attempt) };
    co_return result;
}

} // namespace velmora::PostMeetingAnalysis
