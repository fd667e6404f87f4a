/*
 * Takes one dictated text through a language model and decides what gets pasted: the checked model
 * text, or the original when the input is skipped, the run fails, the check refuses the answer or
 * the settings call for the original. run() is a coroutine that first screens the input, then
 * makes its request the active one, builds the prompt, runs the pipeline and checks the answer.
 * The active request id is shared with handlePhase() and cancelCurrent(). A newer run replaces it,
 * so an older one must test it after a wait before touching shown state. Journal events record the
 * steps along the way.
 */
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/llm/StructureDeliveryPolicy.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructurePhaseEventGate.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QCoreApplication>
#include <QPointer>

#include <chrono>

namespace velmora {

namespace {

// Keeps the key in the journal with a JSON null when there is no measurement. The test is for
// presence, not for value, so a measured 0 is written as 0.
JsonValue orNull(const std::optional<qint64>& value)
{
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

// A present but empty string stays a string; only a missing one becomes null.
JsonValue orNull(const std::optional<QString>& value)
{
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

// Measures model output for the journal. QString::size() would count UTF-16 units, giving 2 for an
// emoji outside the basic plane. Input lengths come from structureContentLength() instead, so do
// not assume that the two share a unit.
qint64 characters(const QString& text)
{
    return Graphemes::count(text);
}

// Runs the completion clean-up of a request on every exit once the request
// became current.
class StructureRequestScope {
public:
    StructureRequestScope(std::function<void()> cleanup) : m_cleanup(std::move(cleanup)) { }
    ~StructureRequestScope()
    {
        // Calling an empty std::function throws, and an exception leaving a destructor ends the
        // program, hence the test.
        if (m_cleanup)
            m_cleanup();
    }
    // A copy would run the clean-up a second time. Declaring the copy operations deleted also
    // leaves the class without moves.
    StructureRequestScope(const StructureRequestScope&) = delete;
    StructureRequestScope& operator=(const StructureRequestScope&) = delete;

private:
    std::function<void()> m_cleanup;
};

} // namespace

ShortDictationStructureStep::ShortDictationStructureStep(Operations operations, QObject* parent)
    : QObject(parent), m_operations(std::move(operations))
{
    // Checked once here so that clock() can dereference the pointer without a test of its own.
    if (!m_operations.clock)
        qFatal("ShortDictationStructureStep: the operations lack a clock");
}

ShortDictationStructureStep::~ShortDictationStructureStep() = default;

Clock& ShortDictationStructureStep::clock() const
{
    return *m_operations.clock;
}

// Returns true only for the call that actually stops a run; with nothing active, or on a second
// press, it returns false. The active id is left in place on purpose: run() must still count as
// current to report that the user skipped the clean-up.
bool ShortDictationStructureStep::cancelCurrent()
{
    if (!m_activeRequestID || m_activeCancellation.isCancelled())
        return false;
    TROVLOG_INFO(Trovlog::general, "ShortDictationStructureStep: the user stopped waiting for the clean-up");
    // Set before cancel(), so that whatever the cancellation wakes already finds the reason.
    m_cancelledByUser = true;
    m_activeCancellation.cancel();
    return true;
}

// ---- Progress

void ShortDictationStructureStep::handlePhase(
    const StructurePhaseSnapshot& snapshot, const PhaseContext& context)
{
    // Snapshots arrive through the event queue and can turn up after their request has ended or
    // been replaced. Dropping them keeps an old status from overwriting the newer one.
    if (m_activeRequestID != context.requestID)
        return;
    switch (snapshot.phase) {
    case StructureInferencePhase::admissionWaiting: {
        // The status text is refreshed on each snapshot, but the journal event is written only
        // when the gate accepts the phase, so repeated snapshots need not repeat the event.
        m_operations.setStructureStatusText(LanguageModelTexts::waitingForLocalModel(context.appLanguage));
        if (context.gate->insert(snapshot.phase)) {
            JsonObject payload;
            payload.insert(QStringLiteral("lane"), QStringLiteral("local-heavy-inference"));
            payload.insert(QStringLiteral("priority"), toString(snapshot.taskKind));
            payload.insert(QStringLiteral("busyBy"),
                snapshot.busyBy ? JsonValue(toString(*snapshot.busyBy)) : JsonValue(nullptr));
            journal().emit(QStringLiteral("structure.admission.waiting"), context.requestIDText,
                context.sampleDirectory, payload);
        }
        return;
    }
    case StructureInferencePhase::queued: {
        // Refreshed outside the gate so that a changed queue position still reaches the user.
        m_operations.setStructureStatusText(
            SettingsL10n::localModelQueuedStatus(context.appLanguage, snapshot.queuePosition));
        if (context.gate->insert(snapshot.phase)) {
            JsonObject payload;
            // A missing position is recorded as 1, since the request is known to be waiting.
            payload.insert(QStringLiteral("queueDepth"), snapshot.queuePosition.value_or(1));
            // Comparing an empty optional with a value gives false, so an unknown occupant is
            // recorded as "idle".
            payload.insert(QStringLiteral("warmupState"),
                snapshot.busyBy == StructureInferenceTaskKind::warmup ? QStringLiteral("running")
                                                                      : QStringLiteral("idle"));
            journal().emit(QStringLiteral("structure.queue.entered"), context.requestIDText,
                context.sampleDirectory, payload);
        }
        return;
    }
    case StructureInferencePhase::loadingOrStarting: {
        m_operations.setStructureStatusText(LanguageModelTexts::organizingWithAI(context.appLanguage));
        if (context.gate->insert(snapshot.phase)) {
            JsonObject payload;
            // Exactly one of this value and its unavailable reason below is null: a wait of 0 ms
            // is a measurement and leaves the reason null. The timeout budget next to it is in
            // seconds, not milliseconds.
            payload.insert(QStringLiteral("queueWaitMs"), orNull(snapshot.queueMs));
            payload.insert(QStringLiteral("timeoutBudget"), context.timeoutSeconds);
            payload.insert(QStringLiteral("queueMetricUnavailableReason"),
                snapshot.queueMs ? JsonValue(nullptr)
                                 : JsonValue(QStringLiteral("queue-timing-unavailable")));
            payload.insert(QStringLiteral("metricUnavailableReason"),
                QStringLiteral("non-streaming-provider; no first-token"));
            journal().emit(QStringLiteral("structure.request.sent"), context.requestIDText,
                context.sampleDirectory, payload);
        }
        return;
    }
    // Other phases change neither status nor journal here. The response capture has recorded them
    // already, so the failure branch of run() can still name the last one.
    default:
        return;
    }
}

// Takes the request by value because the coroutine outlives the call: its frame owns the copy
// across the waits, where a reference could dangle. The result is the caller's text, untrimmed,
// unless checked text is committed.
QCoro::Task<QString> ShortDictationStructureStep::run(Request call)
{
    const QString from = call.from;
    // Turns null if the settings object is destroyed during a wait, which is why it is tested
    // again before later uses.
    QPointer<AppSettings> settings(call.settings);
    // The trimmed text is what gets measured, hashed and sent, while the original with its outer
    // whitespace is what a fallback returns.
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(from);
    if (trimmed.isEmpty() || !settings)
        co_return from;

    const std::optional<PostDictationAction> storedAction
        = postDictationActionFromString(settings->postDictationActionStorage());
    // An unreadable stored action is treated like raw pasting. Only the feedback is cleared; the
    // last deliverable and the advice keep their values.
    if (!storedAction || *storedAction == PostDictationAction::pasteRaw) {
        m_operations.setLastStructureFeedback(std::nullopt);
        co_return from;
    }

    const std::optional<QString> sampleDir = call.sampleDirectory;
    const std::optional<QString> linkedRequestID = call.deliveryRequestID;
    const QString source = call.inputSource;

    const QString storedModeId = settings->structureModeId();
    const StructureMode mode = StructureModeCatalog::mode(storedModeId);
    const qint64 contentLength = structureContentLength(trimmed);
    const qint64 threshold = settings->structureSkipBelowChars();
    // Hashing the trimmed text means that two inputs which differ only in outer whitespace present
    // the same hash to the claim.
    const QString inputHash = Sha256::contentHash(trimmed);

    const StructureProviderKind provider = settings->structureProvider();
    // The selected model matters only for providers other than cloud. This test comes before the
    // claim, so a text turned away here has not been claimed and can be tried again once a model
    // is chosen.
    if (provider != StructureProviderKind::cloud
        && !AppSettings::normalizedOptionalModel(settings->structureLocalHTTPModel())) {
        // Replaces the raw text and drops older advice together, so that advice for an earlier
        // dictation is not offered for this one.
        m_operations.setLastRawDeliverable(from);
        m_operations.setPendingStructuredAdvice(std::nullopt);
        m_operations.setStructuredAdviceAccepted(false);
        m_operations.setLastStructureFeedback(
            LanguageModelTexts::noModelSelectedPastedOriginal(m_operations.interfaceLanguage()));
        TROVLOG_INFO(Trovlog::general, "ShortDictationStructureStep: structure skipped (no selected local model)");
        co_return from;
    }

    // The claim may refuse this input; the run then ends without a journal entry or a change of
    // state. Callers that need no claim leave the callback empty.
    if (call.claim && !call.claim(inputHash))
        co_return from;

    // Created before the length test so that skipped inputs get an id for their journal entries
    // too.
    const QUuid requestID = QUuid::createUuid();
    const QString requestIDText = requestID.toString(QUuid::WithoutBraces).toUpper();

    // The limit is inclusive: with a threshold of 10, a length of 10 is skipped and 11 goes on. A
    // threshold of 0 or less turns skipping off.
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

        // Closes the created event at once, as no model is involved. The output length equals the
        // input length because the original is what gets delivered.
        JsonObject terminal;
        terminal.insert(QStringLiteral("outcome"), QStringLiteral("skipped"));
        terminal.insert(QStringLiteral("errorKind"), nullptr);
        terminal.insert(QStringLiteral("outputLength"), contentLength);
        terminal.insert(QStringLiteral("contentHash"), inputHash);
        journal().emit(QStringLiteral("structure.request.terminal"), requestIDText, sampleDir, terminal);

        // This branch ends before the active id is set, so it does not displace a run in progress
        // and needs no scope to clean up after it.
        m_operations.setLastRawDeliverable(from);
        m_operations.setPendingStructuredAdvice(std::nullopt);
        m_operations.setStructuredAdviceAccepted(false);
        m_operations.setLastStructureFeedback(
            LanguageModelTexts::shortInputSkipped(contentLength, threshold));
        TROVLOG_INFO(Trovlog::general,
            "ShortDictationStructureStep: structure skipped short input contentLen=%ld threshold=%ld", contentLength,
            threshold);
        co_return from;
    }

    const AppLanguage appLanguage = settings->appLanguage();
    // From here on an earlier run no longer counts as current: when it resumes, its checks fail
    // and it leaves the shown state alone.
    m_activeRequestID = requestID;
    const CancellationToken cancellation;
    // The copies of the token must share one state, so that cancelCurrent() reaches the work
    // through the member. The local copy ties this run to its own token even after a newer run has
    // replaced the member.
    m_activeCancellation = cancellation;
    m_cancelledByUser = false;
    if (linkedRequestID)
        m_operations.linkDeliveryRequest(requestID, *linkedRequestID);
    QPointer<ShortDictationStructureStep> self(this);
    // Holds a guarded pointer because the step may be destroyed while the coroutine is suspended.
    // The link is removed in either case, but the busy state is reset only by the run that is
    // still current; otherwise an old run ending late would switch off the display of a newer one.
    StructureRequestScope scope([self, requestID] {
        if (!self)
            return;
        self->m_operations.unlinkDeliveryRequest(requestID);
        if (self->m_activeRequestID == requestID) {
            self->m_activeRequestID.reset();
            self->m_operations.setIsStructuring(false);
            self->m_operations.setStructureStatusText(std::nullopt);
        }
    });
    // Tests the pointer before reading the member, so it can be called straight after a wait, when
    // the step may be gone.
    const auto isCurrent = [self, requestID] { return self && self->m_activeRequestID == requestID; };

    m_operations.setIsStructuring(true);
    m_operations.setStructureStatusText(LanguageModelTexts::preparingStructure(appLanguage));
    m_operations.setLastStructureFeedback(std::nullopt);

    // Fetched before the first wait, while the settings tested above are sure to exist. The
    // phrases and hotwords go into the prompt; the integrity glossary is kept for checking the
    // answer.
    const Vocabulary vocabulary = m_operations.vocabulary(*settings, linkedRequestID);
    const QStringList integrityGlossary = vocabulary.integrityGlossary;

    StructureRequest request;
    request.transcript = trimmed;
    request.mode = mode;
    request.language = structureLanguage(*settings);
    request.glossary = vocabulary.recognitionPhrases;
    request.hotwords = vocabulary.hotwords;
    request.weakASRRepair = settings->structureWeakASRRepair();

    const std::optional<QString> languageHint = structureSanitizerLanguageHint(*settings);
    const QString promptVersion = StructureModeCatalog::promptVersion(mode);
    // The key is read aside: a keyring that does not answer holds the clean-up,
    // never the window, and stopping the wait ends the read's wait too.
    auto configuring = structureRuntimeConfigReadingKeyAside(*settings, cancellation);
    StructurePipeline::StructureRuntimeConfig config = co_await std::move(configuring);
    // A user's stop does not clear the active id, so a stopped run passes this test and carries on
    // with its cancelled token. Only a replaced run, a destroyed step or lost settings end here.
    if (!isCurrent() || !settings)
        co_return from;
    double timeoutSeconds = config.cloudTimeout;
    // The local budget depends on the input length. It goes into the config as well as the local
    // variable, so the pipeline and the journal work with the same number.
    if (usesLocalStructureTimeout(*settings, mode)) {
        timeoutSeconds = localStructureTimeoutSeconds(settings->structureTimeoutSeconds(), contentLength);
        config.timeout = timeoutSeconds;
        const qint64 estimate = structureDurationEstimateSeconds(contentLength);
        // An estimate of exactly 60 seconds gives no notice; 61 does.
        if (estimate > 60)
            m_operations.setLastStructureFeedback(
                SettingsL10n::longInputStructureEstimateToast(appLanguage, contentLength, estimate));
    }
    // Read before the next wait, since after it only the request is tested, not the settings.
    const QString configuredProvider = settings->structureProviderStorage();
    const QString configuredModel = provider == StructureProviderKind::cloud
        ? settings->structureCloudModel()
        : settings->structureLocalHTTPModel();

    const ShortDictationTextProcessing::Tools tools = m_operations.textTools.completed();
    auto preparing = ShortDictationTextProcessing::preparePrompt(request, provider, tools);
    const ShortDictationTextProcessing::PreparedPrompt prepared = co_await std::move(preparing);
    if (!isCurrent())
        co_return from;

    {
        // Written only now because the batch carries the prompt's hash. A run replaced during the
        // waits above therefore leaves no created event.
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
        // The id of the mode returned by the catalogue, which is the one the request uses; the
        // skipped branch writes the stored setting instead.
        created.insert(QStringLiteral("mode"), mode.id);
        created.insert(QStringLiteral("configuredProvider"), configuredProvider);
        created.insert(QStringLiteral("model"), configuredModel);
        if (linkedRequestID)
            created.insert(QStringLiteral("deliveryRequestID"), *linkedRequestID);
        journal().emit(QStringLiteral("structure.request.created"), requestIDText, sampleDir, created);
    }
    Clock& clock = this->clock();
    // Two clocks for two figures: wall time gives the latency of a failed run, monotonic time
    // gives requestElapsedMs, which a change of the system clock cannot distort. Both start after
    // the prompt is ready, so key reading and prompt preparation are not counted.
    const QDateTime wallStart = clock.wallNow();
    const Clock::TimePoint uptimeStart = clock.monotonicNow();
    const auto elapsedMs = [&clock, uptimeStart] {
        return qint64(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - uptimeStart)
                .count());
    };

