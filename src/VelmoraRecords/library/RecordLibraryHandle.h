#pragma once

#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"

#include <memory>
#include <type_traits>

namespace velmora {

// A records library on a thread of its own ("Velmora.RecordLibrary"), for
// callers on any thread. Each call runs on that thread after the ones before
// it. The plain calls block the caller until done, for workers; the metadata
// waits and the awaitable calls (`...Async`) suspend the calling coroutine
// instead, which resumes on its own thread while its event loop keeps
// turning. Event streams may be read on any thread.
//
// Destroying the handle ends the library on its thread (streams finish,
// waiting callers fail with `unavailable`), first letting a folder deletion
// that has begun moving records end (saved, or moved back), and then stops
// the thread.
class RecordLibraryHandle {
public:
    // The drive and the clock must outlive the handle.
    RecordLibraryHandle(LibraryLocation location, std::optional<QString> conflictRecoveryDirectory,
        const CloudDrive& drive, Clock& clock, RootAccessOptions rootAccess = {});
    RecordLibraryHandle(LibraryLocation location, std::optional<QString> conflictRecoveryDirectory,
        const CloudDrive&& drive, Clock& clock, RootAccessOptions rootAccess = {})
        = delete;
    ~RecordLibraryHandle();

    RecordLibraryHandle(const RecordLibraryHandle&) = delete;
    RecordLibraryHandle& operator=(const RecordLibraryHandle&) = delete;

    const LibraryLocation& location() const { return m_location; }

    // Runs `fn(RecordLibrary&)` on the library's thread and returns its result.
    template <class F> auto run(F fn) -> std::invoke_result_t<F&, RecordLibrary&>
    {
        return m_executor.sync([&]() -> std::invoke_result_t<F&, RecordLibrary&> { return fn(*m_library); });
    }

    QCoro::Task<RecordLibrary::MetadataResult> awaitInitialMetadata(
        double timeout, CancellationToken token = {});
    RecordLibrary::MetadataResult metadataCheckpoint();
    QCoro::Task<std::expected<void, Error>> refreshMetadata(double timeout, CancellationToken token = {});

    std::expected<std::vector<RecordSummary>, Error> list(bool includeDeleted);
    std::expected<std::vector<RecordSummary>, Error> catalog(bool includeDeleted);
    std::expected<RecordSnapshot, Error> load(const QString& relativePath);
    std::expected<QString, Error> fileRevision(const QString& relativePath);
    std::expected<RecordSnapshot, Error> create(
        const QString& title, const QString& rawText, const QString& folder);
    std::expected<RecordSnapshot, Error> save(
        const MarkdownRecord& record, const QString& relativePath, const QString& expectedRevision);
    std::expected<RecordSnapshot, Error> saveMerging(const MarkdownRecord& local, const MarkdownRecord& base,
        const QString& relativePath, const QString& expectedRevision);

    std::expected<QStringList, Error> folderNames();
    std::expected<void, Error> createFolder(const QString& name);
    // Other calls run on the library's thread while the deletion waits for
    // the folder configuration and the cloud metadata.
    QCoro::Task<RecordLibrary::FolderDeletionResult> deleteFolder(QString named, QString movingDocumentsTo,
        RecordFolderConfiguration configuration, std::optional<QString> expectedConfigurationRevision);

    std::expected<RecordSnapshot, Error> move(const QString& relativePath, const QString& toFolder);
    std::expected<RecordSnapshot, Error> deleteRecord(
        const QString& relativePath, const QString& expectedRevision);
    std::expected<RecordSnapshot, Error> restore(const QString& relativePath);

    // The awaitable calls, for a coroutine on a thread with an event loop
    // (the main thread); they take their arguments by value, as the caller's
    // may be gone by the time they run. A handle destroyed while one waits
    // runs it first, and the caller still gets its result.
    QCoro::Task<std::expected<std::vector<RecordSummary>, Error>> listAsync(bool includeDeleted);
    QCoro::Task<std::expected<std::vector<RecordSummary>, Error>> catalogAsync(bool includeDeleted);
    QCoro::Task<std::expected<RecordSnapshot, Error>> loadAsync(QString relativePath);
    QCoro::Task<std::expected<RecordSnapshot, Error>> saveAsync(
        MarkdownRecord record, QString relativePath, QString expectedRevision);
    QCoro::Task<std::expected<RecordSnapshot, Error>> moveAsync(QString relativePath, QString toFolder);
    // Into the recently-deleted folder, as deleteRecord.
    QCoro::Task<std::expected<RecordSnapshot, Error>> deleteRecordAsync(
        QString relativePath, QString expectedRevision);

    std::expected<RecordSnapshot, Error> importMarkdown(
        const QString& markdown, const QString& suggestedName, const QString& folder);
    std::expected<RecordSnapshot, Error> saveCopy(
        const MarkdownRecord& record, const std::optional<QString>& title, const QString& folder);
    std::expected<LibraryImportReport, Error> importLibrary(const QString& source);
    QStringList rollbackImport(const LibraryImportReport& report);

    RecordLibrary::Events events();
    void stopObserving();

private:
    const LibraryLocation m_location;
    SerialExecutor m_executor { QStringLiteral("Velmora.RecordLibrary") };
    // Made, used and destroyed on the executor's thread only.
    std::unique_ptr<RecordLibrary> m_library;
};

} // namespace velmora
