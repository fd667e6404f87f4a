// What the recording shortcut does once a press or a release is known: the
// hold and toggle flows, the queued toggle stop, recovery of stuck state, and
// when to start a dictation or hand its stop over; the short-dictation
// controller does the starting and the stopping.
//
// Everything here runs on the main thread. Tasks hold the service weakly and
// read every flag afresh after each suspension: a press, a release or the
// quit teardown may have changed them meanwhile.
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/log/Trovlog.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

// This bit lies inside kModifierBits, which spans bits 17 to 23. Masking the session flags with
// kModifierBits and comparing the result with kFnFlag therefore tests that Fn is set and the other
// six bits are clear.
constexpr quint64 kFnFlag = 0x800000;
constexpr quint64 kModifierBits = 0xFE0000;
// Applied only when the shortcut was an Fn one at the press. It leaves time for a second key to
// turn the press into a chord before a recording starts.
constexpr auto kFnArmDelay = std::chrono::milliseconds(160);
// A queued toggle stop never begins earlier than this after the start.
constexpr double kToggleStopFloorSeconds = 0.75;
// A toggle press flag left set without an arm task is taken as stuck after this.
constexpr double kStuckTogglePressSeconds = 1.0;

} // namespace

// ---- shared checks ----------------------------------------------------------

bool GlobalHotKeyService::passesPureFnCheck() const
{
    // The flags fail only when Fn is set together with another modifier bit. For example, 0x800000
    // passes, 0x900000 fails, and flags without Fn pass whatever else they hold.
    const quint64 flags = m_platform.sessionFlags();
    if ((flags & kFnFlag) && (flags & kModifierBits) != kFnFlag)
        return false;
    const std::bitset<128> keys = m_platform.keysDown();
    // The size test must come before the lookup, because indexing a bitset past its end is
    // undefined. A listed key that is down fails the check even when the Fn flag is clear.
    for (quint16 code : ShortcutSpecs::directionalKeyCodes)
        if (code < keys.size() && keys[code])
            return false;
    for (quint16 code : ShortcutSpecs::functionRowKeyCodes)
        if (code < keys.size() && keys[code])
            return false;
    return true;
}

bool GlobalHotKeyService::isFnStillHeld() const
{
    // Either source is enough. The release flows use this to tell a real release from one reported
    // while Fn is still down.
    return m_fn->lastFnFlagsState() || isPureFnHeld();
}

void GlobalHotKeyService::suppressFnChord()
{
    m_fn->suppressFnChordForModifierCombination();
}

void GlobalHotKeyService::cancelPendingHotKeyStart()
{
    // Cancelling only signals the token, and an arm task goes on to its own checks afterwards.
    // Dropping the handle matters as well, because a toggle press reads a set handle as an arm
    // still under way.
    if (m_pendingHotKeyStartTask)
        m_pendingHotKeyStartTask->cancel();
    m_pendingHotKeyStartTask.reset();
}

void GlobalHotKeyService::cancelPendingToggleStop()
{
    if (m_pendingToggleStopTask)
        m_pendingToggleStopTask->cancel();
    m_pendingToggleStopTask.reset();
}

void GlobalHotKeyService::cancelStartWaitingForMicrophoneIfStopAsked()
{
    // A start waiting for a microphone would otherwise hold the shortcut
    // until its wait for a device runs out.
    QPointer<RecordingShortcutTarget> dictation = m_dictation;
    // Only a start in flight can be cancelled here. The stop flag, set below, keeps a second press
    // or release from asking for the same cancellation again.
    if (!dictation || !m_isHotKeyStartInFlight || m_isHotKeyStopInFlight)
        return;
    if (!dictation->isWaitingForDevice())
        return;
    // In toggle mode a second press queues the stop. In hold mode the stop is asked for by the key
    // being up, so callers must clear m_isHotKeyPressed before they call this.
    const bool stopAsked = currentTriggerMode() == RecordingTriggerMode::toggle
        ? m_pendingStopAfterStart
        : !m_isHotKeyPressed && !isFnStillHeld();
    if (!stopAsked)
        return;
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: stop cancels the start waiting for a microphone");
    m_pendingStopAfterStart = false;
    // Set before the task is spawned, so that a press arriving during the cancellation takes the
    // waiting path in handleHotKeyPressed instead of arming another start.
    m_isHotKeyStopInFlight = true;
    QPointer<GlobalHotKeyService> self(this);
    // The start ends with its failure; its own flow then cleans up.
    (void)spawnTask([self, dictation](CancellationToken) -> QCoro::Task<> {
        if (dictation) {
            auto stopping = dictation->cancelStartWaitingForMicrophone();
            co_await std::move(stopping);
        }
        // Runs even when the dictation object is gone. Otherwise the stop flag would stay set and
        // handleHotKeyPressed would turn away each later press.
        if (self)
            self->endStopInFlight();
    });
}

