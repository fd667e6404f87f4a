/*
 * Exercises the warm recognizer pool with fake sessions and a fake clock, so that loads, exits,
 * answers and timeouts happen when a test asks for them. The fixture's checkout gives the pool a
 * factory for a FakeSession, and the sessions write their events to one shared log. Tests then
 * judge the pool by counting those events or comparing their order. Gates on a session keep its
 * exit or its answer pending while the test looks at the pool in between. Work started by the pool
 * needs turns of the event loop, so tests pump before checking a result that is not awaited.
 */
#include "VelmoraTrovik/recognition/ShortDictationPreparedRecognitionSession.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeClock;
using Pool = ShortDictationWarmRecognizerPool;
using PResult = ShortDictationPreparedRecognitionResult;

namespace {

void pump()
{
    velmora::test::drainEvents();
}

// A session that records what happens to it; its exit and its answers wait
// for the test when told to.
class FakeSession final : public ShortDictationPreparedRecognitionSession {
public:
    // The log is borrowed and must outlive the session. The fixture declares it before the session
    // map and the pool, so it is destroyed after both.
    FakeSession(QString name, std::vector<QString>* log) : name(std::move(name)), log(log) { }

    QString name;
    std::vector<QString>* log;
    bool ready = false;
    bool isShutDown = false;
    // The flags are read once, when the call reaches its gate, so a test has to set them before
    // the step that should stall. Setting one later has no effect on a call already past that
    // point.
    bool holdExit = false;
    bool holdAnswer = false;
    OneShot<std::monostate> exitGate;
    OneShot<std::monostate> answerGate;
    // Owning the hold keeps the structure warm-up postponed; it is let go only after the exit has
    // been logged.
    std::shared_ptr<StructureWarmup::RecognitionHold> hold;

    bool isReadyForRecognition() const override { return ready && !isShutDown; }
    std::optional<quint64> estimatedPeakResidentBytes() const override { return std::nullopt; }
    void warmUp() override
    {
        if (isShutDown)
            return;
        ready = true;
        log->push_back(QStringLiteral("warm ") + name);
    }
    // Answers with the session's own name, so a test can tell which session replied. It does not
    // look at isShutDown: a session shut down while its answer is held still returns its text once
    // the gate opens. A fallback verdict in such a test must therefore come from the lease.
    QCoro::Task<PResult> recognize(ShortDictationRecognitionRequest, PartialCallback) override
    {
        log->push_back(QStringLiteral("recognize ") + name);
        if (holdAnswer)
            co_await answerGate.wait();
        co_return PResult::terminal(RecognitionOutcome::makeText(name));
    }
    void shutdown() override
    {
        // Repeated calls log nothing, so the number of shutdown entries counts sessions told to
        // stop, not calls made.
        if (isShutDown)
            return;
        isShutDown = true;
        log->push_back(QStringLiteral("shutdown ") + name);
    }
    void deferStructureWarmupUntilExit(std::shared_ptr<StructureWarmup::RecognitionHold> h) override
    {
        if (!isShutDown)
            hold = std::move(h);
    }
    QCoro::Task<> shutdownAndWaitForExit() override
    {
        shutdown();
        if (holdExit)
            co_await exitGate.wait();
        // Unlike the shutdown entry, this one is written on each call that gets here, so a count
        // of one also shows that the exit was waited for only once.
        log->push_back(QStringLiteral("exited ") + name);
        hold.reset();
    }
};

// Member order matters: the pool comes last, so it is destroyed first, while the clock, log and
// guard it was given access to still exist. The session map keeps its own reference, which lets a
// test inspect a session after the pool has dropped it.
class PoolTest : public ::testing::Test {
protected:
    FakeClock clock;
    std::vector<QString> log;
    std::map<QString, std::shared_ptr<FakeSession>> sessions;
    std::shared_ptr<SystemMemoryPressureGuard> guard;
    // The time to live is 60 seconds on the fake clock. The lambda also stores the guard in the
    // fixture, so a test can report memory pressure through the same object the pool observes.
    Pool pool { 60, true, clock, [this] {
                   guard = std::make_shared<SystemMemoryPressureGuard>();
                   return guard;
               } };

