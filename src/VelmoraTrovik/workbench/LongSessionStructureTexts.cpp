/*
 * Looks up one of three fixed wordings for the language passed in: Simplified Chinese, Traditional
 * Chinese or English, in that argument order. The functions keep no state, so a caller that leaves
 * a returned text on screen has to ask again once the interface language has changed.
 */
#include "VelmoraTrovik/workbench/LongSessionStructureTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora::LongSessionStructureTexts {

QString cleanUpTitle(AppLanguage language)
{
    return localizedLiteral(language, "一键清理", "一鍵清理", "Clean up");
}

QString structureTitle(AppLanguage language)
{
    return localizedLiteral(language, "一键整理", "一鍵整理", "Structure");
}

QString restructureTitle(AppLanguage language)
{
    return localizedLiteral(language, "重新整理", "重新整理", "Restructure");
}

QString firstRunHelp(AppLanguage language)
{
    // The three wordings state the same condition, that recording or transcription has ended, so a
    // change to one has to be made in the others as well.
    return localizedLiteral(language, "对左侧原文分块整理并拼成全文（录音/转写结束后可用）",
        "對左側原文分塊整理並拼成全文（錄音/轉寫結束後可用）",
        "Structure the left transcript in chunks (after recording/transcription)");
}

QString rerunHelp(AppLanguage language)
{
    return localizedLiteral(language, "清空当前 AI成稿，按当前原文与整理模式重新开始",
        "清空目前 AI成稿，依當前原文與整理模式重新開始",
        "Clear the AI draft and run structure again from the current transcript");
}

QString cancelStructure(AppLanguage language)
{
    return localizedLiteral(language, "取消整理", "取消整理", "Cancel structure");
}

QString draftSegment(AppLanguage language)
{
    // Simplified and Traditional Chinese share this wording; it is still given twice because the
    // picker takes its texts by position.
    return localizedLiteral(language, "整理稿", "整理稿", "Draft");
}

QString transcriptSegment(AppLanguage language)
{
    return localizedLiteral(language, "原文", "原文", "Transcript");
}

QString replaceOriginal(AppLanguage language)
{
    return localizedLiteral(language, "替换原文", "替換原文", "Replace Original");
}

QString replaceOriginalHelp(AppLanguage language)
{
    return localizedLiteral(language, "用当前整理稿直接替换原文，替换后仅保留为原文",
        "用目前整理稿直接替換原文，替換後僅保留為原文",
        "Replace the original transcript with this draft and keep it as Original");
}

// This badge and the four after it bring their own leading middle dot and space, so they can
// follow another text without a separator added by the caller.
QString idleBadge(AppLanguage language)
{
    return localizedLiteral(language, "· 未整理", "· 未整理", "· Idle");
}

QString runningBadge(AppLanguage language)
{
    return localizedLiteral(language, "· 整理中", "· 整理中", "· Running");
}

QString doneBadge(AppLanguage language)
{
    return localizedLiteral(language, "· 已完成", "· 已完成", "· Done");
}

QString failedBadge(AppLanguage language)
{
    return localizedLiteral(language, "· 失败", "· 失敗", "· Failed");
}

QString cancelledBadge(AppLanguage language)
{
    return localizedLiteral(language, "· 已取消", "· 已取消", "· Cancelled");
}

QString emptyHint(AppLanguage language)
{
    return localizedLiteral(language, "整理后，AI成稿会显示在这里。", "整理後，AI成稿會顯示在這裡。",
        "After structuring, the AI draft appears here.");
}

} // namespace velmora::LongSessionStructureTexts
