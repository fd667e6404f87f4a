/*
 * Starts real child processes from small shell scripts to check how an exit code, standard error,
 * the environment and a cancel turn into a result. run() blocks until the process task is done,
 * and commandFailureOf() takes the exit code and reason out of a failed one. The text classifier
 * is tested alone first, then through the output of running children. The last test puts two such
 * scripts together as a runtime folder and validates it.
 */
#include "support/FakeExecutable.h"
#include "support/WaitUntil.h"

#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::FakeExecutable;

namespace {

using Runtime = QwenManagedRuntime;
using Reason = CommandFailureReason;

// PATH is given because the scripts call head, tr, touch and sleep, and the child gets nothing
// from the test's own environment.
QMap<QString, QString> basicEnvironment()
{
    return { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") } };
}

Result<void> run(
    const QString& program, const QMap<QString, QString>& environment, CancellationToken token = {})
{
    // waitFor runs an event loop until the task ends. The references stay valid for that time, and
    // a timer in the test can still fire and cancel the token.
    return QCoro::waitFor(Runtime::runProcess(program, {}, environment, Clock::system(), std::move(token)));
}

// Success and an error of another type both give nullopt, so a test that expects such an error has
// to check for failure separately. The failure is returned as a copy, because the pointer leads
// into the result's error.
std::optional<CommandFailure> commandFailureOf(const Result<void>& result)
{
    if (result)
        return std::nullopt;
    if (const CommandFailure* failure = result.error().as<CommandFailure>())
        return *failure;
    return std::nullopt;
}

} // namespace

TEST(QwenManagedRuntimeProcess, ClassifiesTheStandardErrorTail)
{
    // Several rows hold two messages to fix the ranking: disk full wins over network, and
    // permission wins over network, whichever comes first in the text. "timed out; then no space
    // left on device" is therefore diskFull. Matching ignores case, and empty text is unknown.
    const std::vector<std::pair<QString, Reason>> cases {
        { QStringLiteral("error: No Space Left On Device (os error 28)"), Reason::diskFull },
        { QStringLiteral("Disk quota exceeded"), Reason::diskFull },
        { QStringLiteral("Permission denied; later: timed out"), Reason::permission },
        { QStringLiteral("Read-only file system"), Reason::permission },
        { QStringLiteral("timed out; then no space left on device"), Reason::diskFull },
        { QStringLiteral("HTTP STATUS server error"), Reason::networkOrSource },
        { QStringLiteral("Failed to fetch: https://example.invalid"), Reason::networkOrSource },
        { QStringLiteral("request returned 404"), Reason::networkOrSource },
        { QStringLiteral("ssl handshake failed"), Reason::networkOrSource },
        { QStringLiteral("because foo was not found in the package registry"), Reason::networkOrSource },
        { QStringLiteral("something odd"), Reason::unknown },
        { QString(), Reason::unknown },
    };
    for (const auto& [text, reason] : cases)
        EXPECT_EQ(CommandFailure::classify(text), reason) << text.toStdString();
    EXPECT_EQ(rawValue(Reason::networkOrSource), QStringLiteral("networkOrSource"));
    EXPECT_EQ(commandFailureReasonFromRawValue(QStringLiteral("diskFull")), Reason::diskFull);
    // Unlike the messages, raw values are matched with their case.
    EXPECT_FALSE(commandFailureReasonFromRawValue(QStringLiteral("DiskFull")));
}

TEST(QwenManagedRuntimeProcess, FailureIsClassifiedFromTheLastBytesOfStandardError)
{
    QTemporaryDir temp;
    // A megabyte of noise, then the message: still found at the end.
    const QString noisy = FakeExecutable::write(temp.path(), QStringLiteral("noisy"),
        QStringLiteral("head -c 1048576 /dev/zero | tr '\\0' x >&2\necho 'Permission denied' >&2\n"
                       "echo 'timed out' >&2\nexit 2\n"));
    EXPECT_EQ(commandFailureOf(run(noisy, basicEnvironment())), (CommandFailure { 2, Reason::permission }));

    // The disk-full message scrolled out of the kept tail.
    const QString scrolled = FakeExecutable::write(temp.path(), QStringLiteral("scrolled"),
        QStringLiteral(
            "echo 'No space left on device' >&2\nhead -c 70000 /dev/zero | tr '\\0' x >&2\nexit 3\n"));
    EXPECT_EQ(commandFailureOf(run(scrolled, basicEnvironment())), (CommandFailure { 3, Reason::unknown }));

    // Two megabytes are far more than a pipe holds, so the child can only finish if its standard
    // error is read while it runs. Exit code 0 makes it a success however much was written.
    const QString chatty = FakeExecutable::write(
        temp.path(), QStringLiteral("chatty"), QStringLiteral("head -c 2097152 /dev/zero >&2\nexit 0\n"));
    EXPECT_TRUE(run(chatty, basicEnvironment()));
}

TEST(QwenManagedRuntimeProcess, ChildSeesExactlyTheGivenEnvironment)
{
    QTemporaryDir temp;
    qputenv("VELMORA_TEST_OUTSIDE", "1");
    // Exit 7 means that the outside variable leaked in or that GIVEN did not arrive. The first
    // half has force only because the variable was set in the test's own process just before.
    const QString probe = FakeExecutable::write(temp.path(), QStringLiteral("probe"),
        QStringLiteral("[ -z \"$VELMORA_TEST_OUTSIDE\" ] && [ \"$GIVEN\" = yes ] || exit 7\n"));
    QMap<QString, QString> environment = basicEnvironment();
    environment.insert(QStringLiteral("GIVEN"), QStringLiteral("yes"));
    EXPECT_TRUE(run(probe, environment));
    qunsetenv("VELMORA_TEST_OUTSIDE");

    const Result<void> missing = run(temp.path() + QStringLiteral("/nothing-here"), basicEnvironment());
    ASSERT_FALSE(missing);
    // A program that can't be started has no exit code, so its error must be neither a
    // CommandFailure nor a cancel.
    EXPECT_FALSE(commandFailureOf(missing));
    EXPECT_FALSE(missing.error().isCancelled());
}

TEST(QwenManagedRuntimeProcess, CancelEndsAChildThatIgnoresTerminateWithinTheGraceTime)
{
    QTemporaryDir temp;
    const QString started = temp.path() + QStringLiteral("/started");
    // The trap is set before the file is touched. Once the file is seen, TERM no longer ends the
    // script, and its endless loop means that only a forced kill can.
    const QString stubborn = FakeExecutable::write(temp.path(), QStringLiteral("stubborn"),
        QStringLiteral("trap '' TERM\ntouch '%1'\nwhile :; do sleep 0.1; done\n").arg(started));
    CancellationToken token;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFile::exists(started))
            token.cancel();
    });
    poll.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    const Result<void> result = run(stubborn, basicEnvironment(), token);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(QwenRuntimeError::cancelled()));
    // Grace 1.5 s, plus room for a loaded machine; never the child's own end.
    EXPECT_LT(elapsed.elapsed(), 15'000);

    // A token cancelled before the call must give the same kind of error; the script would
    // otherwise loop forever, as the timer cancels the other token.
    CancellationToken early;
    early.cancel();
    const Result<void> never = run(stubborn, basicEnvironment(), early);
    ASSERT_FALSE(never);
    EXPECT_TRUE(never.error().isCancelled());
}

