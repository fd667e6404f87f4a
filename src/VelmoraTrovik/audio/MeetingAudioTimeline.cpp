/*
 * Keeps two rings addressed by absolute frame modulo the capacity, with one shared read cursor and
 * a separate end for each source. append() validates a range and overwrites that source's slots;
 * take() sums both rings from the cursor, clears what it read and moves the cursor on.
 */
#include "VelmoraTrovik/audio/MeetingAudioTimeline.h"

#include <algorithm>
#include <cmath>

namespace velmora {

MeetingAudioTimeline::MeetingAudioTimeline(double sampleRate, qint64 capacity)
    : m_sampleRate(sampleRate)
    , m_capacity(std::max<qint64>(capacity, 1))
{
    for (auto& ring : m_samples)
        ring.assign(size_t(m_capacity), 0.0f);
}

std::expected<void, MeetingAudioFailure> MeetingAudioTimeline::append(std::span<const float> samples, Source source,
                                                                      qint64 at)
{
    const qint64 n = qint64(samples.size());
    if (n == 0)
        return {};
    if (at < 0)
        return std::unexpected(MeetingAudioFailure::timeline);
    if (!m_cursor) {
        m_cursor = at;
    } else if (at < *m_cursor) {
        // Before anything was taken an earlier start just widens the window;
        // afterwards those frames are already gone.
        if (m_hasEmitted)
            return std::unexpected(MeetingAudioFailure::timeline);
        m_cursor = at;
    }
    // Keeps a write within one ring length of the cursor, so the modulo cannot land on frames not
    // yet taken. With the cursor at 0 and 192,000 slots, 4,800 frames at 190,000 are refused.
    if (at + n - *m_cursor > m_capacity)
        return std::unexpected(MeetingAudioFailure::timeline);
    if (!std::ranges::all_of(samples, [](float v) { return std::isfinite(v); }))
        return std::unexpected(MeetingAudioFailure::conversion);
    auto& ring = m_samples[size_t(source)];
    for (qint64 j = 0; j < n; ++j)
        ring[size_t((at + j) % m_capacity)] = samples[size_t(j)];
    auto& end = m_ends[size_t(source)];
    end = std::max(end.value_or(at + n), at + n);
    return {};
}

std::vector<float> MeetingAudioTimeline::take(bool flush, qint64 maximumFrames)
{
    const auto& mic = m_ends[size_t(Source::microphone)];
    const auto& sys = m_ends[size_t(Source::system)];
    if (!m_cursor || (!mic && !sys))
        return {};
    qint64 target;
    if (flush) {
        target = std::max(mic.value_or(sys.value_or(0)), sys.value_or(mic.value_or(0)));
    } else {
        if (!mic || !sys)
            return {};
        // With ends at 48,000 and 40,000 and a rate of 48 kHz, frames up to 28,000 may go out.
        target = std::min(*mic, *sys) - qint64(std::floor(m_sampleRate * 0.25));
    }
    const qint64 n = std::min(target - *m_cursor, maximumFrames);
    if (n <= 0)
        return {};
    std::vector<float> out(static_cast<size_t>(n));
    auto& micRing = m_samples[size_t(Source::microphone)];
    auto& sysRing = m_samples[size_t(Source::system)];
    float peak = 0;
    for (qint64 i = 0; i < n; ++i) {
        const size_t index = size_t((*m_cursor + i) % m_capacity);
        out[size_t(i)] = micRing[index] + sysRing[index];
        // Cleared so that old audio does not sound again when the ring wraps round to this slot
        // and a source leaves it unwritten.
        micRing[index] = 0;
        sysRing[index] = 0;
        peak = std::max(peak, std::fabs(out[size_t(i)]));
    }
    if (peak > 1.0f) {
        for (float& v : out)
            v /= peak;
    }
    *m_cursor += n;
    m_hasEmitted = true;
    return out;
}

} // namespace velmora
