/*
 * Resolves paths, tests file kinds, sorts names and reads UTF-8 text for code that works below one
 * archive root. A read first goes through relativeInRoot, which turns the path into one relative
 * to the root or refuses it, then looks at what sits there, and only then asks RootAccess for the
 * bytes. Failures travel back as Result values, and an absent file stays distinct from an empty
 * one.
 */
#pragma once

// File helpers the archive's maintenance shares; internal to records/short.

#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QStringList>

#include <algorithm>
#include <sys/stat.h>

namespace velmora::shortarchive {

using ArchiveError = ShortRecordArchive::ArchiveError;

inline std::unexpected<Error> fail(ArchiveError error)
{
    return std::unexpected(Error(error));
}

enum class ItemKind { missing, file, folder, link, other };

// lstat examines the item itself, so a link is reported as link whatever it points to, while
// isReadableFolder follows it.
inline ItemKind itemKind(const QString& path)
{
    struct stat status { };
    if (::lstat(PosixFile::encode(path).constData(), &status) != 0)
        return ItemKind::missing;
    if (S_ISLNK(status.st_mode))
        return ItemKind::link;
    if (S_ISREG(status.st_mode))
        return ItemKind::file;
    return S_ISDIR(status.st_mode) ? ItemKind::folder : ItemKind::other;
}

// A readable folder, links followed.
inline bool isReadableFolder(const QString& path)
{
    struct stat status { };
    return ::stat(PosixFile::encode(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && ::access(PosixFile::encode(path).constData(), R_OK | X_OK) == 0;
}

inline QString lastComponent(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and the whole string comes back.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// QString's own order goes by UTF-16 units: U+1F600 starts with 0xD83D and would sort before
// U+FF5E, though its code point is higher.
inline void sortByCodePoint(QStringList& names)
{
    std::ranges::stable_sort(
        names, [](const QString& a, const QString& b) { return CodePointOrder::compare(a, b) < 0; });
}

// The file's place below the root; unsafePath outside it or through a link.
inline Result<QString> relativeInRoot(const RootAccess& root, const QString& file)
{
    const auto validated = ShortRecordArchive::outboxValidatedPath(file, root.path(), false);
    if (!validated)
        return std::unexpected(validated.error());
    const auto relative = CanonicalPath::relativeInside(*validated, root.path());
    if (!relative)
        return fail(ArchiveError::unsafePath);
    return *relative;
}

// The file's bytes, none when nothing is there; filenameConflict for a
// folder in its place.
inline Result<std::optional<QByteArray>> readInRoot(const RootAccess& root, const QString& file)
{
    const auto relative = relativeInRoot(root, file);
    if (!relative)
        return std::unexpected(relative.error());
    // The kind is looked up only after the path has passed the root check above.
    const ItemKind kind = itemKind(file);
    if (kind == ItemKind::missing)
        return std::optional<QByteArray>();
    if (kind == ItemKind::folder)
        return fail(ArchiveError::filenameConflict);
    const auto contents = root.read(*relative, RootAccess::kRecordMaxBytes);
    if (!contents)
        return std::unexpected(Error(contents.error()));
    return std::optional<QByteArray>(contents->bytes);
}

inline Result<QString> decodedText(const QByteArray& bytes)
{
    auto text = Utf8Decoder::decode(bytes);
    if (!text)
        return fail(ArchiveError::invalidDocument);
    return std::move(*text);
}

} // namespace velmora::shortarchive
