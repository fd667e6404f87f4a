#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"

namespace velmora {

std::optional<QByteArray> RecordsSyncConfiguration::identityData(const CloudDrive& drive)
{
    return drive.identityData ? drive.identityData() : std::nullopt;
}

Result<std::optional<QString>> RecordsSyncConfiguration::managedRoot(
    const UserDefaults& defaults, const std::optional<QByteArray>& identity)
{
    if (defaults.boolValue(cloudEnabledKey)) {
        const std::optional<QString> path = defaults.string(cloudRootKey);
        const std::optional<QByteArray> stored = defaults.data(cloudIdentityKey);
        if (!stored || !identity || *stored != *identity || !path || !path->startsWith(u'/'))
            return std::unexpected(Error(SyncError::accountUnavailable));
        return std::optional<QString>(CanonicalPath::standardized(*path));
    }
    const std::optional<QString> local = defaults.string(localRootKey);
    if (!local || !local->startsWith(u'/'))
        return std::optional<QString>();
    return std::optional<QString>(CanonicalPath::standardized(*local));
}

QString errorDomain(RecordsSyncConfiguration::SyncError)
{
    return QStringLiteral("Velmora.RecordsSyncConfiguration.SyncError");
}

int errorCode(RecordsSyncConfiguration::SyncError error)
{
    return static_cast<int>(error);
}

QString errorMessage(RecordsSyncConfiguration::SyncError, AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhCN:
        return QString::fromUtf8("云盘账户不可用；Velmora 未使用其记录文件夹。");
    case AppLanguage::zhTW:
        return QString::fromUtf8("雲端硬碟帳號無法使用；Velmora 未使用其記錄資料夾。");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("The cloud drive account is unavailable; its records folder was not used.");
}

} // namespace velmora
