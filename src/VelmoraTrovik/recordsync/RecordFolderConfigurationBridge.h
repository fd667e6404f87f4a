#pragma once

#include "VelmoraTrovik/recordsync/RecordsBridgePassLoop.h"

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordFolderConfiguration.h"

#include "VelmoraBase/core/Error.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <set>

namespace velmora {

class Clock;
class GateFileManager;
class NotificationCenter;
class RootAccess;
class UserDefaults;
struct CloudDrive;

// Keeps the record folders of this machine (the folders in the records
// root, their order, icons and the default folder's visibility in the
// defaults) in step with the library's folder configuration file. Each pass
// merges three states (local, the library file and the baseline both sides
// agreed on last), writes the merge to the library, applies it here and
// stores it as the new baseline. Keywords, rules and purposes of the
// profiles are never touched.
//
// A folder removed in the library while its directory still holds anything
// here stays on disk and on the pending-removal list (never put back into
// the library) until it is empty; a folder holding only its marker goes,
// marker first, through the deletion gate. Nothing is removed recursively.
//
// Main thread only. Listing the root and the folder work run on the worker
// pool, the store's calls on its own executor; a pass awaits them. The
// owner stops the bridge before dropping it; the references given must
// outlive it.
class RecordFolderConfigurationBridge final : public QObject {
    Q_OBJECT

public:
    static inline const QString didApplyConfigurationNotification
        = QStringLiteral("Velmora.RecordFolderConfigurationDidApply");
    static inline const QString baselineKeyPrefix = QStringLiteral("records.folderPresentation.baseline.v1.");

    struct Environment {
        UserDefaults& defaults;
        LibraryLocation location;
        // The drive of the library's location, for its store and the
        // account checks.
        const CloudDrive& drive;
        // Held open on the location's root.
        const RootAccess& root;
        GateFileManager& files;
        Clock& clock;
        NotificationCenter& notifications;
    };

    explicit RecordFolderConfigurationBridge(Environment environment);
    ~RecordFolderConfigurationBridge() override;

    // Observes the defaults and schedules a pass.
    void start();
    // Stops observing, drops the pending pass and releases every waiting
    // caller with success.
    void stop();
    // Runs passes until none more was asked for; the outcome of the last.
    QCoro::Task<Result<void>> synchronize();

    const QString& baselineKey() const { return m_baselineKey; }
    QString pendingRemovalKey() const { return m_baselineKey + QStringLiteral(".pendingRemoval"); }

    // Prefix followed by 64 lowercase hex digits: the SHA-256 of the cloud
    // account's identity bytes (the location's account identity), or of the
    // root path when there is none. One baseline per account or local root.
    static QString baselineKeyFor(const QString& prefix, const LibraryLocation& location);

    static RecordFolderConfiguration merge(const RecordFolderConfiguration& local,
        const std::optional<RecordFolderConfiguration>& remote,
        const std::optional<RecordFolderConfiguration>& baseline);
    // The first pass against a library file without a baseline: the union of
    // both sides, the library's order and icons first; nothing removed.
    static RecordFolderConfiguration adoptRemote(
        const RecordFolderConfiguration& local, const RecordFolderConfiguration& remote);

private:
    QCoro::Task<Result<void>> performSynchronizePass();
    QCoro::Task<Result<RecordFolderConfiguration>> localConfiguration();
    QCoro::Task<Result<void>> apply(const RecordFolderConfiguration& merged,
        const RecordFolderConfiguration& replacing, const std::optional<QByteArray>& expectedOrderData);
    void applyDefaults(
        const RecordFolderConfiguration& merged, const std::optional<QByteArray>& expectedOrderData);
    std::set<QString> storedPendingRemovals() const;

    UserDefaults& m_defaults;
    const LibraryLocation m_location;
    const CloudDrive& m_drive;
    const RootAccess& m_root;
    GateFileManager& m_files;
    NotificationCenter& m_notifications;
    // Shared with the worker calls, which may end after a pass gave up.
    std::shared_ptr<RecordFolderConfigurationStore> m_store;
    const QString m_baselineKey;
    QMetaObject::Connection m_observer;
    RecordsBridgePassLoop m_loop;
};

} // namespace velmora
