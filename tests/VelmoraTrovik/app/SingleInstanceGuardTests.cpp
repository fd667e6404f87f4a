/*
 * Checks which of several starts becomes the primary and how a later start hands over its
 * arguments, using real lock files and sockets in a temporary directory. The guard that claims
 * first belongs to the test's own thread, so it can answer only while that thread runs its event
 * loop. Competing claims therefore come from another thread or from a child process. A test
 * decides whether the primary answers by polling with waitUntil or by blocking.
 */
#include "VelmoraTrovik/app/SingleInstanceGuard.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace std::chrono_literals;
using Claim = SingleInstanceGuard::Claim;

namespace {

// Set by the parent test in the child's environment only. Its presence lets the child test run,
// and its value is the socket path to claim.
constexpr const char* kChildSocketVariable = "VELMORA_TEST_INSTANCE_SOCKET";

// A later start on another thread, while this thread serves the primary.
std::future<Claim> claimElsewhere(const QString& path, QStringList arguments, std::chrono::milliseconds timeout)
{
    // The async policy forces a real thread. A deferred launch would never report ready to
    // wait_for and would run the claim on the caller's thread inside get(). The captures are
    // copies, so the caller's temporaries may end first.
    return std::async(std::launch::async, [path, arguments, timeout] {
        SingleInstanceGuard later(path);
        return later.claim(arguments, timeout);
    });
}

} // namespace

