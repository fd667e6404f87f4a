/*
 * Tests the application delegate's launch, reopen and termination handling together with the
 * bridge that turns process signals into quit requests. The delegate gets its surroundings through
 * an Environment of replaceable callbacks, so an exit or a menu installation becomes a counter.
 * Much of the behaviour is deferred: a test acts, checks that nothing has happened yet, then pumps
 * events and checks again. Termination passes from the delegate to the quit controller, and
 * exitApplication is called only after the controller approves.
 */
#include "VelmoraTrovik/app/VelmoraAppDelegate.h"

#include "VelmoraTrovik/app/QuitSignalBridge.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"
#include "../dictation/StandaloneViewModel.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

using namespace velmora;
using namespace std::chrono_literals;
using Reply = GracefulQuitController::TerminateReply;

namespace {

void drainEvents()
{
    velmora::test::drainEvents();
}

// Services that do nothing, apart from the journal flush, which adds an entry to the log. The log
// is captured by reference and must outlive the controller. The asynchronous services stay unset,
// so tests that go through a full termination add the ones they need.
GracefulQuitController::Services quietServices(QStringList& log)
{
    GracefulQuitController::Services s;
    s.warmRecognizerBusy = [] { return false; };
    s.beginWarmRecognizerEviction = [] {};
    s.flushSampleJournal = [&log] { log << "flush"; };
    s.flushShortRecordOutbox = [] {};
    s.shutdownManagedDaemons = [](Clock::Duration) {};
    s.reapManagedDaemons = [] {};
    return s;
}

// A default-constructed QProcessEnvironment is empty and does not copy the running process, so the
// result holds just this one variable.
QProcessEnvironment environmentWith(const QString& name, const QString& value)
{
    QProcessEnvironment env;
    env.insert(name, value);
    return env;
}

} // namespace

