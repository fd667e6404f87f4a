/*
 * Checks how a topic's excerpts become reading cards: which stretches of text are cut around
 * mentions, which viewpoints go with them, and in what order the cards come. Small builders create
 * excerpts and topics, most tests run them through the card function with a scripted tagger, and
 * the results are compared with exact offsets or lists. Subject tokens are tested separately, with
 * both the scripted and the real tagger. The last test cancels from inside the tagger and expects
 * an error instead of cards.
 */
#include "VelmoraTrovik/museum/index/MuseumReading.h"

#include "MuseumTestSupport.h"

#include "support/ScriptedWordTagger.h"

#include "VelmoraBase/text/LexicalTagger.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using museumtest::day;
using museumtest::kw;

constexpr auto noun = WordClass::noun;

// Padding that contains none of the search terms, so a mention's offset is simply the sum of the
// lengths before it.
QString filler(qsizetype n)
{
    return QString(n, u'x');
}

// Stored hit ranges are left unset here, which makes the card code find the mentions in the text
// itself; tests that need stored ranges assign them afterwards.
MuseumExcerpt excerptOf(
    const QString& id, const QString& text, QList<MuseumReadingInsight> insights = {}, int date = 0)
{
    MuseumExcerpt excerpt;
    excerpt.source.id = id;
    excerpt.source.title = "标题";
    excerpt.source.text = text;
    excerpt.source.date = day(date);
    excerpt.source.readingInsights = std::move(insights);
    excerpt.count = 1;
    return excerpt;
}

MuseumTopic topicOf(QList<MuseumExcerpt> excerpts, const QString& name = "模型", QStringList aliases = {})
{
    return MuseumTopic { kw("k", name, std::move(aliases), true), std::move(excerpts) };
}

// A failed run is recorded as a test failure and returned as an empty list, so callers must assert
// the size before they index into it.
QList<MuseumReadingCard> cardsOf(const MuseumTopic& topic)
{
    ScriptedWordTagger tagger({});
    auto cards = MuseumReading::cards(topic, tagger, CancellationToken());
    EXPECT_TRUE(cards);
    return cards ? *cards : QList<MuseumReadingCard> {};
}

MuseumReadingInsight viewpoint(const QString& point, QStringList quotes = {}, const QString& detail = {})
{
    return MuseumReadingInsight { point, detail, std::move(quotes), std::nullopt, QString("discussion") };
}

// Builds the expected window for the half-open range from `from` to `to`, with an ellipsis only on
// a side where text was left out. For 1000 characters, 0 to 742 gets just the trailing one.
QString cut(const QString& text, qsizetype from, qsizetype to)
{
    return (from > 0 ? QStringLiteral("…") : QString()) + text.mid(from, to - from)
        + (to < text.size() ? QStringLiteral("…") : QString());
}

TEST(MuseumReadingCardsTest, CutsWindowsAroundMentions)
{
    // 200 characters with two mentions: the whole text is one passage, not one passage per
    // mention.
    const QString shortText = filler(50) + "模型" + filler(100) + "模型" + filler(46);
    // The mention ends at 52, and 280 more characters would stop at 332, yet the excerpt is
    // expected to be the whole 450.
    const QString at50 = filler(50) + "模型" + filler(398);
    const QString at100 = filler(100) + "模型" + filler(348);
    // The mention spans 100 to 102. The excerpt reaches 60 back and 280 on, giving 40 to 382; the
    // context reaches 240 back, stopped at 0, and 640 on, giving 742.
    const QString long1000 = filler(100) + "模型" + filler(898);
    // A surrogate pair across the window's start, a combining sequence across its end.
    const QString clusters = filler(39) + "😀" + filler(59) + "模型" + filler(279) + "e\u0301" + filler(65);
    // The mention starts its paragraph at 702, so the excerpt stops at the line breaks, 702 to
    // 802. The context crosses them: 702 - 240 = 462, and its end is capped at the text's length,
    // 1104.
    const QString crlf = filler(700) + "\r\n" + "模型" + filler(98) + "\r\n" + filler(300);
    const QString separator = filler(700) + QChar(0x2029) + "模型" + filler(98) + QChar(0x2029) + filler(300);
    struct Case {
        const char* name;
        QString text;
        QList<QPair<QString, QString>> passages;
    };
    // In the whole-characters case the plain window of 40 to 382 would split the emoji at 39 and
    // separate the accent at 382 from its letter, so both ends move outwards to 39 and 383.
    const Case cases[] = {
        { "short text", shortText, { { shortText, shortText } } },
        { "hit near the start of a medium text", at50, { { at50, at50 } } },
        { "hit further in", at100, { { cut(at100, 40, 382), at100 } } },
        { "long text", long1000, { { cut(long1000, 40, 382), cut(long1000, 0, 742) } } },
        { "whole characters", clusters, { { cut(clusters, 39, 383), clusters } } },
        { "CR LF paragraphs", crlf, { { cut(crlf, 702, 802), cut(crlf, 462, 1104) } } },
        { "paragraph separators", separator, { { cut(separator, 701, 801), cut(separator, 461, 1102) } } },
    };
    for (const Case& c : cases) {
        const QList<MuseumReadingCard> cards = cardsOf(topicOf({ excerptOf("s", c.text) }));
        ASSERT_EQ(cards.size(), 1) << c.name;
        QList<QPair<QString, QString>> passages;
        for (const MuseumReadingPassage& passage : cards[0].passages)
            passages.append({ passage.excerpt, passage.context });
        EXPECT_EQ(passages, c.passages) << c.name;
        EXPECT_EQ(cards[0].matchedTerms, QStringList { "模型" }) << c.name;
        EXPECT_FALSE(cards[0].aliasOnly) << c.name;
    }
}

