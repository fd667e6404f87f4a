#pragma once

#include "VelmoraTrovik/delivery/ShortDictationDelivery.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class StructurePipeline;

// The operations through which a short dictation's delivery reaches the
// dictation: its view model, the delivery observation of the request and the
// settings its structure step runs under.
struct ShortDictationDeliverySession {
    // Every operation holds the view model and the settings weakly; without
    // settings no structure step runs. `makePipeline` gives each structure
    // request its own pipeline.
    static ShortDictationDelivery::Session over(RecordingViewModel* viewModel, QPointer<AppSettings> settings,
        std::optional<RecordingViewModel::DeliveryObservationContext> observation, QString frozenStreaming,
        std::function<std::shared_ptr<StructurePipeline>()> makePipeline);

    // The structure step's input as a delivery reads it.
    static QCoro::Task<ShortDictationDelivery::StructureInput> structureInputOf(
        QCoro::Task<RecordingViewModel::StructureInputSnapshot> reading);

    // The notice when the structure step starts on `text`, if any.
    static std::optional<DeliveryNotice> structureStartNotice(
        const QString& text, const AppSettings& settings);
};

} // namespace velmora
