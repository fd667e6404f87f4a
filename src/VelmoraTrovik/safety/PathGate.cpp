/*
 * Splits and compares paths, and decides whether a temporary recording may be deleted for good.
 * The overload taking a provider collects the sample roots, looks for a default temporary folder
 * that fits and passes it to the other overload, which repeats the check and calls the gate.
 * Splitting works on the text alone, while containment goes through CanonicalPath.
 */
#include "VelmoraTrovik/safety/PathGate.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

namespace velmora {

QString PathGate::resolvedPath(const QString& path)
{
    return CanonicalPath::resolved(path);
}

QString PathGate::lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash the index is -1, so the text from 0, the whole name, is returned.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString PathGate::deletingLastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    // "a" gives ".", while both "/a" and "/" give "/", so the result is never empty.
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

bool PathGate::isUnderRoot(const QString& path, const QString& root)
{
    return CanonicalPath::isUnder(path, root);
}

bool PathGate::shouldPermanentlyDeleteDeliveryAudio(
    const QString& path, const QStringList& samplesRoots, const QString& temporaryDirectory)
{
    // Sample roots are tested first, so a recording inside one is kept even if that root lies
    // within the temporary folder.
    for (const QString& root : samplesRoots) {
        if (isUnderRoot(path, root))
            return false;
    }
    const QString name = lastComponent(path);
    // The prefix must match in case, the extension need not: "velmora-session-1.WAV" passes.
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
    // Any other outcome of the gate, including a failed removal, is reported as false.
    return receipt.outcome == ExecuteSafetyGate::Outcome::removed();
}

bool PathGate::permanentlyDeleteDeliveryAudioIfAllowed(
    const QString& path, const SampleRootsProvider& sampleRoots, GateFileManager& fileManager)
{
    const QStringList samplesRoots = deliveryAudioSampleRoots(sampleRoots);
    // Recordings live in the private temporary folder, long ones in the work
    // folder; the one that holds the file is the temporary folder of the call.
    for (const QString& temporaryDirectory : ExecuteSafetyGate::defaultTemporaryDirectories()) {
        // The first folder that fits settles the result; if the deletion fails there, no further
        // folder is tried.
        if (shouldPermanentlyDeleteDeliveryAudio(path, samplesRoots, temporaryDirectory))
            return permanentlyDeleteDeliveryAudioIfAllowed(
                path, samplesRoots, temporaryDirectory, fileManager);
    }
    return false;
}

QStringList PathGate::deliveryAudioSampleRoots(const SampleRootsProvider& provider)
{
    const QStringList candidates = provider
        ? provider()
        : QStringList { PosixFile::join(
            ExecuteSafetyGate::productVelmoraSupportRoot(), QStringLiteral("session-samples")) };
    QStringList roots;
    QStringList seen;
    for (const QString& root : candidates) {
        // Duplicates are recognised by resolved path, but the root is returned as the provider
        // wrote it.
        const QString resolved = resolvedPath(root);
        if (seen.contains(resolved))
            continue;
        seen.append(resolved);
        roots.append(root);
    }
    return roots;
}

} // namespace velmora
