/*
 * Installs small archives, packed with the system's tar, into a temporary folder and checks what
 * is left on disk. An install works in a hidden ".install-*" folder beside the version folders:
 * the digest is compared first, the archive is unpacked there, and the result then takes the place
 * of the version folder and is checked once more. The failure tests take the real operations and
 * replace the exchange or the move, so that one chosen step goes wrong. Each then looks at the
 * version folder, at any transaction folder left over and at the error returned.
 */
#include "VelmoraTrovik/llm/OllamaManagedRuntime.h"

#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraTrovik/engines/RuntimeArchiveListing.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The ASSERT leaves just this helper, not the test that called it. Permissions are set outright
// after the write, so the process's umask has no say in the modes that the archive will carry.
void writeFile(const QString& path, const QByteArray& data, bool executable = true)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    QFile::setPermissions(path,
        executable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                   : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A release archive with the files given (relative path → executable).
QString makeArchive(const QString& where, const std::vector<std::pair<QString, bool>>& files)
{
    // Cleared first because a test may build several archives in one folder, and files of the
    // former one would otherwise be packed again.
    const QString staging = where + "/staging";
    QDir(staging).removeRecursively();
    for (const auto& [path, executable] : files)
        writeFile(staging + "/" + path, "#!/bin/sh\necho stub\n", executable);
    // With an empty list nothing above has made the folder, and tar's -C needs one.
    QDir().mkpath(staging);
    const QString archive = where + "/ollama-linux.tgz";
    QFile::remove(archive);
    QProcess tar;
    // Packing "." from inside the folder keeps the entry names relative, such as "./bin/ollama",
    // and tar stores each file's mode with it.
    tar.start("/usr/bin/tar", { "-czf", archive, "-C", staging, "." });
    // EXPECT and not ASSERT, since gtest allows ASSERT only in functions that return void.
    EXPECT_TRUE(tar.waitForFinished(30000));
    EXPECT_EQ(tar.exitCode(), 0);
    return archive;
}

// An unreadable file gives an empty text instead of a failure, so install() can still be called
// once the archive is gone.
QString digestOf(const QString& path)
{
    return Sha256::fileHexDigest(path).value_or(QString());
}

// The language the installs of these tests word their failures in.
constexpr AppLanguage kInstallLanguage = AppLanguage::zhTW;

// The real file system under the deletion gate, for every install of these tests.
GateFileManager& diskFiles()
{
    // One gate for the whole run: it lives until the process ends, so operations built from it
    // cannot outlive it.
    static GateFileManager files([] { return AppLanguage::en; });
    return files;
}

// The real operations, with extraction errors cut down to their detail text. The language given
// here is English while kInstallLanguage is Traditional Chinese, so an expected text in the latter
// shows that the install used its own argument.
OllamaManagedRuntime::InstallOperations tarOperations()
{
    return OllamaManagedRuntime::InstallOperations::standard(
        [](const QString& archive, const QString& destination) -> std::expected<void, QString> {
            if (auto done = RuntimeArchiveListing::extractTarGz(archive, destination, Clock::system()); !done)
                return std::unexpected(done.error().detail);
            return {};
        },
        diskFiles(), [] { return AppLanguage::en; });
}

// Names that begin with a dot are left out on Unix unless Hidden is asked for; without it each "no
// transaction left" check would pass unseen. A root that does not exist gives an empty list.
QStringList transactionFolders(const QString& root)
{
    return QDir(root).entryList({ ".install-*" }, QDir::Dirs | QDir::Hidden);
}

// The members build on one another in order: the root needs the temporary folder and the target
// needs the root.
struct InstallFixture : ::testing::Test {
    QTemporaryDir dir;
    QString root = dir.filePath("data/runtime/ollama");
    QString target = root + "/v0.33.1";
    // The server file is packed without its execute bit on purpose, so that a good install has a
    // mode to repair.
    const std::vector<std::pair<QString, bool>> goodFiles { { "bin/ollama", true },
        { "lib/ollama/llama-server", false } };

    // Passes the archive's true digest in upper case, so the match must not depend on the case of
    // the letters. A test that wants a mismatch has to call installArchiveAtomically itself.
    std::expected<QString, OllamaBootstrapError> install(
        const QString& archive, const OllamaManagedRuntime::InstallOperations& ops = tarOperations())
    {
        return OllamaManagedRuntime::installArchiveAtomically(
            archive, root, "v0.33.1", digestOf(archive).toUpper(), ops, kInstallLanguage);
    }
};

} // namespace

