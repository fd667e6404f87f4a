#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/hotkeys/FnKeyStateDetector.h"
#include "VelmoraTrovik/hotkeys/HotKeyPlatform.h"
#include "VelmoraTrovik/hotkeys/RecordingShortcutCycleState.h"
#include "VelmoraTrovik/hotkeys/RecordingShortcutTarget.h"
#include "VelmoraTrovik/hotkeys/RecordingTriggerMode.h"
#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class AppSettings;

// The stored recording shortcut as the hotkey service reads it.
struct HotKeyConfiguration {
    std::optional<HotkeyBinding> binding;
    std::optional<RecordingShortcutChord> chord;
    QString legacyShortcut;
    // The stored trigger-mode text: "hold", or anything else for toggle.
    QString triggerModeText;

    bool operator==(const HotKeyConfiguration&) const = default;
};

// The two permissions some shortcut listeners need, checked without a prompt.
struct PermissionSnapshot {
    bool accessibility = false;
    // True by definition when the shortcut does not need it.
    bool inputMonitoring = false;

    bool operator==(const PermissionSnapshot&) const = default;
};

// Makes the recording shortcut work in every application: turns the stored
// shortcut into listeners (a system hot key, a low-level tap for a key
// binding, a physical chord, Fn or the middle button, keyboard monitors as a
// fallback), keeps them alive across permission changes and tap
// interruptions, and reports every press and release of the shortcut. What
// a press or a release does to the dictation is the short-dictation
// controller's; this service only decides when.
//
// Lives on the main thread. Only handleEventTap() runs on the tap thread; it
// touches the shared state under one lock and hands everything else to the
// main thread, one queued call per event in arrival order.
class GlobalHotKeyService final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // Must outlive the service, which removes its listeners when it goes.
        HotKeyPlatform* platform = nullptr;
        // Times the hold and toggle decisions; required.
        Clock* clock = nullptr;
        // The stored shortcut; nothing once the settings are gone. Called on
        // the main thread and on the tap thread.
        std::function<std::optional<HotKeyConfiguration>()> readConfiguration;
        // Subscribes `receiver` to every change of the user defaults.
        std::function<QMetaObject::Connection(QObject* receiver, std::function<void()> changed)>
            observeSettings;
        NotificationCenter* notificationCenter = nullptr;

        // The dictation the shortcut starts and stops; held weakly. Without
        // one the shortcut only keeps its listeners.
        RecordingShortcutTarget* dictation = nullptr;
    };

    // Identifier numbers of the system hot keys: the first spec, and every
    // later one.
    enum class HotKeyRegistration : quint32 { primary = 1, fnFallback = 2 };

    explicit GlobalHotKeyService(Dependencies dependencies, QObject* parent = nullptr);
    ~GlobalHotKeyService() override;

    // Reads the stored shortcut through `settings`, from any thread.
    static std::function<std::optional<HotKeyConfiguration>()> settingsReader(AppSettings* settings);
    // Subscribes to every change of `settings`.
    static std::function<QMetaObject::Connection(QObject*, std::function<void()>)> settingsObserver(
        AppSettings* settings);

    // ---- lifecycle and registration ----
    void stop();
    void installHandlerIfNeeded();
    void reregisterHotKeys(bool force);
    void observeShortcutChanges();
    void reregisterHotKeysIfSettingsSignatureChanged();
    void setSuspended(bool suspended);
    bool isSuspended() const;

    RecordingTriggerMode currentTriggerMode() const;
    QString currentConfiguredShortcut() const;
    bool currentShortcutRequiresInputMonitoring() const;
    QList<HotKeySpec> currentShortcutSpecs() const;
    std::optional<QString> activeShortcutSignature() const { return m_activeShortcutSignature; }
    // Identifiers of the system hot keys registered now.
    QList<quint32> registeredHotKeyIdentifiers() const;

    // ---- permissions ----
    void refreshPermissionState(bool forceRebind);
    void schedulePermissionRecovery();
    std::optional<PermissionSnapshot> lastPermissionSnapshot() const { return m_lastPermissionSnapshot; }
    bool isPermissionRecoveryScheduled() const { return m_permissionRecoveryCall.has_value(); }

    // ---- taps and keyboard fallback monitors ----
    bool installKeyboardBindingEventTapIfNeeded();
    bool installMiddleMouseEventTapIfNeeded();
    void installKeyboardFallbackMonitors();
    void removeKeyboardFallbackMonitors();
    bool hasKeyboardFallbackMonitors() const { return m_keyboardGlobalMonitor || m_keyboardLocalMonitor; }
    std::optional<HotKeyTapKind> installedEventTap() const;
    void handleKeyboardFallbackEvent(const HotKeyMonitorEvent& event);
    bool matchesKeyboardFallbackEvent(const HotKeyMonitorEvent& event) const;

    // ---- tap dispatch and recovery ----
    // The tap callback; on the tap thread.
    HotKeyTapDecision handleEventTap(const HotKeyTapEvent& event);
    void suppressFnChordIfNeeded(quint16 keyCode);
    void rebuildLowLevelEventTapIfNeeded(const QString& reason);
    void reconcileHoldReleaseAfterTapInterruption();

    // ---- the Fn listeners ----
    bool isFnShortcutActive() const;
    void refreshFnListeners(const QList<HotKeySpec>& specs, bool preferCarbonHotKey);
    bool installFnEventTapIfNeeded(const QList<HotKeySpec>& specs);
    void removeFnEventTap();
    void scheduleFnRecovery(
        const QList<HotKeySpec>& specs, bool needsEventTapRecovery, bool needsGlobalMonitorRecovery);
    bool isFnRecoveryScheduled() const { return m_fnRecoveryCall.has_value(); }
    void handleFlagsChangedForFn(quint16 keyCode, quint64 flags, FnKeyStateDetector::Source source);
    FnKeyStateDetector& fnDetector() { return *m_fn; }

    // ---- system hot-key events ----
    void handleSystemHotKeyEvent(quint32 identifier, bool pressed);

    // ---- press, release and toggle flows ----
    // A press or a release of the shortcut, from any listener.
    void handleHotKeyPressed();
    void handleHotKeyReleased();
    // The stop hand-over has ended: clears its flag and takes a press that
    // waited for it.
    void endStopInFlight();
    // Lets the shortcut stop a recording that something else started.
    void adoptCurrentRecordingForHotKeyStop();
    // Clears toggle state left behind when nothing is recording.
    void recoverStuckToggleStateIfNeeded();
    // Turns a pending stop into the queued stop task.
    void scheduleQueuedToggleStopIfPossible();
    // Drops the per-session flags; `reason` only names the caller.
    void resetHotKeySessionFlags(const QString& reason);
    // Drops every claim of the shortcut on the current recording; the quit
    // teardown calls it when it stops the dictation itself.
    void relinquishOwnership();

    // ---- the flows' state ----
    bool isHotKeyPressed() const { return m_isHotKeyPressed; }
    bool isHotkeyBindingPressed() const { return m_isHotkeyBindingPressed; }
    bool isMiddleMouseDown() const;
    bool hotKeyOwnsCurrentRecording() const { return m_hotKeyOwnsCurrentRecording; }
    bool isShortcutReregisterPending() const { return m_pendingShortcutReregisterAfterRecording; }
    // An arm task of the current press is pending.
    bool hasPendingHotKeyStart() const { return m_pendingHotKeyStartTask.has_value(); }
    bool hasPendingToggleStop() const { return m_pendingToggleStopTask.has_value(); }
    bool isFnChordSuppressed() const { return m_fn->isFnChordSuppressed(); }
    bool isHotKeyStartInFlight() const { return m_isHotKeyStartInFlight; }
    bool isHotKeyStopInFlight() const { return m_isHotKeyStopInFlight; }
    bool isStopPendingAfterStart() const { return m_pendingStopAfterStart; }
    double lastToggleRecordingStartedAt() const { return m_lastToggleRecordingStartedAt; }
    const RecordingShortcutCycleState& keyboardShortcutCycle() const { return m_keyboardShortcutCycle; }

