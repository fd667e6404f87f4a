/*
 * Drives the daemon bootstrap with a shell script in place of the real tool. Each launch of the
 * script appends one line to a file in a temporary folder, so counting lines tells how many
 * daemons were really started and with what environment. The address functions and the tool search
 * are checked as plain functions, while the wake tests pass in a set of operations whose probe,
 * start and clock they control. Started daemons are recorded process-wide, outside any test
 * object, so the fixture has to clear that record before the next test runs.
 */
#include "VelmoraTrovik/llm/OllamaBootstrap.h"

#include "VelmoraBase/process/ProcessSupervisor.h"
#include "support/FakeClock.h"
#include "support/FakeExecutable.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// A file that does not exist yet reads as empty rather than as an error, because the tests poll
// the launch record before the script has written to it.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts line feeds, so a half-written last line does not count as a launch yet, and a missing
// file gives 0.
int lineCount(const QString& path)
{
    return int(readAll(path).count('\n'));
}

// Stops whatever a test left recorded, so tests do not see each other's daemons.
struct DaemonFixture : ::testing::Test {
    // Declared before the members below, whose initialisers take paths from it, and so destroyed
    // after them. The folder still exists while the destructor stops the daemons that write into
    // it.
    QTemporaryDir dir;
    // A fake "ollama": "serve" records its environment and keeps running.
    QString launches = dir.filePath("launches");
    // The script appends, so a second launch cannot hide the first. `${OLLAMA_MODELS-unset}`
    // prints "unset" only when the variable is absent, so a variable passed on empty would show as
    // a difference. `exec` turns the shell itself into `sleep`: the process id that was recorded
    // is the one that keeps running, and a signal to it leaves no child behind.
    QString cli = test::FakeExecutable::write(dir.path(), "ollama",
        QStringLiteral("echo \"$1 host=$OLLAMA_HOST models=${OLLAMA_MODELS-unset}\" >> '%1'\nexec sleep 30\n")
            .arg(launches));

    // gtest destroys the fixture after a failed ASSERT as well, so a test that returns early still
    // leaves no recorded daemon for the next one.
    ~DaemonFixture() override
    {
        OllamaBootstrap::shutdownManagedDaemons(0ms);
        OllamaBootstrap::reapStoppingDaemons();
    }
};

} // namespace

TEST(OllamaBootstrapEndpoints, ProbeURLEndpointAndDefaultCLITable)
{
    // An absent base is kept apart from a blank one: both must lead to the default address, yet
    // they reach the functions as different values.
    struct Case {
        std::optional<QString> base;
        QString probe;
        QString endpoint;
        bool defaultCLI;
    };
    // The rows show three separate decisions. The probe drops a trailing "/v1" but keeps a path
    // before it, so "/proxy/v1/" gives "/proxy/api/tags". The endpoint fills in port 11434 when
    // the address names none, while the probe address stays without a port and so means port 80
    // for http; the two disagree, and the default tool is not used. Text that is no address falls
    // back to the default probe and endpoint, but does not allow the default tool either.
    const Case cases[] = {
        { std::nullopt, "http://127.0.0.1:11434/api/tags", "127.0.0.1:11434", true },
        { "  ", "http://127.0.0.1:11434/api/tags", "127.0.0.1:11434", true },
        { "http://127.0.0.1:11434", "http://127.0.0.1:11434/api/tags", "127.0.0.1:11434", true },
        { " http://localhost:11434/v1\n", "http://localhost:11434/api/tags", "localhost:11434", true },
        { "http://127.0.0.1:11434/proxy/v1/", "http://127.0.0.1:11434/proxy/api/tags", "127.0.0.1:11434",
            true },
        { "http://[::1]/v1", "http://[::1]/api/tags", "[::1]:11434", false },
        { "http://127.0.0.1/v1", "http://127.0.0.1/api/tags", "127.0.0.1:11434", false },
        { "https://localhost:11434", "https://localhost:11434/api/tags", "localhost:11434", false },
        { "http://127.0.0.1:11500", "http://127.0.0.1:11500/api/tags", "127.0.0.1:11500", false },
        { "not a url", "http://127.0.0.1:11434/api/tags", "127.0.0.1:11434", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.base.value_or("<none>")));
        EXPECT_EQ(OllamaBootstrap::tagsProbeURL(c.base).toString(), c.probe);
        EXPECT_EQ(OllamaBootstrap::daemonEndpoint(c.base), c.endpoint);
        EXPECT_EQ(OllamaBootstrap::shouldUseDefaultOllamaCLI(c.base), c.defaultCLI);
    }
}

