/*
 * Hashes bytes, text and files with Nettle's SHA-256. Text is turned into UTF-8 and passed to
 * digest, while fileHexDigest feeds its own context chunk by chunk. framedHexDigest first joins
 * its fields in one buffer, each behind its length, so that field borders count towards the
 * result. Failures arise just for files and carry a kind from which the code and message are
 * derived.
 */
#include "VelmoraBase/hash/Sha256.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

#include <QFile>
#include <QtEndian>

#include <nettle/sha2.h>

namespace velmora {

QString errorDomain(const Sha256FileError&)
{
    return QStringLiteral("Velmora.Sha256FileError");
}

int errorCode(const Sha256FileError& error)
{
    // The enum values are the codes, 1 for opening and 2 for reading, so reordering Kind changes
    // what callers see.
    return static_cast<int>(error.kind);
}

QString errorMessage(const Sha256FileError& error, AppLanguage language)
{
    const bool open = error.kind == Sha256FileError::Kind::openFailed;
    return open ? localizedLiteral(language, "无法打开文件以计算校验值。", "無法開啟檔案以計算校驗值。",
               "The file could not be opened to compute its checksum.")
                : localizedLiteral(language, "读取文件以计算校验值时出错。", "讀取檔案以計算校驗值時出錯。",
                    "The file could not be read to compute its checksum.");
}

namespace {

QString lowerHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

// Nettle picks the processor's SHA instructions where there are any: several
// times faster than QCryptographicHash on the megabytes hashed at start-up.
QByteArray Sha256::digest(QByteArrayView bytes)
{
    sha256_ctx context;
    sha256_init(&context);
    // An empty view may hold a null pointer, so the update is skipped; the digest of no bytes is
    // still a full 32 bytes.
    if (!bytes.isEmpty())
        sha256_update(&context, size_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
    QByteArray result(SHA256_DIGEST_SIZE, Qt::Uninitialized);
    sha256_digest(&context, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(result.data()));
    return result;
}

QString Sha256::hexDigest(QByteArrayView bytes)
{
    return lowerHex(digest(bytes));
}

QString Sha256::hexDigest(QStringView text)
{
    // The temporary UTF-8 array lives until the full expression ends, so the view stays valid
    // throughout the call.
    return hexDigest(QByteArrayView(text.toUtf8()));
}

std::expected<QString, Sha256FileError> Sha256::fileHexDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(
            Sha256FileError { Sha256FileError::Kind::openFailed, path, file.errorString() });

    sha256_ctx context;
    sha256_init(&context);
    QByteArray chunk(kFileChunkSize, Qt::Uninitialized);
    for (;;) {
        // A read may return less than asked, so only the returned count is hashed; the rest of the
        // chunk is uninitialized or left from an earlier round. Zero ends the file, and a negative
        // count drops the partial digest.
        const qint64 read = file.read(chunk.data(), kFileChunkSize);
        if (read < 0)
            return std::unexpected(
                Sha256FileError { Sha256FileError::Kind::readFailed, path, file.errorString() });
        if (read == 0)
            break;
        sha256_update(&context, size_t(read), reinterpret_cast<const uint8_t*>(chunk.constData()));
    }
    QByteArray result(SHA256_DIGEST_SIZE, Qt::Uninitialized);
    sha256_digest(&context, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(result.data()));
    return lowerHex(result);
}

void Sha256::appendLengthPrefixedUTF8(QStringView text, QByteArray& buffer)
{
    const QByteArray utf8 = text.toUtf8();
    char length[8];
    // The count is of UTF-8 bytes, not of UTF-16 units: "é" is framed with 2. The fixed byte order
    // gives the same digest on every processor.
    qToBigEndian(static_cast<quint64>(utf8.size()), length);
    buffer.append(length, sizeof length);
    buffer.append(utf8);
}

QString Sha256::framedHexDigest(QStringView domain, const QStringList& components)
{
    // Domain "ab" with the one component "c" makes 8 + 2 + 8 + 1 = 19 bytes to hash.
    QByteArray buffer;
    appendLengthPrefixedUTF8(domain, buffer);
    for (const QString& component : components)
        appendLengthPrefixedUTF8(component, buffer);
    return hexDigest(QByteArrayView(buffer));
}

QString Sha256::contentHash(QStringView text)
{
    // The cut is made on raw bytes, before the hex; cutting the hex text at 8 would keep just 4
    // bytes of the digest.
    return lowerHex(digest(text.toUtf8()).left(8));
}

} // namespace velmora