Q_SIGNALS:
    void hotKeyPressed();
    void hotKeyReleased();

private:
    // X11 has one place to listen from, the session; log lines give it the
    // number the session location has always had.
    static constexpr const char* kSessionLocation = "1";

    struct SharedState {
        bool isSuspended = false;
        std::optional<HotKeyTapKind> eventTap;
        bool isMiddleMouseDown = false;
        std::optional<double> lastMiddleMouseDownEventAt;
    };

    std::optional<HotKeyConfiguration> configuration() const;
    QString signatureOf(const std::optional<HotKeyConfiguration>& configuration) const;
    bool isMiddleMouseShortcut(const std::optional<HotKeyConfiguration>& configuration) const;
    bool accessibilityNeeded(const std::optional<HotKeyConfiguration>& configuration) const;
    bool isPhysicalChord(const std::optional<HotKeyConfiguration>& configuration) const;
    double now() const;
    bool isPureFnHeld() const;
    // Fn alone, no arrow or function-row key down; Caps Lock does not count.
    bool passesPureFnCheck() const;
    // A release is spurious while Fn is still physically down.
    bool isFnStillHeld() const;
    void suppressFnChord();

    // Flows.
    void handleToggleHotKeyPressed();
    QCoro::Task<void> holdArmTask(bool fnShortcutAtPress, CancellationToken token);
    QCoro::Task<void> beginHotKeyRecordingFlow();
    QCoro::Task<void> holdReleaseTask();
    QCoro::Task<void> toggleArmTask(bool fnShortcutAtPress, CancellationToken token);
    QCoro::Task<void> queuedToggleStopTask(Clock::Duration delay, CancellationToken token);
    QCoro::Task<void> performQueuedToggleStop();
    // Starts a dictation for the shortcut, with its refusals; callers ask
    // the dictation afterwards whether it records.
    QCoro::Task<void> startHotKeyRecording();
    // The one way the shortcut stops a dictation: marks the stop in flight
    // and lets the dictation stop and deliver; the session ends with it.
    // `afterStopLog` is logged between the stop and the delivery.
    QCoro::Task<void> handOverStopToDelivery(const char* afterStopLog = nullptr);
    void releaseHotKeyOwnership();
    // A stop asked for while the start still waits for a microphone cancels
    // that start at once, instead of waiting for the start to end.
    void cancelStartWaitingForMicrophoneIfStopAsked();
    void cancelPendingHotKeyStart();
    // Runs one of the arm tasks as the current press's pending start.
    void spawnArmTask(
        QCoro::Task<void> (GlobalHotKeyService::*arm)(bool, CancellationToken), bool fnShortcutAtPress);
    void cancelPendingToggleStop();

    void unregisterAllHotKeys();
    bool createTap(HotKeyTapKind kind);
    void hop(std::function<void()> work);
    void clearFnListeners();
    bool installFnFlagsMonitor(HotKeyPlatform::MonitorSlot slot, const QList<HotKeySpec>& specs);
    void removeFnFlagsMonitors();
    void cancelPermissionRecovery();
    void cancelFnRecovery();

    // Main-thread halves of the tap dispatch.
    void bindingKeyDown(const HotKeyTapEvent& event);
    void bindingKeyUp(const HotKeyTapEvent& event);
    void bindingFlagsChanged(const HotKeyTapEvent& event);
    void keyDownWithoutBinding(const HotKeyTapEvent& event);
    void flagsChangedWithoutBinding(const HotKeyTapEvent& event);
    void chordKeyEvent(const HotKeyTapEvent& event);

    Dependencies m_deps;
    HotKeyPlatform& m_platform;
    Clock& m_clock;
    std::unique_ptr<FnKeyStateDetector> m_fn;

    mutable std::mutex m_eventTapStateLock;
    SharedState m_shared;

    bool m_handlerInstalled = false;
    std::map<HotKeyRegistration, bool> m_hotKeyRefs;
    std::optional<QMetaObject::Connection> m_settingsObserver;
    std::optional<NotificationObservation> m_hotkeyBindingsObserver;
    bool m_keyboardGlobalMonitor = false;
    bool m_keyboardLocalMonitor = false;
    bool m_fnGlobalFlagsMonitor = false;
    bool m_fnLocalFlagsMonitor = false;
    std::optional<QString> m_activeShortcutSignature;
    bool m_isHotKeyPressed = false;
    bool m_hotKeyOwnsCurrentRecording = false;
    bool m_pendingShortcutReregisterAfterRecording = false;
    std::optional<TaskHandle> m_pendingHotKeyStartTask;
    std::optional<TaskHandle> m_pendingToggleStopTask;
    bool m_isHotKeyStartInFlight = false;
    bool m_isHotKeyStopInFlight = false;
    // A press came while the previous stop waited for its AI clean-up; it is
    // taken once that stop has delivered (a held key only while still held).
    bool m_pressWaitsForStop = false;
    bool m_pendingStopAfterStart = false;
    double m_lastToggleRecordingStartedAt = 0;
    double m_lastToggleHotKeyPressAt = 0;
    QPointer<RecordingShortcutTarget> m_dictation;
    bool m_isRebuildingLowLevelEventTap = false;
    bool m_isFnCarbonHotKeyRegistered = false;
    std::optional<PermissionSnapshot> m_lastPermissionSnapshot;
    std::optional<Clock::CallId> m_permissionRecoveryCall;
    std::optional<Clock::CallId> m_fnRecoveryCall;
    bool m_isHotkeyBindingPressed = false;
    RecordingShortcutCycleState m_keyboardShortcutCycle;
};

QString toString(HotKeyTapKind kind);

} // namespace velmora
