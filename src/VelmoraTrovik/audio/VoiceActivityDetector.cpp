#include "VelmoraTrovik/audio/VoiceActivityDetector.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"

#include <cmath>
#include <cstring>
#include <numeric>

namespace velmora {

QString toString(VADState state)
{
    return state == VADState::speaking ? QStringLiteral("speaking") : QStringLiteral("silence");
}

std::optional<VADState> vadStateFromString(const QString& raw)
{
    if (raw == QLatin1String("silence"))
        return VADState::silence;
    if (raw == QLatin1String("speaking"))
        return VADState::speaking;
    return std::nullopt;
}

VoiceActivityDetector::VoiceActivityDetector(VADConfig config, Clock& clock)
    : m_clock(clock)
    , m_config(config)
    , m_adaptiveThreshold(config.energyThreshold)
{
}

float VoiceActivityDetector::levelDbfs(const AudioPcmBuffer& buffer)
{
    double rms = 0;
    const quint32 n = buffer.frameLength();
    const AudioCommonFormat kind = buffer.format().commonFormat;
    if (n > 0 && buffer.bufferCount() > 0
        && size_t(buffer.data(0).size()) >= size_t(n) * size_t(AudioFormat::bytesPerSample(kind))) {
        const char* data = buffer.data(0).constData();
        double sum = 0;
        bool known = true;
        for (quint32 i = 0; i < n && known; ++i) {
            double v = 0;
            switch (kind) {
            case AudioCommonFormat::pcmFormatFloat32: {
                float f;
                std::memcpy(&f, data + size_t(i) * 4, 4);
                v = f;
                break;
            }
            case AudioCommonFormat::pcmFormatInt16: {
                qint16 s;
                std::memcpy(&s, data + size_t(i) * 2, 2);
                v = double(s) / 32768.0;
                break;
            }
            case AudioCommonFormat::pcmFormatInt32: {
                qint32 s;
                std::memcpy(&s, data + size_t(i) * 4, 4);
                v = double(s) / 2147483648.0;
                break;
            }
            default:
                known = false;
            }
            sum += v * v;
        }
        if (known)
            rms = std::sqrt(sum / double(n));
    }
    return float(20.0 * std::log10(std::max(rms, 1e-10)));
}

VADState VoiceActivityDetector::process(const AudioPcmBuffer& buffer)
{
    const float level = levelDbfs(buffer);
    const double duration
        = buffer.format().sampleRate > 0 ? double(buffer.frameLength()) / buffer.format().sampleRate : 0.01;

    std::unique_lock lock(m_lock);
    updateThreshold(level);
    const VADState before = m_currentState;
    const Clock::TimePoint now = m_clock.monotonicNow();
    if (m_currentState == VADState::speaking)
        speakingStep(level, now);
    else
        silenceStep(level, duration, now);

    const VADState after = m_currentState;
    if (after == before)
        return after;
    if (after == VADState::speaking)
        m_hasDetectedSpeech = true;
    auto callback = m_onStateChange;
    lock.unlock();
    TROVLOG_DEBUG(Trovlog::vad, "VAD: %{public}s → %{public}s (%f dBFS)", toString(before), toString(after), level);
    if (callback)
        callback(after);
    return after;
}

void VoiceActivityDetector::updateThreshold(float level)
{
    // Only quiet buffers teach the threshold, so it follows the noise floor
    // and never rises above its starting value.
    if (level > m_adaptiveThreshold)
        return;
    m_noiseFloorHistory.push_back(level);
    if (m_noiseFloorHistory.size() > kMaxHistorySize)
        m_noiseFloorHistory.pop_front();
    const float mean = std::accumulate(m_noiseFloorHistory.begin(), m_noiseFloorHistory.end(), 0.0f)
        / float(m_noiseFloorHistory.size());
    m_adaptiveThreshold += (mean - m_adaptiveThreshold) * m_config.adaptationRate;
}

void VoiceActivityDetector::silenceStep(float level, double duration, Clock::TimePoint now)
{
    if (level > m_adaptiveThreshold) {
        m_voiceStartBuffer.push_back(level);
        m_voiceStartDurationSeconds += std::max(duration, 0.0);
    } else {
        m_voiceStartBuffer.clear();
        m_voiceStartDurationSeconds = 0;
    }
    // Two loud buffers at least, so that one long click never starts speech.
    if (m_voiceStartBuffer.size() >= 2 && m_voiceStartDurationSeconds >= m_config.voiceStartWindow) {
        m_currentState = VADState::speaking;
        m_voiceStartBuffer.clear();
        m_voiceStartDurationSeconds = 0;
        m_silenceStartTime.reset();
    } else if (!m_silenceStartTime) {
        m_silenceStartTime = now;
    }
}

void VoiceActivityDetector::speakingStep(float level, Clock::TimePoint now)
{
    if (level > m_adaptiveThreshold) {
        m_silenceStartTime.reset();
        return;
    }
    if (!m_silenceStartTime)
        m_silenceStartTime = now;
    if (std::chrono::duration<double>(now - *m_silenceStartTime).count() >= m_config.silenceDuration)
        m_currentState = VADState::silence;
}

void VoiceActivityDetector::resetSilenceTrackingForCaptureReady()
{
    {
        std::lock_guard lock(m_lock);
        if (m_currentState == VADState::silence)
            m_silenceStartTime = m_clock.monotonicNow();
        else
            m_silenceStartTime.reset();
        m_voiceStartBuffer.clear();
        m_voiceStartDurationSeconds = 0;
    }
    TROVLOG_DEBUG(Trovlog::vad, "VAD silence clock reset at capture-ready");
}

double VoiceActivityDetector::silenceDuration() const
{
    std::lock_guard lock(m_lock);
    if (m_currentState != VADState::silence || !m_silenceStartTime)
        return 0;
    return std::chrono::duration<double>(m_clock.monotonicNow() - *m_silenceStartTime).count();
}

VADState VoiceActivityDetector::currentState() const
{
    std::lock_guard lock(m_lock);
    return m_currentState;
}

bool VoiceActivityDetector::hasDetectedSpeech() const
{
    std::lock_guard lock(m_lock);
    return m_hasDetectedSpeech;
}

std::function<void(VADState)> VoiceActivityDetector::onStateChange() const
{
    std::lock_guard lock(m_lock);
    return m_onStateChange;
}

void VoiceActivityDetector::setOnStateChange(std::function<void(VADState)> callback)
{
    std::lock_guard lock(m_lock);
    m_onStateChange = std::move(callback);
}

float VoiceActivityDetector::adaptiveThreshold() const
{
    std::lock_guard lock(m_lock);
    return m_adaptiveThreshold;
}

} // namespace velmora
