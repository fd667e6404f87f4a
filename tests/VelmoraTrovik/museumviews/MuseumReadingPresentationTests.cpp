/*
 * Checks which reading cards are shown, how they are grouped into folder sections and ordered, and
 * how a view width turns into spacing. Cards are built in memory from an id, a folder, viewpoint
 * and passage counts and a time, and results are mostly compared as lists of ids, so a wrong order
 * fails just as a missing card does. The tests share no state and can run in any order.
 */
#include "MuseumViewsTestSupport.h"

#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using viewstest::card;
using viewstest::ids;

// The choice is made over the whole list, not card by card: b is dropped while a is present and
// comes back once a is gone. The fallback card c stays out in all three calls.
TEST(MuseumReadingPresentation, AliasOnlyCardsAreShownOnlyWhenNothingElseIs)
{
    MuseumReadingCard direct = card(QStringLiteral("a"), QStringLiteral("工作"));
    MuseumReadingCard alias = card(QStringLiteral("b"), QStringLiteral("工作"));
    alias.aliasOnly = true;
    MuseumReadingCard fallback = card(QStringLiteral("c"), QStringLiteral("工作"), 0, 0);
    fallback.isUnorganizedFallback = true;

    EXPECT_EQ(ids(MuseumReadingLayout::presentation({ direct, alias, fallback }, {}, false, AppLanguage::en).primary),
        QStringList { QStringLiteral("a") });
    EXPECT_EQ(ids(MuseumReadingLayout::presentation({ alias, fallback }, {}, false, AppLanguage::en).primary),
        QStringList { QStringLiteral("b") });
    // Every card a stand-in: nothing is shown.
    EXPECT_TRUE(MuseumReadingLayout::presentation({ fallback }, {}, false, AppLanguage::en).primary.isEmpty());
}

TEST(MuseumReadingPresentation, FolderNamesThatFoldAlikeFormOneSection)
{
    // Card 1 uses full-width letters, card 2 lower case with outer spaces and card 3 capitals, so
    // width, outer spaces and case must all fold for the three to share a key. Card 4 has no
    // folder.
    const QList<MuseumReadingCard> cards {
        card(QStringLiteral("1"), QStringLiteral("Ｖｅｌｍｏｒａ")),
        card(QStringLiteral("2"), QStringLiteral(" velmora ")),
        card(QStringLiteral("3"), QStringLiteral("VELMORA")),
        card(QStringLiteral("4"), QString()),
    };
    // Without a listed entry the first card's folder names the section.
    QList<MuseumReadingProjectSection> sections = MuseumReadingLayout::projectSections(cards, {}, AppLanguage::en);
    // ASSERT ends the test on a wrong count, because the checks below index both sections.
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].key, QStringLiteral("velmora"));
    EXPECT_EQ(sections[0].title, QStringLiteral("Ｖｅｌｍｏｒａ"));
    // The outer parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(ids(sections[0].cards), (QStringList { "1", "2", "3" }));
    // Cards without a folder are gathered under a fixed key, while the title follows the language,
    // as the two calls show.
    EXPECT_EQ(sections[1].key, QStringLiteral("_default"));
    EXPECT_EQ(sections[1].title, QStringLiteral("Default folder"));

    // A listed entry gives the title as written there.
    sections = MuseumReadingLayout::projectSections(cards, { QStringLiteral("VelMora") }, AppLanguage::zhCN);
    EXPECT_EQ(sections[0].title, QStringLiteral("VelMora"));
    EXPECT_EQ(sections[1].title, QStringLiteral("默认记录夹"));
}

// With no list, c leads because it holds two cards, and the single-card sections follow by key: a,
// b, listed, second. Once second and listed are given, they move to the front in list order
// although c is larger, and the rest still go by size, then key.
TEST(MuseumReadingPresentation, SectionsFollowTheFolderListThenSizeThenKey)
{
    const QList<MuseumReadingCard> cards {
        card(QStringLiteral("1"), QStringLiteral("b")),
        card(QStringLiteral("2"), QStringLiteral("c")),
        card(QStringLiteral("3"), QStringLiteral("c")),
        card(QStringLiteral("4"), QStringLiteral("a")),
        card(QStringLiteral("5"), QStringLiteral("listed")),
        card(QStringLiteral("6"), QStringLiteral("second")),
    };
    // The folders are entries as written, the order is made of folded section keys, which is why
    // LISTED is expected back as listed.
    struct Case {
        QStringList folders;
        QStringList order;
    } cases[] {
        { {}, { "c", "a", "b", "listed", "second" } },
        { { "second", "listed" }, { "second", "listed", "c", "a", "b" } },
        // Two entries that fold alike: the first one's position counts.
        { { "LISTED", "second", "listed" }, { "listed", "second", "c", "a", "b" } },
    };
    for (const Case& test : cases) {
        QStringList keys;
        for (const MuseumReadingProjectSection& section :
            MuseumReadingLayout::projectSections(cards, test.folders, AppLanguage::en))
            keys.append(section.key);
        EXPECT_EQ(keys, test.order) << test.folders.join(',').toStdString();
    }
}

