/*
 * Runs microphone capture: a start installs a tap on the engine, and each buffer from the tap
 * passes a generation check, then goes to the health counters, level callback, detector, sink,
 * session file and observers, in that order. The state lives in a shared core that tap callbacks
 * hold weakly, so a running callback can outlast the owner. One lock covers start and stop, and a
 * revision number tells a start or recovery that paused whether another call came in between.
 * Smaller locks guard what the capture thread shares. Recovery stops and restarts a capture that
 * delivers no live sound.
 */
#include "VelmoraTrovik/audio/AudioPipeline.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraTrovik/audio/AudioBufferSink.h"
#include "VelmoraTrovik/audio/SessionAudioFileWriter.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/safety/PathGate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

namespace velmora {

namespace {

using namespace std::chrono_literals;

// A copy of a buffer that came while there was no sink. It carries its start in captured seconds,
// so a sink that appears later still gets the right times.
struct PendingAudio {
    AudioPcmBuffer buffer;
    double startSeconds = 0;
};

struct TapAbsent { };
// Set before the install call, so that removeTap also cleans up after an install that reported a
// failure.
struct TapPossiblyInstalled {
    quint64 generation;
};
struct TapInstalled {
    quint64 generation;
};
using TapState = std::variant<TapAbsent, TapPossiblyInstalled, TapInstalled>;

// Gives 0 for an absent tap. Real generations begin at 1, because the counter is raised before it
// is used.
quint64 tapGenerationOf(const TapState& state)
{
    if (auto* p = std::get_if<TapPossiblyInstalled>(&state))
        return p->generation;
    if (auto* i = std::get_if<TapInstalled>(&state))
        return i->generation;
    return 0;
}

// Tells a start that was overtaken by another call from one that failed; only the second kind is
// worth another attempt.
bool isArmSuperseded(const Error& error)
{
    const TrovikError* trovik = error.as<TrovikError>();
    return trovik && trovik->kind == TrovikError::Kind::armSuperseded;
}

// For logs and for the detail a start failure is classified by: English.
QString describe(const Error& error)
{
    if (const TrovikError* trovik = error.as<TrovikError>())
        return trovik->description(AppLanguage::en);
    return error.message(AppLanguage::en);
}

} // namespace

// The state shared by the owner and the tap callbacks. It must be owned by a shared_ptr, since the
// tap and the observer take their references from weak_from_this. Where locks nest, the order is
// lifecycleLock, tapGateLock, healthLock, and sinkLock comes before callbacksLock; taking them the
// other way round can deadlock.
class AudioPipeline::Core : public std::enable_shared_from_this<AudioPipeline::Core> {
public:
    Core(AudioPipelineEngineOperations ops, std::shared_ptr<SessionAudioFileWriter> writer, Environment env)
        : ops(std::move(ops))
        , writer(std::move(writer))
        , env(std::move(env))
    {
        // The parameter hides the member and has been moved from, so the member is reached through
        // `this`. The default pause blocks the thread that called start.
        if (!this->env.pause)
            this->env.pause = [](Clock::Duration d) { std::this_thread::sleep_for(d); };
        if (!this->env.clock)
            qFatal("AudioPipeline: the environment lacks a clock");
    }

    AudioPipelineEngineOperations ops;
    std::shared_ptr<SessionAudioFileWriter> writer;
    Environment env;
    std::atomic<bool> ownerGone = false;

    // Callbacks: set on the owner's thread, read per buffer on the capture thread.
    mutable std::mutex callbacksLock;
    std::weak_ptr<VoiceActivityDetector> vad;
    std::function<void(const AudioPcmBuffer&)> onAudioBuffer;
    std::function<void(const AudioPcmBuffer&, const AudioCaptureTime&)> onTimedAudioBuffer;
    std::function<void(const AudioBufferSink*, std::optional<double>)> onSinkTimelineStart;
    std::function<void(float)> onInputLevel;
    std::function<void()> onConfigurationChange;
    std::function<void()> onFirstConsumableBuffer;

    // Held through start and stop, but let go during the pauses between start attempts, so that a
    // stop can come through.
    std::mutex lifecycleLock;
    bool running = false;
    // Raised by the public start and stop. Code that let go of the lifecycle lock compares it with
    // the value it read before; a difference means its work is out of date.
    quint64 lifecycleRevision = 0;
    TapState tapState = TapAbsent{};
    quint64 nextTapGeneration = 0;
    // Copied when a tap is installed, so a change during capture takes effect with the next tap.
    bool sessionFileWritingEnabled = false;
    std::unique_ptr<QObject> configChangeObserver;

