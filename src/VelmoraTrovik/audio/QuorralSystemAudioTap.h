#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraTrovik/audio/SystemAudioInputStreamLayout.h"
#include "VelmoraTrovik/audio/SystemAudioRateSelector.h"
#include "VelmoraTrovik/audio/SystemAudioTapOperations.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace velmora {

class SerialExecutor;

// A failure to start the computer-audio capture: the server's status (or a
// fixed negative code) and the fixed message of the failing step.
struct SystemAudioTapError {
    int code = 0;
    QString message;

    bool operator==(const SystemAudioTapError&) const = default;
};

QString errorDomain(const SystemAudioTapError& error);
int errorCode(const SystemAudioTapError& error);
QString errorMessage(const SystemAudioTapError& error, AppLanguage language);

// Captures what the computer plays and hands each read on as a mono float
// buffer with its host time (nanoseconds of the monotonic clock).
//
// start() and stop() run on the owner's thread (the meeting capture's
// control queue) and are synchronous. The outputs' onAudio and onReadError
// are called directly on the server's capture thread; the buffer handed to
// onAudio is reused by the next read, so the receiver copies what it keeps.
// Format refreshes run on "Velmora.SystemAudio.listener".
class QuorralSystemAudioTap {
public:
    // Where the captured audio goes; either may be empty.
    struct Outputs {
        std::function<void(const AudioPcmBuffer&, quint64 hostTime)> onAudio;
        std::function<void()> onReadError;
    };

    static inline const QString kErrorDomain = QStringLiteral("Velmora.SystemAudio");
    static constexpr quint32 kBufferFrames = 16384;

    // What the read callback works on; replaced whole when the format changes.
    struct CaptureState {
        SystemAudioInputStreamLayout layout;
        AudioPcmBuffer nominalBuffer;
        std::optional<AudioPcmBuffer> streamBuffer;
        SystemAudioRateSelector rateSelector;

        // None when the nominal rate is unusable or a buffer cannot be made.
        static std::optional<CaptureState> make(
            const SystemAudioInputStreamLayout& layout, double nominalSampleRate);
    };

    QuorralSystemAudioTap(SystemAudioTapOperations operations, Outputs outputs);
    ~QuorralSystemAudioTap();

    QuorralSystemAudioTap(const QuorralSystemAudioTap&) = delete;
    QuorralSystemAudioTap& operator=(const QuorralSystemAudioTap&) = delete;

    // Stops any earlier capture, then connects, finds the default output,
    // opens its capture, reads its format, watches it and starts reading.
    // On failure everything built so far is torn down.
    Result<void> start();
    // Safe at any time and repeatedly; no callback runs after it returns.
    void stop();

    // The read callback's work, exposed for the capture thread's binding.
    void handleIO(std::span<const SystemAudioBufferView> buffers, quint64 inputHostTime, quint64 nowHostTime);
    // Whether a capture state is in place (for tests of the format watch).
    bool hasCaptureState() const;

private:
    std::unexpected<Error> fail(int code, const QString& message);
    std::optional<CaptureState> buildCaptureState();
    void refreshCaptureState(quint64 expectedGeneration);

    SystemAudioTapOperations m_ops;
    const Outputs m_outputs;
    bool m_tapCreated = false;
    bool m_aggregateCreated = false;
    std::optional<QString> m_outputDevice;
    bool m_ioProcCreated = false;
    bool m_ioStarted = false;
    bool m_formatObserved = false;
    mutable std::mutex m_stateLock;
    quint64 m_activeGeneration = 0;
    std::shared_ptr<CaptureState> m_captureState;
    std::unique_ptr<SerialExecutor> m_listenerQueue;
};

} // namespace velmora
