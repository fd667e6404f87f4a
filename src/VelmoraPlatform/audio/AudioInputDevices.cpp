/*
 * Picks a real microphone from Qt's list of audio inputs, passing over monitor sources, and
 * watches that list. defaultInput() describes the device that defaultInputDevice() picks, so both
 * follow one rule of choice.
 */
#include "VelmoraPlatform/audio/AudioInputDevices.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QObject>

namespace velmora {

bool AudioInputDevices::isMonitorSource(const QAudioDevice& device)
{
    // PulseAudio and PipeWire name an output's monitor "<sink>.monitor".
    return device.id().endsWith(".monitor") || device.description().startsWith(QLatin1String("Monitor of "));
}

std::optional<QAudioDevice> AudioInputDevices::defaultInputDevice()
{
    const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
    if (!preferred.isNull() && !isMonitorSource(preferred))
        return preferred;
    // Reached when the default is missing or a monitor; the first real input in Qt's order wins.
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        if (!device.isNull() && !isMonitorSource(device))
            return device;
    return std::nullopt;
}

std::optional<AudioInputDeviceInfo> AudioInputDevices::defaultInput()
{
    const auto device = defaultInputDevice();
    if (!device)
        return std::nullopt;
    const QAudioFormat format = device->preferredFormat();
    return AudioInputDeviceInfo{QString::fromUtf8(device->id()), double(std::max(format.sampleRate(), 0)),
                                quint32(std::max(format.channelCount(), 0))};
}

std::unique_ptr<QObject> AudioInputDevices::observeChanges(std::function<void()> onChange)
{
    auto devices = std::make_unique<QMediaDevices>();
    // The QMediaDevices is both sender and context, so destroying the returned handle also ends
    // the callbacks and frees `onChange`.
    QObject::connect(devices.get(), &QMediaDevices::audioInputsChanged, devices.get(),
                     [fn = std::move(onChange)] { fn(); });
    return devices;
}

} // namespace velmora
