#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/audio/AudioCaptureTime.h"
#include "VelmoraBase/audio/AudioFormat.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QThread;

namespace velmora {

class AudioPcmBuffer;

// The default microphone through Qt Multimedia (PulseAudio or PipeWire),
// shaped as an engine with one input tap. Audio is read on the engine's own
// capture thread and handed to the tap block there in buffers of
// `kTapBufferSeconds`, asked of the sound server in fragments of that size, so
// the first audio arrives a few tens of milliseconds after start. Capture
// times come from a frame counter anchored once to the monotonic clock at the
// first buffer, never from arrival times.
//
// Control calls (prepare ... reset) come from one owner thread, never from
// the capture thread's tap block.
// What the microphone engine fails with, by kind, so a caller never reads
// the kind from the words. The messages are English in every language.
struct MicrophoneEngineError {
    enum class Kind {
        noInputDevice = 1,
        formatUnavailable = 2,
        // The sound server refused or lost the capture; `detail` says how.
        captureFailed = 3,
    };
    Kind kind = Kind::captureFailed;
    QString detail {};

    bool operator==(const MicrophoneEngineError&) const = default;
};

QString errorDomain(const MicrophoneEngineError& error);
int errorCode(const MicrophoneEngineError& error);
QString errorMessage(const MicrophoneEngineError& error, AppLanguage language);

class MicrophoneEngine {
public:
    static inline const QString kErrorDomain = QStringLiteral("Velmora.MicrophoneEngine");
    static constexpr double kTapBufferSeconds = 0.02;

    using TapBlock = std::function<void(const AudioPcmBuffer&, const std::optional<AudioCaptureTime>&)>;

    explicit MicrophoneEngine(Clock& clock);
    ~MicrophoneEngine();

    MicrophoneEngine(const MicrophoneEngine&) = delete;
    MicrophoneEngine& operator=(const MicrophoneEngine&) = delete;

    // Picks the default microphone (monitor sources excluded).
    Result<void> prepare();
    // The prepared microphone's own format as 32-bit float; rate 0 and no
    // channel when there is none.
    AudioFormat resolvedInputFormat() const;
    // Without a format the microphone's own is used. `timed` asks for
    // capture times.
    Result<void> installTap(const std::optional<AudioFormat>& format, TapBlock block, bool timed);
    void removeTap();
    Result<void> start();
    bool isRunning() const { return m_running.load(); }
    void stop();
    void reset();

    // Calls `onChange` (main thread) when the inputs or the default input
    // change; dropping the handle stops it.
    std::unique_ptr<QObject> observeConfigurationChange(std::function<void()> onChange);

private:
    class Worker;
    template <class F> auto onCaptureThread(F fn);

    Clock& m_clock;
    std::unique_ptr<QThread> m_thread;
    Worker* m_worker = nullptr; // lives on m_thread
    std::atomic<bool> m_running = false;
    mutable std::mutex m_mutex;
    std::optional<QByteArray> m_deviceId;
    AudioFormat m_deviceFormat;
};

} // namespace velmora
