#include "VelmoraTrovik/recordsync/RecordsBridgePassLoop.h"

#include <algorithm>

namespace velmora {

namespace {

QCoro::Task<> forward(QCoro::Task<Result<void>> run, OneShot<Result<void>> waiter)
{
    waiter.fulfil(co_await std::move(run));
}

} // namespace

RecordsBridgePassLoop::RecordsBridgePassLoop(Clock& clock, Pass pass)
    : m_pass(std::move(pass))
    , m_flight([this, alive = std::weak_ptr<bool>(m_alive)]() -> QCoro::Task<Result<void>> {
        // A run booked before this object went away has nothing to run on.
        if (alive.expired())
            return []() -> QCoro::Task<Result<void>> { co_return Result<void> {}; }();
        return runPasses();
    })
    , m_debouncer(clock, kDebounce, [this] {
        if (!m_stopped)
            (void)synchronize();
    })
{
}

RecordsBridgePassLoop::~RecordsBridgePassLoop()
{
    m_alive.reset();
    m_debouncer.cancel();
    for (const OneShot<Result<void>>& waiter : m_waiters)
        waiter.fulfil({});
}

void RecordsBridgePassLoop::start()
{
    m_stopped = false;
}

void RecordsBridgePassLoop::stop()
{
    m_stopped = true;
    m_debouncer.cancel();
    std::vector<OneShot<Result<void>>> waiters;
    waiters.swap(m_waiters);
    for (const OneShot<Result<void>>& waiter : waiters)
        waiter.fulfil({});
}

void RecordsBridgePassLoop::schedule()
{
    if (m_stopped)
        return;
    if (isRunning()) {
        // One more run after this one; the debounce is for quiet bridges.
        (void)synchronize();
        return;
    }
    m_debouncer.trigger();
}

QCoro::Task<Result<void>> RecordsBridgePassLoop::synchronize()
{
    if (m_stopped)
        co_return Result<void> {};
    std::erase_if(m_waiters, [](const OneShot<Result<void>>& waiter) { return waiter.isFulfilled(); });
    OneShot<Result<void>> waiter;
    m_waiters.push_back(waiter);
    (void)forward(m_flight.run(), waiter);
    co_return co_await waiter.wait();
}

QCoro::Task<Result<void>> RecordsBridgePassLoop::runPasses()
{
    const std::weak_ptr<bool> alive = m_alive;
    Result<void> outcome;
    if (m_stopped)
        co_return outcome;
    for (;;) {
        m_requested = false;
        outcome = co_await m_pass();
        if (alive.expired())
            co_return outcome;
        if (!m_requested || m_stopped)
            break;
    }
    co_return outcome;
}

} // namespace velmora