void GlobalHotKeyService::releaseHotKeyOwnership()
{
    // The old value is read before clearing, so a postponed re-registration runs only on the
    // change from owned to not owned. A call without ownership leaves the postponed request in
    // place.
    const bool owned = m_hotKeyOwnsCurrentRecording;
    m_hotKeyOwnsCurrentRecording = false;
    if (owned && m_pendingShortcutReregisterAfterRecording) {
        // Cleared before the calls below, so a nested release of ownership cannot start the
        // re-registration again.
        m_pendingShortcutReregisterAfterRecording = false;
        reregisterHotKeys(false);
        refreshPermissionState(false);
    }
}

// ---- press and release ------------------------------------------------------

void GlobalHotKeyService::handleHotKeyPressed()
{
    if (isSuspended())
        return;
    Q_EMIT hotKeyPressed();
    if (m_isHotKeyStopInFlight) {
        // The next dictation never waits on the previous one's clean-up: its
        // text is pasted as dictated, and this press starts the next one.
        if (m_dictation && m_dictation->stopWaitingForCleanUp())
            m_pressWaitsForStop = true;
        return;
    }
    if (currentTriggerMode() == RecordingTriggerMode::toggle) {
        handleToggleHotKeyPressed();
        return;
    }
    if (m_isHotKeyPressed)
        return;
    // Read once here to decide whether the arm task waits. The checks after the wait ask for the
    // active shortcut again, since it may have changed by then.
    const bool fnShortcut = isFnShortcutActive();
    if (fnShortcut && !passesPureFnCheck()) {
        suppressFnChord();
        return;
    }
    // Must be set before the arm task is spawned, because holdArmTask gives up when it finds the
    // flag clear.
    m_isHotKeyPressed = true;
    m_fn->setFnChordSuppressed(false);
    cancelPendingHotKeyStart();
    // The handle stays after the task ends; the release clears it.
    spawnArmTask(&GlobalHotKeyService::holdArmTask, fnShortcut);
}

void GlobalHotKeyService::spawnArmTask(
    QCoro::Task<void> (GlobalHotKeyService::*arm)(bool, CancellationToken), bool fnShortcutAtPress)
{
    // Callers cancel the previous arm first, since the new handle overwrites the old one. The raw
    // pointer is taken from the QPointer below because QPointer has no operator for calls through
    // a member pointer.
    QPointer<GlobalHotKeyService> self(this);
    m_pendingHotKeyStartTask
        = spawnTask([self, arm, fnShortcutAtPress](CancellationToken token) -> QCoro::Task<> {
              if (!self)
                  co_return;
              auto arming = (self.data()->*arm)(fnShortcutAtPress, token);
              co_await std::move(arming);
          });
}

QCoro::Task<void> GlobalHotKeyService::holdArmTask(bool fnShortcutAtPress, CancellationToken token)
{
    QPointer<GlobalHotKeyService> self(this);
    if (fnShortcutAtPress) {
        // A cancelled wait is no abort: the checks below decide.
        auto wait = sleepFor(m_clock, kFnArmDelay, token);
        (void)co_await std::move(wait);
        if (!self)
            co_return;
    }
    // Released, or turned into a chord, during the wait.
    if (!m_isHotKeyPressed || isFnChordSuppressed())
        co_return;
    // Checked again because another key may have gone down during the 160 ms wait, after the press
    // itself had passed.
    if (isFnShortcutActive() && !passesPureFnCheck()) {
        suppressFnChord();
        co_return;
    }
    auto flow = beginHotKeyRecordingFlow();
    co_await std::move(flow);
}

void GlobalHotKeyService::endStopInFlight()
{
    // The flag has to be cleared before the replay, or handleHotKeyPressed would put the press off
    // again. Callers finish their own clean-up first, because the replay sets the press flag and
    // arm handle that a later reset would wipe.
    m_isHotKeyStopInFlight = false;
    // The exchange clears the waiting press as it reads it, so one press is replayed once. The
    // replay goes through the normal path and emits hotKeyPressed a second time.
    if (!std::exchange(m_pressWaitsForStop, false))
        return;
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: taking the press that waited for the previous delivery");
    handleHotKeyPressed();
}

