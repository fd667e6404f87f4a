#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUuid>

namespace velmora {

// The two digests of the records library. Pure; any thread.
struct RecordDigest {
    // The SHA-256 of the bytes as 64 lowercase hex digits: the revision of a
    // record or configuration file, which every save must present.
    static QString revision(QByteArrayView bytes);
    // A UUID derived from a text (the first 16 bytes of the SHA-256 of its
    // UTF-8, with the version and variant bits of a name-based UUID): the
    // identity a file without an identity comment keeps across listings,
    // loads and devices.
    static QUuid stableID(const QString& text);
};

} // namespace velmora
