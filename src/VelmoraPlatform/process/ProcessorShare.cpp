#include "VelmoraPlatform/process/ProcessorShare.h"

#include "VelmoraBase/process/ProcessIdentity.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

namespace velmora {

namespace {

struct Times {
    quint64 idle = 0;
    quint64 total = 0;
};

// Per processor number, from the "cpuN" lines of /proc/stat (user nice system
// idle iowait irq softirq steal; guest time is inside user already).
std::map<int, Times> parseTimes(const QByteArray& stat)
{
    std::map<int, Times> times;
    for (const QByteArray& line : stat.split('\n')) {
        if (!line.startsWith("cpu") || line.size() < 4 || line.at(3) < '0' || line.at(3) > '9')
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6)
            continue;
        bool ok = false;
        const int cpu = fields.at(0).mid(3).toInt(&ok);
        if (!ok)
            continue;
        Times entry;
        for (qsizetype i = 1; i < std::min<qsizetype>(fields.size(), 9); ++i) {
            const quint64 value = fields.at(i).toULongLong();
            entry.total += value;
            if (i == 4 || i == 5)
                entry.idle += value;
        }
        times[cpu] = entry;
    }
    return times;
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small file of the process table, read with one call: these are read by
// the thousand at each look.
QByteArray readSmall(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got > 0 ? QByteArray(buffer, int(got)) : QByteArray();
}

bool numeric(const char* name)
{
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// The scheduler's weight of a thread at `nice` under `policy`, 1 at nice 0:
// each step of nice is about 1.25 times the share of the next.
double threadWeight(int nice, int policy)
{
    constexpr int kSchedIdle = 5;
    if (policy == kSchedIdle)
        return 3.0 / 1024.0;
    return std::pow(1.25, -std::clamp(nice, -20, 19));
}

// One task's stat line: "tid (comm) S ppid pgrp session ... nice (19) ...
// processor (39) rt_priority policy (41) ...".
void noteTask(const QByteArray& stat, qint64 tid, const ProcessorShare::Self& self, bool perSession,
    QList<ProcessorShare::RunnableThread>& threads)
{
    const QList<QByteArray> fields = procStatFieldsAfterName(stat);
    // fields[0] is the state (field 3 of the line).
    if (fields.size() < 39 || fields.at(0) != "R")
        return;
    const qint64 session = fields.at(3).toLongLong();
    if (fields.at(1).toLongLong() == self.pid && session == self.session)
        return; // a server of ours (one we moved to a session of its own is a program apart)
    ProcessorShare::RunnableThread thread;
    thread.processor = fields.at(36).toInt();
    const bool alone = session == 0 || session == self.session;
    if (perSession && !alone) {
        thread.group = session;
        thread.weight = 1;
    } else {
        thread.group = -tid; // apart from every session number
        thread.weight = threadWeight(fields.at(16).toInt(), fields.at(38).toInt());
    }
    threads.append(thread);
}

bool groupsBySession(const QString& procRoot)
{
    return readWhole(procRoot + QStringLiteral("/sys/kernel/sched_autogroup_enabled")).trimmed() == "1";
}

// Whether the process table shows programs of other users: with the hidepid
// mount option it shows only ours, and our look would miss their load.
bool showsOtherUsers(const QString& procRoot)
{
    return !readSmall(QFile::encodeName(procRoot + QStringLiteral("/1/stat"))).isEmpty();
}

QList<int> ownAffinity()
{
    // The process's own affinity (its first thread's, as taskset sets it), not
    // that of the worker thread that samples.
    cpu_set_t set;
    CPU_ZERO(&set);
    QList<int> allowed;
    if (::sched_getaffinity(::getpid(), sizeof(set), &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                allowed.append(cpu);
        }
    }
    return allowed;
}

} // namespace

double ProcessorShare::Sample::freeProcessors() const
{
    return std::max(0.0, allowedProcessors - contendedProcessors);
}

ProcessorShare::Sample ProcessorShare::between(
    const QByteArray& before, const QByteArray& after, const QList<int>& allowed)
{
    const std::map<int, Times> start = parseTimes(before);
    const std::map<int, Times> end = parseTimes(after);
    Sample sample;
    int counted = 0;
    double idle = 0;
    for (const auto& [cpu, last] : end) {
        const auto first = start.find(cpu);
        if ((!allowed.isEmpty() && !allowed.contains(cpu)) || first == start.end())
            continue;
        ++counted;
        const quint64 total = last.total > first->second.total ? last.total - first->second.total : 0;
        const quint64 rested = last.idle > first->second.idle ? last.idle - first->second.idle : 0;
        // A window too short for one tick says nothing; the processor counts idle.
        idle += total == 0 ? 1.0 : std::min(1.0, double(rested) / double(total));
    }
    sample.allowedProcessors = std::max(1, counted > 0 ? counted : int(allowed.size()));
    sample.idleProcessors = counted > 0 ? idle : sample.allowedProcessors;
    return sample;
}

QList<ProcessorShare::RunnableThread> ProcessorShare::runnableThreads(
    const QString& procRoot, const Self& self, bool perSession)
{
    QList<RunnableThread> threads;
    const QByteArray root = QFile::encodeName(procRoot);
    DIR* processes = ::opendir(root.constData());
    if (!processes)
        return threads;
    while (const dirent* process = ::readdir(processes)) {
        if (!numeric(process->d_name) || QByteArray(process->d_name).toLongLong() == self.pid)
            continue;
        const QByteArray tasks = root + '/' + process->d_name + "/task";
        DIR* taskDir = ::opendir(tasks.constData());
        if (!taskDir)
            continue;
        while (const dirent* task = ::readdir(taskDir)) {
            if (!numeric(task->d_name))
                continue;
            const QByteArray stat = readSmall(tasks + '/' + task->d_name + "/stat");
            if (!stat.isEmpty())
                noteTask(stat, QByteArray(task->d_name).toLongLong(), self, perSession, threads);
        }
        ::closedir(taskDir);
    }
    ::closedir(processes);
    return threads;
}

double ProcessorShare::contention(const QList<RunnableThread>& threads, const QList<int>& allowed, int allowedProcessors)
{
    struct Group {
        double weight = 0;
        int runnable = 0;
        int here = 0;
    };
    std::map<qint64, Group> groups;
    for (const RunnableThread& thread : threads) {
        Group& group = groups[thread.group];
        group.weight = thread.weight;
        ++group.runnable;
        if (allowed.isEmpty() || allowed.contains(thread.processor))
            ++group.here;
    }
    // A group's weight is spread over its runnable threads; on any one
    // processor it takes all of it at most (a kernel thread at nice -20).
    double weight = 0;
    for (const auto& [key, group] : groups)
        weight += double(group.here) * std::min(1.0, group.weight / double(group.runnable));
    return std::min(weight, double(std::max(1, allowedProcessors)));
}

ProcessorShare::Sample ProcessorShare::sample(std::chrono::milliseconds window, const QString& procRoot)
{
    const QList<int> allowed = ownAffinity();
    const bool perSession = groupsBySession(procRoot);
    const bool seesAll = showsOtherUsers(procRoot);
    const Self self { ::getpid(), ::getsid(0) };
    constexpr int kLooks = 4;

    const QByteArray before = readWhole(procRoot + QStringLiteral("/stat"));
    double contended = 0;
    int looks = 0;
    const auto look = [&](int allowedProcessors) {
        contended += contention(runnableThreads(procRoot, self, perSession), allowed, allowedProcessors);
        ++looks;
    };
    const int processors = std::max(1, int(allowed.size()));
    for (int i = 0; i < kLooks; ++i) {
        if (seesAll)
            look(processors);
        if (i + 1 < kLooks)
            std::this_thread::sleep_for(window / (kLooks - 1));
    }
    Sample sample = between(before, readWhole(procRoot + QStringLiteral("/stat")), allowed);
    if (seesAll && looks > 0)
        sample.contendedProcessors = std::min(contended / looks, double(sample.allowedProcessors));
    else
        sample.contendedProcessors = sample.allowedProcessors - sample.idleProcessors;
    return sample;
}

} // namespace velmora
