/*
 * Tests the rules that pick the header track and the state machine that switches the panel between
 * its full and compact layouts. The track tests pass Inputs straight to static functions. The
 * machine tests use ChromeRig: they change its inputs, call syncProcessChromeTransition() and
 * advance a fake clock to reach the delayed steps. Two delays matter throughout: 0.4 s from
 * entering compact to removing the transcript strip, and 0.22 s before a deferred exit.
 */
#include "VelmoraTrovik/panel/MainPanelChrome.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Inputs = MainPanelChrome::Inputs;
using Kind = ShortPanelTrackMode::Kind;

Inputs idleEmpty(AppLanguage language = AppLanguage::en)
{
    Inputs inputs;
    inputs.language = language;
    return inputs;
}

// The text is non-empty by default so that stopping such a session does not bring up the idle
// prompt, which would itself keep the panel compact. Tests that need an empty transcript pass
// QString().
Inputs recording(QString text = QStringLiteral("hello"))
{
    Inputs inputs;
    inputs.recordingState = SessionStatus::active;
    inputs.transcriptText = std::move(text);
    return inputs;
}

TEST(MainPanelChromeTrack, HeaderTrackFollowsTheFirstRuleThatHolds)
{
    struct Case {
        const char* name;
        Inputs inputs;
        // No value means that the header shows no track at all.
        std::optional<ShortPanelTrackMode> expected;
    };
    // Structuring and finalizing both hold here, so the case proves that structuring is asked
    // first and that its own status text replaces the default wording.
    Inputs structuringWithStatus = recording();
    structuringWithStatus.isStructuring = true;
    structuringWithStatus.isFinalizingDeliverable = true;
    structuringWithStatus.structureStatusText = QStringLiteral("Waiting for local model…");
    Inputs structuringDefault = recording();
    structuringDefault.isStructuring = true;
    structuringDefault.recordingState = SessionStatus::stopped;
    Inputs structuringZhTW = structuringDefault;
    structuringZhTW.language = AppLanguage::zhTW;
    // Carries a device wait text as well, which must not show while finalizing holds.
    Inputs finalizing = recording();
    finalizing.isFinalizingDeliverable = true;
    finalizing.deviceWaitStatusText = QStringLiteral("Recovering microphone…");
    Inputs finalizingZhCN = finalizing;
    finalizingZhCN.language = AppLanguage::zhCN;
    Inputs deviceWait = recording(QString());
    deviceWait.recordingState = SessionStatus::waitingForDevice;
    deviceWait.deviceWaitStatusText = QStringLiteral("Recovering microphone…");
    // Includes U+3000, the ideographic space, so the emptiness check has to cover Unicode
    // whitespace and not just ASCII.
    Inputs whitespaceOnly = idleEmpty();
    whitespaceOnly.recordingState = SessionStatus::stopped;
    whitespaceOnly.transcriptText = QStringLiteral(" \n\t\u3000");
    Inputs errorEmptyZhCN = idleEmpty(AppLanguage::zhCN);
    errorEmptyZhCN.recordingState = SessionStatus::error;
    // Idle with no text would normally give the prompt; the preparing flag alone suppresses it.
    Inputs preparing = idleEmpty();
    preparing.isPreparingRecording = true;
    Inputs stoppedWithText = idleEmpty();
    stoppedWithText.recordingState = SessionStatus::stopped;
    stoppedWithText.transcriptText = QStringLiteral("kept");
    // An active session never invites a click on the mic, even before the first word arrives.
    Inputs activeEmpty = recording(QString());

    const std::vector<Case> cases = {
        { "structuring wins and shows its status", structuringWithStatus,
            ShortPanelTrackMode { Kind::processing, QStringLiteral("Waiting for local model…") } },
        { "structuring without status", structuringDefault,
            ShortPanelTrackMode { Kind::processing, QStringLiteral("Organizing with AI…") } },
        { "structuring in Traditional Chinese", structuringZhTW,
            ShortPanelTrackMode { Kind::processing, QStringLiteral("AI整理中…") } },
        { "finalizing before device wait", finalizing,
            ShortPanelTrackMode { Kind::finalizing, QStringLiteral("Refining recognition…") } },
        { "finalizing in Simplified Chinese", finalizingZhCN,
            ShortPanelTrackMode { Kind::finalizing, QStringLiteral("识别优化中…") } },
        { "device wait", deviceWait,
            ShortPanelTrackMode { Kind::processing, QStringLiteral("Recovering microphone…") } },
        { "idle and empty", idleEmpty(),
            ShortPanelTrackMode { Kind::idle, QStringLiteral("Click the mic to start") } },
        { "whitespace-only transcript is empty", whitespaceOnly,
            ShortPanelTrackMode { Kind::idle, QStringLiteral("Click the mic to start") } },
        { "error and empty in Simplified Chinese", errorEmptyZhCN,
            ShortPanelTrackMode { Kind::idle, QStringLiteral("点击麦克风开始语音输入") } },
        { "preparing shows no idle prompt", preparing, std::nullopt },
        { "stopped with text", stoppedWithText, std::nullopt },
        { "active without text", activeEmpty, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainPanelChrome::headerTrackMode(c.inputs), c.expected) << c.name;
}

TEST(MainPanelChromeTrack, RebuildingIsNeverProcessChromeEvenWithATrack)
{
    Inputs inputs = recording();
    inputs.recordingState = SessionStatus::rebuilding;
    inputs.isFinalizingDeliverable = true;
    // Makes sure a track exists, so that the false below comes from the rebuilding state and not
    // from a missing track.
    ASSERT_TRUE(MainPanelChrome::headerTrackMode(inputs).has_value());
    EXPECT_FALSE(MainPanelChrome::isProcessChromeOnly(inputs));
    // Only the state changes, which pins the difference on rebuilding.
    inputs.recordingState = SessionStatus::active;
    EXPECT_TRUE(MainPanelChrome::isProcessChromeOnly(inputs));
}

TEST(MainPanelChromeTrack, FullPanelPassesOnOnlyTheFinalizingTrack)
{
    Inputs finalizing = recording();
    finalizing.isFinalizingDeliverable = true;
    Inputs structuring = recording();
    structuring.isStructuring = true;
    Inputs deviceWait = recording(QString());
    deviceWait.recordingState = SessionStatus::waitingForDevice;
    deviceWait.deviceWaitStatusText = QStringLiteral("wait");

    // The flag says whether the compact chrome is on. Finalizing shows its track in both layouts.
    for (bool chrome : { false, true })
        EXPECT_EQ(MainPanelChrome::displayedTrack(finalizing, chrome)->kind, Kind::finalizing) << chrome;
    // These tracks exist but are held back in the full panel; the same inputs yield them again
    // once the chrome is compact.
    for (const Inputs& inputs : { structuring, deviceWait, idleEmpty() }) {
        EXPECT_FALSE(MainPanelChrome::displayedTrack(inputs, false).has_value());
        EXPECT_TRUE(MainPanelChrome::displayedTrack(inputs, true).has_value());
    }
}

// A chrome over inputs the test changes, recording every window resize.
struct ChromeRig {
    // The members above the chrome are ones its callbacks use, so they are built before it and
    // destroyed after it. The callbacks capture this, so a rig has to stay where it was built.
    test::FakeClock clock;
    Inputs inputs;
    struct Resize {
        bool chromeOnly;
        bool animated;
        // Lets whole vectors of resizes be compared in one expectation.
        bool operator==(const Resize&) const = default;
    };
    std::vector<Resize> resizes;
    std::vector<MainPanelChrome::Transition> transitions;
    // Inputs are pulled through a callback each time they are needed. A test can therefore change
    // them without telling the chrome, and a delayed step sees the values of that later moment.
    MainPanelChrome chrome { clock, [this] { return inputs; },
        [this](bool chromeOnly, bool animated) {
            resizes.push_back({ chromeOnly, animated });
        } };

    explicit ChromeRig(Inputs start) : inputs(std::move(start))
    {
        // Connected before appear() is called, so the transition of the first layout is recorded
        // too.
        QObject::connect(&chrome, &MainPanelChrome::processChromeActiveChanged,
            [this](bool, MainPanelChrome::Transition transition) { transitions.push_back(transition); });
    }

    // (lastApplied, processChromeActive, removeTranscriptLayout)
    std::tuple<bool, bool, bool> state() const
    {
        return { chrome.lastAppliedProcessChrome(), chrome.processChromeActive(),
            chrome.removeTranscriptLayout() };
    }
};

constexpr std::tuple<bool, bool, bool> kFull { false, false, false };
// The compact size is already applied, but the transcript strip is still in the layout while it
// fades.
constexpr std::tuple<bool, bool, bool> kCompactFading { true, true, false };
// The resting compact state, reached after the fade or directly on opening.
constexpr std::tuple<bool, bool, bool> kCompactRemoved { true, true, true };

TEST(MainPanelChromeMachine, OpeningIdleGoesStraightToCompactWithoutAnimation)
{
    ChromeRig rig(idleEmpty());
    rig.chrome.appear();
    EXPECT_EQ(rig.state(), kCompactRemoved);
    // The one resize is to compact and not animated, since there is no earlier layout to move
    // from.
    EXPECT_EQ(rig.resizes, (std::vector<ChromeRig::Resize> { { true, false } }));
    EXPECT_EQ(
        rig.transitions, (std::vector<MainPanelChrome::Transition> { MainPanelChrome::Transition::none }));
    // The strip is removed within appear() itself, so no delayed removal is left waiting.
    EXPECT_EQ(rig.clock.pendingCalls(), 0u);
}

TEST(MainPanelChromeMachine, OpeningWhileRecordingStaysFull)
{
    ChromeRig rig(recording());
    rig.chrome.appear();
    EXPECT_EQ(rig.state(), kFull);
    // A resize is reported even though the panel stays full, so the window gets its first size
    // either way.
    EXPECT_EQ(rig.resizes, (std::vector<ChromeRig::Resize> { { false, false } }));
}

TEST(MainPanelChromeMachine, EnteringFadesThenRemovesTheStripAfterFourTenths)
{
    ChromeRig rig(recording());
    rig.chrome.appear();
    rig.inputs.isFinalizingDeliverable = true;
    rig.chrome.syncProcessChromeTransition();
    EXPECT_EQ(rig.state(), kCompactFading);
    // Entering is the animated direction; leaving is checked elsewhere with animated set to false.
    EXPECT_EQ(rig.resizes.back(), (ChromeRig::Resize { true, true }));
    EXPECT_EQ(rig.transitions.back(), MainPanelChrome::Transition::enter);
    // 399 ms and then 1 ms pin the removal to exactly 400 ms after the entering sync.
    rig.clock.advance(399ms);
    EXPECT_EQ(rig.state(), kCompactFading);
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.state(), kCompactRemoved);

    // A second sync while applied changes nothing (the status text alone).
    const size_t resizes = rig.resizes.size();
    // Structuring now outranks finalizing, so the track's kind and text both change. The panel was
    // compact already, so no further resize may follow.
    rig.inputs.isStructuring = true;
    rig.inputs.structureStatusText = QStringLiteral("other");
    rig.chrome.syncProcessChromeTransition();
    EXPECT_EQ(rig.resizes.size(), resizes);
    EXPECT_EQ(rig.state(), kCompactRemoved);
}

