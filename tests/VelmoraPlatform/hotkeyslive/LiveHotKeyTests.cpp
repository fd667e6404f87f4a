/*
 * Tests global hotkeys against a real X server, with xdotool producing the key and button input.
 * The lower tests use the key grabber, event tap and input state query directly, while the service
 * tests run the hotkey service on top of the X11 platform. Input arrives asynchronously, so the
 * tests wait for the expected events, then let the event loop run a little longer to catch surplus
 * ones, and only then compare the logs. The tests share one server, so a lock or key left on would
 * carry over into the next test.
 */
#include "VelmoraPlatform/hotkeys/X11EventTap.h"
#include "VelmoraPlatform/hotkeys/X11InputState.h"
#include "VelmoraPlatform/hotkeys/X11KeyGrabber.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/adapters/hotkeys/X11HotKeyPlatform.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

// The tests need an X server of their own: without VELMORA_HOTKEYS_LIVE_ROLE
// the executable starts Xvfb and runs itself inside it as "desktop".

namespace velmora {
namespace {

const char* const kRoleVariable = "VELMORA_HOTKEYS_LIVE_ROLE";

// Empty when the variable is not set, which is how the outer test recognises that it has to start
// the server.
QString role() { return qEnvironmentVariable(kRoleVariable); }

using test::waitUntil;

// Lets pending events arrive, for checks that something did NOT happen.
void settle(int ms = 150)
{
    // A nested event loop keeps signals and socket events flowing on this thread; a plain sleep
    // would hold them back and hide the very events being looked for.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// False if the tool cannot start, takes over five seconds, crashes or reports an error. Success
// means that the input was sent, not that this process has handled it, so callers still wait for
// the effect.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// For Latin letters the keysym equals the character code: 0x6b is 107, the lower-case k.
constexpr quint32 kKeysymK = 0x006b;
constexpr quint32 kKeysymControlR = 0xffe4;

// Binds an unused key code to a keysym, which changes the server's keymap.
bool bindSpareKeycode(quint32 keysym)
{
    int screen = 0;
    // xcb_connect returns an object even when the connection fails, so the error has to be asked
    // for separately and the object is disconnected on both paths.
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    bool ok = !xcb_connection_has_error(connection);
    if (ok) {
        const xcb_keysym_t syms[1] = { keysym };
        // One key code, starting at 250, with one keysym. Waiting for the checked request makes
        // the server process the change before this returns; a null result means no error.
        ok = xcb_request_check(connection, xcb_change_keyboard_mapping_checked(connection, 1, 250, 1, syms)) == nullptr;
    }
    xcb_disconnect(connection);
    return ok;
}

// ---- the "desktop" role -----------------------------------------------------

class LiveX11HotKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (role() != QLatin1String("desktop"))
            GTEST_SKIP() << "runs inside the private X server that LiveHotKeys starts";
    }
};

// Keeps presses and releases as text in a single list, so one comparison covers their number,
// order and ids.
struct PressLog {
    std::vector<QString> entries;
    void connectTo(X11KeyGrabber& grabber)
    {
        // The lambdas hold a plain pointer to this log, so it must stay where it is and outlive
        // any signal the grabber still emits.
        QObject::connect(&grabber, &X11KeyGrabber::pressed, [this](quint32 id) { entries.push_back(QStringLiteral("press %1").arg(id)); });
        QObject::connect(&grabber, &X11KeyGrabber::released, [this](quint32 id) { entries.push_back(QStringLiteral("release %1").arg(id)); });
    }
};

TEST_F(LiveX11HotKeys, GrabbedChordGivesOnePressAndOneReleaseWithAndWithoutNumLock)
{
    X11KeyGrabber grabber;
    ASSERT_TRUE(grabber.isConnected());
    // Without detectable auto-repeat, X reports a held key as repeated release and press pairs,
    // which would break the one press, one release rule.
    EXPECT_TRUE(grabber.hasDetectableAutoRepeat());
    PressLog log;
    log.connectTo(grabber);
    // The id 1 is chosen by the caller and comes back in the signals, hence "press 1" and "release
    // 1" below.
    ASSERT_EQ(grabber.grab(1, kKeysymK, X11HotKeyModifier::control | X11HotKeyModifier::alt), X11GrabStatus::ok);

    X11InputState state;
    ASSERT_TRUE(state.isConnected());
    // X counts NumLock as a modifier and matches a key grab by its exact modifiers, so a grab for
    // Ctrl+Alt alone would miss the chord while NumLock is on. The key toggles, so the round
    // without it has to come first.
    for (bool numLock : { false, true }) {
        SCOPED_TRACE(numLock ? "NumLock on" : "NumLock off");
        if (numLock) {
            ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Num_Lock") }));
            // The low eight bits are the X modifier mask. No key is held at this point, so a bit
            // set there comes from a lock.
            ASSERT_TRUE(waitUntil([&] { return state.modifiers() && (*state.modifiers() & 0xff) != 0; }))
                << "NumLock is switched on";
        }
        log.entries.clear();
        ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k") }));
        // The press must be seen before the keys go up, so that the log shows the release as a
        // separate, later step.
        ASSERT_TRUE(waitUntil([&] { return !log.entries.empty(); }));
        ASSERT_TRUE(xdotool({ QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k") }));
        ASSERT_TRUE(waitUntil([&] { return log.entries.size() >= 2; }));
        // Two entries are enough to end the wait; the extra time lets an unwanted third one show
        // up before the comparison.
        settle();
        EXPECT_EQ(log.entries, (std::vector<QString> { QStringLiteral("press 1"), QStringLiteral("release 1") }));
    }
    // Toggles NumLock off again for the steps and tests that follow on this server.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Num_Lock") }));

    // The grab takes the keys only with exactly its modifiers.
    log.entries.clear();
    // One modifier too few, then one too many: neither may trigger the grab.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+k") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("shift+ctrl+alt+k") }));
    settle();
    EXPECT_TRUE(log.entries.empty());

    grabber.ungrab(1);
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+k") }));
    settle();
    EXPECT_TRUE(log.entries.empty()) << "an ungrabbed combination reaches nobody here";
}

TEST_F(LiveX11HotKeys, CombinationHeldByAnotherClientIsReportedTakenAndLeavesNoPartialGrab)
{
    // X refuses a key grab only if a different client holds the combination, so the test needs two
    // grabbers.
    X11KeyGrabber first;
    X11KeyGrabber second;
    ASSERT_EQ(first.grab(7, kKeysymK, X11HotKeyModifier::super), X11GrabStatus::ok);
    EXPECT_EQ(second.grab(3, kKeysymK, X11HotKeyModifier::super), X11GrabStatus::taken);
    // A keysym that no key carries gives its own status, distinct from a combination that is in
    // use.
    EXPECT_EQ(second.grab(4, 0x10ffff0, X11HotKeyModifier::super), X11GrabStatus::noKey);
    first.ungrab(7);
    PressLog log;
    log.connectTo(second);
    // Uses the id of the refused attempt again, so that attempt must not have left the id
    // occupied.
    EXPECT_EQ(second.grab(3, kKeysymK, X11HotKeyModifier::super), X11GrabStatus::ok)
        << "once released, the combination can be taken";
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("super+k") }));
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() >= 2; }));
}

