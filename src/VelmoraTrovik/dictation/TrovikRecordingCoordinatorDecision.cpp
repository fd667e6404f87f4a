// The delivery decision of a request, the engine terminal and the input of
// the structure step.

#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"

namespace velmora {

namespace {

using Rules = DeliveryRequestRules;

// Raw text is cleaned only when it is pasted as it is; the structure step
// gets it uncleaned.
bool cleansDeliveredText(const std::optional<PostDictationAction>& action)
{
    return !action || *action == PostDictationAction::pasteRaw;
}

} // namespace

QString TrovikRecordingCoordinator::correctedText(const QString& text,
    const std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot>& snapshot) const
{
    if (!snapshot)
        return text;
    return LongSessionTranscriptRevisionPipeline::projectBaseline(
        text, LongSessionTranscriptRevisionEdit::InputStage::engineText, snapshot->projection)
        .text;
}

QString TrovikRecordingCoordinator::commitDeliveryDecision(DeliverySource source,
    DeliveryDecisionReason reason, const QString& text,
    const RecordingSessionState::DeliveryObservationContext& context, qint64 waitMs)
{
    assertMainThread();
    // The first decision of a request wins.
    const std::shared_ptr<DeliverableRequestState> state = requestState(context.requestID);
    if (state && state->decision)
        return state->decision->text;

    // Correct with the vocabulary frozen for the dictation.
    std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot> snapshot;
    QStringList phrases;
    if (state) {
        snapshot = state->folderCorrection;
        phrases = state->recognitionPhrases;
    }
    QString corrected = text;
    qsizetype editCount = 0;
    if (snapshot) {
        const LongSessionTranscriptRevisionPipeline::Result projection
            = LongSessionTranscriptRevisionPipeline::projectBaseline(
                text, LongSessionTranscriptRevisionEdit::InputStage::engineText, snapshot->projection);
        corrected = projection.text;
        editCount = projection.edits.size();
    }

    // Fillers and stutters go only from text pasted as it is.
    QString delivered = corrected;
    std::optional<ConservativeDisfluencyCleaner::Result> cleaning;
    if (snapshot && cleansDeliveredText(context.postDictationAction)) {
        cleaning = snapshot->cleanDisfluencies(corrected, phrases);
        delivered = cleaning->text;
    }

    // Journal what changed; hashes only, never the text.
    if (snapshot && editCount > 0) {
        journalEmit(QStringLiteral("delivery.folder-correction"), context.requestID, context.sampleDirectory,
            JsonObject { { QStringLiteral("snapshotDigest"), snapshot->digest },
                { QStringLiteral("editCount"), qint64(editCount) },
                { QStringLiteral("sourceHash"), SessionSampleRecorder::contentHash(text) },
                { QStringLiteral("resultHash"), SessionSampleRecorder::contentHash(corrected) } });
    }
    if (cleaning && (!cleaning->removedFillers.isEmpty() || !cleaning->collapsedStutters.isEmpty())) {
        journalEmit(QStringLiteral("delivery.disfluency-clean"), context.requestID, context.sampleDirectory,
            JsonObject { { QStringLiteral("policyVersion"), cleaning->policyVersion },
                { QStringLiteral("removedFillerCount"), qint64(cleaning->removedFillers.size()) },
                { QStringLiteral("collapsedStutterCount"), qint64(cleaning->collapsedStutters.size()) },
                { QStringLiteral("sourceHash"), SessionSampleRecorder::contentHash(corrected) },
                { QStringLiteral("resultHash"), SessionSampleRecorder::contentHash(delivered) } });
    }

    DeliveryDecision decision;
    decision.source = source;
    decision.reason = reason;
    decision.text = delivered;
    decision.originalText = text;
    if (state)
        state->decision = decision;

    if (context.sampleDirectory) {
        (void)m_environment.sampleRecorder->recordDeliverySelection(
            toString(source), delivered, context.sampleDirectory, context.requestID, waitMs);
    }
    if (m_state)
        m_state->noteLastDeliverySelectedSource(Rules::viewModelLabel(source), delivered, context);
    TROVLOG_INFO(Trovlog::general,
        "Coordinator: delivery decision source=%{public}s reason=%{public}s chars=%ld", toString(source),
        toString(reason), long(Graphemes::count(delivered)));
    return delivered;
}

bool TrovikRecordingCoordinator::attachEngineTerminal(const std::optional<QString>& text,
    const QString& usedSource, const std::optional<QString>& sampleDirectory,
    const std::optional<QString>& requestID, const std::optional<QString>& engineOutcome,
    const std::optional<QString>& engineSkipReason)
{
    const std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    if (!state) {
        TROVLOG_ERROR(Trovlog::general,
            "Coordinator: rejected engine terminal without request state request=%{public}s",
            requestID.value_or(QStringLiteral("nil")));
        return false;
    }
    if (state->engineTerminalOutcome) {
        journalEmit(QStringLiteral("delivery.duplicate_terminal.prevented"), requestID, sampleDirectory,
            JsonObject { { QStringLiteral("originalOutcome"), *state->engineTerminalOutcome },
                { QStringLiteral("incomingOutcome"), engineOutcome.value_or(QStringLiteral("unknown")) },
                { QStringLiteral("incomingContentLength"), qint64(text ? Graphemes::count(*text) : 0) } });
        return false;
    }
    const QString outcome = Rules::engineTerminalOutcome(engineOutcome, text);
    state->engineTerminalOutcome = outcome;
    // Without a sample folder the journal logs the drop and counts it itself.
    m_environment.sampleRecorder->attachDeliverable(
        text, usedSource, sampleDirectory, requestID, outcome, engineSkipReason);
    return true;
}

// ---- Input of the structure step

QCoro::Task<RecordingSessionState::StructureInputSnapshot>
TrovikRecordingCoordinator::finalDeliverableForStructure(
    std::optional<RecordingSessionState::DeliveryObservationContext> observation, QString fallback)
{
    assertMainThread();
    QPointer<TrovikRecordingCoordinator> self(this);
    const QString deliverable = QStringLiteral("deliverable");
    const QString frozenStreaming = QStringLiteral("frozenStreaming");
    std::shared_ptr<DeliverableRequestState> state
        = observation ? requestState(observation->requestID) : nullptr;
    if (!state || !(state->observation == *observation))
        co_return RecordingSessionState::StructureInputSnapshot { frozenStreaming, fallback, fallback,
            std::nullopt };
    const RecordingSessionState::DeliveryObservationContext context = *observation;

    if (state->candidate && !TextTrimming::isBlank(*state->candidate))
        co_return contextualStructureInput(*state->candidate, deliverable, context);
    if (state->recognitionOutcome && Rules::isDeliverableText(*state->recognitionOutcome))
        co_return contextualStructureInput(state->recognitionOutcome->text, deliverable, context);
    if (state->task) {
        // Not the raw-delivery wait: the structure step wants the model's
        // text, within the recognition's own bound.
        const std::optional<RecognitionOutcome> outcome
            = co_await finalRecognitionOutcome(*context.requestID);
        if (!self)
            co_return RecordingSessionState::StructureInputSnapshot { frozenStreaming, fallback, fallback,
                std::nullopt };
        if (outcome && Rules::isDeliverableText(*outcome))
            co_return contextualStructureInput(outcome->text, deliverable, context);
    }
    co_return contextualStructureInput(fallback, frozenStreaming, context);
}

RecordingSessionState::StructureInputSnapshot TrovikRecordingCoordinator::contextualStructureInput(
    const QString& text, const QString& source,
    const RecordingSessionState::DeliveryObservationContext& context)
{
    const std::shared_ptr<DeliverableRequestState> state = requestState(context.requestID);
    if (!state || !(state->observation == context))
        return { source, text, text, std::nullopt };

    const QString key = Rules::structureInputKey(source, text);
    if (const auto cached = state->structureInputs.find(key); cached != state->structureInputs.end())
        return cached->second;

    RecordingSessionState::StructureInputSnapshot input { source, {}, text, std::nullopt };
    const std::optional<DeliveryDecision>& decision = state->decision;
    if (decision && Rules::structureSource(decision->source) == source
        && (text == decision->originalText || text == decision->text)) {
        input.originalText = decision->originalText;
        if (!cleansDeliveredText(context.postDictationAction))
            input.text = decision->text;
        else
            // The delivered text was cleaned; structure the corrected one.
            input.text = correctedText(decision->originalText, state->folderCorrection);
    } else {
        input.text = correctedText(text, state->folderCorrection);
    }
    state->structureInputs.emplace(key, input);
    return input;
}

std::optional<QStringList> TrovikRecordingCoordinator::frozenStructureHotwords(
    const std::optional<QString>& requestID) const
{
    const std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    if (!state || !state->folderCorrection)
        return std::nullopt;
    return state->folderCorrection->terms;
}

std::optional<QStringList> TrovikRecordingCoordinator::frozenStructureGlossary(
    const std::optional<QString>& requestID) const
{
    const std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    if (!state || !state->folderCorrection)
        return std::nullopt;
    return state->folderCorrection->integrityGlossary(state->recognitionPhrases);
}

std::optional<QStringList> TrovikRecordingCoordinator::frozenRecognitionPhrases(
    const std::optional<QString>& requestID) const
{
    const std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    if (!state || !state->folderCorrection)
        return std::nullopt;
    return state->recognitionPhrases;
}

} // namespace velmora
