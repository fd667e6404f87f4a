#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

class UserDefaults;
struct CloudDrive;

// What the records-sync service stored about where the records library
// lives: the keys "records.iCloud.enabled.v1", "records.iCloud.root.v1",
// "records.iCloud.identity.v1" and "records.local.root.v1". Only read here;
// the sync service writes them. Stateless; any thread.
class RecordsSyncConfiguration {
public:
    enum class SyncError { accountUnavailable };

    static inline const QString cloudEnabledKey = QStringLiteral("records.iCloud.enabled.v1");
    static inline const QString cloudRootKey = QStringLiteral("records.iCloud.root.v1");
    static inline const QString cloudIdentityKey = QStringLiteral("records.iCloud.identity.v1");
    static inline const QString localRootKey = QStringLiteral("records.local.root.v1");

    // The signed-in cloud account's identity, none without one.
    static std::optional<QByteArray> identityData(const CloudDrive& drive);

    // With cloud sync on: the stored cloud root, only while the account that
    // switched sync on is the one signed in now (accountUnavailable
    // otherwise). With it off: the stored local root, if any. Absolute
    // paths only, standardized; links are not resolved.
    static Result<std::optional<QString>> managedRoot(
        const UserDefaults& defaults, const std::optional<QByteArray>& identity);
};

QString errorDomain(RecordsSyncConfiguration::SyncError error);
int errorCode(RecordsSyncConfiguration::SyncError error);
QString errorMessage(RecordsSyncConfiguration::SyncError error, AppLanguage language);

} // namespace velmora
