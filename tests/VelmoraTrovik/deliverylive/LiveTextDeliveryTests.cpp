/*
 * Pastes dictated text through the writer into a window of another process and checks the outcome
 * from three sides: the writer's result, the field read over accessibility, and what the target
 * application reports itself. The tests play different parts, chosen by PrivateX11Desktop::role():
 * LiveTextDeliveryRun starts the private desktop, the LiveTextDelivery tests run inside it, and
 * each of those starts LiveTextDeliveryTargetWindow as its target. Run in the wrong role, the
 * window test and the fixture skip themselves. A delivery needs its target captured and its
 * clipboard baseline read before insertBySimulatedPaste is called.
 */
#include "VelmoraBase/core/Clock.h"
#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/SystemClipboard.h"
#include "VelmoraPlatform/delivery/X11Desktop.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/adapters/delivery/ClipboardPasteboard.h"
#include "VelmoraTrovik/adapters/delivery/LinuxDeliveryDesktop.h"

#include "support/PrivateX11Desktop.h"

#include <QCoro/QCoroTask>
#include <QProcess>

#include <gtest/gtest.h>

// A dictated text delivered by the writer over the live desktop: the real
// clipboard, the XTest keystroke and the AT-SPI verification, into another
// application on a private X11 desktop (see PrivateX11Desktop).

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;
using Writer = AccessibilityWriter;

// A test in form only: in the window role it serves the line edit that the other tests paste into.
TEST(LiveTextDeliveryTargetWindow, ServesAFocusedLineEdit)
{
    if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::window)
        GTEST_SKIP() << "runs only as the target application of the live delivery tests";
    PrivateX11Desktop::serveTargetWindow();
}

class LiveTextDelivery : public ::testing::Test {
protected:
    test::TargetWindowProcess target;
    qint32 targetPid = 0;
    X11Desktop windows;
    std::shared_ptr<DeliveryDesktop> desktop;
    std::shared_ptr<Pasteboard> pasteboard;
    std::optional<Writer> writer;

    // The steps build on each other, and a skip or a failed assertion here keeps the test body
    // from running. The writer is then still empty, which is why it is an optional.
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that LiveTextDeliveryRun starts";
        ASSERT_TRUE(waitUntil([&] { return windows.windowsFrontToBack().has_value(); }))
            << "the window manager publishes its window list";
        ASSERT_TRUE(PrivateX11Desktop::enableAccessibility());
        ASSERT_TRUE(target.start(QStringLiteral("LiveTextDeliveryTargetWindow.*")))
            << "the target window came up: " << target.output().toStdString();
        targetPid = target.processIdentifier();
        // The capture takes whatever is in front, so the tests must not begin before the target's
        // window is the active one.
        ASSERT_TRUE(waitUntil([&] { return windows.activeProcessIdentifier() == targetPid; }))
            << "the target window is active";

        desktop = makeLiveDeliveryDesktop();
        ASSERT_TRUE(desktop->isAccessibilityTrusted());
        pasteboard = desktop->generalPasteboard();
        // Without this watch the change count would not move when another client copies, and the
        // test of a taken clipboard depends on that. The cast to a reference throws std::bad_cast
        // if the pasteboard is of another type.
        ASSERT_TRUE(dynamic_cast<ClipboardPasteboard&>(*pasteboard).clipboard().watchesOtherApplications());
        writer.emplace(desktop, Clock::system());
    }

    // The target as the hotkey flow captures it when recording starts; the
    // application publishes its tree a moment after its window shows.
    std::optional<Writer::TargetContext> captureTarget()
    {
        std::optional<Writer::TargetContext> captured;
        // The result of the wait is not used: if it times out, captured is still empty and the
        // caller's ASSERT_TRUE reports it. GoogleTest's fatal assertions cannot be used here, as
        // they need a function returning void.
        waitUntil([&] {
            captured = writer->captureFrontmostEditableTarget();
            return captured.has_value();
        });
        return captured;
    }

    // Sets the baseline alone; the permissions keep their defaults, so only a clipboard change can
    // hold these deliveries back from the caller's side.
    Writer::AutomaticDeliveryGuard guardFrom(qint64 baseline) const
    {
        Writer::AutomaticDeliveryGuard guard;
        guard.clipboardBaseline = baseline;
        return guard;
    }

    // Keeps a field that was read and is empty apart from one that could not be read: the first
    // gives an empty string, the second std::nullopt, so comparing with QString() also proves that
    // the reading worked.
    std::optional<QString> fieldText(const Writer::TargetContext& captured) const
    {
        const auto seen = Writer::readCapturedElementValue(captured);
        if (seen.kind != Writer::AXValueObservation::Kind::value)
            return std::nullopt;
        return seen.text;
    }
};

