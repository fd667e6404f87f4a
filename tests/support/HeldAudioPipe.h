#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {

// The audio comes through a named pipe whose writer opens only once the
// thread that asked has gone back to its event loop (or after a bound, so
// that a request which reads on that thread ends, and fails the test).
class HeldAudioPipe {
public:
    HeldAudioPipe(QString path, QByteArray bytes) : m_path(std::move(path)), m_bytes(std::move(bytes)) { }
    ~HeldAudioPipe()
    {
        release();
        if (m_writer.joinable())
            m_writer.join();
    }

    HeldAudioPipe(const HeldAudioPipe&) = delete;
    HeldAudioPipe& operator=(const HeldAudioPipe&) = delete;

    bool create() { return ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0; }

    void start()
    {
        m_writer = std::thread([this] {
            // A reader that takes only the header closes its end early; the
            // rest of the write then fails instead of ending the process.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            std::unique_lock lock(m_lock);
            m_released.wait_for(lock, std::chrono::seconds(5), [this] { return m_isReleased; });
            m_releasedBeforeOpen = m_isReleased;
            lock.unlock();
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY);
            if (fd < 0)
                return;
            qsizetype written = 0;
            while (written < m_bytes.size()) {
                const ssize_t n = ::write(fd, m_bytes.constData() + written, size_t(m_bytes.size() - written));
                if (n <= 0)
                    break;
                written += n;
            }
            ::close(fd);
        });
    }

    void release()
    {
        std::lock_guard lock(m_lock);
        m_isReleased = true;
        m_released.notify_all();
    }

    // Read after the request ended: whether the asking thread turned before the audio could be read.
    bool releasedBeforeOpen()
    {
        if (m_writer.joinable())
            m_writer.join();
        return m_releasedBeforeOpen;
    }

private:
    QString m_path;
    QByteArray m_bytes;
    std::thread m_writer;
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_isReleased = false;
    bool m_releasedBeforeOpen = false;
};

} // namespace velmora::test
