#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace velmora::test {

// Holds every thread of the global worker pool until released (at the
// latest when it ends), so that work handed to the pool meanwhile waits:
// a step that must not run on the caller's thread shows by not finishing.
class WorkerPoolBlockade {
public:
    WorkerPoolBlockade()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            pool->start([this] {
                m_held.release();
                m_released.acquire();
            });
        m_held.acquire(m_threads);
    }
    ~WorkerPoolBlockade() { release(); }

    WorkerPoolBlockade(const WorkerPoolBlockade&) = delete;
    WorkerPoolBlockade& operator=(const WorkerPoolBlockade&) = delete;

    void release()
    {
        if (m_releasedAll)
            return;
        m_releasedAll = true;
        m_released.release(m_threads);
    }

private:
    int m_threads = 0;
    bool m_releasedAll = false;
    QSemaphore m_held;
    QSemaphore m_released;
};

} // namespace velmora::test
