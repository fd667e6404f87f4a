#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include "support/WeChatCapturePrinters.h"

#include <gtest/gtest.h>

namespace velmora::WeChatPageParser {

namespace {

using Side = WeChatChatItem::MessageSide;

// The page's line height in these tests; with it the distances below come
// out exactly as written in double arithmetic.
constexpr double m = 0.025;

PositionedObservation line(
    QString text, double x, double y, double width, double height = m, bool green = false, bool bubble = true)
{
    return { QRectF(x, y, width, height), std::move(text), green, bubble };
}

// A short name without a bubble behind it, at the left edge.
PositionedObservation label(QString text, double y)
{
    return line(std::move(text), 0.1, y, 0.05, 0.015, false, false);
}

WeChatChatItem me(QString text)
{
    return WeChatChatItem::message(Side::me, QStringLiteral("我"), std::move(text));
}

WeChatChatItem other(QString sender, QString text)
{
    return WeChatChatItem::message(Side::other, std::move(sender), std::move(text));
}

WeChatChatItem time(QString text)
{
    return WeChatChatItem::timestamp(std::move(text));
}

TEST(WeChatContactTitle, MemberCountsAndTheApplicationsNameAreCleanedAway)
{
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral(" 产品讨论群(12) "), QStringLiteral("产品讨论群") },
        { QStringLiteral("家人（5）"), QStringLiteral("家人") },
        { QStringLiteral("家人 （5）"), QStringLiteral("家人") },
        { QStringLiteral("(12)"), QStringLiteral("对方") },
        { QStringLiteral("微信"), QStringLiteral("对方") },
        { QStringLiteral("WeChat"), QStringLiteral("对方") },
        { QStringLiteral(" \n"), QStringLiteral("对方") },
        { QStringLiteral("wechat"), QStringLiteral("wechat") },
        { QStringLiteral("Team 2023"), QStringLiteral("Team 2023") },
        { QStringLiteral("小组(2)讨论"), QStringLiteral("小组(2)讨论") },
    };
    for (const auto& [title, cleaned] : cases)
        EXPECT_EQ(cleanContactTitle(title), cleaned) << title.toStdString();
}

