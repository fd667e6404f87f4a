/*
 * Checks what happens between a shortcut press and the coordinator's start: the reasons for
 * refusing it, the notice shown, and the effect on the panel, the microphone lease and the
 * delivery generation. Refusals fall into two groups. A quit, an update restart or an active long
 * session refuses before the start is committed, so the generation stays at 0 and the panel is not
 * shown, whereas a later refusal has already advanced the generation and shown the panel. Tests
 * set the blocking state on the rig first and then press.
 */
#include "HotKeyFlowFixture.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(HotKeyStart, QuitOrUpdateRestartShowsTheBusyNoticeAndStartsNothing)
{
    struct Case {
        const char* name;
        bool quitPending;
        bool restarting;
        bool handoff;
        const char* language;
        const char* text;
    };
    // The hand-off row sets both the pending quit and the update hand-off and expects the update
    // text, so the hand-off takes precedence over the plain quit notice.
    const Case cases[] = {
        { "quit", true, false, false, "zhCN", "Velmora 正在退出，请稍候…" },
        { "quit", true, false, false, "zhTW", "Velmora 正在退出，請稍候…" },
        { "quit", true, false, false, "en", "Velmora is quitting, please wait…" },
        { "quit with an update hand-off", true, false, true, "en", "Restarting to finish update, please wait…" },
        { "update restart", false, true, false, "zhCN", "正在重启完成升级，请稍候…" },
        { "update restart", false, true, false, "zhTW", "正在重啟完成升級，請稍候…" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.language);
        // Set before the rig is built and the press is made, so the notice is produced in the
        // language of the row; the scope ends with the iteration.
        ScopedInterfaceLanguage language(QString::fromUtf8(c.language));
        HotKeyFlowRig rig;
        rig.vm().setIsQuitPending(c.quitPending);
        rig.updates.setIsRestarting(c.restarting);
        if (c.handoff)
            rig.quit.setPendingUpdateHandoff(GracefulQuitController::PendingUpdateHandoff {});
        rig.press();
        EXPECT_EQ(rig.coordinator->starts, 0);
        EXPECT_EQ(rig.toastText(), QString::fromUtf8(c.text));
        // The press is turned away before a start is committed, so it gets no generation of its
        // own.
        EXPECT_EQ(rig.controller->hotKeyDeliveryGeneration(), 0u);
        EXPECT_TRUE(rig.router.calls.isEmpty());
        EXPECT_FALSE(rig.service->isHotKeyStartInFlight());
    }
}

TEST(HotKeyStart, BusyNoticeStaysForItsTwoPointTwoSeconds)
{
    HotKeyFlowRig rig;
    rig.vm().setIsQuitPending(true);
    rig.press();
    rig.advance(2150ms);
    EXPECT_NE(rig.toasts->current(), nullptr);
    // Moves from 2150 ms to 2250 ms, across the 2200 ms at which the notice goes away.
    rig.advance(100ms);
    EXPECT_EQ(rig.toasts->current(), nullptr);
}

TEST(HotKeyStart, LongSessionHoldingTheMicrophoneRefusesInTheInterfaceLanguage)
{
    const std::pair<const char*, const char*> cases[] = {
        { "zhCN", "长录音正在使用麦克风，请先暂停或停止录音" },
        { "zhTW", "長錄音正在使用麥克風，請先暫停或停止錄音" },
        { "en", "Long recording is using the microphone — pause or stop recording first" },
    };
    for (const auto& [languageName, text] : cases) {
        SCOPED_TRACE(languageName);
        ScopedInterfaceLanguage language(QString::fromUtf8(languageName));
        HotKeyFlowRig rig;
        ASSERT_TRUE(rig.lease.tryAcquire(ProductSessionOwner::longSession));
        // The lease alone does not refuse the start; the long session must also be active. The
        // next test holds the same lease without an active session and the start goes ahead.
        rig.longSessionActive = true;
        rig.press();
        EXPECT_EQ(rig.coordinator->starts, 0);
        EXPECT_EQ(rig.toastText(), QString::fromUtf8(text));
        EXPECT_TRUE(rig.router.calls.isEmpty()) << "the panel is not shown";
        EXPECT_FALSE(rig.service->hotKeyOwnsCurrentRecording());
        EXPECT_FALSE(rig.service->isStopPendingAfterStart());
        // The refusal must leave the lease with the long session, which is still using the
        // microphone.
        EXPECT_EQ(rig.lease.snapshot(), ProductSessionOwner::longSession);
        EXPECT_EQ(rig.controller->hotKeyDeliveryGeneration(), 0u);
        rig.advance(2450ms);
        EXPECT_NE(rig.toasts->current(), nullptr);
        // The notice is there at 2450 ms and gone at 2550 ms, so this one stays longer than the
        // 2.2 s of the busy notice.
        rig.advance(100ms);
        EXPECT_EQ(rig.toasts->current(), nullptr);
    }
}

