#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The default microphone as the sound server reports it.
struct InputFormatSnapshot {
    std::optional<QString> deviceUID;
    double sampleRate = 0;
    quint32 channelCount = 0;
    bool isReadable = false; // rate and channel layout were both read
    bool isPresent = false; // a default input exists

    bool operator==(const InputFormatSnapshot&) const = default;

    bool isStartable() const { return isPresent && isReadable && sampleRate > 0 && channelCount > 0; }
};

namespace InputFormatProbe {

// Main thread.
InputFormatSnapshot readLive();

} // namespace InputFormatProbe

} // namespace velmora
