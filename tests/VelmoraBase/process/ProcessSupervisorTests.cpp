/*
 * Starts real child processes through ProcessSupervisor and checks start errors, environment,
 * output, input and completion. Where only the outcome matters, a test fills a ProcessLaunch and
 * passes it to runToEnd, which starts the child, waits and returns its ProcessResult; a test that
 * must act while the child lives uses startOrFail and waitOrFail itself. Callbacks without a
 * context run off the test's thread, so what they share with the test is atomic, under a mutex or
 * in a LineCollector. Callbacks with a context arrive through that thread's event queue, which the
 * test has to run. Anything a callback captures by reference is declared before the supervisor, so
 * that it outlives it.
 */
#include "ProcessTestHelpers.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "support/FakeExecutable.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;
using Kind = ProcessStartError::Kind;

namespace {

// Makes the comparison independent of the order in which the child prints its variables, so
// expected lists must be written in byte order. "B=2\nA=1\n" splits into "B=2", "A=1" and an empty
// piece after the last newline; the empty piece is dropped and the result is A=1, B=2.
std::vector<QByteArray> sortedLines(const QByteArray& output)
{
    std::vector<QByteArray> lines;
    for (const QByteArray& line : output.split('\n'))
        if (!line.isEmpty())
            lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

// Each case breaks one thing about a launch and states the kind and path the error must carry. The
// path is the program as it was given, or the working folder when that is what is missing.
TEST(ProcessSupervisorStart, FailuresAreTypedErrorsWithMessagesInEveryLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notExecutable = dir.filePath(QStringLiteral("plain.txt"));
    {
        // QFile creates the file without execute permission, which is the point of this case: the
        // content would be a valid script. The enclosing block closes the file, so the content is
        // written out before anything tries to run it.
        QFile file(notExecutable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho hi\n");
    }
    // Written by FakeExecutable first to get a file with execute permission; the content is
    // replaced below.
    const QString badInterpreter
        = FakeExecutable::write(dir.path(), QStringLiteral("orphan-script"), QString());
    {
        QFile file(badInterpreter);
        // Truncating replaces the content but keeps the permission bits, so the file stays
        // executable and only its interpreter is missing. The system reports that as "no such
        // file" although the script exists, hence programNotFound with the script's own path.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/nonexistent/interpreter\n");
    }

    struct Case {
        const char* name;
        ProcessLaunch launch;
        Kind kind;
        QString path;
    };
    ProcessLaunch missingPath;
    missingPath.program = dir.filePath(QStringLiteral("no-such-program"));
    ProcessLaunch bareNameNotOnPath;
    bareNameNotOnPath.program = QStringLiteral("print_env");
    // The search has to use the PATH given to the child. This folder holds no print_env, so
    // finding one would mean that another PATH had been searched.
    bareNameNotOnPath.environment[QStringLiteral("PATH")] = dir.path();
    // Left as constructed, with no program at all. The expected path is then empty too, and the
    // check that each message contains the path holds for any text in this case.
    ProcessLaunch empty;
    ProcessLaunch plainFile;
    plainFile.program = notExecutable;
    // A folder normally has its execute bits set, so a check of the permission bits alone would
    // let it through; it still has to be reported as not executable.
    ProcessLaunch folder;
    folder.program = dir.path();
    ProcessLaunch missingInterpreter;
    missingInterpreter.program = badInterpreter;
    // The program itself is a real one, so the working folder is the only thing that can fail.
    ProcessLaunch missingFolder = launchOf("print_env");
    missingFolder.workingDirectory = dir.filePath(QStringLiteral("gone"));

    const Case cases[] = {
        { "missing path", missingPath, Kind::programNotFound, missingPath.program },
        { "bare name not on the child's PATH", bareNameNotOnPath, Kind::programNotFound,
            QStringLiteral("print_env") },
        { "empty program", empty, Kind::programNotFound, QString() },
        { "file without execute permission", plainFile, Kind::programNotExecutable, notExecutable },
        { "folder", folder, Kind::programNotExecutable, dir.path() },
        { "script whose interpreter is missing", missingInterpreter, Kind::programNotFound, badInterpreter },
        { "missing working folder", missingFolder, Kind::workingDirectoryMissing,
            missingFolder.workingDirectory },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = ProcessSupervisor::start(c.launch, {}, Clock::system());
        // Has to stop the test on failure, because the lines below read error(), which is only
        // valid when there is no value.
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().kind, c.kind);
        EXPECT_EQ(started.error().path, c.path);

        // Converts the typed error to the general Error, which must keep its domain, still compare
        // equal to the original through is(), and produce the messages by itself.
        const Error error = started.error();
        EXPECT_EQ(error.domain(), QStringLiteral("Velmora.Process"));
        EXPECT_TRUE(error.is(started.error()));
        const QString zhCN = error.message(AppLanguage::zhCN);
        const QString zhTW = error.message(AppLanguage::zhTW);
        const QString en = error.message(AppLanguage::en);
        EXPECT_NE(zhCN, zhTW);
        EXPECT_NE(zhCN, en);
        for (const QString& message : { zhCN, zhTW, en })
            EXPECT_TRUE(message.contains(c.path)) << message.toStdString();
    }
}

TEST(ProcessSupervisorStart, SystemFailureMessageCarriesTheSystemReason)
{
    // Built by hand, since really running out of file descriptors would disturb the test process.
    // EMFILE is the errno value whose system text is "Too many open files", and that text has to
    // show up in the message.
    const ProcessStartError error { Kind::systemFailure, QStringLiteral("whisper-server"), EMFILE };
    const QString en = errorMessage(error, AppLanguage::en);
    EXPECT_TRUE(en.contains(QStringLiteral("whisper-server")));
    EXPECT_TRUE(en.contains(QStringLiteral("Too many open files"))) << en.toStdString();
    EXPECT_NE(errorCode(error), errorCode(ProcessStartError { Kind::programNotFound, {}, 0 }));
}

TEST(ProcessSupervisorLaunch, ExplicitEnvironmentIsExactlyWhatTheChildSees)
{
    // Set in our own environment only; it must not reach the child.
    qputenv("VELMORA_PARENT_ONLY", "leaked");

    // `expected` is compared with sorted output, so its entries are in byte order: ALPHA,
    // MODEL_DIR, WITH_SPACE, unlike the order in `environment`.
    struct Case {
        const char* name;
        QMap<QString, QString> environment;
        std::vector<QByteArray> expected;
    };
    const Case cases[] = {
        { "nothing", {}, {} },
        { "values with spaces, '=' and non-ASCII",
            { { QStringLiteral("ALPHA"), QStringLiteral("1") },
                { QStringLiteral("WITH_SPACE"), QStringLiteral("a b=c") },
                { QStringLiteral("MODEL_DIR"), QStringLiteral("/tmp/语音 模型") } },
            { "ALPHA=1", "MODEL_DIR=/tmp/语音 模型", "WITH_SPACE=a b=c" } },
        { "empty value", { { QStringLiteral("EMPTY"), QString() } }, { "EMPTY=" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessLaunch launch = launchOf("print_env");
        // The empty case works without a PATH because launchOf names the program by its folder and
        // needs no search.
        launch.environment = c.environment;
        const ProcessResult result = runToEnd(launch);
        EXPECT_EQ(result.exitCode, 0);
        // The whole list is compared, so one extra variable fails the case just as a missing one
        // does.
        EXPECT_EQ(sortedLines(result.standardOutput), c.expected);
    }
    // Reached even when a case fails: the loop uses only EXPECT checks, and runToEnd records a
    // failure and returns a result instead of leaving the test. The variable therefore does not
    // stay set for later tests.
    qunsetenv("VELMORA_PARENT_ONLY");
}

TEST(ProcessSupervisorLaunch, CurrentEnvironmentPicksOnlyNamedVariablesThatAreSet)
{
    qputenv("VELMORA_PICK_ME", "yes");
    qputenv("VELMORA_NOT_ASKED", "no");
    // Removed first in case the test run inherited it. The three names cover set and asked for,
    // set but not asked for, and asked for but not set.
    qunsetenv("VELMORA_UNSET");
    const auto picked = ProcessLaunch::currentEnvironment(
        { QStringLiteral("VELMORA_PICK_ME"), QStringLiteral("VELMORA_UNSET") });
    // An unset name must be left out, not be present with an empty value. The extra parentheses
    // around the map are needed because the macro would otherwise split its argument at the commas
    // inside the braces.
    EXPECT_EQ(
        picked, (QMap<QString, QString> { { QStringLiteral("VELMORA_PICK_ME"), QStringLiteral("yes") } }));
    qunsetenv("VELMORA_PICK_ME");
    qunsetenv("VELMORA_NOT_ASKED");
}

TEST(ProcessSupervisorLaunch, ArgumentsAndWorkingFolderReachTheChildUnchanged)
{
    // Chosen to show that no shell or splitting comes between: the space stays inside one
    // argument, the empty argument survives as a blank line in the output, and $HOME, ';' and '*'
    // arrive as plain characters.
    const QStringList arguments { QStringLiteral("plain"), QStringLiteral("two words"), QString(),
        QStringLiteral("语音"), QStringLiteral("--flag=$HOME;*") };
    const ProcessResult args
        = runToEnd(launchOf("print_env", QStringList { QStringLiteral("--args") } + arguments));
    EXPECT_EQ(args.standardOutput, "plain\ntwo words\n\n语音\n--flag=$HOME;*\n");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ProcessLaunch inFolder = launchOf("print_env", { QStringLiteral("--cwd") });
    inFolder.workingDirectory = dir.path();
    const ProcessResult cwd = runToEnd(inFolder);
    // The child reports its folder with symbolic links resolved, while the temporary folder's path
    // may go through one, so the expected side is resolved as well.
    EXPECT_EQ(QString::fromUtf8(cwd.standardOutput.trimmed()), QFileInfo(dir.path()).canonicalFilePath());
}

TEST(ProcessSupervisorLaunch, BareProgramNameIsFoundOnTheChildsPath)
{
    ProcessLaunch launch;
    launch.program = QStringLiteral("print_env");
    launch.arguments = { QStringLiteral("--args"), QStringLiteral("found") };
    // The first entry does not exist, so the search has to go on to the second one instead of
    // giving up.
    launch.environment[QStringLiteral("PATH")] = QStringLiteral("/nonexistent:" VELMORA_TEST_PROGRAMS_DIR);
    const ProcessResult result = runToEnd(launch);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "found\n");
}

TEST(ProcessSupervisorLaunch, FakeExecutableRunsItsBodyAsAShellScript)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The body uses only echo and exit, which the shell has built in, so the launch below needs no
    // PATH. "$*" joins the arguments with spaces, giving "args:-m model.bin".
    const QString path = FakeExecutable::write(
        dir.path(), QStringLiteral("whisper-cli"), QStringLiteral("echo \"args:$*\"\necho oops >&2\nexit 4"));
    ASSERT_FALSE(path.isEmpty());
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
    // 0100755 & 07777 is 0755.
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    ProcessLaunch launch;
    launch.program = path;
    launch.arguments = { QStringLiteral("-m"), QStringLiteral("model.bin") };
    const ProcessResult result = runToEnd(launch);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.standardOutput, "args:-m model.bin\n");
    EXPECT_EQ(result.standardError, "oops\n");
}

TEST(ProcessSupervisorOutput, EarlyExitReportsItsCodeAndBothStreams)
{
    // 0 is the one code that counts as success, and 255 is the largest an exit status can hold.
    for (const int code : { 0, 3, 255 }) {
        SCOPED_TRACE(code);
        const ProcessResult result
            = runToEnd(launchOf("exit_with_code", { QString::number(code), QStringLiteral("bye") }));
        EXPECT_EQ(result.exitCode, code);
        EXPECT_FALSE(result.signal.has_value());
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(result.stopRequested);
        EXPECT_EQ(result.succeeded(), code == 0);
        EXPECT_EQ(result.standardOutput, "bye\n");
        EXPECT_EQ(result.standardError, "err:bye\n");
        EXPECT_GT(result.pid, 0);
        // Asks the system about the pid directly: waitpid finds no such child only if the
        // supervisor has already collected it.
        EXPECT_TRUE(wasReaped(result.pid));
    }
}

TEST(ProcessSupervisorOutput, FloodOnBothPipesIsReadCompletelyWithoutDeadlock)
{
    // Far beyond a pipe's buffer on both streams at once: reading one pipe
    // only, or one after the other, would leave the child blocked forever.
    constexpr qsizetype outSize = 8 * 1024 * 1024 + 17;
    // The odd remainders make both streams end in the middle of a 64-byte line of the pattern and
    // off any round buffer size, so a lost last partial read would show up in the sizes.
    constexpr qsizetype errSize = 6 * 1024 * 1024 + 5;
    const ProcessResult result
        = runToEnd(launchOf("flood_output", { QString::number(outSize), QString::number(errSize) }));
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_EQ(result.standardOutput.size(), outSize);
    ASSERT_EQ(result.standardError.size(), errSize);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of both values; the
    // sizes were checked separately to give a readable failure.
    EXPECT_TRUE(result.standardOutput == floodPattern(outSize));
    EXPECT_TRUE(result.standardError == floodPattern(errSize));
    EXPECT_FALSE(result.standardOutputTruncated);
    EXPECT_FALSE(result.standardErrorTruncated);
}

TEST(ProcessSupervisorOutput, OutputLimitKeepsTheFirstBytesWhileCallbacksSeeEverything)
{
    constexpr qsizetype outSize = 3 * 1024 * 1024;
    constexpr qsizetype errSize = 700;
    struct Case {
        qint64 limit;
        bool outTruncated;
        bool errTruncated;
    };
    // A limit of 0 keeps nothing and does not mean unlimited. Truncated means that bytes were
    // dropped, so output of exactly the limit is complete: standard error's 700 bytes fit a limit
    // of 700 but are cut at 699.
    const Case cases[] = {
        { 0, true, true },
        { 1000, true, false },
        { errSize, true, false },
        { errSize - 1, true, true },
        { outSize, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        ProcessLaunch launch
            = launchOf("flood_output", { QString::number(outSize), QString::number(errSize) });
        launch.outputLimit = c.limit;
        // Atomic because without a context the callbacks run on the supervisor's I/O thread.
        std::atomic<qint64> seenOut { 0 }, seenErr { 0 };
        ProcessCallbacks callbacks;
        callbacks.onStandardOutput = [&](const QByteArray& chunk) { seenOut += chunk.size(); };
        callbacks.onStandardError = [&](const QByteArray& chunk) { seenErr += chunk.size(); };
        const ProcessResult result = runToEnd(launch, callbacks);

        EXPECT_EQ(result.exitCode, 0);
        // What is kept must be the beginning of the stream: with a limit of 1000, the first 1000
        // bytes of the pattern, while the callbacks below still count all 3145728.
        EXPECT_TRUE(result.standardOutput == floodPattern(std::min<qint64>(c.limit, outSize)));
        EXPECT_TRUE(result.standardError == floodPattern(std::min<qint64>(c.limit, errSize)));
        EXPECT_EQ(result.standardOutputTruncated, c.outTruncated);
        EXPECT_EQ(result.standardErrorTruncated, c.errTruncated);
        EXPECT_EQ(seenOut.load(), outSize);
        EXPECT_EQ(seenErr.load(), errSize);
    }
}

TEST(ProcessSupervisorOutput, LineCallbacksSplitLinesAcrossReadsAndPassTheUnfinishedLastLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The doubled backslashes reach the shell's printf, which turns them into characters; the
    // single \n separate the commands. The pauses make "tw" and "o\r\n" likely to arrive in
    // different reads.
    const QString script = FakeExecutable::write(dir.path(), QStringLiteral("lines"),
        QStringLiteral("printf 'one\\n'\nsleep 0.05\nprintf 'tw'\nsleep 0.05\nprintf 'o\\r\\n\\nthree'\n"
                       "printf 'e1\\ne2' >&2"));
    ASSERT_FALSE(script.isEmpty());
    LineCollector out, err;
    ProcessCallbacks callbacks;
    callbacks.onStandardOutputLine = out.callback();
    callbacks.onStandardErrorLine = err.callback();
    ProcessLaunch launch;
    launch.program = script;
    // The child sees only this environment, and sleep is a separate program the script has to
    // find.
    launch.environment[QStringLiteral("PATH")] = QStringLiteral("/usr/bin:/bin");
    const ProcessResult result = runToEnd(launch, callbacks);
    EXPECT_EQ(result.exitCode, 0);
    // "two" is joined from two writes and loses its carriage return, the blank line is passed on
    // as an empty one, and "three" comes without a newline when the stream ends.
    EXPECT_EQ(out.lines(), (std::vector<QByteArray> { "one", "two", "", "three" }));
    EXPECT_EQ(err.lines(), (std::vector<QByteArray> { "e1", "e2" }));

    // Megabytes of 64-byte lines arrive in reads that cut lines anywhere.
    constexpr qsizetype floodSize = 2 * 1024 * 1024;
    LineCollector flood;
    ProcessCallbacks floodCallbacks;
    floodCallbacks.onStandardOutputLine = flood.callback();
    runToEnd(launchOf("flood_output", { QString::number(floodSize), QStringLiteral("0") }), floodCallbacks);
    const auto lines = flood.lines();
    // 2097152 / 64 gives 32768 lines. The pattern puts a newline at every 64th byte, which leaves
    // 63 characters to a line.
    ASSERT_EQ(qsizetype(lines.size()), floodSize / 64);
    const QByteArray firstLine = floodPattern(63);
    // The lines are not all alike, since 64 is no multiple of 26: the first starts with 'a', the
    // second with 'm' (64 % 26 is 12). So only length and first character are checked for each,
    // and the full text for the first.
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(),
        [&](const QByteArray& line) { return line.size() == 63 && line.at(0) >= 'a' && line.at(0) <= 'z'; }));
    EXPECT_EQ(lines.front(), firstLine);
}

