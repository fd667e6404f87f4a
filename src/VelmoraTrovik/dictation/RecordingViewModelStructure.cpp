#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshot.h"
#include "VelmoraTrovik/dictation/StructurePhaseEventGate.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/llm/StructureDeliveryPolicy.h"
#include "VelmoraTrovik/values/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QCoreApplication>

#include <chrono>

namespace velmora {

namespace {

JsonValue orNull(const std::optional<qint64>& value)
{
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

JsonValue orNull(const std::optional<QString>& value)
{
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

qint64 characters(const QString& text)
{
    return Graphemes::count(text);
}

qint64 utf8Bytes(const QString& text)
{
    return text.toUtf8().size();
}

// Runs the completion clean-up of a structure request on every exit once the
// request became current.
class StructureRequestScope {
public:
    StructureRequestScope(std::function<void()> cleanup) : m_cleanup(std::move(cleanup)) { }
    ~StructureRequestScope()
    {
        if (m_cleanup)
            m_cleanup();
    }
    StructureRequestScope(const StructureRequestScope&) = delete;
    StructureRequestScope& operator=(const StructureRequestScope&) = delete;

private:
    std::function<void()> m_cleanup;
};

} // namespace

// ---- Journal records of the provider's response

void RecordingViewModel::recordStructureProviderResponse(const ShortStructureResponseCapture::Response& response,
    const QString& requestID, const std::optional<QString>& sampleDirectory, const ShortDictationJournal& journal)
{
    const qint64 length = characters(response.text);
    const qint64 bytes = utf8Bytes(response.text);
    const QString hash = SessionSampleRecorder::contentHash(response.text);

    JsonObject batch;
    batch.insert(QStringLiteral("structureObservationVersion"), 1);
    batch.insert(QStringLiteral("structureProviderOutput"), response.text);
    batch.insert(QStringLiteral("structureProviderOutputLength"), length);
    batch.insert(QStringLiteral("structureProviderOutputUTF8Bytes"), bytes);
    batch.insert(QStringLiteral("structureProviderOutputHash"), hash);
    batch.insert(QStringLiteral("structureProviderFinishReason"), orNull(response.finishReason));

    JsonObject payload;
    payload.insert(QStringLiteral("observationVersion"), 1);
    payload.insert(QStringLiteral("providerResponseAvailable"), true);
    payload.insert(QStringLiteral("providerOutputLength"), length);
    payload.insert(QStringLiteral("providerOutputUTF8Bytes"), bytes);
    payload.insert(QStringLiteral("providerOutputHash"), hash);
    payload.insert(QStringLiteral("doneReason"), orNull(response.finishReason));
    payload.insert(QStringLiteral("firstTokenMs"), nullptr);

    if (const std::optional<StructureDiagnostics>& diagnostics = response.diagnostics) {
        const LLMProviderMetrics& metrics = diagnostics->providerMetrics;
        batch.insert(QStringLiteral("structureAppQueueMs"), diagnostics->queueMs);
        batch.insert(QStringLiteral("structureProviderRunMs"), diagnostics->providerRunMs);
        batch.insert(QStringLiteral("structurePipelineTotalMs"), diagnostics->totalMs);
        batch.insert(QStringLiteral("structureProviderLoadMs"), orNull(metrics.loadMs));
        batch.insert(QStringLiteral("structureProviderPromptEvalMs"), orNull(metrics.promptEvalMs));
        batch.insert(QStringLiteral("structureProviderPromptEvalCount"), orNull(metrics.promptEvalCount));
        batch.insert(QStringLiteral("structureProviderGenerationMs"), orNull(metrics.generationMs));
        batch.insert(QStringLiteral("structureProviderEvalCount"), orNull(metrics.evalCount));
        batch.insert(QStringLiteral("structureProviderTotalMs"), orNull(metrics.totalMs));
        batch.insert(QStringLiteral("structureProviderMetricUnavailableReason"), orNull(metrics.metricUnavailableReason));

        payload.insert(QStringLiteral("totalMs"), diagnostics->totalMs);
        payload.insert(QStringLiteral("appQueueMs"), diagnostics->queueMs);
        payload.insert(QStringLiteral("providerRunMs"), diagnostics->providerRunMs);
        payload.insert(QStringLiteral("loadMs"), orNull(metrics.loadMs));
        payload.insert(QStringLiteral("promptEvalMs"), orNull(metrics.promptEvalMs));
        payload.insert(QStringLiteral("promptEvalCount"), orNull(metrics.promptEvalCount));
        payload.insert(QStringLiteral("generationMs"), orNull(metrics.generationMs));
        payload.insert(QStringLiteral("evalCount"), orNull(metrics.evalCount));
        payload.insert(QStringLiteral("providerTotalMs"), orNull(metrics.totalMs));
        payload.insert(QStringLiteral("metricSource"),
            metrics.metricUnavailableReason ? QStringLiteral("unavailable") : QStringLiteral("provider-reported"));
        payload.insert(QStringLiteral("metricUnavailableReason"), orNull(metrics.metricUnavailableReason));
    } else {
        payload.insert(QStringLiteral("totalMs"), nullptr);
        payload.insert(QStringLiteral("appQueueMs"), nullptr);
        payload.insert(QStringLiteral("providerRunMs"), nullptr);
        payload.insert(QStringLiteral("loadMs"), nullptr);
        payload.insert(QStringLiteral("promptEvalMs"), nullptr);
        payload.insert(QStringLiteral("generationMs"), nullptr);
        payload.insert(QStringLiteral("providerTotalMs"), nullptr);
        payload.insert(QStringLiteral("metricSource"), QStringLiteral("unavailable"));
        payload.insert(QStringLiteral("metricUnavailableReason"), QStringLiteral("pipeline-diagnostics-unavailable"));
    }

    journal.noteBatch(batch, sampleDirectory);
    journal.emit(QStringLiteral("structure.provider.response.observed"), requestID, sampleDirectory, payload);
}

JsonObject RecordingViewModel::structureResponsePayload(const StructureResult& result, const QString& output)
{
    JsonObject payload;
    if (const std::optional<StructureDiagnostics>& diagnostics = result.diagnostics) {
        const LLMProviderMetrics& metrics = diagnostics->providerMetrics;
        payload.insert(QStringLiteral("totalMs"), diagnostics->totalMs);
        payload.insert(QStringLiteral("appQueueMs"), diagnostics->queueMs);
        payload.insert(QStringLiteral("providerRunMs"), diagnostics->providerRunMs);
        payload.insert(QStringLiteral("outputLength"), characters(output));
        payload.insert(QStringLiteral("contentHash"), SessionSampleRecorder::contentHash(output));
        payload.insert(QStringLiteral("loadMs"), orNull(metrics.loadMs));
        payload.insert(QStringLiteral("promptEvalMs"), orNull(metrics.promptEvalMs));
        payload.insert(QStringLiteral("promptEvalCount"), orNull(metrics.promptEvalCount));
        payload.insert(QStringLiteral("generationMs"), orNull(metrics.generationMs));
        payload.insert(QStringLiteral("evalCount"), orNull(metrics.evalCount));
        payload.insert(QStringLiteral("providerTotalMs"), orNull(metrics.totalMs));
        payload.insert(QStringLiteral("firstTokenMs"), nullptr);
        payload.insert(QStringLiteral("doneReason"), orNull(diagnostics->finishReason.displayText()));
        payload.insert(QStringLiteral("metricUnavailableReason"),
            metrics.metricUnavailableReason.value_or(QStringLiteral("non-streaming-provider; first-token unavailable")));
        return payload;
    }
    payload.insert(QStringLiteral("totalMs"), result.latencyMs);
    payload.insert(QStringLiteral("appQueueMs"), nullptr);
    payload.insert(QStringLiteral("outputLength"), characters(output));
    payload.insert(QStringLiteral("contentHash"), SessionSampleRecorder::contentHash(output));
    payload.insert(QStringLiteral("loadMs"), nullptr);
    payload.insert(QStringLiteral("promptEvalMs"), nullptr);
    payload.insert(QStringLiteral("generationMs"), nullptr);
    payload.insert(QStringLiteral("firstTokenMs"), nullptr);
    payload.insert(QStringLiteral("metricUnavailableReason"), QStringLiteral("provider-did-not-report-stage-metrics"));
    return payload;
}

// ---- Progress

void RecordingViewModel::handleStructurePhase(const StructurePhaseSnapshot& snapshot, const StructurePhaseContext& context)
{
    if (m_activeStructureRequestID != context.requestID)
        return;
    const bool chinese = context.appLanguage != AppLanguage::en;
    switch (snapshot.phase) {
    case StructureInferencePhase::admissionWaiting: {
        setStructureStatusText(chinese ? QStringLiteral("本地模型准入等待中…") : QStringLiteral("Waiting for local model…"));
        if (context.gate->insert(snapshot.phase)) {
            JsonObject payload;
            payload.insert(QStringLiteral("lane"), QStringLiteral("local-heavy-inference"));
            payload.insert(QStringLiteral("priority"), toString(snapshot.taskKind));
            payload.insert(QStringLiteral("busyBy"),
                snapshot.busyBy ? JsonValue(toString(*snapshot.busyBy)) : JsonValue(nullptr));
            journal().emit(
                QStringLiteral("structure.admission.waiting"), context.requestIDText, context.sampleDirectory, payload);
        }
        return;
    }
    case StructureInferencePhase::queued: {
        setStructureStatusText(SettingsL10n::localModelQueuedStatus(context.appLanguage, snapshot.queuePosition));
        if (context.gate->insert(snapshot.phase)) {
            JsonObject payload;
            payload.insert(QStringLiteral("queueDepth"), snapshot.queuePosition.value_or(1));
            payload.insert(QStringLiteral("warmupState"),
                snapshot.busyBy == StructureInferenceTaskKind::warmup ? QStringLiteral("running") : QStringLiteral("idle"));
            journal().emit(
                QStringLiteral("structure.queue.entered"), context.requestIDText, context.sampleDirectory, payload);
        }
        return;
    }
    case StructureInferencePhase::loadingOrStarting: {
        setStructureStatusText(chinese ? QStringLiteral("AI整理中…") : QStringLiteral("Organizing with AI…"));
        if (context.gate->insert(snapshot.phase)) {
            JsonObject payload;
            payload.insert(QStringLiteral("queueWaitMs"), orNull(snapshot.queueMs));
            payload.insert(QStringLiteral("timeoutBudget"), context.timeoutSeconds);
            payload.insert(QStringLiteral("queueMetricUnavailableReason"),
                snapshot.queueMs ? JsonValue(nullptr) : JsonValue(QStringLiteral("queue-timing-unavailable")));
            payload.insert(
                QStringLiteral("metricUnavailableReason"), QStringLiteral("non-streaming-provider; no first-token"));
            journal().emit(
                QStringLiteral("structure.request.sent"), context.requestIDText, context.sampleDirectory, payload);
        }
        return;
    }
    default:
        return;
    }
}

// ---- The step

QCoro::Task<RecordingViewModel::StructureInputSnapshot> RecordingViewModel::finalDeliverableForStructure(
    std::optional<DeliveryObservationContext> observation, std::optional<QString> frozenStreaming)
{
    assertMainThread();
    const std::optional<DeliveryObservationContext> context = observation ? observation : m_deliveryObservationContext;
    const QString fallback = frozenStreaming ? *frozenStreaming : pasteTranscriptForExport();
    QPointer<TrovikRecordingCoordinator> coordinator = this->coordinator();
    if (coordinator) {
        auto fetching = coordinator->finalDeliverableForStructure(context, fallback);
        co_return co_await std::move(fetching);
    }
    co_return StructureInputSnapshot{QStringLiteral("frozenStreaming"), fallback, fallback, std::nullopt};
}

QCoro::Task<QString> RecordingViewModel::structuredTextForExport(QString from, AppSettings* settingsObject,
    std::optional<QString> inputSource, std::optional<QString> sampleDirectory,
    std::optional<QString> deliveryRequestID, std::optional<DeliverySessionToken> deliveryToken,
    std::optional<DeliveryCommitOwner> deliveryOwner, std::shared_ptr<StructurePipeline> pipeline,
    std::function<void(const QString&)> onValidatedStructure)
{
    assertMainThread();
    QPointer<AppSettings> settings(settingsObject);
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(from);
    if (trimmed.isEmpty() || !settings)
        co_return from;

    const std::optional<PostDictationAction> storedAction
        = postDictationActionFromString(settings->postDictationActionStorage());
    if (!storedAction || *storedAction == PostDictationAction::pasteRaw) {
        setLastStructureFeedback(std::nullopt);
        co_return from;
    }

    // Whose request this is, for the journal and the frozen vocabulary.
    std::optional<DeliveryObservationContext> context;
    if (!sampleDirectory && !deliveryRequestID) {
        context = m_deliveryObservationContext;
    } else {
        context = DeliveryObservationContext{sampleDirectory, deliveryRequestID, journal().sessionID(sampleDirectory),
            m_deliveryObservationContext ? m_deliveryObservationContext->postDictationAction : std::nullopt};
    }
    const std::optional<QString> sampleDir = sampleDirectory ? sampleDirectory
        : context                                            ? context->sampleDirectory
                                                             : std::nullopt;
    const std::optional<QString> linkedRequestID = deliveryRequestID ? deliveryRequestID
        : context                                                    ? context->requestID
                                                                     : std::nullopt;
    QString source = QStringLiteral("frozenStreaming");
    if (inputSource)
        source = *inputSource;
    else if (const std::optional<DeliverySelectionSnapshot> selection = deliverySelection(context))
        source = selection->source;

    const QString storedModeId = settings->structureModeId();
    const StructureMode mode = StructureModeCatalog::mode(storedModeId);
    const qint64 contentLength = structureContentLength(trimmed);
    const qint64 threshold = settings->structureSkipBelowChars();
    const QString inputHash = SessionSampleRecorder::contentHash(trimmed);

    const StructureProviderKind provider = settings->structureProvider();
    if (provider != StructureProviderKind::cloud
        && !AppSettings::normalizedOptionalModel(settings->structureLocalHTTPModel())) {
        setLastRawDeliverable(from);
        setPendingStructuredAdvice(std::nullopt);
        setStructuredAdviceAccepted(false);
        setLastStructureFeedback(localizedLiteral(SettingsL10n::currentAppLanguage(), "未选择模型，已贴原文", "尚未選擇模型，已貼原文",
            "No model selected; pasted original text"));
        TROVLOG_INFO(Trovlog::general, "RecordingViewModel: structure skipped (no selected local model)");
        co_return from;
    }

    if (deliveryToken && deliveryOwner && !commits().beginStructure(*deliveryToken, *deliveryOwner, inputHash)) {
        TROVLOG_INFO(Trovlog::general, "RecordingViewModel: structure short-circuit (claim/hash) owner=%s",
            toString(*deliveryOwner));
        co_return from;
    }

    const QUuid requestID = QUuid::createUuid();
    const QString requestIDText = requestID.toString(QUuid::WithoutBraces).toUpper();

    if (threshold >= 1 && contentLength <= threshold) {
        JsonObject batch;
        batch.insert(QStringLiteral("structureInput"), trimmed);
        batch.insert(QStringLiteral("structureInputLength"), contentLength);
        batch.insert(QStringLiteral("structureSkipReason"), QStringLiteral("short-input"));
        batch.insert(QStringLiteral("structurePasteSource"), QStringLiteral("skipped-short"));
        batch.insert(QStringLiteral("structureRequestID"), requestIDText);
        batch.insert(QStringLiteral("structureInputSource"), source);
        batch.insert(QStringLiteral("structureInputHash"), inputHash);
        if (linkedRequestID)
            batch.insert(QStringLiteral("structureLinkedDeliveryRequestID"), *linkedRequestID);
        journal().noteBatch(batch, sampleDir);

        JsonObject created;
        created.insert(QStringLiteral("inputSource"), source);
        created.insert(QStringLiteral("inputLength"), contentLength);
        created.insert(QStringLiteral("contentHash"), inputHash);
        created.insert(QStringLiteral("mode"), storedModeId);
        created.insert(QStringLiteral("skipped"), true);
        created.insert(QStringLiteral("skipReason"), QStringLiteral("short-input"));
        if (linkedRequestID)
            created.insert(QStringLiteral("deliveryRequestID"), *linkedRequestID);
        journal().emit(QStringLiteral("structure.request.created"), requestIDText, sampleDir, created);

        JsonObject terminal;
        terminal.insert(QStringLiteral("outcome"), QStringLiteral("skipped"));
        terminal.insert(QStringLiteral("errorKind"), nullptr);
        terminal.insert(QStringLiteral("outputLength"), contentLength);
        terminal.insert(QStringLiteral("contentHash"), inputHash);
        journal().emit(QStringLiteral("structure.request.terminal"), requestIDText, sampleDir, terminal);

        setLastRawDeliverable(from);
        setPendingStructuredAdvice(std::nullopt);
        setStructuredAdviceAccepted(false);
        // The same text in every interface language.
        setLastStructureFeedback(QStringLiteral("短句跳过整理（%1≤%2 字）").arg(contentLength).arg(threshold));
        TROVLOG_INFO(Trovlog::general, "RecordingViewModel: structure skipped short input contentLen=%ld threshold=%ld",
            contentLength, threshold);
        co_return from;
    }

    const AppLanguage appLanguage = settings->appLanguage();
    m_activeStructureRequestID = requestID;
    if (linkedRequestID)
        m_activeStructureLinkedRequestIDs[requestID] = *linkedRequestID;
    QPointer<RecordingViewModel> self(this);
    StructureRequestScope scope([self, requestID] {
        if (!self)
            return;
        self->m_activeStructureLinkedRequestIDs.erase(requestID);
        if (self->m_activeStructureRequestID == requestID) {
            self->m_activeStructureRequestID.reset();
            self->setIsStructuring(false);
            self->setStructureStatusText(std::nullopt);
        }
    });
    const auto isCurrent = [self, requestID] { return self && self->m_activeStructureRequestID == requestID; };

    setIsStructuring(true);
    setStructureStatusText(localizedLiteral(appLanguage, "AI 整理准备中…", "AI 整理準備中…", "Preparing AI structuring…"));
    setLastStructureFeedback(std::nullopt);

    // The vocabulary frozen with the delivery request wins over today's.
    TrovikRecordingCoordinator* coordinator = this->coordinator();
    const std::optional<QStringList> frozenHotwords
        = coordinator ? coordinator->frozenStructureHotwords(linkedRequestID) : std::nullopt;
    const QStringList userPhrases = SpeechTranscriptionSelector::parseUserPhrases(settings->customRecognitionPhrases());
    std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot> snapshot;
    if (!frozenHotwords) {
        if (m_services.correctionSnapshot) {
            snapshot = m_services.correctionSnapshot(*settings);
        } else {
            snapshot = shortDictationCorrectionSnapshot(
                *settings, ShortDictationCorrectionSources::settingsOnly(), std::nullopt, std::nullopt, {});
        }
    }
    const QStringList hotwords = frozenHotwords ? *frozenHotwords : snapshot ? snapshot->terms : QStringList{};
    std::optional<QStringList> integrityGlossary
        = coordinator ? coordinator->frozenStructureGlossary(linkedRequestID) : std::nullopt;
    if (!integrityGlossary)
        integrityGlossary = snapshot ? snapshot->integrityGlossary(userPhrases) : QStringList{};
    std::optional<QStringList> recognitionPhrases
        = coordinator ? coordinator->frozenRecognitionPhrases(linkedRequestID) : std::nullopt;
    if (!recognitionPhrases)
        recognitionPhrases = userPhrases;

    StructureRequest request;
    request.transcript = trimmed;
    request.mode = mode;
    request.language = structureLanguage(*settings);
    request.glossary = *recognitionPhrases;
    request.hotwords = hotwords;
    request.weakASRRepair = settings->structureWeakASRRepair();

    const std::optional<QString> languageHint = structureSanitizerLanguageHint(*settings);
    const QString promptVersion = StructureModeCatalog::promptVersion(mode);
    StructurePipeline::StructureRuntimeConfig config = structureRuntimeConfig(*settings);
    double timeoutSeconds = config.cloudTimeout;
    if (usesLocalStructureTimeout(*settings, mode)) {
        timeoutSeconds = localStructureTimeoutSeconds(settings->structureTimeoutSeconds(), contentLength);
        config.timeout = timeoutSeconds;
        const qint64 estimate = structureDurationEstimateSeconds(contentLength);
        if (estimate > 60)
            setLastStructureFeedback(SettingsL10n::longInputStructureEstimateToast(appLanguage, contentLength, estimate));
    }
    const QString configuredProvider = settings->structureProviderStorage();
    const QString configuredModel = provider == StructureProviderKind::cloud ? settings->structureCloudModel()
                                                                             : settings->structureLocalHTTPModel();

    const ShortDictationTextProcessing::Tools tools = m_services.textTools.completed();
    auto preparing = ShortDictationTextProcessing::preparePrompt(request, provider, tools);
    const ShortDictationTextProcessing::PreparedPrompt prepared = co_await std::move(preparing);
    if (!isCurrent())
        co_return from;

    {
        JsonObject batch;
        batch.insert(QStringLiteral("structureInput"), trimmed);
        batch.insert(QStringLiteral("structureInputLength"), contentLength);
        batch.insert(QStringLiteral("structureTimeoutSeconds"), timeoutSeconds);
        batch.insert(QStringLiteral("structureRequestID"), requestIDText);
        batch.insert(QStringLiteral("structureInputSource"), source);
        batch.insert(QStringLiteral("structureInputHash"), inputHash);
        batch.insert(QStringLiteral("structurePromptVersion"), promptVersion);
        batch.insert(QStringLiteral("structurePromptHash"), prepared.hash);
        if (linkedRequestID)
            batch.insert(QStringLiteral("structureLinkedDeliveryRequestID"), *linkedRequestID);
        journal().noteBatch(batch, sampleDir);

        JsonObject created;
        created.insert(QStringLiteral("inputSource"), source);
        created.insert(QStringLiteral("inputLength"), contentLength);
        created.insert(QStringLiteral("contentHash"), inputHash);
        created.insert(QStringLiteral("mode"), mode.id);
        created.insert(QStringLiteral("configuredProvider"), configuredProvider);
        created.insert(QStringLiteral("model"), configuredModel);
        if (linkedRequestID)
            created.insert(QStringLiteral("deliveryRequestID"), *linkedRequestID);
        journal().emit(QStringLiteral("structure.request.created"), requestIDText, sampleDir, created);
    }
    Clock& clock = this->clock();
    const QDateTime wallStart = clock.wallNow();
    const Clock::TimePoint uptimeStart = clock.monotonicNow();
    const auto elapsedMs = [&clock, uptimeStart] {
        return qint64(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - uptimeStart).count());
    };

    auto gate = std::make_shared<StructurePhaseEventGate>();
    auto capture = std::make_shared<ShortStructureResponseCapture>();
    const StructurePhaseContext phaseContext{requestID, requestIDText, sampleDir, appLanguage, timeoutSeconds, gate};

    StructurePipeline::RunArguments arguments;
    arguments.request = request;
    arguments.preferred = provider;
    arguments.config = config;
    arguments.assembledPrompt = prepared.prompt;
    arguments.responseProtocol = StructurePipeline::kCleanFinalEnvelopeProtocol;
    arguments.transientRetryLimit = 1;
    arguments.requestID = requestID;
    arguments.localTaskKind = StructureInferenceTaskKind::shortDelivery;
    arguments.observer = [capture, self, phaseContext](const StructurePhaseSnapshot& snapshot) {
        capture->recordPhase(snapshot);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, phaseContext, snapshot] {
                if (self)
                    self->handleStructurePhase(snapshot, phaseContext);
            },
            Qt::QueuedConnection);
    };
    arguments.rawResponseObserver = [capture](const QString& text, const std::optional<QString>& finishReason,
                                        const std::optional<StructureDiagnostics>& diagnostics) {
        capture->recordResponse(text, finishReason, diagnostics);
    };

