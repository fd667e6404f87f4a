#include "VelmoraRecords/store/RecordPresentationIndexStore.h"

#include "VelmoraRecords/document/RecordDigest.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace velmora {

namespace {

using Error = RecordPresentationIndexStoreError;

Error fromFile(const FileError& error)
{
    if (error.fileCode() == FileErrorCode::NSFileReadTooLargeError)
        return RecordLibraryError::documentTooLarge();
    // RootAccess refuses links, folders and other items that are no regular file.
    if (error.posixCode == ELOOP || error.posixCode == EISDIR || error.posixCode == EINVAL)
        return RecordLibraryError::invalidPath();
    return error;
}

Error fromDecode(const RecordPresentationIndex::DecodeError& error)
{
    if (const auto* json = std::get_if<JsonReadError>(&error))
        return *json;
    return std::get<RecordLibraryError>(error);
}

Error fromWrite(const CompareAndWriteError& error)
{
    if (error.kind == CompareAndWriteError::Kind::file)
        return fromFile(error.file);
    return RecordLibraryError::conflict();
}

} // namespace

RecordPresentationIndexStore::RecordPresentationIndexStore(LibraryLocation location, CloudDrive drive,
    RecordPresentationIndexConflictHandling& conflicts, RootAccessOptions rootOptions)
    : m_location(std::move(location))
    , m_drive(std::move(drive))
    , m_conflicts(conflicts)
    , m_rootOptions(std::move(rootOptions))
{
}

QString RecordPresentationIndexStore::filePath() const
{
    return m_location.rootPath + u'/' + RecordPresentationIndex::kFilename;
}

std::expected<void, Error> RecordPresentationIndexStore::validateLocation() const
{
    if (m_location.kind == LibraryLocation::Kind::iCloud) {
        const std::optional<QString>& stored = m_location.accountScopeIdentifier();
        const std::optional<QString> current = LibraryLocation::currentAccountIdentity(m_drive);
        if (!stored || !current || *stored != *current)
            return std::unexpected(RecordLibraryError::accountChanged());
    }
    struct stat st { };
    if (::lstat(QFile::encodeName(m_location.rootPath).constData(), &st) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, m_location.rootPath));
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(RecordLibraryError::invalidPath());
    return {};
}

std::expected<RootAccess, Error> RecordPresentationIndexStore::openRoot() const
{
    auto root = RootAccess::open(m_location.rootPath, m_rootOptions);
    if (!root)
        return std::unexpected(fromFile(root.error()));
    return std::move(*root);
}

std::expected<void, Error> RecordPresentationIndexStore::checkDownloaded() const
{
    if (m_location.kind != LibraryLocation::Kind::iCloud || !m_drive.downloadStatus)
        return {};
    if (m_drive.downloadStatus(filePath()) != CloudDownloadStatus::notDownloaded)
        return {};
    if (m_drive.startDownloading) {
        if (auto started = m_drive.startDownloading(filePath()); !started)
            return std::unexpected(fromFile(started.error()));
    }
    return std::unexpected(RecordLibraryError::documentNotDownloaded());
}

std::expected<std::vector<RecordPresentationIndexConflictHandling::Version>, Error>
RecordPresentationIndexStore::verifiedConflictVersions() const
{
    auto versions = m_conflicts.unresolvedVersions(filePath());
    if (!versions)
        return std::unexpected(versions.error());
    // A version that is no index file could not be settled by writing over it.
    for (const auto& version : *versions) {
        if (!RecordPresentationIndex::decode(version.bytes))
            return std::unexpected(RecordLibraryError::conflict());
    }
    return versions;
}

template <class Reader>
std::expected<std::optional<RecordPresentationIndexStore::Current>, Error>
RecordPresentationIndexStore::readCurrent(const Reader& reader) const
{
    if (auto downloaded = checkDownloaded(); !downloaded)
        return std::unexpected(downloaded.error());
    auto contents = reader.read(RecordPresentationIndex::kFilename, kRecordMaximumByteCount);
    if (!contents) {
        if (contents.error().isNoSuchFile())
            return std::optional<Current>();
        return std::unexpected(fromFile(contents.error()));
    }
    auto index = RecordPresentationIndex::decode(contents->bytes);
    if (!index)
        return std::unexpected(fromDecode(index.error()));
    auto versions = verifiedConflictVersions();
    if (!versions)
        return std::unexpected(versions.error());
    const bool hasConflicts = !versions->empty();
    return Current { { std::move(*index), RecordDigest::revision(contents->bytes), hasConflicts },
        std::move(*versions) };
}

std::expected<std::optional<RecordPresentationIndexSnapshot>, Error>
RecordPresentationIndexStore::load() const
{
    const std::lock_guard operation(m_operations);
    if (auto valid = validateLocation(); !valid)
        return std::unexpected(valid.error());
    const auto root = openRoot();
    if (!root)
        return std::unexpected(root.error());
    auto current = readCurrent(*root);
    if (!current)
        return std::unexpected(current.error());
    if (!*current)
        return std::optional<RecordPresentationIndexSnapshot>();
    return std::move((*current)->snapshot);
}

std::expected<RecordPresentationIndexSnapshot, Error> RecordPresentationIndexStore::save(
    const RecordPresentationIndex& index, const std::optional<QString>& expectedRevision) const
{
    const std::lock_guard operation(m_operations);
    if (auto valid = validateLocation(); !valid)
        return std::unexpected(valid.error());
    const auto bytes = index.encoded();
    if (!bytes)
        return std::unexpected(bytes.error());
    const auto root = openRoot();
    if (!root)
        return std::unexpected(root.error());

    return root->locked(
        [&](const RootAccess::Locked& held) -> std::expected<RecordPresentationIndexSnapshot, Error> {
            if (auto valid = validateLocation(); !valid)
                return std::unexpected(valid.error());
            auto current = readCurrent(held);
            if (!current)
                return std::unexpected(current.error());
            // Absent on both sides, or the same revision: nothing unseen is overwritten.
            const std::optional<QString> found
                = *current ? std::optional<QString>((*current)->snapshot.revision) : std::nullopt;
            if (found != expectedRevision)
                return std::unexpected(RecordLibraryError::conflict());

            if (*current) {
                const auto written = held.compareAndWrite(RecordPresentationIndex::kFilename,
                    ExpectedContent::revision(*found), *bytes, {}, kRecordMaximumByteCount);
                if (!written)
                    return std::unexpected(fromWrite(written.error()));
            } else {
                if (const auto created = held.create(RecordPresentationIndex::kFilename, *bytes); !created) {
                    if (created.error().isFileExists())
                        return std::unexpected(RecordLibraryError::conflict());
                    return std::unexpected(fromFile(created.error()));
                }
                const auto readBack = held.read(RecordPresentationIndex::kFilename, kRecordMaximumByteCount);
                if (!readBack)
                    return std::unexpected(fromFile(readBack.error()));
                if (readBack->bytes != *bytes)
                    return std::unexpected(RecordLibraryError::conflict());
            }

            if (*current && !(*current)->versions.empty()) {
                if (auto resolved = m_conflicts.resolve((*current)->versions, filePath()); !resolved)
                    return std::unexpected(resolved.error());
            }
            // An account switched during the write fails the save, though the bytes are on disk.
            if (auto valid = validateLocation(); !valid)
                return std::unexpected(valid.error());
            return RecordPresentationIndexSnapshot { index, RecordDigest::revision(*bytes), false };
        });
}

} // namespace velmora
