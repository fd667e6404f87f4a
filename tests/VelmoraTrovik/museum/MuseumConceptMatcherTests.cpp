/*
 * Checks how concept terms become search needles and where those needles are found in a text,
 * mostly as tables of input and expected result. It covers the spelling variants of a term,
 * whole-word hits, and terms that mix Latin letters with ideographs and may have blanks between
 * the two scripts. Gap removal is compared with a regular expression that serves as its reference.
 * The quote verifier is checked for exact matches and for how often it really searches. Ranges are
 * a start and a length in UTF-16 units of the original text, not of its folded form.
 */
#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"

#include "VelmoraBase/text/RegularExpression.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(MuseumConceptMatcherTest, OrthographicVariantsOfLatinCompounds)
{
    struct Case {
        QStringList terms;
        QStringList expected;
    };
    // A two-word term gains a joined and a hyphenated form, and HTMLParser is first split at its
    // inner capital. iPhone, the five-word term and terms with ideographs or accents come back
    // alone. "AI助手" is dropped because it has the same needle as "AI 助手".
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
    // Lengths follow the text, not the term: Straße has six letters but covers the seven of
    // STRASSE, and café covers five units where the accent is a separate mark. An underscore
    // counts as part of a word, so AI_x gives no hit. Where data and data model both fit, only the
    // longer range is left.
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
    ASSERT_EQ(matcher.gapped.size(), 1);
    EXPECT_EQ(matcher.needles, QStringList { "ai助手" });
    // The terms stay empty because one matcher serves every row. A hit includes the blanks it
    // bridges: two ideographic spaces turn the four units of AI助手 into six.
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

    // Only a border between the scripts inside a term calls for a gapped form; a blank between
    // Latin words does not.
    EXPECT_TRUE(MuseumConceptMatcher({ "machine learning" }).gapped.isEmpty());
    EXPECT_TRUE(MuseumConceptMatcher({ "人工智能" }).gapped.isEmpty());
    EXPECT_EQ(MuseumConceptMatcher::needle(u"  ＡＩ   助手 app "), "ai助手app");
}

// The gaps between Latin letters or digits and ideographs, as this pattern
// names them, are what withoutScriptGaps() removes.
QString withoutGapsByPattern(const QString& text)
{
    // The neighbours are matched by lookaround and not consumed, so in "a 中 b" the ideograph can
    // end one gap and begin the next.
    static const auto pattern = RegularExpression::compile(
        u"(?<=[A-Za-z0-9])\\s+(?=[\\u3400-\\u9FFF])|(?<=[\\u3400-\\u9FFF])\\s+(?=[A-Za-z0-9])");
    EXPECT_TRUE(pattern);
    const auto replaced = pattern->replaceAll(text, u"");
    EXPECT_TRUE(replaced);
    return replaced.value_or(text);
}

TEST(MuseumConceptMatcherTest, ScriptGapsGoAsThePatternSays)
{
    // The rows that keep their blank matter as much as the others: full-width ａ, é, the
    // underscore, the full stop and U+20000 all lie outside the pattern's two classes.
    const char* texts[] = {
        "AI 助手",
        "助手 AI",
        "AI  \t 助手 和 GPU\u3000集群",
        " 开头 a",
        "a 中 b 中 c",
        "中 。 a",
        "a 。 中",
        "中 \u00a0\u2003a",
        "中\n\na",
        "中 ａ",
        "中 _a",
        "a9 中",
        "中 é",
        "中 ",
        " 中",
        "中a",
        "a中",
        "中 \U00020000 a",
        "Plain English text only",
        "",
        "纯中文没有空格",
        "中\r\n\tb ，c 中",
    };
    for (const char* text : texts) {
        const QString input = QString::fromUtf8(text);
        EXPECT_EQ(MuseumConceptMatcher::withoutScriptGaps(input), withoutGapsByPattern(input)) << text;
    }
    EXPECT_EQ(MuseumConceptMatcher::withoutScriptGaps(QStringLiteral("AI  助手 和 GPU 集群")),
        QStringLiteral("AI助手 和GPU集群"));
    // Every BMP unit as the gap, either way round, and beside a blank.
    for (char32_t c = 1; c < 0x10000; ++c) {
        // A surrogate alone is half a character, not a character of its own, so the whole
        // surrogate range is passed over.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString unit(QChar(static_cast<char16_t>(c)));
        // In the third form the unit decides the fate of the blank before it: another blank
        // lengthens the gap, a Latin letter closes it so that it goes, and an ideograph makes it
        // stay.
        const QString inputs[] = { QStringLiteral("a") + unit + QStringLiteral("中"),
            QStringLiteral("中") + unit + QStringLiteral("a"),
            QStringLiteral("中 ") + unit + QStringLiteral("a") };
        for (const QString& input : inputs) {
            const QString expected = withoutGapsByPattern(input);
            // ASSERT stops at the first unit that differs; EXPECT could report thousands of them.
            ASSERT_EQ(MuseumConceptMatcher::withoutScriptGaps(input), expected) << std::hex << quint32(c);
        }
    }
}

TEST(MuseumQuoteVerifierTest, AnswersEachQuoteOnceAndExactly)
{
    MuseumQuoteVerifier verifier("The Plan is set. the plan");
    EXPECT_EQ(verifier.firstRange("Plan"), (TextRange { 4, 4 }));
    // Case counts for quotes, unlike for terms: "The Plan" at 0 is passed over and the lower-case
    // one at 17 is found.
    EXPECT_EQ(verifier.firstRange("the plan"), (TextRange { 17, 8 }));
    EXPECT_EQ(verifier.firstRange(""), std::nullopt);
    EXPECT_EQ(verifier.firstRange("missing"), std::nullopt);
    // "Plan", "the plan" and "missing" cost one search each and the empty quote costs none. The
    // repeats below, the failed quote included, are answered from what is already known, so the
    // count stays at 3.
    EXPECT_EQ(verifier.searchCount(), 3);
    EXPECT_EQ(verifier.firstRange("missing"), std::nullopt);
    EXPECT_EQ(verifier.firstRange("Plan"), (TextRange { 4, 4 }));
    EXPECT_EQ(verifier.searchCount(), 3);
}

} // namespace
} // namespace velmora