void GlobalHotKeyService::handleHotKeyReleased()
{
    Q_EMIT hotKeyReleased();
    // A held key let go before the previous delivery ended starts nothing.
    if (currentTriggerMode() == RecordingTriggerMode::hold)
        m_pressWaitsForStop = false;
    if (currentTriggerMode() == RecordingTriggerMode::toggle) {
        // In toggle mode a release only ends a suppressed chord; starting and stopping are driven
        // by presses alone.
        if (isFnChordSuppressed()) {
            m_isHotKeyPressed = false;
            m_fn->setFnChordSuppressed(false);
        }
        return;
    }
    if (!m_isHotKeyPressed)
        return;
    // Cleared first because the next steps depend on it: the microphone check below reads it as
    // the stop request, and a start already under way reads it afterwards to learn that the key
    // was let go.
    m_isHotKeyPressed = false;
    cancelPendingHotKeyStart();
    cancelStartWaitingForMicrophoneIfStopAsked();
    QPointer<GlobalHotKeyService> self(this);
    (void)spawnTask([self](CancellationToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto release = self->holdReleaseTask();
        co_await std::move(release);
    });
}

QCoro::Task<void> GlobalHotKeyService::beginHotKeyRecordingFlow()
{
    QPointer<GlobalHotKeyService> self(this);
    QPointer<RecordingShortcutTarget> dictation = m_dictation;
    if (!dictation)
        co_return;
    if (!m_isHotKeyPressed || isFnChordSuppressed())
        co_return;
    // A shortcut stop of the previous dictation is still being delivered.
    if (dictation->isDeliveringPreviousStop())
        co_return;
    if (isFnShortcutActive() && !passesPureFnCheck()) {
        suppressFnChord();
        co_return;
    }
    if (dictation->isRecording()) {
        // Something else started it; the release of this press may adopt it.
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: hotkey ignored because already recording");
        releaseHotKeyOwnership();
        m_pendingStopAfterStart = false;
        co_return;
    }

    auto starting = startHotKeyRecording();
    co_await std::move(starting);
    if (!self || !dictation)
        co_return;
    // The start was refused or failed, so there is nothing to stop. In hold mode the press flag
    // stays set until the key is released.
    if (!dictation->isRecording())
        co_return;

    // Two cases go on to a stop: one was queued during the start, or the key came up meanwhile. In
    // the second case holdReleaseTask found no owned recording and left the stop to this flow.
    if (m_pendingStopAfterStart)
        m_pendingStopAfterStart = false;
    else if (m_isHotKeyPressed)
        co_return; // still held: its release stops the recording
    if (isFnStillHeld()) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: ignoring post-start release (Fn still held)");
        // Set again so that the real release, when it comes, gets past the m_isHotKeyPressed test
        // in handleHotKeyReleased and can stop the recording.
        m_isHotKeyPressed = true;
        co_return;
    }
    if (m_isHotKeyStopInFlight)
        co_return;

    auto stopping = handOverStopToDelivery("GlobalHotKeyService: stopped immediately after delayed start");
    co_await std::move(stopping);
    if (!self)
        co_return;
    releaseHotKeyOwnership();
    endStopInFlight();
}

QCoro::Task<void> GlobalHotKeyService::holdReleaseTask()
{
    QPointer<GlobalHotKeyService> self(this);
    QPointer<RecordingShortcutTarget> dictation = m_dictation;
    if (!dictation)
        co_return;
    // Lets a release stop a recording that was started by other means while the key was down.
    if (!m_hotKeyOwnsCurrentRecording)
        adoptCurrentRecordingForHotKeyStop();
    if (!m_hotKeyOwnsCurrentRecording) {
        // A start still under way stops itself once it has started.
        m_fn->setFnChordSuppressed(false);
        co_return;
    }
    if (!dictation->isRecording()) {
        // The shortcut still owns a session that is not recording at this moment, so the stop is
        // left as a request for the start flow to pick up.
        m_pendingStopAfterStart = true;
        m_fn->setFnChordSuppressed(false);
        co_return;
    }
    if (isFnStillHeld()) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: hold release ignored (Fn still held)");
        m_isHotKeyPressed = true;
        m_fn->setFnChordSuppressed(false);
        co_return;
    }
    if (m_isHotKeyStopInFlight) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: hold release ignored (stop in flight)");
        m_fn->setFnChordSuppressed(false);
        co_return;
    }

    auto stopping = handOverStopToDelivery();
    co_await std::move(stopping);
    if (!self)
        co_return;
    releaseHotKeyOwnership();
    m_pendingStopAfterStart = false;
    m_fn->setFnChordSuppressed(false);
    endStopInFlight();
}

