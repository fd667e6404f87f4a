/*
 * Keeps at most one session token at a time and hands out a copy of it on success. The mutex
 * covers both the check and the change, so two concurrent callers cannot both be admitted. A
 * session ends by returning its token, or by a forced release that names only the owner kind.
 */
#include "VelmoraTrovik/resources/ProductSessionLease.h"

namespace velmora {

QString toString(ProductSessionOwner owner)
{
    return owner == ProductSessionOwner::longSession ? QStringLiteral("long") : QStringLiteral("short");
}

std::optional<ProductSessionOwner> productSessionOwnerFromString(const QString& raw)
{
    if (raw == QLatin1String("short"))
        return ProductSessionOwner::shortSession;
    if (raw == QLatin1String("long"))
        return ProductSessionOwner::longSession;
    return std::nullopt;
}

std::expected<ProductSessionLeaseToken, SessionAdmissionError> ProductSessionLease::tryAcquire(
    ProductSessionOwner owner)
{
    std::lock_guard lock(m_mutex);
    if (m_holder) {
        return std::unexpected(m_holder->owner == ProductSessionOwner::longSession ? SessionAdmissionError::busyLong
                                                                                 : SessionAdmissionError::busyShort);
    }
    // The new id tells this grant from earlier ones of the same kind. After a forced release and a
    // new grant, the old token no longer matches, so its late release returns false and leaves the
    // new holder in place.
    m_holder = ProductSessionLeaseToken { QUuid::createUuid(), owner };
    return *m_holder;
}

bool ProductSessionLease::release(const ProductSessionLeaseToken& token)
{
    std::lock_guard lock(m_mutex);
    if (!m_holder || *m_holder != token)
        return false;
    m_holder.reset();
    return true;
}

void ProductSessionLease::forceRelease(ProductSessionOwner owner)
{
    std::lock_guard lock(m_mutex);
    if (m_holder && m_holder->owner == owner)
        m_holder.reset();
}

// The answer is a copy and may be outdated once the lock is gone; only tryAcquire can decide
// admission.
std::optional<ProductSessionOwner> ProductSessionLease::snapshot() const
{
    std::lock_guard lock(m_mutex);
    if (!m_holder)
        return std::nullopt;
    return m_holder->owner;
}

std::optional<ProductSessionLeaseToken> ProductSessionLease::holder() const
{
    std::lock_guard lock(m_mutex);
    return m_holder;
}

} // namespace velmora