TEST(VelmoraAppDelegateTest, LoginLaunchIsRecognisedByTheFlagOrTheEnvironment)
{
    struct Case {
        const char* name;
        QStringList arguments;
        QProcessEnvironment environment;
        bool expected;
    };
    const QString var = QStringLiteral("VELMORA_LAUNCHED_AT_LOGIN");
    // Both signs must match exactly: the value "1" counts while "true" and an empty value do not,
    // and the flag with "=1" attached is a different argument. Rows with {} run with an empty
    // environment.
    const Case cases[] {
        { "environment 1", { "velmora" }, environmentWith(var, "1"), true },
        { "environment true", { "velmora" }, environmentWith(var, "true"), false },
        { "environment empty", { "velmora" }, environmentWith(var, ""), false },
        { "argument", { "velmora", "--launched-at-login" }, {}, true },
        { "similar argument", { "velmora", "--launched-at-login=1" }, {}, false },
        { "plain launch", { "velmora" }, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VelmoraAppDelegate::Environment env;
        env.arguments = c.arguments;
        env.environment = c.environment;
        test::FakeClock clock;
        QStringList log;
        GracefulQuitController quit(clock, quietServices(log));
        env.quitController = &quit;
        VelmoraAppDelegate delegate(env);
        // The checks follow without draining events, so both answers must be ready when this call
        // returns.
        delegate.applicationDidFinishLaunching();
        EXPECT_TRUE(delegate.didFinishLaunching());
        EXPECT_EQ(delegate.launchedAtLogin(), c.expected);
    }
}

TEST(VelmoraAppDelegateTest, LaunchCallbackRunsOnceWhetherBoundBeforeOrAfterTheLaunch)
{
    test::FakeClock clock;
    QStringList log;
    GracefulQuitController quit(clock, quietServices(log));
    struct Case {
        const char* name;
        int bindAt; // 0 before launch, 1 between launch and its block, 2 after the block
    };
    for (const Case& c :
        { Case { "before", 0 }, Case { "before the launch block", 1 }, Case { "after", 2 } }) {
        SCOPED_TRACE(c.name);
        VelmoraAppDelegate::Environment env;
        env.arguments = { "velmora", "--launched-at-login" };
        env.quitController = &quit;
        int editMenus = 0;
        env.installStandardEditMenuIfNeeded = [&] { ++editMenus; };
        VelmoraAppDelegate delegate(env);
        // Records the flag passed in each call, so one comparison with { true } checks both the
        // number of calls and the login value.
        std::vector<bool> calls;
        auto bind = [&] {
            delegate.setOnApplicationDidFinishLaunching([&](bool atLogin) { calls.push_back(atLogin); });
        };
        // Binding early must not make the call any earlier: the list is still empty after the
        // launch event and fills only when events are drained.
        if (c.bindAt == 0)
            bind();
        delegate.applicationDidFinishLaunching();
        EXPECT_TRUE(calls.empty()) << "never called inside the launch event";
        if (c.bindAt == 1)
            bind();
        drainEvents();
        // The launch block has already run without a callback by now. The setter must therefore
        // schedule the call itself, and still not make it from inside the setter.
        if (c.bindAt == 2) {
            bind();
            EXPECT_TRUE(calls.empty());
            drainEvents();
        }
        EXPECT_EQ(calls, (std::vector<bool> { true }));
        EXPECT_EQ(editMenus, 1);
    }
}

TEST(VelmoraAppDelegateTest, ReopenIsDeferredAndFallsBackOnlyWithoutVisibleWindows)
{
    test::FakeClock clock;
    QStringList log;
    GracefulQuitController quit(clock, quietServices(log));
    VelmoraAppDelegate::Environment env;
    env.quitController = &quit;
    bool visible = true;
    // The callback reads the local through a reference, so changing visible below changes what the
    // delegate sees without rebuilding it.
    env.hasVisibleWindows = [&] { return visible; };
    VelmoraAppDelegate delegate(env);
    int fallbacks = 0;
    QObject::connect(&delegate, &VelmoraAppDelegate::reopenWithoutVisibleWindows, [&] { ++fallbacks; });

    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    drainEvents();
    EXPECT_EQ(fallbacks, 0);

    visible = false;
    // A launch forwarded from another process takes the same deferred path: the count is 0 right
    // after the call and 1 once events are drained.
    delegate.handleForwardedLaunch({ "velmora" });
    EXPECT_EQ(fallbacks, 0);
    drainEvents();
    EXPECT_EQ(fallbacks, 1);

    // Connected only now, so the two earlier reopens are not in the list. With a window visible
    // the signal carries true and the fallback count stays at 1.
    std::vector<bool> reopens;
    QObject::connect(&delegate, &VelmoraAppDelegate::reopenApplication,
        [&](bool hasVisible) { reopens.push_back(hasVisible); });
    visible = true;
    delegate.handleForwardedLaunch({ "velmora" });
    EXPECT_TRUE(reopens.empty());
    drainEvents();
    EXPECT_EQ(reopens, (std::vector<bool> { true }));
    EXPECT_EQ(fallbacks, 1);
}

TEST(VelmoraAppDelegateTest, TerminationEndsTheLoopOnlyOnceTheControllerApproves)
{
    test::FakeClock clock;
    QStringList log;
    auto services = quietServices(log);
    bool warmBusy = true; // forces the deferred path
    services.warmRecognizerBusy = [&] { return warmBusy; };
    // Completes at once and clears the flag that held termination back, standing for a recogniser
    // that has gone away.
    services.evictWarmRecognizerAndWait = [&]() -> QCoro::Task<> {
        warmBusy = false;
        co_return;
    };
    services.flushSampleJournalAsync = []() -> QCoro::Task<> { co_return; };
    GracefulQuitController quit(clock, services);
    // The typed empty pointer says which bind overload is meant, since another one takes a view
    // model. No session is bound, so the busy recogniser alone delays the quit.
    quit.bind(std::shared_ptr<GracefulQuitController::ShortDictation> {}, {}, nullptr);
    VelmoraAppDelegate::Environment env;
    env.quitController = &quit;
    int exits = 0;
    // Counts exits without ending the event loop, so the test can go on to check that later
    // requests add nothing.
    env.exitApplication = [&] { ++exits; };
    VelmoraAppDelegate delegate(env);

    delegate.requestTermination();
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(quit.isRunning());
    delegate.requestTermination(); // a second Ctrl+Q while waiting
    // The teardown only hops to a worker thread and back; the fake clock
    // stays put so the watchdog never fires.
    ASSERT_TRUE(test::waitUntil([&] { return exits != 0; }));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(log, (QStringList { "flush" })) << "the final flush runs once before the loop ends";
    // The quit is already approved, so neither another request nor the termination hook may exit
    // or flush again: both totals stay at 1.
    delegate.requestTermination();
    delegate.applicationWillTerminate(); // aboutToQuit after the approved exit
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(log.size(), 1);
}

TEST(VelmoraAppDelegateTest, ASignalQuitsDuringARecordingWithoutAskingTheUser)
{
    test::FakeClock clock;
    QStringList log;
    auto services = quietServices(log);
    services.flushSampleJournalAsync = []() -> QCoro::Task<> { co_return; };
    GracefulQuitController quit(clock, services);
    test::StandaloneViewModel viewModelDictation;
    RecordingViewModel& viewModel = viewModelDictation.viewModel;
    // The active recording is what makes an ordinary quit ask for confirmation.
    viewModelDictation.state.setRecordingState(SessionStatus::active);
    quit.bind(&viewModel, {}, nullptr);
    int confirmations = 0;
    // Always declines. If the signal path asked as well, the quit would be refused and the wait
    // for an exit would fail.
    quit.confirmHandler = [&] {
        ++confirmations;
        return false;
    };
    VelmoraAppDelegate::Environment env;
    env.quitController = &quit;
    int exits = 0;
    env.exitApplication = [&] { ++exits; };
    VelmoraAppDelegate delegate(env);
    // Declared last and therefore destroyed first, which gives the signal handlers back before the
    // delegate and the controller go away.
    QuitSignalBridge bridge;
    ASSERT_TRUE(bridge.install());
    delegate.attachSignalBridge(&bridge);

    // The user's own Quit asks, and here the user declines.
    delegate.requestTermination();
    EXPECT_EQ(confirmations, 1);
    // The declined request must leave the controller idle, so the signal starts a fresh
    // termination and does not join one in progress.
    EXPECT_FALSE(quit.isRunning());

    // raise returns only after the handler has run on this thread, but the quit request arrives
    // through the event loop, hence the wait.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return exits != 0; }));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(confirmations, 1) << "a signal is not confirmed";
    EXPECT_TRUE(quit.isSystemQuit());
    EXPECT_EQ(log, (QStringList { "flush" }));
}

TEST(QuitSignalBridgeTest, TerminationSignalsArriveAsQuitRequestsOnTheEventLoop)
{
    QuitSignalBridge bridge;
    ASSERT_TRUE(bridge.install());
    QuitSignalBridge second;
    EXPECT_FALSE(second.install()) << "one bridge holds the handlers";

    QSignalSpy requests(&bridge, &QuitSignalBridge::quitRequested);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(requests.count(), 0) << "nothing runs inside the handler";
    // Waits for at least two and then requires exactly two, so a duplicate delivered in the same
    // wait is noticed. The order and the signal number of each are checked below.
    ASSERT_TRUE(test::waitUntil([&] { return requests.count() >= 2; }));
    ASSERT_EQ(requests.count(), 2);
    EXPECT_EQ(requests.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(requests.at(1).at(0).toInt(), SIGINT);
}

TEST(QuitSignalBridgeTest, RemovingTheBridgeRestoresThePreviousHandlers)
{
    // The struct keyword is required because a function of the same name hides the type. The empty
    // braces zero the mask and the flags.
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    struct sigaction before { };
    // Ignoring SIGTERM gives the bridge something other than the default to restore, so a bridge
    // that merely reset the handler would fail. The real handler is kept in before.
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &before), 0);
    {
        QuitSignalBridge bridge;
        ASSERT_TRUE(bridge.install());
    }
    // With a null new action, sigaction only reports the current one. The original handler is put
    // back after the check so later tests in this process are not left ignoring SIGTERM.
    struct sigaction after { };
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGTERM, &before, nullptr);

    // Free again for a new bridge.
    QuitSignalBridge again;
    EXPECT_TRUE(again.install());
}
