#pragma once

#include "VelmoraTrovik/longsession/LongSessionArchiveHooks.h"

#include <QString>

#include <functional>

namespace velmora {

class GateFileManager;

// The long-session archive hooks while no record archive is bound: no
// session has a record, so every deletion check passes, a record trash finds
// nothing tracked, a pass finds nothing to reconcile and the records root is
// not created; records are written only through the writer it is given
// (desktopUnavailable without one) and never moved (desktopUnavailable).
// A session folder still goes to the trash through the deletion gate.
//
// Thread rule: any thread; it keeps no state of its own.
class LongSessionNoRecordArchive final : public LongSessionArchiveHooks {
public:
    // `files` outlives this object; `sessionsBaseDirectory` is the
    // long-session base folder.
    using ArchiveWriter = std::function<Result<void>(const ArchiveWrite& write)>;

    LongSessionNoRecordArchive(
        GateFileManager& files, QString sessionsBaseDirectory, ArchiveWriter writer = {});

    Result<void> archiveDeletionValidator(const QString& sessionDirectory) override;
    Result<LongSessionRecordArchive::TrashResult> archivedDocumentTrasher(
        const QString& sessionDirectory) override;
    Result<void> sessionTrasher(const QString& sessionDirectory) override;
    Result<void> derivedArchivePublisher(const QString& sessionDirectory) override;
    QCoro::Task<> deletionPresentationPublisher(QString sessionsDirectory) override;
    QCoro::Task<> publishPresentationIndexIfEnabled(QString sessionsDirectory) override;
    void startMonitoring(std::function<void()> onChange) override;
    void ensureDesktopEntry() override;
    LongSessionRecordArchive::ReconcileResult reconcileArchivedDocuments(
        const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
        bool includeUntrackedDocuments) override;
    LongSessionRecordArchive::RootAvailability rootAvailability(
        const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory) override;
    Result<LongSessionRecordArchive::BulkDeleteResult> confirmRecordsRootDeletion(
        const QString& sessionsBaseDirectory) override;
    bool hasArchiveLink(const QString& sessionDirectory) override;
    Result<void> archive(const ArchiveWrite& write) override;
    Result<void> moveArchivedDocuments(const QStringList& sessionDirectories,
        const std::optional<QString>& configuredFolderName, const std::optional<QString>& baseDirectory,
        const QString& sessionsBaseDirectory) override;

private:
    GateFileManager& m_files;
    QString m_sessionsBaseDirectory;
    const ArchiveWriter m_writer;
};

} // namespace velmora
