/*
 * Compares FileStamp::read with what the system itself reports about files made in a temporary
 * folder: identity, size, kind and times. Some tests set up state through POSIX calls, so that the
 * expected values do not come from the code under test.
 */
#include "VelmoraBase/files/FileStamp.h"

#include "FileTestHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;

TEST(FileStamp, IdentityIsDeviceAndInodeAndSurvivesARename)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath("a"), "12345");
    writeBytes(dir.filePath("b"), "x");
    struct stat st { };
    ASSERT_EQ(::stat(PosixFile::encode(dir.filePath("a")).constData(), &st), 0);

    const auto a = FileStamp::read(dir.filePath("a"));
    ASSERT_TRUE(a);
    // The identity is text, the device and inode numbers in decimal with a colon between them.
    EXPECT_EQ(a->identity(), QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
    EXPECT_EQ(a->size, 5);
    EXPECT_EQ(a->kind, FileStamp::Kind::regular);

    // A rename within one folder keeps the inode. "b" exists alongside it throughout, so its inode
    // cannot be the same.
    ASSERT_TRUE(QFile::rename(dir.filePath("a"), dir.filePath("renamed")));
    EXPECT_EQ(FileStamp::read(dir.filePath("renamed"))->identity(), a->identity());
    EXPECT_NE(FileStamp::read(dir.filePath("b"))->identity(), a->identity());
}

TEST(FileStamp, ModificationTimeKeepsNanoseconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    writeBytes(path, "x");
    // The first entry is the access time and the second the modification time. Their nanoseconds
    // differ, so reading the wrong one would show.
    const struct timespec times[2] = { { 1'700'000'000, 5 }, { 1'700'000'000, 123'456'789 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, PosixFile::encode(path).constData(), times, 0), 0);

    const auto stamp = FileStamp::read(path);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->modificationNs, 1'700'000'000'123'456'789LL);
    // The date holds milliseconds, so 123'456'789 ns is cut to 123 ms; exact comparisons need
    // modificationNs.
    EXPECT_EQ(stamp->modificationDate().toMSecsSinceEpoch(), 1'700'000'000'123LL);
    EXPECT_EQ(stamp->modificationDate().timeSpec(), Qt::UTC);
}

TEST(FileStamp, LinksReportThemselvesUnlessFollowed)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath("target"), "abc");
    makeLink(dir.filePath("target"), dir.filePath("link"));

    const auto own = FileStamp::read(dir.filePath("link"));
    // The second argument asks for the link's target instead of the link.
    const auto followed = FileStamp::read(dir.filePath("link"), true);
    ASSERT_TRUE(own);
    ASSERT_TRUE(followed);
    EXPECT_EQ(own->kind, FileStamp::Kind::symlink);
    EXPECT_EQ(followed->kind, FileStamp::Kind::regular);
    EXPECT_EQ(followed->identity(), FileStamp::read(dir.filePath("target"))->identity());

    const auto missing = FileStamp::read(dir.filePath("none"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNoSuchFile());
}