TEST(MuseumReadingCardsTest, StrongHitsAreCutFirstAndStoredRangesStayInsideTheText)
{
    const QString text = filler(300) + "学习" + filler(400) + "机器学习" + filler(300);
    MuseumExcerpt stale = excerptOf("s", text);
    // The text has 1006 characters. Only the first two ranges fit; the one running to 1020, the
    // negative one and the one starting at 2000 must not add a passage or read outside the text.
    stale.hitRanges = QList<TextRange> { { 300, 2 }, { 702, 4 }, { 1000, 20 }, { -5, 3 }, { 2000, 1 } };
    const QList<MuseumReadingCard> cards = cardsOf(topicOf({ stale }, "机器学习", { "学习" }));
    ASSERT_EQ(cards.size(), 1);
    ASSERT_EQ(cards[0].passages.size(), 2);
    // The strong hit at 702 comes before the broad one at 300.
    EXPECT_TRUE(cards[0].passages[0].excerpt.contains("机器学习"));
    // The broad hit's window ends at 302 + 280 = 582, well before the strong term at 702.
    EXPECT_FALSE(cards[0].passages[1].excerpt.contains("机器学习"));
    EXPECT_EQ(cards[0].matchedTerms, (QStringList { "机器学习", "学习" }));

    MuseumExcerpt empty = excerptOf("e", text);
    // A stored but empty list differs from an unset one: it says there are no hits, so no card
    // appears although the text contains both terms.
    empty.hitRanges = QList<TextRange> {};
    EXPECT_TRUE(cardsOf(topicOf({ empty }, "机器学习", { "学习" })).isEmpty());
}

TEST(MuseumReadingCardsTest, AttachesViewpointsToPassages)
{
    // The 700 characters of padding keep the three mentions too far apart to share an excerpt, so
    // each gets its own passage.
    const QString first = "我们的模型很慢。" + filler(700);
    const QString second = "\n换一个模型试试。" + filler(700);
    const QString third = "\n第三个模型。" + filler(10);
    const QString text = first + second + third;
    const QList<MuseumReadingInsight> insights {
        viewpoint("无关", { "" }), // only an empty quote: never a fallback
        viewpoint("换模型", { "换一个模型试试" }),
        viewpoint("天气"), // no strong term
        viewpoint("模型要快"), // the fallback
        viewpoint("模型要准"),
    };
    const QList<MuseumReadingCard> cards = cardsOf(topicOf({ excerptOf("s", text, insights) }));
    ASSERT_EQ(cards.size(), 1);
    ASSERT_EQ(cards[0].passages.size(), 3);
    // The quoted viewpoint goes to the passage containing its quote. The first unquoted one with
    // the strong term fills the first passage still free, and only one is placed this way, so the
    // third passage stays empty. The card's own list still keeps every matching viewpoint, in
    // input order.
    EXPECT_EQ(cards[0].passages[0].insight, insights[3]);
    EXPECT_EQ(cards[0].passages[1].insight, insights[1]);
    EXPECT_EQ(cards[0].passages[2].insight, std::nullopt);
    EXPECT_EQ(cards[0].viewpoints, (QList<MuseumReadingInsight> { insights[1], insights[3], insights[4] }));
}

