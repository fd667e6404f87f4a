/*
 * Keeps JSON configuration inside a small Markdown frame at a library's root, and replaces it only
 * if nobody changed it meanwhile. encode() builds the frame and jsonText() strips it through
 * canonicalForm(); layoutOf() and laidOut() carry an editor's byte-order mark and line ends over
 * to a rewrite. Access checks the location, then presence, then reads the bytes and conflict
 * versions. Its write repeats this under the root lock, compares revisions, replaces or creates
 * the file, reads it back and then resolves the versions.
 */
#include "VelmoraRecords/store/RecordConfigurationFile.h"

#include "VelmoraRecords/document/RecordDigest.h"
#include "VelmoraRecords/store/RecordReadError.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace velmora {
namespace {

// Algorithm shared by the read outside the lock and the one inside a write:
// `readFile` is the root's read or the locked root's.
template <class ReadFile>
std::expected<std::optional<RecordConfigurationContents>, Error> readContents(
    const RecordConfigurationFile::Access& access, const RecordConfigurationFile& file,
    SystemRecordConflictVersions& conflicts, const ReadFile& readFile)
{
    // Both callers have just checked the location, but write() may have waited for the root lock
    // since, so the check is repeated right before the file is touched.
    if (auto checked = access.checkLocation(); !checked)
        return std::unexpected(checked.error());
    const auto exists = access.exists();
    if (!exists)
        return std::unexpected(exists.error());
    if (!*exists)
        return std::nullopt;
    const auto contents = readFile(file.filename(), file.sizeLimit());
    if (!contents)
        return std::unexpected(libraryReadError(contents.error()));
    auto versions = conflicts.read(access.filePath());
    if (!versions)
        return std::unexpected(versions.error());
    return RecordConfigurationContents { contents->bytes, contents->revision, std::move(*versions) };
}

} // namespace

RecordConfigurationFile::RecordConfigurationFile(QString filename, QString title, qint64 sizeLimit)
    : m_filename(std::move(filename))
    , m_prefix(QByteArrayLiteral("# ") + title.toUtf8() + QByteArrayLiteral("\n\n```json\n"))
    , m_sizeLimit(sizeLimit)
{
}

std::expected<QByteArray, RecordLibraryError> RecordConfigurationFile::encode(const QByteArray& json) const
{
    // The limit covers the frame too: for the title Tags the prefix takes 16 bytes and the suffix
    // 5, which leaves the JSON sizeLimit minus 21.
    QByteArray bytes = m_prefix + json + kSuffix.toByteArray();
    if (bytes.size() > m_sizeLimit)
        return std::unexpected(RecordLibraryError::documentTooLarge());
    return bytes;
}

namespace {

constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";

// The bytes of a file in the form's own layout: no mark, LF line ends, one
// line end at the end; `layout` says what was taken away.
std::optional<QByteArray> canonicalForm(
    QByteArrayView bytes, QByteArrayView prefix, RecordConfigurationFile::Layout& layout)
{
    // Filled in while the bytes are examined, so after a refusal it may hold a partial answer and
    // must not be used.
    layout = {};
    if (bytes.startsWith(kByteOrderMark)) {
        layout.byteOrderMark = true;
        bytes = bytes.sliced(kByteOrderMark.size());
    }
    // The heading line's end says how the file ends its lines.
    const qsizetype heading = prefix.indexOf('\n');
    QByteArray text = bytes.toByteArray();
    // For the heading "# Tags", heading is 6 and a CR LF must sit at offset 6. Then every CR LF
    // becomes LF, so mixed line ends under such a heading are read too and go back as CR LF
    // throughout.
    if (heading > 0 && bytes.size() > heading + 1 && bytes.first(heading) == prefix.first(heading)
        && bytes.sliced(heading).startsWith("\r\n")) {
        layout.crlf = true;
        text.replace("\r\n", "\n");
    }
    const QByteArrayView suffix = RecordConfigurationFile::kSuffix;
    qsizetype lineEnds = 0;
    // Counted after the CR LF replacement, so a pair weighs one. A closing fence followed by three
    // line feeds gives lineEnds 3; chopping 2 leaves the suffix, and extraLineEnds is 2.
    while (lineEnds < text.size() && text.at(text.size() - 1 - lineEnds) == '\n')
        ++lineEnds;
    // The closing fence's own line end, then the ones an editor added.
    if (lineEnds > 1 && QByteArrayView(text).chopped(lineEnds - 1).endsWith(suffix)) {
        layout.extraLineEnds = lineEnds - 1;
        text.chop(lineEnds - 1);
    }
    if (!text.startsWith(prefix) || !text.endsWith(suffix))
        return std::nullopt;
    // Compared as characters, CR LF is one, so a CR before the closing fence
    // leaves the fence without its line feed.
    const qsizetype beforeSuffix = text.size() - suffix.size() - 1;
    if (beforeSuffix >= 0 && text.at(beforeSuffix) == '\r')
        return std::nullopt;
    return text;
}

} // namespace

