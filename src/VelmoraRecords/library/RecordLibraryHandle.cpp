/*
 * Keeps a RecordLibrary on an executor and forwards calls from other threads to it. The library is
 * built there, told to close there and destroyed there, so its lifetime is bounded by executor
 * work at both ends. Plain methods go through run, which hands back the library's own return
 * value, so the caller waits for the answer. The Async methods queue a closure that owns its
 * arguments and return a task instead. Metadata waits and folder deletion combine the two: a short
 * call starts the work and returns a OneShot, which is then awaited off the library's thread.
 */
#include "VelmoraRecords/library/RecordLibraryHandle.h"

#include <semaphore>

namespace velmora {

// The location is copied into m_location first, because the closure below moves the parameter away
// into the library. Swapping the two would leave m_location with a moved-from value.
RecordLibraryHandle::RecordLibraryHandle(LibraryLocation location,
    std::optional<QString> conflictRecoveryDirectory, const CloudDrive& drive, Clock& clock,
    RootAccessOptions rootAccess)
    : m_location(location)
{
    // The closure captures the parameters by reference, which holds only because sync does not
    // return until it has run. It also means m_library is set before the constructor ends, so
    // later calls need no null check.
    m_executor.sync([&] {
        m_library = std::make_unique<RecordLibrary>(
            std::move(location), std::move(conflictRecoveryDirectory), drive, clock, std::move(rootAccess));
    });
}

// Closes in three steps: ask the library to close, wait for its signal, then destroy it. Must not
// run on the library's own thread, since the wait would block the very steps it is waiting for.
RecordLibraryHandle::~RecordLibraryHandle()
{
    // A deletion between its record moves and its configuration save runs
    // to its end, so records are never left half moved; one that has moved
    // nothing gives up. Its steps run on the library's thread meanwhile.
    std::binary_semaphore closed(0);
    // Only the request runs inside sync; waiting in there would occupy the thread that the
    // remaining steps need. If the callback fires before acquire is reached, the semaphore goes
    // from 0 to 1 and acquire returns at once. The callback refers to a local, and must release it
    // no more than once, as a binary semaphore holds at most 1.
    m_executor.sync([&] { m_library->beginClosing([&closed] { closed.release(); }); });
    closed.acquire();
    // Work queued earlier still holds a raw pointer to the library, so the reset takes its turn
    // behind it on the executor rather than happening on the calling thread.
    m_executor.sync([this] { m_library.reset(); });
}

QCoro::Task<RecordLibrary::MetadataResult> RecordLibraryHandle::awaitInitialMetadata(
    double timeout, CancellationToken token)
{
    // Capturing the parameters by reference is fine here because run finishes before the coroutine
    // can suspend. After that only the OneShot, kept in the coroutine frame, is used, so the
    // library's thread stays free during the wait.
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
    // Callers learn only whether the refresh succeeded: the error is passed on, while a successful
    // metadata value is dropped.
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

std::expected<QString, Error> RecordLibraryHandle::fileRevision(const QString& relativePath)
{
    return run([&](RecordLibrary& library) { return library.fileRevision(relativePath); });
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

std::expected<RecordSnapshot, Error> RecordLibraryHandle::saveMerging(const MarkdownRecord& local,
    const MarkdownRecord& base, const QString& relativePath, const QString& expectedRevision)
{
    return run([&](RecordLibrary& library) {
        return library.saveMerging(local, base, relativePath, expectedRevision);
    });
}

std::expected<QStringList, Error> RecordLibraryHandle::folderNames()
{
    return run([](RecordLibrary& library) { return library.folderNames(); });
}

std::expected<void, Error> RecordLibraryHandle::createFolder(const QString& name)
{
    return run([&](RecordLibrary& library) { return library.createFolder(name); });
}

// The arguments are taken by value so the coroutine frame owns them; the closure can then move
// them into the library without touching the caller's objects.
QCoro::Task<RecordLibrary::FolderDeletionResult> RecordLibraryHandle::deleteFolder(QString named,
    QString movingDocumentsTo, RecordFolderConfiguration configuration,
    std::optional<QString> expectedConfigurationRevision)
{
    const OneShot<RecordLibrary::FolderDeletionResult> result = run([&](RecordLibrary& library) {
        return library.folderDeletion(std::move(named), std::move(movingDocumentsTo),
            std::move(configuration), std::move(expectedConfigurationRevision));
    });
    co_return co_await result.wait();
}

std::expected<RecordSnapshot, Error> RecordLibraryHandle::move(
    const QString& relativePath, const QString& toFolder)
{
    return run([&](RecordLibrary& library) { return library.move(relativePath, toFolder); });
}

std::expected<RecordSnapshot, Error> RecordLibraryHandle::deleteRecord(
    const QString& relativePath, const QString& expectedRevision)
{
    return run([&](RecordLibrary& library) { return library.deleteRecord(relativePath, expectedRevision); });
}

std::expected<RecordSnapshot, Error> RecordLibraryHandle::restore(const QString& relativePath)
{
    return run([&](RecordLibrary& library) { return library.restore(relativePath); });
}

// The awaitable calls capture the library itself, not the handle: the
// executor runs them before the handle's closing steps, and the caller
// resumes without touching the handle.

QCoro::Task<std::expected<std::vector<RecordSummary>, Error>> RecordLibraryHandle::listAsync(
    bool includeDeleted)
{
    // The pointer is read on the calling thread without a lock. That works because m_library
    // changes only in the constructor and destructor, so this must not be called once destruction
    // has begun.
    auto work = [library = m_library.get(), includeDeleted] { return library->list(includeDeleted); };
    return m_executor.run(std::move(work));
}

QCoro::Task<std::expected<std::vector<RecordSummary>, Error>> RecordLibraryHandle::catalogAsync(
    bool includeDeleted)
{
    auto work = [library = m_library.get(), includeDeleted] { return library->catalog(includeDeleted); };
    return m_executor.run(std::move(work));
}

QCoro::Task<std::expected<RecordSnapshot, Error>> RecordLibraryHandle::loadAsync(QString relativePath)
{
    auto work = [library = m_library.get(), relativePath = std::move(relativePath)] {
        return library->load(relativePath);
    };
    return m_executor.run(std::move(work));
}

QCoro::Task<std::expected<RecordSnapshot, Error>> RecordLibraryHandle::saveAsync(
    MarkdownRecord record, QString relativePath, QString expectedRevision)
{
    // Unlike the blocking save, this returns before the work has run, so references to the
    // caller's record and strings could dangle. The closure therefore owns them.
    auto work = [library = m_library.get(), record = std::move(record),
                    relativePath = std::move(relativePath), expectedRevision = std::move(expectedRevision)] {
        return library->save(record, relativePath, expectedRevision);
    };
    return m_executor.run(std::move(work));
}

QCoro::Task<std::expected<RecordSnapshot, Error>> RecordLibraryHandle::moveAsync(
    QString relativePath, QString toFolder)
{
    auto work = [library = m_library.get(), relativePath = std::move(relativePath),
                    toFolder = std::move(toFolder)] { return library->move(relativePath, toFolder); };
    return m_executor.run(std::move(work));
}

QCoro::Task<std::expected<RecordSnapshot, Error>> RecordLibraryHandle::deleteRecordAsync(
    QString relativePath, QString expectedRevision)
{
    auto work = [library = m_library.get(), relativePath = std::move(relativePath),
                    expectedRevision = std::move(expectedRevision)] {
        return library->deleteRecord(relativePath, expectedRevision);
    };
    return m_executor.run(std::move(work));
}

std::expected<RecordSnapshot, Error> RecordLibraryHandle::importMarkdown(
    const QString& markdown, const QString& suggestedName, const QString& folder)
{
    return run(
        [&](RecordLibrary& library) { return library.importMarkdown(markdown, suggestedName, folder); });
}

std::expected<RecordSnapshot, Error> RecordLibraryHandle::saveCopy(
    const MarkdownRecord& record, const std::optional<QString>& title, const QString& folder)
{
    return run([&](RecordLibrary& library) { return library.saveCopy(record, title, folder); });
}

std::expected<LibraryImportReport, Error> RecordLibraryHandle::importLibrary(const QString& source)
{
    return run([&](RecordLibrary& library) { return library.importLibrary(source); });
}

// There is no error channel here, unlike importLibrary: whatever the library reports comes back in
// the string list.
QStringList RecordLibraryHandle::rollbackImport(const LibraryImportReport& report)
{
    return run([&](RecordLibrary& library) { return library.rollbackImport(report); });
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
