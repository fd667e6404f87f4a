/*
 * Hashes the identity bytes, so equal identities always give the same scope.
 */
#include "VelmoraBase/files/CloudDrive.h"

#include "VelmoraBase/hash/Sha256.h"

namespace velmora {

QString CloudDrive::accountScope(const QByteArray& identityData)
{
    return Sha256::hexDigest(identityData);
}

} // namespace velmora
