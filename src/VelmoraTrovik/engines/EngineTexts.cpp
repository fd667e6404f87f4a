/*
 * Supplies the messages shown while Whisper and Qwen models and runtimes are downloaded,
 * installed, checked and removed. Each message function passes a simplified Chinese, a traditional
 * Chinese and an English wording to localizedLiteral together with the language. Values are filled
 * in after that call, so the three wordings of a message must carry the same placeholders. Nothing
 * here keeps state, so the functions can be called in any order. Several texts promise that files
 * or progress were kept, and a caller may use those only where that is true.
 */
#include "VelmoraTrovik/engines/EngineTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

#include <algorithm>

namespace velmora::EngineTexts {

// ---- Whisper models ----

QString whisperModelIncomplete(AppLanguage language)
{
    // Asks the user to resume, so it fits a download whose partial files can be continued.
    return localizedLiteral(language, "模型下载不完整，请继续下载", "模型下載不完整，請繼續下載",
        "Model download is incomplete; resume download");
}

QString whisperModelUnavailable(AppLanguage language)
{
    return localizedLiteral(language, "暂时无法下载模型，请稍后重试", "暫時無法下載模型，請稍後重試",
        "Unable to download the model right now; please try again later");
}

// Promises that the earlier files are still there, so it belongs to a replacement that stopped
// before they were given up.
QString whisperModelReplacementUnfinished(AppLanguage language)
{
    return localizedLiteral(language, "模型替换未完成，原有文件已保留", "模型替換未完成，原有檔案已保留",
        "Model installation did not finish; existing files were kept");
}

// Says that the check could not be made, not that it failed. A model found to be damaged gets
// modelVerificationFailedDownloadAgain() instead, which asks for a new download.
QString whisperModelIntegrityUnknown(AppLanguage language)
{
    return localizedLiteral(language, "暂时无法确认模型完整性，文件已保留", "暫時無法確認模型完整性，檔案已保留",
        "Could not verify model integrity; existing files were kept");
}

// Blames the server's answer and says that the progress is saved, so the partial file must outlive
// this failure.
QString whisperModelUnexpectedResponse(AppLanguage language)
{
    return localizedLiteral(language, "下载服务返回异常，已保留下载进度", "下載服務回傳異常，已保留下載進度",
        "Unexpected response from download server; progress was saved");
}

// Reports something already under way instead of asking the user to act: the new download has to
// be starting when this is shown.
QString whisperModelPartialMismatch(AppLanguage language)
{
    return localizedLiteral(language, "已有下载片段不匹配，正在重新下载此模型", "已有下載片段不相符，正在重新下載此模型",
        "Existing partial files did not match; re-downloading this model");
}

QString whisperModelNetworkFailed(AppLanguage language)
{
    return localizedLiteral(language, "网络连接失败，请检查网络后重试", "網路連線失敗，請檢查網路後重試",
        "Network connection failed; check the connection and try again");
}

// States a refusal and suggests no retry, unlike whisperModelTooManyRedirects(), which asks the
// user to come back later.
QString whisperModelInsecureRedirect(AppLanguage language)
{
    return localizedLiteral(language, "下载地址被重定向到不安全的连接，已拒绝下载",
        "下載位址被重新導向到不安全的連線，已拒絕下載",
        "The download address redirected to an insecure connection; the download was refused");
}

// Sizes as the model rows show them: decimal units, rounded up so the
// figure is never less than what is needed.
QString whisperByteSize(qint64 bytes)
{
    constexpr qint64 kMB = 1000 * 1000;
    constexpr qint64 kGB = 1000 * kMB;
    // Rounds up in whole tenths with integers, so the one-decimal format has nothing left to
    // round: 1,550,000,000 bytes give 16 tenths, "1.6 GB", and exactly 1,500,000,000 give "1.5
    // GB". The product bytes * 10 fits a qint64 up to about 922 PB.
    if (bytes >= kGB)
        return QStringLiteral("%1 GB").arg(double((bytes * 10 + kGB - 1) / kGB) / 10.0, 0, 'f', 1);
    // The minimum of 1 turns zero and negative sizes into "1 MB". Just under the GB limit the
    // rounding shows "1000 MB", since the unit is chosen before the rounding.
    return QStringLiteral("%1 MB").arg(std::max<qint64>(1, (bytes + kMB - 1) / kMB));
}

// Takes plain bytes and formats them here, whereas qwenNotEnoughDiskSpace() expects finished text.
// As the size is rounded up, freeing the amount shown is enough.
QString whisperModelDiskFull(AppLanguage language, qint64 neededBytes)
{
    return localizedLiteral(language, "磁盘空间不足：此模型还需要 %1 的可用空间，请释放空间后重试",
        "磁碟空間不足：此模型還需要 %1 的可用空間，請釋放空間後重試",
        "Not enough disk space: this model needs %1 of free space. Free some space and try again")
        .arg(whisperByteSize(neededBytes));
}

// For a source that was reached but lacks the file. It points to the host setting, because
// checking the network would not help.
QString whisperModelMissingAtSource(AppLanguage language)
{
    return localizedLiteral(language, "下载源上没有这个模型文件，请检查模型下载地址设置",
        "下載來源上沒有這個模型檔案，請檢查模型下載位址設定",
        "The model file is missing at the download source; check the model host settings");
}

// The counterpart for a server that could not be reached at all, so this one does point to the
// network.
QString whisperModelSourceUnreachable(AppLanguage language)
{
    return localizedLiteral(language, "无法连接下载服务器，请检查网络连接后重试", "無法連線下載伺服器，請檢查網路連線後重試",
        "Cannot reach the download server; check the network connection and try again");
}

// The placeholder takes the name of the setting, not the host typed into it. The text says nothing
// was downloaded, so the host has to be checked before a transfer starts.
QString whisperModelInvalidSource(AppLanguage language, const QString& setting)
{
    return localizedLiteral(language, "设置“%1”不是有效的主机名（可写作 主机 或 主机:端口），未开始下载",
        "設定「%1」不是有效的主機名稱（可寫作 主機 或 主機:連接埠），未開始下載",
        "The setting “%1” is not a valid host (write host or host:port); nothing was downloaded")
        .arg(setting);
}

QString whisperModelTooManyRedirects(AppLanguage language)
{
    return localizedLiteral(language, "下载地址重定向次数过多，请稍后重试", "下載位址重新導向次數過多，請稍後重試",
        "The download address redirected too many times; please try again later");
}

// ---- Whisper runtime ----

QString whisperRuntimeAuthorizationFailed(AppLanguage language)
{
    // Authorization, download, verification and installation each have their own failure text, so
    // the user can see which step stopped. The first two point to the network; the other two only
    // ask for another try.
    return localizedLiteral(language, "Whisper 下载授权失败，请检查网络后重试", "Whisper 下載授權失敗，請檢查網路後重試",
        "Whisper download authorization failed; check your network and try again");
}

QString whisperRuntimeDownloadFailed(AppLanguage language)
{
    return localizedLiteral(language, "Whisper 运行组件下载失败，请检查网络后重试",
        "Whisper 執行元件下載失敗，請檢查網路後重試",
        "Whisper runtime download failed; check your network and try again");
}

QString whisperRuntimeVerificationFailed(AppLanguage language)
{
    return localizedLiteral(language, "Whisper 运行组件校验未通过，请重试", "Whisper 執行元件校驗未通過，請重試",
        "Whisper runtime verification failed; please try again");
}

QString whisperRuntimeInstallUnfinished(AppLanguage language)
{
    return localizedLiteral(language, "Whisper 运行组件安装未完成，请重试", "Whisper 執行元件安裝未完成，請重試",
        "Whisper runtime installation did not finish; please try again");
}

// The program names are the same in all three wordings and must stay those that are looked up on
// the PATH, or the advice leads nowhere.
QString whisperRuntimeUnsupportedPlatform(AppLanguage language)
{
    // No prebuilt runtime is published for this system: the user brings the two programs.
    return localizedLiteral(language,
        "当前系统暂不支持自动安装 Whisper，请将 whisper.cpp 的 whisper-cli 和 whisper-server 放入 PATH 后重试。",
        "目前系統暫不支援自動安裝 Whisper，請將 whisper.cpp 的 whisper-cli 與 whisper-server 放入 PATH 後重試。",
        "Automatic Whisper installation is not supported on this system; please put whisper.cpp's "
        "whisper-cli and whisper-server on your PATH and try again.");
}

// A bare reason without advice, unlike the failure texts above.
QString whisperRuntimeIncompleteFiles(AppLanguage language)
{
    return localizedLiteral(language, "运行文件不完整", "執行檔案不完整", "Incomplete runtime files");
}

// Preparing, downloading and installing are ongoing steps and end in an ellipsis;
// whisperRuntimeReady() reports the end and has none.
QString whisperRuntimePreparing(AppLanguage language)
{
    return localizedLiteral(language, "正在准备 Whisper 运行组件…", "正在準備 Whisper 執行元件…",
        "Preparing Whisper runtime…");
}

QString whisperRuntimeDownloading(AppLanguage language, int percent)
{
    // Only %1 is replaced and the percent sign after it stays, so 42 reads "(42%)". The number is
    // printed as given, and keeping it between 0 and 100 is up to the caller.
    return localizedLiteral(language, "正在下载 Whisper 运行组件（%1%）…", "正在下載 Whisper 執行元件（%1%）…",
        "Downloading Whisper runtime (%1%)…")
        .arg(percent);
}

QString whisperRuntimeInstalling(AppLanguage language)
{
    return localizedLiteral(language, "正在安装 Whisper 运行组件…", "正在安裝 Whisper 執行元件…",
        "Installing Whisper runtime…");
}

QString whisperRuntimeReady(AppLanguage language)
{
    return localizedLiteral(language, "Whisper 运行组件已就绪", "Whisper 執行元件已就緒", "Whisper runtime ready");
}

// ---- Qwen models ----

QString qwenModelDownloadUnfinished(AppLanguage language)
{
    // Asks for a retry without promising that progress was kept; qwenDownloadIncompleteResume() is
    // the text for a download that can be continued.
    return localizedLiteral(language, "模型下载未完成，请重试", "模型下載未完成，請重試",
        "Model download did not complete; please try again");
}

// Both sizes arrive as finished text with their units. They are filled in by one arg() call, so a
// "%2" inside the first could not be mistaken for the second placeholder.
QString qwenNotEnoughDiskSpace(AppLanguage language, const QString& required, const QString& available)
{
    return localizedLiteral(language, "磁盘空间不足；至少需要 %1，当前可用 %2", "磁碟空間不足；至少需要 %1，目前可用 %2",
        "Not enough disk space: need at least %1, %2 available")
        .arg(required, available);
}

QString qwenDownloaderMissing(AppLanguage language)
{
    return localizedLiteral(language, "缺少 Qwen 下载组件", "缺少 Qwen 下載元件", "Qwen download component is missing");
}

QString qwenDownloadIncompleteResume(AppLanguage language)
{
    return localizedLiteral(language, "下载未完成，可再次点击继续", "下載未完成，可再次點擊繼續",
        "Download incomplete; click again to resume");
}

// Concerns getting the storage folder ready; a file that cannot be written is covered by
// qwenModelWriteRefused().
QString qwenModelStorageUnavailable(AppLanguage language)
{
    return localizedLiteral(language, "无法准备模型保存位置，请检查磁盘空间后重试",
        "無法準備模型儲存位置，請檢查磁碟空間後重試",
        "Could not prepare model storage location; check disk space and try again");
}

QString qwenRuntimePreparing(AppLanguage language)
{
    return localizedLiteral(language, "正在准备 Qwen 运行组件…", "正在準備 Qwen 執行元件…", "Preparing Qwen runtime…");
}

QString qwenModelDownloading(AppLanguage language)
{
    return localizedLiteral(language, "正在下载模型文件…", "正在下載模型檔案…", "Downloading model files…");
}

// This text and the next two name no engine, so they fit a Whisper model as well as a Qwen one.
QString downloadComplete(AppLanguage language)
{
    return localizedLiteral(language, "下载完成", "下載完成", "Download complete");
}

// Gives no cause and no advice, so a more specific text serves the user better where the cause is
// known.
QString downloadFailed(AppLanguage language)
{
    return localizedLiteral(language, "下载失败", "下載失敗", "Download failed");
}

QString modelUninstalled(AppLanguage language)
{
    return localizedLiteral(language, "已卸载", "已解除安裝", "Uninstalled");
}

QString qwenModelConnectionFailed(AppLanguage language)
{
    return localizedLiteral(language, "模型下载连接失败，已保留下载进度，请稍后重试",
        "模型下載連線失敗，已保留下載進度，請稍後重試",
        "Model download connection failed; progress was saved, please try again later");
}

// For a disk that fills up during the transfer: it gives no figures but says the progress is kept.
// qwenNotEnoughDiskSpace() states the space needed and the space available.
QString qwenModelDiskFull(AppLanguage language)
{
    return localizedLiteral(language, "磁盘空间不足，已保留下载进度，请释放空间后重试",
        "磁碟空間不足，已保留下載進度，請釋放空間後重試",
        "Not enough disk space; download progress was saved, free up space and retry");
}

// Points to the permissions of the folder, as opposed to a full disk, which has its own text
// above.
QString qwenModelWriteRefused(AppLanguage language)
{
    return localizedLiteral(language, "无法写入模型文件，请检查保存位置权限后重试",
        "無法寫入模型檔案，請檢查儲存位置權限後重試",
        "Could not write model file; check permissions for the storage folder and retry");
}

QString networkConnectionFailed(AppLanguage language)
{
    return localizedLiteral(language, "网络连接失败", "網路連線失敗", "The network connection failed");
}

// ---- Qwen runtime ----

QString qwenRuntimeInstallFailed(AppLanguage language)
{
    // The general failure of the Qwen installation; the texts below name the step where that is
    // known.
    return localizedLiteral(language, "Qwen 运行环境安装失败，请重试", "Qwen 執行環境安裝失敗，請重試",
        "Failed to install Qwen runtime environment; please try again");
}

// The folder and the package name are repeated in all three wordings. If the place where the
// interpreter is looked for changes, all three have to change with it.
QString qwenRuntimeUnsupportedPlatform(AppLanguage language)
{
    // No pinned runtime for this system yet: the user brings the interpreter.
    return localizedLiteral(language,
        "当前系统暂不支持自动安装 Qwen，请在 ~/venvs/qwen3-asr 中准备装有 mlx-audio 的 Python 后重试。",
        "目前系統暫不支援自動安裝 Qwen，請在 ~/venvs/qwen3-asr 中準備裝有 mlx-audio 的 Python 後重試。",
        "Automatic Qwen installation is not supported on this system; please set up a Python with "
        "mlx-audio in ~/venvs/qwen3-asr and try again.");
}

QString qwenRuntimeDownloadFailed(AppLanguage language)
{
    return localizedLiteral(language, "Qwen 运行组件下载失败，请检查网络后重试", "Qwen 執行元件下載失敗，請檢查網路後重試",
        "Failed to download Qwen runtime components; check your connection and try again");
}

// Concerns the downloaded components, so the remedy is a new download.
// qwenRuntimeValidationFailed() concerns the environment set up from them and asks only for
// another try.
QString qwenRuntimeVerificationFailed(AppLanguage language)
{
    return localizedLiteral(language, "Qwen 运行组件校验失败，请重新下载", "Qwen 執行元件校驗失敗，請重新下載",
        "Qwen runtime verification failed; please download again");
}

QString qwenRuntimeExtractionFailed(AppLanguage language)
{
    return localizedLiteral(language, "Qwen 运行组件无法解压", "Qwen 執行元件無法解壓縮",
        "Could not extract Qwen runtime components");
}

QString qwenRuntimeValidationFailed(AppLanguage language)
{
    return localizedLiteral(language, "Qwen 运行环境未能完成验证，请重试", "Qwen 執行環境未能完成驗證，請重試",
        "Could not verify Qwen runtime environment; please try again");
}

// Suggests checking the disk space, since the environment could be built but not stored.
QString qwenRuntimeSaveFailed(AppLanguage language)
{
    return localizedLiteral(language, "Qwen 运行环境无法保存，请检查磁盘空间后重试",
        "Qwen 執行環境無法儲存，請檢查磁碟空間後重試",
        "Could not save Qwen runtime environment; check disk space and try again");
}

// This and the next four are progress lines. They keep apart the components, which are downloaded
// and installed, and the environment, which is prepared, configured and verified.
QString qwenRuntimeDownloadingComponents(AppLanguage language)
{
    return localizedLiteral(language, "正在下载 Qwen 运行组件…", "正在下載 Qwen 執行元件…",
        "Downloading Qwen runtime components…");
}

QString qwenRuntimePreparingEnvironment(AppLanguage language)
{
    return localizedLiteral(language, "正在准备 Qwen 运行环境…", "正在準備 Qwen 執行環境…",
        "Preparing Qwen runtime environment…");
}

QString qwenRuntimeConfiguring(AppLanguage language)
{
    return localizedLiteral(language, "正在配置 Qwen 运行环境…", "正在設定 Qwen 執行環境…",
        "Configuring Qwen runtime environment…");
}

QString qwenRuntimeInstallingComponents(AppLanguage language)
{
    return localizedLiteral(language, "正在安装 Qwen 运行组件…", "正在安裝 Qwen 執行元件…",
        "Installing Qwen runtime components…");
}

QString qwenRuntimeVerifying(AppLanguage language)
{
    return localizedLiteral(language, "正在验证 Qwen 运行环境…", "正在驗證 Qwen 執行環境…",
        "Verifying Qwen runtime environment…");
}

QString qwenRuntimeReady(AppLanguage language)
{
    return localizedLiteral(language, "Qwen 运行组件已就绪", "Qwen 執行元件已就緒", "Qwen runtime ready");
}

// ---- Shared by both engines ----

QString downloadCancelled(AppLanguage language)
{
    // Reports the user's own choice and not a failure, so it asks for nothing.
    return localizedLiteral(language, "下载已取消", "下載已取消", "Download cancelled");
}

// For a check that ran and found the file wrong. The advice is to download again, because resuming
// would keep the bad data.
QString modelVerificationFailedDownloadAgain(AppLanguage language)
{
    return localizedLiteral(language, "模型文件校验未通过，请重试下载", "模型檔案校驗未通過，請重試下載",
        "Model file verification failed; please download again");
}

// Turns down an action on a model that is still downloading and names the way out, so it suits
// only states in which the download can be cancelled.
QString modelDownloadingCancelFirst(AppLanguage language)
{
    return localizedLiteral(language, "模型正在下载，请先取消下载", "模型正在下載，請先取消下載",
        "Model is currently downloading; cancel the download first");
}

} // namespace velmora::EngineTexts
