/*
 * Carries signals out of their handler into the event loop through a pipe. install() opens the
 * pipe, publishes its write end in g_writeFd and then sets the handlers; forwardSignal() writes
 * one byte per signal, and readPending() drains the pipe and emits. g_writeFd is shared by the
 * whole process, which is why one bridge excludes another.
 */
#include "VelmoraTrovik/app/QuitSignalBridge.h"

#include "VelmoraBase/log/Trovlog.h"

#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

// The write end used by the handler; -1 while no bridge is installed.
std::atomic<int> g_writeFd { -1 };

extern "C" void forwardSignal(int signalNumber)
{
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int savedErrno = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        // The number travels as a single byte: SIGTERM arrives as 15.
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a pending request; dropping this one is fine.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

struct QuitSignalBridge::Saved {
    int signalNumber;
    struct sigaction previous;
};

QuitSignalBridge::QuitSignalBridge(QObject* parent) : QObject(parent) { }

QuitSignalBridge::~QuitSignalBridge()
{
    uninstall();
}

std::vector<int> QuitSignalBridge::defaultSignals()
{
    return { SIGTERM, SIGINT };
}

bool QuitSignalBridge::install(const std::vector<int>& signals)
{
    if (m_installed || g_writeFd.load() >= 0)
        return false;
    int fds[2];
    // Non-blocking ends keep the handler from hanging on a full pipe and let readPending() stop at
    // an empty one. O_CLOEXEC keeps both ends out of programs started later.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        TROVLOG_ERROR(Trovlog::general, "QuitSignalBridge: cannot create pipe errno=%d", errno);
        return false;
    }
    m_readFd = fds[0];
    g_writeFd.store(fds[1]);
    // Set before the handlers, because uninstall() returns at once without it and could not clean
    // up after a failure below.
    m_installed = true;
    m_saved = new std::vector<Saved>;

    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readPending(); });

    for (int signalNumber : signals) {
        struct sigaction action { };
        action.sa_handler = forwardSignal;
        sigemptyset(&action.sa_mask);
        // System calls that can be restarted resume after the handler instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        Saved saved { signalNumber, {} };
        if (::sigaction(signalNumber, &action, &saved.previous) != 0) {
            TROVLOG_ERROR(
                Trovlog::general, "QuitSignalBridge: cannot handle signal %d errno=%d", signalNumber, errno);
            // Restores just the handlers replaced so far: if SIGINT fails after SIGTERM, SIGTERM
            // gets its previous one back.
            uninstall();
            return false;
        }
        m_saved->push_back(saved);
    }
    return true;
}

void QuitSignalBridge::readPending()
{
    // Everything is read before the first emit, so no member is needed once receivers run. With 70
    // bytes pending, the reads return 64, then 6, then fail and end the loop.
    std::vector<int> received;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        received.insert(received.end(), buffer, buffer + n);
    }
    // A receiver may destroy the bridge.
    QPointer<QuitSignalBridge> self(this);
    for (int signalNumber : received) {
        if (!self)
            return;
        Q_EMIT quitRequested(signalNumber);
    }
}

void QuitSignalBridge::uninstall()
{
    if (!m_installed)
        return;
    m_installed = false;
    // The previous handlers return first, so new signals stop coming here before the pipe closes.
    for (const Saved& saved : *m_saved)
        ::sigaction(saved.signalNumber, &saved.previous, nullptr);
    delete m_saved;
    m_saved = nullptr;
    // The descriptor is withdrawn before it is closed, so a handler that loads it afterwards finds
    // -1 and writes nothing.
    const int writeFd = g_writeFd.exchange(-1);
    if (writeFd >= 0)
        ::close(writeFd);
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_readFd);
    m_readFd = -1;
}

} // namespace velmora
