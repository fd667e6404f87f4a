#include "support/UnprivilegedRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::test {

namespace {

// Set in the second process to the one test it runs.
constexpr char kMarker[] = "VELMORA_UNPRIVILEGED_TEST";
// The exit status of a second process that could not leave root behind.
constexpr int kDropFailed = 125;
// Only how long a hung second process takes to fail the test.
constexpr int kChildLimitMs = 10 * 60 * 1000;

// gtest variables that would change which tests the second process runs or
// where it writes its report; the arguments decide those.
constexpr const char* kDroppedVariables[] = { "GTEST_FILTER", "GTEST_OUTPUT", "GTEST_REPEAT",
    "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "XML_OUTPUT_FILE" };

std::string tail(const QByteArray& output)
{
    constexpr qsizetype kKept = 4000;
    return (output.size() > kKept ? "..." + output.right(kKept) : output).toStdString();
}

// One failure as gtest reports it: "file:line" on the first line, then the
// message; reported here at the same place.
void reportFailure(const QString& text, const QString& account)
{
    const qsizetype lineEnd = text.indexOf(u'\n');
    const QString where = text.left(lineEnd);
    const qsizetype colon = where.lastIndexOf(u':');
    bool numeric = false;
    const int line = colon > 0 ? where.mid(colon + 1).toInt(&numeric) : 0;
    const std::string message = (lineEnd < 0 ? QString() : text.mid(lineEnd + 1)).toStdString();
    if (numeric)
        ADD_FAILURE_AT(QFile::encodeName(where.left(colon)).constData(), line)
            << "as " << account.toStdString() << ": " << message;
    else
        ADD_FAILURE() << "as " << account.toStdString() << ": " << text.toStdString();
}

// The entry of `suite`.`name` in a gtest JSON report, if it ran.
std::optional<QJsonObject> reportedTest(const QByteArray& report, const QString& suite, const QString& name)
{
    const QJsonArray suites
        = QJsonDocument::fromJson(report).object().value(QStringLiteral("testsuites")).toArray();
    for (const QJsonValue& s : suites) {
        if (s.toObject().value(QStringLiteral("name")).toString() != suite)
            continue;
        for (const QJsonValue& t : s.toObject().value(QStringLiteral("testsuite")).toArray()) {
            if (t.toObject().value(QStringLiteral("name")).toString() == name)
                return t.toObject();
        }
    }
    return std::nullopt;
}

// "nobody" has no home, so code that keeps its shared locks in the
// account's own folders (AppFolders::sharedLockFolder) needs the runtime
// folder a login would have made. It is made once, as a login makes it, and
// kept: removing it could pull it from under a second process of another
// test program that runs at the same time. It appears whole, already the
// account's: made under another name and renamed into place, never over
// one that is there.
void ensureRuntimeFolder(const UnprivilegedAccount& account)
{
    const QByteArray folder = QFile::encodeName(QStringLiteral("/run/user/%1").arg(account.uid));
    struct stat st { };
    if (::lstat("/run/user", &st) != 0 || !S_ISDIR(st.st_mode) || ::lstat(folder.constData(), &st) == 0)
        return;
    QByteArray made = "/run/user/.velmora-" + QByteArray::number(account.uid) + "-XXXXXX";
    if (!::mkdtemp(made.data())) {
        ADD_FAILURE() << "cannot make a runtime folder for " << account.name.toStdString() << ": "
                      << std::strerror(errno);
        return;
    }
    if (::chown(made.constData(), account.uid, account.gid) != 0
        || ::renameat2(AT_FDCWD, made.constData(), AT_FDCWD, folder.constData(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        ::rmdir(made.constData());
        if (error != EEXIST)
            ADD_FAILURE() << "cannot make " << folder.constData() << ": " << std::strerror(error);
    }
}

void runInSecondProcess(const ::testing::TestInfo& test)
{
    const UnprivilegedAccount account = unprivilegedAccount();
    ensureRuntimeFolder(account);
    const QString suite = QString::fromUtf8(test.test_suite_name());
    const QString name = QString::fromUtf8(test.name());
    const QString fullName = suite + u'.' + name;

    // This process's temporary home is root's and private; the account gets
    // a folder of its own in the system's, which everyone may enter.
    QTemporaryDir handed(QStringLiteral("/tmp/velmora-unprivileged-XXXXXX"));
    ASSERT_TRUE(handed.isValid()) << handed.errorString().toStdString();
    ASSERT_EQ(::chown(QFile::encodeName(handed.path()).constData(), account.uid, account.gid), 0)
        << "cannot hand the temporary folder to " << account.name.toStdString();
    const QString report = handed.path() + QStringLiteral("/report.json");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : kDroppedVariables)
        environment.remove(QString::fromLatin1(variable));
    environment.insert(QString::fromLatin1(kMarker), fullName);
    environment.insert(QStringLiteral("TMPDIR"), handed.path());

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(handed.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    const uid_t uid = account.uid;
    const gid_t gid = account.gid;
    // Between fork and exec: raw system calls, which change the ids of this
    // one process however Qt started it; glibc's wrappers would signal every
    // thread its list still names.
    child.setChildProcessModifier([uid, gid] {
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, gid, gid, gid) != 0
            || ::syscall(SYS_setresuid, uid, uid, uid) != 0)
            ::_exit(kDropFailed);
        // Set after the ids change, which clears it; a killed test takes its
        // second process along.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=") + fullName, QStringLiteral("--gtest_output=json:") + report,
            QStringLiteral("--gtest_also_run_disabled_tests") });
    if (!child.waitForStarted()) {
        ADD_FAILURE() << "cannot start the test program as " << account.name.toStdString() << ": "
                      << child.errorString().toStdString()
                      << " (every folder above it must be searchable by others)";
        return;
    }
    if (!child.waitForFinished(kChildLimitMs)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the run as " << account.name.toStdString() << " did not end:\n"
                      << tail(child.readAll());
        return;
    }
    const QByteArray output = child.readAll();
    if (child.exitStatus() == QProcess::CrashExit) {
        ADD_FAILURE() << "the run as " << account.name.toStdString() << " ended by a signal:\n"
                      << tail(output);
        return;
    }
    if (child.exitCode() == kDropFailed) {
        ADD_FAILURE() << "cannot change to " << account.name.toStdString() << " (uid " << uid << ", gid "
                      << gid << ")";
        return;
    }

    QFile reportFile(report);
    const std::optional<QJsonObject> ran = reportFile.open(QIODevice::ReadOnly)
        ? reportedTest(reportFile.readAll(), suite, name)
        : std::nullopt;
    if (!ran) {
        ADD_FAILURE() << "the run as " << account.name.toStdString() << " did not run "
                      << fullName.toStdString() << " (exit code " << child.exitCode() << "):\n"
                      << tail(output);
        return;
    }
    const QJsonArray failures = ran->value(QStringLiteral("failures")).toArray();
    for (const QJsonValue& failure : failures)
        reportFailure(failure.toObject().value(QStringLiteral("failure")).toString(), account.name);
    // Failures outside the test itself, in the program's own set-up or
    // tear-down, show only in its exit code.
    if (failures.isEmpty() && child.exitCode() != 0) {
        ADD_FAILURE() << "the run as " << account.name.toStdString() << " ended with exit code "
                      << child.exitCode() << ":\n"
                      << tail(output);
        return;
    }
    if (ran->value(QStringLiteral("result")).toString() == QLatin1String("SKIPPED"))
        GTEST_SKIP() << "skipped in the run as " << account.name.toStdString() << ":\n" << tail(output);
}

} // namespace

UnprivilegedAccount unprivilegedAccount()
{
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwnam_r("nobody", &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_uid != 0)
        return { QStringLiteral("nobody"), found->pw_uid, found->pw_gid };
    return { QStringLiteral("uid 65534"), 65534, 65534 };
}

bool inUnprivilegedRun()
{
    return qEnvironmentVariableIsSet(kMarker);
}

void runUnprivileged(const std::function<void()>& body)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) {
        ADD_FAILURE() << "runUnprivileged runs only inside a test";
        return;
    }
    if (inUnprivilegedRun()) {
        // The second process: the ids must have changed before anything runs.
        if (::geteuid() == 0 || ::getuid() == 0) {
            ADD_FAILURE() << "the run meant to be unprivileged is still root";
            return;
        }
        body();
        return;
    }
    if (::geteuid() != 0) {
        body();
        return;
    }
    runInSecondProcess(*test);
}

} // namespace velmora::test
