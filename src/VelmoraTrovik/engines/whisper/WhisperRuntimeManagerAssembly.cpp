/*
 * Builds a runtime folder from unpacked packages and puts it in place of an installed one. The
 * order is extract for each archive, assembleRuntime to gather the files into a payload folder,
 * then commitManagedRuntime to move or swap that payload into the destination. Packages are read
 * from subfolders of the extraction folder named after their repository, so unpacking has to
 * produce that layout first. Nothing touches the destination until the commit, and a commit over
 * an existing runtime keeps the old one under the payload path until the new one has passed
 * validation.
 */
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"

#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/engines/RuntimeArchiveListing.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace velmora {

namespace {

QString joined(const QString& root, const QString& relative)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

QString missing(const QString& name)
{
    return QStringLiteral("缺少 ") + name;
}

// Returns the first entry in walk order whose name matches exactly, at whatever depth it sits. A
// walk that fails gives the same empty result as a name that isn't there, so callers report both
// as a file that is lacking.
std::optional<QString> findFirst(const QString& name, const QString& folder)
{
    DirectoryWalkOptions options;
    options.skipHidden = true;
    const auto walked = DirectoryWalker::walk(folder, options);
    if (!walked)
        return std::nullopt;
    for (const WalkEntry& entry : walked->entries) {
        if (entry.name == name)
            return joined(folder, entry.relativePath);
    }
    return std::nullopt;
}

bool isInside(const QString& path, const QString& folder)
{
    // The added slash keeps sibling names apart: "/x/ggml-old/lib" starts with "/x/ggml" but not
    // with "/x/ggml/".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

std::expected<void, Error> copyItem(const QString& source, const QString& destination, bool resolveLinks)
{
    // exists() follows links and is false for a dangling one, so the link test is needed to notice
    // a broken link already at the destination. Nothing is overwritten, which means a payload
    // folder has to start out without these files.
    if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink())
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteFileExistsError, destination));
    const QFileInfo info(source);
    // A link is recreated with the same target text rather than followed, so a relative target is
    // then resolved from the destination's folder.
    if (!resolveLinks && info.isSymLink()) {
        char buffer[4096];
        const ssize_t length = ::readlink(PosixFile::encode(source).constData(), buffer, sizeof buffer);
        // readlink writes no terminating zero; the sized QByteArray supplies one before symlink
        // reads the text as a C string.
        if (length < 0 || ::symlink(QByteArray(buffer, int(length)).constData(), PosixFile::encode(destination).constData()) != 0)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, destination));
        return {};
    }
    if (!QFile::copy(source, destination))
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteUnknownError, destination));
    return {};
}

// Replaces the whole mode with rwxr-xr-x (0755) instead of adding execute bits to what the package
// had.
std::expected<void, Error> makeExecutable(const QString& path)
{
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                      | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    if (!QFile::setPermissions(path, mode))
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteNoPermissionError, path));
    return {};
}

// The package each shared library of the layout comes from.
const BottleAsset& libraryPackage(const QString& fileName, const RuntimeVariant& variant)
{
    // Chosen by name prefix, so "libggml-base.so" would come from the ggml package. The result
    // refers into the variant passed in and lives only as long as it does.
    if (fileName.startsWith(QLatin1String("libwhisper")))
        return variant.whisper;
    if (fileName.startsWith(QLatin1String("libggml")))
        return variant.ggml;
    // Any other name lands here, so a library from a further package needs its own prefix test
    // above.
    return variant.libomp;
}

QString describe(const FileError& error)
{
    return errorMessage(error, AppLanguage::en);
}

} // namespace

std::expected<void, Error> WhisperRuntimeManager::extract(const QString& archive, const QString& directory,
                                                          Clock& clock, const CancellationToken& token)
{
    auto unpacked = RuntimeArchiveListing::extractTarGz(archive, directory, clock, token);
    if (!unpacked) {
        // Cancellation keeps its own error kind, so a caller can tell a stopped install from a
        // broken archive.
        if (unpacked.error().cancelled)
            return std::unexpected(WhisperRuntimeError::cancelled());
        return std::unexpected(WhisperRuntimeError::installFailed(unpacked.error().detail));
    }
    return {};
}

