/*
 * Brings paths into a normal form and builds containment tests and file URLs on the result.
 * resolved() asks the disk about components as it moves them from a pending list to a finished
 * one, while standardized() works on the text alone. isUnder() compares resolved paths, so links
 * count; isInside() and relativeInside() compare text and never touch the disk. The URL functions
 * go through standardized(), which leaves links as written.
 */
#include "VelmoraBase/files/CanonicalPath.h"

#include "VelmoraBase/files/PosixFile.h"

#include <QDir>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// As the kernel does, so that a loop of links ends.
constexpr int kMaxLinkHops = 40;

QString joinComponents(const QStringList& parts)
{
    // An empty list gives "/", which is how the root comes out.
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString absoluteFromWorkingFolder(const QString& path)
{
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

} // namespace

QString CanonicalPath::resolved(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QStringList pending = absoluteFromWorkingFolder(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList resolvedParts;
    bool onDisk = true; // every part in `resolvedParts` exists
    int hops = 0;
    // A turn takes one component off, and only a followed link puts more back, so the hop limit
    // also bounds this loop.
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!resolvedParts.isEmpty())
                resolvedParts.removeLast();
            continue;
        }
        if (!onDisk) {
            resolvedParts.append(part);
            continue;
        }
        const QString candidate = joinComponents(resolvedParts + QStringList { part });
        const QByteArray encoded = PosixFile::encode(candidate);
        struct stat st { };
        // Any failure counts as missing, a folder that may not be searched (EACCES) included; the
        // parts after it are then taken as text.
        if (::lstat(encoded.constData(), &st) != 0) {
            onDisk = false;
            resolvedParts.append(part);
            continue;
        }
        // Past the limit, or when readlink() fails, the link's own name is kept like an ordinary
        // component.
        if (S_ISLNK(st.st_mode) && hops < kMaxLinkHops) {
            char buffer[PATH_MAX];
            const ssize_t length = ::readlink(encoded.constData(), buffer, sizeof buffer);
            if (length > 0) {
                ++hops;
                const QString target = PosixFile::decode(QByteArray(buffer, qsizetype(length)));
                if (target.startsWith(QLatin1Char('/')))
                    resolvedParts.clear();
                // The target goes in front of what is left, so its own links and ".." are worked
                // through too. With /a/l pointing to "../b", "/a/l/c" leaves "..", "b", "c"
                // pending after "a" and ends as "/b/c".
                pending = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
                continue;
            }
        }
        resolvedParts.append(part);
    }
    return joinComponents(resolvedParts);
}

std::expected<QString, FileError> CanonicalPath::resolvedRefusingLinkedLeaf(const QString& path)
{
    // Standardizing drops a trailing "/", with which lstat() would follow the link and report its
    // target instead.
    const QString written = standardized(absoluteFromWorkingFolder(path));
    struct stat st { };
    if (!path.isEmpty() && ::lstat(PosixFile::encode(written).constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return std::unexpected(FileError::fromErrno(ELOOP, FileAccess::read, path));
    return resolved(path);
}

QString CanonicalPath::standardized(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // A kept ".." must not be cancelled by the next one: "a/../../.." becomes "../..".
            if (!parts.isEmpty() && parts.last() != QLatin1String(".."))
                parts.removeLast();
            else if (!absolute)
                parts.append(part);
            continue;
        }
        parts.append(part);
    }
    if (absolute)
        return joinComponents(parts);
    return parts.isEmpty() ? QStringLiteral(".") : parts.join(QLatin1Char('/'));
}

bool CanonicalPath::isUnder(const QString& path, const QString& root)
{
    const QString resolvedPath = resolved(path);
    QString rootPath = resolved(root);
    if (resolvedPath == rootPath)
        return true;
    // A resolved root of "/" already ends in the separator; a second one would match no path.
    if (!rootPath.endsWith(QLatin1Char('/')))
        rootPath += QLatin1Char('/');
    return resolvedPath.startsWith(rootPath);
}

bool CanonicalPath::isInside(const QString& path, const QString& root)
{
    return relativeInside(path, root).has_value();
}

std::optional<QString> CanonicalPath::relativeInside(const QString& path, const QString& root)
{
    if (path.isEmpty() || root.isEmpty())
        return std::nullopt;
    const QString prefix = standardized(root) + QLatin1Char('/');
    const QString candidate = standardized(path);
    if (!candidate.startsWith(prefix) || candidate.size() == prefix.size())
        return std::nullopt;
    // For "/a/b/c" in "/a" the prefix "/a/" has 3 characters, which leaves "b/c".
    return candidate.mid(prefix.size());
}

QString CanonicalPath::fileUrl(const QString& path, bool isDirectory)
{
    QString standard = standardized(absoluteFromWorkingFolder(path));
    if (isDirectory && !standard.endsWith(QLatin1Char('/')))
        standard += QLatin1Char('/');
    return QUrl::fromLocalFile(standard).toString(QUrl::FullyEncoded);
}

std::optional<QString> CanonicalPath::pathFromFileUrl(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // A bare "?" or "#" ends the path part of a URL, so accepting one would name a different,
    // shorter path.
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("file") || parsed.hasQuery()
        || parsed.hasFragment())
        return std::nullopt;
    const QString host = parsed.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString path = parsed.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return standardized(path);
}

} // namespace velmora
