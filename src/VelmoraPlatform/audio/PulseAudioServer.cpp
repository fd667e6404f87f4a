/*
 * Records what an output plays, through libpulse's threaded main loop, and reports changes of the
 * default output. Public calls take the loop's lock, start an operation and sleep until a callback
 * on the loop's thread signals them; audio and change events reach the given blocks on that same
 * thread. A recording goes through connect(), openRecording() and startRecording() in that order,
 * and output() supplies the monitor source to record. Because the calls lock and wait for the
 * loop's thread, the blocks must not call back into them.
 */
#include "VelmoraPlatform/audio/PulseAudioServer.h"

#include <pulse/pulseaudio.h>

#include <QByteArray>

#include <chrono>
#include <cstring>
#include <vector>

namespace velmora {

namespace {

// Holds the loop's lock for a scope, which keeps callbacks from running meanwhile. Callbacks
// already run under this lock and must not take it through this class. pa_threaded_mainloop_wait()
// gives it up while it sleeps.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

quint64 nanoseconds(Clock::TimePoint time)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    // A time before the clock's epoch becomes 0; cast to unsigned it would turn into a huge value.
    return ns > 0 ? quint64(ns) : 0;
}

} // namespace

// The connection's state together with the callbacks that work on it. Its address is handed to
// libpulse as user data, so it must not move while a callback is set.
struct PulseAudioServer::Impl {
    explicit Impl(Clock& clock) : clock(clock) { }

    Clock& clock;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    QByteArray monitorSource;
    Output recording;

    // Touched on the main loop's thread only (or under its lock).
    ReadBlock read;
    ReadFailed failed;
    DefaultOutputChanged defaultChanged;
    std::optional<Clock::TimePoint> anchor;
    // Frames since the anchor, holes included; divided by the rate it gives the time of the next
    // frame.
    qint64 framesCounted = 0;
    std::vector<float> carry; // a partial frame left by the previous read
    // Kept between reads so that its room is reused.
    std::vector<float> piece;