    if (!pipeline)
        pipeline = std::make_shared<StructurePipeline>();
    auto running = pipeline->run(std::move(arguments));
    const Result<StructureResult> outcome = co_await std::move(running);
    if (!self)
        co_return from;

    const auto publishFallback = [this, &from](const QString& feedback) {
        setLastRawDeliverable(from);
        setPendingStructuredAdvice(std::nullopt);
        setStructuredAdviceAccepted(false);
        setLastStructureFeedback(feedback);
    };

    if (!outcome) {
        const Error& error = outcome.error();
        const qint64 latencyMs = qint64(wallStart.msecsTo(clock.wallNow()));
        const std::optional<ShortStructureResponseCapture::Response> response = capture->takeResponse();
        if (response)
            recordStructureProviderResponse(*response, requestIDText, sampleDir, journal());
        const std::optional<StructurePhaseSnapshot> lastPhase = capture->lastPhase();
        const QString description = error.message(SettingsL10n::currentAppLanguage());
        TROVLOG_ERROR(Trovlog::general, "RecordingViewModel: structure failed %s — using raw",
            error.message(AppLanguage::en));
        const QString errorKind = structureErrorKind(error);

        JsonObject batch;
        batch.insert(QStringLiteral("structureErrorKind"), errorKind);
        batch.insert(QStringLiteral("structureError"), description);
        batch.insert(QStringLiteral("structureLatencyMs"), latencyMs);
        batch.insert(QStringLiteral("structurePasteSource"), QStringLiteral("deliverable-fallback-error"));
        batch.insert(QStringLiteral("pasteSource"), QStringLiteral("structure-fallback-error"));
        journal().noteBatch(batch, sampleDir);

        const std::optional<StructureDiagnostics> diagnostics = response ? response->diagnostics : std::nullopt;
        JsonObject terminal;
        terminal.insert(QStringLiteral("outcome"), QStringLiteral("failed"));
        terminal.insert(QStringLiteral("errorKind"), errorKind);
        terminal.insert(QStringLiteral("totalMs"),
            diagnostics             ? diagnostics->totalMs
                : lastPhase && lastPhase->totalMs ? *lastPhase->totalMs
                                                  : latencyMs);
        terminal.insert(QStringLiteral("requestElapsedMs"), elapsedMs());
        terminal.insert(QStringLiteral("deadlineStage"),
            lastPhase && lastPhase->deadlineStage ? JsonValue(toString(*lastPhase->deadlineStage)) : JsonValue(nullptr));
        terminal.insert(QStringLiteral("outputLength"), 0);
        terminal.insert(QStringLiteral("providerOutputLength"),
            response ? JsonValue(characters(response->text)) : JsonValue(nullptr));
        terminal.insert(QStringLiteral("providerOutputHash"),
            response ? JsonValue(SessionSampleRecorder::contentHash(response->text)) : JsonValue(nullptr));
        terminal.insert(QStringLiteral("doneReason"), response ? orNull(response->finishReason) : JsonValue(nullptr));
        terminal.insert(QStringLiteral("lastObservedPhase"),
            lastPhase ? JsonValue(toString(lastPhase->phase)) : JsonValue(nullptr));
        terminal.insert(QStringLiteral("firstTokenMs"), nullptr);
        if (diagnostics) {
            const LLMProviderMetrics& metrics = diagnostics->providerMetrics;
            terminal.insert(QStringLiteral("appQueueMs"), diagnostics->queueMs);
            terminal.insert(QStringLiteral("providerRunMs"), diagnostics->providerRunMs);
            terminal.insert(QStringLiteral("loadMs"), orNull(metrics.loadMs));
            terminal.insert(QStringLiteral("promptEvalMs"), orNull(metrics.promptEvalMs));
            terminal.insert(QStringLiteral("promptEvalCount"), orNull(metrics.promptEvalCount));
            terminal.insert(QStringLiteral("generationMs"), orNull(metrics.generationMs));
            terminal.insert(QStringLiteral("evalCount"), orNull(metrics.evalCount));
            terminal.insert(QStringLiteral("providerTotalMs"), orNull(metrics.totalMs));
            terminal.insert(QStringLiteral("metricUnavailableReason"), orNull(metrics.metricUnavailableReason));
        } else {
            terminal.insert(
                QStringLiteral("appQueueMs"), lastPhase ? orNull(lastPhase->queueMs) : JsonValue(nullptr));
            terminal.insert(QStringLiteral("providerRunMs"), nullptr);
            terminal.insert(QStringLiteral("loadMs"), nullptr);
            terminal.insert(QStringLiteral("promptEvalMs"), nullptr);
            terminal.insert(QStringLiteral("generationMs"), nullptr);
            terminal.insert(QStringLiteral("providerTotalMs"), nullptr);
            terminal.insert(QStringLiteral("metricUnavailableReason"), QStringLiteral("provider-response-unavailable"));
        }
        journal().emit(QStringLiteral("structure.request.terminal"), requestIDText, sampleDir, terminal);
        JsonObject fallback;
        fallback.insert(QStringLiteral("fallbackSource"), QStringLiteral("delivery-selection"));
        fallback.insert(QStringLiteral("reason"), errorKind);
        journal().emit(QStringLiteral("structure.fallback.selected"), requestIDText, sampleDir, fallback);

        QString feedback = StructureDeliveryPolicy::failureFeedback(description);
        if (settings && shouldOfferSpeedHint(*settings, latencyMs, description)) {
            feedback += localizedLiteral(SettingsL10n::currentAppLanguage(), "。可在设置改用较小本地模型或核对模型名（ollama list）",
                "。可在設定改用較小本機模型或核對模型名（ollama list）",
                ". Try a smaller local model or verify the model name (ollama list)");
            settings->setStructureSpeedHintShown(true);
        }
        if (isCurrent())
            publishFallback(feedback);
        co_return from;
    }

