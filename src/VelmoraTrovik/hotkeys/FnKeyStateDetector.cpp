/*
 * Fuses reports about the Fn key from several sources into one up or down state and announces its
 * changes through callbacks. Event reports and timed keyboard polls all end in applyFnStateChange,
 * which stores the latest sample of each source and lets deriveEffectiveFnState rank them. A press
 * is confirmed against a second keyboard reading, while an ordinary release waits for a debounce.
 * Arrow keys, function-row keys and disallowed modifiers make the press a chord, which cancels a
 * pending start. Polling goes to sleep when nothing is left to watch and is woken by signs of Fn
 * activity.
 */
#include "VelmoraTrovik/hotkeys/FnKeyStateDetector.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"
#include "VelmoraTrovik/hotkeys/X11KeyTable.h"

#include <algorithm>

namespace velmora {

namespace {

using Source = FnKeyStateDetector::Source;

// fnStateSourceFromString searches this list, so a source left out of it could be written as a
// string but not read back.
constexpr Source kAllSources[] = {Source::carbon, Source::eventTap, Source::globalMonitor, Source::localMonitor,
                                  Source::polling};

// A time of 0 stands for "never happened", which is why the resets write 0. The window includes
// its end: with a window of 0.5, an event at 10.0 is still recent at 10.5.
bool isRecent(double now, double at, double window)
{
    return at > 0 && now - at <= window;
}

// The bound check makes a code outside the table count as up instead of reaching the bit test.
bool isDown(const FnKeyStateDetector::KeyboardState& keyboard, quint16 keyCode)
{
    return keyCode < keyboard.keysDown.size() && keyboard.keysDown.test(keyCode);
}

bool anyFlagWordFnOnly(const FnKeyStateDetector::KeyboardState& keyboard)
{
    return FnKeyStateDetector::isFnOnly(keyboard.sessionFlags) || FnKeyStateDetector::isFnOnly(keyboard.hidFlags)
        || FnKeyStateDetector::isFnOnly(keyboard.eventFlags);
}

bool anyArrowDown(const FnKeyStateDetector::KeyboardState& keyboard)
{
    return std::any_of(ShortcutSpecs::directionalKeyCodes.begin(), ShortcutSpecs::directionalKeyCodes.end(),
                       [&](quint16 code) { return isDown(keyboard, code); });
}

} // namespace

QString toString(FnKeyStateDetector::Source source)
{
    switch (source) {
    case Source::carbon:
        return QStringLiteral("x11KeyGrab");
    case Source::eventTap:
        return QStringLiteral("eventTap");
    case Source::globalMonitor:
        return QStringLiteral("globalMonitor");
    case Source::localMonitor:
        return QStringLiteral("localMonitor");
    case Source::polling:
        return QStringLiteral("polling");
    }
    return QStringLiteral("polling");
}

// Compares against toString itself, so the two directions cannot drift apart. The match is exact
// and case-sensitive; carbon is spelled "x11KeyGrab".
std::optional<FnKeyStateDetector::Source> fnStateSourceFromString(const QString& raw)
{
    for (Source source : kAllSources) {
        if (toString(source) == raw)
            return source;
    }
    return std::nullopt;
}

// Builds the state from held keysyms alone. Keysyms without a key code in range set no key bit,
// though they are still passed to the flag lookup.
FnKeyStateDetector::KeyboardState FnKeyStateDetector::keyboardStateFromHeldKeysyms(std::span<const quint32> keysyms)
{
    KeyboardState keyboard;
    for (const quint32 keysym : keysyms) {
        if (const auto code = X11KeyTable::keyCode(keysym); code && *code < keyboard.keysDown.size())
            keyboard.keysDown.set(*code);
    }
    // There is a single origin for the flags here, so all three words are equal and checks that
    // consult several of them see the same value.
    keyboard.sessionFlags = X11KeyTable::flagsForHeldKeysyms(keysyms);
    keyboard.hidFlags = keyboard.sessionFlags;
    keyboard.eventFlags = keyboard.sessionFlags;
    return keyboard;
}

FnKeyStateDetector::FnKeyStateDetector(Clock& clock, Operations operations)
    : m_clock(clock)
    , m_ops(std::move(operations))
{
}

FnKeyStateDetector::~FnKeyStateDetector()
{
    // The callbacks of all three timers capture this, so none may remain scheduled once the object
    // is gone.
    stopPolling();
    cancelRelease();
    cancelCarbonFallback();
}

double FnKeyStateDetector::now() const
{
    return m_clock.monotonicSeconds();
}

FnKeyStateDetector::FusionState FnKeyStateDetector::fusionState() const
{
    return FusionState{m_sourceStates, m_lastPollingSampleAt, m_lastNonFnKeyDownAt, m_lastFunctionRowKeyAt};
}

// Compares the newest down with the newest up among the three event sources; the key grab and
// polling are left out. A down at 5.0 from one source beats an up at 4.8 from another, but loses
// to an up at 5.2. There is no age limit: a down holds until a later up is recorded.
bool FnKeyStateDetector::hasStickyFnEventDown(const FusionState& state)
{
    std::optional<double> latestDown;
    std::optional<double> latestUp;
    for (Source source : {Source::eventTap, Source::globalMonitor, Source::localMonitor}) {
        const auto found = state.sourceStates.find(source);
        if (found == state.sourceStates.end())
            continue;
        auto& latest = found->second.isDown ? latestDown : latestUp;
        latest = std::max(latest.value_or(found->second.timestamp), found->second.timestamp);
    }
    if (!latestDown)
        return false;
    if (!latestUp)
        return true;
    // A tie counts as down.
    return *latestDown >= *latestUp;
}

// Ranks the evidence: a recent other key forces up, then the key grab decides alone if it has ever
// reported since the last clearing, then a held event, then a fresh polling sample. With no
// evidence the key is up.
bool FnKeyStateDetector::deriveEffectiveFnState(double now, const FusionState& state)
{
    // Fn used as a modifier for another key is not the shortcut.
    if (isRecent(now, state.lastNonFnKeyDownAt, otherKeyRecentSeconds)
        || isRecent(now, state.lastFunctionRowKeyAt, functionRowRecentSeconds))
        return false;
    if (const auto carbon = state.sourceStates.find(Source::carbon); carbon != state.sourceStates.end())
        return carbon->second.isDown;
    if (hasStickyFnEventDown(state))
        return true;
    if (const auto polling = state.sourceStates.find(Source::polling);
        polling != state.sourceStates.end() && isRecent(now, state.lastPollingSampleAt, pollingFreshSeconds))
        return polling->second.isDown;
    return false;
}

// Clean means that no arrow and no function-row key is held. Modifiers are judged separately
// through the flags.
bool FnKeyStateDetector::keysClean(const KeyboardState& keyboard)
{
    if (anyArrowDown(keyboard))
        return false;
    return std::none_of(ShortcutSpecs::functionRowKeyCodes.begin(), ShortcutSpecs::functionRowKeyCodes.end(),
                        [&](quint16 code) { return isDown(keyboard, code); });
}

void FnKeyStateDetector::handleFlagsChangedForFn(quint16 keyCode, quint64 flags, Source source)
{
    if (keyCode == fnKeyCode || (flags & functionFlag))
        wakePolling();
    // A function-row key can carry the Fn flag without Fn itself being the shortcut. Both times
    // are stamped, which makes deriveEffectiveFnState answer up for a while, and the press is
    // withdrawn at once.
    if (ShortcutSpecs::isFunctionRowKeyCode(keyCode)) {
        const double at = now();
        m_lastNonFnKeyDownAt = at;
        m_lastFunctionRowKeyAt = at;
        suppressFnChordForModifierCombination();
        applyFnStateChange(false, source);
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: ignoring F-row flagsChanged (not physical Fn)");
        return;
    }
    const KeyboardState keyboard = m_ops.readKeyboard ? m_ops.readKeyboard() : KeyboardState{};
    if (keyCode == fnKeyCode) {
        applyFnStateChange(isFnOnly(flags) && keysClean(keyboard), source);
        return;
    }
    // Another modifier changed while Fn may be held: this can only catch a
    // press that was missed, never assert a release.
    if (isRecent(now(), m_lastFunctionRowKeyAt, functionRowRecentSeconds))
        return;
    if (!isDown(keyboard, fnKeyCode))
        return;
    // The Fn flag together with others is a combination, so it does not count as a missed press.
    if ((flags & functionFlag) && !isFnOnly(flags))
        return;
    if (!keysClean(keyboard))
        return;
    if (isFnOnly(flags) || isFnOnly(keyboard.hidFlags))
        applyFnStateChange(true, source);
}

void FnKeyStateDetector::record(Source source, bool isDown, double at)
{
    m_sourceStates[source] = Sample{isDown, at};
}

// The single entry for every report. In order, it manages the key grab fallback, rejects chords,
// stores the sample, derives the fused state, and then debounces a release or confirms a press.
// The sample must be stored before the state is derived from it.
void FnKeyStateDetector::applyFnStateChange(bool isDownReport, Source source)
{
    const double at = now();
    if (isDownReport)
        wakePolling();

    // Reads the key grab's earlier sample, before this report is stored. If the grab says down and
    // another source says up, the grab may have missed its release, so a timed check begins; other
    // reports call it off.
    const auto carbon = m_sourceStates.find(Source::carbon);
    if (carbon != m_sourceStates.end() && carbon->second.isDown && !isDownReport && source != Source::carbon)
        scheduleCarbonReleaseFallbackFromPolling();
    else
        cancelCarbonFallback();

    const KeyboardState keyboard = m_ops.readKeyboard ? m_ops.readKeyboard() : KeyboardState{};
    bool dirty = !allowsFn(keyboard.sessionFlags) || !keysClean(keyboard);
    // A polled up must not break a press that an event source still holds, so the chord handling
    // is skipped for it.
    if (dirty && source == Source::polling && !isDownReport && hasStickyFnEventDown(fusionState()))
        dirty = false;

    const bool ownsRecording = ask(m_ops.hotKeyOwnsCurrentRecording);
    if (dirty) {
        // While the hot key owns a recording or its stop is under way, extra keys do not cancel
        // anything.
        if (!ownsRecording && !ask(m_ops.isHotKeyStopInFlight))
            suppressFnChordForModifierCombination();
        record(source, false, at);
        // A chord releases immediately, without the debounce. During an owned recording the fused
        // state stays down, so the recording is not ended by the extra key.
        if (m_lastFnFlagsState && !ownsRecording) {
            m_lastFnFlagsState = false;
            m_isFnChordSuppressed = false;
            call(m_ops.released);
        }
        return;
    }

    record(source, isDownReport, at);
    if (source == Source::polling)
        m_lastPollingSampleAt = at;

    // A polled up against a held event is left out of the fusion. If the state is already down
    // nothing changes; if not, the held event goes on to the press check below.
    const bool fuse = !(source == Source::polling && !isDownReport && hasStickyFnEventDown(fusionState()));
    if (fuse) {
        const bool effective = deriveEffectiveFnState(now(), fusionState());
        if (effective == m_lastFnFlagsState)
            return;
        if (!effective) {
            scheduleRelease(source);
            return;
        }
    } else if (m_lastFnFlagsState) {
        return;
    }

    // The keyboard is read again just before the press is announced, so a key that has come down
    // since the first reading still turns it into a chord.
    const KeyboardState fresh = m_ops.readKeyboard ? m_ops.readKeyboard() : KeyboardState{};
    if (allowsFn(fresh.sessionFlags) && keysClean(fresh)) {
        cancelRelease();
        // The state is set before the callback runs, so a report made from inside it finds Fn
        // already down.
        m_lastFnFlagsState = true;
        m_lastConfirmedFnDownAt = at;
        wakePolling();
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: Fn state changed source=%{public}s down=true", toString(source));
        call(m_ops.pressed);
    } else {
        suppressFnChordForModifierCombination();
    }
}

// Keeps at most one release pending: a further call drops the earlier timer and starts the
// debounce afresh. The source is carried along only for the log.
void FnKeyStateDetector::scheduleRelease(Source source)
{
    cancelRelease();
    m_pendingRelease = m_clock.callAfter(releaseDebounce, &m_context, [this, source] {
        // The call has fired, so its handle is cleared first; otherwise a later cancelRelease or
        // pollStillNeeded would take it for a live timer.
        m_pendingRelease.reset();
        // A down report inside the debounce keeps the fused state down.
        if (deriveEffectiveFnState(now(), fusionState()) || !m_lastFnFlagsState)
            return;
        m_lastFnFlagsState = false;
        m_isFnChordSuppressed = false;
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: Fn state changed source=%{public}s down=false", toString(source));
        call(m_ops.released);
    });
}

void FnKeyStateDetector::cancelRelease()
{
    if (m_pendingRelease) {
        m_clock.cancel(*m_pendingRelease);
        m_pendingRelease.reset();
    }
}

// A check already pending keeps its deadline, so repeated up reports cannot push it back
// indefinitely.
void FnKeyStateDetector::scheduleCarbonReleaseFallbackFromPolling()
{
    const auto carbon = m_sourceStates.find(Source::carbon);
    if (carbon == m_sourceStates.end() || !carbon->second.isDown || m_pendingCarbonFallback)
        return;
    m_pendingCarbonFallback = m_clock.callAfter(carbonReleaseFallback, &m_context, [this] {
        m_pendingCarbonFallback.reset();
        const KeyboardState keyboard = m_ops.readKeyboard ? m_ops.readKeyboard() : KeyboardState{};
        // A flag word that still shows Fn alone, with no arrow held, means that the key is really
        // down, and the grab's sample stands.
        if (!anyArrowDown(keyboard) && anyFlagWordFnOnly(keyboard))
            return;
        TROVLOG_INFO(Trovlog::general,
            "GlobalHotKeyService: inferring key grab release from sustained polling up state");
        // Reported in the grab's own name, because its sample outranks the others: an up from
        // polling would leave the grab's down in force.
        applyFnStateChange(false, Source::carbon);
    });
}

void FnKeyStateDetector::cancelCarbonFallback()
{
    if (m_pendingCarbonFallback) {
        m_clock.cancel(*m_pendingCarbonFallback);
        m_pendingCarbonFallback.reset();
    }
}

void FnKeyStateDetector::suppressFnChordForModifierCombination()
{
    m_isFnChordSuppressed = true;
    call(m_ops.cancelPendingHotKeyStart);
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: Fn chord suppressed");
}

// Every sign must agree for a polled down: the key bit, permitted session flags, clean keys, at
// least one flag word with Fn alone, and no recent function-row key. Anything less is up.
bool FnKeyStateDetector::polledState(const KeyboardState& keyboard, double at) const
{
    return !isRecent(at, m_lastFunctionRowKeyAt, functionRowRecentSeconds) && isDown(keyboard, fnKeyCode)
        && allowsFn(keyboard.sessionFlags) && keysClean(keyboard) && anyFlagWordFnOnly(keyboard);
}

// Passes on changes only, so a steady key is not reported at every tick. After the remembered
// value is cleared, the next reading is passed on even if it is up.
void FnKeyStateDetector::dispatchPollingStateIfNeeded(bool isDownState)
{
    if (m_lastDispatchedPollingState == isDownState)
        return;
    m_lastDispatchedPollingState = isDownState;
    applyFnStateChange(isDownState, Source::polling);
}

// Takes one reading right away, without the stuck-key tracking that a poll tick does.
void FnKeyStateDetector::primeFnStateFromCurrentFlags()
{
    const KeyboardState keyboard = m_ops.readKeyboard ? m_ops.readKeyboard() : KeyboardState{};
    dispatchPollingStateIfNeeded(polledState(keyboard, now()));
}

// One poll step: first decides whether the key bit can be believed, then reports a plain reading
// or handles a chord.
void FnKeyStateDetector::syncFnStateFromPolling()
{
    const double at = now();
    const KeyboardState keyboard = m_ops.readKeyboard ? m_ops.readKeyboard() : KeyboardState{};

    if (isDown(keyboard, fnKeyCode)) {
        if (!m_physicalKeyDownSince)
            m_physicalKeyDownSince = at;
        // A key bit held longer than the limit is taken as stuck. Polling then reports up until
        // the bit is seen up once, which restores trust and restarts the measurement at the next
        // press.
        if (at - *m_physicalKeyDownSince > stuckKeySeconds && !m_isSensorDistrusted) {
            m_isSensorDistrusted = true;
            TROVLOG_ERROR(Trovlog::general,
                          "GlobalHotKeyService: physical Fn keyState stuck true; polling disarmed, trusting flagsChanged edges only");
        }
        if (m_isSensorDistrusted) {
            dispatchPollingStateIfNeeded(false);
            return;
        }
    } else {
        m_physicalKeyDownSince.reset();
        m_isSensorDistrusted = false;
    }

    if (allowsFn(keyboard.sessionFlags) && keysClean(keyboard)
        && !isRecent(at, m_lastFunctionRowKeyAt, functionRowRecentSeconds)) {
        dispatchPollingStateIfNeeded(polledState(keyboard, at));
        return;
    }

    // A chord is in progress.
    if (m_lastFnFlagsState || ask(m_ops.isHotKeyPressed) || ask(m_ops.hasPendingHotKeyStart)) {
        if (!hasStickyFnEventDown(fusionState()))
            suppressFnChordForModifierCombination();
        // Goes past the change filter of dispatchPollingStateIfNeeded, so the chord is reported
        // again at each tick while it lasts, even if polling last said up.
        applyFnStateChange(false, Source::polling);
    }
    dispatchPollingStateIfNeeded(false);
}

// Each tick is a one-shot call that schedules its successor, so the chain ends by itself when the
// poll is no longer needed, and wakePolling has to start it again.
void FnKeyStateDetector::schedulePollTick(Clock::Duration delay)
{
    m_pollCall = m_clock.callAfter(delay, &m_context, [this] {
        m_pollCall.reset();
        syncFnStateFromPolling();
        // The step may have stopped, restarted or woken the poll itself.
        if (m_pollInstalled && !m_pollCall && pollStillNeeded())
            schedulePollTick(pollingPeriod);
    });
}

// Does nothing when polling is off or a tick is already scheduled, which keeps a single chain of
// ticks however often it is called.
void FnKeyStateDetector::wakePolling()
{
    if (m_pollInstalled && !m_pollCall)
        schedulePollTick(Clock::Duration::zero());
}

bool FnKeyStateDetector::pollStillNeeded() const
{
    // Without reported session edges there may be nothing to wake a sleeping poll, so it keeps
    // running.
    if (!ask(m_ops.sessionEdgesReported))
        return true;
    // Fn may be held, or its release not settled yet: a lost release edge is
    // what the poll is there to catch.
    if (m_lastFnFlagsState || m_pendingRelease || m_pendingCarbonFallback)
        return true;
    // Before the first dispatch the state is unknown and counts as down. A key bit that is held
    // but distrusted does not keep the poll awake, as its readings are ignored anyway.
    if (m_lastDispatchedPollingState.value_or(true) || (m_physicalKeyDownSince && !m_isSensorDistrusted))
        return true;
    if (ask(m_ops.isHotKeyPressed) || ask(m_ops.hasPendingHotKeyStart)
        || ask(m_ops.hotKeyOwnsCurrentRecording) || ask(m_ops.isHotKeyStopInFlight))
        return true;
    if (const auto carbon = m_sourceStates.find(Source::carbon);
        carbon != m_sourceStates.end() && carbon->second.isDown)
        return true;
    return hasStickyFnEventDown(fusionState());
}

// Restarts cleanly if already running. The last dispatched value is forgotten so that the first
// tick reports the present state whatever it is.
void FnKeyStateDetector::startPolling()
{
    stopPolling();
    m_pollInstalled = true;
    m_lastDispatchedPollingState.reset();
    schedulePollTick(Clock::Duration::zero());
}

void FnKeyStateDetector::stopPolling()
{
    // Cleared first, as this flag is what stops a tick that is now running from scheduling the
    // next one.
    m_pollInstalled = false;
    if (m_pollCall) {
        m_clock.cancel(*m_pollCall);
        m_pollCall.reset();
    }
}

// Only stamps times; the fused state reacts when the next report derives it. A function-row key
// sets both times because each has its own window.
void FnKeyStateDetector::recordNonFnKeyDown(quint16 keyCode)
{
    const double at = now();
    m_lastNonFnKeyDownAt = at;
    if (ShortcutSpecs::isFunctionRowKeyCode(keyCode))
        m_lastFunctionRowKeyAt = at;
}

// Forgets what the listeners reported but keeps the other-key times, the chord suppression and the
// polling. A press in force ends silently: the released callback is not called.
void FnKeyStateDetector::resetForListenerRebuild()
{
    cancelRelease();
    m_sourceStates.clear();
    m_lastFnFlagsState = false;
    m_lastConfirmedFnDownAt = 0;
    m_lastPollingSampleAt = 0;
}

// Returns to the initial state without any callback. Polling stays off afterwards until
// startPolling is called.
void FnKeyStateDetector::reset()
{
    stopPolling();
    cancelCarbonFallback();
    resetForListenerRebuild();
    m_isFnChordSuppressed = false;
    m_lastNonFnKeyDownAt = 0;
    m_lastFunctionRowKeyAt = 0;
    m_lastDispatchedPollingState.reset();
    m_physicalKeyDownSince.reset();
    m_isSensorDistrusted = false;
}

} // namespace velmora
