#include "VelmoraTrovik/llm/StructureDeliveryPolicy.h"

#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

QString StructureDeliveryPolicy::commitText(
    const QString& raw, const std::optional<QString>& structured, PostDictationAction action)
{
    if (action == PostDictationAction::pasteStructured && structured
        && !TextTrimming::trimmedWhitespacesAndNewlines(*structured).isEmpty())
        return *structured;
    return raw;
}

std::optional<QString> StructureDeliveryPolicy::pendingAdvice(const QString& raw, const QString& structuredOutput)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(structuredOutput);
    // A model that only changed the Unicode composition changed nothing.
    if (trimmed.isEmpty()
        || Normalization::canonicallyEqual(trimmed, TextTrimming::trimmedWhitespacesAndNewlines(raw)))
        return std::nullopt;
    return structuredOutput;
}

QString StructureDeliveryPolicy::successFeedback(
    const QString& providerId, bool hasPendingAdvice, AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhCN:
        return hasPendingAdvice ? QStringLiteral("已贴原文；AI 整理已就绪（菜单栏可采用）")
                                : QStringLiteral("已贴原文（AI 整理无改动 · ") + providerId + QStringLiteral("）");
    case AppLanguage::zhTW:
        return hasPendingAdvice ? QStringLiteral("已貼原文；AI 整理已就緒（選單列可採用）")
                                : QStringLiteral("已貼原文（AI 整理無變動 · ") + providerId + QStringLiteral("）");
    case AppLanguage::en:
        break;
    }
    return hasPendingAdvice ? QStringLiteral("Pasted original; AI draft ready (apply from menu bar)")
                            : QStringLiteral("Pasted original (AI made no changes · ") + providerId + QStringLiteral(")");
}

QString StructureDeliveryPolicy::failureFeedback(const QString& errorDescription, AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhCN:
        return QStringLiteral("AI 整理失败：") + errorDescription + QStringLiteral("，已贴原文");
    case AppLanguage::zhTW:
        return QStringLiteral("AI 整理失敗：") + errorDescription + QStringLiteral("，已貼原文");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("AI organize failed: ") + errorDescription + QStringLiteral("; pasted original text");
}

} // namespace velmora