    const StructureResult& result = *outcome;
    if (const std::optional<ShortStructureResponseCapture::Response> response = capture->takeResponse())
        recordStructureProviderResponse(*response, requestIDText, sampleDir, journal());

    JsonObject facts;
    facts.insert(QStringLiteral("structureMode"), result.modeId);
    facts.insert(QStringLiteral("structureProvider"), result.providerId);
    facts.insert(QStringLiteral("structureChars"), characters(result.structuredText));
    facts.insert(QStringLiteral("structureLatencyMs"), result.latencyMs);
    if (result.finishReason == QStringLiteral("truncated_input"))
        facts.insert(QStringLiteral("structureTruncated"), true);
    const bool requiresStrictClean = mode.id == QLatin1String("clean_transcript");

    auto checking = ShortDictationTextProcessing::checkOutput(
        result.structuredText, trimmed, requiresStrictClean, *integrityGlossary, languageHint, false, tools);
    const ShortDictationTextProcessing::CheckedOutput checked = co_await std::move(checking);
    if (!isCurrent())
        co_return from;

    facts.insert(QStringLiteral("structureOutputRawHash"), checked.rawHash);
    facts.insert(QStringLiteral("structureOutputSanitizerPolicyVersion"), checked.sanitizer.policyVersion);
    facts.insert(QStringLiteral("structureOutputSanitizerRemovedCount"), qint64(checked.sanitizer.removedTokens.size()));
    facts.insert(QStringLiteral("structureOutputSanitized"), !checked.sanitizer.removedTokens.isEmpty());
    const auto reasonText = [](const StrictCleanIntegrityGate::Decision& decision) {
        return decision.reason ? StrictCleanIntegrityGate::rawValue(*decision.reason) : QStringLiteral("accepted");
    };
    if (checked.integrity) {
        facts.insert(QStringLiteral("structureIntegrityPolicyVersion"), QStringLiteral("strict-clean-integrity-v9"));
        facts.insert(QStringLiteral("structureIntegrityAccepted"), checked.integrity->accepted);
        facts.insert(QStringLiteral("structureIntegrityReason"), reasonText(*checked.integrity));
        facts.insert(QStringLiteral("structureIntegrityRedundantUnits"), checked.integrity->redundantUnitCount);
    }
    if (checked.initialIntegrity && checked.initialIntegrity != checked.integrity) {
        facts.insert(QStringLiteral("structureIntegrityInitialAccepted"), checked.initialIntegrity->accepted);
        facts.insert(QStringLiteral("structureIntegrityInitialReason"), reasonText(*checked.initialIntegrity));
    }
    if (const std::optional<StrictCleanPunctuationProjector::Result>& projection = checked.punctuationProjection) {
        facts.insert(QStringLiteral("structurePunctuationProjectionApplied"), projection->applied);
        facts.insert(QStringLiteral("structurePunctuationProjectionPolicyVersion"),
            QStringLiteral("strict-clean-punctuation-projection-v1"));
        facts.insert(QStringLiteral("structurePunctuationProjectionBoundaries"), projection->transferredBoundaryCount);
        facts.insert(QStringLiteral("structurePunctuationProjectionMarks"), projection->transferredPunctuationCount);
        facts.insert(QStringLiteral("structurePunctuationProjectionAlignedAnchors"), projection->alignedAnchorCount);
    }

