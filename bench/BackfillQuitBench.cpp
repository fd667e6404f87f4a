// How long a quit takes while the start-up writes the records of finished
// sessions that have none (as after an upgrade, or after the records folder
// moved). The home holds N finished sessions without records; the built
// application starts on a private X11 desktop, and once its tray item shows
// and it has written its first records (with N = 0: once the tray item
// shows), it is sent SIGTERM, as a logout or the tray's quit asks. The bench
// prints the time from the signal to the process's end, the records written
// before the signal and after it, the staging files left in the sessions and
// the records folder, and, on a second start, whether the backfill goes on
// from where it stopped.
//
// The pace run times the backfill itself in the same homes: the time from
// the first record to every thousandth, and so the time each thousand
// records took, which stays flat while the backfill is linear in the
// sessions.
//
// Usage: velmora_backfill_quit_bench
//   BACKFILL_COUNTS=0,5000,20000 (default): one fresh home per count.
//   BACKFILL_WAIT_RECORDS=20: the records written before the signal.
//   --gtest_filter='BackfillPaceRun.*' with BACKFILL_COUNTS=5000,20000: the
//   pace; BACKFILL_PACE_RECORDS=n stops it after n records (default: all),
//   BACKFILL_PROGRAM=path times another build of the application. Each
//   thousand is timed on the clock and in the application's CPU.
// Build in Release with the tests' helpers; needs Xvfb, openbox and trayer.

#include "BenchSettings.h"
#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"

#include "VelmoraBase/files/AtomicFile.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>

#include <csignal>
#include <unistd.h>
#include <cstdio>

