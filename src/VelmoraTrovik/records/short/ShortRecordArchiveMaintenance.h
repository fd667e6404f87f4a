#pragma once

#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/files/AtomicFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

class GateFileManager;
class RootAccess;
class UserDefaults;
struct CloudDrive;

// The short-record archive as a whole: which records root and language
// folder it uses, the migration of legacy documents and of the folders of
// other interface languages into day files, and the catalog, relocation,
// clearing and reveal the settings window offers.
//
// Maintenance is additive and verified: entries are appended, never changed,
// and a source is removed only after each of its entries was found again,
// through the deletion gate, and only while it still holds the bytes read.
// Moves inside a root never replace anything (RootAccess::move); writes of
// day files compare with the text read.
//
// Any thread may call the synchronous operations; loadCatalog,
// relocateArchiveRoot and clearArchive hold operationLock() for their whole
// run. The queued variants run on the executor "Velmora.ShortRecordArchive"
// and call their completion there. Failures are ArchiveError, the gate's
// errors, file errors or the sync configuration's, passed on unchanged.
class ShortRecordArchiveMaintenance {
public:
    using ArchiveError = ShortRecordArchive::ArchiveError;

    // What the outbox offers the maintenance: folders with submissions still
    // pending keep their name, merged folders are remapped in the journal,
    // and a cleared root's pending work is forgotten.
    struct OutboxScope {
        std::function<bool(const QString& root, const QString& folder)> hasPendingSubmission;
        std::function<void(const QString& root, const QString& from, const QString& to)> remapMergedFolder;
        std::function<void(const QString& root)> purgeScope;
    };

    struct Operations {
        // Shows the folder in the file manager (the app binds D-Bus
        // "org.freedesktop.FileManager1.ShowItems", else xdg-open).
        std::function<void(const QString& folder)> reveal;
        // Under a test runner the production outbox is never touched and the
        // queued operations never run.
        bool isRunningTests = false;
        // Tests only: the fault hook of the plain day-file writes, so a test
        // can act between a merge's read and its write.
        AtomicFaultHook dayFileWriteFaultHook {};
    };

    struct FolderResolution {
        QString url;
        bool didRename = false;

        bool operator==(const FolderResolution&) const = default;
    };

    struct LegacyEntry {
        QString day;
        QString time;
        QString text;
        std::optional<QString> entryHash;
        double sourceModifiedAt = 0;
        int sourceOrder = 0;

        bool operator==(const LegacyEntry&) const = default;
    };

    // A source file and exactly the bytes taken from it.
    struct MigrationSourceSnapshot {
        QString url;
        QByteArray contents;

        bool operator==(const MigrationSourceSnapshot&) const = default;
    };
    using Migrated = std::pair<int, std::vector<MigrationSourceSnapshot>>;

    struct CatalogSummary {
        QString recordsRootURL;
        std::optional<QString> archiveFolderURL;
        qint64 byteCount = 0;
        int dayFileCount = 0;
        int entryCount = 0;
        int legacyRootFileCount = 0;

        bool operator==(const CatalogSummary&) const = default;
    };

    struct RootRelocationResult {
        QString sourceRoot;
        QString destinationRoot;
        int importedDayFileCount = 0;
        int migratedLegacyEntryCount = 0;

        bool operator==(const RootRelocationResult&) const = default;
    };

    struct ClearArchiveResult {
        int removedDayFileCount = 0;
        int removedLegacyFileCount = 0;

        bool operator==(const ClearArchiveResult&) const = default;
    };

    static inline const QString rootPathKey = QStringLiteral("shortRecordArchiveRootPath");
    static inline const QString legacyDocumentMarker = QStringLiteral("<!-- velmora-short-records:v1 -->");
    static const QStringList& legacyKindLabels();

    // `defaults`, `fileManager` and `drive` must outlive the archive;
    // `outbox` is the production outbox, none where there is none.
    ShortRecordArchiveMaintenance(UserDefaults& defaults, GateFileManager& fileManager,
        const CloudDrive& drive, std::optional<OutboxScope> outbox, Operations operations);
    ShortRecordArchiveMaintenance(UserDefaults& defaults, GateFileManager& fileManager,
        const CloudDrive&& drive, std::optional<OutboxScope> outbox, Operations operations)
        = delete;
    ~ShortRecordArchiveMaintenance();

    ShortRecordArchiveMaintenance(const ShortRecordArchiveMaintenance&) = delete;
    ShortRecordArchiveMaintenance& operator=(const ShortRecordArchiveMaintenance&) = delete;

    // The process-wide recursive lock of archive maintenance.
    static OrderedRecursiveMutex& operationLock();

    // --- Root and language folder ---

    // The managed root, else the chosen root, else the default root. With
    // cloud sync on the account must be the stored one; no fallback.
    Result<QString> resolvedConfiguredBaseDirectory() const;
    // The managed root, else "Velmora Records" on the desktop (created when
    // missing), else, when that is a link into the cloud drive's folder,
    // "Local Records/Default" in the data folder.
    Result<QString> defaultBaseDirectoryURL() const;
    // Stores the chosen root resolved (true), or forgets it when it is the
    // default root (true). False, and nothing stored, for a path that does
    // not normalise, "/", the home folder, a path the deletion gate never
    // touches, or one that cannot be opened.
    Result<bool> persistConfiguredRootPath(const QString& chosen) const;