TEST(MainPanelChromeMachine, LeavingBeforeTheRemovalKeepsTheStrip)
{
    ChromeRig rig(recording());
    rig.chrome.appear();
    rig.inputs.isFinalizingDeliverable = true;
    rig.chrome.syncProcessChromeTransition();
    // Halfway through the fade, with the removal still 200 ms away.
    rig.clock.advance(200ms);
    rig.inputs.isFinalizingDeliverable = false; // active again: leave at once
    rig.chrome.syncProcessChromeTransition();
    EXPECT_EQ(rig.state(), kFull);
    EXPECT_EQ(rig.resizes.back(), (ChromeRig::Resize { false, false }));
    EXPECT_EQ(rig.transitions.back(), MainPanelChrome::Transition::exit);
    // Goes well past the 400 ms mark. A removal left over from the cancelled entry would set the
    // third flag and hide the strip of a full panel.
    rig.clock.advance(1s);
    EXPECT_EQ(rig.state(), kFull);
}

TEST(MainPanelChromeMachine, BusyStatesLeaveAtOnce)
{
    struct Case {
        const char* name;
        SessionStatus state;
        bool preparing;
    };
    // None of these combinations yields a header track once there is text, and each one must skip
    // the exit delay.
    const Case cases[] = {
        { "active", SessionStatus::active, false },
        { "rebuilding", SessionStatus::rebuilding, false },
        { "waiting without a status line", SessionStatus::waitingForDevice, false },
        { "preparing", SessionStatus::idle, true },
    };
    for (const Case& c : cases) {
        ChromeRig rig(idleEmpty());
        rig.chrome.appear();
        // Each case needs a compact panel to leave, which opening idle provides.
        ASSERT_EQ(rig.state(), kCompactRemoved) << c.name;
        rig.inputs.recordingState = c.state;
        rig.inputs.isPreparingRecording = c.preparing;
        // Text rules out the idle prompt, which would otherwise keep the chrome on in some of
        // these states.
        rig.inputs.transcriptText = QStringLiteral("x");
        rig.chrome.syncProcessChromeTransition();
        EXPECT_EQ(rig.state(), kFull) << c.name;
        // Shows that the exit was carried out within the sync and that none was queued besides.
        EXPECT_FALSE(rig.chrome.hasPendingExit()) << c.name;
    }
}

