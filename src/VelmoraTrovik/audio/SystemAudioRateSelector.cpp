#include "VelmoraTrovik/audio/SystemAudioRateSelector.h"

#include <cmath>

namespace velmora {

double SystemAudioRateSelector::rate(Choice which) const
{
    return which == Choice::stream && streamSampleRate ? *streamSampleRate : nominalSampleRate;
}

SystemAudioRateSelector::Choice SystemAudioRateSelector::observe(qint64 frames, double hostSeconds)
{
    if (!streamSampleRate)
        return Choice::nominal;
    if (frames < 1 || !std::isfinite(hostSeconds))
        return Choice::nominal;
    const auto record = [&] {
        lastHostSeconds = hostSeconds;
        lastFrames = frames;
    };
    if (!lastHostSeconds || lastFrames < 1) {
        record();
        return choice;
    }
    const double interval = hostSeconds - *lastHostSeconds;
    if (!(interval >= 0.002 && interval <= 0.5)) {
        record();
        consecutiveSwitchEvidence = 0;
        return choice;
    }
    const double measured = double(lastFrames) / interval;
    const Choice otherChoice = choice == Choice::nominal ? Choice::stream : Choice::nominal;
    const double current = rate(choice);
    const double other = rate(otherChoice);
    if (std::fabs(measured - other) / other <= 0.12 && std::fabs(measured - current) / current >= 0.25) {
        if (++consecutiveSwitchEvidence >= 3) {
            choice = otherChoice;
            consecutiveSwitchEvidence = 0;
        }
    } else {
        consecutiveSwitchEvidence = 0;
    }
    record();
    return choice;
}

} // namespace velmora