TEST(WeChatTimestampOrNotice, CentredNarrowShortTimesAndNoticesOnly)
{
    // Centred and narrow unless stated.
    const QRectF centred(0.4, 0.5, 0.2, m);
    struct Case {
        QString text;
        QRectF rect;
        bool expected;
    };
    const Case cases[] = {
        { QStringLiteral("12:30"), centred, true },
        { QStringLiteral(" 12:30\n"), centred, true },
        { QStringLiteral("昨天 12:30"), centred, true },
        { QStringLiteral("星期三 8:05"), centred, true },
        { QStringLiteral("2023年5月6日 下午 3:05"), centred, true },
        { QStringLiteral("2023/05/06 12:30"), centred, true },
        { QStringLiteral("2023-5-6"), centred, true },
        { QStringLiteral("以下是新消息"), centred, true },
        { QStringLiteral("张三撤回了一条消息"), centred, true },
        { QStringLiteral("你拍了拍张三"), centred, true },
        { QStringLiteral("5月6日"), centred, false },
        { QStringLiteral("123:30"), centred, false },
        { QStringLiteral("12:30 见"), centred, false },
        { QStringLiteral(""), centred, false },
        { QStringLiteral("张三撤回了一条消息"), QRectF(0.1, 0.5, 0.2, m), false },
        { QStringLiteral("12:30"), QRectF(0.22, 0.5, 0.56, m), true },
        { QStringLiteral("12:30"), QRectF(0.215, 0.5, 0.57, m), false },
        { QStringLiteral("你拍了拍") + QString(28, u'张'), centred, true },
        { QStringLiteral("你拍了拍") + QString(29, u'张'), centred, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSystemTimestampOrNotice(c.text, c.rect), c.expected)
            << c.text.toStdString() << " at " << c.rect.x() << " width " << c.rect.width();
}

TEST(WeChatReadingOrder, RowsTopToBottomAndLeftToRightWithinARow)
{
    const auto at = [](QString text, double x, double midY) {
        return line(std::move(text), x, midY - 0.01, 0.1, 0.02);
    };
    struct Case {
        const char* name;
        QList<PositionedObservation> lines;
        QStringList order;
    };
    const Case cases[] = {
        { "mid-y 0.300 and 0.305 share a row", { at("a", 0.5, 0.300), at("b", 0.1, 0.305) }, { "b", "a" } },
        { "mid-y 0.300 and 0.310 do not", { at("a", 0.5, 0.300), at("b", 0.1, 0.310) }, { "a", "b" } },
        { "lines drifting down and left: the row is measured from its first line",
            { at("first", 0.3, 0.300), at("second", 0.2, 0.308), at("third", 0.1, 0.316) },
            { "second", "first", "third" } },
        { "the same lines given in another order",
            { at("third", 0.1, 0.316), at("first", 0.3, 0.300), at("second", 0.2, 0.308) },
            { "second", "first", "third" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList order;
        for (const PositionedObservation& o : sortedIntoReadingOrder(c.lines))
            order.append(o.text);
        EXPECT_EQ(order, c.order);
    }
}

TEST(WeChatObservationParsing, EachLineGoesToItsSide)
{
    struct Case {
        const char* name;
        PositionedObservation line;
        QList<WeChatChatItem> items;
    };
    const Case cases[] = {
        { "right-hand without green", line("好的", 0.5, 0.3, 0.4), { me("好的") } },
        { "wide from the left edge", line("好的", 0.1, 0.3, 0.7), { other("张三", "好的") } },
        { "green at the left", line("好的", 0.1, 0.3, 0.3, m, true), { me("好的") } },
        { "from 0.2 to 0.8", line("好的", 0.2, 0.3, 0.6), { me("好的") } },
        { "from 0.16 to 0.86", line("好的", 0.16, 0.3, 0.7), { other("张三", "好的") } },
        { "a short line at the left with a bubble", line("好", 0.1, 0.3, 0.05, 0.015),
            { other("张三", "好") } },
        { "a blank line", line(" ", 0.1, 0.3, 0.3), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseObservations({ c.line }, QStringLiteral("张三(3)")), c.items);
    }
    EXPECT_TRUE(parseObservations({}, QStringLiteral("张三")).isEmpty());
}

TEST(WeChatObservationParsing, ANameLabelNamesTheBubbleJustBelowIt)
{
    // The label ends at 0.215.
    struct Case {
        const char* name;
        QList<PositionedObservation> lines;
        QString sender;
    };
    const Case cases[] = {
        { "1.5 lines below", { label("张三", 0.2), line("收到", 0.1, 0.215 + 1.5 * m, 0.3) }, "张三" },
        { "2 lines below", { label("张三", 0.2), line("收到", 0.1, 0.215 + 2 * m, 0.3) }, "产品群" },
        { "a blank line between",
            { label("张三", 0.2), line(" ", 0.1, 0.22, 0.3), line("收到", 0.1, 0.25, 0.3) }, "张三" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            parseObservations(c.lines, QStringLiteral("产品群(8)")), (QList { other(c.sender, "收到") }));
    }

    // A time stamp between the label and the bubble drops the label.
    EXPECT_EQ(parseObservations({ label("张三", 0.2), line("12:30", 0.45, 0.218, 0.1),
                                    line("收到", 0.1, 0.215 + 1.5 * m, 0.3) },
                  QStringLiteral("产品群")),
        (QList { time("12:30"), other("产品群", "收到") }));
    // The label names only the next bubble.
    EXPECT_EQ(
        parseObservations({ label("张三", 0.2), line("收到", 0.1, 0.23, 0.3), line("好", 0.1, 0.3, 0.3) },
            QStringLiteral("产品群")),
        (QList { other("张三", "收到"), other("产品群", "好") }));
}

TEST(WeChatObservationParsing, LinesOfOneBubbleJoinWhenCloseAndAligned)
{
    // The first line of each case spans 0.1 to 0.125 from x 0.1 (other
    // side) or ends at 0.9 (own side).
    const double bottom = 0.1 + m;
    struct Case {
        const char* name;
        QList<PositionedObservation> lines;
        QList<WeChatChatItem> items;
    };
    const Case cases[] = {
        { "a gap of 1.15 lines", { line("Hello", 0.1, 0.1, 0.3), line("world", 0.1, bottom + 1.15 * m, 0.2) },
            { other("张三", "Hello world") } },
        { "a gap of 1.16 lines", { line("Hello", 0.1, 0.1, 0.3), line("world", 0.1, bottom + 1.16 * m, 0.2) },
            { other("张三", "Hello"), other("张三", "world") } },
        { "overlapping by half a line",
            { line("你好", 0.1, 0.1, 0.3), line("世界", 0.1, bottom - 0.5 * m, 0.2) },
            { other("张三", "你好世界") } },
        { "left edges 0.065 apart", { line("你好", 0.1, 0.1, 0.3), line("世界", 0.165, bottom, 0.2) },
            { other("张三", "你好世界") } },
        { "left edges 0.07 apart", { line("你好", 0.1, 0.1, 0.3), line("世界", 0.17, bottom, 0.2) },
            { other("张三", "你好"), other("张三", "世界") } },
        { "own lines aligned on the right", { line("你好", 0.5, 0.1, 0.4), line("世界", 0.7, bottom, 0.2) },
            { me("你好世界") } },
        { "own lines aligned on the left",
            { line("你好", 0.5, 0.1, 0.4, m, true), line("世界", 0.5, bottom, 0.2, m, true) },
            { me("你好世界") } },
        { "own lines aligned on neither side",
            { line("你好", 0.5, 0.1, 0.4), line("世界", 0.6, bottom, 0.2) }, { me("你好"), me("世界") } },
        { "sides differ", { line("你好", 0.1, 0.1, 0.3), line("世界", 0.1, bottom, 0.3, m, true) },
            { other("张三", "你好"), me("世界") } },
        { "three lines: the bubble grows with each",
            { line("one", 0.1, 0.1, 0.3), line("two", 0.1, bottom, 0.3),
                line("three", 0.1, bottom + m, 0.3) },
            { other("张三", "one two three") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseObservations(c.lines, QStringLiteral("张三")), c.items);
    }
}

TEST(WeChatObservationParsing, APageReadsInOrderWithTimeStampsBetweenBubbles)
{
    // Given in the recogniser's order, not the page's.
    const QList<PositionedObservation> lines {
        line("明天见", 0.6, 0.5, 0.3, m, true),
        line("12:30", 0.45, 0.1, 0.1),
        line("周末有空吗", 0.1, 0.2, 0.3),
        line("昨天 18:00", 0.4, 0.4, 0.2),
        line("一起吃饭？", 0.1, 0.2 + m, 0.3),
    };
    EXPECT_EQ(parseObservations(lines, QStringLiteral("李四")),
        (QList { time("12:30"), other("李四", "周末有空吗一起吃饭？"), time("昨天 18:00"), me("明天见") }));
    EXPECT_EQ(
        parseObservations({ line("12:30", 0.45, 0.1, 0.1), line("以下是新消息", 0.4, 0.2, 0.2) }, "李四"),
        (QList { time("12:30"), time("以下是新消息") }));
}

TEST(WeChatBubbleLines, ASpaceOnlyWhereAnAsciiWordOrCommaMeetsAsciiText)
{
    const std::pair<QStringList, QString> cases[] = {
        { { "Hello", "world" }, "Hello world" },
        { { "你好", "世界" }, "你好世界" },
        { { "Hi!", "there" }, "Hi!there" },
        { { "a,", "b" }, "a, b" },
        { { "page 3", "of 5" }, "page 3 of 5" },
        { { "Hello", "世界" }, "Hello世界" },
        { { "你好", "world" }, "你好world" },
        { { "好，", "b" }, "好，b" },
        { { "only" }, "only" },
        { {}, "" },
    };
    for (const auto& [lines, joined] : cases)
        EXPECT_EQ(joinBubbleLines(lines), joined) << lines.join(u'|').toStdString();
}

} // namespace

} // namespace velmora::WeChatPageParser
