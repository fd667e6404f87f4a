#pragma once

#include "VelmoraBase/files/FileError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// What the cloud drive reports of one file.
struct CloudDriveItem {
    QString path; // absolute
    // Last content change; invalid when unknown.
    QDateTime modifiedAt;
    bool isDownloaded = false;
    bool hasUnresolvedConflicts = false;
    bool isUploaded = false;
    bool isUploading = false;
    // Fraction 0…1 of the content on this device; none when not reported.
    std::optional<double> downloadProgress;

    bool operator==(const CloudDriveItem&) const = default;
};

enum class CloudDownloadStatus { notDownloaded, downloaded, current };

// Where the drive's account stands.
enum class CloudIdentityState {
    unavailable, // no cloud drive
    signedIn, // an account: identityData has it
    // The drive is there but the account it names cannot be trusted: its
    // record is not exactly what an account record holds (the user or a
    // sync client changed it), or it cannot be read as a file.
    identityInvalid,
    identityUnreadable,
};

// One unresolved conflict version of a file.
struct CloudConflictVersion {
    // The version's own identifier; stable across readings.
    QByteArray persistentIdentifier;
    // Where its content can be read.
    QString contentPath;
    bool hasLocalContents = false;

    bool operator==(const CloudConflictVersion&) const = default;
};

// A registration that lasts as long as this object: destroying it ends it,
// and no callback of it runs once the destructor has returned. It may be
// destroyed on any thread but not from inside one of its own callbacks.
class CloudDriveObservation {
public:
    virtual ~CloudDriveObservation() = default;
};

// The cloud drive that records may sync through: where the application's
// container is, which account is signed in, and what the drive knows of the
// files in it. Every operation is safe from any thread. Components get the
// record from the composition root; tests use a fake.
// What a metadata scan says beside its list.
struct CloudScanReport {
    // What the list had to leave out because its names are not valid UTF-8:
    // files with the suffix, and folders (whatever they hold). A library
    // tells the user that files were skipped.
    int skippedItems = 0;
    // False when the drive itself has gone (unmounted, moved, its folder
    // removed): the list is then empty and incomplete, and says nothing of
    // the files, which must not be taken as deleted.
    bool driveAvailable = true;

    bool operator==(const CloudScanReport&) const = default;
};

struct CloudDrive {
    using Received = std::function<void(
        std::vector<CloudDriveItem> items, bool initialGatheringComplete, const CloudScanReport& report)>;

    // The application's container folder, or none when no cloud drive is
    // available. The folder need not exist yet.
    std::function<std::optional<QString>()> containerPath;
    // The signed-in account's identity: bytes that are equal exactly for the
    // same account; none when no cloud drive is available.
    std::function<std::optional<QByteArray>()> identityData;
    // Why identityData has none, or that it has one.
    std::function<CloudIdentityState()> identityState;
    // Calls `changed` whenever the identity may have changed (the account
    // signed out, another signed in, the drive gone). The callback runs on a
    // thread of the observation's own.
    std::function<std::unique_ptr<CloudDriveObservation>(std::function<void()> changed)> observeIdentity;
    // Reports every file below `scope` whose name ends with `nameSuffix`
    // (compared without regard to case), as a whole list each time: first
    // when the initial gathering is done, then after every change. `received`
    // runs on a thread of the scan's own.
    std::function<std::unique_ptr<CloudDriveObservation>(
        const QString& scope, const QString& nameSuffix, Received received)>
        startMetadataScan;
    // None for an item the drive does not hold.
    std::function<std::optional<CloudDownloadStatus>(const QString& path)> downloadStatus;
    std::function<std::expected<void, FileError>(const QString& path)> startDownloading;
    // The versions of a file that conflict with it, in the drive's order.
    std::function<std::expected<std::vector<CloudConflictVersion>, FileError>(const QString& path)>
        unresolvedConflictVersions;
    // Whether the drive holds unresolved conflicts for the file, asked apart
    // from the versions so a conflict whose versions cannot be listed still
    // stops a write.
    std::function<std::expected<bool, FileError>(const QString& path)> hasUnresolvedConflicts;
    // Marks the versions with these identifiers resolved: all of them, or,
    // on failure, none.
    std::function<std::expected<void, FileError>(
        const QString& path, const std::vector<QByteArray>& identifiers)>
        resolveConflictVersions;

    // The account scope of an identity: its SHA-256 as 64 lowercase hex digits.
    static QString accountScope(const QByteArray& identityData);
};

} // namespace velmora