    // Only the name varies: A gives engine A, path /models/A and configuration cfg. Equal names
    // therefore give equal keys and reuse, and different names force an eviction.
    static Pool::Key key(const QString& engine)
    {
        return { engine, QStringLiteral("/models/") + engine, QStringLiteral("cfg") };
    }

    // Returns null when the pool refuses a lease. The factory runs later, if at all, so the
    // session map has no usable entry until a warm-up or recognition has made the session.
    PreparedSessionPtr checkout(const QString& name)
    {
        return pool.checkout(key(name), 1000, [this, name] {
            log.push_back(QStringLiteral("factory ") + name);
            auto session = std::make_shared<FakeSession>(name, &log);
            sessions[name] = session;
            return session;
        });
    }

    // Pumps at most 50 times and reports a task that is still pending before taking its result. It
    // uses EXPECT because ASSERT needs a function that returns void.
    template <class T> T wait(QCoro::Task<T> task)
    {
        for (int i = 0; i < 50 && !task.isReady(); ++i)
            pump();
        EXPECT_TRUE(task.isReady());
        return QCoro::waitFor(std::move(task));
    }
    // A failed ASSERT here leaves only this helper; the calling test goes on with its next line.
    void wait(QCoro::Task<> task)
    {
        for (int i = 0; i < 50 && !task.isReady(); ++i)
            pump();
        ASSERT_TRUE(task.isReady());
    }

    int count(const QString& event) const { return int(std::count(log.begin(), log.end(), event)); }
    std::string history() const
    {
        return QStringList(log.begin(), log.end()).join(QStringLiteral(", ")).toStdString();
    }
};

// Carries no deadline. The path need not exist, since FakeSession ignores the request it is given.
ShortDictationRecognitionRequest request()
{
    return { QStringLiteral("/tmp/a.wav"), std::nullopt, QStringLiteral("r"), std::nullopt };
}

} // namespace

