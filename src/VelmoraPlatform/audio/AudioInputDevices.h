#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAudioDevice;
class QObject;

namespace velmora {

// What the desktop's sound server says about the default microphone. Monitor
// sources (the "what you hear" side of an output) never count as one.
struct AudioInputDeviceInfo {
    QString id;
    double sampleRate = 0;
    quint32 channelCount = 0;

    bool operator==(const AudioInputDeviceInfo&) const = default;
};

class AudioInputDevices {
public:
    // The default input when it is a real source, else the first real
    // source; none when there is no microphone. Main thread.
    static std::optional<AudioInputDeviceInfo> defaultInput();
    static bool isMonitorSource(const QAudioDevice& device);
    static std::optional<QAudioDevice> defaultInputDevice();

    // Calls `onChange` on the main thread whenever the list of inputs or the
    // default input changes, until the returned handle is dropped.
    static std::unique_ptr<QObject> observeChanges(std::function<void()> onChange);
};

} // namespace velmora