TEST(ProcessSupervisorOutput, OutputReadResumesOnlyOnceWhatTheChildWroteBeforeIsHandedOver)
{
    // The I/O thread is held in the callback of the first line while the
    // child writes its second one and then says so by a file, so that the
    // second line is surely unread when the wait is asked for.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The files are named relative to the working folder set below. The final sleep keeps the
    // child and its standard error open, so that the wait can only be answered by reading and not
    // by the child's end; exec makes the sleep take over the shell's process.
    const QString script = FakeExecutable::write(dir.path(), QStringLiteral("two-lines"),
        QStringLiteral("echo one >&2\nwhile [ ! -e go ]; do sleep 0.01; done\necho two >&2\ntouch written\n"
                       "exec sleep 60\n"));
    ASSERT_FALSE(script.isEmpty());
    std::mutex mutex;
    std::condition_variable changed;
    QByteArray seen;
    bool held = false;
    bool released = false;
    ProcessCallbacks callbacks;
    callbacks.onStandardError = [&](const QByteArray& chunk) {
        // Only the first chunk blocks; later ones add their bytes and return. Waiting gives up the
        // mutex, which lets the test see `held` and set `released` while this thread stands still.
        std::unique_lock lock(mutex);
        seen += chunk;
        if (held)
            return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    ProcessLaunch launch;
    launch.program = script;
    launch.workingDirectory = dir.path();
    launch.environment[QStringLiteral("PATH")] = QStringLiteral("/usr/bin:/bin");
    auto supervisor = startOrFail(launch, callbacks);
    ASSERT_TRUE(supervisor);
    {
        std::unique_lock lock(mutex);
        // Only after this is the I/O thread known to be stuck, so `go` must not be created any
        // earlier.
        ASSERT_TRUE(changed.wait_for(lock, kTestPatience, [&] { return held; }));
    }
    QFile go(dir.filePath(QStringLiteral("go")));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(dir.filePath(QStringLiteral("written"))); }));

    // Asked for before `released` is set. In the other order the I/O thread could already have
    // read the second line, and the test would no longer prove that the wait covers it.
    auto read = supervisor->outputRead();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    QCoro::waitFor(std::move(read));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, "one\ntwo\n");
    }

    // A wait asked for just before the supervisor goes is answered by the
    // child's end, whether or not its read has run by then.
    auto last = supervisor->outputRead();
    supervisor.reset();
    QCoro::waitFor(std::move(last));

    // After the end there is nothing more to read: the wait does not suspend.
    auto ended = startOrFail(launchOf("exit_with_code", { QStringLiteral("0"), QStringLiteral("bye") }));
    ASSERT_TRUE(ended);
    waitOrFail(*ended);
    EXPECT_TRUE(ended->outputRead().isReady());
}

