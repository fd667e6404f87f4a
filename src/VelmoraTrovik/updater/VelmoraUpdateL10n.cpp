/*
 * Builds the update messages and button labels in Simplified Chinese, Traditional Chinese and
 * English. Texts with a version or a download page go through one helper, which sets that value
 * between a leading and a trailing part, since its place in the sentence differs by language.
 * Fixed texts are picked directly by language. The functions keep no state, and the caller chooses
 * the one that fits the update's progress or the kind of recording under way.
 */
#include "VelmoraTrovik/updater/VelmoraUpdateL10n.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora::VelmoraUpdateL10n {

namespace {

// The language's text before the version, the version, then the text after it.
QString around(AppLanguage language, const QString& version, const char* zhCNBefore, const char* zhCNAfter,
    const char* zhTWBefore, const char* zhTWAfter, const char* enBefore, const char* enAfter)
{
    // The parameters come in pairs per language, while localizedLiteral takes one text for each
    // language, so the pairs are split here. A swapped argument still compiles and shows up only
    // as wrong wording. English with version 2.1.0 in downloading gives "Downloading 2.1.0…".
    return localizedLiteral(language, zhCNBefore, zhTWBefore, enBefore) + version
        + localizedLiteral(language, zhCNAfter, zhTWAfter, enAfter);
}

} // namespace

QString downloading(AppLanguage language, const QString& version)
{
    return around(language, version, "正在下载 ", "…", "正在下載 ", "…", "Downloading ", "…");
}

QString installVersionButton(AppLanguage language, const QString& version)
{
    return around(language, version, "升级至 ", "", "升級至 ", "", "Update to ", "");
}

QString upToDate(AppLanguage language, const QString& version)
{
    // The brackets belong to the translated parts: full-width in Chinese, ASCII in English.
    return around(language, version, "已是最新版本（", "）", "已是最新版本（", "）", "Up to date (", ")");
}

QString updateAvailable(AppLanguage language, const QString& version)
{
    return around(language, version, "发现新版本 ", "", "發現新版本 ", "", "Update available: ", "");
}

QString restartVersionButton(AppLanguage language, const QString& version)
{
    return around(language, version, "重启升级至 ", "", "重啟升級至 ", "", "Restart to ", "");
}

QString downloadingDuringShortRecording(AppLanguage language, const QString& version)
{
    // This text promises an installation without a question after a short recording; the one for
    // long recordings promises a prompt after saving. The wording has to stay in step with what
    // the updater does in each case.
    return around(language, version, "正在后台下载 ", "，不影响当前短录音，完成后自动安装", "正在背景下載 ",
        "，不影響目前短錄音，完成後自動安裝", "Downloading ",
        " in the background; it will install after this dictation");
}

QString downloadingDuringLongRecording(AppLanguage language, const QString& version)
{
    return around(language, version, "正在后台下载 ", "，不影响当前长录音，保存后将提示重启升级",
        "正在背景下載 ", "，不影響目前長錄音，儲存後將提示重啟升級", "Downloading ",
        " in the background; you will be prompted after saving");
}

QString deferredForShortRecording(AppLanguage language, const QString& version)
{
    // Chinese names the recording first and the version after it, while English opens with the
    // version.
    return around(language, version, "正在短录音，", " 已就绪，本条语音完成后自动重启升级", "正在短錄音，",
        " 已就緒，本條語音完成後自動重啟升級", "",
        " is ready and will install right after this dictation finishes");
}

QString deferredForLongRecording(AppLanguage language, const QString& version)
{
    return around(language, version, "正在长录音，", " 已下载就绪，结束录音保存后将提示重启升级",
        "正在長錄音，", " 已下載就緒，結束錄音儲存後將提示重啟升級", "",
        " is ready; you will be prompted to restart once recording is saved");
}

QString readyToRestartPromptMessage(AppLanguage language, const QString& version)
{
    return around(language, version, "Velmora ", " 已准备就绪，立即重启即可完成升级。", "Velmora ",
        " 已準備就緒，立即重啟即可完成升級。", "Velmora ",
        " is ready to install. Restarting takes only a moment.");
}

