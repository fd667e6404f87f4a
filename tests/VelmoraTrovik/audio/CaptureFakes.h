/*
 * Test doubles for the voice detector, the session manager and the microphone pipeline, which let
 * a test script answers and count calls. Handlers registered by the code under test are kept, so
 * the test can fire them itself and play the part of the capture thread. Scripted results come
 * from plain fields or queues with a default once a queue is empty. Nothing here starts a thread
 * or moves time; handlers run on the thread that fires them.
 */
#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace velmora::test {

// A detector whose state the test sets; change() fires the handler as the
// capture thread would.
class FakeVad final : public VoiceActivityDetectorProtocol {
public:
    VADState state = VADState::silence;
    // In seconds and independent of state and clock, so a test can claim a pause of any length
    // without waiting for it.
    double silence = 0;
    int silenceResets = 0;

    // Stores the new state before calling the handler, so a handler that asks currentState()
    // already gets it. Assigning to state directly changes the answer without any notification.
    void change(VADState next)
    {
        state = next;
        if (m_handler)
            m_handler(next);
    }

    VADState process(const AudioPcmBuffer&) override { return state; }
    void resetSilenceTrackingForCaptureReady() override { ++silenceResets; }
    double silenceDuration() const override { return silence; }
    VADState currentState() const override { return state; }
    bool hasDetectedSpeech() const override { return false; }
    std::function<void(VADState)> onStateChange() const override { return m_handler; }
    void setOnStateChange(std::function<void(VADState)> callback) override { m_handler = std::move(callback); }

private:
    std::function<void(VADState)> m_handler;
};

class FakeSessionManager final : public SessionManagerProtocol {
public:
    // The clock is kept by reference and must outlive the manager.
    explicit FakeSessionManager(Clock& clock)
        : m_clock(clock)
    {
    }
    // Stays in force until the test clears it, so it fails repeated starts too; those are still
    // counted.
    std::optional<TrovikError> startError;
    int starts = 0;
    int rebuilds = 0;
    int stops = 0;
    // While set, stopSession() waits for it.
    std::optional<OneShot<bool>> stopGate;
    SessionState sessionState;

    std::expected<void, TrovikError> startNewSession() override
    {
        ++starts;
        if (startError)
            return std::unexpected(*startError);
        // Taken from the test's clock, so schedules measured from the session start follow its
        // steps. A failed start leaves the old time.
        sessionState.sessionStartTime = m_clock.monotonicNow();
        return {};
    }
    QCoro::Task<> forceRebuild() override
    {
        ++rebuilds;
        co_return;
    }
    QCoro::Task<SessionStopOutcome> stopSession() override
    {
        // Counted before the wait, so a test can see that the stop was requested while the gate is
        // still closed.
        ++stops;
        if (stopGate) {
            // The copy lives in the coroutine, so clearing or replacing stopGate during the wait
            // does not destroy the object being awaited.
            const OneShot<bool> gate = *stopGate;
            co_await gate.wait();
        }
        co_return SessionStopOutcome {};
    }
    std::shared_ptr<AudioBufferSink> recognitionRequest() const override { return nullptr; }
    const SessionState& state() const override { return sessionState; }

private:
    Clock& m_clock;
};

// A microphone pipeline the test scripts: start results in order (then
// success), recover answers in order (then true), buffers received.
class FakePipeline final : public CapturePipeline {
public:
    // Fill this before the start is triggered: start() reads it under the mutex, but a test's push
    // does not take that lock.
    std::deque<Result<void>> startResults;
    std::deque<bool> recoverResults;
    int buffers = 0;
    int stops = 0;
    std::optional<QString> sessionFile;

    std::function<void()> firstBuffer;
    std::function<void()> configurationChange;
    SinkProvider sinkProvider;
    std::shared_ptr<VoiceActivityDetectorProtocol> vad;

    // Reads under the same mutex as start(), so a test can poll the count while start() runs on
    // another thread.
    int startCalls() const
    {
        std::lock_guard lock(m_mutex);
        return m_startCalls;
    }

    void setSessionFileWritingEnabled(bool) override { }
    void setSessionFilePreferredDirectory(const std::optional<QString>&) override { }
    void setVoiceActivityDetector(std::shared_ptr<VoiceActivityDetectorProtocol> detector) override { vad = detector; }
    void setOnFirstConsumableBuffer(std::function<void()> fn) override { firstBuffer = std::move(fn); }
    void setOnInputLevel(std::function<void(float)> fn) override { inputLevel = std::move(fn); }
    void setOnAudioBuffer(std::function<void(const AudioPcmBuffer&)>) override { }
    void setOnSinkTimelineStart(std::function<void(const AudioBufferSink*, std::optional<double>)>) override { }
    void setOnConfigurationChange(std::function<void()> fn) override { configurationChange = std::move(fn); }
    void setSinkProvider(SinkProvider provider) override { sinkProvider = std::move(provider); }
    Result<void> start() override
    {
        std::lock_guard lock(m_mutex);
        ++m_startCalls;
        if (startResults.empty())
            return {};
        Result<void> next = startResults.front();
        startResults.pop_front();
        return next;
    }
    // Only counts. Handlers, buffers and the remaining scripted results survive a stop, as a
    // restart needs them.
    void stop() override { ++stops; }
    QCoro::Task<bool> recoverIfNotReceivingAudio(bool) override
    {
        bool flows = true;
        if (!recoverResults.empty()) {
            flows = recoverResults.front();
            recoverResults.pop_front();
        }
        co_return flows;
    }
    // Hands the path out once; a second call answers nothing until the test sets a new one.
    std::optional<QString> stopSessionFile() override { return std::exchange(sessionFile, std::nullopt); }
    int buffersReceivedSinceStart() const override { return buffers; }

    std::function<void(float)> inputLevel;

private:
    mutable std::mutex m_mutex;
    int m_startCalls = 0;
};

} // namespace velmora::test
