#pragma once

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/FileError.h"

#include <QString>

#include <expected>

namespace velmora {

// Renames that never lose an item.
class AtomicRename {
public:
    // Moves `from` to `to` only when nothing exists at `to`; an existing item
    // fails with NSFileWriteFileExistsError and is left alone. Uses
    // renameat2(RENAME_NOREPLACE); where the file system refuses the flag,
    // link() then unlink(), which also never replaces (folders, or file
    // systems without hard links, then fail rather than risk a replace).
    static std::expected<void, FileError> renameNoReplace(
        const QString& from, const QString& to, RenameStrategy strategy = RenameStrategy::kernelFirst);
    // What stands in where the file system refuses RENAME_NOREPLACE: link()
    // then unlink(), or, for a file another program may be opening, a check
    // that the name is free right before a plain rename (on a FUSE file
    // system served by path, a linked name is a new file to the kernel, and
    // a program waiting in its open of the old one would find it gone). The
    // check comes after awaitRenamesUnderWay() where both names are in one
    // folder; a rename reaching the name between the check and ours still
    // lands unseen before ours and is replaced.
    enum class Fallback { link, checkedRename };

    // Returns once a rename that holds the folder `dirFd` has let it go, so
    // that a look at a name right afterwards sees what that rename did: a
    // look alone (stat) takes no lock and still finds the name as it was
    // while a rename holds the folder, and a rename of ours started then
    // would land after it and replace what it put there. It asks the folder
    // for something that takes its lock as a rename does and changes nothing:
    // a folder at `existingName`, a name of ours that stands there, which
    // fails (where that name is gone, the folder made is removed again). A
    // rename that takes the folder after it is not waited for.
    static void awaitRenamesUnderWay(int dirFd, const QByteArray& existingName);

    // `faultHook` (tests only) is asked at AtomicWriteStep::linked.
    static std::expected<void, FileError> renameNoReplaceAt(int fromDirFd, const QString& fromName,
        int toDirFd, const QString& toName, RenameStrategy strategy = RenameStrategy::kernelFirst,
        const AtomicFaultHook& faultHook = {}, Fallback fallback = Fallback::link);

    // Moves a file whose content does not read out of its reader's way,
    // beside itself as "<base>.unreadable-<UUID>.<suffix>" ("journal.json"
    // becomes "journal.unreadable-<UUID>.json"), never over another item, so
    // that its bytes stay for whoever looks into them. The path it now has.
    static std::expected<QString, FileError> moveAsideUnreadable(const QString& path);

    // Exchanges two existing items (files or folders): afterwards
    // `replacement` holds what `destination` held and the other way round.
    // Uses renameat2(RENAME_EXCHANGE); otherwise keeps the old item under a
    // name aside, moves `replacement` into its place and the old one to
    // `replacement`. A file is kept aside under a second name (a hard link)
    // and `replacement` renamed over it in one step, so `destination` always
    // names a whole file, old or new; a folder, or a file where the file
    // system has no hard links, is moved aside, and if the move into its
    // place then fails the old item is put back, so `destination` is only
    // ever missing for the moment between two renames.
    static std::expected<void, FileError> exchange(const QString& replacement, const QString& destination,
        RenameStrategy strategy = RenameStrategy::kernelFirst);

    // Exchanges two existing items of one folder in a single step
    // (renameat2 RENAME_EXCHANGE), with no fallback: `unsupported` when the
    // file system or kernel cannot.
    enum class Exchange { exchanged, unsupported };
    static std::expected<Exchange, FileError> exchangeAt(
        int dirFd, const QString& first, const QString& second, const QString& pathForErrors = {});
};

} // namespace velmora
