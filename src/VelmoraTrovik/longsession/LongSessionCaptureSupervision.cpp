/*
 * Ties a CaptureSupervisor to one microphone capture of a live long session. The supervisor asks
 * this object for the capture's state and pipeline, and reports a lost microphone, a memory
 * emergency or an automatic stop back through it. Session generation, capture ID and audio
 * pipeline together tell whether the capture is still the current one; once it is not, questions
 * about it get a stopped answer. The reports run as spawned tasks that hold copied ids and a
 * guarded pointer to the coordinator, and test them again before acting, since the session may
 * have moved on.
 */
#include "VelmoraTrovik/longsession/LongSessionCaptureSupervision.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/audio/AudioCapturePipeline.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPointer>

#include <limits>

namespace velmora {

// The supervisor is created in the body, after the members are set, because it receives this
// object as the one to question and is then handed the wrapped pipeline.
LongSessionCaptureSupervision::LongSessionCaptureSupervision(LongSessionLiveRecording& coordinator,
    QUuid captureID, QUuid sessionGeneration, std::shared_ptr<AudioPipeline> pipeline)
    : m_coordinator(coordinator)
    , m_captureID(captureID)
    , m_sessionGeneration(sessionGeneration)
    , m_audioPipeline(std::move(pipeline))
    , m_pipeline(std::make_shared<AudioCapturePipeline>(m_audioPipeline))
{
    // No live preview session and no watch over the inputs: the start has
    // its own retry and makes no wait for a device.
    m_supervisor = std::make_unique<CaptureSupervisor>(*this, nullptr, coordinator.m_settings, coordinator.m_clock,
        coordinator.m_memoryGuard, CaptureSupervisor::DeviceMonitorFactory {}, supervision());
    m_supervisor->superviseRouteChanges(*m_pipeline);
    // The health-checked start has already heard audio.
    m_supervisor->captureReady();
}

LongSessionCaptureSupervision::~LongSessionCaptureSupervision() = default;

CaptureSupervisor::Settings LongSessionCaptureSupervision::supervision()
{
    CaptureSupervisor::Settings settings;
    // A long session records until the user stops it.
    settings.maxRecordingDuration = std::numeric_limits<double>::infinity();
    // A quiet stretch does not end a long session either.
    settings.silenceAutoStop = false;
    return settings;
}

// The generation alone cannot tell two captures of the same session apart; the capture ID and the
// pipeline do that.
bool LongSessionCaptureSupervision::servesCapture() const
{
    return m_coordinator.m_binding.boundSessionGeneration() == m_sessionGeneration
        && m_coordinator.m_liveCaptureLifecycle.isCurrent(m_captureID)
        && m_coordinator.m_audioPipeline == m_audioPipeline;
}

// A paused session reads as stopped too: `recording` is the one phase reported as active.
SessionStatus LongSessionCaptureSupervision::recordingState() const
{
    if (!servesCapture())
        return SessionStatus::stopped;
    return m_coordinator.m_sessionModel.phase() == LongSessionPhase::recording ? SessionStatus::active
                                                                             : SessionStatus::stopped;
}

std::shared_ptr<CapturePipeline> LongSessionCaptureSupervision::capturePipeline() const
{
    return servesCapture() ? m_pipeline : nullptr;
}

// Not gated by servesCapture(): this is the coordinator's present counter, even when this capture
// has been replaced.
quint64 LongSessionCaptureSupervision::captureGeneration() const
{
    return m_coordinator.m_captureSupervisionGeneration;
}

// A late call for a replaced capture does nothing. The task finishes without suspending.
QCoro::Task<> LongSessionCaptureSupervision::stopCapture()
{
    if (servesCapture())
        m_audioPipeline->stop();
    co_return;
}

void LongSessionCaptureSupervision::reportCaptureLost(StartFailureCategory category)
{
    // The task takes copies and not `this`, because this object may be gone by the time it runs or
    // while the pause is awaited.
    QPointer<LongSessionLiveRecording> coordinator(&m_coordinator);
    const QUuid captureID = m_captureID;
    const QUuid generation = m_sessionGeneration;
    TROVLOG_ERROR(Trovlog::general(), "LongSession: microphone lost mid-capture; pausing the session");
    // Like a failed meeting capture: the session pauses with what it has,
    // and the user resumes once the microphone is back.
    (void)spawnTask([coordinator, captureID, generation, category](CancellationToken) -> QCoro::Task<> {
        if (!coordinator || coordinator->m_binding.boundSessionGeneration() != generation
            || !coordinator->m_liveCaptureLifecycle.isCurrent(captureID))
            co_return;
        co_await coordinator->pauseLive();
        // The pause can take a while, so everything is tested again: if the user stopped the
        // session or resumed it with a new capture meanwhile, the microphone message no longer
        // applies and is not shown.
        if (!coordinator || coordinator->m_binding.boundSessionGeneration() != generation
            || coordinator->m_liveCaptureLifecycle.isActive()
            || coordinator->m_sessionModel.phase() != LongSessionPhase::paused)
            co_return;
        coordinator->m_binding.errorReported(
            LongSessionMessage::of<&StartFailureCategories::userMessage>(category));
        coordinator->m_binding.statusChanged();
    });
}

void LongSessionCaptureSupervision::reportMemoryEmergency()
{
    QPointer<LongSessionLiveRecording> coordinator(&m_coordinator);
    const QUuid captureID = m_captureID;
    (void)spawnTask([coordinator, captureID](CancellationToken) -> QCoro::Task<> {
        if (!coordinator)
            co_return;
        // The session's emergency stop, now that this capture no longer
        // stands in its way.
        if (coordinator->m_captureSupervision && coordinator->m_captureSupervision->m_captureID == captureID)
            coordinator->dropCaptureSupervision();
        coordinator->handleMemoryEmergency();
        co_return;
    });
}

void LongSessionCaptureSupervision::reportAutomaticStop(const QString& message)
{
    QPointer<LongSessionLiveRecording> coordinator(&m_coordinator);
    const QUuid generation = m_sessionGeneration;
    (void)spawnTask([coordinator, generation, message](CancellationToken) -> QCoro::Task<> {
        if (!coordinator || coordinator->m_binding.boundSessionGeneration() != generation)
            co_return;
        // A session that is paused is stopped as well; in any other phase, such as one already
        // ending, there is nothing to stop and the message is withheld.
        const LongSessionPhase phase = coordinator->m_sessionModel.phase();
        if (phase != LongSessionPhase::recording && phase != LongSessionPhase::paused)
            co_return;
        // Reported before the stop is awaited, so the reason is set while the session winds down.
        coordinator->m_binding.errorReported(message);
        co_await coordinator->stopLive();
    });
}

} // namespace velmora
