#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QObject>
#include <QString>

#include <bitset>
#include <functional>
#include <map>
#include <optional>
#include <span>

namespace velmora {

// Fuses every report about the Fn key (on this desktop: Right Ctrl held
// alone) into one pressed/released state, and turns its edges into the
// shortcut's press and release. Reports come from the system hot key, the
// low-level tap, the two keyboard monitors and a 50 ms poll of the key state;
// any one of them can miss an edge, and Fn used with the function row or the
// arrow keys is a chord, never a press.
//
// When a listener reports every key edge of the session, the poll rests
// while Fn is up and no shortcut flow runs, so an idle desktop does not wake
// the process 20 times a second; a down report wakes it, and it runs until
// the release has settled. Without such a listener it never rests.
//
// Main thread only: the poll runs on the main thread too, so the fields it
// shares with the event handlers need no lock. Timestamps are seconds of the
// injected clock; 0 means never.
class FnKeyStateDetector {
public:
    enum class Source { carbon, eventTap, globalMonitor, localMonitor, polling };

    struct Sample {
        bool isDown = false;
        double timestamp = 0;

        bool operator==(const Sample&) const = default;
    };

    // What the fusion reads, taken fresh each time it decides.
    struct FusionState {
        std::map<Source, Sample> sourceStates;
        double lastPollingSampleAt = 0;
        double lastNonFnKeyDownAt = 0;
        double lastFunctionRowKeyAt = 0;
    };

    // The keyboard as it is now, in stored key codes and flag bits (modifier
    // bits 0xFE0000, Fn 0x800000). On X11 the three flag words come from the
    // same server state.
    struct KeyboardState {
        std::bitset<128> keysDown;
        quint64 sessionFlags = 0;
        quint64 hidFlags = 0;
        quint64 eventFlags = 0;
    };

    // The state of a keyboard whose held keys have these first-level
    // keysyms: Right Ctrl is the Fn key (63) and the Fn flag.
    static KeyboardState keyboardStateFromHeldKeysyms(std::span<const quint32> keysyms);

    // What the detector needs of the hotkey service and the desktop.
    struct Operations {
        std::function<KeyboardState()> readKeyboard;
        // The shortcut's press and release flows.
        std::function<void()> pressed;
        std::function<void()> released;
        // Drops a hot-key start that has not begun yet.
        std::function<void()> cancelPendingHotKeyStart;
        std::function<bool()> hotKeyOwnsCurrentRecording;
        std::function<bool()> isHotKeyStopInFlight;
        std::function<bool()> isHotKeyPressed;
        std::function<bool()> hasPendingHotKeyStart;
        // True while a listener reports every Fn edge of the session. Empty
        // or false: the poll runs without rest.
        std::function<bool()> sessionEdgesReported;
    };

    static constexpr quint16 fnKeyCode = 63;
    static constexpr quint64 functionFlag = 0x800000;
    static constexpr quint64 modifierBits = 0xFE0000;

    static constexpr Clock::Duration pollingPeriod = std::chrono::milliseconds(50);
    static constexpr Clock::Duration releaseDebounce = std::chrono::milliseconds(90);
    static constexpr Clock::Duration carbonReleaseFallback = std::chrono::milliseconds(180);
    static constexpr double otherKeyRecentSeconds = 0.35;
    static constexpr double functionRowRecentSeconds = 0.45;
    static constexpr double pollingFreshSeconds = 0.25;
    static constexpr double stuckKeySeconds = 60;

    FnKeyStateDetector(Clock& clock, Operations operations);
    ~FnKeyStateDetector();
    FnKeyStateDetector(const FnKeyStateDetector&) = delete;
    FnKeyStateDetector& operator=(const FnKeyStateDetector&) = delete;

    // Flag words: Fn only when the modifier bits are exactly Fn; Fn allowed
    // when Fn is absent or alone. Caps Lock lies outside the modifier bits.
    static bool isFnOnly(quint64 flags) { return (flags & modifierBits) == functionFlag; }
    static bool allowsFn(quint64 flags) { return !(flags & functionFlag) || isFnOnly(flags); }