// Looks the name up with findFirst and hands the hit to copyItem under the destination's name,
// which may differ from the source's. With resolveLinks the real file's contents are copied, so
// the payload doesn't depend on a link back into the extraction folder.
std::expected<void, Error> WhisperRuntimeManager::copyFirstFile(const QString& name, const QString& folder,
                                                                const QString& destination, bool resolveLinks)
{
    const std::optional<QString> found = findFirst(name, folder);
    if (!found)
        return std::unexpected(WhisperRuntimeError::installFailed(missing(name)));
    QString source = *found;
    if (resolveLinks) {
        // A package may hold the name as a link to a versioned file; that file
        // must still be one of the package's own.
        source = QFileInfo(*found).canonicalFilePath();
        // canonicalFilePath is empty for a dangling link. The folder is made canonical too: if
        // "/tmp/a" links to "/data/a", the resolved source begins with "/data/a/" and would never
        // match the unresolved folder.
        if (source.isEmpty() || !isInside(source, QFileInfo(folder).canonicalFilePath()))
            return std::unexpected(WhisperRuntimeError::installFailed(missing(name)));
    }
    return copyItem(source, destination, resolveLinks);
}

// Fills the payload folder and stops at the first error, leaving what was copied so far for the
// caller to clear.
std::expected<void, Error> WhisperRuntimeManager::assembleRuntime(const QString& extracted, const QString& payload,
                                                                  const RuntimeVariant& variant)
{
    for (const char* folder : {"bin", "lib", "libexec", "licenses"}) {
        if (!QDir().mkpath(joined(payload, QString::fromLatin1(folder))))
            return std::unexpected(FileError::make(FileErrorCode::NSFileWriteUnknownError, joined(payload, QString::fromLatin1(folder))));
    }
    const QString whisperFolder = joined(extracted, variant.whisper.repository);
    const QString ggmlFolder = joined(extracted, variant.ggml.repository);
    const QString cli = joined(payload, QStringLiteral("bin/whisper-cli"));
    const QString server = joined(payload, QStringLiteral("bin/whisper-server"));

    if (auto copied = copyFirstFile(QStringLiteral("whisper-cli"), whisperFolder, cli); !copied)
        return copied;
    // Optional here; the install decides whether a runtime without it will do.
    if (findFirst(QStringLiteral("whisper-server"), whisperFolder)) {
        if (auto copied = copyFirstFile(QStringLiteral("whisper-server"), whisperFolder, server); !copied)
            return copied;
    }
    for (const QString& relative : libraryRelativePaths()) {
        const QString name = QFileInfo(relative).fileName();
        // The search is limited to the package that owns the library, so a file of the same name
        // in another package can't be picked up.
        const QString folder = joined(extracted, libraryPackage(name, variant).repository);
        if (auto copied = copyFirstFile(name, folder, joined(payload, relative)); !copied)
            return copied;
    }
    for (const QString& relative : backendRelativePaths()) {
        if (auto copied = copyFirstFile(QFileInfo(relative).fileName(), ggmlFolder, joined(payload, relative)); !copied)
            return copied;
    }

    if (auto made = makeExecutable(cli); !made)
        return made;
    // Asks the payload, not the package, whether the optional server was copied above.
    if (QFileInfo::exists(server)) {
        if (auto made = makeExecutable(server); !made)
            return made;
    }
    const QDir backends(joined(payload, QStringLiteral("libexec")));
    // The filter takes in hidden and system entries as well, so whatever was placed in libexec
    // gets the mode, not just the names listed by backendRelativePaths.
    for (const QString& entry : backends.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (auto made = makeExecutable(backends.filePath(entry)); !made)
            return made;
    }

    // Two packages use the same file name for their licence, so each copy gets a name of its own;
    // otherwise the second would stop at copyItem's check for an existing destination.
    const struct {
        const BottleAsset& package;
        const char* file;
        const char* copy;
    } licences[] = {
        {variant.whisper, "LICENSE", "licenses/whisper.cpp-LICENSE.txt"},
        {variant.ggml, "LICENSE", "licenses/ggml-LICENSE.txt"},
        {variant.libomp, "LICENSE.TXT", "licenses/LLVM-libomp-LICENSE.txt"},
    };
    for (const auto& licence : licences) {
        const QString name = QString::fromLatin1(licence.file);
        const QString folder = joined(extracted, licence.package.repository);
        // A package without a licence file is skipped, but one that is found and can't be copied
        // fails the assembly.
        if (!findFirst(name, folder))
            continue;
        if (auto copied = copyFirstFile(name, folder, joined(payload, QString::fromLatin1(licence.copy)), false); !copied)
            return copied;
    }
    return {};
}