    std::mutex tapGateLock;
    // The one tap whose buffers are let in. When empty, buffers from a tap are dropped.
    std::optional<quint64> acceptedTapGeneration;
    bool acceptedConsumableFrame = false;
    std::optional<quint64> fileWriterTapGeneration;
    // True while the current tap was installed without a fixed format: the first accepted buffer
    // then decides the format of the session file.
    bool fileWriterNeedsFormatResolution = false;
    bool fileWritingEnabledForCurrentTap = false;

    std::mutex sinkLock;
    SinkProvider sinkProvider;
    std::vector<PendingAudio> pendingBuffers;
    // The position on the captured timeline. It runs on across stops and restarts and goes back to
    // zero in stopSessionFile.
    double capturedAudioSeconds = 0;
    std::weak_ptr<AudioBufferSink> lastDeliveredSink;
    const AudioBufferSink* lastDeliveredSinkIdentity = nullptr;
    std::optional<double> sinkExpectedNextSeconds;
    // Once false, it stays false until another sink takes over or stopSessionFile clears the
    // timeline.
    bool sinkTimelineValid = true;
    std::optional<AudioFormat> sinkLastFormat;

    std::mutex healthLock;
    int buffersReceivedSinceStart = 0;
    float peakRMSSinceStart = 0;

    std::mutex callbacksInFlightLock;
    std::condition_variable callbacksInFlightDone;
    // Counts the tap callbacks now inside handleBuffer; a stop waits for it to reach zero.
    int callbacksInFlight = 0;

    std::atomic<bool> didNotifyFirstConsumableBuffer = false;

    // ---- lifecycle (lifecycleLock held) ----

