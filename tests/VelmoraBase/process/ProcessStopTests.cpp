/*
 * Checks how a supervised child is brought to an end: by its time-out, by terminate or kill, and
 * by destroying its ProcessSupervisor. Small helper programs play the child, one that ends on
 * SIGTERM and one that ignores it, so the signal in the ProcessResult tells which step ended it.
 * Most time-dependent tests move a FakeClock by hand to reach a deadline exactly, while the
 * children themselves run in real time. A child that ignores SIGTERM must first print its ready
 * line, or an early SIGTERM could still end it.
 */
#include "ProcessTestHelpers.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Long enough for a signal that was sent to have ended the child.
constexpr auto kSettle = 100ms;

// A child that has reported ready, with the pid of the process it started, or 0 when it named
// none. The supervisor can be null after a failed start, so callers check it first.
struct ReadyChild {
    std::unique_ptr<ProcessSupervisor> supervisor;
    qint64 grandchild = 0;
};

// Starts ignore_sigterm and waits until SIGTERM can no longer end it.
ReadyChild startIgnoringTerm(
    FakeClock& clock, LineCollector& lines, ProcessLaunch launch = launchOf("ignore_sigterm"))
{
    // The callback feeds the caller's collector, so that collector and the clock must outlive the
    // supervisor. Callers declare both before the ReadyChild, which is therefore destroyed first.
    ProcessCallbacks callbacks;
    callbacks.onStandardOutputLine = lines.callback();
    ReadyChild child;
    child.supervisor = startOrFail(std::move(launch), callbacks, clock);
    const auto ready = lines.waitFor("ready");
    if (!ready) {
        // ASSERT macros return void and cannot be used in a function that returns a value, so the
        // failure is recorded and the child handed back as it is.
        ADD_FAILURE() << "ignore_sigterm did not get ready";
        return child;
    }
    // The pid is the third word of the ready line. A line with fewer words yields an empty string
    // here, which converts to 0.
    child.grandchild = ready->split(' ').value(2).toLongLong();
    return child;
}

} // namespace

TEST(ProcessSupervisorTimeOut, TerminatesAtTheTimeOutThenKillsAfterTheGrace)
{
    struct Case {
        const char* name;
        const char* program;
        bool ignoresTerm;
        int expectedSignal;
    };
    const Case cases[] = {
        { "child that ends on SIGTERM", "echo_lines", false, SIGTERM },
        { "child that ignores SIGTERM", "ignore_sigterm", true, SIGKILL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        LineCollector lines;
        ProcessLaunch launch = launchOf(c.program);
        launch.timeout = 10s;
        launch.terminateGrace = 2s;
        launch.keepStandardInputOpen = true; // echo_lines waits for input
        ProcessCallbacks callbacks;
        callbacks.onStandardOutputLine = lines.callback();
        auto supervisor = startOrFail(launch, callbacks, clock);
        ASSERT_TRUE(supervisor);
        if (c.ignoresTerm) {
            ASSERT_TRUE(lines.waitFor("ready"));
        }

        // One millisecond short of the 10 s time-out. The wait that follows passes in real time,
        // so a SIGTERM sent too early would show as a finished child.
        clock.advance(9999ms);
        EXPECT_EQ(supervisor->waitForFinished(kSettle), std::nullopt) << "ended before its time-out";

        clock.advance(1ms);
        if (c.ignoresTerm) {
            EXPECT_EQ(supervisor->waitForFinished(kSettle), std::nullopt) << "SIGTERM should be ignored";
            EXPECT_TRUE(supervisor->isRunning());
            // The grace counts from the SIGTERM at 10 s, so this stops at 11.999 s and the next
            // millisecond brings the SIGKILL at 12 s.
            clock.advance(1999ms);
            EXPECT_EQ(supervisor->waitForFinished(kSettle), std::nullopt) << "killed before the grace ended";
            clock.advance(1ms);
        }
        const ProcessResult result = waitOrFail(*supervisor);
        EXPECT_EQ(result.signal, c.expectedSignal);
        // A child ended by a signal has no exit code, so the result carries one or the other.
        EXPECT_FALSE(result.exitCode.has_value());
        EXPECT_TRUE(result.timedOut);
        EXPECT_TRUE(result.stopRequested);
        EXPECT_TRUE(wasReaped(supervisor->pid()));
        // Nothing is left on the clock once the child has ended.
        EXPECT_EQ(clock.pendingCalls(), 0u);
    }
}

TEST(ProcessSupervisorTimeOut, ChildEndingBeforeItsTimeOutIsNotStopped)
{
    FakeClock clock;
    ProcessLaunch launch = launchOf("exit_with_code", { QStringLiteral("0") });
    launch.timeout = 1s;
    auto supervisor = startOrFail(launch, {}, clock);
    ASSERT_TRUE(supervisor);
    const ProcessResult result = waitOrFail(*supervisor);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.stopRequested);
    // The child's end must also withdraw the planned time-out, or it would stay pending until 1 s.
    EXPECT_EQ(clock.pendingCalls(), 0u);
    clock.advance(5s); // a late time-out has nothing left to do
    EXPECT_EQ(supervisor->waitForFinished(0ms), result);
}

