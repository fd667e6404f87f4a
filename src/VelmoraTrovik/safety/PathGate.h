#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

class GateFileManager;

// Path identity and containment for every rule of the deletion gate, and the
// guarded deletion of a dictation's temporary recording. No state of its own
// beyond the sample-roots provider bound at start-up; callable from any thread.
class PathGate {
public:
    // The path with symbolic links in every component followed (a dangling
    // link is followed to where it points), then "." and ".." and duplicate
    // separators removed. A part that does not exist is kept as written.
    // Relative paths are taken from the working folder; "" stays "".
    static QString resolvedPath(const QString& path);

    // The path's last component and the path without it, as written.
    static QString lastComponent(const QString& path);
    static QString deletingLastComponent(const QString& path);

    // True when `path` is `root` itself or lies anywhere below it, by
    // resolved paths. "/a/bc" is not under "/a/b"; everything is under "/".
    static bool isUnderRoot(const QString& path, const QString& root);

    // Whether a dictation recording may go: a "velmora-session-" WAV file in
    // the temporary folder that lies in no sample root.
    static bool shouldPermanentlyDeleteDeliveryAudio(
        const QString& path, const QStringList& samplesRoots, const QString& temporaryDirectory);

    // True only when the file was removed now. A file the pre-check rejects
    // never reaches the gate and leaves no receipt.
    static bool permanentlyDeleteDeliveryAudioIfAllowed(const QString& path, const QStringList& samplesRoots,
        const QString& temporaryDirectory, GateFileManager& fileManager);
    // With the sample roots of the provider, the default temporary folders
    // and the standard file manager.
    static bool permanentlyDeleteDeliveryAudioIfAllowed(const QString& path);

    // The sample journal's roots, in order (the product root first, then the
    // shared recorder's own root); later entries naming the same folder as an
    // earlier one are checked once. Bound once at start-up. Until a provider
    // is set, the product root "session-samples" of the data folder is used.
    using SampleRootsProvider = std::function<QStringList()>;
    static void setSampleRootsProvider(SampleRootsProvider provider);
    static QStringList deliveryAudioSampleRoots();
};

} // namespace velmora