// Builds three candidate folders step by step, so that each lookup has exactly one right answer.
TEST(OllamaBootstrapEndpoints, FindsTheFirstExecutableToolAndIgnoresRelativeEntries)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("a");
    const QString second = dir.filePath("b");
    const QString onPath = dir.filePath("c");
    for (const QString& d : { first, second, onPath })
        QDir().mkpath(d);
    QFile plain(first + "/ollama");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly)); // not executable: skipped
    plain.close();
    test::FakeExecutable::write(onPath, "ollama", "exit 0");

    // A fixed place is the full path of a tool, while a PATH entry is a folder in which "ollama"
    // is looked for.
    OllamaBootstrap::CLISearch search;
    search.fixedPlaces = { first + "/ollama", second + "/ollama" };
    search.pathDirectories = { "relative/bin", onPath };
    // The first fixed place holds a file without the execute bit and the second holds nothing yet,
    // so the search goes on to PATH, skips the relative entry and finds the tool in "c".
    EXPECT_EQ(OllamaBootstrap::resolveSystemCLIPath(search), onPath + "/ollama");

    // With a tool in the second fixed place the same search must now stop there: fixed places go
    // before PATH.
    test::FakeExecutable::write(second, "ollama", "exit 0");
    EXPECT_EQ(OllamaBootstrap::resolveSystemCLIPath(search), second + "/ollama");

    // A relative PATH entry is never used, even when it holds a tool.
    const QString cwd = QDir::currentPath();
    // Makes "c" a folder that really holds an executable tool when seen from here, so a nullopt
    // can come only from the entry being relative. The working directory belongs to the whole
    // process, hence the EXPECT below, which lets the line that restores it run.
    QDir::setCurrent(dir.path());
    search = {};
    search.pathDirectories = { "c" };
    EXPECT_EQ(OllamaBootstrap::resolveSystemCLIPath(search), std::nullopt);
    QDir::setCurrent(cwd);
}

TEST_F(DaemonFixture, StartsOneDaemonPerEndpointOnTheLoopbackOnly)
{
    // Set in the test's own environment to show that a daemon does not inherit it: the script must
    // still record "unset".
    qputenv("OLLAMA_MODELS", "/elsewhere");
    ASSERT_TRUE(
        OllamaBootstrap::startDaemon(cli, "http://localhost:11434/v1", Clock::system(), AppLanguage::en));
    // The same endpoint as above once "/v1" is dropped. The call succeeds without a launch, which
    // is why three successful starts leave two lines.
    ASSERT_TRUE(
        OllamaBootstrap::startDaemon(cli, "http://localhost:11434", Clock::system(), AppLanguage::en));
    ASSERT_TRUE(
        OllamaBootstrap::startDaemon(cli, "http://127.0.0.1:11500", Clock::system(), AppLanguage::en));
    qunsetenv("OLLAMA_MODELS");
    ASSERT_TRUE(test::waitUntil([&] { return lineCount(launches) == 2; }));
    QStringList lines = QString::fromUtf8(readAll(launches)).split('\n', Qt::SkipEmptyParts);
    // The two scripts run side by side and may write in either order.
    lines.sort();
    EXPECT_EQ(lines,
        QStringList(
            { "serve host=127.0.0.1:11500 models=unset", "serve host=localhost:11434 models=unset" }));
    EXPECT_TRUE(OllamaBootstrap::hasRunningProcess("localhost:11434"));
    EXPECT_EQ(OllamaBootstrap::managedDaemonCount(), 2u);

    // An address outside the loopback is refused before anything is recorded, so the count stays
    // at 2.
    const auto refused
        = OllamaBootstrap::startDaemon(cli, "http://192.168.1.20:11434", Clock::system(), AppLanguage::en);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, OllamaBootstrapError::Kind::startFailed);
    EXPECT_EQ(OllamaBootstrap::managedDaemonCount(), 2u);

    const auto missing = OllamaBootstrap::startDaemon(
        dir.filePath("nope/ollama"), "http://127.0.0.1:11600", Clock::system(), AppLanguage::en);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, OllamaBootstrapError::Kind::startFailed);
    // A script launched by mistake would write its line a moment later, so the count is read after
    // a pause.
    test::expectNothingWithin(100);
    EXPECT_EQ(lineCount(launches), 2);
}

