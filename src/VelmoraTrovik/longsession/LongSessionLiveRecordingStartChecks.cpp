// What the live start asks before it touches anything: whether an update
// restart or a quit refuses it, whether the computer's audio can be
// captured, and the microphone permission.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"

#include "VelmoraTrovik/audio/AudioTexts.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QPointer>

namespace velmora {

namespace {

constexpr double kRefusalToastSeconds = 2.2;

} // namespace

bool LongSessionLiveRecording::refusesLiveStart(AppLanguage lang)
{
    const LiveStartRefusal refusal = m_operations.liveStartRefusal();
    if (refusal != LiveStartRefusal::none) {
        if (m_operations.presentToast)
            m_operations.presentToast(refusal == LiveStartRefusal::restarting
                    ? LongSessionL10n::liveStartRestarting(lang)
                    : LongSessionL10n::liveStartQuitting(lang),
                kRefusalToastSeconds);
        return true;
    }
    return false;
}

bool LongSessionLiveRecording::systemAudioAvailable() const
{
    return m_operations.systemAudioAvailability();
}

QCoro::Task<bool> LongSessionLiveRecording::requestMicrophonePermissionForLiveStart(
    AppLanguage lang, std::optional<QUuid> captureID)
{
    QPointer<LongSessionLiveRecording> self(this);
    const bool granted = co_await m_operations.microphonePermissionRequester();
    if (!self || (captureID && !m_liveCaptureLifecycle.isCurrent(*captureID)))
        co_return false;
    if (granted)
        co_return true;
    if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::microphoneRefused)) {
        // The start is refused all the same: its error line says why.
    }
    m_binding.errorReported(
        QStringLiteral("无法启动麦克风：") + AudioTexts::microphonePermissionNotGranted(lang));
    m_binding.statusChanged();
    co_return false;
}

} // namespace velmora
