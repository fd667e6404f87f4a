#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/llm/MemoryBudgetProbe.h"
#include "VelmoraTrovik/llm/ModelResidencyAdvisor.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class HttpClient;

// Frees memory held by a resident local structure model before a local
// recogniser warms up, when both would not fit together, and only when the
// model is loaded because of this application's own last use.
class StructureModelResidencyRelief {
public:
    struct ResidentModel {
        QString name;
        std::optional<QDateTime> expiresAt;

        bool operator==(const ResidentModel&) const = default;
    };

    struct Outcome {
        ModelResidencyDecision decision = ModelResidencyDecision::noActionUnknownInputs;
        std::optional<ModelResidencyInputs> inputs;
        bool released = false;
        qint64 elapsedMs = 0;
        QMap<QString, qint64> diagnostics;
        std::shared_ptr<StructureWarmup::RecognitionHold> warmupHold;
        // The diagnostic sample of this outcome (see makePayload).
        JsonObject payload;

        static JsonObject makePayload(const Outcome& outcome);
    };

    // What the relief reads and does; each is required.
    struct Operations {
        // The models the daemon has loaded ("api/ps"); nothing when the query
        // failed, which is never read as "none loaded".
        std::function<QCoro::Task<std::optional<QList<ResidentModel>>>(const QUrl& baseURL, Clock::Duration)>
            residentModels;
        // The model's size on disk from the daemon's listing, when it has one.
        std::function<QCoro::Task<std::optional<quint64>>(
            const QUrl& baseURL, const QString& model, Clock::Duration)>
            modelDiskSize;
        // Asks the daemon to unload the model; whether it accepted.
        std::function<QCoro::Task<bool>(const QUrl& baseURL, const QString& model, Clock::Duration)>
            unloadModel;
        std::function<std::optional<SystemMemoryFigures>()> systemMemory;
        std::function<std::optional<RunnerFootprint>()> runnerFootprint;
        // The local structure lane.
        std::function<bool()> structureLaneBusy;
        std::function<std::optional<QDateTime>(const StructurePipeline::StructureRuntimeConfig&)>
            lastCompletion;
        // A token while the lane holds off local work; none when it is busy.
        std::function<std::optional<QUuid>()> beginIdleMaintenance;
        std::function<void(const QUuid& token)> endIdleMaintenance;
        // The structure warm-up.
        std::function<bool()> warmupsSuspendedForLongSession;
        std::function<std::shared_ptr<StructureWarmup::RecognitionHold>()> beginRecognitionHold;
        Clock* clock = nullptr;
    };

    // Stops the process when `operations` have no clock.
    explicit StructureModelResidencyRelief(Operations operations);

    // Nothing when the relief does not apply to this dictation (no
    // structuring after it, no peak estimate, no local model or a
    // non-loopback endpoint, or warm-ups suspended for a long session).
    // Never fails. Main thread.
    QCoro::Task<std::optional<Outcome>> prepare(
        const AppSettings& settings, std::optional<quint64> recognizerPeakBytes);

    // Without a bound relief: reads the machine's memory and asks the daemon
    // on the configured endpoint over `http`, with a structure lane that is
    // never busy and has no recorded last use, so a resident model is never
    // released.
    static QCoro::Task<std::optional<Outcome>> prepareForRecognition(
        const AppSettings& settings, std::optional<quint64> recognizerPeakBytes, HttpClient& http);
    // Those operations: the proc file system, the daemon over `http` on its
    // clock, a lane that is never busy and the process's warm-up holds.
    static Operations systemOperations(HttpClient& http);

private:
    Operations m_operations;
};

} // namespace velmora