// Filled by the tap's callback on the tap thread and read by the test thread, so each access goes
// through the mutex.
struct TapLog {
    std::mutex mutex;
    std::vector<X11EventTap::Event> events;
    std::vector<X11EventTap::Event> take()
    {
        std::lock_guard lock(mutex);
        // Moves the events out and leaves an empty vector under one lock, so an event is either in
        // this batch or in the next.
        return std::exchange(events, {});
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

TEST_F(LiveX11HotKeys, KeyboardTapSeesEveryKeyWithModifierStateOnItsOwnThread)
{
    TapLog log;
    // Starts true and is only ever cleared, so a single event on a wrong thread is remembered.
    // Atomic because two threads use it.
    std::atomic<bool> onTapThread { true };
    // Declared after the log and the flag, so the tap is destroyed before what its callback refers
    // to.
    auto tap = X11EventTap::start(X11EventTap::Kind::keyboard, [&](const X11EventTap::Event& event) {
        if (QThread::currentThread()->objectName() != QLatin1String("Velmora.EventTapThread"))
            onTapThread = false;
        std::lock_guard lock(log.mutex);
        log.events.push_back(event);
    });
    ASSERT_TRUE(tap);
    X11InputState state;
    ASSERT_TRUE(state.hasXInput2());
    const std::vector<quint8> controlR = state.keycodesFor(kKeysymControlR);
    ASSERT_FALSE(controlR.empty());

    // xdotool presses Control_L as well for the keysym Control_R; a key
    // code names the one key.
    const QString rightControl = QString::number(controlR.front());
    ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), rightControl }));
    ASSERT_TRUE(waitUntil([&] { return log.size() >= 1; }));
    // Asked only after the tap has reported the press, while the key is still held down.
    const auto keysDown = state.keysDown();
    ASSERT_TRUE(keysDown);
    EXPECT_TRUE((*keysDown)[controlR.front()]) << "the key state query sees the held key";
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("k") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("keyup"), rightControl }));
    // Four events are due: Right Ctrl down, k down, k up, Right Ctrl up.
    ASSERT_TRUE(waitUntil([&] { return log.size() >= 4; }));
    settle();
    const auto events = log.take();
    ASSERT_EQ(events.size(), 4u);
    using Type = X11EventTap::Event::Type;
    EXPECT_EQ(events[0].type, Type::keyDown);
    EXPECT_EQ(events[0].keysym, kKeysymControlR);
    // 0x4 is the Control bit of the X modifier mask. Core X key events carry the state from before
    // the key, whereas the tap's events must already include it: set on the press here, cleared on
    // the release in events[3].
    EXPECT_EQ(events[0].modifiers & 0x4, 0x4) << "Control is down after its own press";
    EXPECT_TRUE(events[0].keysDown[controlR.front()]);
    EXPECT_EQ(events[1].type, Type::keyDown);
    EXPECT_EQ(events[1].keysym, kKeysymK);
    EXPECT_EQ(events[2].type, Type::keyUp);
    EXPECT_EQ(events[3].type, Type::keyUp);
    EXPECT_EQ(events[3].keysym, kKeysymControlR);
    EXPECT_EQ(events[3].modifiers & 0x4, 0) << "Control is up after its release";
    EXPECT_FALSE(events[3].keysDown[controlR.front()]);
    EXPECT_TRUE(onTapThread);
}

