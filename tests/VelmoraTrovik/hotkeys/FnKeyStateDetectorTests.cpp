/*
 * Tests how FnKeyStateDetector merges reports from several sources into one press and one release.
 * The fusion tests call its static functions with hand-made samples. The fixture tests set a
 * keyboard state, report an edge or let the poll find it, advance a fake clock, and count the
 * callbacks. The keyboard state and the reports are independent, so a test can make them disagree
 * to imitate a lost event. The counters belong to the fixture, so detector->reset() does not clear
 * them.
 */
#include "VelmoraTrovik/hotkeys/FnKeyStateDetector.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using namespace std::chrono_literals;
using Source = FnKeyStateDetector::Source;
using Sample = FnKeyStateDetector::Sample;
using FusionState = FnKeyStateDetector::FusionState;

namespace {

// The flags word when Fn is held with no other modifier; tests add further bits to it to build
// chords.
constexpr quint64 kFnOnly = 0x800000;
constexpr quint16 kLeftArrow = 123;
constexpr quint16 kF5 = 96;

// A keyboard the test sets by hand, and the service's flow state.
class FnDetectorFixture : public ::testing::Test {
protected:
    // The callbacks capture the fixture and read its fields when called, so a test can change the
    // keyboard or the ownership after the detector exists.
    FnDetectorFixture()
    {
        FnKeyStateDetector::Operations ops;
        ops.readKeyboard = [this] {
            ++keyboardReads;
            return keyboard;
        };
        ops.pressed = [this] { ++presses; };
        ops.released = [this] { ++releases; };
        ops.cancelPendingHotKeyStart = [this] { ++cancelledStarts; };
        ops.hotKeyOwnsCurrentRecording = [this] { return ownsRecording; };
        // Fixed at false, as is hasPendingHotKeyStart below, so in these tests a running flow is
        // signalled through ownsRecording or hotKeyPressed.
        ops.isHotKeyStopInFlight = [] { return false; };
        ops.isHotKeyPressed = [this] { return hotKeyPressed; };
        ops.hasPendingHotKeyStart = [] { return false; };
        ops.sessionEdgesReported = [this] { return edgesReported; };
        detector = std::make_unique<FnKeyStateDetector>(clock, std::move(ops));
    }

    // Right Ctrl held alone, as the desktop reports it.
    void holdFn(quint64 flags = kFnOnly)
    {
        // Bit 63 is where a held Right Ctrl shows up in keysDown, as
        // RightCtrlHeldAloneReadsAsFnOnly confirms.
        keyboard.keysDown.set(63);
        keyboard.sessionFlags = keyboard.hidFlags = keyboard.eventFlags = flags;
    }
    void releaseFn()
    {
        // Clears just the Fn bit. Another key that a test has set, such as the arrow, stays down.
        keyboard.keysDown.reset(63);
        keyboard.sessionFlags = keyboard.hidFlags = keyboard.eventFlags = 0;
    }

    test::FakeClock clock;
    FnKeyStateDetector::KeyboardState keyboard;
    int presses = 0;
    int releases = 0;
    int cancelledStarts = 0;
    bool ownsRecording = false;
    bool hotKeyPressed = false;
    bool edgesReported = false;
    int keyboardReads = 0;
    // Declared last and so destroyed first, while the clock and the fields its callbacks use still
    // exist.
    std::unique_ptr<FnKeyStateDetector> detector;
};

} // namespace

