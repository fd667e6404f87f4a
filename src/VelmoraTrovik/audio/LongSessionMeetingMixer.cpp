/*
 * Buffers go from append() through one serial queue to process(), which converts them, corrects
 * clock drift and writes them to the timeline; emitChunks() then takes the summed frames out for
 * the callbacks. Callers and the queue share only the admission state, m_closed and
 * m_queuedSeconds, under m_admission. The per-source state, the timer and the timeline are used on
 * the queue alone and need no lock. After a failure the buffers still queued are skipped. finish()
 * closes admission, drains both converters and flushes the timeline, in that order.
 */
#include "VelmoraTrovik/audio/LongSessionMeetingMixer.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraTrovik/audio/QuorralMeetingPCMConverter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

constexpr double kContinuityTolerance = 0.02;
constexpr double kMaxBufferSeconds = 1.0;
constexpr double kMaxQueuedSeconds = 8.0;
// In frames per buffer. A deviation of 20 ms is 960 frames at 48 kHz, so with large enough buffers
// it is worked off as 256, 256, 256 and 192 frames instead of in one step.
constexpr qint64 kMaxClockCorrection = 256;
constexpr double kHealthTimeoutSeconds = 3.0;
constexpr auto kHealthInterval = std::chrono::seconds(1);

double hostSeconds(quint64 hostTime)
{
    return double(hostTime) / 1e9;
}

QString sourceNumber(MeetingAudioTimeline::Source source)
{
    return QString::number(int(source));
}

} // namespace

LongSessionMeetingMixer::LongSessionMeetingMixer(Clock& clock, OutputCallback output, LevelCallback level,
                                                 FailureCallback failure)
    : m_clock(clock)
    , m_timeline(kSampleRate, 192000)
    , m_format(outputFormat())
    , m_output(std::move(output))
    , m_level(std::move(level))
    , m_failure(std::move(failure))
    , m_queue(std::make_unique<SerialExecutor>(QStringLiteral("Velmora.MeetingAudio.mix")))
{
}

LongSessionMeetingMixer::~LongSessionMeetingMixer()
{
    {
        std::lock_guard lock(m_admission);
        m_closed = true;
    }
    // Runs on the queue because m_timer belongs to it; a health tick that is already queued then
    // finds no timer and does not rearm.
    m_queue->sync([this] { cancelTimer(); });
    // Runs what is still queued while the state it uses is alive.
    m_queue.reset();
}

AudioFormat LongSessionMeetingMixer::outputFormat()
{
    return AudioFormat::float32(kSampleRate, 1, false);
}

// A time at or before the clock's epoch becomes 0, the value append() rejects as having no valid
// host time.
quint64 LongSessionMeetingMixer::hostTime(Clock::TimePoint time)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return ns > 0 ? quint64(ns) : 0;
}

double LongSessionMeetingMixer::uptime() const
{
    return std::chrono::duration<double>(m_clock.monotonicNow().time_since_epoch()).count();
}

void LongSessionMeetingMixer::append(const AudioPcmBuffer& buffer, Source source, quint64 hostTime)
{
    const double seconds = double(buffer.frameLength()) / buffer.format().sampleRate;
    // The lock is held through the post, so buffers enter the queue in the order they were
    // admitted and none can slip in after finish() has closed admission.
    std::lock_guard lock(m_admission);
    if (m_closed)
        return;
    const bool hostValid = hostTime != 0;
    std::optional<AudioPcmBuffer> copied;
    // m_queuedSeconds also counts the buffer being processed. With 7.5 s waiting, a 0.5 s buffer
    // still fits, while a 0.6 s one closes the mixer for good.
    if (std::isfinite(seconds) && seconds > 0 && seconds <= kMaxBufferSeconds && hostValid
        && m_queuedSeconds + seconds <= kMaxQueuedSeconds)
        copied = copy(buffer);
    if (!copied) {
        // One bad buffer ends admission: later audio could not line up with
        // what was placed before it anyway.
        m_closed = true;
        const QString reason = QStringLiteral("admission_rejected_src=") + sourceNumber(source)
            + QStringLiteral("_sec=") + shortestDecimalWithFraction(seconds) + QStringLiteral("_hostValid=")
            + (hostValid ? QStringLiteral("true") : QStringLiteral("false"));
        m_queue->post([this, reason] { fail(MeetingAudioFailure::capture, reason); });
        return;
    }
    m_queuedSeconds += seconds;
    m_queue->post([this, buffer = std::move(*copied), source, hostTime, seconds] {
        if (!m_failed) {
            auto processed = process(buffer, source, hostTime);
            if (!processed) {
                fail(processed.error(), QStringLiteral("process_src=") + sourceNumber(source) + QStringLiteral("_rate=")
                         + shortestDecimalWithFraction(buffer.format().sampleRate) + QStringLiteral("_frames=")
                         + QString::number(buffer.frameLength()));
            }
        }
        // Reached for skipped buffers as well; otherwise the count of a failed mixer would grow
        // with each append until admission was rejected.
        std::lock_guard lock(m_admission);
        m_queuedSeconds -= seconds;
    });
}

