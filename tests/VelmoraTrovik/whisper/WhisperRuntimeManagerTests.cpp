/*
 * Builds throwaway Whisper runtimes from tiny placeholder files in temporary folders and checks
 * how WhisperRuntimeManager judges and locates them. No tool is ever run: the tests vary presence,
 * size, links, permissions and location, then ask the manager's static functions for a path, a
 * layout or an empty optional. The fixture fixes a support folder and the versioned runtime folder
 * below it, and makeRuntime fills that folder or some other root. The last test touches no files
 * and checks status labels in three languages.
 */
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Manager = WhisperRuntimeManager;

// Opening with WriteOnly truncates an existing file but keeps its permissions, so passing false
// for executable never clears a bit that is already set. The ASSERT leaves only this helper; the
// calling test carries on after a failed open.
void writeFile(const QString& path, bool executable, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A complete runtime (server included) inside `root`.
void makeRuntime(const QString& root, bool withServer = true)
{
    writeFile(root + QStringLiteral("/bin/whisper-cli"), true);
    // The names come from the manager's own lists, so a library added there is created here as
    // well. The damage cases further down spell out some of these names and must follow if the
    // lists change.
    for (const QString& path : Manager::libraryRelativePaths() + Manager::backendRelativePaths())
        writeFile(root + QLatin1Char('/') + path, false);
    if (withServer)
        writeFile(root + QStringLiteral("/bin/whisper-server"), true);
}

class WhisperRuntimeManagerTest : public ::testing::Test {
protected:
    // Googletest builds a new fixture object for each test, so this folder starts empty every time
    // and is deleted with the object.
    QTemporaryDir dir;
    QString support() const { return dir.path() + QStringLiteral("/support"); }
    QString runtime() const
    {
        // Version and platform are spelled out here and must equal the folder the manager derives
        // for x86_64, otherwise lookups through support() find nothing.
        return support() + QStringLiteral("/Velmora/runtime/whisper/v1.9.1-linux-x86_64");
    }
};

TEST_F(WhisperRuntimeManagerTest, VariantFolderFollowsCpuArchitecture)
{
    EXPECT_EQ(Manager::runtimeVariant(QStringLiteral("x86_64"))->platformTag, QStringLiteral("linux-x86_64"));
    EXPECT_EQ(Manager::runtimeVariant(QStringLiteral("arm64"))->platformTag, QStringLiteral("linux-arm64"));
    EXPECT_FALSE(Manager::runtimeVariant(QStringLiteral("riscv64")).has_value());
    EXPECT_EQ(Manager::managedRuntimeRoot(QStringLiteral("/data")), QStringLiteral("/data/Velmora/runtime/whisper"));

    // Only the x86_64 folder is filled. The lookup for arm64 then fails because a known variant
    // has no files, the one for riscv64 because there is no variant at all.
    makeRuntime(runtime());
    EXPECT_EQ(Manager::resolveManagedBinary(support(), QStringLiteral("x86_64")),
              runtime() + QStringLiteral("/bin/whisper-cli"));
    EXPECT_FALSE(Manager::resolveManagedBinary(support(), QStringLiteral("arm64")).has_value());
    EXPECT_FALSE(Manager::resolveManagedBinary(support(), QStringLiteral("riscv64")).has_value());
}

TEST_F(WhisperRuntimeManagerTest, DamagedFilesMakeTheRuntimeIncomplete)
{
    struct Case {
        const char* name;
        void (*damage)(const QString& root);
    };
    // Every case breaks one thing in a runtime that is otherwise complete. The empty library is
    // rewritten with zero bytes, so the file exists and only its size is wrong; the last case
    // replaces the whole permission set, which drops the execute bit but leaves the tool readable.
    const Case cases[] = {
        {"empty library", [](const QString& r) { writeFile(r + QStringLiteral("/lib/libgomp.so.1"), false, {}); }},
        {"missing backend", [](const QString& r) { QFile::remove(r + QStringLiteral("/libexec/libggml-cpu.so")); }},
        {"library is a link",
         [](const QString& r) {
             // QFile::link does not overwrite, so the real file has to go first. The link points
             // to a good library, which leaves being a link as the only defect.
             QFile::remove(r + QStringLiteral("/lib/libggml.so"));
             QFile::link(r + QStringLiteral("/lib/libggml-base.so"), r + QStringLiteral("/lib/libggml.so"));
         }},
        {"tool is a link",
         [](const QString& r) {
             // The target is a real executable, so a check that merely followed the link would
             // accept it.
             writeFile(r + QStringLiteral("/bin/real-cli"), true);
             QFile::remove(r + QStringLiteral("/bin/whisper-cli"));
             QFile::link(r + QStringLiteral("/bin/real-cli"), r + QStringLiteral("/bin/whisper-cli"));
         }},
        {"tool not executable",
         [](const QString& r) { QFile::setPermissions(r + QStringLiteral("/bin/whisper-cli"), QFileDevice::ReadOwner); }},
    };
    for (const Case& c : cases) {
        QTemporaryDir scratch;
        const QString root = scratch.path() + QStringLiteral("/rt");
        makeRuntime(root);
        // Proves the runtime was complete beforehand, so the failures below can only come from the
        // damage.
        ASSERT_TRUE(Manager::runtimeIsComplete(root)) << c.name;
        c.damage(root);
        EXPECT_FALSE(Manager::runtimeIsComplete(root)) << c.name;
        EXPECT_FALSE(Manager::managedRuntimeLayout(root + QStringLiteral("/bin/whisper-cli"))) << c.name;
    }
}

TEST_F(WhisperRuntimeManagerTest, ServerResolvesOnlyWhenPresentAndExecutable)
{
    makeRuntime(runtime(), false);
    const QString cli = runtime() + QStringLiteral("/bin/whisper-cli");
    EXPECT_TRUE(Manager::resolveManagedBinary(support(), QStringLiteral("x86_64")).has_value());
    // The command line tool alone resolves without a server, but the persistent variant needs
    // both.
    EXPECT_FALSE(Manager::resolvePersistentManagedBinary(support(), QStringLiteral("x86_64")).has_value());
    EXPECT_FALSE(Manager::resolveManagedServer(cli).has_value());

    writeFile(runtime() + QStringLiteral("/bin/whisper-server"), false);
    EXPECT_FALSE(Manager::resolveManagedServer(cli).has_value());

    QFile::setPermissions(runtime() + QStringLiteral("/bin/whisper-server"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(Manager::resolveManagedServer(cli), runtime() + QStringLiteral("/bin/whisper-server"));
    // With the server in place the persistent lookup still returns the path of the command line
    // tool, not that of the server.
    EXPECT_EQ(Manager::resolvePersistentManagedBinary(support(), QStringLiteral("x86_64")), cli);
}

TEST_F(WhisperRuntimeManagerTest, LayoutNeedsToolInBinAndAcceptsLinkedRootOutsideManagedFolder)
{
    const QString elsewhere = dir.path() + QStringLiteral("/copy");
    makeRuntime(elsewhere);
    // The extra "/./" must disappear: the layout below reports the cleaned path.
    const auto layout = Manager::managedRuntimeLayout(elsewhere + QStringLiteral("/bin/./whisper-cli"));
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->executable, elsewhere + QStringLiteral("/bin/whisper-cli"));
    EXPECT_EQ(layout->libraryDirectory, elsewhere + QStringLiteral("/lib"));
    EXPECT_EQ(layout->backendDirectory, elsewhere + QStringLiteral("/libexec"));
    EXPECT_TRUE(Manager::resolveManagedServer(layout->executable).has_value());
    // A complete runtime outside the support folder can be described from its tool path, but the
    // search by support folder does not pick it up.
    EXPECT_FALSE(Manager::resolveManagedBinary(support(), QStringLiteral("x86_64")).has_value());

    // This tool sits in the right folder beside complete libraries, so only its name disqualifies
    // it; the next one has the right name in the wrong folder.
    writeFile(elsewhere + QStringLiteral("/bin/whisper-cli-2"), true);
    EXPECT_FALSE(Manager::managedRuntimeLayout(elsewhere + QStringLiteral("/bin/whisper-cli-2")));
    writeFile(elsewhere + QStringLiteral("/tools/whisper-cli"), true);
    EXPECT_FALSE(Manager::managedRuntimeLayout(elsewhere + QStringLiteral("/tools/whisper-cli")));

    // A data folder that is itself a link still holds a complete runtime.
    const QString linked = dir.path() + QStringLiteral("/linked-support");
    // The target does not exist yet. The link dangles until makeRuntime creates the folder, which
    // works because links are resolved on use.
    ASSERT_TRUE(QFile::link(support(), linked));
    makeRuntime(runtime());
    EXPECT_TRUE(Manager::resolveManagedBinary(linked, QStringLiteral("x86_64")).has_value());
}

TEST_F(WhisperRuntimeManagerTest, UserInstalledServerIsFoundBesideItsTool)
{
    const QString folder = dir.path() + QStringLiteral("/usr-bin");
    // There are no libraries here and the folder is not called bin, so the server can be found
    // only as a neighbour of the tool.
    writeFile(folder + QStringLiteral("/whisper-cli"), true);
    writeFile(folder + QStringLiteral("/whisper-server"), true);
    EXPECT_EQ(Manager::resolveServer(folder + QStringLiteral("/whisper-cli")),
              folder + QStringLiteral("/whisper-server"));
    EXPECT_FALSE(Manager::findInstalledProgram(QStringLiteral("../whisper-cli")).has_value());
}

TEST(WhisperRuntimeStatusTest, DownloadLabelsCarryPlainPercent)
{
    const Manager::StatusKey key = Manager::Downloading{25};
    // Only the end is compared, which leaves the wording before the number free while "25%%" or
    // "25.0%" would still fail.
    EXPECT_TRUE(Manager::statusLabel(key, AppLanguage::zhCN).endsWith(QString::fromUtf8("25%）…")));
    EXPECT_TRUE(Manager::statusLabel(key, AppLanguage::zhTW).endsWith(QString::fromUtf8("25%）…")));
    EXPECT_EQ(Manager::statusLabel(key, AppLanguage::en), QString::fromUtf8("Downloading Whisper runtime (25%)…"));
    EXPECT_EQ(Manager::statusLabel(Manager::Cancelled{}, AppLanguage::zhTW), QString::fromUtf8("下載已取消"));
}

} // namespace
} // namespace velmora
