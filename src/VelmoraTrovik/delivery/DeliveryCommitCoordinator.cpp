#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"

namespace velmora {

QString toString(DeliveryCommitOwner owner)
{
    return owner == DeliveryCommitOwner::mainPanel ? QStringLiteral("mainPanel") : QStringLiteral("hotKey");
}

std::optional<DeliveryCommitOwner> deliveryCommitOwnerFromString(const QString& raw)
{
    if (raw == QStringLiteral("mainPanel"))
        return DeliveryCommitOwner::mainPanel;
    if (raw == QStringLiteral("hotKey"))
        return DeliveryCommitOwner::hotKey;
    return std::nullopt;
}

bool DeliveryCommitCoordinator::isCurrentLocked(const DeliverySessionToken& token) const
{
    return m_isCaptureReady && m_activeToken == token;
}

bool DeliveryCommitCoordinator::holdsCommitLocked(const DeliverySessionToken& token, DeliveryCommitOwner owner) const
{
    return isCurrentLocked(token) && m_claimedOwner == owner;
}

void DeliveryCommitCoordinator::resetLocked()
{
    m_activeToken.reset();
    m_isCaptureReady = false;
    m_claimedOwner.reset();
    m_automaticDeliveryFinished = false;
    m_stopClipboardChangeCount.reset();
    m_structuredInputHashes.clear();
}

DeliverySessionToken DeliveryCommitCoordinator::markCaptureReady()
{
    std::lock_guard lock(m_lock);
    resetLocked();
    DeliverySessionToken token{QUuid::createUuid()};
    m_activeToken = token;
    m_isCaptureReady = true;
    return token;
}

void DeliveryCommitCoordinator::captureStopClipboard(const DeliverySessionToken& token, qint64 changeCount)
{
    std::lock_guard lock(m_lock);
    if (isCurrentLocked(token) && !m_stopClipboardChangeCount)
        m_stopClipboardChangeCount = changeCount;
}

bool DeliveryCommitCoordinator::claim(const DeliverySessionToken& token, DeliveryCommitOwner owner)
{
    std::lock_guard lock(m_lock);
    if (!isCurrentLocked(token))
        return false;
    if (!m_claimedOwner) {
        m_claimedOwner = owner;
        return true;
    }
    return *m_claimedOwner == owner;
}

bool DeliveryCommitCoordinator::canDeliver(const DeliverySessionToken& token, DeliveryCommitOwner owner) const
{
    std::lock_guard lock(m_lock);
    return holdsCommitLocked(token, owner);
}

std::optional<qint64> DeliveryCommitCoordinator::clipboardBaseline(
    const DeliverySessionToken& token, DeliveryCommitOwner owner) const
{
    std::lock_guard lock(m_lock);
    return holdsCommitLocked(token, owner) ? m_stopClipboardChangeCount : std::nullopt;
}

bool DeliveryCommitCoordinator::beginStructure(
    const DeliverySessionToken& token, DeliveryCommitOwner owner, const QString& inputHash)
{
    std::lock_guard lock(m_lock);
    if (!holdsCommitLocked(token, owner) || m_structuredInputHashes.contains(inputHash))
        return false;
    m_structuredInputHashes.insert(inputHash);
    return true;
}

void DeliveryCommitCoordinator::finishAutomaticDelivery(const DeliverySessionToken& token, DeliveryCommitOwner owner)
{
    std::lock_guard lock(m_lock);
    if (holdsCommitLocked(token, owner))
        m_automaticDeliveryFinished = true;
}

bool DeliveryCommitCoordinator::hasPendingAutomaticDelivery(const DeliverySessionToken& token) const
{
    std::lock_guard lock(m_lock);
    return isCurrentLocked(token) && !m_automaticDeliveryFinished;
}

bool DeliveryCommitCoordinator::isCurrent(const DeliverySessionToken& token) const
{
    std::lock_guard lock(m_lock);
    return isCurrentLocked(token);
}

void DeliveryCommitCoordinator::reset()
{
    std::lock_guard lock(m_lock);
    resetLocked();
}

} // namespace velmora