// Verified viewpoints without quotes; `filling` more that match nothing.
QList<MuseumReadingInsight> joinFixture(qsizetype filling)
{
    // Strong means the point contains the topic's name, broad only its alias. The distances equal
    // the gaps in list position from the first entry, so reordering these entries changes what the
    // fixture tests.
    QList<MuseumReadingInsight> insights {
        viewpoint("机器学习需要算法"), // strong, tokens {算法}
        viewpoint("学习算法很难"), // broad, shares 算法 at distance 1
        viewpoint("学习天气"), // broad, shares nothing
        viewpoint("学习算法的技巧"), // broad, shares 算法 but at distance 3
    };
    for (qsizetype i = 0; i < filling; ++i)
        insights.append(viewpoint("无关" + QString::number(i)));
    return insights;
}

TEST(MuseumReadingCardsTest, ChoosesTheCardsViewpoints)
{
    ScriptedWordTagger tagger(
        { { "机器学习", noun }, { "学习", noun }, { "算法", noun }, { "天气", noun }, { "技巧", noun } });
    // Returns the points of the first card's viewpoints, or nothing without a card. The texts
    // passed in don't contain the terms, so the viewpoints alone decide the outcome.
    const auto points = [&](const MuseumExcerpt& excerpt) {
        auto cards = MuseumReading::cards(topicOf({ excerpt }, "机器学习", { "学习" }), tagger, {});
        EXPECT_TRUE(cards);
        QStringList result;
        if (cards && !cards->isEmpty()) {
            for (const MuseumReadingInsight& insight : cards->front().viewpoints)
                result.append(insight.point);
        }
        return result;
    };
    // 4 + 14 = 18 verified viewpoints join; 19 do not.
    EXPECT_EQ(points(excerptOf("s", "没有关键词", joinFixture(14))),
        (QStringList { "机器学习需要算法", "学习算法很难" }));
    EXPECT_EQ(points(excerptOf("s", "没有关键词", joinFixture(15))), QStringList { "机器学习需要算法" });
    // Dropping the strong entry leaves nothing to join to, and then all three broad viewpoints are
    // taken.
    QList<MuseumReadingInsight> broadOnly = joinFixture(0).mid(1);
    EXPECT_EQ(points(excerptOf("s", "没有关键词", broadOnly)),
        (QStringList { "学习算法很难", "学习天气", "学习算法的技巧" }));

    // Strong in the point first, from 21 verified viewpoints on.
    const auto strongFirst = [](qsizetype filling) {
        // The first entry has the strong term only in its detail, which is what tells the two
        // orders apart.
        QList<MuseumReadingInsight> insights { viewpoint("总结", {}, "机器学习"), viewpoint("机器学习模型"),
            viewpoint("机器学习") };
        for (qsizetype i = 0; i < filling; ++i)
            insights.append(viewpoint("无关" + QString::number(i)));
        return insights;
    };
    // 3 + 18 = 21 viewpoints move the detail-only match to the end; 3 + 17 = 20 keep the input
    // order.
    EXPECT_EQ(
        points(excerptOf("s", "无", strongFirst(18))), (QStringList { "机器学习模型", "机器学习", "总结" }));
    EXPECT_EQ(
        points(excerptOf("s", "无", strongFirst(17))), (QStringList { "总结", "机器学习模型", "机器学习" }));

    // Nothing matches: the index's choice, verified ones only.
    MuseumExcerpt indexed = excerptOf("s", "原话在此",
        { viewpoint("甲", { "原话" }), viewpoint("乙", { "不在文中" }), viewpoint("丙", { "在此" }) });
    // The result follows the order of these indices. Index 1 is dropped because its quote isn't in
    // the text, and 9 is skipped because there are just three viewpoints.
    indexed.matchedInsightIndices = { 2, 1, 0, 9 };
    EXPECT_EQ(points(indexed), (QStringList { "丙", "甲" }));
}

