#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/document/MarkdownRecord.h"
#include "VelmoraRecords/store/RecordFolderConfiguration.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/NewestValueStream.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QObject;
class QThread;

namespace velmora {

struct CloudDrive;
struct DirectoryChange;
class LibraryFilePresenter;
class CloudMetadataMonitor;
class CloudDriveObservation;

// The records library of one location (a local folder, or the documents
// folder of the cloud drive's container): every listing, read, write and
// change notice of that library goes through this one object.
//
// It is confined to the thread that made it, which must run a Qt event loop
// (asserted in debug builds); RecordLibraryHandle gives it a thread of its
// own and lets other threads call it. Calls run one at a time and block on
// file access. Callers that wait for the first complete gathering of cloud
// metadata are suspended without blocking the thread, and so is a folder
// deletion between its steps (the configuration read, the metadata wait,
// the configuration save), so other calls go on meanwhile.
//
// Files are reached only through the root held open (RootAccess): a root
// moved away, removed or replaced while open fails the call that finds it
// with `unavailable`, writes nothing, and the library opens whatever folder
// is then at the path (a path with nothing there stays unavailable) and
// announces `changed`. Every write happens only while the file still holds
// what the writer read, inside one root-locked body.
//
// Failures are RecordLibraryError values inside Error, or the file system's
// own FileError where the library passes it on.
class RecordLibrary {
public:
    using MetadataResult = std::expected<LibraryMetadataCheckpoint, Error>;
    using Events = NewestValueStream<LibraryEvent>::Subscription;
    using FolderDeletionResult = std::expected<RecordFolderConfigurationSnapshot, Error>;

    // One record move a folder deletion plans: where the file is, where it
    // goes, and the revision it had when it was loaded for the plan.
    struct Move {
        QString source;
        QString destination;
        QString revision;

        bool operator==(const Move&) const = default;
    };

    // The name of the recently-deleted folder under the root: the only
    // folder name of a record path that may begin with ".".
    static const QString deletedDirectoryName;
    // The previews of listed files that could not be summarised (the same in
    // every interface language): not on this device yet, or not readable as
    // a record.
    static const QString notDownloadedPreview;
    static const QString unreadablePreview;
    // The preview of a record file whose name is not UTF-8: no path can name
    // it, so it is listed and left as it is until renamed.
    static QString unreadableNamePreview(RecordsStringsLanguage language);
    // A record file's byte limit, for reads and writes alike.
    static constexpr qint64 sizeLimit = kRecordMaximumByteCount;
    // The longest file name of a new record, in UTF-8 bytes.
    static constexpr int fileNameBudget = 240;
    // The longest wait for the first gathering of cloud metadata, in seconds.
    static constexpr double maximumMetadataWait = 15.0;

    // What a summary of a record was made for: the file's modification time
    // (to the nanosecond where the file system keeps it) and byte size (-1
    // when unknown). A listing reuses the summary only while both are
    // unchanged.
    //
    // Summaries made from a file read on this device also hold the file's
    // whole stamp, and are kept between starts in a file of the cache
    // folder: the first listing of a later start takes a kept summary, and
    // reads nothing, only for the very file it was made from (the same
    // device, inode, size, modification and status-change times).
    struct CachedSummary {
        qint64 modifiedAt = 0; // nanoseconds since 1970
        qint64 size = -1;
        RecordSummary summary;
        std::optional<FileStamp> stamp;

        bool operator==(const CachedSummary&) const = default;
    };

    // The file the summaries of the library at `rootPath` are kept in.
    static QString keptSummariesFile(const QString& folder, const QString& rootPath);

    // What the file system and the cloud drive say of one file besides its
    // bytes; each value is absent when it cannot be read.
    struct ResourceValues {
        std::optional<FileStamp> stamp;
        std::optional<bool> hasUnresolvedConflicts;
        std::optional<bool> isUploaded;
        std::optional<bool> isUploading;

        std::optional<QDateTime> contentModificationDate() const;
        std::optional<QDateTime> creationDate() const;
        std::optional<qint64> fileSize() const;
    };