std::optional<AudioPcmBuffer> LongSessionMeetingMixer::copy(const AudioPcmBuffer& buffer)
{
    const quint32 frames = buffer.frameLength();
    auto result = AudioPcmBuffer::make(buffer.format(), frames);
    if (!result || result->bufferCount() != buffer.bufferCount())
        return std::nullopt;
    const size_t bytes = size_t(frames) * buffer.format().bytesPerFrame();
    for (quint32 i = 0; i < buffer.bufferCount(); ++i) {
        const QByteArray& from = buffer.data(i);
        QByteArray& to = result->mutableData(i);
        if (size_t(from.size()) < bytes || size_t(to.size()) < bytes)
            return std::nullopt;
        if (bytes > 0)
            std::memcpy(to.data(), from.constData(), bytes);
    }
    return result;
}

std::expected<void, MeetingAudioFailure> LongSessionMeetingMixer::process(const AudioPcmBuffer& buffer, Source source,
                                                                          quint64 hostTime)
{
    SourceState& state = m_sources[size_t(source)];
    const double m = hostSeconds(hostTime);
    const bool sameFormat = state.inputFormat && *state.inputFormat == buffer.format();
    bool resynchronise = true;
    // expectedInputTime is where the previous buffer ended. If that was 10.010 s, a start at 9.980
    // s fails as going backwards, 10.011 s continues the segment in the same format, and 10.050 s
    // starts a new segment with silence in the gap.
    if (state.expectedInputTime) {
        const double g = *state.expectedInputTime;
        if (m < g - kContinuityTolerance)
            return std::unexpected(MeetingAudioFailure::timeline);
        if (sameFormat && std::fabs(g - m) <= kContinuityTolerance) {
            resynchronise = false;
            // One millisecond late adds 48 frames to the correction owed; less than half a frame
            // stays here until later deviations round it to a whole one.
            state.clockFraction += (m - g) * kSampleRate;
        }
    }
    if (resynchronise) {
        // The old converter's tail belongs at the end of the old segment, so it must be placed
        // before nextOutputFrame moves.
        if (auto drained = drainConverter(source); !drained)
            return drained;
        state.converter = std::make_unique<QuorralMeetingPCMConverter>(m_format);
        state.nextOutputFrame = qint64(std::llround(m * kSampleRate));
        state.clockFraction = 0;
    }
    state.inputFormat = buffer.format();
    // Measured from this buffer's own time, not from the previous expectation, so a deviation
    // enters clockFraction once and is not counted again with the next buffer.
    state.expectedInputTime = m + double(buffer.frameLength()) / buffer.format().sampleRate;
    state.lastArrival = uptime();

    auto converted = state.converter->convert(buffer);
    if (!converted)
        return std::unexpected(converted.error());
    std::vector<float> samples = std::move(*converted);

    const qint64 n = qint64(samples.size());
    const qint64 wanted = qint64(std::llround(state.clockFraction));
    qint64 d;
    // The lower limits leave at least two samples after shrinking: of 100 samples at most 98 can
    // go, and from 259 samples up the full 256 may go. Below three samples nothing is removed.
    if (n < 3)
        d = std::clamp<qint64>(wanted, 0, kMaxClockCorrection);
    else if (n >= kMaxClockCorrection + 3)
        d = std::clamp<qint64>(wanted, -kMaxClockCorrection, kMaxClockCorrection);
    else
        d = std::clamp<qint64>(wanted, 2 - n, kMaxClockCorrection);
    // Fewer than two samples are not stretched; the correction then stays in clockFraction for a
    // later buffer.
    if (n >= 2 && d != 0) {
        auto adjusted = adjustClockDuration(samples, d);
        if (!adjusted)
            return std::unexpected(adjusted.error());
        samples = std::move(*adjusted);
        state.clockFraction -= double(d);
    }
    if (auto placed = m_timeline.append(samples, source, *state.nextOutputFrame); !placed)
        return placed;
    *state.nextOutputFrame += qint64(samples.size());
    emitChunks(false);
    return {};
}

std::expected<std::vector<float>, MeetingAudioFailure>
LongSessionMeetingMixer::adjustClockDuration(std::span<const float> samples, qint64 by)
{
    const qint64 count = qint64(samples.size());
    const qint64 n = count + by;
    if (n <= 1 || std::abs(by) > kMaxClockCorrection)
        return std::unexpected(MeetingAudioFailure::timeline);
    if (count == 1)
        return std::vector<float>(size_t(n), samples[0]);
    std::vector<float> out(static_cast<size_t>(n));
    for (qint64 i = 0; i < n; ++i) {
        // Maps the new index onto the old range so that both ends coincide: three samples
        // stretched by two are read at 0, 0.5, 1, 1.5 and 2.
        const double p = double(i) * double(count - 1) / double(n - 1);
        const qint64 lo = std::min<qint64>(qint64(std::floor(p)), count - 1);
        const qint64 hi = std::min<qint64>(lo + 1, count - 1);
        const double t = p - double(lo);
        out[size_t(i)] = float(double(samples[size_t(lo)]) + (double(samples[size_t(hi)]) - double(samples[size_t(lo)])) * t);
    }
    return out;
}