TEST(MuseumReadingCardsTest, OrdersCards)
{
    // The fallback and the alias-only excerpt get the newest dates of the expected cards, which
    // shows that the kind of match outranks the date.
    MuseumExcerpt fallback = excerptOf("fallback", "没有提到", {}, 9);
    fallback.isUnorganizedFallback = true;
    const MuseumExcerpt aliasOnly = excerptOf("alias", "我在学习", {}, 8);
    const QList<MuseumExcerpt> excerpts { fallback, aliasOnly, excerptOf("a", "机器学习", {}, 1),
        excerptOf("B", "机器学习", {}, 1), excerptOf("A", "机器学习", {}, 1),
        excerptOf("new", "机器学习", {}, 2), excerptOf("none", "没有提到", {}, 3) };
    MuseumTopic topic = topicOf(excerpts, "机器学习", { "学习" });
    MuseumExcerpt excluded = excerptOf("excluded", "机器学习", {}, 5);
    // Excluded excerpts give no card, even with a strong mention.
    excluded.excluded = true;
    topic.excerpts.append(excluded);
    QStringList order;
    for (const MuseumReadingCard& card : cardsOf(topic))
        order.append(card.source.id + (card.aliasOnly ? "*" : ""));
    // Strong matches come first, newest first, and equal dates are ordered by id with capitals
    // before lowercase. The star marks alias-only cards, which includes the fallback. The excerpt
    // without a mention or fallback flag is left out.
    EXPECT_EQ(order, (QStringList { "new", "A", "B", "a", "alias*", "fallback*" }));
}

TEST(MuseumReadingCardsTest, SubjectTokens)
{
    ScriptedWordTagger tagger({ { "数据库", noun }, { "时候", noun }, { "内容", noun }, { "分析", noun },
        { "书", noun }, { "模型", noun }, { "运行", WordClass::verb }, { "Ｃａｃｈｅ", noun } });
    // Being tagged as a noun isn't enough: four of the nouns are dropped, one of them a single
    // character, as are the given term and the verb. Full-width letters are folded, so the last
    // word comes out as plain lowercase "cache".
    EXPECT_EQ(MuseumReading::subjectTokens(u"数据库时候内容分析书模型运行Ｃａｃｈｅ", { "模型" }, tagger),
        (MuseumStringSet { "cache", "数据库" }));
    ASSERT_FALSE(tagger.languages.isEmpty());
    EXPECT_EQ(tagger.languages.last(), TaggingLanguage::simplifiedChinese);
    EXPECT_TRUE(MuseumReading::subjectTokens(u"", {}, tagger).empty());
    MuseumReading::subjectTokens(u"the database", {}, tagger);
    // The tagging language follows the text: the Chinese input above asked for simplified Chinese,
    // this one for English.
    EXPECT_EQ(tagger.languages.last(), TaggingLanguage::english);

    // With the real tagger only single words are checked, not the whole set, so other tokens may
    // be present without failing the test.
    LexicalTagger real;
    const MuseumStringSet english
        = MuseumReading::subjectTokens(u"The Compiler builds the kernel and the things", { "kernel" }, real);
    EXPECT_TRUE(english.contains("compiler"));
    EXPECT_FALSE(english.contains("kernel"));
    EXPECT_FALSE(english.contains("things"));
    const MuseumStringSet chinese = MuseumReading::subjectTokens(u"我们今天讨论了天气的时候", {}, real);
    EXPECT_TRUE(chinese.contains("天气"));
    EXPECT_FALSE(chinese.contains("时候"));
    EXPECT_FALSE(chinese.contains("我们"));
}

// Cancels the token the first time it is asked to tag, inside the first card.
class CancellingTagger final : public WordTagger {
public:
    // The copy shares its state with the test's token, so cancelling it here is visible to the
    // card function.
    explicit CancellingTagger(CancellationToken token) : m_token(std::move(token)) { }
    QList<TextRange> sentences(QStringView text) override { return m_inner.sentences(text); }
    QList<TaggedWord> words(QStringView text, std::optional<TaggingLanguage> language) override
    {
        // Words are still returned after cancelling, so the tagging call itself succeeds and the
        // card function has to notice the cancellation on its own.
        m_token.cancel();
        return m_inner.words(text, language);
    }

private:
    CancellationToken m_token;
    ScriptedWordTagger m_inner { {} };
};

TEST(MuseumReadingCardsTest, CancellationBetweenCards)
{
    CancellationToken token;
    CancellingTagger tagger(token);
    // The first excerpt needs both strong and broad viewpoints: deciding which ones join requires
    // tokens, and that is what calls the tagger.
    const MuseumTopic topic = topicOf(
        { excerptOf("a", "无", joinFixture(0)), excerptOf("b", "机器学习") }, "机器学习", { "学习" });
    const auto cards = MuseumReading::cards(topic, tagger, token);
    ASSERT_FALSE(cards);
    EXPECT_TRUE(cards.error().isCancelled());
    // The token starts out uncancelled, so this also proves that the tagger was really reached.
    EXPECT_TRUE(token.isCancelled());
}

} // namespace
} // namespace velmora
