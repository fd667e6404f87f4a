/*
 * Puts a Whisper run through a chain of checks in which the first failure returns the CPU with a
 * reason, and only a run that passes them all gets Metal and a capability digest. The constructor
 * fixes the profiles, machine facts and environment once. select() holds the mutex from start to
 * end, while primeDigest() hashes without it and takes it only to touch the digest cache both
 * share. Cache entries are keyed by file identity, so a file whose identity changes is hashed
 * again.
 */
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSysInfo>

#include <algorithm>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace velmora {

namespace {

const QChar kNul(u'\0');

// canonicalFilePath() is empty for a path that does not exist. The fallback then only tidies the
// text and follows no links.
QString resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool isDescendant(const QString& path, const QString& root)
{
    const QString child = resolved(path);
    QString parent = resolved(root);
    if (child == parent)
        return true;
    // The closing slash keeps a sibling with a longer name out: /a/runtime-old is not inside
    // /a/runtime.
    if (!parent.endsWith(QLatin1Char('/')))
        parent += QLatin1Char('/');
    return child.startsWith(parent);
}

struct KernelRelease {
    int major = 0;
    QString build;
};

KernelRelease kernelRelease()
{
    utsname names{};
    if (uname(&names) != 0)
        return {};
    const QString release = QString::fromLocal8Bit(names.release);
    // Release "24.1.0" gives major 24. Text that does not start with a number gives 0, as a failed
    // uname() does, and select() then refuses every profile.
    return {release.section(QLatin1Char('.'), 0, 0).toInt(),
            release + QLatin1Char(' ') + QString::fromLocal8Bit(names.version)};
}

QList<WhisperBackendPolicy::Profile> bundledProfiles()
{
    QFile file(QStringLiteral(":/WhisperBackendProfiles.json"));
    // Without the resource there are no profiles, so every managed runtime ends as unsupported and
    // runs on the CPU.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return WhisperBackendPolicy::decodeProfiles(file.readAll());
}

} // namespace

WhisperBackendPolicy::WhisperBackendPolicy(Options options)
{
    m_profiles = options.profiles ? *options.profiles : bundledProfiles();
    m_architecture = options.architecture.value_or(QSysInfo::currentCpuArchitecture());
    // The kernel is asked unless both values were supplied; a supplied value still wins over the
    // kernel's.
    const KernelRelease kernel = (options.osMajor && options.osBuild) ? KernelRelease{} : kernelRelease();
    m_osMajor = options.osMajor.value_or(kernel.major);
    m_osBuild = options.osBuild.value_or(kernel.build);
    if (options.environment) {
        m_environment = *options.environment;
    } else {
        // A snapshot: variables changed later in this process do not affect select().
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : env.keys())
            m_environment.insert(key, env.value(key));
    }
    m_managedRuntimeRoot = options.managedRuntimeRoot.value_or(WhisperRuntimeManager::managedRuntimeRoot());
    m_gpuDeviceProvider = std::move(options.gpuDeviceProvider);
}

QList<WhisperBackendPolicy::Profile> WhisperBackendPolicy::decodeProfiles(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray())
        return {};
    QList<Profile> profiles;
    for (const QJsonValue& item : document.array()) {
        const QJsonObject object = item.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue folder = object.value(QLatin1String("runtimeDirectoryName"));
        const QJsonValue architectures = object.value(QLatin1String("supportedArchitectures"));
        const QJsonValue minimum = object.value(QLatin1String("minimumMacOSMajor"));
        const QJsonValue contract = object.value(QLatin1String("runtimeContractID"));
        // One bad entry discards the whole array, not just itself. toObject() on a non-object
        // gives an empty object, so the lookups above can precede this check.
        if (!item.isObject() || !id.isString() || !folder.isString() || !architectures.isArray()
            || !minimum.isDouble() || !contract.isString())
            return {};
        // toInt() gives 0 for a fraction such as 13.5, and select() refuses a minimum below 1.
        Profile profile{id.toString(), folder.toString(), {}, minimum.toInt(), contract.toString()};
        for (const QJsonValue& architecture : architectures.toArray()) {
            if (!architecture.isString())
                return {};
            profile.supportedArchitectures.append(architecture.toString());
        }
        profiles.append(profile);
    }
    return profiles;
}

