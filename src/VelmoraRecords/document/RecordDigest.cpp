/*
 * Derives hex revisions and stable UUIDs from SHA-256.
 */
#include "VelmoraRecords/document/RecordDigest.h"

#include "VelmoraBase/hash/Sha256.h"

namespace velmora {

QString RecordDigest::revision(QByteArrayView bytes)
{
    return Sha256::hexDigest(bytes);
}

QUuid RecordDigest::stableID(const QString& text)
{
    QByteArray bytes = Sha256::digest(text.toUtf8()).left(16);
    // Only the upper bits are replaced: 0xAB becomes 0x5B here, and 0xFF becomes 0xBF in byte 8.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x50);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes);
}

} // namespace velmora
