#include "VelmoraTrovik/settings/RecognitionLanguageScript.h"

#include <gtest/gtest.h>

using namespace velmora;

// Each text as zhCN and zhTW give it back; automatic and en leave every
// one as it is. Only Han characters change: the Latin words, the digits
// (half- and full-width), 〇 and the punctuation stay, the quotation marks
// included, which ICU's transforms alone would swap (「」 for “” and back).
TEST(RecognitionLanguageScript, ChineseTextTakesTheScriptOfItsRecognitionLanguage)
{
    const struct {
        const char* name;
        const char* text;
        const char* simplified;
        const char* traditional;
    } cases[] = {
        { "simplified", "明天下午三点在二号会议室开会", "明天下午三点在二号会议室开会",
            "明天下午三點在二號會議室開會" },
        { "traditional", "明天下午三點在二號會議室開會", "明天下午三点在二号会议室开会",
            "明天下午三點在二號會議室開會" },
        { "mixed with English, both scripts", "请把 Q3 report 發給 Sarah", "请把 Q3 report 发给 Sarah",
            "請把 Q3 report 發給 Sarah" },
        { "numbers alone", "二〇二七年1月2日 / 3.5%", "二〇二七年1月2日 / 3.5%", "二〇二七年1月2日 / 3.5%" },
        { "numbers among words", "二〇二七年1月2日開會，增長3.5%，第１２號",
            "二〇二七年1月2日开会，增长3.5%，第１２号", "二〇二七年1月2日開會，增長3.5%，第１２號" },
        { "full-width punctuation", "「開會」改到三点，好嗎？行！（二號）。",
            "「开会」改到三点，好吗？行！（二号）。", "「開會」改到三點，好嗎？行！（二號）。" },
        { "curly quotation marks", "他说“好的”。", "他说“好的”。", "他說“好的”。" },
        { "English only", "Meet at 3 pm in room 2.", "Meet at 3 pm in room 2.", "Meet at 3 pm in room 2." },
        { "empty", "", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(
            inRecognitionLanguageScript(RecognitionLanguage::zhCN, text), QString::fromUtf8(c.simplified));
        EXPECT_EQ(
            inRecognitionLanguageScript(RecognitionLanguage::zhTW, text), QString::fromUtf8(c.traditional));
        EXPECT_EQ(inRecognitionLanguageScript(RecognitionLanguage::automatic, text), text);
        EXPECT_EQ(inRecognitionLanguageScript(RecognitionLanguage::en, text), text);
    }
}
