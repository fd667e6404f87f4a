#include "VelmoraBase/files/DirectoryWalker.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>

namespace velmora {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Names in a folder, sorted by their bytes: for UTF-8 that is code point order.
std::expected<std::vector<QByteArray>, FileError> listNames(UniqueFd fd, const QString& pathForErrors)
{
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, pathForErrors));
    fd.release(); // now owned by dir
    std::vector<QByteArray> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return std::unexpected(FileError::fromErrno(errno, FileAccess::read, pathForErrors));
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Walk {
    const DirectoryWalkOptions& options;
    DirectoryWalkResult result;

    // The decoded name would stand for other bytes, or for none: the item
    // cannot be reached by it. Read through the raw name what it is.
    void skip(int dirFd, const QByteArray& rawName, WalkEntry entry, const QString& itemPath)
    {
        UniqueFd item(::openat(dirFd, rawName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!item && errno == ENOENT)
            return; // removed since the listing
        if (item) {
            if (auto stamp = FileStamp::readFd(item.get(), itemPath))
                entry.stamp = *stamp;
        }
        result.skipped.push_back(std::move(entry));
        if (options.logSkippedNames)
            TROVLOG_WARNING(Trovlog::general, "DirectoryWalker: left out %s: name not valid UTF-8", itemPath);
        const WalkEntry& skipped = result.skipped.back();
        if (!options.walkUnnamedFolders || skipped.stamp.kind != FileStamp::Kind::directory
            || (options.prune && options.prune(skipped)))
            return;
        UniqueFd child(::openat(dirFd, rawName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) {
            result.errors.push_back(FileError::fromErrno(errno, FileAccess::read, itemPath));
            return;
        }
        const QString relativePath = skipped.relativePath;
        const int depth = skipped.depth;
        if (auto visited = visit(std::move(child), relativePath, itemPath, depth + 1, true); !visited)
            result.errors.push_back(visited.error());
    }

    // Fails only when this folder itself cannot be listed.
    // Inside a folder whose name is not UTF-8 (`unnamed`) every item is
    // skipped: its path cannot name it.
    std::expected<void, FileError> visit(UniqueFd dirFd, const QString& relativeDir,
        const QString& pathForErrors, int depth, bool unnamed = false)
    {
        // A second descriptor for the *at() calls; the first goes to readdir.
        UniqueFd lookup(::openat(dirFd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!lookup)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::read, pathForErrors));
        auto names = listNames(std::move(dirFd), pathForErrors);
        if (!names)
            return std::unexpected(names.error());
        for (const QByteArray& rawName : *names) {
            if (options.skipHidden && rawName.startsWith('.'))
                continue;
            const QString name = PosixFile::decode(rawName);
            const QString relativePath = relativeDir.isEmpty() ? name : relativeDir + QLatin1Char('/') + name;
            const QString itemPath = PosixFile::join(pathForErrors, name);
            if (unnamed || PosixFile::encode(name) != rawName) {
                skip(lookup.get(), rawName, WalkEntry { relativePath, name, depth, {} }, itemPath);
                continue;
            }
            auto stamp = FileStamp::readAt(lookup.get(), name, false, itemPath);
            if (!stamp) {
                // Removed since the listing: not part of the tree any more.
                if (!stamp.error().isNoSuchFile())
                    result.errors.push_back(stamp.error());
                continue;
            }
            result.entries.push_back(WalkEntry { relativePath, name, depth, *stamp });
            if (stamp->kind != FileStamp::Kind::directory)
                continue;
            if (options.prune && options.prune(result.entries.back()))
                continue;
            UniqueFd child(
                ::openat(lookup.get(), rawName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) {
                result.errors.push_back(FileError::fromErrno(errno, FileAccess::read, itemPath));
                continue;
            }
            if (auto visited = visit(std::move(child), relativePath, itemPath, depth + 1); !visited)
                result.errors.push_back(visited.error());
        }
        return {};
    }
};

} // namespace

std::expected<DirectoryWalkResult, FileError> DirectoryWalker::walk(
    const QString& root, const DirectoryWalkOptions& options)
{
    auto fd = PosixFile::openDirectory(root);
    if (!fd)
        return std::unexpected(fd.error());
    return walkAt(fd->get(), options, root);
}

std::expected<DirectoryWalkResult, FileError> DirectoryWalker::walkAt(
    int dirFd, const DirectoryWalkOptions& options, const QString& pathForErrors)
{
    // Our own open file description, so the caller's offset is not consumed.
    UniqueFd fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, pathForErrors));
    Walk walk { options, {} };
    if (auto visited = walk.visit(std::move(fd), QString(), pathForErrors, 0); !visited)
        return std::unexpected(visited.error());
    return std::move(walk.result);
}

} // namespace velmora
