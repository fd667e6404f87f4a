/*
 * Puts size checks in front of Nettle's Ed25519 calls, which take keys and signatures as bare
 * pointers without lengths. A view of the wrong size must be turned away before the call, or
 * Nettle would read past its end.
 */
#include "VelmoraBase/hash/Ed25519.h"

#include <nettle/eddsa.h>

namespace velmora {

// Stops the build if the header's sizes and Nettle's ever differ, as the buffers below are sized
// from the header.
static_assert(Ed25519::kSeedSize == ED25519_KEY_SIZE);
static_assert(Ed25519::kPublicKeySize == ED25519_KEY_SIZE);
static_assert(Ed25519::kSignatureSize == ED25519_SIGNATURE_SIZE);

namespace {

const uint8_t* bytesOf(QByteArrayView view)
{
    return reinterpret_cast<const uint8_t*>(view.data());
}

} // namespace

bool Ed25519::verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature)
{
    if (publicKey.size() != kPublicKeySize || signature.size() != kSignatureSize)
        return false;
    return ed25519_sha512_verify(
               bytesOf(publicKey), size_t(message.size()), bytesOf(message), bytesOf(signature))
        == 1;
}

std::optional<QByteArray> Ed25519::publicKey(QByteArrayView seed)
{
    if (seed.size() != kSeedSize)
        return std::nullopt;
    QByteArray key(kPublicKeySize, Qt::Uninitialized);
    ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(key.data()), bytesOf(seed));
    return key;
}

std::optional<QByteArray> Ed25519::sign(QByteArrayView seed, QByteArrayView message)
{
    // Nettle's signing call wants the public key as well. Deriving it from the seed rules out a
    // mismatched pair, and it also brings the seed's size check.
    const std::optional<QByteArray> key = publicKey(seed);
    if (!key)
        return std::nullopt;
    QByteArray signature(kSignatureSize, Qt::Uninitialized);
    ed25519_sha512_sign(bytesOf(*key), bytesOf(seed), size_t(message.size()), bytesOf(message),
        reinterpret_cast<uint8_t*>(signature.data()));
    return signature;
}

} // namespace velmora