TEST_F(PoolTest, OneLiveLeaseAtATimeAndAKeepWarmReleaseIsReusedWithoutANewSession)
{
    auto first = checkout(QStringLiteral("A"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(checkout(QStringLiteral("A"))) << "another lease is live";
    EXPECT_FALSE(log.size()) << "checkout never creates the session";

    EXPECT_EQ(wait(first->recognize(request())),
        PResult::terminal(RecognitionOutcome::makeText(QStringLiteral("A"))));
    wait(first->finishRecognition(true));
    EXPECT_TRUE(pool.hasPooledEntry());

    auto second = checkout(QStringLiteral("A"));
    ASSERT_TRUE(second);
    // The first round only recognised, which leaves the fake's ready flag false. This warm-up has
    // to reach the same session for the new lease to report ready.
    second->warmUp();
    pump();
    EXPECT_TRUE(second->isReadyForRecognition());
    EXPECT_EQ(wait(second->recognize(request())),
        PResult::terminal(RecognitionOutcome::makeText(QStringLiteral("A"))));
    EXPECT_EQ(count(QStringLiteral("factory A")), 1) << history();
    EXPECT_EQ(count(QStringLiteral("shutdown A")), 0);

    // A second finish starts nothing new.
    wait(second->finishRecognition(false));
    // The finish before this one already chose eviction, so asking to keep warm now must not bring
    // the entry back.
    wait(second->finishRecognition(true));
    EXPECT_EQ(count(QStringLiteral("exited A")), 1);
    EXPECT_FALSE(pool.hasPooledEntry());
}

TEST_F(PoolTest, ANewKeyStartsItsSessionOnlyAfterTheOldOneHasExited)
{
    auto first = checkout(QStringLiteral("A"));
    wait(first->recognize(request()));
    wait(first->finishRecognition(true));
    // Set while A sits idle in the pool, so the eviction caused by B's checkout stalls at the
    // exit. B still gets its lease at once; the waiting moves into its first recognition.
    sessions[QStringLiteral("A")]->holdExit = true;

    auto second = checkout(QStringLiteral("B"));
    ASSERT_TRUE(second);
    EXPECT_TRUE(sessions[QStringLiteral("A")]->isShutDown) << "told to shut down at once";
    auto answer = second->recognize(request());
    pump();
    EXPECT_EQ(count(QStringLiteral("factory B")), 0) << "the old model is still resident";

    sessions[QStringLiteral("A")]->exitGate.fulfil({});
    EXPECT_EQ(wait(std::move(answer)), PResult::terminal(RecognitionOutcome::makeText(QStringLiteral("B"))));
    const auto exited = std::find(log.begin(), log.end(), QStringLiteral("exited A"));
    const auto made = std::find(log.begin(), log.end(), QStringLiteral("factory B"));
    // A missing exit entry would make the first iterator the end of the log and fail the
    // comparison. A missing factory entry cannot slip through, because B has already answered.
    EXPECT_LT(exited, made);
    wait(second->finishRecognition(false));
}

TEST_F(PoolTest, DrainsRunOneAfterAnotherAndOnlyTheLastClearsTheChain)
{
    auto first = checkout(QStringLiteral("A"));
    wait(first->recognize(request()));
    // Finishing with keep-warm leaves A idle rather than ending it, so the closed gate is first
    // felt when B's checkout evicts A.
    sessions[QStringLiteral("A")]->holdExit = true;
    wait(first->finishRecognition(true));

    // B and C are evicted while A's drain still runs: their drains queue
    // behind it, and their sessions, which would load only after A exits,
    // are never made.
    for (const QString& name : { QStringLiteral("B"), QStringLiteral("C") }) {
        auto lease = checkout(name);
        ASSERT_TRUE(lease);
        lease->warmUp();
        pump();
        wait(lease->finishRecognition(true));
    }
    auto evicting = pool.evictAndWait();
    pump();
    EXPECT_TRUE(sessions[QStringLiteral("A")]->isShutDown);
    EXPECT_FALSE(evicting.isReady()) << "the newest drain waits for every earlier one";
    EXPECT_TRUE(pool.hasDrainInFlight());

    // One gate is enough to finish the whole chain, since B and C have no session whose exit could
    // hold it up.
    sessions[QStringLiteral("A")]->exitGate.fulfil({});
    wait(std::move(evicting));
    EXPECT_FALSE(pool.hasDrainInFlight()) << "the last drain cleared the chain";
    EXPECT_EQ(count(QStringLiteral("factory B")) + count(QStringLiteral("factory C")), 0) << history();
    EXPECT_FALSE(pool.hasPooledEntry());
}

TEST_F(PoolTest, CriticalMemoryPressureDuringRecognitionGivesTheFallbackVerdict)
{
    auto lease = checkout(QStringLiteral("A"));
    lease->warmUp();
    pump();
    // The guard pointer stays null until the pool calls the fixture's lambda, so it is checked
    // before being used to report pressure.
    ASSERT_TRUE(guard && guard->isStarted());
    sessions[QStringLiteral("A")]->holdAnswer = true;
    auto answer = lease->recognize(request());
    pump();

    guard->report(SystemMemoryPressureGuard::Level::critical);
    pump();
    EXPECT_TRUE(sessions[QStringLiteral("A")]->isShutDown);
    // The fake now returns the text A although it was shut down; the lease has to discard that
    // text and answer with the fallback.
    sessions[QStringLiteral("A")]->answerGate.fulfil({});
    EXPECT_EQ(wait(std::move(answer)), PResult::fallbackRequired());
    EXPECT_FALSE(lease->isReadyForRecognition());
    EXPECT_EQ(wait(lease->recognize(request())), PResult::fallbackRequired())
        << "a stale lease never recognises";

    wait(lease->finishRecognition(true));
    EXPECT_EQ(count(QStringLiteral("exited A")), 1);
    EXPECT_FALSE(pool.hasPooledEntry());
}

TEST_F(PoolTest, AnIdleSessionIsEvictedAfterItsTimeToLiveUnlessCheckedOutFirst)
{
    auto lease = checkout(QStringLiteral("A"));
    wait(lease->recognize(request()));
    wait(lease->finishRecognition(true));
    // With a limit of 60 seconds, 59 leaves the entry in place. The checkout at 59 stops the
    // countdown, so it survives 69 too. The second finish at 69 starts a fresh 60 seconds, and the
    // entry goes at 129, exactly on the limit.
    clock.advance(59s);
    pump();
    EXPECT_TRUE(pool.hasPooledEntry());

    auto again = checkout(QStringLiteral("A")); // cancels the timer
    clock.advance(10s);
    pump();
    EXPECT_TRUE(pool.hasPooledEntry());
    wait(again->finishRecognition(true));

    clock.advance(60s);
    pump();
    EXPECT_FALSE(pool.hasPooledEntry());
    EXPECT_EQ(count(QStringLiteral("exited A")), 1);
    EXPECT_EQ(count(QStringLiteral("factory A")), 1);
}

TEST_F(PoolTest, AHeldStructureWarmupPreventsKeepingWarmAndLivesUntilTheExit)
{
    auto lease = checkout(QStringLiteral("A"));
    wait(lease->recognize(request()));
    {
        // The local reference ends with this block, so a hold that still counts afterwards is kept
        // alive on the lease's side.
        auto hold = StructureWarmup::beginRecognitionHold();
        lease->deferStructureWarmupUntilExit(hold);
    }
    EXPECT_TRUE(StructureWarmup::hasRecognitionHolds());
    sessions[QStringLiteral("A")]->holdExit = true;
    auto finishing = lease->finishRecognition(true);
    pump();
    EXPECT_TRUE(sessions[QStringLiteral("A")]->isShutDown) << "evicted, not kept warm";
    EXPECT_TRUE(StructureWarmup::hasRecognitionHolds()) << "held until the exit";
    sessions[QStringLiteral("A")]->exitGate.fulfil({});
    wait(std::move(finishing));
    pump();
    EXPECT_FALSE(StructureWarmup::hasRecognitionHolds());
}

TEST_F(PoolTest, ALongSessionOwnerBlocksCheckoutsAndTurnsKeepWarmIntoEviction)
{
    auto lease = checkout(QStringLiteral("A"));
    wait(lease->recognize(request()));
    std::vector<int> yields;
    const QUuid owner = QUuid::createUuid();
    // The callback adds one entry per call, so the size of the vector shows how often the owner
    // was asked to yield: twice before the resume and not again after it.
    wait(pool.suspendForLongSession(owner, [&yields]() -> QCoro::Task<> {
        yields.push_back(1);
        co_return;
    }));
    EXPECT_TRUE(pool.hasPooledEntry()) << "a live lease continues";
    EXPECT_FALSE(checkout(QStringLiteral("B")));

    wait(lease->finishRecognition(true));
    EXPECT_EQ(count(QStringLiteral("exited A")), 1);
    wait(pool.yieldLongSessionRuntimes());
    wait(pool.yieldLongSessionRuntimes());
    EXPECT_EQ(yields.size(), 2u);

    pool.resumeAfterLongSession(owner);
    wait(pool.yieldLongSessionRuntimes());
    EXPECT_EQ(yields.size(), 2u);
    EXPECT_TRUE(checkout(QStringLiteral("B")));
}

TEST_F(PoolTest, APassedDeadlineAndADroppedLeaseBothEndWithoutKeepingTheSession)
{
    auto lease = checkout(QStringLiteral("A"));
    auto late = request();
    // A deadline equal to the current time already counts as passed. It ends that one request
    // only: the warm-up below still makes a session through the same lease.
    late.deadlineUptime = clock.monotonicSeconds();
    EXPECT_EQ(wait(lease->recognize(late)), PResult::fallbackRequired());
    EXPECT_EQ(count(QStringLiteral("factory A")), 0) << "no session work for a passed deadline";

    lease->warmUp();
    pump();
    ASSERT_TRUE(sessions.count(QStringLiteral("A")));
    // Dropping the lease gives no task to wait on, so the test pumps until the exit has been
    // logged.
    lease.reset();
    pump();
    pump();
    EXPECT_EQ(count(QStringLiteral("exited A")), 1);
    EXPECT_FALSE(pool.hasPooledEntry());
}

TEST_F(PoolTest, EvictIdleAndWaitLeavesALiveLeaseButWaitsForADrainInFlight)
{
    auto first = checkout(QStringLiteral("A"));
    wait(first->recognize(request()));
    sessions[QStringLiteral("A")]->holdExit = true;
    wait(first->finishRecognition(true));
    auto second = checkout(QStringLiteral("B")); // A drains
    // Started with A's drain stalled and B's lease live. It must wait for the first and leave the
    // second alone.
    auto waiting = pool.evictIdleAndWait();
    pump();
    EXPECT_FALSE(waiting.isReady());
    sessions[QStringLiteral("A")]->exitGate.fulfil({});
    wait(std::move(waiting));
    EXPECT_TRUE(pool.hasLiveLease());
    wait(second->finishRecognition(false));
}

TEST(ShortDictationWarmRecognizerPool, ANegativeTimeToLiveBecomesZeroAndNoObserverIsMadeWhenSwitchedOff)
{
    FakeClock clock;
    bool made = false;
    Pool pool(-5, false, clock, [&made] {
        made = true;
        return std::make_shared<SystemMemoryPressureGuard>();
    });
    EXPECT_EQ(pool.idleTTL(), 0);
    // The factory returns null, so the lease is granted but its recognition finds no session and
    // falls back.
    auto lease = pool.checkout({}, std::nullopt, [] { return nullptr; });
    ASSERT_TRUE(lease);
    EXPECT_EQ(QCoro::waitFor(lease->recognize(request())), PResult::fallbackRequired()) << "no session made";
    EXPECT_FALSE(made);
    EXPECT_FALSE(pool.isObservingSystemEvents());
    QCoro::waitFor(lease->finishRecognition(false));
}

TEST(ShortDictationWarmRecognizerPoolKey, FileIdentityListsVisibleRegularFilesAndChangesWithThem)
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    // Created out of alphabetical order, so the order checked below cannot come from the order of
    // creation.
    for (const char* name : { "b.bin", "a.bin", ".hidden" }) {
        QFile f(root + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("sub")));
    const QString identity = Pool::Key::fileIdentity(root);
    const QStringList lines = identity.split(QLatin1Char('\n'));
    // One leading line plus one for each visible file: a.bin, then b.bin. The hidden file and the
    // folder sub add none.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(root + QStringLiteral("/a.bin|")));
    EXPECT_TRUE(lines[2].startsWith(root + QStringLiteral("/b.bin|")));
    EXPECT_EQ(lines[1].count(QLatin1Char('|')), 5);

    // UTIME_OMIT leaves the access time alone. Only the modification time changes while size and
    // contents stay the same, so the time alone must alter the identity.
    struct timespec times[2] = { { 0, UTIME_OMIT }, { 1234, 5678 } };
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(root + QStringLiteral("/b.bin")).constData(), times, 0), 0);
    EXPECT_NE(Pool::Key::fileIdentity(root), identity);
    // Seconds and nanoseconds are joined as plain numbers without padding: 1234 s and 5678 ns give
    // 1234.5678, which is not a decimal fraction.
    EXPECT_TRUE(Pool::Key::fileIdentity(root).contains(QStringLiteral("|1234.5678|")));

    EXPECT_EQ(Pool::Key::fileIdentity(root + QStringLiteral("/nope")),
        QStringLiteral("missing:") + root + QStringLiteral("/nope"));
}
