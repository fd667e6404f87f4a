/*
 * Finds the whisper-cli and whisper-server programs to run, checking the files on disk at each
 * call. A managed path is built from the data folder, the version and the platform tag, and counts
 * only when its required files pass runtimeFileIsUsable; programs the user installed come second,
 * with a lighter check. managedRuntimeLayout works the other way, from a whisper-cli path back to
 * its runtime folder, and resolveServer relies on it to tell the two sorts of tool apart. A lookup
 * that finds nothing returns an empty optional.
 */
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraTrovik/engines/EngineTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

namespace velmora {

namespace {

// Works on the text alone and never touches the disk: "/a/" and "b/../c" give "/a/c". Paths built
// here can therefore be compared as strings.
QString joined(const QString& root, const QString& relative)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

const QString kCliRelativePath = QStringLiteral("bin/whisper-cli");
const QString kServerRelativePath = QStringLiteral("bin/whisper-server");

// Follows links, unlike runtimeFileIsUsable, because installed programs are often links into
// another folder.
bool isUsableProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

const QStringList& WhisperRuntimeManager::libraryRelativePaths()
{
    static const QStringList paths{QStringLiteral("lib/libwhisper.so.1"), QStringLiteral("lib/libggml.so"),
                                   QStringLiteral("lib/libggml-base.so"), QStringLiteral("lib/libgomp.so.1")};
    return paths;
}

const QStringList& WhisperRuntimeManager::backendRelativePaths()
{
    static const QStringList paths{QStringLiteral("libexec/libggml-cpu.so")};
    return paths;
}

QString WhisperRuntimeManager::managedRuntimeRoot(const std::optional<QString>& applicationSupport)
{
    QString base = applicationSupport.value_or(AppFolderRoots::fromSystem().genericDataDir);
    // An override that is present but empty ends up here as well, and gets the folder below the
    // home directory.
    if (base.isEmpty())
        base = joined(QDir::homePath(), QStringLiteral(".local/share"));
    return joined(base, QStringLiteral("Velmora/runtime/whisper"));
}

std::optional<RuntimeVariant> WhisperRuntimeManager::runtimeVariant(const QString& cpuArchitecture)
{
    // Only the platform tag is filled in, which is all that the lookups need to name the versioned
    // folder; the package fields stay empty.
    if (cpuArchitecture == QLatin1String("x86_64"))
        return RuntimeVariant{QStringLiteral("linux-x86_64"), {}, {}, {}};
    if (cpuArchitecture == QLatin1String("arm64") || cpuArchitecture == QLatin1String("aarch64"))
        return RuntimeVariant{QStringLiteral("linux-arm64"), {}, {}, {}};
    return std::nullopt;
}

QString WhisperRuntimeManager::currentCpuArchitecture()
{
    return QSysInfo::currentCpuArchitecture();
}

bool WhisperRuntimeManager::runtimeFileIsUsable(const QString& relativePath, const QString& root,
                                                bool requireExecutable)
{
    // Empty when the folder does not exist.
    const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
    if (resolvedRoot.isEmpty())
        return false;
    // Say the root /data/rt is a link to /mnt/rt. Then lib/libggml.so must resolve to
    // /mnt/rt/lib/libggml.so; if it is itself a link to another file, it resolves elsewhere and is
    // refused. A missing file resolves to an empty path and fails the same comparison.
    const QString candidate = joined(root, relativePath);
    // The root may be reached through links, nothing below it may: a link inside
    // the runtime could point anywhere once the folder is copied or swapped.
    if (QFileInfo(candidate).canonicalFilePath() != joined(resolvedRoot, relativePath))
        return false;
    const QFileInfo info(candidate);
    // The size check refuses an empty file, which would pass as a regular one.
    if (info.isSymLink() || !info.isFile() || info.size() < 1)
        return false;
    return !requireExecutable || info.isExecutable();
}

bool WhisperRuntimeManager::runtimeIsComplete(const QString& root)
{
    if (!runtimeFileIsUsable(kCliRelativePath, root, true))
        return false;
    for (const QString& path : libraryRelativePaths() + backendRelativePaths()) {
        if (!runtimeFileIsUsable(path, root, false))
            return false;
    }
    return true;
}

bool WhisperRuntimeManager::persistentRuntimeIsComplete(const QString& root)
{
    // The server is checked only here, so a runtime without it still serves the command-line tool.
    return runtimeIsComplete(root) && runtimeFileIsUsable(kServerRelativePath, root, true);
}

// Takes the path apart by name first, and reads the disk only for the completeness check:
// "/r/bin/whisper-cli" gives the root "/r". Neither the version nor the place of the root is
// compared with managedRuntimeRoot, so any complete folder of this shape counts as managed.
std::optional<ManagedRuntimeLayout> WhisperRuntimeManager::managedRuntimeLayout(const QString& cliPath)
{
    const QString executable = QDir::cleanPath(cliPath);
    const QFileInfo info(executable);
    if (info.fileName() != QLatin1String("whisper-cli"))
        return std::nullopt;
    const QString binFolder = info.path();
    if (QFileInfo(binFolder).fileName() != QLatin1String("bin"))
        return std::nullopt;
    const QString root = QDir::cleanPath(QFileInfo(binFolder).path());
    if (joined(root, kCliRelativePath) != executable || !runtimeIsComplete(root))
        return std::nullopt;
    return ManagedRuntimeLayout{root, executable, joined(root, QStringLiteral("lib")),
                                joined(root, QStringLiteral("libexec"))};
}

std::optional<QString> WhisperRuntimeManager::resolveManagedBinary(
    const std::optional<QString>& applicationSupport, const QString& cpuArchitecture)
{
    const std::optional<RuntimeVariant> variant = runtimeVariant(cpuArchitecture);
    if (!variant)
        return std::nullopt;
    // For x86_64 the folder name is "v1.9.1-linux-x86_64". Changing the version constant makes
    // folders of other versions invisible to this lookup.
    const QString runtime = joined(managedRuntimeRoot(applicationSupport),
                                   kRuntimeVersion + QLatin1Char('-') + variant->platformTag);
    if (!runtimeIsComplete(runtime))
        return std::nullopt;
    return joined(runtime, kCliRelativePath);
}

std::optional<QString> WhisperRuntimeManager::resolvePersistentManagedBinary(
    const std::optional<QString>& applicationSupport, const QString& cpuArchitecture)
{
    std::optional<QString> cli = resolveManagedBinary(applicationSupport, cpuArchitecture);
    if (!cli || !resolveManagedServer(*cli))
        return std::nullopt;
    return cli;
}

std::optional<QString> WhisperRuntimeManager::resolveManagedServer(const QString& cliPath)
{
    const std::optional<ManagedRuntimeLayout> layout = managedRuntimeLayout(cliPath);
    if (!layout || !persistentRuntimeIsComplete(layout->root))
        return std::nullopt;
    return joined(layout->root, kServerRelativePath);
}

std::optional<QString> WhisperRuntimeManager::findInstalledProgram(const QString& name)
{
    // Only bare names: a name with a slash would leave the search folders.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return QDir::cleanPath(found);
    // Tried after the PATH, which may lack these two folders depending on how the application was
    // started.
    for (const QString& folder :
         {QStringLiteral("/usr/local/bin"), joined(QDir::homePath(), QStringLiteral(".local/bin"))}) {
        const QString candidate = joined(folder, name);
        if (isUsableProgram(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> WhisperRuntimeManager::resolveWhisperCli(
    const std::optional<QString>& applicationSupport, const QString& cpuArchitecture)
{
    if (std::optional<QString> managed = resolveManagedBinary(applicationSupport, cpuArchitecture))
        return managed;
    return findInstalledProgram(QStringLiteral("whisper-cli"));
}

std::optional<QString> WhisperRuntimeManager::resolveServer(const QString& cliPath)
{
    // A managed tool never falls through to a server installed elsewhere: if its own runtime lacks
    // a usable one, the answer is none.
    if (managedRuntimeLayout(cliPath))
        return resolveManagedServer(cliPath);
    // A tool the user installed: its own folder first, so the two programs match.
    const QString sibling = joined(QFileInfo(cliPath).path(), QStringLiteral("whisper-server"));
    if (isUsableProgram(sibling))
        return sibling;
    return findInstalledProgram(QStringLiteral("whisper-server"));
}

QString WhisperRuntimeManager::statusLabel(const StatusKey& key, AppLanguage language)
{
    // std::visit needs an overload for every alternative, so a new status without its text does
    // not compile.
    struct Visitor {
        AppLanguage language;
        QString operator()(const Preparing&) const { return EngineTexts::whisperRuntimePreparing(language); }
        QString operator()(const Downloading& d) const
        {
            return EngineTexts::whisperRuntimeDownloading(language, d.percent);
        }
        QString operator()(const Installing&) const { return EngineTexts::whisperRuntimeInstalling(language); }
        QString operator()(const Ready&) const { return EngineTexts::whisperRuntimeReady(language); }
        QString operator()(const Cancelled&) const { return EngineTexts::downloadCancelled(language); }
    };
    return std::visit(Visitor{language}, key);
}

} // namespace velmora
