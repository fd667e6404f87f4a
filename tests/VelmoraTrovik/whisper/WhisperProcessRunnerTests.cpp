/*
 * Runs the process runner against shell scripts that stand in for whisper-cli, and checks what
 * comes back: the output, the error and its classification, or a cancellation. The scripts leave
 * traces in a temporary folder (marker files, a pid, echoed variables), so a test can tell how far
 * a child got and what environment it saw. Tests that stop a run start it on a thread of their
 * own, wait for its marker, then act and join before they judge the result. The last two tests
 * start no child: they check the choice of thread count and the reading of Metal failures from
 * stderr text.
 */
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"
#include "support/FakeClock.h"
#include "support/FakeExecutable.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using Runner = WhisperProcessRunner;
using test::FakeExecutable;
using namespace std::chrono_literals;

const WhisperProcessExecutionError* executionError(const Result<QString>& result)
{
    // Null stands both for a run that succeeded and for one that failed with some other kind of
    // error, such as a cancellation. Tests therefore assert on the pointer before they read
    // through it, and keep the Result in a named variable meanwhile.
    return result ? nullptr : result.error().as<WhisperProcessExecutionError>();
}

// Googletest builds a new fixture for every test, so markers and scripts from one test can't be
// seen by the next.
class WhisperProcessRunnerTest : public ::testing::Test {
protected:
    QString script(const QString& body)
    {
        // The name is the same at every call, so a second script in one test takes the place of
        // the first. Write it only after the runs of the earlier one have ended.
        return FakeExecutable::write(dir.path(), QStringLiteral("whisper-cli"), body);
    }
    QString marker() const { return dir.path() + QStringLiteral("/started"); }
    QTemporaryDir dir;
};

TEST_F(WhisperProcessRunnerTest, ReturnsStandardOutputAndReadsLargeOutputWithoutStalling)
{
    // Standard error gets its 3,000,000 bytes before standard output gets any. That is far more
    // than a pipe holds, so a runner that read only standard output would leave the child blocked
    // in its first write.
    const QString cli = script(QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' e >&2\n"
                                              "head -c 3000000 /dev/zero | tr '\\0' o\necho \"$1\"\n"));
    // The first limit is the idle one, left unset here; the second bounds the whole run.
    const Result<QString> result
        = Runner::runProcess(cli, { QStringLiteral("-end") }, nullptr, std::nullopt, Runner::Limits { {}, 10s }, Clock::system());
    ASSERT_TRUE(result.has_value());
    // The 5 are the echoed argument "-end" and its newline.
    EXPECT_EQ(result->size(), 3000000 + 5);
    EXPECT_TRUE(result->endsWith(QStringLiteral("o-end\n")));
}

TEST_F(WhisperProcessRunnerTest, FailedExitCarriesStderrTailAndMetalClassification)
{
    // The script writes 1000 + 19 + 36 = 1055 characters to stderr. A tail of 400 keeps both
    // closing lines, 55 characters, and the last 345 of the x's.
    const QString cli = script(QStringLiteral(
        "head -c 1000 /dev/zero | tr '\\0' x >&2\n"
        "echo 'using MTL0 backend' >&2\necho 'ggml_metal_init: failed to allocate' >&2\nexit 3\n"));
    WhisperProcessControl control;
    const Result<QString> onMetal
        = Runner::runProcess(cli, {}, &control, WhisperExecutionBackend::metal, Runner::Limits { {}, 10s }, Clock::system());
    const WhisperProcessExecutionError* error = executionError(onMetal);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->terminationStatus, 3);
    EXPECT_EQ(error->stderrTail.size(), 400);
    EXPECT_TRUE(error->stderrTail.endsWith(QStringLiteral("failed to allocate\n")));
    EXPECT_EQ(error->classifiedFailure, WhisperExecutionFailureKind::metalInitializationOrCompute);
    EXPECT_EQ(control.observedMetal(), true);
    EXPECT_TRUE(onMetal.error().message(AppLanguage::en).startsWith(QStringLiteral("whisper-cli exit 3: ")));

    // The same script with the same stderr, but run for the CPU: text that names Metal is not
    // enough to classify the failure as Metal's.
    const Result<QString> onCpu = Runner::runProcess(cli, {}, nullptr, WhisperExecutionBackend::cpu, Runner::Limits { {}, 10s }, Clock::system());
    ASSERT_NE(executionError(onCpu), nullptr);
    EXPECT_EQ(executionError(onCpu)->classifiedFailure, WhisperExecutionFailureKind::other);
}

