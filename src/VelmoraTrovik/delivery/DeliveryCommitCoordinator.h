#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

#include <mutex>
#include <optional>

namespace velmora {

// Who commits a delivery: the main panel or the hotkey flow.
enum class DeliveryCommitOwner { mainPanel, hotKey };
QString toString(DeliveryCommitOwner owner);
std::optional<DeliveryCommitOwner> deliveryCommitOwnerFromString(const QString& raw);

// The identity of one delivery session, issued when capture becomes ready.
struct DeliverySessionToken {
    QUuid id;
    bool operator==(const DeliverySessionToken&) const = default;
};

inline size_t qHash(const DeliverySessionToken& token, size_t seed = 0)
{
    return qHash(token.id, seed);
}

// Lets exactly one owner commit each delivery session, keeps the clipboard
// change count noted when capture stopped, admits one structuring pass per
// distinct input, and tells quit whether an automatic delivery is pending.
// Any thread may call it: one lock guards everything and is never held
// across a call out. Stale tokens and the wrong owner are refused silently.
class DeliveryCommitCoordinator {
public:
    DeliveryCommitCoordinator() = default;
    DeliveryCommitCoordinator(const DeliveryCommitCoordinator&) = delete;
    DeliveryCommitCoordinator& operator=(const DeliveryCommitCoordinator&) = delete;

    // Starts a new session; every earlier token becomes stale.
    DeliverySessionToken markCaptureReady();
    // Keeps the first change count noted for the current token.
    void captureStopClipboard(const DeliverySessionToken& token, qint64 changeCount);
    bool claim(const DeliverySessionToken& token, DeliveryCommitOwner owner);
    bool canDeliver(const DeliverySessionToken& token, DeliveryCommitOwner owner) const;
    std::optional<qint64> clipboardBaseline(const DeliverySessionToken& token, DeliveryCommitOwner owner) const;
    bool beginStructure(const DeliverySessionToken& token, DeliveryCommitOwner owner, const QString& inputHash);
    void finishAutomaticDelivery(const DeliverySessionToken& token, DeliveryCommitOwner owner);
    bool hasPendingAutomaticDelivery(const DeliverySessionToken& token) const;
    // Whether `token` is the current session's: once it is not, no owner
    // can deliver that session any more.
    bool isCurrent(const DeliverySessionToken& token) const;
    void reset();

private:
    bool isCurrentLocked(const DeliverySessionToken& token) const;
    bool holdsCommitLocked(const DeliverySessionToken& token, DeliveryCommitOwner owner) const;
    void resetLocked();

    mutable std::mutex m_lock;
    std::optional<DeliverySessionToken> m_activeToken;
    bool m_isCaptureReady = false;
    std::optional<DeliveryCommitOwner> m_claimedOwner;
    bool m_automaticDeliveryFinished = false;
    std::optional<qint64> m_stopClipboardChangeCount;
    QSet<QString> m_structuredInputHashes;
};

} // namespace velmora
