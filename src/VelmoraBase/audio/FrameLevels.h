#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace velmora {

// The loudness of an audio file in short frames: the RMS of every frame in
// dBFS, all channels together, and of the whole file. Levels are never below
// -160 dBFS, a frame of digital silence included.
struct FrameLevels {
    static constexpr float kFloorDbfs = -160.0f;
    // Speech at any level a microphone gives stands out of the quiet of its
    // own recording (the frame at the 20th percentile): a frame counts as
    // speech-like at 9 dB above that quiet and no quieter than -70 dBFS.
    // Silence, a steady hum or hiss and a lone click have no such frames.
    static constexpr double kQuietRank = 0.2;
    static constexpr float kSpeechAboveQuietDb = 9.0f;
    static constexpr float kQuietestSpeechDbfs = -70.0f;

    std::vector<float> dbfs;
    double frameSeconds = 0;
    float integratedDbfs = kFloorDbfs;
    // Samples over the sample rate and the channel count.
    double seconds = 0;

    // Reads a file libsndfile opens, in frames of `frameSeconds` (at least
    // one sample frame; the last frame may be shorter). None when the file
    // cannot be opened or read, or says no rate or channels.
    static std::optional<FrameLevels> read(const QString& path, double frameSeconds);

    // The level that `share` of the frames (0 … 1) lie at or below, taking
    // the frame at that rank of the sorted levels; the floor when there are
    // no frames.
    float rank(double share) const;
    float loudest() const;
    // Seconds of the frames at or above `threshold`.
    double secondsAtOrAbove(float threshold) const;

    // The level of the recording's own quiet, rank(kQuietRank).
    float quiet() const { return rank(kQuietRank); }
    // The least level of a speech-like frame in a recording whose quiet is `quiet`.
    static float speechLikeThreshold(float quiet);
    // Seconds of speech-like frames.
    double speechLikeSeconds() const { return secondsAtOrAbove(speechLikeThreshold(quiet())); }

    // RMS in dBFS of `count` samples whose squares sum to `sumOfSquares`.
    static float levelOf(double sumOfSquares, double count);
};

} // namespace velmora