    // The folder of the language in the root, after moving the root's one
    // other language folder to its name or merging the others into it.
    // None when there is no language folder and `createIfMissing` is false.
    // `outbox`: none picks the production outbox (none under tests).
    Result<std::optional<FolderResolution>> resolveFolder(AppLanguage language, const RootAccess& root,
        bool createIfMissing, const OutboxScope* outbox = nullptr) const;

    // "/", the home folder and what the deletion gate never touches.
    static bool isRefusedRoot(const QString& path);
    // Trimmed, "~" expanded, absolute, without NUL, standardized.
    static std::optional<QString> normalizedRootPath(const std::optional<QString>& path);
    // Directly inside the root once links are resolved.
    static bool isSafeArchiveFolder(const QString& folder, const QString& root);
    // The folder with the latest day, then the most day files, then the
    // first name in code-point order.
    static std::optional<QString> preferredActiveFolder(const QStringList& folders);
    // "yyyy-MM-dd.md", extension in any case.
    static bool isDayFileName(const QString& name);
    static bool isMigratedCopyName(const QString& name);

    // --- Legacy documents and merges ---

    // Markdown files directly in the root with the marker in their first
    // 512 bytes, sorted by path.
    static Result<QStringList> legacyDocumentURLs(const QString& root);
    static Result<std::vector<LegacyEntry>> parseLegacyDocument(
        const QString& text, double sourceModifiedAt, int sourceOrderStart);

    // The legacy documents of `root` merged into the day files of
    // `destinationFolder` in `destinationRoot` (the same root or another).
    Result<Migrated> migrateLegacyDocuments(const RootAccess& root, const QString& destinationFolder,
        const RootAccess& destinationRoot, bool cleanSourceFiles, bool coordinatePlainDocuments) const;
    Result<bool> migrationIsVerified(
        const std::vector<LegacyEntry>& entries, const QString& folder, const RootAccess& root) const;
    // Appends the pairs a day file lacks, counting them as a multiset, with a
    // compare-and-write against the text read, and proves every pair is
    // there afterwards (migrationVerificationFailed).
    Result<void> mergePlainEntries(const std::vector<std::pair<QString, QString>>& entries,
        const QString& day, const QString& folder, const RootAccess& root,
        bool coordinatePlainDocuments) const;
    // A record-form source is taken whole; so is a plain one when the day
    // file does not exist. A plain source with text above its first heading
    // is kept (filenameConflict) rather than lose that text into an
    // existing day file.
    Result<void> mergeDailySourceDocument(
        const QString& text, const QString& day, const QString& folder, const RootAccess& root) const;
    // False, and nothing changed, when the source holds anything but day
    // files, migrated copies and ".DS_Store".
    Result<bool> mergeGeneratedFolder(
        const QString& source, const QString& target, const RootAccess& root) const;
    // True when every source is gone; a source whose bytes changed is kept.
    bool permanentlyRemoveMigrationSources(
        const std::vector<MigrationSourceSnapshot>& sources, const QString& root) const;
    bool removeFolderIfOnlyDailyMarkdown(const QString& folder, const QString& root,
        const std::vector<MigrationSourceSnapshot>& expectedDailyFiles) const;

    // --- Catalog, relocation, clearing and reveal ---

    Result<CatalogSummary> loadCatalog(AppLanguage language) const;
    // Merges the archive into `destination` and remembers it; the old root
    // keeps everything until the new one is stored. invalidRootPath for a
    // relative destination or one inside the current root.
    Result<RootRelocationResult> relocateArchiveRoot(const QString& destination, AppLanguage language) const;
    Result<Migrated> importDailyFiles(const QString& oldFolder, const RootAccess& oldRoot,
        const QString& newFolder, const RootAccess& newRoot) const;
    // Moves the language folder's Markdown files and the legacy documents to
    // the Trash through the deletion gate, then forgets the outbox's work.
    Result<ClearArchiveResult> clearArchive(AppLanguage language, const OutboxScope* outbox = nullptr) const;
    // Never fails: without a root nothing happens.
    void revealArchiveFolder(AppLanguage language) const;

    void enqueueLoadCatalog(AppLanguage language, std::function<void(Result<CatalogSummary>)> completion);
    void enqueueRelocateArchiveRoot(const QString& destination, AppLanguage language,
        std::function<void(Result<RootRelocationResult>)> completion);
    void enqueueClearArchive(
        AppLanguage language, std::function<void(Result<ClearArchiveResult>)> completion);
    // Waits until the queued operations posted so far have run; the owner
    // calls it while the outbox they report to still exists.
    void drainQueuedOperations();

private:
    const OutboxScope* chosenOutbox(const OutboxScope* passed) const;
    bool cloudSyncEnabled() const;
    std::optional<QString> archiveFolder(AppLanguage language, const RootAccess& root) const;
    Result<void> writeDay(const QString& text, const std::optional<QByteArray>& expected, const QString& file,
        const RootAccess& root, bool coordinate) const;

    UserDefaults& m_defaults;
    GateFileManager& m_fileManager;
    const CloudDrive& m_drive;
    std::optional<OutboxScope> m_outbox;
    Operations m_operations;
    SerialExecutor m_queue { QStringLiteral("Velmora.ShortRecordArchive") };
};

} // namespace velmora
