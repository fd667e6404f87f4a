#include "VelmoraTrovik/engines/whisper/WhisperDecoderTuning.h"

#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"

#include <algorithm>
#include <cmath>

namespace velmora {

WhisperDecoderTuning::WhisperDecoderTuning(int mostThreads)
    : m_mostThreads(std::max(1, mostThreads))
{
}

WhisperDecoderSetting WhisperDecoderTuning::choose(const WhisperMachineState& state,
    const std::optional<WhisperDecoderSetting>& current, bool lastDecodeSlowed, int mostThreads)
{
    const int most = std::clamp(std::min(mostThreads, state.allowedProcessors), 1, std::max(1, mostThreads));
    const double free = std::max(0.0, state.freeProcessors);
    const auto bounded = [most](double count) { return std::clamp(int(std::floor(count)), 1, most); };

    int threads = bounded(free + 0.5);
    if (current) {
        // Half a processor of margin each way before the count moves.
        const int held = std::clamp(current->threads, 1, most);
        // The margin up cannot be had where every processor the process may
        // use is free (an affinity of two, neither taken): there the count goes
        // to all of them.
        const bool allFree = free >= state.allowedProcessors - 0.25;
        if (allFree && bounded(free + 0.5) > held)
            threads = bounded(free + 0.5);
        else if (bounded(free - 0.5) > held)
            threads = bounded(free - 0.5);
        else if (free < held - 0.5 && held > 1)
            threads = std::min(held - 1, bounded(free + 0.5));
        else
            threads = held;
    }

    // The longer spin only with a processor to spare beyond the decoder's;
    // once there, it stays until the spare is half gone.
    const bool longSpinBefore = current && current->spinCount == WhisperProcessRunner::kRoomySpinCount
                                && current->threads == threads;
    const double spare = free - threads;
    const bool roomy = threads == most && spare >= (longSpinBefore ? 0.5 : 1.0);
    WhisperDecoderSetting setting;
    setting.threads = threads;
    setting.spinCount = roomy && !lastDecodeSlowed ? WhisperProcessRunner::kRoomySpinCount
                                                   : WhisperProcessRunner::kDecoderSpinCount;
    return setting;
}

WhisperDecoderSetting WhisperDecoderTuning::follow(const WhisperMachineState& state)
{
    m_current = choose(state, m_current, m_lastSlowed, m_mostThreads);
    return *m_current;
}

WhisperDecoderSetting WhisperDecoderTuning::current() const
{
    if (m_current)
        return *m_current;
    return WhisperDecoderSetting { m_mostThreads, WhisperProcessRunner::kDecoderSpinCount };
}

void WhisperDecoderTuning::noteDecode(const WhisperDecoderSetting& setting, double audioSeconds, double decodeSeconds)
{
    if (audioSeconds <= 0 || decodeSeconds <= 0)
        return;
    const double speed = audioSeconds / decodeSeconds;
    auto known = std::find_if(
        m_speeds.begin(), m_speeds.end(), [&](const Speed& entry) { return entry.setting == setting; });
    if (known == m_speeds.end()) {
        m_speeds.push_back({ setting, speed });
        m_lastSlowed = false;
        return;
    }
    m_lastSlowed = speed < known->best * kSlowedShare;
    known->best = std::max(known->best, speed);
}

} // namespace velmora
