/*
 * Captures the prepared microphone on a thread of its own and hands the audio to one tap in chunks
 * of equal length. prepare() stores the device's id and format under a mutex, start() looks that
 * id up among the present inputs and has the Worker open it, and from then on readyRead drives
 * drain(). Control calls reach the Worker through onCaptureThread(), which waits until they have
 * run, so the Worker's own state needs no lock. prepare() has to succeed before start(), and a tap
 * meant to set the capture format has to be installed before it too.
 */
#include "VelmoraPlatform/audio/MicrophoneEngine.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraPlatform/audio/AudioInputDevices.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

Error engineError(MicrophoneEngineError::Kind kind, QString detail = {})
{
    return Error(MicrophoneEngineError { kind, std::move(detail) });
}

QAudioFormat toQt(const AudioFormat& f)
{
    QAudioFormat q;
    q.setSampleRate(int(f.sampleRate));
    q.setChannelCount(int(f.channelCount));
    switch (f.commonFormat) {
    case AudioCommonFormat::pcmFormatInt16:
        q.setSampleFormat(QAudioFormat::Int16);
        break;
    case AudioCommonFormat::pcmFormatInt32:
        q.setSampleFormat(QAudioFormat::Int32);
        break;
    default:
        q.setSampleFormat(QAudioFormat::Float);
        break;
    }
    return q;
}

// Sample kinds other than these three become otherFormat, and negative rates or channel counts
// become 0. The last field is always true because Qt's audio data is interleaved.
AudioFormat fromQt(const QAudioFormat& q)
{
    AudioCommonFormat kind = AudioCommonFormat::otherFormat;
    switch (q.sampleFormat()) {
    case QAudioFormat::Int16:
        kind = AudioCommonFormat::pcmFormatInt16;
        break;
    case QAudioFormat::Int32:
        kind = AudioCommonFormat::pcmFormatInt32;
        break;
    case QAudioFormat::Float:
        kind = AudioCommonFormat::pcmFormatFloat32;
        break;
    default:
        break;
    }
    return {double(std::max(q.sampleRate(), 0)), quint32(std::max(q.channelCount(), 0)), kind, true};
}

QString describeError(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        return QStringLiteral("no error");
    case QAudio::OpenError:
        return QStringLiteral("the microphone could not be opened");
    case QAudio::IOError:
        return QStringLiteral("the microphone stopped delivering audio");
    case QAudio::UnderrunError:
        return QStringLiteral("underrun");
    case QAudio::FatalError:
        return QStringLiteral("the sound server failed");
    }
    return QStringLiteral("unknown audio error");
}

} // namespace

QString errorDomain(const MicrophoneEngineError&)
{
    return MicrophoneEngine::kErrorDomain;
}

int errorCode(const MicrophoneEngineError& error)
{
    // The enumerator's number is the reported code, so renumbering Kind changes the codes callers
    // see.
    return int(error.kind);
}

QString errorMessage(const MicrophoneEngineError& error, AppLanguage)
{
    switch (error.kind) {
    case MicrophoneEngineError::Kind::noInputDevice:
        return QStringLiteral("No input device available");
    case MicrophoneEngineError::Kind::formatUnavailable:
        return QStringLiteral("Microphone format unavailable");
    case MicrophoneEngineError::Kind::captureFailed:
        return error.detail;
    }
    return error.detail;
}

// Owns the QAudioSource on the capture thread and cuts what it reads into
// tap buffers.
class MicrophoneEngine::Worker : public QObject {
public:
    explicit Worker(Clock& clock) : m_clock(clock) { }

    // The format is read only by start(), so a tap installed during capture gets its block and
    // timing from the next chunk on, but its format only at the next start.
    void setTap(std::optional<AudioFormat> format, TapBlock block, bool timed)
    {
        m_tapFormat = std::move(format);
        m_block = std::move(block);
        m_timed = timed;
    }
    void clearTap()
    {
        m_block = nullptr;
        m_tapFormat.reset();
    }