TEST(MuseumReadingPresentation, FolderDisplayNames)
{
    const QStringList folders { QStringLiteral("工作"), QStringLiteral("Ｐｒｏｊｅｃｔ") };
    // An empty folder name has a display name only if the list itself has an empty entry;
    // otherwise the result is nullopt, not an empty string.
    EXPECT_EQ(MuseumReadingLayout::folderDisplayName(QString(), folders, AppLanguage::en), std::nullopt);
    EXPECT_EQ(MuseumReadingLayout::folderDisplayName(QString(), { QString() }, AppLanguage::en),
        QStringLiteral("Default folder"));
    // A match is made on the folded name but returned in the list's own spelling. A name with no
    // match, as in the next check, comes back unchanged.
    EXPECT_EQ(MuseumReadingLayout::folderDisplayName(QStringLiteral("project"), folders, AppLanguage::en),
        QStringLiteral("Ｐｒｏｊｅｃｔ"));
    EXPECT_EQ(MuseumReadingLayout::folderDisplayName(QStringLiteral("别的"), folders, AppLanguage::en),
        QStringLiteral("别的"));
}

TEST(MuseumReadingPresentation, OrderSummaryAndTimeOrder)
{
    MuseumReadingCard twoViewpoints = card(QStringLiteral("z"), QStringLiteral("a"), 2, 0, viewstest::at(5, 3));
    MuseumReadingCard passagesOnly = card(QStringLiteral("y"), QStringLiteral("b"), 0, 4, viewstest::at(5, 1));
    MuseumReadingCard neither = card(QStringLiteral("x"), QStringLiteral("b"), 0, 0, viewstest::at(5, 1));
    const QList<MuseumReadingCard> cards { twoViewpoints, passagesOnly, neither };

    const MuseumReadingPresentation grouped = MuseumReadingLayout::presentation(cards, {}, false, AppLanguage::en);
    // The total is 3 and not 6, so the four passages of card y are not counted one by one.
    EXPECT_EQ(grouped.viewpointCount, 3);
    EXPECT_EQ(grouped.primary.size(), 3);
    // Section "b" holds two cards, so it leads.
    EXPECT_EQ(ids(grouped.visible), (QStringList { "y", "x", "z" }));

    const MuseumReadingPresentation timeline = MuseumReadingLayout::presentation(cards, {}, true, AppLanguage::en);
    // Oldest first, across folders. x and y have the same time and come out in id order, although
    // y precedes x in the input.
    EXPECT_EQ(ids(timeline.visible), (QStringList { "x", "y", "z" }));

    // One project: the flat list keeps the input order.
    const MuseumReadingPresentation flat = MuseumReadingLayout::presentation(
        { card(QStringLiteral("2"), QStringLiteral("a")), card(QStringLiteral("1"), QStringLiteral("A")) }, {}, false,
        AppLanguage::en);
    // Folders a and A fold to one key, hence a single project.
    EXPECT_EQ(flat.projects.size(), 1);
    EXPECT_EQ(ids(flat.visible), (QStringList { "2", "1" }));
}

// Each limit is tested on both sides. Below 760 the reading width is the view width less two
// insets of 20, but at least 320: 699 gives 659, and 200 gives 320 instead of 160. From 760 it is
// 82 percent of the width, held between 680 and 1080: 760 would give 623 and is raised to 680, 899
// gives 737, and 1400 would give 1148 and is cut to 1080.
TEST(MuseumReadingPresentation, WidthBreakpoints)
{
    struct Case {
        int width;
        int inset, gap, top;
        bool roomy;
        int maxWidth;
    } cases[] {
        { 600, 20, 16, 16, false, 560 },
        { 699, 20, 16, 16, false, 659 },
        { 700, 20, 16, 16, false, 660 },
        { 759, 20, 16, 16, false, 719 },
        { 760, 20, 16, 16, false, 680 },
        { 800, 20, 16, 16, false, 680 },
        { 819, 20, 16, 16, false, 680 },
        { 820, 20, 16, 16, true, 680 },
        { 899, 20, 16, 16, true, 737 },
        { 900, 20, 20, 22, true, 738 },
        { 959, 20, 20, 22, true, 786 },
        { 960, 32, 20, 22, true, 787 },
        { 1000, 32, 20, 22, true, 820 },
        { 1400, 32, 20, 22, true, 1080 },
        { 200, 20, 16, 16, false, 320 },
    };
    for (const Case& test : cases) {
        const MuseumReadingMetrics metrics = MuseumReadingMetrics::forWidth(test.width);
        // The streamed width names the failing row, since EXPECT lets the loop go on.
        EXPECT_EQ(metrics.horizontalInset, test.inset) << test.width;
        EXPECT_EQ(metrics.gap, test.gap) << test.width;
        EXPECT_EQ(metrics.topSpace, test.top) << test.width;
        EXPECT_EQ(metrics.roomy, test.roomy) << test.width;
        EXPECT_EQ(metrics.readingMaxWidth, test.maxWidth) << test.width;
    }
    // The first two calls differ only in width and fix the limit at 700. At that width a second
    // argument of 1 is still refused, and so is 1200 with 5 and true.
    EXPECT_FALSE(MuseumReadingLayout::pillsInFirstRow(699, 2, false));
    EXPECT_TRUE(MuseumReadingLayout::pillsInFirstRow(700, 2, false));
    EXPECT_FALSE(MuseumReadingLayout::pillsInFirstRow(700, 1, false));
    EXPECT_FALSE(MuseumReadingLayout::pillsInFirstRow(1200, 5, true));
}

} // namespace
} // namespace velmora