// The newest down among the tap and the two monitors must be no older than their newest up. A down
// at 10 with an up at 11 is not sticky; a down at 11 with an up at 10 is, and so is a tie at 10.
// Without a down the answer is false.
TEST(FnKeyStateFusion, StickyEventDownNeedsADownNoLaterUp)
{
    struct Case {
        const char* name;
        std::map<Source, Sample> samples;
        bool sticky;
    };
    const Case cases[] = {
        {"no samples", {}, false},
        {"tap down", {{Source::eventTap, {true, 10}}}, true},
        {"tap up", {{Source::eventTap, {false, 10}}}, false},
        {"down after up", {{Source::eventTap, {true, 11}}, {Source::globalMonitor, {false, 10}}}, true},
        {"up after down", {{Source::eventTap, {true, 10}}, {Source::localMonitor, {false, 11}}}, false},
        {"tie counts as down", {{Source::globalMonitor, {true, 10}}, {Source::localMonitor, {false, 10}}}, true},
        {"carbon and polling do not count", {{Source::carbon, {true, 10}}, {Source::polling, {true, 10}}}, false},
    };
    // The three zeros are the times of the last poll, the last other key and the last function-row
    // key, which this function is expected to ignore here.
    for (const Case& c : cases)
        EXPECT_EQ(FnKeyStateDetector::hasStickyFnEventDown(FusionState{c.samples, 0, 0, 0}), c.sticky) << c.name;
}

// Pairs of cases sit on both sides of a time limit or set two rules against each other. They show
// that a recent other key beats a key-grab down, a recent function-row key beats a sticky tap, a
// key-grab up beats a sticky tap, and a sticky tap beats a polled up.
TEST(FnKeyStateFusion, FirstMatchingRuleDecides)
{
    struct Case {
        const char* name;
        FusionState state;
        bool down;
    };
    // With now at 100, a time left at 0 lies 100 seconds back, far outside the windows of a
    // fraction of a second tested here.
    const double now = 100;
    const Case cases[] = {
        {"nothing known", {{}, 0, 0, 0}, false},
        {"other key 0.34 s ago wins over carbon", {{{Source::carbon, {true, 99}}}, 0, now - 0.34, 0}, false},
        {"other key 0.36 s ago is stale", {{{Source::carbon, {true, 99}}}, 0, now - 0.36, 0}, true},
        {"function row 0.44 s ago", {{{Source::eventTap, {true, 99}}}, 0, 0, now - 0.44}, false},
        {"function row 0.46 s ago", {{{Source::eventTap, {true, 99}}}, 0, 0, now - 0.46}, true},
        {"carbon up wins over sticky tap", {{{Source::carbon, {false, 99}}, {Source::eventTap, {true, 99}}}, 0, 0, 0}, false},
        {"fresh polling down", {{{Source::polling, {true, 99.8}}}, now - 0.24, 0, 0}, true},
        {"stale polling down", {{{Source::polling, {true, 99.7}}}, now - 0.26, 0, 0}, false},
        {"sticky tap beats polling up", {{{Source::eventTap, {true, 99}}, {Source::polling, {false, 99.9}}}, now - 0.1, 0, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FnKeyStateDetector::deriveEffectiveFnState(now, c.state), c.down) << c.name;
}

TEST(FnKeyStateFusion, SourceRawValues)
{
    // Each name must convert back to its own source, so two sources that shared a name would fail
    // here.
    for (Source source : {Source::carbon, Source::eventTap, Source::globalMonitor, Source::localMonitor, Source::polling})
        EXPECT_EQ(fnStateSourceFromString(toString(source)), source);
    EXPECT_EQ(toString(Source::globalMonitor), QStringLiteral("globalMonitor"));
    // The key grab is named for what stands behind it on this desktop.
    EXPECT_EQ(toString(Source::carbon), QStringLiteral("x11KeyGrab"));
    // The lookup is case-sensitive and reports an unknown name as nullopt.
    EXPECT_EQ(fnStateSourceFromString(QStringLiteral("Polling")), std::nullopt);
}

TEST(FnKeyStateFusion, RightCtrlHeldAloneReadsAsFnOnly)
{
    const quint32 rightCtrl = 0xffe4, leftCtrl = 0xffe3, leftArrow = 0xff51, letterA = 0x61;
    const auto alone = FnKeyStateDetector::keyboardStateFromHeldKeysyms(std::vector<quint32>{rightCtrl});
    EXPECT_TRUE(alone.keysDown.test(63));
    EXPECT_TRUE(FnKeyStateDetector::isFnOnly(alone.sessionFlags));
    EXPECT_TRUE(FnKeyStateDetector::isFnOnly(alone.hidFlags));

    const auto bothCtrls = FnKeyStateDetector::keyboardStateFromHeldKeysyms(std::vector<quint32>{rightCtrl, leftCtrl});
    // A second modifier rules Fn out, even though Right Ctrl is still held.
    EXPECT_FALSE(FnKeyStateDetector::allowsFn(bothCtrls.sessionFlags));

    const auto withArrow = FnKeyStateDetector::keyboardStateFromHeldKeysyms(std::vector<quint32>{rightCtrl, leftArrow, letterA});
    EXPECT_TRUE(withArrow.keysDown.test(123));
    // The letter A has key code 0, so 0 is a real key and cannot serve as a mark for "no key".
    EXPECT_TRUE(withArrow.keysDown.test(0));
    // An arrow or a letter leaves the flags at Fn alone. Such a chord can be found through
    // keysDown but not through the flags.
    EXPECT_TRUE(FnKeyStateDetector::isFnOnly(withArrow.sessionFlags));
}

// Three sources report the same edge, and the state already reached must absorb the second and
// third report. The release is held back for 90 ms: nothing at 89 ms, one call at 90 ms.
TEST_F(FnDetectorFixture, CleanPressFromAnySourcePressesOnceAndReleaseIsDebounced)
{
    holdFn();
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::eventTap);
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::globalMonitor);
    detector->applyFnStateChange(true, Source::polling);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(detector->lastFnFlagsState());

    releaseFn();
    detector->handleFlagsChangedForFn(63, 0, Source::eventTap);
    detector->handleFlagsChangedForFn(63, 0, Source::globalMonitor);
    detector->applyFnStateChange(false, Source::polling);
    clock.advance(89ms);
    EXPECT_EQ(releases, 0);
    clock.advance(1ms);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(detector->lastFnFlagsState());
    // Gives a duplicate press or release that is still scheduled time to show itself before the
    // counts are checked again.
    clock.advance(1s);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
}

