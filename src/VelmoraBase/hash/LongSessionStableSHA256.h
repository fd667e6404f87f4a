#pragma once

#include "VelmoraBase/hash/Sha256.h"

namespace velmora {

// The system's content fingerprints under the name callers know them by:
// hexDigest for revisions, identities and cache keys; framedHexDigest for the
// prompt fingerprint. Pure, never fail, callable from any thread.
struct LongSessionStableSHA256 {
    static QString hexDigest(const QString& text) { return Sha256::hexDigest(QStringView(text)); }
    static QString hexDigest(QStringView text) { return Sha256::hexDigest(text); }

    static QString framedHexDigest(const QString& domain, const QStringList& components)
    {
        return Sha256::framedHexDigest(domain, components);
    }
};

} // namespace velmora