    struct Snapshot {
        QByteArray bytes;
        ResourceValues values;
    };

    // The body of a write: runs under the root lock with the file's path
    // relative to the root.
    using WriteBody = std::function<std::expected<void, Error>(
        const RootAccess::Locked& root, const QString& relativePath)>;

    // Nothing on disk is touched here. The drive and the clock must outlive
    // the library. `rootAccess` says how the root is opened and locked;
    // `language` is where the texts the library writes into summaries take
    // their language from (none: the system's preferred languages);
    // `keptSummariesFolder` is where the summaries are kept between starts
    // (none: "record-summaries" in the application's cache folder).
    RecordLibrary(LibraryLocation location, std::optional<QString> conflictRecoveryDirectory,
        const CloudDrive& drive, Clock& clock, RootAccessOptions rootAccess = {},
        std::optional<RecordsLanguageSource> language = std::nullopt,
        std::optional<QString> keptSummariesFolder = std::nullopt);
    RecordLibrary(LibraryLocation location, std::optional<QString> conflictRecoveryDirectory,
        const CloudDrive&& drive, Clock& clock, RootAccessOptions rootAccess = {},
        std::optional<RecordsLanguageSource> language = std::nullopt,
        std::optional<QString> keptSummariesFolder = std::nullopt)
        = delete;
    // Ends observation: open event streams finish, and callers still waiting
    // for metadata fail with `unavailable`.
    ~RecordLibrary();

    RecordLibrary(const RecordLibrary&) = delete;
    RecordLibrary& operator=(const RecordLibrary&) = delete;

    const LibraryLocation& location() const { return m_location; }
    const std::optional<QString>& conflictRecoveryDirectory() const { return m_conflictRecoveryDirectory; }

    // Readiness and metadata.

    // The checkpoint once the cloud metadata of the library has been gathered
    // completely. A local library answers at once; a cloud library starts
    // observing and waits at most `timeout` seconds (clamped to 0…15, 15 when
    // not finite), then fails with `unavailable`. Cancelling `token` ends the
    // wait with a cancellation. The result is delivered exactly once.
    QCoro::Task<MetadataResult> awaitInitialMetadata(double timeout, CancellationToken token = {});
    // The same wait, for a caller on another thread: the slot is fulfilled on
    // this thread, and its waiters resume on their own.
    OneShot<MetadataResult> metadataWait(double timeout, const CancellationToken& token = {});
    // Without waiting; `unavailable` while a cloud library has not gathered.
    MetadataResult metadataCheckpoint();
    // Drops every cached summary; a cloud library restarts its metadata
    // scan, asks for the configuration files to be downloaded and waits for
    // the new gathering as awaitInitialMetadata does.
    QCoro::Task<std::expected<void, Error>> refreshMetadata(double timeout, CancellationToken token = {});
    OneShot<MetadataResult> metadataRefresh(double timeout, const CancellationToken& token = {});

    // Listing.

    // Every record as a summary, read and parsed where the cache cannot
    // answer; a file that cannot be read still has a summary. Newest first,
    // equal dates by path. Records in the recently-deleted folder only with
    // `includeDeleted`.
    std::expected<std::vector<RecordSummary>, Error> list(bool includeDeleted);
    // The same without opening a file: what the cache and the file
    // attributes tell.
    std::expected<std::vector<RecordSummary>, Error> catalog(bool includeDeleted);

    // Records.

    std::expected<RecordSnapshot, Error> load(const QString& relativePath);
    // A new manual note in `folder` ("" for the root), never over an existing
    // file.
    std::expected<RecordSnapshot, Error> create(
        const QString& title, const QString& rawText, const QString& folder);
    // Replaces the file only while it holds `expectedRevision` and the same
    // record; a conflict leaves it as it was.
    std::expected<RecordSnapshot, Error> save(
        const MarkdownRecord& record, const QString& relativePath, const QString& expectedRevision);