    static bool hasStickyFnEventDown(const FusionState& state);
    static bool deriveEffectiveFnState(double now, const FusionState& state);

    // Every modifier change from the tap or a monitor.
    void handleFlagsChangedForFn(quint16 keyCode, quint64 flags, Source source);
    // One report: records it and moves the fused state.
    void applyFnStateChange(bool isDown, Source source);
    // Marks the current Fn press as part of a chord.
    void suppressFnChordForModifierCombination();

    // The poll: one step now, or every 50 ms from now on until stopped,
    // resting while idle (see above).
    void syncFnStateFromPolling();
    void startPolling();
    void stopPolling();
    bool isPollingInstalled() const { return m_pollInstalled; }
    // Whether a poll step is scheduled, i.e. the poll is not resting.
    bool isPolling() const { return m_pollCall.has_value(); }
    // Computes the polled state once and hands it on, as at listener install.
    void primeFnStateFromCurrentFlags();

    // Any key pressed other than Fn (a function-row key also counts as one).
    void recordNonFnKeyDown(quint16 keyCode);

    // Back to released with no samples, dropping a pending release.
    void resetForListenerRebuild();
    // Everything back to its initial state, timers included.
    void reset();

    bool lastFnFlagsState() const { return m_lastFnFlagsState; }
    void clearFnFlagsState() { m_lastFnFlagsState = false; }
    bool isFnChordSuppressed() const { return m_isFnChordSuppressed; }
    void setFnChordSuppressed(bool suppressed) { m_isFnChordSuppressed = suppressed; }
    double lastConfirmedFnDownAt() const { return m_lastConfirmedFnDownAt; }
    double lastFunctionRowKeyAt() const { return m_lastFunctionRowKeyAt; }
    double lastNonFnKeyDownAt() const { return m_lastNonFnKeyDownAt; }
    bool isKeyStateSensorDistrusted() const { return m_isSensorDistrusted; }
    bool hasPendingRelease() const { return m_pendingRelease.has_value(); }
    bool hasPendingCarbonReleaseFallback() const { return m_pendingCarbonFallback.has_value(); }
    FusionState fusionState() const;
    double now() const;

private:
    static bool keysClean(const KeyboardState& keyboard);
    bool polledState(const KeyboardState& keyboard, double now) const;
    void dispatchPollingStateIfNeeded(bool isDown);
    void scheduleRelease(Source source);
    void scheduleCarbonReleaseFallbackFromPolling();
    void cancelRelease();
    void cancelCarbonFallback();
    void schedulePollTick(Clock::Duration delay);
    void wakePolling();
    bool pollStillNeeded() const;
    void record(Source source, bool isDown, double now);
    bool ask(const std::function<bool()>& query) const { return query && query(); }
    void call(const std::function<void()>& action) const
    {
        if (action)
            action();
    }

    Clock& m_clock;
    Operations m_ops;
    // Context of the scheduled calls: destroyed with the detector, so none
    // runs after it.
    QObject m_context;

    std::map<Source, Sample> m_sourceStates;
    bool m_lastFnFlagsState = false;
    bool m_isFnChordSuppressed = false;
    double m_lastConfirmedFnDownAt = 0;
    double m_lastPollingSampleAt = 0;
    double m_lastNonFnKeyDownAt = 0;
    double m_lastFunctionRowKeyAt = 0;
    std::optional<bool> m_lastDispatchedPollingState;
    std::optional<double> m_physicalKeyDownSince;
    bool m_isSensorDistrusted = false;
    std::optional<Clock::CallId> m_pendingRelease;
    std::optional<Clock::CallId> m_pendingCarbonFallback;
    std::optional<Clock::CallId> m_pollCall;
    bool m_pollInstalled = false;
};

// Raw values "x11KeyGrab" (the X11 key grab), "eventTap", "globalMonitor",
// "localMonitor", "polling".
QString toString(FnKeyStateDetector::Source source);
std::optional<FnKeyStateDetector::Source> fnStateSourceFromString(const QString& raw);

} // namespace velmora
