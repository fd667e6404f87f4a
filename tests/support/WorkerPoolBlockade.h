#pragma once

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <memory>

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
        // The holding tasks share the semaphores: a task woken by the
        // release may still be inside them when this object has gone.
        for (int i = 0; i < m_threads; ++i)
            pool->start([state = m_state] {
                state->held.release();
                state->released.acquire();
            });
        // Work already on the pool may wait for this thread's event loop
        // before it gives its worker up: keep the loop turning meanwhile.
        while (!m_state->held.tryAcquire(m_threads, 5))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ~WorkerPoolBlockade() { release(); }

    WorkerPoolBlockade(const WorkerPoolBlockade&) = delete;
    WorkerPoolBlockade& operator=(const WorkerPoolBlockade&) = delete;

    void release()
    {
        if (m_releasedAll)
            return;
        m_releasedAll = true;
        m_state->released.release(m_threads);
    }

private:
    struct State {
        QSemaphore held;
        QSemaphore released;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    int m_threads = 0;
    bool m_releasedAll = false;
};

} // namespace velmora::test
