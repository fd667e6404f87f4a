#pragma once

#include "VelmoraBase/audio/AudioFormat.h"
#include "VelmoraTrovik/audio/MeetingAudioFailure.h"

#include <QtGlobal>

#include <expected>
#include <memory>
#include <vector>

namespace velmora {

class AudioFormatConverter;
class AudioPcmBuffer;

// Converts one source segment to the mixer's mono float format and counts
// frames in and out, so the resampler's tail can be cut to exactly the
// duration of what went in.
class QuorralMeetingPCMConverter {
public:
    explicit QuorralMeetingPCMConverter(AudioFormat target);
    ~QuorralMeetingPCMConverter();

    // The converted samples of the buffer (first channel of the target).
    std::expected<std::vector<float>, MeetingAudioFailure> convert(const AudioPcmBuffer& buffer);
    // Flushes the resampler and returns its tail, never more than the input
    // duration allows in total; the segment is over afterwards.
    std::expected<std::vector<float>, MeetingAudioFailure> finish();

    double expectedFrames() const { return m_expectedFrames; }
    qint64 emittedFrames() const { return m_emittedFrames; }

    QuorralMeetingPCMConverter(const QuorralMeetingPCMConverter&) = delete;
    QuorralMeetingPCMConverter& operator=(const QuorralMeetingPCMConverter&) = delete;

private:
    std::unique_ptr<AudioFormatConverter> m_converter;
    AudioFormat m_format;
    double m_expectedFrames = 0;
    qint64 m_emittedFrames = 0;
};

} // namespace velmora