    Result<void> lockedStart(std::unique_lock<std::mutex>& lock)
    {
        // The caller passes the lock held and gets it back held on each return. It is released
        // only around the pauses here, and the revision is compared as soon as it is taken again.
        const quint64 rev = lifecycleRevision;
        if (running || ops.isRunning()) {
            TROVLOG_ERROR(Trovlog::audio, "AudioPipeline start: clearing stale running engine before start");
            removeTap();
            stopAndResetEngine();
            lock.unlock();
            env.pause(120ms);
            lock.lock();
            if (lifecycleRevision != rev)
                return std::unexpected(Error(TrovikError::of(TrovikError::Kind::armSuperseded)));
        }
        std::optional<Error> lastError;
        for (int attempt = 1; attempt <= kStartMaxAttempts; ++attempt) {
            auto result = startAttempt(attempt);
            if (result)
                return {};
            if (isArmSuperseded(result.error()))
                return result;
            lastError = result.error();
            TROVLOG_ERROR(Trovlog::audio, "AudioPipeline start attempt %ld/%ld failed: %{public}s", attempt,
                          kStartMaxAttempts, describe(result.error()));
            // Cleans up before the pause and not just at the next attempt, so that no tap or
            // half-started engine is left while the lock is free.
            removeTap();
            stopAndResetEngine();
            if (attempt < kStartMaxAttempts) {
                // The wait doubles up to a cap: 0.55 s after attempt 1, 1.1 s after attempt 2 and
                // 2.2 s from attempt 3 on, as far as kStartMaxAttempts allows. None follows the
                // last attempt.
                const double seconds = std::min(0.55 * std::pow(2.0, attempt - 1), 2.2);
                lock.unlock();
                env.pause(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
                lock.lock();
                if (lifecycleRevision != rev)
                    return std::unexpected(Error(TrovikError::of(TrovikError::Kind::armSuperseded)));
            }
        }
        // Reading lastError relies on kStartMaxAttempts being at least 1, so that an attempt has
        // failed before this point.
        return std::unexpected(userFacing(*lastError));
    }

    Error userFacing(const Error& error) const
    {
        // A TrovikError of another kind already says what happened and passes unchanged. Session
        // failures and errors of other types are classified and get a message in the interface
        // language.
        const TrovikError* trovik = error.as<TrovikError>();
        if (trovik && trovik->kind != TrovikError::Kind::audioSessionFailed)
            return error;
        // The message shown is made from the kind, which travels with it:
        // reading the kind back from a message in another language fails.
        const StartFailureCategory category = StartFailureCategories::classify(error);
        return Error(TrovikError::audioSessionFailed(
            category, StartFailureCategories::userMessage(category, env.interfaceLanguage())));
    }

    void stopAndResetEngine()
    {
        if (ops.isRunning())
            ops.stop();
        // The reset also runs when the engine is not running, which clears one that was prepared
        // but never started.
        ops.reset();
        running = false;
    }

    Result<void> startAttempt(int attempt)
    {
        // The tap goes first, so buffers that arrive from now on are refused and cannot count for
        // the new attempt.
        removeTap();
        stopAndResetEngine();
        {
            std::lock_guard health(healthLock);
            buffersReceivedSinceStart = 0;
            peakRMSSinceStart = 0;
        }
        didNotifyFirstConsumableBuffer = false;

        if (auto prepared = ops.prepare(); !prepared)
            return prepared;
        AudioFormat format = ops.resolvedInputFormat();
        // Written as a negated comparison so that a NaN rate is caught too; `<= 0` would let it
        // pass. An unusable format gets one more chance after 80 ms, with the lifecycle lock still
        // held.
        if (!(format.sampleRate > 0) || format.channelCount == 0) {
            env.pause(80ms);
            if (auto prepared = ops.prepare(); !prepared)
                return prepared;
            format = ops.resolvedInputFormat();
        }
        // Still unusable: this attempt fails with the raw values in its detail, and lockedStart
        // decides whether to try again.
        if (!(format.sampleRate > 0) || format.channelCount == 0)
            return std::unexpected(Error(TrovikError::audioSessionFailed(
                StartFailureCategories::categoryOf(OwnStartFailure::formatUnavailable),
                StartFailureCategories::detailOf(OwnStartFailure::formatUnavailable)
                    + QStringLiteral(" (sampleRate=%1, channels=%2)")
                          .arg(shortestDecimalWithFraction(format.sampleRate))
                          .arg(format.channelCount))));
        TROVLOG_INFO(Trovlog::audio, "AudioPipeline input format attempt=%ld: %f Hz, %u ch, fmt=%{public}s", attempt,
                     format.sampleRate, format.channelCount, QString::number(int(format.commonFormat)));

        // Later attempts let the engine pick the input's own format, in case
        // the resolved one went stale during a device switch.
        const std::optional<AudioFormat> tapFormat
            = attempt == 1 ? std::optional<AudioFormat>(format) : std::nullopt;
        // The tap goes in before the engine starts, so the first buffers already have a receiver.
        if (auto installed = installTap(tapFormat); !installed)
            return std::unexpected(installed.error());

        if (auto started = ops.start(); !started) {
            // installTap may already have opened the session file. The tap is removed and running
            // callbacks are given time to end before the file is judged empty, since one of them
            // could still append to it.
            removeTap();
            waitForCallbacksInFlight();
            discardEmptySessionFile();
            return std::unexpected(Error(TrovikError::audioSessionFailed(
                QStringLiteral("Failed to start the microphone input: ") + describe(started.error()))));
        }
        running = true;
        installConfigurationObserver();
        TROVLOG_INFO(Trovlog::audio, "AudioPipeline started successfully attempt=%ld nilFormat=%{bool}d", attempt,
                     attempt > 1);
        return {};
    }

    Result<quint64> installTap(const std::optional<AudioFormat>& format)
    {
        // Each tap has its own number, caught in its callback. If tap 4 replaces tap 3, a late
        // buffer from 3 no longer matches the accepted generation and is dropped.
        const quint64 generation = ++nextTapGeneration;
        tapState = TapPossiblyInstalled{generation};
        // The core owns the engine operations, so a strong reference in the callback could form a
        // cycle and keep both alive.
        std::weak_ptr<Core> weak = weak_from_this();
        bool timed;
        {
            std::lock_guard cb(callbacksLock);
            // Chosen once per tap: a timed callback set during capture gets nothing from an
            // untimed tap and has to wait for the next one.
            timed = onTimedAudioBuffer && ops.installTimedTap;
        }
        Result<void> installed;
        if (timed) {
            installed = ops.installTimedTap(format, [weak, generation](const AudioPcmBuffer& buffer,
                                                                       const AudioCaptureTime& time) {
                deliverFromTap(weak, buffer, generation, time);
            });
        } else {
            installed = ops.installTap(format, [weak, generation](const AudioPcmBuffer& buffer) {
                deliverFromTap(weak, buffer, generation, std::nullopt);
            });
        }
        if (!installed) {
            TROVLOG_ERROR(Trovlog::audio, "AudioPipeline installTap failed: %{public}s", describe(installed.error()));
            return std::unexpected(installed.error());
        }
        tapState = TapInstalled{generation};
        bool openNow = false;
        {
            std::lock_guard gate(tapGateLock);
            // The gate opens for this generation only after the install succeeded; buffers the new
            // tap delivers earlier are refused.
            acceptedTapGeneration = generation;
            acceptedConsumableFrame = false;
            fileWriterTapGeneration = generation;
            fileWritingEnabledForCurrentTap = sessionFileWritingEnabled;
            // Attempt 1 passes a format, so the file is opened right below. Later attempts pass
            // none, so opening is left to handleBuffer, which sees the real format first.
            fileWriterNeedsFormatResolution = sessionFileWritingEnabled && !format;
            openNow = format && sessionFileWritingEnabled;
        }
        if (openNow)
            startSessionFile(*format);
        return generation;
    }

    void removeTap()
    {
        if (std::holds_alternative<TapAbsent>(tapState))
            return;
        const quint64 generation = tapGenerationOf(tapState);
        {
            // The gate closes before the engine is asked to remove the tap, so a buffer that comes
            // in between is dropped and does not reach the sink or the file.
            std::lock_guard gate(tapGateLock);
            acceptedTapGeneration.reset();
            if (fileWriterTapGeneration == generation) {
                fileWriterTapGeneration.reset();
                fileWriterNeedsFormatResolution = false;
                fileWritingEnabledForCurrentTap = false;
            }
        }
        // A failed removal is only logged. The gate already refuses this tap's buffers, and the
        // state must become absent for the next start to go on.
        if (auto removed = ops.removeTap(); !removed)
            TROVLOG_ERROR(Trovlog::audio, "AudioPipeline removeTap exception (ignored): %{public}s",
                          describe(removed.error()));
        tapState = TapAbsent{};
    }

    void installConfigurationObserver()
    {
        // The old observer goes before the new one is made, so that one change is not reported
        // twice.
        configChangeObserver.reset();
        if (!ops.observeConfigurationChange)
            return;
        std::weak_ptr<Core> weak = weak_from_this();
        configChangeObserver = ops.observeConfigurationChange([weak] {
            if (auto core = weak.lock()) {
                std::function<void()> fn;
                {
                    std::lock_guard cb(core->callbacksLock);
                    // Copied under the lock and called after it is released, so the callback may
                    // itself set callbacks on the pipeline.
                    fn = core->onConfigurationChange;
                }
                if (fn)
                    fn();
            }
        });
    }

    void lockedStop()
    {
        // Read before the cleanup, which would make it false; it only decides whether the stop is
        // logged.
        const bool wasActive = running || ops.isRunning() || !std::holds_alternative<TapAbsent>(tapState);
        configChangeObserver.reset();
        removeTap();
        stopAndResetEngine();
        // The lifecycle lock is held during this wait. Code called for a captured buffer must
        // therefore not call start, stop or anything else that takes that lock: the two would wait
        // for each other until the limit ends.
        waitForCallbacksInFlight();
        {
            std::lock_guard sink(sinkLock);
            // Cleared after the wait, because a callback still running could otherwise add a
            // buffer again.
            pendingBuffers.clear();
        }
        {
            std::lock_guard health(healthLock);
            buffersReceivedSinceStart = 0;
            peakRMSSinceStart = 0;
        }
        didNotifyFirstConsumableBuffer = false;
        if (wasActive)
            TROVLOG_INFO(Trovlog::audio, "AudioPipeline stopped");
    }

    void waitForCallbacksInFlight()
    {
        // A callback that blocks must not hang the stop forever: after the
        // limit we go on; the callback still holds the state it needs.
        std::unique_lock lock(callbacksInFlightLock);
        if (!callbacksInFlightDone.wait_for(lock, env.callbackWaitLimit, [this] { return callbacksInFlight == 0; }))
            TROVLOG_ERROR(Trovlog::audio,
                          "AudioPipeline gave up waiting for %ld capture callbacks after %lld ms; continuing",
                          callbacksInFlight, qlonglong(env.callbackWaitLimit.count()));
    }

    // ---- session file ----

    void startSessionFile(const AudioFormat& format)
    {
        // A failure is logged and not passed on: capture continues without a session file.
        auto started = writer->start(format);
        if (!started)
            TROVLOG_ERROR(Trovlog::audio,
                          "SessionAudioFileWriter start failed (re-recognition disabled this session): %{public}s",
                          started.error().message(AppLanguage::en));
    }

    bool deleteDeliveryAudio(const QString& path)
    {
        // Without a deletion rule nothing is deleted, and the answer is false.
        return env.deleteDeliveryAudio ? env.deleteDeliveryAudio(path) : false;
    }

    void discardEmptySessionFile()
    {
        const std::optional<QString> url = writer->finishIfEmpty();
        {
            std::lock_guard gate(tapGateLock);
            fileWriterTapGeneration.reset();
            fileWriterNeedsFormatResolution = false;
            fileWritingEnabledForCurrentTap = false;
        }
        if (!url)
            return;
        const QString name = QFileInfo(*url).fileName();
        // False is an accepted answer here, not an error: the file stays where it is.
        if (deleteDeliveryAudio(*url))
            TROVLOG_INFO(Trovlog::audio, "AudioPipeline discarded empty session file after failed start: %s", name);
        else
            TROVLOG_INFO(Trovlog::audio, "AudioPipeline kept empty session file (samples root or not allowlisted): %s",
                         name);
    }

    // ---- capture thread ----

    static void deliverFromTap(const std::weak_ptr<Core>& weak, const AudioPcmBuffer& buffer, quint64 generation,
                               const std::optional<AudioCaptureTime>& time)
    {
        // The strong reference keeps the core alive for the whole buffer, even if the owner is
        // destroyed meanwhile.
        std::shared_ptr<Core> core = weak.lock();
        if (!core)
            return;
        core->handleBuffer(buffer, generation, time);
        if (core->ownerGone.load()) {
            // Let the last reference go on the main thread, not here.
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [held = std::move(core)] { }, Qt::QueuedConnection);
        }
    }