TEST(ProcessSupervisorTimeOut, RealClockDrivesTheTimeOutAndTheGrace)
{
    // A waiting child that ends on SIGTERM: the time-out alone ends it.
    ProcessLaunch waiting = launchOf("echo_lines");
    // With its input open the child goes on waiting, so it cannot end by itself before the
    // time-out.
    waiting.keepStandardInputOpen = true;
    waiting.timeout = 50ms;
    const ProcessResult timedOut = runToEnd(waiting);
    EXPECT_EQ(timedOut.signal, SIGTERM);
    EXPECT_TRUE(timedOut.timedOut);

    // A child that ignores SIGTERM (once it says so) is killed after the grace.
    LineCollector lines;
    ProcessCallbacks callbacks;
    callbacks.onStandardOutputLine = lines.callback();
    auto stubborn = startOrFail(launchOf("ignore_sigterm"), callbacks);
    ASSERT_TRUE(stubborn);
    ASSERT_TRUE(lines.waitFor("ready"));
    stubborn->terminate(50ms);
    const ProcessResult killed = waitOrFail(*stubborn);
    EXPECT_EQ(killed.signal, SIGKILL);
    // The kill came from the grace of an explicit terminate, which does not count as a time-out.
    EXPECT_FALSE(killed.timedOut);
    EXPECT_TRUE(wasReaped(killed.pid));
}