TEST(HotKeyStart, LongLeaseWithoutAnActiveLongSessionIsReleasedAndTheStartGoesAhead)
{
    for (const bool hasProvider : { true, false }) {
        SCOPED_TRACE(hasProvider);
        HotKeyFlowRig rig;
        LogCapture log;
        ASSERT_TRUE(rig.lease.tryAcquire(ProductSessionOwner::longSession));
        // An empty value stands for having no provider to ask. It is treated like an answer of
        // false: nobody confirms that the long session is active, so its lease counts as stale.
        rig.longSessionActive = hasProvider ? std::optional<bool>(false) : std::nullopt;
        rig.press();
        EXPECT_FALSE(rig.lease.holder());
        EXPECT_EQ(rig.coordinator->starts, 1);
        EXPECT_TRUE(rig.recording());
        EXPECT_TRUE(log.contains("ShortDictationController: stale long lease without microphone ownership — forceRelease"));
    }
}

TEST(HotKeyStart, ShortLeaseDoesNotStopTheStart)
{
    HotKeyFlowRig rig;
    ASSERT_TRUE(rig.lease.tryAcquire(ProductSessionOwner::shortSession));
    rig.press();
    EXPECT_EQ(rig.coordinator->starts, 1);
    // A short lease is neither a reason to refuse nor stale, so the start leaves it where it was.
    EXPECT_EQ(rig.lease.snapshot(), ProductSessionOwner::shortSession);
}