void GlobalHotKeyService::adoptCurrentRecordingForHotKeyStop()
{
    // Only a running recording without a shortcut owner can be adopted. Adoption also drops a
    // queued stop, so a caller that wants one must set the request afterwards, as the toggle press
    // does.
    if (m_hotKeyOwnsCurrentRecording || !m_dictation)
        return;
    if (!m_dictation->isRecording())
        return;
    m_hotKeyOwnsCurrentRecording = true;
    m_pendingStopAfterStart = false;
    TROVLOG_INFO(
        Trovlog::general, "GlobalHotKeyService: adopted externally-started recording for hotkey stop");
}

// ---- toggle -----------------------------------------------------------------

void GlobalHotKeyService::handleToggleHotKeyPressed()
{
    // Runs before the tests below, so that ownership or chord suppression left over from a
    // finished dictation does not affect this press.
    recoverStuckToggleStateIfNeeded();
    const bool recording = m_dictation && m_dictation->isRecording();
    const double at = now();

    // Also covers an arm task still in its Fn wait. With Fn pressed at 0 ms and again at 100 ms,
    // the recording still starts after 160 ms, and the queued stop then ends it once the 0.75 s
    // floor has passed.
    if (m_isHotKeyStartInFlight || (m_pendingHotKeyStartTask && m_isHotKeyPressed)) {
        // A second press while the first one starts: stop once it has, or
        // now when it still waits for a microphone.
        m_pendingStopAfterStart = true;
        m_lastToggleHotKeyPressAt = at;
        cancelStartWaitingForMicrophoneIfStopAsked();
        return;
    }
    if (!m_pendingHotKeyStartTask && m_isHotKeyPressed) {
        if (m_hotKeyOwnsCurrentRecording || m_isHotKeyStopInFlight)
            return;
        // An ignored press does not move the time stamp, so repeated presses cannot prolong the
        // block. After a press at 10.0 s, one at 10.6 s is ignored, while one at 11.2 s clears the
        // flag and goes on.
        if (at - m_lastToggleHotKeyPressAt <= kStuckTogglePressSeconds)
            return;
        TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: recovering stuck toggle press flag");
        m_isHotKeyPressed = false;
    }
    if (m_isHotKeyStopInFlight)
        return;
    const bool fnShortcut = isFnShortcutActive();
    if (fnShortcut && !passesPureFnCheck()) {
        suppressFnChord();
        return;
    }

    if (recording) {
        if (!m_hotKeyOwnsCurrentRecording)
            adoptCurrentRecordingForHotKeyStop();
        // Set after the adoption above, which clears it. Without the request the scheduler below
        // returns at once.
        m_pendingStopAfterStart = true;
        m_lastToggleHotKeyPressAt = at;
        scheduleQueuedToggleStopIfPossible();
        return;
    }

    if (m_isHotKeyStartInFlight)
        return;
    m_isHotKeyPressed = true;
    m_fn->setFnChordSuppressed(false);
    m_lastToggleHotKeyPressAt = at;
    m_pendingStopAfterStart = false;
    // A stop left queued for an earlier recording must not fire on the one about to start.
    cancelPendingToggleStop();
    cancelPendingHotKeyStart();
    spawnArmTask(&GlobalHotKeyService::toggleArmTask, fnShortcut);
}

