// The live microphone capture under a capture supervisor: one per started
// capture, gone with that capture's audio.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

#include "VelmoraTrovik/longsession/LongSessionCaptureSupervision.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"

namespace velmora {

void LongSessionLiveRecording::superviseMicrophoneCapture(QUuid captureID)
{
    dropCaptureSupervision();
    if (!m_audioPipeline)
        return;
    ++m_captureSupervisionGeneration;
    m_captureSupervision
        = std::make_shared<LongSessionCaptureSupervision>(*this, captureID,
            m_binding.boundSessionGeneration(), m_audioPipeline);
}

void LongSessionLiveRecording::dropCaptureSupervision()
{
    if (!m_captureSupervision)
        return;
    ++m_captureSupervisionGeneration;
    m_captureSupervision.reset();
}

} // namespace velmora