TEST(SingleInstanceGuardTest, SecondStartForwardsItsArgumentsToTheFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora-instance.socket"));
    SingleInstanceGuard first(path);
    ASSERT_EQ(first.claim({}), Claim::primary);
    EXPECT_TRUE(first.isPrimary());
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Spaces, quotes and non-ASCII text show that the arguments arrive as the same list, not
    // joined and split again.
    const QStringList arguments {QStringLiteral("--launched-at-login"), QStringLiteral("空格 and \"quotes\"")};
    auto later = claimElsewhere(path, arguments, 3000ms);
    // Polls with a zero wait instead of blocking in get(), which would keep the primary from
    // answering until the 3000 ms ran out.
    ASSERT_TRUE(test::waitUntil([&] { return later.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(later.get(), Claim::forwarded);
    // The other thread's result and this thread's signal are separate events, so the signal gets
    // its own wait.
    ASSERT_TRUE(test::waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), arguments);

    // Later calls keep the first answer.
    EXPECT_EQ(first.claim({}), Claim::primary);
}

TEST(SingleInstanceGuardTest, ForwardFailsWhenTheRunningInstanceDoesNotAnswer)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora-instance.socket"));
    {
        // The primary's thread is busy: it accepts nothing in time.
        SingleInstanceGuard first(path);
        ASSERT_EQ(first.claim({}), Claim::primary);
        // The kernel can complete a connection from the listen backlog before anyone accepts it,
        // so being connected must not count as forwarded. Only the missing answer decides here.
        auto later = claimElsewhere(path, {QStringLiteral("x")}, 300ms);
        EXPECT_EQ(later.get(), Claim::forwardFailed);
    }
    {
        // The lock is held, but nobody listens.
        const int fd = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // A flock lock belongs to the open file description, not to the process, so this
        // descriptor can play another instance from within the same process.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        SingleInstanceGuard later(path);
        EXPECT_EQ(later.claim({}, 200ms), Claim::forwardFailed);
        EXPECT_FALSE(later.isPrimary());
        ::close(fd);
    }
}

TEST(SingleInstanceGuardTest, StaleSocketOfAnEndedInstanceIsReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora-instance.socket"));
    {
        // Must be gone before the bind below. bind fails if the path already exists, so its
        // assertion also shows that an instance ending normally leaves no socket file behind.
        SingleInstanceGuard ended(path);
        ASSERT_EQ(ended.claim({}), Claim::primary);
    }
    // A socket file nobody serves, as a crashed instance leaves it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Strictly less, so that at least one zero byte of the zeroed structure remains behind the
    // copied path as its terminator.
    ASSERT_LT(static_cast<size_t>(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    // bind creates the file, and closing the descriptor does not unlink it. What stays is a path
    // that exists but refuses connections.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    ASSERT_TRUE(QFile::exists(path));
    SingleInstanceGuard next(path);
    // The file alone must not count as a running instance. Nobody holds the lock, so this start
    // becomes primary instead of reporting forwardFailed.
    EXPECT_EQ(next.claim({}, 500ms), Claim::primary);
    EXPECT_TRUE(next.isPrimary());
}

TEST(SingleInstanceGuardTest, GarbageOnTheSocketIsDroppedAndServingGoesOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora-instance.socket"));
    SingleInstanceGuard first(path);
    ASSERT_EQ(first.claim({}), Claim::primary);
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);

    QLocalSocket intruder;
    intruder.connectToServer(path);
    ASSERT_TRUE(intruder.waitForConnected(1000));
    // The length is passed explicitly, so exactly these eight bytes are sent, without the
    // literal's terminator.
    intruder.write(QByteArray("VLMI\xff\xff\xff\xff", 8));
    intruder.flush();
    // This side never closes the socket, so the disconnect has to come from the primary. The wait
    // also gives the primary, which shares this thread, its turns to read and drop the bytes.
    ASSERT_TRUE(test::waitUntil([&] { return intruder.state() == QLocalSocket::UnconnectedState; }));

    auto later = claimElsewhere(path, {QStringLiteral("again")}, 3000ms);
    ASSERT_TRUE(test::waitUntil([&] { return later.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(later.get(), Claim::forwarded);
    // A count of one, with "again" as its content, shows that the garbage raised no signal of its
    // own.
    ASSERT_TRUE(test::waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList {QStringLiteral("again")});
}

// Runs only as the child of the next test: a real second process.
TEST(SingleInstanceGuardChild, ClaimsAndExitsWithTheOutcome)
{
    if (!qEnvironmentVariableIsSet(kChildSocketVariable))
        GTEST_SKIP() << "runs only as a child process";
    SingleInstanceGuard guard(qEnvironmentVariable(kChildSocketVariable));
    const Claim claim = guard.claim({QStringLiteral("--from-child"), QStringLiteral("b c")}, 1000ms);
    // std::_Exit need not flush open streams, so buffered output is written out first.
    std::fflush(nullptr);
    // Ends the process here, so the outcome is the exit code rather than the test runner's own
    // result: 0 for forwarded, 1 for forwardFailed, 2 for primary.
    std::_Exit(claim == Claim::forwarded ? 0 : claim == Claim::forwardFailed ? 1 : 2);
}

TEST(SingleInstanceGuardTest, SecondProcessForwardsOrExitsWithFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora-instance.socket"));
    // Starts this same test binary again, filtered down to the child test, and returns its exit
    // code, or -1 if it crashed. With `serve` the parent polls and the primary can answer. Without
    // it the parent blocks until the child gives up after its own 1000 ms, well within the 10000
    // ms allowed here.
    const auto runChild = [&](bool serve) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildSocketVariable), path);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=SingleInstanceGuardChild.ClaimsAndExitsWithTheOutcome")});
        EXPECT_TRUE(child.waitForStarted(5000));
        if (serve) {
            EXPECT_TRUE(test::waitUntil([&] { return child.state() == QProcess::NotRunning; }));
        } else {
            EXPECT_TRUE(child.waitForFinished(10000));
        }
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    };

    SingleInstanceGuard first(path);
    ASSERT_EQ(first.claim({}), Claim::primary);
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
    EXPECT_EQ(runChild(true), 0);
    ASSERT_TRUE(test::waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), (QStringList {"--from-child", "b c"}));

    // This thread blocks in waitForFinished: the primary cannot answer.
    EXPECT_EQ(runChild(false), 1);
}
