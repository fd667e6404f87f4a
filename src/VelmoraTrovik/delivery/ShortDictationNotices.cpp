#include "VelmoraTrovik/delivery/ShortDictationNotices.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QStringView>

#include <algorithm>

namespace velmora {

QString ShortDictationNotices::nothingRecognised(AppLanguage language)
{
    return localizedLiteral(language, "未识别到文字", "未辨識到文字", "No speech recognized");
}

QString ShortDictationNotices::copiedToClipboard(AppLanguage language)
{
    return localizedLiteral(language, "已复制到剪贴板，Ctrl+V 粘贴", "已複製到剪貼簿，Ctrl+V 貼上",
        "Copied to clipboard — Ctrl+V to paste");
}

std::optional<DeliveryNotice> ShortDictationNotices::copiedConfirmation(
    const AccessibilityWriter::PasteResult& result, AppLanguage language)
{
    using Status = AccessibilityWriter::PasteStatus;
    if (result.clipboardOnlyReason)
        return std::nullopt;
    if (result.status != Status::clipboardWritten && result.status != Status::clipboardOnly)
        return std::nullopt;
    return DeliveryNotice { copiedToClipboard(language), kOutcomeSeconds };
}

QString ShortDictationNotices::structuredResult(const QString& commitText, const QString& rawText,
    const std::optional<QString>& feedback, bool structuredAdviceAccepted, AppLanguage language)
{
    const QString pasted
        = localizedLiteral(language, "已粘贴 AI 整理稿", "已貼上 AI 整理稿", "Pasted AI organized text");
    const QString unchanged = localizedLiteral(language, "已粘贴 AI 整理结果（与原文相同）",
        "已貼上 AI 整理結果（與原文相同）", "Pasted AI organized result (unchanged)");
    const QString noModel = localizedLiteral(language, "未选择模型，已贴原文", "尚未選擇模型，已貼原文",
        "No model selected; pasted original text");
    const QString draftReady = localizedLiteral(
        language, "已贴原文；AI 整理已就绪", "已貼原文；AI 整理已就緒", "Pasted original; AI draft ready");
    const QString emptyAnswer = localizedLiteral(language, "AI 返回为空", "AI 回傳為空", "AI returned empty");
    const QString failed = localizedLiteral(language, "AI 整理失败", "AI 整理失敗", "AI organize failed");
    const QString noUsableDraft = localizedLiteral(language, "AI 无可用整理稿，已贴原文",
        "AI 無可用整理稿，已貼原文", "No usable AI draft; pasted original text");

    if (commitText != rawText)
        return pasted;
    if (feedback) {
        if (*feedback == noModel)
            return *feedback;
        if (feedback->startsWith(unchanged))
            return unchanged;
        if (feedback->startsWith(pasted))
            return pasted;
        if (feedback->startsWith(draftReady))
            return *feedback;
        if (feedback->startsWith(emptyAnswer) || feedback->startsWith(failed))
            return noUsableDraft;
    }
    return structuredAdviceAccepted ? unchanged : noUsableDraft;
}

std::optional<DeliveryNotice> ShortDictationNotices::structureStart(const QString& text,
    const AppSettings& settings, const std::function<QString(qint64 inputChars)>& message)
{
    const qint64 count = structureContentLength(text);
    const qint64 threshold = settings.structureSkipBelowChars();
    // A shorter text shows nothing: the structure step skips it.
    if (!(threshold < 1 || threshold < count))
        return std::nullopt;
    const double timeout = settings.structureProviderStorage() == QStringLiteral("cloud")
        ? settings.structureCloudTimeoutSeconds()
        : settings.structureTimeoutSeconds();
    return DeliveryNotice { message(count), std::max(timeout + 2.0, 5.0) };
}

qint64 ShortDictationNotices::structureContentLength(const QString& text)
{
    qint64 count = 0;
    for (char32_t scalar : QStringView(text).toUcs4()) {
        if (!TextTrimming::isWhitespaceOrNewline(scalar))
            ++count;
    }
    return count;
}

} // namespace velmora
