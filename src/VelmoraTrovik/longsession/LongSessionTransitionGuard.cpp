// The transition guard's claim rules.

#include "VelmoraTrovik/longsession/LongSessionTransitionGuard.h"

#include <QPointer>

namespace velmora {

LongSessionTransitionGuard::LongSessionTransitionGuard(LongSessionTransitionGuardContext context)
    : m_context(std::move(context))
{
    // Checked once here, so the calls below need no test of their own; calling an empty
    // std::function would throw.
    if (!m_context.hasPendingLiveSegmentPersists || !m_context.flushLiveSegmentPersists
        || !m_context.hasPendingContinuationSave || !m_context.hasUnwrittenRecordsWithoutCapture)
        qFatal("LongSessionTransitionGuard: the context lacks a query");
}

LongSessionTransitionGuard::~LongSessionTransitionGuard() = default;

QCoro::Task<std::optional<QUuid>> LongSessionTransitionGuard::begin(bool allowPendingContinuationDeletion)
{
    if (!allowPendingContinuationDeletion && m_context.hasPendingLiveSegmentPersists()) {
        // The guard may be destroyed while the flush is awaited; the QPointer then reads null and
        // no member is touched.
        QPointer<LongSessionTransitionGuard> self(this);
        co_await m_context.flushLiveSegmentPersists();
        if (!self)
            co_return std::nullopt;
    }
    // Asked after the flush, since another caller may claim during the wait. No await lies between
    // here and claim(), so on one thread the answers still hold when the claim is made.
    if (m_transition.isHeld())
        co_return std::nullopt;
    if (!allowPendingContinuationDeletion) {
        if (m_context.hasPendingContinuationSave())
            co_return std::nullopt;
        // Unwritten segments without a capture to write them later would be lost.
        if (m_context.hasUnwrittenRecordsWithoutCapture())
            co_return std::nullopt;
    }
    co_return m_transition.claim();
}

void LongSessionTransitionGuard::end(const QUuid& id)
{
    m_transition.end(id);
}

QCoro::Task<> LongSessionTransitionGuard::underHeldOrOwnClaim(
    std::function<QCoro::Task<>(QUuid transition)> work)
{
    const bool reserved = !m_transition.isHeld();
    QPointer<LongSessionTransitionGuard> self(this);
    // With a claim in place, work runs under it; without one, begin(false) may refuse, and then
    // work is not run.
    const std::optional<QUuid> transition = reserved ? co_await begin(false) : m_transition.current();
    if (!self || !transition)
        co_return;
    // A claim reserved here ends on every way out; one that was in place
    // stays with its owner.
    struct Release {
        // The destructor runs also when work throws. The guard may be gone by then, hence the
        // QPointer.
        QPointer<LongSessionTransitionGuard> self;
        std::optional<QUuid> id;
        ~Release()
        {
            if (self && id)
                self->end(*id);
        }
    } release { self, reserved ? transition : std::nullopt };
    co_await work(*transition);
}

} // namespace velmora
