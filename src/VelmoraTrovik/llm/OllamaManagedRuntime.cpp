/*
 * Finds the privately installed runtime and installs it from an archive. The locate functions
 * share one test of what counts as a usable executable, and isComplete combines them into the
 * condition that both lookup and install rely on. The install checks the digest, unpacks into a
 * transaction folder beside the target, verifies the result there, moves it into place and
 * verifies it again before the transaction is removed. Its disk steps go through
 * InstallOperations. Nothing here locks, so the caller must keep installs in one root from
 * overlapping.
 */
#include "VelmoraTrovik/llm/OllamaManagedRuntime.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace velmora {

namespace {

QString joined(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

// The result of the permission change is ignored because the last line decides. It builds a new
// QFileInfo, since the first one may have cached the old permissions.
bool qualifies(const QString& path, bool allowPermissionRepair)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0)
        return false;
    if (allowPermissionRepair && !info.isExecutable()) {
        (void)QFile::setPermissions(path,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    return QFileInfo(path).isExecutable();
}

std::optional<QString> searchBelow(const QString& name, const QString& folder, bool allowPermissionRepair)
{
    // QDirIterator skips hidden entries and does not enter hidden folders
    // unless asked to.
    QDirIterator it(folder, { name }, QDir::Files, QDirIterator::Subdirectories);
    QStringList found;
    while (it.hasNext())
        found << it.next();
    // Directory order is not fixed, so sorting makes the choice repeatable: "bin/ollama" is tried
    // before "lib/ollama". A candidate that does not qualify is passed over for the next.
    found.sort();
    for (const QString& candidate : found) {
        if (qualifies(candidate, allowPermissionRepair))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

const QList<OllamaManagedRuntime::Pin>& OllamaManagedRuntime::pinTable()
{
    // The digests and sizes of the release archives have to be taken on a
    // networked machine; until then automatic install reports itself
    // unavailable on every architecture.
    static const QList<Pin> table {
        { QStringLiteral("x86_64"),
            QStringLiteral(
                "https://github.com/ollama/ollama/releases/download/v0.33.1/ollama-linux-amd64.tgz"),
            {}, 0 },
        { QStringLiteral("arm64"),
            QStringLiteral(
                "https://github.com/ollama/ollama/releases/download/v0.33.1/ollama-linux-arm64.tgz"),
            {}, 0 },
    };
    return table;
}

// A match may still lack its digest or size, so the caller has to ask the pin's isComplete before
// using it.
std::optional<OllamaManagedRuntime::Pin> OllamaManagedRuntime::pinFor(
    const QString& architecture, const QList<Pin>& table)
{
    for (const Pin& pin : table) {
        if (pin.architecture == architecture)
            return pin;
    }
    return std::nullopt;
}

QString OllamaManagedRuntime::runtimeRoot(const QString& dataFolder)
{
    return QDir::cleanPath(dataFolder + QStringLiteral("/runtime/ollama"));
}

std::optional<QString> OllamaManagedRuntime::locateOllamaExecutable(
    const QString& folder, bool allowPermissionRepair)
{
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    const QString direct = joined(folder, QStringLiteral("ollama"));
    // exists() follows links and is false for a dangling one; the second test makes such a link
    // count as a direct entry too, which prevents the search below.
    if (QFileInfo::exists(direct) || QFileInfo(direct).isSymLink()) {
        // A direct entry decides alone, even when it does not qualify.
        if (qualifies(direct, allowPermissionRepair))
            return direct;
        return std::nullopt;
    }
    return searchBelow(QStringLiteral("ollama"), folder, allowPermissionRepair);
}

std::optional<QString> OllamaManagedRuntime::locateRuntimeExecutable(
    const QString& name, const QString& folder, bool allowPermissionRepair)
{
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    return searchBelow(name, folder, allowPermissionRepair);
}

bool OllamaManagedRuntime::isComplete(const QString& folder, bool allowPermissionRepair)
{
    // With repair allowed, "ollama" may have its permissions changed even though the answer turns
    // out false for want of "llama-server".
    return locateOllamaExecutable(folder, allowPermissionRepair)
        && locateRuntimeExecutable(QStringLiteral("llama-server"), folder, allowPermissionRepair);
}

std::optional<QString> OllamaManagedRuntime::resolveManagedCLIPath(const QString& dataFolder)
{
    const QString folder = versionFolder(dataFolder);
    // An "ollama" without its "llama-server" is not offered, so a partial folder looks the same as
    // no runtime.
    if (!isComplete(folder, false))
        return std::nullopt;
    return locateOllamaExecutable(folder, false);
}

void OllamaManagedRuntime::cleanupArtifact(
    const QString& item, const QString& runtimeRoot, GateFileManager& files)
{
    const ExecuteSafetyGate::Receipt receipt = ExecuteSafetyGate::removePermanently(
        item, files, std::nullopt, std::nullopt, std::nullopt, { runtimeRoot });
    using Kind = ExecuteSafetyGate::Outcome::Kind;
    // An item that is already gone counts as removed. Other outcomes are only logged, so a failed
    // cleanup does not change the result of an install.
    if (receipt.outcome.kind == Kind::removed || receipt.outcome.kind == Kind::missing)
        return;
    TROVLOG_ERROR(Trovlog::general, "Ollama staging cleanup failed outcome=%{public}s path=%{public}s",
        qUtf8Printable(receipt.outcome.name()), qUtf8Printable(receipt.path));
}

// The cleanup step keeps a reference to `files`, which must outlive the returned operations. The
// language is asked for when a step fails, not when the operations are built.
OllamaManagedRuntime::InstallOperations OllamaManagedRuntime::InstallOperations::standard(
    std::function<std::expected<void, QString>(const QString&, const QString&)> extract,
    GateFileManager& files, LanguageProvider interfaceLanguage)
{
    InstallOperations ops;
    ops.extract = std::move(extract);
    ops.move = [interfaceLanguage](const QString& from, const QString& to) -> std::expected<void, QString> {
        if (auto moved = AtomicRename::renameNoReplace(from, to); !moved)
            return std::unexpected(errorMessage(moved.error(), interfaceLanguage()));
        return {};
    };
    ops.exchange = [interfaceLanguage](const QString& replacement,
                       const QString& destination) -> std::expected<void, QString> {
        if (auto swapped = AtomicRename::exchange(replacement, destination); !swapped)
            return std::unexpected(errorMessage(swapped.error(), interfaceLanguage()));
        return {};
    };
    ops.cleanup = [&files](const QString& item, const QString& runtimeRoot) {
        OllamaManagedRuntime::cleanupArtifact(item, runtimeRoot, files);
    };
    return ops;
}

std::expected<QString, OllamaBootstrapError> OllamaManagedRuntime::installArchiveAtomically(
    const QString& archive, const QString& runtimeRoot, const QString& version, const QString& expectedSHA256,
    const InstallOperations& ops, AppLanguage language)
{
    const QString target = joined(runtimeRoot, version);
    // An existing complete version ends the call before the archive is read, so repeating an
    // install is cheap and works even when the archive is gone.
    if (isComplete(target, false)) {
        if (std::optional<QString> executable = locateOllamaExecutable(target, false))
            return *executable;
    }
    const auto digest = Sha256::fileHexDigest(archive);
    // An unreadable archive is reported like a wrong digest. This comes before any folder is
    // created, so a rejected archive leaves the disk untouched.
    if (!digest || *digest != expectedSHA256.toLower())
        return std::unexpected(OllamaBootstrapError::checksumMismatch());
    if (!QDir().mkpath(runtimeRoot))
        return std::unexpected(
            OllamaBootstrapError::installFailed(QStringLiteral("cannot create ") + runtimeRoot));

    // Lies inside the runtime root so that the later moves stay on one file system, where a rename
    // can work. The fresh UUID keeps it apart from a transaction retained by an earlier failure.
    const QString transaction = joined(runtimeRoot,
        QStringLiteral(".install-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString payload = joined(transaction, QStringLiteral("payload"));
    const QString failedTarget = joined(transaction, QStringLiteral("failed-target"));
    if (!QDir().mkpath(payload))
        return std::unexpected(
            OllamaBootstrapError::installFailed(QStringLiteral("cannot create ") + payload));

    // Where the folder that was at the target waits once swapped out: the
    // exchange leaves it at the payload path.
    std::optional<QString> previous;
    // After a swap, the new folder at the target goes to "failed-target" and the former one moves
    // from "payload" back to the target. The order matters because a move needs a free
    // destination. If the first move fails, the second is not tried.
    const auto rollback = [&](OllamaBootstrapError error) -> std::expected<QString, OllamaBootstrapError> {
        bool cleared = true;
        if (QFileInfo::exists(target) && !ops.move(target, failedTarget))
            cleared = false;
        bool restored = true;
        if (previous && !QFileInfo::exists(target))
            restored = ops.move(*previous, target).has_value();
        // The transaction may hold the last copy of a folder that could not be put back, so it is
        // deleted only when both steps succeeded.
        if (cleared && restored) {
            ops.cleanup(transaction, runtimeRoot);
        } else {
            TROVLOG_ERROR(Trovlog::general,
                "Ollama install rollback incomplete; retained transaction path=%{public}s",
                qUtf8Printable(transaction));
        }
        return std::unexpected(std::move(error));
    };

    if (auto extracted = ops.extract(archive, payload); !extracted)
        return rollback(OllamaBootstrapError::installFailed(extracted.error()));
    // Repairs permissions while the files are still in the transaction, so a package lacking a
    // component is turned down before it reaches the version path.
    if (!isComplete(payload, true))
        return rollback(OllamaBootstrapError::installFailed(
            OllamaBootstrapError::packageMissingComponentsText(language)));
    // An exchange needs something at both paths and a move needs a free target, hence the two
    // branches. The link test catches a dangling link, which exists() misses.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        if (auto swapped = ops.exchange(payload, target); !swapped)
            return rollback(OllamaBootstrapError::installFailed(swapped.error()));
        // Set only after the swap, when the payload path holds the former folder. The rollback
        // reads it by reference; without it, that folder would be deleted along with the
        // transaction.
        previous = payload;
    } else if (auto moved = ops.move(payload, target); !moved) {
        return rollback(OllamaBootstrapError::installFailed(moved.error()));
    }
    // Checked at the final path while the former folder still exists; cleaning up earlier would
    // leave the rollback nothing to restore.
    if (isComplete(target, true)) {
        if (std::optional<QString> executable = locateOllamaExecutable(target, false)) {
            // Also removes the former version folder kept in the transaction.
            ops.cleanup(transaction, runtimeRoot);
            return *executable;
        }
    }
    return rollback(
        OllamaBootstrapError::installFailed(OllamaBootstrapError::componentsUnavailableText(language)));
}

} // namespace velmora
