#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

class GateFileManager;

// Path identity and containment for every rule of the deletion gate, and the
// guarded deletion of a dictation's temporary recording. No state of its own;
// callable from any thread.
class PathGate {
public:
    // CanonicalPath::resolved: links followed, a missing tail kept as written.
    static QString resolvedPath(const QString& path);

    // The path's last component and the path without it, as written.
    static QString lastComponent(const QString& path);
    static QString deletingLastComponent(const QString& path);

    // CanonicalPath::isUnder: `root` itself or below it, by resolved paths.
    static bool isUnderRoot(const QString& path, const QString& root);

    // Whether a dictation recording may go: a "velmora-session-" WAV file in
    // the temporary folder that lies in no sample root.
    static bool shouldPermanentlyDeleteDeliveryAudio(
        const QString& path, const QStringList& samplesRoots, const QString& temporaryDirectory);

    // True only when the file was removed now. A file the pre-check rejects
    // never reaches the gate and leaves no receipt.
    static bool permanentlyDeleteDeliveryAudioIfAllowed(const QString& path, const QStringList& samplesRoots,
        const QString& temporaryDirectory, GateFileManager& fileManager);
    // The sample journal's roots, in order (the product root first, then the
    // shared recorder's own root), asked at each deletion. An empty provider
    // stands for the product root "session-samples" of the data folder.
    using SampleRootsProvider = std::function<QStringList()>;

    // With the sample roots of `sampleRoots` and the default temporary
    // folders.
    static bool permanentlyDeleteDeliveryAudioIfAllowed(
        const QString& path, const SampleRootsProvider& sampleRoots, GateFileManager& fileManager);

    // The provider's roots; later entries naming the same folder as an
    // earlier one are checked once.
    static QStringList deliveryAudioSampleRoots(const SampleRootsProvider& provider);
};

} // namespace velmora
