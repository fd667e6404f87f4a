/*
 * Exercises paste delivery end to end against a separate application: text goes onto the
 * clipboard, a paste keystroke is posted to the target's process, and the result is checked both
 * from the target's own output and over the accessibility bus. SetUp has to bring things up in
 * order: window manager, accessibility switch, target window, and lastly its activation. The tests
 * then work on the shared target process and desktop connection. The role checks make tests skip
 * themselves in runs not meant for them.
 */
#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/SystemClipboard.h"
#include "VelmoraPlatform/delivery/X11Desktop.h"

#include "support/PrivateX11Desktop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

// These tests run on a private X11 desktop (see PrivateX11Desktop): the
// outer test starts it, the fixture's tests run inside it, and the target
// window is a separate application.

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

// ---- the "window" role ------------------------------------------------------

TEST(LiveDeliveryTargetWindow, ServesAFocusedLineEdit)
{
    // GTEST_SKIP returns from the test body, so the serving call is reached only in the window
    // role.
    if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::window)
        GTEST_SKIP() << "runs only as the target application of the live delivery tests";
    PrivateX11Desktop::serveTargetWindow();
}

// ---- the "desktop" role -----------------------------------------------------

class LiveDesktopDelivery : public ::testing::Test {
protected:
    test::TargetWindowProcess target;
    // Stays 0 until SetUp has a started target; the tests compare it with the process ids reported
    // by X11 and by the accessibility bus.
    qint32 targetPid = 0;
    X11Desktop desktop;

    void SetUp() override
    {
        // A skip or a fatal failure in SetUp also keeps the test body from running, so the bodies
        // can rely on an active target.
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that LiveDelivery starts";
        ASSERT_TRUE(desktop.isConnected());
        ASSERT_TRUE(waitUntil([&] { return desktop.windowsFrontToBack().has_value(); }))
            << "the window manager publishes its window list";

        // The bus starts switched off, as on a desktop without a screen
        // reader; applications read the switch at start-up.
        ASSERT_TRUE(PrivateX11Desktop::enableAccessibility()) << "the accessibility bus launcher answers";
        ASSERT_TRUE(AtspiAccessibility::isEnabled());
        AtspiAccessibility::setTimeout(std::chrono::seconds(2));

        ASSERT_TRUE(target.start(QStringLiteral("LiveDeliveryTargetWindow.*")))
            << "the target window came up: " << target.output().toStdString();
        targetPid = target.processIdentifier();
        // Keystrokes are posted only to an active target, so a test that began earlier could get
        // targetLost instead of posted.
        ASSERT_TRUE(waitUntil([&] { return desktop.activeProcessIdentifier() == targetPid; }))
            << "the target window is active";
    }

    // Polls, since focus may be reported later than the window's activation. The result of the
    // wait is dropped because a null reference already says that it ran out; callers must check
    // for null.
    AtspiElementRef waitForFocusedElement()
    {
        AtspiElementRef focused;
        waitUntil([&] {
            focused = AtspiAccessibility::focusedElement(targetPid);
            return focused != nullptr;
        });
        return focused;
    }

    bool targetShowed(const QString& text) const { return target.showed(text); }
};

TEST_F(LiveDesktopDelivery, PastedTextArrivesInTheFocusedFieldOfAnotherApplicationAndTheClipboardComesBack)
{
    const AtspiElementRef field = waitForFocusedElement();
    ASSERT_TRUE(field) << "the line edit is found as the focused object";
    EXPECT_EQ(field->processIdentifier(), targetPid);
    EXPECT_TRUE(field->acceptsTextInput()) << field->roleName().value_or(QStringLiteral("?")).toStdString();
    // text() is optional, and an optional without a value would not equal an empty string: the
    // field must be readable as well as empty.
    EXPECT_EQ(field->text(), QString());
    const AtspiElementRef window = field->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->processIdentifier() == targetPid);

    SystemClipboard clipboard;
    ASSERT_TRUE(clipboard.watchesOtherApplications());
    // The last format carries binary data. Its explicit length of 3 keeps the leading zero byte,
    // which would otherwise end the literal at length 0.
    const QList<ClipboardFormat> userContents {
        { QStringLiteral("text/plain"), QByteArray("what the user copied") },
        { QStringLiteral("text/html"), QByteArray("<b>what the user copied</b>") },
        { QStringLiteral("application/x-velmora-test"), QByteArray("\x00\x01\xff", 3) },
    };
    ASSERT_TRUE(clipboard.write(userContents));
    const QList<ClipboardFormat> saved = clipboard.snapshot();
    // Looks for each format instead of comparing the lists, so further formats or another order in
    // the snapshot do not matter.
    for (const ClipboardFormat& format : userContents)
        EXPECT_TRUE(saved.contains(format)) << format.mimeType.toStdString();

    // Umlauts and Chinese characters show that the text survives the way through another process
    // as Unicode.
    const QString dictated = QStringLiteral("Grüße aus Velmora, 你好");
    const qint64 before = clipboard.changeCount();
    ASSERT_TRUE(clipboard.setText(dictated));
    const qint64 afterWrite = clipboard.changeCount();
    EXPECT_GT(afterWrite, before) << "our own write moves the counter";
    EXPECT_EQ(clipboard.text(), dictated);

    // "posted" only says that the keys went out. The data request, the target's own report and the
    // bus reading below each confirm a later stage.
    ASSERT_EQ(desktop.postPasteShortcut(targetPid), PasteKeystrokeOutcome::posted);
    EXPECT_TRUE(clipboard.waitForDataRequest(std::chrono::seconds(5))) << "the target fetches the text from us";
    // The target fetches the text from this process while it pastes, so no
    // blocking bus call to it may run until it has the text.
    EXPECT_TRUE(waitUntil([&] { return targetShowed(dictated); })) << "the application itself has the text";
    EXPECT_TRUE(waitUntil([&] { return field->text() == dictated; }))
        << "the insertion is seen through the accessibility bus: "
        << field->text().value_or(QStringLiteral("<unreadable>")).toStdString();
    EXPECT_EQ(clipboard.changeCount(), afterWrite) << "pasting reads the clipboard without changing it";

    // Writes back the snapshot, not the original list, so this covers the same save and restore
    // round trip that a delivery needs.
    ASSERT_TRUE(clipboard.write(saved));
    const QList<ClipboardFormat> restored = clipboard.snapshot();
    for (const ClipboardFormat& format : userContents)
        EXPECT_TRUE(restored.contains(format)) << "restored " << format.mimeType.toStdString();
}