std::expected<void, MeetingAudioFailure> LongSessionMeetingMixer::drainConverter(Source source)
{
    SourceState& state = m_sources[size_t(source)];
    if (!state.converter || !state.nextOutputFrame)
        return {};
    auto tail = state.converter->finish();
    if (!tail)
        return std::unexpected(tail.error());
    if (auto placed = m_timeline.append(*tail, source, *state.nextOutputFrame); !placed)
        return placed;
    *state.nextOutputFrame += qint64(tail->size());
    return {};
}

void LongSessionMeetingMixer::emitChunks(bool flush)
{
    for (;;) {
        const std::vector<float> chunk = m_timeline.take(flush, kChunkFrames);
        if (chunk.empty())
            return;
        auto buffer = AudioPcmBuffer::make(m_format, quint32(chunk.size()));
        if (!buffer || buffer->bufferCount() == 0
            || size_t(buffer->data(0).size()) < chunk.size() * sizeof(float)) {
            fail(MeetingAudioFailure::conversion, QStringLiteral("emit_alloc"));
            return;
        }
        std::memcpy(buffer->mutableData(0).data(), chunk.data(), chunk.size() * sizeof(float));
        double squares = 0;
        for (float v : chunk)
            squares += double(v) * double(v);
        const double rms = std::sqrt(squares / double(chunk.size()));
        // An rms of 0.1 is reported as 0.5, and 0.2 or more as 1.
        if (m_level)
            m_level(float(std::min(rms * 5.0, 1.0)));
        if (m_output)
            m_output(*buffer);
    }
}

// Runs on the queue, where m_failed needs no lock. Later calls return at once, so the first reason
// is the one logged and passed on.
void LongSessionMeetingMixer::fail(MeetingAudioFailure failure, const QString& reason)
{
    if (m_failed)
        return;
    m_failed = true;
    cancelTimer();
    TROVLOG_ERROR(Trovlog::audio, "Meeting mixer failed: error=%{public}s reason=%{public}s", meetingAudioFailureName(failure),
                  reason);
    if (m_failure)
        m_failure(failure);
}

// Arming again while the timer is set has no effect, so ticks are not doubled and m_armedAt is
// kept.
void LongSessionMeetingMixer::armHealthMonitor()
{
    m_queue->post([this] {
        if (m_timer || m_failed)
            return;
        m_armedAt = uptime();
        scheduleHealthTick();
    });
}

void LongSessionMeetingMixer::scheduleHealthTick()
{
    m_timer = m_clock.callAfter(kHealthInterval, m_queue->context(), [this] { healthTick(); });
}

void LongSessionMeetingMixer::healthTick()
{
    // Covers a tick that was already on its way when cancelTimer() ran.
    if (!m_timer)
        return;
    m_timer.reset();
    if (m_armedAt) {
        const double now = uptime();
        for (Source source : MeetingAudioTimeline::kAllSources) {
            // A source that has not delivered yet is measured from the moment of arming. The test
            // runs about once a second, so a stall is noticed roughly three to four seconds after
            // the last arrival.
            const double since = m_sources[size_t(source)].lastArrival.value_or(*m_armedAt);
            if (now - since > kHealthTimeoutSeconds) {
                fail(MeetingAudioFailure::interrupted, QStringLiteral("health_timeout_src=") + sourceNumber(source));
                return;
            }
        }
    }
    scheduleHealthTick();
}

void LongSessionMeetingMixer::cancelTimer()
{
    if (m_timer) {
        m_clock.cancel(*m_timer);
        m_timer.reset();
    }
}

void LongSessionMeetingMixer::reportCaptureFailure(const QString& reason)
{
    m_queue->post([this, reason] { fail(MeetingAudioFailure::interrupted, reason); });
}

void LongSessionMeetingMixer::waitUntilProcessed()
{
    m_queue->drain();
}

void LongSessionMeetingMixer::finish()
{
    {
        std::lock_guard lock(m_admission);
        m_closed = true;
    }
    // sync() runs behind the buffers already admitted, so their samples are on the timeline before
    // the converters' tails follow.
    m_queue->sync([this] {
        cancelTimer();
        m_armedAt.reset();
        for (Source source : MeetingAudioTimeline::kAllSources) {
            if (auto drained = drainConverter(source); !drained)
                fail(MeetingAudioFailure::conversion, QStringLiteral("finish_drain_src=") + sourceNumber(source));
        }
        emitChunks(true);
    });
}

} // namespace velmora