    void handleBuffer(const AudioPcmBuffer& buffer, std::optional<quint64> generation,
                      const std::optional<AudioCaptureTime>& time)
    {
        // Counted before the gate is checked. Counting afterwards would let a stop see zero while
        // a buffer that has just passed the gate is about to be delivered.
        if (generation) {
            std::lock_guard inFlight(callbacksInFlightLock);
            ++callbacksInFlight;
        }
        // Lowers the count on each way out, including the early return for a refused buffer, and
        // wakes a waiting stop when the last callback leaves.
        struct LeaveGroup {
            Core* core;
            bool active;
            ~LeaveGroup()
            {
                if (!active)
                    return;
                std::lock_guard inFlight(core->callbacksInFlightLock);
                if (--core->callbacksInFlight == 0)
                    core->callbacksInFlightDone.notify_all();
            }
        } leave{this, generation.has_value()};

        const bool consumable = buffer.isConsumable();
        {
            std::unique_lock gate(tapGateLock);
            // Refuses buffers of a tap that was removed or replaced. A buffer without a generation
            // skips this check.
            if (generation && (!acceptedTapGeneration || *acceptedTapGeneration != *generation))
                return;
            if (consumable)
                acceptedConsumableFrame = true;
            if (fileWritingEnabledForCurrentTap && fileWriterTapGeneration == generation
                && fileWriterNeedsFormatResolution) {
                // Cleared before opening, so the file is opened at most once per tap even if that
                // fails. The gate stays locked meanwhile, so removeTap and stopSessionFile cannot
                // change the file state halfway through.
                fileWriterNeedsFormatResolution = false;
                startSessionFile(buffer.format());
            }
        }

        const float rms = audioBufferRms(buffer);
        {
            std::lock_guard health(healthLock);
            ++buffersReceivedSinceStart;
            // The highest value since the start is kept, so a pause in speech does not make a
            // working microphone look dead.
            peakRMSSinceStart = std::max(peakRMSSinceStart, rms);
        }

        std::function<void(float)> level;
        std::shared_ptr<VoiceActivityDetector> detector;
        std::function<void(const AudioPcmBuffer&)> plain;
        std::function<void(const AudioPcmBuffer&, const AudioCaptureTime&)> timed;
        std::function<void()> first;
        {
            std::lock_guard cb(callbacksLock);
            // Copies are taken under the lock and called after it is released. A callback can then
            // be replaced during its own call without deadlock, and the detector stays alive until
            // it has processed the buffer.
            level = onInputLevel;
            detector = vad.lock();
            plain = onAudioBuffer;
            timed = onTimedAudioBuffer;
            first = onFirstConsumableBuffer;
        }
        if (level)
            level(inputLevel(audioBufferRms(buffer)));
        if (detector)
            detector->process(buffer);
        // The receivers run one after another on the capture thread, so a slow one delays those
        // after it.
        deliverToSink(buffer);
        writer->append(buffer);
        if (plain)
            plain(buffer);
        if (time && timed)
            timed(buffer, *time);
        // The exchange lets the notice go out once, even with overlapping callbacks. The flag is
        // used up even when no callback is set, so one set later waits until a stop or new start
        // clears it.
        if (consumable && !didNotifyFirstConsumableBuffer.exchange(true) && first)
            first();
    }

