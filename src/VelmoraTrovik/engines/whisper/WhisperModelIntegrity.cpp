/*
 * Decides whether a file is the expected model by comparing its size first and its SHA-256 only
 * when one is known. The check takes a fingerprint before and after reading, so a verdict is given
 * only for a file that stayed the same throughout. The identity it compares with can be written to
 * JSON and read back.
 */
#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

QByteArray WhisperModelIntegrity::Identity::toJson() const
{
    JsonObject object{{QStringLiteral("byteCount"), JsonValue(byteCount)}};
    if (sha256)
        object.insert(QStringLiteral("sha256"), JsonValue(*sha256));
    // Integers and short strings cannot fail to encode.
    return JsonWriter::write(JsonValue(std::move(object)), JsonWriter::Options{}).value_or(QByteArray());
}

std::optional<WhisperModelIntegrity::Identity> WhisperModelIntegrity::Identity::fromJson(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

std::optional<WhisperModelIntegrity::Identity> WhisperModelIntegrity::Identity::fromJson(const QJsonObject& object)
{
    const QJsonValue count = object.value(QStringLiteral("byteCount"));
    if (!count.isDouble())
        return std::nullopt;
    const double number = count.toDouble();
    // A number that is not whole converts to 0 here, so the comparison below refuses it: 1.5
    // becomes 0, and 0 is not 1.5.
    const qint64 whole = count.toInteger();
    if (double(whole) != number)
        return std::nullopt;
    Identity identity{whole, std::nullopt};
    const QJsonValue digest = object.value(QStringLiteral("sha256"));
    // A digest of another JSON type refuses the whole identity; dropping it silently would weaken
    // the check to size alone.
    if (digest.isString())
        identity.sha256 = digest.toString();
    else if (!digest.isNull() && !digest.isUndefined())
        return std::nullopt;
    return identity;
}

Result<WhisperModelIntegrity::Fingerprint> WhisperModelIntegrity::fingerprint(const QString& path)
{
    struct stat st{};
    // The link itself is examined, not its target, so a link fails the regular file test below.
    if (::lstat(PosixFile::encode(path).constData(), &st) != 0)
        return std::unexpected(FileError::posix(errno, path));
    // Only a regular file can be a model: a directory, a link or a device
    // never passes, whatever it holds or points at.
    if (!S_ISREG(st.st_mode))
        return std::unexpected(FileError::posix(EINVAL, path));
    return Fingerprint{
        .inode = quint64(st.st_ino),
        .size = qint64(st.st_size),
        .modifiedSeconds = qint64(st.st_mtim.tv_sec),
        .modifiedNanos = qint64(st.st_mtim.tv_nsec),
        .changedSeconds = qint64(st.st_ctim.tv_sec),
        .changedNanos = qint64(st.st_ctim.tv_nsec),
    };
}

Result<WhisperModelIntegrity::State> WhisperModelIntegrity::check(const QString& path,
                                                                  const std::optional<Identity>& identity,
                                                                  const CancellationToken* token,
                                                                  const std::function<void()>& afterChunk)
{
    // Comes before the look at the identity, so that a missing file is an error even when there is
    // nothing to compare with.
    const auto before = fingerprint(path);
    if (!before)
        return std::unexpected(before.error());
    if (!identity || identity->byteCount < 1)
        return State::unchecked;
    // A wrong size settles the matter without reading a byte.
    if (before->size != identity->byteCount)
        return State::incomplete;
    // With no digest known, the right size is all that verified means.
    if (!identity->sha256)
        return State::verified;

    // O_NOFOLLOW: a link swapped in after the fingerprint is refused, not read.
    UniqueFd fd(::open(PosixFile::encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, path));

    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(kChunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk.data(), size_t(chunk.size()));
        if (got < 0) {
            // A signal interrupted the read before any data came; the same read is tried again.
            if (errno == EINTR)
                continue;
            return std::unexpected(FileError::fromErrno(errno, FileAccess::read, path));
        }
        if (got == 0)
            break;
        // Tested after the end of the file, so a cancel that comes once the last chunk is hashed
        // no longer stops the verdict.
        if (token && token->isCancelled())
            return std::unexpected(Error::cancelled());
        // Only the bytes just read are hashed; a read may return fewer than the chunk holds, and
        // the rest of the buffer is stale.
        hash.addData(QByteArrayView(chunk.constData(), got));
        if (afterChunk)
            afterChunk();
    }

    // The path is examined again, not the open descriptor, so a file replaced during the read
    // shows up as another inode or other times.
    const auto after = fingerprint(path);
    if (!after)
        return std::unexpected(after.error());
    const bool changed = after->inode != before->inode || after->size != identity->byteCount
        || after->modifiedSeconds != before->modifiedSeconds || after->modifiedNanos != before->modifiedNanos
        || after->changedSeconds != before->changedSeconds || after->changedNanos != before->changedNanos;
    if (changed)
        return std::unexpected(FileError::posix(EBUSY, path));

    const QString digest = QString::fromLatin1(hash.result().toHex());
    // toHex() writes lower case, so only the expected digest needs lowering.
    return digest == identity->sha256->toLower() ? State::verified : State::incomplete;
}

} // namespace velmora