TEST(QwenManagedRuntimeProcess, ValidationNeedsBothToolsAndPassesTheCheckScript)
{
    QTemporaryDir temp;
    const QString runtime = temp.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime + QStringLiteral("/bin"));
    const QString ran = temp.path() + QStringLiteral("/python-ran");
    // This python leaves a trace that it ran, insists on -c, and succeeds only if the script
    // passed to it holds the mlx-audio version check. A changed version in the check script needs
    // the same change here.
    FakeExecutable::write(runtime + QStringLiteral("/bin"), QStringLiteral("python"),
        QStringLiteral("touch '%1'\n[ \"$1\" = -c ] || exit 9\n"
                       "case \"$2\" in *'metadata.version(\"mlx-audio\") == \"0.4.6\"'*) exit 0;; esac\n"
                       "echo 'AssertionError' >&2\nexit 1\n")
            .arg(ran));
    // hf is not there yet. The missing trace file shows that the tools are looked for before
    // python is started.
    const Result<void> noHf = QCoro::waitFor(Runtime::validateRuntime(runtime, basicEnvironment(), Clock::system(), {}));
    ASSERT_FALSE(noHf);
    EXPECT_TRUE(noHf.error().is(QwenRuntimeError::validationFailed()));
    EXPECT_FALSE(QFile::exists(ran));

    // hf has to be called with --help; another first argument would exit with 4 and fail the
    // validation.
    FakeExecutable::write(runtime + QStringLiteral("/bin"), QStringLiteral("hf"),
        QStringLiteral("[ \"$1\" = --help ] || exit 4\n"));
    EXPECT_TRUE(QCoro::waitFor(Runtime::validateRuntime(runtime, basicEnvironment(), Clock::system(), {})));
    EXPECT_TRUE(QFile::exists(ran));
    EXPECT_FALSE(Runtime::validationScript().endsWith(QLatin1Char('\n')));
    // Seven newlines with none at the end make a script of eight lines.
    EXPECT_EQ(Runtime::validationScript().count(QLatin1Char('\n')), 7);
}
