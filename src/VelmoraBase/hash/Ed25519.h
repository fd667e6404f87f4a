#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace velmora {

// Ed25519 signatures (RFC 8032, SHA-512). Keys and signatures are raw bytes:
// a 32-byte seed (the private key), a 32-byte public key and a 64-byte
// signature. Pure functions, callable from any thread.
class Ed25519 {
public:
    static constexpr qsizetype kSeedSize = 32;
    static constexpr qsizetype kPublicKeySize = 32;
    static constexpr qsizetype kSignatureSize = 64;

    // False for a wrong-sized key or signature, as for any signature that
    // does not verify.
    static bool verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

    // The public key of a seed; nothing when the seed is not 32 bytes.
    static std::optional<QByteArray> publicKey(QByteArrayView seed);
    // The signature of the message under the seed; nothing when the seed is
    // not 32 bytes.
    static std::optional<QByteArray> sign(QByteArrayView seed, QByteArrayView message);
};

} // namespace velmora