TEST_F(LiveX11HotKeys, KeymapChangeDisablesTheTapAndReenablingRestoresIt)
{
    TapLog log;
    // -1 until the disabled event arrives, then 1 if re-enabling worked and 0 if it did not.
    std::atomic<int> reenabled { -1 };
    EXPECT_FALSE(X11EventTap::reenableCurrent()) << "only a tap's own callback can re-enable it";
    auto tap = X11EventTap::start(X11EventTap::Kind::keyboard, [&](const X11EventTap::Event& event) {
        // Re-enabling works only from inside the callback, so it is done here and just the outcome
        // is handed to the test thread.
        if (event.type == X11EventTap::Event::Type::disabled)
            reenabled = X11EventTap::reenableCurrent() ? 1 : 0;
        std::lock_guard lock(log.mutex);
        log.events.push_back(event);
    });
    ASSERT_TRUE(tap);
    // Any key would do: it is the keymap change itself that makes the tap report itself as
    // disabled.
    ASSERT_TRUE(bindSpareKeycode(0xffd4 /* F35 */));
    ASSERT_TRUE(waitUntil([&] { return reenabled.load() != -1; }));
    EXPECT_EQ(reenabled.load(), 1);
    log.take();
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("k") }));
    EXPECT_TRUE(waitUntil([&] { return log.size() >= 2; })) << "the tap still listens";
}