    static void signal(void* self) { pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0); }

    bool contextReady() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }

    int contextError() const
    {
        const int error = context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED;
        // Never 0, since callers return this where 0 means success.
        return error != 0 ? error : PA_ERR_UNKNOWN;
    }

    // Waits (lock held) until the operation ends or the connection breaks.
    bool await(pa_operation* operation)
    {
        // libpulse gives no operation when the request could not even be sent.
        if (!operation)
            return false;
        // Signals do not say whom they are for, so the state is checked again after each wake. The
        // connection is checked too, because an operation may never finish once it breaks; the
        // context's state callback provides that wake.
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && contextReady())
            pa_threaded_mainloop_wait(loop);
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return done;
    }

    // The answer an introspection callback fills in before it wakes the waiter.
    template <class T> struct QueryReply {
        Impl* impl;
        std::optional<T> value;
    };

    // Starts one introspection query under the loop lock (`start` gets the
    // reply to hand to libpulse) and waits for its answer; none when the
    // server is gone or the query fails.
    template <class T, class Start> std::optional<T> query(Start start)
    {
        if (!loop)
            return std::nullopt;
        LoopLock lock(loop);
        if (!contextReady())
            return std::nullopt;
        // Lives on this stack frame and is written by the callback, which the wait in await()
        // makes possible. A finished operation whose callback set no value also gives none.
        QueryReply<T> reply { this, std::nullopt };
        if (!await(start(&reply)))
            return std::nullopt;
        return reply.value;
    }

    // Takes everything down from the inside out: stream, context, then loop. Callbacks are removed
    // before the disconnect so that it triggers none of them. Without a loop there is nothing to
    // do, so repeated calls do no harm.
    void tearDown()
    {
        if (!loop)
            return;
        {
            LoopLock lock(loop);
            dropStream();
            if (context) {
                pa_context_set_state_callback(context, nullptr, nullptr);
                pa_context_set_subscribe_callback(context, nullptr, nullptr);
                pa_context_disconnect(context);
                pa_context_unref(context);
                context = nullptr;
            }
            defaultChanged = nullptr;
        }
        // The lock's scope has to end first: stopping waits for the loop's thread, which could not
        // finish while this thread held the lock.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    // Needs the loop lock held. Besides the stream it lets go of the blocks, with whatever they
    // captured, and resets the timing, so no count or partial frame reaches the next recording.
    void dropStream()
    {
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_overflow_callback(stream, nullptr, nullptr);
            // A stream that was opened but never started has no connection to end.
            if (pa_stream_get_state(stream) != PA_STREAM_UNCONNECTED)
                pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        read = nullptr;
        failed = nullptr;
        anchor.reset();
        framesCounted = 0;
        carry.clear();
    }

    // ---- main loop thread ----

    static void onRead(pa_stream* s, size_t, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        // Several fragments may be waiting, so it reads until none is left.
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0) {
                if (impl->failed)
                    impl->failed();
                return;
            }
            // Nothing was peeked, so there is nothing to drop.
            if (bytes == 0)
                return;
            // Bytes without data mark a hole in the recording. It is counted so that later times
            // stay right, and it still has to be dropped like real data.
            if (data)
                impl->deliver(static_cast<const float*>(data), bytes / sizeof(float));
            else
                impl->skipHole(bytes / sizeof(float));
            // Only now, because the data belongs to the stream and is valid until the drop.
            pa_stream_drop(s);
        }
    }

    static void onOverflow(pa_stream*, void* self)
    {
        // The server dropped audio we did not read in time: the frame count
        // no longer matches the clock, so the owner hears of it.
        auto* impl = static_cast<Impl*>(self);
        if (impl->failed)
            impl->failed();
    }

    void skipHole(size_t samples)
    {
        const quint32 channels = std::max<quint32>(recording.channels, 1);
        // A frame split between the carry and the hole counts as missing: in stereo, 1 carried
        // sample and 959 missing ones make 480 frames, moving later times on by 10 ms at 48000 Hz.
        framesCounted += qint64((carry.size() + samples) / channels);
        carry.clear();
    }

    // Cuts one read into pieces of whole frames, at most kMaxPieceFrames each, and passes each on
    // with its capture time and the time of the read. Samples short of a frame wait in `carry`.
    void deliver(const float* samples, size_t count)
    {
        const quint32 channels = std::max<quint32>(recording.channels, 1);
        const Clock::TimePoint now = clock.monotonicNow();
        if (!anchor) {
            // The first frame of this read was captured at least its
            // duration ago.
            const double seconds = double(count / channels) / recording.sampleRate;
            // A first read of 480 frames at 48000 Hz puts the anchor 10 ms before now.
            anchor
                = now - std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
        }
        size_t offset = 0;
        // Five stereo samples that fit one piece give 2 frames and carry 1 sample. The next round
        // takes up that sample, finds no whole frame, puts it back into `carry` and ends at the
        // check for 0 frames.
        while (offset < count || !carry.empty()) {
            piece.assign(carry.begin(), carry.end());
            carry.clear();
            // The carry holds less than a frame, so it counts against the piece's limit.
            const size_t room = size_t(kMaxPieceFrames) * channels - piece.size();
            const size_t take = std::min(room, count - offset);
            piece.insert(piece.end(), samples + offset, samples + offset + take);
            offset += take;
            const size_t whole = piece.size() - piece.size() % channels;
            if (whole < piece.size())
                carry.assign(piece.begin() + qsizetype(whole), piece.end());
            const quint32 frames = quint32(whole / channels);
            if (frames == 0)
                break;
            // Taken from the count before this piece is added, so it is the time of the piece's
            // first frame and does not depend on when the read arrived.
            const auto at = *anchor
                + std::chrono::duration_cast<Clock::Duration>(
                    std::chrono::duration<double>(double(framesCounted) / recording.sampleRate));
            framesCounted += frames;
            if (read)
                read(piece.data(), frames, nanoseconds(at), nanoseconds(now));
        }
    }

    static void onSubscription(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* self)
    {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Server events cover a new default; an output that appears or goes may also alter it.
        // Mere changes to an output, such as its volume, are ignored.
        const bool relevant = facility == PA_SUBSCRIPTION_EVENT_SERVER
            || (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE);
        if (!relevant)
            return;
        // Reading the default again must not block this thread: ask and
        // answer from the reply.
        if (pa_operation* op = pa_context_get_server_info(c, &Impl::onServerInfoForChange, self))
            pa_operation_unref(op);
    }

    // Does not compare with the last name, so the same one may be reported more than once. A
    // missing or empty name is reported as none.
    static void onServerInfoForChange(pa_context*, const pa_server_info* info, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        // The observer may have been removed between the question and this answer.
        if (!impl->defaultChanged)
            return;
        std::optional<QString> name;
        if (info && info->default_sink_name && *info->default_sink_name)
            name = QString::fromUtf8(info->default_sink_name);
        impl->defaultChanged(name);
    }
};

PulseAudioServer::PulseAudioServer(Clock& clock) : m_impl(std::make_unique<Impl>(clock)) { }