TEST_F(InstallFixture, InstallsAGoodArchiveAndRepairsModes)
{
    const QString archive = makeArchive(dir.path(), goodFiles);
    const auto installed = install(archive);
    ASSERT_TRUE(installed) << qPrintable(installed.error().localizedDescription(AppLanguage::en));
    EXPECT_EQ(*installed, target + "/bin/ollama");
    EXPECT_TRUE(QFileInfo(target + "/lib/ollama/llama-server").isExecutable()) << "mode 644 repaired";
    EXPECT_TRUE(transactionFolders(root).isEmpty());
    // The lookup takes the data folder and finds "runtime/ollama" and the version below it by
    // itself.
    EXPECT_EQ(OllamaManagedRuntime::resolveManagedCLIPath(dir.filePath("data")), target + "/bin/ollama");

    // Complete already: the archive is not even read.
    QFile::remove(archive);
    // The version folder is complete, so its path comes back although the archive, and with it a
    // usable digest, is gone.
    EXPECT_EQ(install(archive), target + "/bin/ollama");
}

TEST_F(InstallFixture, RefusalsLeaveNoVersionFolderAndNoTransaction)
{
    struct Case {
        const char* name;
        std::vector<std::pair<QString, bool>> files;
        bool wrongDigest;
        OllamaBootstrapError expected;
    };
    // The payload text is in the language the install was given.
    const OllamaBootstrapError missing = OllamaBootstrapError::installFailed(
        OllamaBootstrapError::packageMissingComponentsText(kInstallLanguage));
    // The second archive also holds a usable "deeper/ollama". It must not stand in for the empty
    // one at the top.
    const Case cases[] = {
        { "no llama-server", { { "ollama", true } }, false, missing },
        { "empty direct ollama", { { "llama-server", true }, { "ollama", true }, { "deeper/ollama", true } },
            false, missing },
        { "wrong digest", goodFiles, true, OllamaBootstrapError::checksumMismatch() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins without a root, so a folder left by the case before cannot decide its
        // result.
        QDir(root).removeRecursively();
        const QString archive = makeArchive(dir.path(), c.files);
        if (QString(c.name) == "empty direct ollama") {
            // The direct entry decides alone: an empty one is no executable.
            const QString staging = dir.filePath("staging");
            // makeArchive gives each file the same non-empty text, so the file is emptied in the
            // staging folder, which is still there, and the archive is packed again over the
            // first.
            writeFile(staging + "/ollama", "");
            QProcess tar;
            tar.start("/usr/bin/tar", { "-czf", archive, "-C", staging, "." });
            ASSERT_TRUE(tar.waitForFinished(30000));
        }
        // Left by an earlier, interrupted install: incomplete, so replaced.
        writeFile(target + "/ollama", "old");
        const auto installed = c.wrongDigest ? OllamaManagedRuntime::installArchiveAtomically(archive, root,
                                   "v0.33.1", QString(64, 'a'), tarOperations(), kInstallLanguage)
                                             : install(archive);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.expected);
        EXPECT_TRUE(transactionFolders(root).isEmpty());
        // A wrong digest stops the install before it touches the old folder. In the other cases
        // the digest matched, so the old incomplete folder is gone even though the package could
        // not replace it.
        if (c.wrongDigest)
            EXPECT_TRUE(QFileInfo::exists(target)) << "nothing touched before the digest matched";
        else
            EXPECT_FALSE(QFileInfo::exists(target)) << "the incomplete folder is discarded";
    }
}

TEST_F(InstallFixture, AFormerIncompleteFolderIsReplacedAndRemovedWithTheTransaction)
{
    // Without a llama-server this folder counts as incomplete, so it does not end the install
    // early as a complete one would.
    writeFile(target + "/ollama", "old", false);
    const auto installed = install(makeArchive(dir.path(), goodFiles));
    ASSERT_TRUE(installed);
    EXPECT_TRUE(QFileInfo::exists(target + "/lib/ollama/llama-server"));
    // The old tool lay at the top and the new one lies in "bin", so a leftover here would mean
    // that the folders were merged rather than replaced.
    EXPECT_FALSE(QFileInfo::exists(target + "/ollama"));
    EXPECT_TRUE(transactionFolders(root).isEmpty());
}

