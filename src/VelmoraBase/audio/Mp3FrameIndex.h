#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"

#include <QString>

#include <optional>
#include <vector>

namespace velmora {

// The frames of a plain MPEG audio layer III file, found by walking its
// frame headers: each frame's byte range and, from the Xing or Info tag,
// the encoder's delay and padding as FFmpeg's MP3 demuxer hands them to the
// decoder (skipped samples on the first packet, discarded ones on the last).
// With it the frames can be read by byte range and decoded in stretches on
// several threads, giving the packets one demuxer reading from the start
// gives.
//
// "Plain" is what the demuxer reads frame by frame without a search: ID3v2
// tags at the start, then (after an optional Xing, Info or VBRI frame) frames
// that follow each other without a gap and with one header layout, to the
// end of the file or an ID3v1 tag. Anything else (garbage between frames, a
// cut last frame, free-format bit rates, other tags at the end) gives no
// index, and the file is read through the demuxer.
class Mp3FrameIndex {
public:
    static std::optional<Mp3FrameIndex> read(const QString& path, const CancellationToken& cancel);

    qint64 frameCount() const { return qint64(m_offsets.size()) - 1; }
    qint64 offset(qint64 frame) const { return m_offsets[size_t(frame)]; }
    int size(qint64 frame) const { return int(m_offsets[size_t(frame) + 1] - m_offsets[size_t(frame)]); }
    int sampleRate() const { return m_sampleRate; }
    int samplesPerFrame() const { return m_samplesPerFrame; }
    // Samples the decoder drops from the first frame on.
    int startSkip() const { return m_startSkip; }
    // Samples the decoder drops from the end of `frame`'s samples.
    int discardPadding(qint64 frame) const;

private:
    std::vector<qint64> m_offsets; // of each frame, then the end of the last
    int m_sampleRate = 0;
    int m_samplesPerFrame = 0;
    int m_startSkip = 0;
    // Samples from the first frame's start: where the discarding starts,
    // and the first sample it no longer touches; none without a frame count.
    qint64 m_firstDiscard = 0;
    qint64 m_lastDiscard = 0;
};

} // namespace velmora