std::expected<QByteArray, RecordLibraryError> RecordConfigurationFile::jsonText(QByteArrayView bytes) const
{
    if (bytes.size() > m_sizeLimit || !Utf8Decoder::isValid(bytes))
        return std::unexpected(RecordLibraryError::invalidDocument());
    Layout layout;
    const std::optional<QByteArray> text = canonicalForm(bytes, m_prefix, layout);
    if (!text)
        return std::unexpected(RecordLibraryError::invalidDocument());
    // Prefix and suffix may share the prefix's last line feed.
    const qsizetype length = std::max<qsizetype>(0, text->size() - m_prefix.size() - kSuffix.size());
    return text->sliced(m_prefix.size(), length);
}

std::optional<RecordConfigurationFile::Layout> RecordConfigurationFile::layoutOf(QByteArrayView bytes) const
{
    // canonicalForm() tests neither size nor UTF-8, so jsonText() goes first; once it succeeds,
    // the second pass succeeds as well and its text can be dropped.
    if (!jsonText(bytes))
        return std::nullopt;
    Layout layout;
    (void)canonicalForm(bytes, m_prefix, layout);
    return layout;
}

std::expected<QByteArray, RecordLibraryError> RecordConfigurationFile::laidOut(
    const QByteArray& encoded, const Layout& layout) const
{
    // Undoes canonicalForm() in reverse: surplus line feeds go on before the CR LF replacement so
    // that they are converted as well, and the mark goes in front last.
    QByteArray bytes = encoded;
    bytes.append(QByteArray(layout.extraLineEnds, '\n'));
    // The JSON encode() writes holds no raw line end, so every LF is the form's.
    if (layout.crlf)
        bytes.replace("\n", "\r\n");
    if (layout.byteOrderMark)
        bytes.prepend(kByteOrderMark.toByteArray());
    // encode() checked the size before these additions. CR LF adds five bytes for the frame's own
    // line ends and the mark three, so a form that just fits can be refused here.
    if (bytes.size() > m_sizeLimit)
        return std::unexpected(RecordLibraryError::documentTooLarge());
    return bytes;
}

RecordConfigurationFile::Access::Access(const RecordConfigurationFile& file, LibraryLocation location,
    const CloudDrive& drive, const RootAccess& root)
    : m_file(file), m_location(std::move(location)), m_drive(drive), m_root(root)
{
}

QString RecordConfigurationFile::Access::filePath() const
{
    return m_location.rootPath + QLatin1Char('/') + m_file.filename();
}

std::expected<void, Error> RecordConfigurationFile::Access::checkLocation() const
{
    // An identity missing on either side counts as a changed account, just like a different one.
    if (m_location.kind == LibraryLocation::Kind::iCloud) {
        const std::optional<QString> now = LibraryLocation::currentAccountIdentity(m_drive);
        if (!m_location.accountIdentity || !now || *now != *m_location.accountIdentity)
            return std::unexpected(RecordLibraryError::accountChanged());
    }
    struct stat st { };
    if (::lstat(PosixFile::encode(m_location.rootPath).constData(), &st) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, m_location.rootPath));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)
        || CanonicalPath::resolved(m_location.rootPath) != m_root.path())
        return std::unexpected(RecordLibraryError::invalidPath());
    return {};
}

