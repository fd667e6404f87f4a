/*
 * Drives AtomicFile::replace through successful writes, injected errors and killed processes, then
 * looks at what the folder holds. A write goes into a staging file beside the target and is
 * renamed over it. The fault hook is called at each named step on the way: returning 0 lets the
 * write go on, an errno value makes it fail there. After each failure the old bytes must still be
 * whole, and after a failure the process survives no staging file may stay.
 */
#include "VelmoraBase/files/AtomicFile.h"

#include "FileTestHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Old and new content differ in both length and bytes, so a mixture of the two can't pass for
// either.
const QByteArray kOld = QByteArrayLiteral("old content that must survive\n");
// Big enough that a partial write would show.
const QByteArray kNew = QByteArray(256 * 1024, 'n');

// Gives the trace a readable step name. There is no default label, so a compiler that warns about
// unhandled enum values can point at a step added later.
const char* stepName(AtomicWriteStep step)
{
    switch (step) {
    case AtomicWriteStep::stagingCreated:
        return "stagingCreated";
    case AtomicWriteStep::stagingWritten:
        return "stagingWritten";
    case AtomicWriteStep::beforeRename:
        return "beforeRename";
    case AtomicWriteStep::renamed:
        return "renamed";
    case AtomicWriteStep::linked:
    case AtomicWriteStep::beforeRemove:
    case AtomicWriteStep::removed:
    case AtomicWriteStep::beforeLink:
    case AtomicWriteStep::beforeExchange:
    case AtomicWriteStep::exchanged:
    case AtomicWriteStep::beforeSwapBack:
    case AtomicWriteStep::swapBackRound:
    case AtomicWriteStep::swapBackExchange:
    case AtomicWriteStep::beforeSetAside:
    case AtomicWriteStep::setAside:
    case AtomicWriteStep::placedWithoutExchange:
        break; // not steps of a replace
    }
    return "?";
}

} // namespace

TEST(AtomicFile, CreatesOrReplacesAndLeavesOnlyTheTarget)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("state.json");
    // The first call finds no target and creates it; the second finds one and replaces it.
    ASSERT_TRUE(AtomicFile::replace(target, kOld));
    EXPECT_EQ(readBytes(target), kOld);

    ASSERT_TRUE(AtomicFile::replace(target, kNew));

    EXPECT_EQ(readBytes(target), kNew);
    EXPECT_EQ(entriesOf(dir.path()), QStringList { "state.json" });
    // No options were given, so this is the default mode.
    EXPECT_EQ(permissionsOf(target), mode_t(0600));
}

TEST(AtomicFile, GivesTheRequestedModeWhateverTheUmask)
{
    // A umask of 077 strips the group and other bits at creation: 0644 and 0640 would both come
    // out as 0600. The rows pass only if the mode is set regardless of the umask.
    ScopedUmask mask(077);
    QTemporaryDir dir;
    for (const mode_t mode : { mode_t(0600), mode_t(0644), mode_t(0640) }) {
        // The mode is written in octal, giving f600, f644 and f640, so each mode gets a target
        // that did not exist before.
        const QString target = dir.filePath(QStringLiteral("f%1").arg(mode, 0, 8));
        AtomicWriteOptions options;
        options.mode = mode;
        ASSERT_TRUE(AtomicFile::replace(target, "x", options));
        EXPECT_EQ(permissionsOf(target), mode) << std::oct << mode;
    }
}

