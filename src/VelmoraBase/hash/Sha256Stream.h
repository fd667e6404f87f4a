#pragma once

#include <QByteArrayView>
#include <QString>

namespace velmora {

// A SHA-256 digest of bytes given in pieces: the same as Sha256::hexDigest of
// their concatenation, without holding them all in memory at once.
class Sha256Stream {
public:
    Sha256Stream();

    void add(QByteArrayView bytes);
    // 64 lower-case hex digits. Ends the stream: add nothing afterwards.
    QString hexDigest();

private:
    // Nettle's context, kept opaque so that its header stays out of ours.
    alignas(8) unsigned char m_context[128];
};

} // namespace velmora
