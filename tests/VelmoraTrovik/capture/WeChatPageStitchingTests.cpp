#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include "support/WeChatCapturePrinters.h"

#include <gtest/gtest.h>

namespace velmora::WeChatPageParser {

namespace {

using Side = WeChatChatItem::MessageSide;
using Page = QList<WeChatChatItem>;

WeChatChatItem mine(QString text)
{
    return WeChatChatItem::message(Side::me, QStringLiteral("我"), std::move(text));
}

WeChatChatItem theirs(QString text)
{
    return WeChatChatItem::message(Side::other, QStringLiteral("张三"), std::move(text));
}

WeChatChatItem time(QString text)
{
    return WeChatChatItem::timestamp(std::move(text));
}

// Messages whose keys share nothing: "aaaaaa", "bbbbbb", …
WeChatChatItem distinct(int i)
{
    return theirs(QString(6, QChar(u'a' + i)));
}

Page distinctRange(int from, int to)
{
    Page page;
    for (int i = from; i < to; ++i)
        page.append(distinct(i));
    return page;
}

const WeChatChatItem A = distinct(0), B = distinct(1), C = distinct(2), D = distinct(3), E = distinct(4);

TEST(WeChatPageStitching, RepeatedItemsAtAPagesStartAreAddedOnce)
{
    struct Case {
        const char* name;
        QList<Page> pages;
        Page chat;
    };
    const Page twenty = distinctRange(0, 20);
    const Case cases[] = {
        { "an overlap of two", { { A, B, C, D }, { C, D, E } }, { A, B, C, D, E } },
        { "nothing in common", { { A, B }, { C, D } }, { A, B, C, D } },
        { "empty pages anywhere", { {}, { A, B }, {}, { B, C }, {} }, { A, B, C } },
        { "only empty pages", { {}, {} }, {} },
        { "no pages", {}, {} },
        { "the last two again", { twenty, twenty.mid(18) }, twenty },
        { "the last fourteen again", { twenty, twenty.mid(6) }, twenty },
        { "over three pages", { { A, B }, { B, C }, { C, D, E } }, { A, B, C, D, E } },
        { "equal texts of different sides",
            { { A, mine("see you tomorrow") }, { theirs("see you tomorrow"), B } },
            { A, mine("see you tomorrow"), theirs("see you tomorrow"), B } },
        { "an emoji-only message never matches", { { A, B, theirs("👍👍") }, { B, theirs("👍👍"), C } },
            { A, B, theirs("👍👍"), B, theirs("👍👍"), C } },
        { "a time stamp inside the overlap", { { A, time("12:30"), B }, { time("12:30"), B, C } },
            { A, time("12:30"), B, C } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stitchPages(c.pages), c.chat);
    }
}

TEST(WeChatPageStitching, MessagesReadSlightlyDifferentlyStillOverlap)
{
    const QString read = QStringLiteral("我们明天上午十点在会议室讨论");
    const QString misread = QStringLiteral("我们明天上午十点在会议室讨沦");
    struct Case {
        const char* name;
        Page chat;
        Page page;
        Page stitched;
    };
    const Case cases[] = {
        { "one character in fourteen", { A, theirs(read) }, { theirs(misread), B }, { A, theirs(read), B } },
        { "punctuation and case differ", { A, mine("Hello, World!") }, { mine("hello world"), B },
            { A, mine("Hello, World!"), B } },
        { "a short message alone is no proof", { A, mine("好的") }, { mine("好的"), B },
            { A, mine("好的"), mine("好的"), B } },
        { "nor is one of three characters", { A, mine("明天见") }, { mine("明天见"), B },
            { A, mine("明天见"), mine("明天见"), B } },
        { "a message of four characters alone is", { A, mine("明天见啊") }, { mine("明天见啊"), B },
            { A, mine("明天见啊"), B } },
        { "short messages in a longer overlap are", { A, mine("好的"), theirs("嗯") },
            { mine("好的"), theirs("嗯"), B }, { A, mine("好的"), theirs("嗯"), B } },
        { "a longer reading contains the shorter one", { A, theirs("今天下午三点开会") },
            { theirs("今天下午三点开会记得带电脑"), B }, { A, theirs("今天下午三点开会"), B } },
        { "containment needs eight characters on both sides", { A, theirs("下午三点开会") },
            { theirs("下午三点开会记得带上"), B },
            { A, theirs("下午三点开会"), theirs("下午三点开会记得带上"), B } },
        { "a similarity of 0.75 is too low", { A, B, mine("明天见") }, { B, mine("明天见啊"), C },
            { A, B, mine("明天见"), B, mine("明天见啊"), C } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stitchPages({ c.chat, c.page }), c.stitched);
    }
}

TEST(WeChatCharacterSimilarity, EditDistanceOverTheLongerLengthWhenTheLengthsAreClose)
{
    struct Case {
        QString a;
        QString b;
        double similarity;
    };
    const Case cases[] = {
        { QStringLiteral("我们明天上午十点在会议室讨论"), QStringLiteral("我们明天上午十点在会议室讨沦"),
            1 - 1.0 / 14 },
        { QStringLiteral("明天见"), QStringLiteral("明天见啊"), 0.75 },
        { QStringLiteral("abc"), QStringLiteral("abcdefg"), 0 },
        { QStringLiteral("abcd"), QStringLiteral("abcdefg"), 1 - 3.0 / 7 },
        { QStringLiteral("abcdefghijkl"), QStringLiteral("abcdefghijklmno"), 1 - 3.0 / 15 },
        { QStringLiteral("abcdefghijkl"), QStringLiteral("abcdefghijklmnop"), 1 - 4.0 / 16 },
        { QStringLiteral("abcdefghijk"), QStringLiteral("abcdefghijklmno"), 0 },
        { QStringLiteral(""), QStringLiteral(""), 0 },
        { QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"), 1 },
        { QStringLiteral("ok👍🏽"), QStringLiteral("ok👍"), 1 - 1.0 / 3 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(characterSimilarity(c.a, c.b), c.similarity)
            << c.a.toStdString() << " / " << c.b.toStdString();
}

TEST(WeChatComparisonKey, LettersMarksAndNumbersLowerCased)
{
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("Hello, World!"), QStringLiteral("helloworld") },
        { QStringLiteral("好的，明天 10 点见！"), QStringLiteral("好的明天10点见") },
        { QStringLiteral("👍🎉 ……"), QString() },
        { QStringLiteral("Ärger ½"), QStringLiteral("ärger½") },
    };
    for (const auto& [text, key] : cases)
        EXPECT_EQ(comparisonKey(text), key) << text.toStdString();
    EXPECT_EQ(normalizeForComparison(QStringLiteral("Hello, World!")), QStringLiteral("HelloWorld"));
}

TEST(WeChatTimestampCollapse, RepeatedAndTrailingTimeStampsGo)
{
    const WeChatChatItem a = theirs("a"), b = theirs("b");
    const std::pair<Page, Page> cases[] = {
        { { time("12:30"), time("12:31"), a }, { time("12:31"), a } },
        { { time("12:30"), a, time("12:30"), b }, { time("12:30"), a, b } },
        { { a, time("13:00") }, { a } },
        { { time("12:30"), a, time("12:31"), b, time("12:30"), a },
            { time("12:30"), a, time("12:31"), b, time("12:30"), a } },
        { { time("昨天 12:30"), a, time("昨天12:30"), b }, { time("昨天 12:30"), a, b } },
        { { a, b }, { a, b } },
        { {}, {} },
    };
    for (const auto& [items, collapsed] : cases)
        EXPECT_EQ(collapseRedundantTimestamps(items), collapsed);
    // Stitching ends with the clean-up, one page or many.
    EXPECT_EQ(
        stitchPages({ { time("12:30"), time("12:31"), a, time("13:00") } }), (Page { time("12:31"), a }));
}

} // namespace

} // namespace velmora::WeChatPageParser