TEST(MainPanelChromeMachine, RebuildingLeavesAnExistingChromeAtOnce)
{
    ChromeRig rig(recording());
    rig.chrome.appear();
    rig.inputs.isFinalizingDeliverable = true;
    rig.chrome.syncProcessChromeTransition();
    // Rebuilding overrides a finalizing track that still holds, so the sync must ask
    // isProcessChromeOnly() and not merely whether a track exists.
    rig.inputs.recordingState = SessionStatus::rebuilding; // the track still applies
    rig.chrome.syncProcessChromeTransition();
    EXPECT_EQ(rig.state(), kFull);
}

TEST(MainPanelChromeMachine, StopWithTextLeavesAfterTheDelayWhichASecondSyncDoesNotPush)
{
    ChromeRig rig(recording());
    rig.chrome.appear();
    rig.inputs.isFinalizingDeliverable = true;
    rig.chrome.syncProcessChromeTransition();
    // Past the 400 ms removal, so the panel is at rest in compact before the stop.
    rig.clock.advance(500ms);

    rig.inputs.isFinalizingDeliverable = false;
    rig.inputs.recordingState = SessionStatus::stopped; // text stays: no idle prompt
    rig.chrome.syncProcessChromeTransition();
    EXPECT_TRUE(rig.chrome.hasPendingExit());
    EXPECT_EQ(rig.state(), kCompactRemoved);
    // The second sync falls 150 ms into the wait. The exit still comes at 150 + 69 + 1 = 220 ms;
    // had the sync restarted the delay, it would come at 370 ms.
    rig.clock.advance(150ms);
    rig.chrome.syncProcessChromeTransition();
    rig.clock.advance(69ms);
    EXPECT_EQ(rig.state(), kCompactRemoved);
    rig.clock.advance(1ms); // 0.22 s after the first sync
    EXPECT_EQ(rig.state(), kFull);
    EXPECT_FALSE(rig.chrome.hasPendingExit());
    EXPECT_EQ(rig.resizes.back(), (ChromeRig::Resize { false, false }));
}

