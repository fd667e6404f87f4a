#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"

#include <QCoro/QCoroTask>

#include "support/AppStandIns.h"

#include <gtest/gtest.h>

// The application binds the clipboard change count that a stop notes to the
// very clipboard its deliveries write to and compare with.

namespace velmora {
namespace {

using test::NoKeyring;
using test::QuietSession;

TEST(TrovikAppDeliveryWiring, EveryDictationsClipboardWriteIsMeasuredAgainstItsOwnStop)
{
    auto desktop = std::make_shared<test::FakeDesktop>();
    TrovikApp::Options options;
    options.deliveryDesktop = desktop;
    options.hotKeyPlatform = std::make_unique<test::FakeHotKeyPlatform>();
    options.credentialStore = std::make_unique<NoKeyring>();
    options.sessionManager = std::make_shared<QuietSession>();
    options.coordinatorEnvironment.warmupPlatformSpeech = [](DeliveryEngine, const QString&) {};
    TrovikApp app(std::move(options));
    DeliveryCommitCoordinator& commits = DeliveryCommitCoordinator::shared();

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
        if (c.copiedBeforeTheStop)
            desktop->pasteboard->userCopies(QStringLiteral("theirs"));
        app.viewModel().markSessionCaptureReady();
        ASSERT_TRUE(app.viewModel().deliverySessionToken().has_value()) << c.name;
        const DeliverySessionToken token = *app.viewModel().deliverySessionToken();
        // The count is noted at once, before the stop's first suspension.
        auto stopping = app.coordinator().stopRecording();
        QCoro::waitFor(std::move(stopping));
        if (c.copiedAfterTheStop)
            desktop->pasteboard->userCopies(QStringLiteral("theirs, later"));

        ASSERT_TRUE(commits.claim(token, DeliveryCommitOwner::hotKey)) << c.name;
        auto writing = app.accessibilityWriter().writeToClipboard(QStringLiteral("dictated"),
            app.viewModel().automaticDeliveryGuard(token, DeliveryCommitOwner::hotKey, [] { return true; }));
        const AccessibilityWriter::PasteResult result = QCoro::waitFor(std::move(writing));
        EXPECT_EQ(result.status, c.expected) << c.name;
        if (c.expected == S::failed) {
            EXPECT_EQ(result.clipboardOnlyReason, AccessibilityWriter::ClipboardOnlyReason::pasteboardChanged)
                << c.name;
            EXPECT_EQ(desktop->pasteboard->string(), QStringLiteral("theirs, later")) << c.name;
        } else {
            EXPECT_EQ(desktop->pasteboard->string(), QStringLiteral("dictated")) << c.name;
        }
        commits.finishAutomaticDelivery(token, DeliveryCommitOwner::hotKey);
    }
}

} // namespace
} // namespace velmora