TEST_F(LiveDesktopDelivery, AnotherClientTakingTheClipboardIsSeenAndItsContentsStay)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    SystemClipboard clipboard;
    ASSERT_TRUE(clipboard.setText(QStringLiteral("earlier text")));
    // Taken after our own write, so that only a later change by someone else can move the counter
    // away from it.
    const qint64 baseline = clipboard.changeCount();

    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i") });
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write("another application's text");
    // xclip reads its input up to end of file; with the channel left open it would keep waiting
    // and the wait below would fail.
    xclip.closeWriteChannel();
    // xclip returns at once and leaves a child behind that takes the
    // selection a moment later.
    ASSERT_TRUE(xclip.waitForFinished(5000));

    EXPECT_TRUE(waitUntil([&] { return clipboard.changeCount() != baseline; }))
        << "the change by another client is counted";
    EXPECT_EQ(clipboard.text(), QStringLiteral("another application's text"));
    EXPECT_EQ(clipboard.changeCount(), clipboard.changeCount()) << "reading does not move the counter";
}

TEST_F(LiveDesktopDelivery, KeystrokeIsRefusedWhileAnotherApplicationIsActiveAndActivationBringsTheTargetBack)
{
    const auto keys = desktop.pasteKeyCodes();
    ASSERT_TRUE(keys);
    // Control and V must be two different keys, or the chord could not be pressed.
    EXPECT_NE(keys->control, keys->v);

    // This window belongs to the test process, so while it is active the active process id is our
    // own and not the target's.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another application"));
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(waitUntil([&] { return desktop.windowsFrontToBack()->contains(quint32(other.winId())); }));
    ASSERT_TRUE(desktop.activateWindow(quint32(other.winId())));
    // The window manager carries out the activation on its own time, so a successful request does
    // not yet mean that the window is active.
    ASSERT_TRUE(waitUntil(
        [&] { return desktop.activeProcessIdentifier() == qint32(QCoreApplication::applicationPid()); }));

    SystemClipboard clipboard;
    ASSERT_TRUE(clipboard.setText(QStringLiteral("must not be typed anywhere")));
    // The target is still running here; merely not being active is enough for the refusal.
    EXPECT_EQ(desktop.postPasteShortcut(targetPid), PasteKeystrokeOutcome::targetLost);
    // A passing run waits out the full time, hence the short limit of 200 ms.
    EXPECT_FALSE(clipboard.waitForDataRequest(std::chrono::milliseconds(200))) << "nobody pasted";

    ASSERT_TRUE(desktop.activateProcess(targetPid));
    ASSERT_TRUE(waitUntil([&] { return desktop.activeProcessIdentifier() == targetPid; }))
        << "a pager-style activation request is honoured";
    const auto frame = desktop.windowFrame(*desktop.activeWindow());
    ASSERT_TRUE(frame);
    EXPECT_GT(frame->width(), 0);
    EXPECT_FALSE(desktop.isWindowHidden(*desktop.activeWindow()));
    // Checked again after the target is active, in case a keystroke had reached it late.
    EXPECT_FALSE(targetShowed(QStringLiteral("must not be typed anywhere")));
}

// ---- the outer test ---------------------------------------------------------

TEST(LiveDelivery, DeliversIntoAnotherApplicationOnAPrivateX11Desktop)
{
    // The 3 matches the number of LiveDesktopDelivery tests above and has to change along with
    // them.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("LiveDesktopDelivery.*"), 3);
}

} // namespace
} // namespace velmora
