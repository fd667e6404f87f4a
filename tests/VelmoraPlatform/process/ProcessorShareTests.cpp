/*
 * Checks how much of the machine is left for this process, using two kinds of evidence from /proc.
 * One path compares two readings of the processor counters and yields an idle share. The other
 * reads the stat line of each thread, keeps the runnable ones of other programs, and turns their
 * groups and weights into a number of contended processors. All but the last test use texts held
 * in memory or a temporary folder shaped like /proc, so the expected figures can be worked out by
 * hand. The last one looks at the real process table and needs Linux and /bin/sh.
 */
#include "VelmoraPlatform/process/ProcessorShare.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

namespace velmora {
namespace {

// Two readings of /proc/stat: processor 0 idle throughout, 1 busy throughout,
// 2 waiting on the disk half the time and busy the rest, 3 idle a quarter.
const QByteArray kBefore = "cpu  400 0 0 400 0 0 0 0 0 0\n"
                           "cpu0 0 0 0 100 0 0 0 0 0 0\n"
                           "cpu1 100 0 0 0 0 0 0 0 0 0\n"
                           "cpu2 50 0 0 0 50 0 0 0 0 0\n"
                           "cpu3 50 10 20 20 0 0 0 0 0 0\n"
                           "intr 12345 0 0\n"
                           "procs_running 3\n";
// Each processor line moves on by 100 ticks. For cpu3 the steps are user 30, nice 10, system 10,
// idle 25 and irq 25, which makes 25/100 idle. For cpu2 they are user 50 and iowait 50; the
// expected 0.5 holds because waiting on the disk counts as idle.
const QByteArray kAfter = "cpu  800 0 0 800 0 0 0 0 0 0\n"
                          "cpu0 0 0 0 200 0 0 0 0 0 0\n"
                          "cpu1 200 0 0 0 0 0 0 0 0 0\n"
                          "cpu2 100 0 0 0 100 0 0 0 0 0\n"
                          "cpu3 80 20 30 45 0 25 0 0 0 0\n"
                          "intr 23456 0 0\n"
                          "procs_running 5\n";

TEST(ProcessorShareTest, CountsEachAllowedProcessorsIdleShareBetweenTwoReadings)
{
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
        // An empty list means no restriction: the first case then counts all four listed
        // processors.
        QList<int> allowed;
        int processors;
        double idle;
    };
    // Idle shares add up over the allowed processors: 1 and 2 give 0.0 + 0.5. Using kBefore twice
    // makes every difference zero, which must come out as idle and not as zero divided by zero.
    // With no text and no list the count is still 1.
    const Case cases[] = {
        { "every processor", kBefore, kAfter, {}, 4, 1.0 + 0.0 + 0.5 + 0.25 },
        { "the affinity's share only", kBefore, kAfter, { 1, 2 }, 2, 0.5 },
        { "an allowed processor the kernel does not list is left out", kBefore, kAfter, { 0, 7 }, 1, 1.0 },
        { "no time passed: idle", kBefore, kBefore, { 0, 1 }, 2, 2.0 },
        { "no readable stat: every allowed processor idle", {}, {}, { 0, 1, 2 }, 3, 3.0 },
        { "nothing at all", {}, {}, {}, 1, 1.0 },
    };
    for (const Case& c : cases) {
        const ProcessorShare::Sample sample = ProcessorShare::between(c.before, c.after, c.allowed);
        EXPECT_EQ(sample.allowedProcessors, c.processors) << c.name;
        EXPECT_DOUBLE_EQ(sample.idleProcessors, c.idle) << c.name;
    }
}

using Threads = QList<ProcessorShare::RunnableThread>;

// `count` runnable threads of one group, on processors first, first + 1, ...
// (wrapping at `processors`).
void addGroup(Threads& threads, qint64 group, int count, int first = 0, int processors = 15, double weight = 1)
{
    // The remainder wraps the placement: 30 threads on 15 processors put two on each.
    for (int i = 0; i < count; ++i)
        threads.append({ group, (first + i) % processors, weight });
}

// A group's weight is split evenly over its runnable threads, so a large build counts no more than
// a single loop. The split also counts threads on processors outside the allowed list.
TEST(ProcessorShareTest, OtherGroupsWeighOnTheProcessorsTheirRunnableThreadsShare)
{
    Threads loops;
    for (int i = 0; i < 15; ++i)
        addGroup(loops, 100 + i, 1, i);
    Threads build;
    addGroup(build, 7, 15);
    Threads deepBuild; // more compilers than processors
    addGroup(deepBuild, 7, 30);
    Threads niceLoops; // each thread its own group, at nice 10
    // The weight is about 0.107, since one nice step changes a share by a factor of 1.25; fifteen
    // such loops contend for about 1.61 processors.
    for (int i = 0; i < 15; ++i)
        addGroup(niceLoops, -(100 + i), 1, i, 15, std::pow(1.25, -10));
    // Groups 115 to 119 wrap onto processors 0 to 4. The sum of 20 is cut to the 15 processors
    // there are.
    Threads crowd;
    for (int i = 0; i < 20; ++i)
        addGroup(crowd, 100 + i, 1, i);
    // A copy, since build itself is used again by other cases. Processor 3 then carries 1 + 1/15,
    // yet the expected total is the full 2: cutting that processor to 1 would give 1 + 14/15.
    Threads mixed = build;
    addGroup(mixed, 50, 1, 3);

    const QList<int> firstTwo { 0, 1 };
    struct Case {
        const char* name;
        Threads threads;
        QList<int> allowed;
        int processors;
        double contended;
    };
    // The build spreads weight 1 over 15 threads, so two allowed processors meet 2/15 of it; the
    // deeper build gives 30 times 1/30, again 1. The kernel thread's weight of about 86.7 still
    // counts as one processor, as a single thread cannot fill more.
    const Case cases[] = {
        { "nothing else runs", {}, {}, 15, 0 },
        { "a busy loop per processor, each in a session of its own", loops, {}, 15, 15 },
        { "a parallel build in one session", build, {}, 15, 1 },
        { "a build deeper than the machine is still one group", deepBuild, {}, 15, 1 },
        { "loops at nice 10 without per-session groups", niceLoops, {}, 15, 15 * std::pow(1.25, -10) },
        { "more groups than processors: all of them taken", crowd, {}, 15, 15 },
        { "a build and one loop", mixed, {}, 15, 2 },
        { "a kernel thread at nice -20 takes one processor", { { -20, 3, std::pow(1.25, 20) } }, {}, 15, 1 },
        { "restricted to two, beside the loops", loops, firstTwo, 2, 2 },
        { "restricted to two, beside the build", build, firstTwo, 2, 2.0 / 15 },
        { "restricted to two, beside a loop elsewhere", mixed, { 0, 1 }, 2, 2.0 / 15 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ProcessorShare::contention(c.threads, c.allowed, c.processors), c.contended, 1e-9) << c.name;

    ProcessorShare::Sample sample;
    sample.allowedProcessors = 15;
    sample.contendedProcessors = 1;
    EXPECT_DOUBLE_EQ(sample.freeProcessors(), 14);
    sample.contendedProcessors = 15;
    EXPECT_DOUBLE_EQ(sample.freeProcessors(), 0);
}

// A line of /proc/<pid>/task/<tid>/stat with the fields the look reads.
QByteArray statLine(qint64 tid, const QByteArray& name, char state, qint64 session, int nice, int processor,
    int policy = 0, qint64 parent = 1)
{
    // The list starts after the thread id and the name, so index n holds field n + 3 of the
    // kernel's stat line: the session is field 6 at index 3, nice is field 19 at index 16, the
    // processor field 39 at index 36 and the policy field 41 at index 38.
    QList<QByteArray> fields(48, "0");
    fields[0] = QByteArray(1, state);
    fields[1] = QByteArray::number(parent);
    fields[3] = QByteArray::number(session);
    fields[16] = QByteArray::number(nice);
    fields[36] = QByteArray::number(processor);
    fields[38] = QByteArray::number(policy);
    return QByteArray::number(tid) + " (" + name + ") " + fields.join(' ') + "\n";
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. The file is closed
// when stat goes out of scope, so the line can be read as soon as this returns.
void writeTask(const QString& proc, qint64 pid, qint64 tid, const QByteArray& line)
{
    const QString folder = QStringLiteral("%1/%2/task/%3").arg(proc).arg(pid).arg(tid);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile stat(folder + QStringLiteral("/stat"));
    ASSERT_TRUE(stat.open(QIODevice::WriteOnly));
    stat.write(line);
}

TEST(ProcessorShareTest, TheLookFindsOtherProgramsRunnableThreadsAndTheirGroups)
{
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    const ProcessorShare::Self self { 500, 490 };
    // Ourselves and our server, running or not.
    writeTask(proc.path(), 500, 500, statLine(500, "velmora", 'R', 490, 0, 0));
    writeTask(proc.path(), 500, 502, statLine(502, "velmora worker", 'R', 490, 0, 0, 0, 1));
    // Left out because two things hold: its parent is 500 and its session is ours. Programs 520
    // and 530 below each meet one of these conditions and are counted.
    writeTask(proc.path(), 510, 511, statLine(511, "whisper-server", 'R', 490, 0, 1, 0, 500));
    // A program we started in a session of its own, and another in ours.
    writeTask(proc.path(), 520, 520, statLine(520, "loop", 'R', 520, 0, 6, 0, 500));
    writeTask(proc.path(), 530, 530, statLine(530, "terminal job", 'R', 490, 10, 7));
    // A compiler with a name that looks like the end of the name, running.
    writeTask(proc.path(), 600, 600, statLine(600, "cc1plus) R 1 2 3 (x", 'R', 42, 0, 2));
    // A program of two threads, one asleep.
    writeTask(proc.path(), 700, 700, statLine(700, "player", 'S', 70, 5, 3));
    writeTask(proc.path(), 700, 701, statLine(701, "player audio", 'R', 70, 5, 4));
    // A kernel thread and an idle-class job.
    writeTask(proc.path(), 20, 20, statLine(20, "kworker/3:1", 'R', 0, -20, 3));
    // The last argument is the scheduling policy; 5 is SCHED_IDLE on Linux.
    writeTask(proc.path(), 800, 800, statLine(800, "indexer", 'R', 80, 0, 5, 5));
    // Not a process: left alone.
    ASSERT_TRUE(QDir().mkpath(proc.path() + QStringLiteral("/sys/kernel")));

    // Folders come in no promised order, so the threads are keyed by processor before comparing.
    // Each thread that should be found has a processor to itself; two on one processor would
    // overwrite each other in the map.
    const auto byProcessor = [](const Threads& threads) {
        QMap<int, ProcessorShare::RunnableThread> found;
        for (const auto& thread : threads)
            found.insert(thread.processor, thread);
        return found;
    };
    {
        SCOPED_TRACE("grouped by session");
        const auto found = byProcessor(ProcessorShare::runnableThreads(proc.path(), self, true));
        EXPECT_EQ(found.keys(), (QList<int> { 2, 3, 4, 5, 6, 7 }));
        // The name must end at the last closing parenthesis. Ending it at the first would read R 1
        // 2 3 as state, parent, process group and session, and give group 3.
        EXPECT_EQ(found.value(2).group, 42);
        EXPECT_DOUBLE_EQ(found.value(2).weight, 1);
        EXPECT_EQ(found.value(4).group, 70);
        EXPECT_DOUBLE_EQ(found.value(4).weight, 1) << "a nice value inside a session does not weigh against ours";
        EXPECT_EQ(found.value(3).group, -20) << "a kernel thread is a group of its own";
        EXPECT_DOUBLE_EQ(found.value(3).weight, std::pow(1.25, 20));
        EXPECT_EQ(found.value(5).group, 80);
        EXPECT_EQ(found.value(6).group, 520);
        EXPECT_EQ(found.value(7).group, -530) << "another program in our session shares our group thread by thread";
        EXPECT_DOUBLE_EQ(found.value(7).weight, std::pow(1.25, -10));
    }
    {
        SCOPED_TRACE("each thread alone");
        const auto found = byProcessor(ProcessorShare::runnableThreads(proc.path(), self, false));
        // The last argument changes how threads are grouped and weighed, not which ones are found.
        EXPECT_EQ(found.keys(), (QList<int> { 2, 3, 4, 5, 6, 7 }));
        EXPECT_EQ(found.value(4).group, -701);
        EXPECT_DOUBLE_EQ(found.value(4).weight, std::pow(1.25, -5));
        // The kernel gives SCHED_IDLE a weight of 3, against 1024 for nice 0.
        EXPECT_NEAR(found.value(5).weight, 3.0 / 1024, 1e-12) << "the idle class";
    }
    EXPECT_TRUE(ProcessorShare::runnableThreads(proc.path() + QStringLiteral("/missing"), self, true).isEmpty());
}

// On this machine's own process table: a busy program we started in a
// session of its own is found, with its session as its group, and nothing of
// ours is.
TEST(ProcessorShareTest, ABusyProgramInItsOwnSessionIsFoundOnThisMachine)
{
    QProcess loop;
    // Runs in the child between fork and exec, so it must be set before start. setsid makes the
    // child the leader of a new session whose id equals its process id.
    loop.setChildProcessModifier([] { ::setsid(); });
    loop.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("while :; do :; done") });
    ASSERT_TRUE(loop.waitForStarted(10000));
    const qint64 session = loop.processId(); // a session's leader names it
    const Threads threads
        = ProcessorShare::runnableThreads(QStringLiteral("/proc"), { ::getpid(), ::getsid(0) }, true);
    // Stopped and reaped before the checks, so a failed expectation leaves no busy loop behind.
    loop.kill();
    loop.waitForFinished(10000);

    const bool found = std::any_of(
        threads.begin(), threads.end(), [&](const auto& thread) { return thread.group == session; });
    EXPECT_TRUE(found) << "the loop's session among " << threads.size() << " runnable threads";
    // This thread runs while it looks; it is not counted.
    const bool ours = std::any_of(threads.begin(), threads.end(),
        [&](const auto& thread) { return thread.group == ::getsid(0) || thread.group == -::gettid(); });
    // Other programs in our session are grouped by their negated thread ids, so they do not trip
    // this check.
    EXPECT_FALSE(ours);
}

} // namespace
} // namespace velmora