    Result<void> start(const QAudioDevice& device, const AudioFormat& deviceFormat)
    {
        stop();
        // The tap's format, when given, wins over the device's.
        AudioFormat format = m_tapFormat.value_or(deviceFormat);
        format.interleaved = true;
        if (!format.hasUsableRateAndChannels())
            return std::unexpected(engineError(MicrophoneEngineError::Kind::formatUnavailable));
        m_format = format;
        // 48000 Hz gives 960 frames. The minimum of 1 keeps the chunk size in drain() above zero;
        // with a chunk of 0 bytes its loop would never end.
        m_tapFrames = std::max<qsizetype>(1, qsizetype(std::lround(format.sampleRate * kTapBufferSeconds)));
        m_source = std::make_unique<QAudioSource>(device, toQt(format));
        // Qt asks the server for fragments of this size.
        m_source->setBufferSize(m_tapFrames * format.bytesPerFrame());
        // Started without a target, the source returns a device to read from and keeps owning it,
        // so m_io is only set to null, never deleted.
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            // The error is read before the source that holds it is destroyed.
            const QString why = describeError(m_source->error());
            m_source.reset();
            m_io = nullptr;
            return std::unexpected(engineError(MicrophoneEngineError::Kind::captureFailed, why));
        }
        m_pending.clear();
        m_framesDelivered = 0;
        m_anchor.reset();
        QObject::connect(m_io, &QIODevice::readyRead, this, [this] { drain(); });
        return {};
    }

    // Drops any audio short of a whole chunk but keeps the tap, so a later start() feeds the same
    // block. Calling it again does nothing more.
    void stop()
    {
        if (m_source) {
            m_source->stop();
            m_source.reset();
        }
        m_io = nullptr;
        m_pending.clear();
    }

private:
    void drain()
    {
        if (!m_io)
            return;
        // Reads come in any size, so bytes collect until a chunk is full: with chunks of 3840
        // bytes, a read of 5000 yields one buffer and leaves 1160 for the next call.
        m_pending += m_io->readAll();
        const qsizetype chunk = m_tapFrames * m_format.bytesPerFrame();
        while (m_pending.size() >= chunk) {
            const AudioPcmBuffer buffer = AudioPcmBuffer::fromInterleavedBytes(m_format, m_pending.left(chunk));
            m_pending.remove(0, chunk);
            // Set once per start, at the first full chunk, even for an untimed tap.
            if (!m_anchor)
                m_anchor = m_clock.monotonicNow();
            std::optional<AudioCaptureTime> time;
            if (m_timed) {
                // The count still excludes this chunk, so the time is that of its first frame: at
                // 48000 Hz in chunks of 960, the third has 1920 frames before it and lies 40 ms
                // after the anchor.
                const auto offset = std::chrono::duration_cast<Clock::Duration>(
                    std::chrono::duration<double>(double(m_framesDelivered) / m_format.sampleRate));
                time = AudioCaptureTime{*m_anchor + offset, m_framesDelivered, m_format.sampleRate};
            }
            // Counted with or without a block, so a tap installed later still gets times in step.
            m_framesDelivered += buffer.frameLength();
            if (m_block)
                m_block(buffer, time);
        }
    }

    Clock& m_clock;
    std::optional<AudioFormat> m_tapFormat;
    TapBlock m_block;
    bool m_timed = false;
    AudioFormat m_format;
    qsizetype m_tapFrames = 1;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_io = nullptr;
    QByteArray m_pending;
    qint64 m_framesDelivered = 0;
    std::optional<Clock::TimePoint> m_anchor;
};

MicrophoneEngine::MicrophoneEngine(Clock& clock)
    : m_clock(clock)
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("Velmora.Microphone"));
    m_worker = new Worker(m_clock);
    m_worker->moveToThread(m_thread.get());
    // The Worker has no other owner. Deleting it as the thread finishes destroys it on the thread
    // it lives on.
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

