// The low-level taps of GlobalHotKeyService: dispatch on the tap thread, the
// main-thread halves of each event, recovery after an interruption, and the
// listeners of the Fn key.
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"

#include "VelmoraBase/log/Trovlog.h"

namespace velmora {

namespace {

constexpr quint64 kFnFlag = 0x800000;
constexpr qint64 kMiddleButton = 2;
constexpr double kMiddlePressRenewSeconds = 2.0;
constexpr auto kFnRecoveryInterval = std::chrono::seconds(3);


} // namespace

// ---- dispatch, on the tap thread --------------------------------------------

HotKeyTapDecision GlobalHotKeyService::handleEventTap(const HotKeyTapEvent& event)
{
    using Type = HotKeyTapEvent::Type;
    // A queued step checks this pointer before it touches the service, so an event still waiting
    // when the object is destroyed is dropped.
    QPointer<GlobalHotKeyService> guarded(this);
    // The lambda copies the event because the caller's reference need not outlive this callback,
    // while the step runs later. Only the consume or pass answer is given synchronously on the tap
    // thread.
    auto onMain = [this, guarded](void (GlobalHotKeyService::*step)(const HotKeyTapEvent&), const HotKeyTapEvent& event) {
        hop([guarded, step, event] {
            if (guarded)
                (guarded.data()->*step)(event);
        });
    };

    switch (event.type) {
    case Type::otherMouseDown:
    case Type::otherMouseUp: {
        const auto config = configuration();
        bool suspended = false;
        {
            // m_shared is read here on the tap thread and changed on the main thread too, so
            // access takes the lock. The scope ends before any hop or platform call, so the lock
            // is not held across them.
            std::lock_guard lock(m_eventTapStateLock);
            suspended = m_shared.isSuspended;
        }
        // Other buttons, a stored chord, a different shortcut or a suspended service leave the
        // click to the application under the pointer.
        if (event.buttonNumber != kMiddleButton || (config && config->chord) || !isMiddleMouseShortcut(config) || suspended)
            return HotKeyTapDecision::pass;
        if (event.type == Type::otherMouseDown) {
            {
                std::lock_guard lock(m_eventTapStateLock);
                if (m_shared.isMiddleMouseDown) {
                    // With a press recorded at 10.0, another at 11.5 is 1.5 seconds later and is
                    // swallowed as a repeat. One at 12.5 or at 9.0 falls outside the window and
                    // counts as a new press. Repeats do not move the recorded time.
                    const std::optional<double> pressedAt = m_shared.lastMiddleMouseDownEventAt;
                    // A press while held is a repeat, unless the recorded one
                    // is old enough (or later) to mean its release was lost.
                    if (!pressedAt || (event.timestamp - *pressedAt >= 0 && event.timestamp - *pressedAt < kMiddlePressRenewSeconds))
                        return HotKeyTapDecision::consume;
                }
                m_shared.isMiddleMouseDown = true;
                m_shared.lastMiddleMouseDownEventAt = event.timestamp;
            }
            hop([guarded] {
                if (guarded)
                    guarded->handleHotKeyPressed();
            });
            return HotKeyTapDecision::consume;
        }
        {
            std::lock_guard lock(m_eventTapStateLock);
            // Reconciliation after an interruption may have cleared the flag and reported the
            // release already. Without this check the late button-up would report it a second
            // time.
            if (!m_shared.isMiddleMouseDown)
                return HotKeyTapDecision::consume;
            m_shared.isMiddleMouseDown = false;
            m_shared.lastMiddleMouseDownEventAt.reset();
        }
        hop([guarded] {
            if (guarded)
                guarded->handleHotKeyReleased();
        });
        return HotKeyTapDecision::consume;
    }
    case Type::keyDown: {
        const auto config = configuration();
        if (config && config->binding) {
            bool suspended = false;
            {
                std::lock_guard lock(m_eventTapStateLock);
                suspended = m_shared.isSuspended;
            }
            // Matching happens here because the tap needs its answer at once. Auto-repeats match
            // as well, so they are consumed with the first press, and bindingKeyDown later ignores
            // them.
            if (suspended || !config->binding->matches(event.keyCode, event.flags))
                return HotKeyTapDecision::pass;
            onMain(&GlobalHotKeyService::bindingKeyDown, event);
            return HotKeyTapDecision::consume;
        }
        // Without a binding the keyboard is only observed: the main thread updates chord or Fn
        // state while the key still reaches its application.
        onMain(&GlobalHotKeyService::keyDownWithoutBinding, event);
        return HotKeyTapDecision::pass;
    }
    case Type::keyUp: {
        const auto config = configuration();
        if (config && config->binding)
            onMain(&GlobalHotKeyService::bindingKeyUp, event);
        else
            onMain(&GlobalHotKeyService::chordKeyEvent, event);
        return HotKeyTapDecision::pass;
    }
    case Type::flagsChanged: {
        const auto config = configuration();
        if (config && config->binding)
            onMain(&GlobalHotKeyService::bindingFlagsChanged, event);
        else
            onMain(&GlobalHotKeyService::flagsChangedWithoutBinding, event);
        return HotKeyTapDecision::pass;
    }
    case Type::tapDisabledByTimeout: {
        bool exists = false;
        {
            // The main thread may have emptied the slot just before this callback, and then there
            // is no tap to re-enable.
            std::lock_guard lock(m_eventTapStateLock);
            exists = m_shared.eventTap.has_value();
        }
        const bool reenabled = exists && m_platform.enableEventTap();
        TROVLOG_ERROR(Trovlog::general,
            "GlobalHotKeyService: X11 listener interrupted; re-enabled=%{bool}d installed=%{bool}d",
            reenabled, exists);
        // Reconciliation runs even when the tap was re-enabled, because a key or button release
        // may have gone unseen while it was down. A failed re-enable first rebuilds the tap.
        hop([guarded, reenabled] {
            if (!guarded)
                return;
            if (!reenabled)
                guarded->rebuildLowLevelEventTapIfNeeded(QStringLiteral("timeout"));
            guarded->reconcileHoldReleaseAfterTapInterruption();
        });
        return HotKeyTapDecision::pass;
    }
    case Type::tapDisabledByUserInput: {
        bool exists = false;
        {
            std::lock_guard lock(m_eventTapStateLock);
            exists = m_shared.eventTap.has_value();
        }
        // This case neither rebuilds the tap nor reconciles held keys, unlike the timeout case
        // above.
        if (exists)
            m_platform.enableEventTap();
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: event tap disabled by user input; re-enabled without rebuild");
        return HotKeyTapDecision::pass;
    }
    }
    return HotKeyTapDecision::pass;
}

// ---- the main-thread halves -------------------------------------------------

void GlobalHotKeyService::bindingKeyDown(const HotKeyTapEvent& event)
{
    const auto config = configuration();
    // The configuration may have changed between the tap callback and this queued step, so the
    // binding is read and matched again.
    if (!config || !config->binding)
        return;
    // m_isHotkeyBindingPressed pairs one press with one release. It is set before the handler
    // runs, and bindingKeyUp, bindingFlagsChanged or reconciliation clears it.
    if (!event.isRepeat && config->binding->matches(event.keyCode, event.flags) && !m_isHotkeyBindingPressed) {
        m_isHotkeyBindingPressed = true;
        handleHotKeyPressed();
    }
}

// Only the key code is compared, since modifiers may already have changed by the time the key
// comes up. If bindingFlagsChanged ended the press first, the flag is clear and nothing is
// reported twice.
void GlobalHotKeyService::bindingKeyUp(const HotKeyTapEvent& event)
{
    const auto config = configuration();
    if (!config || !config->binding)
        return;
    if (m_isHotkeyBindingPressed && event.keyCode == config->binding->keyCode) {
        m_isHotkeyBindingPressed = false;
        handleHotKeyReleased();
    }
}

// Ends a held binding as soon as its modifiers stop matching exactly, even while the main key
// stays down. For a binding of 0x120000 (shift and command), letting go of shift leaves 0x100000,
// which differs and counts as the release. Bits outside bindingModifierMask are ignored.
void GlobalHotKeyService::bindingFlagsChanged(const HotKeyTapEvent& event)
{
    const auto config = configuration();
    if (!config || !config->binding)
        return;
    if (m_isHotkeyBindingPressed && config->binding->modifierRawValue != (event.flags & KeyCodeMap::bindingModifierMask)) {
        m_isHotkeyBindingPressed = false;
        handleHotKeyReleased();
    }
}

// A physical chord takes the key for its own cycle. Otherwise the key matters only because it may
// turn a held Fn into a key combination.
void GlobalHotKeyService::keyDownWithoutBinding(const HotKeyTapEvent& event)
{
    if (isPhysicalChord(configuration()))
        chordKeyEvent(event);
    else
        suppressFnChordIfNeeded(event.keyCode);
}

void GlobalHotKeyService::flagsChangedWithoutBinding(const HotKeyTapEvent& event)
{
    if (isPhysicalChord(configuration()))
        chordKeyEvent(event);
    else
        handleFlagsChangedForFn(event.keyCode, event.flags, FnKeyStateDetector::Source::eventTap);
}

// Feeds keys of a physical chord into the shortcut cycle and turns its transitions into press and
// release calls. Keys outside the chord are ignored, so they neither complete nor break it here.
void GlobalHotKeyService::chordKeyEvent(const HotKeyTapEvent& event)
{
    const auto config = configuration();
    if (!isPhysicalChord(config))
        return;
    const std::set<quint16> required = config->chord->keyCodes();
    if (!required.contains(event.keyCode))
        return;
    bool isDown = false;
    switch (event.type) {
    case HotKeyTapEvent::Type::keyDown:
        isDown = true;
        break;
    case HotKeyTapEvent::Type::keyUp:
        isDown = false;
        break;
    default:
        // A modifier change does not say whether the key went down or up, so the direction is
        // worked out from the key code and the flags after the change.
        isDown = RecordingShortcutChord::modifierIsDown(event.keyCode, event.flags);
        break;
    }
    // Only a key press can be a repeat; a set isRepeat on other event types is disregarded.
    const bool isRepeat = event.type == HotKeyTapEvent::Type::keyDown && event.isRepeat;
    switch (m_keyboardShortcutCycle.transition(event.keyCode, isDown, required, isRepeat)) {
    case RecordingShortcutCycleState::Transition::activate:
        handleHotKeyPressed();
        break;
    case RecordingShortcutCycleState::Transition::release:
        // In toggle mode the next press stops; letting go means nothing.
        if (currentTriggerMode() == RecordingTriggerMode::hold)
            handleHotKeyReleased();
        break;
    case RecordingShortcutCycleState::Transition::none:
        break;
    }
}

// Keeps Fn plus another key from acting as the bare Fn shortcut. A function-row key cancels the Fn
// state even during a recording the hot key owns, and ends that recording. Any other key cancels
// only before the hot key owns a recording, so typing during one does not stop it.
void GlobalHotKeyService::suppressFnChordIfNeeded(quint16 keyCode)
{
    // Fn itself must not count as the second key of a combination, or pressing it would suppress
    // its own shortcut.
    if (keyCode == ShortcutSpecs::fnKeyCode)
        return;
    m_fn->recordNonFnKeyDown(keyCode);
    if (ShortcutSpecs::isFunctionRowKeyCode(keyCode)) {
        m_fn->suppressFnChordForModifierCombination();
        if (m_fn->lastFnFlagsState() || m_isHotKeyPressed) {
            // A function-row key also ends a recording that Fn started.
            if (m_hotKeyOwnsCurrentRecording)
                handleHotKeyReleased();
            m_fn->clearFnFlagsState();
            m_isHotKeyPressed = false;
        }
        return;
    }
    // A start that is still pending counts as well: Fn may have been pressed but its recording not
    // yet begun.
    if ((m_fn->lastFnFlagsState() || m_isHotKeyPressed || m_pendingHotKeyStartTask.has_value()) && !m_hotKeyOwnsCurrentRecording) {
        m_fn->suppressFnChordForModifierCombination();
        m_fn->clearFnFlagsState();
        m_isHotKeyPressed = false;
    }
}

// ---- recovery ---------------------------------------------------------------

void GlobalHotKeyService::rebuildLowLevelEventTapIfNeeded(const QString& reason)
{
    // Stops a rebuild from starting another one while the steps below remove and create taps.
    if (m_isRebuildingLowLevelEventTap)
        return;
    const QList<HotKeySpec> specs = currentShortcutSpecs();
    const bool fnSpec = ShortcutSpecs::containsFn(specs);
    const auto config = configuration();
    const bool hasBinding = config && config->binding;
    const bool hasChord = config && config->chord;
    const bool middle = isMiddleMouseShortcut(config);

    // A stored binding selects bindingTap in each branch below. Without one, Fn, a physical chord
    // or the middle button selects fnSide, and a chord that is not physical selects none.
    enum class Kind { none, bindingTap, fnSide };
    Kind kind = Kind::none;
    if (fnSpec)
        kind = hasBinding ? Kind::bindingTap : Kind::fnSide;
    else if (hasChord)
        kind = hasBinding ? Kind::bindingTap : (isPhysicalChord(config) ? Kind::fnSide : Kind::none);
    else if (middle)
        kind = hasBinding ? Kind::bindingTap : Kind::fnSide;
    else if (hasBinding)
        kind = Kind::bindingTap;
    // Leaving here keeps whatever tap is installed, because nothing has been removed yet.
    if (kind == Kind::none)
        return;

    m_isRebuildingLowLevelEventTap = true;
    TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: rebuilding low-level event tap reason=%s", reason);
    // The old tap has to go first. There is a single slot, and installFnEventTapIfNeeded reports
    // success as soon as any tap occupies it, so a dead tap left in place would pass for a new
    // one.
    removeFnEventTap();
    if (kind == Kind::fnSide) {
        if (!hasChord && middle) {
            installMiddleMouseEventTapIfNeeded();
        } else if (!installFnEventTapIfNeeded(specs)) {
            // Only the event tap is asked to be watched here; the global monitor plays no part in
            // this retry.
            scheduleFnRecovery(specs, true, false);
        }
    } else if (!installKeyboardBindingEventTapIfNeeded()) {
        installKeyboardFallbackMonitors();
    }
    m_isRebuildingLowLevelEventTap = false;
}

// Makes up for a release that was lost while the tap was down. It compares what the service
// believes is held with the live state: if the shortcut is still down, the real release is left to
// arrive later, otherwise it is reported now.
void GlobalHotKeyService::reconcileHoldReleaseAfterTapInterruption()
{
    const auto config = configuration();
    // Letting go matters only in hold mode. A missing configuration goes on as if it were hold.
    if (config && config->triggerModeText != QLatin1String("hold"))
        return;
    // With no recording owned, no press and no pending start there is nothing to release.
    if (!m_hotKeyOwnsCurrentRecording && !m_isHotKeyPressed && !m_pendingHotKeyStartTask.has_value())
        return;
    if (isMiddleMouseShortcut(config)) {
        if (m_platform.isMiddleButtonDown())
            return;
        {
            // The tap thread uses these two fields to tell repeats from presses, so they are
            // cleared together; otherwise the next click could be swallowed as a repeat.
            std::lock_guard lock(m_eventTapStateLock);
            m_shared.isMiddleMouseDown = false;
            m_shared.lastMiddleMouseDownEventAt.reset();
        }
        handleHotKeyReleased();
        return;
    }
    if (config && config->binding) {
        const qint64 keyCode = config->binding->keyCode;
        // The range test guards the index into a 128-bit set. A code outside 0 to 127 cannot be
        // looked up and is treated as not held.
        if (keyCode >= 0 && keyCode < 128 && m_platform.keysDown()[size_t(keyCode)])
            return;
        m_isHotkeyBindingPressed = false;
        handleHotKeyReleased();
        return;
    }
    if (isPhysicalChord(config)) {
        // One snapshot serves the whole chord, so its keys are judged at the same moment. A single
        // key that is up is enough to release: with two of three down, allDown ends false.
        const std::bitset<128> down = m_platform.keysDown();
        bool allDown = true;
        for (quint16 code : config->chord->keyCodes())
            allDown = allDown && code < 128 && down[code];
        if (allDown)
            return;
        // The cycle may have missed key releases, so its state is dropped before the release is
        // reported.
        m_keyboardShortcutCycle.reset();
        handleHotKeyReleased();
        return;
    }
    // Fn has no entry to check in the key set here; its flag bit in the session flags tells
    // whether it is held.
    if (!isFnShortcutActive() || (m_platform.sessionFlags() & kFnFlag))
        return;
    m_fn->clearFnFlagsState();
    m_isHotKeyPressed = false;
    handleHotKeyReleased();
}

// ---- the Fn listeners -------------------------------------------------------

bool GlobalHotKeyService::isFnShortcutActive() const
{
    // A physical chord is followed by the shortcut cycle, so it rules out Fn handling even if the
    // specs contain Fn.
    if (isPhysicalChord(configuration()))
        return false;
    return ShortcutSpecs::containsFn(currentShortcutSpecs());
}

void GlobalHotKeyService::handleFlagsChangedForFn(quint16 keyCode, quint64 flags, FnKeyStateDetector::Source source)
{
    m_fn->handleFlagsChangedForFn(keyCode, flags, source);
}

// Tears down the Fn tap, polling, monitors and retry timer, then builds polling and monitors again
// if the specs still contain Fn. With no Fn in the specs it is a plain teardown.
void GlobalHotKeyService::refreshFnListeners(const QList<HotKeySpec>& specs, bool preferCarbonHotKey)
{
    removeFnEventTap();
    m_fn->stopPolling();
    // The monitors must be removed before installing, since installFnFlagsMonitor returns early
    // while its installed flag is set.
    removeFnFlagsMonitors();
    cancelFnRecovery();
    m_fn->resetForListenerRebuild();
    if (!ShortcutSpecs::containsFn(specs))
        return;
    m_fn->startPolling();
    m_fn->primeFnStateFromCurrentFlags();
    const bool global = installFnFlagsMonitor(HotKeyPlatform::MonitorSlot::fnGlobal, specs);
    const bool local = installFnFlagsMonitor(HotKeyPlatform::MonitorSlot::fnLocal, specs);
    // This parameter changes only the log message, not which listeners are installed.
    if (preferCarbonHotKey)
        TROVLOG_INFO(Trovlog::general,
            "GlobalHotKeyService: Fn runtime listeners active=keyGrab+polling+chordMonitors global=%{bool}d "
            "local=%{bool}d",
            global, local);
    else
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: Fn runtime listeners active=globalMonitor+localMonitor+polling");
    // One working monitor is enough to leave the retry timer off; it is started only when both
    // failed.
    if (!global && !local)
        scheduleFnRecovery(specs, false, true);
    else
        cancelFnRecovery();
}

// Returns true also when there is nothing to do, either because the specs lack Fn or because the
// slot is already filled. False means the platform refused the monitor.
bool GlobalHotKeyService::installFnFlagsMonitor(HotKeyPlatform::MonitorSlot slot, const QList<HotKeySpec>& specs)
{
    const bool isGlobal = slot == HotKeyPlatform::MonitorSlot::fnGlobal;
    // This is a reference to the member of the chosen slot, so the assignment below records the
    // result for removeFnFlagsMonitors.
    bool& installed = isGlobal ? m_fnGlobalFlagsMonitor : m_fnLocalFlagsMonitor;
    if (!ShortcutSpecs::containsFn(specs) || installed)
        return true;
    QPointer<GlobalHotKeyService> guarded(this);
    const FnKeyStateDetector::Source source
        = isGlobal ? FnKeyStateDetector::Source::globalMonitor : FnKeyStateDetector::Source::localMonitor;
    // The callback queues its work, so the pointer is checked twice: when the event arrives and
    // again when the step runs. Key releases are ignored, and the empty last argument means the
    // monitor asks for no event to be dropped.
    installed = m_platform.addKeyboardMonitor(
        slot,
        [guarded, source](const HotKeyMonitorEvent& event) {
            if (!guarded)
                return;
            if (event.type == HotKeyTapEvent::Type::flagsChanged)
                guarded->hop([guarded, source, event] {
                    if (guarded)
                        guarded->handleFlagsChangedForFn(event.keyCode, event.flags, source);
                });
            else if (event.type == HotKeyTapEvent::Type::keyDown)
                guarded->hop([guarded, event] {
                    if (guarded)
                        guarded->suppressFnChordIfNeeded(event.keyCode);
                });
        },
        {});
    if (!installed) {
        if (isGlobal)
            TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: failed to install XInput2 Fn listener");
        else
            TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: failed to install in-app Fn listener");
        return false;
    }
    if (isGlobal)
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: installed XInput2 Fn listener");
    else
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: installed in-app Fn listener");
    return true;
}

void GlobalHotKeyService::removeFnFlagsMonitors()
{
    if (m_fnGlobalFlagsMonitor)
        m_platform.removeKeyboardMonitor(HotKeyPlatform::MonitorSlot::fnGlobal);
    if (m_fnLocalFlagsMonitor)
        m_platform.removeKeyboardMonitor(HotKeyPlatform::MonitorSlot::fnLocal);
    m_fnGlobalFlagsMonitor = false;
    m_fnLocalFlagsMonitor = false;
}

// True means that no further tap is needed, not that an Fn tap exists: it also covers specs
// without Fn when no physical chord is set, and a slot held by any kind of tap.
bool GlobalHotKeyService::installFnEventTapIfNeeded(const QList<HotKeySpec>& specs)
{
    if (!ShortcutSpecs::containsFn(specs) && !isPhysicalChord(configuration()))
        return true;
    if (installedEventTap())
        return true;
    if (!createTap(HotKeyTapKind::fnKeyboard)) {
        TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: failed to install XInput2 keyboard listener");
        return false;
    }
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: installed XInput2 keyboard listener");
    return true;
}

void GlobalHotKeyService::removeFnEventTap()
{
    bool exists = false;
    {
        // The slot is emptied under the lock, but the tap is removed after it is released. Removal
        // waits for the tap thread, whose callback takes the same lock, so holding it here could
        // leave both threads waiting.
        std::lock_guard lock(m_eventTapStateLock);
        exists = m_shared.eventTap.has_value();
        m_shared.eventTap.reset();
    }
    // The platform joins the tap thread here, so no callback runs afterwards.
    if (exists)
        m_platform.removeEventTap();
}

// Starts a repeating check that reregisters the hot keys until the wanted listener is there. The
// two flags say what to check: true and false looks only at the tap slot, false and true only at
// the global monitor.
void GlobalHotKeyService::scheduleFnRecovery(const QList<HotKeySpec>& specs, bool needsEventTapRecovery, bool needsGlobalMonitorRecovery)
{
    if (!ShortcutSpecs::containsFn(specs))
        return;
    if (!needsEventTapRecovery && !needsGlobalMonitorRecovery) {
        cancelFnRecovery();
        return;
    }
    // A check that is already pending keeps the flags it was started with; a second request is
    // ignored.
    if (m_fnRecoveryCall)
        return;
    QPointer<GlobalHotKeyService> guarded(this);
    // The function holds only a weak pointer to itself, because a strong one would form a cycle
    // and never be freed. The pending timer callback holds the strong one.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [guarded, weakTick = std::weak_ptr(tick), needsEventTapRecovery, needsGlobalMonitorRecovery] {
        // An empty m_fnRecoveryCall means recovery was cancelled, so a late tick stops here.
        if (!guarded || !guarded->m_fnRecoveryCall)
            return;
        GlobalHotKeyService& self = *guarded;
        // The next tick is armed before the hot keys are reregistered. That call may cancel or
        // replace the timer, and arming afterwards would undo this.
        self.m_fnRecoveryCall = self.m_clock.callAfter(kFnRecoveryInterval, &self, [next = weakTick.lock()] {
            if (next)
                (*next)();
        });
        if (!ShortcutSpecs::containsFn(self.currentShortcutSpecs()))
            return;
        const bool retry = (needsEventTapRecovery && !self.installedEventTap())
            || (needsGlobalMonitorRecovery && !self.m_fnGlobalFlagsMonitor);
        if (retry) {
            TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: retrying Fn listener installation");
            self.reregisterHotKeys(true);
        } else {
            self.cancelFnRecovery();
        }
    };
    m_fnRecoveryCall = m_clock.callAfter(kFnRecoveryInterval, this, [tick] { (*tick)(); });
}

// Resetting the handle also lets scheduleFnRecovery start a new timer. Calling this with none
// pending does nothing.
void GlobalHotKeyService::cancelFnRecovery()
{
    if (m_fnRecoveryCall)
        m_clock.cancel(*m_fnRecoveryCall);
    m_fnRecoveryCall.reset();
}


} // namespace velmora
