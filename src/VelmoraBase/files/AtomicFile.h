#pragma once

#include "VelmoraBase/files/FileError.h"

#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

#include <expected>
#include <functional>

namespace velmora {

// The points of an atomic replace, create, move or removal at which a test
// can make it fail (or stop the process) to prove what a crash or an I/O
// error there leaves behind. A failure at `renamed` or `removed` is reported
// like a failed folder sync: the change is already made. `linked` is the
// moment of a no-replace rename without the kernel's flag when the item has
// both names; a failure there takes the new name away again.
enum class AtomicWriteStep {
    stagingCreated,
    stagingWritten,
    beforeRename,
    linked,
    renamed,
    beforeRemove,
    removed,
};

// Whether to ask the kernel for the one-call rename flags or go straight to
// the portable fallback (which tests use to cover file systems without them).
enum class RenameStrategy { kernelFirst, fallbackOnly };

// Tests only: called at each step; a non-zero errno fails the operation there.
using AtomicFaultHook = std::function<int(AtomicWriteStep)>;

struct AtomicWriteOptions {
    // Mode of the new file, exactly (the umask does not apply).
    mode_t mode = 0600;
    // Name of the staging file beside the target. Empty: a hidden sibling
    // with a random suffix. A named staging file must not exist yet: a
    // leftover is the caller's to remove.
    QString stagingName;
    AtomicFaultHook faultHook;
    // How createAt() moves the staging file in without replacing.
    RenameStrategy renameStrategy = RenameStrategy::kernelFirst;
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

    // The hidden sibling name used when no staging name is given.
    static QString randomStagingName(const QString& targetName);

private:
    enum class Placement { replace, noReplace };
    static std::expected<void, FileError> writeStaged(int dirFd, const QString& name, QByteArrayView bytes,
        const AtomicWriteOptions& options, const QString& pathForErrors, Placement placement);
};

} // namespace velmora