PulseAudioServer::~PulseAudioServer()
{
    disconnect();
}

// Returns 0 or a PulseAudio error code. A live connection is kept as it is; a broken one is torn
// down first, which also ends its recording and its observer, so both have to be set up again.
int PulseAudioServer::connect()
{
    Impl& d = *m_impl;
    if (d.loop) {
        LoopLock lock(d.loop);
        if (d.contextReady())
            return 0;
    }
    d.tearDown();
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop)
        return PA_ERR_INTERNAL;
    if (pa_threaded_mainloop_start(d.loop) < 0) {
        pa_threaded_mainloop_free(d.loop);
        d.loop = nullptr;
        return PA_ERR_INTERNAL;
    }
    int status = 0;
    {
        LoopLock lock(d.loop);
        d.context = pa_context_new(pa_threaded_mainloop_get_api(d.loop), "Velmora");
        if (!d.context) {
            status = PA_ERR_INTERNAL;
        } else {
            pa_context_set_state_callback(
                d.context, [](pa_context*, void* self) { Impl::signal(self); }, &d);
            // PA_CONTEXT_NOAUTOSPAWN makes this fail when no server runs instead of starting one.
            if (pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                status = d.contextError();
            } else {
                // The state is read under the lock before each wait, so a change that has already
                // happened is not slept through.
                for (;;) {
                    const pa_context_state_t state = pa_context_get_state(d.context);
                    if (state == PA_CONTEXT_READY)
                        break;
                    if (!PA_CONTEXT_IS_GOOD(state)) {
                        status = d.contextError();
                        break;
                    }
                    pa_threaded_mainloop_wait(d.loop);
                }
            }
        }
    }
    // Runs after the lock's scope because it stops the loop. The status was taken earlier, while
    // the context still existed.
    if (status != 0)
        d.tearDown();
    return status;
}

void PulseAudioServer::disconnect()
{
    m_impl->tearDown();
}

std::optional<QString> PulseAudioServer::defaultOutputName()
{
    Impl& d = *m_impl;
    return d.query<QString>([&d](Impl::QueryReply<QString>* reply) {
        return pa_context_get_server_info(
            d.context,
            [](pa_context*, const pa_server_info* info, void* r) {
                auto* reply = static_cast<Impl::QueryReply<QString>*>(r);
                if (info && info->default_sink_name && *info->default_sink_name)
                    reply->value = QString::fromUtf8(info->default_sink_name);
                Impl::signal(reply->impl);
            },
            reply);
    });
}

std::optional<PulseAudioServer::Output> PulseAudioServer::output(const QString& name)
{
    Impl& d = *m_impl;
    const QByteArray sink = name.toUtf8();
    return d.query<Output>([&d, &sink](Impl::QueryReply<Output>* reply) {
        return pa_context_get_sink_info_by_name(
            d.context, sink.constData(),
            [](pa_context*, const pa_sink_info* info, int eol, void* r) {
                auto* reply = static_cast<Impl::QueryReply<Output>*>(r);
                // libpulse calls this once with the sink and once more with eol set to mark the
                // end, or with a negative eol on failure. Only the first kind fills the reply, so
                // an unknown name gives none.
                if (eol == 0 && info && info->monitor_source_name) {
                    reply->value
                        = Output { QString::fromUtf8(info->name), QString::fromUtf8(info->monitor_source_name),
                              double(info->sample_spec.rate), quint32(info->sample_spec.channels) };
                }
                Impl::signal(reply->impl);
            },
            reply);
    });
}

// Creates the stream without connecting it, so recordingFormat() can be asked before
// startRecording(). Returns 0 or an error code.
int PulseAudioServer::openRecording(const Output& output)
{
    Impl& d = *m_impl;
    if (!d.loop)
        return PA_ERR_BADSTATE;
    LoopLock lock(d.loop);
    if (!d.contextReady())
        return d.contextError();
    // An earlier recording ends here even when the new output is then refused.
    d.dropStream();
    // Written as a negated range so that a NaN rate, which fails every comparison, is refused too.
    if (!(output.sampleRate >= 1 && output.sampleRate <= PA_RATE_MAX) || output.channels < 1
        || output.channels > PA_CHANNELS_MAX)
        return PA_ERR_INVALID;
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = quint32(output.sampleRate);
    spec.channels = quint8(output.channels);
    d.stream = pa_stream_new(d.context, "Velmora System Audio", &spec, nullptr);
    if (!d.stream)
        return d.contextError();
    d.monitorSource = output.monitorSource.toUtf8();
    // Keeps the rate as the stream has it, without a fraction, because capture times are computed
    // from it.
    d.recording = Output { output.name, output.monitorSource, double(spec.rate), quint32(spec.channels) };
    return 0;
}

