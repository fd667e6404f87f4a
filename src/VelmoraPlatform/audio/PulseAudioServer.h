#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// One connection to the PulseAudio server (PipeWire's pulse server answers
// the same protocol) on its own threaded main loop. It finds the default
// output, records an output's monitor source as native-endian float32 and
// reports changes of the default output.
//
// Every public call blocks until the server has answered and may come from
// any thread except the main loop's own; the read, failure and change
// callbacks run on the main loop's thread and must only copy and hand on.
// Status codes are 0 for success, else libpulse's error number (PA_ERR_*).
class PulseAudioServer {
public:
    struct Output {
        QString name;
        QString monitorSource;
        double sampleRate = 0;
        quint32 channels = 0;

        bool operator==(const Output&) const = default;
    };

    // Interleaved float32 samples of `frames` frames; `hostTime` is the first
    // frame's place on the monotonic clock (nanoseconds since the clock's
    // epoch) counted from the frames delivered so far, `now` the time of the
    // delivery.
    using ReadBlock
        = std::function<void(const float* samples, quint32 frames, quint64 hostTime, quint64 now)>;
    // Audio was lost or could not be read.
    using ReadFailed = std::function<void()>;
    // The default output's name after a change; none when there is none.
    using DefaultOutputChanged = std::function<void(std::optional<QString>)>;

    // Reads of the monitor are handed on in pieces of at most this many frames.
    static constexpr quint32 kMaxPieceFrames = 2048;

    explicit PulseAudioServer(Clock& clock);
    ~PulseAudioServer();

    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Connects without starting a server of its own. Connecting again while
    // connected does nothing.
    int connect();
    // Ends recording and observation and closes the connection.
    void disconnect();

    std::optional<QString> defaultOutputName();
    std::optional<Output> output(const QString& name);

    // A recording stream for the output's monitor, in float32 at the
    // output's own rate and channel count; not yet started.
    int openRecording(const Output& output);
    // The rate and channels of the opened recording.
    std::optional<Output> recordingFormat() const;
    // Starts the opened recording and waits until the server runs it. The
    // stream never follows the default output elsewhere.
    int startRecording(ReadBlock read, ReadFailed failed);
    // Stops and drops the recording; no callback runs after it returns.
    void closeRecording();

    // Subscribes to server and output events; false when the server refuses.
    bool observeDefaultOutput(DefaultOutputChanged changed);
    void stopObservingDefaultOutput();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace velmora