    // An edit made from an older version (`base`, whose revision is
    // `expectedRevision`) merged into the file as it is now, part by part,
    // and written only while the file and its conflict versions stay as
    // read. Conflict versions are copied to the recovery folder before the
    // write and resolved after it. Both sides changing one part, or any
    // doubt about what is on disk, is a conflict with the file untouched.
    std::expected<RecordSnapshot, Error> saveMerging(const MarkdownRecord& local, const MarkdownRecord& base,
        const QString& relativePath, const QString& expectedRevision);

    // Folders.

    // Every record folder ("/"-separated below the root, hidden ones never),
    // also those only the cloud drive's metadata knows of, as a file browser
    // orders them. A folder whose name is not UTF-8 is among them, shown with
    // U+FFFD for what is not, and marked unreadable (unnamedFolders): no path
    // names it, so its records are listed with unreadableNamePreview and
    // nothing is written into it until it is renamed.
    std::expected<QStringList, Error> folderNames();
    // The folders of the last folderNames() or listing whose names are not
    // UTF-8, as those name them.
    const std::set<QString>& unnamedFolders() const { return m_unnamedFolders; }
    // Makes the folder and any missing ones above it; an existing folder is
    // fine. Announces `changed` either way.
    std::expected<void, Error> createFolder(const QString& name);
    // Moves the records of top-level folder `named` ("" for the default
    // folder) into `movingDocumentsTo`, removes the emptied folder, then
    // saves `configuration` (the stored one without `named`) over
    // `expectedConfigurationRevision` (none: no file was found). Any failure
    // after the first move moves every record back. It waits for the folder
    // configuration and for the cloud metadata without blocking the thread,
    // so other calls run meanwhile. Destroy the library only once no
    // deletion is under way (beginClosing): one cut short there leaves its
    // moves as they are.
    QCoro::Task<FolderDeletionResult> deleteFolder(QString named, QString movingDocumentsTo,
        RecordFolderConfiguration configuration, std::optional<QString> expectedConfigurationRevision);
    // The same deletion for a caller on another thread: the slot is fulfilled
    // on this thread, and its waiters resume on their own.
    OneShot<FolderDeletionResult> folderDeletion(QString named, QString movingDocumentsTo,
        RecordFolderConfiguration configuration, std::optional<QString> expectedConfigurationRevision);
    // The way to an orderly end: stops observing (waiting callers fail),
    // makes every folder deletion that has not moved a record yet give up
    // with `unavailable`, and runs `closed` on this thread once no deletion
    // is under way (at once when none is).
    void beginClosing(std::function<void()> closed);
    // The folder's directory for a name with no empty or hidden part that
    // names a folder below the root with no link on the way.
    std::expected<QString, Error> validatedFolderURL(const QString& name) const;
    // The folder holds nothing but records, folders and ".DS_Store" files.
    std::expected<void, Error> validateFolderRemovalContents(const QString& folder);
    // Removes a folder tree left with nothing but folders and ".DS_Store"
    // files, inner folders first; anything else in it is a conflict.
    std::expected<void, Error> removeOnlyEmptyFolderTree(const QString& folder);

    // Moving, deleting and restoring. None of them removes a file: each is
    // one move, made only while the file still holds the revision read, onto
    // a place where nothing is. A record without its identity comment is
    // saved with it first, so it keeps its identity at the new place.

    // Into `toFolder` ("" for the root) under its own file name.
    std::expected<RecordSnapshot, Error> move(const QString& relativePath, const QString& toFolder);
    // Into the recently-deleted folder under the same path, while the file
    // holds `expectedRevision`; a record already there is returned as it is.
    std::expected<RecordSnapshot, Error> deleteRecord(
        const QString& relativePath, const QString& expectedRevision);
    // Back from the recently-deleted folder to where it was deleted from.
    std::expected<RecordSnapshot, Error> restore(const QString& relativePath);
    // The revision of a record file's bytes, whatever its size. A record over
    // the size limit cannot be loaded or edited, yet moves, deletions and
    // restores take it as a file, unparsed, by this revision; their snapshot
    // of it has the listing's placeholder summary and an empty record.
    std::expected<QString, Error> fileRevision(const QString& relativePath);

