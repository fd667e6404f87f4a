/*
 * Runs real child processes through QwenAsrService::runProcessCancellable and checks how each way
 * of ending reaches the caller: output, exit status, time-out, cancellation or displacement by a
 * later run. The fixture's run() starts a coroutine that stores its result and a completion count
 * in a ChildRun, then waits until the count rises. Runs in one test share the fixture's
 * ActiveQwenProcess, through which a later run ends an earlier one. Shell scripts in the temporary
 * folder note their pid, so a test can ask the system whether the child is really gone.
 */
#include "support/FakeExecutable.h"
#include "support/WaitUntil.h"

#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace velmora;
using velmora::test::FakeExecutable;

namespace {

using RunResult = Result<std::optional<QString>>;

// One run, and how often its caller was resumed.
struct ChildRun {
    // Empty until the run ends. Inside, an error means the run failed, an empty optional that it
    // was cancelled, and a string is the child's output.
    std::optional<RunResult> result;
    // Counted rather than flagged, so that a second resumption shows up as 2.
    int completions = 0;
};

// Keeps a reference to active and the run pointer across the await, so both must live until the
// run has ended.
QCoro::Task<> runCounting(ActiveQwenProcess& active, QString binary, QStringList arguments, double timeout,
    CancellationToken cancel, ChildRun* run)
{
    auto running = QwenAsrService::runProcessCancellable(
        std::move(binary), std::move(arguments), timeout, active, cancel, Clock::system());
    RunResult result = co_await std::move(running);
    // Stored before the count goes up, because waiters watch the count and then read the result.
    run->result = std::move(result);
    ++run->completions;
}

QString program(const char* name)
{
    return QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/") + QLatin1String(name);
}

// Goes by the error's type, not its code or text, so a non-zero exit or a failed start gives
// false.
bool isTimedOut(const RunResult& result)
{
    return !result && result.error().as<QwenAsrProcessRunError>() != nullptr;
}

// Signal 0 delivers nothing and only asks whether the pid exists. A child that has exited but was
// not reaped still exists, so true means it was reaped as well.
bool processGone(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) != 0;
}

class QwenProcessRunTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Where this test's runs take turns.
    ActiveQwenProcess active;

    // Blocks until the run ends. If the wait gives up, the expectation fails and a cancelled error
    // stands in for the missing result, so callers always have something to look at.
    RunResult run(
        QString binary, QStringList arguments = {}, double timeout = 0, CancellationToken cancel = {})
    {
        ChildRun r;
        QCoro::Task<> task = runCounting(active, std::move(binary), std::move(arguments), timeout, cancel, &r);
        EXPECT_TRUE(test::waitUntil([&] { return r.completions > 0; }));
        return r.result.value_or(std::unexpected(Error::cancelled()));
    }

    // A child that notes its pid in `name`.pid and sleeps; exec keeps the pid.
    QString sleeper(const QString& name)
    {
        // Without exec, sleep would be a separate process under the shell, and a signal to the
        // noted pid would miss it.
        return FakeExecutable::write(
            dir.path(), name, QStringLiteral("echo $$ > '%1.pid'\nexec sleep 30").arg(dir.filePath(name)));
    }
    // Empty while the file is missing or still blank: the shell creates it before echo fills it,
    // and blank text fails the number conversion. Pollers can therefore simply keep asking.
    std::optional<qint64> pidOf(const QString& name)
    {
        QFile file(dir.filePath(name + QStringLiteral(".pid")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        bool ok = false;
        const qint64 pid = file.readAll().trimmed().toLongLong(&ok);
        return ok ? std::optional(pid) : std::nullopt;
    }
};

} // namespace

TEST_F(QwenProcessRunTest, ExitStatusDecidesBetweenOutputAndAnErrorWithTheStderrTail)
{
    EXPECT_EQ(run(program("exit_with_code"), { QStringLiteral("0"), QStringLiteral("héllo") }),
        RunResult(std::optional(QStringLiteral("héllo\n"))));

    // 2000 characters go to stderr, but only the last 500 may appear in the message, so a single
    // "a" there would mean a wrong cut.
    const QString tail = QString(1500, QLatin1Char('a')) + QString(500, QLatin1Char('b'));
    const QString failing = FakeExecutable::write(
        dir.path(), QStringLiteral("fails"), QStringLiteral("printf out; printf '%1' >&2; exit 2").arg(tail));
    const RunResult failed = run(failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().domain(), QStringLiteral("QwenAsrService"));
    EXPECT_EQ(failed.error().code(), 2);
    EXPECT_EQ(failed.error().message(AppLanguage::en),
        QStringLiteral("qwen-asr exit 2: ") + QString(500, QLatin1Char('b')));
    EXPECT_FALSE(isTimedOut(failed));

    const RunResult notStarted = run(dir.filePath(QStringLiteral("absent")));
    ASSERT_FALSE(notStarted);
    EXPECT_FALSE(isTimedOut(notStarted));
}

TEST_F(QwenProcessRunTest, ChildGetsOnlyTheAllowedVariablesWithBothProxySpellings)
{
    const QList<QByteArray> names { "http_proxy", "https_proxy", "no_proxy", "HTTPS_PROXY",
        "VELMORA_SECRET_TEST" };
    for (const QByteArray& name : names)
        qputenv(name.constData(), "value-" + name);
    const RunResult printed = run(program("print_env"));
    // Cleared before the first ASSERT, which would return early and leave the values set for later
    // tests.
    for (const QByteArray& name : names)
        qunsetenv(name.constData());
    ASSERT_TRUE(printed && *printed);
    const QStringList lines = (*printed)->split(QLatin1Char('\n'));
    // arg fills both places, as in http_proxy=value-http_proxy, and whole lines are compared.
    for (const char* kept : { "http_proxy", "https_proxy", "no_proxy", "HTTPS_PROXY" })
        EXPECT_TRUE(lines.contains(QStringLiteral("%1=value-%1").arg(QLatin1String(kept)))) << kept;
    EXPECT_FALSE((*printed)->contains(QStringLiteral("VELMORA_SECRET_TEST")));
}

