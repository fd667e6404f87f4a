/*
 * Feeds key presses and releases to the shortcut service through a HotKeyFlowRig and checks how
 * they become starts and stops of a dictation in hold and toggle mode. A press travels from the
 * service through the controller to the coordinator, whose start and stop counters are the main
 * evidence, while flags on the service show who owns the recording and what is still in flight.
 * Time is moved by hand with rig.advance, so a wait can be checked just before and just after its
 * limit. For Fn shortcuts the faked keyboard state has to be set before the press or release,
 * because the service compares the event with that state.
 */
#include "HotKeyFlowFixture.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Modifier flags are separate bits, so they can be combined with OR: Fn with Shift is 0x800000 |
// 0x20000 = 0x820000. The 16-bit values further down are key codes, which index the platform's set
// of held keys instead.
constexpr quint64 kShift = 0x20000;
constexpr quint64 kControl = 0x40000;
constexpr quint64 kOption = 0x80000;
constexpr quint64 kCommand = 0x100000;
constexpr quint64 kCapsLock = 0x10000;
constexpr quint64 kFn = 0x800000;
constexpr quint16 kFnKey = 63;
constexpr quint16 kLeftArrow = 123;
constexpr quint16 kF5 = 96;

// Fn (Right Ctrl alone) held down, as the keyboard state reports it.
void holdFn(FakeHotKeyPlatform& platform, quint64 extraFlags = 0)
{
    platform.down.set(kFnKey);
    // The flags are replaced, not added to, so a second holdFn without extra flags also lets go of
    // a modifier set by the first. FnChordReleaseClearsThePressFlag relies on this to drop Shift.
    platform.flags = kFn | extraFlags;
}

// Bounds are optional because a target can be known without a window position; the test that
// relinquishes ownership uses one like that.
AccessibilityWriter::TargetContext editorTarget(std::optional<QRectF> windowBounds = std::nullopt)
{
    AccessibilityWriter::TargetContext target;
    target.bundleIdentifier = QStringLiteral("org.example.editor");
    target.processIdentifier = 42;
    target.windowBounds = windowBounds;
    return target;
}

void letGoOfFn(FakeHotKeyPlatform& platform)
{
    // Clears the Fn key alone in the set of held keys, so an arrow or function key that a test
    // pressed stays down, while the flags are cleared altogether.
    platform.down.reset(kFnKey);
    platform.flags = 0;
}

// ---- hold mode --------------------------------------------------------------

TEST(HotKeyHoldFlow, PressStartsAndReleaseStopsOnceEachCycle)
{
    HotKeyFlowRig rig;
    rig.frontmostTarget = editorTarget(QRectF(10, 20, 300, 200));
    // The second cycle shows that the first left nothing behind: a stale pressed flag or ownership
    // would change the counts, which must equal the cycle number.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        rig.press();
        ASSERT_TRUE(rig.recording());
        EXPECT_EQ(rig.coordinator->starts, cycle);
        EXPECT_TRUE(rig.service->hotKeyOwnsCurrentRecording());
        EXPECT_FALSE(rig.service->isHotKeyStartInFlight());
        EXPECT_EQ(rig.controller->hotKeyDeliveryGeneration(), quint64(cycle));

        rig.release();
        EXPECT_FALSE(rig.recording());
        EXPECT_EQ(rig.coordinator->stops, cycle);
        EXPECT_FALSE(rig.service->hotKeyOwnsCurrentRecording());
        EXPECT_FALSE(rig.service->isHotKeyStopInFlight());
        EXPECT_FALSE(rig.service->isHotKeyPressed());
    }
    // The panel is shown next to the target before the start and again after it.
    EXPECT_EQ(rig.router.calls, (QStringList { "show", "show", "close", "show", "show", "close" }));
    // The target's floating-point window bounds reach the router as a whole-number rectangle.
    EXPECT_EQ(rig.router.shownWith.front(), QRect(10, 20, 300, 200));
    EXPECT_EQ(rig.coordinator->suppressedDuringStop, (QList<bool> { true, true }))
        << "the panel's own stop handling stands aside while the shortcut stops";
    EXPECT_FALSE(rig.vm().suppressAutomaticStopOutputHandling());
}

