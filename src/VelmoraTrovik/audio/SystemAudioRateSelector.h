#pragma once

#include <QtGlobal>

#include <optional>

namespace velmora {

// Decides from the measured arrival rate of frames which of two candidate
// rates labels the captured audio: the device's nominal rate or the stream's
// own. Switching needs three consecutive callbacks that point to the other
// rate, so one late callback never relabels the audio.
struct SystemAudioRateSelector {
    enum class Choice { nominal, stream };

    double nominalSampleRate = 0;
    std::optional<double> streamSampleRate;
    Choice choice = Choice::nominal;
    std::optional<double> lastHostSeconds;
    qint64 lastFrames = 0;
    int consecutiveSwitchEvidence = 0;

    bool operator==(const SystemAudioRateSelector&) const = default;

    Choice observe(qint64 frames, double hostSeconds);
    double rate(Choice which) const;
};

} // namespace velmora
