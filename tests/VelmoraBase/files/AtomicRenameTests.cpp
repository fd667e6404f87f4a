/*
 * Runs the same renames through the kernel's own operations and through the fallbacks, and expects
 * the same visible outcome wherever both can do the job. One group covers the move that must not
 * replace an existing name, the other the exchange of two paths. The tests compare contents and
 * directory listings afterwards, so a lost file or a temporary name left behind shows up.
 */
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/PosixFile.h"

#include "FileTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// fallback matters only to the move without replacing. The exchange tests pass on just the
// strategy, so the last two rows run the same exchange there.
struct StrategyCase {
    const char* name;
    RenameStrategy strategy;
    AtomicRename::Fallback fallback;
};

// The order counts: some tests pick rows by index, taking the third as the checked rename and the
// first two as the distinct ways to exchange.
const StrategyCase kStrategies[] = {
    { "kernel", RenameStrategy::kernelFirst, AtomicRename::Fallback::link },
    { "link", RenameStrategy::fallbackOnly, AtomicRename::Fallback::link },
    { "checked rename", RenameStrategy::fallbackOnly, AtomicRename::Fallback::checkedRename },
};

// AT_FDCWD makes both names ordinary paths. The tests pass absolute ones, so the working directory
// plays no part.
std::expected<void, FileError> renameNoReplace(const QString& from, const QString& to, const StrategyCase& c)
{
    return AtomicRename::renameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to, c.strategy, {}, c.fallback);
}

} // namespace

TEST(AtomicRename, NoReplaceMovesToAFreeName)
{
    for (const StrategyCase& c : kStrategies) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeBytes(dir.filePath("a"), "A");

        ASSERT_TRUE(renameNoReplace(dir.filePath("a"), dir.filePath("b"), c));

        // The link fallback gives the file a second name before it drops the first, so a listing
        // of b alone shows that the old name was removed too.
        EXPECT_EQ(entriesOf(dir.path()), QStringList { "b" });
        EXPECT_EQ(readBytes(dir.filePath("b")), "A");
    }
}

// Waiting for a rename that holds the folder changes nothing in it: the
// name of ours keeps its file, and a name gone meanwhile is not left behind
// as a folder.
TEST(AtomicRename, AwaitingRenamesUnderWayLeavesTheFolderAsItWas)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath("ours"), "O");
    // UniqueFd keeps the descriptor open for both calls and closes it at the end of the test.
    UniqueFd folder(::open(PosixFile::encode(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);

    AtomicRename::awaitRenamesUnderWay(folder.get(), "ours");
    // No file of this name was ever made, so anything by that name in the listing below would have
    // been put there by the wait.
    AtomicRename::awaitRenamesUnderWay(folder.get(), "gone");

    EXPECT_EQ(entriesOf(dir.path()), QStringList { "ours" });
    EXPECT_EQ(readBytes(dir.filePath("ours")), "O");
}

TEST(AtomicRename, NoReplaceRefusesAnExistingTargetAndKeepsBoth)
{
    for (const StrategyCase& c : kStrategies) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeBytes(dir.filePath("a"), "A");
        writeBytes(dir.filePath("b"), "B");

        const auto result = renameNoReplace(dir.filePath("a"), dir.filePath("b"), c);

        ASSERT_FALSE(result);
        // The code is the same for each strategy, so a caller can detect a taken name without
        // knowing which way was used.
        EXPECT_EQ(result.error().fileCode(), FileErrorCode::NSFileWriteFileExistsError);
        EXPECT_EQ(readBytes(dir.filePath("a")), "A");
        EXPECT_EQ(readBytes(dir.filePath("b")), "B");
    }
}

TEST(AtomicRename, NoReplaceMovesFoldersWithTheKernelAndFailsClosedWithout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("src/inner"));

    // Folders cannot be hard-linked, so the fallback refuses rather than
    // risk a rename that could replace.
    ASSERT_FALSE(AtomicRename::renameNoReplace(
        dir.filePath("src"), dir.filePath("dst"), RenameStrategy::fallbackOnly));
    // The source is still there and no half-made dst stands beside it.
    EXPECT_EQ(entriesOf(dir.path()), QStringList { "src" });

    ASSERT_TRUE(AtomicRename::renameNoReplace(dir.filePath("src"), dir.filePath("dst")));
    EXPECT_TRUE(QFileInfo(dir.filePath("dst/inner")).isDir());

    // The checked rename links nothing, so it moves a folder too, and still
    // refuses a taken name.
    ASSERT_TRUE(QDir(dir.path()).mkpath("taken"));
    const StrategyCase& checked = kStrategies[2];
    // A plain rename may replace an empty folder, and taken is empty. Only the check before the
    // rename makes this move fail.
    EXPECT_FALSE(renameNoReplace(dir.filePath("dst"), dir.filePath("taken"), checked));
    ASSERT_TRUE(renameNoReplace(dir.filePath("dst"), dir.filePath("moved"), checked));
    EXPECT_TRUE(QFileInfo(dir.filePath("moved/inner")).isDir());
    EXPECT_EQ(entriesOf(dir.path()), (QStringList { "moved", "taken" }));
}