// A process killed between writing the staging file and the rename must leave
// the old file whole: that is what the rename-into-place buys.
TEST(AtomicFile, CrashBeforeTheRenameKeepsTheOldFileWhole)
{
    for (const AtomicWriteStep step :
        { AtomicWriteStep::stagingCreated, AtomicWriteStep::stagingWritten, AtomicWriteStep::beforeRename }) {
        SCOPED_TRACE(stepName(step));
        QTemporaryDir dir;
        const QString target = dir.filePath("journal.json");
        writeBytes(target, kOld);

        // A real second process is needed, because the crash must skip all cleanup that replace
        // would do when it returns.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AtomicWriteOptions options;
            options.faultHook = [step](AtomicWriteStep reached) {
                // _exit runs no destructors. A normal exit path could let the child's copy of the
                // QTemporaryDir delete the folder the parent is about to inspect.
                if (reached == step)
                    ::_exit(0);
                return 0;
            };
            (void)AtomicFile::replace(target, kNew, options);
            ::_exit(3); // the crash point was never reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Status 0 comes only from the hook. Status 3 means replace returned without reaching the
        // step, so a crash that never happened can't count as a pass.
        ASSERT_EQ(WEXITSTATUS(status), 0);

        EXPECT_EQ(readBytes(target), kOld);
        // The crash may leave a hidden staging file, never anything in place of the target.
        for (const QString& name : entriesOf(dir.path())) {
            if (name != QLatin1String("journal.json")) {
                EXPECT_TRUE(name.startsWith(QLatin1String(".journal.json."))) << name.toStdString();
            }
        }
        // The next writer is not blocked by the leftover.
        ASSERT_TRUE(AtomicFile::replace(target, kNew));
        EXPECT_EQ(readBytes(target), kNew);
    }
}

TEST(AtomicFile, FailureBeforeTheRenameLeavesTargetAndRemovesStaging)
{
    // err is what the hook injects at step, and expected is the file error code it must be turned
    // into. The errno value itself has to survive in posixCode as well.
    struct Case {
        AtomicWriteStep step;
        int err;
        FileErrorCode expected;
    };
    const Case cases[] = {
        { AtomicWriteStep::stagingCreated, EIO, FileErrorCode::NSFileWriteUnknownError },
        { AtomicWriteStep::stagingWritten, ENOSPC, FileErrorCode::NSFileWriteOutOfSpaceError },
        { AtomicWriteStep::beforeRename, EROFS, FileErrorCode::NSFileWriteVolumeReadOnlyError },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stepName(c.step));
        QTemporaryDir dir;
        const QString target = dir.filePath("a.txt");
        writeBytes(target, kOld);
        AtomicWriteOptions options;
        // Other steps return 0, so the write really gets as far as the step under test before it
        // fails.
        options.faultHook = [&](AtomicWriteStep reached) { return reached == c.step ? c.err : 0; };

        const auto result = AtomicFile::replace(target, kNew, options);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().fileCode(), c.expected);
        EXPECT_EQ(result.error().posixCode, c.err);
        // The error names the file the caller asked for, not the staging file, which the caller
        // knows nothing of.
        EXPECT_EQ(result.error().path, target);
        EXPECT_EQ(readBytes(target), kOld);
        EXPECT_EQ(entriesOf(dir.path()), QStringList { "a.txt" });
    }
}

TEST(AtomicFile, RenameRefusedByTheFileSystemRemovesStaging)
{
    QTemporaryDir dir;
    // A non-empty folder cannot be renamed over.
    const QString target = dir.filePath("busy");
    ASSERT_TRUE(QDir(dir.path()).mkpath("busy/inner"));

    // No hook is set here, so the error comes from the system itself.
    const auto result = AtomicFile::replace(target, kNew);

    ASSERT_FALSE(result);
    EXPECT_EQ(entriesOf(dir.path()), QStringList { "busy" });
    EXPECT_TRUE(QFileInfo(target + "/inner").isDir());
}

// Under a lock, the target's fixed staging name is used and a dead writer's
// leftover there is cleared, so a crash can never block the file for good.
TEST(AtomicFile, AFixedStagingNameClearsADeadWritersLeftover)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("raw.txt");
    writeBytes(target, kOld);
    const QString staging = dir.filePath(AtomicFile::fixedStagingName("raw.txt"));
    EXPECT_EQ(AtomicFile::fixedStagingName("raw.txt"), ".raw.txt.velmora-staging");
    writeBytes(staging, "leftover");

    AtomicWriteOptions options;
    // Writers of one target share the fixed name, so it needs a lock around the write. This test
    // is the only writer and takes none.
    options.staging = StagingName::fixedUnderLock;
    // Filled from inside the hook, because the staging name is gone once the rename is done.
    // Reading v2 there shows both that the fixed name was used and that the leftover was not kept.
    QByteArray seenInStaging;
    options.faultHook = [&](AtomicWriteStep step) {
        if (step == AtomicWriteStep::beforeRename)
            seenInStaging = readBytes(staging);
        return 0;
    };
    ASSERT_TRUE(AtomicFile::replace(target, "v2", options));
    EXPECT_EQ(seenInStaging, "v2");
    EXPECT_EQ(readBytes(target), "v2");
    EXPECT_EQ(entriesOf(dir.path()), QStringList { "raw.txt" });

    // A folder in the staging name's place is not ours to remove.
    ASSERT_TRUE(QDir().mkpath(staging + "/inside"));
    options.faultHook = nullptr;
    // The options still ask for the fixed name, so this write runs into the folder standing there
    // and must fail without touching the target.
    ASSERT_FALSE(AtomicFile::replace(target, "v3", options));
    EXPECT_EQ(readBytes(target), "v2");
    EXPECT_TRUE(QFileInfo(staging + "/inside").isDir());
}

