/*
 * Listens for the configured recording shortcut and feeds its edges into one pair of flows,
 * handleHotKeyPressed and handleHotKeyReleased. reregisterHotKeys reads the configuration and
 * picks the means: X11 key grabs, an event tap, or keyboard monitors when the tap for a binding
 * cannot be had. Grab and monitor events are posted to the service's own thread by hop, and Fn
 * reports pass through the FnKeyStateDetector, which calls back into the same two flows. State
 * shared with the tap's thread sits in m_shared under m_eventTapStateLock. Changes of settings or
 * permissions lead back to reregisterHotKeys, and stop undoes the installation.
 */
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/values/HotkeyNotifications.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QMetaObject>

namespace velmora {

namespace {

// This flag, the modifier mask and the function-row time below repeat values that
// FnKeyStateDetector also declares. They are separate constants, so a change to one set has to be
// made in the other too, or isPureFnHeld and the detector would judge the same keyboard
// differently.
constexpr quint64 kFnFlag = 0x800000;
constexpr quint64 kModifierBits = 0xFE0000;
constexpr auto kPermissionRecoveryInterval = std::chrono::seconds(2);
constexpr double kFunctionRowRecentSeconds = 0.45;


QString joined(const QStringList& keys) { return keys.join(QString()); }

bool equalsIgnoringCaseAndDiacritics(const QString& text, const QString& word)
{
    // Form D splits an accented letter into its base letter and a combining mark, and the loop
    // drops the marks. "FŃ" becomes F, N and an acute accent, then "FN", which equals "Fn" once
    // case is ignored.
    QString stripped;
    for (const QChar c : text.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            stripped += c;
    return stripped.compare(word, Qt::CaseInsensitive) == 0;
}

// Used in the constructor's initializer list, because m_clock is a reference and must be bound
// before the body runs. qFatal ends the process, so the dereference is not reached with a null
// clock.
Clock& requiredClock(const GlobalHotKeyService::Dependencies& dependencies)
{
    if (!dependencies.clock)
        qFatal("GlobalHotKeyService: the dependencies lack clock");
    return *dependencies.clock;
}

} // namespace

QString toString(HotKeyTapKind kind)
{
    switch (kind) {
    case HotKeyTapKind::keyboardBinding:
        return QStringLiteral("keyboardBinding");
    case HotKeyTapKind::middleMouse:
        return QStringLiteral("middleMouse");
    case HotKeyTapKind::fnKeyboard:
        return QStringLiteral("fnKeyboard");
    }
    // Reached only with a value outside the enumerators. The switch has no default, which lets the
    // compiler warn when a new kind is added without a name.
    return {};
}

GlobalHotKeyService::GlobalHotKeyService(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_platform(*m_deps.platform)
    , m_clock(requiredClock(m_deps))
    , m_dictation(m_deps.dictation)
{
    // The detector holds no copy of the service's state: each query below reads the live field
    // when it is asked. The lambdas may capture this because m_fn is owned by the service.
    FnKeyStateDetector::Operations fn;
    fn.readKeyboard = [this] {
        FnKeyStateDetector::KeyboardState state;
        state.keysDown = m_platform.keysDown();
        // X11 keeps one modifier state; it stands for all three flag words.
        state.sessionFlags = m_platform.sessionFlags();
        state.hidFlags = state.sessionFlags;
        state.eventFlags = state.sessionFlags;
        return state;
    };
    fn.pressed = [this] { handleHotKeyPressed(); };
    fn.released = [this] { handleHotKeyReleased(); };
    fn.cancelPendingHotKeyStart = [this] { cancelPendingHotKeyStart(); };
    fn.hotKeyOwnsCurrentRecording = [this] { return m_hotKeyOwnsCurrentRecording; };
    fn.isHotKeyStopInFlight = [this] { return m_isHotKeyStopInFlight; };
    fn.isHotKeyPressed = [this] { return m_isHotKeyPressed; };
    fn.hasPendingHotKeyStart = [this] { return m_pendingHotKeyStartTask.has_value(); };
    // The global monitor and the keyboard tap see every key of the session;
    // the local monitor only those of this application's windows.
    fn.sessionEdgesReported
        = [this] { return m_fnGlobalFlagsMonitor || installedEventTap() == HotKeyTapKind::fnKeyboard; };
    m_fn = std::make_unique<FnKeyStateDetector>(m_clock, std::move(fn));
    if (m_dictation) {
        connect(m_dictation.data(), &RecordingShortcutTarget::recordingStateChanged, this,
            &GlobalHotKeyService::cancelStartWaitingForMicrophoneIfStopAsked);
    }
}

GlobalHotKeyService::~GlobalHotKeyService()
{
    stop();
}

// Each call of the returned function takes a fresh snapshot of the four stored values. With a null
// or already destroyed settings object it returns nullopt, which the rest of the service treats as
// no shortcut configured.
std::function<std::optional<HotKeyConfiguration>()> GlobalHotKeyService::settingsReader(AppSettings* settings)
{
    // The settings object lives as long as the process; its reads are safe
    // from any thread.
    QPointer<AppSettings> guarded(settings);
    return [guarded]() -> std::optional<HotKeyConfiguration> {
        AppSettings* current = guarded.data();
        if (!current)
            return std::nullopt;
        HotKeyConfiguration configuration;
        configuration.binding = current->recordingHotkeyBinding();
        configuration.chord = current->recordingShortcutV2();
        configuration.legacyShortcut = current->recordingShortcutStorage();
        configuration.triggerModeText = current->recordingTriggerModeStorage();
        return configuration;
    };
}

std::function<QMetaObject::Connection(QObject*, std::function<void()>)> GlobalHotKeyService::settingsObserver(
    AppSettings* settings)
{
    QPointer<AppSettings> guarded(settings);
    return [guarded](QObject* receiver, std::function<void()> changed) {
        // A default-constructed connection is harmless later: when stop passes it to
        // QObject::disconnect, that call just returns false.
        if (!guarded)
            return QMetaObject::Connection();
        // The receiver is the context object, so the connection ends with it and the callback runs
        // on the receiver's thread.
        return QObject::connect(guarded.data(), &AppSettings::settingsChanged, receiver, std::move(changed));
    };
}

// ---- configuration ----------------------------------------------------------

std::optional<HotKeyConfiguration> GlobalHotKeyService::configuration() const
{
    return m_deps.readConfiguration ? m_deps.readConfiguration() : std::nullopt;
}

RecordingTriggerMode GlobalHotKeyService::currentTriggerMode() const
{
    const auto config = configuration();
    if (!config)
        return RecordingTriggerMode::hold;
    // The comparison is exact, so any stored text other than "hold", an empty one included, means
    // toggle, while a missing configuration above means hold. signatureOf repeats this mapping,
    // and the two have to stay in step.
    return config->triggerModeText == QLatin1String("hold") ? RecordingTriggerMode::hold : RecordingTriggerMode::toggle;
}

QString GlobalHotKeyService::currentConfiguredShortcut() const
{
    const auto config = configuration();
    return config ? config->legacyShortcut : QString();
}

bool GlobalHotKeyService::isMiddleMouseShortcut(const std::optional<HotKeyConfiguration>& config) const
{
    return config && !config->chord && ShortcutSpecs::isMiddleMouseShortcut(config->legacyShortcut);
}

// True for a chord that has no system hot key form. reregisterHotKeys makes the same test and
// serves such a chord through the Fn event tap instead of a grab.
bool GlobalHotKeyService::isPhysicalChord(const std::optional<HotKeyConfiguration>& config) const
{
    return config && config->chord && !config->chord->carbonRepresentation();
}

// The order decides the answer: a binding rules the need out before the chord and the legacy text
// are looked at, and a chord without a system form settles it before the text is. The text is
// matched loosely, so " fn " counts as Fn.
bool GlobalHotKeyService::currentShortcutRequiresInputMonitoring() const
{
    const auto config = configuration();
    if (!config)
        return false;
    if (config->binding)
        return false;
    if (config->chord && !config->chord->carbonRepresentation())
        return true;
    return equalsIgnoringCaseAndDiacritics(config->legacyShortcut.trimmed(), QStringLiteral("Fn"))
        || ShortcutSpecs::isMiddleMouseShortcut(config->legacyShortcut);
}

bool GlobalHotKeyService::accessibilityNeeded(const std::optional<HotKeyConfiguration>& config) const
{
    return config && (config->binding || ShortcutSpecs::isMiddleMouseShortcut(config->legacyShortcut));
}

QList<HotKeySpec> GlobalHotKeyService::currentShortcutSpecs() const
{
    const auto config = configuration();
    if (!config)
        return {};
    return ShortcutSpecs::resolvedShortcutSpecs(config->binding, config->chord, config->legacyShortcut);
}

// Equal signatures mean the same shortcut to reregisterHotKeys, which then leaves the installation
// alone. A missing configuration gets a signature too, with hold as its mode, so losing the
// settings can be compared like any other change.
QString GlobalHotKeyService::signatureOf(const std::optional<HotKeyConfiguration>& config) const
{
    const RecordingTriggerMode mode = !config ? RecordingTriggerMode::hold
        : config->triggerModeText == QLatin1String("hold")
        ? RecordingTriggerMode::hold
        : RecordingTriggerMode::toggle;
    if (!config)
        return ShortcutSpecs::hotKeySignatureString(std::nullopt, std::nullopt, QString(), mode);
    return ShortcutSpecs::hotKeySignatureString(config->binding, config->chord, config->legacyShortcut, mode);
}

// Taken from the detector so that it can be compared with the detector's timestamps, as
// isPureFnHeld does.
double GlobalHotKeyService::now() const { return m_fn->now(); }

QList<quint32> GlobalHotKeyService::registeredHotKeyIdentifiers() const
{
    QList<quint32> identifiers;
    for (const auto& [slot, registered] : m_hotKeyRefs)
        if (registered)
            identifiers.push_back(static_cast<quint32>(slot));
    return identifiers;
}

bool GlobalHotKeyService::isSuspended() const
{
    // Tap callbacks run on a thread of their own, so m_shared is read under the lock here and in
    // the two getters below. Each returns a copy, which may be out of date by the time the caller
    // uses it.
    std::lock_guard lock(m_eventTapStateLock);
    return m_shared.isSuspended;
}

bool GlobalHotKeyService::isMiddleMouseDown() const
{
    std::lock_guard lock(m_eventTapStateLock);
    return m_shared.isMiddleMouseDown;
}

std::optional<HotKeyTapKind> GlobalHotKeyService::installedEventTap() const
{
    std::lock_guard lock(m_eventTapStateLock);
    return m_shared.eventTap;
}

void GlobalHotKeyService::hop(std::function<void()> work)
{
    // A queued call is posted even when the caller is already on the service's thread, so the work
    // runs after the current call has returned to the event loop. Posted work keeps its order, so
    // a press stays ahead of its release, and Qt discards what is still waiting when the service
    // is destroyed.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// ---- lifecycle --------------------------------------------------------------

void GlobalHotKeyService::installHandlerIfNeeded()
{
    if (m_handlerInstalled)
        return;
    QPointer<GlobalHotKeyService> guarded(this);
    const int status = m_platform.installHotKeyHandler([guarded](quint32 identifier, bool pressed) {
        if (guarded)
            guarded->handleSystemHotKeyEvent(identifier, pressed);
    });
    if (status != 0) {
        TROVLOG_ERROR(Trovlog::general,
            "GlobalHotKeyService: failed to install X11 key grab handler status=%d", status);
        return;
    }
    // Set only after success, so a failed installation is tried again by the next call, while
    // repeated calls after a success do nothing.
    m_handlerInstalled = true;
}

void GlobalHotKeyService::unregisterAllHotKeys()
{
    for (const auto& [slot, registered] : m_hotKeyRefs)
        if (registered)
            m_platform.unregisterHotKey(static_cast<quint32>(slot));
    m_hotKeyRefs.clear();
}

// Replaces the whole installation. The configuration is read first and compared by signature; then
// the old grabs go, the press state is cleared, and the new listeners are chosen by the kind of
// shortcut. A chord without a system form and the middle mouse button return early, as they are
// served by a tap and need no grab. With force the work is done even for an unchanged shortcut,
// which refreshPermissionState needs when only an access right has changed.
void GlobalHotKeyService::reregisterHotKeys(bool force)
{
    const auto config = configuration();
    const std::optional<HotkeyBinding> binding = config ? config->binding : std::nullopt;
    const std::optional<RecordingShortcutChord> chord = config ? config->chord : std::nullopt;
    const QString legacy = config ? config->legacyShortcut : QString();
    const QList<HotKeySpec> specs = ShortcutSpecs::resolvedShortcutSpecs(binding, chord, legacy);
    const QString signature = signatureOf(config);
    if (!force && m_activeShortcutSignature == signature)
        return;

    unregisterAllHotKeys();
    // Kept before anything is installed, so a failed installation is not
    // retried by the next unforced call for the same shortcut.
    m_activeShortcutSignature = signature;
    m_isFnCarbonHotKeyRegistered = false;
    // A key held across the change may never report its release to the new listeners. Left set,
    // this flag would make handleKeyboardFallbackEvent ignore the next press as a duplicate.
    m_isHotkeyBindingPressed = false;
    m_keyboardShortcutCycle.reset();
    {
        // The lock covers this one write only. The installs below take it again through
        // installedEventTap and createTap, and with a non-recursive mutex they would deadlock if
        // it were still held.
        std::lock_guard lock(m_eventTapStateLock);
        m_shared.isMiddleMouseDown = false;
    }

    if (!binding) {
        removeKeyboardFallbackMonitors();
    } else {
        refreshFnListeners({}, false);
        // The tap is preferred and the monitors stand in when it cannot be installed. They are
        // removed once the tap works, so that one key press is not served by both.
        if (installKeyboardBindingEventTapIfNeeded())
            removeKeyboardFallbackMonitors();
        else
            installKeyboardFallbackMonitors();
    }

    if (chord && !chord->carbonRepresentation()) {
        refreshFnListeners({}, false);
        if (installFnEventTapIfNeeded({}))
            TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: registered V2 physical chord %{public}s", joined(chord->displayKeys()));
        else
            TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: failed to register V2 physical chord");
        return;
    }
    if (!chord && ShortcutSpecs::isMiddleMouseShortcut(legacy)) {
        refreshFnListeners({}, false);
        if (installMiddleMouseEventTapIfNeeded())
            TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: registered middle mouse shortcut");
        else
            TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: failed to register middle mouse shortcut");
        return;
    }

    if (specs.isEmpty()) {
        refreshFnListeners({}, false);
        TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: unsupported shortcut '%{public}s'", legacy);
        return;
    }
    for (qsizetype i = 0; i < specs.size(); ++i) {
        const HotKeySpec& spec = specs[i];
        // The first spec takes the primary slot and a later one the fallback slot. The slot's
        // number is also the identifier the platform reports back, and handleSystemHotKeyEvent
        // drops any other number.
        const HotKeyRegistration slot = i == 0 ? HotKeyRegistration::primary : HotKeyRegistration::fnFallback;
        const int status = m_platform.registerHotKey(spec, static_cast<quint32>(slot));
        if (status == 0) {
            m_hotKeyRefs[slot] = true;
            if (spec.isFn())
                m_isFnCarbonHotKeyRegistered = true;
            TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: grabbed X11 hotkey %{public}s", spec.label);
        } else if (spec.isFn()) {
            // X11 cannot grab Fn alone; the Fn listeners below watch Right Ctrl in its role.
            TROVLOG_INFO(Trovlog::general,
                "GlobalHotKeyService: Fn cannot be grabbed on X11; listening for Right Ctrl instead");
        } else {
            TROVLOG_ERROR(Trovlog::general,
                "GlobalHotKeyService: failed to grab X11 hotkey %{public}s status=%d", spec.label, status);
        }
    }
    // Has to follow the loop, which finds out whether Fn was grabbed. With a binding the Fn
    // listeners were already refreshed with an empty list above, so they are left alone here.
    if (!binding)
        refreshFnListeners(specs, m_isFnCarbonHotKeyRegistered);
}

// Watches two sources, the settings signal and the bindings notification, and one change may
// arrive through both. That costs little: after the first reaction has re-registered, the second
// finds the signature unchanged and returns.
void GlobalHotKeyService::observeShortcutChanges()
{
    QPointer<GlobalHotKeyService> guarded(this);
    auto react = [guarded] {
        // The reaction runs later on the main thread, never inside the write.
        if (guarded)
            guarded->hop([guarded] {
                if (guarded)
                    guarded->reregisterHotKeysIfSettingsSignatureChanged();
            });
    };
    if (m_deps.observeSettings)
        m_settingsObserver = m_deps.observeSettings(this, react);
    if (!m_deps.notificationCenter)
        return;
    NotificationCenter& center = *m_deps.notificationCenter;
    m_hotkeyBindingsObserver = center.addObserver(hotkeyBindingsChangedNotification(), this, [react](const Notification&) { react(); });
}

void GlobalHotKeyService::reregisterHotKeysIfSettingsSignatureChanged()
{
    if (m_activeShortcutSignature == signatureOf(configuration()))
        return;
    // Re-registering now would drop the grab and clear the press state while the shortcut is still
    // held, and the release belonging to this recording could be lost. The change is only noted
    // here.
    if (m_hotKeyOwnsCurrentRecording) {
        m_pendingShortcutReregisterAfterRecording = true;
        return;
    }
    // The permissions come first because the new shortcut may need other ones. If this call
    // already re-registers by force, the unforced call after it sees the new signature and returns
    // at once.
    refreshPermissionState(false);
    reregisterHotKeys(false);
}

// Grabs, taps and monitors stay installed while suspended; the flag tells the handlers to ignore
// input. It is set under the lock before the rest, so the tap's thread can see it while the
// main-thread state is still being cleared.
void GlobalHotKeyService::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(m_eventTapStateLock);
        m_shared.isSuspended = suspended;
        if (suspended) {
            m_shared.isMiddleMouseDown = false;
            m_shared.lastMiddleMouseDownEventAt.reset();
        }
    }
    if (suspended) {
        cancelPendingHotKeyStart();
        // The press is forgotten without running the release flow, and any start still waiting has
        // just been cancelled.
        m_isHotKeyPressed = false;
        m_keyboardShortcutCycle.reset();
    }
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: suspended=%{bool}d", suspended);
}

void GlobalHotKeyService::stop()
{
    // The observers go first, so that no further settings change can ask for a registration while
    // the listeners are being taken down.
    if (m_settingsObserver) {
        QObject::disconnect(*m_settingsObserver);
        m_settingsObserver.reset();
    }
    m_hotkeyBindingsObserver.reset();

    // Without a stored signature the next unforced reregisterHotKeys cannot match, so it installs
    // again even if the shortcut is the same as before.
    m_activeShortcutSignature.reset();
    m_isHotKeyPressed = false;
    m_fn->setFnChordSuppressed(false);
    m_hotKeyOwnsCurrentRecording = false;
    m_pendingShortcutReregisterAfterRecording = false;
    m_pendingStopAfterStart = false;
    cancelPendingToggleStop();

    m_fn->reset();
    m_isFnCarbonHotKeyRegistered = false;
    {
        std::lock_guard lock(m_eventTapStateLock);
        m_shared.isMiddleMouseDown = false;
        m_shared.lastMiddleMouseDownEventAt.reset();
    }
    m_isHotkeyBindingPressed = false;
    m_keyboardShortcutCycle.reset();
    if (m_dictation)
        m_dictation->forgetShortcutTarget();

    // The grabs are released before the handler that receives their events is removed.
    unregisterAllHotKeys();
    if (m_handlerInstalled) {
        m_platform.removeHotKeyHandler();
        m_handlerInstalled = false;
    }
    removeFnEventTap();
    m_isRebuildingLowLevelEventTap = false;

    cancelFnRecovery();
    cancelPermissionRecovery();
    cancelPendingHotKeyStart();
    m_lastPermissionSnapshot.reset();

    removeFnFlagsMonitors();
    removeKeyboardFallbackMonitors();
}

// ---- permissions ------------------------------------------------------------

void GlobalHotKeyService::refreshPermissionState(bool forceRebind)
{
    const auto config = configuration();
    const bool needsInputMonitoring = currentShortcutRequiresInputMonitoring();
    const bool needsAccessibility = accessibilityNeeded(config);
    PermissionSnapshot snapshot;
    snapshot.accessibility = m_platform.isAccessibilityTrusted();
    // An access right that is not needed is recorded as granted. If the user then moves from an
    // ordinary key to Fn while listening is denied, the snapshot goes from true to false, which
    // counts as a needed change and forces a new registration.
    snapshot.inputMonitoring = needsInputMonitoring ? m_platform.isListenEventAccessGranted() : true;

    const std::optional<PermissionSnapshot> previous = m_lastPermissionSnapshot;
    m_lastPermissionSnapshot = snapshot;
    if (!previous || *previous != snapshot)
        TROVLOG_INFO(Trovlog::general,
            "GlobalHotKeyService: permission snapshot accessibility=%{bool}d xinput2=%{bool}d",
            snapshot.accessibility, snapshot.inputMonitoring);

    const bool neededChanged = previous
        && ((needsInputMonitoring && previous->inputMonitoring != snapshot.inputMonitoring)
            || (needsAccessibility && previous->accessibility != snapshot.accessibility));
    if (forceRebind || neededChanged)
        reregisterHotKeys(true);

    const bool satisfied = (!needsInputMonitoring || snapshot.inputMonitoring) && (!needsAccessibility || snapshot.accessibility);
    if (satisfied)
        cancelPermissionRecovery();
    else
        schedulePermissionRecovery();
}

void GlobalHotKeyService::schedulePermissionRecovery()
{
    if (m_permissionRecoveryCall)
        return;
    QPointer<GlobalHotKeyService> guarded(this);
    // The function re-arms itself, so it holds only a weak pointer to itself; a strong one would
    // form a cycle and never be freed. The scheduled call owns the strong pointer, which keeps the
    // function alive until it has run and handed a new one to the next call.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [guarded, weakTick = std::weak_ptr(tick)] {
        if (!guarded || !guarded->m_permissionRecoveryCall)
            return;
        // Keeps its 2-second rhythm until a refresh finds everything granted.
        guarded->m_permissionRecoveryCall
            = guarded->m_clock.callAfter(kPermissionRecoveryInterval, guarded.data(), [next = weakTick.lock()] {
                  if (next)
                      (*next)();
              });
        // Must come after the re-arming. If access is still missing, schedulePermissionRecovery
        // finds a call pending and adds none; if it is granted, cancelPermissionRecovery cancels
        // the call just made. With a start at 0 s and access granted at 5 s, the tick at 6 s
        // notices it and drops the one due at 8 s.
        guarded->refreshPermissionState(false);
    };
    m_permissionRecoveryCall = m_clock.callAfter(kPermissionRecoveryInterval, this, [tick] { (*tick)(); });
}

void GlobalHotKeyService::cancelPermissionRecovery()
{
    if (m_permissionRecoveryCall)
        m_clock.cancel(*m_permissionRecoveryCall);
    m_permissionRecoveryCall.reset();
}

// ---- taps and keyboard fallback monitors ------------------------------------

bool GlobalHotKeyService::createTap(HotKeyTapKind kind)
{
    GlobalHotKeyService* self = this;
    // The tap is removed (and its thread joined) before the service goes, so
    // the callback may use the service directly.
    const bool created = m_platform.createEventTap(kind, [self](const HotKeyTapEvent& event) { return self->handleEventTap(event); });
    if (created) {
        // The kind is recorded only on success, so after a failure the next install attempt is not
        // turned away by the installedEventTap check.
        std::lock_guard lock(m_eventTapStateLock);
        m_shared.eventTap = kind;
    }
    return created;
}

// The result tells reregisterHotKeys whether it can do without the fallback monitors, not whether
// a tap was created. It is therefore also true when there is no binding or a tap is already
// installed, whatever its kind.
bool GlobalHotKeyService::installKeyboardBindingEventTapIfNeeded()
{
    const auto config = configuration();
    if (!config || !config->binding)
        return true;
    if (!m_platform.isAccessibilityTrusted())
        return false;
    if (installedEventTap())
        return true;
    if (!createTap(HotKeyTapKind::keyboardBinding)) {
        TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: XInput2 keyboard binding listener unavailable");
        return false;
    }
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: installed XInput2 keyboard binding listener");
    return true;
}

bool GlobalHotKeyService::installMiddleMouseEventTapIfNeeded()
{
    const auto config = configuration();
    if (config && config->chord)
        return true;
    if (!isMiddleMouseShortcut(config))
        return true;
    if (installedEventTap())
        return true;
    // Both rights are required, and unlike a binding this shortcut has no fallback monitors. While
    // one is missing, the recovery timer in refreshPermissionState watches for the change and
    // registers again by force.
    if (!m_platform.isListenEventAccessGranted() || !m_platform.isAccessibilityTrusted()) {
        TROVLOG_ERROR(
            Trovlog::general, "GlobalHotKeyService: middle mouse shortcut waiting for XInput2 and AT-SPI");
        return false;
    }
    if (!createTap(HotKeyTapKind::middleMouse)) {
        TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: failed to grab the middle mouse button");
        return false;
    }
    TROVLOG_INFO(
        Trovlog::general, "GlobalHotKeyService: grabbed the middle mouse button on the X11 root window");
    return true;
}

void GlobalHotKeyService::installKeyboardFallbackMonitors()
{
    const auto config = configuration();
    if (!config || !config->binding)
        return;
    QPointer<GlobalHotKeyService> guarded(this);
    // The event is copied into the posted work, because the reference may no longer be valid when
    // that work runs.
    auto handle = [guarded](const HotKeyMonitorEvent& event) {
        if (guarded)
            guarded->hop([guarded, event] {
                if (guarded)
                    guarded->handleKeyboardFallbackEvent(event);
            });
    };
    if (!m_keyboardGlobalMonitor)
        m_keyboardGlobalMonitor = m_platform.addKeyboardMonitor(HotKeyPlatform::MonitorSlot::fallbackGlobal, handle, {});
    if (!m_keyboardLocalMonitor)
        m_keyboardLocalMonitor = m_platform.addKeyboardMonitor(HotKeyPlatform::MonitorSlot::fallbackLocal, handle,
            [guarded](const HotKeyMonitorEvent& event) { return guarded && guarded->matchesKeyboardFallbackEvent(event); });
    TROVLOG_INFO(
        Trovlog::general, "GlobalHotKeyService: installed XInput2 and in-app keyboard fallback listeners");
}

void GlobalHotKeyService::removeKeyboardFallbackMonitors()
{
    if (m_keyboardGlobalMonitor)
        m_platform.removeKeyboardMonitor(HotKeyPlatform::MonitorSlot::fallbackGlobal);
    if (m_keyboardLocalMonitor)
        m_platform.removeKeyboardMonitor(HotKeyPlatform::MonitorSlot::fallbackLocal);
    m_keyboardGlobalMonitor = false;
    m_keyboardLocalMonitor = false;
}

// Only decides whether an event is the binding's first key-down, and changes no state; the press
// itself is handled through the hop. Repeats, releases and events during suspension do not match.
bool GlobalHotKeyService::matchesKeyboardFallbackEvent(const HotKeyMonitorEvent& event) const
{
    const auto config = configuration();
    if (!config || !config->binding)
        return false;
    if (event.type != HotKeyTapEvent::Type::keyDown || event.isRepeat)
        return false;
    if (isSuspended())
        return false;
    return config->binding->matches(event.keyCode, event.flags);
}

void GlobalHotKeyService::handleKeyboardFallbackEvent(const HotKeyMonitorEvent& event)
{
    const auto config = configuration();
    if (!config || !config->binding)
        return;
    const HotkeyBinding& binding = *config->binding;
    switch (event.type) {
    case HotKeyTapEvent::Type::keyDown:
        // The global monitor also sees keys typed into this application's own windows, so one
        // press can arrive from both monitors. The flag lets the first through and drops the
        // second, and the same holds for the release below.
        if (!event.isRepeat && binding.matches(event.keyCode, event.flags) && !m_isHotkeyBindingPressed) {
            m_isHotkeyBindingPressed = true;
            handleHotKeyPressed();
        }
        break;
    case HotKeyTapEvent::Type::keyUp:
        // Only the key code is compared, since the modifiers may already have been let go when the
        // key comes up.
        if (m_isHotkeyBindingPressed && event.keyCode == binding.keyCode) {
            m_isHotkeyBindingPressed = false;
            handleHotKeyReleased();
        }
        break;
    default:
        // Any departure from the exact modifiers ends the press, an additional modifier included.
        // If the modifier is let go before the key, the release runs here, and the later key-up
        // finds the flag cleared and does nothing.
        if (m_isHotkeyBindingPressed && binding.modifierRawValue != (event.flags & KeyCodeMap::bindingModifierMask)) {
            m_isHotkeyBindingPressed = false;
            handleHotKeyReleased();
        }
        break;
    }
}

// Confirms that Fn is held alone at this moment. The key map and the modifier flags must agree,
// and no arrow or function-row key may be down or have been used just before.
bool GlobalHotKeyService::isPureFnHeld() const
{
    if (!isFnShortcutActive())
        return false;
    // Catches a function-row key that is already up again. If it was recorded at 9.6 s, a check at
    // 10.0 s fails because 0.4 is within 0.45, while one at 10.1 s passes this step.
    if (now() - m_fn->lastFunctionRowKeyAt() <= kFunctionRowRecentSeconds)
        return false;
    const std::bitset<128> keys = m_platform.keysDown();
    if (!keys[ShortcutSpecs::fnKeyCode])
        return false;
    const quint64 flags = m_platform.sessionFlags();
    if ((flags & kFnFlag) && (flags & kModifierBits) != kFnFlag)
        return false;
    for (quint16 code : ShortcutSpecs::directionalKeyCodes)
        if (keys[code])
            return false;
    for (quint16 code : ShortcutSpecs::functionRowKeyCodes)
        if (code < 128 && keys[code])
            return false;
    // Also rejects flags without Fn, which the test above lets through. Flags 0x810000 mask to
    // 0x800000 and pass, as 0x010000 lies outside the mask; 0x820000 keeps its second bit and has
    // already failed.
    return (flags & kModifierBits) == kFnFlag;
}

void GlobalHotKeyService::handleSystemHotKeyEvent(quint32 identifier, bool pressed)
{
    const auto config = configuration();
    // While a tap serves the binding, the hot key for the same keys stands
    // aside. X11 listeners see grabbed keys too, so the global fallback
    // monitor serves it as well, and the grab then only keeps the keys from
    // the applications.
    if (config && config->binding && (installedEventTap() || m_keyboardGlobalMonitor))
        return;
    if (identifier != static_cast<quint32>(HotKeyRegistration::primary)
        && identifier != static_cast<quint32>(HotKeyRegistration::fnFallback))
        return;
    // Decided on arrival, from the configuration in force when the key was reported, and carried
    // into the posted work. isPureFnHeld, by contrast, reads the keyboard when that work runs.
    const bool fnSpec = ShortcutSpecs::containsFn(currentShortcutSpecs());
    if (pressed)
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: X11 hotkey pressed id=%u", identifier);
    else
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: X11 hotkey released id=%u", identifier);
    QPointer<GlobalHotKeyService> guarded(this);
    hop([guarded, pressed, fnSpec] {
        if (!guarded)
            return;
        // A shortcut without Fn needs no fusion, so its edges go straight to the press and release
        // flows. With Fn among the specs, both slots report to the detector instead.
        if (!fnSpec) {
            if (pressed)
                guarded->handleHotKeyPressed();
            else
                guarded->handleHotKeyReleased();
            return;
        }
        if (pressed && guarded->isPureFnHeld()) {
            guarded->m_fn->applyFnStateChange(true, FnKeyStateDetector::Source::carbon);
            return;
        }
        // A press that arrives while Fn is not held alone belongs to a chord. The chord is marked
        // first and Fn is then reported as up; a plain release skips the marking and only makes
        // the report.
        if (pressed)
            guarded->m_fn->suppressFnChordForModifierCombination();
        guarded->m_fn->applyFnStateChange(false, FnKeyStateDetector::Source::carbon);
    });
}

} // namespace velmora
