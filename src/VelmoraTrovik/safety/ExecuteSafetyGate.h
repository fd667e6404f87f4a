#pragma once

#include "VelmoraBase/core/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class GateFileManager;

// A failure of the platform during a gate action that the caller asked to be
// thrown: code 1 for a move to the trash, 2 for a permanent removal. The
// message is the platform's description of the failure.
struct ExecuteSafetyGateError {
    static inline const QString kDomain = QStringLiteral("Velmora.ExecuteSafetyGate");
    static constexpr int kTrashFailed = 1;
    static constexpr int kRemoveFailed = 2;

    int code = kRemoveFailed;
    QString message;

    bool operator==(const ExecuteSafetyGateError&) const = default;
};

QString errorDomain(const ExecuteSafetyGateError& error);
int errorCode(const ExecuteSafetyGateError& error);
QString errorMessage(const ExecuteSafetyGateError& error, AppLanguage language);

// The one place through which the application removes its own files and
// folders or moves them to the trash. Each operation resolves the target,
// refuses system and secret places outright, checks the target against the
// allow-list of the operation, acts only then, and publishes one receipt on
// the "general" log before it returns. Stateless; any thread may call it.
//
// Refusals that an operation reports as an error are the file error
// NSFileWriteNoPermissionError (513) with no path; the claim and verified-file
// operations also use 512, 257 and 256 (see FileError.h).
class ExecuteSafetyGate {
public:
    enum class Mode { permanent, trash };
    static QString toString(Mode mode);
    static std::optional<Mode> modeFromString(const QString& text);

    // The class of one decision; `message` is only set for `failed`.
    struct Outcome {
        enum class Kind { failed, deniedSecret, deniedNotAllowlisted, missing, removed, trashed };

        Kind kind = Kind::missing;
        QString message;

        bool operator==(const Outcome&) const = default;

        static Outcome failed(QString message) { return { Kind::failed, std::move(message) }; }
        static Outcome deniedSecret() { return { Kind::deniedSecret, {} }; }
        static Outcome deniedNotAllowlisted() { return { Kind::deniedNotAllowlisted, {} }; }
        static Outcome missing() { return { Kind::missing, {} }; }
        static Outcome removed() { return { Kind::removed, {} }; }
        static Outcome trashed() { return { Kind::trashed, {} }; }

        // The case name, as logged: "failed", "missing", "removed", ...
        QString name() const;
    };

    struct Receipt {
        QString path; // the target's resolved path
        Mode mode = Mode::permanent;
        Outcome outcome;
        QString reason;

        bool operator==(const Receipt&) const = default;
    };

    // Reason tokens.
    struct Reason {
        static inline const QString secretOrSystemHardDeny = QStringLiteral("secret-or-system-hard-deny");
        static inline const QString permanentNotAllowlisted = QStringLiteral("permanent-not-allowlisted");
        static inline const QString trashNotAllowlisted = QStringLiteral("trash-not-allowlisted");
        static inline const QString alreadyMissing = QStringLiteral("already-missing");
        static inline const QString allowlistedPermanent = QStringLiteral("allowlisted-permanent");
        static inline const QString allowlistedTrash = QStringLiteral("allowlisted-trash");
        static inline const QString removeItemFailed = QStringLiteral("removeItem-failed");
        static inline const QString trashItemFailed = QStringLiteral("trashItem-failed");
        static inline const QString emptyDirectoryParentNotAllowlisted
            = QStringLiteral("empty-directory-parent-not-allowlisted");
        static inline const QString directoryNotEmpty = QStringLiteral("directory-not-empty");
        static inline const QString emptyDirectoryRemoveFailed
            = QStringLiteral("empty-directory-remove-failed");
        static inline const QString allowlistedEmptyDirectory = QStringLiteral("allowlisted-empty-directory");
        static inline const QString verifiedShortRecordMigrationSourceNotAllowlisted
            = QStringLiteral("verified-short-record-migration-source-not-allowlisted");
        static inline const QString verifiedShortRecordMigrationRemoveFailed
            = QStringLiteral("verified-short-record-migration-remove-failed");
        static inline const QString verifiedShortRecordMigrationSource
            = QStringLiteral("verified-short-record-migration-source");
        static inline const QString verifiedOperationWorkFile
            = QStringLiteral("verified-operation-work-file");
        static inline const QString workFilePurposeNotAllowlisted
            = QStringLiteral("work-file-purpose-not-allowlisted");
        static inline const QString verifiedWorkCleanupRefused
            = QStringLiteral("verified-work-cleanup-refused");
        static inline const QString desktopRecordsSymlinkVerificationFailed
            = QStringLiteral("desktop-records-symlink-verification-failed");
        static inline const QString verifiedDesktopRecordsSymlink
            = QStringLiteral("verified-desktop-records-symlink");
        static inline const QString desktopRecordsSymlinkRemoveFailed
            = QStringLiteral("desktop-records-symlink-remove-failed");
        static inline const QString verifiedFolderDeletionReceipt
            = QStringLiteral("verified-folder-deletion-receipt");
        static inline const QString ownedDirectoryCleanupRefused
            = QStringLiteral("owned-directory-cleanup-refused");
    };