TEST_F(DaemonFixture, AnEndedDaemonIsStartedAgainAndQuitSignalsOnlyLiveOnes)
{
    // Written under another name, since "ollama" in this folder is the long-running script that
    // the second start needs. It writes no line, so the count of 1 below belongs to the second
    // daemon alone.
    const QString once = test::FakeExecutable::write(dir.path(), "ollama-once", "exit 0");
    ASSERT_TRUE(
        OllamaBootstrap::startDaemon(once, "http://127.0.0.1:11501", Clock::system(), AppLanguage::en));
    // The end of the first process has to be noticed before the next start; until then the
    // endpoint counts as served and no launch would follow.
    ASSERT_TRUE(test::waitUntil([] { return !OllamaBootstrap::hasRunningProcess("127.0.0.1:11501"); }));
    ASSERT_TRUE(
        OllamaBootstrap::startDaemon(cli, "http://127.0.0.1:11501", Clock::system(), AppLanguage::en));
    ASSERT_TRUE(test::waitUntil([&] { return lineCount(launches) == 1; }));

    // A daemon of someone else's is never signalled: only recorded ones are.
    ProcessLaunch sleeper;
    sleeper.program = "/bin/sleep";
    sleeper.arguments = { "30" };
    // Started through the supervisor directly and not through startDaemon, so the bootstrap has no
    // record of it.
    auto foreign = ProcessSupervisor::start(sleeper, {}, Clock::system());
    ASSERT_TRUE(foreign);
    OllamaBootstrap::shutdownManagedDaemons(5s);
    EXPECT_EQ(OllamaBootstrap::managedDaemonCount(), 0u);
    OllamaBootstrap::reapStoppingDaemons();
    EXPECT_TRUE((*foreign)->isRunning());
    (*foreign)->kill();
}

namespace {

// The operations capture this object by pointer, so it has to outlive each wake that uses them.
struct WakeWorld {
    QString launches;
    QString cli;
    int probes = 0;
    int resolves = 0;

    OllamaBootstrap::WakeOperations operations()
    {
        OllamaBootstrap::WakeOperations ops { .interfaceLanguage = [] { return AppLanguage::en; } };
        ops.resolveCLI = [this] {
            ++resolves;
            return std::optional<QString>(cli);
        };
        // The daemon answers once the fake has been launched.
        ops.probe = [this](const std::optional<QString>&) -> QCoro::Task<bool> {
            ++probes;
            co_return lineCount(launches) > 0;
        };
        // Goes through the real startDaemon, so the launch is recorded and the fixture's
        // destructor can stop it.
        ops.start = [](const QString& cliPath, const std::optional<QString>& baseURL) {
            return OllamaBootstrap::startDaemon(cliPath, baseURL, Clock::system(), AppLanguage::en);
        };
        ops.systemServiceInstalled = [] { return false; };
        ops.clock = &Clock::system();
        return ops;
    }
};

} // namespace

TEST_F(DaemonFixture, ConcurrentWakesShareOneLaunchAndALaterWakeStartsAnew)
{
    WakeWorld world { launches, cli };
    // Empty means that the wake has not ended, which a plain bool could not tell from a wake that
    // ended with false.
    std::optional<bool> first;
    std::optional<bool> second;
    // No address and the default address with "/v1" name the same endpoint. Both wakes are begun
    // before either is waited for, so the second finds the first still under way.
    auto ta = OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(std::nullopt, world.operations());
    auto tb = OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(
        "http://127.0.0.1:11434/v1", world.operations());
    // The closures have names and the tasks are passed as parameters because a coroutine lambda
    // reaches its captures through the closure object. A temporary closure would be gone when the
    // coroutine resumes.
    auto a = [&](QCoro::Task<bool> task) -> QCoro::Task<> { first = co_await std::move(task); };
    auto b = [&](QCoro::Task<bool> task) -> QCoro::Task<> { second = co_await std::move(task); };
    auto wa = a(std::move(ta));
    auto wb = b(std::move(tb));
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(lineCount(launches), 1);
    EXPECT_EQ(world.resolves, 1);

    // The daemon answers now: a new wake only probes.
    const int probesBefore = world.probes;
    // The finished wake is not reused: this one probes for itself, gets its answer at once and so
    // needs neither the tool nor a start.
    EXPECT_TRUE(QCoro::waitFor(
        OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(std::nullopt, world.operations())));
    EXPECT_EQ(world.probes, probesBefore + 1);
    EXPECT_EQ(lineCount(launches), 1);
}