TEST_F(WhisperProcessRunnerTest, CancelledControlStartsNothing)
{
    const QString cli = script(QStringLiteral("touch '%1'\n").arg(marker()));
    WhisperProcessControl control;
    // Cancelled before the run begins, so the control has to remember it. The missing marker then
    // proves that the script's only command never ran.
    control.cancel();
    const Result<QString> result = Runner::runProcess(cli, {}, &control, std::nullopt, Runner::Limits { {}, 10s }, Clock::system());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(WhisperProcessRunnerTest, CancelDuringRunStopsChildAndReportsCancellation)
{
    // The first touch tells the test that the child is running, the second would show that it
    // outlived its sleep. Exit 4 would surface as an execution error, which keeps a child that
    // ended by itself distinct from a cancelled one.
    const QString cli
        = script(QStringLiteral("touch '%1'\nsleep 20\ntouch '%1.end'\nexit 4\n").arg(marker()));
    WhisperProcessControl control;
    Result<QString> result = QString();
    std::thread run([&] { result = Runner::runProcess(cli, {}, &control, std::nullopt, Runner::Limits { {}, 60s }, Clock::system()); });
    // EXPECT rather than ASSERT: returning here would destroy a thread that is still joinable,
    // which terminates the whole test program.
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(marker()); }));
    control.cancel();
    // The result is written by the other thread, so it is read only after the join.
    run.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_EQ(executionError(result), nullptr);
    EXPECT_FALSE(QFile::exists(marker() + QStringLiteral(".end"))) << "the child was stopped, not waited for";
}

TEST_F(WhisperProcessRunnerTest, StoppingTheRunningProcessesEndsEveryRunAsCancelled)
{
    // Both runs share one script; the argument gives each its own marker.
    const QString cli = script(QStringLiteral("touch \"$1\"\nsleep 20\ntouch \"$1.end\"\nexit 4\n"));
    const QString first = dir.path() + QStringLiteral("/first");
    const QString second = dir.path() + QStringLiteral("/second");
    WhisperProcessControl control;
    Result<QString> withControl = QString();
    Result<QString> withoutControl = QString();
    // One run has a control and the other has none, so the stop has to reach children that no
    // control refers to.
    std::thread a([&] { withControl = Runner::runProcess(cli, { first }, &control, std::nullopt, Runner::Limits { {}, 60s }, Clock::system()); });
    std::thread b([&] { withoutControl = Runner::runProcess(cli, { second }, nullptr, std::nullopt, Runner::Limits { {}, 60s }, Clock::system()); });
    // Both children must be up before the stop, since it does not affect runs that start later.
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(first) && QFile::exists(second); }));
    Runner::stopRunningProcesses();
    a.join();
    b.join();
    for (const QString& started : { first, second })
        EXPECT_FALSE(QFile::exists(started + QStringLiteral(".end")))
            << "every child was stopped, not waited for";
    ASSERT_FALSE(withControl.has_value());
    EXPECT_TRUE(withControl.error().isCancelled());
    EXPECT_FALSE(withoutControl.has_value()) << "the child was stopped, not left to finish";

    // Later runs are not affected.
    const Result<QString> later
        = Runner::runProcess(script(QStringLiteral("echo done\n")), {}, nullptr, std::nullopt, Runner::Limits { {}, 10s }, Clock::system());
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->trimmed(), QStringLiteral("done"));
}