namespace velmora::test {
namespace {

using bench::setting;

QString recordsRoot() { return QDir::home().filePath(QStringLiteral("Desktop/Velmora Records")); }

int countFiles(const QString& folder, const QStringList& patterns)
{
    int count = 0;
    QDirIterator it(folder, patterns, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

int records() { return countFiles(recordsRoot(), { QStringLiteral("*.md") }); }

// Staging files left below the sessions and the records folder.
int stagingLeft()
{
    int count = 0;
    for (const QString& folder : { bench::longSessionsBase(), recordsRoot() }) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (AtomicFile::isStagingName(QFileInfo(it.next()).fileName()))
                ++count;
        }
    }
    return count;
}

// Polls `condition` every half second while the event loop serves the
// application's output; false at the timeout.
bool pollUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer sinceCheck;
    sinceCheck.start();
    for (;;) {
        if (sinceCheck.elapsed() >= 500 || waited.elapsed() >= timeoutMs) {
            if (condition())
                return true;
            if (waited.elapsed() >= timeoutMs)
                return false;
            sinceCheck.restart();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processor time a process has taken so far (user and system), from
// /proc/<pid>/stat.
double cpuSeconds(qint64 process)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(process));
    // The fields after the command's closing parenthesis: state is the 3rd,
    // utime the 14th and stime the 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// `count` finished sessions, each with a title of its own: one written by the
// store, the others copies of it under their own identity.
void writeSessions(int count)
{
    if (count == 0)
        return;
    const QString templateTitle = QStringLiteral("Backfill session 000000");
    ASSERT_NO_FATAL_FAILURE(writeSession(templateTitle,
        QStringLiteral("We went through the quarterly plan and agreed on the next steps for the release."), 600));
    const QDir base(bench::longSessionsBase());
    const QStringList made = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    const QString templateId = made.first();
    const QDir templateFolder(base.filePath(templateId));
    QList<std::pair<QString, QByteArray>> files;
    for (const QString& name : templateFolder.entryList(QDir::Files | QDir::Hidden))
        files.append({ name, readFile(templateFolder.filePath(name)) });
    for (int n = 1; n < count; ++n) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString title = QStringLiteral("Backfill session %1").arg(n, 6, 10, QLatin1Char('0'));
        ASSERT_TRUE(base.mkdir(id));
        for (const auto& [name, bytes] : files) {
            QByteArray copy = bytes;
            copy.replace(templateId.toUtf8(), id.toUtf8());
            copy.replace(templateTitle.toUtf8(), title.toUtf8());
            QFile file(base.filePath(id + u'/' + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(copy), copy.size());
        }
    }
}

class BackfillQuit : public VelmoraApplication {
protected:
    RunningApplication app;

    qint64 pid() { return app.process().processId(); }

    // Starts the application and waits until its tray item shows and at
    // least `written` records are in the records folder.
    bool startUntil(int written)
    {
        if (!app.start({}))
            return false;
        if (!app.waitFor(QStringLiteral("StatusBarController.attach: success"), 60000))
            return false;
        return written == 0 || pollUntil([&] { return records() >= written; }, 120000);
    }
};

TEST_F(BackfillQuit, Quit)
{
    const int count = setting("BACKFILL_SESSIONS", 0);
    const int waitRecords = std::min(count, setting("BACKFILL_WAIT_RECORDS", 20));
    ASSERT_NO_FATAL_FAILURE(writeSessions(count));
    {
        UserDefaults defaults(
            QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")));
        ASSERT_TRUE(markUsageGuideSeen(defaults));
    }
    ASSERT_TRUE(startUntil(waitRecords)) << app.output().toStdString();
    const int before = records();
    QElapsedTimer quit;
    ::kill(pid_t(pid()), SIGTERM);
    quit.start();
    const bool ended = app.process().waitForFinished(300000);
    const qint64 quitMs = quit.elapsed();
    const int after = records();
    std::printf("[ FIGURE ] %d sessions without records: quit %s in %.2f s; records %d at the signal, %d after "
                "the end (%+d); staging files left %d; load %s\n",
        count, ended ? "ended" : "did NOT end", quitMs / 1000.0, before, after, after - before, stagingLeft(),
        qPrintable(QString::fromUtf8(readFile(QStringLiteral("/proc/loadavg"))).trimmed()));
    std::fflush(stdout);
    ASSERT_TRUE(ended);
    if (count == 0)
        return;

    // The next start goes on from there.
    RunningApplication next;
    ASSERT_TRUE(next.start({}));
    const bool goesOn = pollUntil([&] { return records() > after; }, 120000);
    std::printf("[ FIGURE ] next start: the backfill %s (%d records)\n", goesOn ? "goes on" : "does NOT go on",
        records());
    std::fflush(stdout);
    ::kill(pid_t(next.process().processId()), SIGTERM);
    EXPECT_TRUE(next.process().waitForFinished(300000));
    EXPECT_TRUE(goesOn);
}

// The backfill's pace: the time from its first record to each thousandth.
TEST_F(BackfillQuit, Pace)
{
    const int count = setting("BACKFILL_SESSIONS", 0);
    if (count == 0)
        GTEST_SKIP() << "no sessions to backfill";
    const int until = std::min(count, setting("BACKFILL_PACE_RECORDS", count));
    const QString program = qEnvironmentVariableIsSet("BACKFILL_PROGRAM") ? qEnvironmentVariable("BACKFILL_PROGRAM")
                                                                          : applicationPath();
    ASSERT_NO_FATAL_FAILURE(writeSessions(count));
    {
        UserDefaults defaults(
            QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")));
        ASSERT_TRUE(markUsageGuideSeen(defaults, program));
    }
    ASSERT_TRUE(app.start({}, program));
    ASSERT_TRUE(pollUntil([] { return records() >= 1; }, 300000)) << app.output().toStdString();
    QElapsedTimer pace;
    pace.start();
    qint64 previous = 0;
    const double cpuAtFirst = cpuSeconds(pid());
    double cpuBefore = cpuAtFirst;
    int next = 1000;
    const bool reached = pollUntil(
        [&] {
            const int written = records();
            while (written >= next && next <= until) {
                const qint64 now = pace.elapsed();
                const double cpu = cpuSeconds(pid());
                std::printf("[ FIGURE ] %d sessions: record %d at %.1f s, %.1f s for these 1,000, %.1f s of CPU; "
                            "load %s\n",
                    count, next, now / 1000.0, (now - previous) / 1000.0, cpu - cpuBefore,
                    qPrintable(QString::fromUtf8(readFile(QStringLiteral("/proc/loadavg"))).trimmed()));
                std::fflush(stdout);
                previous = now;
                cpuBefore = cpu;
                next += 1000;
            }
            return written >= until;
        },
        setting("BACKFILL_PACE_TIMEOUT_S", 3600) * 1000);
    std::printf("[ FIGURE ] %d sessions: %d records in %.1f s (%.2f s per 1,000), %.1f s of CPU\n", count,
        records(), pace.elapsed() / 1000.0, pace.elapsed() / 1000.0 / std::max(1, records() - 1) * 1000.0,
        cpuSeconds(pid()) - cpuAtFirst);
    std::fflush(stdout);
    ::kill(pid_t(pid()), SIGTERM);
    EXPECT_TRUE(app.process().waitForFinished(300000));
    EXPECT_TRUE(reached);
}

// One fresh home per count, each test of `filter` on a private desktop.
void runPerCount(const QString& filter)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "trayer is not installed";
    const QString counts = qEnvironmentVariableIsSet("BACKFILL_COUNTS") ? qEnvironmentVariable("BACKFILL_COUNTS")
                                                                        : QStringLiteral("0,5000,20000");
    for (const QString& count : counts.split(u',', Qt::SkipEmptyParts)) {
        qputenv("BACKFILL_SESSIONS", count.trimmed().toUtf8());
        const PrivateX11Desktop::Run run = PrivateX11Desktop::runInside(filter, 4 * 3600 * 1000);
        for (const QString& line : run.output.split(u'\n')) {
            if (line.contains(QStringLiteral("[ FIGURE ]")) || line.contains(QStringLiteral("Failure"))
                || line.contains(QStringLiteral("error")))
                std::printf("%s\n", qPrintable(line));
        }
        std::fflush(stdout);
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
    }
}

TEST(BackfillQuitRun, OnAPrivateX11Desktop) { runPerCount(QStringLiteral("BackfillQuit.Quit")); }

TEST(BackfillPaceRun, OnAPrivateX11Desktop) { runPerCount(QStringLiteral("BackfillQuit.Pace")); }

} // namespace
} // namespace velmora::test