TEST_F(InstallFixture, AFolderIncompleteAfterTheSwapPutsThePreviousOneBack)
{
    writeFile(target + "/ollama", "old");
    auto ops = tarOperations();
    // A copy, taken before the member is replaced. Calling ops.exchange from inside the
    // replacement would call the replacement again.
    const auto realExchange = ops.exchange;
    ops.exchange = [&](const QString& replacement, const QString& destination) {
        // The swap really happens and the damage is done after it, so the package passes its first
        // check and only the check after the swap can find the missing file.
        auto done = realExchange(replacement, destination);
        QFile::remove(destination + "/lib/ollama/llama-server");
        return done;
    };
    const auto installed = install(makeArchive(dir.path(), goodFiles), ops);
    ASSERT_FALSE(installed);
    // The text differs from the one for an incomplete package, which tells the check after the
    // swap from the one before it.
    EXPECT_EQ(installed.error(),
        OllamaBootstrapError::installFailed(
            OllamaBootstrapError::componentsUnavailableText(kInstallLanguage)));
    QFile old(target + "/ollama");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The content proves that the former folder itself came back, not a new one with the same file
    // name.
    EXPECT_EQ(old.readAll(), "old");
    EXPECT_TRUE(transactionFolders(root).isEmpty());
}

TEST_F(InstallFixture, AFailedMoveIntoPlaceLeavesNoVersionFolder)
{
    auto ops = tarOperations();
    // No former version folder exists here, so the install puts its result in place with a move
    // and not with an exchange.
    ops.move = [](const QString&, const QString&) -> std::expected<void, QString> {
        return std::unexpected(QStringLiteral("disk says no"));
    };
    const auto installed = install(makeArchive(dir.path(), goodFiles), ops);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), OllamaBootstrapError::installFailed("disk says no"));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(transactionFolders(root).isEmpty());
}

TEST_F(InstallFixture, AFailedRollbackKeepsTheTransactionFolderAndReportsTheFirstError)
{
    writeFile(target + "/ollama", "old");
    auto ops = tarOperations();
    const auto realExchange = ops.exchange;
    ops.exchange = [&](const QString& replacement, const QString& destination) {
        auto done = realExchange(replacement, destination);
        QFile::remove(destination + "/lib/ollama/llama-server");
        return done;
    };
    const auto realMove = ops.move;
    // Fails just the moves whose goal is the version folder. The install exchanges instead of
    // moving, so the first such move is the one that should bring the former folder back.
    ops.move = [&](const QString& from, const QString& to) -> std::expected<void, QString> {
        if (to == target)
            return std::unexpected(QStringLiteral("cannot move back"));
        return realMove(from, to);
    };
    test::LogCapture log;
    const auto installed = install(makeArchive(dir.path(), goodFiles), ops);
    ASSERT_FALSE(installed);
    // The failed move back must not replace the error that caused the rollback; "cannot move back"
    // does not appear in it.
    EXPECT_EQ(installed.error(),
        OllamaBootstrapError::installFailed(
            OllamaBootstrapError::componentsUnavailableText(kInstallLanguage)));
    // Deleting the folder would destroy the last copy of the former version. The exchange had put
    // that version under "payload", and the rollback had set the new one aside as "failed-target"
    // before it got stuck.
    const QStringList kept = transactionFolders(root);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(root + "/" + kept[0] + "/payload/ollama"))
        << "the former folder waits there";
    EXPECT_TRUE(QFileInfo::exists(root + "/" + kept[0] + "/failed-target/bin/ollama"));
    EXPECT_TRUE(
        log.contains("Ollama install rollback incomplete; retained transaction path=" + root + "/" + kept[0]))
        << qPrintable(log.messages().join("\n"));
}

TEST(OllamaManagedRuntime, PinsWithoutDigestsAreIncomplete)
{
    // Holds for the table as a whole: as soon as one pin is complete this loop fails and has to
    // change with the table.
    for (const auto& pin : OllamaManagedRuntime::pinTable())
        EXPECT_FALSE(pin.isComplete()) << qPrintable(pin.architecture);
    EXPECT_FALSE(OllamaManagedRuntime::pinFor("riscv64").has_value());
    // The text given to installFailed is appended to a prefix in the language asked for at display
    // time, so the two languages are chosen separately.
    EXPECT_EQ(OllamaBootstrapError::installFailed(
                  OllamaBootstrapError::packageMissingComponentsText(AppLanguage::en))
                  .localizedDescription(AppLanguage::en),
        "Failed to install Ollama: Package is missing ollama or llama-server");
    EXPECT_EQ(OllamaBootstrapError::checksumMismatch().localizedDescription(AppLanguage::zhTW),
        QString::fromUtf8("Ollama 安裝包校驗失敗，已刪除未完成檔案。"));
}
