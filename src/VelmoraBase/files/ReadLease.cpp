#include "VelmoraBase/files/ReadLease.h"

#include "VelmoraBase/files/UniqueFd.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace velmora {

ReadLease ReadLease::take(int fd)
{
    ReadLease lease;
    // Without the signal set, a break would come as SIGIO and end the
    // process: no lease then.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0) {
        lease.m_refusal = errno;
        return lease;
    }
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        lease.m_fd = fd;
    else
        lease.m_refusal = errno;
    return lease;
}

ReadLease ReadLease::takeWaiting(int fd, std::chrono::milliseconds patience)
{
    ReadLease lease = take(fd);
    if (lease.held() || lease.refusal() != EAGAIN || patience <= std::chrono::milliseconds::zero())
        return lease;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Watched before the next try, so that a close between the two is seen.
    UniqueFd closes(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const bool watched = closes && ::inotify_add_watch(closes.get(), self.constData(), IN_CLOSE_WRITE) >= 0;
    for (;;) {
        lease = take(fd);
        if (lease.held() || lease.refusal() != EAGAIN)
            return lease;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return lease;
        // Without the watch, a short sleep between tries; with it, a close
        // wakes the wait at once (and the cap covers a writer that closes a
        // descriptor of its own while another of its descriptors stays open).
        const int wait = int(std::min<std::chrono::milliseconds::rep>(left.count(), watched ? 250 : 20));
        if (!watched) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            continue;
        }
        pollfd waiting { closes.get(), POLLIN, 0 };
        if (::poll(&waiting, 1, wait) > 0) {
            char events[4096];
            while (::read(closes.get(), events, sizeof events) > 0) { }
        }
    }
}

bool ReadLease::unbroken() const
{
    return held() && ::fcntl(m_fd, F_GETLEASE) == F_RDLCK;
}

void ReadLease::release()
{
    if (m_fd >= 0)
        (void)::fcntl(m_fd, F_SETLEASE, F_UNLCK);
    m_fd = -1;
}

} // namespace velmora
