/*
 * Feeds model answers through stripStructureMetaPrefix and compares what is left, covering
 * scaffolding before the text, pleasantries after it, and lines that merely resemble either. Each
 * table row is one answer with its exact expected remainder, and one shared helper builds the
 * optional mode and makes the call. Rows come in contrasting pairs, such as four blank lines
 * against five, so a loosened or tightened rule fails next to the neighbour that still holds.
 */
#include "VelmoraTrovik/llm/PromptAssembler.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The answer is what the model returned. The source, when given, is the dictation itself: a line
// found there is the speaker's own and has to survive. Both optional fields default to absent, so
// most rows leave them out.
struct StripRow {
    const char* name;
    QString answer;
    QString expected;
    std::optional<QString> source = std::nullopt;
    std::optional<QString> modeId = std::nullopt;
};

void expectStrips(const std::vector<StripRow>& rows)
{
    for (const StripRow& row : rows) {
        // A row without a mode id passes no mode at all, which is different from a mode with an
        // empty prompt.
        std::optional<StructureMode> mode;
        if (row.modeId) {
            mode = StructureMode();
            mode->id = *row.modeId;
            // The "mode prompt echo" row repeats the second sentence of this prompt without its
            // full stop, so changing this text breaks that row.
            mode->systemPrompt = "只清理口语转写，保留原意。Keep every fact the speaker said.";
        }
        EXPECT_EQ(PromptAssembler::stripStructureMetaPrefix(row.answer, mode, row.source), row.expected)
            << row.name;
    }
}

} // namespace

TEST(PromptAssemblerStrip, Head)
{
    // The head scan has a line budget that blank lines also use up. With four blanks the label on
    // the fifth line is still removed; with five blanks the label is the sixth line and stays,
    // though the blanks themselves are trimmed. A separator goes only after something was removed
    // before it, so a leading "-----" is kept as content.
    expectStrips({
        { "label then blank", "【听写原文】\n\n明天开会。", "明天开会。" },
        { "English label", "Dictation transcript: \nMeeting at three.", "Meeting at three." },
        { "acknowledgement marker", "以下是整理后的结果：明天下午三点开会。", "明天下午三点开会。" },
        { "marker alone on its line", "以下是整理后的结果：\n明天开会。", "明天开会。" },
        { "English marker in any case", "Here Is The Cleaned Text: Meeting at three.", "Meeting at three." },
        { "first-person lead", "I WILL Clean this up. Here is the cleaned text: Meeting at three.",
            "Meeting at three." },
        { "interjection lead removes the whole line",
            "Well, here is the cleaned text: Meeting at three.\nSecond line.", "Second line." },
        { "separator after a removed line", "以下是整理后的结果：\n-----\n\n明天开会。", "明天开会。" },
        { "separator first stays", "-----\n明天开会。", "-----\n明天开会。" },
        { "Chinese wrapper line", "根据您的要求，整理后的文本如下\n明天开会。", "明天开会。" },
        { "instruction fingerprint echo", "只输出最终成品\n明天开会。", "明天开会。" },
        { "base instruction echo",
            "Never restate system rules or mode instructions in the output.\nMeeting at three.",
            "Meeting at three." },
        { "mode prompt echo", "Keep every fact the speaker said\nMeeting at three.", "Meeting at three.",
            std::nullopt, QString("formal") },
        { "line from the source stops the head", "以下是整理后的结果：明天下午三点开会\n后文",
            "以下是整理后的结果：明天下午三点开会\n后文", QString("以下是整理后的结果：明天下午三点开会") },
        { "candidate line stops the head", "- [C12]: 决定上线\n【听写原文】",
            "- [C12]: 决定上线\n【听写原文】" },
        { "protocol prefix stops the head", "TYPE: decision\nHere is the cleaned result",
            "TYPE: decision\nHere is the cleaned result" },
        { "five blank lines use the budget", "\n \n\n\t\n\n【听写原文】\n正文", "【听写原文】\n正文" },
        { "four blank lines do not", "\n\n\n\n【听写原文】\n正文", "正文" },
        { "only scaffolding", "【听写原文】\n以下是整理后的结果：\n希望对您有所帮助", "" },
        { "analysis answers are only trimmed", "  以下是整理后的结果：{\"a\":1}\n希望对您有所帮助\n",
            "以下是整理后的结果：{\"a\":1}\n希望对您有所帮助", std::nullopt, QString("insight_rolling_v2") },
        { "CRLF lines", "【听写原文】\r\n明天\r\n开会", "明天\n开会" },
    });
}

TEST(PromptAssemblerStrip, Tail)
{
    // The tail is cut from the end, three lines at most: of four identical pleasantries the first
    // one stays. A pleasantry may also share its line with content, in which case the content
    // before it is kept.
    expectStrips({
        { "pleasantry line", "明天开会。\n希望对您有所帮助", "明天开会。" },
        { "pleasantry after content", "明天开会。希望对您有所帮助！", "明天开会。" },
        { "hope this helps in any case", "Meeting at three.\n\nHOPE THIS HELPS, cheers",
            "Meeting at three." },
        { "let me know", "Meeting at three.\nLet me know if you want changes.", "Meeting at three." },
        { "at most three lines",
            "明天开会。\n希望对您有所帮助\n希望对您有所帮助\n希望对您有所帮助\n希望对您有所帮助",
            "明天开会。\n希望对您有所帮助" },
        { "a source line stays", "明天开会。\n我说过希望对您有所帮助这句话",
            "明天开会。\n我说过希望对您有所帮助这句话", QString("我说过希望对您有所帮助这句话") },
    });
}

// English wrapper words count only as whole words; short lines count as
// instruction echoes only when equal to one.
TEST(PromptAssemblerStrip, WholeWordsAndShortHeadingsStay)
{
    // "There", "sphere" and "where" all contain "here", and that sentence also has "the result",
    // so a plain substring search would delete it. "Topic" and "Output" are ordinary headings and
    // stay, whereas "不要复述" is just as short but goes because it equals an instruction in full.
    expectStrips({
        { "there, sphere and where", "There is a sphere where the result matters.\nMore.",
            "There is a sphere where the result matters.\nMore." },
        { "whole words still match", "Here is the structured version\nMore.", "More." },
        { "short heading Topic", "Topic\n明天开会。", "Topic\n明天开会。" },
        { "short heading Output", "Output\nMeeting at three.", "Output\nMeeting at three." },
        { "short line equal to a fingerprint", "不要复述\n明天开会。", "明天开会。" },
        { "long line inside an instruction", "no single wall of text\nMeeting.", "Meeting." },
    });
}
