/*
 * Runs GlobalHotKeyService against a fake desktop, a fake clock and a notification center of its
 * own. A test sets configuration and calls reregisterHotKeys, which installs taps, monitors or hot
 * keys on the platform. It then plays desktop events through send or the stored callbacks, drains
 * the Qt queue, and reads the resulting presses and releases from events. Taking the recorded
 * calls or events empties them, so checks depend on their order. The last test replaces the
 * hand-set configuration with a real settings store.
 */
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "FakeHotKeyPlatform.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/values/HotkeyNotifications.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/ProcessNotificationCenter.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "../dictation/StandaloneViewModel.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>

namespace velmora {
namespace {

using Type = HotKeyTapEvent::Type;
using Slot = HotKeyPlatform::MonitorSlot;
using test::FakeHotKeyPlatform;

// The modifier bits as they appear in event flags and in stored bindings; a combination is their
// bitwise or.
constexpr quint64 kShift = 0x20000;
constexpr quint64 kControl = 0x40000;
constexpr quint64 kCommand = 0x100000;
constexpr quint64 kFn = 0x800000;

// Sets the shortcut as text and leaves binding and chord at their defaults. The mode stays text
// too, because the service itself interprets it.
HotKeyConfiguration legacy(const char* text, const char* mode = "hold")
{
    HotKeyConfiguration configuration;
    configuration.legacyShortcut = QString::fromUtf8(text);
    configuration.triggerModeText = QString::fromUtf8(mode);
    return configuration;
}

// The legacy text is empty, so the binding alone decides what gets installed.
HotKeyConfiguration withBinding(HotkeyBinding binding, const char* mode = "hold")
{
    HotKeyConfiguration configuration = legacy("", mode);
    configuration.binding = binding;
    return configuration;
}

// Builds the chord from the old text form through migrateLegacy, with the legacy text itself left
// empty.
HotKeyConfiguration withChord(const char* legacyChord, const char* mode = "hold")
{
    HotKeyConfiguration configuration = legacy("", mode);
    configuration.chord = RecordingShortcutChord::migrateLegacy(QString::fromUtf8(legacyChord));
    return configuration;
}

// Key code 49 with Shift and Command, registered under the label ⇧⌘Space.
const HotkeyBinding kShiftCommandSpace { 49, kShift | kCommand };

// Runs what is waiting in the Qt event queue, so that queued work of the service is done before a
// test looks at its effects.
void drain() { QCoreApplication::processEvents(); }

HotKeyTapEvent tapEvent(Type type, quint16 keyCode = 0, quint64 flags = 0, bool isRepeat = false)
{
    HotKeyTapEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = flags;
    event.isRepeat = isRepeat;
    return event;
}

// Button number 2 is the one the service treats as the middle button. The time is part of the
// event, so a test can space clicks without moving the fake clock.
HotKeyTapEvent middle(Type type, double at)
{
    HotKeyTapEvent event;
    event.type = type;
    event.buttonNumber = 2;
    event.timestamp = at;
    return event;
}

// Puts the service together with fakes. The service gets plain pointers to the platform, the
// clock, the center and the dictation controller; they are declared before it and are therefore
// destroyed after it.
class HotKeyServiceTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    FakeHotKeyPlatform platform;
    NotificationCenter center;
    test::StandaloneViewModel viewModelDictation;
    RecordingViewModel& viewModel = viewModelDictation.viewModel;
    std::unique_ptr<ShortDictationController> dictation;
    // An empty optional plays settings that no longer exist.
    std::optional<HotKeyConfiguration> configuration = legacy("ctrl+opt+k");
    std::function<void()> settingsChanged;
    std::unique_ptr<GlobalHotKeyService> service;
    QStringList events;

    void SetUp() override
    {
        GlobalHotKeyService::Dependencies deps;
        deps.platform = &platform;
        deps.clock = &clock;
        // Reads the member at each call, so a test changes the settings by assigning to
        // configuration and no event has to follow.
        deps.readConfiguration = [this] { return configuration; };
        deps.observeSettings = [this](QObject*, std::function<void()> changed) {
            // Keeps the service's callback so that a test can announce a settings change by hand.
            // The empty connection returned below matches that: no real signal is involved.
            settingsChanged = std::move(changed);
            return QMetaObject::Connection();
        };
        deps.notificationCenter = &center;
        ShortDictationController::Dependencies dictationDeps { .interfaceLanguage
            = [] { return AppLanguage::en; } };
        dictationDeps.clock = &clock;
        dictationDeps.state = &viewModelDictation.state;
        // Start and stop go to the real view model, so dictation and the recording state that
        // tests set share one object.
        dictationDeps.startRecording = [this] { return viewModel.startRecording(); };
        dictationDeps.stopRecording = [this] { return viewModel.stopRecording(); };
        dictation = std::make_unique<ShortDictationController>(std::move(dictationDeps));
        deps.dictation = dictation.get();
        service = std::make_unique<GlobalHotKeyService>(std::move(deps));
        QObject::connect(service.get(), &GlobalHotKeyService::hotKeyPressed, [this] { events << QStringLiteral("press"); });
        QObject::connect(service.get(), &GlobalHotKeyService::hotKeyReleased, [this] { events << QStringLiteral("release"); });
    }

