#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>

namespace velmora {

// A file could not be digested. The path and the system's reason stay in the
// value for logs (through the redaction helper); the message names neither.
struct Sha256FileError {
    enum class Kind { openFailed = 1, readFailed };

    Kind kind = Kind::openFailed;
    QString path;
    QString reason;

    bool operator==(const Sha256FileError&) const = default;
};

QString errorDomain(const Sha256FileError& error);
int errorCode(const Sha256FileError& error);
QString errorMessage(const Sha256FileError& error, AppLanguage language);

// SHA-256 digests in the forms used for revisions, identities, cache keys and
// log digests. Every function is pure and may be called from any thread.
// Text is always hashed as its UTF-8 bytes.
class Sha256 {
public:
    // The 32 raw digest bytes.
    static QByteArray digest(QByteArrayView bytes);

    // 64 lower-case hex digits.
    static QString hexDigest(QByteArrayView bytes);
    static QString hexDigest(QStringView text);

    // The digest of a file's bytes, read in chunks of kFileChunkSize so large
    // recordings never sit in memory at once.
    static constexpr qint64 kFileChunkSize = 1024 * 1024;
    static std::expected<QString, Sha256FileError> fileHexDigest(const QString& path);

    // Appends the 8-byte big-endian count of the text's UTF-8 bytes, then
    // those bytes. Framing each field keeps ("ab", "c") and ("a", "bc") apart.
    static void appendLengthPrefixedUTF8(QStringView text, QByteArray& buffer);

    // hexDigest of the framed domain followed by each framed component in
    // order; an empty string still contributes its 8 zero length bytes.
    static QString framedHexDigest(QStringView domain, const QStringList& components);

    // The short digest under which dictated text is logged and compared: the
    // first 8 digest bytes as 16 lower-case hex digits.
    static QString contentHash(QStringView text);
};

} // namespace velmora