TEST_F(FnDetectorFixture, FlickerShorterThanTheDebounceNeverReleases)
{
    holdFn();
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::eventTap);
    // The up report starts the 90 ms wait. The down report 60 ms later must cancel it, or the
    // release would fire 30 ms into the next advance.
    detector->handleFlagsChangedForFn(63, 0, Source::eventTap);
    clock.advance(60ms);
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::eventTap);
    clock.advance(200ms);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(detector->lastFnFlagsState());
}

// The tap's last word is still down, so a polled up cannot end the press, however long it lasts.
// The tap's own up can, after the usual 90 ms.
TEST_F(FnDetectorFixture, PollingUpDoesNotBeatAStickyEventDown)
{
    holdFn();
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::eventTap);
    releaseFn();
    detector->applyFnStateChange(false, Source::polling);
    clock.advance(500ms);
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(detector->lastFnFlagsState());

    detector->handleFlagsChangedForFn(63, 0, Source::eventTap);
    clock.advance(90ms);
    EXPECT_EQ(releases, 1);
}

// Brackets the two windows after another key: an ordinary key blocks Fn at 340 ms but not at 360
// ms, and a function-row key blocks it at 440 ms but not at 460 ms.
TEST_F(FnDetectorFixture, RecentOtherKeysMakeFnAModifier)
{
    struct Case {
        quint16 otherKey;
        std::chrono::milliseconds before;
        bool pressed;
    };
    const Case cases[] = {
        {0, 340ms, false},
        {0, 360ms, true},
        {kF5, 440ms, false},
        {kF5, 460ms, true},
    };
    for (const Case& c : cases) {
        // Clears what the detector remembers of the previous case; the counter is separate and is
        // set to zero next to it.
        detector->reset();
        presses = 0;
        releaseFn();
        // The key goes down before the wait and Fn after it, so c.before is exactly the age of the
        // key when Fn is reported.
        detector->recordNonFnKeyDown(c.otherKey);
        clock.advance(c.before);
        holdFn();
        detector->handleFlagsChangedForFn(63, kFnOnly, Source::eventTap);
        EXPECT_EQ(presses, c.pressed ? 1 : 0) << c.otherKey << " " << c.before.count();
        clock.advance(1s);
    }
}

