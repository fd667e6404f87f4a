#pragma once

#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "support/FakeExecutable.h"
#include "support/LoopbackPorts.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace velmora::test {

// Counts the live stand-in model processes (whisper-server and whisper-cli of
// one folder) many times a second and keeps the largest count seen.
class ModelProcessMonitor {
public:
    explicit ModelProcessMonitor(QString binFolder) : m_marker(std::move(binFolder).toUtf8() + "/whisper-")
    {
        m_timer.setInterval(2);
        QObject::connect(
            &m_timer, &QTimer::timeout, [this] { m_maximum = std::max(m_maximum, liveCount()); });
        m_timer.start();
    }

    int maximum() const { return m_maximum; }

    // A shell script's subshells carry its command line too: only processes
    // whose parent is not one of them count.
    int liveCount() const
    {
        std::map<QString, QString> parents; // pid -> parent pid
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& pid : pids) {
            bool numeric = false;
            pid.toInt(&numeric);
            if (!numeric)
                continue;
            QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(m_marker))
                continue;
            QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ..."
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            if (close < 0 || fields.size() < 2 || fields.at(0) == "Z")
                continue;
            parents[pid] = QString::fromLatin1(fields.at(1));
        }
        return int(std::count_if(parents.begin(), parents.end(),
            [&](const auto& entry) { return !parents.contains(entry.second); }));
    }

private:
    QByteArray m_marker;
    QTimer m_timer;
    int m_maximum = 0;
};