QString readyManualStatus(AppLanguage language, const QString& version)
{
    // The Chinese texts quote the labels to click, so a renamed button needs a change here too.
    return around(language, version, "", " 已下载就绪，点击「待重启 / 重启升级」即可完成安装", "",
        " 已下載就緒，點擊「待重啟 / 重啟升級」即可完成安裝", "",
        " is ready. Click Restart to finish updating.");
}

QString updateFailed(AppLanguage language, const QString& page)
{
    // The inserted value is the download page here, not a version.
    return around(language, page, "更新未完成。检查网络后重试；也可在官网（", "）下载。",
        "更新未完成。檢查網路後重試；也可在官網（", "）下載。",
        "Update failed. Try again or download it from ", ".");
}

QString cannotInstallHere(
    AppLanguage language, const QString& version, VelmoraInstallLocationProblem problem, const QString& page)
{
    // The message is joined from three parts: the release, the reason and the download page. This
    // part ends in a colon, so each reason must read on from it and close its own sentence.
    const QString release = around(language, version, "Velmora ", " 已发布，但此处的 Velmora 无法自行更新：",
        "Velmora ", " 已發布，但此處的 Velmora 無法自行更新：", "Velmora ",
        " is available, but this copy cannot update itself: ");
    QString reason;
    // There is no default case: a new problem without a case of its own would leave the reason out
    // of the message.
    switch (problem) {
    case VelmoraInstallLocationProblem::notNamedVelmora:
        reason = localizedLiteral(language, "它的安装文件夹名称不是“Velmora”。",
            "它的安裝資料夾名稱不是「Velmora」。", "its install folder is not named \"Velmora\".");
        break;
    case VelmoraInstallLocationProblem::notThisBuild:
        // Also shown when the folder's identity file is missing or unreadable, since
        // installLocationProblem reports that in the same way.
        reason = localizedLiteral(language, "它的安装文件夹里不是正在运行的这个版本。",
            "它的安裝資料夾裡不是正在執行的這個版本。",
            "its install folder does not hold the version that is running.");
        break;
    case VelmoraInstallLocationProblem::notWritable:
        // installLocationProblem also gives this answer when the application runs as root.
        reason = localizedLiteral(language,
            "它的安装文件夹属于系统或其他账户，无法写入；请用安装它的软件包管理器更新。",
            "它的安裝資料夾屬於系統或其他帳號，無法寫入；請用安裝它的套件管理員更新。",
            "its install folder belongs to the system or another account and cannot be written; update it "
            "with the package manager that installed it.");
        break;
    case VelmoraInstallLocationProblem::readOnlyFileSystem:
        reason = localizedLiteral(language, "它的安装文件夹位于只读文件系统上。",
            "它的安裝資料夾位於唯讀檔案系統上。", "its install folder is on a read-only file system.");
        break;
    }
    // The English text starts with a space because the reasons end at their full stop; the Chinese
    // texts need none.
    const QString download = around(language, page, "也可在官网（", "）下载。", "也可在官網（", "）下載。",
        " Download it from ", " instead.");
    return release + reason + download;
}

QString verifyingBeforeRestart(AppLanguage language)
{
    return localizedLiteral(language, "正在验证安装包，随后重新打开 Velmora…",
        "正在驗證安裝包，隨後重新開啟 Velmora…", "Verifying the package, then restarting Velmora…");
}

QString restartPromptTitle(AppLanguage language)
{
    return localizedLiteral(language, "录音已保存，是否立即重启完成升级？",
        "錄音已儲存，是否立即重啟完成升級？", "Recording saved. Restart now to finish updating?");
}

QString restartAndUpdateButton(AppLanguage language)
{
    return localizedLiteral(language, "立即重启升级", "立即重啟升級", "Restart & Update");
}

QString laterButton(AppLanguage language)
{
    return localizedLiteral(language, "稍后", "稍後", "Later");
}

} // namespace velmora::VelmoraUpdateL10n
