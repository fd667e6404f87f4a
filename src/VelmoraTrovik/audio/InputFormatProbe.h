#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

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

// What the capture asks of the sound server about its inputs.
struct AudioInputDeviceOperations {
    // The default microphone now; main thread.
    std::function<InputFormatSnapshot()> readDefaultInput;
    // Calls the function on every change of the inputs; answers a handle
    // that ends the observation when dropped.
    std::function<std::unique_ptr<QObject>(std::function<void()>)> observeChanges;
};

} // namespace velmora