    void deliverToSink(const AudioPcmBuffer& buffer)
    {
        // Held through the provider call and the append, which keeps buffers in order. The
        // provider, the sink and the timeline callback must therefore not call setSinkProvider or
        // stopSessionFile, which take the same lock.
        std::lock_guard sink(sinkLock);
        // A buffer starts where the captured audio so far ends. After 1.0 s, 1600 frames at 16000
        // Hz start at 1.0 and move the position to 1.1, whether or not a sink is there to take
        // them.
        const double start = capturedAudioSeconds;
        if (buffer.format().sampleRate > 0) {
            const double next = capturedAudioSeconds + double(buffer.frameLength()) / buffer.format().sampleRate;
            // A sum that is not finite is ignored, so that one odd buffer cannot spoil all later
            // times.
            if (std::isfinite(next))
                capturedAudioSeconds = next;
        }
        std::shared_ptr<AudioBufferSink> target = sinkProvider ? sinkProvider() : nullptr;
        if (target) {
            // The older audio has to go first, or the sink would get it out of order.
            flushPending(target);
            appendToSink(buffer, start, target);
            return;
        }
        // When the queue is full the new buffer is dropped and the oldest are kept, which saves
        // the beginning of the speech. The lost time later shows as a gap in appendToSink. A copy
        // is needed because the buffer belongs to the caller.
        if (int(pendingBuffers.size()) < kMaxPendingBuffers) {
            if (auto copy = buffer.copyFrames(0, buffer.frameLength()))
                pendingBuffers.push_back({std::move(*copy), start});
        }
    }