TEST(ProcessSupervisorStop, StopRequestsEndTheChildWithTheExpectedSignal)
{
    struct Case {
        const char* name;
        bool ignoresTerm;
        // Takes the clock as well, because the cases with a grace have to move time themselves
        // before the kill falls due.
        std::function<void(ProcessSupervisor&, FakeClock&)> stop;
        int expectedSignal;
    };
    const Case cases[] = {
        { "terminate a cooperative child", false, [](ProcessSupervisor& s, FakeClock&) { s.terminate(); },
            SIGTERM },
        { "kill", true, [](ProcessSupervisor& s, FakeClock&) { s.kill(); }, SIGKILL },
        { "terminate, then kill after the given grace", true,
            [](ProcessSupervisor& s, FakeClock& clock) {
                s.terminate(500ms);
                EXPECT_EQ(s.waitForFinished(kSettle), std::nullopt);
                clock.advance(500ms);
            },
            SIGKILL },
        { "a later terminate never postpones the planned kill", true,
            [](ProcessSupervisor& s, FakeClock& clock) {
                // The first call plans the kill for 2 s. The second, made at 1 s, would put it at
                // 3601 s; the clock then stops at 2 s, so a postponed kill would leave the child
                // running and the wait below would fail.
                s.terminate(2s);
                clock.advance(1s);
                s.terminate(1h);
                clock.advance(1s);
            },
            SIGKILL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        LineCollector lines;
        ReadyChild child;
        if (c.ignoresTerm) {
            child = startIgnoringTerm(clock, lines);
        } else {
            ProcessLaunch launch = launchOf("echo_lines");
            launch.keepStandardInputOpen = true;
            child.supervisor = startOrFail(launch, {}, clock);
        }
        ASSERT_TRUE(child.supervisor);
        c.stop(*child.supervisor, clock);
        const ProcessResult result = waitOrFail(*child.supervisor);
        EXPECT_EQ(result.signal, c.expectedSignal);
        EXPECT_TRUE(result.stopRequested);
        EXPECT_FALSE(result.timedOut);
        EXPECT_TRUE(wasReaped(result.pid));
        // Stopping an ended child does nothing (its pid may be someone
        // else's by now).
        child.supervisor->terminate();
        child.supervisor->kill();
        // The stored result must stay as it was: the two late calls may not alter the signal or
        // the flags.
        EXPECT_EQ(child.supervisor->waitForFinished(0ms), result);
    }
}

TEST(ProcessSupervisorStop, StoppingReachesWhatTheChildStartedInItsGroup)
{
    FakeClock clock;
    LineCollector lines;
    ReadyChild child
        = startIgnoringTerm(clock, lines, launchOf("ignore_sigterm", { QStringLiteral("--grandchild") }));
    ASSERT_TRUE(child.supervisor);
    ASSERT_GT(child.grandchild, 0);
    // Shows that the grandchild was alive before the stop; without this, finding it dead
    // afterwards would prove nothing.
    EXPECT_FALSE(isDead(child.grandchild));

    child.supervisor->terminate(1s);
    clock.advance(1s);
    const ProcessResult result = waitOrFail(*child.supervisor);
    EXPECT_EQ(result.signal, SIGKILL);

    // The grandchild got the same SIGKILL; its reaping is up to init.
    EXPECT_TRUE(test::waitUntil([&] { return isDead(child.grandchild); }));
}

TEST(ProcessSupervisorCompletion, DeliveredExactlyOnceWhileManyThreadsStopAndQuery)
{
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        FakeClock clock;
        std::atomic<int> finishedCalls { 0 };
        ProcessCallbacks callbacks;
        callbacks.onFinished = [&](const ProcessResult&) { ++finishedCalls; };
        // Even rounds use the child that ends on SIGTERM, odd rounds the one that ignores it.
        // There is no wait for ready here, so an early SIGTERM may end either, and the test
        // accepts both signals.
        ProcessLaunch launch = launchOf(round % 2 ? "ignore_sigterm" : "echo_lines");
        launch.keepStandardInputOpen = true;
        auto supervisor = startOrFail(launch, callbacks, clock);
        ASSERT_TRUE(supervisor);
        auto awaited = supervisor->finished();

        constexpr int threadCount = 8;
        // Sized before the threads start, so each writes its own element without a lock, and the
        // joins make the values visible here.
        std::vector<std::optional<ProcessResult>> seen(threadCount);
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                // Holds the threads back until all of them exist, so that their calls overlap as
                // much as possible.
                while (!go.load()) { }
                for (int i = 0; i < 50; ++i) {
                    (void)supervisor->isRunning();
                    (void)supervisor->pid();
                    // Sums divisible by 3 terminate and other multiples of 7 kill: 6 terminates, 7
                    // kills, 21 terminates because this test comes first. The clock stands still
                    // meanwhile, so the 1 ms grace cannot run out and a child that ignores SIGTERM
                    // is ended by kill.
                    if ((t + i) % 3 == 0)
                        supervisor->terminate(1ms);
                    else if ((t + i) % 7 == 0)
                        supervisor->kill();
                    supervisor->writeStandardInput("x\n");
                }
                seen[t] = supervisor->waitForFinished(kTestPatience);
            });
        }
        go = true;
        for (auto& thread : threads)
            thread.join();

        const ProcessResult result = waitOrFail(*supervisor);
        EXPECT_TRUE(result.stopRequested);
        EXPECT_TRUE(result.signal == SIGTERM || result.signal == SIGKILL);
        for (const auto& each : seen)
            EXPECT_EQ(each, result);
        EXPECT_EQ(QCoro::waitFor(awaited), result);
        // Lets the leftover graces fall due and the queued events run before counting, so that a
        // second delivery would be seen.
        clock.advance(1s);
        QCoreApplication::processEvents();
        EXPECT_EQ(finishedCalls.load(), 1);
        EXPECT_TRUE(wasReaped(result.pid));
    }
}

