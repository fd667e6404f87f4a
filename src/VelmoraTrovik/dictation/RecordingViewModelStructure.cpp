/*
 * Prepares the text for the AI clean-up and runs it. finalDeliverableForStructure picks the input,
 * from the coordinator when there is one; structuredTextForExport wraps a text in a request with
 * its journal identity and an optional claim, then awaits the step. The one step is created on
 * first use and writes its progress and results into the recording state through callbacks.
 * Vocabulary frozen with a delivery request is looked up by request ID and takes precedence over
 * the current settings.
 */
#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"
#include "VelmoraTrovik/correction/AIHotwordLibrary.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"
#include "VelmoraTrovik/settings/AppSettings.h"

namespace velmora {

// The step writes the published state and journals through this view model;
// it is a child of it, so no operation outlives it.
ShortDictationStructureStep& RecordingViewModel::structureStep()
{
    // The bindings are made once, so a later change to m_operations.textTools does not reach an
    // existing step. The callbacks themselves look up the journal and the coordinator at each
    // call.
    if (m_structureStep)
        return *m_structureStep;
    ShortDictationStructureStep::Operations operations;
    operations.journal.noteBatch
        = [this](const JsonObject& batch, const std::optional<QString>& sampleDirectory) {
              journal().noteBatch(batch, sampleDirectory);
          };
    operations.journal.emit
        = [this](const QString& name, const QString& requestID, const std::optional<QString>& sampleDirectory,
              const JsonObject& payload) { journal().emit(name, requestID, sampleDirectory, payload); };
    operations.vocabulary = [this](
                                const AppSettings& settings, const std::optional<QString>& linkedRequestID) {
        // The vocabulary frozen with the delivery request wins over today's.
        TrovikRecordingCoordinator* coordinator = m_coordinator.data();
        // An empty frozen list still counts as frozen: the clean-up then gets no hotwords instead
        // of today's.
        const std::optional<QStringList> frozenHotwords
            = coordinator ? coordinator->frozenStructureHotwords(linkedRequestID) : std::nullopt;
        const QStringList userPhrases
            = SpeechTranscriptionSelector::parseUserPhrases(settings.customRecognitionPhrases());
        std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot> snapshot;
        // A snapshot is taken just when no hotwords were frozen, and an injected source wins over
        // the coordinator's. With neither source, the hotwords stay empty.
        if (!frozenHotwords) {
            if (m_operations.correctionSnapshot)
                snapshot = m_operations.correctionSnapshot(settings);
            else if (coordinator)
                snapshot = coordinator->correctionSnapshotSource()(settings, std::nullopt);
        }
        ShortDictationStructureStep::Vocabulary vocabulary;
        vocabulary.hotwords = frozenHotwords ? *frozenHotwords : snapshot ? snapshot->terms : QStringList {};
        // The glossary is frozen separately. If hotwords were frozen but no glossary was, there is
        // no snapshot to derive one from, so it is empty and today's terms are not mixed into an
        // older request.
        std::optional<QStringList> integrityGlossary
            = coordinator ? coordinator->frozenStructureGlossary(linkedRequestID) : std::nullopt;
        vocabulary.integrityGlossary = integrityGlossary ? *integrityGlossary
            : snapshot                                   ? snapshot->integrityGlossary(userPhrases)
                                                         : QStringList {};
        const std::optional<QStringList> recognitionPhrases
            = coordinator ? coordinator->frozenRecognitionPhrases(linkedRequestID) : std::nullopt;
        // Unlike the glossary, the recognition phrases fall back straight to the current user
        // phrases, even when the hotwords were frozen.
        vocabulary.recognitionPhrases = recognitionPhrases ? *recognitionPhrases : userPhrases;
        return vocabulary;
    };
    operations.setIsStructuring = [this](bool value) { m_state->setIsStructuring(value); };
    operations.setStructureStatusText
        = [this](const std::optional<QString>& text) { m_state->setStructureStatusText(text); };
    operations.setLastStructureFeedback
        = [this](const std::optional<QString>& text) { m_state->setLastStructureFeedback(text); };
    operations.setLastRawDeliverable
        = [this](const std::optional<QString>& text) { m_state->setLastRawDeliverable(text); };
    operations.setPendingStructuredAdvice
        = [this](const std::optional<QString>& text) { m_state->setPendingStructuredAdvice(text); };
    operations.setStructuredAdviceAccepted
        = [this](bool value) { m_state->setStructuredAdviceAccepted(value); };
    operations.linkDeliveryRequest = [this](const QUuid& structureRequest, const QString& deliveryRequestID) {
        m_state->linkStructureRequest(structureRequest, deliveryRequestID);
    };
    operations.unlinkDeliveryRequest
        = [this](const QUuid& structureRequest) { m_state->unlinkStructureRequest(structureRequest); };
    // The step receives a pointer to the state's clock, so the state has to outlive the step as
    // well as this object.
    operations.clock = &m_state->clock();
    operations.textTools = m_operations.textTools;
    // Just a missing assemble is filled in; the other text tools stay as they were supplied.
    if (!operations.textTools.assemble) {
        // Short dictation has no meeting shape, so only hotword selection is bound.
        PromptAssembler::Collaborators collaborators;
        collaborators.relevantTerms = &AIHotwordLibrary::relevantTerms;
        operations.textTools.assemble = ShortDictationTextProcessing::Tools::standard(collaborators).assemble;
    }
    m_structureStep = new ShortDictationStructureStep(std::move(operations), this);
    return *m_structureStep;
}

QCoro::Task<RecordingViewModel::StructureInputSnapshot> RecordingViewModel::finalDeliverableForStructure(
    std::optional<DeliveryObservationContext> observation, std::optional<QString> frozenStreaming)
{
    assertMainThread();
    const std::optional<DeliveryObservationContext> context
        = observation ? observation : m_state->deliveryObservationContext();
    // The fallback is fixed before the first suspension, so text recognised while the coordinator
    // works does not change it. A given frozenStreaming wins even when it is empty.
    const QString fallback = frozenStreaming ? *frozenStreaming : pasteTranscriptForExport();
    QPointer<TrovikRecordingCoordinator> coordinator = m_coordinator.data();
    if (coordinator) {
        auto fetching = coordinator->finalDeliverableForStructure(context, fallback);
        co_return co_await std::move(fetching);
    }
    // Without a coordinator there is one text to offer, so the fallback fills both text positions
    // and the source names it as frozen streaming text.
    co_return StructureInputSnapshot { QStringLiteral("frozenStreaming"), fallback, fallback, std::nullopt };
}

QCoro::Task<QString> RecordingViewModel::structuredTextForExport(QString from, AppSettings* settings,
    std::optional<QString> inputSource, std::optional<QString> sampleDirectory,
    std::optional<QString> deliveryRequestID, std::optional<DeliverySessionToken> deliveryToken,
    std::optional<DeliveryCommitOwner> deliveryOwner, std::shared_ptr<StructurePipeline> pipeline,
    std::function<void(const QString&)> onValidatedStructure)
{
    assertMainThread();
    ShortDictationStructureStep::Request request;
    // Copied, not moved, because the blank test below still reads it.
    request.from = from;
    request.settings = settings;
    request.pipeline = std::move(pipeline);
    request.onValidatedStructure = std::move(onValidatedStructure);

    // Whose request this is, for the journal and the frozen vocabulary. Only
    // a text the step will actually consider is looked up.
    const bool considered = settings && !TextTrimming::trimmedWhitespacesAndNewlines(from).isEmpty();
    // With null settings or a blank text the lookups are skipped, but the request still goes to
    // the step, with its identity fields at their defaults.
    if (considered) {
        std::optional<DeliveryObservationContext> context;
        if (!sampleDirectory && !deliveryRequestID) {
            context = m_state->deliveryObservationContext();
        } else {
            // Once the caller names a directory or a request, the live context lends just its
            // post-dictation action. For example, with request ID "r1" and no directory, the
            // sample directory stays empty even if the live context has one, so two dictations'
            // identities are not mixed.
            context = DeliveryObservationContext { sampleDirectory, deliveryRequestID,
                journal().sessionID(sampleDirectory),
                m_state->deliveryObservationContext()
                    ? m_state->deliveryObservationContext()->postDictationAction
                    : std::nullopt };
        }
        request.sampleDirectory = sampleDirectory ? sampleDirectory
            : context                             ? context->sampleDirectory
                                                  : std::nullopt;
        request.deliveryRequestID = deliveryRequestID ? deliveryRequestID
            : context                                 ? context->requestID
                                                      : std::nullopt;
        // The caller's source wins, then the source of the delivery selected for this context; if
        // neither exists the request keeps its default source.
        if (inputSource)
            request.inputSource = *inputSource;
        else if (const std::optional<DeliverySelectionSnapshot> selection = deliverySelection(context))
            request.inputSource = selection->source;
        request.postDictationAction = context ? context->postDictationAction : std::nullopt;
    }
    // A claim needs both the token and the owner. With one of them missing, the request carries no
    // claim.
    if (deliveryToken && deliveryOwner) {
        QPointer<RecordingViewModel> self(this);
        // The claim holds a guarded pointer, so a call after the view model is gone answers false.
        // A refusal by beginStructure gives the same answer and the same log line.
        request.claim = [self, token = *deliveryToken, owner = *deliveryOwner](const QString& inputHash) {
            if (self && self->commits().beginStructure(token, owner, inputHash))
                return true;
            TROVLOG_INFO(Trovlog::general,
                "RecordingViewModel: structure short-circuit (claim/hash) owner=%s", toString(owner));
            return false;
        };
    }
    auto running = structureStep().run(std::move(request));
    co_return co_await std::move(running);
}

QString RecordingViewModel::structureStartToastMessage(
    qint64 inputChars, const AppSettings& settings, const StructureMode& mode)
{
    return ShortDictationStructureStep::structureStartToastMessage(inputChars, settings, mode);
}

} // namespace velmora
