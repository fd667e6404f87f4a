// The coordinator's face of the final recognition and the delivery decision.

#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"

namespace velmora {

// Not a coroutine itself: it hands the caller the final recognition's task. deliverableForExport
// comes here when no selection is recorded yet for the context.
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

// An absent value and an empty list differ: without a value the structure step's vocabulary falls
// back to current settings, while a frozen empty list is used as it is. The glossary and phrase
// lookups below follow the same distinction.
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