TEST_F(LiveTextDelivery, DictatedTextIsPastedIntoTheFocusedFieldOfAnotherApplicationAndVerified)
{
    const auto captured = captureTarget();
    ASSERT_TRUE(captured) << "the focused line edit is captured as the target";
    EXPECT_EQ(captured->processIdentifier, targetPid);
    EXPECT_TRUE(captured->windowElement) << "its window is found";
    EXPECT_TRUE(captured->windowBounds) << "and its frame on screen";
    EXPECT_EQ(fieldText(*captured), QString());

    // The user's clipboard when the recording stops.
    ASSERT_TRUE(pasteboard->writeItems({PasteboardItem{{{QStringLiteral("text/plain"), QByteArray("earlier copy")}}}}));
    // Read after the write above; an earlier reading would make the test's own copy look like one
    // made during the delivery.
    const qint64 baseline = pasteboard->changeCount();

    const Writer::PasteTargetSelection selection
        = QCoro::waitFor(writer->resolvePreferredPasteTargetForDelivery(captured));
    ASSERT_TRUE(selection.target);
    EXPECT_EQ(selection.source, Writer::PasteTargetSource::currentFocus);

    // Goes beyond ASCII and beyond single UTF-16 units: the waving hand with its skin tone is one
    // visible character made of two code points and four units.
    const QString dictated = QStringLiteral("Grüße aus Velmora, 你好 👋🏽");
    const Writer::PasteResult result
        = QCoro::waitFor(writer->insertBySimulatedPaste(dictated, selection.target, guardFrom(baseline)));

    EXPECT_EQ(result.status, Writer::PasteStatus::verified) << toString(result.status).toStdString() << " at "
        << (result.failureStage ? toString(*result.failureStage).toStdString() : "-");
    EXPECT_EQ(result.verification, Writer::PasteVerification::strong);
    EXPECT_TRUE(result.focusRestored);
    EXPECT_EQ(result.insertedHash, Writer::contentHash(dictated));
    EXPECT_EQ(result.targetBundleIdentifier, captured->bundleIdentifier);
    // Its own report comes over a pipe, a moment after the bus saw the text.
    EXPECT_TRUE(waitUntil([&] { return target.showed(dictated); }))
        << "the application itself has the text: " << target.output().toStdString();
    // The field was empty before, so it must now hold the dictated text and nothing else.
    EXPECT_EQ(fieldText(*captured), dictated);
    EXPECT_EQ(pasteboard->string(), dictated) << "the dictated text stays on the clipboard";
}