TEST(HotKeyHoldFlow, RepeatedPressAndReleaseWithoutPressAreDropped)
{
    HotKeyFlowRig rig;
    // No press came first, so this release has nothing to end and must not reach the coordinator.
    rig.release();
    EXPECT_EQ(rig.coordinator->stops, 0);
    rig.press();
    rig.press();
    EXPECT_EQ(rig.coordinator->starts, 1);
    rig.release();
    rig.release();
    EXPECT_EQ(rig.coordinator->stops, 1);
}

TEST(HotKeyHoldFlow, SuspendedShortcutStartsNothing)
{
    HotKeyFlowRig rig;
    rig.service->setSuspended(true);
    // A press refused while suspended must not leave the pressed flag set, or the press after
    // resuming would be dropped as a repeat.
    rig.press();
    EXPECT_EQ(rig.coordinator->starts, 0);
    EXPECT_FALSE(rig.service->isHotKeyPressed());
    rig.service->setSuspended(false);
    rig.press();
    EXPECT_EQ(rig.coordinator->starts, 1);
}

TEST(HotKeyHoldFlow, FnPressWaitsBeforeStartingAndAQuickTapStartsNothing)
{
    HotKeyFlowRig rig(shortcut("Fn", "hold"));
    holdFn(rig.platform);
    rig.press();
    rig.advance(100ms);
    letGoOfFn(rig.platform);
    rig.release();
    // Runs on to 600 ms after the press, well past the 160 ms wait, to prove that the release
    // cancelled the pending start and did not merely come before it.
    rig.advance(500ms);
    EXPECT_EQ(rig.coordinator->starts, 0) << "released within 160 ms";

    holdFn(rig.platform);
    rig.press();
    rig.advance(150ms);
    EXPECT_EQ(rig.coordinator->starts, 0);
    // Brings the wait to 150 + 10 = 160 ms, the exact moment at which the start is due.
    rig.advance(10ms);
    EXPECT_EQ(rig.coordinator->starts, 1);
    EXPECT_TRUE(rig.recording());
}