TEST(MainPanelChromeMachine, ReenteringWithinTheExitDelayCancelsTheExit)
{
    ChromeRig rig(recording());
    rig.chrome.appear();
    rig.inputs.isFinalizingDeliverable = true;
    rig.chrome.syncProcessChromeTransition();
    rig.inputs.isFinalizingDeliverable = false;
    rig.inputs.recordingState = SessionStatus::stopped;
    rig.chrome.syncProcessChromeTransition();
    ASSERT_TRUE(rig.chrome.hasPendingExit());
    // 100 ms is inside the 220 ms delay, so the exit is still waiting when the chrome is needed
    // again.
    rig.clock.advance(100ms);
    rig.inputs.isStructuring = true;
    rig.chrome.syncProcessChromeTransition();
    EXPECT_FALSE(rig.chrome.hasPendingExit());
    // Covers both the old exit time and the strip's removal: the cancelled exit must not fire, and
    // the entry must still finish.
    rig.clock.advance(1s);
    EXPECT_EQ(rig.state(), kCompactRemoved);
}

TEST(MainPanelChromeMachine, ExitThatFindsTheChromeNeededAgainDoesNothing)
{
    ChromeRig rig(recording());
    rig.chrome.appear();
    rig.inputs.isFinalizingDeliverable = true;
    rig.chrome.syncProcessChromeTransition();
    rig.inputs.isFinalizingDeliverable = false;
    rig.inputs.recordingState = SessionStatus::stopped;
    rig.chrome.syncProcessChromeTransition();
    // The state moves back without a sync; the delayed exit reads it again.
    rig.inputs.isStructuring = true;
    // Passes the exit at 220 ms and the removal at 400 ms. The exit asks for fresh inputs, finds
    // structuring on and leaves the layout alone, and the strip is still removed.
    rig.clock.advance(500ms);
    EXPECT_EQ(rig.state(), kCompactRemoved);
}

TEST(MainPanelChromeMachine, DisappearDropsThePendingExit)
{
    ChromeRig rig(recording());
    rig.chrome.appear();
    rig.inputs.isFinalizingDeliverable = true;
    rig.chrome.syncProcessChromeTransition();
    rig.inputs.isFinalizingDeliverable = false;
    rig.inputs.recordingState = SessionStatus::stopped;
    rig.chrome.syncProcessChromeTransition();
    rig.chrome.disappear();
    EXPECT_FALSE(rig.chrome.hasPendingExit());
    rig.clock.advance(1s);
    // The exit never ran, so the last applied layout is still the compact one a full second later.
    EXPECT_TRUE(rig.chrome.lastAppliedProcessChrome());
}

} // namespace
} // namespace velmora
