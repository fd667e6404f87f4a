#pragma once

#include "VelmoraBase/files/AtomicFaultHook.h"
#include "VelmoraBase/files/FileError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

#include <expected>
#include <functional>
#include <utility>
#include <vector>

namespace velmora {

// Whether to ask the kernel for the one-call rename flags or go straight to
// the portable fallback (which tests use to cover file systems without them).
enum class RenameStrategy { kernelFirst, fallbackOnly };

// How the staging file beside the target is named. Every staging name
// matches AtomicFile::isStagingName, so leftovers can be told from the
// user's files.
enum class StagingName {
    // A hidden sibling with a random part: safe when several writers may
    // stage beside the same target at once.
    random,
    // The target's one fixed staging name (AtomicFile::fixedStagingName).
    // Only a writer holding the lock that orders the folder's writers may use
    // it: whatever is found there can only be a dead writer's leftover, and
    // it is removed before staging.
    fixedUnderLock,
};

struct AtomicWriteOptions {
    // Mode of the new file, exactly (the umask does not apply).
    mode_t mode = 0600;
    // User extended attributes ("user.*" name, value) the new file gets; a
    // file system without them skips this.
    std::vector<std::pair<QByteArray, QByteArray>> extendedAttributes;
    StagingName staging = StagingName::random;
    AtomicFaultHook faultHook;
    // How createAt() moves the staging file in without replacing.
    RenameStrategy renameStrategy = RenameStrategy::kernelFirst;
    // Tests only: false writes as on a file system without user extended
    // attributes (none are set, and a checked replace notes what it replaces
    // in a file beside the target instead).
    bool userAttributes = true;
};

// Replaces a file so that readers, and the disk after a crash, see either the
// old bytes or the new ones: the bytes go to a staging file in the same
// folder, which is synced, renamed over the target, and then the folder is
// synced. On any failure before the rename the target is untouched and the
// staging file is gone. A failure to sync the folder after the rename is
// reported although the new bytes are already in place.
class AtomicFile {
public:
    static std::expected<void, FileError> replace(
        const QString& path, QByteArrayView bytes, const AtomicWriteOptions& options = {});
    // The same inside an open folder; `name` is one path component. A symbolic
    // link at `name` is replaced, never followed.
    static std::expected<void, FileError> replaceAt(int dirFd, const QString& name, QByteArrayView bytes,
        const AtomicWriteOptions& options = {}, const QString& pathForErrors = {});

    // Writes a new file the same way, but moves the staging file in with
    // AtomicRename::renameNoReplaceAt: an item already at `name` (or one that
    // appears meanwhile) fails with NSFileWriteFileExistsError and is left
    // alone. The staging file is gone after every failure before the move.
    static std::expected<void, FileError> createAt(int dirFd, const QString& name, QByteArrayView bytes,
        const AtomicWriteOptions& options = {}, const QString& pathForErrors = {});

    // Staging names: ".<target>.<16 hex>.velmora-staging" (random) and
    // ".<target>.velmora-staging" (fixed); a target name too long for either
    // gives ".velmora-staging-<hex>".
    static QString randomStagingName(const QString& targetName);
    static QString fixedStagingName(const QString& targetName);
    static bool isStagingName(const QString& name);

    // A staging file written, synced and closed beside its target, waiting to
    // be moved into place. It is removed when this goes, unless the caller
    // marks it moved.
    class Staged {
    public:
        Staged(Staged&& other) noexcept;
        Staged& operator=(Staged&&) = delete;
        ~Staged();

        const QString& name() const { return m_name; }
        // The staged file's identity, to recognise it after renames.
        dev_t device() const { return m_device; }
        ino_t inode() const { return m_inode; }

        // The staging name no longer holds our file (it was renamed away).
        void markMoved() { m_live = false; }

    private:
        friend class AtomicFile;
        Staged(int dirFd, QString name, dev_t device, ino_t inode);

        int m_dirFd = -1;
        QString m_name;
        dev_t m_device = 0;
        ino_t m_inode = 0;
        bool m_live = true;
    };

    // Writes `bytes` to a new staging file for `name` inside dirFd (the
    // steps stagingCreated and stagingWritten of the fault hook run here).
    static std::expected<Staged, FileError> stage(int dirFd, const QString& name, QByteArrayView bytes,
        const AtomicWriteOptions& options, const QString& pathForErrors = {});

private:
    enum class Placement { replace, noReplace };
    static std::expected<void, FileError> writeStaged(int dirFd, const QString& name, QByteArrayView bytes,
        const AtomicWriteOptions& options, const QString& pathForErrors, Placement placement);
};

} // namespace velmora