std::expected<bool, Error> RecordConfigurationFile::Access::exists() const
{
    const QString path = filePath();
    struct stat st { };
    const bool present = ::lstat(PosixFile::encode(path).constData(), &st) == 0;
    if (present && S_ISLNK(st.st_mode))
        return std::unexpected(RecordLibraryError::invalidPath());
    // Asked even when lstat found an entry, since a cloud drive can list a file whose contents are
    // not local. A started download still ends in documentNotDownloaded, so the caller has to try
    // again.
    if (m_drive.downloadStatus && m_drive.downloadStatus(path) == CloudDownloadStatus::notDownloaded) {
        if (!m_drive.startDownloading)
            return std::unexpected(RecordLibraryError::documentNotDownloaded());
        if (auto started = m_drive.startDownloading(path); !started)
            return std::unexpected(started.error());
        return std::unexpected(RecordLibraryError::documentNotDownloaded());
    }
    if (!present) {
        // iCloud can leave a hidden placeholder for a file that is not local: .Tags.md.icloud for
        // Tags.md. Without this test the file would pass for absent, and write() with no expected
        // revision would create a new one.
        const QString placeholder
            = m_location.rootPath + QStringLiteral("/.") + m_file.filename() + QStringLiteral(".icloud");
        if (::lstat(PosixFile::encode(placeholder).constData(), &st) == 0) {
            if (m_drive.startDownloading)
                (void)m_drive.startDownloading(path); // the refusal below stands either way
            return std::unexpected(RecordLibraryError::documentNotDownloaded());
        }
    }
    return present;
}

std::expected<std::optional<RecordConfigurationContents>, Error> RecordConfigurationFile::Access::read() const
{
    if (auto checked = checkLocation(); !checked)
        return std::unexpected(checked.error());
    SystemRecordConflictVersions conflicts(m_drive);
    return readContents(*this, m_file, conflicts,
        [&](const QString& name, qint64 limit) { return m_root.read(name, limit); });
}

std::expected<QString, Error> RecordConfigurationFile::Access::write(const QByteArray& encoded,
    const std::optional<QString>& expectedRevision, const CurrentCheck& checkCurrent) const
{
    if (auto checked = checkLocation(); !checked)
        return std::unexpected(checked.error());
    return m_root.locked([&](const RootAccess::Locked& held) -> std::expected<QString, Error> {
        SystemRecordConflictVersions conflicts(m_drive);
        const auto current = readContents(*this, m_file, conflicts,
            [&](const QString& name, qint64 limit) { return held.read(name, limit); });
        if (!current)
            return std::unexpected(current.error());
        // Stays the plain encoding for a new file, and for a current one outside the form, whose
        // layout cannot be told.
        QByteArray bytes = encoded;
        if (*current) {
            // Runs before the revision test, so a current file the store cannot decode is reported
            // with the checker's own error and not as a revision conflict.
            if (checkCurrent) {
                if (auto accepted = checkCurrent(**current); !accepted)
                    return std::unexpected(accepted.error());
            }
            // No expected revision means the writer saw no file, so one that exists now is a
            // conflict just like a different revision.
            if (!expectedRevision || *expectedRevision != (*current)->revision)
                return std::unexpected(RecordLibraryError::conflict());
            // Written back with the line ends the user's editor gave it.
            if (const auto layout = m_file.layoutOf((*current)->bytes)) {
                auto laid = m_file.laidOut(encoded, *layout);
                if (!laid)
                    return std::unexpected(laid.error());
                bytes = std::move(*laid);
            }
            // Against the bytes just read, so a change since is refused.
            const auto written = held.compareAndWrite(
                m_file.filename(), ExpectedContent::bytes((*current)->bytes), bytes, {}, m_file.sizeLimit());
            if (!written) {
                if (written.error().kind != CompareAndWriteError::Kind::file)
                    return std::unexpected(RecordLibraryError::conflict());
                return std::unexpected(written.error().file);
            }
        } else {
            // The file the writer read is gone; it is not created again behind whoever removed it.
            if (expectedRevision)
                return std::unexpected(RecordLibraryError::conflict());
            if (auto created = held.create(m_file.filename(), bytes); !created) {
                if (created.error().isFileExists())
                    return std::unexpected(RecordLibraryError::conflict());
                return std::unexpected(created.error());
            }
        }
        // Conflict versions are resolved only after the new bytes are seen in the file. From here
        // on an error can be returned although the write has taken place.
        const auto back = held.read(m_file.filename(), m_file.sizeLimit());
        if (!back)
            return std::unexpected(libraryReadError(back.error()));
        if (back->bytes != bytes)
            return std::unexpected(RecordLibraryError::conflict());
        if (*current && !(*current)->versions.empty()) {
            if (auto resolved = conflicts.resolve((*current)->versions, filePath()); !resolved)
                return std::unexpected(resolved.error());
        }
        if (auto checked = checkLocation(); !checked)
            return std::unexpected(checked.error());
        // Taken from the bytes as laid out, not from encoded: with CR LF or a mark the two differ,
        // and the revision has to stand for what the file holds.
        return RecordDigest::revision(bytes);
    });
}

} // namespace velmora
