#pragma once

#include <cerrno>
#include <chrono>
#include <utility>

namespace velmora {

// A read lease on one open file (fcntl F_SETLEASE F_RDLCK), given up when
// this goes. The kernel grants it only while nobody has the file open for
// writing, and a program that opens the file for writing while it is held
// waits until it is given up (or the kernel's lease-break time passes): so
// with the lease held, and unbroken, nobody is writing into the file. The
// descriptor is the caller's; it must outlive the lease.
//
// A broken lease is signalled to its holder. The signal is set to SIGURG,
// which is ignored unless someone handles it, instead of the default SIGIO,
// which would end the process.
class ReadLease {
public:
    ReadLease() = default;
    ReadLease(ReadLease&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_refusal(std::exchange(other.m_refusal, 0))
    {
    }
    ReadLease& operator=(ReadLease&& other) noexcept
    {
        if (this != &other) {
            release();
            m_fd = std::exchange(other.m_fd, -1);
            m_refusal = std::exchange(other.m_refusal, 0);
        }
        return *this;
    }
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    ~ReadLease() { release(); }

    // One try.
    static ReadLease take(int fd);
    // Tries again as each writer closes the file, up to `patience`: woken by
    // the kernel's note of each close (inotify on the open file), never by
    // polling in a tight loop.
    static ReadLease takeWaiting(int fd, std::chrono::milliseconds patience);

    bool held() const { return m_fd >= 0; }
    // The errno of the refusal, 0 while held. Only EAGAIN, on a file system
    // that grants leases, says the file is open for writing; anything else
    // (EACCES: a file of another owner, EINVAL: none on this file system or
    // the break signal could not be set) means no lease for this file, and
    // its reader and writer do without one.
    int refusal() const { return m_refusal; }
    bool refusedForAWriter() const { return m_refusal == EAGAIN; }
    // Held, and nobody has opened the file for writing since it was taken.
    bool unbroken() const;
    void release();

private:
    int m_fd = -1;
    int m_refusal = 0;
};

} // namespace velmora
