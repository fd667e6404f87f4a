/*
 * Table tests for the wording of viewpoints and keyword terms: removing who-said-it framing from a
 * point, drawing a short preview from its detail, shortening a canvas title, and choosing the
 * aliases strong enough to stand for a keyword. The preview works on a cleaned point and cleaned
 * sentences, so the framing rows bear on it too. Lengths are built with `repeated` to sit right at
 * a limit.
 */
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

QString repeated(const char16_t* piece, qsizetype count)
{
    return QString::fromUtf16(piece).repeated(count);
}

QString ellipsis()
{
    return QString(QChar(0x2026));
}

TEST(MuseumViewpointEditorialTest, CleanPointStripsFramingAtMostTwice)
{
    struct Case {
        QString point;
        QString expected;
    };
    // 讲者认为短句 would shrink to 短句, two characters, and so comes back with its framing. In the
    // stacked row 讲者认为 and 会议指出 go, and 用户提到 stays as the third.
    const Case cases[] = {
        { " \n\t ", "" },
        { "讲者对长期主义的核心观点", "长期主义的核心观点" },
        { "  作者对AI的一句话定义 ", "AI的一句话定义" },
        { "讲者认为：长期主义更重要", "长期主义更重要" },
        { "主持人最后总结道，团队需要复盘", "团队需要复盘" },
        // Nothing but framing, or too little left: only trimmed.
        { "  讲者认为： ", "讲者认为：" },
        { "讲者认为短句", "讲者认为短句" },
        // Three stacked framings keep the third.
        { "讲者认为会议指出用户提到长期主义很重要", "用户提到长期主义很重要" },
        // Framing only counts at the very start.
        { "长期主义，讲者认为很重要", "长期主义，讲者认为很重要" },
        { "The speaker thinks so", "The speaker thinks so" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuseumViewpointEditorial::cleanPoint(c.point), c.expected) << c.point.toStdString();
}

TEST(MuseumViewpointEditorialTest, MicroPreviewOnlyForLabelLikePoints)
{
    struct Case {
        QString point;
        QString detail;
        std::optional<QString> expected;
    };
    // An empty optional means no preview, which differs from an empty string. 68 characters pass
    // whole, while 69 are cut to 66 plus the mark. Repetition is measured on compact forms:
    // ABCD-EFGH has 8 letters, so 8 / 11 is about 0.73 and rejects the sentence, while 8 / 12 is
    // about 0.67 and lets it through. The last row also has 8 of 11 but opens with other letters,
    // and is kept.
    const Case cases[] = {
        { "长期主义", "", std::nullopt },
        { "长期主义", " 讲者认为： ", std::nullopt },
        { "什么是长期主义", "长期主义强调耐心。", std::nullopt },
        { "团队需要复盘", "复盘很重要。", std::nullopt },
        // Ten characters pass whatever the ending.
        { "一二三四五六七八九十", "详细解释在这里。后面还有", QString("详细解释在这里") },
        // Eleven need a label ending and no colon.
        { "一二三四五六七八九十一", "详细解释在这里。", std::nullopt },
        { "甲乙丙丁戊己庚辛的区别", "详细解释在这里。", QString("详细解释在这里") },
        { "甲乙丙丁：己庚辛的区别", "详细解释在这里。", std::nullopt },
        // The point is cleaned first, and so is every sentence of the detail.
        { "讲者认为：甲乙丙丁", "\n  ；说话人指出：第一句！第二句", QString("第一句") },
        { "短标签", repeated(u"甲", 68), repeated(u"甲", 68) },
        { "短标签", repeated(u"甲", 69) + u'。', repeated(u"甲", 66) + ellipsis() },
        // A sentence that mostly repeats the point: 8 of 11 against 8 of 12.
        { "ABCD-EFGH", "abcd efgh123。", std::nullopt },
        { "ABCD-EFGH", "abcd efgh1234。", QString("abcd efgh1234") },
        { "ABCDEFGH", "xyz abcdefgh", QString("xyz abcdefgh") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MuseumViewpointEditorial::microPreview(c.point, c.detail), c.expected)
            << c.point.toStdString() << " / " << c.detail.toStdString();
    }
}

TEST(MuseumViewpointEditorialTest, CompactCanvasTitleShortensLongLists)
{
    struct Case {
        QString title;
        QString expected;
    };
    const QString item8 = repeated(u"项", 8);
    // Three parts are shortened even at 30 characters (22 + 8), where two parts may have 34. The
    // first part gets 22 characters: 23 x's become 21 plus the mark. The number counts the parts
    // left out. Empty parts at the ends make no list, and a single part stays whole even at 40.
    const Case cases[] = {
        { "  " + repeated(u"甲", 13) + u'、' + repeated(u"乙", 14) + " ",
            repeated(u"甲", 13) + u'、' + repeated(u"乙", 14) },
        // 29 to 34 characters in two parts stay whole; 35 do not.
        { repeated(u"甲", 14) + u'、' + repeated(u"乙", 14),
            repeated(u"甲", 14) + u'、' + repeated(u"乙", 14) },
        { repeated(u"甲", 17) + u'｜' + repeated(u"乙", 16),
            repeated(u"甲", 17) + u'｜' + repeated(u"乙", 16) },
        { repeated(u"甲", 17) + u'｜' + repeated(u"乙", 17), repeated(u"甲", 17) + " +1" },
        { item8 + u'、' + item8 + u'、' + item8 + u'、' + item8, item8 + " +3" },
        { repeated(u"x", 22) + QStringLiteral("、bbb、ccc"), repeated(u"x", 22) + " +2" },
        { repeated(u"x", 23) + QStringLiteral("、bbb、ccc"), repeated(u"x", 21) + ellipsis() + " +2" },
        { "alpha beta gamma delta | second | third", "alpha beta gamma delta +2" },
        { "、、" + repeated(u"甲", 30) + QStringLiteral("、、"),
            "、、" + repeated(u"甲", 30) + QStringLiteral("、、") },
        { repeated(u"甲", 40), repeated(u"甲", 40) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuseumViewpointEditorial::compactCanvasTitle(c.title), c.expected) << c.title.toStdString();
}

TEST(MuseumAliasPolicyTest, CompactFormIgnoresCaseWidthAndJoiners)
{
    for (const char* spelling : { "machine-learning", "Machine Learning", "MACHINE_LEARNING",
             "ＭａｃｈｉｎｅＬｅａｒｎｉｎｇ", " machine - learning " }) {
        EXPECT_EQ(MuseumAliasPolicy::normalizedCompact(QString::fromUtf8(spelling)), "machinelearning")
            << spelling;
    }
    // A tab and an en dash are kept, unlike the space, hyphen and underscore above.
    EXPECT_EQ(MuseumAliasPolicy::normalizedCompact(u"a\tb"), "a\tb");
    EXPECT_EQ(MuseumAliasPolicy::normalizedCompact(u"A–B"), u"a–b");
}

TEST(MuseumAliasPolicyTest, StrongTermsDropWeakFragmentsOfTheName)
{
    struct Case {
        QString name;
        QStringList aliases;
        QStringList expected;
    };
    // The name comes first and the aliases keep their order. 智能 goes because it is a short piece
    // of 人工智能, while AI is no part of it. In the fourth row ai equals the whole name once
    // compacted and stays, -- compacts to nothing and stays, and A is a mere piece and goes.
    const Case cases[] = {
        { "人工智能", { "智能", "AI" }, { "人工智能", "AI" } },
        // Four characters or more are weak only when generic.
        { "Content Strategy", { "content", "Strategy", "Con" }, { "Content Strategy", "Strategy" } },
        { "长期主义思考", { "长期主义", "思考" }, { "长期主义思考", "长期主义" } },
        // Repeats of the name and empty compact forms are kept.
        { "AI", { "ai", "--", "A" }, { "AI", "ai", "--" } },
        { "数据", {}, { "数据" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuseumAliasPolicy::strongTerms(c.name, c.aliases), c.expected) << c.name.toStdString();
}

} // namespace
} // namespace velmora
