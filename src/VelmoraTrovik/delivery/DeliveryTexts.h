/*
 * Supplies the wording of the delivery notices. Each function hands localizedLiteral the caller's
 * language and three literals in a fixed order: Simplified Chinese, Traditional Chinese, English.
 * The functions keep no state, so a notice follows the language passed at the moment it is made. A
 * wording also makes claims about what has happened to the text, so a caller must pick the one
 * that matches the state it has reached.
 */
#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LocalizedLiteral.h"

#include <QString>

// The notices of a short dictation's delivery into the focused application,
// in the interface language.
namespace velmora::DeliveryTexts {

// ---- The outcome of a delivery that left the text on the clipboard

inline QString nothingRecognised(AppLanguage language)
{
    return localizedLiteral(language, "未识别到文字", "未辨識到文字", "No speech recognized");
}
inline QString copiedToClipboard(AppLanguage language)
{
    return localizedLiteral(language, "已复制到剪贴板，Ctrl+V 粘贴", "已複製到剪貼簿，Ctrl+V 貼上",
        "Copied to clipboard — Ctrl+V to paste");
}
inline QString keptInHistory(AppLanguage language)
{
    // standsDownAt shows this once it has handed an abandoned dictation to recordTerminal; it
    // names History because nothing was put on the clipboard on that path.
    return localizedLiteral(language, "未能粘贴 · 文字已保存在历史记录中", "未能貼上 · 文字已儲存在歷史記錄中",
        "Not pasted · the text is kept in History");
}
inline QString deliveryCancelled(AppLanguage language)
{
    return localizedLiteral(
        language, "本次自动交付已取消", "本次自動交付已取消", "Automatic delivery cancelled");
}
inline QString clipboardWriteFailed(AppLanguage language)
{
    // Promises that the transcript is still held, so it suits only a path that keeps the text.
    return localizedLiteral(language, "剪贴板写入失败 · 录音结果仍保留", "剪貼簿寫入失敗 · 錄音結果仍保留",
        "Clipboard write failed · transcript retained");
}
inline QString clipboardChanged(AppLanguage language)
{
    return localizedLiteral(language, "剪贴板已变化 · 请核对录音结果", "剪貼簿已變更 · 請核對錄音結果",
        "Clipboard changed · check your transcript");
}
inline QString accessibilityMissing(AppLanguage language)
{
    // Says the text is already copied, which holds only after a successful clipboard write.
    return localizedLiteral(language, "已复制 · 未开辅助功能 (AT-SPI)，请 Ctrl+V",
        "已複製 · 未開輔助功能 (AT-SPI)，請 Ctrl+V", "Copied · enable accessibility (AT-SPI), then Ctrl+V");
}
inline QString returnToTheField(AppLanguage language)
{
    return localizedLiteral(language, "已复制 · 请回到输入框 Ctrl+V", "已複製 · 請回到輸入框 Ctrl+V",
        "Copied · return to the field and Ctrl+V");
}

// ---- After a structured delivery

inline QString pastedOrganized(AppLanguage language)
{
    return localizedLiteral(language, "已粘贴 AI 整理稿", "已貼上 AI 整理稿", "Pasted AI organized text");
}
inline QString pastedOrganizedUnchanged(AppLanguage language)
{
    return localizedLiteral(language, "已粘贴原文（AI 整理无改动）", "已貼上原文（AI 整理無變動）",
        "Pasted dictated text (AI clean-up changed nothing)");
}
inline QString pastedPunctuationOnly(AppLanguage language)
{
    // Differs from the unchanged notice above: here the AI's punctuation did go into the pasted
    // text.
    return localizedLiteral(language, "已粘贴原文，AI 仅调整了标点", "已貼上原文，AI 僅調整了標點",
        "Pasted dictated text with AI punctuation only");
}
inline QString noModelPastedOriginal(AppLanguage language)
{
    return localizedLiteral(language, "未选择模型，已贴原文", "尚未選擇模型，已貼原文",
        "No model selected; pasted original text");
}
inline QString pastedOriginalDraftReady(AppLanguage language)
{
    return localizedLiteral(
        language, "已贴原文；AI 整理已就绪", "已貼原文；AI 整理已就緒", "Pasted original; AI draft ready");
}
inline QString organizerReturnedEmpty(AppLanguage language)
{
    return localizedLiteral(language, "AI 返回为空", "AI 回傳為空", "AI returned empty");
}
inline QString organizeFailed(AppLanguage language)
{
    // Like the empty-reply notice, this doesn't say whether anything was pasted; noUsableDraft
    // does.
    return localizedLiteral(language, "AI 整理失败", "AI 整理失敗", "AI organize failed");
}
inline QString noUsableDraft(AppLanguage language)
{
    return localizedLiteral(language, "AI 无可用整理稿，已贴原文", "AI 無可用整理稿，已貼原文",
        "No usable AI draft; pasted original text");
}

} // namespace velmora::DeliveryTexts
