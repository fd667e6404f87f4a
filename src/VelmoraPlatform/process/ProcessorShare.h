#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

namespace velmora {

// How much of the machine this process can have right now, from /proc/stat
// and its affinity. `procRoot` is the folder read in place of /proc (tests
// give a tree of their own). Safe from any thread.
class ProcessorShare {
public:
    struct Sample {
        int allowedProcessors = 1; // the processors this process may run on
        double idleProcessors = 0; // how many of those sat idle over the sample, summed
    };

    // Reads each allowed processor's idle and busy time, sleeps `window`, and
    // reads them again: a processor idle the whole window counts 1, one busy
    // throughout 0. Time waiting on a disk counts as idle. Blocks for the
    // window. Without a readable /proc/stat every allowed processor counts idle.
    static Sample sample(std::chrono::milliseconds window, const QString& procRoot = QStringLiteral("/proc"));

    // The share between two readings of /proc/stat, over the processors
    // numbered in `allowed` (empty: every one read). A processor missing from
    // either reading is left out.
    static Sample between(const QByteArray& before, const QByteArray& after, const QList<int>& allowed);
};

} // namespace velmora
