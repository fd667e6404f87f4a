#pragma once

#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

class GateFileManager;

// Checks the long-session coordinator runs around the recognition of one
// segment, a WAVE file of a few seconds: the token budget before
// recognition; afterwards whether the segment holds sound at all, whether it
// holds speech at any ordinary microphone level, whether
// the text is a decoder loop, and whether a partial text may be shown; and,
// for a looping segment, a split into two halves at its quietest point near
// the middle. The gate decides nothing about retries or messages. Stateless
// and synchronous; safe from any thread (each call opens its own files).
class LongSessionSegmentSpeechGate {
public:
    static constexpr float kSpeechAmplitudeThreshold = 0.008f; // mean |sample|, full scale 1.0
    static constexpr double kProbeWindowSeconds = 0.5;
    static constexpr int kSampledProbes = 12;
    static constexpr double kSampledProbesAboveSeconds = 12;
    static constexpr int kTokensPerSecond = 28;
    static constexpr int kTokenAllowance = 128;
    static constexpr int kMinimumTokens = 256;
    static constexpr int kMaximumTokens = 8192;
    static constexpr double kShortestBisectableSeconds = 2.4;
    static constexpr double kCutSearchFrom = 0.35;
    static constexpr double kCutSearchTo = 0.65;
    static constexpr double kEnergyFrameSeconds = 0.05;
    static constexpr quint32 kCopyBufferFrames = 65536;
    // Speech at any level a microphone gives: 0.12 s in all of 20 ms frames
    // that stand out of the segment's own quiet (FrameLevels' speech-like
    // frames).
    static constexpr double kSpeechFrameSeconds = 0.02;
    static constexpr double kShortestSpeechSeconds = 0.12;

    struct AudioActivity {
        // The largest mean absolute sample over the probed half-second
        // windows; none when the file cannot be opened, read or decoded.
        std::optional<float> peakMeanAmplitude;

        // An unreadable file counts as speech, so that an empty result for
        // it is never taken for silence.
        bool hasSpeech() const
        {
            return !peakMeanAmplitude || *peakMeanAmplitude >= kSpeechAmplitudeThreshold;
        }

        bool operator==(const AudioActivity&) const = default;
    };

    struct SpeechEvidence {
        // The segment's loudness by the measure above.
        AudioActivity activity;
        // The frames' figures; none when the file cannot be read, or when
        // its loudness alone already tells speech.
        std::optional<float> quietDbfs;
        std::optional<float> loudestFrameDbfs;
        double speechLikeSeconds = 0;
        bool readable = true;

        // An unreadable file counts as speech, as above.
        bool holdsSpeech() const
        {
            return !readable || activity.hasSpeech() || speechLikeSeconds >= kShortestSpeechSeconds;
        }

        bool operator==(const SpeechEvidence&) const = default;
    };

    // Whether a recognised file holds speech, so that what a recogniser
    // wrote for it is kept: loud enough by `audioActivity`, or speech-like
    // frames above the file's own quiet however soft. Never fails.
    static SpeechEvidence speechEvidence(const QString& wavPath);

    // A file up to 12 s long is probed window by window from its start,
    // a longer one at 12 evenly spaced windows; probing stops at the first
    // window that reaches the speech threshold. Never fails.
    static AudioActivity audioActivity(const QString& wavPath);

    // Frames over the sample rate; none when the file cannot be opened or
    // either is not positive.
    static std::optional<double> wavDurationSeconds(const QString& wavPath);

    // ceil(duration × 28) + 128 tokens, within 256 … 8192; none without a
    // duration.
    static std::optional<int> liveSegmentMaxTokens(const QString& wavPath);

    // Punctuation (the Unicode P categories), white space and line breaks,
    // "~" and "～": what the text checks leave out.
    static bool isPunctuationOrWhitespace(char32_t c);

    // At least `minCoreCount` scalars outside punctuation and white space,
    // one of which makes up at least `dominantRatio` of them.
    static bool isSingleCharacterDecoderLoop(QStringView text, int minCoreCount, double dominantRatio);

    // The text (without punctuation and white space) ends in a unit of
    // `minUnitCount` to 160 scalars repeated back to back at least
    // `minRepeats` times, covering at least `minCoverage` of it.
    static bool isConsecutivePhraseDecoderLoop(
        QStringView text, int minUnitCount, int minRepeats, double minCoverage);

    // At least 4 core scalars, and neither loop with (4, 0.8) and (6, 3, 0.45).
    static bool isSafeStreamingPreview(QStringView text);

    struct Halves {
        QString left;
        QString right;

        bool operator==(const Halves&) const = default;
    };

    // Splits a segment of at least 2.4 s (and two seconds' worth of frames)
    // at the quietest 50 ms frame between 35 % and 65 % of it, each half at
    // least one second long, into "velmora-long-bisect-<UUID>-L.wav" and
    // "-R.wav" in `temporaryDirectory`, created exclusively with mode 0600 in
    // the source's sample format. None for a shorter segment. Fails when the
    // source cannot be opened or read, or a half cannot be written; then
    // both halves are removed through the deletion gate before it returns.
    // The caller owns the halves and removes them through the gate.
    static Result<std::optional<Halves>> bisectLiveSegmentAtLowEnergy(
        const QString& wavPath, const QString& temporaryDirectory, GateFileManager& files);
};

} // namespace velmora
