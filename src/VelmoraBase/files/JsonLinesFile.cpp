/*
 * Appends JSON records to a file, one per line, and reads them back in a way that survives a torn
 * write. append opens or creates the file, repairs a missing final line break, writes the record
 * with its own break and syncs on request. read loads the whole file and hands it to parse, which
 * sorts lines into records, skipped lines and a dropped tail. The line break is the mark of a
 * finished record on both sides.
 */
#include "VelmoraBase/files/JsonLinesFile.h"

#include "VelmoraBase/files/PosixFile.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

std::optional<QJsonObject> parseObject(QByteArrayView line)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    // Valid JSON that is an array counts as a failure too, since a record has to be an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool isBlank(QByteArrayView line)
{
    return line.trimmed().isEmpty();
}

// Opens for appending; tells whether this call created the file.
std::expected<std::pair<UniqueFd, bool>, FileError> openForAppend(const QString& path)
{
    const QByteArray encoded = PosixFile::encode(path);
    for (;;) {
        // Tried without O_CREAT first so that the caller learns whether the file is new. Reading
        // is allowed as well because append looks at the last byte.
        UniqueFd fd(::open(encoded.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
        if (fd)
            return std::pair(std::move(fd), false);
        if (errno != ENOENT)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
        // O_EXCL lets just one of several racing creators succeed and report true; the others get
        // EEXIST and go round to open the file that now exists.
        UniqueFd created(
            ::open(encoded.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (created)
            return std::pair(std::move(created), true);
        if (errno != EEXIST)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
        // Another writer created it in between: append to theirs.
    }
}

} // namespace

std::expected<void, FileError> JsonLinesFile::append(const QString& path, QByteArrayView line, bool sync)
{
    // A line break inside the text would split it into two records, and a blank line would be
    // passed over by parse. Whether the text is valid JSON is not checked here.
    if (line.contains('\n') || line.contains('\r') || isBlank(line))
        return std::unexpected(FileError::fromErrno(EINVAL, FileAccess::write, path));

    auto opened = openForAppend(path);
    if (!opened)
        return std::unexpected(opened.error());
    auto& [fd, created] = *opened;

    QByteArray bytes;
    // Room for the line and up to two breaks, one before it and one after.
    bytes.reserve(line.size() + 2);
    // After a torn write the file ends mid-line; start on a fresh line so the
    // new record does not merge with the broken one.
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
    if (st.st_size > 0) {
        char last = '\n';
        const ssize_t n = ::pread(fd.get(), &last, 1, st.st_size - 1);
        if (n < 0)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::read, path));
        if (n == 1 && last != '\n')
            bytes.append('\n');
    }
    // The repairing break and the record share one buffer and so one write. After a tail of {"b"
    // the record {"c":3} goes out with a break on both sides, and parse then counts {"b" as a
    // skipped line.
    bytes.append(line.data(), line.size());
    bytes.append('\n');

    if (auto written = PosixFile::writeAll(fd.get(), bytes, path); !written)
        return written;
    if (!sync)
        return {};
    // If this or the directory sync fails, the record is already in the file, so appending it
    // again would store it twice.
    if (auto synced = PosixFile::syncFile(fd.get(), path); !synced)
        return synced;
    if (created) {
        // Syncing the file does not cover its name, which lives in the directory. A bare file name
        // gives "." here.
        auto dir = PosixFile::openDirectory(QFileInfo(path).path());
        if (!dir)
            return std::unexpected(dir.error());
        return PosixFile::syncDirectory(dir->get(), path);
    }
    return {};
}

std::expected<void, FileError> JsonLinesFile::append(
    const QString& path, const QJsonObject& record, bool sync)
{
    // Compact output has no line breaks, and those inside strings are escaped, so the line passes
    // the check above. An empty record becomes {} and is not blank.
    return append(path, QJsonDocument(record).toJson(QJsonDocument::Compact), sync);
}

std::expected<JsonLinesContent, FileError> JsonLinesFile::read(const QString& path)
{
    auto bytes = PosixFile::readFile(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    return parse(*bytes);
}

JsonLinesContent JsonLinesFile::parse(QByteArrayView bytes)
{
    JsonLinesContent content;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        const bool terminated = end >= 0;
        const QByteArrayView line = bytes.sliced(start, (terminated ? end : bytes.size()) - start);
        start = terminated ? end + 1 : bytes.size();
        if (isBlank(line))
            continue;

        // True when only white space follows, so a torn line counts as the tail even with blank
        // lines after it.
        const bool last = [&] {
            for (qsizetype i = start; i < bytes.size(); ++i) {
                const char c = bytes[i];
                if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
                    return false;
            }
            return true;
        }();
        // A line without its break is not parsed at all, even if its text is complete, because
        // append writes the break as the last byte of a record.
        std::optional<QJsonObject> object = terminated ? parseObject(line) : std::nullopt;
        if (object) {
            content.records.push_back(JsonLinesRecord { line.toByteArray(), std::move(*object) });
        } else if (last) {
            // Content of {"a":1}, xx, {"b":2} and an unfinished {"c" gives two records, one
            // skipped line and a dropped tail.
            content.droppedTornTail = true;
        } else {
            ++content.skippedInvalidLines;
        }
    }
    return content;
}

} // namespace velmora