TEST_F(FnDetectorFixture, FnWithAnotherModifierOrArrowIsAChord)
{
    // Caps Lock lies outside the modifier bits and does not spoil Fn.
    holdFn(kFnOnly | 0x10000);
    detector->handleFlagsChangedForFn(63, kFnOnly | 0x10000, Source::eventTap);
    EXPECT_EQ(presses, 1);
    detector->reset();
    presses = 0;

    // Adds a second modifier inside the watched bits, unlike Caps Lock above, so Fn must not count
    // as a press.
    holdFn(kFnOnly | 0x20000);
    detector->handleFlagsChangedForFn(63, kFnOnly | 0x20000, Source::eventTap);
    clock.advance(1s);
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(detector->isFnChordSuppressed());

    // Fn held and pressed, then an arrow: the press is taken back as a chord.
    detector->reset();
    holdFn();
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::eventTap);
    EXPECT_EQ(presses, 1);
    // Earlier steps may already have cancelled starts, so the check below asks for an increase and
    // not for a fixed number.
    const int startsBefore = cancelledStarts;
    keyboard.keysDown.set(kLeftArrow);
    // The same report as before: the flags have not changed, and the arrow is visible in keysDown
    // alone.
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::eventTap);
    // Already one without moving the clock, so a chord skips the 90 ms debounce.
    EXPECT_EQ(releases, 1);
    EXPECT_GT(cancelledStarts, startsBefore);
    EXPECT_FALSE(detector->lastFnFlagsState());
}

TEST_F(FnDetectorFixture, ChordDoesNotReleaseARecordingTheHotKeyOwns)
{
    holdFn();
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::eventTap);
    // Set between the press and the arrow. The same arrow that takes a press back in the test
    // above must now leave the press alone and not mark a chord.
    ownsRecording = true;
    keyboard.keysDown.set(kLeftArrow);
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::eventTap);
    EXPECT_EQ(releases, 0);
    EXPECT_FALSE(detector->isFnChordSuppressed());
    EXPECT_TRUE(detector->lastFnFlagsState());
}

TEST_F(FnDetectorFixture, FunctionRowFlagChangeIsNeverFn)
{
    holdFn();
    // The flags claim Fn, but the key that changed is on the function row, so the report counts as
    // a chord and not as a press.
    detector->handleFlagsChangedForFn(kF5, kFnOnly, Source::eventTap);
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(detector->isFnChordSuppressed());
    // The clock has not moved, so the time noted for the key must equal the detector's present
    // time.
    EXPECT_DOUBLE_EQ(detector->lastFunctionRowKeyAt(), detector->now());
}

TEST_F(FnDetectorFixture, OtherModifierChangeCanAssertAMissedPressButNeverARelease)
{
    // Fn is physically down and alone, but its own edge was missed.
    holdFn();
    // The changed key is another one, yet the flags and the keyboard both show Fn alone, which is
    // enough to make up for the missed edge.
    detector->handleFlagsChangedForFn(56, kFnOnly, Source::globalMonitor);
    EXPECT_EQ(presses, 1);

    // Shift went down with Fn: ignored here, no release either.
    detector->handleFlagsChangedForFn(56, kFnOnly | 0x20000, Source::globalMonitor);
    clock.advance(1s);
    EXPECT_EQ(releases, 0);

    detector->reset();
    presses = 0;
    releaseFn();
    // Here the flags alone claim Fn while the keyboard shows nothing held, and a press is not
    // inferred.
    detector->handleFlagsChangedForFn(56, kFnOnly, Source::globalMonitor);
    EXPECT_EQ(presses, 0);
}

