#pragma once

#include <QString>
#include <QtGlobal>

namespace velmora {

// What the file system of a folder allows the checked replace
// (CompareAndWrite) and the root's reads to rest on. Everything allowed is
// what a folder nobody probed is taken to allow: each call then tries.
struct FileSystemAbilities {
    // renameat2(RENAME_EXCHANGE) swaps two names in one step. None on FUSE
    // mounts, NFS and SMB/CIFS.
    bool exchange = true;
    // A read lease is granted on a file nobody has open for writing. NFSv2/v3
    // answer EINVAL, NFSv4 without a delegation and SMB/CIFS without a read
    // oplock answer EAGAIN, even for a file only we hold open: there, a
    // refusal says nothing about other programs' writers.
    bool leases = true;
    // A second name for a file (link(2)) is the same file, seen under the
    // same identity.
    bool hardLinks = true;
    // How far the file system's clock runs ahead of this machine's (negative:
    // behind), as the probe's file showed it: a share's server sets the times
    // of its files by its own clock. A read judges how long a file has stood
    // still by it (FileSettle.h). None where nothing was probed.
    qint64 clockAheadNs = 0;

    // A share's file system (NFS, SMB/CIFS, a FUSE mount): without the
    // exchange or leases. Its folder lock may be granted by this machine
    // alone (NFS's local_lock=flock, some SMB setups), so that it orders no
    // writer on another machine even when it is granted.
    bool share() const { return !exchange || !leases; }

    bool operator==(const FileSystemAbilities&) const = default;
};

// Finds what the folder held open as dirFd allows, on files of its own made
// there and removed again (under staging names, so that a sweep removes what
// a probe killed half way leaves). A folder where nothing can be made (read
// only) is taken to allow everything. `pathForLog` names the folder in the
// one line logged. A read lease is the file owner's (or a holder of
// CAP_LEASE's): the probe's file is its own, so leases granted here may
// still be refused on a file of another owner (EACCES), which is then a
// file without a lease, not a file open for writing; a probe file that shows
// another owner (a FUSE mount mapping owners) says so in the log. The probe's
// first file, timed as it is made, tells the file system's clock.
FileSystemAbilities probeFileSystem(int dirFd, const QString& pathForLog);

// The same, probed once for each file system (the folder's device) in this
// process, in the first folder asked about, and remembered: a caller that
// writes into thousands of folders of one file system (a session's each)
// probes it once, and logs it once.
FileSystemAbilities probeFileSystemOnce(int dirFd, const QString& pathForLog);

} // namespace velmora