QCoro::Task<void> GlobalHotKeyService::toggleArmTask(bool fnShortcutAtPress, CancellationToken token)
{
    QPointer<GlobalHotKeyService> self(this);
    if (fnShortcutAtPress) {
        auto wait = sleepFor(m_clock, kFnArmDelay, token);
        (void)co_await std::move(wait);
        if (!self)
            co_return;
    }
    QPointer<RecordingShortcutTarget> dictation = m_dictation;
    // The outcome is kept in a variable rather than returned early, so the clean-up at the end
    // still runs. If the flag and handle stayed set, the next press would count as a second press
    // and only queue a stop. The mode is read again because it may have changed during the wait.
    bool start = currentTriggerMode() == RecordingTriggerMode::toggle && !isFnChordSuppressed();
    if (start && isFnShortcutActive() && !passesPureFnCheck()) {
        suppressFnChord();
        start = false;
    }
    if (start && !dictation)
        start = false;
    if (start && dictation->isRecording()) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: toggle arm ignored; already recording");
        start = false;
    }
    if (start) {
        auto starting = startHotKeyRecording();
        co_await std::move(starting);
        if (!self)
            co_return;
        // A press during the start could not schedule its stop while the start was in flight, so
        // it is done here, after startHotKeyRecording has cleared that flag.
        if (m_pendingStopAfterStart)
            scheduleQueuedToggleStopIfPossible();
    }
    // A newer arm keeps its own flag and handle.
    if (!m_pendingHotKeyStartTask || m_pendingHotKeyStartTask->token() == token) {
        m_isHotKeyPressed = false;
        m_pendingHotKeyStartTask.reset();
    }
}

void GlobalHotKeyService::scheduleQueuedToggleStopIfPossible()
{
    if (!m_pendingStopAfterStart || m_isHotKeyStartInFlight)
        return;
    if (m_dictation && m_dictation->isRecording()) {
        // Measured from the last start the shortcut made. Started at 20.0 s and asked to stop at
        // 20.3 s gives a wait of 0.45 s; asked at 21.0 s, the negative result becomes zero and the
        // stop runs without waiting.
        const double delaySeconds
            = std::max(0.0, m_lastToggleRecordingStartedAt + kToggleStopFloorSeconds - now());
        const auto delay
            = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(delaySeconds));
        // Keeps one queued stop at a time. Replacing it does not postpone the stop, since the new
        // delay is worked out from the same start time.
        cancelPendingToggleStop();
        QPointer<GlobalHotKeyService> self(this);
        m_pendingToggleStopTask = spawnTask([self, delay](CancellationToken token) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto stop = self->queuedToggleStopTask(delay, token);
            co_await std::move(stop);
        });
        return;
    }
    if (m_dictation && m_pendingHotKeyStartTask)
        return; // the arm task calls again once its start is done
    // Nothing is recording or arming, so the request is dropped; left set, it would end a later
    // recording.
    m_pendingStopAfterStart = false;
}

QCoro::Task<void> GlobalHotKeyService::queuedToggleStopTask(Clock::Duration delay, CancellationToken token)
{
    QPointer<GlobalHotKeyService> self(this);
    if (delay > Clock::Duration::zero()) {
        auto wait = sleepFor(m_clock, delay, token);
        (void)co_await std::move(wait);
    }
    // Here a cancelled wait does end the task, unlike in the arm tasks, because a newer press has
    // replaced or withdrawn this stop.
    if (token.isCancelled() || !self)
        co_return;
    auto stop = performQueuedToggleStop();
    co_await std::move(stop);
}

QCoro::Task<void> GlobalHotKeyService::performQueuedToggleStop()
{
    QPointer<GlobalHotKeyService> self(this);
    // Asked again because the request may have been dropped, or a new start begun, during the
    // delay.
    if (!m_pendingStopAfterStart || m_isHotKeyStartInFlight) {
        m_pendingToggleStopTask.reset();
        co_return;
    }
    if (m_dictation && m_dictation->isRecording()) {
        if (m_isHotKeyStopInFlight) {
            m_pendingToggleStopTask.reset();
            co_return;
        }
        m_pendingStopAfterStart = false;
        m_isHotKeyPressed = true;
        auto stopping = handOverStopToDelivery();
        co_await std::move(stopping);
        if (!self)
            co_return;
        resetHotKeySessionFlags(QStringLiteral("toggle-queued-stop-complete"));
        // Cleared before endStopInFlight, because a replayed press that found the flag still set
        // could be ignored as a repeat.
        m_isHotKeyPressed = false;
        m_pendingToggleStopTask.reset();
        endStopInFlight();
        co_return;
    }
    // The recording ended some other way before the queued stop came due, so only the shortcut's
    // own state is cleared.
    m_pendingStopAfterStart = false;
    releaseHotKeyOwnership();
    m_pendingToggleStopTask.reset();
}

