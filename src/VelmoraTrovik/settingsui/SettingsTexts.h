#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QStringView>

// The texts of the settings window's shell and general and appearance cards,
// in the interface language.
namespace velmora::SettingsTexts {

inline QString pick(AppLanguage language, QStringView zhCN, QStringView zhTW, QStringView en)
{
    switch (language) {
    case AppLanguage::zhCN:
        return zhCN.toString();
    case AppLanguage::zhTW:
        return zhTW.toString();
    case AppLanguage::en:
        break;
    }
    return en.toString();
}

inline QString productName()
{
    return QStringLiteral("Velmora");
}
inline QString currentVersion(AppLanguage l)
{
    return pick(l, u"当前版本", u"目前版本", u"Current version");
}
inline QString resetDefaults(AppLanguage l)
{
    return pick(l, u"恢复默认", u"恢復預設", u"Reset defaults");
}
inline QString apiKeyNotApplied(AppLanguage l)
{
    return pick(l, u"API 密钥未能应用，请重试", u"API 金鑰未能套用，請重試",
        u"API key could not be applied — please retry");
}

// Language card.
inline QString languageTitle(AppLanguage l)
{
    return pick(l, u"语言", u"語言", u"Language");
}
inline QString displayLanguage(AppLanguage l)
{
    return pick(l, u"界面语言", u"介面語言", u"Display language");
}
inline QString displayLanguageDesc(AppLanguage l)
{
    return pick(l, u"设置页与菜单的展示语言。首次安装跟随系统。",
        u"設定頁與選單的顯示語言。首次安裝跟隨系統。",
        u"Language for settings and menus. Defaults to system on first launch.");
}
inline QString recognitionLanguage(AppLanguage l)
{
    return pick(l, u"识别语言", u"辨識語言", u"Recognition language");
}
inline QString languageAuto(AppLanguage l)
{
    return pick(l, u"自动", u"自動", u"Auto");
}
// Each language is named in itself, so it can be found whatever the
// interface language is.
inline QString languageZhCN(AppLanguage)
{
    return QStringLiteral("简体中文");
}
inline QString languageZhTW(AppLanguage)
{
    return QStringLiteral("繁體中文");
}
inline QString languageEn(AppLanguage)
{
    return QStringLiteral("English");
}

// Start-up card.
inline QString startupTitle(AppLanguage l)
{
    return pick(l, u"启动", u"啟動", u"Startup");
}
inline QString launchAtLogin(AppLanguage l)
{
    return pick(l, u"开机自动启动", u"開機自動啟動", u"Launch at login");
}
inline QString openLoginItems(AppLanguage l)
{
    return pick(l, u"去开启", u"去开启", u"Open settings");
}

// Recording card.
inline QString recordingTitle(AppLanguage l)
{
    return pick(l, u"录音触发", u"錄音觸發", u"Recording");
}
inline QString autoPaste(AppLanguage l)
{
    return pick(l, u"自动粘贴到输入框", u"自動貼上到輸入框", u"Auto-paste into text field");
}
inline QString triggerMode(AppLanguage l)
{
    return pick(l, u"触发模式", u"觸發模式", u"Trigger mode");
}
inline QString holdToTalk(AppLanguage l)
{
    return pick(l, u"按住说话", u"按住說話", u"Hold to talk");
}
inline QString clickToToggle(AppLanguage l)
{
    return pick(l, u"单击切换", u"單擊切換", u"Click to toggle");
}
inline QString recordingShortcut(AppLanguage l)
{
    return pick(l, u"录音快捷键", u"錄音快捷鍵", u"Recording shortcut");
}
inline QString clickToRecord(AppLanguage l)
{
    return pick(l, u"点击录制", u"點擊錄製", u"Click to record");
}
inline QString recordingNow(AppLanguage l)
{
    return pick(l, u"正在录制…", u"正在錄製…", u"Recording…");
}
inline QString middleMouse(AppLanguage l)
{
    return pick(l, u"鼠标中键", u"滑鼠中鍵", u"Middle mouse");
}
inline QString stopAfterSilence(AppLanguage l)
{
    return pick(l, u"长停顿自动停止", u"長停頓自動停止", u"Stop after long silence");
}
inline QString silenceOff(AppLanguage l)
{
    return pick(l, u"关闭", u"關閉", u"Off");
}
inline QString seconds(AppLanguage l, int n)
{
    return QString::number(n) + pick(l, u" 秒", u" 秒", u" s");
}
inline QString twoMinutes(AppLanguage l)
{
    return pick(l, u"2 分钟", u"2 分鐘", u"2 min");
}

// Appearance cards.
inline QString appearance(AppLanguage l)
{
    return pick(l, u"外观", u"外觀", u"Appearance");
}
inline QString themeSystem(AppLanguage l)
{
    return pick(l, u"跟随系统", u"跟隨系統", u"System");
}
inline QString themeLight(AppLanguage l)
{
    return pick(l, u"浅色", u"淺色", u"Light");
}
inline QString themeDark(AppLanguage l)
{
    return pick(l, u"深色", u"深色", u"Dark");
}
inline QString rawDisplayTitle(AppLanguage l)
{
    return pick(l, u"原文显示", u"原文顯示", u"Transcript styling");
}
inline QString resetToDefaults(AppLanguage l)
{
    return pick(l, u"恢复默认", u"恢復預設", u"Reset to defaults");
}
inline QString chooseDisplayColor(AppLanguage l)
{
    return pick(l, u"选择显示颜色", u"選擇顯示顏色", u"Choose a display color");
}

// Permission badge.
inline QString badgeOn(AppLanguage l)
{
    return pick(l, u"已开启", u"已開啟", u"On");
}
inline QString badgeOff(AppLanguage l)
{
    return pick(l, u"未开启", u"未開啟", u"Off");
}
inline QString badgeOptional(AppLanguage l)
{
    return pick(l, u"可选", u"可選", u"Optional");
}

// ---- Permissions page ----
inline QString permissionMicrophone(AppLanguage l)
{
    return pick(l, u"麦克风", u"麥克風", u"Microphone");
}
// The platform recogniser's row; Linux has none, so it is named as the
// system dictation the engine menu offers.
inline QString permissionSpeechRecognition(AppLanguage l)
{
    return pick(
        l, u"语音识别（系统听写）", u"語音辨識（系統聽寫）", u"Speech recognition (system dictation)");
}
inline QString permissionInputMonitoring(AppLanguage l)
{
    return pick(
        l, u"输入监控（高级快捷键）", u"輸入監控（進階快速鍵）", u"Input monitoring (advanced shortcuts)");
}
inline QString permissionAccessibility(AppLanguage l, bool middleMouse)
{
    if (middleMouse)
        return pick(l, u"辅助功能（鼠标中键与自动粘贴）", u"輔助使用（滑鼠中鍵與自動貼上）",
            u"Accessibility (middle mouse & auto-paste)");
    return pick(l, u"辅助功能（自动粘贴）", u"輔助使用（自動貼上）", u"Accessibility (auto-paste)");
}
inline QString permissionOpenSettings(AppLanguage l)
{
    return pick(l, u"去开启", u"去开启", u"Open settings");
}
inline QString permissionRefresh(AppLanguage l)
{
    return pick(l, u"刷新", u"重新整理", u"Refresh");
}
inline QString microphonePermissionDesc(AppLanguage l, bool granted)
{
    if (granted)
        return pick(l, u"已开启。录音与语音识别可用。", u"已開啟。錄音與語音辨識可用。",
            u"On. Recording and speech recognition are available.");
    return pick(l, u"未开启。录音和语音识别需要麦克风权限。", u"未開啟。錄音和語音辨識需要麥克風權限。",
        u"Off. Recording and speech recognition require microphone access.");
}
inline QString microphoneBannerTitle(AppLanguage l)
{
    return pick(l, u"需要麦克风权限", u"需要麥克風權限", u"Microphone access required");
}
inline QString microphoneBannerDescription(AppLanguage l)
{
    return pick(l, u"开启后才能开始录音和语音识别；输入监控与辅助功能不影响基础听写。",
        u"開啟後才能開始錄音和語音辨識；輸入監控與輔助使用不影響基本聽寫。",
        u"Turn it on to record and transcribe. Input Monitoring and Accessibility are not required for basic "
        u"dictation.");
}
inline QString speechUnavailableBannerTitle(AppLanguage l)
{
    return pick(l, u"本机语音识别在 Linux 上不可用", u"本機語音辨識在 Linux 上無法使用",
        u"On-device speech recognition is not available on Linux");
}
inline QString speechUnavailableBannerDescription(AppLanguage l)
{
    return pick(l,
        u"当前选用系统听写，但 Linux 没有系统语音识别；"
        u"请在「语音识别」中改用本地语音模型（Whisper 或 Qwen）。",
        u"目前選用系統聽寫，但 Linux 沒有系統語音辨識；"
        u"請在「語音辨識」中改用本機語音模型（Whisper 或 Qwen）。",
        u"System dictation is selected, but Linux has no system speech recognition. "
        u"Choose a local speech model (Whisper or Qwen) in Speech recognition.");
}
// Under the speech row.
inline QString speechUnavailableNote(AppLanguage l)
{
    return pick(l, u"Linux 上没有本机语音识别，请改用本地语音模型。",
        u"Linux 上沒有本機語音辨識，請改用本機語音模型。",
        u"On-device speech recognition is not available on Linux; use a local speech model.");
}
// What each permission is on Linux and how to turn it on, under its row.
inline QString microphoneOnLinux(AppLanguage l)
{
    return pick(l,
        u"在 Linux 上，这一项指声音服务器（PipeWire 或 PulseAudio）：它响应时 Velmora 就能录音。"
        u"若显示未开启，请启动声音服务器，并在桌面的声音设置中选择输入设备，然后点「刷新」。",
        u"在 Linux 上，這一項指聲音伺服器（PipeWire 或 PulseAudio）：它回應時 Velmora 就能錄音。"
        u"若顯示未開啟，請啟動聲音伺服器，並在桌面的聲音設定中選擇輸入裝置，然後按「重新整理」。",
        u"On Linux this is the sound server (PipeWire or PulseAudio): Velmora can record while it "
        u"answers. If it shows Off, start the sound server and choose an input device in your desktop's "
        u"sound settings, then press Refresh.");
}
inline QString inputMonitoringOnLinux(AppLanguage l)
{
    return pick(l,
        u"在 Linux 上，这一项指 X 服务器的 XInput2 扩展，Velmora 借此监听右 Ctrl、鼠标中键等按键。"
        u"它在 X11（Xorg）会话中可用，无需另行开启；在 Wayland 会话中请改用 X11 会话登录。",
        u"在 Linux 上，這一項指 X 伺服器的 XInput2 擴充，Velmora 藉此監聽右 Ctrl、滑鼠中鍵等按鍵。"
        u"它在 X11（Xorg）工作階段中可用，無需另行開啟；在 Wayland 工作階段中請改以 X11 工作階段登入。",
        u"On Linux this is the X server's XInput2 extension, which lets Velmora hear keys such as Right "
        u"Ctrl and the middle mouse button. It is there in an X11 (Xorg) session with nothing to turn on; "
        u"in a Wayland session, log in to an X11 session instead.");
}
inline QString accessibilityOnLinux(AppLanguage l)
{
    return pick(l,
        u"在 Linux 上，这一项指 AT-SPI 辅助功能总线，Velmora 借此把文字粘贴到当前输入框。"
        u"请在桌面设置的「辅助功能」中开启，或在终端运行 "
        u"gsettings set org.gnome.desktop.interface toolkit-accessibility true，然后点「刷新」。",
        u"在 Linux 上，這一項指 AT-SPI 輔助使用匯流排，Velmora 藉此把文字貼到目前輸入框。"
        u"請在桌面設定的「輔助使用」中開啟，或在終端機執行 "
        u"gsettings set org.gnome.desktop.interface toolkit-accessibility true，然後按「重新整理」。",
        u"On Linux this is the AT-SPI accessibility bus, which Velmora uses to paste into the focused "
        u"field. Turn it on under Accessibility in your desktop's settings, or run "
        u"gsettings set org.gnome.desktop.interface toolkit-accessibility true in a terminal, then press "
        u"Refresh.");
}
// Beside a permission that is off when no settings program can be opened.
inline QString noSettingsProgram(AppLanguage l)
{
    return pick(l, u"未找到桌面设置程序，请按下方说明手动开启。", u"找不到桌面設定程式，請依下方說明手動開啟。",
        u"No desktop settings program was found; turn it on by hand as described below.");
}
inline QString openSpeechRecognitionSection(AppLanguage l)
{
    return pick(l, u"前往语音识别", u"前往語音辨識", u"Open Speech recognition");
}

// ---- Recognition page: engine menus and local model rows ----
inline QString shortRecording(AppLanguage l)
{
    return pick(l, u"短录音", u"短錄音", u"Short recording");
}
inline QString longRecordingAndImport(AppLanguage l)
{
    return pick(l, u"长录音与文件导入", u"長錄音與檔案匯入", u"Long recording & import");
}
inline QString localModels(AppLanguage l)
{
    return pick(l, u"本地模型", u"本機模型", u"Local models");
}
// The platform recogniser is kept as a stored choice but does not run here.
inline QString systemDictationOption(AppLanguage l)
{
    return pick(l, u"系统听写（Linux 上不可用）", u"系統聽寫（Linux 上無法使用）",
        u"System dictation (not available on Linux)");
}
inline QString notDownloadedSuffix(AppLanguage l)
{
    return pick(l, u"（未下载）", u"（未下載）", u" (not downloaded)");
}
inline QString downloadBeforeSelecting(AppLanguage l)
{
    return pick(l, u"请先在下方下载该模型后再选择。", u"請先在下方下載該模型後再選擇。",
        u"Download this model below before selecting it.");
}
inline QString scopeShortAndLong(AppLanguage l, bool ready)
{
    return ready ? pick(l, u"短录音 · 长录音", u"短錄音 · 長錄音", u"Short & long")
                 : pick(l, u"短/长录音 · 待下载", u"短/長錄音 · 待下載", u"Short & long · pending download");
}
inline QString scopeShort(AppLanguage l, bool ready)
{
    return ready ? pick(l, u"短录音", u"短錄音", u"Short")
                 : pick(l, u"短录音 · 待下载", u"短錄音 · 待下載", u"Short · pending download");
}
inline QString scopeLong(AppLanguage l, bool ready)
{
    return ready ? pick(l, u"长录音", u"長錄音", u"Long")
                 : pick(l, u"长录音 · 待下载", u"長錄音 · 待下載", u"Long · pending download");
}
inline QString selectedStatusUnconfirmed(AppLanguage l)
{
    return pick(l, u"已选 · 状态待确认", u"已選 · 狀態待確認", u"Selected · status unconfirmed");
}
inline QString downloadCancelled(AppLanguage l)
{
    return pick(l, u"下载已取消", u"下載已取消", u"Download cancelled");
}
// No managed Qwen runtime is pinned for Linux; an existing Python
// environment named by VELMORA_QWEN_PYTHON still works.
inline QString qwenSetupUnsupported(AppLanguage l)
{
    return pick(l,
        u"Linux 上没有 Qwen 的自动安装。要使用 Qwen，请用环境变量 VELMORA_QWEN_PYTHON 指定一个已装好 Qwen 语音包的 Python（见 README）。",
        u"Linux 上沒有 Qwen 的自動安裝。要使用 Qwen，請用環境變數 VELMORA_QWEN_PYTHON 指定一個已裝好 Qwen 語音套件的 Python（見 README）。",
        u"The managed Qwen setup is not available on Linux. To use Qwen, set VELMORA_QWEN_PYTHON to a Python "
        u"environment that has the Qwen speech package (see the README).");
}
inline QString modelDownload(AppLanguage l)
{
    return pick(l, u"下载", u"下載", u"Download");
}
inline QString modelCancel(AppLanguage l)
{
    return pick(l, u"取消", u"取消", u"Cancel");
}
inline QString modelUninstall(AppLanguage l)
{
    return pick(l, u"卸载", u"卸载", u"Uninstall");
}
inline QString modelRetry(AppLanguage l)
{
    return pick(l, u"重试", u"重試", u"Retry");
}
inline QString modelContinueDownload(AppLanguage l)
{
    return pick(l, u"继续下载", u"繼續下載", u"Continue download");
}
inline QString modelRepair(AppLanguage l)
{
    return pick(l, u"修复", u"修復", u"Repair");
}
// A partial download kept on disk, as a whole percentage of the model.
inline QString downloadKeptShare(AppLanguage l, int percent)
{
    return pick(l, u"已下载 %1%，继续下载会从这里接着下载", u"已下載 %1%，繼續下載會從這裡接續",
        u"%1% downloaded; Continue download picks up from there")
        .arg(percent);
}
// A failure that can heal: the next attempt starts in `seconds`.
inline QString downloadRetrying(AppLanguage l, int seconds, int attempt)
{
    return pick(l, u"下载暂时中断，%1 秒后重试（第 %2 次尝试）", u"下載暫時中斷，%1 秒後重試（第 %2 次嘗試）",
        u"Download interrupted; retrying in %1 s (attempt %2)")
        .arg(seconds)
        .arg(attempt);
}
inline QString downloadRestartedAfterMismatch(AppLanguage l)
{
    return pick(l, u"下载的文件与发布的模型不一致，正在重新下载", u"下載的檔案與發布的模型不一致，正在重新下載",
        u"The downloaded file did not match the published model; downloading it again");
}
// A model file of the right size whose digest differs.
inline QString whisperFileNotPublishedModel(AppLanguage l)
{
    return pick(l, u"此文件不是发布的模型，无法用于识别；下载会换成发布的模型",
        u"此檔案不是發布的模型，無法用於辨識；下載會換成發布的模型",
        u"This file is not the published model and is not used; Download replaces it with the published one");
}

// Quality page.
inline QString qualityCurrentPair(AppLanguage l)
{
    return pick(l, u"当前组合", u"目前組合", u"Current pair");
}
inline QString qualityExplanation(AppLanguage l)
{
    return pick(l,
        u"以下组合同时包含语音识别和文字整理。体积为模型的大致占用；质量和速度是相对参考，5 "
        u"为最高，实际效果因内容和设备而异。",
        u"以下組合同時包含語音辨識和文字整理。體積為模型的大致占用；品質和速度是相對參考，5 "
        u"為最高，實際效果因內容和裝置而異。",
        u"Each combination includes speech recognition and text processing. Sizes are approximate; quality "
        u"and speed are relative guides (5 is highest) and vary by content and device.");
}
inline QString qualityApply(AppLanguage l)
{
    return pick(l, u"应用", u"套用", u"Apply");
}
// The current pair's half that names no model.
inline QString qualityNoModel(AppLanguage l)
{
    return pick(l, u"无", u"無", u"none");
}
// Under a preset whose recognition half is the platform recogniser.
inline QString qualitySystemRecognitionUnavailable(AppLanguage l)
{
    return pick(l, u"语音识别部分不可用：Linux 没有系统语音识别。应用后保留当前的识别引擎。",
        u"語音辨識部分無法使用：Linux 沒有系統語音辨識。套用後保留目前的辨識引擎。",
        u"Speech recognition part unavailable: Linux has no system speech recognition. Applying keeps "
        u"your current recognition engine.");
}
// Under a preset whose speech model is not downloaded; %1 is the model.
inline QString qualityRecognitionModelMissing(AppLanguage l, const QString& model)
{
    return pick(l, u"语音识别部分未安装：%1。应用后保留当前的识别引擎，请先在「语音识别」中下载。",
        u"語音辨識部分未安裝：%1。套用後保留目前的辨識引擎，請先在「語音辨識」中下載。",
        u"Speech recognition part not installed: %1. Applying keeps your current recognition engine; "
        u"download it in Speech recognition first.")
        .arg(model);
}
// Under a preset whose text model Ollama does not list; %1 is the model.
inline QString qualityProcessingModelMissing(AppLanguage l, const QString& model)
{
    return pick(l, u"文字整理模型 %1 未安装。可在终端用 Ollama 安装：ollama pull %1",
        u"文字整理模型 %1 未安裝。可在終端機用 Ollama 安裝：ollama pull %1",
        u"Text processing model %1 is not installed. Install it with Ollama in a terminal: ollama pull %1")
        .arg(model);
}

// ---- Local model actions ----
inline QString uninstallModelTitle(AppLanguage l)
{
    return pick(l, u"卸载这个模型？", u"卸載這個模型？", u"Uninstall this model?");
}
inline QString uninstallCancel(AppLanguage l)
{
    return pick(l, u"取消", u"取消", u"Cancel");
}
// Both Chinese interfaces use the Simplified label.
inline QString uninstallConfirm(AppLanguage l)
{
    return pick(l, u"卸载", u"卸载", u"Uninstall");
}
inline QString uninstallFailed(AppLanguage l)
{
    return pick(l, u"卸载失败", u"卸載失敗", u"Uninstall failed");
}
// Both Chinese interfaces use the Simplified text.
inline QString modelDownloadDidNotFinish(AppLanguage l)
{
    return pick(l, u"模型下载未完成，请重试。", u"模型下载未完成，请重试。",
        u"Model download did not finish. Please try again.");
}

// ---- The sidebar's sections

inline QString sectionGeneral(AppLanguage l)
{
    return pick(l, u"通用", u"通用", u"General");
}
inline QString sectionAppearance(AppLanguage l)
{
    return pick(l, u"外观", u"外觀", u"Appearance");
}
inline QString sectionHistory(AppLanguage l)
{
    return pick(l, u"历史记录", u"歷史記錄", u"History");
}
inline QString sectionRecognition(AppLanguage l)
{
    return pick(l, u"语音识别", u"語音辨識", u"Speech recognition");
}
inline QString sectionStructure(AppLanguage l)
{
    return pick(l, u"文字整理", u"文字整理", u"Text cleanup");
}
inline QString sectionQuality(AppLanguage l)
{
    return pick(l, u"质量与速度", u"質量與速度", u"Quality & speed");
}
inline QString sectionPermissions(AppLanguage l)
{
    return pick(l, u"权限", u"權限", u"Permissions");
}
inline QString sectionPrivacy(AppLanguage l)
{
    return pick(l, u"联系与隐私", u"聯絡與隱私", u"Contact & privacy");
}

// ---- Local models

// What stands before an approximate model size: "约 " in both Chinese
// interfaces, "~" in English.
inline QString approximately(AppLanguage l)
{
    return pick(l, u"约 ", u"约 ", u"~");
}
// The detail of a Whisper preparation that found no runtime; one language
// in every interface.
inline QString runtimeNotReady()
{
    return QStringLiteral("运行组件未就绪");
}

// ---- Text cleanup page: the three cards

inline QString structureShortDictationTitle(AppLanguage l)
{
    return pick(l, u"短录音（快捷键听写）", u"短錄音（快捷鍵聽寫）", u"Short dictation");
}
inline QString structureLongRecordingTitle(AppLanguage l)
{
    return pick(l, u"长录音", u"長錄音", u"Long recording");
}
inline QString structureModelTitle(AppLanguage l)
{
    return pick(l, u"AI 整理模型", u"AI 整理模型", u"AI cleanup model");
}
inline QString afterSpeaking(AppLanguage l)
{
    return pick(l, u"说完后处理", u"說完後處理", u"After speaking");
}
inline QString postActionPasteRaw(AppLanguage l)
{
    return pick(l, u"仅贴原文", u"僅貼原文", u"Paste raw only");
}
inline QString postActionStructureThenPaste(AppLanguage l)
{
    return pick(l, u"先贴原文并整理", u"先貼原文並整理", u"Paste raw, then structure");
}
inline QString postActionPasteStructured(AppLanguage l)
{
    return pick(l, u"贴 AI 整理稿", u"貼 AI 整理稿", u"Paste AI structured");
}
inline QString pasteStructuredRefusal(AppLanguage l)
{
    return pick(l, u"请先下载本地模型并点击“使用”，再选择贴 AI 整理稿。",
        u"請先下載本機模型並點擊「使用」，再選擇貼 AI 整理稿。",
        u"Download a local model and click Use before selecting Paste AI structured.");
}
inline QString outputStyle(AppLanguage l)
{
    return pick(l, u"整理成什么样子", u"整理成什麼樣子", u"Output style");
}
inline QString liveViewpoints(AppLanguage l)
{
    return pick(l, u"录音时自动提炼观点", u"錄音時自動提煉觀點", u"Extract viewpoints while recording");
}
inline QString autoCleanTranscript(AppLanguage l)
{
    return pick(l, u"结束后自动整理正文", u"結束後自動整理正文", u"Clean up transcript when done");
}
inline QString autoCleanLocalOnly(AppLanguage l)
{
    return pick(l, u"仅用本地模型时自动", u"僅用本地模型時自動", u"Auto with local AI");
}
inline QString autoCleanAlways(AppLanguage l)
{
    return pick(l, u"始终自动（含云端）", u"始終自動（含雲端）", u"Always auto (incl. Cloud)");
}
inline QString autoCleanOff(AppLanguage l)
{
    return pick(l, u"不自动", u"不自動", u"Manual only");
}
inline QString separateModels(AppLanguage l)
{
    return pick(l, u"短录音与长录音分别配置", u"短錄音與長錄音分別設定", u"Separate models for short & long");
}
inline QString modelSource(AppLanguage l)
{
    return pick(l, u"模型来源", u"模型來源", u"Model source");
}
inline QString scopeShortRecording(AppLanguage l)
{
    return pick(l, u"短录音", u"短錄音", u"Short recording");
}
inline QString scopeLongRecording(AppLanguage l)
{
    return pick(l, u"长录音", u"長錄音", u"Long recording");
}
inline QString providerCloud(AppLanguage l)
{
    return pick(l, u"在线 AI", u"線上 AI", u"Online AI");
}
inline QString providerLocal(AppLanguage l)
{
    return pick(l, u"本地 AI", u"本地 AI", u"Local AI");
}
inline QString cloudFieldsNote(AppLanguage l)
{
    return pick(l, u"以下仅在选择「云端」时需要填写。", u"以下僅在選擇「雲端」時需要填寫。",
        u"Only needed when Cloud is selected.");
}
inline QString connectionAndAdvanced(AppLanguage l)
{
    return pick(l, u"连接与高级设置", u"連線與進階設定", u"Connection & advanced");
}
inline QString cloudPrivacyNotice(AppLanguage l)
{
    return pick(l, u"尚未确认云端隐私提示。在线整理会把听写发送到服务端，确认前不会发起云端请求。",
        u"尚未確認雲端隱私提示。線上整理會把聽寫傳送到伺服器，確認前不會發起雲端請求。",
        u"Cloud privacy not acknowledged yet. Online structuring sends dictation to the server; no cloud "
        u"request runs until you confirm.");
}
inline QString confirmAndEnable(AppLanguage l)
{
    return pick(l, u"确认并启用", u"確認並啟用", u"Confirm & enable");
}
inline QString cloudPrivacyAlertTitle(AppLanguage l)
{
    return pick(l, u"确认使用在线 AI？", u"確認使用線上 AI？", u"Use Online AI?");
}
inline QString cloudPrivacyAlertNoHost(AppLanguage l)
{
    return pick(l, u"请先填写有效的 HTTPS 服务地址。确认时会回显目标主机；更换主机后需重新确认。",
        u"請先填寫有效的 HTTPS 服務地址。確認時會回顯目標主機；更換主機後需重新確認。",
        u"Enter a valid HTTPS service URL first. Confirm echoes the host; changing the host requires a new "
        u"confirmation.");
}
inline QString cancel(AppLanguage l)
{
    return pick(l, u"取消", u"取消", u"Cancel");
}

// ---- Text cleanup page: connection and advanced fields
inline QString structureProviderDesc(AppLanguage l)
{
    return pick(l, u"在线 AI / 本地 AI。本地不出网；在线需 API Key。",
        u"線上 AI / 本地 AI。本地不上網；線上需 API Key。",
        u"Online AI / Local AI. Local stays offline; online needs an API key.");
}
inline QString cloudModelName(AppLanguage l)
{
    return pick(l, u"模型名称", u"模型名稱", u"Model name");
}
inline QString cloudModelPlaceholder(AppLanguage l)
{
    return pick(
        l, u"输入服务商提供的模型名称", u"輸入服務商提供的模型名稱", u"Model name from your provider");
}
inline QString cloudServiceURL(AppLanguage l)
{
    return pick(l, u"服务地址", u"服務位址", u"Service URL");
}
inline QString cloudAPIKey(AppLanguage l)
{
    return pick(l, u"API 密钥", u"API 金鑰", u"API key");
}
inline QString ollamaServerURL(AppLanguage l)
{
    return pick(l, u"Ollama 服务地址", u"Ollama 服務位址", u"Ollama server URL");
}
inline QString ollamaServerURLDesc(AppLanguage l)
{
    return pick(l, u"长短录音共用连接", u"長短錄音共用連線", u"Shared by short and long recording");
}
inline QString loopbackHint(AppLanguage l)
{
    return pick(l,
        u"仅本机回环：地址须为 127.0.0.1 / localhost（示例 "
        u"http://127.0.0.1:11434/v1）。远程请改用云端引擎。模型名与 ollama list 一致。",
        u"僅本機迴環：位址須為 127.0.0.1 / localhost（示例 "
        u"http://127.0.0.1:11434/v1）。遠端請改用雲端引擎。模型名與 ollama list 一致。",
        u"Loopback only: URL must be 127.0.0.1 / localhost (e.g. http://127.0.0.1:11434/v1). Use Cloud for "
        u"remote endpoints. Model name as in `ollama list`.");
}
inline QString localStructureTimeout(AppLanguage l)
{
    return pick(l, u"本机整理超时", u"本機整理逾時", u"Local structure timeout");
}
inline QString cloudStructureTimeout(AppLanguage l)
{
    return pick(l, u"云端整理超时", u"雲端整理逾時", u"Cloud structure timeout");
}
inline QString skipShortPhrases(AppLanguage l)
{
    return pick(l, u"短句跳过整理", u"短句略過整理", u"Skip short phrases");
}
inline QString skipShortPhrasesDesc(AppLanguage l)
{
    return pick(l, u"少于该字数直接使用原文；0 为关闭", u"少於該字數直接使用原文；0 為關閉",
        u"Use raw text below this length; 0 disables");
}


// ---- Text cleanup page: local model catalog
inline QString localModelsHeader(AppLanguage l)
{
    return pick(l, u"本地模型", u"本地模型", u"Local models");
}
inline QString otherInstalledOllamaModelsHeader(AppLanguage l)
{
    return pick(l, u"本机其他已安装模型", u"本機其他已安裝模型", u"Other installed Ollama models");
}
inline QString ollamaPullFieldPlaceholder(AppLanguage l)
{
    return pick(l, u"下载其它模型，例如 qwen3:8b", u"下載其它模型，例如 qwen3:8b",
        u"Pull another model, e.g. qwen3:8b");
}
// Both Chinese interfaces keep the Simplified form on this button.
inline QString ollamaDownload(AppLanguage l)
{
    return pick(l, u"下载", u"下载", u"Download");
}
inline QString ollamaRefreshList(AppLanguage l)
{
    return pick(l, u"刷新列表", u"重新整理列表", u"Refresh list");
}
inline QString ollamaPreparingDownload(AppLanguage l)
{
    return pick(l, u"正在准备模型下载…", u"正在準備模型下載…", u"Preparing model download…");
}
inline QString ollamaPullFailed(AppLanguage l)
{
    return pick(l, u"模型下载未完成，请检查网络后重新点击下载。",
        u"模型下載未完成，請檢查網路後重新點擊下載。",
        u"Model download did not finish. Check your connection and try Download again.");
}
inline QString ollamaStatusUnconfirmedHint(AppLanguage l)
{
    return pick(
        l, u"暂时无法确认下载状态", u"暫時無法確認下載狀態", u"Download status temporarily unavailable");
}
inline QString ollamaPillInUse(AppLanguage l)
{
    return pick(l, u"使用中", u"使用中", u"In use");
}
inline QString ollamaPillDownloadNeeded(AppLanguage l)
{
    return pick(l, u"已选 · 待下载", u"已選 · 待下載", u"Selected · download needed");
}
inline QString ollamaPillStatusUnconfirmed(AppLanguage l)
{
    return pick(l, u"已选 · 状态待确认", u"已選 · 狀態待確認", u"Selected · status unconfirmed");
}
inline QString ollamaUninstalling(AppLanguage l)
{
    return pick(l, u"卸载中…", u"卸載中…", u"Uninstalling…");
}
inline QString ollamaQueued(AppLanguage l)
{
    return pick(l, u"排队下载", u"排隊下載", u"Queued");
}
inline QString ollamaRemoveFromQueue(AppLanguage l)
{
    return pick(l, u"取消排队", u"取消排隊", u"Remove from queue");
}
inline QString ollamaUse(AppLanguage l)
{
    return pick(l, u"使用", u"使用", u"Use");
}

// Contact & Privacy page.
// The maker's address, shown as the link text and its tooltip.
inline QString contactEmailAddress()
{
    return QStringLiteral("hello@velmora.app");
}
inline QString contactInvitation(AppLanguage l)
{
    return pick(l, u"使用问题 / 建议反馈，欢迎邮件联系。", u"使用問題／建議回饋，歡迎郵件聯繫。",
        u"Questions or feedback — reach out by email.");
}
inline QString contactEmailTitle()
{
    return QStringLiteral("Email");
}
inline QString downloadTitle(AppLanguage l)
{
    return pick(l, u"下载 Velmora", u"下載 Velmora", u"Download Velmora");
}
inline QString downloadingUpdate(AppLanguage l)
{
    return pick(l, u"正在下载更新", u"正在下載更新", u"Downloading update");
}
inline QString checkingForUpdates(AppLanguage l)
{
    return pick(l, u"正在检查…", u"正在檢查…", u"Checking…");
}
inline QString checkForUpdates(AppLanguage l)
{
    return pick(l, u"检查更新", u"檢查更新", u"Check for updates");
}
// `page` is the download page's display form.
inline QString updateFailedNotice(AppLanguage l, const QString& page)
{
    switch (l) {
    case AppLanguage::zhCN:
        return QStringLiteral("更新未完成。检查网络后重试；也可在官网（") + page + QStringLiteral("）下载。");
    case AppLanguage::zhTW:
        return QStringLiteral("更新未完成。檢查網路後重試；也可在官網（") + page + QStringLiteral("）下載。");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("Update failed. Try again or download it from ") + page + QStringLiteral(".");
}
inline QString deliveryAudioNote(AppLanguage l)
{
    return pick(l,
        u"交付重识别会写入私有临时目录 velmora-session-*.wav，成功、失败或取消后均用完即删，不留存音频。",
        u"交付重識別會寫入私有暫存目錄 velmora-session-*.wav，成功、失敗或取消後均用完即刪，不留存音訊。",
        u"Delivery re-recognition writes velmora-session-*.wav to the private temporary folder and deletes it "
        u"after every outcome — success, failure, or cancel. No audio is retained.");
}
inline QString residualsDisclosure(AppLanguage l)
{
    return pick(l, u"卸载后残留（手动清单）", u"解除安裝後殘留（手動清單）",
        u"Residuals after uninstall (manual inventory)");
}

// Reset sheet.
inline QString resetSheetTitle(AppLanguage l)
{
    return pick(l, u"恢复默认设置？", u"恢復預設設定？", u"Reset settings to defaults?");
}
inline QString resetSheetExplanation(AppLanguage l)
{
    return pick(l,
        u"将恢复：界面/识别语言、快捷键与触发方式、静音超时、识别引擎与 Whisper 档位、听写后动作、整理模式/提供方与相关地址与超时等。不会删除已下载的模型文件。",
        u"將恢復：介面/辨識語言、快捷鍵與觸發方式、靜音逾時、辨識引擎與 Whisper 檔位、聽寫後動作、整理模式/提供方與相關位址與逾時等。不會刪除已下載的模型檔。",
        u"Will restore: UI/recognition language, shortcut & trigger mode, silence timeout, delivery engine & "
        u"Whisper tier, post-dictation action, structure mode/provider, endpoints & timeouts. Downloaded model "
        u"files are not deleted.");
}
inline QString resetSheetClearKeys(AppLanguage l)
{
    return pick(l, u"同时清除云端 API 密钥（不勾选则保留密钥）", u"同時清除雲端 API 金鑰（不勾選則保留金鑰）",
        u"Also clear cloud API key (the key is kept unless this is checked)");
}
inline QString resetSheetCancel(AppLanguage l)
{
    return pick(l, u"取消", u"取消", u"Cancel");
}
inline QString resetSheetReset(AppLanguage l)
{
    return pick(l, u"恢复默认", u"恢復預設", u"Reset");
}

// ---- History page: records sync ----
// Sync goes through the cloud drive's folder; it names no vendor.
inline QString recordsSyncTitle(AppLanguage l)
{
    return pick(l, u"记录同步", u"記錄同步", u"Record sync");
}
inline QString recordsSyncSwitch(AppLanguage l)
{
    return pick(l, u"云盘自动同步", u"雲端硬碟自動同步", u"Sync with the cloud drive");
}
inline QString recordsSyncPreparing(AppLanguage l)
{
    return pick(l, u"正在准备记录同步", u"正在準備記錄同步", u"Preparing record sync");
}
inline QString recordsSyncDescription(AppLanguage l)
{
    return pick(l, u"使用同一个云盘文件夹，在多台电脑之间同步 Markdown 记录。音频不参与同步。",
        u"使用同一個雲端硬碟資料夾，在多台電腦之間同步 Markdown 記錄。音訊不參與同步。",
        u"Sync Markdown records across your computers through the same cloud drive folder. Audio stays on "
        u"this computer.");
}
inline QString recordsSyncExistingLibrary(AppLanguage l)
{
    return pick(l, u"检测到当前云盘已有历史记录，开启后即可恢复记录夹与文档。",
        u"偵測到目前雲端硬碟已有歷史記錄，開啟後即可恢復記錄夾與文件。",
        u"Existing records were found in your cloud drive. Turn on sync to restore your folders and notes.");
}

// ---- History page: short-record history ----
// English in sentence case, as everywhere in the window.
inline QString storageTitle(AppLanguage l)
{
    return pick(l, u"存储", u"儲存", u"Storage");
}
inline QString archiveShortResults(AppLanguage l)
{
    return pick(l, u"短录音结果存档", u"短錄音結果存檔", u"Archive short results");
}
inline QString historyLocation(AppLanguage l)
{
    return pick(l, u"位置", u"位置", u"Location");
}
inline QString historyChoose(AppLanguage l)
{
    return pick(l, u"选择…", u"選擇…", u"Choose…");
}
// The sync folder decides the location while sync is on.
inline QString historyChooseBlockedBySync(AppLanguage l)
{
    return pick(l, u"关闭云盘同步后可选择其他位置。", u"關閉雲端硬碟同步後可選擇其他位置。",
        u"Turn off cloud drive sync to choose another location.");
}
inline QString historyChooseBlockedByWork(AppLanguage l)
{
    return pick(l, u"请等待当前操作完成。", u"請等待目前操作完成。",
        u"Please wait for the current operation to finish.");
}
// After the archive's language folder name.
inline QString historyFilePatternSuffix()
{
    return QStringLiteral("/YYYY-MM-DD.md");
}
inline QString usedSpace(AppLanguage l)
{
    return pick(l, u"已用空间", u"已用空間", u"Used space");
}
inline QString noShortRecordHistory(AppLanguage l)
{
    return pick(l, u"尚无短录音历史", u"尚無短錄音歷史", u"No short-record history yet");
}
inline QString historyActionsTitle(AppLanguage l)
{
    return pick(l, u"操作", u"操作", u"Actions");
}
inline QString showInFileManager(AppLanguage l)
{
    return pick(l, u"在文件管理器中显示", u"在檔案管理器中顯示", u"Show in file manager");
}
inline QString clearShortRecordHistory(AppLanguage l)
{
    return pick(l, u"清除短录音历史…", u"清除短錄音歷史…", u"Clear short-record history…");
}
inline QString clearShortRecordHistoryTitle(AppLanguage l)
{
    return pick(l, u"清除短录音历史？", u"清除短錄音歷史？", u"Clear short-record history?");
}
inline QString clearShortRecordHistoryMessage(AppLanguage l)
{
    return pick(l, u"将把短录音 Markdown 移入废纸篓。已复制或粘贴的文字不会受影响。",
        u"會將短錄音 Markdown 移入廢紙簍。已複製或貼上的文字不會受影響。",
        u"Moves short-record Markdown to the Trash. Text you already copied or pasted is not affected.");
}
inline QString clearShortRecordHistoryCancel(AppLanguage l)
{
    return pick(l, u"取消", u"取消", u"Cancel");
}
// Every failed load, move or clear of the archive; no closing punctuation.
inline QString historyOperationFailed(AppLanguage l)
{
    return pick(l, u"操作未完成，请稍后重试", u"操作未完成，請稍後重試",
        u"Operation did not finish. Please try again");
}

} // namespace velmora::SettingsTexts
