/*
 * Keeps one owner token and a queue of cold waiters behind a mutex. A prepared caller gets a
 * single attempt, while a cold caller joins the queue and loops through checking its limits,
 * trying to take the gate and sleeping. Each grant makes a fresh token, and the gate stays shut
 * until that token comes back through release().
 */
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedAdmission.h"

#include "VelmoraBase/concurrency/SleepFor.h"

#include <algorithm>

namespace velmora {

using namespace std::chrono_literals;

QwenShortDictationPreparedAdmission::QwenShortDictationPreparedAdmission(Clock& clock) : m_clock(clock) { }

std::optional<QUuid> QwenShortDictationPreparedAdmission::tryAcquirePrepared()
{
    std::lock_guard lock(m_lock);
    if (m_owner || !m_coldWaiters.empty())
        return std::nullopt;
    m_owner = QUuid::createUuid();
    m_ownerIsPrepared = true;
    return m_owner;
}

QCoro::Task<std::optional<QUuid>> QwenShortDictationPreparedAdmission::acquireForCold(
    std::optional<double> deadlineUptime, CancellationToken cancel)
{
    const QUuid id = QUuid::createUuid();
    // Joining the queue before the first attempt turns new prepared sessions away at once. Every
    // way out must remove this id, since one left at the front would block all later callers.
    registerColdWaiter(id);
    for (;;) {
        // Checked before the attempt, so an expired deadline yields nothing even when the gate is
        // free.
        if (cancel.isCancelled() || (deadlineUptime && *deadlineUptime <= m_clock.monotonicSeconds())) {
            unregisterColdWaiter(id);
            co_return std::nullopt;
        }
        if (const auto token = acquireRegisteredColdWaiter(id)) {
            if (m_afterColdGrant)
                m_afterColdGrant();
            // The grant has already taken the id off the queue, so only the token is left to give
            // back.
            if (cancel.isCancelled()) {
                release(*token);
                co_return std::nullopt;
            }
            co_return token;
        }
        // A release does not notify: waiters notice on their next poll.
        const auto slept = co_await sleepFor(m_clock, 20ms, cancel);
        if (!slept) {
            unregisterColdWaiter(id);
            co_return std::nullopt;
        }
    }
}

void QwenShortDictationPreparedAdmission::release(const QUuid& token)
{
    std::lock_guard lock(m_lock);
    // A stale token does nothing: if A is released, B granted and A released again, B keeps the
    // gate.
    if (m_owner == token)
        m_owner.reset();
}

std::optional<QUuid> QwenShortDictationPreparedAdmission::owner() const
{
    std::lock_guard lock(m_lock);
    return m_owner;
}

bool QwenShortDictationPreparedAdmission::isHeldByPrepared() const
{
    std::lock_guard lock(m_lock);
    // release() leaves the flag as it was, so it means something only while there is an owner.
    return m_owner && m_ownerIsPrepared;
}

std::vector<QUuid> QwenShortDictationPreparedAdmission::coldWaiters() const
{
    std::lock_guard lock(m_lock);
    return m_coldWaiters;
}

void QwenShortDictationPreparedAdmission::registerColdWaiter(const QUuid& id)
{
    std::lock_guard lock(m_lock);
    m_coldWaiters.push_back(id);
}

std::optional<QUuid> QwenShortDictationPreparedAdmission::acquireRegisteredColdWaiter(const QUuid& id)
{
    std::lock_guard lock(m_lock);
    // Only the oldest waiter may take the gate.
    if (m_owner || m_coldWaiters.empty() || m_coldWaiters.front() != id)
        return std::nullopt;
    m_owner = QUuid::createUuid();
    m_ownerIsPrepared = false;
    m_coldWaiters.erase(m_coldWaiters.begin());
    return m_owner;
}

void QwenShortDictationPreparedAdmission::unregisterColdWaiter(const QUuid& id)
{
    std::lock_guard lock(m_lock);
    std::erase(m_coldWaiters, id);
}

} // namespace velmora
