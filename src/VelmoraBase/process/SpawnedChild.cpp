#include "VelmoraBase/process/SpawnedChild.h"

#include "VelmoraBase/process/ProcessLaunch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// What a forked child sets up before it runs the program: everything is
// prepared before the fork, so the child only makes system calls.
struct ChildSetup {
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    const char* workingDirectory = nullptr;
    bool sessionOfItsOwn = false;
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
};

// Closes every descriptor from `from` up to and including `to`.
void closeRange(int from, int to, int highest)
{
    if (from > to)
        return;
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, unsigned(from), unsigned(to), 0u) == 0)
        return;
#endif
    for (int fd = from; fd <= std::min(to, highest); ++fd)
        ::close(fd);
}

// Runs in the child between fork and exec. Its own process group, so that
// stopping it reaches what it started; it dies with us, so that no child of
// ours outlives a crash of this process; nothing but stdin, stdout and stderr
// open; default signal handling. On failure the errno goes down `report`.
[[noreturn]] void runChild(const ChildSetup& setup, pid_t parent, int report, int highestFd)
{
    auto fail = [report] {
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
        ::_exit(127);
    };
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail();
    // We may have died before the signal was armed.
    if (::getppid() != parent)
        ::_exit(127);
    if (setup.sessionOfItsOwn ? ::setsid() < 0 : ::setpgid(0, 0) != 0)
        fail();
    if (::dup2(setup.stdinFd, STDIN_FILENO) < 0 || ::dup2(setup.stdoutFd, STDOUT_FILENO) < 0
        || ::dup2(setup.stderrFd, STDERR_FILENO) < 0)
        fail();
    if (setup.workingDirectory && ::chdir(setup.workingDirectory) != 0)
        fail();
    // Descriptors other code opened without close-on-exec must not leak into
    // the child either; the report pipe closes itself at exec.
    closeRange(3, report - 1, highestFd);
    closeRange(report + 1, std::numeric_limits<int>::max(), highestFd);
    struct sigaction standard { };
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(setup.path, setup.argv, setup.envp);
    fail();
    ::_exit(127);
}

// Forks and runs the child; its pid, or the errno of what failed before the
// program ran.
std::expected<int, int> forkChild(const ChildSetup& setup)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::unexpected(errno);
    struct rlimit limit { };
    const int highestFd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? int(std::min<rlim_t>(limit.rlim_cur, 65536)) - 1
        : 65535;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        runChild(setup, parent, report[1], highestFd);
    const int forkError = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return std::unexpected(forkError);
    }
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got <= 0)
        return int(pid);
    // The program never ran: reap the child here.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return std::unexpected(got == ssize_t(sizeof childError) ? childError : ECHILD);
}

// The one thread children are forked from. The kernel sends a child its
// parent-death signal when the thread that forked it ends, not the process,
// so that thread lives as long as the process does; callers on threads that
// come and go (pool workers) hand their fork to it and wait.
class SpawnThread {
public:
    static SpawnThread& instance()
    {
        // Never destroyed: the thread may still wait on it while the process exits.
        static SpawnThread* const thread = new SpawnThread;
        return *thread;
    }

    template <class Work> auto run(Work work) -> decltype(work())
    {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back([&task] { task(); });
        }
        m_ready.notify_one();
        return result.get();
    }

private:
    SpawnThread()
    {
        std::thread([this] { loop(); }).detach();
    }

    [[noreturn]] void loop()
    {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty(); });
                next = std::move(m_queue.front());
                m_queue.pop_front();
            }
            next();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
};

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

    ChildSetup setup;
    setup.stdinFd = in[0];
    setup.stdoutFd = out[1];
    setup.stderrFd = err[1];
    setup.workingDirectory = workingDirectory.isEmpty() ? nullptr : workingDirectory.constData();
    setup.sessionOfItsOwn = launch.sessionOfItsOwn;
    const QByteArray path = QFile::encodeName(*program);
    setup.path = path.constData();
    const SpawnArguments arguments(launch);
    setup.argv = arguments.argv();
    setup.envp = arguments.envp();
    const std::expected<int, int> pid = SpawnThread::instance().run([&setup] { return forkChild(setup); });
    if (!pid)
        return std::unexpected(spawnFailure(pid.error(), launch));

    SpawnedChild child;
    child.pid = *pid;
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
    child.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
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
