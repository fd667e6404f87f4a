// Makes one folder answer as a network share does, for the tests: preloaded
// (LD_PRELOAD) into a test's child process, it refuses, for paths under the
// folder VELMORA_SHARE_STAND_IN_FOLDER names,
//  - renameat2 with any flag (RENAME_EXCHANGE, RENAME_NOREPLACE) with EINVAL,
//    as the NFS and SMB/CIFS clients do, unless VELMORA_SHARE_STAND_IN_EXCHANGE
//    is "on";
//  - fcntl(F_SETLEASE) of a read or write lease with the errno
//    VELMORA_SHARE_STAND_IN_LEASE_ERRNO names: "EINVAL" (NFSv2/v3) or
//    "EAGAIN" (NFSv4 without a delegation, SMB without a read oplock); "none"
//    grants them;
//  - link/linkat with EPERM when VELMORA_SHARE_STAND_IN_LINKS is "off" (a
//    share that allows no hard links);
//  - flock of a folder with ENOLCK when VELMORA_SHARE_STAND_IN_FOLDER_LOCK is
//    "off": a share whose folder locks stay on one machine, as two machines on
//    one NFS or SMB share see each other's; or granted at once without
//    being taken when it is "local": a share that locks folders on this
//    machine alone (NFS's local_lock=flock, some SMB setups), where each
//    machine's writer holds the folder's lock at the same time;
//  - and shifts the times stat reports by VELMORA_SHARE_STAND_IN_CLOCK_AHEAD_MS
//    milliseconds (negative: behind), as a share's server whose clock is off
//    from this machine's sets them.
// Everything else, and every path outside the folder, goes to the C library.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static int underFolder(const char* path)
{
    const char* folder = getenv("VELMORA_SHARE_STAND_IN_FOLDER");
    if (!folder || !*folder || !path)
        return 0;
    const size_t length = strlen(folder);
    return strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

static int pathOfFd(int fd, char* out, size_t size)
{
    if (fd == AT_FDCWD)
        return getcwd(out, size) ? 0 : -1;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, size - 1);
    if (n < 0)
        return -1;
    out[n] = '\0';
    return 0;
}

static int underFolderAt(int dirFd, const char* name)
{
    if (name && name[0] == '/')
        return underFolder(name);
    char path[PATH_MAX * 2];
    if (pathOfFd(dirFd, path, PATH_MAX) != 0)
        return 0;
    strncat(path, "/", sizeof path - strlen(path) - 1);
    strncat(path, name ? name : "", sizeof path - strlen(path) - 1);
    return underFolder(path);
}

static int setting(const char* variable, const char* value)
{
    const char* set = getenv(variable);
    return set && strcmp(set, value) == 0;
}

// 0: leases are granted.
static int leaseErrno(void)
{
    if (setting("VELMORA_SHARE_STAND_IN_LEASE_ERRNO", "none"))
        return 0;
    return setting("VELMORA_SHARE_STAND_IN_LEASE_ERRNO", "EAGAIN") ? EAGAIN : EINVAL;
}

static int linksRefused(void)
{
    return setting("VELMORA_SHARE_STAND_IN_LINKS", "off");
}