TEST(HotKeyStart, RefusedStartClosesThePanelOnlyWhenAskedToOrIdle)
{
    struct Case {
        const char* name;
        std::optional<Error> startError;
        // The view model refuses before asking the coordinator, keeping `stopped`.
        bool priorDeliveryCommitting;
        bool closeAlreadyRequested;
        QStringList panel;
    };
    // In the first two rows the coordinator fails the start, and the panel closes again. In the
    // last two the state remains stopped, so the panel stays open for the delivery in progress
    // unless a close had been requested.
    const Case cases[] = {
        { "long session refused by the coordinator",
            Error(TrovikError::of(TrovikError::Kind::longSessionBlocksShortDictation)), false, false,
            { QStringLiteral("show"), QStringLiteral("close") } },
        { "start failed", Error(TrovikError::audioSessionFailed(QStringLiteral("busy"))), false, false,
            { QStringLiteral("show"), QStringLiteral("close") } },
        { "refused while stopped", std::nullopt, true, false, { QStringLiteral("show") } },
        { "refused while stopped, close requested", std::nullopt, true, true,
            { QStringLiteral("show"), QStringLiteral("close") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Toggle: its arm asks for the start even while a delivery commits.
        HotKeyFlowRig rig(shortcut("ctrl+opt+k", "toggle"));
        rig.coordinator->startError = c.startError;
        // A stopped state together with suppressed stop handling is how a delivery still being
        // committed looks. These rows have no start error, so the refusal comes from the view
        // model.
        if (c.priorDeliveryCommitting) {
            rig.state().setRecordingState(SessionStatus::stopped);
            rig.state().setSuppressAutomaticStopOutputHandling(true);
        }
        rig.state().setPendingCloseMainPanelAfterBlockedStart(c.closeAlreadyRequested);
        rig.press();
        EXPECT_FALSE(rig.recording());
        EXPECT_EQ(rig.router.calls, c.panel);
        EXPECT_FALSE(rig.state().pendingCloseMainPanelAfterBlockedStart()) << "read and cleared either way";
        EXPECT_FALSE(rig.service->hotKeyOwnsCurrentRecording());
        EXPECT_FALSE(rig.service->isHotKeyStartInFlight());
        EXPECT_FALSE(rig.service->isHotKeyPressed());
        // The generation is 1 although nothing was recorded, unlike the quit and long-session
        // refusals, which leave it at 0.
        EXPECT_EQ(rig.controller->hotKeyDeliveryGeneration(), 1u) << "the start was committed";
    }
}

TEST(HotKeyStart, GenerationAdvancesOncePerCommittedStartAndExternalCapture)
{
    HotKeyFlowRig rig;
    rig.frontmostTarget = AccessibilityWriter::TargetContext {};
    rig.frontmostTarget->bundleIdentifier = QStringLiteral("org.example.first");
    rig.press();
    EXPECT_EQ(rig.controller->hotKeyDeliveryGeneration(), 1u);
    ASSERT_TRUE(rig.controller->hotKeyTargetContext());
    EXPECT_EQ(rig.controller->hotKeyTargetContext()->bundleIdentifier, QStringLiteral("org.example.first"));
    rig.release();
    EXPECT_EQ(rig.controller->hotKeyDeliveryGeneration(), 1u) << "a stop advances nothing";

    // The panel's microphone button captures the target for the delivery.
    rig.frontmostTarget->bundleIdentifier = QStringLiteral("org.example.second");
    rig.controller->captureTargetForExternalRecordingStart();
    EXPECT_EQ(rig.controller->hotKeyDeliveryGeneration(), 2u);
    EXPECT_EQ(rig.controller->hotKeyTargetContext()->bundleIdentifier, QStringLiteral("org.example.second"));

    rig.frontmostTarget.reset();
    // The generation advances even when there is no target to capture, so it goes from 2 to 3
    // while the stored target becomes empty.
    rig.controller->captureTargetForExternalRecordingStart();
    EXPECT_EQ(rig.controller->hotKeyDeliveryGeneration(), 3u);
    EXPECT_FALSE(rig.controller->hotKeyTargetContext()) << "no editable target replaces the old one";

    // Puts a target in front again before quitting begins. If the capture or the press still took
    // effect, the stored target would no longer be empty and the generation would pass 3.
    rig.frontmostTarget = AccessibilityWriter::TargetContext {};
    rig.vm().setIsQuitPending(true);
    rig.controller->captureTargetForExternalRecordingStart();
    rig.press();
    EXPECT_EQ(rig.controller->hotKeyDeliveryGeneration(), 3u) << "nothing during quitting";
    EXPECT_FALSE(rig.controller->hotKeyTargetContext());
}

TEST(HotKeyStart, NoEditableTargetShowsThePanelWithoutPreferredBounds)
{
    HotKeyFlowRig rig;
    rig.press();
    EXPECT_TRUE(rig.recording());
    EXPECT_FALSE(rig.controller->hotKeyTargetContext());
    // The panel is shown both before and after the start, as it is with a target; a missing target
    // takes away only the preferred position.
    ASSERT_EQ(rig.router.shownWith.size(), 2);
    EXPECT_EQ(rig.router.shownWith[0], std::nullopt);
}

TEST(HotKeyToastPresentation, BusyNoticeNamesAPendingUpdateHandoff)
{
    ScopedInterfaceLanguage language(QStringLiteral("en"));
    HotKeyFlowRig rig;
    // No quit is pending and no restart is running, so the hand-off alone selects the update text.
    // The notice is requested directly from the controller, without a press.
    rig.quit.setPendingUpdateHandoff(GracefulQuitController::PendingUpdateHandoff {});
    rig.controller->presentQuitOrUpdateBusyToast();
    EXPECT_EQ(rig.toastText(), QStringLiteral("Restarting to finish update, please wait…"));
}

} // namespace
} // namespace velmora::test