    // Importing and copying; every new file is written without replacing
    // anything.

    // One Markdown text as a new record in `folder`, its file named after
    // `suggestedName`; an identity the library already holds (deleted
    // records included) is refused.
    std::expected<RecordSnapshot, Error> importMarkdown(
        const QString& markdown, const QString& suggestedName, const QString& folder);
    // A copy of `record` under a new identity, titled `title` or else the
    // record's title followed by "（副本）".
    std::expected<RecordSnapshot, Error> saveCopy(
        const MarkdownRecord& record, const std::optional<QString>& title, const QString& folder);
    // Every Markdown file of a folder tree outside the library, into the
    // same folders here. A file already here with the same identity and
    // content is skipped; a file that cannot be imported is named in the
    // report's failures and the import goes on.
    std::expected<LibraryImportReport, Error> importLibrary(const QString& source);
    // Sends the imported files that are still as imported to the
    // recently-deleted folder; returns the paths that could not be.
    QStringList rollbackImport(const LibraryImportReport& report);

    // Change events.

    // A new stream of change notices, holding only the newest one its reader
    // has not taken. After an account change every notice is
    // `accountChanged`, and a new stream starts with one.
    Events events();
    // Finishes every stream and ends observation; a later events() or metadata
    // wait starts a new observation.
    void stopObserving();

    // The file layer the operations are built on. Paths ("URLs") are absolute
    // and standardized; relative paths are "/"-separated below the root.

    // The account is still the one the library was opened for.
    std::expected<void, Error> ensureAccount() const;
    // The account, and a root that is a real folder held open (created with
    // its parents the first time when missing).
    std::expected<void, Error> ensureReady();
    // Every record file below the root, in walk order: regular files ending
    // in ".md" in any case, none through a link or in a hidden folder other
    // than the recently-deleted one. A file whose name, or a folder's on its
    // way, is not UTF-8 has no path and is not among them (listings show it
    // as unreadable).
    std::expected<std::vector<QString>, Error> localMarkdownURLs();
    std::expected<QString, Error> safeURL(const QString& relativePath) const;
    // The rules of a record path that need no look at the disk: no empty,
    // hidden (but the recently-deleted folder), absolute or backslashed
    // part, no NUL, and ".md" at the end in any case.
    static bool isRecordPath(QStringView relativePath);
    std::optional<QString> relativePath(const QString& url) const;
    // Where a new file goes, its folder made.
    std::expected<QString, Error> destinationURL(const QString& folder, const QString& filename);
    std::expected<void, Error> safeCreateParent(const QString& url);
    // The file's creation date, else now.
    QDateTime creationDate(const QString& url) const;
    std::expected<QByteArray, Error> read(const QString& url);
    std::expected<Snapshot, Error> readSnapshot(const QString& url);
    // Inside a write body.
    static std::expected<QByteArray, Error> rawRead(
        const RootAccess::Locked& root, const QString& relativePath);
    std::expected<void, Error> coordinatedWrite(const QString& url, const WriteBody& body);
    // Moves a file only while it holds `expectedRevision`, never over another.
    std::expected<void, Error> coordinatedMove(
        const QString& source, const QString& destination, const QString& expectedRevision);
    // A new record file (the record given its identity first), never over an
    // existing one; announces `changed` and returns its load.
    std::expected<RecordSnapshot, Error> writeNew(
        const MarkdownRecord& record, const QString& filename, const QString& folder);
    // A new record's file name: the title's pieces between separators, a
    // hyphen, the first 8 digits of the identity and ".md", within the budget.
    static QString filename(const QString& title, const QUuid& id);

