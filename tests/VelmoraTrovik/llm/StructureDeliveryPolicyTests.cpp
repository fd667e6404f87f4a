/*
 * Checks the three decisions made after a dictation has been structured: which text is committed,
 * whether the output is worth offering as advice, and what the user is told. All calls are static
 * and keep no state, so each expectation stands alone.
 */
#include "VelmoraTrovik/llm/StructureDeliveryPolicy.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(StructureDeliveryPolicy, CommitsTheStructuredTextOnlyForPasteStructuredWithContent)
{
    const QString raw = QStringLiteral("raw");
    // Blankness is judged on the content, but the text is handed on untrimmed: the spaces and the
    // line feed around `done` survive. A blank or absent output falls back to the raw text.
    EXPECT_EQ(StructureDeliveryPolicy::commitText(raw, QStringLiteral(" done \n"), PostDictationAction::pasteStructured),
        QStringLiteral(" done \n"));
    EXPECT_EQ(StructureDeliveryPolicy::commitText(raw, QStringLiteral(" \n"), PostDictationAction::pasteStructured), raw);
    EXPECT_EQ(StructureDeliveryPolicy::commitText(raw, std::nullopt, PostDictationAction::pasteStructured), raw);
    EXPECT_EQ(StructureDeliveryPolicy::commitText(raw, QStringLiteral("done"), PostDictationAction::structureThenPaste), raw);
    EXPECT_EQ(StructureDeliveryPolicy::commitText(raw, QStringLiteral("done"), PostDictationAction::pasteRaw), raw);
}

TEST(StructureDeliveryPolicy, AdviceIsAChangedNonBlankOutput)
{
    // Surrounding white space is ignored in the comparison yet kept in the returned advice. Case
    // and an added full stop do count as changes.
    EXPECT_EQ(StructureDeliveryPolicy::pendingAdvice(QStringLiteral("a b"), QStringLiteral(" A b.\n")),
        QStringLiteral(" A b.\n"));
    EXPECT_FALSE(StructureDeliveryPolicy::pendingAdvice(QStringLiteral(" a b "), QStringLiteral("a b\n")));
    EXPECT_FALSE(StructureDeliveryPolicy::pendingAdvice(QStringLiteral("a b"), QStringLiteral("  ")));
    // Canonically equivalent texts are equal: a decomposed "é" is no change.
    EXPECT_FALSE(
        StructureDeliveryPolicy::pendingAdvice(QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301\n")));
    EXPECT_EQ(StructureDeliveryPolicy::pendingAdvice(QString(), QStringLiteral("x")), QStringLiteral("x"));
}

TEST(StructureDeliveryPolicy, FeedbackInThreeLanguages)
{
    struct Row {
        AppLanguage language;
        QString ready, unchanged, failed;
    };
    // The provider label appears only in the unchanged message. The failure reason is inserted as
    // given, so the simplified 超时 stays as it is in the zhTW and English rows.
    const std::vector<Row> rows{
        {AppLanguage::zhCN, QStringLiteral("已贴原文；AI 整理已就绪（菜单栏可采用）"),
            QStringLiteral("已贴原文（AI 整理无改动 · cloud）"), QStringLiteral("AI 整理失败：超时，已贴原文")},
        {AppLanguage::zhTW, QStringLiteral("已貼原文；AI 整理已就緒（選單列可採用）"),
            QStringLiteral("已貼原文（AI 整理無變動 · cloud）"), QStringLiteral("AI 整理失敗：超时，已貼原文")},
        {AppLanguage::en, QStringLiteral("Pasted original; AI draft ready (apply from menu bar)"),
            QStringLiteral("Pasted original (AI made no changes · cloud)"),
            QStringLiteral("AI organize failed: 超时; pasted original text")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.language));
        EXPECT_EQ(StructureDeliveryPolicy::successFeedback(QStringLiteral("cloud"), true, row.language), row.ready);
        EXPECT_EQ(
            StructureDeliveryPolicy::successFeedback(QStringLiteral("cloud"), false, row.language), row.unchanged);
        EXPECT_EQ(StructureDeliveryPolicy::failureFeedback(QStringLiteral("超时"), row.language), row.failed);
    }
}