TEST_F(QwenProcessRunTest, TimeOutIsToldApartAndAStubbornChildIsKilled)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const RunResult timedOut = run(program("ignore_sigterm"), {}, 0.2);
    EXPECT_TRUE(isTimedOut(timedOut));
    EXPECT_EQ(
        timedOut.error().message(AppLanguage::en), QStringLiteral("qwen-asr exceeded its hard timeout"));
    // Asked to stop at 0.2 s, killed 1.5 s later: the result waits for the real exit.
    EXPECT_GE(elapsed.elapsed(), 1500);

    // No time-out at all for 0 or less.
    EXPECT_TRUE(run(program("exit_with_code"), { QStringLiteral("0") }, -1));
}

TEST_F(QwenProcessRunTest, CancellingStopsTheChildAndGivesNothing)
{
    const QString child = sleeper(QStringLiteral("sleeper"));
    CancellationToken cancel;
    ChildRun r;
    QCoro::Task<> task = runCounting(active, child, {}, 60, cancel, &r);
    // Without this wait the token could be cancelled before the child exists, which is the
    // separate case at the end of this test.
    ASSERT_TRUE(test::waitUntil([&] { return pidOf(QStringLiteral("sleeper")).has_value(); }));
    cancel.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return r.completions > 0; }));
    // Cancellation counts as success with no value, not as an error.
    EXPECT_EQ(r.result, RunResult(std::optional<QString>()));
    EXPECT_TRUE(processGone(*pidOf(QStringLiteral("sleeper"))));

    // One that ignores the request is killed.
    ChildRun stubborn;
    CancellationToken cancelStubborn;
    // SIGTERM is ignored before the pid is noted, and stays so across exec.
    const QString ignoring = FakeExecutable::write(dir.path(), QStringLiteral("stubborn"),
        QStringLiteral("trap '' TERM\necho $$ > '%1.pid'\nexec '%2'")
            .arg(dir.filePath(QStringLiteral("stubborn")), program("ignore_sigterm")));
    QCoro::Task<> second = runCounting(active, ignoring, {}, 60, cancelStubborn, &stubborn);
    ASSERT_TRUE(test::waitUntil([&] { return pidOf(QStringLiteral("stubborn")).has_value(); }));
    cancelStubborn.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return stubborn.completions > 0; }));
    EXPECT_EQ(stubborn.result, RunResult(std::optional<QString>()));

    // Cancelled before it starts: nothing runs.
    CancellationToken already;
    already.cancel();
    EXPECT_EQ(run(program("exit_with_code"), { QStringLiteral("0"), QStringLiteral("x") }, 0, already),
        RunResult(std::optional<QString>()));
}

TEST_F(QwenProcessRunTest, ASecondRunEndsTheFirst)
{
    ChildRun first;
    QCoro::Task<> firstTask = runCounting(active, sleeper(QStringLiteral("first")), {}, 60, {}, &first);
    // The first child must be up, or the second run would have nothing to end.
    ASSERT_TRUE(test::waitUntil([&] { return pidOf(QStringLiteral("first")).has_value(); }));

    const RunResult second
        = run(program("exit_with_code"), { QStringLiteral("0"), QStringLiteral("second") });
    EXPECT_EQ(second, RunResult(std::optional(QStringLiteral("second\n"))));
    ASSERT_TRUE(test::waitUntil([&] { return first.completions > 0; }));
    ASSERT_FALSE(*first.result) << "the first ends with its own exit status";
    EXPECT_FALSE(isTimedOut(*first.result));
    // The first run's own token was never cancelled, so it reports an error, and for a child ended
    // by a signal the code is the signal's number.
    EXPECT_EQ(first.result->error().code(), SIGTERM);
}

TEST_F(QwenProcessRunTest, CancelRacingTheTimeOutResumesTheCallerOnce)
{
    // The cancel comes after 30, 40, 50 or 60 ms against a time-out of 50 ms, so it falls before,
    // on and after it, three times each.
    for (int i = 0; i < 12; ++i) {
        CancellationToken cancel;
        ChildRun r;
        QCoro::Task<> task = runCounting(active, sleeper(QStringLiteral("race")), {}, 0.05, cancel, &r);
        QTimer::singleShot(30 + (i % 4) * 10, [cancel] { cancel.cancel(); });
        ASSERT_TRUE(test::waitUntil([&] { return r.completions > 0; })) << i;
        // Keeps waiting after the first completion, so that a late second one would be counted
        // before the check.
        test::expectNothingWithin(100);
        EXPECT_EQ(r.completions, 1) << i;
        EXPECT_TRUE(*r.result == RunResult(std::optional<QString>()) || isTimedOut(*r.result)) << i;
        // The child may be stopped before it has noted its pid, in which case there is nothing to
        // look up.
        if (const auto pid = pidOf(QStringLiteral("race"))) {
            EXPECT_TRUE(processGone(*pid)) << i;
        }
        // Otherwise the next pass could read this pass's pid.
        QFile::remove(dir.filePath(QStringLiteral("race.pid")));
    }
}