TEST_F(WhisperProcessRunnerTest, TimeOutKillsChildThatIgnoresTerminate)
{
    // The child never ends by itself, so getting an answer at all means it was killed.
    const QString pidFile = dir.path() + QStringLiteral("/pid");
    // The empty trap makes the shell ignore SIGTERM, so only a signal that can't be ignored ends
    // it. $$ is the shell's own pid, written before the loop so that the test can look for the
    // process afterwards.
    const QString cli
        = script(QStringLiteral("trap '' TERM\necho $$ > '%1'\nwhile :; do sleep 0.05; done\n").arg(pidFile));
    const Result<QString> result = Runner::runProcess(cli, {}, nullptr, std::nullopt, Runner::Limits { {}, 200ms }, Clock::system());
    const WhisperProcessExecutionError* error = executionError(result);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->timedOut);
    // The script prints nothing to stderr, so this text comes from the runner itself.
    EXPECT_EQ(error->stderrTail, QStringLiteral("whisper-cli exceeded its overall limit"));
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly)) << "the child started";
    const pid_t child = pid_t(pid.readAll().trimmed().toLongLong());
    // Text that is no number parses as 0, and kill(0, 0) would address the test's own process
    // group and succeed.
    ASSERT_GT(child, 0);
    // Signal 0 sends nothing and only asks whether the pid exists. A killed child that nobody
    // waited for would still be found, so ESRCH shows that it was reaped too.
    EXPECT_TRUE(::kill(child, 0) == -1 && errno == ESRCH) << "the child is gone and reaped";
}

// whisper-cli prints a progress line with "-pp" each time its decode moves
// on by some per cent, on standard error; a stand-in that does the same.
QString progressLines(const QString& percents, const QString& pause)
{
    // The spaces around $* let " -pp " match only as a separate argument; without it the script
    // exits with 9. Two arguments fill %1 and %2, so the %3 of "%3d" is left for the shell's
    // printf, where 5 becomes "progress =   5%". A third argument to arg() would replace it.
    return QStringLiteral("case \" $* \" in *\" -pp \"*) ;; *) exit 9 ;; esac\n"
                          "for p in %1; do sleep %2; "
                          "printf 'whisper_print_progress_callback: progress = %3d%%\\n' $p >&2; done\n")
        .arg(percents, pause);
}

// A long slice is waited for while it shows progress, however long it takes,
// and ended once it stops: by the idle limit after its last progress line,
// whatever else it prints.
TEST_F(WhisperProcessRunnerTest, ARunIsWaitedForWhileItPrintsProgressAndEndedWhenItStalls)
{
    constexpr auto kIdle = 1s;
    const QString everyStep = QStringLiteral("$(seq 5 5 100)");
    struct Case {
        const char* name;
        QString body;
        bool finishes;
    };
    // The second case shows progress for about 0.3 s and then falls silent, so it should end at
    // roughly 1.3 s. The third prints every 0.2 s, well inside the idle limit, and still has to
    // end because its lines carry no progress.
    const Case cases[] = {
        // Twenty lines 150 ms apart: three times the idle limit in all.
        { "progress until it ends", progressLines(everyStep, QStringLiteral("0.15")) + QStringLiteral("echo text\n"),
            true },
        { "progress that stops", progressLines(QStringLiteral("5 10 15"), QStringLiteral("0.1"))
                + QStringLiteral("while :; do sleep 0.05; done\n"),
            false },
        { "output that is no progress",
            QStringLiteral("while :; do echo 'whisper_full_with_state: decoding' >&2; sleep 0.2; done\n"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With an hour for the whole run, only the idle limit can be what ends a case here.
        const Result<QString> result = Runner::runProcess(script(c.body), { QStringLiteral("-pp") }, nullptr,
            std::nullopt, Runner::Limits { kIdle, 1h }, Clock::system());
        if (c.finishes) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->trimmed(), QStringLiteral("text"));
            continue;
        }
        const WhisperProcessExecutionError* error = executionError(result);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->timedOut);
    }
}

