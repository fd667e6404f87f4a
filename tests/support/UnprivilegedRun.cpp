#include "support/UnprivilegedRun.h"

#include "support/SecondProcessRun.h"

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
// Set in the second process to the folder of root's files it is handed.
constexpr char kRootsFolder[] = "VELMORA_UNPRIVILEGED_ROOTS_FOLDER";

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

void runInSecondProcess(const ::testing::TestInfo& test, const QString& rootsFolder = {})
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

    SecondProcessRun run;
    run.environment = QProcessEnvironment::systemEnvironment();
    run.environment.insert(QString::fromLatin1(kMarker), fullName);
    run.environment.insert(QStringLiteral("TMPDIR"), handed.path());
    if (!rootsFolder.isEmpty())
        run.environment.insert(QString::fromLatin1(kRootsFolder), rootsFolder);
    run.folder = handed.path();
    run.who = "as " + account.name.toStdString();
    const uid_t uid = account.uid;
    const gid_t gid = account.gid;
    // Between fork and exec: raw system calls, which change the ids of this
    // one process however Qt started it; glibc's wrappers would signal every
    // thread its list still names.
    run.childModifier = [uid, gid] {
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, gid, gid, gid) != 0
            || ::syscall(SYS_setresuid, uid, uid, uid) != 0)
            ::_exit(kDropFailed);
        // Set after the ids change, which clears it; a killed test takes its
        // second process along.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    };
    run.modifierFailure = std::pair { kDropFailed,
        "cannot change to " + account.name.toStdString() + " (uid " + std::to_string(uid) + ", gid "
            + std::to_string(gid) + ")" };
    runTestInSecondProcess(test, run);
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

void runUnprivilegedOverRootsFiles(
    const std::function<void(const QString&)>& prepare, const std::function<void(const QString&)>& body)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) {
        ADD_FAILURE() << "runUnprivilegedOverRootsFiles runs only inside a test";
        return;
    }
    if (inUnprivilegedRun()) {
        if (::geteuid() == 0 || ::getuid() == 0) {
            ADD_FAILURE() << "the run meant to be unprivileged is still root";
            return;
        }
        body(qEnvironmentVariable(kRootsFolder));
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another owner are made only as root, and this runs as uid " << ::geteuid();
    QTemporaryDir folder(QStringLiteral("/tmp/velmora-roots-files-XXXXXX"));
    ASSERT_TRUE(folder.isValid()) << folder.errorString().toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    prepare(folder.path());
    if (::testing::Test::HasFatalFailure())
        return;
    runInSecondProcess(*test, folder.path());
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
