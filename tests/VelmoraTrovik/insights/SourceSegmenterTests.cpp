#include "VelmoraTrovik/longsession/analysis/LongSessionSourceSegmenter.h"

#include <QString>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(SourceSegmenter, CutsAfterEndersAndLineBreaksAndLeavesBlankRangesOut)
{
    const QString text = u"第一句。  第二句！\n\n  Third?last 没有结尾"_qs;
    const QList<LongSessionSourceUnit> units = LongSessionSourceSegmenter::sourceUnits(text, u"rev"_qs);
    const QList<LongSessionSourceUnit> expected {
        { u"S000001"_qs, u"rev"_qs, 0, 4, u"第一句。"_qs },
        // Not trimmed: the spaces before a sentence stay in its unit.
        { u"S000002"_qs, u"rev"_qs, 4, 10, u"  第二句！"_qs },
        // The two line feeds are ranges of white space only: left out
        // without taking an id.
        { u"S000003"_qs, u"rev"_qs, 12, 20, u"  Third?"_qs },
        // Text after the last ender is a unit too.
        { u"S000004"_qs, u"rev"_qs, 20, 29, u"last 没有结尾"_qs },
    };
    EXPECT_EQ(units, expected);
}

TEST(SourceSegmenter, LongRunsAreCutAt520CharactersAndBlankTextHasNoUnits)
{
    const QString run(1100, QChar(u'字'));
    const QList<LongSessionSourceUnit> units = LongSessionSourceSegmenter::sourceUnits(run, QString());
    ASSERT_EQ(units.size(), 3);
    EXPECT_EQ(units[0].endChar, 520);
    EXPECT_EQ(units[1].startChar, 520);
    EXPECT_EQ(units[1].endChar, 1040);
    EXPECT_EQ(units[2].endChar, 1100);

    EXPECT_TRUE(LongSessionSourceSegmenter::sourceUnits(u" \n\t\n"_qs, QString()).isEmpty());
    EXPECT_TRUE(LongSessionSourceSegmenter::sourceUnits(QString(), QString()).isEmpty());
}

} // namespace
} // namespace velmora
