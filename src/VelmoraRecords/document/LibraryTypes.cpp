/*
 * Settles three things for the records library: the language of its texts, the wording and codes
 * of its errors, and where it is stored. A stored language setting is tried before the system's
 * preferred languages. The location is the cloud container when the drive gives both an account
 * identity and a container path; otherwise it is the local folder, together with a reason to show.
 */
#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CloudDrive.h"

#include <QDir>

namespace velmora {

namespace {

// Matches the stored spelling exactly, case included: "zh-TW" or "EN" gives nothing.
std::optional<RecordsStringsLanguage> exactLanguage(const QString& raw)
{
    if (raw == u"zhCN")
        return AppLanguage::zhCN;
    if (raw == u"zhTW")
        return AppLanguage::zhTW;
    if (raw == u"en")
        return AppLanguage::en;
    return std::nullopt;
}

// A value that is not a string counts as absent, so a mobile key of another type lets the general
// key be used.
std::optional<QString> storedText(UserDefaults* defaults, const QString& key)
{
    if (!defaults)
        return std::nullopt;
    const std::optional<QVariant> value = defaults->object(key);
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

} // namespace

// An unreadable stored text leads to the preferred languages, not to the other key: mobile "fr",
// app "en" and preferred "zh-HK" give zhTW.
RecordsStringsLanguage RecordsLanguageSource::choose(const std::optional<QString>& mobileLanguage,
    const std::optional<QString>& appLanguage, const QStringList& preferredLanguages)
{
    // The mobile key wins when it is there, even with a text it cannot read.
    const std::optional<QString> stored = mobileLanguage ? mobileLanguage : appLanguage;
    if (stored) {
        if (const auto language = exactLanguage(*stored))
            return *language;
    }
    // The first entry with a known prefix decides: "fr-FR", "zh_Hant_HK", "en-US" skips the first
    // and gives zhTW.
    for (QString language : preferredLanguages) {
        // Brings both separators and any case to one form, so "zh_Hant_HK" is compared as
        // "zh-hant-hk".
        language = language.replace(u'_', u'-').toLower();
        if (language.startsWith(u"zh-hant") || language.startsWith(u"zh-tw") || language.startsWith(u"zh-hk")
            || language.startsWith(u"zh-mo"))
            return AppLanguage::zhTW;
        // Must come after the traditional prefixes, since it matches them too. "zh-Hans-HK"
        // arrives here, as its script stands before its region.
        if (language.startsWith(u"zh"))
            return AppLanguage::zhCN;
        if (language.startsWith(u"en"))
            return AppLanguage::en;
    }
    return AppLanguage::en;
}

RecordsStringsLanguage RecordsLanguageSource::current() const
{
    return choose(storedText(defaults, QStringLiteral("mobile.appLanguage")),
        storedText(defaults, QStringLiteral("appLanguage")), preferredLanguages);
}

QString RecordLibraryError::message(RecordsStringsLanguage l) const
{
    switch (kind) {
    case Kind::unavailable:
        return localizedLiteral(l, "暂时无法访问记录库，请稍后重试。", "暫時無法存取記錄庫，請稍後重試。",
            "The records library is temporarily unavailable; please try again.");
    case Kind::invalidPath:
        return localizedLiteral(
            l, "无法使用这个记录位置。", "無法使用這個記錄位置。", "Cannot use this records location.");
    case Kind::invalidDocument:
        return localizedLiteral(l, "这个文档的格式或记录标识有误，原文件已保留。",
            "這個文件的格式或記錄識別有誤，原檔案已保留。",
            "This document has an invalid format or record ID; the original file was kept.");
    case Kind::documentTooLarge:
        return localizedLiteral(l, "这个文档超过可编辑大小，请先拆分文档。",
            "這個文件超過可編輯大小，請先拆分文件。",
            "This document exceeds the editable size limit; split it first.");
    case Kind::invalidEncoding:
        return localizedLiteral(l, "这个文档不是 UTF-8 文本，原文件已保留。",
            "這個文件不是 UTF-8 純文字，原檔案已保留。",
            "This document is not UTF-8 text; the original file was kept.");
    case Kind::missingDocument:
        // For this kind the reason holds the place the record moved to and is put into the text;
        // when empty, the wording also allows for a deletion.
        if (!reason.isEmpty())
            return localizedLiteral(l, "记录已被移动到“%1”，请返回列表重新打开。",
                "記錄已被移動到「%1」，請返回列表重新打開。",
                "The record was moved to “%1”; go back to the list to reopen it.")
                .arg(reason);
        return localizedLiteral(l, "记录已被移动或删除，请返回列表重新打开。",
            "記錄已被移動或刪除，請返回列表重新打開。",
            "The record was moved or deleted; go back to the list to reopen it.");
    case Kind::conflict:
        return localizedLiteral(l, "记录已在其他地方更新。你的修改仍在编辑器中，可以另存副本。",
            "記錄已在其他地方更新。你的修改仍在編輯器中，可另存副本。",
            "This record was updated elsewhere. Your changes remain in the editor—save a copy.");
    case Kind::duplicateIdentity:
        return localizedLiteral(l, "记录库里有相同标识的文档，已保留两份原文件。",
            "記錄庫裡有相同識別的文件，已保留兩份原檔案。",
            "Duplicate record IDs were found in the library; both original files were kept.");
    case Kind::accountChanged:
        // The cloud drive is named as the settings name it.
        return localizedLiteral(l, "云盘账号已变化，请重新打开记录库。尚未保存的文字请先保留副本。",
            "雲端硬碟帳號已變化，請重新打開記錄庫。尚未儲存的文字請先保留副本。",
            "Your cloud drive account changed; reopen the library and keep a copy of unsaved text.");
    case Kind::documentNotDownloaded:
        return localizedLiteral(l, "正在从云盘下载正文，请稍后重试。", "正在從雲端硬碟下載正文，請稍後重試。",
            "Downloading content from the cloud drive; try again shortly.");
    }
    // Reached only by a value without a case above; the switch has no default, so a new kind needs
    // its own case to have a text.
    return {};
}

QString errorDomain(const RecordLibraryError&)
{
    return QStringLiteral("Velmora.RecordLibrary");
}

// The code is the enumerator's value plus one, so a kind of value 0 reports 1. Renumbering the
// kinds changes the codes.
int errorCode(const RecordLibraryError& error)
{
    return static_cast<int>(error.kind) + 1;
}

QString errorMessage(const RecordLibraryError& error, AppLanguage language)
{
    return error.message(language);
}

QString LibraryLocation::toString(Kind kind)
{
    return kind == Kind::iCloud ? QStringLiteral("iCloud") : QStringLiteral("local");
}

// Reads back exactly the spellings toString writes; other text gives nothing rather than a default
// kind, and the caller decides.
std::optional<LibraryLocation::Kind> LibraryLocation::kindFromString(const QString& raw)
{
    if (raw == u"local")
        return Kind::local;
    if (raw == u"iCloud")
        return Kind::iCloud;
    return std::nullopt;
}

QString LibraryLocation::localDisplayName(RecordsStringsLanguage l)
{
    return localizedLiteral(l, "本机", "本機", "On Device");
}

QString LibraryLocation::cloudDisplayName(RecordsStringsLanguage l)
{
    return localizedLiteral(l, "云盘", "雲端硬碟", "cloud drive");
}

QString LibraryLocation::notSignedInReason(RecordsStringsLanguage l)
{
    return localizedLiteral(l, "尚未登录云盘，内容保存在本机。", "尚未登入雲端硬碟，內容保存在本機。",
        "Not signed in to the cloud drive; notes are stored on this device.");
}

QString LibraryLocation::cloudUnavailableReason(RecordsStringsLanguage l)
{
    return localizedLiteral(l, "云盘暂不可用，内容保存在本机。", "雲端硬碟暫時無法使用，內容保存在本機。",
        "The cloud drive is unavailable; notes are stored on this device.");
}

// Absent both when the drive has no identity callback and when the callback yields nothing. The
// raw identity is not returned, only the scope derived from it.
std::optional<QString> LibraryLocation::currentAccountIdentity(const CloudDrive& drive)
{
    if (!drive.identityData)
        return std::nullopt;
    const std::optional<QByteArray> identity = drive.identityData();
    if (!identity)
        return std::nullopt;
    return CloudDrive::accountScope(*identity);
}

LibraryLocation LibraryLocation::make(const QString& rootPath, Kind kind,
    const std::optional<QString>& displayName, const std::optional<QString>& fallbackReason,
    const CloudDrive* drive, RecordsStringsLanguage language)
{
    LibraryLocation location;
    // Makes the path absolute and removes "." and ".." parts and doubled separators, so
    // "/a/b/../c/" is stored as "/a/c". This works on the text alone and does not resolve symbolic
    // links.
    location.rootPath = QDir::cleanPath(QDir(rootPath).absolutePath());
    location.kind = kind;
    // A given name is used even if empty; only an absent one falls back to the name of the kind.
    location.displayName = displayName
        ? *displayName
        : (kind == Kind::iCloud ? cloudDisplayName(language) : localDisplayName(language));
    location.fallbackReason = fallbackReason;
    // The account is recorded for a cloud location alone, and only when a drive was passed;
    // otherwise the identity keeps its default.
    if (kind == Kind::iCloud && drive)
        location.accountIdentity = currentAccountIdentity(*drive);
    return location;
}

LibraryLocation LibraryLocation::preferred(
    const CloudDrive& drive, const QString& localDirectory, RecordsStringsLanguage language)
{
    QString reason;
    // The account is checked before the container, so a signed-out user gets the sign-in reason
    // even if the container is missing too. An unset container callback counts as no container.
    if (!currentAccountIdentity(drive)) {
        reason = notSignedInReason(language);
    } else if (const std::optional<QString> container
               = drive.containerPath ? drive.containerPath() : std::nullopt;
               !container) {
        reason = cloudUnavailableReason(language);
    } else {
        // The drive is passed along so that the location carries the account it belongs to.
        return make(*container + QStringLiteral("/Documents"), Kind::iCloud, cloudDisplayName(language),
            std::nullopt, &drive, language);
    }
    // Both failed checks end here, each with its reason already set; the null drive fits a local
    // location, which has no account.
    return make(localDirectory, Kind::local, localDisplayName(language), reason, nullptr, language);
}

} // namespace velmora
