// The coordinator's face of the delivery decision, and the input of the
// structure step, which may wait for the final recognition.

#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"

namespace velmora {

namespace {

using Rules = DeliveryRequestRules;

} // namespace

QString TrovikRecordingCoordinator::commitDeliveryDecision(DeliverySource source,
    DeliveryDecisionReason reason, const QString& text,
    const RecordingSessionState::DeliveryObservationContext& context, qint64 waitMs)
{
    assertMainThread();
    return m_decision.commit(source, reason, text, context, waitMs);
}

bool TrovikRecordingCoordinator::attachEngineTerminal(const std::optional<QString>& text,
    const QString& usedSource, const std::optional<QString>& sampleDirectory,
    const std::optional<QString>& requestID, const std::optional<QString>& engineOutcome,
    const std::optional<QString>& engineSkipReason)
{
    return m_decision.attachEngineTerminal(
        text, usedSource, sampleDirectory, requestID, engineOutcome, engineSkipReason);
}

RecordingSessionState::StructureInputSnapshot TrovikRecordingCoordinator::contextualStructureInput(
    const QString& text, const QString& source,
    const RecordingSessionState::DeliveryObservationContext& context)
{
    return m_decision.structureInput(text, source, context);
}

std::optional<QStringList> TrovikRecordingCoordinator::frozenStructureHotwords(
    const std::optional<QString>& requestID) const
{
    return m_decision.frozenStructureHotwords(requestID);
}

std::optional<QStringList> TrovikRecordingCoordinator::frozenStructureGlossary(
    const std::optional<QString>& requestID) const
{
    return m_decision.frozenStructureGlossary(requestID);
}

std::optional<QStringList> TrovikRecordingCoordinator::frozenRecognitionPhrases(
    const std::optional<QString>& requestID) const
{
    return m_decision.frozenRecognitionPhrases(requestID);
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

} // namespace velmora
