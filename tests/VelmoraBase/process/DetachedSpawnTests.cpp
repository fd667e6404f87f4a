/*
 * Starts programs through spawnDetached and judges the outcome from outside. One test lets the
 * child describe itself: a shell script writes its pid, session, standard streams, environment and
 * folder to a report, which the test waits for and compares line by line. The other runs a table
 * of launches that cannot start and expects a typed error in place of a pid.
 */
#include "VelmoraBase/process/ProcessLaunch.h"
#include "VelmoraBase/process/SpawnedChild.h"
#include "support/FakeExecutable.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
using Kind = ProcessStartError::Kind;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(DetachedSpawn, TheChildLeadsASessionOfItsOwnOverDevNullWithOnlyItsEnvironmentAndNoDescriptorOfOurs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Opened without close-on-exec, as some library might; numbered far
    // above what the shell opens for itself.
    const int opened = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(opened, 3);
    // F_DUPFD takes the lowest free number from 200 up, and the copy has no close-on-exec flag, so
    // the script would see it unless the spawn keeps it out.
    const int leaked = ::fcntl(opened, F_DUPFD, 200);
    ::close(opened);
    ASSERT_GE(leaked, 200);
    qputenv("VELMORA_PARENT_ONLY", "leaked");
    const QString report = dir.filePath(QStringLiteral("report"));
    // The script saves $1 first, because set replaces the arguments with the fields of stat, where
    // the first is the pid and the sixth the session. It reads its streams before the braces,
    // whose redirection turns descriptor 1 into the report. The closing mv makes the report appear
    // under its name only when it is complete.
    const QString script = FakeExecutable::write(dir.path(), QStringLiteral("detached"),
        QStringLiteral("report=$1\n"
                       "fds=\"in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1) err=$(readlink "
                       "/proc/$$/fd/2)\"\n"
                       "set -- $(cat /proc/$$/stat)\n"
                       "{ echo \"pid=$1 session=$6\"\n"
                       "  echo \"$fds\"\n"
                       "  [ -e /proc/$$/fd/%1 ] && echo leaked || echo clean\n"
                       "  echo \"mine=$VELMORA_DETACHED ours=${VELMORA_PARENT_ONLY-unset} cwd=$(pwd)\"\n"
                       "} > \"$report.part\" && mv \"$report.part\" \"$report\"\n")
            .arg(leaked));

    ProcessLaunch launch;
    launch.program = script;
    launch.arguments = { report };
    launch.environment = { { QStringLiteral("VELMORA_DETACHED"), QStringLiteral("yes") },
        { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") } };
    launch.workingDirectory = dir.path();
    const std::expected<int, ProcessStartError> started = spawnDetached(launch);
    ::close(leaked);
    qunsetenv("VELMORA_PARENT_ONLY");
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(report); }));

    const QStringList lines = QString::fromUtf8(fileBytes(report)).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    // The one arg fills both places: for a child with pid 4321 the line must read pid=4321
    // session=4321, which is true of a session leader.
    EXPECT_EQ(lines[0], QStringLiteral("pid=%1 session=%1").arg(*started));
    EXPECT_EQ(lines[1], "in=/dev/null out=/dev/null err=/dev/null");
    EXPECT_EQ(lines[2], "clean");
    EXPECT_EQ(lines[3], "mine=yes ours=unset cwd=" + dir.path());
    // Ours to reap, as a quitting caller never does.
    int status = 0;
    EXPECT_EQ(::waitpid(*started, &status, 0), *started);
}

TEST(DetachedSpawn, AProgramThatCannotStartIsATypedError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain"));
    {
        // Created without execute permission, and closed at the end of this block so that its
        // content is written before the spawn.
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    struct Case {
        const char* name;
        QString program;
        QString workingDirectory;
        Kind kind;
    };
    for (const Case& c :
        { Case { "missing", dir.filePath(QStringLiteral("absent")), {}, Kind::programNotFound },
            Case { "not executable", plain, {}, Kind::programNotExecutable },
            Case { "no working folder", QStringLiteral("/bin/sh"), dir.filePath(QStringLiteral("gone")),
                Kind::workingDirectoryMissing } }) {
        SCOPED_TRACE(c.name);
        ProcessLaunch launch;
        launch.program = c.program;
        launch.workingDirectory = c.workingDirectory;
        const std::expected<int, ProcessStartError> started = spawnDetached(launch);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().kind, c.kind);
    }
}
