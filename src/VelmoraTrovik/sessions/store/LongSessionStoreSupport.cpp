/*
 * Gives the long-session store its file-system steps and two small checks on its records. No
 * function keeps state between calls, and failures come back as values: an error, an empty
 * optional or false. The error paths that clean up copy errno first, because the cleanup calls can
 * overwrite it. The longest path is the file copy, which goes from source to staging file to sync
 * to rename to directory sync, and that order is what keeps a partly written file from appearing
 * under the final name.
 */
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"

#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::longsession_store {

bool insightsAreUntouched(const LongSessionInsightState& insights)
{
    // A final list that is absent and one that is present but empty count alike.
    return insights.items.isEmpty() && (!insights.finalItems || insights.finalItems->isEmpty())
        && insights.finalNotesGenerated != true && !insights.summary && !insights.overview;
}

void sortByIndex(QList<LongSessionTranscriptStore::SegmentRecord>& segments)
{
    const auto byIndex
        = [](const LongSessionTranscriptStore::SegmentRecord& left,
              const LongSessionTranscriptStore::SegmentRecord& right) { return left.index < right.index; };
    // The const iterators keep the check from detaching a shared list. Equal indices pass as
    // sorted, so 0, 1, 1, 2 is left alone, while 0, 2, 1 is reordered.
    if (!std::is_sorted(segments.cbegin(), segments.cend(), byIndex))
        std::stable_sort(segments.begin(), segments.end(), byIndex);
}

bool itemExists(const QString& path)
{
    struct stat st { };
    // False covers every lstat failure, such as a parent that cannot be searched, and not just a
    // missing item.
    return ::lstat(PosixFile::encode(path).constData(), &st) == 0;
}

std::expected<void, FileError> makePrivateDirectories(const QString& path)
{
    struct stat st { };
    const QByteArray encoded = PosixFile::encode(path);
    // stat follows links, so a link to a folder is accepted. A folder that already exists keeps
    // its own mode.
    if (::stat(encoded.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        return std::unexpected(FileError::fromErrno(ENOTDIR, FileAccess::write, path));
    }
    const QString parent = QFileInfo(path).path();
    // The root is its own parent, which ends the recursion. With only /a present, /a/b/c makes b
    // first and then c.
    if (parent != path) {
        if (auto made = makePrivateDirectories(parent); !made)
            return made;
    }
    // EEXIST is accepted because someone else may create the folder between the stat and this
    // call.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
    return {};
}

QUuid sessionIdentityOf(const QString& directory)
{
    // For a folder not named by a UUID each call gives a different identity, so a caller that
    // needs a stable one must hold on to it.
    if (const std::optional<QUuid> named = UuidText::parse(QFileInfo(directory).fileName()))
        return *named;
    return QUuid::createUuid();
}

std::expected<QStringList, FileError> directoryEntries(const QString& directory)
{
    DIR* dir = ::opendir(PosixFile::encode(directory).constData());
    if (!dir)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, directory));
    QStringList names;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before every call, since the work on a name may leave a value in it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(PosixFile::decode(name));
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0)
        return std::unexpected(FileError::fromErrno(err, FileAccess::read, directory));
    return names;
}

Result<QString> readUtf8File(const QString& path)
{
    auto bytes = PosixFile::readFile(path);
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    auto text = Utf8Decoder::decode(*bytes);
    if (!text)
        return std::unexpected(Error(text.error()));
    return *text;
}

std::optional<QDateTime> modificationDate(const QString& path)
{
    const auto stamp = FileStamp::read(path);
    if (!stamp)
        return std::nullopt;
    return stamp->modificationDate();
}

std::expected<void, FileError> copyFileNoReplace(
    const QString& source, const QString& directory, const QString& name, const AtomicFaultHook& faultHook)
{
    const QString target = PosixFile::join(directory, name);
    const int sourceFd = ::open(PosixFile::encode(source).constData(), O_RDONLY | O_CLOEXEC);
    if (sourceFd < 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, source));
    const UniqueFd input(sourceFd);
    auto dir = PosixFile::openDirectory(directory);
    if (!dir)
        return std::unexpected(FileError::fromErrno(dir.error().posixCode, FileAccess::write, target));
    // AtomicFile's staging name, but not AtomicFile's write: that takes the
    // bytes held in memory, and a source audio file of any length is copied
    // here a buffer at a time.
    const QString staging = AtomicFile::randomStagingName(name);
    auto output = PosixFile::createExclusive(dir->get(), staging, 0600, target);
    if (!output)
        return std::unexpected(output.error());
    // Nothing removes the staging file by itself, so every failure return from here until the
    // rename has succeeded must call this.
    const auto removeStaging = [&] { ::unlinkat(dir->get(), PosixFile::encode(staging).constData(), 0); };

    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(input.get(), buffer.data(), size_t(buffer.size()));
        // A read interrupted by a signal is tried again. A short read is fine, as just the n bytes
        // received are written.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            removeStaging();
            return std::unexpected(FileError::fromErrno(err, FileAccess::read, source));
        }
        if (n == 0)
            break;
        if (auto written = PosixFile::writeAll(output->get(), QByteArrayView(buffer.constData(), n), target);
            !written) {
            removeStaging();
            return std::unexpected(written.error());
        }
    }
    if (const int err = faultHook ? faultHook(AtomicWriteStep::stagingWritten) : 0) {
        removeStaging();
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, target));
    }
    // Synced before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    if (auto synced = PosixFile::syncFile(output->get(), target); !synced) {
        removeStaging();
        return std::unexpected(synced.error());
    }
    if (auto moved = AtomicRename::renameNoReplaceAt(
            dir->get(), staging, dir->get(), name, RenameStrategy::kernelFirst, faultHook);
        !moved) {
        removeStaging();
        FileError error = moved.error();
        error.path = target;
        return std::unexpected(error);
    }
    // Makes the new name itself durable. An error here comes after the move, so the file is
    // already in place and a second attempt would find the name taken.
    return PosixFile::syncDirectory(dir->get(), target);
}

} // namespace velmora::longsession_store