TEST_F(LiveX11HotKeys, MiddleButtonTapTakesMiddleClicksAndSeesPointerState)
{
    TapLog log;
    auto tap = X11EventTap::start(X11EventTap::Kind::middleButton, [&](const X11EventTap::Event& event) {
        std::lock_guard lock(log.mutex);
        log.events.push_back(event);
    });
    ASSERT_TRUE(tap);
    EXPECT_FALSE(X11EventTap::start(X11EventTap::Kind::middleButton, [](const X11EventTap::Event&) {}))
        << "a second client cannot hold the same button grab";
    X11InputState state;
    ASSERT_TRUE(xdotool({ QStringLiteral("mousedown"), QStringLiteral("2") }));
    ASSERT_TRUE(waitUntil([&] { return log.size() >= 1; }));
    const auto buttons = state.pointerButtons();
    ASSERT_TRUE(buttons);
    // X numbers its button bits from 0x100 for button 1, so button 2, the middle one, is 0x200.
    EXPECT_TRUE(*buttons & 0x200) << "the pointer query sees the middle button down";
    ASSERT_TRUE(xdotool({ QStringLiteral("mouseup"), QStringLiteral("2") }));
    // If the tap also took the left button, this click would add two events and the count below
    // would be 4.
    ASSERT_TRUE(xdotool({ QStringLiteral("click"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return log.size() >= 2; }));
    settle();
    const auto events = log.take();
    ASSERT_EQ(events.size(), 2u) << "the left button is not taken";
    EXPECT_EQ(events[0].type, X11EventTap::Event::Type::buttonDown);
    EXPECT_EQ(events[1].type, X11EventTap::Event::Type::buttonUp);
    EXPECT_EQ(events[0].button, 2);
}


// ---- the hotkey service on the real desktop ---------------------------------

class LiveHotKeyService : public ::testing::Test {
protected:
    // The service gets at this through a callback that reads the member, so it has to live as long
    // as the service.
    std::optional<HotKeyConfiguration> configuration;
    std::unique_ptr<X11HotKeyPlatform> platform;
    std::unique_ptr<GlobalHotKeyService> service;
    QStringList events;

    void SetUp() override
    {
        if (role() != QLatin1String("desktop"))
            GTEST_SKIP() << "runs inside the private X server that LiveHotKeys starts";
    }

    // Builds the service for one shortcut. Tests call it themselves, since each needs its own
    // shortcut text.
    void start(const char* legacyShortcut)
    {
        configuration = HotKeyConfiguration {};
        configuration->legacyShortcut = QString::fromUtf8(legacyShortcut);
        configuration->triggerModeText = QStringLiteral("hold");
        platform = std::make_unique<X11HotKeyPlatform>();
        GlobalHotKeyService::Dependencies deps;
        // A plain pointer: the fixture keeps ownership, and the platform must outlive the service.
        deps.platform = platform.get();
        deps.clock = &Clock::system();
        deps.readConfiguration = [this] { return configuration; };
        service = std::make_unique<GlobalHotKeyService>(std::move(deps));
        // The press flow refuses a press while the Fn press is marked as a chord.
        QObject::connect(service.get(), &GlobalHotKeyService::hotKeyPressed, [this] {
            // The chord state is read at the moment of the press, so a press that already counts
            // as a chord gets a different entry and cannot pass for a normal one.
            events << (service->isFnChordSuppressed() ? QStringLiteral("press (chord)") : QStringLiteral("press"));
        });
        QObject::connect(service.get(), &GlobalHotKeyService::hotKeyReleased, [this] { events << QStringLiteral("release"); });
        // The signals are connected before this sequence, so nothing the service emits while
        // starting up is lost.
        service->stop();
        service->installHandlerIfNeeded();
        service->reregisterHotKeys(false);
        service->observeShortcutChanges();
        service->refreshPermissionState(false);
    }

    void TearDown() override
    {
        // The service goes first because it holds a pointer to the platform. After a skipped SetUp
        // both are empty and the resets do nothing.
        service.reset();
        platform.reset();
    }
};

TEST_F(LiveHotKeyService, ConfiguredChordGivesExactlyOnePressAndOneReleaseWithAndWithoutNumLock)
{
    // "opt" in the shortcut text stands for the Alt key, which is what xdotool presses below.
    start("ctrl+opt+k");
    // Stops the test here if the chord was not registered, before it waits for presses that cannot
    // come.
    ASSERT_EQ(service->registeredHotKeyIdentifiers(), QList<quint32> { 1 });
    X11InputState state;
    for (bool numLock : { false, true }) {
        SCOPED_TRACE(numLock ? "NumLock on" : "NumLock off");
        if (numLock) {
            ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Num_Lock") }));
        }
        events.clear();
        ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k") }));
        ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
        ASSERT_TRUE(xdotool({ QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k") }));
        ASSERT_TRUE(waitUntil([&] { return events.size() >= 2; }));
        settle();
        EXPECT_EQ(events, (QStringList { QStringLiteral("press"), QStringLiteral("release") }));
    }
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Num_Lock") }));
}

TEST_F(LiveHotKeyService, RightCtrlAlonePressesAndFollowedByAnotherKeyIsASuppressedChord)
{
    // On this platform a shortcut of "Fn" is driven by the Right Ctrl key.
    start("Fn");
    EXPECT_EQ(service->lastPermissionSnapshot()->inputMonitoring, true) << "XInput2 is there";
    X11InputState state;
    const QString rightControl = QString::number(state.keycodesFor(kKeysymControlR).front());

    ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), rightControl }));
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
    EXPECT_FALSE(service->isFnChordSuppressed());
    ASSERT_TRUE(xdotool({ QStringLiteral("keyup"), rightControl }));
    ASSERT_TRUE(waitUntil([&] { return events.size() >= 2; }));
    settle(300);
    EXPECT_EQ(events, (QStringList { QStringLiteral("press"), QStringLiteral("release") }));

    events.clear();
    settle(400); // past the window in which a recent key makes Fn a modifier
    ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), rightControl }));
    // Right Ctrl alone already counts as a press; only the second key turns it into a chord, after
    // the press has been reported.
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("k") }));
    ASSERT_TRUE(waitUntil([&] { return service->isFnChordSuppressed(); }))
        << "the other key makes it a chord";
    settle(200);
    EXPECT_TRUE(service->isFnChordSuppressed()) << "held Right Ctrl stays a chord";
    ASSERT_TRUE(xdotool({ QStringLiteral("keyup"), rightControl }));
    settle(300);
    // Whether a release follows a suppressed chord is left open: only the first entry and the
    // number of presses are checked.
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.front(), QStringLiteral("press"));
    // count compares whole entries, so "press (chord)" does not add to it.
    EXPECT_EQ(events.count(QStringLiteral("press")), 1) << "no further press that would start: " << events.join(u',').toStdString();
}

