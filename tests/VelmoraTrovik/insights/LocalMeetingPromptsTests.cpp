/*
 * Checks the text helpers behind the language line of a meeting prompt. One cuts the speech out of
 * a marked-up transcript, one decides whether Chinese or English leads in a text, and the last
 * builds the instruction. That is a fixed rule with the mode filled in and, in mixed mode, a
 * sentence on the leading language, taken from the whole meeting if that is known and otherwise
 * from the material at hand.
 */
#include "VelmoraTrovik/sessions/insights/LocalMeetingInsightPrompts.h"

#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

TEST(LocalMeetingInsightPrompts, SpeechPortionLeadingProseAndTheLanguageLine)
{
    using namespace LocalMeetingInsightPrompts;
    // After CORE_SOURCE_UNITS the speech stops at CONTEXT_AFTER_READ_ONLY, but after
    // SOURCE_EVIDENCE it runs to the end and keeps that marker as text. With no marker the text
    // comes back whole, outer spaces included.
    EXPECT_EQ(speechPortion(u"head [CORE_SOURCE_UNITS]中间 [CONTEXT_AFTER_READ_ONLY] tail"_qs), u"中间 "_qs);
    EXPECT_EQ(speechPortion(u"head [SOURCE_EVIDENCE] rest [CONTEXT_AFTER_READ_ONLY] tail"_qs),
        u" rest [CONTEXT_AFTER_READ_ONLY] tail"_qs);
    EXPECT_EQ(speechPortion(u" 原样 "_qs), u" 原样 "_qs);

    const QString han10(10, QChar(u'中'));
    // Beside 10 Chinese characters, 60 Latin letters make English lead and 59 do not, which is six
    // letters to a character. Kana, digits and punctuation count for neither side.
    const std::vector<std::pair<QString, std::optional<LongSessionLanguage>>> prose {
        { han10 + QString(10, QChar(u'a')), LongSessionLanguage::zh },
        { han10 + QString(59, QChar(u'a')), std::nullopt },
        { han10 + QString(60, QChar(u'a')), LongSessionLanguage::en },
        { u"only latin"_qs, LongSessionLanguage::en },
        { u"123 ,。かな"_qs, std::nullopt },
    };
    for (const auto& [text, language] : prose)
        EXPECT_EQ(leadingProse(text), language) << text.toStdString();

    const QString base
        = u"Language: %1. Chinese mode uses Chinese prose with necessary original terms; English "
          u"mode uses English prose; mixed mode follows the source's main prose language and preserves "
          u"meaningful code-switching. Do not translate whole passages merely because a few foreign "
          u"terms occur."_qs;
    const QString chineseTranscript
        = u"Intro in English only here [CORE_SOURCE_UNITS]我们今天讨论发布计划"_qs;
    // Mode en gets the rule alone, although both the transcript and the meeting are Chinese.
    EXPECT_EQ(language(u"en"_qs, chineseTranscript, u"zh"_qs), base.arg(u"en"_qs));
    EXPECT_EQ(language(u"mixed"_qs, u"all English words"_qs, u"zh"_qs),
        base.arg(u"mixed"_qs)
            + u" The main prose of the whole meeting is Chinese, whatever language this part of the material "
              u"is in. "
              u"Write every title and summary as Chinese sentences, keeping English terms, codes and names "
              u"exactly as "
              u"spoken inside them. Never write a whole title or summary in English."_qs);
    EXPECT_TRUE(language(u"mixed"_qs, chineseTranscript, u"en"_qs)
                    .endsWith(u"keeping Chinese terms and names exactly as spoken."_qs));
    // With no meeting language the material decides, and the English opening before the marker is
    // not part of the speech.
    EXPECT_EQ(language(u"mixed"_qs, chineseTranscript, std::nullopt),
        base.arg(u"mixed"_qs)
            + u" The main prose of this material is Chinese. Write every title and detail as Chinese "
              u"sentences, keeping "
              u"English terms, codes and names exactly as spoken inside them. Never write a whole title or "
              u"detail in "
              u"English."_qs);
    // fr is neither zh nor en, so the material decides here as well.
    EXPECT_EQ(language(u"mixed"_qs, u"Mostly English text"_qs, u"fr"_qs),
        base.arg(u"mixed"_qs)
            + u" The main prose of this material is English. Write every title and detail as English "
              u"sentences, "
              u"keeping Chinese terms and names exactly as spoken."_qs);
    // Four Han characters and nine letters: neither language leads.
    EXPECT_EQ(language(u"mixed"_qs, u"中文中文 mixed word"_qs, std::nullopt), base.arg(u"mixed"_qs));
}

} // namespace
} // namespace velmora