std::optional<QString> WhisperBackendPolicy::fileIdentity(const QString& path)
{
    struct stat status{};
    // lstat() does not follow a final link, so a link is no regular file here. Callers pass a
    // resolved path for that reason.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // The change time is included because a rewrite that keeps the size and restores the
    // modification time still moves it.
    return QStringLiteral("%1|%2|%3|%4|%5.%6|%7.%8")
        .arg(path)
        .arg(quint64(status.st_dev))
        .arg(quint64(status.st_ino))
        .arg(qint64(status.st_size))
        .arg(qint64(status.st_mtim.tv_sec))
        .arg(qint64(status.st_mtim.tv_nsec))
        .arg(qint64(status.st_ctim.tv_sec))
        .arg(qint64(status.st_ctim.tv_nsec));
}

WhisperBackendPolicy::Selection WhisperBackendPolicy::select(const QString& binary, const QString& model,
                                                             const QString& language,
                                                             const std::optional<QString>& prompt,
                                                             const QString& invocationContractID)
{
    std::lock_guard lock(m_mutex);
    const auto cpu = [](std::optional<QString> profileID, const char* reason) {
        return Selection{WhisperExecutionBackend::cpu, std::move(profileID), QString::fromLatin1(reason), {}};
    };
    // Such variables can make the loader or ggml behave differently from the files hashed below,
    // so the mere presence of one, whatever its value, keeps the run on the CPU.
    for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("DYLD_")) || it.key().startsWith(QLatin1String("GGML_"))
            || it.key().startsWith(QLatin1String("LD_")))
            return cpu(std::nullopt, "runtime-environment-override");
    }
    if (!isDescendant(binary, m_managedRuntimeRoot))
        return cpu(std::nullopt, "legacy-system-runtime");
    const std::optional<ManagedRuntimeLayout> layout = WhisperRuntimeManager::managedRuntimeLayout(binary);
    if (!layout)
        return cpu(std::nullopt, "managed-runtime-incomplete");
    // The runtime's folder name alone picks the profile; its contents enter through the
    // fingerprint.
    const QString folderName = QFileInfo(layout->root).fileName();
    const auto profile = std::find_if(m_profiles.cbegin(), m_profiles.cend(),
                                      [&](const Profile& p) { return p.runtimeDirectoryName == folderName; });
    if (profile == m_profiles.cend())
        return cpu(std::nullopt, "unsupported-managed-runtime");
    if (!profile->supportedArchitectures.contains(m_architecture))
        return cpu(profile->id, "unsupported-architecture");
    if (profile->minimumOsMajor < 1 || m_osMajor < profile->minimumOsMajor)
        return cpu(profile->id, "unsupported-os");
    // Calling an empty std::function throws, so a missing provider is treated as no device.
    const std::optional<QString> device = m_gpuDeviceProvider ? m_gpuDeviceProvider() : std::nullopt;
    if (!device || device->isEmpty())
        return cpu(profile->id, "metal-unavailable");
    // The costly part starts here: files not yet in the cache are read in full while the lock is
    // held. The cheaper refusals therefore come first.
    const std::optional<QString> fingerprint = runtimeFingerprintLocked(*layout);
    if (!fingerprint)
        return cpu(profile->id, "identity-unavailable");
    const std::optional<QString> modelDigest = cachedHashLocked(model);
    if (!modelDigest)
        return cpu(profile->id, "identity-unavailable");

    // Only the presence of a prompt counts, not its text, so runs with different prompts share one
    // capability. A prompt of blanks counts as none.
    const bool hasContext = prompt && !prompt->trimmed().isEmpty();
    // The NUL between fields keeps their borders in the digest: "ab" then "c" differs from "a"
    // then "bc".
    const QString invocation = Sha256::hexDigest(
        QString(profile->runtimeContractID + kNul + invocationContractID + kNul + language + kNul
                + (hasContext ? QStringLiteral("context:present") : QStringLiteral("context:none"))));
    // A change in any of these parts gives a new ID, so a result proven under the old one does not
    // carry over.
    const QString capability = Sha256::hexDigest(QStringList{profile->id, *fingerprint, m_architecture,
                                                             m_osBuild, *device, *modelDigest, invocation}
                                                     .join(kNul));
    return Selection{WhisperExecutionBackend::metal, profile->id,
                     QStringLiteral("managed-runtime-metal-capable"), capability};
}