TEST_F(LiveTextDelivery, ClipboardTakenByAnotherClientAfterStopIsLeftAloneAndReportedAsChanged)
{
    const auto captured = captureTarget();
    ASSERT_TRUE(captured);
    ASSERT_TRUE(pasteboard->setString(QStringLiteral("earlier copy")));
    const qint64 baseline = pasteboard->changeCount();

    // Between the stop and the delivery, another application copies.
    const QByteArray theirs = "another application's text";
    QProcess xclip;
    // Needs xclip on the PATH; if it cannot be started, the next assertion ends the test.
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write(theirs);
    // Closing its input tells xclip that the text is complete; until then it keeps reading and
    // would not finish.
    xclip.closeWriteChannel();
    ASSERT_TRUE(xclip.waitForFinished(5000));
    // xclip leaves a child behind that takes the selection a moment later.
    ASSERT_TRUE(waitUntil([&] { return pasteboard->changeCount() != baseline; }));

    const Writer::PasteResult result = QCoro::waitFor(
        writer->insertBySimulatedPaste(QStringLiteral("dictated words"), captured, guardFrom(baseline)));

    EXPECT_EQ(result.status, Writer::PasteStatus::failed);
    EXPECT_EQ(result.failureStage, Writer::PasteFailureStage::pasteboardChanged);
    EXPECT_EQ(result.clipboardOnlyReason, Writer::ClipboardOnlyReason::pasteboardChanged);
    // The hash is that of the other application's text, so the result describes what is on the
    // clipboard now, not what the writer meant to put there.
    EXPECT_EQ(result.pasteboardHash, Writer::contentHash(QString::fromUtf8(theirs)));
    EXPECT_EQ(result.verification, Writer::PasteVerification::notAttempted);
    EXPECT_EQ(pasteboard->string(), QString::fromUtf8(theirs)) << "their copy is still on the clipboard";
    EXPECT_EQ(fieldText(*captured), QString()) << "nothing was pasted";
    EXPECT_FALSE(target.showedAnyText());
}

// The shortcut that stops a dictation may still be held when the text is
// ready: the keystroke waits for its keys, or Control+Alt+V would go out.
TEST_F(LiveTextDelivery, AShortcutStillHeldIsLetGoBeforeTheKeystroke)
{
    const auto captured = captureTarget();
    ASSERT_TRUE(captured);
    const qint64 baseline = pasteboard->changeCount();
    // The keys stay down after xdotool exits, until something sends keyup. An exit code of 0 is
    // required, as execute() returns a negative number when the program cannot be started or
    // crashes.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("keydown"), QStringLiteral("ctrl+alt") }), 0);
    ASSERT_TRUE(waitUntil([&] { return windows.isModifierKeyHeld() == true; }));
    // The user lets go a moment later.
    QProcess release;
    // Runs as a process of its own because the delivery below keeps this test busy. The keys come
    // up about 300 ms after the start, while the paste should still be waiting for them.
    release.start(QStringLiteral("sh"),
        { QStringLiteral("-c"), QStringLiteral("sleep 0.3; exec xdotool keyup ctrl+alt") });
    ASSERT_TRUE(release.waitForStarted(5000));

    const QString dictated = QStringLiteral("held shortcut");
    const Writer::PasteResult result
        = QCoro::waitFor(writer->insertBySimulatedPaste(dictated, captured, guardFrom(baseline)));
    // The paste's wait runs the event loop, which may have seen it end already.
    if (release.state() != QProcess::NotRunning) {
        // waitForFinished() returns false for a process that has already ended, so calling it
        // without the check on the state could fail a good run.
        ASSERT_TRUE(release.waitForFinished(5000));
    }
    EXPECT_EQ(release.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(release.exitCode(), 0);
    EXPECT_EQ(result.status, Writer::PasteStatus::verified) << toString(result.status).toStdString();
    EXPECT_TRUE(waitUntil([&] { return target.showed(dictated); }))
        << "the application itself has the text: " << target.output().toStdString();
    // Covers the paste's own Control key as well as the shortcut: neither may be left down
    // afterwards.
    EXPECT_EQ(windows.isModifierKeyHeld(), false);
}

TEST(LiveTextDeliveryRun, DeliversThroughTheWriterOnAPrivateX11Desktop)
{
    // The dot in the filter keeps out LiveTextDeliveryTargetWindow and this test itself, which
    // would otherwise start another desktop from within. 3 is the number of tests on the
    // LiveTextDelivery fixture, so it changes along with them.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("LiveTextDelivery.*"), 3);
}

} // namespace
} // namespace velmora