// After a press from the key grab, a contradicting up from the poll starts a 180 ms fallback. When
// it runs out, the keyboard decides: Fn still held drops it, Fn gone leads to the debounced
// release.
TEST_F(FnDetectorFixture, LostSystemHotKeyReleaseIsInferredFromOtherSources)
{
    holdFn();
    detector->applyFnStateChange(true, Source::carbon);
    EXPECT_EQ(presses, 1);

    // Still held according to the flags: the fallback finds Fn and stands down.
    detector->applyFnStateChange(false, Source::polling);
    EXPECT_TRUE(detector->hasPendingCarbonReleaseFallback());
    clock.advance(180ms);
    EXPECT_FALSE(detector->hasPendingCarbonReleaseFallback());
    clock.advance(1s);
    EXPECT_EQ(releases, 0);

    releaseFn();
    detector->applyFnStateChange(false, Source::polling);
    clock.advance(179ms);
    EXPECT_EQ(releases, 0);
    // Completes the 180 ms of the fallback and then adds the 90 ms debounce, so the release comes
    // 270 ms after the polled up.
    clock.advance(1ms + 90ms);
    EXPECT_EQ(releases, 1);

    // A real release from the system hot key cancels the fallback.
    detector->reset();
    holdFn();
    detector->applyFnStateChange(true, Source::carbon);
    releaseFn();
    detector->applyFnStateChange(false, Source::polling);
    // The key grab reports its own up, so there is nothing left to infer and the fallback must be
    // gone at once.
    detector->applyFnStateChange(false, Source::carbon);
    EXPECT_FALSE(detector->hasPendingCarbonReleaseFallback());
}

TEST_F(FnDetectorFixture, PollingAloneDetectsAndDistrustsAStuckKey)
{
    detector->startPolling();
    clock.advance(10ms);
    EXPECT_EQ(presses, 0);

    holdFn();
    // One poll interval is enough to notice the key; the release below needs a poll and then the
    // 90 ms debounce.
    clock.advance(50ms);
    EXPECT_EQ(presses, 1);

    releaseFn();
    clock.advance(50ms + 90ms);
    EXPECT_EQ(releases, 1);

    // A key state that stays down for more than a minute is not believed.
    holdFn();
    clock.advance(50ms);
    EXPECT_EQ(presses, 2);
    // Brings the hold to 59.95 s, just under the limit. The next 200 ms take it to 60.15 s, where
    // the key state is distrusted, and another 200 ms leave room for the debounced release.
    clock.advance(59900ms);
    EXPECT_FALSE(detector->isKeyStateSensorDistrusted());
    EXPECT_EQ(releases, 1);
    clock.advance(200ms);
    EXPECT_TRUE(detector->isKeyStateSensorDistrusted());
    clock.advance(200ms);
    EXPECT_EQ(releases, 2);

    releaseFn();
    // One poll that sees the key up restores trust, so a key that was stuck once can be used
    // again.
    clock.advance(50ms);
    EXPECT_FALSE(detector->isKeyStateSensorDistrusted());

    // After this, holding Fn for a second must change nothing, because no event is reported and
    // the poll is gone.
    detector->stopPolling();
    holdFn();
    clock.advance(1s);
    EXPECT_EQ(presses, 2);
}

TEST_F(FnDetectorFixture, PollingSeesAChordInProgressAndTakesThePressBack)
{
    detector->startPolling();
    holdFn();
    clock.advance(50ms);
    EXPECT_EQ(presses, 1);
    keyboard.keysDown.set(kLeftArrow);
    // One poll interval, which is shorter than the 90 ms debounce, so the release that follows
    // comes from the chord and not from a timed-out up.
    clock.advance(50ms);
    EXPECT_TRUE(detector->isFnChordSuppressed());
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(detector->lastFnFlagsState());
}

