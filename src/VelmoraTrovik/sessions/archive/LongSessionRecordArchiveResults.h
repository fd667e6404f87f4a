#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QList>
#include <QString>
#include <QUuid>

// The outcomes and the typed failure of the long-session record archive, the
// values the coordinator reads back from it. Plain values; any thread.
namespace velmora::LongSessionRecordArchive {

// Why the archive refused or failed; each case has its own message.
enum class ArchiveError {
    desktopUnavailable,
    invalidFolderName,
    invalidArchiveState,
    archivedDocumentMissing,
    archivedDocumentModified,
    archivedDocumentChangedDuringWrite,
    archivedDocumentCloudConflict,
    continuationSourceConflict,
    documentIdentityUnverified,
    recordsUnavailableForDeletion,
    unsafeArchivePath,
    recordsRootStillAvailable,
    folderAlreadyExists,
    folderNotFound,
    invalidFolderDestination,
    folderContainsUnmanagedItems,
    notYetArchived,
};

QString errorDomain(ArchiveError error);
int errorCode(ArchiveError error);
QString errorMessage(ArchiveError error, AppLanguage language);

// What moving a session's record file to the trash did.
enum class TrashResult { notTracked, alreadyMissing, trashed };

// What one pass over the records root found and changed.
struct ReconcileResult {
    int relocatedCount = 0;
    int missingDocumentCount = 0;
    QList<QUuid> externallyUpdatedSessionIDs;
    QList<QUuid> relocatedSessionIDs;
    QList<QUuid> importedSessionIDs;
    QList<QUuid> deletedSessionIDs;

    bool operator==(const ReconcileResult&) const = default;
};

// How many tracked record files a folder operation moved along (their
// sessions' states rewritten).
struct FolderMutationResult {
    int documentCount = 0;

    bool operator==(const FolderMutationResult&) const = default;
};

// Whether the records root can be reached; `unavailableWithTrackedArchives`
// when it is missing while sessions still track records in it.
enum class RootAvailability { available, notCreated, unavailableWithTrackedArchives };

// The sessions a confirmed root deletion moved to the trash, and those it
// could not.
struct BulkDeleteResult {
    int deletedCount = 0;
    int failedCount = 0;

    bool operator==(const BulkDeleteResult&) const = default;
};

} // namespace velmora::LongSessionRecordArchive
