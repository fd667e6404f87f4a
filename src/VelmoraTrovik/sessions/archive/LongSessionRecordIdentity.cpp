/*
 * Ties a record file on disk to one session in two ways: by the marker text inside it and by the
 * identity the file system gives it. The marker is built and searched for with the same opening
 * and closing text, so both sides agree. The quick scan works backwards from the file's end and
 * gives no answer when in doubt, while verification reads the whole text strictly, between two
 * identity reads, and reports an error. Nothing is kept between calls, so an identity describes
 * the file only at that moment and callers compare it again before acting.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/values/LongSessionRecordIdentityMarker.h"

#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>

namespace velmora::LongSessionRecordArchive {

namespace {

constexpr QStringView kMarkerOpen = u"<!-- velmora-session:";
constexpr QStringView kMarkerClose = u" -->";
constexpr qint64 kMarkerWindowBytes = 1024;

Error unverified()
{
    return Error(ArchiveError::documentIdentityUnverified);
}

} // namespace

std::optional<QString> sessionMarker(const QString& sessionDirectory)
{
    // Cleaning drops a trailing slash; without it the last component of "a/b/" would be empty and
    // would not parse as a UUID.
    const std::optional<QUuid> id = UuidText::parse(QFileInfo(QDir::cleanPath(sessionDirectory)).fileName());
    if (!id)
        return std::nullopt;
    return kMarkerOpen.toString() + UuidText::format(*id) + kMarkerClose.toString();
}

std::optional<QString> sessionMarkerID(const QString& file)
{
    const QFileInfo info(file);
    const auto parent = PosixFile::openDirectory(info.path());
    if (!parent)
        return std::nullopt;
    const auto opened = PosixFile::openRegularAt(parent->get(), info.fileName(), file);
    if (!opened)
        return std::nullopt;
    const UniqueFd& fd = *opened;
    // The length belongs to the file just opened, whatever the path names later. The reads below
    // give their own offsets, so the position this seek leaves at the end does not matter.
    const off_t length = ::lseek(fd.get(), 0, SEEK_END);
    if (length < 0)
        return std::nullopt;
    // The last 1,024 bytes first, where the marker of a record the system
    // wrote lies; when another program appended more after it, further back
    // in growing steps, up to the start of the file or the largest record.
    const qint64 limit = std::min<qint64>(length, LongSessionRecordDocument::kMaximumRecordByteCount);
    // With a limit of 10,000 bytes the spans are 1,024, 4,096 and then 10,000, because 16,384 is
    // cut to the limit. Each round reads again up to the same end, so a marker split by the start
    // of one window can be whole in the next.
    for (qint64 window = kMarkerWindowBytes;; window *= 4) {
        const qint64 span = std::min(window, limit);
        // At most the span, even when the file grows meanwhile.
        QByteArray bytes(span, Qt::Uninitialized);
        qsizetype filled = 0;
        // One read may deliver fewer bytes than asked for, so the loop goes on until the span is
        // full. A read of zero bytes means the file became shorter after its length was taken.
        while (filled < bytes.size()) {
            const ssize_t n = ::pread(fd.get(), bytes.data() + filled, size_t(bytes.size() - filled),
                off_t(length - span + filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            filled += n;
        }
        // The buffer started uninitialised, so the part that no read filled must go before the
        // text is searched.
        bytes.truncate(filled);
        // A character cut at the start of the window becomes U+FFFD.
        const QString tail = QString::fromUtf8(bytes);
        // In the last 1,024 bytes the first marker counts; further back the
        // one nearest the end.
        const qsizetype open
            = window == kMarkerWindowBytes ? tail.indexOf(kMarkerOpen) : tail.lastIndexOf(kMarkerOpen);
        if (open < 0) {
            if (span >= limit)
                return std::nullopt;
            continue;
        }
        const qsizetype idStart = open + kMarkerOpen.size();
        const qsizetype close = tail.indexOf(kMarkerClose, idStart);
        // A marker that is opened but not closed ends the scan, as does an id that is no UUID; no
        // wider window is tried after either.
        if (close < 0)
            return std::nullopt;
        const std::optional<QUuid> id = UuidText::parse(
            TextTrimming::trimmedSpacesAndTabs(QStringView(tail).sliced(idStart, close - idStart)));
        if (!id)
            return std::nullopt;
        return UuidText::format(*id);
    }
}

velmora::Result<FileIdentity> fileIdentity(const QString& path, ItemType type)
{
    const auto stamp = FileStamp::read(path);
    if (!stamp)
        return std::unexpected(Error(stamp.error()));
    const FileStamp::Kind expected
        = type == ItemType::regularFile ? FileStamp::Kind::regular : FileStamp::Kind::directory;
    if (stamp->kind != expected)
        return std::unexpected(unverified());
    return FileIdentity::of(*stamp);
}

velmora::Result<QString> readIdentityDocument(const QString& path)
{
    const auto stamp = FileStamp::read(path);
    if (!stamp)
        return std::unexpected(Error(stamp.error()));
    if (stamp->kind != FileStamp::Kind::regular || stamp->size > kIdentityDocumentMaxBytes)
        return std::unexpected(unverified());
    // The cap is checked again on the descriptor: the file may grow meanwhile.
    const auto bytes = PosixFile::readFile(path, kIdentityDocumentMaxBytes);
    if (!bytes) {
        // A file that vanished after the stamp was read still counts as missing. Other read
        // failures, growth past the cap among them, become the unverified error.
        if (bytes.error().isNoSuchFile())
            return std::unexpected(Error(bytes.error()));
        return std::unexpected(unverified());
    }
    auto text = Utf8Decoder::decode(*bytes);
    if (!text)
        return std::unexpected(unverified());
    return *text;
}

velmora::Result<FileIdentity> verifiedFileIdentity(
    const QString& path, const QString& sessionID, const std::function<void()>& afterRead)
{
    const auto before = fileIdentity(path, ItemType::regularFile);
    if (!before)
        return before;
    const auto text = readIdentityDocument(path);
    if (!text)
        return std::unexpected(text.error());
    const std::optional<QString> named = LongSessionRecordDocument::sessionIdentity(
        *text, LongSessionRecordDocument::AfterMarker::anyText);
    // The parsed identity and the literal marker are both required, so an id set off by extra
    // spaces fails here although the quick scan would accept it.
    if (!named || *named != sessionID
        || !text->contains(kMarkerOpen.toString() + sessionID + kMarkerClose.toString()))
        return std::unexpected(unverified());
    if (afterRead)
        afterRead();
    const auto after = fileIdentity(path, ItemType::regularFile);
    if (!after)
        return after;
    // A file renamed over the path during the read may hold the right marker too; only the changed
    // identity shows that the text came from another item.
    if (*after != *before)
        return std::unexpected(unverified());
    return *before;
}

bool isReadableDirectory(const QString& path)
{
    const auto stamp = FileStamp::read(path, true);
    if (!stamp || stamp->kind != FileStamp::Kind::directory)
        return false;
    const auto dir = PosixFile::openDirectory(path);
    return dir.has_value();
}

QStringList regularFiles(const QString& folder)
{
    DirectoryWalkOptions options;
    options.skipHidden = true;
    const auto walked = DirectoryWalker::walk(folder, options);
    if (!walked)
        return {};
    QStringList files;
    for (const WalkEntry& entry : walked->entries) {
        if (entry.stamp.kind == FileStamp::Kind::regular)
            files.append(QDir(folder).filePath(entry.relativePath));
    }
    return files;
}

} // namespace velmora::LongSessionRecordArchive