    // Fixed `failed` payloads of the verified operations.
    struct FailurePayload {
        static inline const QString verifiedWorkUnlinkFailed = QStringLiteral("verified-work-unlink-failed");
        static inline const QString ownershipOrContentCheckFailed
            = QStringLiteral("ownership-or-content-check-failed");
        static inline const QString receiptUnlinkFailed = QStringLiteral("receipt-unlink-failed");
    };

    // Who a file system object is: device and inode, and for a file its
    // creation time where the file system keeps one. A directory's identity
    // never has a creation time.
    struct WorkIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        std::optional<qint64> created; // nanoseconds since 1970

        bool operator==(const WorkIdentity&) const = default;

        // The item itself, never a link's destination. The kind must match
        // `directory` (a link or a special file never does): else 513.
        static Result<WorkIdentity> read(const QString& path, bool directory, GateFileManager& fileManager);
    };

    enum class WorkDirectoryPurpose {
        updateStaging,
        updateIncoming,
        importStaging,
        emptyManualNote,
        emptyCapture,
        // A new file import's session folder: its session files, the copy of
        // the source and the WAV files of its segments folder.
        emptyImport,
        // The hidden ".<session id>.seeding" folder the built-in guide is
        // built in before it moves into place: its three session files and
        // their staging files.
        starterGuideSeeding
    };

    // A claim on a directory the caller has just made; all the caller keeps.
    struct WorkDirectory {
        QString url; // resolved path of the claimed directory
        QString parent; // resolved path of its parent
        WorkDirectoryPurpose purpose = WorkDirectoryPurpose::emptyCapture;
        WorkIdentity identity;
        WorkIdentity parentIdentity;

        bool operator==(const WorkDirectory&) const = default;
    };

    struct WorkFilePurpose {
        enum class Kind {
            temporaryCopy,
            continuationJournal,
            // The live capture's "segment-journal.jsonl" of a session folder.
            segmentJournal,
            recordArchivePending,
            recordArchiveState,
            cleanTextFile,
            modelScopePartialDownload,
            verifiedMarkdown,
            // The marker of a record folder that is being removed: only
            // ".velmora-record-folder" holding exactly the marker content.
            recordFolderMarker,
        };

        Kind kind = Kind::temporaryCopy;
        QString sha256; // verifiedMarkdown only

        bool operator==(const WorkFilePurpose&) const = default;

        static WorkFilePurpose verifiedMarkdown(QString sha256)
        {
            return { Kind::verifiedMarkdown, std::move(sha256) };
        }
    };

    // ---- Roots ----

    // "Velmora" in the user's data folder (GenericDataLocation); not created.
    static QString productVelmoraSupportRoot();
    // Where the temporary-name rules apply when a caller names no temporary
    // folder: the private temporary folder, then the private work folder.
    static QStringList defaultTemporaryDirectories();
    static QString defaultWhisperModelsRoot(); // "~/.cache/whisper-models"
    static QString defaultQwenModelsRoot(); // "~/models"

    // True when no gate operation may touch the path.
    static bool isSecretOrHardDeny(const QString& path, const QString& homeDirectory);

    // ---- Allow-list predicates: pure tests of place and name ----

    static bool isAllowlistedPermanentTemp(const QString& path, const QString& temporaryDirectory);
    static bool isAllowlistedEphemeralCapture(const QString& path, const QString& temporaryDirectory);
    static bool isAllowlistedSupersededAnalysisRun(const QString& path, const QString& temporaryDirectory,
        const QString& productSupportRoot, const QStringList& extraPermanentRoots);
    static bool isAllowlistedInstalledWhisperModel(const QString& path, const QString& modelsRoot);
    static bool isAllowlistedInstalledQwenModel(const QString& path, const QString& qwenModelsRoot);
    static bool isAllowlistedDebugRotateTarget(const QString& path, const QString& productSupportRoot);
    static bool isAllowlistedSessionSampleDay(
        const QString& path, const QString& productSupportRoot, const QStringList& extraSampleRoots);
    static bool isAllowlistedOllamaRuntimeStaging(
        const QString& path, const QString& productSupportRoot, const QStringList& extraRuntimeRoots);
    static bool isAllowlistedRuntimeTransactionDownload(const QString& path, const QStringList& runtimeRoots);
    static bool isAllowlistedShortRecordOutboxScope(
        const QString& path, const QString& productSupportRoot, const QStringList& extraOutboxRoots);
    static bool isAllowlistedDiziRedizoDerivedWorkspace(
        const QString& path, const QString& productSupportRoot, const QStringList& extraDerivedRoots);
    static bool isAllowlistedTrash(const QString& path, const QString& productSupportRoot,
        const QString& whisperModelsRoot, const QStringList& extraTrashRoots, const QString& qwenModelsRoot);
    // A re-cut slice of an imported file (a "resume_" or "bisect_L_" /
    // "bisect_R_" WAV), or the kept audio of a live segment recognised later
    // ("live_" and its number), directly in the "segments" folder of a
    // session folder directly under "LongSessions".
    static bool isAllowlistedSessionSegmentExport(const QString& path, const QString& productSupportRoot);

    // ---- General operations ----

    // Never fails; the receipt says what happened. A missing temporary
    // folder means the default temporary folders.
    static Receipt removePermanently(const QString& path, GateFileManager& fileManager,
        const std::optional<QString>& temporaryDirectory = std::nullopt,
        const std::optional<QString>& whisperModelsRoot = std::nullopt,
        const std::optional<QString>& qwenModelsRoot = std::nullopt,
        const QStringList& extraPermanentRoots = {});

    // The receipt for `trashed` and `missing`; otherwise 513 for a refusal
    // and ExecuteSafetyGateError code 1 for a platform failure.
    static Result<Receipt> moveToTrash(
        const QString& path, GateFileManager& fileManager, const QStringList& extraTrashRoots = {});

    // ---- Path-checked removals ----

    // The receipt for `removed` and `missing`; otherwise 513 for a refusal
    // and ExecuteSafetyGateError code 2 for a platform failure.
    static Result<Receipt> removeInstalledModelPermanently(const QString& path, GateFileManager& fileManager,
        const QString& whisperModelsRoot, const QString& qwenModelsRoot);

    // Removes an empty folder that sits directly in one of the allowed parents.
    static Receipt removeEmptyDirectoryPermanently(
        const QString& path, GateFileManager& fileManager, const QStringList& allowedParentRoots);

    // Removes a migrated short-record file only while its bytes are still
    // exactly `expectedContents`.
    static Receipt removeVerifiedShortRecordMigrationFile(const QString& path,
        const QByteArray& expectedContents, const QString& archiveRoot, GateFileManager& fileManager);

    // ---- Claimed work directories ----

    // Checks the name shape of the purpose and that the directory is a real
    // directory directly in `parent`; touches nothing and publishes nothing.
    static Result<WorkDirectory> claimWorkDirectory(const QString& path, WorkDirectoryPurpose purpose,
        const QString& parent, GateFileManager& fileManager);

    // Removes the claimed tree when every item is one the purpose admits and
    // both identities are unchanged; nothing is removed before a refusal
    // found in the walk. Success means the directory is gone.
    static Result<void> removeClaimedWorkDirectory(const WorkDirectory& claim, GateFileManager& fileManager);

    // Writes the receipt's one line on the "general" log:
    // "fail" at error level, the two denials at info level, the rest at
    // debug level. For callers that decide about a gated item themselves.
    static void publish(const Receipt& receipt);

    // ---- Verified work files, desktop link, recovery receipts ----

    // Removes one known work file only when its name fits the purpose and
    // its bytes are exactly `expectedData`. Success means the file is gone.
    static Result<void> removeVerifiedWorkFile(const QString& path, const QByteArray& expectedData,
        const WorkFilePurpose& purpose, GateFileManager& fileManager);

    // Removes the "Velmora Records" link on the desktop, never its destination.
    static Result<void> removeDesktopRecordsSymlink(
        const QString& linkPath, const QString& desktopDirectory, GateFileManager& fileManager);

    // Removes one entry of the folder-deletion recovery journal whose bytes
    // are exactly `expectedData`.
    static Result<void> removeFolderDeletionRecoveryReceipt(
        const QString& path, const QByteArray& expectedData, GateFileManager& fileManager);

private:
    friend class PathGate;

    // What the verified unlink compares the file with: its size and SHA-256,
    // and the bytes themselves when the caller holds them.
    struct ExpectedContent {
        qint64 size = 0;
        QByteArray sha256; // raw digest
        std::optional<QByteArray> bytes;

        static ExpectedContent ofBytes(const QByteArray& bytes);
    };

    static Result<void> unlinkVerifiedWorkFile(const QString& path, const ExpectedContent& expected,
        GateFileManager& fileManager, const std::optional<WorkIdentity>& expectedIdentity,
        const std::optional<WorkIdentity>& expectedParentIdentity);

    static bool isAllowlistedVerifiedShortRecordMigrationFile(
        const QString& path, const QByteArray& expectedContents, const QString& archiveRoot);

    static Result<void> removeClaimedTree(const WorkDirectory& claim, GateFileManager& fileManager);
};

} // namespace velmora
