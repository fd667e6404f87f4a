#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora {

// The gate that lets one holder at a time load the Qwen speech model: a warm
// prepared session or a cold one-shot recognition. Cold recognitions queue
// first come, first served, ahead of new prepared sessions. Every member is
// safe from any thread; acquireForCold() polls every 20 ms on its own thread's
// event loop and never holds the lock while it sleeps.
class QwenShortDictationPreparedAdmission {
public:
    explicit QwenShortDictationPreparedAdmission(Clock& clock);

    // A token for a prepared session, or nothing while the gate is held or
    // any cold waiter is registered.
    std::optional<QUuid> tryAcquirePrepared();
    // Waits for the gate on behalf of one cold recognition. Nothing when the
    // deadline (seconds on the clock's monotonic line) passed or `cancel` fired.
    QCoro::Task<std::optional<QUuid>> acquireForCold(
        std::optional<double> deadlineUptime, CancellationToken cancel = {});
    // Frees the gate if `token` is the current owner.
    void release(const QUuid& token);

    std::optional<QUuid> owner() const;
    // The gate is held by a token of tryAcquirePrepared().
    bool isHeldByPrepared() const;
    std::vector<QUuid> coldWaiters() const;

    // Runs right after a cold waiter was granted the gate, before it checks
    // its cancellation once more; lets tests cancel in that instant.
    void setAfterColdGrantHookForTesting(std::function<void()> hook) { m_afterColdGrant = std::move(hook); }

private:
    void registerColdWaiter(const QUuid& id);
    std::optional<QUuid> acquireRegisteredColdWaiter(const QUuid& id);
    void unregisterColdWaiter(const QUuid& id);

    Clock& m_clock;
    mutable std::mutex m_lock;
    std::optional<QUuid> m_owner;
    bool m_ownerIsPrepared = false;
    std::vector<QUuid> m_coldWaiters;
    std::function<void()> m_afterColdGrant;
};

} // namespace velmora
