#include "VelmoraTrovik/safety/PathGate.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>

#include <climits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// As the kernel does, so that a loop of links ends.
constexpr int kMaxLinkHops = 40;

std::mutex& providerMutex()
{
    static std::mutex mutex;
    return mutex;
}

PathGate::SampleRootsProvider& providerSlot()
{
    static PathGate::SampleRootsProvider provider;
    return provider;
}

QString joinComponents(const QStringList& parts)
{
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

} // namespace

QString PathGate::resolvedPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString absolute
        = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QStringList pending = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList resolved;
    bool onDisk = true; // every part in `resolved` exists
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!resolved.isEmpty())
                resolved.removeLast();
            continue;
        }
        if (!onDisk) {
            resolved.append(part);
            continue;
        }
        const QString candidate = joinComponents(resolved + QStringList { part });
        const QByteArray encoded = PosixFile::encode(candidate);
        struct stat st { };
        if (::lstat(encoded.constData(), &st) != 0) {
            onDisk = false;
            resolved.append(part);
            continue;
        }
        if (S_ISLNK(st.st_mode) && hops < kMaxLinkHops) {
            char buffer[PATH_MAX];
            const ssize_t length = ::readlink(encoded.constData(), buffer, sizeof buffer);
            if (length > 0) {
                ++hops;
                const QString target = PosixFile::decode(QByteArray(buffer, qsizetype(length)));
                if (target.startsWith(QLatin1Char('/')))
                    resolved.clear();
                pending = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
                continue;
            }
        }
        resolved.append(part);
    }
    return joinComponents(resolved);
}

QString PathGate::lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString PathGate::deletingLastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

bool PathGate::isUnderRoot(const QString& path, const QString& root)
{
    const QString resolved = resolvedPath(path);
    QString rootPath = resolvedPath(root);
    if (resolved == rootPath)
        return true;
    if (!rootPath.endsWith(QLatin1Char('/')))
        rootPath += QLatin1Char('/');
    return resolved.startsWith(rootPath);
}

bool PathGate::shouldPermanentlyDeleteDeliveryAudio(
    const QString& path, const QStringList& samplesRoots, const QString& temporaryDirectory)
{
    for (const QString& root : samplesRoots) {
        if (isUnderRoot(path, root))
            return false;
    }
    const QString name = lastComponent(path);
    if (!name.startsWith(QLatin1String("velmora-session-"))
        || !name.toLower().endsWith(QLatin1String(".wav")))
        return false;
    return isUnderRoot(path, temporaryDirectory);
}

bool PathGate::permanentlyDeleteDeliveryAudioIfAllowed(const QString& path, const QStringList& samplesRoots,
    const QString& temporaryDirectory, GateFileManager& fileManager)
{
    if (!shouldPermanentlyDeleteDeliveryAudio(path, samplesRoots, temporaryDirectory))
        return false;
    const ExecuteSafetyGate::Receipt receipt
        = ExecuteSafetyGate::removePermanently(path, fileManager, temporaryDirectory);
    return receipt.outcome == ExecuteSafetyGate::Outcome::removed();
}

bool PathGate::permanentlyDeleteDeliveryAudioIfAllowed(const QString& path)
{
    const QStringList samplesRoots = deliveryAudioSampleRoots();
    // Recordings live in the private temporary folder, long ones in the work
    // folder; the one that holds the file is the temporary folder of the call.
    for (const QString& temporaryDirectory : ExecuteSafetyGate::defaultTemporaryDirectories()) {
        if (shouldPermanentlyDeleteDeliveryAudio(path, samplesRoots, temporaryDirectory))
            return permanentlyDeleteDeliveryAudioIfAllowed(
                path, samplesRoots, temporaryDirectory, GateFileManager::standard());
    }
    return false;
}

void PathGate::setSampleRootsProvider(SampleRootsProvider provider)
{
    std::lock_guard lock(providerMutex());
    providerSlot() = std::move(provider);
}

QStringList PathGate::deliveryAudioSampleRoots()
{
    SampleRootsProvider provider;
    {
        std::lock_guard lock(providerMutex());
        provider = providerSlot();
    }
    const QStringList candidates = provider
        ? provider()
        : QStringList { PosixFile::join(
            ExecuteSafetyGate::productVelmoraSupportRoot(), QStringLiteral("session-samples")) };
    QStringList roots;
    QStringList seen;
    for (const QString& root : candidates) {
        const QString resolved = resolvedPath(root);
        if (seen.contains(resolved))
            continue;
        seen.append(resolved);
        roots.append(root);
    }
    return roots;
}

} // namespace velmora
