/*
 * Checks runUnprivileged, which runs a body without root's rights, and how the body's outcome
 * reaches the calling test. Under root the body runs in a second process that enters the same test
 * again, so these tests branch on inUnprivilegedRun(): the second process just runs the body,
 * while the first captures the results in a Reported and examines them. Without root there is no
 * second process to report from, and the tests about reporting skip.
 */
#include "support/UnprivilegedRun.h"

#include "VelmoraBase/files/RootAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::test;

namespace {

// Tries to open a file and returns 0 on success or the errno of the failure. The descriptor is
// closed again at once; the mode 0600 matters only when flags include O_CREAT.
int openFor(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    return error;
}

// Collects what one call reports, instead of failing the test with it.
class Reported {
public:
    // The reporter takes over result reporting for the current thread until the constructor ends,
    // so everything body() reports lands in m_results and later checks reach the test as usual.
    explicit Reported(const std::function<void()>& body)
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &m_results);
        body();
    }
    int size() const { return m_results.size(); }
    const ::testing::TestPartResult& at(int i) const { return m_results.GetTestPartResult(i); }

private:
    ::testing::TestPartResultArray m_results;
};

} // namespace

TEST(UnprivilegedRun, TheBodyIsRefusedWhatItsModesRefuseAndHasFoldersOfItsOwn)
{
    runUnprivileged([] {
        // Root passes over file modes, so the EACCES checks below mean something only if this
        // holds.
        EXPECT_NE(::geteuid(), 0u);
        EXPECT_NE(::getuid(), 0u);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("closed"));
        ASSERT_EQ(openFor(file, O_WRONLY | O_CREAT | O_EXCL), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
        EXPECT_EQ(openFor(file, O_RDONLY), EACCES);
        EXPECT_EQ(openFor(file, O_WRONLY), EACCES);

        const QString folder = dir.filePath(QStringLiteral("read-only"));
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        // Mode 0500 allows listing and entering the folder, but creating an entry needs the write
        // bit.
        EXPECT_EQ(openFor(folder + QStringLiteral("/new"), O_WRONLY | O_CREAT | O_EXCL), EACCES);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);

        // A records root opens: its lock has a place among the account's folders.
        const auto root = velmora::RootAccess::open(dir.path());
        // The streamed message is evaluated only when the check fails, so error() is never called
        // on a root that opened.
        EXPECT_TRUE(root.has_value()) << root.error().logDescription().toStdString();
    });
}

// The second process fails on purpose; this one checks what reaches it.
TEST(UnprivilegedRun, FailuresAsTheAccountFailTheTestAtTheirOwnLines)
{
    // Counts from this line to the first check inside body, two lines down, with the fatal one
    // right after it. Inserting a line between them breaks the comparison of line numbers below.
    constexpr int kFirstLine = __LINE__ + 2;
    const auto body = [] {
        EXPECT_EQ(1 + 1, 3) << "a failure as the account";
        ASSERT_TRUE(false) << "a fatal one";
        ADD_FAILURE() << "never reached";
    };
    if (inUnprivilegedRun()) {
        runUnprivileged(body);
        return;
    }
    // The second process has already returned above, so a process without root here was started
    // that way.
    if (::geteuid() != 0)
        GTEST_SKIP() << "without root the body runs in this process";

    const Reported reported([&] { runUnprivileged(body); });
    // Two results from three statements: ASSERT_TRUE returns from the body, so the last one never
    // runs.
    ASSERT_EQ(reported.size(), 2);
    const std::string account = "as " + unprivilegedAccount().name.toStdString() + ": ";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The reports must carry this file and the line of each check, as if they had failed here,
        // with the account's name added to the message.
        EXPECT_TRUE(reported.at(i).failed());
        EXPECT_STREQ(reported.at(i).file_name(), __FILE__);
        EXPECT_EQ(reported.at(i).line_number(), kFirstLine + i);
        EXPECT_NE(std::string(reported.at(i).message()).find(account), std::string::npos)
            << reported.at(i).message();
    }
    EXPECT_NE(std::string(reported.at(0).message()).find("a failure as the account"), std::string::npos);
    EXPECT_NE(std::string(reported.at(1).message()).find("a fatal one"), std::string::npos);
}

TEST(UnprivilegedRun, ASecondProcessThatIsKilledFailsTheTest)
{
    if (inUnprivilegedRun()) {
        runUnprivileged([] { ::raise(SIGKILL); });
        return;
    }
    // This has to come before the call below: without root the body would run here and SIGKILL
    // would end the whole test program.
    if (::geteuid() != 0)
        GTEST_SKIP() << "without root the body runs in this process";

    const Reported killed([] { runUnprivileged([] { ::raise(SIGKILL); }); });
    // The killed process can't report anything itself, so the single failure comes from the
    // process that waited for it.
    ASSERT_EQ(killed.size(), 1);
    EXPECT_TRUE(killed.at(0).failed());
    EXPECT_NE(std::string(killed.at(0).message()).find("ended by a signal"), std::string::npos)
        << killed.at(0).message();
}

// A skip there must not read as a pass here.
TEST(UnprivilegedRun, ASkipAsTheAccountSkipsTheTest)
{
    if (inUnprivilegedRun()) {
        runUnprivileged([] { GTEST_SKIP() << "nothing to do here"; });
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "without root the body runs in this process";

    const Reported skipped([] { runUnprivileged([] { GTEST_SKIP() << "nothing to do here"; }); });
    ASSERT_EQ(skipped.size(), 1);
    // A skip is a result kind of its own, neither success nor failure, so both are checked.
    EXPECT_TRUE(skipped.at(0).skipped());
    EXPECT_FALSE(skipped.at(0).failed());
}
