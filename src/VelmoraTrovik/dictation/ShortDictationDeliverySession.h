#pragma once

#include "VelmoraTrovik/delivery/ShortDictationDelivery.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class StructurePipeline;
class TrovikRecordingCoordinator;

// How a short dictation's delivery reaches the dictation: the coordinator
// for the structure step and the bookkeeping it writes, the published state
// for what the step left there. The shortcut's delivery and the panel's bind
// the same operations here. Every operation holds the coordinator, the state
// and the settings weakly; without settings no structure step runs.
struct ShortDictationDeliverySession {
    using Delivery = ShortDictationDelivery;

    // The work items of the steps a delivery leaves running.
    static Delivery::Session workItems(TrovikRecordingCoordinator* coordinator);

    // Sets the dictation's operations of `operations`: the structure step
    // (each request over its own pipeline from `makePipeline`), its notices
    // (in the language of `operations.interfaceLanguage`, which must be set
    // first), what it left in the state, and the text kept for a later copy.
    static void bindDictation(Delivery::Operations& operations, TrovikRecordingCoordinator* coordinator,
        const RecordingSessionState* state, QPointer<AppSettings> settings,
        std::function<std::shared_ptr<StructurePipeline>()> makePipeline);

    // Reads the structure step's input of one delivery request when asked.
    static std::function<QCoro::Task<Delivery::StructureInput>()> structureInput(
        TrovikRecordingCoordinator* coordinator,
        std::optional<RecordingSessionState::DeliveryObservationContext> observation, QString frozenStreaming);

    // The structure step's input as a delivery reads it.
    static QCoro::Task<Delivery::StructureInput> structureInputOf(
        QCoro::Task<RecordingSessionState::StructureInputSnapshot> reading);

    // The notice when the structure step starts on `text`, if any.
    static std::optional<DeliveryNotice> structureStartNotice(const QString& text, const AppSettings& settings);
};

} // namespace velmora
