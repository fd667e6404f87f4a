#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

#include <QString>

// The texts of the floating dictation panel and the home page's tips row, in
// the interface language.
namespace velmora::PanelTexts {

// ---- Header row

// What a screen reader says for the session metrics: the elapsed time and
// the character count.
inline QString recordingMetrics(AppLanguage language, const QString& elapsed, const QString& detail)
{
    return localizedLiteral(language, "录音 ", "錄音 ", "Recording ") + elapsed
        + localizedLiteral(language, "，", "，", ", ") + detail;
}
inline QString startingMicrophone(AppLanguage language)
{
    return localizedLiteral(language, "正在启动麦克风", "正在啟動麥克風", "Starting microphone");
}
inline QString startRecording(AppLanguage language)
{
    return localizedLiteral(language, "开始录音", "開始錄音", "Start recording");
}
inline QString stopRecording(AppLanguage language)
{
    return localizedLiteral(language, "停止录音", "停止錄音", "Stop recording");
}
inline QString cancel(AppLanguage language)
{
    return SharedTexts::cancel(language);
}
// The microphone button while the AI clean-up runs: stops waiting for it.
inline QString skipAICleanup(AppLanguage language)
{
    return localizedLiteral(language, "跳过 AI 整理，直接粘贴原文", "略過 AI 整理，直接貼上原文",
        "Skip AI clean-up and paste the dictated text");
}

// ---- Track modes and the transcript strip

inline QString organizingWithAI(AppLanguage language)
{
    return localizedLiteral(language, "AI整理中…", "AI整理中…", "Organizing with AI…");
}
inline QString refiningRecognition(AppLanguage language)
{
    return localizedLiteral(language, "识别优化中…", "辨識優化中…", "Refining recognition…");
}
// The idle prompt of the compact header and the empty transcript's hint.
inline QString clickMicToStart(AppLanguage language)
{
    return localizedLiteral(
        language, "点击麦克风开始语音输入", "點擊麥克風開始語音輸入", "Click the mic to start");
}

// ---- The memory emergency alert

inline QString memoryEmergencyTitle(AppLanguage language)
{
    return localizedLiteral(language, "录音已自动停止", "錄音已自動停止", "Recording stopped");
}
inline QString memoryEmergencyMessage(AppLanguage language)
{
    return localizedLiteral(language, "系统内存压力持续紧张，已安全停止录音；原文已保留。",
        "系統記憶體壓力持續緊張，已安全停止錄音；原文已保留。",
        "System memory pressure stayed critical. Recording stopped safely; your transcript was kept.");
}
inline QString ok(AppLanguage language)
{
    return localizedLiteral(language, "确定", "確定", "OK");
}

// ---- The home page's tips row

inline QString dictation(AppLanguage language)
{
    return localizedLiteral(language, "语音输入", "語音輸入", "Dictation");
}
inline QString usageHelp(AppLanguage language)
{
    return localizedLiteral(language, "使用帮助", "使用說明", "Usage help");
}
// What a screen reader says for the row: the help word, then the spoken
// first tip.
inline QString usageHelpAccessibility(AppLanguage language, const QString& spokenTip)
{
    return labelled(language, usageHelp(language), spokenTip);
}

} // namespace velmora::PanelTexts
