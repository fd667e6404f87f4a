/*
 * Works out from the stored settings which folder holds the records, and words the errors of
 * records sync. The roots come back as an optional inside a Result, so callers must tell three
 * outcomes apart: an error, success without a path, and a path. activeRoot asks managedRoot first
 * and goes on to the desktop folder only after the second outcome.
 */
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"

#include <QDir>

namespace velmora {

std::optional<QByteArray> RecordsSyncConfiguration::identityData(const CloudDrive& drive)
{
    // A drive without this callable counts as one without an account, which managedRoot turns into
    // accountUnavailable while sync is on.
    return drive.identityData ? drive.identityData() : std::nullopt;
}

bool RecordsSyncConfiguration::prefersSyncByDefault(const UserDefaults& defaults)
{
    // Tested before the stored switch, so a refusal wins even when cloudEnabledKey still holds
    // true.
    if (defaults.boolValue(userDisabledKey))
        return false;
    const std::optional<QVariant> enabled = defaults.object(cloudEnabledKey);
    // The type is checked instead of converted: a stored number 0 is not a Boolean, so it is
    // passed over and the answer is yes.
    if (enabled && enabled->typeId() == QMetaType::Bool)
        return enabled->toBool();
    return true;
}

Result<std::optional<QString>> RecordsSyncConfiguration::managedRoot(
    const UserDefaults& defaults, const std::function<std::optional<QByteArray>()>& identity)
{
    if (defaults.boolValue(cloudEnabledKey)) {
        const auto unavailable = [] { return std::unexpected(Error(SyncError::accountUnavailable)); };
        const std::optional<QByteArray> stored = defaults.data(cloudIdentityKey);
        if (!stored)
            return unavailable();
        const std::optional<QByteArray> current = identity ? identity() : std::nullopt;
        if (!current || *current != *stored)
            return unavailable();
        const std::optional<QString> path = defaults.string(cloudRootKey);
        // With sync on, a missing or relative path is an error; for the local root below, the same
        // finding just means that none is set.
        if (!path || !path->startsWith(u'/'))
            return unavailable();
        return std::optional<QString>(CanonicalPath::standardized(*path));
    }
    const std::optional<QString> local = defaults.string(localRootKey);
    if (!local || !local->startsWith(u'/'))
        return std::optional<QString>();
    return std::optional<QString>(CanonicalPath::standardized(*local));
}

Result<std::optional<QString>> RecordsSyncConfiguration::managedRoot(
    const UserDefaults& defaults, const CloudDrive& drive)
{
    // Wrapped in a lambda so that the drive is asked only if managedRoot gets that far. Capturing
    // by reference is enough, as the call ends before the drive can go away.
    return managedRoot(defaults, [&drive] { return identityData(drive); });
}

Result<std::optional<QString>> RecordsSyncConfiguration::managedRoot(
    const UserDefaults& defaults, const std::optional<QByteArray>& identity)
{
    return managedRoot(defaults, [&identity] { return identity; });
}

Result<std::optional<QString>> RecordsSyncConfiguration::activeRoot(const UserDefaults& defaults,
    const CloudDrive& drive, const std::optional<QString>& desktopRecords, const QString& supportRoot)
{
    const auto managed = managedRoot(defaults, drive);
    // The first test catches an error, the second a path; both go back unchanged.
    if (!managed || *managed)
        return managed;
    if (!desktopRecords)
        return std::optional<QString>();
    const std::optional<QString> container = drive.containerPath ? drive.containerPath() : std::nullopt;
    // Writing through such a link would put records into the cloud folder although no managed root
    // names it.
    if (DesktopRecordsEntry::isCloudContainerSymlink(*desktopRecords, container))
        return std::optional<QString>(
            CanonicalPath::standardized(QDir(supportRoot).filePath(QStringLiteral("Local Records/Default"))));
    return std::optional<QString>(CanonicalPath::standardized(*desktopRecords));
}

QString errorDomain(RecordsSyncConfiguration::SyncError)
{
    return QStringLiteral("Velmora.RecordsSyncConfiguration.SyncError");
}

int errorCode(RecordsSyncConfiguration::SyncError error)
{
    return static_cast<int>(error);
}

QString errorMessage(RecordsSyncConfiguration::SyncError error, AppLanguage language)
{
    using E = RecordsSyncConfiguration::SyncError;
    switch (error) {
    case E::accountUnavailable:
        // Leaves the switch for the text at the end, which also serves a value outside the enum.
        break;
    case E::conflictingDocument:
        return localizedLiteral(language, "发现同一记录的不同版本，已保留原件。请先处理版本冲突，再启用同步。",
            "發現同一記錄的不同版本，已保留原件。請先處理版本衝突，再啟用同步。",
            "Conflicting versions were found for a record; originals are preserved. Resolve conflicts before "
            "enabling sync.");
    case E::sourceChanged:
        return localizedLiteral(language, "记录正在变化，请在保存完成后重试。原记录已保留。",
            "記錄正在變更，請在儲存完成後重試。原記錄已保留。",
            "Records are still changing; try again once saving finishes. Originals were kept.");
    case E::unsafePath:
        return localizedLiteral(language, "部分记录位置无法安全访问，原记录已保留。", "部分記錄位置無法安全存取，原記錄已保留。",
            "Some record locations couldn’t be accessed safely; originals were kept.");
    case E::libraryUnavailable:
        return localizedLiteral(language, "记录库暂不可用，请稍后重试。", "記錄庫暫時無法使用，請稍後重試。",
            "The records library is temporarily unavailable. Please try again.");
    }
    return localizedLiteral(language, "云盘暂不可用。记录仍保存在本机，请检查云盘文件夹与其账号。",
        "雲端硬碟暫時無法使用。記錄仍保存在本機，請檢查雲端硬碟資料夾與其帳號。",
        "The cloud drive is unavailable. Your records remain on this computer—check the cloud drive’s folder "
        "and its account.");
}

} // namespace velmora
