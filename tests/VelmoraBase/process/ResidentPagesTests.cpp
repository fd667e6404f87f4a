// Giving back what a start touched once keeps everything the process made
// of its own: relocated tables stay relocated, heap blocks in use stay, and
// the code runs on from pages mapped again.

#include "VelmoraBase/process/ResidentPages.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace velmora {
namespace {

struct ExecutablePages {
    qint64 residentKb = 0;
    qint64 copiedKb = 0; // copied on a write, as relocated data is
};

// This test program's read-only mappings, from the kernel's account.
ExecutablePages executablePages()
{
    const QByteArray executable
        = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toLocal8Bit();
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    EXPECT_TRUE(smaps.open(QIODevice::ReadOnly));
    ExecutablePages pages;
    bool counting = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && fields[1].size() == 4) {
            counting = fields.size() >= 6 && fields[5] == executable && fields[1][1] == '-';
        } else if (counting && fields.size() >= 2 && fields[0] == "Rss:") {
            pages.residentKb += fields[1].toLongLong();
        } else if (counting && fields.size() >= 2 && fields[0] == "Anonymous:") {
            pages.copiedKb += fields[1].toLongLong();
        }
    }
    return pages;
}

// Pointers the loader fills in at the start, in data made read-only after.
const char* const kRelocated[] = { "first", "second", "third" };

TEST(ResidentPagesTest, GivesBackTheExecutablesCleanPagesAndKeepsWhatWasWritten)
{
    const std::vector<std::string> held(2000, std::string(100, 'x'));
    const ExecutablePages before = executablePages();
    ASSERT_GT(before.residentKb, 0);
    ASSERT_GT(before.copiedKb, 0) << "the program has relocated read-only data";

    EXPECT_GT(ResidentPages::releaseStartupPages(), 0);

    const ExecutablePages after = executablePages();
    EXPECT_LT(after.residentKb, before.residentKb);
    EXPECT_EQ(after.copiedKb, before.copiedKb);
    EXPECT_STREQ(kRelocated[held.size() % 3], "third");
    EXPECT_STREQ(kRelocated[held.front().size() % 3], "second");
    for (const std::string& block : held)
        ASSERT_EQ(block, std::string(100, 'x'));
}

// The process's resident kilobytes, from the kernel's account.
qint64 residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    EXPECT_TRUE(statm.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() * 4 : 0;
}

TEST(ResidentPagesTest, GivesBackTheHeapAPageFreedAndKeepsTheBlocksInUse)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator takes malloc's place and holds freed blocks in
    // quarantine: glibc's heap, which is what is trimmed, is not where they are.
    GTEST_SKIP() << "a sanitizer build does not allocate from glibc's heap";
#endif
    // 40 MB of small blocks, then all but every 64th freed: the blocks still
    // in use, the last one among them, pin the heap's top, so the allocator
    // keeps every freed page between them resident by itself.
    constexpr int kBlocks = 20000;
    constexpr std::size_t kSize = 2000;
    std::vector<char*> blocks;
    blocks.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        char* block = static_cast<char*>(std::malloc(kSize));
        ASSERT_NE(block, nullptr);
        std::memset(block, char('a' + i % 26), kSize);
        blocks.push_back(block);
    }
    std::vector<char*> kept;
    for (int i = 0; i < kBlocks; ++i) {
        if (i % 64 == 0 || i == kBlocks - 1)
            kept.push_back(blocks[std::size_t(i)]);
        else
            std::free(blocks[std::size_t(i)]);
    }
    const qint64 before = residentKb();

    EXPECT_TRUE(ResidentPages::releaseFreedHeap());

    const qint64 after = residentKb();
    EXPECT_LT(after, before - 20 * 1024) << "most of the 40 MB freed went back";
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const int index = k + 1 == kept.size() ? kBlocks - 1 : int(k) * 64;
        ASSERT_EQ(kept[k][0], char('a' + index % 26));
        ASSERT_EQ(kept[k][kSize - 1], char('a' + index % 26));
    }
    for (char* block : kept)
        std::free(block);
}

// The resident kilobytes of the mapping that holds `data`, from the
// kernel's account (mincore would tell the page cache's, not the process's).
// An anonymous mapping may have been joined to one beside it, so the mapping
// need not start at `data`.
qint64 mappedKb(const void* data)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    EXPECT_TRUE(smaps.open(QIODevice::ReadOnly));
    const quintptr at = reinterpret_cast<quintptr>(data);
    bool counting = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && fields[1].size() == 4) {
            const QList<QByteArray> range = fields[0].split('-');
            const quintptr start = range[0].toULongLong(nullptr, 16);
            const quintptr end = range[1].toULongLong(nullptr, 16);
            counting = start <= at && at < end;
        } else if (counting && fields.size() >= 2 && fields[0] == "Rss:") {
            return fields[1].toLongLong();
        }
    }
    return -1;
}

// Data read once from a file that nothing wrote is given back and reads the
// same after; memory that holds anything of the process's own (anonymous
// memory, a file's page written before it was made read-only) is never
// touched.
TEST(ResidentPagesTest, GivesBackReadOnlyDataOfAFileAndNothingThatHoldsWrittenPages)
{
    constexpr std::size_t kSize = 1 << 20;
    std::string bytes(kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i)
        bytes[i] = char('a' + i % 23);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.write(bytes.data(), qint64(kSize)), qint64(kSize));
    ASSERT_TRUE(file.flush());
    const auto sum = [](const char* data) {
        unsigned long total = 0;
        for (std::size_t i = 0; i < kSize; ++i)
            total = total * 31 + static_cast<unsigned char>(data[i]);
        return total;
    };
    const unsigned long expected = sum(bytes.data());

    enum class Kind { readOnlyFile, writtenFile, anonymous };
    for (const Kind kind : { Kind::readOnlyFile, Kind::writtenFile, Kind::anonymous }) {
        SCOPED_TRACE(int(kind));
        void* mapped = kind == Kind::anonymous
            ? ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
            : ::mmap(nullptr, kSize, kind == Kind::writtenFile ? PROT_READ | PROT_WRITE : PROT_READ,
                MAP_PRIVATE, int(file.handle()), 0);
        ASSERT_NE(mapped, MAP_FAILED);
        char* data = static_cast<char*>(mapped);
        if (kind == Kind::anonymous)
            std::memcpy(data, bytes.data(), kSize);
        if (kind == Kind::writtenFile) {
            // A page of its own, as relocated data has, then read-only.
            data[kSize / 2] = '!';
            ASSERT_EQ(::mprotect(data, kSize, PROT_READ), 0);
        }
        const unsigned long before = sum(data);
        // An anonymous mapping may be joined to one beside it.
        ASSERT_GE(mappedKb(data), qint64(kSize / 1024));

        const qint64 released = ResidentPages::releaseReadOnlyData(data, qsizetype(kSize));

        if (kind == Kind::readOnlyFile) {
            EXPECT_GT(released, 0);
            EXPECT_EQ(mappedKb(data), 0);
        } else {
            EXPECT_EQ(released, 0);
        }
        EXPECT_EQ(sum(data), before);
        EXPECT_EQ(data[kSize / 2], kind == Kind::writtenFile ? '!' : bytes[kSize / 2]);
        if (kind != Kind::writtenFile) {
            EXPECT_EQ(sum(data), expected);
        }
        ::munmap(mapped, kSize);
    }
}

} // namespace
} // namespace velmora
