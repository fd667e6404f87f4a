#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(MuseumConceptMatcherTest, OrthographicVariantsOfLatinCompounds)
{
    struct Case {
        QStringList terms;
        QStringList expected;
    };
    const Case cases[] = {
        { { "machine learning" }, { "machine learning", "machinelearning", "machine-learning" } },
        { { "HTMLParser" }, { "HTMLParser", "HTML Parser", "HTML-Parser" } },
        { { "iPhone" }, { "iPhone" } },
        { { "one two three four five" }, { "one two three four five" } },
        { { "人工智能" }, { "人工智能" } },
        { { "Café au lait" }, { "Café au lait" } },
        { { "open-source" }, { "open-source", "open source", "opensource" } },
        // A spelling whose needle was seen already is left out.
        { { "Deep Learning", "deep learning", "DeepLearning" },
            { "Deep Learning", "DeepLearning", "Deep-Learning" } },
        { { "  ", "", "AI 助手", "AI助手" }, { "AI 助手" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuseumConceptMatcher::orthographicVariants(c.terms), c.expected)
            << c.terms.join(u'|').toStdString();
}

struct RangeCase {
    QStringList terms;
    QString text;
    QList<TextRange> expected;
};

TEST(MuseumConceptMatcherTest, FindsTermsAsWholeLatinWords)
{
    const RangeCase cases[] = {
        // The first "art" is inside a word; the search goes on after it.
        { { "art" }, "smart art", { { 6, 3 } } },
        { { "AI" }, "我们用AI做笔记", { { 3, 2 } } },
        { { "ai" }, "ＡＩ和ai", { { 0, 2 }, { 3, 2 } } },
        { { "AI" }, "AIR and RAI_ and AI_x", {} },
        { { "data", "data model" }, "data model", { { 0, 10 } } },
        { { "C++" }, "I write C++ daily, not C", { { 8, 3 } } },
        { { "a.*b" }, "axxb and a.*b", { { 9, 4 } } },
        { { "Straße" }, "STRASSE", { { 0, 7 } } },
        { { "café" }, "Cafe\u0301 and cafe", { { 0, 5 } } },
        { { "", "" }, "anything", {} },
        { {}, "anything", {} },
        { { "deep learning" }, "DeepLearning and deep-learning", { { 0, 12 }, { 17, 13 } } },
    };
    for (const RangeCase& c : cases) {
        EXPECT_EQ(MuseumConceptMatcher(c.terms).ranges(c.text), c.expected)
            << c.terms.join(u'|').toStdString() << " in " << c.text.toStdString();
    }
}

TEST(MuseumConceptMatcherTest, MixedScriptTermsBridgeBlanksAndFullWidthLetters)
{
    const MuseumConceptMatcher matcher({ "AI助手" });
    ASSERT_EQ(matcher.patterns.size(), 1);
    EXPECT_EQ(matcher.needles, QStringList { "ai助手" });
    const RangeCase cases[] = {
        { {}, "用AI助手", { { 1, 4 } } },
        { {}, "用AI 助手", { { 1, 5 } } },
        { {}, "用AI\u00a0助手", { { 1, 5 } } },
        { {}, "用AI\u3000\u3000助手", { { 1, 6 } } },
        { {}, "用ＡＩ 助手", { { 1, 5 } } },
        { {}, "用ai\t助手", { { 1, 5 } } },
        // A line break is no gap; a Latin word before it breaks the boundary.
        { {}, "AI\n助手", {} },
        { {}, "MAI 助手", {} },
    };
    for (const RangeCase& c : cases)
        EXPECT_EQ(matcher.ranges(c.text), c.expected) << c.text.toStdString();

    EXPECT_TRUE(MuseumConceptMatcher({ "machine learning" }).patterns.isEmpty());
    EXPECT_TRUE(MuseumConceptMatcher({ "人工智能" }).patterns.isEmpty());
    EXPECT_EQ(MuseumConceptMatcher::needle(u"  ＡＩ   助手 app "), "ai助手app");
}

TEST(MuseumQuoteVerifierTest, AnswersEachQuoteOnceAndExactly)
{
    MuseumQuoteVerifier verifier("The Plan is set. the plan");
    EXPECT_EQ(verifier.firstRange("Plan"), (TextRange { 4, 4 }));
    EXPECT_EQ(verifier.firstRange("the plan"), (TextRange { 17, 8 }));
    EXPECT_EQ(verifier.firstRange(""), std::nullopt);
    EXPECT_EQ(verifier.firstRange("missing"), std::nullopt);
    EXPECT_EQ(verifier.searchCount(), 3);
    EXPECT_EQ(verifier.firstRange("missing"), std::nullopt);
    EXPECT_EQ(verifier.firstRange("Plan"), (TextRange { 4, 4 }));
    EXPECT_EQ(verifier.searchCount(), 3);
}

} // namespace
} // namespace velmora