// However it moves, a run ends by its overall limit, on the run's clock.
TEST_F(WhisperProcessRunnerTest, ARunThatPrintsProgressForEverEndsByItsOverallLimit)
{
    test::FakeClock clock;
    const QString cli = script(QStringLiteral("touch '%1'\n").arg(marker())
        + progressLines(QStringLiteral("$(while :; do echo 5; done)"), QStringLiteral("0.1")));
    // Empty until runProcess returns, which tells a run still going from one that has ended with
    // an error.
    std::optional<Result<QString>> result;
    std::thread run([&] {
        // The idle limit of an hour is longer than the overall ten minutes, so the overall limit
        // falls due first.
        result = Runner::runProcess(cli, { QStringLiteral("-pp") }, nullptr, std::nullopt,
            Runner::Limits { 1h, 10min }, clock);
    });
    // The child runs before the runner takes its overall limit from the
    // clock: the clock moves only once that limit is the one call it holds.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(marker()) && clock.pendingCalls() == 1; }));
    // Stops one second short of the limit; the later advance of 1 s lands exactly on ten minutes.
    clock.advance(10min - 1s);
    test::expectNothingWithin(300);
    EXPECT_FALSE(result.has_value());
    clock.advance(1s);
    run.join();
    ASSERT_TRUE(result.has_value());
    const WhisperProcessExecutionError* error = executionError(*result);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->timedOut);
}

TEST_F(WhisperProcessRunnerTest, ManagedRuntimeChildGetsItsLibrariesAndBackendFolder)
{
    const QString root = dir.path() + QStringLiteral("/rt");
    QDir().mkpath(root + QStringLiteral("/bin"));
    // ${GGML_BACKEND_PATH-unset} prints "unset" only when the variable is absent; an empty value
    // would print as empty.
    const QString body
        = QStringLiteral("echo \"LIB=$LD_LIBRARY_PATH\"\necho \"GGML=${GGML_BACKEND_PATH-unset}\"\npwd\n");
    const QString cli
        = FakeExecutable::write(root + QStringLiteral("/bin"), QStringLiteral("whisper-cli"), body);
    for (const QString& path :
        WhisperRuntimeManager::libraryRelativePaths() + WhisperRuntimeManager::backendRelativePaths()) {
        // QFile creates no folders, so the parent has to exist before the open.
        QDir().mkpath(QFileInfo(root + QLatin1Char('/') + path).path());
        QFile file(root + QLatin1Char('/') + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("so");
    }
    // Set in the test's own environment, which children inherit: the managed run must lose it and
    // the plain one must keep it.
    qputenv("GGML_BACKEND_PATH", "/elsewhere");
    const Result<QString> managed = Runner::runProcess(cli, {}, nullptr, std::nullopt, Runner::Limits { {}, 10s }, Clock::system());
    const QString system = script(body);
    const Result<QString> plain = Runner::runProcess(system, {}, nullptr, std::nullopt, Runner::Limits { {}, 10s }, Clock::system());
    // Removed before the first ASSERT on the results, so that a failure can't leave it set for
    // later tests.
    qunsetenv("GGML_BACKEND_PATH");

    ASSERT_TRUE(managed.has_value());
    // The newline right after "/lib" pins the whole value: a further entry in the path would fail
    // the match.
    EXPECT_TRUE(managed->contains(QStringLiteral("LIB=") + root + QStringLiteral("/lib\n")));
    EXPECT_TRUE(managed->contains(QStringLiteral("GGML=unset\n")));
    EXPECT_TRUE(managed->endsWith(
        QFileInfo(root + QStringLiteral("/libexec")).canonicalFilePath() + QLatin1Char('\n')));
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->contains(QStringLiteral("GGML=/elsewhere\n")));
}

