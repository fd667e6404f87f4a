// The delivery's side of a dictation: the texts a delivery reads, the AI
// structure step it may run, and the bookkeeping it keeps in the published
// state. The shortcut's delivery and the panel's reach the dictation here.
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"
#include "VelmoraTrovik/correction/AIHotwordLibrary.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshot.h"
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"
#include "VelmoraTrovik/settings/AppSettings.h"

namespace velmora {

using ObservationContext = RecordingSessionState::DeliveryObservationContext;

// ---- The texts of a delivery

QString TrovikRecordingCoordinator::pasteTranscriptForExport() const
{
    const QString snapshot = pasteTranscriptSnapshot();
    if (!TextTrimming::isBlank(snapshot))
        return snapshot;
    return m_state ? m_state->transcriptText() : QString();
}

// Resolves the context and fallback first, then returns a recorded selection at once, and awaits a
// decision when there is none. Reading both before the await pins them to the moment of the call,
// so a dictation that starts meanwhile cannot replace them.
QCoro::Task<QString> TrovikRecordingCoordinator::deliverableForExport(
    std::optional<ObservationContext> observation, std::optional<QString> frozenStreaming)
{
    assertMainThread();
    // Without the state there is no selection to consult, so the caller's frozen text is returned,
    // or an empty string.
    if (!m_state)
        co_return frozenStreaming.value_or(QString());
    const std::optional<ObservationContext> context
        = observation ? observation : m_state->deliveryObservationContext();
    // A frozen text is used even when it is empty; just an absent one triggers a fresh read of the
    // text to paste.
    const QString fallback = frozenStreaming ? *frozenStreaming : pasteTranscriptForExport();
    if (const std::optional<RecordingSessionState::DeliverySelectionSnapshot> selection
        = m_state->deliverySelection(context))
        co_return selection->text;
    auto choosing = deliverableText(context, fallback);
    co_return co_await std::move(choosing);
}

// Differs from deliverableForExport in two ways: a recorded selection is not looked up here, and a
// vanished state does not end the call. In that case the context stays as the caller gave it and
// the final recognition still receives the fallback.
QCoro::Task<RecordingSessionState::StructureInputSnapshot> TrovikRecordingCoordinator::structureInputForExport(
    std::optional<ObservationContext> observation, std::optional<QString> frozenStreaming)
{
    assertMainThread();
    std::optional<ObservationContext> context = observation;
    if (!context && m_state)
        context = m_state->deliveryObservationContext();
    const QString fallback = frozenStreaming ? *frozenStreaming : pasteTranscriptForExport();
    auto fetching = finalDeliverableForStructure(context, fallback);
    co_return co_await std::move(fetching);
}

// ---- The AI structure step

// The step writes the published state and journals through it; it is a
// child of this coordinator, so no operation outlives it.
bool TrovikRecordingCoordinator::cancelStructureWait()
{
    // Tests the pointer instead of calling structureStep(), so a cancel before the first use
    // returns false without creating the step.
    return m_structureStep && m_structureStep->cancelCurrent();
}

// Creates the step on first use and returns the same one afterwards, so the operations below are
// bound once and later calls do not rebind them. Requires m_state to be non-null, which
// structuredTextForExport checks before coming here.
ShortDictationStructureStep& TrovikRecordingCoordinator::structureStep()
{
    if (m_structureStep)
        return *m_structureStep;
    // The lambdas below capture this raw pointer and use it without a test, so the state must live
    // as long as the step can call them.
    RecordingSessionState* state = m_state.data();
    ShortDictationStructureStep::Operations operations { .interfaceLanguage
        = m_environment.interfaceLanguage };
    operations.journal.noteBatch
        = [state](const JsonObject& batch, const std::optional<QString>& sampleDirectory) {
              state->journal().noteBatch(batch, sampleDirectory);
          };
    operations.journal.emit
        = [state](const QString& name, const QString& requestID, const std::optional<QString>& sampleDirectory,
              const JsonObject& payload) { state->journal().emit(name, requestID, sampleDirectory, payload); };
    // Runs when the step asks for words, not when the step is created, so it sees the settings
    // passed in at that time. Hotwords, glossary and recognition phrases are resolved separately,
    // each with its own fallback.
    operations.vocabulary = [this](
                                const AppSettings& settings, const std::optional<QString>& linkedRequestID) {
        // The vocabulary frozen with the delivery request wins over today's.
        const std::optional<QStringList> frozenHotwords = frozenStructureHotwords(linkedRequestID);
        const QStringList userPhrases
            = SpeechTranscriptionSelector::parseUserPhrases(settings.customRecognitionPhrases());
        std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot> snapshot;
        // The snapshot is built just when no hotwords were frozen. The glossary below relies on it
        // too, so frozen hotwords also rule out a glossary taken from today's settings.
        if (!frozenHotwords) {
            // This operation is optional in the environment; without it the snapshot is built from
            // the settings alone.
            if (m_environment.structureCorrectionSnapshot) {
                snapshot = m_environment.structureCorrectionSnapshot(settings);
            } else {
                snapshot = shortDictationCorrectionSnapshot(settings,
                    ShortDictationCorrectionSources::settingsOnly(), std::nullopt, std::nullopt, {});
            }
        }
        ShortDictationStructureStep::Vocabulary vocabulary;
        vocabulary.hotwords = frozenHotwords ? *frozenHotwords : snapshot ? snapshot->terms : QStringList {};
        std::optional<QStringList> integrityGlossary = frozenStructureGlossary(linkedRequestID);
        // With frozen hotwords ["Qt"] but no frozen glossary, there is no snapshot to derive from,
        // so the glossary is empty even if the user has phrases. With neither frozen, it comes
        // from the snapshot and the user's phrases.
        vocabulary.integrityGlossary = integrityGlossary ? *integrityGlossary
            : snapshot                                   ? snapshot->integrityGlossary(userPhrases)
                                                         : QStringList {};
        const std::optional<QStringList> recognitionPhrases = frozenRecognitionPhrases(linkedRequestID);
        // Unlike the glossary, this falls back straight to the user's phrases, whether or not a
        // snapshot was built.
        vocabulary.recognitionPhrases = recognitionPhrases ? *recognitionPhrases : userPhrases;
        return vocabulary;
    };
    operations.setIsStructuring = [state](bool value) { state->setIsStructuring(value); };
    operations.setStructureStatusText
        = [state](const std::optional<QString>& text) { state->setStructureStatusText(text); };
    operations.setLastStructureFeedback
        = [state](const std::optional<QString>& text) { state->setLastStructureFeedback(text); };
    operations.setLastRawDeliverable
        = [state](const std::optional<QString>& text) { state->setLastRawDeliverable(text); };
    operations.setPendingStructuredAdvice
        = [state](const std::optional<QString>& text) { state->setPendingStructuredAdvice(text); };
    operations.setStructuredAdviceAccepted = [state](bool value) { state->setStructuredAdviceAccepted(value); };
    operations.linkDeliveryRequest = [state](const QUuid& structureRequest, const QString& deliveryRequestID) {
        state->linkStructureRequest(structureRequest, deliveryRequestID);
    };
    operations.unlinkDeliveryRequest
        = [state](const QUuid& structureRequest) { state->unlinkStructureRequest(structureRequest); };
    operations.clock = &state->clock();
    operations.textTools = m_environment.structureTextTools;
    // The environment may supply some text tools without assemble. Just that one member is filled
    // in, so the other tools it gave are kept.
    if (!operations.textTools.assemble) {
        // Short dictation has no meeting shape, so only hotword selection is bound.
        PromptAssembler::Collaborators collaborators;
        collaborators.relevantTerms = &AIHotwordLibrary::relevantTerms;
        operations.textTools.assemble = ShortDictationTextProcessing::Tools::standard(collaborators).assemble;
    }
    // Passing this as parent gives ownership to the QObject tree, so m_structureStep must not be
    // deleted by hand.
    m_structureStep = new ShortDictationStructureStep(std::move(operations), this);
    return *m_structureStep;
}

// Packs the text, its delivery identity and an optional claim into one request, then lets the
// structure step decide what comes back. All state is read before the await, except by the claim,
// which runs later and has to look at the state again.
QCoro::Task<QString> TrovikRecordingCoordinator::structuredTextForExport(QString from, AppSettings* settings,
    std::optional<QString> inputSource, std::optional<QString> sampleDirectory,
    std::optional<QString> deliveryRequestID, std::optional<DeliverySessionToken> deliveryToken,
    std::optional<DeliveryCommitOwner> deliveryOwner, std::shared_ptr<StructurePipeline> pipeline,
    std::function<void(const QString&)> onValidatedStructure)
{
    assertMainThread();
    // With no state there is nothing to journal to or publish in, so the text goes back unchanged.
    if (!m_state)
        co_return from;
    ShortDictationStructureStep::Request request;
    request.from = from;
    request.settings = settings;
    request.pipeline = std::move(pipeline);
    request.onValidatedStructure = std::move(onValidatedStructure);

    // Whose request this is, for the journal and the frozen vocabulary. Only
    // a text the step will actually consider is looked up.
    const bool considered = settings && !TextTrimming::trimmedWhitespacesAndNewlines(from).isEmpty();
    if (considered) {
        std::optional<ObservationContext> context;
        // The observed context is taken whole when the caller names neither a folder nor a
        // request. If either is given, a context is built from the arguments, so one dictation's
        // folder is not paired with another's request.
        if (!sampleDirectory && !deliveryRequestID) {
            context = m_state->deliveryObservationContext();
        } else {
            // With no folder and request "r7", the context holds "r7" and no folder, even if the
            // observed dictation has one. Just the post-dictation action is borrowed from the
            // observed context, as no argument carries it.
            context = ObservationContext { sampleDirectory, deliveryRequestID,
                m_state->journal().sessionID(sampleDirectory),
                m_state->deliveryObservationContext()
                    ? m_state->deliveryObservationContext()->postDictationAction
                    : std::nullopt };
        }
        // The context's folder matters here when the caller named neither value; otherwise it
        // merely repeats the argument. The request ID below works the same way.
        request.sampleDirectory = sampleDirectory ? sampleDirectory
            : context                             ? context->sampleDirectory
                                                  : std::nullopt;
        request.deliveryRequestID = deliveryRequestID ? deliveryRequestID
            : context                                 ? context->requestID
                                                      : std::nullopt;
        // The caller's source wins; otherwise the source of a recorded selection is used. If
        // neither exists, the request keeps its default.
        if (inputSource)
            request.inputSource = *inputSource;
        else if (const std::optional<RecordingSessionState::DeliverySelectionSnapshot> selection
            = m_state->deliverySelection(context))
            request.inputSource = selection->source;
        request.postDictationAction = context ? context->postDictationAction : std::nullopt;
    }
    // Both token and owner are needed to claim the structure work; with just one of them the
    // request carries no claim.
    if (deliveryToken && deliveryOwner) {
        // The claim may run after this function has suspended, so it captures a QPointer, which
        // turns null if the state is destroyed, and copies of the token and owner.
        QPointer<RecordingSessionState> state = m_state;
        request.claim = [state, token = *deliveryToken, owner = *deliveryOwner](const QString& inputHash) {
            // A vanished state and a refusal by the commit coordinator end the same way: the claim
            // is logged as short-circuited and returns false.
            if (state && state->commitCoordinator().beginStructure(token, owner, inputHash))
                return true;
            TROVLOG_INFO(Trovlog::general,
                "TrovikRecordingCoordinator: structure short-circuit (claim/hash) owner=%s", toString(owner));
            return false;
        };
    }
    // The step is created here if needed. Nothing suspends between the state check at the top and
    // this call, so structureStep() gets the live state it requires.
    auto running = structureStep().run(std::move(request));
    co_return co_await std::move(running);
}

// ---- Bookkeeping in the state

void TrovikRecordingCoordinator::setSuppressAutomaticStopOutputHandling(bool value)
{
    if (m_state)
        m_state->setSuppressAutomaticStopOutputHandling(value);
}

bool TrovikRecordingCoordinator::takePendingCloseMainPanelAfterBlockedStart()
{
    if (!m_state)
        return false;
    // Read before the reset, so the request is consumed: after one true result, further calls
    // return false until the flag is set again.
    const bool requested = m_state->pendingCloseMainPanelAfterBlockedStart();
    m_state->setPendingCloseMainPanelAfterBlockedStart(false);
    return requested;
}

QUuid TrovikRecordingCoordinator::beginShortDeliveryWork()
{
    // Without the state the ID is a null QUuid, and no work has been registered under it.
    return m_state ? m_state->beginShortDeliveryWork() : QUuid();
}

void TrovikRecordingCoordinator::endShortDeliveryWork(const QUuid& id)
{
    // Work begun earlier needs no ending once the state is gone, so the call is then simply
    // dropped.
    if (m_state)
        m_state->endShortDeliveryWork(id);
}

AccessibilityWriter::AutomaticDeliveryGuard TrovikRecordingCoordinator::automaticDeliveryGuard(
    const DeliverySessionToken& token, DeliveryCommitOwner owner, std::function<bool()> permitsPaste,
    std::function<bool()> permitsWrite)
{
    // A vanished state yields a default-constructed guard, and the two permission callbacks are
    // dropped with it.
    if (!m_state)
        return {};
    return m_state->automaticDeliveryGuard(token, owner, std::move(permitsPaste), std::move(permitsWrite));
}

void TrovikRecordingCoordinator::retainUndeliveredClipboardText(
    const QString& text, const AccessibilityWriter::PasteResult& result, const DeliverySessionToken& token)
{
    if (m_state)
        m_state->retainUndeliveredClipboardText(text, result, token);
}

// ---- Stage times

void TrovikRecordingCoordinator::markStartStage(DictationStartStage stage)
{
    if (m_state)
        m_state->markStartStage(stage);
}

void TrovikRecordingCoordinator::markDictationStage(DictationStage stage)
{
    if (m_state)
        m_state->markDictationStage(stage);
}

std::optional<QString> TrovikRecordingCoordinator::closeStopStageTimes(
    const std::optional<QString>& sampleDirectory)
{
    // Checked before anything is touched, so a call with no open record journals nothing and
    // returns nullopt.
    if (!m_state || !m_state->stageTimes().isOpen())
        return std::nullopt;
    DictationStageTimes& times = m_state->stageTimes();
    // The record is ended before its times are read, so the journal entry and the returned summary
    // describe the same closed record.
    times.end();
    // The folder affects the journal alone: without one the entry is skipped, but the summary is
    // still returned.
    if (sampleDirectory) {
        m_state->journal().noteBatch(
            JsonObject { { QStringLiteral("stopStageMs"), times.sinceKeyJson() } }, sampleDirectory);
    }
    return times.summary();
}

} // namespace velmora