TEST(ProcessSupervisorLifetime, DestroyingTheSupervisorStopsAndReapsARunningChild)
{
    struct Case {
        const char* name;
        bool ignoresTerm;
        int expectedSignal;
    };
    const Case cases[] = {
        { "child that ends on SIGTERM", false, SIGTERM },
        { "child that ignores SIGTERM is killed after the grace", true, SIGKILL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The injected clock never moves: destruction must not depend on it.
        FakeClock clock;
        LineCollector lines;
        std::atomic<int> finishedCalls { 0 };
        ProcessLaunch launch = launchOf(c.ignoresTerm ? "ignore_sigterm" : "echo_lines");
        launch.keepStandardInputOpen = true;
        // Kept short because this grace has to pass in real time during the destruction below.
        launch.terminateGrace = 100ms;
        ProcessCallbacks callbacks;
        callbacks.onStandardOutputLine = lines.callback();
        callbacks.onFinished = [&](const ProcessResult&) { ++finishedCalls; };
        auto supervisor = startOrFail(launch, callbacks, clock);
        ASSERT_TRUE(supervisor);
        if (c.ignoresTerm) {
            ASSERT_TRUE(lines.waitFor("ready"));
        }
        const qint64 pid = supervisor->pid();
        // Taken while the supervisor exists and awaited after it is gone: the result must still
        // reach whoever waits for it, although the callback is dropped.
        auto awaited = supervisor->finished();

        // Returns only once the child has been reaped, which is why the checks that follow do not
        // wait.
        supervisor.reset();
        EXPECT_TRUE(wasReaped(pid));
        EXPECT_TRUE(isDead(pid));
        EXPECT_EQ(finishedCalls.load(), 0) << "callbacks are dropped once destruction begins";
        const ProcessResult result = QCoro::waitFor(awaited);
        EXPECT_EQ(result.signal, c.expectedSignal);
        EXPECT_TRUE(result.stopRequested);
        EXPECT_EQ(clock.pendingCalls(), 0u);
    }
}

TEST(ProcessSupervisorLifetime, DestroyingItFromItsOwnFinishedCallbackIsSafe)
{
    std::unique_ptr<ProcessSupervisor> holder;
    std::atomic<bool> destroyed { false };
    ProcessCallbacks callbacks;
    // No context: runs on the supervisor's own I/O thread.
    callbacks.onFinished = [&](const ProcessResult&) {
        holder.reset();
        destroyed = true;
    };
    ProcessLaunch launch = launchOf("echo_lines");
    // The open input keeps the child alive until closeStandardInput, so the callback cannot run
    // before holder has been assigned.
    launch.keepStandardInputOpen = true;
    holder = startOrFail(launch, callbacks);
    ASSERT_TRUE(holder);
    // Read now, since the callback empties holder once the child ends.
    const qint64 pid = holder->pid();
    holder->closeStandardInput();
    ASSERT_TRUE(test::waitUntil([&] { return destroyed.load(); }));
    EXPECT_TRUE(wasReaped(pid));
    // The I/O thread frees itself through this thread's queue.
    QCoreApplication::processEvents();
}

TEST(ProcessSupervisorLifetime, ReapingLeavesOtherChildrenOfOurProcessAlone)
{
    // A child that is not the supervisor's: its exit status must still be
    // there for its own parent code to collect.
    const QByteArray path = QFile::encodeName(testProgram("exit_with_code"));
    // posix_spawn wants pointers to non-const char and a null entry at the end of both arrays. The
    // environment is empty, and the argument 5 is the exit code looked for below.
    char* argv[] = { const_cast<char*>("exit_with_code"), const_cast<char*>("5"), nullptr };
    char* envp[] = { nullptr };
    pid_t other = -1;
    ASSERT_EQ(::posix_spawn(&other, path.constData(), nullptr, nullptr, argv, envp), 0);
    siginfo_t info {};
    // Wait until it has ended, without collecting its status.
    ASSERT_EQ(::waitid(P_PID, id_t(other), &info, WEXITED | WNOWAIT), 0);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(runToEnd(launchOf("exit_with_code", { QStringLiteral("0") })).exitCode, 0);

    int status = 0;
    // WNOHANG returns the pid at once while the status is still there. Had a supervisor's reaping
    // collected it, as a wait for any child would, the call would return -1.
    ASSERT_EQ(::waitpid(other, &status, WNOHANG), other);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
}
