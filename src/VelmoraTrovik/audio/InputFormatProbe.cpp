/*
 * Turns the default input into a snapshot; without a device the snapshot keeps its defaults and is
 * not startable.
 */
#include "VelmoraTrovik/audio/InputFormatProbe.h"

#include "VelmoraPlatform/audio/AudioInputDevices.h"

namespace velmora::InputFormatProbe {

InputFormatSnapshot readLive()
{
    const auto device = AudioInputDevices::defaultInput();
    if (!device)
        return {};
    InputFormatSnapshot snapshot;
    snapshot.isPresent = true;
    // An empty id leaves deviceUID unset, which the monitor's fingerprint writes as "-".
    if (!device->id.isEmpty())
        snapshot.deviceUID = device->id;
    snapshot.sampleRate = device->sampleRate;
    snapshot.channelCount = device->channelCount;
    snapshot.isReadable = device->sampleRate > 0 && device->channelCount > 0;
    return snapshot;
}

} // namespace velmora::InputFormatProbe
