/*
 * Holds fixed wording for the settings window and picks it by language on each call, keeping no
 * state. Most functions hand localizedLiteral three literals in the order Simplified Chinese,
 * Traditional Chinese, English; swapping two would still compile and show the wrong script. Names
 * that read the same everywhere bypass that choice, and the reset sheet's cancel label comes from
 * SharedTexts. The section titles near the end are what settingsSectionTitle returns for the
 * sidebar.
 */
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

// The settings window's shell, its general and appearance cards, the sidebar and the reset sheet.
namespace velmora::SettingsTexts {

// Takes no language because the name is the same in every interface.
QString productName()
{
    return QStringLiteral("Velmora");
}

QString currentVersion(AppLanguage l)
{
    return localizedLiteral(l, "当前版本", "目前版本", "Current version");
}

// Shares its Chinese wording with resetToDefaults and resetSheetReset, but the English differs:
// "Reset defaults", "Reset to defaults" and "Reset". Each is its own literal, so a change to one
// leaves the others as they are.
QString resetDefaults(AppLanguage l)
{
    return localizedLiteral(l, "恢复默认", "恢復預設", "Reset defaults");
}

QString apiKeyNotApplied(AppLanguage l)
{
    return localizedLiteral(l, "API 密钥未能应用，请重试", "API 金鑰未能套用，請重試",
        "API key could not be applied — please retry");
}

QString languageTitle(AppLanguage l)
{
    return localizedLiteral(l, "语言", "語言", "Language");
}

QString displayLanguage(AppLanguage l)
{
    return localizedLiteral(l, "界面语言", "介面語言", "Display language");
}

// States the first-launch rule as plain text; nothing here reads the system language, so the
// sentence has to be edited by hand if that rule changes.
QString displayLanguageDesc(AppLanguage l)
{
    return localizedLiteral(l, "设置页与菜单的展示语言。首次安装跟随系统。",
        "設定頁與選單的顯示語言。首次安裝跟隨系統。",
        "Language for settings and menus. Defaults to system on first launch.");
}

QString recognitionLanguage(AppLanguage l)
{
    return localizedLiteral(l, "识别语言", "辨識語言", "Recognition language");
}

QString languageAuto(AppLanguage l)
{
    return localizedLiteral(l, "自动", "自動", "Auto");
}

// The parameter is unnamed because the result does not depend on it; it keeps the call the same
// shape as languageAuto, which does vary.
QString languageZhCN(AppLanguage)
{
    return QStringLiteral("简体中文");
}

QString languageZhTW(AppLanguage)
{
    return QStringLiteral("繁體中文");
}

QString languageEn(AppLanguage)
{
    return QStringLiteral("English");
}

QString startupTitle(AppLanguage l)
{
    return localizedLiteral(l, "启动", "啟動", "Startup");
}

QString launchAtLogin(AppLanguage l)
{
    return localizedLiteral(l, "开机自动启动", "開機自動啟動", "Launch at login");
}

QString openLoginItems(AppLanguage l)
{
    return localizedLiteral(l, "去开启", "前往開啟", "Open settings");
}

QString recordingTitle(AppLanguage l)
{
    return localizedLiteral(l, "录音触发", "錄音觸發", "Recording");
}

QString autoPaste(AppLanguage l)
{
    return localizedLiteral(l, "自动粘贴到输入框", "自動貼上到輸入框", "Auto-paste into text field");
}

QString triggerMode(AppLanguage l)
{
    return localizedLiteral(l, "触发模式", "觸發模式", "Trigger mode");
}

QString holdToTalk(AppLanguage l)
{
    return localizedLiteral(l, "按住说话", "按住說話", "Hold to talk");
}

QString clickToToggle(AppLanguage l)
{
    return localizedLiteral(l, "单击切换", "單擊切換", "Click to toggle");
}

QString recordingShortcut(AppLanguage l)
{
    return localizedLiteral(l, "录音快捷键", "錄音快捷鍵", "Recording shortcut");
}

QString clickToRecord(AppLanguage l)
{
    return localizedLiteral(l, "点击录制", "點擊錄製", "Click to record");
}

QString clearShortcut(AppLanguage l)
{
    return localizedLiteral(l, "清除快捷键", "清除快捷鍵", "Clear shortcut");
}

// In English this differs from recordingTitle only by the ellipsis. The Chinese keeps them apart:
// 录制, as in clickToRecord, against 录音 for sound recording.
QString recordingNow(AppLanguage l)
{
    return localizedLiteral(l, "正在录制…", "正在錄製…", "Recording…");
}

QString middleMouse(AppLanguage l)
{
    return localizedLiteral(l, "鼠标中键", "滑鼠中鍵", "Middle mouse");
}

QString stopAfterSilence(AppLanguage l)
{
    return localizedLiteral(l, "长停顿自动停止", "長停頓自動停止", "Stop after long silence");
}

// English has "Off" both here and in badgeOff, but the Chinese differs (关闭 against 未开启), so the
// two cannot stand in for each other.
QString silenceOff(AppLanguage l)
{
    return localizedLiteral(l, "关闭", "關閉", "Off");
}

// Joins the number and a unit whose literal carries the leading space: 30 gives "30 秒" or "30 s".
// QString::number adds no digit grouping, so 1500 gives "1500 s". Zero and negative values are
// printed as they are; the wording for no limit is silenceOff.
QString seconds(AppLanguage l, int n)
{
    return QString::number(n) + localizedLiteral(l, " 秒", " 秒", " s");
}

// A whole text of its own, since seconds(l, 120) would read "120 s".
QString twoMinutes(AppLanguage l)
{
    return localizedLiteral(l, "2 分钟", "2 分鐘", "2 min");
}

// Same three literals as sectionAppearance, held separately; edit both to keep the page's wording
// and its sidebar title alike.
QString appearance(AppLanguage l)
{
    return localizedLiteral(l, "外观", "外觀", "Appearance");
}

QString themeSystem(AppLanguage l)
{
    return localizedLiteral(l, "跟随系统", "跟隨系統", "System");
}

QString themeLight(AppLanguage l)
{
    return localizedLiteral(l, "浅色", "淺色", "Light");
}

QString themeDark(AppLanguage l)
{
    return localizedLiteral(l, "深色", "深色", "Dark");
}

QString rawDisplayTitle(AppLanguage l)
{
    return localizedLiteral(l, "原文显示", "原文顯示", "Transcript styling");
}

QString resetToDefaults(AppLanguage l)
{
    return localizedLiteral(l, "恢复默认", "恢復預設", "Reset to defaults");
}

QString chooseDisplayColor(AppLanguage l)
{
    return localizedLiteral(l, "选择显示颜色", "選擇顯示顏色", "Choose a display color");
}

QString badgeOn(AppLanguage l)
{
    return localizedLiteral(l, "已开启", "已開啟", "On");
}

QString badgeOff(AppLanguage l)
{
    return localizedLiteral(l, "未开启", "未開啟", "Off");
}

QString badgeOptional(AppLanguage l)
{
    return localizedLiteral(l, "可选", "可選", "Optional");
}

// From here to sectionPrivacy there is one title per SettingsSection value. A new section needs a
// text here as well as a case in settingsSectionTitle.
QString sectionGeneral(AppLanguage l)
{
    return localizedLiteral(l, "通用", "通用", "General");
}

QString sectionAppearance(AppLanguage l)
{
    return localizedLiteral(l, "外观", "外觀", "Appearance");
}

QString sectionHistory(AppLanguage l)
{
    return localizedLiteral(l, "历史记录", "歷史記錄", "History");
}

QString sectionRecognition(AppLanguage l)
{
    return localizedLiteral(l, "语音识别", "語音辨識", "Speech recognition");
}

QString sectionStructure(AppLanguage l)
{
    return localizedLiteral(l, "文字整理", "文字整理", "Text cleanup");
}

QString sectionQuality(AppLanguage l)
{
    return localizedLiteral(l, "质量与速度", "質量與速度", "Quality & speed");
}

QString sectionPermissions(AppLanguage l)
{
    return localizedLiteral(l, "权限", "權限", "Permissions");
}

QString sectionPrivacy(AppLanguage l)
{
    return localizedLiteral(l, "联系与隐私", "聯絡與隱私", "Contact & privacy");
}

QString resetSheetTitle(AppLanguage l)
{
    return localizedLiteral(l, "恢复默认设置？", "恢復預設設定？", "Reset settings to defaults?");
}

// Adjacent literals are joined at compile time, so each language is still one argument. The spaces
// at the line ends, as after "Whisper", belong to the sentence, and a lost comma between languages
// would merge two of them. The list of restored settings is typed out, not derived from what a
// reset does, so it has to be updated by hand along with the reset.
QString resetSheetExplanation(AppLanguage l)
{
    return localizedLiteral(l,
        "将恢复：界面/识别语言、快捷键与触发方式、静音超时、识别引擎与 Whisper "
        "档位、听写后动作、整理模式/提供方与相关地址与超时等。不会删除已下载的模型文件。",
        "將恢復：介面/辨識語言、快捷鍵與觸發方式、靜音逾時、辨識引擎與 Whisper "
        "檔位、聽寫後動作、整理模式/提供方與相關位址與逾時等。不會刪除已下載的模型檔。",
        "Will restore: UI/recognition language, shortcut & trigger mode, silence timeout, delivery engine & "
        "Whisper tier, post-dictation action, structure mode/provider, endpoints & timeouts. Downloaded "
        "model "
        "files are not deleted.");
}

// Spells out both outcomes, since the sheet's explanation does not mention the key.
QString resetSheetClearKeys(AppLanguage l)
{
    return localizedLiteral(l, "同时清除云端 API 密钥（不勾选则保留密钥）",
        "同時清除雲端 API 金鑰（不勾選則保留金鑰）",
        "Also clear cloud API key (the key is kept unless this is checked)");
}

// Takes the shared wording, so a change in SharedTexts shows here too.
QString resetSheetCancel(AppLanguage l)
{
    return SharedTexts::cancel(l);
}

QString resetSheetReset(AppLanguage l)
{
    return localizedLiteral(l, "恢复默认", "恢復預設", "Reset");
}

} // namespace velmora::SettingsTexts
