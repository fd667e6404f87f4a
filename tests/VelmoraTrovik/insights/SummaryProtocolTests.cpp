/*
 * Exercises the pure text functions behind session summaries, from raw model answer to accepted
 * summary. parsedSummaryProtocol reads the lines, canonicalSummaryProtocol writes them back in one
 * fixed form, and parseSummaryLine also checks each sentence against the cards that its line
 * cites. The tests go in that order, grammar and length first, then sentence splitting, then
 * evidence. Both evidence tests draw on the same cards, and a cited id such as S3 means the card
 * whose seq is 3.
 */
#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSummaryProtocol.h"

namespace velmora {
namespace {

using namespace LongSessionInsightService;
using EvidencePolicy = LongSessionInsightEvidencePolicy;
using test::quotedItem;

// The seq values leave gaps on purpose: S4 names no card, which one case below relies on. Cards 3,
// 5 and 8 are cloud cards whose quote is the point plus its full stop, 9 is a local direct card,
// and 11 takes quotedItem's default policy.
QList<LongSessionInsightItem> cards()
{
    const auto cloud = [](qint64 seq, const QString& point, const QString& quote) {
        return quotedItem(seq, point, QString(), quote, 0, EvidencePolicy::cloudSourcePointDetailV1);
    };
    return {
        cloud(3, u"接口下周三冻结"_qs, u"接口下周三冻结。"_qs),
        cloud(5, u"测试由小王负责"_qs, u"测试由小王负责。"_qs),
        cloud(8, u"版本号定为v2.1.3"_qs, u"版本号定为v2.1.3。"_qs),
        quotedItem(9, u"预算下周再看"_qs, QString(), u"预算下周再看。"_qs, 0, EvidencePolicy::localDirectV10),
        quotedItem(11, u"预算先不动"_qs, QString(), u"预算先不动，等财务确认。"_qs, 0),
        [&] {
            // The detail is set after the card is built, so the quote stays as it was and holds
            // nothing about the server move. The card still counts as publishable, yet it cannot
            // back a sentence.
            LongSessionInsightItem item = cloud(12, u"发布时间延后"_qs, u"发布时间延后。"_qs);
            item.detail = u"因为服务器迁移"_qs;
            return item;
        }(),
    };
}

TEST(SummaryProtocol, TheGrammarRejectsTheWholeAnswerForOneBadLine)
{
    // A valid line put before a bad one shows that the parser does not salvage the good part: the
    // result must be empty, not a list of one.
    const QString good = u"SOURCES: S1 | TEXT: 好。\n"_qs;
    struct Case {
        const char* name;
        QString answer;
    };
    const Case cases[] = {
        { "a line without the bar", good + u"SOURCES: S2 TEXT: 好。"_qs },
        { "an empty statement", good + u"SOURCES: S2 | TEXT:   "_qs },
        { "an empty id between commas", u"SOURCES: S1,,S2 | TEXT: 好。"_qs },
        { "a trailing comma", u"SOURCES: S1, | TEXT: 好。"_qs },
        { "id zero", u"SOURCES: S0 | TEXT: 好。"_qs },
        { "a lower-case s", u"SOURCES: s1 | TEXT: 好。"_qs },
        { "an id cited twice", u"SOURCES: S1,S1 | TEXT: 好。"_qs },
        { "a full-width comma", u"SOURCES: S1，S2 | TEXT: 好。"_qs },
        { "a sign before the number", u"SOURCES: S+1 | TEXT: 好。"_qs },
        { "a lower-case label", u"sources: S1 | TEXT: 好。"_qs },
        { "the labels swapped", u"TEXT: 好。 | SOURCES: S1"_qs },
        { "an id too large", u"SOURCES: S99999999999999999999 | TEXT: 好。"_qs },
        { "no line at all", u" \n\n "_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parsedSummaryProtocol(c.answer).has_value());
    }

    // Covers what the grammar does tolerate: CRLF ends, blank lines, spaces around ids or none at
    // all, and a leading zero, so that S01 becomes 1. Only the first bar separates the fields,
    // which leaves "a|b" whole as the text.
    const auto parsed
        = parsedSummaryProtocol(u"\r\n  SOURCES:S3 ,  S5|TEXT:a|b  \r\n\nSOURCES: S01 | TEXT: c"_qs);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, (QList<SummaryProtocolLine> { { { 3, 5 }, u"a|b"_qs }, { { 1 }, u"c"_qs } }));
    // The canonical form drops the leading zero and the stray spaces, and puts line feeds between
    // lines but none after the last.
    EXPECT_EQ(canonicalSummaryProtocol(*parsed), u"SOURCES: S3,S5 | TEXT: a|b\nSOURCES: S1 | TEXT: c"_qs);
}

TEST(SummaryProtocol, StatementsHoldAtMostThreeHundredCharacters)
{
    const auto answer = [](const QStringList& bodies) {
        QStringList lines;
        for (const QString& body : bodies)
            lines.append(u"SOURCES: S1 | TEXT: "_qs + body);
        return lines.join(u'\n');
    };
    // Two regional indicators form one visible flag, each a surrogate pair in UTF-16. Repeated 300
    // times that is 1200 units and still within the limit, so the limit cannot be a plain
    // QString::size() check.
    const QString flag = u"\U0001F1E8\U0001F1F3"_qs; // one character, four UTF-16 units
    EXPECT_TRUE(parsedSummaryProtocol(answer({ QString(300, u'字') })).has_value());
    EXPECT_FALSE(parsedSummaryProtocol(answer({ QString(301, u'字') })).has_value());
    EXPECT_TRUE(parsedSummaryProtocol(answer({ flag.repeated(300) })).has_value());
    // The line feed between two statements counts.
    EXPECT_TRUE(parsedSummaryProtocol(answer({ QString(150, u'字'), QString(149, u'字') })).has_value());
    // 150 + 1 + 150 makes 301, one too many, while the pair above comes to 150 + 1 + 149 = 300.
    // The limit covers all statements together, not each line alone.
    EXPECT_FALSE(parsedSummaryProtocol(answer({ QString(150, u'字'), QString(150, u'字') })).has_value());
}

TEST(SummaryProtocol, SentencesKeepTheirEnders)
{
    // Spaces around a sentence go, its ender stays, and a last piece without an ender still counts
    // as a sentence.
    EXPECT_EQ(summarySupportSentences(u" 第一句。第二句！ 还有 "_qs),
        (QStringList { u"第一句。"_qs, u"第二句！"_qs, u"还有"_qs }));
    // Each ender closes a sentence, even one with nothing before it.
    EXPECT_EQ(summarySupportSentences(u"。。"_qs), (QStringList { u"。"_qs, u"。"_qs }));
    EXPECT_TRUE(summarySupportSentences(u"  "_qs).isEmpty());
}

TEST(SummaryProtocol, EverySentenceNeedsACitedCardAndEveryCitedCardASentence)
{
    // An expected value of nullopt means the whole answer is refused. Otherwise it is the
    // canonical text, which may differ from the answer: the first case goes in as "S3, S5|TEXT:"
    // and comes out as "S3,S5 | TEXT: ".
    struct Case {
        const char* name;
        QString answer;
        std::optional<QString> expected;
    };
    // Card 11 shows that quote and point must both carry the sentence. Its point is 预算先不动 and its
    // quote goes on with 等财务确认, so the first phrase passes, while the second, found in the quote
    // alone, is refused.
    const Case cases[] = {
        { "two sentences, each backed by its own card",
            u"SOURCES:S3, S5|TEXT:接口下周三冻结。测试由小王负责。"_qs,
            u"SOURCES: S3,S5 | TEXT: 接口下周三冻结。测试由小王负责。"_qs },
        { "two lines", u"SOURCES: S3 | TEXT: 接口下周三冻结。\nSOURCES: S8 | TEXT: 版本号定为v2.1.3。"_qs,
            u"SOURCES: S3 | TEXT: 接口下周三冻结。\nSOURCES: S8 | TEXT: 版本号定为v2.1.3。"_qs },
        { "a cited card that backs nothing", u"SOURCES: S3,S5 | TEXT: 接口下周三冻结。"_qs, std::nullopt },
        { "a sentence no cited card backs", u"SOURCES: S3 | TEXT: 接口下周三冻结。测试由小王负责。"_qs,
            std::nullopt },
        { "an unsupported second line",
            u"SOURCES: S3 | TEXT: 接口下周三冻结。\nSOURCES: S5 | TEXT: 测试由小李负责。"_qs, std::nullopt },
        { "a card that does not exist", u"SOURCES: S4 | TEXT: 接口下周三冻结。"_qs, std::nullopt },
        { "a dropped version code", u"SOURCES: S8 | TEXT: 版本号定为v2.1。"_qs, std::nullopt },
        { "a local direct card never backs", u"SOURCES: S9 | TEXT: 预算下周再看。"_qs, std::nullopt },
        { "an extractive card backed by quote and point", u"SOURCES: S11 | TEXT: 预算先不动。"_qs,
            u"SOURCES: S11 | TEXT: 预算先不动。"_qs },
        { "an extractive card without its point", u"SOURCES: S11 | TEXT: 等财务确认。"_qs, std::nullopt },
        { "a cloud card whose detail says more than its quote", u"SOURCES: S12 | TEXT: 发布时间延后。"_qs,
            std::nullopt },
    };
    const QList<LongSessionInsightItem> items = cards();
    // Unsound cards make parseSummaryLine refuse any answer, so a card broken here would let the
    // nullopt cases pass for the wrong reason.
    for (const LongSessionInsightItem& item : items)
        ASSERT_TRUE(isPublishableInsightItem(item)) << item.seq;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseSummaryLine(c.answer, items), c.expected);
    }
}

