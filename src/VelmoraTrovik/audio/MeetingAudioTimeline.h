#pragma once

#include "VelmoraTrovik/audio/MeetingAudioFailure.h"

#include <QtGlobal>

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

// A ring per source over absolute output frames (frame f is host time
// f / sampleRate). Both sources write what they have for a frame range and
// take() sums them; a source that wrote nothing contributes silence.
class MeetingAudioTimeline {
public:
    enum class Source { microphone = 0, system = 1 };
    static constexpr std::array<Source, 2> kAllSources{Source::microphone, Source::system};

    explicit MeetingAudioTimeline(double sampleRate = 48000, qint64 capacity = 192000);

    // Places `samples` at output frames a, a+1, ...; fails without writing
    // on a negative frame, a write before what was already taken, a ring
    // overflow (timeline) or a non-finite sample (conversion).
    std::expected<void, MeetingAudioFailure> append(std::span<const float> samples, Source source, qint64 at);
    // The next summed frames, at most `maximumFrames`. Without `flush` it
    // stops a quarter second short of the slower source's end so that source
    // can still catch up; with it, it runs to the furthest end. A chunk whose
    // peak exceeds 1.0 is scaled down to peak at 1.0.
    std::vector<float> take(bool flush, qint64 maximumFrames);

    double sampleRate() const { return m_sampleRate; }
    qint64 capacity() const { return m_capacity; }
    std::optional<qint64> cursor() const { return m_cursor; }
    std::optional<qint64> end(Source source) const { return m_ends[size_t(source)]; }
    bool hasEmitted() const { return m_hasEmitted; }

private:
    double m_sampleRate;
    qint64 m_capacity;
    std::array<std::vector<float>, 2> m_samples;
    std::optional<qint64> m_cursor;
    std::array<std::optional<qint64>, 2> m_ends;
    bool m_hasEmitted = false;
};

} // namespace velmora