TEST(AtomicFile, StagingNamesMatchTheirPatternAndUserNamesDoNot)
{
    // 255 bytes is the longest name Linux file systems commonly allow. Adding a dot in front and a
    // suffix behind would exceed it, so staging names for such targets have to be shortened.
    const QString longName(255, QLatin1Char('t'));
    for (const QString& name :
        { AtomicFile::randomStagingName("day.md"), AtomicFile::fixedStagingName("day.md"),
            AtomicFile::randomStagingName(longName), AtomicFile::fixedStagingName(longName) }) {
        EXPECT_TRUE(AtomicFile::isStagingName(name)) << name.toStdString();
        EXPECT_LE(PosixFile::encode(name).size(), 255) << name.toStdString();
    }
    // The fixed name must be repeatable, or a later writer could not find the leftover of a dead
    // one.
    EXPECT_EQ(AtomicFile::fixedStagingName(longName), AtomicFile::fixedStagingName(longName));
    // These two names differ only after the 255th character. Shortening by cutting alone would
    // give both the same staging name, so the result has to depend on the whole name.
    EXPECT_NE(AtomicFile::fixedStagingName(longName), AtomicFile::fixedStagingName(longName + "x"));
    // Near misses. A fixed name is a dot, the target's name and .velmora-staging, so
    // ..velmora-staging would stand for an empty target name, and day.velmora-staging lacks the
    // leading dot.
    for (const char* name : { "day.md", ".day.md", ".velmora-staging", "..velmora-staging",
             "day.velmora-staging", ".day.md.tmp", "velmora-staging-1" })
        EXPECT_FALSE(AtomicFile::isStagingName(QString::fromUtf8(name))) << name;
}

TEST(AtomicFile, ReplacesALinkAtTheTargetWithoutWritingThroughIt)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside.txt");
    writeBytes(outside, kOld);
    const QString target = dir.filePath("link.txt");
    makeLink(outside, target);

    // A rename replaces the directory entry, here the link itself, so the file it points to keeps
    // its bytes.
    ASSERT_TRUE(AtomicFile::replace(target, "new"));

    EXPECT_EQ(readBytes(outside), kOld);
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(readBytes(target), "new");
}

TEST(AtomicFile, WritesATargetWhoseNameIsAtTheLengthLimit)
{
    QTemporaryDir dir;
    const QString name(255, QLatin1Char('t'));
    ASSERT_TRUE(AtomicFile::replace(dir.filePath(name), "x"));
    EXPECT_EQ(entriesOf(dir.path()), QStringList { name });
}

TEST(AtomicFile, RefusesNamesThatAreNotOneComponent)
{
    QTemporaryDir dir;
    // replaceAt takes an open folder and a bare name. A slash or a double dot in that name could
    // lead out of the folder, and an empty name or a single dot names no file in it.
    auto folder = PosixFile::openDirectory(dir.path());
    ASSERT_TRUE(folder);
    for (const QString& name :
        { QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b") }) {
        const auto result = AtomicFile::replaceAt(folder->get(), name, "x");
        ASSERT_FALSE(result) << name.toStdString();
        EXPECT_EQ(result.error().fileCode(), FileErrorCode::NSFileWriteInvalidFileNameError);
    }
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
}