    if (checked.integrity && !checked.integrity->accepted) {
        const QString reason = checked.integrity->reason ? StrictCleanIntegrityGate::rawValue(*checked.integrity->reason)
                                                         : QStringLiteral("unknown");
        TROVLOG_ERROR(Trovlog::general,
            "RecordingViewModel: reject unfaithful clean output charsIn=%ld charsOut=%ld reason=%s",
            checked.integrity->sourceLexicalCount, checked.integrity->candidateLexicalCount, reason);
        facts.insert(QStringLiteral("structureOutput"), QString());
        facts.insert(QStringLiteral("structurePasteSource"), QStringLiteral("deliverable-fallback-integrity"));
        facts.insert(QStringLiteral("pasteSource"), QStringLiteral("structure-fallback-integrity"));
        journal().noteBatch(facts, sampleDir);
        JsonObject terminal;
        terminal.insert(QStringLiteral("outcome"), QStringLiteral("rejected"));
        terminal.insert(QStringLiteral("errorKind"), QStringLiteral("strictCleanIntegrity"));
        terminal.insert(QStringLiteral("reason"), reason);
        terminal.insert(QStringLiteral("totalMs"), result.latencyMs);
        terminal.insert(QStringLiteral("requestElapsedMs"), elapsedMs());
        terminal.insert(QStringLiteral("outputLength"), 0);
        terminal.insert(QStringLiteral("rejectedCandidateLength"), characters(checked.text));
        journal().emit(QStringLiteral("structure.request.terminal"), requestIDText, sampleDir, terminal);
        JsonObject fallback;
        fallback.insert(QStringLiteral("fallbackSource"), QStringLiteral("delivery-selection"));
        fallback.insert(QStringLiteral("reason"), QStringLiteral("strictClean-") + reason);
        journal().emit(QStringLiteral("structure.fallback.selected"), requestIDText, sampleDir, fallback);
        publishFallback(localizedLiteral(SettingsL10n::currentAppLanguage(), "AI 清理稿未通过完整性校验，已贴原文",
            "AI 清理稿未通過完整性校驗，已貼原文", "AI draft failed integrity check; pasted original text"));
        co_return from;
    }