// The decoder spins only briefly at its threads' meetings, unless the person
// chose the waits of whisper.cpp's OpenMP themselves.
TEST_F(WhisperProcessRunnerTest, TheDecoderWaitsBrieflyUnlessThePersonChoseItsWaits)
{
    const QString cli = script(QStringLiteral(
        "echo \"SPIN=${GOMP_SPINCOUNT-unset}\"\necho \"POLICY=${OMP_WAIT_POLICY-unset}\"\n"));
    struct Case {
        const char* name;
        const char* variable;
        const char* value;
        QString spin;
        QString policy;
    };
    const QString ours = QString::number(Runner::kDecoderSpinCount);
    // The first case changes nothing, so it expects that neither variable is set where the tests
    // run. In the second no spin count may be added, because libgomp lets GOMP_SPINCOUNT override
    // the wait policy.
    const std::vector<Case> cases {
        { "nothing chosen", nullptr, nullptr, ours, QStringLiteral("unset") },
        { "a wait policy chosen", "OMP_WAIT_POLICY", "ACTIVE", QStringLiteral("unset"), QStringLiteral("ACTIVE") },
        { "a spin count chosen", "GOMP_SPINCOUNT", "5", QStringLiteral("5"), QStringLiteral("unset") },
    };
    for (const Case& c : cases) {
        if (c.variable)
            qputenv(c.variable, c.value);
        const Result<QString> run
            = Runner::runProcess(cli, {}, nullptr, std::nullopt, Runner::Limits { {}, 10s }, Clock::system());
        if (c.variable)
            qunsetenv(c.variable);
        ASSERT_TRUE(run.has_value()) << c.name;
        EXPECT_EQ(*run, QStringLiteral("SPIN=%1\nPOLICY=%2\n").arg(c.spin, c.policy)) << c.name;
    }
}

// Four threads at most, and never more than the processors this process may
// run on: a container's or a taskset's share, not the machine's.
TEST(WhisperDecoderThreadsTest, AreWhisperCppsBoundOverTheProcessorsThisProcessMayUse)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
    const int allowed = CPU_COUNT(&all);
    EXPECT_EQ(Runner::decoderThreads(), std::min(allowed, WhisperServerWire::kMostThreads));

    // Processor 0 may lie outside the allowed set, and pinning to a processor that isn't allowed
    // fails. The loop ends because a thread's mask holds at least one.
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    int alone = 0;
    // The share is the calling thread's; a thread of its own keeps the test's.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        // If the pinning fails, alone stays 0 and the expectation below fails, so the check can't
        // pass unnoticed.
        if (::sched_setaffinity(0, sizeof(one), &one) == 0)
            alone = Runner::decoderThreads();
    }).join();
    EXPECT_EQ(alone, 1);
}

TEST(WhisperMetalFailureTest, NeedsMetalRunAndMarkerWithFailureOnOneLine)
{
    struct Case {
        const char* stderrText;
        bool metalRun;
        bool failure;
    };
    // The cases cover, in order: a failure word in capitals, "not found" as a failure, a CPU run,
    // marker and error on separate lines, the same split by the Unicode line separator, and an
    // error with no Metal marker.
    const Case cases[] = {
        { "ggml_metal_init: FAILED to load library", true, true },
        { "MTLDevice not found", true, true },
        { "ggml_metal_init: failed", false, false },
        { "ggml_metal_init: ok\nerror: model missing", true, false },
        { "metal device\u2028error", true, false },
        { "loaded CPU backend\nwhisper: error", true, false },
    };
    for (const Case& c : cases) {
        const auto backend = c.metalRun ? WhisperExecutionBackend::metal : WhisperExecutionBackend::cpu;
        EXPECT_EQ(
            Runner::stderrIndicatesExplicitMetalFailure(QString::fromUtf8(c.stderrText), backend), c.failure)
            << c.stderrText;
    }
}

} // namespace
} // namespace velmora
