#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"

namespace velmora {

QCoro::Task<QString> RecordingViewModel::structuredTextForExport(QString from, AppSettings*, std::optional<QString>,
    std::optional<QString>, std::optional<QString>, std::optional<DeliverySessionToken>,
    std::optional<DeliveryCommitOwner>, std::shared_ptr<StructurePipeline>, std::function<void(const QString&)>)
{
    co_return from;
}

QCoro::Task<RecordingViewModel::StructureInputSnapshot> RecordingViewModel::finalDeliverableForStructure(
    std::optional<DeliveryObservationContext> observation, std::optional<QString> frozenStreaming)
{
    assertMainThread();
    const std::optional<DeliveryObservationContext> context = observation ? observation : m_deliveryObservationContext;
    const QString fallback = frozenStreaming ? *frozenStreaming : pasteTranscriptForExport();
    QPointer<TrovikRecordingCoordinator> coordinator = this->coordinator();
    if (coordinator)
        co_return co_await coordinator->finalDeliverableForStructure(context, fallback);
    co_return StructureInputSnapshot{QStringLiteral("frozenStreaming"), fallback, fallback, std::nullopt};
}

void RecordingViewModel::recordStructureProviderResponse(const ShortStructureResponseCapture::Response&, const QString&,
    const std::optional<QString>&, const ShortDictationJournal&)
{
}

JsonObject RecordingViewModel::structureResponsePayload(const StructureResult&, const QString&)
{
    return {};
}

} // namespace velmora