    if (checked.text.isEmpty()) {
        facts.insert(QStringLiteral("structureOutput"), QString());
        facts.insert(QStringLiteral("structurePasteSource"), QStringLiteral("deliverable-fallback-empty"));
        facts.insert(QStringLiteral("pasteSource"), QStringLiteral("structure-fallback-empty"));
        journal().noteBatch(facts, sampleDir);
        JsonObject terminal;
        terminal.insert(QStringLiteral("outcome"), QStringLiteral("empty"));
        terminal.insert(QStringLiteral("errorKind"), QStringLiteral("emptyResponse"));
        terminal.insert(QStringLiteral("totalMs"), result.latencyMs);
        terminal.insert(QStringLiteral("requestElapsedMs"), elapsedMs());
        terminal.insert(QStringLiteral("outputLength"), 0);
        terminal.insert(QStringLiteral("loadMs"), nullptr);
        terminal.insert(QStringLiteral("firstTokenMs"), nullptr);
        terminal.insert(QStringLiteral("metricUnavailableReason"), QStringLiteral("non-streaming-provider"));
        journal().emit(QStringLiteral("structure.request.terminal"), requestIDText, sampleDir, terminal);
        JsonObject fallback;
        fallback.insert(QStringLiteral("fallbackSource"), QStringLiteral("delivery-selection"));
        fallback.insert(QStringLiteral("reason"), QStringLiteral("emptyResponse"));
        journal().emit(QStringLiteral("structure.fallback.selected"), requestIDText, sampleDir, fallback);
        publishFallback(localizedLiteral(SettingsL10n::currentAppLanguage(), "AI 返回为空，已贴原文", "AI 回傳為空，已貼原文",
            "AI returned empty; pasted original text"));
        co_return from;
    }

