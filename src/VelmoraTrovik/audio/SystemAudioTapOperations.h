#pragma once

#include "VelmoraTrovik/audio/SystemAudioInputStreamLayout.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace velmora {

// Every sound-server call the computer-audio tap makes, in the order it
// makes them, so that its logic runs against fakes in tests. Calls that can
// fail answer 0 or the server's status. Host times are nanoseconds of the
// monotonic clock; 0 means unknown.
struct SystemAudioTapOperations {
    using IOBlock = std::function<void(
        std::span<const SystemAudioBufferView> buffers, quint64 inputHostTime, quint64 nowHostTime)>;

    // The connection that carries the capture.
    std::function<int()> createTap;
    std::function<void()> destroyTap;
    // The name of the current default output; none when there is none.
    std::function<std::optional<QString>()> defaultOutputDevice;
    // A capture of what that output plays (not yet running).
    std::function<int(const QString& device)> createAggregate;
    std::function<void()> destroyAggregate;
    // The captured stream's format and the output's own rate; none when
    // they cannot be read.
    std::function<std::optional<SystemAudioStreamDescription>()> streamFormat;
    std::function<std::optional<double>()> nominalSampleRate;
    // Optional: calls `changed` whenever the capture's format may have
    // changed; false when that cannot be watched. No call after
    // stopObservingFormat() returns.
    std::function<bool(std::function<void()> changed)> observeFormat;
    std::function<void()> stopObservingFormat;
    // Where each read goes (on the server's capture thread), and where reads
    // that lost audio are reported.
    std::function<int(IOBlock io, std::function<void()> readFailed)> createIOProc;
    std::function<void()> destroyIOProc;
    std::function<int()> startIO;
    // No IOBlock call after it returns.
    std::function<void()> stopIO;
};

} // namespace velmora
