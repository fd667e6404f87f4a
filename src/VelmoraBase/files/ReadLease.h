#pragma once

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
    // The errno of the refusal (EAGAIN: the file is open for writing, on a
    // file system that grants leases), 0 while held.
    int refusal() const { return m_refusal; }
    // Held, and nobody has opened the file for writing since it was taken.
    bool unbroken() const;
    void release();

private:
    int m_fd = -1;
    int m_refusal = 0;
};

} // namespace velmora
