#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace velmora {

// What a long session records: the microphone alone, or the microphone
// mixed with the computer's own audio.
enum class LongSessionAudioSource { microphone, microphoneAndSystem };

inline constexpr std::array<LongSessionAudioSource, 2> kAllLongSessionAudioSources {
    LongSessionAudioSource::microphone, LongSessionAudioSource::microphoneAndSystem
};

// Raw values "microphone", "microphoneAndSystem".
inline QString toString(LongSessionAudioSource value)
{
    switch (value) {
    case LongSessionAudioSource::microphone:
        return QStringLiteral("microphone");
    case LongSessionAudioSource::microphoneAndSystem:
        return QStringLiteral("microphoneAndSystem");
    }
    return QStringLiteral("microphone");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<LongSessionAudioSource> longSessionAudioSourceFromString(const QString& raw)
{
    for (LongSessionAudioSource value : kAllLongSessionAudioSources) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

// The choices offered when a long session is set up.
inline std::vector<LongSessionAudioSource> availableSources(bool systemAudioAvailable)
{
    std::vector<LongSessionAudioSource> sources { LongSessionAudioSource::microphone };
    if (systemAudioAvailable)
        sources.push_back(LongSessionAudioSource::microphoneAndSystem);
    return sources;
}

} // namespace velmora
