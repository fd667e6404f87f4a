#pragma once

// The steps of CompareAndWrite that its two sources share: the identity of a
// file at a name, what a name holds now, the note of what a write replaces,
// and the placing of a staged file where the file system cannot exchange.
// Only CompareAndWrite's own sources include this.

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/CompareAndWrite.h"
#include "VelmoraBase/files/FileError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace velmora::compare_and_write_steps {

using Attributes = std::vector<std::pair<QByteArray, QByteArray>>;

// The names a save keeps beside its target: where the file it takes off the
// path waits (CompareAndWrite::swappedOutName), and its note. The target's
// fixed ones, or the save's own (with a token) where its lock does not order
// every writer of the folder.
struct SideNames {
    QString swapped;
    QString note;

    static SideNames of(const QString& targetName, const QString& token = {})
    {
        return { CompareAndWrite::swappedOutName(targetName, token),
            CompareAndWrite::swapNoteName(targetName, token) };
    }
};

// Which file is at a name, and whether it was written since: device, inode,
// size and content time. A rename or exchange changes none of them (unlike
// the change time), so a file is recognised wherever it was moved to.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;

    bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& st);
// The identity of the regular file at a name; none for nothing there or
// anything else.
std::optional<Identity> identityAt(int dirFd, const QByteArray& name);

// What is at a name now: nothing, or a regular file's bytes, mode,
// attributes and identity (taken after the read, so a write landing later
// shows as a change).
struct CurrentFile {
    std::optional<QByteArray> bytes;
    mode_t mode = 0;
    Attributes attributes;
    Identity identity;
};

CompareAndWriteError fileFailure(const FileError& error);
CompareAndWriteError conflict(const std::optional<QByteArray>& current);
// The conflict with what the name holds once everything is back in place.
CompareAndWriteError conflictAt(int dirFd, const QString& name, const QString& errorPath, qint64 maxBytes);

// What a write replaces: the revision it expected and the revision of its
// own new bytes.
struct WriteNote {
    QByteArray replaced;
    QByteArray written;

    QByteArray encoded() const { return replaced + ' ' + written; }
    bool names(const QByteArray& revision) const { return revision == replaced || revision == written; }
};

std::optional<WriteNote> noteBeside(int dirFd, const QString& noteName);
void removeNoteBeside(int dirFd, const QString& noteName);
bool writeNoteBeside(int dirFd, const QString& noteName, const WriteNote& note);

// CompareAndWrite::settleSwappedOut for the leftover under `names`.
std::expected<std::optional<QString>, FileError> settleSwappedOutAs(
    int dirFd, const QString& targetName, const SideNames& names, const QString& errorPath);

// Moves what stands under `names.swapped` beside `targetName` to the first
// free recovered-copy name beside it, where the user sees it; with
// `keepingFile`, by a rename that never links, for a file someone may be
// opening (AtomicRename::Fallback::checkedRename).
// Returns the name it is kept under (the swapped-out one when no copy name
// is free), or nothing when nothing is there any more.
std::expected<std::optional<QString>, FileError> keepAsCopy(int dirFd, const QString& targetName,
    const SideNames& names, const QString& errorPath,
    std::optional<RenameStrategy> keepingFile = std::nullopt);

// Puts the staged file in place of `compared` where the file system cannot
// exchange, with a note of what the write replaces beside the target for as
// long as that runs (CompareAndWriteWithoutExchange.cpp): under the file's
// read lease where the file system grants one (and the file has one), by
// the checks that do without it elsewhere. `leftForSweep` is set when a file
// set aside could be neither put back nor kept as a copy: it stays under
// `names.swapped` with the note, which has the next sweep put it back.
std::expected<void, CompareAndWriteError> placeWithoutExchange(int dirFd, const QString& name,
    AtomicFile::Staged& staged, const CurrentFile& compared, const ExpectedContent& expected,
    const AtomicWriteOptions& write, const QString& errorPath, qint64 maxBytes, QByteArrayView newBytes,
    const FileSystemAbilities& abilities, const SideNames& names, bool& leftForSweep);

} // namespace velmora::compare_and_write_steps