std::expected<void, WhisperRuntimeError> WhisperRuntimeManager::commitManagedRuntime(const QString& payload,
                                                                                     const QString& destination,
                                                                                     GateFileManager& files,
                                                                                     PersistentValidator validator,
                                                                                     DirectorySwapper swapper,
                                                                                     PayloadRemover remover)
{
    // Each hook left empty gets its default here, so the steps below can call all three without
    // checking.
    if (!validator)
        validator = [](const QString& folder) { return persistentRuntimeIsComplete(folder); };
    if (!swapper)
        swapper = [](const QString& a, const QString& b) { return swapDirectories(a, b); };
    if (!remover) {
        remover = [&files](const QString& folder) {
            // Goes two levels up: for "/data/runtime/stage/payload" the root is "/data/runtime".
            // The payload must therefore sit exactly two levels below the runtime root.
            const QString runtimeRoot = QFileInfo(QFileInfo(folder).path()).path();
            (void)ExecuteSafetyGate::removePermanently(folder, files, std::nullopt,
                                                       std::nullopt, std::nullopt, {runtimeRoot});
        };
    }

    // Checked before anything moves, so an incomplete payload leaves the destination as it was.
    if (!validator(payload))
        return std::unexpected(RuntimeError::installFailed(QStringLiteral("运行文件不完整")));
    const QFileInfo existing(destination);
    // A dangling link counts as something present and takes the swap path. With nothing there, a
    // single rename finishes the job, and no second validation follows because there is no older
    // runtime to return to.
    if (!existing.exists() && !existing.isSymLink()) {
        auto moved = AtomicRename::renameNoReplace(payload, destination);
        if (!moved)
            return std::unexpected(RuntimeError::installFailed(QStringLiteral("运行组件无法提交：") + describe(moved.error())));
        return {};
    }
    if (auto swapped = swapper(payload, destination); !swapped)
        return std::unexpected(RuntimeError::installFailed(QStringLiteral("运行组件无法提交：") + describe(swapped.error())));
    // The destination now holds the new runtime and the payload the previous one.
    if (validator(destination)) {
        // After the swap this path names the old runtime, so this call deletes the previous
        // version, not the new one. The remover returns nothing, and the commit succeeds even if
        // the old folder stays behind.
        remover(payload);
        return {};
    }
    // Swapping the same two paths again undoes the first swap. If that fails, the old runtime is
    // still under the payload path, which is why the message names it; if it works, the rejected
    // runtime is left there.
    if (auto restored = swapper(payload, destination); !restored)
        return std::unexpected(RuntimeError::installFailed(QStringLiteral("运行组件校验失败，旧版本保留在 ") + payload
                                                           + QStringLiteral("：") + describe(restored.error())));
    return std::unexpected(RuntimeError::installFailed(QStringLiteral("运行组件安装后不可用，已恢复旧版本")));
}

std::expected<void, FileError> WhisperRuntimeManager::swapDirectories(const QString& first, const QString& second)
{
    auto exchanged = AtomicRename::exchange(first, second);
    if (!exchanged)
        return std::unexpected(exchanged.error().asPosix());
    return {};
}

// Unlike the default remover in commitManagedRuntime, this takes the runtime root from the caller,
// so the folder may lie at another depth.
void WhisperRuntimeManager::cleanup(const QString& folder, const QString& runtimeRoot, GateFileManager& files)
{
    // The receipt records a refusal or a failed removal; nothing else to do with it.
    (void)ExecuteSafetyGate::removePermanently(folder, files, std::nullopt, std::nullopt,
                                               std::nullopt, {runtimeRoot});
}

} // namespace velmora