    void flushPending(const std::shared_ptr<AudioBufferSink>& target)
    {
        // The caller holds sinkLock.
        for (const PendingAudio& pending : pendingBuffers)
            appendToSink(pending.buffer, pending.startSeconds, target);
        pendingBuffers.clear();
    }

    void appendToSink(const AudioPcmBuffer& buffer, double start, const std::shared_ptr<AudioBufferSink>& target)
    {
        const bool valid = buffer.isTimelineValid();
        const double duration = valid ? double(buffer.frameLength()) / buffer.format().sampleRate : 0;
        std::function<void(const AudioBufferSink*, std::optional<double>)> report;
        {
            std::lock_guard cb(callbacksLock);
            report = onSinkTimelineStart;
        }
        const std::shared_ptr<AudioBufferSink> previous = lastDeliveredSink.lock();
        // Comparing through the weak reference matters: a new sink may lie at the address of one
        // that was destroyed, and still counts as new because `previous` is then null.
        if (!previous || previous.get() != target.get()) {
            lastDeliveredSink = target;
            lastDeliveredSinkIdentity = target.get();
            sinkTimelineValid = valid && std::isfinite(start);
            // A new sink is expected to begin at this very buffer, so audio captured before it
            // took over is not seen as a gap below.
            sinkExpectedNextSeconds = start;
            sinkLastFormat = buffer.format();
            if (report)
                report(target.get(), sinkTimelineValid ? std::optional<double>(start) : std::nullopt);
        }
        if (sinkTimelineValid) {
            // The timeline breaks on a gap, an overlap, an invalid buffer or a change of format.
            // The tolerance is one frame: at 16000 Hz that is 0.0000625 s, so with 1.1 s expected
            // a start at 1.1 is fine and one at 1.2 breaks it. An invalid buffer is caught before
            // its rate is divided by.
            const bool breaks = !sinkExpectedNextSeconds || !valid
                || std::abs(*sinkExpectedNextSeconds - start) > std::max(1.0 / buffer.format().sampleRate, 1e-6)
                || !sinkLastFormat || *sinkLastFormat != buffer.format();
            if (breaks) {
                // Reported once, with no start time; the sink still gets this buffer and the later
                // ones.
                sinkTimelineValid = false;
                if (report)
                    report(target.get(), std::nullopt);
            }
        }
        target->append(buffer);
        sinkExpectedNextSeconds = start + duration;
        sinkLastFormat = buffer.format();
    }

    bool isReceivingLiveAudio()
    {
        std::lock_guard health(healthLock);
        // Both conditions are needed: the count shows that delivery runs, the peak that it carries
        // sound. Ten buffers of pure zeros have a peak of 0 and do not count as live.
        return buffersReceivedSinceStart >= 3 && peakRMSSinceStart >= 1e-6f;
    }

