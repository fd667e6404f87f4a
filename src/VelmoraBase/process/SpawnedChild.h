#pragma once

#include "VelmoraBase/process/ProcessStartError.h"

#include <expected>

namespace velmora {

struct ProcessLaunch;

// A child just started by spawnChild(): its pid, a pidfd when the kernel has
// them, and our ends of its pipes (non-blocking, close-on-exec). -1 where there
// is none: no stdin pipe when the child reads /dev/null. The caller owns the
// descriptors and must reap the pid.
struct SpawnedChild {
    int pid = -1;
    int pidfd = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

// Starts the child in a process group of its own, with exactly the launch's
// environment, default signal handling and nothing but stdin, stdout and
// stderr open. The child is killed when this process ends, however it ends
// (its parent-death signal is SIGKILL). Safe from any thread.
std::expected<SpawnedChild, ProcessStartError> spawnChild(const ProcessLaunch& launch);

// Starts a child that outlives us: in a session of its own, reading and
// writing /dev/null, with exactly the launch's environment, default signal
// handling and no other descriptor. Nothing waits for it: the launch's
// time-out and output limit do not apply, and one that ends before we do
// stays a zombie until we end. For programs that take over as we quit.
// Returns its pid. Safe from any thread.
std::expected<int, ProcessStartError> spawnDetached(const ProcessLaunch& launch);

} // namespace velmora