// ---- the outer test ---------------------------------------------------------

TEST(LiveHotKeys, RunsTheHotKeyTestsOnAPrivateX11Server)
{
    // Keeps a run that is already inside the private server from starting another one.
    if (!role().isEmpty())
        GTEST_SKIP() << "already inside the private X server";
    for (const char* tool : { "Xvfb", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "no private X server can be driven here: " << tool << " is not installed";
    QProcess xvfb;
    // With -displayfd 1 the server picks a free display itself and writes its number to standard
    // output, so parallel runs do not collide over a fixed one.
    xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            // The server would reset whenever the last client leaves, and
            // refuse connections meanwhile.
            QStringLiteral("-noreset") });
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    // The number may arrive in pieces; the newline marks it as complete and the server as ready.
    QByteArray displayNumber;
    ASSERT_TRUE(waitUntil([&] {
        displayNumber += xvfb.readAllStandardOutput();
        return displayNumber.contains('\n');
    }));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // For example, "99\n" is trimmed and becomes ":99".
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(displayNumber.trimmed()));
    environment.insert(QString::fromLatin1(kRoleVariable), QStringLiteral("desktop"));
    QProcess inner;
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same executable again; the filter names the two fixtures and leaves out this outer
    // test.
    inner.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=LiveX11HotKeys.*:LiveHotKeyService.*") });
    ASSERT_TRUE(inner.waitForStarted(5000));
    // The limit covers all inner tests together. If it runs out, the output so far is still
    // collected for the failure message.
    const bool finished = inner.waitForFinished(60000);
    const QString output = QString::fromLocal8Bit(inner.readAll());
    if (!finished)
        inner.kill();
    // The server is shut down before the first assertion on the result, since a failing ASSERT
    // returns at once.
    xvfb.terminate();
    if (!xvfb.waitForFinished(3000))
        xvfb.kill();
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
    // Skipped tests still give exit code 0, so a role that did not reach the inner run would
    // otherwise look like success.
    EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << output.toStdString();
}

} // namespace
} // namespace velmora
