#include "VelmoraBase/process/SpawnedChild.h"

#include "VelmoraBase/process/ProcessLaunch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora {
namespace {

using Kind = ProcessStartError::Kind;

// Closes the descriptors it holds unless they are released.
class FdList {
public:
    ~FdList()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    int add(int fd)
    {
        m_fds.push_back(fd);
        return fd;
    }
    void release(int fd) { std::erase(m_fds, fd); }

private:
    std::vector<int> m_fds;
};

// A close-on-exec descriptor numbered 3 or above, so that the file actions'
// dup2 onto 0, 1 and 2 never has source and target the same.
int aboveStdio(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

bool makePipe(int fds[2], FdList& owned)
{
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0)
        return false;
    fds[0] = owned.add(aboveStdio(raw[0]));
    fds[1] = owned.add(aboveStdio(raw[1]));
    return fds[0] >= 0 && fds[1] >= 0;
}

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

ProcessStartError systemFailure(const QString& path, int error)
{
    return { Kind::systemFailure, path, error };
}

// What a file at `path` is as a program: nothing, runnable, or not runnable.
std::optional<ProcessStartError> checkProgram(const QString& path, const QString& shownAs)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info { };
    if (::stat(encoded.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR
            ? ProcessStartError { Kind::programNotFound, shownAs, errno }
            : ProcessStartError { Kind::programNotExecutable, shownAs, errno };
    if (!S_ISREG(info.st_mode) || ::access(encoded.constData(), X_OK) != 0)
        return ProcessStartError { Kind::programNotExecutable, shownAs, EACCES };
    return std::nullopt;
}

// The absolute path to run. Bare names are looked up like a shell would, on
// the PATH the child gets, so that what runs matches its environment.
std::expected<QString, ProcessStartError> resolveProgram(const ProcessLaunch& launch)
{
    const QString& program = launch.program;
    if (program.isEmpty())
        return std::unexpected(ProcessStartError { Kind::programNotFound, program, ENOENT });
    if (program.contains(QLatin1Char('/'))) {
        const QString absolute = QFileInfo(program).absoluteFilePath();
        if (auto problem = checkProgram(absolute, program))
            return std::unexpected(*problem);
        return absolute;
    }
    const QString searchPath = launch.environment.contains(QStringLiteral("PATH"))
        ? launch.environment.value(QStringLiteral("PATH"))
        : qEnvironmentVariable("PATH");
    std::optional<ProcessStartError> firstProblem;
    for (const QString& dir : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString candidate = QDir(dir).absoluteFilePath(program);
        const auto problem = checkProgram(candidate, program);
        if (!problem)
            return candidate;
        if (problem->kind != Kind::programNotFound && !firstProblem)
            firstProblem = problem;
    }
    return std::unexpected(
        firstProblem.value_or(ProcessStartError { Kind::programNotFound, program, ENOENT }));
}

ProcessStartError spawnFailure(int error, const ProcessLaunch& launch)
{
    switch (error) {
    case ENOENT: // also a missing script interpreter
    case ENOTDIR:
        return { Kind::programNotFound, launch.program, error };
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case EISDIR:
    case ELIBBAD:
        return { Kind::programNotExecutable, launch.program, error };
    default:
        return systemFailure(launch.program, error);
    }
}

// RAII for the spawn attributes and file actions.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

std::expected<SpawnedChild, ProcessStartError> spawnChild(const ProcessLaunch& launch)
{
    const auto program = resolveProgram(launch);
    if (!program)
        return std::unexpected(program.error());

    QByteArray workingDirectory;
    if (!launch.workingDirectory.isEmpty()) {
        const QFileInfo dir(launch.workingDirectory);
        if (!dir.isDir())
            return std::unexpected(
                ProcessStartError { Kind::workingDirectoryMissing, launch.workingDirectory, ENOENT });
        workingDirectory = QFile::encodeName(dir.absoluteFilePath());
    }

    FdList owned;
    int out[2], err[2], in[2] = { -1, -1 };
    if (!makePipe(out, owned) || !makePipe(err, owned))
        return std::unexpected(systemFailure(launch.program, errno));
    const bool stdinPipe = launch.standardInput.has_value() || launch.keepStandardInputOpen;
    if (stdinPipe) {
        if (!makePipe(in, owned))
            return std::unexpected(systemFailure(launch.program, errno));
    } else {
        in[0] = owned.add(aboveStdio(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
        if (in[0] < 0)
            return std::unexpected(systemFailure(launch.program, errno));
    }

    // argv and envp point into `storage`, which outlives the spawn.
    std::vector<QByteArray> storage;
    storage.reserve(1 + launch.arguments.size() + launch.environment.size());
    std::vector<char*> argv;
    storage.push_back(launch.program.toUtf8());
    for (const QString& argument : launch.arguments)
        storage.push_back(argument.toUtf8());
    for (QByteArray& entry : storage)
        argv.push_back(entry.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto it = launch.environment.cbegin(); it != launch.environment.cend(); ++it) {
        storage.push_back(it.key().toUtf8() + '=' + it.value().toUtf8());
        envp.push_back(storage.back().data());
    }
    envp.push_back(nullptr);

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err[1], STDERR_FILENO);
    if (!workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.constData());
    // Descriptors other code opened without close-on-exec must not leak into
    // the child either.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    // Its own process group, so that stopping it reaches what it started;
    // an empty signal mask and default handlers whatever the calling thread
    // blocks or ignores.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray path = QFile::encodeName(*program);
    pid_t pid = -1;
    const int spawnError
        = ::posix_spawn(&pid, path.constData(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (spawnError != 0)
        return std::unexpected(spawnFailure(spawnError, launch));

    SpawnedChild child;
    child.pid = pid;
    // The child owns its ends now; ours are the only ones left open here.
    child.stdoutFd = out[0];
    child.stderrFd = err[0];
    owned.release(out[0]);
    owned.release(err[0]);
    if (stdinPipe) {
        child.stdinFd = in[1];
        owned.release(in[1]);
    }
    for (int fd : { child.stdinFd, child.stdoutFd, child.stderrFd })
        if (fd >= 0)
            setNonBlocking(fd);
#ifdef SYS_pidfd_open
    // A zombie still has a pidfd, so this cannot miss an early exit.
    child.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    return child;
}

} // namespace velmora
