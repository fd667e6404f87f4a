/*
 * Records the default output through a set of injected operations and passes on mono float buffers
 * with a host time. start() builds the chain of tap, aggregate, capture state, callback and I/O,
 * setting a flag after each system step so that stop() can undo exactly what was reached. The
 * capture state holds the layout, the buffers and the rate selection; handleIO() takes it under
 * m_stateLock, and a format change replaces it as a whole. A generation number, raised by each
 * start and stop, keeps a late refresh from touching a newer or stopped capture.
 */
#include "VelmoraTrovik/audio/QuorralSystemAudioTap.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/log/Trovlog.h"

#include <cmath>

namespace velmora {

namespace {

bool usableRate(double rate)
{
    return std::isfinite(rate) && rate > 0;
}

// "无法连接声音服务（-1）": the fixed opening, the status in decimal and
// the closing full-width parenthesis.
QString withStatus(const char* opening, int status)
{
    return QString::fromUtf8(opening) + QString::number(status) + QString::fromUtf8("）");
}

} // namespace

QString errorDomain(const SystemAudioTapError&)
{
    return QuorralSystemAudioTap::kErrorDomain;
}

// Either the status of the operation that failed or one of the tap's own codes: -1 without a
// default output device, -3 when the format cannot be read.
int errorCode(const SystemAudioTapError& error)
{
    return error.code;
}

// The text was fixed when the error was made, so the language has no effect here.
QString errorMessage(const SystemAudioTapError& error, AppLanguage)
{
    return error.message;
}

std::optional<QuorralSystemAudioTap::CaptureState> QuorralSystemAudioTap::CaptureState::make(
    const SystemAudioInputStreamLayout& layout, double nominalSampleRate)
{
    if (!usableRate(nominalSampleRate))
        return std::nullopt;
    auto nominal = AudioPcmBuffer::make(AudioFormat::float32(nominalSampleRate, 1, false), kBufferFrames);
    if (!nominal)
        return std::nullopt;
    CaptureState state { layout, std::move(*nominal), std::nullopt, {} };
    state.rateSelector.nominalSampleRate = nominalSampleRate;
    const double stream = layout.streamSampleRate;
    if (usableRate(stream)) {
        // A second buffer is made only when the rates differ by more than one percent. For 48,000
        // against 44,100 the difference is about 8 percent and both are kept; for 48,000 against
        // 47,900 it is about 0.2 percent and the nominal rate stands alone.
        const double difference = std::fabs(stream - nominalSampleRate);
        const bool differs
            = nominalSampleRate >= 1 ? difference / nominalSampleRate > 0.01 : difference > 0.01;
        if (differs) {
            auto buffer = AudioPcmBuffer::make(AudioFormat::float32(stream, 1, false), kBufferFrames);
            if (!buffer)
                return std::nullopt;
            state.streamBuffer = std::move(*buffer);
            state.rateSelector.streamSampleRate = stream;
        }
    }
    return state;
}

QuorralSystemAudioTap::QuorralSystemAudioTap(SystemAudioTapOperations operations, Outputs outputs)
    : m_ops(std::move(operations))
    , m_outputs(std::move(outputs))
    , m_listenerQueue(std::make_unique<SerialExecutor>(QStringLiteral("Velmora.SystemAudio.listener")))
{
}

QuorralSystemAudioTap::~QuorralSystemAudioTap()
{
    stop();
}

// Tears down the steps already completed before returning the error, so a failed start() leaves
// nothing running. The step that failed has not set its flag and is not undone.
std::unexpected<Error> QuorralSystemAudioTap::fail(int code, const QString& message)
{
    stop();
    return std::unexpected(Error(SystemAudioTapError { code, message }));
}

Result<void> QuorralSystemAudioTap::start()
{
    // Makes a repeated start() a restart: the old chain is gone before a new one is built.
    stop();

    // On this sound server a capture of the output cannot leave out our own
    // process: everything the output plays is captured.
    if (const int status = m_ops.createTap(); status != 0)
        return fail(status, withStatus("无法连接声音服务（", status));
    m_tapCreated = true;

    const std::optional<QString> device = m_ops.defaultOutputDevice();
    if (!device || device->isEmpty())
        return fail(-1, QString::fromUtf8("找不到默认输出设备"));
    m_outputDevice = device;

    if (const int status = m_ops.createAggregate(*device); status != 0)
        return fail(status, withStatus("无法录制默认输出的声音（", status));
    m_aggregateCreated = true;

    std::optional<CaptureState> built = buildCaptureState();
    if (!built)
        return fail(-3, QString::fromUtf8("无法读取系统音频格式"));
    auto state = std::make_shared<CaptureState>(std::move(*built));
    quint64 generation;
    {
        // The state is published before the callback exists, so the first I/O call already finds a
        // format. The generation is captured here for the format watch below.
        std::lock_guard lock(m_stateLock);
        generation = ++m_activeGeneration;
        m_captureState = state;
    }
    TROVLOG_INFO(Trovlog::audio,
        "Meeting system tap configured nominalRate=%f streamRate=%f ch=%ld offset=%ld",
        state->rateSelector.nominalSampleRate, state->layout.streamSampleRate, state->layout.channelCount,
        state->layout.bufferOffset);

    // A watch that cannot be set up is no error: the capture keeps its format.
    if (m_ops.observeFormat) {
        // The notification only posts; the format is read again on the listener queue, which lets
        // stop() wait for it.
        m_formatObserved = m_ops.observeFormat([this, generation] {
            m_listenerQueue->post([this, generation] { refreshCaptureState(generation); });
        });
    }

    const int procStatus
        = m_ops.createIOProc([this](std::span<const SystemAudioBufferView> buffers, quint64 input,
                                 quint64 now) { handleIO(buffers, input, now); },
            [this] {
                if (m_outputs.onReadError)
                    m_outputs.onReadError();
            });
    if (procStatus != 0)
        return fail(procStatus, withStatus("无法创建系统音频回调（", procStatus));
    m_ioProcCreated = true;

    if (const int status = m_ops.startIO(); status != 0)
        return fail(status, withStatus("无法启动系统音频采集（", status));
    m_ioStarted = true;
    return {};
}

void QuorralSystemAudioTap::stop()
{
    {
        // Dropping the state first turns I/O calls that arrive during the teardown into no-ops,
        // and the new generation makes refreshes still waiting give up.
        std::lock_guard lock(m_stateLock);
        ++m_activeGeneration;
        m_captureState.reset();
    }
    if (m_aggregateCreated) {
        // Watching ends before the wait on the listener queue, so that no new refresh is posted
        // behind it. The rest is undone in reverse order of creation: I/O, callback, aggregate and
        // finally the tap.
        if (m_formatObserved && m_ops.stopObservingFormat)
            m_ops.stopObservingFormat();
        m_formatObserved = false;
        // No format refresh may outlive the stop.
        m_listenerQueue->sync([] {});
        if (m_ioProcCreated) {
            if (m_ioStarted)
                m_ops.stopIO();
            m_ops.destroyIOProc();
            m_ioProcCreated = false;
        }
        m_ioStarted = false;
        m_ops.destroyAggregate();
        m_aggregateCreated = false;
    } else {
        m_formatObserved = false;
        m_ioProcCreated = false;
        m_ioStarted = false;
    }
    m_outputDevice.reset();
    if (m_tapCreated) {
        m_ops.destroyTap();
        m_tapCreated = false;
    }
}

std::optional<QuorralSystemAudioTap::CaptureState> QuorralSystemAudioTap::buildCaptureState()
{
    // The capture has one stream, so its samples start at the first buffer.
    const std::optional<SystemAudioStreamDescription> format = m_ops.streamFormat();
    if (!format)
        return std::nullopt;
    const std::optional<SystemAudioInputStreamLayout> layout = SystemAudioInputStreamLayout::from(*format, 0);
    if (!layout)
        return std::nullopt;
    // The device's nominal rate comes first, then the stream's own rate, and 48,000 only when
    // neither is usable.
    double nominal = 48000;
    if (const auto rate = m_ops.nominalSampleRate(); rate && usableRate(*rate))
        nominal = *rate;
    else if (layout->streamSampleRate > 0)
        nominal = layout->streamSampleRate;
    return CaptureState::make(*layout, nominal);
}

// Runs on the listener queue after a format change. If the new format cannot be read, the previous
// state stays in use. A successful refresh brings new buffers and a rate selector that starts
// over.
void QuorralSystemAudioTap::refreshCaptureState(quint64 expectedGeneration)
{
    {
        std::lock_guard lock(m_stateLock);
        if (m_activeGeneration != expectedGeneration)
            return;
    }
    std::optional<CaptureState> built = buildCaptureState();
    if (!built)
        return;
    auto state = std::make_shared<CaptureState>(std::move(*built));
    {
        // Checked a second time because stop() or start() may have run while the format was being
        // read; without it a stopped tap would get a state again.
        std::lock_guard lock(m_stateLock);
        if (m_activeGeneration != expectedGeneration)
            return;
        m_captureState = state;
    }
    TROVLOG_INFO(Trovlog::audio,
        "Meeting system tap format refreshed nominalRate=%f streamRate=%f ch=%ld offset=%ld",
        state->rateSelector.nominalSampleRate, state->layout.streamSampleRate, state->layout.channelCount,
        state->layout.bufferOffset);
}

bool QuorralSystemAudioTap::hasCaptureState() const
{
    std::lock_guard lock(m_stateLock);
    return m_captureState != nullptr;
}

// Handles one I/O callback. Empty input and a missing state are skipped silently, while input that
// cannot be measured, timed or extracted is reported through onReadError and dropped.
void QuorralSystemAudioTap::handleIO(
    std::span<const SystemAudioBufferView> buffers, quint64 inputHostTime, quint64 nowHostTime)
{
    // The shared pointer keeps this state's buffers alive if a refresh replaces it meanwhile, so
    // the lock need not be held during extraction.
    std::shared_ptr<CaptureState> state;
    {
        std::lock_guard lock(m_stateLock);
        state = m_captureState;
    }
    if (!state || buffers.empty())
        return;
    const auto readError = [this] {
        if (m_outputs.onReadError)
            m_outputs.onReadError();
    };
    const std::optional<quint32> frames = state->layout.frameCount(buffers);
    if (!frames) {
        readError();
        return;
    }
    if (*frames == 0)
        return;
    // The current time stands in when the input carries none; a zero must not get through, since
    // the mixer would take it as invalid and close.
    const quint64 hostTime = inputHostTime != 0 ? inputHostTime : nowHostTime;
    if (hostTime == 0) {
        readError();
        return;
    }
    // The selector sees the frame count and the time in seconds, and its choice decides which
    // buffer, and so which sample rate, the samples are labelled with. The samples themselves are
    // not resampled here.
    const auto choice = state->rateSelector.observe(qint64(*frames), double(hostTime) / 1e9);
    AudioPcmBuffer& target = choice == SystemAudioRateSelector::Choice::stream && state->streamBuffer
        ? *state->streamBuffer
        : state->nominalBuffer;
    // A callback larger than the preallocated buffer is reported, not split or grown.
    if (target.frameCapacity() < *frames || target.bufferCount() == 0) {
        readError();
        return;
    }
    float* out = reinterpret_cast<float*>(target.mutableData(0).data());
    if (!out || !state->layout.extractMonoFloat(buffers, qint64(*frames), out)) {
        readError();
        return;
    }
    target.setFrameLength(*frames);
    // The buffer is reused by later callbacks, so a receiver that keeps the audio must copy it
    // before returning, as the mixer's append() does.
    if (m_outputs.onAudio)
        m_outputs.onAudio(target, hostTime);
}

} // namespace velmora
