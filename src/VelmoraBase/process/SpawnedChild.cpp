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

// The argument and environment vectors of a launch; they point into
// storage of their own, which outlives the spawn.
class SpawnArguments {
public:
    explicit SpawnArguments(const ProcessLaunch& launch)
    {
        m_storage.reserve(1 + launch.arguments.size() + launch.environment.size());
        m_storage.push_back(launch.program.toUtf8());
        for (const QString& argument : launch.arguments)
            m_storage.push_back(argument.toUtf8());
        for (QByteArray& entry : m_storage)
            m_argv.push_back(entry.data());
        m_argv.push_back(nullptr);
        for (auto it = launch.environment.cbegin(); it != launch.environment.cend(); ++it) {
            m_storage.push_back(it.key().toUtf8() + '=' + it.value().toUtf8());
            m_envp.push_back(m_storage.back().data());
        }
        m_envp.push_back(nullptr);
    }

    char* const* argv() const { return m_argv.data(); }
    char* const* envp() const { return m_envp.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char*> m_argv;
    std::vector<char*> m_envp;
};

std::expected<QByteArray, ProcessStartError> workingDirectoryOf(const ProcessLaunch& launch)
{
    if (launch.workingDirectory.isEmpty())
        return QByteArray();
    const QFileInfo dir(launch.workingDirectory);
    if (!dir.isDir())
        return std::unexpected(
            ProcessStartError { Kind::workingDirectoryMissing, launch.workingDirectory, ENOENT });
    return QFile::encodeName(dir.absoluteFilePath());
}

// An empty signal mask and default handlers whatever the calling thread
// blocks or ignores.
void resetSignals(posix_spawnattr_t& attributes)
{
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
}

} // namespace

std::expected<SpawnedChild, ProcessStartError> spawnChild(const ProcessLaunch& launch)
{
    const auto program = resolveProgram(launch);
    if (!program)
        return std::unexpected(program.error());

    const auto directory = workingDirectoryOf(launch);
    if (!directory)
        return std::unexpected(directory.error());
    const QByteArray& workingDirectory = *directory;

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

    const SpawnArguments arguments(launch);
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err[1], STDERR_FILENO);
    if (!workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.constData());
    // Descriptors other code opened without close-on-exec must not leak into
    // the child either.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    // Its own process group, so that stopping it reaches what it started.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    resetSignals(setup.attributes);
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray path = QFile::encodeName(*program);
    pid_t pid = -1;
    const int spawnError = ::posix_spawn(
        &pid, path.constData(), &setup.actions, &setup.attributes, arguments.argv(), arguments.envp());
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

std::expected<int, ProcessStartError> spawnDetached(const ProcessLaunch& launch)
{
    const auto program = resolveProgram(launch);
    if (!program)
        return std::unexpected(program.error());
    const auto workingDirectory = workingDirectoryOf(launch);
    if (!workingDirectory)
        return std::unexpected(workingDirectory.error());

    FdList owned;
    const int devNull = owned.add(aboveStdio(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (devNull < 0)
        return std::unexpected(systemFailure(launch.program, errno));

    const SpawnArguments arguments(launch);
    SpawnSetup setup;
    for (const int target : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_adddup2(&setup.actions, devNull, target);
    if (!workingDirectory->isEmpty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory->constData());
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    resetSignals(setup.attributes);
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray path = QFile::encodeName(*program);
    pid_t pid = -1;
    const int spawnError = ::posix_spawn(
        &pid, path.constData(), &setup.actions, &setup.attributes, arguments.argv(), arguments.envp());
    if (spawnError != 0)
        return std::unexpected(spawnFailure(spawnError, launch));
    return int(pid);
}

} // namespace velmora
