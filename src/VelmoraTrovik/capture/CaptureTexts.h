#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LocalizedLiteral.h"

#include <QString>

// The failures of a WeChat chat capture, in the interface language.
namespace velmora::CaptureTexts {

inline QString requiresX11Session(AppLanguage language)
{
    return localizedLiteral(language, "微信窗口提取需要 X11 会话。", "微信視窗擷取需要 X11 工作階段。",
        "WeChat window capture needs an X11 session.");
}
inline QString screenRecordingPermissionDenied(AppLanguage language)
{
    return localizedLiteral(language, "需要连接到 X11 显示服务，才能在本地截取微信窗口做离线文字识别。",
        "需要連線到 X11 顯示服務，才能在本機擷取微信視窗進行離線文字辨識。",
        "A connection to the X11 display is required for on-device WeChat OCR.");
}
inline QString accessibilityPermissionDenied(AppLanguage language)
{
    return localizedLiteral(language, "自动多屏翻页需要开启“辅助功能”权限（若只抓当前 1 屏可把屏数设为 1）。",
        "自動多頁翻動需要開啟「輔助使用」權限（若只擷取目前 1 頁可將頁數設為 1）。",
        "Accessibility permission is required for automatic multi-page scrolling.");
}
inline QString weChatWindowNotFound(AppLanguage language)
{
    return localizedLiteral(language, "未检测到打开的微信聊天窗口，请先把微信聊天窗口打开并留在桌面上。",
        "未偵測到開啟的微信聊天視窗，請先將微信聊天視窗開啟並留在桌面上。",
        "No open WeChat window found. Please open the WeChat chat window first.");
}
inline QString emptyChatContent(AppLanguage language)
{
    return localizedLiteral(language, "当前窗口未识别到有效的对话气泡内容，请确认微信右侧已打开具体聊天。",
        "目前視窗未辨識到有效的對話氣泡內容，請確認微信右側已開啟具體聊天。",
        "No chat messages were recognized in the selected WeChat window.");
}

} // namespace velmora::CaptureTexts