TEST(ProcessSupervisorInput, StdinCanBeWrittenAndClosedWhileTheChildRuns)
{
    LineCollector lines;
    ProcessCallbacks callbacks;
    callbacks.onStandardOutputLine = lines.callback();
    ProcessLaunch launch = launchOf("echo_lines");
    launch.keepStandardInputOpen = true;
    // Sent first, without ending the input: with keepStandardInputOpen set, further lines can
    // follow.
    launch.standardInput = QByteArray("first\n");
    auto supervisor = startOrFail(launch, callbacks);
    ASSERT_TRUE(supervisor);

    ASSERT_TRUE(lines.waitFor("first"));
    EXPECT_TRUE(supervisor->isRunning());
    EXPECT_TRUE(supervisor->acceptsStandardInput());
    // The answer to one line comes back before the next is sent: a
    // conversation, not a batch.
    EXPECT_TRUE(supervisor->writeStandardInput("second\n"));
    ASSERT_TRUE(lines.waitFor("second"));
    // "four" has no newline, so the child's end of input is what completes it. Closing right after
    // must still deliver these queued bytes, while any later write is refused at once.
    EXPECT_TRUE(supervisor->writeStandardInput("third\nfour"));
    supervisor->closeStandardInput();
    EXPECT_FALSE(supervisor->acceptsStandardInput());
    EXPECT_FALSE(supervisor->writeStandardInput("too late\n"));

    const ProcessResult result = waitOrFail(*supervisor);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "first\nsecond\nthird\nfour");
    EXPECT_EQ(lines.lines(), (std::vector<QByteArray> { "first", "second", "third", "four" }));
    EXPECT_FALSE(supervisor->isRunning());
}