MicrophoneEngine::~MicrophoneEngine()
{
    // stop() waits for the capture thread's event loop, so it has to come before quit(). The
    // wait() then makes sure the thread has ended before its QThread is destroyed.
    stop();
    m_thread->quit();
    m_thread->wait();
}

// Runs `fn` on the capture thread and returns its result. The caller blocks meanwhile, which is
// why `fn` may capture locals by reference. On the capture thread itself it calls directly, since
// a blocking queued call to one's own thread would deadlock.
template <class F> auto MicrophoneEngine::onCaptureThread(F fn)
{
    using R = std::invoke_result_t<F&>;
    if (QThread::currentThread() == m_thread.get())
        return fn();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(m_worker, [&] { fn(); }, Qt::BlockingQueuedConnection);
    } else {
        // The optional spares R from needing a default constructor.
        std::optional<R> result;
        QMetaObject::invokeMethod(m_worker, [&] { result.emplace(fn()); }, Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}

Result<void> MicrophoneEngine::prepare()
{
    const auto device = AudioInputDevices::defaultInputDevice();
    std::lock_guard lock(m_mutex);
    if (!device) {
        // Forgets an earlier choice, so start() then fails with noInputDevice instead of opening
        // the old device.
        m_deviceId.reset();
        m_deviceFormat = {};
        return std::unexpected(engineError(MicrophoneEngineError::Kind::noInputDevice));
    }
    m_deviceId = device->id();
    AudioFormat format = fromQt(device->preferredFormat());
    format.commonFormat = AudioCommonFormat::pcmFormatFloat32;
    m_deviceFormat = format;
    return {};
}

AudioFormat MicrophoneEngine::resolvedInputFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceFormat;
}

Result<void> MicrophoneEngine::installTap(const std::optional<AudioFormat>& format, TapBlock block, bool timed)
{
    onCaptureThread([&] { m_worker->setTap(format, std::move(block), timed); });
    return {};
}

void MicrophoneEngine::removeTap()
{
    // drain() runs on the same thread, so once this returns the old block is not called again.
    onCaptureThread([&] { m_worker->clearTap(); });
}

Result<void> MicrophoneEngine::start()
{
    // Copied out so the mutex is not held during the blocking call below; code on the capture
    // thread that asked for the format would otherwise wait for this thread while it waits for
    // that one.
    std::optional<QByteArray> id;
    AudioFormat deviceFormat;
    {
        std::lock_guard lock(m_mutex);
        id = m_deviceId;
        deviceFormat = m_deviceFormat;
    }
    if (!id)
        return std::unexpected(engineError(MicrophoneEngineError::Kind::noInputDevice));
    QAudioDevice device;
    // The device may have gone since prepare(), in which case no id matches and `device` stays
    // null.
    for (const QAudioDevice& candidate : QMediaDevices::audioInputs())
        if (candidate.id() == *id)
            device = candidate;
    if (device.isNull())
        return std::unexpected(engineError(MicrophoneEngineError::Kind::noInputDevice));
    Result<void> started = onCaptureThread([&] { return m_worker->start(device, deviceFormat); });
    // A failed restart also clears the flag, since the Worker ends the earlier capture before
    // trying the new one.
    m_running = started.has_value();
    return started;
}

void MicrophoneEngine::stop()
{
    onCaptureThread([&] { m_worker->stop(); });
    m_running = false;
}

// Clears only the chosen device; a running capture and the tap are left alone.
void MicrophoneEngine::reset()
{
    std::lock_guard lock(m_mutex);
    m_deviceId.reset();
    m_deviceFormat = {};
}

std::unique_ptr<QObject> MicrophoneEngine::observeConfigurationChange(std::function<void()> onChange)
{
    return AudioInputDevices::observeChanges(std::move(onChange));
}

} // namespace velmora