// A throwaway whisper.cpp install: whisper-cli is a shell script and
// whisper-server the stand-in program beside it, both in <dir>/bin, with a
// model file that scripts the server and a one-second recording.
class WhisperRuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(bin());
        QDir().mkpath(records());
        // Records its arguments, may wait, then writes what cli-text holds
        // (nothing when absent) and exits with cli-exit (0 when absent).
        cli = FakeExecutable::write(bin(), QStringLiteral("whisper-cli"),
            QStringLiteral("d='%1'\n"
                           "printf '%s\\n' \"$@\" > \"$d/cli-args-$$\"\n"
                           "out=\nwhile [ $# -gt 0 ]; do [ \"$1\" = -of ] && out=\"$2\"; shift; done\n"
                           "[ -f \"$d/cli-sleep\" ] && sleep \"$(cat \"$d/cli-sleep\")\"\n"
                           "if [ -f \"$d/cli-text\" ]; then cat \"$d/cli-text\" > \"$out.txt\"; "
                           "else : > \"$out.txt\"; fi\n"
                           "printf '{}' > \"$out.json\"\n"
                           "exit \"$(cat \"$d/cli-exit\" 2>/dev/null || echo 0)\"\n")
                .arg(dir.path()));
        server = bin() + QStringLiteral("/whisper-server");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server"), server));
        QFile(server).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        scriptServer("answer=200 " + timedAnswer("from the server"));
        writeFile(audio(), wav(16000));
    }

    QString bin() const { return dir.path() + QStringLiteral("/bin"); }
    QString records() const { return dir.path() + QStringLiteral("/records"); }
    QString model() const { return dir.path() + QStringLiteral("/ggml-small.bin"); }
    QString audio() const { return dir.path() + QStringLiteral("/clip.wav"); }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The server's script lives in the model file.
    void scriptServer(const QByteArray& lines)
    {
        writeFile(model(), lines + "\nrecord=" + records().toUtf8() + "\n");
    }
    void scriptCli(const QByteArray& text, int exitCode = 0, const QByteArray& sleepSeconds = {})
    {
        writeFile(dir.path() + QStringLiteral("/cli-text"), text);
        writeFile(dir.path() + QStringLiteral("/cli-exit"), QByteArray::number(exitCode));
        if (!sleepSeconds.isEmpty())
            writeFile(dir.path() + QStringLiteral("/cli-sleep"), sleepSeconds);
    }

    // A server answer whose one segment lies inside the recording.
    static QByteArray timedAnswer(const QByteArray& text)
    {
        return R"({"text":")" + text + R"(","segments":[{"text":")" + text + R"(","start":0,"end":0.5}]})";
    }

    int serverLaunches() const
    {
        QFile file(records() + QStringLiteral("/launches"));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    // How many stop signals each server that got one received, in pid order.
    std::vector<int> serverStopSignals() const
    {
        std::vector<int> counts;
        for (const QString& name : QDir(records()).entryList({ QStringLiteral("signals-*") }, QDir::Files)) {
            QFile file(records() + QLatin1Char('/') + name);
            if (file.open(QIODevice::ReadOnly))
                counts.push_back(int(file.readAll().count('\n')));
        }
        return counts;
    }
    QStringList serverRequests() const
    {
        QStringList bodies;
        for (const QString& name : QDir(records()).entryList(
                 { QStringLiteral("request-*") }, QDir::Files, QDir::Time | QDir::Reversed)) {
            QFile file(records() + QLatin1Char('/') + name);
            if (file.open(QIODevice::ReadOnly))
                bodies << QString::fromUtf8(file.readAll());
        }
        return bodies;
    }
    // The argument lists whisper-cli was started with.
    std::vector<QStringList> cliRuns() const
    {
        std::vector<QStringList> runs;
        for (const QString& name :
            QDir(dir.path()).entryList({ QStringLiteral("cli-args-*") }, QDir::Files)) {
            QFile file(dir.path() + QLatin1Char('/') + name);
            if (file.open(QIODevice::ReadOnly))
                runs.push_back(
                    QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
        }
        return runs;
    }

    // Never released: the recogniser's background selection may still use it
    // after a test has ended.
    static WhisperBackendPolicy& cpuPolicy()
    {
        static auto* policy = [] {
            WhisperBackendPolicy::Options o;
            o.profiles = QList<WhisperBackendPolicy::Profile> {};
            o.architecture = QStringLiteral("x86_64");
            o.osMajor = 6;
            o.osBuild = QStringLiteral("6.1.0");
            o.environment = QHash<QString, QString> {};
            o.managedRuntimeRoot = QStringLiteral("/nonexistent/velmora-runtime");
            return new WhisperBackendPolicy(o);
        }();
        return *policy;
    }

    // Never released, like the policy: a recogniser's run may still remove
    // its output files after a test has ended.
    static GateFileManager& files()
    {
        static auto* files = new GateFileManager([] { return AppLanguage::en; });
        return *files;
    }

    WhisperService service() const
    {
        WhisperService s(cpuPolicy(), Clock::system(), files());
        s.binaryPathProvider = [cli = cli] { return std::optional<QString>(cli); };
        return s;
    }

    // A port free right now and no other test's, so a launched server never
    // finds its port taken or shared.
    static WhisperServerWire::Address freeAddress()
    {
        return { test::reservedLoopbackPort(),
            QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces) };
    }
    std::shared_ptr<WhisperPersistentSession> makeHelper()
    {
        return std::make_shared<WhisperPersistentSession>(Clock::system(), http,
            WhisperPersistentSession::kDrainTimeout, &WhisperRuntimeFixture::freeAddress);
    }

    template <class T> static T await(QCoro::Task<T> task)
    {
        EXPECT_TRUE(waitUntil([&] { return task.isReady(); }));
        return QCoro::waitFor(std::move(task));
    }
    static void await(QCoro::Task<> task)
    {
        ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    }

    static QByteArray wav(quint32 frames) { return test::silentWav16k(frames); }

    // The health probes' client; outlives every session of a test.
    HttpClient http { Clock::system() };
    QTemporaryDir dir;
    QString cli;
    QString server;
    // Holds the recognisers' detached work; outlives every recogniser of a test.
    TaskKeeper tasks;
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    ShortDictationWarmRecognizerPool pool { 600, false, Clock::system() };
};

} // namespace velmora::test
