#pragma once

#include <QString>

#include <optional>

namespace velmora {

enum class ShortCaptureSilenceVerdict { confirmedSilence, notSilent, unavailable };

// Raw values equal the case names.
QString toString(ShortCaptureSilenceVerdict verdict);
std::optional<ShortCaptureSilenceVerdict> shortCaptureSilenceVerdictFromString(const QString& raw);

// The loudness facts of one capture and the verdict drawn from them. Levels
// are dBFS, never below -160.
struct ShortCaptureSpeechEvidence {
    ShortCaptureSilenceVerdict verdict = ShortCaptureSilenceVerdict::unavailable;
    int durationMs = 0;
    std::optional<float> integratedRMSDBFS;
    // The 20th percentile of the frame levels.
    std::optional<float> noiseFloorDBFS;
    std::optional<float> maxFrameRMSDBFS;
    int speechLikeDurationMs = 0;

    bool operator==(const ShortCaptureSpeechEvidence&) const = default;

    static ShortCaptureSpeechEvidence unavailableEvidence() { return {}; }
};

} // namespace velmora
