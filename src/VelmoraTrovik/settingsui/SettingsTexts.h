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
inline QString languageZhCN(AppLanguage l)
{
    return pick(l, u"中文简体", u"中文簡體", u"Chinese (Simplified)");
}
inline QString languageZhTW(AppLanguage l)
{
    return pick(l, u"中文繁体", u"中文繁體", u"Chinese (Traditional)");
}
inline QString languageEn(AppLanguage l)
{
    return pick(l, u"英文", u"英文", u"English");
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
    return pick(l, u"去开启", u"去开启", u"Open Settings");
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
    return pick(l, u"原文显示", u"原文顯示", u"Transcript Styling");
}
inline QString resetToDefaults(AppLanguage l)
{
    return pick(l, u"恢复默认", u"恢復預設", u"Reset to Defaults");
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

} // namespace velmora::SettingsTexts
