/*
 * Supplies the wording of the permissions page, from row labels and status lines to banners and
 * the Linux instructions. Each function hands localizedLiteral the language and the same text in
 * simplified Chinese, traditional Chinese and English, in that order, and returns the result.
 * Nothing is cached here, so a caller that has drawn a text must ask again after the language
 * changes. Several texts quote the label of a button or section, and those quotes have to change
 * together with the label.
 */
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

// The permissions page.
namespace velmora::SettingsTexts {

QString permissionMicrophone(AppLanguage l)
{
    return localizedLiteral(l, "麦克风", "麥克風", "Microphone");
}

QString permissionSpeechRecognition(AppLanguage l)
{
    return localizedLiteral(
        l, "语音识别（系统听写）", "語音辨識（系統聽寫）", "Speech recognition (system dictation)");
}

QString permissionInputMonitoring(AppLanguage l)
{
    return localizedLiteral(
        l, "输入监控（高级快捷键）", "輸入監控（進階快速鍵）", "Input monitoring (advanced shortcuts)");
}

// The flag only changes what stands in the brackets: with true the English label is "Accessibility
// (middle mouse & auto-paste)", with false "Accessibility (auto-paste)".
QString permissionAccessibility(AppLanguage l, bool middleMouse)
{
    if (middleMouse)
        return localizedLiteral(l, "辅助功能（鼠标中键与自动粘贴）", "輔助使用（滑鼠中鍵與自動貼上）",
            "Accessibility (middle mouse & auto-paste)");
    return localizedLiteral(l, "辅助功能（自动粘贴）", "輔助使用（自動貼上）", "Accessibility (auto-paste)");
}

QString permissionOpenSettings(AppLanguage l)
{
    return localizedLiteral(l, "去开启", "前往開啟", "Open settings");
}

// microphoneOnLinux and accessibilityOnLinux quote this label in all three languages, so a new
// wording here has to be carried over to them.
QString permissionRefresh(AppLanguage l)
{
    return localizedLiteral(l, "刷新", "重新整理", "Refresh");
}

// The text follows the flag passed in and reads no permission itself, so it is as fresh as the
// state the caller holds.
QString microphonePermissionDesc(AppLanguage l, bool granted)
{
    if (granted)
        return localizedLiteral(l, "已开启。录音与语音识别可用。", "已開啟。錄音與語音辨識可用。",
            "On. Recording and speech recognition are available.");
    return localizedLiteral(l, "未开启。录音和语音识别需要麦克风权限。",
        "未開啟。錄音和語音辨識需要麥克風權限。",
        "Off. Recording and speech recognition require microphone access.");
}

QString microphoneBannerTitle(AppLanguage l)
{
    return localizedLiteral(l, "需要麦克风权限", "需要麥克風權限", "Microphone access required");
}

QString microphoneBannerDescription(AppLanguage l)
{
    return localizedLiteral(l, "开启后才能开始录音和语音识别；输入监控与辅助功能不影响基础听写。",
        "開啟後才能開始錄音和語音辨識；輸入監控與輔助使用不影響基本聽寫。",
        "Turn it on to record and transcribe. Input Monitoring and Accessibility are not required for basic "
        "dictation.");
}

QString speechUnavailableBannerTitle(AppLanguage l)
{
    return localizedLiteral(l, "本机语音识别在 Linux 上不可用", "本機語音辨識在 Linux 上無法使用",
        "On-device speech recognition is not available on Linux");
}

// Neighbouring literals join into one argument, so a comma belongs only after the last piece of
// each language. One comma too many would push the traditional Chinese text into the English
// place. The section named at the end is the one openSpeechRecognitionSection offers to open.
QString speechUnavailableBannerDescription(AppLanguage l)
{
    return localizedLiteral(l,
        "当前选用系统听写，但 Linux 没有系统语音识别；"
        "请在「语音识别」中改用本地语音模型（Whisper 或 Qwen）。",
        "目前選用系統聽寫，但 Linux 沒有系統語音辨識；"
        "請在「語音辨識」中改用本機語音模型（Whisper 或 Qwen）。",
        "System dictation is selected, but Linux has no system speech recognition. "
        "Choose a local speech model (Whisper or Qwen) in Speech recognition.");
}

QString speechUnavailableNote(AppLanguage l)
{
    return localizedLiteral(l, "Linux 上没有本机语音识别，请改用本地语音模型。",
        "Linux 上沒有本機語音辨識，請改用本機語音模型。",
        "On-device speech recognition is not available on Linux; use a local speech model.");
}

// Explains the microphone row in terms of the sound server, because on Linux the row tells whether
// that server answers. The "Off" it mentions is the state microphonePermissionDesc words when its
// flag is false.
QString microphoneOnLinux(AppLanguage l)
{
    return localizedLiteral(l,
        "在 Linux 上，这一项指声音服务器（PipeWire 或 PulseAudio）：它响应时 Velmora 就能录音。"
        "若显示未开启，请启动声音服务器，并在桌面的声音设置中选择输入设备，然后点「刷新」。",
        "在 Linux 上，這一項指聲音伺服器（PipeWire 或 PulseAudio）：它回應時 Velmora 就能錄音。"
        "若顯示未開啟，請啟動聲音伺服器，並在桌面的聲音設定中選擇輸入裝置，然後按「重新整理」。",
        "On Linux this is the sound server (PipeWire or PulseAudio): Velmora can record while it "
        "answers. If it shows Off, start the sound server and choose an input device in your desktop's "
        "sound settings, then press Refresh.");
}

// Unlike the microphone and accessibility texts, this one does not end with Refresh: its remedy is
// logging in to another kind of session, not turning something on.
QString inputMonitoringOnLinux(AppLanguage l)
{
    return localizedLiteral(l,
        "在 Linux 上，这一项指 X 服务器的 XInput2 扩展，Velmora 借此监听右 Ctrl、鼠标中键等按键。"
        "它在 X11（Xorg）会话中可用，无需另行开启；在 Wayland 会话中请改用 X11 会话登录。",
        "在 Linux 上，這一項指 X 伺服器的 XInput2 擴充，Velmora 藉此監聽右 Ctrl、滑鼠中鍵等按鍵。"
        "它在 X11（Xorg）工作階段中可用，無需另行開啟；在 Wayland 工作階段中請改以 X11 工作階段登入。",
        "On Linux this is the X server's XInput2 extension, which lets Velmora hear keys such as Right "
        "Ctrl and the middle mouse button. It is there in an X11 (Xorg) session with nothing to turn on; "
        "in a Wayland session, log in to an X11 session instead.");
}

// The gsettings command is the same in each language and must stay untranslated, since the user
// types it as shown. The piece before it ends in a space, which keeps the command apart from the
// words in front of it once the literals join.
QString accessibilityOnLinux(AppLanguage l)
{
    return localizedLiteral(l,
        "在 Linux 上，这一项指 AT-SPI 辅助功能总线，Velmora 借此把文字粘贴到当前输入框。"
        "请在桌面设置的「辅助功能」中开启，或在终端运行 "
        "gsettings set org.gnome.desktop.interface toolkit-accessibility true，然后点「刷新」。",
        "在 Linux 上，這一項指 AT-SPI 輔助使用匯流排，Velmora 藉此把文字貼到目前輸入框。"
        "請在桌面設定的「輔助使用」中開啟，或在終端機執行 "
        "gsettings set org.gnome.desktop.interface toolkit-accessibility true，然後按「重新整理」。",
        "On Linux this is the AT-SPI accessibility bus, which Velmora uses to paste into the focused "
        "field. Turn it on under Accessibility in your desktop's settings, or run "
        "gsettings set org.gnome.desktop.interface toolkit-accessibility true in a terminal, then press "
        "Refresh.");
}

// The text points to instructions "below", so it only makes sense above one of the Linux
// explanations.
QString noSettingsProgram(AppLanguage l)
{
    return localizedLiteral(l, "未找到桌面设置程序，请按下方说明手动开启。",
        "找不到桌面設定程式，請依下方說明手動開啟。",
        "No desktop settings program was found; turn it on by hand as described below.");
}

QString openSpeechRecognitionSection(AppLanguage l)
{
    return localizedLiteral(l, "前往语音识别", "前往語音辨識", "Open Speech recognition");
}

} // namespace velmora::SettingsTexts
