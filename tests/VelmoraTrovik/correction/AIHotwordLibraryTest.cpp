/*
 * Checks which terms of a list are picked for a transcript, in which order and within which
 * budget. A term can match directly once both sides are folded, or across scripts, such as a
 * Chinese name against its pinyin, exactly or nearly. Ranking comes before the budget, so the best
 * matches get the room first. The last test calls the folding and window helpers by themselves.
 */
#include "VelmoraTrovik/correction/AIHotwordLibrary.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The defaults are wide enough for the lists here, so a test that leaves them out sees matching
// and ranking alone.
QStringList relevant(const QStringList& terms, const QString& transcript, qint64 limit = 64,
    qint64 characterLimit = 1200)
{
    return AIHotwordLibrary::relevantTerms(terms, transcript, limit, characterLimit);
}

TEST(AIHotwordLibraryTest, ReturnsNothingWithoutBudgetOrLexicalTranscript)
{
    struct Case {
        const char* name;
        QString transcript;
        qint64 limit;
        qint64 characterLimit;
    };
    // The first three transcripts contain a term, so only the budget can empty the result; the
    // last two have no letter or digit to match.
    const Case cases[] = {
        { "zero limit", u"we use openai"_qs, 0, 1200 },
        { "negative limit", u"we use openai"_qs, -1, 1200 },
        { "zero character limit", u"we use openai"_qs, 64, 0 },
        { "punctuation and spaces only", u" ,.!? \u3002\uFF0C  "_qs, 64, 1200 },
        { "empty transcript", QString(), 64, 1200 },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(relevant({ u"Open AI"_qs, u"openai"_qs }, c.transcript, c.limit, c.characterLimit).isEmpty())
            << c.name;
}

TEST(AIHotwordLibraryTest, DirectMatchesSurviveCaseWidthDiacriticsAndSpacing)
{
    struct Case {
        QString term;
        QString transcript;
    };
    const Case cases[] = {
        { u"Open AI"_qs, u"we moved to openai last week"_qs },
        { u"Open AI"_qs, u"WE MOVED TO OPENAI"_qs },
        { u"Open AI"_qs, u"\u6211\u4EEC\u7528\uFF2F\uFF50\uFF45\uFF4E\uFF21\uFF29\u505A\u7684"_qs },
        { u"OpenAI"_qs, u"ask open ai about it"_qs },
        { u"caf\u00E9"_qs, u"meet at the cafe"_qs },
        { u"cafe"_qs, u"meet at the Cafe\u0301"_qs },
        { u"\u5F20\u4F1F"_qs, u"\u6211\u6628\u5929\u89C1\u4E86\u5F20\u4F1F"_qs },
        { u" Open AI! "_qs, u"openai"_qs },
    };
    // A hit comes back as it was given, with the blanks and the exclamation mark of the last term,
    // though both sides meet as openai.
    for (const Case& c : cases)
        EXPECT_EQ(relevant({ u"unrelated"_qs, c.term }, c.transcript), QStringList { c.term })
            << c.term.toStdString() << " / " << c.transcript.toStdString();
}

TEST(AIHotwordLibraryTest, CrossScriptMatchesFindNamesWrittenInTheOtherScript)
{
    struct Case {
        const char* name;
        QString term;
        QString transcript;
        bool expected;
    };
    // Pinyin has to be long enough to count: ayi, 3 letters, is refused and wang, 4, is accepted.
    // The near match velmorra needs Han text around it; the same word in an all-English sentence
    // counts for nothing.
    const Case cases[] = {
        { "pinyin as one word", u"\u5F20\u4F1F"_qs, u"I met zhangwei yesterday"_qs, true },
        { "pinyin as two words", u"\u5F20\u4F1F"_qs, u"I met Zhang Wei yesterday"_qs, true },
        { "pinyin with punctuation", u"\u5F20\u4F1F"_qs, u"I met Zhang-Wei."_qs, true },
        { "three syllables as three words", u"\u6B27\u9633\u5A1C"_qs, u"call ou yang na now"_qs, true },
        { "pinyin of three letters is too short", u"\u963F\u4E00"_qs, u"say a yi now"_qs, false },
        { "one Han character with a long reading", u"\u738B"_qs, u"ask mr wang"_qs, true },
        { "one Han character in Chinese is not direct", u"\u738B"_qs, u"\u738B\u5148\u751F\u6765\u4E86"_qs, false },
        { "one Latin letter is never direct", u"x"_qs, u"x marks the spot"_qs, false },
        { "Latin term in a Chinese transcript", u"Velmora"_qs, u"\u6211\u4EEC\u8BA8\u8BBA velmorra \u7684\u53D1\u5E03"_qs,
            true },
        { "no cross-script evidence in English alone", u"Velmora"_qs, u"we discussed velmorra today"_qs, false },
        { "no similarity at all", u"Kubernetes"_qs, u"\u6211\u4EEC\u4ECA\u5929\u5F00\u4F1A"_qs, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(!relevant({ c.term }, c.transcript).isEmpty(), c.expected) << c.name;
}

TEST(AIHotwordLibraryTest, RanksDirectThenExactThenApproximateThenInputOrder)
{
    const QString transcript = u"\u6211\u4EEC\u548C zhang wei \u8BA8\u8BBA velmorra \u7684 release \u548C demo"_qs;
    // The weakest kind of match comes first, so the input order can't pass for the ranking.
    const QStringList terms {
        u"Velmora"_qs, // approximate cross-script
        u"\u5F20\u4F1F"_qs, // exact cross-script
        u"demo"_qs, // direct, 4 characters
        u"nothing here"_qs,
        u"release"_qs, // direct, 7 characters
        u"Demo"_qs, // same score as "demo": keeps input order
        u"demo"_qs, // duplicates are kept
    };
    EXPECT_EQ(relevant(terms, transcript),
        (QStringList { u"release"_qs, u"demo"_qs, u"Demo"_qs, u"demo"_qs, u"\u5F20\u4F1F"_qs, u"Velmora"_qs }));
}

TEST(AIHotwordLibraryTest, BudgetSkipsTermsThatDoNotFitAndStopsAtTheLimit)
{
    // Direct matches ranked by length: 6, 5, then 2 characters.
    const QStringList terms { u"ab"_qs, u"abcdef"_qs, u"ghijk"_qs };
    const QString transcript = u"abcdef ghijk ab"_qs;
    struct Case {
        qint64 limit;
        qint64 characterLimit;
        QStringList expected;
    };
    // The first term costs its length, each later one its length plus 2. So 6 + 7 = 13 and 6 + 7 +
    // 4 = 17 fit to the last character. With 5 the longest term is skipped and ghijk takes all the
    // room.
    const Case cases[] = {
        // 6, then 2 + 2 separator = 10; the 5-character term would need 7.
        { 64, 10, { u"abcdef"_qs, u"ab"_qs } },
        { 64, 13, { u"abcdef"_qs, u"ghijk"_qs } },
        { 64, 17, { u"abcdef"_qs, u"ghijk"_qs, u"ab"_qs } },
        { 64, 5, { u"ghijk"_qs } },
        { 64, 1, {} },
        { 1, 1200, { u"abcdef"_qs } },
        { 2, 1200, { u"abcdef"_qs, u"ghijk"_qs } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(relevant(terms, transcript, c.limit, c.characterLimit), c.expected)
            << c.limit << "/" << c.characterLimit;
}

TEST(AIHotwordLibraryTest, CharacterBudgetCountsGraphemesNotUTF16Units)
{
    // Two emoji and "\u5F20\u4F1F" cost 1 character each; UTF-16 length would be larger.
    const QString term = u"\U0001F680\u5F20\u4F1F\U0001F680"_qs;
    // Exactly the four characters of the term, though it takes 2 + 1 + 1 + 2 = 6 UTF-16 units; a
    // budget of 3 leaves it out.
    EXPECT_EQ(relevant({ term }, u"\U0001F680\u5F20\u4F1F\U0001F680"_qs, 64, 4), QStringList { term });
    EXPECT_TRUE(relevant({ term }, u"\u5F20\u4F1F"_qs, 64, 3).isEmpty());
}

TEST(AIHotwordLibraryTest, KeysFoldToLettersAndToTonelessPinyin)
{
    // Width, case, accent, blank and hyphen go, the digit stays: open + e + ai + 4.
    EXPECT_EQ(AIHotwordLibrary::directKey(u"\uFF2F\uFF50\uFF45\uFF4E \u00C9-AI 4"_qs), u"openeai4"_qs);
    EXPECT_EQ(AIHotwordLibrary::latinKey(u"\u5F20\u4F1F"_qs), u"zhangwei"_qs);
    // The two dots of ü are lost along with the tone.
    EXPECT_EQ(AIHotwordLibrary::latinKey(u"\u7EFF"_qs), u"lu"_qs);
    EXPECT_EQ(AIHotwordLibrary::latinTokens(u"\u4E2D\u56FD GPT-4o!"_qs),
        (QStringList { u"zhong"_qs, u"guo"_qs, u"gpt"_qs, u"4o"_qs }));
    // Joins neighbouring tokens and keeps results of 3 to 6 letters: cde and efghij sit on the
    // bounds, ab with 2 and cdefghij with 8 fall outside.
    EXPECT_EQ(AIHotwordLibrary::localLatinWindows({ u"ab"_qs, u"cd"_qs, u"e"_qs, u"fghij"_qs }, 3, 6),
        (std::set<QString> { u"abcd"_qs, u"abcde"_qs, u"cde"_qs, u"efghij"_qs, u"fghij"_qs }));
    // The shared part is velmor; after it one word has a and the other a second r.
    EXPECT_EQ(AIHotwordLibrary::longestCommonSubstringLength(u"velmora"_qs, u"avelmorra"_qs), 6);
}

} // namespace
} // namespace velmora