    int buffersReceived()
    {
        std::lock_guard health(healthLock);
        return buffersReceivedSinceStart;
    }
};

AudioPipeline::AudioPipeline(AudioPipelineEngineOperations engine,
                             std::shared_ptr<SessionAudioFileWriter> sessionFileWriter, Environment environment)
{
    // A null writer is allowed and replaced by a new one, so the core can use its writer
    // unchecked.
    if (!sessionFileWriter)
        sessionFileWriter = std::make_shared<SessionAudioFileWriter>();
    m_core = std::make_shared<Core>(std::move(engine), std::move(sessionFileWriter), std::move(environment));
}

AudioPipeline::~AudioPipeline()
{
    // Stops first, so that callbacks get time to finish. One that outlasts the wait then sees
    // ownerGone and passes its reference to the main thread.
    stop();
    m_core->ownerGone = true;
}

bool AudioPipeline::sessionFileWritingEnabled() const
{
    std::lock_guard lock(m_core->lifecycleLock);
    return m_core->sessionFileWritingEnabled;
}

void AudioPipeline::setSessionFileWritingEnabled(bool enabled)
{
    std::lock_guard lock(m_core->lifecycleLock);
    m_core->sessionFileWritingEnabled = enabled;
}

void AudioPipeline::setVad(std::weak_ptr<VoiceActivityDetector> vad)
{
    std::lock_guard cb(m_core->callbacksLock);
    m_core->vad = std::move(vad);
}

void AudioPipeline::setOnAudioBuffer(std::function<void(const AudioPcmBuffer&)> fn)
{
    std::lock_guard cb(m_core->callbacksLock);
    m_core->onAudioBuffer = std::move(fn);
}

void AudioPipeline::setOnTimedAudioBuffer(std::function<void(const AudioPcmBuffer&, const AudioCaptureTime&)> fn)
{
    std::lock_guard cb(m_core->callbacksLock);
    m_core->onTimedAudioBuffer = std::move(fn);
}

void AudioPipeline::setOnSinkTimelineStart(std::function<void(const AudioBufferSink*, std::optional<double>)> fn)
{
    std::lock_guard cb(m_core->callbacksLock);
    m_core->onSinkTimelineStart = std::move(fn);
}

void AudioPipeline::setOnInputLevel(std::function<void(float)> fn)
{
    std::lock_guard cb(m_core->callbacksLock);
    m_core->onInputLevel = std::move(fn);
}

void AudioPipeline::setOnConfigurationChange(std::function<void()> fn)
{
    std::lock_guard cb(m_core->callbacksLock);
    m_core->onConfigurationChange = std::move(fn);
}

void AudioPipeline::setOnFirstConsumableBuffer(std::function<void()> fn)
{
    std::lock_guard cb(m_core->callbacksLock);
    m_core->onFirstConsumableBuffer = std::move(fn);
}

void AudioPipeline::setSinkProvider(SinkProvider provider)
{
    std::lock_guard sink(m_core->sinkLock);
    m_core->sinkProvider = std::move(provider);
    // Audio queued so far goes out at once on the caller's thread. sinkLock is held, so no newly
    // captured buffer can get ahead of it.
    if (m_core->sinkProvider)
        if (auto target = m_core->sinkProvider())
            m_core->flushPending(target);
}

Result<void> AudioPipeline::start()
{
    std::unique_lock lock(m_core->lifecycleLock);
    // Raised even when capture already runs: a recovery check in progress then gives up, and so
    // does an earlier start that is pausing between attempts.
    ++m_core->lifecycleRevision;
    // A running engine is left as it is: no new tap is installed and the counters go on.
    if (m_core->running || m_core->ops.isRunning()) {
        m_core->running = true;
        return {};
    }
    return m_core->lockedStart(lock);
}

void AudioPipeline::stop()
{
    std::lock_guard lock(m_core->lifecycleLock);
    ++m_core->lifecycleRevision;
    m_core->lockedStop();
}

bool AudioPipeline::isRunning() const
{
    std::lock_guard lock(m_core->lifecycleLock);
    return m_core->running;
}

int AudioPipeline::buffersReceivedSinceStart() const
{
    std::lock_guard health(m_core->healthLock);
    return m_core->buffersReceivedSinceStart;
}

SessionAudioFileWriter& AudioPipeline::sessionFileWriter()
{
    return *m_core->writer;
}

float AudioPipeline::inputLevel(float rms)
{
    // The floor of 1e-7 keeps the logarithm finite for silence. Levels from -40 dB to -12 dB are
    // spread over 0 to 1, and the exponent lifts the middle a little: an rms of 0.1 is -20 dB,
    // giving 20 / 28 = 0.71 and then about 0.74.
    const double db = 20.0 * std::log10(std::max(double(rms), 1e-7));
    const double level = std::clamp((db + 40.0) / 28.0, 0.0, 1.0);
    return float(std::pow(level, 0.88));
}

QCoro::Task<bool> AudioPipeline::recoverIfNotReceivingAudio(bool preservingAcceptedFrames, CancellationToken token)
{
    // Held by the coroutine itself, so the pipeline object may be destroyed during a wait; after
    // this line only the core is used, not `this`. The clock is not owned and must live until the
    // coroutine ends.
    std::shared_ptr<Core> core = m_core;
    Clock& clock = *core->env.clock;
    quint64 rev;
    {
        std::lock_guard lock(core->lifecycleLock);
        if (!core->running)
            co_return false;
        rev = core->lifecycleRevision;
    }
    const auto healthy = [&core, preservingAcceptedFrames] {
        std::lock_guard gate(core->tapGateLock);
        // With preservingAcceptedFrames a single consumable buffer is enough, even if the count or
        // the peak is still too low for live audio.
        return core->isReceivingLiveAudio() || (preservingAcceptedFrames && core->acceptedConsumableFrame);
    };
    // A stop or a new start of the pipeline meanwhile ends the wait at once:
    // what follows gives up on a pipeline that is no longer this check's.
    const auto stillChecked = [&core, &rev] {
        std::lock_guard lock(core->lifecycleLock);
        return core->running && core->lifecycleRevision == rev;
    };
    // Looks again every 20 ms and ends early at 8 buffers. The end of the wait says nothing about
    // health, so callers check that afterwards. The captured references stay valid because the
    // task is awaited inside this coroutine.
    auto waitForBuffers = [&](Clock::Duration limit) -> QCoro::Task<void> {
        const Clock::TimePoint deadline = clock.monotonicNow() + limit;
        while (clock.monotonicNow() < deadline && !token.isCancelled() && core->buffersReceived() < 8
            && stillChecked())
            co_await sleepFor(clock, 20ms, token);
    };

    co_await waitForBuffers(900ms);
    {
        std::lock_guard lock(core->lifecycleLock);
        if (token.isCancelled() || !core->running || core->lifecycleRevision != rev)
            co_return false;
        {
            std::lock_guard gate(core->tapGateLock);
            // The verdict and the closing of the gate below share one hold of the gate lock. No
            // buffer can be accepted in between and then be lost in the restart although the
            // caller asked to keep accepted frames.
            const bool flowing = core->isReceivingLiveAudio()
                || (preservingAcceptedFrames && core->acceptedConsumableFrame);
            if (flowing)
                co_return true;
            core->acceptedTapGeneration.reset();
        }
        int buffers;
        float peak;
        {
            std::lock_guard health(core->healthLock);
            // Read for the log before lockedStop sets both to zero.
            buffers = core->buffersReceivedSinceStart;
            peak = core->peakRMSSinceStart;
        }
        TROVLOG_ERROR(Trovlog::audio, "AudioPipeline unhealthy after start (buffers=%ld peakRMS=%f); recovering",
                      buffers, peak);
        // lockedStop does not raise the revision, so `rev` still stands for this check, and only a
        // public start or stop makes it give up.
        core->lockedStop();
    }
    if (auto slept = co_await sleepFor(clock, 180ms, token); !slept)
        co_return false;
    {
        // The lock was free during the sleep, so the revision is compared again before anything is
        // restarted.
        std::unique_lock lock(core->lifecycleLock);
        if (token.isCancelled() || core->lifecycleRevision != rev)
            co_return false;
        auto started = core->lockedStart(lock);
        if (!started) {
            lock.unlock();
            // A cancelled start is an expected end and is not logged as a failure.
            if (!started.error().isCancelled())
                TROVLOG_ERROR(Trovlog::audio, "AudioPipeline recovery start failed: %{public}s",
                              describe(started.error()));
            co_return false;
        }
    }
    // The new attempt began its counters at zero, so this second wait judges the restarted capture
    // alone. There is no further restart after it.
    co_await waitForBuffers(1000ms);
    std::lock_guard lock(core->lifecycleLock);
    co_return !token.isCancelled() && core->running && core->lifecycleRevision == rev && healthy();
}

std::optional<QString> AudioPipeline::stopSessionFile()
{
    // Keeps a start from installing a tap, and with it opening a new file, while this one is being
    // finished.
    std::lock_guard lock(m_core->lifecycleLock);
    {
        std::lock_guard gate(m_core->tapGateLock);
        // Cleared before finish, so a buffer that is still coming in cannot open a file after the
        // old one was closed.
        m_core->fileWriterNeedsFormatResolution = false;
        m_core->fileWritingEnabledForCurrentTap = false;
    }
    const std::optional<QString> url = m_core->writer->finish();
    {
        std::lock_guard sink(m_core->sinkLock);
        // The next session counts from zero. Forgetting the last sink makes even the same sink
        // count as new, so its start is reported again.
        m_core->capturedAudioSeconds = 0;
        m_core->lastDeliveredSink.reset();
        m_core->lastDeliveredSinkIdentity = nullptr;
        m_core->sinkExpectedNextSeconds.reset();
        m_core->sinkLastFormat.reset();
        m_core->sinkTimelineValid = true;
    }
    // A recording with a write error may lack audio, so it is not handed out. It is offered for
    // deletion, and the caller gets no path even if the rule keeps the file.
    if (m_core->writer->lastWriteError()) {
        if (url)
            m_core->deleteDeliveryAudio(*url);
        return std::nullopt;
    }
    return url;
}

std::function<bool(const QString& path)> AudioPipelineEnvironment::deleteDeliveryAudioThroughGate(
    GateFileManager& files, std::function<QStringList()> sampleRoots)
{
    // The roots are passed on as a function, not as a list read now. `files` is held by bare
    // pointer and must outlive the returned function and its copies.
    return [files = &files, sampleRoots = std::move(sampleRoots)](const QString& path) {
        return PathGate::permanentlyDeleteDeliveryAudioIfAllowed(path, sampleRoots, *files);
    };
}

} // namespace velmora
