#include "VelmoraBase/files/CompareAndWrite.h"

#include "VelmoraBase/core/Error.h"

#include "FileTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::test;

TEST(CompareAndWrite, RevisionIsLowercaseHexSha256)
{
    EXPECT_EQ(CompareAndWrite::revision("abc"),
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(CompareAndWrite, WritesOnlyWhenTheFileHoldsWhatWasExpected)
{
    const QByteArray onDisk = "version 1";
    const QString onDiskRevision = CompareAndWrite::revision(onDisk);
    struct Case {
        const char* name;
        std::optional<QByteArray> current; // nothing: no file
        ExpectedContent expected;
        bool writes;
    };
    const Case cases[] = {
        { "absent expected, absent found", std::nullopt, ExpectedContent::absent(), true },
        { "absent expected, file found", onDisk, ExpectedContent::absent(), false },
        { "bytes match", onDisk, ExpectedContent::bytes(onDisk), true },
        { "bytes differ", onDisk, ExpectedContent::bytes("version 0"), false },
        { "bytes expected, file gone", std::nullopt, ExpectedContent::bytes(onDisk), false },
        { "revision matches", onDisk, ExpectedContent::revision(onDiskRevision), true },
        { "revision matches in upper case", onDisk, ExpectedContent::revision(onDiskRevision.toUpper()),
            true },
        { "revision differs", onDisk, ExpectedContent::revision(CompareAndWrite::revision("other")), false },
        { "empty file is not absent", QByteArray(""), ExpectedContent::absent(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        if (c.current)
            writeBytes(path, *c.current);

        const auto result = CompareAndWrite::replace(path, c.expected, "version 2");

        if (c.writes) {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, CompareAndWrite::revision("version 2"));
            EXPECT_EQ(readBytes(path), "version 2");
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::conflict);
            const std::optional<QString> found
                = c.current ? std::optional(CompareAndWrite::revision(*c.current)) : std::nullopt;
            EXPECT_EQ(result.error().currentRevision, found);
            EXPECT_EQ(readBytes(path), c.current.value_or("<missing>"));
        }
        EXPECT_EQ(entriesOf(dir.path()).size(), c.writes || c.current ? 1 : 0);
    }
}

TEST(CompareAndWrite, ReportsAWriterThatReplacedTheFileBeforeTheReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.md");
    writeBytes(path, "mine");
    CompareAndWriteOptions options;
    options.write.faultHook = [&](AtomicWriteStep step) {
        if (step == AtomicWriteStep::renamed)
            writeBytes(path, "a sync client's copy");
        return 0;
    };

    const auto result = CompareAndWrite::replace(path, ExpectedContent::bytes("mine"), "ours", options);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::readBackMismatch);
    EXPECT_EQ(result.error().currentRevision, CompareAndWrite::revision("a sync client's copy"));
}

TEST(CompareAndWrite, RefusesALinkAtTheTarget)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    writeBytes(outside, "x");
    const QString path = dir.filePath("record.md");
    makeLink(outside, path);

    const auto result = CompareAndWrite::replace(path, ExpectedContent::bytes("x"), "y");

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::file);
    EXPECT_EQ(result.error().file.posixCode, ELOOP);
    EXPECT_EQ(readBytes(outside), "x");
    EXPECT_TRUE(QFileInfo(path).isSymLink());
}

// Writers that read, then compare-and-write, lose no update: the lock makes
// the check and the replace one step among our own writers.
TEST(CompareAndWrite, ConcurrentIncrementsAreNeverLost)
{
    for (const bool useLockFile : { false, true }) {
        SCOPED_TRACE(useLockFile ? "lock file" : "folder lock");
        QTemporaryDir dir;
        const QString path = dir.filePath("counter");
        writeBytes(path, "0");
        CompareAndWriteOptions options;
        if (useLockFile)
            options.lockFilePath = dir.filePath("counter.lock");

        constexpr int kThreads = 4;
        constexpr int kIncrements = 8;
        std::atomic<int> failures = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kIncrements; ++i) {
                    for (;;) {
                        const QByteArray seen = readBytes(path);
                        const QByteArray next = QByteArray::number(seen.toInt() + 1);
                        const auto result
                            = CompareAndWrite::replace(path, ExpectedContent::bytes(seen), next, options);
                        if (result)
                            break;
                        if (result.error().kind != CompareAndWriteError::Kind::conflict) {
                            ++failures;
                            return;
                        }
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(readBytes(path), QByteArray::number(kThreads * kIncrements));
    }
}

TEST(CompareAndWrite, ConvertsIntoTheGeneralError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    writeBytes(path, "a");
    const auto conflict = CompareAndWrite::replace(path, ExpectedContent::absent(), "b");
    ASSERT_FALSE(conflict);
    const Error error = conflict.error();
    EXPECT_EQ(error.domain(), QStringLiteral("Velmora.CompareAndWrite"));
    EXPECT_EQ(error.code(), 1);
    for (const AppLanguage language : kAllAppLanguages)
        EXPECT_FALSE(error.message(language).isEmpty());

    // A file failure keeps the file error's identity.
    const auto missingFolder
        = CompareAndWrite::replace(dir.filePath("nope/f"), ExpectedContent::absent(), "b");
    ASSERT_FALSE(missingFolder);
    const Error fileError = missingFolder.error();
    EXPECT_EQ(fileError.domain(), FileError::kFileDomain);
    EXPECT_EQ(fileError.code(), int(FileErrorCode::NSFileNoSuchFileError));
}
