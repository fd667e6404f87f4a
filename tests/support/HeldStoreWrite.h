#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "support/WaitUntil.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>

namespace velmora::test {

// Holds the first write step the store's writer thread makes until the test
// lets it go, and counts the write steps made on the thread that built it
// (the main thread) meanwhile. Each step of the writer's thread answers
// `failWith` (0: none, else an errno). The hold gives up after 20 s, so that
// a lost release fails the test instead of hanging it.
//
//     HeldStoreWrite held(environment);
//     QCoro::Task<> writing = road.persist();
//     ASSERT_TRUE(held.waitUntilHeld());
//     ... the screen shows nothing yet ...
//     held.release();
//     QCoro::waitFor(std::move(writing));
//     EXPECT_EQ(held.mainThreadSteps(), 0);
//     EXPECT_TRUE(held.releasedInTime());
class HeldStoreWrite {
public:
    explicit HeldStoreWrite(LongSessionStoreEnvironment& environment, int failWith = 0)
        : m_environment(environment)
    {
        m_environment.faultHook
            = [state = m_state, failWith, caller = QThread::currentThread()](AtomicWriteStep) {
                  QThread* const thread = QThread::currentThread();
                  if (thread == caller) {
                      ++state->callerSteps;
                      return 0;
                  }
                  if (thread->objectName() != LongSessionStoreWriter::kExecutorName)
                      return 0;
                  if (!state->held.exchange(true))
                      state->releasedInTime = state->release.try_acquire_for(std::chrono::seconds(20));
                  return failWith;
              };
    }
    // Lets a hold still waiting go; the test has awaited the write by then.
    ~HeldStoreWrite()
    {
        release();
        m_environment.faultHook = {};
    }

    HeldStoreWrite(const HeldStoreWrite&) = delete;
    HeldStoreWrite& operator=(const HeldStoreWrite&) = delete;

    // True once the writer's thread waits at its first step.
    bool waitUntilHeld() const
    {
        return waitUntil([state = m_state] { return state->held.load(); });
    }
    void release()
    {
        if (!m_released.exchange(true))
            m_state->release.release();
    }
    int mainThreadSteps() const { return m_state->callerSteps; }
    // False when the hold gave up before the test let it go.
    bool releasedInTime() const { return m_state->releasedInTime; }

private:
    struct State {
        std::atomic<int> callerSteps = 0;
        std::atomic<bool> held = false;
        std::atomic<bool> releasedInTime = true;
        std::binary_semaphore release { 0 };
    };
    LongSessionStoreEnvironment& m_environment;
    const std::shared_ptr<State> m_state = std::make_shared<State>();
    std::atomic<bool> m_released = false;
};

} // namespace velmora::test