TEST(SummaryProtocol, TheCardsThemselvesMustBeSound)
{
    const QString answer = u"SOURCES: S3 | TEXT: 接口下周三冻结。"_qs;
    QList<LongSessionInsightItem> items = cards();
    EXPECT_TRUE(parseSummaryLine(answer, items).has_value());
    EXPECT_FALSE(parseSummaryLine(answer, {}).has_value());

    // The same seq may occur twice as long as both cards are equal, since S3 then still has one
    // meaning.
    QList<LongSessionInsightItem> withEqualTwin = items;
    withEqualTwin.append(items.front());
    EXPECT_TRUE(parseSummaryLine(answer, withEqualTwin).has_value());

    // With two different points under seq 3 the citation is ambiguous, and the answer falls
    // although one of the two cards would back it.
    QList<LongSessionInsightItem> withOtherTwin = items;
    withOtherTwin.append(items.front());
    withOtherTwin.last().point = u"接口冻结"_qs;
    EXPECT_FALSE(parseSummaryLine(answer, withOtherTwin).has_value());

    // The damaged card is number 12, which the answer does not cite. Its range now ends one
    // character too far, and that alone is enough to refuse the answer.
    QList<LongSessionInsightItem> withBrokenCard = items;
    withBrokenCard.last().endChar += 1;
    EXPECT_FALSE(parseSummaryLine(answer, withBrokenCard).has_value());
}

} // namespace
} // namespace velmora
