#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraRecords/document/RecordDigest.h"

#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/text/Utf8Decoder.h"

namespace velmora {

namespace {

bool isMissing(const Error& error)
{
    const FileError* file = error.as<FileError>();
    return file && file->isNoSuchFile();
}

} // namespace

std::expected<RecordSnapshot, Error> RecordLibrary::load(const QString& relativePath)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    const auto url = safeURL(relativePath);
    if (!url)
        return std::unexpected(url.error());
    if (const auto metadata = m_cloudMetadata.find(relativePath);
        metadata != m_cloudMetadata.end() && !metadata->second.isDownloaded) {
        if (!m_drive.startDownloading)
            return std::unexpected(RecordLibraryError::documentNotDownloaded());
        if (auto started = m_drive.startDownloading(*url); !started)
            return std::unexpected(started.error());
        return std::unexpected(RecordLibraryError::documentNotDownloaded());
    }
    auto snapshot = readSnapshot(*url);
    if (!snapshot) {
        if (isMissing(snapshot.error()))
            return std::unexpected(RecordLibraryError::missingDocument());
        return std::unexpected(snapshot.error());
    }
    const auto text = Utf8Decoder::decode(snapshot->bytes);
    if (!text)
        return std::unexpected(RecordLibraryError::invalidEncoding());
    const QDateTime now = m_clock.wallNow();
    const ResourceValues& values = snapshot->values;
    auto record = MarkdownRecord::parse(*text, RecordDigest::stableID(relativePath),
        values.creationDate().value_or(now), values.contentModificationDate().value_or(now));
    if (!record)
        return std::unexpected(record.error());

    RecordSummary summary = summaryOf(*record, relativePath);
    const auto metadata = m_cloudMetadata.find(relativePath);
    applyFileFacts(
        summary, relativePath, metadata == m_cloudMetadata.end() ? nullptr : &metadata->second, values);
    const qint64 modifiedAt
        = values.stamp ? values.stamp->modificationNs : now.toMSecsSinceEpoch() * 1'000'000;
    m_cache.insert_or_assign(relativePath, CachedSummary { modifiedAt, snapshot->bytes.size(), summary });
    return RecordSnapshot { std::move(summary), std::move(*record), RecordDigest::revision(snapshot->bytes) };
}

std::expected<RecordSnapshot, Error> RecordLibrary::create(
    const QString& title, const QString& rawText, const QString& folder)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    const QDateTime now = m_clock.wallNow();
    const MarkdownRecord record(QUuid::createUuid(), title, rawText, now, now, true, std::nullopt);
    return writeNew(record, filename(title, record.id()), folder);
}

std::expected<RecordSnapshot, Error> RecordLibrary::save(
    const MarkdownRecord& record, const QString& relativePath, const QString& expectedRevision)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    const auto url = safeURL(relativePath);
    if (!url)
        return std::unexpected(url.error());
    // Conflict versions are settled by the merged save, never written over here.
    if (m_location.kind == LibraryLocation::Kind::iCloud && m_drive.hasUnresolvedConflicts) {
        if (const auto conflicts = m_drive.hasUnresolvedConflicts(*url); conflicts && *conflicts)
            return std::unexpected(RecordLibraryError::conflict());
    }
    const QByteArray bytes = record.ensuringIdentity().markdown().toUtf8();
    if (bytes.size() > sizeLimit)
        return std::unexpected(RecordLibraryError::documentTooLarge());

    const QDateTime now = m_clock.wallNow();
    auto written = coordinatedWrite(
        *url, [&](const RootAccess::Locked& root, const QString& path) -> std::expected<void, Error> {
            auto current = rawRead(root, path);
            if (!current) {
                if (isMissing(current.error()))
                    return std::unexpected(RecordLibraryError::missingDocument());
                return std::unexpected(current.error());
            }
            if (RecordDigest::revision(*current) != expectedRevision)
                return std::unexpected(RecordLibraryError::conflict());
            const auto text = Utf8Decoder::decode(*current);
            if (!text)
                return std::unexpected(RecordLibraryError::invalidEncoding());
            const auto onDisk = MarkdownRecord::parse(*text, RecordDigest::stableID(relativePath), now, now);
            if (!onDisk)
                return std::unexpected(onDisk.error());
            // Never over a file that holds another record.
            if (onDisk->id() != record.id())
                return std::unexpected(RecordLibraryError::conflict());
            // Against the bytes just compared: a save another program makes
            // before the exchange is kept and refused here.
            const auto replaced
                = root.compareAndWrite(path, ExpectedContent::bytes(*current), bytes, {}, sizeLimit);
            if (!replaced) {
                if (replaced.error().kind == CompareAndWriteError::Kind::file)
                    return std::unexpected(replaced.error().file);
                return std::unexpected(RecordLibraryError::conflict());
            }
            return {};
        });
    if (!written)
        return std::unexpected(written.error());
    m_cache.erase(relativePath);
    emit(LibraryEvent::changed);
    return load(relativePath);
}

} // namespace velmora
