/*
 * Feeds bytes piecewise into a Nettle SHA-256 state that lives in the object's own buffer: the
 * constructor prepares it, add extends it and hexDigest finishes it.
 */
#include "VelmoraBase/hash/Sha256Stream.h"

#include <QByteArray>

#include <nettle/sha2.h>

namespace velmora {

namespace {

sha256_ctx* context(unsigned char* storage)
{
    return reinterpret_cast<sha256_ctx*>(storage);
}

} // namespace

Sha256Stream::Sha256Stream()
{
    // A Nettle context too large or too strictly aligned for the opaque buffer stops the build
    // here instead of overrunning it.
    static_assert(sizeof(sha256_ctx) <= sizeof m_context && alignof(sha256_ctx) <= 8);
    sha256_init(context(m_context));
}

void Sha256Stream::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        sha256_update(
            context(m_context), size_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
}

QString Sha256Stream::hexDigest()
{
    QByteArray digest(SHA256_DIGEST_SIZE, Qt::Uninitialized);
    sha256_digest(context(m_context), SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
    return QString::fromLatin1(digest.toHex());
}

} // namespace velmora