TEST_F(DaemonFixture, WakeDoesNothingWhereItMustNotStartADaemon)
{
    struct Case {
        const char* name;
        std::optional<QString> base;
        bool systemService;
    };
    // Without an explicit port the probe would ask port 80 while a started daemon would listen on
    // 11434, so such a wake could not succeed. The last row has the default address and is refused
    // for the system service alone.
    const Case cases[] = {
        { "another port", "http://127.0.0.1:11500", false },
        { "no explicit port", "http://127.0.0.1/v1", false },
        { "not loopback", "http://10.0.0.2:11434", false },
        { "a stopped system service owns the endpoint", std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WakeWorld world { launches, cli };
        auto ops = world.operations();
        ops.systemServiceInstalled = [&] { return c.systemService; };
        EXPECT_FALSE(QCoro::waitFor(OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(c.base, ops)));
        // The refusal comes before the tool is even looked for.
        EXPECT_EQ(world.resolves, 0);
    }
    test::expectNothingWithin(100);
    EXPECT_EQ(lineCount(launches), 0);
    EXPECT_EQ(OllamaBootstrap::managedDaemonCount(), 0u);
}

TEST_F(DaemonFixture, AFailedStartIsLoggedAndEndsTheWake)
{
    // resolveCLI hands out a path where no file exists, so the wake gets as far as the start and
    // fails there.
    WakeWorld world { launches, dir.filePath("missing/ollama") };
    test::LogCapture log;
    EXPECT_FALSE(QCoro::waitFor(
        OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(std::nullopt, world.operations())));
    EXPECT_EQ(world.probes, 1) << "no probes after the failed start";
    EXPECT_TRUE(
        log.contains("OllamaBootstrap: failed to wake installed CLI at " + dir.filePath("missing/ollama")))
        << qPrintable(log.messages().join("\n"));
}

TEST(OllamaBootstrapWake, AWakeWhoseClientGoesEndsAtOnceAndProbesNoMore)
{
    // A daemon that never answers: the wake would probe for eight seconds.
    test::FakeClock clock;
    int probes = 0;
    CancellationToken lifetime;
    OllamaBootstrap::WakeOperations ops { .interfaceLanguage = [] { return AppLanguage::en; } };
    ops.resolveCLI = [] { return std::optional<QString>(QStringLiteral("/opt/ollama/bin/ollama")); };
    ops.probe = [&probes](const std::optional<QString>&) -> QCoro::Task<bool> {
        ++probes;
        co_return false;
    };
    // Reports success without launching anything, which sends the wake on to probe for an answer
    // that does not come.
    ops.start
        = [](const QString&, const std::optional<QString>&) -> std::expected<void, OllamaBootstrapError> {
        return {};
    };
    ops.systemServiceInstalled = [] { return false; };
    ops.clock = &clock;
    ops.lifetime = lifetime;
    std::optional<bool> woke;
    auto waiting = [&]() -> QCoro::Task<> {
        auto wake = OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(std::nullopt, ops);
        woke = co_await std::move(wake);
    };
    QCoro::Task<> running = waiting();
    // After the second probe the wake is waiting on the fake clock, which is the moment the
    // cancellation has to interrupt.
    ASSERT_TRUE(test::waitUntil([&] { return probes == 2; })) << "one probe before the start, one after";
    ASSERT_FALSE(woke);

    lifetime.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return woke.has_value(); }));
    EXPECT_FALSE(*woke);
    EXPECT_EQ(probes, 2);
    // The interrupted wait must also take its timer off the clock; one left behind could fire
    // after the wake is gone.
    EXPECT_EQ(clock.pendingCalls(), 0u);
}

// Work that outlived the application's client asks for a wake: nothing is
// probed through the client that is gone, nothing is started.
TEST(OllamaBootstrapWake, AWakeAskedForAfterItsClientWentProbesNothing)
{
    int probes = 0;
    int starts = 0;
    CancellationToken lifetime;
    // Cancelled before the wake begins. The wake in the test above probes once before its start,
    // so zero probes here shows that the token is looked at ahead of that first probe.
    lifetime.cancel();
    OllamaBootstrap::WakeOperations ops { .interfaceLanguage = [] { return AppLanguage::en; } };
    ops.resolveCLI = [] { return std::optional<QString>(QStringLiteral("/opt/ollama/bin/ollama")); };
    ops.probe = [&probes](const std::optional<QString>&) -> QCoro::Task<bool> {
        ++probes;
        co_return false;
    };
    ops.start = [&starts](const QString&,
                    const std::optional<QString>&) -> std::expected<void, OllamaBootstrapError> {
        ++starts;
        return {};
    };
    ops.systemServiceInstalled = [] { return false; };
    test::FakeClock clock;
    ops.clock = &clock;
    ops.lifetime = lifetime;
    EXPECT_FALSE(QCoro::waitFor(OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(std::nullopt, ops)));
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(starts, 0);
}
