/*
 * Supplies the short dictation's wording in Simplified Chinese, Traditional Chinese and English,
 * picked by the language passed to each call. The functions hold no state, so a changed language
 * takes effect at the next call.
 */
#include "VelmoraTrovik/dictation/DictationTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora::DictationTexts {

QString recoveringMicrophone(AppLanguage language)
{
    // The literals stand in the order Simplified, Traditional, English. Nothing in the call names
    // them, so a swapped pair would show the wrong script.
    return localizedLiteral(language, "麦克风恢复中…", "麥克風恢復中…", "Recovering microphone…");
}

QString restartingToFinishUpdate(AppLanguage language)
{
    return localizedLiteral(language, "正在重启完成升级，请稍候…", "正在重啟完成升級，請稍候…",
        "Restarting to finish update, please wait…");
}

QString quitting(AppLanguage language)
{
    return localizedLiteral(
        language, "Velmora 正在退出，请稍候…", "Velmora 正在退出，請稍候…", "Velmora is quitting, please wait…");
}

QString refiningRecognition(AppLanguage language)
{
    // The Traditional text has its own vocabulary, here 辨識 for 识别, and is not a
    // character-by-character conversion. Edit the two separately.
    return localizedLiteral(language, "识别优化中…", "辨識優化中…", "Refining recognition…");
}

QString longRecordingUsesMicrophone(AppLanguage language)
{
    return localizedLiteral(language, "长录音正在使用麦克风，请先暂停或停止录音",
        "長錄音正在使用麥克風，請先暫停或停止錄音",
        "Long recording is using the microphone — pause or stop recording first");
}

QString shortDictationIsActive(AppLanguage language)
{
    return localizedLiteral(language, "短录音进行中，请先结束后再开始长录音",
        "短錄音進行中，請先結束後再開始長錄音", "Short dictation is active — finish it before long session");
}

QString recordingArmCancelled(AppLanguage language)
{
    return localizedLiteral(language, "录音准备已取消", "錄音準備已取消", "Recording arm cancelled");
}

QString cannotStartRecordingPrefix(AppLanguage language)
{
    // The caller appends the reason directly: the English prefix carries its own trailing space,
    // while the Chinese ones end in a full-width colon that needs none.
    return localizedLiteral(language, "无法开始录音：", "無法開始錄音：", "Can't start recording: ");
}

QString speechRecognizerFailedToInitialize(AppLanguage language)
{
    return localizedLiteral(
        language, "语音识别器初始化失败。", "語音辨識器初始化失敗。", "Speech recognizer failed to initialize.");
}

QString microphoneFailedToStart(AppLanguage language)
{
    return localizedLiteral(language, "麦克风未能启动，请检查输入设备后重试",
        "麥克風未能啟動，請檢查輸入裝置後重試", "Microphone failed to start — check input device and retry");
}

QString recordingInterruptedPrefix(AppLanguage language)
{
    // Like the other prefixes, it ends ready for the reason, so the caller adds no separator.
    return localizedLiteral(language, "录音已中断：", "錄音已中斷：", "Recording interrupted: ");
}

QString memoryPressureStayedCritical(AppLanguage language)
{
    // A complete sentence with its own full stop, so nothing more is needed when it ends a
    // message.
    return localizedLiteral(
        language, "系统内存压力持续紧张。", "系統記憶體壓力持續緊張。", "System memory pressure stayed critical.");
}

QString actionFailedPrefix(AppLanguage language)
{
    // The trailing space in the English text is part of the prefix; trimming it would join the
    // colon to the detail.
    return localizedLiteral(language, "操作失败：", "操作失敗：", "Action failed: ");
}

QString sessionCleanupTimedOut(AppLanguage language)
{
    return localizedLiteral(language, "会话清理超时，请重新开始录音。", "工作階段清理逾時，請重新開始錄音。",
        "Session cleanup timed out — start again.");
}

QString speechSessionRebuildFailed(AppLanguage language)
{
    return localizedLiteral(language, "语音识别重建失败，请重新开始录音。", "語音辨識重建失敗，請重新開始錄音。",
        "Speech session rebuild failed — start again.");
}

// The counterpart of restoredOriginalDictation: one confirms the switch to the draft, the other
// the way back.
QString appliedOrganizedDraft(AppLanguage language)
{
    return localizedLiteral(language, "已采用 AI 整理稿", "已採用 AI 整理稿", "Applied AI organized draft");
}

QString restoredOriginalDictation(AppLanguage language)
{
    return localizedLiteral(language, "已恢复听写原文", "已恢復聽寫原文", "Restored original dictation");
}

} // namespace velmora::DictationTexts
