#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/panel/HotkeyToast.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"

#include <QCoro/QCoroTask>

#include "support/AppStandIns.h"
#include "VelmoraTrovik/app/StandInAppOptions.h"

#include <gtest/gtest.h>

// The application binds the clipboard change count that a stop notes to the
// very clipboard its deliveries write to and compare with.

namespace velmora {
namespace {

using test::NoKeyring;
using test::QuietSession;

TEST(TrovikAppDeliveryWiring, EveryDictationsClipboardWriteIsMeasuredAgainstItsOwnStop)
{
    // Shared with the application, so that a copy made through this pointer lands on the clipboard
    // the application itself uses.
    auto desktop = std::make_shared<test::FakeDesktop>();
    TrovikApp::Options options = test::standInAppOptions(Clock::system(), desktop);
    TrovikApp app(std::move(options));
    DeliveryCommitCoordinator& commits = *app.services().commits;

    struct Case {
        const char* name;
        bool copiedBeforeTheStop;
        bool copiedAfterTheStop;
        AccessibilityWriter::PasteStatus expected;
    };
    using S = AccessibilityWriter::PasteStatus;
    // In this order, on one clipboard: each write of ours moves the count,
    // as does every copy by another application.
    const Case cases[] = {
        { "first dictation after launch", false, false, S::clipboardWritten },
        { "second dictation", false, false, S::clipboardWritten },
        { "third dictation", false, false, S::clipboardWritten },
        { "another application copied between dictations", true, false, S::clipboardWritten },
        { "another application copied after the stop", false, true, S::failed },
    };
    for (const Case& c : cases) {
        // A copy before the stop is already part of the count the stop notes, so the write goes
        // through.
        if (c.copiedBeforeTheStop)
            desktop->pasteboard->userCopies(QStringLiteral("theirs"));
        // No sound is recorded: the session is marked ready by hand, and the token read next names
        // this round's delivery.
        app.sessionState().markSessionCaptureReady();
        ASSERT_TRUE(app.viewModel().deliverySessionToken().has_value()) << c.name;
        // Copied out before the stop, so that the claim, the guard and the finish below all name
        // the same session.
        const DeliverySessionToken token = *app.viewModel().deliverySessionToken();
        // The count is noted at once, before the stop's first suspension.
        auto stopping = app.coordinator().stopRecording();
        QCoro::waitFor(std::move(stopping));
        // This copy comes after the count was noted, so the write has to notice the difference and
        // leave the other application's text in place.
        if (c.copiedAfterTheStop)
            desktop->pasteboard->userCopies(QStringLiteral("theirs, later"));

        // The write's guard is made for this same token and owner, so the claim has to come first.
        ASSERT_TRUE(commits.claim(token, DeliveryCommitOwner::hotKey)) << c.name;
        auto writing = app.accessibilityWriter().writeToClipboard(QStringLiteral("dictated"),
            app.sessionState().automaticDeliveryGuard(token, DeliveryCommitOwner::hotKey, [] { return true; }));
        const AccessibilityWriter::PasteResult result = QCoro::waitFor(std::move(writing));
        EXPECT_EQ(result.status, c.expected) << c.name;
        if (c.expected == S::failed) {
            EXPECT_EQ(result.clipboardOnlyReason, AccessibilityWriter::ClipboardOnlyReason::pasteboardChanged)
                << c.name;
            EXPECT_EQ(desktop->pasteboard->string(), QStringLiteral("theirs, later")) << c.name;
        } else {
            EXPECT_EQ(desktop->pasteboard->string(), QStringLiteral("dictated")) << c.name;
        }
        // Ends this round's delivery before the next round starts its own on the same application.
        commits.finishAutomaticDelivery(token, DeliveryCommitOwner::hotKey);
    }
}

// The shortcut's busy notice asks the application's update state, which the
// application hands to the hotkey service when it builds it.
TEST(TrovikAppDeliveryWiring, ShortcutBusyNoticeNamesAnUpdateRestartOrHandOff)
{
    // Kept so the end of the test can put it back; an invalid QVariant stands for no stored value.
    const QVariant previousLanguage = UserDefaults::standard().object("appLanguage").value_or(QVariant());
    (void)UserDefaults::standard().set("appLanguage", QStringLiteral("en"));
    TrovikApp::Options options = test::standInAppOptions();
    TrovikApp app(std::move(options));

    struct Case {
        const char* name;
        bool restarting;
        bool handOff;
        QString notice;
    };
    const Case cases[] = {
        { "plain quit", false, false, QStringLiteral("Velmora is quitting, please wait…") },
        { "update restart", true, false, QStringLiteral("Restarting to finish update, please wait…") },
        { "quit handing over to an update", false, true, QStringLiteral("Restarting to finish update, please wait…") },
    };
    for (const Case& c : cases) {
        // Both states are set in each round, also when false: without that, the restart of the
        // second row would still hold in the third and hide whether the hand-off alone changes the
        // notice.
        app.services().updates->setIsRestarting(c.restarting);
        app.quitController().setPendingUpdateHandoff(
            c.handOff ? std::optional(GracefulQuitController::PendingUpdateHandoff {}) : std::nullopt);
        app.shortDictation().presentQuitOrUpdateBusyToast();
        ASSERT_NE(app.notices().current(), nullptr) << c.name;
        EXPECT_EQ(app.notices().current()->text(), c.notice) << c.name;
    }
    // With nothing stored before, the key is removed, so the setting is absent again as it was.
    if (previousLanguage.isValid())
        (void)UserDefaults::standard().set("appLanguage", previousLanguage);
    else
        (void)UserDefaults::standard().remove("appLanguage");
}

// The quit's flush of the short-record outbox gives up before either quit
// watchdog would cut the teardown short, so the quit never waits on it.
TEST(TrovikAppQuitWiring, TheShortRecordFlushEndsInsideEveryQuitWindow)
{
    TrovikApp::Options options = test::standInAppOptions();
    TrovikApp app(std::move(options));
    using Seconds = std::chrono::duration<double>;
    const Seconds bound = app.services().shortRecordOutbox->flushBound();
    // A bound of zero would pass both checks below while giving the flush no time at all.
    EXPECT_GT(bound, Seconds(0));
    // The flush has to fit the shorter of the two limits, so each is checked on its own.
    EXPECT_LT(bound, Seconds(app.quitController().teardownWatchdogSeconds));
    EXPECT_LT(bound, Seconds(GracefulQuitController::kSystemQuitGraceSeconds));
}

} // namespace
} // namespace velmora
