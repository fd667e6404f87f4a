#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/audio/AudioFormat.h"
#include "VelmoraTrovik/audio/MeetingAudioFailure.h"
#include "VelmoraTrovik/audio/MeetingAudioTimeline.h"

#include <QString>

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

class AudioPcmBuffer;
class QuorralMeetingPCMConverter;
class SerialExecutor;

// Mixes the microphone and the computer's output into one 48 kHz mono float
// stream. Each buffer is placed on a common timeline by its host time
// (nanoseconds of the monotonic clock), converted, corrected for the slow
// drift of its source's clock, summed with the other source and handed out
// in chunks of at most 4,800 frames with their level.
//
// append() is safe from any thread and never waits for processing; all other
// work and every callback run on the mixer's own serial queue
// "Velmora.MeetingAudio.mix". failure is called at most once.
class LongSessionMeetingMixer {
public:
    using Source = MeetingAudioTimeline::Source;
    using OutputCallback = std::function<void(const AudioPcmBuffer&)>;
    using LevelCallback = std::function<void(float)>;
    using FailureCallback = std::function<void(MeetingAudioFailure)>;

    static constexpr double kSampleRate = 48000;
    static constexpr qint64 kChunkFrames = 4800;

    LongSessionMeetingMixer(Clock& clock, OutputCallback output, LevelCallback level, FailureCallback failure);
    ~LongSessionMeetingMixer();

    // 32-bit float, 48,000 Hz, one channel, non-interleaved.
    static AudioFormat outputFormat();
    // Host time units for a monotonic time point.
    static quint64 hostTime(Clock::TimePoint time);

    // Copies the buffer and queues it; returns at once.
    void append(const AudioPcmBuffer& buffer, Source source, quint64 hostTime);
    // Starts watching both sources for stalls of more than 3 s.
    void armHealthMonitor();
    // An interruption seen by the capture.
    void reportCaptureFailure(const QString& reason);
    // Stops admitting buffers, processes what was admitted, drains the
    // converters and emits everything left on the timeline.
    void finish();
    // Waits until every buffer appended so far has been processed.
    void waitUntilProcessed();

    // Stretches or shrinks `samples` by `by` frames with linear
    // interpolation, keeping the first and last sample.
    static std::expected<std::vector<float>, MeetingAudioFailure> adjustClockDuration(std::span<const float> samples,
                                                                                      qint64 by);
    // A private copy of the buffer's frames; none when its data is malformed.
    static std::optional<AudioPcmBuffer> copy(const AudioPcmBuffer& buffer);

    LongSessionMeetingMixer(const LongSessionMeetingMixer&) = delete;
    LongSessionMeetingMixer& operator=(const LongSessionMeetingMixer&) = delete;

private:
    struct SourceState {
        std::unique_ptr<QuorralMeetingPCMConverter> converter;
        std::optional<AudioFormat> inputFormat;
        std::optional<double> expectedInputTime;
        double clockFraction = 0;
        std::optional<qint64> nextOutputFrame;
        std::optional<double> lastArrival;
    };

    std::expected<void, MeetingAudioFailure> process(const AudioPcmBuffer& buffer, Source source, quint64 hostTime);
    std::expected<void, MeetingAudioFailure> drainConverter(Source source);
    void emitChunks(bool flush);
    void fail(MeetingAudioFailure failure, const QString& reason);
    void scheduleHealthTick();
    void healthTick();
    void cancelTimer();
    double uptime() const;

    Clock& m_clock;
    std::mutex m_admission;
    bool m_closed = false;
    double m_queuedSeconds = 0;
    MeetingAudioTimeline m_timeline;
    AudioFormat m_format;
    std::array<SourceState, 2> m_sources;
    std::optional<double> m_armedAt;
    std::optional<Clock::CallId> m_timer;
    bool m_failed = false;
    OutputCallback m_output;
    LevelCallback m_level;
    FailureCallback m_failure;
    // Last, so it is built after and stopped before the state it works on.
    std::unique_ptr<SerialExecutor> m_queue;
};

} // namespace velmora