int renameat2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned int flags)
{
    if (flags != 0 && !setting("VELMORA_SHARE_STAND_IN_EXCHANGE", "on")
        && (underFolderAt(oldDirFd, oldPath) || underFolderAt(newDirFd, newPath))) {
        errno = EINVAL;
        return -1;
    }
    int (*real)(int, const char*, int, const char*, unsigned int)
        = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return real(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int linkat(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, int flags)
{
    if (linksRefused() && (underFolderAt(oldDirFd, oldPath) || underFolderAt(newDirFd, newPath))) {
        errno = EPERM;
        return -1;
    }
    int (*real)(int, const char*, int, const char*, int)
        = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    return real(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int link(const char* oldPath, const char* newPath)
{
    return linkat(AT_FDCWD, oldPath, AT_FDCWD, newPath, 0);
}

int flock(int fd, int operation)
{
    if ((operation & (LOCK_EX | LOCK_SH)) && setting("VELMORA_SHARE_STAND_IN_FOLDER_LOCK", "off")) {
        struct stat st;
        char path[PATH_MAX];
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && pathOfFd(fd, path, sizeof path) == 0
            && underFolder(path)) {
            errno = ENOLCK;
            return -1;
        }
    }
    if ((operation & (LOCK_EX | LOCK_SH)) && setting("VELMORA_SHARE_STAND_IN_FOLDER_LOCK", "local")) {
        struct stat st;
        char path[PATH_MAX];
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && pathOfFd(fd, path, sizeof path) == 0
            && underFolder(path))
            return 0;
    }
    int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    return real(fd, operation);
}

static int refusedLease(int fd, int cmd, long arg)
{
    if (cmd != F_SETLEASE || arg == F_UNLCK || leaseErrno() == 0)
        return 0;
    char path[PATH_MAX];
    return pathOfFd(fd, path, sizeof path) == 0 && underFolder(path);
}

#define FORWARD_FCNTL(symbol)                                                                                \
    int symbol(int fd, int cmd, ...)                                                                         \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, cmd);                                                                                 \
        const long arg = va_arg(args, long);                                                                 \
        va_end(args);                                                                                        \
        if (refusedLease(fd, cmd, arg)) {                                                                    \
            errno = leaseErrno();                                                                            \
            return -1;                                                                                       \
        }                                                                                                    \
        int (*real)(int, int, ...) = (int (*)(int, int, ...))dlsym(RTLD_NEXT, #symbol);                      \
        return real(fd, cmd, arg);                                                                           \
    }

FORWARD_FCNTL(fcntl)
FORWARD_FCNTL(fcntl64)

static long long clockAheadNs(void)
{
    const char* set = getenv("VELMORA_SHARE_STAND_IN_CLOCK_AHEAD_MS");
    return set && *set ? atoll(set) * 1000000LL : 0;
}

static void shiftTimespec(struct timespec* t, long long ns)
{
    long long total = (long long)t->tv_sec * 1000000000LL + t->tv_nsec + ns;
    t->tv_sec = (time_t)(total / 1000000000LL);
    t->tv_nsec = (long)(total % 1000000000LL);
    if (t->tv_nsec < 0) {
        t->tv_nsec += 1000000000L;
        t->tv_sec -= 1;
    }
}

static void shiftStatx(struct statx_timestamp* t, long long ns)
{
    long long total = (long long)t->tv_sec * 1000000000LL + t->tv_nsec + ns;
    long long sec = total / 1000000000LL;
    long long rest = total % 1000000000LL;
    if (rest < 0) {
        rest += 1000000000LL;
        sec -= 1;
    }
    t->tv_sec = sec;
    t->tv_nsec = (unsigned)rest;
}

static void shiftStat(struct stat* st, long long ns)
{
    shiftTimespec(&st->st_mtim, ns);
    shiftTimespec(&st->st_ctim, ns);
    shiftTimespec(&st->st_atim, ns);
}

int statx(int dirFd, const char* path, int flags, unsigned int mask, struct statx* out)
{
    int (*real)(int, const char*, int, unsigned int, struct statx*)
        = (int (*)(int, const char*, int, unsigned int, struct statx*))dlsym(RTLD_NEXT, "statx");
    const int result = real(dirFd, path, flags, mask, out);
    const long long ns = clockAheadNs();
    if (result == 0 && ns != 0 && underFolderAt(dirFd, path)) {
        shiftStatx(&out->stx_mtime, ns);
        shiftStatx(&out->stx_ctime, ns);
        shiftStatx(&out->stx_atime, ns);
        shiftStatx(&out->stx_btime, ns);
    }
    return result;
}

int fstatat(int dirFd, const char* path, struct stat* out, int flags)
{
    int (*real)(int, const char*, struct stat*, int)
        = (int (*)(int, const char*, struct stat*, int))dlsym(RTLD_NEXT, "fstatat");
    const int result = real(dirFd, path, out, flags);
    const long long ns = clockAheadNs();
    if (result == 0 && ns != 0 && underFolderAt(dirFd, path))
        shiftStat(out, ns);
    return result;
}

int fstat(int fd, struct stat* out)
{
    int (*real)(int, struct stat*) = (int (*)(int, struct stat*))dlsym(RTLD_NEXT, "fstat");
    const int result = real(fd, out);
    const long long ns = clockAheadNs();
    if (result == 0 && ns != 0 && underFolderAt(fd, ""))
        shiftStat(out, ns);
    return result;
}
