#pragma once

#include <QString>
#include <QUuid>

#include <expected>
#include <mutex>
#include <optional>

namespace velmora {

// The two kinds of product session that need the microphone.
enum class ProductSessionOwner { shortSession, longSession };

// "short" and "long".
QString toString(ProductSessionOwner owner);
std::optional<ProductSessionOwner> productSessionOwnerFromString(const QString& raw);

// One grant of the lease.
struct ProductSessionLeaseToken {
    QUuid id;
    ProductSessionOwner owner = ProductSessionOwner::shortSession;

    bool operator==(const ProductSessionLeaseToken&) const = default;
};

inline size_t qHash(const ProductSessionLeaseToken& token, size_t seed = 0)
{
    return qHash(token.id, seed) ^ static_cast<size_t>(token.owner);
}

enum class SessionAdmissionError { busyShort, busyLong, staleLease };

// Admits one product session at a time, short or long. It only grants and
// frees tokens; callers decide what a refusal means. Every operation is
// serialised by one mutex and never calls out, so it is safe from any thread.
class ProductSessionLease {
public:
    ProductSessionLease() = default;
    ProductSessionLease(const ProductSessionLease&) = delete;
    ProductSessionLease& operator=(const ProductSessionLease&) = delete;

    // A fresh token when the lease is free; otherwise busyLong for a long
    // holder and busyShort for a short one, whoever asks.
    std::expected<ProductSessionLeaseToken, SessionAdmissionError> tryAcquire(ProductSessionOwner owner);
    // Frees the lease only for the holder's own token.
    bool release(const ProductSessionLeaseToken& token);
    // Frees the lease when its holder is of that kind.
    void forceRelease(ProductSessionOwner owner);
    std::optional<ProductSessionOwner> snapshot() const;
    std::optional<ProductSessionLeaseToken> holder() const;

private:
    mutable std::mutex m_mutex;
    std::optional<ProductSessionLeaseToken> m_holder;
};

} // namespace velmora