    // Delivered: which text is committed depends on the action and the mode.
    const PostDictationAction effectiveAction
        = context && context->postDictationAction
        ? *context->postDictationAction
        : settings ? postDictationActionFromString(settings->postDictationActionStorage()).value_or(PostDictationAction::pasteRaw)
                   : *storedAction;
    const std::optional<QString> advice = StructureDeliveryPolicy::pendingAdvice(from, checked.text);
    const bool commitsStructured = effectiveAction == PostDictationAction::pasteStructured && requiresStrictClean;
    const QString pasteSource = commitsStructured ? (advice ? QStringLiteral("structured") : QStringLiteral("structured-unchanged"))
                                                  : (advice ? QStringLiteral("raw-structure-pending")
                                                            : QStringLiteral("raw-structure-unchanged"));
    const QString committed = commitsStructured ? checked.text : from;

    facts.insert(QStringLiteral("structureOutput"), checked.text);
    facts.insert(QStringLiteral("structurePasteSource"), pasteSource);
    facts.insert(QStringLiteral("pasteSource"), pasteSource);
    facts.insert(QStringLiteral("structureOutputHash"), SessionSampleRecorder::contentHash(checked.text));
    journal().noteBatch(facts, sampleDir);
    journal().emit(QStringLiteral("structure.response.received"), requestIDText, sampleDir,
        structureResponsePayload(result, checked.text));
    JsonObject terminal;
    terminal.insert(QStringLiteral("outcome"), QStringLiteral("success"));
    terminal.insert(QStringLiteral("errorKind"), nullptr);
    terminal.insert(QStringLiteral("doneReason"), orNull(result.finishReason));
    terminal.insert(QStringLiteral("outputLength"), characters(checked.text));
    terminal.insert(QStringLiteral("contentHash"), SessionSampleRecorder::contentHash(checked.text));
    terminal.insert(QStringLiteral("totalMs"), result.latencyMs);
    terminal.insert(QStringLiteral("requestElapsedMs"), elapsedMs());
    terminal.insert(QStringLiteral("autoCommit"), commitsStructured ? QStringLiteral("structured") : QStringLiteral("raw"));
    terminal.insert(QStringLiteral("pendingAdvice"), !commitsStructured && advice.has_value());
    journal().emit(QStringLiteral("structure.request.terminal"), requestIDText, sampleDir, terminal);

