/*
 * Drives a session that keeps a speech recognition server running between requests, using a fake
 * server program in its place, and checks the session's answers against what the server processes
 * themselves recorded. A test writes a small script into the model file, and the fake server obeys
 * it. It leaves its pid, arguments, requests and signals in a record folder, which the fixture's
 * helpers read back. Where a test must act while a coroutine is still running, it holds the task
 * in a local and polls for the result instead of waiting on it. Later fixtures build on the first
 * one, adding a scripted machine state and then a second server that races the first.
 */
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"

#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraBase/process/ProcessIdentity.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/engines/whisper/WhisperDecodeLimits.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentLogBuffer.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerRecords.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/whisper/WhisperPersistentSessionTestSupport.h"
#include "support/FakeClock.h"
#include "support/FakeExecutable.h"
#include "support/LogCapture.h"
#include "support/LoopbackPorts.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// A port free right now and no other test's. A random one may be held by some
// client connection on this machine, and the server would then exit at once
// by design; one another test drew too would be shared with its server.
WhisperServerWire::Address freeAddress()
{
    // The random path matters as much as the port: a server started under another path does not
    // know this one, so its answer to a health probe cannot pass for ours.
    return {test::reservedLoopbackPort(),
            QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces)};
}

// Whether a server accepts connections on the loopback port. Unlike a probe
// that binds the port, a connection never makes a server starting on it fail
// to bind.
bool acceptsConnections(quint16 port)
{
    // The attempt is bounded at 200 ms, so a caller can poll this repeatedly. The connection
    // closes when the socket leaves scope, and nothing is sent over it.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// Signal 0 delivers nothing and just reports whether the pid exists. An ended child still counts
// as alive until its parent has reaped it, so a false here means the process is gone and
// collected. The guard on the pid is needed because kill() takes 0 and negative values as process
// groups: a missing launch read as pid 0 would otherwise look alive.
bool isAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// Drawing two ports shows that one process does not get the same port twice while it holds the
// first. The lock check then covers the other side, that a different process would be refused.
TEST(WhisperTestPorts, AReservedPortIsFreeAndRefusedToEveryOtherTestProcess)
{
    const quint16 first = test::reservedLoopbackPort();
    const quint16 second = test::reservedLoopbackPort();
    EXPECT_NE(first, second);
    EXPECT_TRUE(WhisperServerWire::portIsFree(first));
    // Another process asks through a descriptor of its own, as this one does here.
    const QByteArray path = QFile::encodeName(test::loopbackPortReservationFile(first));
    // An flock lock belongs to the open file description, not to the process. A second open() of
    // the same file therefore competes for the lock just as another process would, and LOCK_NB
    // makes the refusal come back at once instead of blocking the test.
    const int other = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

// Positions count every byte ever appended, not the bytes still held. Here 69995 letters and 5
// more make 70000, so position 69995 is the start of "tail!" even though the oldest bytes were
// dropped. A position older than what is held gives all that is held, and the total itself gives
// an empty string.
TEST(WhisperPersistentLogBufferTest, KeepsTheNewestBytesAndReadsFromAPosition)
{
    WhisperPersistentLogBuffer log;
    log.append(QByteArray(70000 - 5, 'a'));
    log.append("tail!");
    EXPECT_EQ(log.totalByteCount(), 70000);
    const QString held = log.string();
    EXPECT_EQ(held.size(), WhisperPersistentLogBuffer::kLimit);
    EXPECT_TRUE(held.endsWith(QStringLiteral("atail!")));
    EXPECT_EQ(log.string(0), held);
    EXPECT_EQ(log.string(69995), QStringLiteral("tail!"));
    EXPECT_EQ(log.string(log.totalByteCount()), QString());

    // A lone 0xff byte is not valid UTF-8. It has to become the replacement character without
    // taking the readable text before it along.
    WhisperPersistentLogBuffer broken;
    broken.append("ok \xff");
    EXPECT_EQ(broken.string(), QStringLiteral("ok \uFFFD"));
}

// The server's output reaches the log in pieces of any size: a progress line
// counts once it is whole, however it was cut, and no other line counts.
TEST(WhisperPersistentLogBufferTest, CountsTheProgressLinesHoweverTheOutputIsCut)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> pieces;
        qint64 progressLines;
    };
    // The cut pieces below are all made from this one line, line feed included. For example
    // left(10), mid(10, 20) and mid(30) join up to the whole line again, and chopped(1) is the
    // line without its line feed.
    const QByteArray line = "whisper_print_progress_callback: progress =  35%\n";
    const Case cases[] = {
        { "whole lines", { line, line }, 2 },
        { "a line cut in three", { line.left(10), line.mid(10, 20), line.mid(30) }, 1 },
        { "not yet whole", { line.chopped(1) }, 0 },
        { "a line feed of its own", { line.chopped(1), "\n" }, 1 },
        { "among other output", { "whisper_full_with_state: decoding\nReceived request\n" + line + "tail" }, 1 },
        { "beyond a hundred per cent", { "whisper_print_progress_callback: progress = 601%\n" }, 1 },
        { "other lines only", { "whisper_full_with_state: progress is slow\n", "progress = 5%\n", ": progress = x%\n" }, 0 },
        { "inside an overlong line", { QByteArray(300, 'x') + line }, 0 },
    };
    // A fresh buffer for each case keeps the counts apart, since the progress count adds up over
    // everything appended to one buffer.
    for (const Case& c : cases) {
        WhisperPersistentLogBuffer log;
        for (const QByteArray& piece : c.pieces)
            log.append(piece);
        EXPECT_EQ(log.progressLineCount(), c.progressLines) << c.name;
    }
}

// The codes end up in diagnostics, so their exact spelling is pinned here. A negative number is
// written with its sign, as in "http-status:-1".
TEST(WhisperPersistentSessionTest, FailureStagesNameThemselvesForDiagnostics)
{
    const std::pair<Stage, const char*> cases[] = {
        {Stage::preparationUnavailable(Session::kManagedHelperUnavailable), "prepare-unavailable:managed-helper-unavailable"},
        {Stage::httpStatus(503), "http-status:503"},
        {Stage::httpStatus(-1), "http-status:-1"},
        {Stage::responseParse(200), "response-parse:200"},
        {Stage::timedOut(), "transport:QNetworkReply:-1001"},
        {Stage::transport(QStringLiteral("QNetworkReply"), 2), "transport:QNetworkReply:2"},
        {Stage::inputUnavailable(), "input-unavailable"},
        {Stage::preparationFailed(), "prepare-failed"},
        {Stage::timelineMetadataUnavailable(), "timeline-metadata-unavailable"},
    };
    for (const auto& [stage, code] : cases)
        EXPECT_EQ(stage.diagnosticCode(), QString::fromLatin1(code));
    EXPECT_TRUE(Stage::timedOut().isNoProgressTimeout());
    EXPECT_FALSE(Stage::transport(QStringLiteral("QNetworkReply"), 2).isNoProgressTimeout());
    // The number alone must not decide: an HTTP status of -1001 carries the same number as the
    // time-out, but it is another kind of stage and so is no time-out.
    EXPECT_FALSE(Stage::httpStatus(-1001).isNoProgressTimeout());
}

