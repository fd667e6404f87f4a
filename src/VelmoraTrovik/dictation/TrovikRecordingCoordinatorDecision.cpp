// The coordinator's face of the final recognition and the delivery decision.

#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"

namespace velmora {

void TrovikRecordingCoordinator::kickOffReRecognition(const DeliveryRequestInput& input)
{
    m_finalRecognition.kickOffReRecognition(input);
}

void TrovikRecordingCoordinator::selectEarlyDeliveryFallback(const QString& requestID, DeliveryFallback usedSource)
{
    m_finalRecognition.selectEarlyDeliveryFallback(requestID, usedSource);
}

const DeliverableRequestState* TrovikRecordingCoordinator::deliverableRequest(const QString& requestID) const
{
    return m_finalRecognition.deliverableRequest(requestID);
}

QCoro::Task<QString> TrovikRecordingCoordinator::deliverableText(
    std::optional<RecordingSessionState::DeliveryObservationContext> observation, QString fallback)
{
    return m_finalRecognition.deliverableText(std::move(observation), std::move(fallback));
}

QCoro::Task<RecordingSessionState::StructureInputSnapshot> TrovikRecordingCoordinator::finalDeliverableForStructure(
    std::optional<RecordingSessionState::DeliveryObservationContext> observation, QString fallback)
{
    return m_finalRecognition.finalDeliverableForStructure(std::move(observation), std::move(fallback));
}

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

} // namespace velmora