    // Begins with stop, so it can be called again on a running service. Without it, a second call
    // would meet the handler and hot keys of the first.
    void startUp()
    {
        service->stop();
        service->installHandlerIfNeeded();
        service->reregisterHotKeys(false);
        service->observeShortcutChanges();
        service->refreshPermissionState(false);
    }

    // Delivers one tap event and drains the queue before returning, so the caller can check the
    // decision and the emitted signals right away.
    HotKeyTapDecision send(const HotKeyTapEvent& event)
    {
        const HotKeyTapDecision decision = service->handleEventTap(event);
        drain();
        return decision;
    }
    QStringList takeEvents() { return std::exchange(events, {}); }
};

// ---- registration -----------------------------------------------------------

TEST(HotKeyServiceConstruction, AServiceIsRefusedWithoutAClock)
{
    // The threadsafe style starts the test binary afresh for the child process instead of going on
    // from a fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, which must die with this text on its error output. The
    // platform is set, so the missing clock is what stops it.
    EXPECT_DEATH(
        {
            FakeHotKeyPlatform platform;
            GlobalHotKeyService::Dependencies deps;
            deps.platform = &platform;
            GlobalHotKeyService service(std::move(deps));
        },
        "GlobalHotKeyService: the dependencies lack clock");
}

TEST_F(HotKeyServiceTest, EachConfigurationInstallsItsListeners)
{
    struct Case {
        const char* name;
        std::optional<HotKeyConfiguration> configuration;
        bool accessibility;
        QStringList installed;
    };
    // Carries both a binding and a chord. The platform holds one tap at a time, so the expected
    // calls show the binding's tap being removed in favor of the chord's.
    HotKeyConfiguration bindingAndPhysicalChord = withChord("ctrl+opt");
    bindingAndPhysicalChord.binding = kShiftCommandSpace;
    // The spaces and lower case are deliberate: the word must still be recognized as the middle
    // button.
    HotKeyConfiguration bindingAndMiddle = legacy(" mousemiddle ");
    bindingAndMiddle.binding = kShiftCommandSpace;
    const QString fnGlobal = QStringLiteral("monitor %1").arg(int(Slot::fnGlobal));
    const QString fnLocal = QStringLiteral("monitor %1").arg(int(Slot::fnLocal));
    const QString fallbackGlobal = QStringLiteral("monitor %1").arg(int(Slot::fallbackGlobal));
    const QString fallbackLocal = QStringLiteral("monitor %1").arg(int(Slot::fallbackLocal));
    // The lists compare in order. Without accessibility the two fallback monitors take the place
    // of the tap, and an Fn shortcut gets a hot key as well as two monitors.
    const Case cases[] = {
        { "binding", withBinding(kShiftCommandSpace), true,
            { QStringLiteral("tap keyboardBinding"), QStringLiteral("register 1 ⇧⌘Space") } },
        { "binding without accessibility", withBinding(kShiftCommandSpace), false,
            { fallbackGlobal, fallbackLocal, QStringLiteral("register 1 ⇧⌘Space") } },
        { "binding and physical chord", bindingAndPhysicalChord, true,
            { QStringLiteral("tap keyboardBinding"), QStringLiteral("removeTap"), QStringLiteral("tap fnKeyboard") } },
        { "binding and middle button", bindingAndMiddle, true,
            { QStringLiteral("tap keyboardBinding"), QStringLiteral("removeTap"), QStringLiteral("tap middleMouse") } },
        { "chord with a hot-key form", withChord("ctrl+f5"), true, { QStringLiteral("register 1 ⌃F5") } },
        { "physical chord", withChord("ctrl+opt"), true, { QStringLiteral("tap fnKeyboard") } },
        { "legacy Fn", legacy("Fn"), true, { QStringLiteral("register 1 Fn"), fnGlobal, fnLocal } },
        { "legacy key list", legacy("cmd+shift+k"), true, { QStringLiteral("register 1 ⌘⇧K") } },
        { "middle button", legacy("MouseMiddle"), true, { QStringLiteral("tap middleMouse") } },
        { "nothing usable", legacy("cmd+é"), true, {} },
        { "settings gone", std::nullopt, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stop comes before the platform is replaced, so its removals are wiped out with the old
        // call list. The assignment keeps the object's address, so the service's pointer stays
        // valid.
        service->stop();
        platform = FakeHotKeyPlatform();
        platform.accessibility = c.accessibility;
        configuration = c.configuration;
        service->reregisterHotKeys(false);
        EXPECT_EQ(platform.takeCalls(), c.installed);
    }
}

TEST_F(HotKeyServiceTest, UnusableShortcutLogsItsText)
{
    configuration = legacy("cmd+é");
    // Created before the registration, since it has to be in place when the message is written.
    test::LogCapture log;
    service->reregisterHotKeys(false);
    EXPECT_TRUE(log.contains(QStringLiteral("GlobalHotKeyService: unsupported shortcut 'cmd+é'")));
    EXPECT_TRUE(service->registeredHotKeyIdentifiers().isEmpty());
}

TEST_F(HotKeyServiceTest, SameConfigurationRegistersOnceEvenWhenTheFirstAttemptFailed)
{
    // A nonzero status makes the grab fail. The second call still does nothing, because an
    // unforced call compares configurations and not results.
    platform.registerStatus = 10;
    service->reregisterHotKeys(false);
    service->reregisterHotKeys(false);
    EXPECT_EQ(platform.takeCalls(), QStringList { QStringLiteral("register 1 ⌃⌥K") });
    EXPECT_TRUE(service->registeredHotKeyIdentifiers().isEmpty()) << "a refused grab leaves its slot empty";

    platform.registerStatus = 0;
    // Forced, so the unchanged configuration is tried again. No unregister comes first, as the
    // failed attempt left no hot key behind.
    service->reregisterHotKeys(true);
    EXPECT_EQ(platform.takeCalls(), QStringList { QStringLiteral("register 1 ⌃⌥K") });
    EXPECT_EQ(service->registeredHotKeyIdentifiers(), QList<quint32> { 1 });
    // Now slot 1 is occupied, so a forced call has to give it up before it takes it again.
    service->reregisterHotKeys(true);
    EXPECT_EQ(platform.takeCalls(), (QStringList { QStringLiteral("unregister 1"), QStringLiteral("register 1 ⌃⌥K") }));
}

TEST_F(HotKeyServiceTest, TriggerModeTextDecidesTheModeAndAChangeReregistersTheSameListeners)
{
    // Just the exact text "hold" gives hold mode; other spellings and an empty text fall back to
    // toggle.
    const std::pair<const char*, RecordingTriggerMode> modes[] = {
        { "hold", RecordingTriggerMode::hold },
        { "toggle", RecordingTriggerMode::toggle },
        { "Hold", RecordingTriggerMode::toggle },
        { "", RecordingTriggerMode::toggle },
    };
    for (const auto& [text, mode] : modes) {
        configuration->triggerModeText = QString::fromUtf8(text);
        EXPECT_EQ(service->currentTriggerMode(), mode) << text;
    }
    configuration.reset();
    EXPECT_EQ(service->currentTriggerMode(), RecordingTriggerMode::hold) << "no settings reads as hold";

    configuration = legacy("ctrl+opt+k", "hold");
    service->reregisterHotKeys(false);
    platform.takeCalls();
    configuration->triggerModeText = QStringLiteral("toggle");
    // The keys are the same, but the signature ends in the mode, so ⌃⌥K#hold and ⌃⌥K#toggle count
    // as different shortcuts.
    service->reregisterHotKeysIfSettingsSignatureChanged();
    EXPECT_EQ(platform.takeCalls(), (QStringList { QStringLiteral("unregister 1"), QStringLiteral("register 1 ⌃⌥K") }));
    EXPECT_EQ(service->activeShortcutSignature(), QStringLiteral("⌃⌥K#toggle"));
}

TEST_F(HotKeyServiceTest, ShortcutChangeWhileTheShortcutOwnsARecordingWaitsForTheOwnershipToEnd)
{
    startUp();
    platform.takeCalls();
    // The recording must be active before the shortcut can adopt it; the next check depends on
    // that.
    viewModelDictation.state.setRecordingState(SessionStatus::active);
    service->adoptCurrentRecordingForHotKeyStop();
    ASSERT_TRUE(service->hotKeyOwnsCurrentRecording());
    configuration = legacy("cmd+shift+k");
    // Announces the change both ways, through the center and through the settings callback.
    // Neither may touch the hot key while its release is still needed to end the recording.
    center.post(hotkeyBindingsChangedNotification());
    settingsChanged();
    drain();
    EXPECT_TRUE(platform.takeCalls().isEmpty());
    EXPECT_TRUE(service->isShortcutReregisterPending());

    // Giving up the ownership carries out the postponed change at once, without another
    // notification or a drain.
    service->relinquishOwnership();
    EXPECT_EQ(platform.takeCalls(), (QStringList { QStringLiteral("unregister 1"), QStringLiteral("register 1 ⌘⇧K") }));
    EXPECT_FALSE(service->isShortcutReregisterPending());
    service->relinquishOwnership();
    EXPECT_TRUE(platform.takeCalls().isEmpty()) << "ending no ownership registers nothing";
}

TEST_F(HotKeyServiceTest, StopThenStartUpLeavesOneHandlerAndOneSetOfHotKeys)
{
    startUp();
    startUp();
    EXPECT_EQ(platform.calls.count(QStringLiteral("handler")), 2);
    // One removal for two installs: the first stop found nothing installed, and the second removed
    // the first handler.
    EXPECT_EQ(platform.calls.count(QStringLiteral("removeHandler")), 1);
    EXPECT_EQ(platform.calls.count(QStringLiteral("register 1 ⌃⌥K")), 2);
    EXPECT_EQ(platform.calls.count(QStringLiteral("unregister 1")), 1);
    platform.takeCalls();
    service->stop();
    // The second stop must add no calls, so the expected list names each removal once.
    service->stop();
    EXPECT_EQ(platform.takeCalls(), (QStringList { QStringLiteral("unregister 1"), QStringLiteral("removeHandler") }));
    center.post(hotkeyBindingsChangedNotification());
    drain();
    EXPECT_TRUE(platform.takeCalls().isEmpty()) << "a stopped service follows no change";
}

TEST_F(HotKeyServiceTest, SystemHotKeyEventsBecomePressAndRelease)
{
    startUp();
    platform.hotKeyHandler(1, true);
    // No hot key has identifier 99, so this press is dropped and the list below holds one press
    // and not two.
    platform.hotKeyHandler(99, true);
    platform.hotKeyHandler(1, false);
    drain();
    EXPECT_EQ(takeEvents(), (QStringList { QStringLiteral("press"), QStringLiteral("release") }));
    service->setSuspended(true);
    platform.hotKeyHandler(1, true);
    drain();
    EXPECT_TRUE(takeEvents().isEmpty()) << "a suspended shortcut presses nothing";
}

// ---- permissions ------------------------------------------------------------

TEST_F(HotKeyServiceTest, PermissionChangesReregisterOnlyWhenTheShortcutNeedsThem)
{
    // The two flags say which permission is taken away in the case, and reregisters says whether
    // the service must react.
    struct Case {
        const char* name;
        HotKeyConfiguration configuration;
        bool accessibilityChanges;
        bool inputMonitoringChanges;
        bool reregisters;
    };
    // A shortcut reacts to the loss of a permission that its listeners depend on. The middle
    // button depends on both, so it has one row for each.
    const Case cases[] = {
        { "hot key needs nothing", legacy("ctrl+opt+k"), true, true, false },
        { "binding needs accessibility", withBinding(kShiftCommandSpace), true, false, true },
        { "binding ignores input monitoring", withBinding(kShiftCommandSpace), false, true, false },
        { "Fn needs input monitoring", legacy("fn"), false, true, true },
        { "Fn ignores accessibility", legacy("fn"), true, false, false },
        { "physical chord needs input monitoring", withChord("ctrl+opt"), false, true, true },
        { "middle button needs both", legacy("MouseMiddle"), true, false, true },
        { "middle button needs both", legacy("MouseMiddle"), false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->stop();
        platform = FakeHotKeyPlatform();
        configuration = c.configuration;
        service->reregisterHotKeys(false);
        // Records the state with both permissions granted, against which the second refresh can
        // notice a difference.
        service->refreshPermissionState(false);
        // Holds the number of calls so far. Cutting the list at this point leaves the calls that
        // the second refresh caused.
        const auto signatureBefore = platform.calls.size();
        platform.accessibility = !c.accessibilityChanges;
        platform.listenAccess = !c.inputMonitoringChanges;
        service->refreshPermissionState(false);
        const QStringList after = platform.calls.mid(signatureBefore);
        const bool reregistered = !after.isEmpty();
        EXPECT_EQ(reregistered, c.reregisters) << after.join(u',').toStdString();
    }
}

TEST_F(HotKeyServiceTest, MissingPermissionIsRecheckedEveryTwoSecondsUntilGranted)
{
    configuration = legacy("fn");
    platform.listenAccess = false;
    test::LogCapture log;
    service->reregisterHotKeys(false);
    service->refreshPermissionState(false);
    service->refreshPermissionState(false);
    EXPECT_EQ(log.count(QStringLiteral("permission snapshot")), 1) << "an unchanged snapshot is logged once";
    EXPECT_TRUE(service->isPermissionRecoveryScheduled());
    // Asks for a recheck while one is already pending; the timing below must stay the same.
    service->schedulePermissionRecovery();

    platform.takeCalls();
    // Together with the next line this reaches 3.999 s. The recheck at 2 s has run and found the
    // permission still missing, so nothing was registered.
    clock.advance(std::chrono::milliseconds(1999));
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_TRUE(platform.takeCalls().isEmpty()) << "still missing: nothing changes";
    platform.listenAccess = true;
    // Reaches 4 s, the second recheck, which now sees the grant, registers again and ends the
    // series.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(platform.takeCalls().isEmpty()) << "re-registered once granted";
    EXPECT_FALSE(service->isPermissionRecoveryScheduled());
    EXPECT_EQ(service->lastPermissionSnapshot(), (PermissionSnapshot { true, true }));
    clock.advance(std::chrono::seconds(10));
    EXPECT_TRUE(platform.takeCalls().isEmpty());
}

// ---- the middle button ------------------------------------------------------

TEST_F(HotKeyServiceTest, MiddleButtonPressesOnceWhileHeldAndALostReleaseExpiresAfterTwoSeconds)
{
    configuration = legacy("MouseMiddle");
    service->reregisterHotKeys(false);
    ASSERT_EQ(platform.tap, HotKeyTapKind::middleMouse);
    // The steps share one service and build on each other, so their order matters.
    struct Step {
        HotKeyTapEvent event;
        HotKeyTapDecision decision;
        QStringList events;
    };
    const HotKeyTapDecision consume = HotKeyTapDecision::consume;
    // The press at 11.0 is swallowed as part of the hold from 10.0. At 12.5 that hold is 2.5 s old
    // and counts as lost, so a new press starts; the ignored event at 11.0 did not extend it. A
    // time that runs backwards, 12.0 after 12.5, also starts a new press. An up without a hold is
    // consumed but emits nothing.
    const Step steps[] = {
        { middle(Type::otherMouseUp, 0.5), consume, {} },
        { middle(Type::otherMouseDown, 10.0), consume, { QStringLiteral("press") } },
        { middle(Type::otherMouseDown, 11.0), consume, {} },
        { middle(Type::otherMouseDown, 12.5), consume, { QStringLiteral("press") } },
        { middle(Type::otherMouseDown, 12.0), consume, { QStringLiteral("press") } },
        { middle(Type::otherMouseUp, 12.1), consume, { QStringLiteral("release") } },
        { middle(Type::otherMouseUp, 12.2), consume, {} },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(send(steps[i].event), steps[i].decision);
        EXPECT_EQ(takeEvents(), steps[i].events);
    }

    HotKeyTapEvent left = middle(Type::otherMouseDown, 20.0);
    // Another button number, so the event does not concern the service and must go on to other
    // programs.
    left.buttonNumber = 3;
    EXPECT_EQ(send(left), HotKeyTapDecision::pass);
    send(middle(Type::otherMouseDown, 30.0));
    takeEvents();
    service->setSuspended(true);
    EXPECT_FALSE(service->isMiddleMouseDown());
    EXPECT_EQ(send(middle(Type::otherMouseDown, 30.5)), HotKeyTapDecision::pass) << "suspended: the click goes on";
    service->setSuspended(false);
    // This is 0.6 s after the press at 30.0 and would be swallowed if that hold still counted.
    // Suspending cleared it, so a press comes out.
    EXPECT_EQ(send(middle(Type::otherMouseDown, 30.6)), consume);
    EXPECT_EQ(takeEvents(), QStringList { QStringLiteral("press") }) << "a new cycle after suspension";
}

// ---- key binding and chord dispatch -----------------------------------------

TEST_F(HotKeyServiceTest, HeldBindingPressesOnceAndReleasesOnKeyUpOrABrokenModifier)
{
    configuration = withBinding(kShiftCommandSpace);
    service->reregisterHotKeys(false);
    ASSERT_EQ(platform.tap, HotKeyTapKind::keyboardBinding);
    const quint64 flags = kShift | kCommand | 0x10000 /* caps lock does not matter */;
    EXPECT_EQ(send(tapEvent(Type::keyDown, 49, flags)), HotKeyTapDecision::consume);
    // The repeat of a held key is consumed, so it does not reach the focused program, but it
    // causes no second press.
    EXPECT_EQ(send(tapEvent(Type::keyDown, 49, flags, true)), HotKeyTapDecision::consume);
    // The key-up ends the hold and is still passed on, unlike the key-down.
    EXPECT_EQ(send(tapEvent(Type::keyUp, 49, flags)), HotKeyTapDecision::pass);
    EXPECT_EQ(takeEvents(), (QStringList { QStringLiteral("press"), QStringLiteral("release") }));

    EXPECT_EQ(send(tapEvent(Type::keyDown, 49, kCommand)), HotKeyTapDecision::pass) << "other modifiers do not match";
    send(tapEvent(Type::keyDown, 49, kShift | kCommand));
    // Shift goes up while the key is held, which breaks the combination and releases. The key-up
    // that follows finds no hold and adds no second release.
    send(tapEvent(Type::flagsChanged, 56, kCommand));
    send(tapEvent(Type::keyUp, 49, kCommand));
    EXPECT_EQ(takeEvents(), (QStringList { QStringLiteral("press"), QStringLiteral("release") }));

    service->setSuspended(true);
    EXPECT_EQ(send(tapEvent(Type::keyDown, 49, kShift | kCommand)), HotKeyTapDecision::pass);
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(HotKeyServiceTest, FallbackMonitorsPressOnceAndConsumeOnlyAMatchingLocalKeyDown)
{
    configuration = withBinding(kShiftCommandSpace);
    // Without accessibility the service uses monitors instead of the tap, which is the state under
    // test.
    platform.accessibility = false;
    // Needed because the hot-key handler is called by hand further down.
    service->installHandlerIfNeeded();
    service->reregisterHotKeys(false);
    service->refreshPermissionState(false);
    ASSERT_TRUE(service->hasKeyboardFallbackMonitors());
    auto global = platform.monitors.at(Slot::fallbackGlobal);
    auto consumes = platform.localConsumers.at(Slot::fallbackLocal);
    const HotKeyTapEvent down = tapEvent(Type::keyDown, 49, kShift | kCommand);
    // The local monitor may swallow the first matching key-down. A repeat and a key-up are let
    // through.
    EXPECT_TRUE(consumes(down));
    EXPECT_FALSE(consumes(tapEvent(Type::keyDown, 49, kShift | kCommand, true)));
    EXPECT_FALSE(consumes(tapEvent(Type::keyUp, 49, kShift | kCommand)));
    // Four reports, of which a repeat and a second key-down must be ignored while the hold lasts,
    // leaving one press and one release.
    global(down);
    global(tapEvent(Type::keyDown, 49, kShift | kCommand, true));
    global(down);
    global(tapEvent(Type::keyUp, 49, kShift | kCommand));
    // The grab of the same keys reports them too; the monitors already did.
    platform.hotKeyHandler(1, true);
    platform.hotKeyHandler(1, false);
    drain();
    EXPECT_EQ(takeEvents(), (QStringList { QStringLiteral("press"), QStringLiteral("release") }));

    platform.accessibility = true;
    // The refresh notices the new permission and exchanges the monitors for the tap without a
    // change of the shortcut.
    service->refreshPermissionState(false);
    EXPECT_EQ(platform.tap, HotKeyTapKind::keyboardBinding) << "granted accessibility brings the tap";
    EXPECT_FALSE(service->hasKeyboardFallbackMonitors());
}

TEST_F(HotKeyServiceTest, PhysicalChordReleaseStopsOnlyInHoldMode)
{
    for (const char* mode : { "hold", "toggle" }) {
        SCOPED_TRACE(mode);
        service->stop();
        configuration = withChord("ctrl+opt", mode);
        service->reregisterHotKeys(false);
        ASSERT_EQ(platform.tap, HotKeyTapKind::fnKeyboard);
        send(tapEvent(Type::flagsChanged, 59, kControl));
        // The second modifier completes the chord, and this event gives the press. The next one
        // breaks it, which is a release in hold mode and nothing in toggle mode, where the press
        // alone switches.
        send(tapEvent(Type::flagsChanged, 58, kControl | 0x80000));
        send(tapEvent(Type::flagsChanged, 58, kControl));
        send(tapEvent(Type::flagsChanged, 59, 0));
        const QStringList expected = QString::fromUtf8(mode) == QLatin1String("hold")
            ? QStringList { QStringLiteral("press"), QStringLiteral("release") }
            : QStringList { QStringLiteral("press") };
        EXPECT_EQ(takeEvents(), expected);
    }
}

TEST_F(HotKeyServiceTest, OtherKeyWhileFnIsHeldBeforeRecordingMarksAChord)
{
    configuration = legacy("fn");
    service->reregisterHotKeys(false);
    // The detector compares a report with the keyboard, so the fake's key state and flags are set
    // before the report is made.
    platform.down.set(63);
    platform.flags = kFn;
    service->handleFlagsChangedForFn(63, kFn, FnKeyStateDetector::Source::eventTap);
    EXPECT_EQ(takeEvents(), QStringList { QStringLiteral("press") });
    ASSERT_TRUE(service->hasPendingHotKeyStart());
    // Another key while Fn is held means a key combination. No recording has begun, so the start
    // can simply be withdrawn.
    service->suppressFnChordIfNeeded(123);
    EXPECT_TRUE(service->isFnChordSuppressed());
    EXPECT_FALSE(service->hasPendingHotKeyStart()) << "the start that had not begun is dropped";
    EXPECT_FALSE(service->fnDetector().lastFnFlagsState());

    // Once the shortcut owns a recording, F5 with Fn held ends it.
    service->handleFlagsChangedForFn(63, kFn, FnKeyStateDetector::Source::eventTap);
    clock.advance(std::chrono::seconds(1));
    service->handleFlagsChangedForFn(63, kFn, FnKeyStateDetector::Source::globalMonitor);
    // Throws away what the repeated Fn reports emitted, so the last check sees just the effect of
    // key 96.
    takeEvents();
    viewModelDictation.state.setRecordingState(SessionStatus::active);
    service->adoptCurrentRecordingForHotKeyStop();
    ASSERT_TRUE(service->isHotKeyPressed());
    // With a recording owned, the other key does not cancel a start any more but ends the hold
    // with a release.
    service->suppressFnChordIfNeeded(96);
    EXPECT_EQ(takeEvents(), QStringList { QStringLiteral("release") });
}

// ---- interruptions ----------------------------------------------------------

TEST_F(HotKeyServiceTest, DisabledTapIsReenabledOrRebuiltAndAHoldWithoutItsKeyIsReleased)
{
    struct Case {
        const char* name;
        const char* mode;
        bool reenableWorks;
        bool keyStillDown;
        bool rebuilt;
        QStringList events;
    };
    // In hold mode the key's real state decides: key up means the release was missed and is
    // emitted now, key down keeps the hold. Toggle mode emits nothing, even with the key up.
    // Whether the tap was re-enabled or rebuilt makes no difference to the events.
    const Case cases[] = {
        { "re-enabled, key up", "hold", true, false, false, { QStringLiteral("release") } },
        { "re-enabled, key still down", "hold", true, true, false, {} },
        { "rebuilt, key up", "hold", false, false, true, { QStringLiteral("release") } },
        { "toggle mode", "toggle", false, false, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->stop();
        platform = FakeHotKeyPlatform();
        configuration = withBinding(kShiftCommandSpace, c.mode);
        service->reregisterHotKeys(false);
        send(tapEvent(Type::keyDown, 49, kShift | kCommand));
        ASSERT_EQ(takeEvents(), QStringList { QStringLiteral("press") });
        if (QLatin1String(c.mode) == QLatin1String("hold")) {
            ASSERT_TRUE(service->isHotKeyPressed());
        }
        platform.reenableWorks = c.reenableWorks;
        // Sets or clears bit 49 to match the case. This is the state the service finds when it
        // asks the platform after the interruption.
        platform.down.set(49, c.keyStillDown);
        // Drops the calls of the setup, so a removeTap seen below belongs to the interruption.
        platform.takeCalls();
        send(tapEvent(Type::tapDisabledByTimeout));
        const QStringList calls = platform.takeCalls();
        EXPECT_EQ(calls.contains(QStringLiteral("removeTap")), c.rebuilt) << calls.join(u',').toStdString();
        EXPECT_EQ(platform.tap, HotKeyTapKind::keyboardBinding);
        EXPECT_EQ(takeEvents(), c.events);
    }
}

TEST_F(HotKeyServiceTest, TapDisabledByUserInputIsOnlyReenabled)
{
    configuration = withBinding(kShiftCommandSpace);
    service->reregisterHotKeys(false);
    send(tapEvent(Type::keyDown, 49, kShift | kCommand));
    ASSERT_TRUE(service->isHotKeyPressed());
    takeEvents();
    platform.takeCalls();
    // The fake reports key 49 as up, which after a timeout would lead to a release. After this
    // event the tap is just switched on again and the hold stays.
    send(tapEvent(Type::tapDisabledByUserInput));
    EXPECT_EQ(platform.takeCalls(), QStringList { QStringLiteral("enable") });
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(HotKeyServiceTest, MiddleButtonHoldLostDuringAnInterruptionIsReleasedFromThePointerState)
{
    configuration = legacy("MouseMiddle");
    service->reregisterHotKeys(false);
    send(middle(Type::otherMouseDown, 1.0));
    ASSERT_TRUE(service->isHotKeyPressed());
    takeEvents();
    // The button is still down according to the pointer state, so the first interruption must
    // leave the hold alone. The second one finds it up and emits the missing release.
    platform.middleDown = true;
    send(tapEvent(Type::tapDisabledByTimeout));
    EXPECT_TRUE(takeEvents().isEmpty());
    platform.middleDown = false;
    send(tapEvent(Type::tapDisabledByTimeout));
    EXPECT_EQ(takeEvents(), QStringList { QStringLiteral("release") });
    EXPECT_FALSE(service->isMiddleMouseDown());
}

TEST_F(HotKeyServiceTest, FnListenersThatCannotBeInstalledAreRetriedEveryThreeSeconds)
{
    configuration = legacy("fn");
    platform.monitorsAddable = false;
    service->reregisterHotKeys(false);
    EXPECT_TRUE(service->isFnRecoveryScheduled());
    platform.takeCalls();
    // The configuration has not changed, so an unforced call would be skipped; the retry therefore
    // has to force the registration.
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(platform.takeCalls().contains(QStringLiteral("register 1 Fn"))) << "a forced re-registration";
    platform.monitorsAddable = true;
    // The second retry, at 6 s, succeeds because monitors can now be added. By 9 s no further
    // retry is pending.
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(platform.monitors.contains(Slot::fnGlobal));
    clock.advance(std::chrono::seconds(3));
    EXPECT_FALSE(service->isFnRecoveryScheduled());
    platform.takeCalls();
    clock.advance(std::chrono::seconds(9));
    EXPECT_TRUE(platform.takeCalls().isEmpty());
}

TEST_F(HotKeyServiceTest, FnPollRestsOnlyWhileTheGlobalMonitorReportsEveryEdge)
{
    configuration = legacy("fn");
    service->reregisterHotKeys(false);
    const FnKeyStateDetector& fn = service->fnDetector();
    // Enough time for the poll to come to rest. It stays installed, ready to be woken by an Fn
    // report.
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(fn.isPollingInstalled());
    EXPECT_FALSE(fn.isPolling());

    platform.down.set(63);
    platform.flags = kFn;
    // Plays the desktop by calling the stored monitor directly. The keyboard state was set first,
    // so that report and state agree.
    platform.monitors.at(Slot::fnGlobal)(tapEvent(Type::flagsChanged, 63, kFn));
    drain();
    EXPECT_EQ(takeEvents(), QStringList { QStringLiteral("press") });
    EXPECT_TRUE(fn.isPolling());
    clock.advance(std::chrono::milliseconds(100));
    platform.down.reset(63);
    platform.flags = 0;
    platform.monitors.at(Slot::fnGlobal)(tapEvent(Type::flagsChanged, 63, 0));
    drain();
    // Well past the debounce of the release, after which the poll has nothing left to watch and
    // rests again.
    clock.advance(std::chrono::milliseconds(500));
    drain();
    EXPECT_EQ(takeEvents(), QStringList { QStringLiteral("release") });
    EXPECT_FALSE(fn.isPolling());
    EXPECT_FALSE(service->hasPendingHotKeyStart());

    // Without the global monitor only the poll sees Fn from other windows.
    platform.monitorsAddable = false;
    // Forced because the shortcut is unchanged. The monitors now fail, so the poll has to run
    // without a rest.
    service->reregisterHotKeys(true);
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(fn.isPolling());
}

// ---- the settings store -----------------------------------------------------

TEST(HotKeyServiceSettings, ServiceFollowsTheShortcutStoredInTheSettings)
{
    test::SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setRecordingTriggerModeStorage(QStringLiteral("hold"));
    settings->setRecordingShortcut(QStringLiteral("ctrl+opt+k"));
    FakeHotKeyPlatform platform;
    test::FakeClock clock;
    GlobalHotKeyService::Dependencies deps;
    deps.platform = &platform;
    deps.clock = &clock;
    deps.readConfiguration = GlobalHotKeyService::settingsReader(settings.get());
    // The reader and the observer come from the service's own factories, so this test covers the
    // real path from a stored value to the signature.
    deps.observeSettings = GlobalHotKeyService::settingsObserver(settings.get());
    // The settings post binding changes to the process's center, where the
    // application listens.
    test::ProcessNotificationCenter process;
    // The service has to listen on the same center to which the settings post, or the new binding
    // below would go unnoticed.
    deps.notificationCenter = &process.center;
    GlobalHotKeyService service(std::move(deps));
    service.installHandlerIfNeeded();
    service.reregisterHotKeys(false);
    service.observeShortcutChanges();
    EXPECT_EQ(service.activeShortcutSignature(), QStringLiteral("⌃⌥K#hold"));

    settings->setRecordingHotkeyBinding(kShiftCommandSpace);
    drain();
    // The modifiers are written as a decimal number: 0x20000 for Shift is 131072, 0x100000 for
    // Command is 1048576, and together they make 1179648.
    EXPECT_EQ(service.activeShortcutSignature(), QStringLiteral("binding:49:1179648#hold"));
    settings->setRecordingTriggerModeStorage(QStringLiteral("toggle"));
    drain();
    EXPECT_EQ(service.activeShortcutSignature(), QStringLiteral("binding:49:1179648#toggle"));

    // The settings are destroyed while the service lives on, so the reader must notice that its
    // object is gone. It then reports no configuration, which reads as hold mode with no
    // shortcuts.
    settings.reset();
    EXPECT_EQ(service.currentTriggerMode(), RecordingTriggerMode::hold) << "gone settings read as hold";
    EXPECT_TRUE(service.currentShortcutSpecs().isEmpty());
}

} // namespace
} // namespace velmora
