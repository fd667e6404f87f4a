/*
 * Takes one structure request from transcript to finished text: it checks the configuration,
 * settles on a prompt, makes a provider, runs the call and judges the answer. A local call goes
 * through the inference coordinator's lane, a cloud call runs outside it under its own deadlines,
 * and both come back as the same scheduled completion, so the checks on the answer are written
 * once. The order matters: later steps rely on settings the configuration check has passed, and
 * the envelope decision reads the final prompt. The free helpers keep no state between calls.
 */
#include "VelmoraTrovik/llm/StructurePipeline.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/LLMProvider.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/llm/LocalHTTPEndpointPolicy.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"

#include <algorithm>

namespace velmora {

namespace {

using Answer = std::expected<StructureScheduledCompletion, StructureError>;

// Wraps the narrower StructureError in the general Error that `Result` carries, so `run` can end
// with one expression.
Result<StructureResult> failure(StructureError error)
{
    return std::unexpected(Error(std::move(error)));
}

// Returns the first reason a run can't start, or nothing when it may go ahead. Checks stop at the
// first gap, so a configuration with several is reported one at a time. `run` relies on this
// having passed before it dereferences the local model name.
std::optional<StructureError> configurationError(
    StructureProviderKind kind, const StructurePipeline::StructureRuntimeConfig& config)
{
    const auto unavailable
        = [](QString message) { return StructureError::providerUnavailable(std::move(message)); };
    if (kind == StructureProviderKind::localHTTP) {
        if (!LocalHTTPEndpointPolicy::isAllowedLoopbackBaseURL(config.localHTTPBaseURL))
            return unavailable(LanguageModelTexts::loopbackRequired(ValueTexts::kCarriedRefusalLanguage));
        if (!config.localHTTPModel || TextTrimming::isBlank(*config.localHTTPModel))
            return unavailable(LanguageModelTexts::noModelChosen(ValueTexts::kCarriedRefusalLanguage));
        return std::nullopt;
    }
    if (const auto https = requireHTTPSBaseURL(config.cloudBaseURL); !https)
        return https.error();
    // An address with the sentinel host counts as not entered, so the user is asked for one and no
    // call goes there.
    if (config.cloudBaseURL.host() == CloudHTTPEndpointPolicy::invalidCloudSentinelHost())
        return unavailable(LanguageModelTexts::enterServiceAddress(ValueTexts::kCarriedRefusalLanguage));
    // A missing and an empty key are both refused. The unreadable flag only picks the wording; it
    // doesn't block a key that is present.
    if (!config.cloudAPIKey || config.cloudAPIKey->isEmpty())
        return unavailable(config.cloudAPIKeyUnreadable
                ? LanguageModelTexts::apiKeyNotReadFromKeyring(ValueTexts::kCarriedRefusalLanguage)
                : LanguageModelTexts::enterAPIKey(ValueTexts::kCarriedRefusalLanguage));
    if (TextTrimming::isBlank(config.cloudModel))
        return unavailable(LanguageModelTexts::enterCloudModelName(ValueTexts::kCarriedRefusalLanguage));
    // Comes last, so confirmation is asked for only once address, key and model have passed. The
    // flag is judged together with the host it was given for and the present address.
    if (!CloudHTTPEndpointPolicy::isPrivacyAcknowledged(
            config.cloudPrivacyAcknowledged, config.cloudPrivacyAcknowledgedHost, config.cloudBaseURL))
        return unavailable(LanguageModelTexts::confirmCloudPrivacy(ValueTexts::kCarriedRefusalLanguage));
    return std::nullopt;
}

// Parameters are taken by value so that the coroutine owns them while it is suspended. Without a
// delta callback it makes a plain call instead of a streamed one.
QCoro::Task<Result<LLMCompletion>> callLocal(std::shared_ptr<LLMProvider> provider,
    QList<LLMChatMessage> messages, LLMCompletionOptions options, StructurePipeline::DeltaCallback onDelta,
    CancellationToken cancellation)
{
    LLMResult result;
    if (onDelta) {
        auto streaming = provider->completeStream(
            std::move(messages), std::move(options), std::move(onDelta), std::move(cancellation));
        result = co_await std::move(streaming);
    } else {
        auto completing = provider->complete(std::move(messages), std::move(options), std::move(cancellation));
        result = co_await std::move(completing);
    }
    if (!result)
        co_return std::unexpected(Error(std::move(result.error())));
    co_return std::move(*result);
}

// Streams even when nobody wants the deltas, because the activity callback of the stream is what
// feeds `activity`, which the cloud lane's monitor reads.
QCoro::Task<Result<LLMCompletion>> callCloud(std::shared_ptr<LLMProvider> provider,
    QList<LLMChatMessage> messages, LLMCompletionOptions options, StructurePipeline::DeltaCallback onDelta,
    std::shared_ptr<StructurePipeline::CloudStreamActivity> activity, CancellationToken cancellation)
{
    // `completeStream` gets this wrapper whether or not there is a listener; the test inside
    // matters because calling an empty std::function throws.
    LLMDeltaCallback forward = [onDelta = std::move(onDelta)](const QString& text) {
        if (onDelta)
            onDelta(text);
    };
    LLMActivityCallback record = [activity] { activity->recordActivity(); };
    auto streaming
        = provider->completeStream(std::move(messages), std::move(options), forward, record, std::move(cancellation));
    LLMResult result = co_await std::move(streaming);
    if (!result)
        co_return std::unexpected(Error(std::move(result.error())));
    co_return std::move(*result);
}

// Raises short time-outs to the floor of 5 seconds: 2, 0 or a negative number gives 5, while 30
// stays 30.
double flooredTimeout(double seconds)
{
    // Not-a-number fails the comparison and takes the floor too.
    return seconds >= StructurePipeline::kMinimumCallTimeoutSeconds
        ? seconds
        : StructurePipeline::kMinimumCallTimeoutSeconds;
}

} // namespace

// Asking for the protocol is necessary but not enough; one failed condition gives the standard
// form. An absent request compares unequal to the protocol name and so ends here too.
bool StructurePipeline::usesFinalEnvelope(const std::optional<QString>& requested,
    StructureProviderKind effectiveKind, const QString& modeId, const StructureRuntimeConfig& config,
    const PromptAssembler::Assembled& prompt)
{
    if (requested != kCleanFinalEnvelopeProtocol || effectiveKind != StructureProviderKind::localHTTP
        || modeId != u"clean_transcript"
        || config.localEndpointKind == StructureLocalEndpointKind::openaiCompat)
        return false;
    const QString model
        = TextTrimming::trimmedWhitespacesAndNewlines(config.localHTTPModel.value_or(QString())).toLower();
    // The colon keeps other families out: " Qwen3:8b " is trimmed and lowered to "qwen3:8b" and
    // matches, while "qwen3.5" doesn't.
    if (model != u"qwen3" && !model.startsWith(u"qwen3:"))
        return false;
    // A prompt that already holds a tag would make the block's borders ambiguous. The tags are
    // lower case, so lowering the prompt also finds "<FINAL>". The newline keeps a tag from
    // forming where the two parts meet.
    const QString promptText = (prompt.system + u'\n' + prompt.user).toLower();
    return !promptText.contains(kFinalEnvelopeOpen) && !promptText.contains(kFinalEnvelopeClose);
}

// Each tag is removed on its own, since the text may arrive with both, one or neither. In the
// envelope form " <final> Hi </final> " becomes "Hi"; in the standard form the tags stay and only
// the outer blanks go.
QString StructurePipeline::normalizedCompletionText(const QString& text, bool finalEnvelope)
{
    QString normalized = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (!finalEnvelope)
        return normalized;
    if (normalized.startsWith(kFinalEnvelopeOpen))
        normalized = TextTrimming::trimmedWhitespacesAndNewlines(
            QStringView(normalized).mid(kFinalEnvelopeOpen.size()));
    if (normalized.endsWith(kFinalEnvelopeClose))
        normalized = TextTrimming::trimmedWhitespacesAndNewlines(
            QStringView(normalized).chopped(kFinalEnvelopeClose.size()));
    return normalized;
}

QCoro::Task<Result<StructureResult>> StructurePipeline::run(RunArguments arguments)
{
    // `arguments` was taken by value, so this reference and `config` below stay valid across each
    // suspension.
    const StructureRequest& request = arguments.request;
    // The trimmed copy serves the empty check, the prefix stripping and the log count. Fingerprint
    // and prompt are made from the request as given.
    const QString transcript = TextTrimming::trimmedWhitespacesAndNewlines(request.transcript);
    if (transcript.isEmpty())
        co_return failure(StructureError::of(StructureError::Kind::emptyTranscript));

    // The on-device model is never called: its preference is served locally.
    const StructureProviderKind kind = arguments.preferred == StructureProviderKind::cloud
        ? StructureProviderKind::cloud
        : StructureProviderKind::localHTTP;
    const bool local = kind == StructureProviderKind::localHTTP;
    const StructureRuntimeConfig& config = arguments.config;
    if (auto error = configurationError(kind, config))
        co_return failure(std::move(*error));

    const QString fingerprint = PromptAssembler::requestFingerprint(request, kind);
    std::optional<PromptAssembler::Assembled> prompt;
    if (arguments.assembledPrompt) {
        // A prepared prompt must match both the kind and the request. One made for the cloud is
        // dropped when the run turns out local, and the prompt is then assembled anew instead of
        // failing the run.
        if (arguments.assembledPrompt->provider == kind
            && arguments.assembledPrompt->requestFingerprint == fingerprint)
            prompt = std::move(arguments.assembledPrompt);
        else
            TROVLOG_ERROR(Trovlog::general, "%{public}s", kStalePromptLogLine);
    }
    if (!prompt)
        prompt = PromptAssembler::assemble(request, kind, m_dependencies.promptCollaborators);
    // Applies to prepared and newly assembled prompts alike, and ends the run before a provider is
    // made.
    if (prompt->truncated)
        co_return failure(StructureError::of(StructureError::Kind::inputTruncated));

    // Decided once, because the call options and the later tag removal must agree on the form.
    const bool envelope
        = usesFinalEnvelope(arguments.responseProtocol, kind, request.mode.id, config, *prompt);
    QList<LLMChatMessage> messages {
        { LLMChatMessage::Role::system, prompt->system },
        { LLMChatMessage::Role::user, prompt->user },
    };

    // The context lookup and the lane both get this one key, so they refer to the same endpoint
    // and model.
    const QString resourceKey = localResourceKey(config);
    StructureRuntimeConfig providerConfig = config;
    // Only the copy given to the factory gets the adjusted context length. A supplied factory sees
    // the length as configured.
    if (local && usesDefaultProviderFactory())
        providerConfig.localNumCtx = inferenceCoordinator().effectiveResidentNumCtx(
            config.localNumCtx, resourceKey, kResidentContextLifetimeSeconds, clock().wallNow());
    const std::shared_ptr<LLMProvider> provider = makeProvider(kind, providerConfig);
    // A supplied factory can return null, so this is tested before the first use.
    if (!provider)
        co_return failure(StructureError::providerUnavailable(QStringLiteral("structure provider")));

    // The same floored value goes to the provider's options and to the lane that runs the call.
    const double timeout = flooredTimeout(local ? config.timeout : config.cloudTimeout);
    LLMCompletionOptions options;
    options.model
        = local ? TextTrimming::trimmedWhitespacesAndNewlines(*config.localHTTPModel) : config.cloudModel;
    options.temperature = request.mode.temperature;
    // An override of 1 or more wins on both paths and isn't capped: 4000 stays 4000 even locally.
    // Without one, a local mode limit of 4000 becomes min(4000, 1024) = 1024. An override of 0 or
    // less is ignored.
    if (config.maxOutputTokensOverride && *config.maxOutputTokensOverride >= 1)
        options.maxTokens = *config.maxOutputTokensOverride;
    else
        options.maxTokens = local ? std::min(request.mode.localMaxOutputTokens, kLocalOutputTokenCap)
                                  : request.mode.maxOutputTokens;
    options.timeout = timeout;
    // JSON output and its schema are requested through the options for local calls only; a cloud
    // call leaves both unset.
    options.requiresJSONResponse = local && request.mode.requiresSingleJSONObject();
    if (local)
        options.responseJSONSchema = request.mode.localResponseJSONSchema(prompt->user);
    // The prefill opens the block and the stop sequence ends the answer at its closing tag, so the
    // completion may well come back without either tag.
    if (envelope) {
        options.stopSequences = { kFinalEnvelopeClose };
        options.chatPrefill = LLMChatPrefill { kFinalEnvelopeSystemSuffix, kFinalEnvelopeOpen };
    }
    options.transientRetryLimit = arguments.transientRetryLimit;
    options.preserveProviderReasoning = config.preserveProviderReasoning;

    Answer answer;
    if (local) {
        // Holds copies and a shared provider, not references into this run: after a cancel the run
        // can end while the worker is still going.
        LocalStructureInferenceCoordinator::Operation operation
            = [provider, messages, options, onDelta = arguments.onDelta](CancellationToken token) {
                  return callLocal(provider, messages, options, onDelta, std::move(token));
              };
        // The lane gets a function, not a started call, and hands it the token to obey; the
        // caller's own token goes to the lane.
        auto running = inferenceCoordinator().runUser(arguments.requestID, resourceKey,
            arguments.localTaskKind, StructureDeadlineBudget { std::nullopt, timeout }, arguments.observer,
            std::move(operation), arguments.cancellation);
        answer = co_await std::move(running);
    } else {
        // One object shared by both sides: `callCloud` records into it and `runWithoutLocalLane`
        // reads it. Separate objects would hide the stream's progress from the deadlines.
        auto activity = std::make_shared<CloudStreamActivity>(
            clock(), arguments.localTaskKind == StructureInferenceTaskKind::shortDelivery);
        CloudOperation operation
            = [provider, messages, options, onDelta = arguments.onDelta, activity](CancellationToken token) {
                  return callCloud(provider, messages, options, onDelta, activity, std::move(token));
              };
        auto running = runWithoutLocalLane(clock(), m_dependencies.interfaceLanguage(), arguments.requestID,
            timeout, arguments.localTaskKind, activity, arguments.observer, std::move(operation),
            arguments.cancellation);
        answer = co_await std::move(running);
    }
    if (!answer)
        co_return failure(std::move(answer.error()));

    // Both references point into `answer`, which must stay unmoved until the result is built.
    const StructureScheduledCompletion& scheduled = *answer;
    const LLMCompletion& completion = scheduled.completion;
    StructureDiagnostics diagnostics;
    diagnostics.requestID = arguments.requestID;
    diagnostics.queueMs = scheduled.queueMs;
    diagnostics.providerRunMs = scheduled.providerRunMs;
    diagnostics.totalMs = scheduled.totalMs;
    diagnostics.providerMetrics = completion.metrics;
    diagnostics.finishReason = completion.finishReason;
    diagnostics.phases = scheduled.phases;
    const std::optional<QString> finishReason = completion.finishReason.displayText();
    // Called before the answer is judged, so the observer also sees text that is then refused as
    // cancelled, cut or empty. It isn't called when the lane itself returned an error.
    if (arguments.rawResponseObserver)
        arguments.rawResponseObserver(completion.text, finishReason, diagnostics);

    switch (completion.finishReason.kind) {
    case LLMFinishReason::Kind::cancelled:
        co_return failure(StructureError::of(StructureError::Kind::cancelled));
    case LLMFinishReason::Kind::length:
        // Text cut at the token limit is refused, except for modes whose id starts with this
        // prefix; "clean_transcript" therefore fails with `outputTruncated`.
        if (!request.mode.id.startsWith(kTruncationTolerantModePrefix))
            co_return failure(StructureError::of(StructureError::Kind::outputTruncated));
        break;
    case LLMFinishReason::Kind::stop:
    case LLMFinishReason::Kind::unknown:
        break;
    }

    // Tags go first, so that a prefix at the start of the body is no longer hidden behind
    // `<final>`.
    const QString text = PromptAssembler::stripStructureMetaPrefix(
        normalizedCompletionText(completion.text, envelope), request.mode, transcript);
    // Tested after all stripping, so an envelope answer of just "<final></final>" counts as empty.
    if (text.isEmpty())
        co_return failure(StructureError::of(StructureError::Kind::emptyResponse));

    const QString providerId = provider->providerId();
    // Logs identifiers, sizes and timing, not the transcript or the answer.
    TROVLOG_INFO(Trovlog::general,
        "StructurePipeline: ok provider=%{public}s mode=%{public}s responseProtocol=%{public}s charsIn=%ld "
        "charsOut=%ld maxTok=%ld "
        "ms=%ld truncated=%{bool}d",
        providerId, request.mode.id, envelope ? kCleanFinalEnvelopeProtocol : QStringLiteral("standard"),
        qint64(TextMetrics::graphemeCount(transcript)), qint64(TextMetrics::graphemeCount(text)),
        options.maxTokens, scheduled.totalMs, false);

    StructureResult result;
    result.structuredText = text;
    result.modeId = request.mode.id;
    result.providerId = providerId;
    result.latencyMs = scheduled.totalMs;
    result.finishReason = finishReason;
    // The finish reason travels along, so a caller can tell a tolerated cut answer from a complete
    // one.
    result.diagnostics = std::move(diagnostics);
    co_return result;
}

} // namespace velmora
