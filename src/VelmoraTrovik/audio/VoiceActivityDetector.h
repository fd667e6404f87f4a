#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora {

class AudioPcmBuffer;

enum class VADState { silence, speaking };

QString toString(VADState state);
std::optional<VADState> vadStateFromString(const QString& raw);

struct VADConfig {
    float energyThreshold = -50.0f; // dBFS, the adaptive threshold's start
    double silenceDuration = 5.0; // seconds of quiet that end speech
    double voiceStartWindow = 0.2; // seconds of loud audio that start speech
    float adaptationRate = 0.01f; // share of the way to the noise floor per quiet buffer

    bool operator==(const VADConfig&) const = default;
};

// What the pipeline and the live speech session need of a detector.
class VoiceActivityDetectorProtocol {
public:
    virtual ~VoiceActivityDetectorProtocol() = default;

    virtual VADState process(const AudioPcmBuffer& buffer) = 0;
    virtual void resetSilenceTrackingForCaptureReady() = 0;
    virtual double silenceDuration() const = 0;
    virtual VADState currentState() const = 0;
    virtual bool hasDetectedSpeech() const = 0;
    virtual std::function<void(VADState)> onStateChange() const = 0;
    virtual void setOnStateChange(std::function<void(VADState)> callback) = 0;
};

// Speech or silence from the signal level alone, against a threshold that
// follows the room's noise floor. process() runs on the capture thread; the
// readers may run on any thread. The state-change callback runs on the
// capture thread after the lock is released.
class VoiceActivityDetector final : public VoiceActivityDetectorProtocol {
public:
    VoiceActivityDetector(VADConfig config, Clock& clock);

    VADState process(const AudioPcmBuffer& buffer) override;
    void resetSilenceTrackingForCaptureReady() override;
    double silenceDuration() const override;
    VADState currentState() const override;
    bool hasDetectedSpeech() const override;
    std::function<void(VADState)> onStateChange() const override;
    void setOnStateChange(std::function<void(VADState)> callback) override;

    const VADConfig& config() const { return m_config; }
    float adaptiveThreshold() const;

    // dBFS of a buffer: RMS of the first frameLength samples of the first data
    // buffer, floored at -200.
    static float levelDbfs(const AudioPcmBuffer& buffer);

private:
    void updateThreshold(float level);
    void silenceStep(float level, double duration, Clock::TimePoint now);
    void speakingStep(float level, Clock::TimePoint now);

    static constexpr size_t kMaxHistorySize = 100;

    Clock& m_clock;
    mutable std::mutex m_lock;
    VADState m_currentState = VADState::silence;
    bool m_hasDetectedSpeech = false;
    std::function<void(VADState)> m_onStateChange;
    const VADConfig m_config;
    std::optional<Clock::TimePoint> m_silenceStartTime;
    std::vector<float> m_voiceStartBuffer;
    double m_voiceStartDurationSeconds = 0;
    std::deque<float> m_noiseFloorHistory;
    float m_adaptiveThreshold;
};

} // namespace velmora
