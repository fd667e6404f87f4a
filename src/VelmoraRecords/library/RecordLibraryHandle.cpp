#include "VelmoraRecords/library/RecordLibraryHandle.h"

namespace velmora {

RecordLibraryHandle::RecordLibraryHandle(LibraryLocation location,
    std::optional<QString> conflictRecoveryDirectory, const CloudDrive& drive, Clock& clock,
    RootAccessOptions rootAccess)
    : m_location(location)
{
    m_executor.sync([&] {
        m_library = std::make_unique<RecordLibrary>(
            std::move(location), std::move(conflictRecoveryDirectory), drive, clock, std::move(rootAccess));
    });
}

RecordLibraryHandle::~RecordLibraryHandle()
{
    m_executor.sync([this] { m_library.reset(); });
}

QCoro::Task<RecordLibrary::MetadataResult> RecordLibraryHandle::awaitInitialMetadata(
    double timeout, CancellationToken token)
{
    const OneShot<RecordLibrary::MetadataResult> result
        = run([&](RecordLibrary& library) { return library.metadataWait(timeout, token); });
    co_return co_await result.wait();
}

RecordLibrary::MetadataResult RecordLibraryHandle::metadataCheckpoint()
{
    return run([](RecordLibrary& library) { return library.metadataCheckpoint(); });
}

QCoro::Task<std::expected<void, Error>> RecordLibraryHandle::refreshMetadata(
    double timeout, CancellationToken token)
{
    const OneShot<RecordLibrary::MetadataResult> result
        = run([&](RecordLibrary& library) { return library.metadataRefresh(timeout, token); });
    const RecordLibrary::MetadataResult done = co_await result.wait();
    if (!done)
        co_return std::unexpected(done.error());
    co_return std::expected<void, Error> {};
}

std::expected<std::vector<RecordSummary>, Error> RecordLibraryHandle::list(bool includeDeleted)
{
    return run([&](RecordLibrary& library) { return library.list(includeDeleted); });
}

std::expected<std::vector<RecordSummary>, Error> RecordLibraryHandle::catalog(bool includeDeleted)
{
    return run([&](RecordLibrary& library) { return library.catalog(includeDeleted); });
}

std::expected<RecordSnapshot, Error> RecordLibraryHandle::load(const QString& relativePath)
{
    return run([&](RecordLibrary& library) { return library.load(relativePath); });
}

std::expected<RecordSnapshot, Error> RecordLibraryHandle::create(
    const QString& title, const QString& rawText, const QString& folder)
{
    return run([&](RecordLibrary& library) { return library.create(title, rawText, folder); });
}

std::expected<RecordSnapshot, Error> RecordLibraryHandle::save(
    const MarkdownRecord& record, const QString& relativePath, const QString& expectedRevision)
{
    return run([&](RecordLibrary& library) { return library.save(record, relativePath, expectedRevision); });
}

RecordLibrary::Events RecordLibraryHandle::events()
{
    return run([](RecordLibrary& library) { return library.events(); });
}

void RecordLibraryHandle::stopObserving()
{
    run([](RecordLibrary& library) { library.stopObserving(); });
}

} // namespace velmora
