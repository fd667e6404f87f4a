#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

namespace velmora {

// How much of the machine this process can have right now, from /proc and its
// affinity. `procRoot` is the folder read in place of /proc (tests give a tree
// of their own). Safe from any thread.
//
// A busy processor is not a lost one. The kernel shares each processor
// between scheduling groups first and between a group's threads second: with
// per-session groups (`sched_autogroup_enabled`), a parallel build of fifteen
// compilers in one terminal is one group, and a thread of ours beside one of
// its compilers gets most of that processor, while fifteen programs each in a
// session of its own take half of every processor from us. So what this
// process can have is the allowed processors less the weight the other groups
// running there put on them, not their idle time.
class ProcessorShare {
public:
    struct Sample {
        int allowedProcessors = 1; // the processors this process may run on
        double idleProcessors = 0; // how many of those sat idle over the sample, summed
        // The weight other scheduling groups put on those processors,
        // averaged over the sample: a group whose runnable threads are all
        // there counts 1, one with a third of them there a third.
        double contendedProcessors = 0;

        // What a thread of this process can count on: the allowed processors
        // less the contended ones.
        double freeProcessors() const;
    };

    // One runnable thread another program has, as a look at the process
    // table finds it.
    struct RunnableThread {
        qint64 group = 0; // the scheduling group it is shared in
        int processor = 0; // where it runs or waits to run
        double weight = 1; // its group's (or, alone, its own) weight; 1 at nice 0
    };

    // Reads each allowed processor's idle and busy time and looks at the
    // runnable threads four times over `window`: at its start, twice inside
    // it and at its end. Blocks for the window. Time waiting on a disk counts
    // as idle. Without a readable /proc/stat every allowed processor counts
    // idle; where the process table hides other users' programs, the
    // processors' busy time stands in for the contended share.
    static Sample sample(std::chrono::milliseconds window, const QString& procRoot = QStringLiteral("/proc"));

    // The idle share between two readings of /proc/stat, over the processors
    // numbered in `allowed` (empty: every one read). A processor missing from
    // either reading is left out. The contended share is left at 0.
    static Sample between(const QByteArray& before, const QByteArray& after, const QList<int>& allowed);

    // The process looking, by its pid and session.
    struct Self {
        qint64 pid = 0;
        qint64 session = 0;
    };

    // The runnable threads under `procRoot` but those of `self` and of its
    // children in its session (the servers it runs). `perSession`: the
    // kernel groups threads by session (autogroup), so a thread's group is
    // its session; otherwise each thread is a group of its own, weighed by
    // its nice value. Kernel threads, and other programs in our own session
    // (which share our group thread by thread), are groups of their own
    // either way.
    static QList<RunnableThread> runnableThreads(const QString& procRoot, const Self& self, bool perSession);

    // The weight `threads` put on the processors numbered in `allowed` (empty:
    // every one): each group's weight times the share of its runnable
    // threads that are on them (at most one processor a thread), summed, and
    // at most the processors counted.
    static double contention(const QList<RunnableThread>& threads, const QList<int>& allowed, int allowedProcessors);
};

} // namespace velmora
