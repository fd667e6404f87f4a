#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/delivery/DeliveryCommitLedger.h"
#include "VelmoraTrovik/delivery/ShortDictationDelivery.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class StructurePipeline;

// What the delivery of a shortcut-stopped dictation reaches outside the
// short-dictation controller. An empty writer operation falls back to the
// accessibility writer's own operation.
struct ShortDictationDeliveryDependencies {
    // The controller's own writer when left empty.
    std::shared_ptr<AccessibilityWriter> accessibilityWriter;
    // Paste target, simulated paste and clipboard-only write, where they do
    // not go through the accessibility writer.
    ShortDictationDelivery::PasteWriter writer;
    // Read for the post-dictation action, auto-paste and the structure step;
    // without it every dictation is pasted as it is.
    QPointer<AppSettings> appSettings;
    // The arbiter of who commits a dictation; must outlive the controller.
    // Without it the shortcut never claims a delivery.
    DeliveryCommitCoordinator* commitCoordinator = nullptr;
    // Where delivered dictations are archived; without it nothing is.
    ShortRecordOutbox* shortRecordOutbox = nullptr;

    // The delivery commit ledger (nothing is committed without it) and the
    // sample journal's events.
    std::function<std::optional<DeliveryCommitLedger::CommitReservation>(const QString& source,
        const QString& text, const QString& targetKind, const std::optional<QString>& sampleDirectory,
        const std::optional<QString>& requestID)>
        reserveCommit;
    std::function<bool(const DeliveryCommitLedger::CommitReservation& reservation, const QString& outcome,
        const QString& verification, const std::optional<QString>& insertedHash, const JsonObject& details,
        const std::optional<QString>& sampleDirectory, const std::optional<QString>& requestID)>
        finishCommit;
    std::function<void(const QString& event, const std::optional<QString>& requestID,
        const std::optional<QString>& sampleDirectory, const JsonObject& payload)>
        emitJournal;

    // A fresh structure pipeline for one request; required for a request
    // that is structured.
    std::function<std::shared_ptr<StructurePipeline>()> makeStructurePipeline;

    // Shows the transient notice (text, seconds); the controller's notice
    // operation when empty.
    std::function<void(const QString& text, double seconds)> presentToast;
};

} // namespace velmora