std::optional<PulseAudioServer::Output> PulseAudioServer::recordingFormat() const
{
    const Impl& d = *m_impl;
    if (!d.loop)
        return std::nullopt;
    LoopLock lock(d.loop);
    if (!d.stream)
        return std::nullopt;
    const pa_sample_spec* spec = pa_stream_get_sample_spec(d.stream);
    if (!spec || spec->format != PA_SAMPLE_FLOAT32NE)
        return std::nullopt;
    return Output { d.recording.name, d.recording.monitorSource, double(spec->rate),
        quint32(spec->channels) };
}

int PulseAudioServer::startRecording(ReadBlock read, ReadFailed failed)
{
    Impl& d = *m_impl;
    if (!d.loop)
        return PA_ERR_BADSTATE;
    LoopLock lock(d.loop);
    // Each opened stream can be started once; another start needs openRecording() first.
    if (!d.stream || pa_stream_get_state(d.stream) != PA_STREAM_UNCONNECTED)
        return PA_ERR_BADSTATE;
    d.read = std::move(read);
    d.failed = std::move(failed);
    d.anchor.reset();
    d.framesCounted = 0;
    d.carry.clear();
    pa_stream_set_state_callback(
        d.stream, [](pa_stream*, void* self) { Impl::signal(self); }, &d);
    pa_stream_set_read_callback(d.stream, &Impl::onRead, &d);
    pa_stream_set_overflow_callback(d.stream, &Impl::onOverflow, &d);
    // Small fragments keep the delivery steady; the server sizes the rest.
    pa_buffer_attr attr;
    // All bits set is libpulse's mark for a field left to the server.
    std::memset(&attr, 0xff, sizeof(attr));
    // About 20 ms, rounded down to whole frames before multiplying: 48000 Hz stereo gives 960 * 2
    // * 4 = 7680 bytes.
    attr.fragsize = quint32(d.recording.sampleRate * 0.02) * d.recording.channels * quint32(sizeof(float));
    // The first flag lets the server fit the source's latency to the fragment size; the second
    // keeps the stream on this monitor instead of being moved to another source.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(d.stream, d.monitorSource.constData(), &attr, flags) < 0)
        return d.contextError();
    // Waiting gives up the lock, so `read` may be called before this returns. After a failure the
    // stream stays in place until closeRecording() or openRecording() drops it.
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(d.stream);
        if (state == PA_STREAM_READY)
            return 0;
        if (!PA_STREAM_IS_GOOD(state) || !d.contextReady())
            return d.contextError();
        pa_threaded_mainloop_wait(d.loop);
    }
}

void PulseAudioServer::closeRecording()
{
    Impl& d = *m_impl;
    if (!d.loop)
        return;
    LoopLock lock(d.loop);
    // Callbacks run under the same lock, so neither block is called once this returns.
    d.dropStream();
}

bool PulseAudioServer::observeDefaultOutput(DefaultOutputChanged changed)
{
    Impl& d = *m_impl;
    if (!d.loop)
        return false;
    LoopLock lock(d.loop);
    if (!d.contextReady())
        return false;
    // Set before subscribing, so the first event already finds its observer.
    d.defaultChanged = std::move(changed);
    pa_context_set_subscribe_callback(d.context, &Impl::onSubscription, &d);
    struct Reply {
        Impl* impl;
        bool ok = false;
    } reply { &d };
    auto* op = pa_context_subscribe(
        d.context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
        [](pa_context*, int success, void* r) {
            auto* reply = static_cast<Reply*>(r);
            reply->ok = success != 0;
            Impl::signal(reply->impl);
        },
        &reply);
    // The operation can finish although the server refused, so `ok` counts as well. Either failure
    // takes the observer back out.
    if (!d.await(op) || !reply.ok) {
        pa_context_set_subscribe_callback(d.context, nullptr, nullptr);
        d.defaultChanged = nullptr;
        return false;
    }
    return true;
}

void PulseAudioServer::stopObservingDefaultOutput()
{
    Impl& d = *m_impl;
    if (!d.loop)
        return;
    LoopLock lock(d.loop);
    if (d.context)
        pa_context_set_subscribe_callback(d.context, nullptr, nullptr);
    // An answer still on its way finds no observer in onServerInfoForChange() and is dropped.
    d.defaultChanged = nullptr;
}

} // namespace velmora