// With a listener that reports every edge, the poll rests while nothing
// happens, and reads the keyboard only from a down report until the release
// has settled.
TEST_F(FnDetectorFixture, PollRestsWhileIdleAndRunsFromADownReportUntilTheReleaseSettles)
{
    edgesReported = true;
    detector->startPolling();
    clock.advance(10ms);
    EXPECT_FALSE(detector->isPolling());
    // Set to zero after the first 10 ms, in which the poll may still read the keyboard before it
    // rests.
    keyboardReads = 0;
    clock.advance(10s);
    EXPECT_EQ(keyboardReads, 0);
    // Resting means that no timer is left on the clock, not that a timer runs and does nothing.
    EXPECT_EQ(clock.pendingCalls(), 0u);

    holdFn();
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::globalMonitor);
    EXPECT_EQ(presses, 1);
    clock.advance(1s);
    EXPECT_TRUE(detector->isPolling());
    // Twenty reads in a second correspond to the 50 ms interval on which the polling tests rely.
    EXPECT_GE(keyboardReads, 20);

    releaseFn();
    detector->handleFlagsChangedForFn(63, 0, Source::globalMonitor);
    // At 60 ms the release is still pending and the poll must run on. The next 100 ms reach 160
    // ms, past the debounce at 90 ms, and by then it rests again.
    clock.advance(60ms);
    EXPECT_TRUE(detector->isPolling()) << "the release is still being debounced";
    clock.advance(100ms);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(detector->isPolling());
    keyboardReads = 0;
    clock.advance(10s);
    EXPECT_EQ(keyboardReads, 0);

    // A flow of the shortcut keeps it running after Fn is up.
    holdFn();
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::globalMonitor);
    // Set before Fn goes up, so that the poll finds a flow to watch when the release has settled.
    ownsRecording = true;
    releaseFn();
    detector->handleFlagsChangedForFn(63, 0, Source::globalMonitor);
    clock.advance(1s);
    EXPECT_TRUE(detector->isPolling());
    ownsRecording = false;
    clock.advance(100ms);
    EXPECT_FALSE(detector->isPolling());

    // Without a listener for every edge it never rests.
    edgesReported = false;
    // A resting poll has no timer and cannot notice that the flag changed, so it is started again
    // here.
    detector->startPolling();
    clock.advance(10s);
    EXPECT_TRUE(detector->isPolling());
    holdFn();
    clock.advance(50ms);
    EXPECT_EQ(presses, 3) << "a press no event reported";
}

TEST_F(FnDetectorFixture, RestingPollStillCatchesLostEdgesWhileFnIsDown)
{
    edgesReported = true;
    detector->startPolling();
    clock.advance(10ms);
    ASSERT_FALSE(detector->isPolling());

    // The system hot key reports the press; its release never comes.
    holdFn();
    detector->applyFnStateChange(true, Source::carbon);
    EXPECT_EQ(presses, 1);
    clock.advance(1s);
    EXPECT_EQ(releases, 0);
    releaseFn();
    // The sum of three waits: up to 50 ms until a poll sees the key up, 180 ms for the fallback,
    // and 90 ms for the debounce.
    clock.advance(50ms + 180ms + 90ms);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(detector->lastFnFlagsState());
    clock.advance(100ms);
    EXPECT_FALSE(detector->isPolling());

    // A press that only the key state shows while an event has Fn down.
    detector->reset();
    detector->startPolling();
    clock.advance(10ms);
    ASSERT_FALSE(detector->isPolling());
    holdFn(kFnOnly | 0x20000);
    // Fn with Shift is no press, so the count stays at one. The report still shows Fn down, which
    // wakes the poll and lets it find the change below.
    detector->handleFlagsChangedForFn(56, kFnOnly | 0x20000, Source::globalMonitor);
    EXPECT_EQ(presses, 1);
    clock.advance(500ms);
    holdFn();
    clock.advance(50ms);
    EXPECT_EQ(presses, 2) << "the shift release was lost; the poll sees Fn alone";
    releaseFn();
    clock.advance(50ms + 90ms);
    EXPECT_EQ(releases, 2);
}

TEST_F(FnDetectorFixture, DestroyedDetectorRunsNoPendingWork)
{
    holdFn();
    detector->handleFlagsChangedForFn(63, kFnOnly, Source::eventTap);
    detector->handleFlagsChangedForFn(63, 0, Source::eventTap);
    detector->startPolling();
    // Destroyed with a debounced release and a poll outstanding. Both would call into a dead
    // object, so the destructor has to take them off the clock.
    detector.reset();
    clock.advance(1s);
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(clock.pendingCalls(), 0u);
}