// Sessions that run the fake whisper-server; its model file is its script.
class WhisperPersistentSessionServerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The command-line program is a stub
    // that exits with 0 at once; the session wants a usable one in its configuration, though the
    // server does the work in these tests.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cli = test::FakeExecutable::write(dir.path(), QStringLiteral("whisper-cli"), QStringLiteral("exit 0\n"));
        QDir(dir.path()).mkpath(QStringLiteral("record"));
    }

    // Writes the script as the model file and returns a configuration that points to it. With "a"
    // and "load_ms=300" the file a.bin holds "load_ms=300" and then the record line. The file is
    // overwritten on each call, so two calls with the same name, backend and flag give equal
    // configurations even if their scripts differ; tests that need two servers to behave
    // differently use two names.
    Session::Configuration config(const QString& name, const QString& script,
                                  WhisperExecutionBackend backend = WhisperExecutionBackend::cpu,
                                  bool disableFlashAttention = true)
    {
        const QString model = dir.filePath(name + QStringLiteral(".bin"));
        QFile file(model);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The line break put in front of the record line lets callers pass a script without a
        // trailing one.
        file.write((script + QStringLiteral("\nrecord=") + recordDir() + QLatin1Char('\n')).toUtf8());
        return {cli, QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server"), model, backend,
                disableFlashAttention};
    }

    QString recordDir() const { return dir.filePath(QStringLiteral("record")); }

    // Pids of every fake server started, in order.
    QList<qint64> launches() const
    {
        // Until a server has started there is no such file and the list is empty, so
        // launches().value(0) gives 0, which isAlive() takes as not running. Servers of earlier
        // sessions in the same test stay listed.
        QFile file(dir.filePath(QStringLiteral("record/launches")));
        QList<qint64> pids;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                // The text after the last line feed is an empty piece; without this check it would
                // be added as pid 0.
                if (!line.isEmpty())
                    pids.append(line.toLongLong());
            }
        }
        return pids;
    }

    // A missing file and an empty one both give an empty array. That lets tests poll with
    // isEmpty() for a record that a server has yet to write.
    QByteArray recordedFile(const QString& name) const
    {
        QFile file(dir.filePath(QStringLiteral("record/") + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The argument is the number of samples at 16 kHz, so the default of 1600 is a tenth of a
    // second. Each call writes to the same path, so a request that has not read its audio yet
    // would see the newer file.
    QString audioFile(const QByteArray& bytes = test::silentWav16k(1600))
    {
        const QString path = dir.filePath(QStringLiteral("audio.wav"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Leaves no server of the session behind.
    static void drain(Session& session)
    {
        // The order matters: the processes are taken from the session first, then ended and
        // awaited, and forgotten last. The same list goes into both later calls, so the session
        // drops exactly the processes that were waited for.
        const std::vector<Session::Process> processes = session.detachProcesses();
        QCoro::waitFor(Session::stopAndWaitForExit(processes, 0s));
        session.forgetDrained(processes);
    }

    // The health probes' client; outlives every session of a test.
    HttpClient http { Clock::system() };
    // Each test gets a new fixture and with it a new folder, so no scripts or records carry over
    // from one test to the next. The folder is deleted with the fixture.
    QTemporaryDir dir;
    QString cli;
};

// The 300 ms of loading keep the server unhealthy long enough for the second call to arrive during
// the first launch. Both calls must then end with the same result, generation included.
TEST_F(WhisperPersistentSessionServerTest, ConcurrentPreparesShareOneLaunchThatWaitsForHealth)
{
    Session session(Clock::system(), http, kTestDrain, freeAddress);
    const Session::Configuration configuration = config(QStringLiteral("a"), QStringLiteral("load_ms=300"));
    EXPECT_FALSE(session.hasMatchingProcessOrPreparation(configuration));

    // A QCoro task runs up to its first suspension as soon as it is called. That is why the
    // session already reports a preparation below, before either task has been waited for.
    auto first = session.prepare(configuration);
    auto second = session.prepare(configuration);
    EXPECT_TRUE(session.hasMatchingProcessOrPreparation(configuration));
    EXPECT_FALSE(session.hasReadyServer());
    const Session::PreparationResult a = QCoro::waitFor(std::move(first));
    const Session::PreparationResult b = QCoro::waitFor(std::move(second));

    ASSERT_NE(a.readyServer(), nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(session.launchCount(), 1);
    EXPECT_EQ(launches().size(), 1);
    EXPECT_TRUE(session.hasReadyServer());

    // The server listens where the endpoint says, on loopback under the random path.
    const QUrl endpoint = a.readyServer()->endpoint;
    EXPECT_EQ(endpoint.host(), QStringLiteral("127.0.0.1"));
    const QStringList arguments = QString::fromUtf8(recordedFile(QStringLiteral("args-%1").arg(launches().value(0))))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The endpoint is the server's path prefix with "/inference" added, so chopping those ten
    // characters gives back what the server was told: "/velmora-x/inference" becomes "/velmora-x".
    const QString prefix = endpoint.path().chopped(int(qstrlen("/inference")));
    EXPECT_EQ(arguments, WhisperServerWire::serverArguments(configuration.modelPath, WhisperExecutionBackend::cpu, true,
                                                            quint16(endpoint.port()), prefix,
                                                            WhisperProcessRunner::decoderThreads()));

    // A ready server is handed out again without a launch.
    const Session::PreparationResult again = QCoro::waitFor(session.prepare(configuration));
    EXPECT_EQ(again, a);
    // Both the configuration and the generation have to match. A caller that still holds an older
    // or otherwise wrong generation gets nothing back, instead of a server it did not prepare.
    EXPECT_EQ(session.readyServer(configuration, a.readyServer()->generation), *a.readyServer());
    EXPECT_EQ(session.readyServer(configuration, a.readyServer()->generation + 1), std::nullopt);
    EXPECT_EQ(session.launchCount(), 1);
    drain(session);
    EXPECT_FALSE(session.hasReadyServer());
}

// The note is looked up by the pid the fake server itself recorded, so this also shows that the
// session noted the right process.
TEST_F(WhisperPersistentSessionServerTest, ARunningServerIsNotedInTheRuntimeFolderUntilItEnds)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    GateFileManager files([] { return AppLanguage::en; });
    auto records = std::make_shared<WhisperServerRecords>(runtime.path(), files);
    Session session(Clock::system(), http, kTestDrain, freeAddress, records);
    const Session::PreparationResult ready = QCoro::waitFor(session.prepare(config(QStringLiteral("a"), QString())));
    ASSERT_NE(ready.readyServer(), nullptr);
    const qint64 pid = launches().value(0);
    ASSERT_GT(pid, 0);
    // A pid can be given to another process later. The start time and the executable are what tell
    // the noted server from such a successor, so the note must agree with the system on both.
    const std::optional<ProcessIdentity> identity = ProcessIdentity::of(pid);
    ASSERT_TRUE(identity);
    QFile note(records->notePath(pid));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    const QJsonObject noted = QJsonDocument::fromJson(note.readAll()).object();
    // The start time is stored as text, so a large value keeps every digit on its way through
    // JSON.
    EXPECT_EQ(noted.value(QStringLiteral("startTicks")).toString(), QString::number(identity->startTicks));
    EXPECT_EQ(noted.value(QStringLiteral("executable")).toString(), identity->executable);

    drain(session);
    // Polled, because the note may be removed a little after the drain has returned.
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(records->notePath(pid)); }));
}

TEST_F(WhisperPersistentSessionServerTest, NewConfigurationStartsOnlyAfterTheOldServerHasExited)
{
    Session session(Clock::system(), http, kTestDrain, freeAddress);
    // The old server ignores SIGTERM, so only the kill after the drain time-out ends it.
    const Session::Configuration stubborn = config(QStringLiteral("a"), QStringLiteral("ignore_sigterm=1"));
    // Just the flash attention flag differs. Both configurations share one model file and
    // therefore one script, so the second server ignores SIGTERM as well. A difference in this one
    // flag is enough to need a new server.
    Session::Configuration other = stubborn;
    other.disableFlashAttention = false;

    const Session::PreparationResult first = QCoro::waitFor(session.prepare(stubborn));
    ASSERT_NE(first.readyServer(), nullptr);
    const qint64 oldPid = launches().value(0);

    QElapsedTimer timer;
    timer.start();
    const Session::PreparationResult second = QCoro::waitFor(session.prepare(other));
    ASSERT_NE(second.readyServer(), nullptr);
    // The first server can end no sooner than the kill, which comes after the drain time-out of
    // 300 ms. A second preparation that finished faster would have started its server beside the
    // old one.
    EXPECT_GE(timer.elapsed(), std::chrono::duration_cast<std::chrono::milliseconds>(kTestDrain).count());
    EXPECT_GT(second.readyServer()->generation, first.readyServer()->generation);
    EXPECT_EQ(session.launchCount(), 2);
    ASSERT_EQ(launches().size(), 2);
    // Checked without polling: by the time the new server is ready, the old one must already have
    // ended and been collected.
    EXPECT_FALSE(isAlive(oldPid));
    // The old configuration and generation belonged together and were valid once; retiring the
    // server makes the pair worthless.
    EXPECT_EQ(session.readyServer(stubborn, first.readyServer()->generation), std::nullopt);
    // The retired server was forgotten once it was gone: a drain now holds only the current one.
    EXPECT_EQ(session.detachProcesses().size(), 1u);
    drain(session);
}

TEST_F(WhisperPersistentSessionServerTest, DeadServerIsNeverHandedOutAgain)
{
    Session session(Clock::system(), http, kTestDrain, freeAddress);
    const Session::Configuration configuration = config(QStringLiteral("a"), QString());
    const Session::PreparationResult first = QCoro::waitFor(session.prepare(configuration));
    ASSERT_NE(first.readyServer(), nullptr);

    // Kept fatal because the pid goes straight into kill(): a missing launch would read as 0, and
    // the signal would then go to the test's own process group.
    ASSERT_GT(launches().value(0), 0);
    ::kill(pid_t(launches().value(0)), SIGKILL);
    // The session learns of the exit through its event loop, some time after the signal was sent,
    // so the state is polled.
    ASSERT_TRUE(test::waitUntil([&] { return !session.hasReadyServer(); }));
    EXPECT_EQ(session.readyServer(configuration, first.readyServer()->generation), std::nullopt);
    EXPECT_FALSE(session.hasMatchingProcessOrPreparation(configuration));

    const Session::PreparationResult second = QCoro::waitFor(session.prepare(configuration));
    ASSERT_NE(second.readyServer(), nullptr);
    // A relaunch draws a new address. A caller still using the first endpoint therefore cannot
    // reach the second server by accident.
    EXPECT_NE(second.readyServer()->endpoint, first.readyServer()->endpoint);
    EXPECT_GT(second.readyServer()->generation, first.readyServer()->generation);
    EXPECT_EQ(session.launchCount(), 2);
    drain(session);
}

TEST_F(WhisperPersistentSessionServerTest, RetiredLaunchEndsCancelledAndItsProcessIsDrained)
{
    Session session(Clock::system(), http, kTestDrain, freeAddress);
    // This server runs but does not report itself healthy, so a preparation for it stays pending
    // until something else ends it.
    const Session::Configuration loading = config(QStringLiteral("a"), QStringLiteral("health=never"));

    // Detached while waiting for health.
    {
        std::optional<Session::PreparationResult> result;
        // Stores the result when the preparation ends, so the test can go on meanwhile. The
        // coroutine uses the lambda's captures after it has been suspended, so the lambda and the
        // result must outlive it; both are locals of this block, declared before the running task.
        auto watch = [&]() -> QCoro::Task<> {
            auto preparing = session.prepare(loading);
            result = co_await std::move(preparing);
        };
        auto running = watch();
        // The two counts come from different processes. The session raises its own when it starts
        // the server, while the record appears once the server itself runs, and the pid checked
        // below needs that record.
        ASSERT_TRUE(test::waitUntil([&] { return session.launchCount() == 1 && launches().size() == 1; }));
        const std::vector<Session::Process> detached = session.detachProcesses();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        // Detaching must also wake the caller that is still waiting for health, and it is told
        // that the launch was cancelled, not that it failed by itself.
        EXPECT_EQ(*result, Session::PreparationResult::failed(Kind::cancelled));
        ASSERT_EQ(detached.size(), 1u);
        EXPECT_EQ(detached.front()->pid(), launches().value(0));
        QCoro::waitFor(Session::stopAndWaitForExit(detached, 1s));
        EXPECT_FALSE(detached.front()->isRunning());
        session.forgetDrained(detached);
        // The ended process was removed by forgetDrained(), so a second drain would have nothing
        // left to wait for.
        EXPECT_TRUE(session.detachProcesses().empty());
    }

    // Superseded by a request for another configuration.
    {
        std::optional<Session::PreparationResult> result;
        auto watch = [&]() -> QCoro::Task<> {
            auto preparing = session.prepare(loading);
            result = co_await std::move(preparing);
        };
        auto running = watch();
        // Both counts go on from the first block, so the second launch of the same configuration
        // brings them to 2.
        ASSERT_TRUE(test::waitUntil([&] { return session.launchCount() == 2 && launches().size() == 2; }));
        const Session::PreparationResult other
            = QCoro::waitFor(session.prepare(config(QStringLiteral("b"), QString())));
        EXPECT_NE(other.readyServer(), nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, Session::PreparationResult::failed(Kind::cancelled));
        EXPECT_EQ(session.launchCount(), 3);
        // Index 1 is the superseded server. No polling is needed, since the server for the other
        // configuration starts after this one has exited.
        EXPECT_FALSE(isAlive(launches().value(1)));
    }
    drain(session);
}

TEST_F(WhisperPersistentSessionServerTest, UnusableProgramsOrModelAreUnavailable)
{
    Session session(Clock::system(), http, kTestDrain, freeAddress);
    const Session::Configuration good = config(QStringLiteral("a"), QString());
    // A file that exists but has no executable permission, which is a different obstacle from a
    // missing file.
    QFile plain(dir.filePath(QStringLiteral("not-executable")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("\x7f" "garbage");
    plain.close();

    Session::Configuration noModel = good;
    noModel.modelPath = dir.filePath(QStringLiteral("missing.bin"));
    Session::Configuration noServer = good;
    noServer.serverBinary = plain.fileName();
    Session::Configuration noCli = good;
    // A directory usually carries the executable permission too, so a check of the permission
    // alone would let it pass as a program.
    noCli.cliBinary = dir.path();
    for (const Session::Configuration& configuration : {noModel, noServer, noCli}) {
        EXPECT_EQ(QCoro::waitFor(session.prepare(configuration)),
                  Session::PreparationResult::unavailable(Session::kManagedHelperUnavailable))
            << configuration.modelPath.toStdString() << " " << configuration.serverBinary.toStdString();
    }
    // The three configurations are turned down before anything is started, so they do not count as
    // launches.
    EXPECT_EQ(session.launchCount(), 0);

    // Marked executable but not a program: the start itself fails.
    ASSERT_TRUE(plain.setPermissions(plain.permissions() | QFileDevice::ExeOwner));
    // With the permission set, the file passes the first check and fails when the system tries to
    // run it. That has its own reason, which tells a missing helper from one that would not start,
    // and a failed start is not counted as a launch either.
    EXPECT_EQ(QCoro::waitFor(session.prepare(noServer)),
              Session::PreparationResult::unavailable(Session::kHelperLaunchFailed));
    EXPECT_EQ(session.launchCount(), 0);
    EXPECT_TRUE(launches().isEmpty());
}

TEST_F(WhisperPersistentSessionServerTest, DestroyedSessionStopsItsServerAndEndsItsLaunch)
{
    auto session = std::make_unique<Session>(Clock::system(), http, kTestDrain, freeAddress);
    ASSERT_NE(QCoro::waitFor(session->prepare(config(QStringLiteral("a"), QString()))).readyServer(), nullptr);
    // Another model file means another configuration, so this preparation retires the ready server
    // and leaves the new one waiting for health.
    const Session::Configuration loading = config(QStringLiteral("b"), QStringLiteral("health=never"));
    std::optional<Session::PreparationResult> result;
    auto watch = [&]() -> QCoro::Task<> {
        auto preparing = session->prepare(loading);
        result = co_await std::move(preparing);
    };
    auto running = watch();
    ASSERT_TRUE(test::waitUntil([&] { return launches().size() == 2; }));

    // The preparation is still suspended at this point. Its result has to arrive although the
    // session is gone, so the result and the lambda live outside the session.
    session.reset();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, Session::PreparationResult::failed(Kind::cancelled));
    // Polled for both pids, since the processes may end after the destructor has returned.
    EXPECT_TRUE(
        test::waitUntil([&] { return !isAlive(launches().value(0)) && !isAlive(launches().value(1)); }));
}

TEST_F(WhisperPersistentSessionServerTest, ServerThatDiesOrNeverBecomesHealthyFailsByItsOutput)
{
    // Exits at once (a port taken looks the same).
    {
        Session session(Clock::system(), http, kTestDrain, freeAddress);
        const Session::PreparationResult result
            = QCoro::waitFor(session.prepare(config(QStringLiteral("a"), QStringLiteral("exit_after_ms=0"))));
        // The server said nothing about the reason, so the failure falls into the general kind.
        EXPECT_EQ(result, Session::PreparationResult::failed(Kind::other));
        EXPECT_FALSE(session.hasReadyServer());
    }

    // Never healthy: given up after the deadline, classified by what it wrote.
    struct Case {
        WhisperExecutionBackend backend;
        Kind kind;
    };
    // Both cases print the same Metal error. It counts as a Metal failure when the server was
    // meant to run on Metal; on the CPU the same words must not change the kind.
    for (const Case& c : {Case{WhisperExecutionBackend::metal, Kind::metalInitializationOrCompute},
                          Case{WhisperExecutionBackend::cpu, Kind::other}}) {
        // The deadline for health runs on the session's clock, so with a fake one the test passes
        // it without waiting for real.
        test::FakeClock clock;
        Session session(clock, http, kTestDrain, freeAddress);
        const QString script = QStringLiteral("health=never\nstderr=ggml_metal_init: error: failed to allocate buffer");
        const Session::Configuration configuration = config(QStringLiteral("m"), script, c.backend);
        std::optional<Session::PreparationResult> result;
        auto watch = [&]() -> QCoro::Task<> {
            auto preparing = session.prepare(configuration);
            result = co_await std::move(preparing);
        };
        // The launches of earlier sessions in this test remain in the record, so the new one is
        // recognised by the list growing by one.
        const qsizetype before = launches().size();
        auto running = watch();
        ASSERT_TRUE(
            test::waitUntil([&] { return session.launchCount() == 1 && launches().size() == before + 1; }));
        const qint64 pid = launches().constLast();
        // The clock moves on every poll instead of once, because the session starts a new wait
        // after each probe and a single step would not reach the later ones.
        ASSERT_TRUE(test::waitUntil([&] {
            clock.advance(20s);
            return result.has_value();
        }));
        EXPECT_EQ(*result, Session::PreparationResult::failed(c.kind));
        EXPECT_FALSE(session.hasMatchingProcessOrPreparation(configuration));
        EXPECT_TRUE(test::waitUntil([&] { return !isAlive(pid); }));
    }
}

TEST_F(WhisperPersistentSessionServerTest, ServerEndingCleanlyBeforeReadyFailsAndLogsWhyRedacted)
{
    // whisper-server exits with status 0 on an argument or a language it does
    // not know, and says why only on standard error.
    QString script = QStringLiteral("stderr=error: unknown argument: -nfa\nstderr=\nstderr=usage: whisper-server [options]\n");
    // Its whole usage text follows, far longer than any tail.
    for (int i = 0; i < 60; ++i)
        script += QStringLiteral("stderr=  -h, --help  show this help message and exit\n");
    // The error stands at the very start of the output, with more than sixty lines after it. A log
    // line built from the end of the output would show the usage text and lose the reason.
    script += QStringLiteral("exit_after_ms=0");
    // The same failure is logged twice, with private data shown and then hidden. The exit state
    // stays readable in both; the server's own words are replaced when private data is hidden.
    for (const bool shown : {true, false}) {
        setLogPrivateDataShownForTesting(shown);
        test::LogCapture log;
        Session session(Clock::system(), http, kTestDrain, freeAddress);
        const Session::PreparationResult result = QCoro::waitFor(session.prepare(config(QStringLiteral("a"), script)));
        EXPECT_EQ(result, Session::PreparationResult::failed(Kind::other));
        const QString line = QStringLiteral("WhisperPersistentSession: server not ready exited=1 status=0 foreign=0 "
                                            "stderr tail: ");
        EXPECT_TRUE(log.contains(line + (shown ? QStringLiteral("error: unknown argument: -nfa")
                                               : QStringLiteral("<private>"))))
            << log.messages().join(u'\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("usage:")));
    }
    // The setting is global to the process, so it is put back here; otherwise the last value would
    // apply to the tests that run later.
    setLogPrivateDataShownForTesting(std::nullopt);
}

// Another whisper-server of the same user may hold the drawn port: whisper-server
// shares ports (SO_REUSEPORT) and binds only after loading its model, so
// until ours is up, that one answers our health probes, with a 404 on our route.
TEST_F(WhisperPersistentSessionServerTest, LaunchMovesOnFromAPortWhereAnotherServerAnswers)
{
    // An empty script without a record line. The stray server behaves normally and stays out of
    // launches(), which then lists just the servers of the sessions under test.
    const QString strayScript = dir.filePath(QStringLiteral("stray.bin"));
    {
        QFile file(strayScript);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A port found free may be taken by some other connection before the stray binds it.
    WhisperServerWire::Address taken;
    std::unique_ptr<ProcessSupervisor> stray;
    // Each round draws a new port. If the stray has exited because it lost its port, the pointer
    // stays empty and the loop tries again, five times at most.
    for (int attempt = 0; attempt < 5 && !stray; ++attempt) {
        taken = freeAddress();
        ProcessLaunch launch;
        launch.program = QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server");
        launch.arguments = QStringList{QStringLiteral("-m"), strayScript, QStringLiteral("--host"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                       QString::number(taken.port), QStringLiteral("--request-path"),
                                       QStringLiteral("/velmora-stray")};
        auto started = ProcessSupervisor::start(std::move(launch), {}, Clock::system());
        ASSERT_TRUE(started.has_value());
        // Either event ends the wait: the stray has exited, or something accepts connections on
        // the port. The check after it tells the two apart.
        ASSERT_TRUE(test::waitUntil(
            [&] { return !(*started)->isRunning() || acceptsConnections(taken.port); }));
        if ((*started)->isRunning())
            stray = std::move(*started);
    }
    ASSERT_TRUE(stray);

    // Ours loads for a while before it binds; the stray answers meanwhile.
    const QString slowLoad = QStringLiteral("load_ms=400");
    {
        int draws = 0;
        // The first draw gives the stray's port together with a path the stray does not serve;
        // later draws are free. One launch is therefore given up and the second succeeds, which is
        // the launch count of 2 expected below.
        Session session(Clock::system(), http, kTestDrain, [&] {
            ++draws;
            return draws == 1 ? WhisperServerWire::Address{taken.port, QStringLiteral("/velmora-ours")}
                              : freeAddress();
        });
        test::LogCapture log;
        const Session::PreparationResult prepared = QCoro::waitFor(session.prepare(config(QStringLiteral("a"), slowLoad)));
        ASSERT_NE(prepared.readyServer(), nullptr);
        EXPECT_NE(prepared.readyServer()->endpoint.port(), int(taken.port));
        EXPECT_EQ(session.launchCount(), 2);
        EXPECT_TRUE(log.contains(QStringLiteral("WhisperPersistentSession: another program answers on port %1")
                                     .arg(taken.port)));
        drain(session);
    }
    // Bounded: a source that only ever gives that port ends in a failure.
    {
        Session session(Clock::system(), http, kTestDrain, [&] {
            return WhisperServerWire::Address { taken.port, QStringLiteral("/velmora-ours") };
        });
        EXPECT_EQ(QCoro::waitFor(session.prepare(config(QStringLiteral("b"), slowLoad))),
                  Session::PreparationResult::failed(Kind::other));
        // Every attempt meets the stray again, so the session uses up its attempts and then
        // reports a failure, where an unbounded search would keep the caller waiting for good.
        EXPECT_EQ(session.launchCount(), Session::kPortAttempts);
        drain(session);
    }
}

TEST_F(WhisperPersistentSessionServerTest, InferenceOnTheServerSendsTheExactFormAndReadsTheAnswer)
{
    Session session(Clock::system(), http, kTestDrain, freeAddress);
    // The answers are used up in order, one for each request: the first gets the text and the
    // second makes the server exit while the request is open.
    const Session::Configuration configuration = config(
        QStringLiteral("a"), QStringLiteral("stderr=using Metal backend\nanswer=200 {\"text\":\" Hallo \",\"language\":\"german\"}\n"
                                            "answer=exit"));
    const Session::PreparationResult prepared = QCoro::waitFor(session.prepare(configuration));
    ASSERT_NE(prepared.readyServer(), nullptr);

    Session::InferenceRequest request;
    request.audioPath = audioFile();
    request.language = QStringLiteral("auto");
    request.initialPrompt = QStringLiteral("Köln");
    request.ready = *prepared.readyServer();
    request.configuration = configuration;
    // These two values describe how the caller got its server. The session does not measure them
    // here; it hands them back unchanged in the result, as the checks below show.
    request.reusedPreparedProcess = true;
    request.prepareMilliseconds = 42;
    const Session::AttemptResult result = QCoro::waitFor(session.sendInference(request));
    // The answer is tidied on its way: " Hallo " loses its outer spaces, and the language name
    // "german" becomes the code "de", although the request asked for "auto".
    EXPECT_EQ(result.outcome, Outcome::candidate(RecognitionCandidate{QStringLiteral("Hallo"), QStringLiteral("de"), {}, true}));
    EXPECT_EQ(result.failureStage, std::nullopt);
    // A CPU server is never credited with the GPU, whatever it printed.
    EXPECT_EQ(result.metalUsed, false);
    EXPECT_TRUE(result.reusedPreparedProcess);
    EXPECT_EQ(result.prepareMilliseconds, 42);
    EXPECT_EQ(result.serverGeneration, prepared.readyServer()->generation);
    EXPECT_EQ(session.completedRequestCount(), 1);
    EXPECT_EQ(session.preparedRequestCount(), 1);

    // The record is named by the server's pid and the number of the request, counted from 1 for
    // each server.
    const QByteArray sent = recordedFile(QStringLiteral("request-%1-1").arg(launches().value(0)));
    // A multipart body opens with two dashes, the boundary and a line break. For "--Velmora-ab"
    // the break is at index 12, so skipping 2 and taking 10 characters gives "Velmora-ab".
    const QByteArray boundary = sent.mid(2, sent.indexOf("\r\n") - 2);
    EXPECT_TRUE(boundary.startsWith("Velmora-"));
    // The boundary differs from request to request, so the expected body is built with the one
    // that was sent. After that the two can be compared byte for byte, audio and the non-ASCII
    // prompt included.
    EXPECT_EQ(sent, WhisperServerWire::multipartBody(test::silentWav16k(1600), QStringLiteral("auto"),
                                                     QStringLiteral("Köln"), QString::fromLatin1(boundary), WhisperTimestamps::none));

    // The server dies in the middle of the next request: a transport failure,
    // and the dead server is not handed out again.
    request.reusedPreparedProcess = false;
    const Session::AttemptResult lost = QCoro::waitFor(session.sendInference(request));
    EXPECT_EQ(lost.outcome, Outcome::failed(Kind::other));
    ASSERT_TRUE(lost.failureStage.has_value());
    // The connection broke before any status arrived, so the stage must be a transport one and not
    // an HTTP status, and it must not be mistaken for a time-out.
    EXPECT_TRUE(std::holds_alternative<Stage::Transport>(lost.failureStage->value)) << lost.failureStage->diagnosticCode().toStdString();
    EXPECT_FALSE(lost.failureStage->isNoProgressTimeout());
    EXPECT_EQ(lost.metalUsed, true);
    // The lost request does not count as completed, so the number from the first request stands.
    EXPECT_EQ(session.completedRequestCount(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !session.hasReadyServer(); }));
    EXPECT_EQ(session.readyServer(configuration, prepared.readyServer()->generation), std::nullopt);
    drain(session);
}

// What the server prints decides how long a request is waited for: its
// progress lines (it prints them with "-pp" as it decodes) hold the idle
// limit off, and nothing else it prints does.
TEST_F(WhisperPersistentSessionServerTest, OnlyTheServersProgressLinesHoldTheIdleLimitOff)
{
    constexpr auto kIdle = 1500ms;
    struct Case {
        const char* name;
        QString script;
        bool answered;
    };
    // The stuck server prints every 500 ms, well within the limit of 1500 ms. If any output held
    // the limit off, that request would not end and the case would fail.
    const Case cases[] = {
        // Twenty lines 150 ms apart span the 2.5 s before the answer, past the idle limit.
        { "progress lines until the answer",
            QStringLiteral("answer_delay_ms=2500\nprogress_ms=150\nanswer=200 {\"text\":\"a long slice\"}"), true },
        // Its log grows every half second, but it prints no progress line.
        { "a server that prints but is stuck",
            QStringLiteral("answer=hang\nchatter=whisper_full_with_state: decoder is busy\nchatter_ms=500"), false },
        { "progress lines that stop", QStringLiteral("answer=hang\nprogress_ms=50"), false },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(Clock::system(), http, kTestDrain, freeAddress);
        // Each case has a model file of its own, so its script does not overwrite that of another
        // case.
        const Session::Configuration configuration = config(QStringLiteral("s%1").arg(index++), c.script);
        const Session::PreparationResult prepared = QCoro::waitFor(session.prepare(configuration));
        ASSERT_NE(prepared.readyServer(), nullptr);
        Session::InferenceRequest request;
        request.audioPath = audioFile();
        request.language = QStringLiteral("en");
        request.ready = *prepared.readyServer();
        request.configuration = configuration;
        request.inferenceTimeout = kIdle;
        std::optional<Session::AttemptResult> result;
        // Run beside the test and polled below, so a request that did not end would fail the test
        // instead of blocking it.
        auto sending = [&]() -> QCoro::Task<> { result = co_await session.sendInference(request); };
        auto running = sending();
        // A stuck server is given up at the idle limit after its last
        // progress line, not held for good.
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        if (c.answered) {
            EXPECT_EQ(result->outcome,
                Outcome::candidate(RecognitionCandidate { QStringLiteral("a long slice"), QStringLiteral("en"), {}, true }));
            EXPECT_EQ(result->failureStage, std::nullopt);
        } else {
            EXPECT_EQ(result->outcome, Outcome::failed(Kind::other));
            // A server that was stuck from the start and one that stopped moving later end in the
            // same stage.
            EXPECT_EQ(result->failureStage, Stage::timedOut());
        }
        drain(session);
    }
}

// However it moves, a request ends by the overall bound of its audio's
// length, on the session's clock: a server that prints progress lines for
// ever (looping over its work) is given up there and not before.
TEST_F(WhisperPersistentSessionServerTest, ARequestEndsByTheOverallBoundOfItsAudio)
{
    // Two lengths show that the bound grows with the audio; a fixed bound would satisfy one of
    // them at most.
    for (const quint32 seconds : { 2u, 30u }) {
        SCOPED_TRACE(seconds);
        test::FakeClock clock;
        Session session(clock, http, kTestDrain, freeAddress);
        const Session::Configuration configuration
            = config(QStringLiteral("b%1").arg(seconds), QStringLiteral("answer=hang\nprogress_ms=100"));
        std::optional<Session::PreparationResult> prepared;
        auto preparing = [&]() -> QCoro::Task<> { prepared = co_await session.prepare(configuration); };
        auto launch = preparing();
        // The launch waits between its health probes on the fake clock, which stands still by
        // itself. Without these steps the server would not be seen as ready, however long the test
        // waited.
        ASSERT_TRUE(test::waitUntil([&] {
            clock.advance(Session::kHealthInterval);
            return prepared.has_value();
        }));
        ASSERT_NE(prepared->readyServer(), nullptr);

        Session::InferenceRequest request;
        // Sixteen thousand samples make one second, so 2 seconds are 32000 samples. The bound is
        // worked out from this length.
        request.audioPath = audioFile(test::silentWav16k(16000 * seconds));
        request.language = QStringLiteral("en");
        request.ready = *prepared->readyServer();
        request.configuration = configuration;
        // The idle limit (on the real clock) is not what ends it here.
        request.inferenceTimeout = 1h;
        std::optional<Session::AttemptResult> result;
        auto sending = [&]() -> QCoro::Task<> { result = co_await session.sendInference(request); };
        auto running = sending();
        // The clock may move only once the server holds the request. Moved earlier, the step could
        // fall before the request's bound begins to run, and the request would then end later than
        // the test expects.
        ASSERT_TRUE(test::waitUntil([&] {
            return !recordedFile(QStringLiteral("request-%1-1").arg(launches().constLast())).isEmpty();
        }));
        const Clock::Duration bound = WhisperDecodeLimits::kOverallFloor
            + std::chrono::seconds(seconds * WhisperDecodeLimits::kOverallPerAudioSecond);
        // The clock stops one second short of the bound. The short real wait that follows gives
        // the session the chance to end the request too early, while progress lines keep coming
        // in.
        clock.advance(bound - 1s);
        test::expectNothingWithin(300);
        EXPECT_FALSE(result.has_value());
        // This second makes up the full bound, which has to be enough to end the request.
        clock.advance(1s);
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->outcome, Outcome::failed(Kind::other));
        // The caller sees the same stage as for the idle limit, so code that handles a time-out
        // needs no second case.
        EXPECT_EQ(result->failureStage, Stage::timedOut());
        drain(session);
    }
}

// A look at the machine before each dictation: the server is relaunched when
// the machine's state calls for another decoder setting, while the person
// speaks, and a request sent meanwhile joins the new launch.
class WhisperPersistentSessionMachineTest : public WhisperPersistentSessionServerTest {
protected:
    // The probe reports `idle` of 16 processors idle.
    Session::MachineProbe probe()
    {
        // The probe holds its own share of the value, so a later store() by the test shows in the
        // session's next look at the machine. The memory is reported as unknown, and with unknown
        // memory no second lane is started, so these tests deal with one server at a time.
        return [idle = idle] { return WhisperMachineState { 16, idle->load(), std::nullopt }; };
    }

    // The thread count and GOMP_SPINCOUNT the n-th launch (from 0) was given.
    std::pair<QString, QString> decoderOf(qsizetype launch) const
    {
        // A launch that did not happen gives pid 0, for which there are no records. Both strings
        // are then empty and the comparison fails instead of reading another server's files.
        const qint64 pid = launches().value(launch);
        const QStringList arguments
            = QString::fromUtf8(recordedFile(QStringLiteral("args-%1").arg(pid))).split(QLatin1Char('\n'));
        // The arguments are recorded one to a line, so the thread count is the line after "-t".
        const qsizetype at = arguments.indexOf(QStringLiteral("-t"));
        return { at >= 0 ? arguments.value(at + 1) : QString(),
            QString::fromUtf8(recordedFile(QStringLiteral("spin-%1").arg(pid))) };
    }

    // Sends one request and waits for its end, so no request is left open when it returns. That
    // matters to the tests, because a look at the machine during a request does not relaunch the
    // server.
    Session::AttemptResult dictate(Session& session, const Session::Configuration& configuration,
        const Session::ReadyServer& ready)
    {
        Session::InferenceRequest request;
        request.audioPath = audio;
        request.language = QStringLiteral("en");
        request.ready = ready;
        request.configuration = configuration;
        return QCoro::waitFor(session.sendInference(request));
    }

    // Shared with the probe and atomic, so the test can change it while a session may be reading
    // it. It starts with the machine at rest.
    std::shared_ptr<std::atomic<double>> idle = std::make_shared<std::atomic<double>>(16.0);
    // Written when the fixture is constructed, before SetUp(). This works because the folder
    // belongs to the base class and already exists by then.
    QString audio = audioFile();
    // Kept as text because the servers record their settings as text. They are taken from the
    // runner's own values, so the tests follow a change there.
    const QString most = QString::number(WhisperProcessRunner::decoderThreads());
    const QString shortSpin = QString::number(WhisperProcessRunner::kDecoderSpinCount);
    const QString roomySpin = QString::number(WhisperProcessRunner::kRoomySpinCount);
    static constexpr const char* kAnswer = "answer=200 {\"text\":\" Hello.\",\"language\":\"english\"}\n";
};

TEST_F(WhisperPersistentSessionMachineTest, AChangedStateRelaunchesTheServerAndARequestDuringTheRelaunchLands)
{
    Session session(Clock::system(), http, kTestDrain, freeAddress, {}, probe());
    // The loading time keeps the relaunched server from being ready for a while, which is the gap
    // that the dictation's own request has to fall into below.
    const Session::Configuration configuration
        = config(QStringLiteral("a"), QStringLiteral("load_ms=300\n") + QLatin1String(kAnswer));

    // At rest: the most threads, the roomy spin.
    const Session::PreparationResult rest = QCoro::waitFor(session.followMachine(configuration));
    ASSERT_NE(rest.readyServer(), nullptr);
    ASSERT_EQ(launches().size(), 1);
    EXPECT_EQ(decoderOf(0), std::pair(most, roomySpin));
    EXPECT_EQ(dictate(session, configuration, *rest.readyServer()).failureStage, std::nullopt);

    // The same state at the next dictation keeps the server.
    const Session::PreparationResult again = QCoro::waitFor(session.followMachine(configuration));
    ASSERT_NE(again.readyServer(), nullptr);
    EXPECT_EQ(again.readyServer()->generation, rest.readyServer()->generation);
    EXPECT_EQ(launches().size(), 1);

    // Every processor taken: the next dictation's look relaunches the server
    // with one thread and the short spin. The dictation's own request, sent
    // while the new server loads, waits for it and lands there.
    idle->store(0);
    auto following = session.followMachine(configuration);
    // Once the old server is no longer handed out, the relaunch is under way. Asking earlier could
    // still give the old server, and nothing would be joined.
    ASSERT_TRUE(test::waitUntil([&] { return !session.hasReadyServer(); }));
    const Session::PreparationResult joined = QCoro::waitFor(session.prepare(configuration));
    ASSERT_NE(joined.readyServer(), nullptr);
    const Session::AttemptResult landed = dictate(session, configuration, *joined.readyServer());
    EXPECT_EQ(landed.outcome,
        Outcome::candidate(RecognitionCandidate { QStringLiteral("Hello."), QStringLiteral("en"), {}, true }));
    EXPECT_EQ(landed.failureStage, std::nullopt);
    const Session::PreparationResult followed = QCoro::waitFor(std::move(following));
    ASSERT_NE(followed.readyServer(), nullptr);
    // The look and the request's own preparation end with the same server. Together with the
    // launch count of 2 this shows that the request did not start a third one.
    EXPECT_EQ(followed, joined);
    EXPECT_EQ(session.launchCount(), 2);
    ASSERT_EQ(launches().size(), 2);
    EXPECT_EQ(decoderOf(1), std::pair(QStringLiteral("1"), shortSpin));
    // The session's own account has to agree with what the new server was given.
    EXPECT_EQ(session.decoderSetting(), (WhisperDecoderSetting { 1, WhisperProcessRunner::kDecoderSpinCount }));
    // The old server is gone: a drain holds only the new one.
    EXPECT_EQ(session.detachProcesses().size(), 1u);
    drain(session);
}

TEST_F(WhisperPersistentSessionMachineTest, ALookWhileARequestIsOnItsWayLeavesTheServerAlone)
{
    Session session(Clock::system(), http, kTestDrain, freeAddress, {}, probe());
    // The delay keeps the request open long enough for the look at the machine to happen while it
    // is being decoded.
    const Session::Configuration configuration
        = config(QStringLiteral("a"), QStringLiteral("answer_delay_ms=600\n") + QLatin1String(kAnswer));
    const Session::PreparationResult rest = QCoro::waitFor(session.followMachine(configuration));
    ASSERT_NE(rest.readyServer(), nullptr);

    // A long session's segment is being decoded when the machine fills up.
    Session::InferenceRequest request;
    request.audioPath = audio;
    request.language = QStringLiteral("en");
    request.ready = *rest.readyServer();
    request.configuration = configuration;
    // The request is on its way from this call on; the task is kept so its answer can be collected
    // later.
    auto decoding = session.sendInference(request);
    // Once the record exists, the server has the request. Filling up the machine before that would
    // not test a look during decoding.
    ASSERT_TRUE(test::waitUntil([&] { return !recordedFile(QStringLiteral("request-%1-1").arg(launches().value(0))).isEmpty(); }));
    idle->store(0);
    const Session::PreparationResult during = QCoro::waitFor(session.followMachine(configuration));
    ASSERT_NE(during.readyServer(), nullptr);
    // The busy machine calls for another setting, but a relaunch now would lose the segment, so
    // the same server is handed out.
    EXPECT_EQ(during.readyServer()->generation, rest.readyServer()->generation);
    EXPECT_EQ(QCoro::waitFor(std::move(decoding)).failureStage, std::nullopt);
    EXPECT_EQ(launches().size(), 1);

    // The look after the answer relaunches.
    const Session::PreparationResult after = QCoro::waitFor(session.followMachine(configuration));
    ASSERT_NE(after.readyServer(), nullptr);
    EXPECT_GT(after.readyServer()->generation, rest.readyServer()->generation);
    ASSERT_EQ(launches().size(), 2);
    EXPECT_EQ(decoderOf(1), std::pair(QStringLiteral("1"), shortSpin));
    drain(session);
}


// A roomy server races a one-thread second lane: the first answer is taken,
// the other request dropped.
class WhisperPersistentSessionSecondLaneTest : public WhisperPersistentSessionMachineTest {
protected:
    // As the machine test's probe, with `memory` bytes the system can give
    // (none: unknown).
    Session::MachineProbe probeWithMemory()
    {
        // A negative number of bytes stands for unknown memory and becomes an empty optional. The
        // value is read once, so the check and the result use the same number.
        return [idle = idle, memory = memory] {
            const qint64 bytes = memory->load();
            return WhisperMachineState { 16, idle->load(),
                bytes < 0 ? std::nullopt : std::optional<quint64>(quint64(bytes)) };
        };
    }

    static QString answer(const char* text)
    {
        return QStringLiteral("answer=200 {\"text\":\" %1\",\"language\":\"english\"}\n").arg(QLatin1String(text));
    }

    // The script of the first launch (the server) and the second (its lane).
    Session::Configuration raced(const QString& server, const QString& lane)
    {
        // Server and lane load the same model file, so one script has to serve both: the part
        // after "launch=1" is for the server and the part after "lane=1" for the lane. Each part
        // must end with a line feed, or the next key would be joined to its last line.
        return config(QStringLiteral("a"), QStringLiteral("launch=1\n") + server + QStringLiteral("lane=1\n") + lane);
    }

    Session::PreparationResult readyWithLane(Session& session, const Session::Configuration& configuration)
    {
        // The look returns when the server is ready, and the lane may come up later, so that is
        // waited for here. A missing lane is recorded as a failure without leaving the function,
        // because gtest's fatal checks cannot be used where a value is returned.
        const Session::PreparationResult ready = QCoro::waitFor(session.followMachine(configuration));
        EXPECT_TRUE(test::waitUntil([&] { return session.hasSecondLane(); }));
        return ready;
    }

    static RecognitionCandidate heard(const char* text)
    {
        return RecognitionCandidate { QString::fromLatin1(text), QStringLiteral("en"), {}, true };
    }

    // One tebibyte at the start, far more than the small script files used as models need, so
    // memory stands in the lane's way only where a test lowers it.
    std::shared_ptr<std::atomic<qint64>> memory = std::make_shared<std::atomic<qint64>>(qint64(1) << 40);
};

TEST_F(WhisperPersistentSessionSecondLaneTest, TheFirstAnswerIsTakenAndTheOtherRequestIsDropped)
{
    struct Case {
        const char* name;
        int serverDelayMs;
        int laneDelayMs;
        const char* expected;
        int laneWins;
    };
    // The slower side would need 20 seconds. The limit of 15 seconds below therefore proves that
    // its answer was not waited for.
    const Case cases[] = {
        // Load met the server's threads during the decode: one thread is first.
        { "the lane first", 20000, 0, "Second.", 1 },
        // At rest the server's threads are first.
        { "the server first", 0, 20000, "First.", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The records of the previous case are cleared, so index 0 is this case's server and index
        // 1 its lane. The folder has to be made again, since removing its contents removes it too.
        QDir(recordDir()).removeRecursively();
        QDir(dir.path()).mkpath(QStringLiteral("record"));
        Session session(Clock::system(), http, kTestDrain, freeAddress, {}, probeWithMemory());
        // Each answers only once the other holds the request too, so the
        // one not taken is dropped while it holds its answer, however slow
        // the machine is to hand the request to it.
        const Session::Configuration configuration = raced(
            QStringLiteral("answer_after_peer=1\nanswer_delay_ms=%1\n").arg(c.serverDelayMs) + answer("First."),
            QStringLiteral("answer_delay_ms=%1\n").arg(c.laneDelayMs) + answer("Second."));
        const Session::PreparationResult ready = readyWithLane(session, configuration);
        ASSERT_NE(ready.readyServer(), nullptr);
        ASSERT_EQ(launches().size(), 2);
        const qint64 server = launches().value(0);
        const qint64 lane = launches().value(1);
        // The lane: one thread, in a session of its own; the server in ours.
        EXPECT_EQ(decoderOf(0), std::pair(most, roomySpin));
        EXPECT_EQ(decoderOf(1).first, QStringLiteral("1"));
        // A process whose session id is its own pid leads a session of its own. The server, in
        // contrast, shares the session of the test process.
        EXPECT_EQ(recordedFile(QStringLiteral("session-%1").arg(lane)), QByteArray::number(lane));
        EXPECT_EQ(recordedFile(QStringLiteral("session-%1").arg(server)), QByteArray::number(::getsid(0)));

        const auto start = std::chrono::steady_clock::now();
        const Session::AttemptResult result = dictate(session, configuration, *ready.readyServer());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
        EXPECT_EQ(result.failureStage, std::nullopt);
        EXPECT_EQ(result.outcome, Outcome::candidate(heard(c.expected)));
        EXPECT_EQ(session.secondLaneWinCount(), c.laneWins);
        // The one not taken stopped holding its answer.
        const qint64 taken = c.laneWins ? lane : server;
        // The win count is 0 or 1 here, so it also tells which of the two processes lost.
        const qint64 dropped = c.laneWins ? server : lane;
        EXPECT_FALSE(recordedFile(QStringLiteral("request-%1-1").arg(taken)).isEmpty());
        EXPECT_TRUE(test::waitUntil(
            [&] { return QFileInfo::exists(recordDir() + QStringLiteral("/dropped-%1-1").arg(dropped)); }));
        // Nothing was retired: both serve the next dictation.
        EXPECT_TRUE(session.hasReadyServer());
        EXPECT_TRUE(session.hasSecondLane());
        // Two processes were started but the count is 1: the lane is not counted as a launch of
        // the server.
        EXPECT_EQ(session.launchCount(), 1);
        drain(session);
    }
}

TEST_F(WhisperPersistentSessionSecondLaneTest, ALaneThatFailsGoesAndTheServersAnswerStands)
{
    Session session(Clock::system(), http, kTestDrain, freeAddress, {}, probeWithMemory());
    // The lane fails at once while the server needs 1.5 seconds. The first reply is thus an error,
    // and the race must go on until the server answers.
    const Session::Configuration configuration = raced(
        QStringLiteral("answer_delay_ms=1500\n") + answer("First."), QStringLiteral("answer=500 {\"error\":\"x\"}\n"));
    const Session::PreparationResult ready = readyWithLane(session, configuration);
    ASSERT_NE(ready.readyServer(), nullptr);
    const qint64 lane = launches().value(1);

    const Session::AttemptResult result = dictate(session, configuration, *ready.readyServer());
    EXPECT_EQ(result.failureStage, std::nullopt);
    EXPECT_EQ(result.outcome, Outcome::candidate(heard("First.")));
    EXPECT_EQ(session.secondLaneWinCount(), 0);
    // The lane is stopped and not launched again beside the same server.
    EXPECT_TRUE(test::waitUntil([&] { return !session.hasSecondLane(); }));
    // The server process records the signals it gets, so this shows that the lane was told to stop
    // and not merely forgotten.
    EXPECT_TRUE(test::waitUntil(
        [&] { return !recordedFile(QStringLiteral("signals-%1").arg(lane)).isEmpty(); }));
    // The machine is still at rest with memory to spare, so this look would start a lane if the
    // failure had not been remembered for this server.
    const Session::PreparationResult again = QCoro::waitFor(session.followMachine(configuration));
    ASSERT_NE(again.readyServer(), nullptr);
    EXPECT_EQ(again.readyServer()->generation, ready.readyServer()->generation);
    test::expectNothingWithin(300);
    EXPECT_EQ(launches().size(), 2);
    EXPECT_EQ(dictate(session, configuration, *again.readyServer()).outcome, Outcome::candidate(heard("First.")));
    drain(session);
}

TEST_F(WhisperPersistentSessionSecondLaneTest, NoLaneWithoutAProcessorOrTheMemoryToSpare)
{
    // The scripts are written here just to measure the model file. The cases below write the same
    // text again, so the size stays right for them.
    const qint64 model = [&] {
        (void)raced(answer("First."), answer("Second."));
        return QFileInfo(dir.filePath(QStringLiteral("a.bin"))).size();
    }();
    struct Case {
        const char* name;
        double idle;
        qint64 memory; // -1: unknown
    };
    // Each case spoils one condition and leaves the other one met, so it is clear which of them
    // kept the lane away. Room for the model twice is not enough; the session asks for a larger
    // share.
    const Case cases[] = {
        { "every processor taken", 0, qint64(1) << 40 },
        { "the server's threads and no more", 4.5, qint64(1) << 40 },
        { "memory for the model twice", 16, model * 2 },
        { "memory unknown", 16, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(recordDir()).removeRecursively();
        QDir(dir.path()).mkpath(QStringLiteral("record"));
        idle->store(c.idle);
        memory->store(c.memory);
        Session session(Clock::system(), http, kTestDrain, freeAddress, {}, probeWithMemory());
        const Session::Configuration configuration = raced(answer("First."), answer("Second."));
        const Session::PreparationResult ready = QCoro::waitFor(session.followMachine(configuration));
        ASSERT_NE(ready.readyServer(), nullptr);
        // A lane would appear after the server is ready, so its absence means something only after
        // some time has passed.
        test::expectNothingWithin(300);
        EXPECT_FALSE(session.hasSecondLane());
        EXPECT_EQ(launches().size(), 1);
        EXPECT_EQ(dictate(session, configuration, *ready.readyServer()).outcome,
            Outcome::candidate(heard("First.")));
        drain(session);
    }

    // Memory that comes back later brings the lane with the next look.
    QDir(recordDir()).removeRecursively();
    QDir(dir.path()).mkpath(QStringLiteral("record"));
    idle->store(16);
    memory->store(model * 2);
    Session session(Clock::system(), http, kTestDrain, freeAddress, {}, probeWithMemory());
    const Session::Configuration configuration = raced(answer("First."), answer("Second."));
    const Session::PreparationResult ready = QCoro::waitFor(session.followMachine(configuration));
    ASSERT_NE(ready.readyServer(), nullptr);
    // Exactly the required share: the limit itself counts as enough.
    memory->store(model * qint64(Session::kSecondLaneMemoryShare));
    const Session::PreparationResult later = readyWithLane(session, configuration);
    ASSERT_NE(later.readyServer(), nullptr);
    // The same generation shows that the running server was kept and the lane was added beside it,
    // which makes 2 launches in all.
    EXPECT_EQ(later.readyServer()->generation, ready.readyServer()->generation);
    EXPECT_EQ(launches().size(), 2);
    drain(session);
}

TEST_F(WhisperPersistentSessionSecondLaneTest, TheLaneGoesWithItsServer)
{
    Session session(Clock::system(), http, kTestDrain, freeAddress, {}, probeWithMemory());
    const Session::Configuration configuration = raced(answer("First."), answer("Second."));
    const Session::PreparationResult rest = readyWithLane(session, configuration);
    ASSERT_NE(rest.readyServer(), nullptr);
    const qint64 lane = launches().value(1);

    // The machine fills up: the relaunch with one thread retires the lane too,
    // and the new server has none.
    idle->store(0);
    const Session::PreparationResult busy = QCoro::waitFor(session.followMachine(configuration));
    ASSERT_NE(busy.readyServer(), nullptr);
    EXPECT_NE(busy.readyServer()->generation, rest.readyServer()->generation);
    // The lane's own record proves that it was stopped; the new server being ready says nothing
    // about it.
    EXPECT_TRUE(test::waitUntil([&] { return !recordedFile(QStringLiteral("signals-%1").arg(lane)).isEmpty(); }));
    test::expectNothingWithin(300);
    // Index 0 was the first server, 1 its lane and 2 the new server with one thread. The wait
    // before this gives an unwanted lane the time to show up as a fourth.
    EXPECT_EQ(launches().size(), 3);
    EXPECT_FALSE(session.hasSecondLane());
    EXPECT_EQ(decoderOf(2).first, QStringLiteral("1"));

    // At rest again: a new server and a new lane; a drain takes both.
    idle->store(16);
    const Session::PreparationResult again = readyWithLane(session, configuration);
    ASSERT_NE(again.readyServer(), nullptr);
    // The return to rest adds one server and one lane to the three launches before.
    EXPECT_EQ(launches().size(), 5);
    // Both processes have to be in the list, or a drain would end the server and leave the lane
    // running.
    EXPECT_EQ(session.detachProcesses().size(), 2u);
    drain(session);
}

} // namespace
} // namespace velmora::test
