#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class UserDefaults;
struct CloudDrive;

// What the records-sync service stored about where the records library
// lives. Only read here; the sync service writes the keys. Stateless; any
// thread.
class RecordsSyncConfiguration {
public:
    // The typed failures of records sync; each has a message in the three
    // interface languages.
    enum class SyncError {
        // No cloud drive account, another account than the one sync was
        // switched on with, or an incomplete stored configuration.
        accountUnavailable,
        // A record with unresolved conflicting versions met while the
        // library is copied for a change of root.
        conflictingDocument,
        // The records kept changing while they were being copied.
        sourceChanged,
        // A records location is a link or does not resolve where expected.
        unsafePath,
        // The library that sync should be switched off from is unreachable.
        libraryUnavailable,
    };

    static inline const QString cloudEnabledKey = QStringLiteral("records.iCloud.enabled.v1");
    static inline const QString cloudRootKey = QStringLiteral("records.iCloud.root.v1");
    static inline const QString cloudIdentityKey = QStringLiteral("records.iCloud.identity.v1");
    static inline const QString localRootKey = QStringLiteral("records.local.root.v1");
    // The user switched sync off, or declined it before it was ever on.
    static inline const QString userDisabledKey = QStringLiteral("records.iCloud.userDisabled.v1");

    // The signed-in cloud account's identity, none without one.
    static std::optional<QByteArray> identityData(const CloudDrive& drive);

    // Whether start-up should switch sync on by itself: never once the user
    // switched it off or declined it; otherwise the stored switch when it is
    // a Boolean, and yes when it is absent or of another type.
    static bool prefersSyncByDefault(const UserDefaults& defaults);

    // With cloud sync on: the stored cloud root, only while the account that
    // switched sync on is the one signed in now (accountUnavailable
    // otherwise). With it off: the stored local root, if any. Absolute
    // paths only, standardized; links are not resolved. `identity` is asked
    // at most once, and only with sync on and an identity stored.
    static Result<std::optional<QString>> managedRoot(
        const UserDefaults& defaults, const std::function<std::optional<QByteArray>()>& identity);
    // The same, asking the drive for the signed-in account.
    static Result<std::optional<QString>> managedRoot(const UserDefaults& defaults, const CloudDrive& drive);
    static Result<std::optional<QString>> managedRoot(
        const UserDefaults& defaults, const std::optional<QByteArray>& identity);

    // The root every writer of records uses: the managed root; without one,
    // the default local root, `desktopRecords` ("Velmora Records" in the
    // desktop folder), unless that item is a link into the cloud drive's
    // folder, then "Local Records/Default" in `supportRoot`. Standardized;
    // creates nothing. An error of the managed root is passed on, never
    // replaced by a local folder. None only when the default local root is
    // needed and there is no desktop folder.
    static Result<std::optional<QString>> activeRoot(const UserDefaults& defaults, const CloudDrive& drive,
        const std::optional<QString>& desktopRecords, const QString& supportRoot);
};

QString errorDomain(RecordsSyncConfiguration::SyncError error);
int errorCode(RecordsSyncConfiguration::SyncError error);
QString errorMessage(RecordsSyncConfiguration::SyncError error, AppLanguage language);

} // namespace velmora