TEST(ProcessSupervisorInput, StdinIsClosedAfterItsDataUnlessKeptOpen)
{
    struct Case {
        const char* name;
        // Keeps "no input given" apart from "input given but empty"; the child sees an immediate
        // end of input in both cases.
        std::optional<QByteArray> input;
        QByteArray expected;
    };
    const Case cases[] = {
        { "data then end of input", QByteArray("a\nb\n"), "a\nb\n" },
        { "no data reads /dev/null", std::nullopt, "" },
        { "empty data", QByteArray(), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessLaunch launch = launchOf("echo_lines");
        launch.standardInput = c.input;
        auto supervisor = startOrFail(launch);
        ASSERT_TRUE(supervisor);
        // Refused from the start, even while the child is still running and its data may still be
        // on the way. The output check below would also show "extra" if it had slipped through.
        EXPECT_FALSE(supervisor->acceptsStandardInput());
        EXPECT_FALSE(supervisor->writeStandardInput("extra\n"));
        const ProcessResult result = waitOrFail(*supervisor);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, c.expected);
    }
}

TEST(ProcessSupervisorInput, AChildThatStopsReadingRefusesInputOnceALineMeetsTheClosedPipe)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The shell closes its own standard input before it prints "closed", and the sleep that
    // replaces it inherits that. Once the line arrives, the child no longer holds the reading end.
    const QString script = FakeExecutable::write(
        dir.path(), QStringLiteral("deaf"), QStringLiteral("exec 0<&-\necho closed\nexec sleep 60\n"));
    ASSERT_FALSE(script.isEmpty());
    LineCollector lines;
    ProcessCallbacks callbacks;
    callbacks.onStandardOutputLine = lines.callback();
    ProcessLaunch launch;
    launch.program = script;
    launch.environment[QStringLiteral("PATH")] = QStringLiteral("/usr/bin:/bin");
    launch.keepStandardInputOpen = true;
    auto supervisor = startOrFail(launch, callbacks);
    ASSERT_TRUE(supervisor);
    ASSERT_TRUE(lines.waitFor("closed"));

    // Nothing has been written since the child closed its end: still open.
    EXPECT_TRUE(supervisor->acceptsStandardInput());
    // The line is queued; the I/O thread's write meets the broken pipe.
    EXPECT_TRUE(supervisor->writeStandardInput("unread\n"));
    // The write above only queued its line, so the refusal comes some time later and has to be
    // polled for.
    ASSERT_TRUE(waitUntil([&] { return !supervisor->acceptsStandardInput(); }));
    EXPECT_FALSE(supervisor->writeStandardInput("refused\n"));
    // Broken input alone does not count as the end of the child, which is still sleeping.
    EXPECT_TRUE(supervisor->isRunning());
}