    // Shared ownership, because the callbacks below hold these objects and a queued one can run
    // after this coroutine has finished.
    auto gate = std::make_shared<StructurePhaseEventGate>();
    auto capture = std::make_shared<ShortStructureResponseCapture>();
    const PhaseContext phaseContext { requestID, requestIDText, sampleDir, appLanguage, timeoutSeconds,
        gate };

    StructurePipeline::RunArguments arguments;
    arguments.request = request;
    arguments.preferred = provider;
    arguments.config = config;
    arguments.assembledPrompt = prepared.prompt;
    arguments.responseProtocol = StructurePipeline::kCleanFinalEnvelopeProtocol;
    arguments.transientRetryLimit = 1;
    arguments.requestID = requestID;
    arguments.localTaskKind = StructureInferenceTaskKind::shortDelivery;
    arguments.cancellation = cancellation;
    // Records the phase at once in the caller's thread, then posts the display work to the
    // application object's thread. The queued connection applies even when both threads are the
    // same, so handlePhase() does not run inside the pipeline's callback. The step is looked at
    // only in the posted call, where it may turn out to be gone.
    arguments.observer = [capture, self, phaseContext](const StructurePhaseSnapshot& snapshot) {
        capture->recordPhase(snapshot);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, phaseContext, snapshot] {
                if (self)
                    self->handlePhase(snapshot, phaseContext);
            },
            Qt::QueuedConnection);
    };
    // Captures the answer as the provider gave it, so that a run which fails after receiving it
    // can still journal its length and hash.
    arguments.rawResponseObserver = [capture](const QString& text, const std::optional<QString>& finishReason,
                                        const std::optional<StructureDiagnostics>& diagnostics) {
        capture->recordResponse(text, finishReason, diagnostics);
    };

    // The local copy keeps the pipeline alive during the wait. Requests that end in one of the
    // branches above never get here, so only those that need the model must bring one.
    const std::shared_ptr<StructurePipeline> pipeline = call.pipeline;
    if (!pipeline)
        qFatal("ShortDictationStructureStep: a request to structure lacks its pipeline");
    auto running = pipeline->run(std::move(arguments));
    const Result<StructureResult> outcome = co_await std::move(running);
    // Tests only that the step exists, not that the request is current: a replaced run that fails
    // should still close its created event in the journal. The shown state is guarded separately
    // further down.
    if (!self)
        co_return from;

    // Uses the step directly, so it may be called only where no wait lies between the last test of
    // the pointer and the call.
    const auto publishFallback = [this, &from](const QString& feedback) {
        m_operations.setLastRawDeliverable(from);
        m_operations.setPendingStructuredAdvice(std::nullopt);
        m_operations.setStructuredAdviceAccepted(false);
        m_operations.setLastStructureFeedback(feedback);
    };

    if (!outcome) {
        const Error& error = outcome.error();
        const qint64 latencyMs = qint64(wallStart.msecsTo(clock.wallNow()));
        // Present only if an answer was captured before the failure; the fields built from it
        // below become null otherwise.
        const std::optional<ShortStructureResponseCapture::Response> response = capture->takeResponse();
        if (response)
            recordStructureProviderResponse(*response, requestIDText, sampleDir, journal());
        const std::optional<StructurePhaseSnapshot> lastPhase = capture->lastPhase();
        // The user's language is used for feedback and journal, English for the log. The error
        // kind below is a separate key that does not depend on either.
        const QString description = error.message(m_operations.interfaceLanguage());
        TROVLOG_ERROR(Trovlog::general, "ShortDictationStructureStep: structure failed %s — using raw",
            error.message(AppLanguage::en));
        const QString errorKind = structureErrorKind(error);

        JsonObject batch;
        batch.insert(QStringLiteral("structureErrorKind"), errorKind);
        batch.insert(QStringLiteral("structureError"), description);
        batch.insert(QStringLiteral("structureLatencyMs"), latencyMs);
        batch.insert(QStringLiteral("structurePasteSource"), QStringLiteral("deliverable-fallback-error"));
        batch.insert(QStringLiteral("pasteSource"), QStringLiteral("structure-fallback-error"));
        journal().noteBatch(batch, sampleDir);

        const std::optional<StructureDiagnostics> diagnostics
            = response ? response->diagnostics : std::nullopt;
        JsonObject terminal;
        terminal.insert(QStringLiteral("outcome"), QStringLiteral("failed"));
        terminal.insert(QStringLiteral("errorKind"), errorKind);
        // Takes the most specific figure available: the provider's diagnostics, then the last
        // phase, then the wall clock. With 4200 in the diagnostics and 4500 in the last phase it
        // writes 4200; without diagnostics it writes 4500.
        terminal.insert(QStringLiteral("totalMs"),
            diagnostics                           ? diagnostics->totalMs
                : lastPhase && lastPhase->totalMs ? *lastPhase->totalMs
                                                  : latencyMs);
        terminal.insert(QStringLiteral("requestElapsedMs"), elapsedMs());
        terminal.insert(QStringLiteral("deadlineStage"),
            lastPhase && lastPhase->deadlineStage ? JsonValue(toString(*lastPhase->deadlineStage))
                                                  : JsonValue(nullptr));
        // Zero because no model text is delivered, although the original still gets pasted. What
        // the provider sent is described by the two fields after it.
        terminal.insert(QStringLiteral("outputLength"), 0);
        terminal.insert(QStringLiteral("providerOutputLength"),
            response ? JsonValue(characters(response->text)) : JsonValue(nullptr));
        terminal.insert(QStringLiteral("providerOutputHash"),
            response ? JsonValue(Sha256::contentHash(response->text)) : JsonValue(nullptr));
        // Null covers two cases, no answer at all and an answer without a finish reason;
        // providerOutputLength tells them apart.
        terminal.insert(
            QStringLiteral("doneReason"), response ? orNull(response->finishReason) : JsonValue(nullptr));
        terminal.insert(QStringLiteral("lastObservedPhase"),
            lastPhase ? JsonValue(toString(lastPhase->phase)) : JsonValue(nullptr));
        terminal.insert(QStringLiteral("requestSent"), capture->sent());
        terminal.insert(QStringLiteral("firstTokenMs"), nullptr);
        if (diagnostics) {
            insertProviderMetrics(terminal, *diagnostics);
        } else {
            // Without diagnostics the queue time can still be known from the last phase, so it is
            // saved here, while the provider's run time is written as null with a reason.
            terminal.insert(
                QStringLiteral("appQueueMs"), lastPhase ? orNull(lastPhase->queueMs) : JsonValue(nullptr));
            terminal.insert(QStringLiteral("providerRunMs"), nullptr);
            insertMissingProviderMetrics(terminal);
            terminal.insert(
                QStringLiteral("metricUnavailableReason"), QStringLiteral("provider-response-unavailable"));
        }
        journal().emit(QStringLiteral("structure.request.terminal"), requestIDText, sampleDir, terminal);
        JsonObject fallback;
        fallback.insert(QStringLiteral("fallbackSource"), QStringLiteral("delivery-selection"));
        fallback.insert(QStringLiteral("reason"), errorKind);
        journal().emit(QStringLiteral("structure.fallback.selected"), requestIDText, sampleDir, fallback);

        // The flag belongs to whichever run is active, so it is read only while this one is
        // current; a newer run resets it. The journal still says "failed" for a stopped run, and
        // only the feedback differs.
        const bool skippedByUser = isCurrent() && m_cancelledByUser;
        QString feedback = skippedByUser
            ? LanguageModelTexts::organizeSkippedPastedOriginal(m_operations.interfaceLanguage())
            : StructureDeliveryPolicy::failureFeedback(description, m_operations.interfaceLanguage());
        if (!skippedByUser && settings && shouldOfferSpeedHint(*settings, latencyMs, description)) {
            feedback += LanguageModelTexts::failedRunModelHint(m_operations.interfaceLanguage());
            settings->setStructureSpeedHintShown(true);
        }
        // A replaced run has written its journal entries but leaves feedback and advice to its
        // successor.
        if (isCurrent())
            publishFallback(feedback);
        co_return from;
    }

    // Refers into the local outcome, which stays in the coroutine's frame, so it remains valid
    // across the next wait.
    const StructureResult& result = *outcome;
    if (const std::optional<ShortStructureResponseCapture::Response> response = capture->takeResponse())
        recordStructureProviderResponse(*response, requestIDText, sampleDir, journal());

    // Collected step by step and written as one batch by whichever ending is reached: rejected,
    // empty or delivered.
    JsonObject facts;
    facts.insert(QStringLiteral("structureMode"), result.modeId);
    facts.insert(QStringLiteral("structureProvider"), result.providerId);
    facts.insert(QStringLiteral("structureChars"), characters(result.structuredText));
    facts.insert(QStringLiteral("structureLatencyMs"), result.latencyMs);
    // The key appears only when the input was cut; its absence means that no cut was reported.
    if (result.finishReason == QStringLiteral("truncated_input"))
        facts.insert(QStringLiteral("structureTruncated"), true);
    // Used twice: it asks for the strict check now, and later it is a condition for pasting the
    // model's text directly.
    const bool requiresStrictClean = mode.id == QLatin1String("clean_transcript");

    auto checking = ShortDictationTextProcessing::checkOutput(
        result.structuredText, trimmed, requiresStrictClean, integrityGlossary, languageHint, false, tools);
    const ShortDictationTextProcessing::CheckedOutput checked = co_await std::move(checking);
    if (!isCurrent())
        co_return from;

    // Hash of the answer before clean-up. On delivery structureOutputHash is added for the final
    // text, so comparing the two shows whether processing changed it.
    facts.insert(QStringLiteral("structureOutputRawHash"), checked.rawHash);
    facts.insert(QStringLiteral("structureOutputSanitizerPolicyVersion"), checked.sanitizer.policyVersion);
    facts.insert(QStringLiteral("structureOutputSanitizerRemovedCount"),
        qint64(checked.sanitizer.removedTokens.size()));
    facts.insert(QStringLiteral("structureOutputSanitized"), !checked.sanitizer.removedTokens.isEmpty());
    const auto reasonText = [](const StrictCleanIntegrityGate::Decision& decision) {
        return decision.reason ? StrictCleanIntegrityGate::rawValue(*decision.reason)
                               : QStringLiteral("accepted");
    };
    // A missing verdict means that no check result exists, which is not a refusal: only a present
    // verdict that does not accept stops the delivery below.
    if (checked.integrity) {
        facts.insert(
            QStringLiteral("structureIntegrityPolicyVersion"), QStringLiteral("strict-clean-integrity-v9"));
        facts.insert(QStringLiteral("structureIntegrityAccepted"), checked.integrity->accepted);
        facts.insert(QStringLiteral("structureIntegrityReason"), reasonText(*checked.integrity));
        facts.insert(
            QStringLiteral("structureIntegrityRedundantUnits"), checked.integrity->redundantUnitCount);
    }
    // The first verdict is written only when it differs from the final one, for example when the
    // text was refused at first and accepted in the end.
    if (checked.initialIntegrity && checked.initialIntegrity != checked.integrity) {
        facts.insert(QStringLiteral("structureIntegrityInitialAccepted"), checked.initialIntegrity->accepted);
        facts.insert(
            QStringLiteral("structureIntegrityInitialReason"), reasonText(*checked.initialIntegrity));
    }
    if (const std::optional<StrictCleanPunctuationProjector::Result>& projection
        = checked.punctuationProjection) {
        facts.insert(QStringLiteral("structurePunctuationProjectionApplied"), projection->applied);
        facts.insert(QStringLiteral("structurePunctuationProjectionPolicyVersion"),
            QStringLiteral("strict-clean-punctuation-projection-v1"));
        facts.insert(
            QStringLiteral("structurePunctuationProjectionBoundaries"), projection->transferredBoundaryCount);
        facts.insert(
            QStringLiteral("structurePunctuationProjectionMarks"), projection->transferredPunctuationCount);
        facts.insert(
            QStringLiteral("structurePunctuationProjectionAlignedAnchors"), projection->alignedAnchorCount);
    }

    // Comes before the test for empty text, so an empty answer refused by the check is journaled
    // as an integrity rejection and not as an empty response.
    if (checked.integrity && !checked.integrity->accepted) {
        const QString reason = checked.integrity->reason
            ? StrictCleanIntegrityGate::rawValue(*checked.integrity->reason)
            : QStringLiteral("unknown");
        TROVLOG_ERROR(Trovlog::general,
            "ShortDictationStructureStep: reject unfaithful clean output charsIn=%ld charsOut=%ld reason=%{public}s",
            checked.integrity->sourceLexicalCount, checked.integrity->candidateLexicalCount, reason);
        // The refused text is not copied here; the terminal event gives only its length, as
        // rejectedCandidateLength, next to a delivered length of 0.
        facts.insert(QStringLiteral("structureOutput"), QString());
        facts.insert(
            QStringLiteral("structurePasteSource"), QStringLiteral("deliverable-fallback-integrity"));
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
        // The prefix tells an integrity reason apart from the error kinds that the other fallbacks
        // write under the same key.
        fallback.insert(QStringLiteral("reason"), QStringLiteral("strictClean-") + reason);
        journal().emit(QStringLiteral("structure.fallback.selected"), requestIDText, sampleDir, fallback);
        // Needs no new test for the current request, since nothing has been awaited since the last
        // one.
        publishFallback(
            LanguageModelTexts::integrityCheckFailedPastedOriginal(m_operations.interfaceLanguage()));
        co_return from;
    }

    // Tests the text after clean-up, so an answer made up solely of removed parts also ends here
    // and the original is pasted.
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
        publishFallback(LanguageModelTexts::emptyResultPastedOriginal(m_operations.interfaceLanguage()));
        co_return from;
    }

    // Delivered: which text is committed depends on the action and the mode.
    const PostDictationAction effectiveAction = call.postDictationAction ? *call.postDictationAction
        : settings ? postDictationActionFromString(settings->postDictationActionStorage())
                         .value_or(PostDictationAction::pasteRaw)
                   : *storedAction;
    // An empty value is treated below as "the model changed nothing" and selects the unchanged
    // labels and messages.
    const std::optional<QString> advice = StructureDeliveryPolicy::pendingAdvice(from, checked.text);
    // Both conditions are needed. With pasteStructured in any mode other than clean_transcript,
    // the original is pasted and the model's text is kept as advice for the user.
    const bool commitsStructured
        = effectiveAction == PostDictationAction::pasteStructured && requiresStrictClean;
    // Four labels from two questions: which text is pasted, and whether the model changed
    // anything. Original pasted with a differing model text gives "raw-structure-pending".
    const QString pasteSource = commitsStructured
        ? (advice ? QStringLiteral("structured") : QStringLiteral("structured-unchanged"))
        : (advice ? QStringLiteral("raw-structure-pending") : QStringLiteral("raw-structure-unchanged"));
    const QString committed = commitsStructured ? checked.text : from;

    facts.insert(QStringLiteral("structureOutput"), checked.text);
    facts.insert(QStringLiteral("structurePasteSource"), pasteSource);
    facts.insert(QStringLiteral("pasteSource"), pasteSource);
    facts.insert(QStringLiteral("structureOutputHash"), Sha256::contentHash(checked.text));
    journal().noteBatch(facts, sampleDir);
    journal().emit(QStringLiteral("structure.response.received"), requestIDText, sampleDir,
        structureResponsePayload(result, checked.text));
    JsonObject terminal;
    terminal.insert(QStringLiteral("outcome"), QStringLiteral("success"));
    terminal.insert(QStringLiteral("errorKind"), nullptr);
    terminal.insert(QStringLiteral("doneReason"), orNull(result.finishReason));
    terminal.insert(QStringLiteral("outputLength"), characters(checked.text));
    terminal.insert(QStringLiteral("contentHash"), Sha256::contentHash(checked.text));
    terminal.insert(QStringLiteral("totalMs"), result.latencyMs);
    terminal.insert(QStringLiteral("requestElapsedMs"), elapsedMs());
    terminal.insert(QStringLiteral("autoCommit"),
        commitsStructured ? QStringLiteral("structured") : QStringLiteral("raw"));
    // True only if the original was pasted and a differing text is waiting; after a structured
    // paste nothing is left to decide.
    terminal.insert(QStringLiteral("pendingAdvice"), !commitsStructured && advice.has_value());
    journal().emit(QStringLiteral("structure.request.terminal"), requestIDText, sampleDir, terminal);

    const AppLanguage feedbackLanguage = m_operations.interfaceLanguage();
    QString feedback;
    if (commitsStructured) {
        // The order matters: unchanged text is ruled out first, so the comparison of words only
        // has to separate new punctuation from new wording.
        if (!advice)
            feedback = LanguageModelTexts::pastedOrganizedUnchanged(feedbackLanguage);
        else if (StrictCleanIntegrityGate::sameWords(from, checked.text))
            feedback = LanguageModelTexts::pastedPunctuationOnly(feedbackLanguage);
        else
            feedback = LanguageModelTexts::pastedOrganized(feedbackLanguage);
    } else {
        feedback = StructureDeliveryPolicy::successFeedback(
            result.providerId, advice.has_value(), m_operations.interfaceLanguage());
    }
    // Passes no error text, as the run succeeded and only its duration can call for the hint. The
    // flag is stored as soon as the hint is added.
    if (settings && shouldOfferSpeedHint(*settings, result.latencyMs, std::nullopt)) {
        feedback += LanguageModelTexts::slowRunModelHint(feedbackLanguage);
        settings->setStructureSpeedHintShown(true);
    }
    m_operations.setLastRawDeliverable(from);
    // A committed text counts as accepted and leaves no advice. Otherwise the advice, if there is
    // any, waits with acceptance reset, so an earlier acceptance does not carry over.
    if (commitsStructured) {
        m_operations.setPendingStructuredAdvice(std::nullopt);
        m_operations.setStructuredAdviceAccepted(true);
    } else {
        m_operations.setPendingStructuredAdvice(advice);
        m_operations.setStructuredAdviceAccepted(false);
    }
    m_operations.setLastStructureFeedback(feedback);
    // Receives the checked text even when the original is the one returned, and is not called on a
    // fallback. It runs before the scope ends, so the step still shows as busy at this point.
    if (call.onValidatedStructure)
        call.onValidatedStructure(checked.text);
    co_return committed;
}

} // namespace velmora
