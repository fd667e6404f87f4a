// The live capture's part of the screen state: the waveform bars and the
// segment latencies.

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"


#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

float LongSessionSessionModel::liveWaveformBarHeight(float normalizedLevel)
{
    constexpr double kSilence = 0.04;
    const double level = std::isnan(normalizedLevel) || normalizedLevel >= 1.0f ? 1.0 : normalizedLevel;
    if (level <= kSilence)
        return 2.0f;
    const double t = std::min((level - kSilence) / (1.0 - kSilence), 1.0);
    return static_cast<float>(2.0 + 21.5 * std::pow(t, 0.95));
}

QList<float> LongSessionSessionModel::fallbackWaveformLevels(const QList<float>& base, double time)
{
    constexpr double kPeriodSeconds = 1.6;
    constexpr double kPhaseStep = 0.35;
    // 3.87 as the product computes it: the floor is this double exactly.
    constexpr double kAmplitudeFloor = 3.8699999999999997;
    QList<float> levels;
    levels.reserve(base.size());
    for (qsizetype i = 0; i < base.size(); ++i) {
        const double b = base[i];
        const double wave
            = std::sin(time / kPeriodSeconds * 2.0 * std::numbers::pi + static_cast<double>(i) * kPhaseStep);
        const double amplitude = std::max((b - 2.0) * 0.4, kAmplitudeFloor);
        levels.append(static_cast<float>(std::clamp(b + wave * amplitude, 2.0, 23.5)));
    }
    return levels;
}

void LongSessionSessionModel::appendInputLevel(float level)
{
    m_inputLevel = level;
    QList<float> levels = m_inputLevels;
    levels.append(liveWaveformBarHeight(level));
    if (levels.size() > kWaveformBarCount)
        levels.remove(0, levels.size() - kWaveformBarCount);
    setInputLevels(std::move(levels));
}

} // namespace velmora
