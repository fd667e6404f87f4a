/*
 * Checks how an errno and the kind of access become a FileError, and what is made of it
 * afterwards. The same value is followed into its posix form, into the general Error, into the
 * message for each app language and into the log description. The numeric codes and the exact
 * texts are spelled out here, so a change to either shows as a failure.
 */
#include "VelmoraBase/files/FileError.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/log/LogFormat.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace velmora;

TEST(FileError, ErrnoMapsToTheOriginalPlatformsCodes)
{
    struct Case {
        int err;
        FileAccess access;
        int code;
    };
    // The access decides the code where one errno has two meanings: ENOENT gives 260 for a read
    // but 4 for a write, and EIO gives 256 or 512.
    const Case cases[] = {
        { ENOENT, FileAccess::read, 260 },
        { ENOENT, FileAccess::write, 4 },
        { EACCES, FileAccess::read, 257 },
        { EPERM, FileAccess::write, 513 },
        { EEXIST, FileAccess::write, 516 },
        { ENOSPC, FileAccess::write, 640 },
        { EDQUOT, FileAccess::write, 640 },
        { EROFS, FileAccess::write, 642 },
        { ENAMETOOLONG, FileAccess::read, 258 },
        { ENAMETOOLONG, FileAccess::write, 514 },
        { EFBIG, FileAccess::read, 263 },
        { EIO, FileAccess::read, 256 },
        { EIO, FileAccess::write, 512 },
        { EWOULDBLOCK, FileAccess::write, 255 },
    };
    for (const Case& c : cases) {
        const FileError error = FileError::fromErrno(c.err, c.access, "/x/y");
        EXPECT_EQ(error.code, c.code) << "errno " << c.err;
        // The errno is kept beside the code because the mapping loses detail: ENOSPC and EDQUOT
        // both become 640.
        EXPECT_EQ(error.posixCode, c.err);
        EXPECT_EQ(error.domain, FileError::Domain::file);
    }
    // No errno in the table leads to 259, so its value is pinned separately.
    EXPECT_EQ(int(FileErrorCode::NSFileReadCorruptFileError), 259);
}

TEST(FileError, PosixFormKeepsTheErrnoOrUsesEio)
{
    // In the posix form the errno itself becomes the code, and isNoSuchFile must recognise it
    // there as well as in the file domain.
    const FileError missing = FileError::fromErrno(ENOENT, FileAccess::read, "/a").asPosix();
    EXPECT_EQ(missing.domain, FileError::Domain::posix);
    EXPECT_EQ(missing.code, ENOENT);
    EXPECT_TRUE(missing.isNoSuchFile());
    EXPECT_EQ(errorDomain(missing), "NSPOSIXErrorDomain");

    // An error made from a code alone has no errno to keep, and 0 would read as success, so both
    // fall back to EIO.
    EXPECT_EQ(FileError::make(FileErrorCode::NSFileReadCorruptFileError).asPosix().code, EIO);
    EXPECT_EQ(FileError::posix(0).code, EIO);
}

TEST(FileError, ConvertsIntoTheGeneralErrorWithMessagesNamingTheFile)
{
    const FileError exists = FileError::fromErrno(EEXIST, FileAccess::write, "/records/会议.md");
    // The conversion is implicit and keeps the FileError inside, which is how as<FileError>()
    // below can still reach the full path.
    const Error error = exists;
    EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(error.code(), 516);
    // Only the last part of the path is shown: "会议.md", without "/records/".
    EXPECT_EQ(error.message(AppLanguage::en), QStringLiteral("“会议.md” already exists."));
    EXPECT_EQ(error.message(AppLanguage::zhCN), QStringLiteral("“会议.md”已存在。"));
    EXPECT_EQ(error.message(AppLanguage::zhTW), QStringLiteral("「会议.md」已存在。"));
    ASSERT_NE(error.as<FileError>(), nullptr);
    EXPECT_EQ(error.as<FileError>()->path, "/records/会议.md");

    // Every code has its three texts, with and without a path.
    for (const int code : { 4, 255, 256, 257, 258, 259, 260, 263, 512, 513, 514, 516, 640, 642 }) {
        // The null path stands for errors that know no file; their text must read without a name.
        for (const QString& path : { QString(), QStringLiteral("/p/f.txt") }) {
            const FileError e = FileError::make(FileErrorCode(code), path);
            for (const AppLanguage language : kAllAppLanguages) {
                const QString message = errorMessage(e, language);
                EXPECT_FALSE(message.isEmpty());
                // A "%1" left in the text would mean the file name was never filled in.
                EXPECT_FALSE(message.contains("%1")) << code;
                EXPECT_EQ(message.contains("f.txt"), !path.isEmpty()) << code;
            }
        }
    }
    // English carries the system's description of the errno, while Chinese names its symbol.
    EXPECT_EQ(errorMessage(FileError::posix(ENOENT), AppLanguage::en),
        "The file operation failed: No such file or directory.");
    EXPECT_EQ(errorMessage(FileError::posix(ENOENT), AppLanguage::zhCN), "文件操作失败（ENOENT）。");
}

TEST(FileError, LogDescriptionRedactsThePath)
{
    setLogPrivateDataShownForTesting(false);
    const FileError error = FileError::fromErrno(EACCES, FileAccess::read, "/home/u/日记.md");
    // Only the path is hidden; the domain, the code and the errno's symbol stay readable for
    // diagnosis.
    EXPECT_EQ(error.logDescription(), "NSCocoaErrorDomain 257 (EACCES) path=<private>");
    setLogPrivateDataShownForTesting(std::nullopt);
}