    const AppLanguage feedbackLanguage = SettingsL10n::currentAppLanguage();
    QString feedback;
    if (commitsStructured) {
        feedback = advice ? localizedLiteral(feedbackLanguage, "已粘贴 AI 整理稿", "已貼上 AI 整理稿", "Pasted AI organized text")
                          : localizedLiteral(feedbackLanguage, "已粘贴 AI 整理结果（与原文相同）", "已貼上 AI 整理結果（與原文相同）",
                              "Pasted AI organized result (unchanged)");
    } else {
        feedback = StructureDeliveryPolicy::successFeedback(result.providerId, advice.has_value());
    }
    if (settings && shouldOfferSpeedHint(*settings, result.latencyMs, std::nullopt)) {
        feedback += localizedLiteral(feedbackLanguage, "。整理较慢：可在设置改用较小本地模型（须 ollama list 已有）",
            "。整理較慢：可在設定改用較小本機模型（須 ollama list 已有）",
            ". Structuring is slow — try a smaller local model in Settings (must appear in ollama list)");
        settings->setStructureSpeedHintShown(true);
    }
    setLastRawDeliverable(from);
    if (commitsStructured) {
        setPendingStructuredAdvice(std::nullopt);
        setStructuredAdviceAccepted(true);
    } else {
        setPendingStructuredAdvice(advice);
        setStructuredAdviceAccepted(false);
    }
    setLastStructureFeedback(feedback);
    if (onValidatedStructure)
        onValidatedStructure(checked.text);
    co_return committed;
}

} // namespace velmora