TEST(ProcessSupervisorInput, ChildThatExitsWithoutReadingLargeInputStillCompletes)
{
    // Writing to a pipe nobody reads any more must fail quietly, not raise
    // SIGPIPE in our process or leave the writer stuck.
    ProcessLaunch launch = launchOf("exit_with_code", { QStringLiteral("7") });
    // 16 MB is far more than a pipe holds, so most of it is still unwritten when the child exits.
    launch.standardInput = QByteArray(16 * 1024 * 1024, 'x');
    launch.keepStandardInputOpen = true;
    auto supervisor = startOrFail(launch);
    ASSERT_TRUE(supervisor);
    const ProcessResult result = waitOrFail(*supervisor);
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_FALSE(supervisor->writeStandardInput("after the end\n"));
}

TEST(ProcessSupervisorCompletion, CallbacksWithAContextRunOnItsThreadInOrderThenFinishedOnce)
{
    QObject context;
    // Plain, unlocked state is enough here because every callback is expected on the test's own
    // thread, where the context lives.
    std::vector<QByteArray> events;
    int finishedCount = 0;
    bool allOnContextThread = true;
    const auto onContextThread = [&] { allOnContextThread &= QThread::currentThread() == context.thread(); };
    ProcessCallbacks callbacks;
    callbacks.context = &context;
    callbacks.onStandardOutputLine = [&](const QByteArray& line) {
        onContextThread();
        events.push_back(line);
    };
    callbacks.onFinished = [&](const ProcessResult& result) {
        onContextThread();
        ++finishedCount;
        // A child without an exit code would show up as "finished -1" instead of failing on an
        // empty optional.
        events.push_back("finished " + QByteArray::number(result.exitCode.value_or(-1)));
    };
    ProcessLaunch launch = launchOf("echo_lines");
    launch.standardInput = QByteArray("l1\nl2\nl3\n");
    auto supervisor = startOrFail(launch, callbacks);
    ASSERT_TRUE(supervisor);

    // Runs an event loop while it waits, which is what delivers the callbacks posted to this
    // thread.
    const ProcessResult result = QCoro::waitFor(supervisor->finished());
    // The awaiting coroutine was resumed through the same thread's queue,
    // after the callbacks posted before it.
    EXPECT_EQ(events, (std::vector<QByteArray> { "l1", "l2", "l3", "finished 0" }));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(allOnContextThread);
    // Gives a second posted onFinished the chance to run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(finishedCount, 1);
    // Awaiting again after the end answers at once with the same result.
    EXPECT_EQ(QCoro::waitFor(supervisor->finished()), result);
}

TEST(ProcessSupervisorCompletion, NoCallbackRunsOnceItsContextIsDestroyed)
{
    auto context = std::make_unique<QObject>();
    std::atomic<int> calls { 0 };
    ProcessCallbacks callbacks;
    callbacks.context = context.get();
    callbacks.onStandardOutput = [&](const QByteArray&) { ++calls; };
    callbacks.onFinished = [&](const ProcessResult&) { ++calls; };
    ProcessLaunch launch = launchOf("echo_lines");
    launch.keepStandardInputOpen = true;
    launch.standardInput = QByteArray("before\n");
    auto supervisor = startOrFail(launch, callbacks);
    ASSERT_TRUE(supervisor);
    // Output that is already queued for the context when it goes...
    ASSERT_TRUE(supervisor->waitForFinished(50ms) == std::nullopt);
    context.reset();
    // ...and output and the end that come after it.
    supervisor->writeStandardInput("after\n");
    supervisor->closeStandardInput();
    const ProcessResult result = waitOrFail(*supervisor);
    // Collecting the result does not depend on the context: both lines are there, although no
    // callback was called for either.
    EXPECT_EQ(result.standardOutput, "before\nafter\n");
    // Runs whatever might still be queued, so that a late call would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 0);
}