    // Whether a record belongs to a folder ("" is the default folder, which
    // also holds the two legacy default folders).
    static bool belongsToFolder(const QString& relativePath, const QString& folder);
    // The orders of the listings: newest first, equal dates by path in code
    // point order of their composed forms.
    static bool catalogOrder(const RecordSummary& a, const RecordSummary& b);
    // Folder names as a file browser orders them.
    static bool folderNameOrder(const QString& a, const QString& b);
    // Folders by path length in characters, longest first, so inner ones go first.
    static bool folderRemovalOrder(const QString& a, const QString& b);

    // The summary cache; writes, moves and deletions drop what they change.
    void invalidateCachedSummary(const QString& relativePath) { m_cache.erase(relativePath); }
    void clearCache()
    {
        m_cache.clear();
        m_kept.clear();
    }
    const std::map<QString, CachedSummary>& cachedSummaries() const { return m_cache; }
    // How many record files listings have read since the library was made;
    // a start over a library unchanged since the last one reads none.
    quint64 summaryReads() const { return m_summaryReads; }

private:
    struct MetadataWaiter {
        OneShot<MetadataResult> result;
        CancellationRegistration cancellation;
    };
    struct Relay;
    struct RecordFile {
        QString url;
        QString relativePath;
        std::optional<FileStamp> stamp;
        // The name is not UTF-8: the path shows U+FFFD for what is not, and
        // names nothing on disk.
        bool unnamed = false;
    };
    enum class Pass { list, catalog };

    void assertOnThread() const;
    // Runs `fn` later on the library's thread, from any thread; dropped once
    // the library has gone.
    static void post(const std::shared_ptr<Relay>& relay, std::function<void(RecordLibrary&)> fn);

    // Readiness.
    std::expected<void, Error> openRoot(bool mayCreate);
    // A root that is no longer the folder held open: dropped, reopened from
    // the path when a folder is there, and announced.
    Error rootLost();
    // A failure of the file layer as the library reports it.
    Error failure(const Error& error);
    Error failure(const FileError& error);
    QString relativeToRoot(const QString& url) const;

    // Metadata waiting.
    OneShot<MetadataResult> registerMetadataWaiter(double timeout, const CancellationToken& token);
    void finishMetadataWaiter(const QUuid& id, const Error& error);
    void failMetadataWaiters(const Error& error);
    LibraryMetadataCheckpoint checkpoint() const;

    // Observation.
    void ensureObserving();
    void restartCloudMetadataObservation();
    void receiveCloudMetadata(std::vector<CloudDocumentMetadata> items, bool initialGatheringCompleted,
        const QUuid& generation, const std::optional<QUuid>& cloudGeneration, bool driveAvailable);
    void updateCloudMetadata(const std::vector<CloudDocumentMetadata>& items);
    void presenterChanged(const QUuid& generation, bool rootMoved);
    void identityChanged(const QUuid& generation);
    void removeSubscriber(const QUuid& id);
    void emit(LibraryEvent event);
    void startConfigurationDownloads();

    // What is at a path below the root (none when nothing is); the root
    // itself for "".
    std::expected<std::optional<FileStamp>, Error> itemAt(const QString& relativePath) const;
    static Error notOpen();
    // A record that carries its identity comment, saved with it first when not.
    std::expected<RecordSnapshot, Error> withIdentityWritten(
        RecordSnapshot snapshot, const QString& relativePath, const QString& expectedRevision);
    // The record's load, or for a file over the size limit its snapshot as a
    // file (see fileRevision).
    std::expected<RecordSnapshot, Error> loadOrFile(const QString& relativePath);
    std::expected<RecordSnapshot, Error> fileSnapshot(const QString& relativePath);
    // The snapshot of a record read from the file at relativePath: its bytes
    // decoded and parsed, its summary built and cached.
    std::expected<RecordSnapshot, Error> snapshotOf(const QString& relativePath, Snapshot snapshot);
    // The revision of the bytes of a file below the root, read in pieces.
    static std::expected<QString, Error> streamedRevision(
        const RootDirectory& directory, const QString& relativePath);

    // Merged save.
    std::expected<void, Error> validateMergeDestination(const QString& url, const QString& relativePath);

