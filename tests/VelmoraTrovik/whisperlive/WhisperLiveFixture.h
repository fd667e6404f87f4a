#pragma once

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"
#include "support/LoopbackPorts.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace velmora::test {

// A port free right now on loopback and no other test's, under an
// unguessable path.
inline WhisperServerWire::Address freeAddress()
{
    return { reservedLoopbackPort(),
        QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces) };
}

// whisper.cpp's own test model: loads in both programs, recognises nothing.
inline QString whisperTestModel()
{
    return QStringLiteral(VELMORA_WHISPER_TEST_MODEL);
}

// The home the test was started with: every test runs with a throwaway HOME,
// set up in main(), and this is read before that.
inline const QString kStartedHome = [] {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QFile::decodeName(entry->pw_dir) : QString();
}();

inline const QString& startedHome()
{
    return kStartedHome;
}

// Runs a tool to its end; whether it succeeded.
inline bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return false;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Sets HOME for one scope.
class ScopedHome {
public:
    explicit ScopedHome(const QString& home) : m_saved(qgetenv("HOME"))
    {
        qputenv("HOME", QFile::encodeName(home));
    }
    ~ScopedHome() { qputenv("HOME", m_saved); }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    QByteArray m_saved;
};

struct WhisperPrograms {
    QString cli;
    QString server;
};

// whisper-cli and whisper-server found the way the app finds them, in the
// home the test was started with (where the install script links them).
inline std::optional<WhisperPrograms> installedWhisperPrograms()
{
    const ScopedHome home(startedHome());
    const std::optional<QString> cli = WhisperRuntimeManager::defaultResolveBinary()();
    if (!cli)
        return std::nullopt;
    const std::optional<QString> server = WhisperRuntimeManager::resolveServer(*cli);
    if (!server)
        return std::nullopt;
    return WhisperPrograms { *cli, *server };
}

// Pids of the whisper.cpp programs running below this process, by program name.
inline std::map<qint64, QString> whisperDescendants()
{
    struct Entry {
        qint64 parent = 0;
        QString name;
    };
    std::map<qint64, Entry> processes;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        const qint64 id = pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ..."; a zombie still counts until it is reaped.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (open < 0 || close < open || fields.size() < 2)
            continue;
        processes[id]
            = { fields.at(1).toLongLong(), QString::fromUtf8(line.mid(open + 1, close - open - 1)) };
    }
    const qint64 self = ::getpid();
    std::map<qint64, QString> found;
    for (const auto& [pid, entry] : processes) {
        if (!entry.name.startsWith(QLatin1String("whisper-")))
            continue;
        QSet<qint64> seen;
        for (qint64 up = entry.parent; up > 1 && !seen.contains(up); up = processes[up].parent) {
            seen.insert(up);
            if (up == self) {
                found[pid] = entry.name;
                break;
            }
        }
    }
    return found;
}

// The CPU time a process has used so far, in clock ticks (user and system).
inline qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // After "pid (name) ": state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

inline int countNamed(const std::map<qint64, QString>& processes, const QString& name)
{
    return int(
        std::count_if(processes.begin(), processes.end(), [&](const auto& p) { return p.second == name; }));
}

// Samples the whisper.cpp programs below this process while it lives: the
// most servers and command-line runs seen at once, and every server pid.
class WhisperProcessWatch {
public:
    WhisperProcessWatch()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start();
    }

    void sample()
    {
        const std::map<qint64, QString> now = whisperDescendants();
        m_maximumServers = std::max(m_maximumServers, countNamed(now, QStringLiteral("whisper-server")));
        m_maximumCli = std::max(m_maximumCli, countNamed(now, QStringLiteral("whisper-cli")));
        for (const auto& [pid, name] : now) {
            if (name == QLatin1String("whisper-server"))
                m_serverPids.insert(pid);
        }
    }

    int maximumServers() const { return m_maximumServers; }
    int maximumCommandLineRuns() const { return m_maximumCli; }
    const QSet<qint64>& serverPids() const { return m_serverPids; }

private:
    QTimer m_timer;
    int m_maximumServers = 0;
    int m_maximumCli = 0;
    QSet<qint64> m_serverPids;
};

// Real whisper-cli and whisper-server with the test model, and a short
// recording of speech made by espeak-ng in the format the app records
// (16 kHz mono 16-bit). Skips when the programs are not installed.
class WhisperLiveTest : public ::testing::Test {
protected:
    // One inference with the test model takes seconds on an idle machine;
    // a loaded two-core machine may need many times that.
    static constexpr int kInferenceWaitMs = 90000;

    void SetUp() override
    {
        const std::optional<WhisperPrograms> found = installedWhisperPrograms();
        if (!found) {
            GTEST_SKIP() << "whisper-cli and whisper-server are not installed (looked on the PATH, in "
                            "/usr/local/bin and ~/.local/bin); bash scripts/install-deps.sh builds them";
        }
        programs = *found;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFileInfo::exists(whisperTestModel())) << whisperTestModel().toStdString();
        const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
        ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"),
            { QStringLiteral("-w"), spoken, QStringLiteral("Velmora writes what you say") }));
        ASSERT_TRUE(runTool(QStringLiteral("sox"),
            { spoken, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), speech() }));
    }

    void TearDown() override
    {
        // Nothing of the test may outlive it.
        EXPECT_TRUE(waitUntil([] { return whisperDescendants().empty(); }, 30000))
            << whisperDescendants().size() << " whisper process(es) left running";
    }

    QString speech() const { return dir.filePath(QStringLiteral("speech.wav")); }

    QString writeModel(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    template <class T> static T await(QCoro::Task<T> task, int timeoutMs = kInferenceWaitMs)
    {
        EXPECT_TRUE(waitUntil([&] { return task.isReady(); }, timeoutMs));
        return QCoro::waitFor(std::move(task));
    }
    static void await(QCoro::Task<> task, int timeoutMs = kInferenceWaitMs)
    {
        ASSERT_TRUE(waitUntil([&] { return task.isReady(); }, timeoutMs));
    }

    // The health probes' client; outlives every session of a test.
    HttpClient http { Clock::system() };
    WhisperPrograms programs;
    QTemporaryDir dir;
};

} // namespace velmora::test
