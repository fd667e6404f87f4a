/*
 * Decides, before a local recogniser warms up, whether a resident local structure model should
 * leave memory, and carries the unload through. A run passes cheap checks first, then gathers
 * memory figures and the daemon's listings, classifies the model's residency and leaves the choice
 * to ModelResidencyAdvisor. Only a release decision goes further: it takes a maintenance token
 * from the lane, asks for the unload and polls the listing until the model is gone. The hold on
 * warm-ups is taken before the unload, and the token is given back whether or not the unload
 * succeeded.
 */
#include "VelmoraTrovik/llm/StructureModelResidencyRelief.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/llm/LocalHTTPEndpointPolicy.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QCoreApplication>

#include <chrono>

namespace velmora {

using namespace std::chrono_literals;

namespace {

constexpr auto kQueryTimeout = 1500ms;
constexpr auto kUnloadTimeout = 4s;
constexpr int kConfirmQueries = 15;
constexpr auto kConfirmInterval = 200ms;
constexpr auto kSettle = 500ms;
// How far the lane's last completion may lie from the use the daemon's
// expiry implies and still explain the residency.
constexpr qint64 kAttributionWindowMs = 30'000;

qint64 megabytes(quint64 bytes)
{
    // Rounds down, so 1,572,864 bytes are reported as 1.
    return static_cast<qint64>(bytes >> 20);
}

bool listsModel(const QList<StructureModelResidencyRelief::ResidentModel>& models, const QString& name)
{
    return std::any_of(models.cbegin(), models.cend(), [&](const auto& m) { return m.name == name; });
}

bool structuresAfterDictation(const QString& action)
{
    return action == QLatin1String("structureThenPaste") || action == QLatin1String("pasteStructured");
}

} // namespace

JsonObject StructureModelResidencyRelief::Outcome::makePayload(const Outcome& o)
{
    JsonObject payload;
    payload.insert(QStringLiteral("decision"), JsonValue(payloadText(o.decision)));
    payload.insert(QStringLiteral("released"), JsonValue(o.released));
    // The three decisions are those for which prepare takes a warm-up hold, so both lists must
    // change together. Otherwise the payload would report a block that nothing holds, or miss one.
    const bool blocked = o.released || o.decision == ModelResidencyDecision::noActionNotAttributable
        || o.decision == ModelResidencyDecision::releaseStructureModel
        || o.decision == ModelResidencyDecision::deferStructureWarmup;
    payload.insert(QStringLiteral("warmupBlocked"), JsonValue(blocked));
    payload.insert(QStringLiteral("elapsedMs"), JsonValue(o.elapsedMs));
    if (o.inputs) {
        const ModelResidencyInputs& in = *o.inputs;
        payload.insert(QStringLiteral("gpuBudgetMB"), JsonValue(megabytes(in.gpuBudgetBytes)));
        payload.insert(QStringLiteral("wiredMB"), JsonValue(megabytes(in.wiredBytes)));
        payload.insert(QStringLiteral("compressedPhysicalMB"), JsonValue(megabytes(in.compressedBytes)));
        payload.insert(QStringLiteral("recognizerPeakMB"), JsonValue(megabytes(in.recognizerPeakBytes)));
        payload.insert(QStringLiteral("structureState"), JsonValue(toString(in.structureState)));
        // An unknown estimate leaves the key out, which keeps it distinct from an estimate of 0
        // MB.
        if (in.structureEstimateBytes)
            payload.insert(
                QStringLiteral("structureEstimateMB"), JsonValue(megabytes(*in.structureEstimateBytes)));
    }
    for (auto it = o.diagnostics.cbegin(); it != o.diagnostics.cend(); ++it)
        payload.insert(it.key(), JsonValue(it.value()));
    return payload;
}

StructureModelResidencyRelief::StructureModelResidencyRelief(Operations operations)
    : m_operations(std::move(operations))
{
    // Runs that get past the checks in prepare dereference this pointer. The clock is not owned,
    // so it has to outlive every suspended run.
    if (!m_operations.clock)
        qFatal("StructureModelResidencyRelief: the operations lack a clock");
}

QCoro::Task<std::optional<StructureModelResidencyRelief::Outcome>> StructureModelResidencyRelief::prepare(
    const AppSettings& settings, std::optional<quint64> recognizerPeakBytes)
{
    // Copied: the caller's objects are not touched after the first suspension.
    const Operations ops = m_operations;
    // A peak of zero counts as no estimate. This check is also what allows the peak to be
    // dereferenced further down.
    if (!structuresAfterDictation(settings.postDictationActionStorage())
        || recognizerPeakBytes.value_or(0) == 0)
        co_return std::nullopt;
    // Only the local server's parts: the keyring is never asked here.
    const StructurePipeline::StructureRuntimeConfig config = localStructureRuntimeConfig(settings);
    if (!config.localHTTPModel || !LocalHTTPEndpointPolicy::isAllowedLoopbackBaseURL(config.localHTTPBaseURL))
        co_return std::nullopt;
    if (ops.warmupsSuspendedForLongSession())
        co_return std::nullopt;

    Clock& clock = *ops.clock;
    const Clock::TimePoint started = clock.monotonicNow();
    const auto elapsedMs = [&clock, started] {
        return std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - started).count());
    };
    // The elapsed time is set before the payload is built, because makePayload copies it from the
    // outcome.
    const auto finish = [&](Outcome outcome) {
        outcome.elapsedMs = elapsedMs();
        outcome.payload = Outcome::makePayload(outcome);
        return std::optional<Outcome>(std::move(outcome));
    };
    // A probe that failed still yields an outcome, unlike the empty results above, so the caller
    // can tell "could not find out" from "does not apply". It carries no inputs and no warm-up
    // hold.
    const auto unknownInputs = [&] {
        Outcome outcome;
        outcome.decision = ModelResidencyDecision::noActionUnknownInputs;
        return finish(std::move(outcome));
    };

    const QUrl baseURL = config.localHTTPBaseURL;
    const QString model = *config.localHTTPModel;
    // The memory is read first, so a failure here costs no request to the daemon.
    const std::optional<SystemMemoryFigures> memory = ops.systemMemory();
    if (!memory || memory->totalBytes == 0)
        co_return unknownInputs();
    auto residentQuery = ops.residentModels(baseURL, kQueryTimeout);
    const std::optional<QList<ResidentModel>> resident = co_await std::move(residentQuery);
    if (!resident)
        co_return unknownInputs();
    auto sizeQuery = ops.modelDiskSize(baseURL, model, kQueryTimeout);
    // A missing size does not end the run; it only leaves the estimate to the runner's footprint,
    // or empty.
    const std::optional<quint64> diskSize = co_await std::move(sizeQuery);
    // Read after both queries, since the lane may have started or finished work while they were
    // suspended. Nothing suspends between here and the request for the token.
    const bool busy = ops.structureLaneBusy();

    QMap<QString, qint64> diagnostics;
    diagnostics.insert(QStringLiteral("residentModelCount"), resident->size());

    StructureModelResidencyState state = StructureModelResidencyState::notResident;
    std::optional<RunnerFootprint> footprint;
    const auto found = std::find_if(
        resident->cbegin(), resident->cend(), [&](const ResidentModel& m) { return m.name == model; });
    if (found != resident->cend()) {
        // A listed model counts as not releasable until its residency is traced to the lane's own
        // last completion.
        state = StructureModelResidencyState::residentNotReleasable;
        const std::optional<double> keepAlive
            = ModelResidencyAdvisor::parseKeepAliveSeconds(config.localKeepAlive);
        if (!busy && keepAlive && found->expiresAt) {
            if (const std::optional<QDateTime> last = ops.lastCompletion(config)) {
                // The expiry minus the keep-alive gives the moment of the last use. With an expiry
                // of 12:05:00 and a keep-alive of 300 seconds that is 12:00:00; a last completion
                // at 11:59:45 is 15 seconds off and explains the residency, one at 11:59:00 is 60
                // seconds off and does not.
                const QDateTime impliedUse
                    = found->expiresAt->addMSecs(-static_cast<qint64>(*keepAlive * 1000));
                if (std::abs(last->msecsTo(impliedUse)) <= kAttributionWindowMs)
                    state = StructureModelResidencyState::residentReleasable;
            }
        }
        // With several models loaded, the footprint could belong to another model's runner.
        if (resident->size() == 1)
            footprint = ops.runnerFootprint();
    } else if (busy) {
        // The model is not listed, but a busy lane may be about to load it, so it is not treated
        // as absent.
        state = StructureModelResidencyState::residentNotReleasable;
    }

    std::optional<quint64> estimate = diskSize;
    // Takes the largest figure known: 4000 MB on disk, 5200 MB now and a peak of 5600 MB give 5600
    // MB.
    if (footprint)
        estimate = std::max({ estimate.value_or(0), footprint->nowBytes, footprint->lifetimeMaxBytes });
    if (footprint) {
        diagnostics.insert(QStringLiteral("runnerNowMB"), megabytes(footprint->nowBytes));
        diagnostics.insert(QStringLiteral("runnerLifetimeMaxMB"), megabytes(footprint->lifetimeMaxBytes));
    }
    if (diskSize)
        diagnostics.insert(QStringLiteral("modelDiskMB"), megabytes(*diskSize));

    // Filled by position, and most values are plain byte counts, so a reordered struct would mix
    // them up without a compile error.
    const ModelResidencyInputs inputs { memory->totalBytes, memory->inUseBytes, *recognizerPeakBytes, state,
        estimate, memory->compressedBytes };
    Outcome outcome;
    outcome.decision = ModelResidencyAdvisor::decide(inputs);
    outcome.inputs = inputs;
    outcome.diagnostics = diagnostics;
    // Taken before the unload, so that a warm-up does not load the model again while this run is
    // suspended. The caller receives the hold inside the outcome.
    if (outcome.decision == ModelResidencyDecision::noActionNotAttributable
        || outcome.decision == ModelResidencyDecision::releaseStructureModel
        || outcome.decision == ModelResidencyDecision::deferStructureWarmup)
        outcome.warmupHold = ops.beginRecognitionHold();
    if (outcome.decision != ModelResidencyDecision::releaseStructureModel)
        co_return finish(std::move(outcome));

    // The lane can still refuse. The decision is then reported as not attributable, and the
    // warm-up hold stays in the outcome.
    const std::optional<QUuid> token = ops.beginIdleMaintenance();
    if (!token) {
        outcome.decision = ModelResidencyDecision::noActionNotAttributable;
        co_return finish(std::move(outcome));
    }
    bool released = false;
    auto unload = ops.unloadModel(baseURL, model, kUnloadTimeout);
    if (co_await std::move(unload)) {
        // An accepted unload does not prove that the model is gone, so the listing is polled.
        // Quick answers make this about 3 seconds at most (15 pauses of 200 ms); slow queries add
        // their own time. A failed listing counts as "still there".
        for (int query = 0; query < kConfirmQueries; ++query) {
            auto listing = ops.residentModels(baseURL, kQueryTimeout);
            const std::optional<QList<ResidentModel>> now = co_await std::move(listing);
            if (now && !listsModel(*now, model)) {
                // The release is reported only after this extra wait of 500 ms.
                auto settle = sleepFor(clock, kSettle);
                (void)co_await std::move(settle);
                released = true;
                break;
            }
            auto pause = sleepFor(clock, kConfirmInterval);
            (void)co_await std::move(pause);
        }
    }
    TROVLOG_INFO(Trovlog::general,
        "StructureModelResidencyRelief: released=%d estimateMB=%llu wiredMB=%llu compressedMB=%llu "
        "budgetMB=%llu",
        int(released), static_cast<unsigned long long>(estimate.value_or(0) >> 20),
        static_cast<unsigned long long>(inputs.wiredBytes >> 20),
        static_cast<unsigned long long>(inputs.compressedBytes >> 20),
        static_cast<unsigned long long>(inputs.gpuBudgetBytes >> 20));
    // Handed back apart from the caller, so the outcome need not wait for the lane.
    const auto endMaintenance = ops.endIdleMaintenance;
    // A refused unload and an exhausted confirmation both reach this point too, so the lane gets
    // its token back. The queued call owns copies of the function and token, because the coroutine
    // may have finished before it runs.
    const QUuid held = *token;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [endMaintenance, held] { endMaintenance(held); }, Qt::QueuedConnection);
    // The decision stays releaseStructureModel even when this is false; the flag alone tells
    // whether the model went away.
    outcome.released = released;
    co_return finish(std::move(outcome));
}

} // namespace velmora