TEST(AtomicRename, ExchangeSwapsTwoFoldersAndLeavesNothingAside)
{
    for (const StrategyCase& c : kStrategies) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath("staged"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("runtime"));
        writeBytes(dir.filePath("staged/version"), "2");
        writeBytes(dir.filePath("runtime/version"), "1");

        // The first path is the replacement and the second the destination. Both names exist
        // afterwards with their contents swapped: runtime holds 2 and staged holds 1.
        ASSERT_TRUE(AtomicRename::exchange(dir.filePath("staged"), dir.filePath("runtime"), c.strategy));

        EXPECT_EQ(readBytes(dir.filePath("runtime/version")), "2");
        EXPECT_EQ(readBytes(dir.filePath("staged/version")), "1");
        // The fallback moves the destination aside under another name on the way, and that name
        // must be gone again.
        EXPECT_EQ(entriesOf(dir.path()), (QStringList { "runtime", "staged" }));
    }
}

// A file exchanged in place (a model a server may be opening) is never
// missing at its path and never short, whichever way the exchange goes.
TEST(AtomicRename, ExchangeNeverLeavesAFileDestinationMissing)
{
    for (const StrategyCase& c : { kStrategies[0], kStrategies[1] }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString model = dir.filePath("ggml-small.bin");
        const QString partial = dir.filePath("ggml-small.bin.part");
        // Equal sizes let the watcher judge a file by its length alone, whichever of the two it
        // meets. The different letters tell them apart later.
        const QByteArray a(4096, 'a');
        const QByteArray b(4096, 'b');
        writeBytes(model, a);
        writeBytes(partial, b);
        std::atomic<bool> stop { false };
        std::atomic<int> missing { 0 };
        std::thread watcher([&] {
            const QByteArray name = PosixFile::encode(model);
            while (!stop.load()) {
                struct stat st { };
                // The size is looked at only if stat succeeded. Any size but 4096 means a file
                // seen partly written, and it counts just like a missing one.
                if (::stat(name.constData(), &st) != 0 || st.st_size != 4096)
                    missing.fetch_add(1);
            }
        });
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(AtomicRename::exchange(partial, model, c.strategy));
        stop = true;
        // The watcher uses local variables of this round by reference, so it has to end before
        // they go, and before its count is final.
        watcher.join();
        EXPECT_EQ(missing.load(), 0);
        // An even number of exchanges: both files hold what they held.
        EXPECT_EQ(readBytes(model), a);
        EXPECT_EQ(readBytes(partial), b);
        // One more exchange makes 301, an odd number, so the contents must now be swapped. This
        // rules out a loop whose exchanges did nothing.
        ASSERT_TRUE(AtomicRename::exchange(partial, model, c.strategy));
        EXPECT_EQ(readBytes(model), b);
        EXPECT_EQ(readBytes(partial), a);
        EXPECT_EQ(entriesOf(dir.path()), (QStringList { "ggml-small.bin", "ggml-small.bin.part" }));
    }
}

TEST(AtomicRename, ExchangeWithAMissingReplacementKeepsTheDestination)
{
    for (const StrategyCase& c : kStrategies) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath("runtime"));
        writeBytes(dir.filePath("runtime/version"), "1");

        const auto result
            = AtomicRename::exchange(dir.filePath("missing"), dir.filePath("runtime"), c.strategy);

        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().isNoSuchFile());
        EXPECT_EQ(readBytes(dir.filePath("runtime/version")), "1");
        // With nothing to put in, the destination must be neither moved away nor left under a
        // temporary name.
        EXPECT_EQ(entriesOf(dir.path()), QStringList { "runtime" });
    }
}

TEST(AtomicRename, ExchangeFallbackPutsTheDestinationBackWhenTheMoveFails)
{
    // A replacement on another file system cannot be renamed into place,
    // which makes the fallback's second step fail after the first moved the
    // destination aside.
    QTemporaryDir dir;
    QTemporaryDir other(QStringLiteral("/dev/shm/velmora-test-XXXXXX"));
    struct stat a {
    }, b {};
    // Equal device numbers mean one file system, where the rename would succeed and the failure
    // wanted here would not occur.
    if (!other.isValid() || ::stat("/dev/shm", &b) != 0
        || ::stat(PosixFile::encode(dir.path()).constData(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "needs a second file system at /dev/shm";
    ASSERT_TRUE(QDir(dir.path()).mkpath("runtime"));
    writeBytes(dir.filePath("runtime/version"), "1");
    ASSERT_TRUE(QDir(other.path()).mkpath("staged"));

    const auto result = AtomicRename::exchange(
        other.filePath("staged"), dir.filePath("runtime"), RenameStrategy::fallbackOnly);

    ASSERT_FALSE(result);
    // EXDEV is the error of the failed move. Putting the destination back afterwards must not hide
    // it from the caller.
    EXPECT_EQ(result.error().posixCode, EXDEV);
    EXPECT_EQ(readBytes(dir.filePath("runtime/version")), "1");
    EXPECT_EQ(entriesOf(dir.path()), QStringList { "runtime" });
    EXPECT_TRUE(QFileInfo(other.filePath("staged")).isDir());
}