// Digests the executable, the server if there is one, and the files of both library folders. Any
// file that cannot be hashed leaves no fingerprint at all. The caller must hold m_mutex.
std::optional<QString> WhisperBackendPolicy::runtimeFingerprintLocked(const ManagedRuntimeLayout& layout)
{
    QStringList files{layout.executable};
    if (std::optional<QString> server = WhisperRuntimeManager::resolveManagedServer(layout.executable))
        files.append(*server);
    for (const QString& folder : {layout.libraryDirectory, layout.backendDirectory}) {
        if (!QFileInfo(folder).isDir())
            return std::nullopt;
        QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            // isFile() follows links, so a link to a library is listed under its own name as well.
            if (info.isFile() && !info.fileName().startsWith(QLatin1Char('.')))
                files.append(info.filePath());
        }
    }
    // Directory iteration has no fixed order; without sorting, the same files could give different
    // fingerprints.
    std::stable_sort(files.begin(), files.end());

    QString rootPrefix = resolved(layout.root);
    if (!rootPrefix.endsWith(QLatin1Char('/')))
        rootPrefix += QLatin1Char('/');
    QString canonical;
    for (const QString& file : files) {
        const QString real = resolved(file);
        // A link that leads out of the runtime's root voids the fingerprint.
        if (real != resolved(layout.root) && !real.startsWith(rootPrefix))
            return std::nullopt;
        const std::optional<QString> digest = cachedHashLocked(file);
        if (!digest)
            return std::nullopt;
        // Paths enter without the root, so the same runtime elsewhere keeps its fingerprint: under
        // /opt/rt, /opt/rt/lib/a.so enters as /lib/a.so.
        canonical += QString(file).remove(layout.root) + kNul + *digest + kNul;
    }
    return Sha256::hexDigest(canonical);
}

// The caller must hold m_mutex, which stays held while a missing digest is computed.
std::optional<QString> WhisperBackendPolicy::cachedHashLocked(const QString& path)
{
    const QString real = resolved(path);
    const std::optional<QString> identity = fileIdentity(real);
    if (!identity)
        return std::nullopt;
    if (auto found = m_hashes.constFind(*identity); found != m_hashes.cend())
        return *found;
    const auto digest = Sha256::fileHexDigest(real);
    // A file that changed while it was read has no trustworthy digest.
    if (!digest || fileIdentity(real) != identity)
        return std::nullopt;
    storeLocked(*identity, *digest);
    return *digest;
}

void WhisperBackendPolicy::storeLocked(const QString& identity, const QString& digest)
{
    // Entries of replaced files are never looked up again, so the cache is emptied now and then.
    // It is cleared when a store finds 65 entries, and then holds just the new one.
    if (m_hashes.size() > kMaxCachedDigests)
        m_hashes.clear();
    m_hashes.insert(identity, digest);
}

void WhisperBackendPolicy::primeDigest(const QString& path)
{
    const QString real = resolved(path);
    const std::optional<QString> identity = fileIdentity(real);
    if (!identity)
        return;
    {
        // The lock covers only the lookup. Two callers may both hash the same file, which costs
        // time but stores the same digest.
        std::lock_guard lock(m_mutex);
        if (m_hashes.contains(*identity))
            return;
    }
    const auto digest = Sha256::fileHexDigest(real);
    // Nothing is reported on failure; select() will try the file again itself.
    if (!digest || fileIdentity(real) != identity)
        return;
    std::lock_guard lock(m_mutex);
    storeLocked(*identity, *digest);
}

} // namespace velmora