void GlobalHotKeyService::recoverStuckToggleStateIfNeeded()
{
    if (m_isHotKeyStartInFlight || m_isHotKeyStopInFlight)
        return;
    // Ownership and suppression are legitimate while a dictation is active, so recovery waits for
    // idle. A missing dictation object counts as idle.
    if (m_dictation && !m_dictation->isIdle())
        return;
    if (m_hotKeyOwnsCurrentRecording)
        resetHotKeySessionFlags(QStringLiteral("recover-idle-orphan-owns"));
    // With an arm task pending the suppression stays, since that task reads it to decide whether
    // to give up.
    if (isFnChordSuppressed() && !m_pendingHotKeyStartTask)
        m_fn->setFnChordSuppressed(false);
}

void GlobalHotKeyService::resetHotKeySessionFlags(const QString& reason)
{
    Q_UNUSED(reason);
    // Neither the press flag, the stop-in-flight flag nor a queued toggle stop is touched here;
    // callers settle those themselves.
    releaseHotKeyOwnership();
    m_pendingStopAfterStart = false;
    m_fn->setFnChordSuppressed(false);
    m_isHotKeyStartInFlight = false;
    cancelPendingHotKeyStart();
}

void GlobalHotKeyService::relinquishOwnership()
{
    // Any one of the three is a trace of the shortcut's involvement. Without them there is nothing
    // to give up, and the dictation keeps its shortcut target.
    if (!m_hotKeyOwnsCurrentRecording && !m_pendingHotKeyStartTask && !m_isHotKeyPressed)
        return;
    cancelPendingHotKeyStart();
    cancelPendingToggleStop();
    m_isHotKeyPressed = false;
    m_fn->setFnChordSuppressed(false);
    releaseHotKeyOwnership();
    m_pendingStopAfterStart = false;
    if (m_dictation)
        m_dictation->forgetShortcutTarget();
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: hotkey ownership relinquished (external stop)");
}

// ---- stop hand-over ---------------------------------------------------------

QCoro::Task<void> GlobalHotKeyService::handOverStopToDelivery(const char* afterStopLog)
{
    QPointer<GlobalHotKeyService> self(this);
    QPointer<RecordingShortcutTarget> dictation = m_dictation;
    // Set before the first suspension and left set on return. Each caller must finish its clean-up
    // and then call endStopInFlight, or later presses stay blocked.
    m_isHotKeyStopInFlight = true;
    if (dictation) {
        auto stopping = dictation->handOverStop(afterStopLog);
        co_await std::move(stopping);
    }
    if (!self)
        co_return;
    resetHotKeySessionFlags(QStringLiteral("finish-flow"));
}

// ---- recording start --------------------------------------------------------

QCoro::Task<void> GlobalHotKeyService::startHotKeyRecording()
{
    QPointer<GlobalHotKeyService> self(this);
    QPointer<RecordingShortcutTarget> dictation = m_dictation;
    if (!dictation)
        co_return;
    if (dictation->refuseStartWhileQuitting())
        co_return;
    // The last chord check before the start, since keys may have changed after the arm task
    // looked.
    if (isFnShortcutActive() && (isFnChordSuppressed() || !passesPureFnCheck())) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: start aborted (Fn chord / non-pure Fn)");
        suppressFnChord();
        co_return;
    }
    if (dictation->refuseStartForLongSession()) {
        releaseHotKeyOwnership();
        m_pendingStopAfterStart = false;
        co_return;
    }
    if (dictation->refuseStartWhileQuitting())
        co_return;
    if (m_isHotKeyStartInFlight)
        co_return;

    // Set before suspending, so that presses and releases during the start queue or cancel it
    // instead of beginning a second one.
    m_isHotKeyStartInFlight = true;
    auto starting = dictation->startRecording();
    const bool recording = co_await std::move(starting);
    if (!self)
        co_return;
    if (recording) {
        // Ownership is taken only once the recording runs, which is why a release during the start
        // finds nothing to stop and leaves that to the start flow.
        m_hotKeyOwnsCurrentRecording = true;
        m_fn->setFnChordSuppressed(false);
        // Taken after the start has finished, so time spent waiting for a microphone does not
        // count toward the toggle stop floor.
        m_lastToggleRecordingStartedAt = now();
    } else if (dictation) {
        releaseHotKeyOwnership();
    }
    m_isHotKeyStartInFlight = false;
}

} // namespace velmora
