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

// ---- Splitting a window ----

struct SplitFixture {
    // Five sentences; the third holds an emoji of two code points that is
    // one character.
    QString text = u"一二三。四五六。👍🏽好。七八九。十十十。"_qs;
    QList<LongSessionSourceUnit> units = LongSessionSourceSegmenter::sourceUnits(text, u"rev"_qs);
    LongSessionSourceSegmenter::UnitsByID byID() const
    {
        LongSessionSourceSegmenter::UnitsByID map;
        for (const LongSessionSourceUnit& unit : units)
            map.insert(unit.id, unit);
        return map;
    }
    LongSessionAnalysisWindow window(const QStringList& ids) const
    {
        LongSessionAnalysisWindow window;
        window.id = u"W0003"_qs;
        window.coreSourceIDs = ids;
        window.coreStartChar = 0;
        window.coreEndChar = 19;
        return window;
    }
};

TEST(SourceSegmenter, aWindowSplitsIntoTwoHalvesWithContextCountedInCharacters)
{
    const SplitFixture f;
    ASSERT_EQ(f.units.size(), 5);
    LongSessionAnalysisWindow window
        = f.window({ u"S000001"_qs, u"S000002"_qs, u"S000003"_qs, u"S000004"_qs, u"S000005"_qs });
    window.recoveryTargetSourceIDs = QStringList { u"S000005"_qs, u"S000001"_qs };
    const QList<LongSessionAnalysisWindow> pieces
        = LongSessionSourceSegmenter::splitWindow(window, f.byID(), f.text, 3);
    ASSERT_EQ(pieces.size(), 2);
    // The first half holds n/2 rounded down.
    EXPECT_EQ(pieces[0].id, u"W0003-1"_qs);
    EXPECT_EQ(pieces[0].coreSourceIDs, (QStringList { u"S000001"_qs, u"S000002"_qs }));
    EXPECT_EQ(pieces[0].coreStartChar, 0);
    EXPECT_EQ(pieces[0].coreEndChar, 8);
    EXPECT_EQ(pieces[0].contextBefore, QString()) << "nothing before the text";
    EXPECT_EQ(pieces[0].contextAfter, u"👍🏽好。"_qs);
    EXPECT_EQ(pieces[0].recoveryTargetSourceIDs, QStringList { u"S000001"_qs });
    EXPECT_EQ(pieces[1].id, u"W0003-2"_qs);
    EXPECT_EQ(pieces[1].coreSourceIDs, (QStringList { u"S000003"_qs, u"S000004"_qs, u"S000005"_qs }));
    EXPECT_EQ(pieces[1].coreStartChar, 8);
    EXPECT_EQ(pieces[1].coreEndChar, 19);
    EXPECT_EQ(pieces[1].contextBefore, u"五六。"_qs);
    EXPECT_EQ(pieces[1].contextAfter, QString()) << "nothing after the text";
    EXPECT_EQ(pieces[1].recoveryTargetSourceIDs, QStringList { u"S000005"_qs });
}

TEST(SourceSegmenter, aWindowOfFewerThanTwoKnownUnitsStaysWhole)
{
    const SplitFixture f;
    for (const QStringList& ids :
        { QStringList { u"S000002"_qs }, QStringList { u"S000002"_qs, u"S999999"_qs } }) {
        const LongSessionAnalysisWindow window = f.window(ids);
        EXPECT_EQ(LongSessionSourceSegmenter::splitWindow(window, f.byID(), f.text, 3),
            QList<LongSessionAnalysisWindow> { window });
    }
    // Unknown ids are skipped, and no targets stay absent.
    const QList<LongSessionAnalysisWindow> pieces = LongSessionSourceSegmenter::splitWindow(
        f.window({ u"S000001"_qs, u"S999999"_qs, u"S000002"_qs }), f.byID(), f.text, 0);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[1].coreSourceIDs, QStringList { u"S000002"_qs });
    EXPECT_FALSE(pieces[1].recoveryTargetSourceIDs.has_value());
    EXPECT_TRUE(pieces[1].contextBefore.isEmpty());
}

} // namespace
} // namespace velmora
