#include "VelmoraTrovik/adapters/audio/PulseAudioSystemAudio.h"

#include "VelmoraPlatform/audio/PulseAudioServer.h"

#include <mutex>

namespace velmora::PulseAudioSystemAudio {

namespace {

constexpr int kNoSuchOutput = 5; // PA_ERR_NOENTITY

struct LiveState {
    std::mutex lock;
    std::optional<PulseAudioServer::Output> output;
    SystemAudioTapOperations::IOBlock io;
    std::function<void()> readFailed;
};

} // namespace

SystemAudioTapOperations tap(std::shared_ptr<PulseAudioServer> server)
{
    auto state = std::make_shared<LiveState>();
    SystemAudioTapOperations ops;
    ops.createTap = [server] { return server->connect(); };
    ops.destroyTap = [server] { server->disconnect(); };
    ops.defaultOutputDevice = [server] { return server->defaultOutputName(); };
    ops.createAggregate = [server, state](const QString& device) {
        const auto output = server->output(device);
        if (!output)
            return kNoSuchOutput;
        {
            std::lock_guard lock(state->lock);
            state->output = output;
        }
        return server->openRecording(*output);
    };
    ops.destroyAggregate = [server, state] {
        server->closeRecording();
        std::lock_guard lock(state->lock);
        state->output.reset();
    };
    ops.streamFormat = [server]() -> std::optional<SystemAudioStreamDescription> {
        const auto format = server->recordingFormat();
        if (!format)
            return std::nullopt;
        SystemAudioStreamDescription description;
        description.sampleRate = format->sampleRate;
        description.isLinearPCM = true;
        description.isFloat = true;
        description.isBigEndian = false;
        description.isNonInterleaved = false;
        description.channelsPerFrame = format->channels;
        description.bitsPerChannel = 32;
        description.bytesPerFrame = format->channels * quint32(sizeof(float));
        return description;
    };
    ops.nominalSampleRate = [state]() -> std::optional<double> {
        std::lock_guard lock(state->lock);
        if (!state->output)
            return std::nullopt;
        return state->output->sampleRate;
    };
    ops.createIOProc = [state](SystemAudioTapOperations::IOBlock io, std::function<void()> readFailed) {
        std::lock_guard lock(state->lock);
        state->io = std::move(io);
        state->readFailed = std::move(readFailed);
        return 0;
    };
    ops.destroyIOProc = [state] {
        std::lock_guard lock(state->lock);
        state->io = nullptr;
        state->readFailed = nullptr;
    };
    ops.startIO = [server, state] {
        SystemAudioTapOperations::IOBlock io;
        std::function<void()> readFailed;
        quint32 channels = 0;
        {
            std::lock_guard lock(state->lock);
            io = state->io;
            readFailed = state->readFailed;
            channels = state->output ? state->output->channels : 0;
        }
        auto read = [io, channels](const float* samples, quint32 frames, quint64 hostTime, quint64 now) {
            const SystemAudioBufferView view { channels, samples,
                quint32(frames * channels * sizeof(float)) };
            if (io)
                io(std::span<const SystemAudioBufferView>(&view, 1), hostTime, now);
        };
        auto failed = [readFailed] {
            if (readFailed)
                readFailed();
        };
        return server->startRecording(std::move(read), std::move(failed));
    };
    ops.stopIO = [server] { server->closeRecording(); };
    return ops;
}

DefaultOutputOperations defaultOutput(std::shared_ptr<PulseAudioServer> server)
{
    DefaultOutputOperations ops;
    ops.read = [server]() -> std::optional<QString> {
        if (server->connect() != 0)
            return std::nullopt;
        return server->defaultOutputName();
    };
    ops.observe = [server](std::function<void(std::optional<QString>)> changed) {
        return server->connect() == 0 && server->observeDefaultOutput(std::move(changed));
    };
    ops.stopObserving = [server] { server->disconnect(); };
    return ops;
}

LongSessionMeetingCapture::Environment meetingCaptureEnvironment(Clock& clock)
{
    return LongSessionMeetingCapture::Environment { tap(std::make_shared<PulseAudioServer>(clock)),
        defaultOutput(std::make_shared<PulseAudioServer>(clock)) };
}

bool hasDefaultOutputMonitor(Clock& clock)
{
    PulseAudioServer server(clock);
    if (server.connect() != 0)
        return false;
    const std::optional<QString> name = server.defaultOutputName();
    const std::optional<PulseAudioServer::Output> output = name ? server.output(*name) : std::nullopt;
    server.disconnect();
    return output && !output->monitorSource.isEmpty();
}

} // namespace velmora::PulseAudioSystemAudio