TEST(HotKeyHoldFlow, FnWithAnotherModifierArrowOrFunctionKeyIsAChord)
{
    struct Case {
        const char* name;
        quint64 extraFlags;
        std::optional<quint16> otherKey;
        bool starts;
    };
    // Caps lock sets a modifier flag too, yet it does not form a chord: it can be left on while
    // dictating, so Fn with caps lock starts just like Fn alone. The arrow and F5 rows add no flag
    // and are recognised by the held key.
    const Case cases[] = {
        { "shift", kShift, std::nullopt, false },
        { "control", kControl, std::nullopt, false },
        { "option", kOption, std::nullopt, false },
        { "command", kCommand, std::nullopt, false },
        { "arrow", 0, kLeftArrow, false },
        { "F5", 0, kF5, false },
        { "caps lock", kCapsLock, std::nullopt, true },
        { "Fn alone", 0, std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HotKeyFlowRig rig(shortcut("Fn", "hold"));
        LogCapture log;
        holdFn(rig.platform, c.extraFlags);
        if (c.otherKey)
            rig.platform.down.set(*c.otherKey);
        rig.press();
        // 200 ms is past the 160 ms wait, so a count of 0 means the start was refused and not
        // merely late.
        rig.advance(200ms);
        EXPECT_EQ(rig.coordinator->starts, c.starts ? 1 : 0);
        EXPECT_EQ(rig.service->isFnChordSuppressed(), !c.starts);
        EXPECT_EQ(log.contains("GlobalHotKeyService: Fn chord suppressed"), !c.starts);
    }
}

TEST(HotKeyHoldFlow, ChordFormedDuringTheWaitStartsNothing)
{
    HotKeyFlowRig rig(shortcut("Fn", "hold"));
    holdFn(rig.platform);
    rig.press();
    rig.advance(80ms);
    // The arrow goes down 80 ms into the wait and no new press reaches the service, so the chord
    // is noticed only if the keyboard state is read again after the press. By 180 ms a start would
    // have happened.
    rig.platform.down.set(kLeftArrow);
    rig.advance(100ms);
    EXPECT_EQ(rig.coordinator->starts, 0);
    EXPECT_TRUE(rig.service->isFnChordSuppressed());
}

TEST(HotKeyHoldFlow, ReleaseWhileFnIsStillHeldKeepsRecordingUntilTheRealRelease)
{
    HotKeyFlowRig rig(shortcut("Fn", "hold"));
    LogCapture log;
    holdFn(rig.platform);
    rig.press();
    rig.advance(200ms);
    ASSERT_TRUE(rig.recording());

    rig.release(); // spurious: the key state still shows Fn alone
    EXPECT_TRUE(rig.recording());
    EXPECT_EQ(rig.coordinator->stops, 0);
    EXPECT_TRUE(rig.service->isHotKeyPressed());
    EXPECT_TRUE(log.contains("GlobalHotKeyService: hold release ignored (Fn still held)"));

    // A function-row key within 0.45 s means Fn was a modifier, not held alone.
    rig.service->suppressFnChordIfNeeded(kF5);
    // Only 200 ms have passed since the press, inside the 0.45 s window. The keyboard state still
    // shows Fn held here, so the stop comes from the chord and not from a release.
    rig.settle();
    EXPECT_EQ(rig.coordinator->stops, 1);
}

TEST(HotKeyHoldFlow, RealReleaseAfterASpuriousOneStops)
{
    HotKeyFlowRig rig(shortcut("Fn", "hold"));
    holdFn(rig.platform);
    rig.press();
    rig.advance(200ms);
    rig.release();
    ASSERT_TRUE(rig.recording());
    // The keyboard state has to change before the release is sent; with Fn still reported as held
    // alone, this release would be ignored like the previous one.
    letGoOfFn(rig.platform);
    rig.release();
    EXPECT_FALSE(rig.recording());
    EXPECT_EQ(rig.coordinator->stops, 1);
}

// ---- races between presses, releases and a start in flight -------------------

TEST(HotKeyHoldFlow, ReleaseDuringAStartNotYetReportedStopsRightAfterTheStart)
{
    HotKeyFlowRig rig;
    LogCapture log;
    // Keeps the start in flight for 300 ms, which leaves room for a release before the recording
    // exists. The service has to remember that release and act on it when the start returns.
    rig.coordinator->startDuration = 300ms;
    rig.press();
    ASSERT_TRUE(rig.service->isHotKeyStartInFlight());
    rig.release();
    EXPECT_EQ(rig.coordinator->stops, 0) << "nothing to stop yet";
    rig.advance(300ms);
    EXPECT_EQ(rig.coordinator->starts, 1);
    EXPECT_EQ(rig.coordinator->stops, 1);
    EXPECT_FALSE(rig.recording());
    EXPECT_TRUE(log.contains("GlobalHotKeyService: stopped immediately after delayed start"));
    EXPECT_FALSE(rig.service->hotKeyOwnsCurrentRecording());
    EXPECT_FALSE(rig.service->isHotKeyStopInFlight());
}

TEST(HotKeyHoldFlow, ReleaseDuringAStartAlreadyReportedAdoptsAndStopsOnce)
{
    HotKeyFlowRig rig;
    LogCapture log;
    rig.coordinator->startDuration = 300ms;
    // Splits two moments that usually coincide: the recording is already reported as running while
    // the start call has not returned. A release can then stop it at once instead of waiting.
    rig.coordinator->readyBeforeStartReturns = true;
    rig.press();
    ASSERT_TRUE(rig.recording());
    ASSERT_TRUE(rig.service->isHotKeyStartInFlight());
    rig.release();
    EXPECT_EQ(rig.coordinator->stops, 1);
    EXPECT_TRUE(log.contains("GlobalHotKeyService: adopted externally-started recording for hotkey stop"));
    rig.advance(300ms);
    EXPECT_EQ(rig.coordinator->stops, 1) << "the finished start does not stop a second time";
    EXPECT_FALSE(rig.service->isHotKeyStartInFlight());
    EXPECT_FALSE(rig.service->hotKeyOwnsCurrentRecording());
}

TEST(HotKeyHoldFlow, ReleaseOfAnOwnedRecordingThatIsNotRecordingWaitsForTheStart)
{
    HotKeyFlowRig rig;
    rig.press();
    ASSERT_TRUE(rig.service->hotKeyOwnsCurrentRecording());
    // Moves the state away from recording behind the service's back, so ownership stays with the
    // shortcut. The release then finds an owned dictation with nothing to stop yet and is kept as
    // a pending stop.
    rig.state().setRecordingState(SessionStatus::waitingForDevice);
    rig.release();
    EXPECT_EQ(rig.coordinator->stops, 0);
    EXPECT_TRUE(rig.service->isStopPendingAfterStart());
}

TEST(HotKeyHoldFlow, PressDuringARecordingStartedElsewhereIsIgnoredAndItsReleaseStopsIt)
{
    HotKeyFlowRig rig;
    LogCapture log;
    rig.coordinator->captureReady(); // the panel's microphone button
    rig.press();
    EXPECT_EQ(rig.coordinator->starts, 0);
    EXPECT_TRUE(log.contains("GlobalHotKeyService: hotkey ignored because already recording"));
    // The press was refused, but its release still counts in hold mode and ends the recording that
    // is running, whoever started it.
    rig.release();
    EXPECT_EQ(rig.coordinator->stops, 1);
    EXPECT_FALSE(rig.recording());
}

TEST(HotKeyFlow, AStopCancelsAStartStillWaitingForAMicrophoneAtOnce)
{
    struct Case {
        const char* name;
        const char* mode;
        bool stopBeforeTheWait;
    };
    const Case cases[] = {
        { "hold: released during the wait", "hold", false },
        { "hold: released while arming, before the wait", "hold", true },
        { "toggle: pressed again during the wait", "toggle", false },
        { "toggle: pressed again while arming, before the wait", "toggle", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool hold = QLatin1String(c.mode) == QLatin1String("hold");
        HotKeyFlowRig rig(shortcut("ctrl+opt+k", c.mode));
        // 30 s is far longer than the 200 ms that pass before the checks, so a stop seen there
        // cannot come from the wait running out.
        rig.coordinator->microphoneWait = 30s;
        rig.coordinator->armingBeforeMicrophoneWait = 200ms;
        // In hold mode letting go is itself the request to stop. In toggle mode the second press
        // is the request, and the release before it asks for nothing.
        auto askToStop = [&] {
            if (hold) {
                rig.release();
            } else {
                rig.service->handleHotKeyReleased();
                rig.press();
            }
        };

        rig.press();
        ASSERT_TRUE(rig.service->isHotKeyStartInFlight());
        if (c.stopBeforeTheWait) {
            rig.advance(100ms);
            askToStop();
            EXPECT_EQ(rig.coordinator->stops, 0) << "a start that may still hear the microphone goes on";
            // Completes the 200 ms of arming. The request made at 100 ms was remembered and takes
            // effect as soon as the start turns into a wait for the microphone.
            rig.advance(100ms);
        } else {
            rig.advance(200ms);
            ASSERT_EQ(rig.vm().recordingState(), SessionStatus::waitingForDevice);
            askToStop();
        }
        // No time passes: the stop does not wait for the wait to run out.
        EXPECT_EQ(rig.coordinator->stops, 1);
        EXPECT_FALSE(rig.service->isHotKeyStartInFlight());
        EXPECT_FALSE(rig.service->isHotKeyStopInFlight());
        EXPECT_FALSE(rig.service->hotKeyOwnsCurrentRecording());
        EXPECT_FALSE(rig.service->isStopPendingAfterStart());
        EXPECT_FALSE(rig.vm().isPreparingRecording());
        // A cancelled wait ends as an error and not as an ordinary stop, because nothing was
        // recorded and the user has to learn why.
        EXPECT_EQ(rig.vm().recordingState(), SessionStatus::error);
        EXPECT_TRUE(rig.vm().lastErrorMessage().has_value()) << "the start failure is shown";

        // With the microphone back, the next press dictates.
        rig.coordinator->microphoneWait.reset();
        if (hold) {
            rig.press();
        } else {
            rig.service->handleHotKeyReleased();
            rig.advance(1100ms);
            rig.press();
        }
        EXPECT_TRUE(rig.recording());
        // The cancelled start counts as well, so the successful one is the second.
        EXPECT_EQ(rig.coordinator->starts, 2);
        EXPECT_TRUE(rig.service->hotKeyOwnsCurrentRecording());
    }
}

TEST(HotKeyFlow, PressWhileAStopIsInFlightIsIgnoredInBothModes)
{
    for (const char* mode : { "hold", "toggle" }) {
        SCOPED_TRACE(mode);
        HotKeyFlowRig rig(shortcut("ctrl+opt+k", mode));
        rig.coordinator->stopDuration = 500ms;
        // The recording begins without a shortcut start, which is why the start count can stay at
        // 0 until the last press of the loop.
        rig.coordinator->captureReady();
        rig.service->adoptCurrentRecordingForHotKeyStop();
        // One press and release serves both modes: in toggle the press asks for the stop, in hold
        // the release does.
        rig.press();
        rig.release();
        rig.advance(10ms);
        ASSERT_TRUE(rig.service->isHotKeyStopInFlight());
        // Comes 10 ms into a stop that takes 500 ms. The pair must neither start a new dictation
        // nor queue a second stop, which the counts confirm once the second has passed.
        rig.press();
        rig.release();
        rig.advance(1s);
        EXPECT_EQ(rig.coordinator->starts, 0);
        EXPECT_EQ(rig.coordinator->stops, 1);
        EXPECT_FALSE(rig.service->isHotKeyStopInFlight());
        rig.press();
        EXPECT_EQ(rig.coordinator->starts, 1) << "after the stop the shortcut works again";
    }
}

// ---- toggle mode ------------------------------------------------------------

TEST(HotKeyToggleFlow, PressStartsAndTheNextPressStopsNoEarlierThanThreeQuartersOfASecond)
{
    HotKeyFlowRig rig(shortcut("ctrl+opt+k", "toggle"));
    rig.press();
    ASSERT_TRUE(rig.recording());
    EXPECT_FALSE(rig.service->isHotKeyPressed()) << "the arm task ends with the start";
    rig.release();
    EXPECT_TRUE(rig.recording()) << "letting go means nothing in toggle mode";

    rig.advance(100ms);
    rig.press();
    EXPECT_TRUE(rig.service->hasPendingToggleStop());
    // The recording began at 0 ms and the press came at 100 ms, so this reaches 740 ms, just short
    // of the 750 ms floor. The next 20 ms cross it and the stop follows.
    rig.advance(640ms);
    EXPECT_EQ(rig.coordinator->stops, 0);
    rig.advance(20ms);
    EXPECT_EQ(rig.coordinator->stops, 1);
    EXPECT_FALSE(rig.recording());
    EXPECT_FALSE(rig.service->hotKeyOwnsCurrentRecording());
    EXPECT_FALSE(rig.service->isHotKeyPressed());
    EXPECT_FALSE(rig.service->hasPendingToggleStop());

    rig.advance(2s);
    rig.press();
    // Two presses with no time between them still give a full start and stop: the second waits for
    // the floor, which the following second covers.
    rig.press();
    rig.advance(1s);
    EXPECT_EQ(rig.coordinator->starts, 2);
    EXPECT_EQ(rig.coordinator->stops, 2);
}

TEST(HotKeyToggleFlow, LatePressStopsAtOnce)
{
    HotKeyFlowRig rig(shortcut("ctrl+opt+k", "toggle"));
    rig.press();
    rig.advance(2s);
    // After 2 s the 0.75 s floor is long past, so the stop is checked without moving time again.
    rig.press();
    EXPECT_EQ(rig.coordinator->stops, 1);
}

TEST(HotKeyToggleFlow, SecondPressDuringTheStartIsQueuedAndKeepsTheFloor)
{
    struct Case {
        const char* name;
        const char* shortcutText;
        Clock::Duration startDuration;
        Clock::Duration secondPressAfter;
    };
    const Case cases[] = {
        { "during the Fn arm wait", "Fn", 0ms, 50ms },
        { "during a slow start", "ctrl+opt+k", 300ms, 100ms },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HotKeyFlowRig rig(shortcut(c.shortcutText, "toggle"));
        // Both rows get the Fn state, though only the Fn shortcut needs it; the other one starts
        // regardless.
        holdFn(rig.platform);
        rig.coordinator->startDuration = c.startDuration;
        rig.press();
        rig.advance(c.secondPressAfter);
        rig.press();
        EXPECT_TRUE(rig.service->isStopPendingAfterStart());
        // Covers the start and the floor counted from it. The Fn row starts at 160 ms and may stop
        // at 910 ms, with the clock reaching 1050 ms; the slow row starts at 300 ms and may stop
        // at 1050 ms, with the clock reaching 1100 ms.
        rig.advance(1s);
        ASSERT_EQ(rig.coordinator->starts, 1);
        ASSERT_FALSE(rig.recording());
        EXPECT_EQ(rig.coordinator->stops, 1);
        EXPECT_FALSE(rig.service->isStopPendingAfterStart());
    }
}

TEST(HotKeyToggleFlow, QueuedStopBeginsThreeQuartersOfASecondAfterTheRecordingStarted)
{
    HotKeyFlowRig rig(shortcut("ctrl+opt+k", "toggle"));
    rig.coordinator->startDuration = 300ms;
    rig.press();
    rig.advance(100ms);
    rig.press();
    rig.advance(200ms); // the start returns now
    ASSERT_TRUE(rig.recording());
    // The recording began at 300 ms, so the floor ends at 1050 ms, and this stands at 1040 ms. Had
    // the floor been counted from the first press, the stop would have come at 750 ms and this
    // check would fail.
    rig.advance(740ms);
    EXPECT_EQ(rig.coordinator->stops, 0);
    rig.advance(20ms);
    EXPECT_EQ(rig.coordinator->stops, 1);
}

TEST(HotKeyToggleFlow, PressDuringARecordingStartedFromThePanelStopsIt)
{
    HotKeyFlowRig rig(shortcut("ctrl+opt+k", "toggle"));
    rig.coordinator->captureReady();
    // Follows the start of the recording with no time between, and still stops it at once: the
    // floor seen for recordings started by the shortcut does not delay this stop.
    rig.press();
    EXPECT_EQ(rig.coordinator->starts, 0);
    EXPECT_EQ(rig.coordinator->stops, 1);
    EXPECT_FALSE(rig.recording());
}

TEST(HotKeyToggleFlow, OwnershipLeftBehindByARecordingThatEndedItselfIsResetByTheNextPress)
{
    HotKeyFlowRig rig(shortcut("ctrl+opt+k", "toggle"));
    rig.press();
    ASSERT_TRUE(rig.service->hotKeyOwnsCurrentRecording());
    // Only the state changes; the service is not told and still believes it owns a recording. The
    // next press therefore has to compare ownership with the actual state, or it would try to stop
    // something that has ended.
    rig.state().setRecordingState(SessionStatus::stopped); // a silence stop, say
    rig.advance(2s);
    rig.press();
    EXPECT_EQ(rig.coordinator->stops, 0);
    EXPECT_EQ(rig.coordinator->starts, 2) << "the press starts a new dictation instead of stopping";
    EXPECT_TRUE(rig.recording());
}

TEST(HotKeyToggleFlow, FnChordReleaseClearsThePressFlag)
{
    HotKeyFlowRig rig(shortcut("Fn", "toggle"));
    holdFn(rig.platform, kShift);
    rig.press();
    EXPECT_TRUE(rig.service->isFnChordSuppressed());
    // In toggle mode a release stops nothing, but it still has to clear the chord and pressed
    // flags so that the later press of Fn alone can start.
    rig.release();
    EXPECT_FALSE(rig.service->isFnChordSuppressed());
    EXPECT_FALSE(rig.service->isHotKeyPressed());
    holdFn(rig.platform);
    rig.press();
    rig.advance(200ms);
    EXPECT_EQ(rig.coordinator->starts, 1);
}

// ---- hand-over to delivery ---------------------------------------------------

TEST(HotKeyFlowDelivery, ShortcutDictationIsPastedIntoTheTargetCapturedAtItsStart)
{
    for (const char* mode : { "hold", "toggle" }) {
        SCOPED_TRACE(mode);
        HotKeyFlowRig rig(shortcut("ctrl+opt+k", mode), HotKeyFlowRig::Delivery::scripted);
        rig.frontmostTarget = editorTarget(QRectF(0, 0, 640, 480));
        rig.coordinator->transcript = QStringLiteral("hello from the shortcut");
        rig.press();
        // One second is past the toggle floor, so the second press stops at once and both modes
        // can share the rest of the test.
        rig.advance(1s);
        if (QLatin1String(mode) == QLatin1String("hold"))
            rig.release();
        else
            rig.press();
        rig.advance(1s);

        EXPECT_EQ(rig.pasted, QStringList { QStringLiteral("hello from the shortcut") });
        ASSERT_EQ(rig.pastedInto.size(), 1);
        // The captured target is optional and has to be present before the next line reads its
        // bundle identifier.
        ASSERT_TRUE(rig.pastedInto.front());
        EXPECT_EQ(rig.pastedInto.front()->bundleIdentifier, QStringLiteral("org.example.editor"));
        EXPECT_FALSE(rig.service->isHotKeyStopInFlight());
        EXPECT_FALSE(rig.service->hotKeyOwnsCurrentRecording());
        EXPECT_FALSE(rig.vm().suppressAutomaticStopOutputHandling());
        EXPECT_FALSE(rig.vm().hasPendingShortDelivery());

        // The next dictation starts normally once this one is delivered.
        rig.press();
        EXPECT_EQ(rig.coordinator->starts, 2);
        EXPECT_TRUE(rig.recording());
    }
}

// ---- giving up ownership ----------------------------------------------------

TEST(HotKeyOwnership, RelinquishDropsEveryClaimAndTheTarget)
{
    HotKeyFlowRig rig;
    {
        // This capture ends with its block, and a new one is made after the press, so the two
        // checks for the same message cannot be confused.
        LogCapture log;
        rig.service->relinquishOwnership();
        EXPECT_FALSE(log.contains("GlobalHotKeyService: hotkey ownership relinquished (external stop)"))
            << "nothing to give up logs nothing";
    }
    rig.frontmostTarget = editorTarget();
    rig.press();
    ASSERT_TRUE(rig.controller->hotKeyTargetContext());
    LogCapture log;
    rig.service->relinquishOwnership();
    EXPECT_TRUE(log.contains("GlobalHotKeyService: hotkey ownership relinquished (external stop)"));
    EXPECT_FALSE(rig.service->hotKeyOwnsCurrentRecording());
    EXPECT_FALSE(rig.service->isHotKeyPressed());
    EXPECT_FALSE(rig.service->hasPendingHotKeyStart());
    EXPECT_FALSE(rig.controller->hotKeyTargetContext());
    // Relinquishing cleared the pressed flag and the ownership, so this release has no claim to
    // act on and the recording is left to whoever took over.
    rig.release();
    EXPECT_EQ(rig.coordinator->stops, 0) << "the quit teardown stops the dictation, not the shortcut";
}

TEST(HotKeyOwnership, ShortcutChangedDuringAnOwnedRecordingIsRegisteredWhenItsStopEnds)
{
    HotKeyFlowRig rig;
    rig.service->reregisterHotKeys(false);
    rig.press();
    // Empties the list of platform calls, so the registration made before the press cannot be
    // mistaken for one caused by the changed shortcut.
    rig.platform.takeCalls();
    rig.configuration = shortcut("cmd+shift+k", "hold");
    // Registration is put off while the shortcut owns a recording, since its release is still
    // needed to stop it. The new shortcut is registered once the stop has ended.
    rig.service->reregisterHotKeysIfSettingsSignatureChanged();
    EXPECT_TRUE(rig.platform.takeCalls().isEmpty());
    rig.release();
    EXPECT_TRUE(rig.platform.takeCalls().contains(QStringLiteral("register 1 ⌘⇧K")));
    EXPECT_FALSE(rig.service->isShortcutReregisterPending());
}

} // namespace
} // namespace velmora::test
