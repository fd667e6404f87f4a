#pragma once

#include "VelmoraBase/process/ProcessSupervisor.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <sys/wait.h>

namespace velmora::test {

inline QString testProgram(const char* name)
{
    return QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/") + QLatin1String(name);
}

inline ProcessLaunch launchOf(const char* name, QStringList arguments = {})
{
    ProcessLaunch launch;
    launch.program = testProgram(name);
    launch.arguments = std::move(arguments);
    return launch;
}

// Long enough for a loaded machine, short enough that a hang fails the test
// instead of the whole run.
constexpr auto kTestPatience = std::chrono::seconds(20);

inline std::unique_ptr<ProcessSupervisor> startOrFail(
    ProcessLaunch launch, ProcessCallbacks callbacks = {}, Clock& clock = Clock::system())
{
    auto started = ProcessSupervisor::start(std::move(launch), std::move(callbacks), clock);
    if (!started) {
        ADD_FAILURE() << "start failed: " << errorMessage(started.error(), AppLanguage::en).toStdString();
        return nullptr;
    }
    return std::move(*started);
}

inline ProcessResult waitOrFail(const ProcessSupervisor& supervisor)
{
    auto result = supervisor.waitForFinished(kTestPatience);
    if (!result) {
        ADD_FAILURE() << "child did not end in time";
        return {};
    }
    return *result;
}

inline ProcessResult runToEnd(ProcessLaunch launch, ProcessCallbacks callbacks = {})
{
    auto supervisor = startOrFail(std::move(launch), std::move(callbacks));
    return supervisor ? waitOrFail(*supervisor) : ProcessResult {};
}

// The pid is no child of ours any more: it was reaped, not left a zombie.
inline bool wasReaped(qint64 pid)
{
    errno = 0;
    return ::waitpid(pid_t(pid), nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Not running: gone, or a zombie waiting for a parent that is not us.
inline bool isDead(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// Byte i of each stream flood_output writes.
inline QByteArray floodPattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = i % 64 == 63 ? '\n' : char('a' + i % 26);
    return bytes;
}

// Collects lines from a callback on any thread and lets the test wait for one.
class LineCollector {
public:
    std::function<void(const QByteArray&)> callback()
    {
        return [this](const QByteArray& line) {
            {
                std::lock_guard lock(m_mutex);
                m_lines.push_back(line);
            }
            m_changed.notify_all();
        };
    }

    // The first line starting with `prefix`, once it arrives.
    std::optional<QByteArray> waitFor(const QByteArray& prefix)
    {
        std::unique_lock lock(m_mutex);
        std::optional<QByteArray> found;
        m_changed.wait_for(lock, kTestPatience, [&] {
            for (const QByteArray& line : m_lines)
                if (line.startsWith(prefix))
                    found = line;
            return found.has_value();
        });
        return found;
    }

    std::vector<QByteArray> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<QByteArray> m_lines;
};

} // namespace velmora::test