    // Folders.
    // The coordinated creation of a folder, without the notice.
    std::expected<void, Error> makeFolder(const QString& name);
    QCoro::Task<FolderDeletionResult> deleteFolderPhases(QString named, QString movingDocumentsTo,
        RecordFolderConfiguration configuration, std::optional<QString> expectedConfigurationRevision);
    std::expected<std::vector<Move>, Error> planFolderMoves(const QString& named,
        const QString& movingDocumentsTo, const std::vector<RecordSummary>& catalog,
        const std::vector<RecordSummary>& owned);
    // Moves back what `done` moved, last first, as far as it goes, and
    // returns `cause`.
    Error undoFolderMoves(const std::vector<Move>& done, Error cause);
    void folderDeletionEnded();

    // Listing.
    std::expected<std::vector<RecordFile>, Error> recordFiles();
    std::expected<std::vector<RecordSummary>, Error> summarize(bool includeDeleted, Pass pass);
    RecordSummary summaryOf(const MarkdownRecord& record, const QString& relativePath) const;
    void applyFileFacts(RecordSummary& summary, const QString& relativePath,
        const CloudDocumentMetadata* metadata, const ResourceValues& values) const;
    ResourceValues driveValues(const QString& url, std::optional<FileStamp> stamp) const;
    // A record file's bytes for its summary, read whole with the stamp of
    // the descriptor they came from; never waiting for a writer.
    std::expected<std::pair<QByteArray, FileStamp>, Error> readForSummary(const QString& relativePath) const;
    // The summaries kept by an earlier start, read once, at the first pass.
    void loadKeptSummaries();
    // The cache as it is now, written for later starts.
    void keepSummaries();
    static QString folderOf(const QString& relativePath);
    static QString titleFromFileName(const QString& relativePath);

    const LibraryLocation m_location;
    const std::optional<QString> m_conflictRecoveryDirectory;
    const CloudDrive& m_drive;
    Clock& m_clock;
    const RootAccessOptions m_rootAccessOptions;
    const RecordsLanguageSource m_language;
    QThread* const m_thread;
    // Lives on the library's thread: carries timers and posted calls.
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<Relay> m_relay;

    // The root held open; none before the first ready check and after the
    // folder was lost. Shared with work that runs on other threads (the
    // folder configuration store of a folder deletion), which keeps using the
    // folder it started with.
    std::shared_ptr<const RootAccess> m_root;
    // A root was held and has gone: it is not made again.
    bool m_rootLost = false;
    // The drive's last metadata report said it has gone.
    bool m_cloudDriveUnavailable = false;

    std::map<QString, CloudDocumentMetadata> m_cloudMetadata;
    std::map<QUuid, NewestValueStream<LibraryEvent>> m_subscribers;
    std::unique_ptr<LibraryFilePresenter> m_presenter;
    std::unique_ptr<CloudMetadataMonitor> m_cloudObserver;
    std::unique_ptr<CloudDriveObservation> m_accountObserver;
    bool m_accountInvalidated = false;
    std::map<QString, CachedSummary> m_cache;
    // Where the cache is kept between starts; empty when it cannot be.
    QString m_keptSummariesFile;
    // What an earlier start kept, until the first pass has taken it.
    std::map<QString, CachedSummary> m_kept;
    bool m_keptLoaded = false;
    quint64 m_summaryReads = 0;
    // The listed files of the last pass whose names (or whose folders'
    // names) are not UTF-8.
    std::set<QString> m_unnamedPaths;
    std::set<QString> m_unnamedFolders;
    const bool m_requiresInitialMetadata;
    QUuid m_observationID;
    quint64 m_observationRevision = 0;
    bool m_initialMetadataComplete = false;
    QUuid m_cloudObservationID;
    std::map<QUuid, MetadataWaiter> m_metadataWaiters;
    std::map<QUuid, Clock::CallId> m_metadataTimeouts;

    // Folder deletions under way, and who waits for them to end.
    int m_folderDeletions = 0;
    bool m_closing = false;
    std::vector<std::function<void()>> m_closed;
};

} // namespace velmora
