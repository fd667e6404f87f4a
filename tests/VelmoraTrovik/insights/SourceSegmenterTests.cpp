/*
 * Checks how raw text is cut into numbered source units and how an analysis window built from such
 * units is split in two. sourceUnits supplies the ids and character ranges; splitWindow then looks
 * the ids up in a map, divides them and takes the surrounding context from the raw text. Expected
 * offsets count characters rather than UTF-16 units, with the end exclusive. The splitting tests
 * build their units with the real segmenter, so a change in segmentation can make them fail too.
 */
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisWindow.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"

#include <QString>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Holds literals only, to keep the table short. The revision is missing because each row uses the
// same one, which the loop adds when it builds the full unit.
struct ExpectedUnit {
    const char16_t* id;
    qint64 start;
    qint64 end;
    const char16_t* text;
};

// An id carries the ordinal of the piece, and pieces that yield no unit still use one up, so gaps
// in the ids are expected. White space after a sentence belongs to the next unit, which keeps each
// text equal to its range in the raw string.
TEST(SourceSegmenter, SentenceMarksLineFeedsAndBlankPiecesDecideUnitsAndIds)
{
    struct Case {
        const char* name;
        QString raw;
        QList<ExpectedUnit> units;
    };
    // In the Markdown row the heading mark with its number is piece 1. The exclamation mark of the
    // image ends piece 3, the rest of that line is piece 4 and the list number is piece 5, so the
    // milk sentence becomes S000006. In the CR LF row the pair is one character and no line feed,
    // so the first unit runs on to 8.
    const QList<Case> cases {
        { "English sentences end after a full stop before white space and at the end",
            u"We shipped the build. The tests passed. Next week we plan the launch."_qs,
            { { u"S000001", 0, 21, u"We shipped the build." }, { u"S000002", 21, 39, u" The tests passed." },
                { u"S000003", 39, 69, u" Next week we plan the launch." } } },
        { "semicolons end units in both widths", u"第一点；第二点；第三点。"_qs,
            { { u"S000001", 0, 4, u"第一点；" }, { u"S000002", 4, 8, u"第二点；" },
                { u"S000003", 8, 12, u"第三点。" } } },
        { "a full stop inside a number or before a letter ends nothing", u"Pi is 3.14 and e.g.x; ok"_qs,
            { { u"S000001", 0, 21, u"Pi is 3.14 and e.g.x;" }, { u"S000002", 21, 24, u" ok" } } },
        { "a blank first line keeps its ordinal", u"   \nHello there."_qs,
            { { u"S000002", 4, 16, u"Hello there." } } },
        { "blank pieces between sentences keep theirs, the text stays untrimmed",
            u"第一句。  第二句！\n\n  Third?last 没有结尾"_qs,
            { { u"S000001", 0, 4, u"第一句。" }, { u"S000002", 4, 10, u"  第二句！" },
                { u"S000005", 12, 20, u"  Third?" }, { u"S000006", 20, 29, u"last 没有结尾" } } },
        { "an ellipsis ends nothing; exclamation and question marks do", u"等一下…好的！Really?"_qs,
            { { u"S000001", 0, 7, u"等一下…好的！" }, { u"S000002", 7, 14, u"Really?" } } },
        { "a CR LF pair is one character and ends nothing; a line feed does", u"one\r\ntwo\nthree"_qs,
            { { u"S000001", 0, 8, u"one\r\ntwo\n" }, { u"S000002", 8, 13, u"three" } } },
        { "a character of several code points counts once", u"👍🏽 good. 好。"_qs,
            { { u"S000001", 0, 7, u"👍🏽 good." }, { u"S000002", 7, 10, u" 好。" } } },
        { "the marks of a note's Markdown are no units: heading and list numbers, an image, a rule",
            u"## 2. Plans\n![](a.png)\n1. Buy milk.\n---\n"_qs,
            { { u"S000002", 5, 12, u" Plans\n" }, { u"S000006", 25, 35, u" Buy milk." } } },
        { "a sentence of digits is a unit, a list's number alone is not", u"10。\n2. 3。"_qs,
            { { u"S000001", 0, 3, u"10。" }, { u"S000004", 6, 9, u" 3。" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<LongSessionSourceUnit> expected;
        for (const ExpectedUnit& unit : c.units)
            expected.append({ QString::fromUtf16(unit.id), u"rev"_qs, unit.start, unit.end,
                QString::fromUtf16(unit.text) });
        // Compares whole units, so the id, revision, range and text of every piece must agree, as
        // must the number of units.
        EXPECT_EQ(LongSessionSourceSegmenter::sourceUnits(c.raw, u"rev"_qs), expected);
    }
}

// The limit applies when no sentence end comes first. The 1300 characters of English give cuts at
// 520 and 1040 and a last unit of 260; the 1100 Chinese characters give the same cuts and a last
// unit of 60.
TEST(SourceSegmenter, LongRunsAreCutAt520CharactersAndBlankTextHasNoUnits)
{
    // Plain English without a sentence end is cut where the count runs out.
    const QString words = u"word "_qs.repeated(260);
    const QList<LongSessionSourceUnit> english = LongSessionSourceSegmenter::sourceUnits(words, QString());
    ASSERT_EQ(english.size(), 3);
    EXPECT_EQ(english[0].id, u"S000001"_qs);
    EXPECT_EQ(english[0].endChar, 520);
    EXPECT_EQ(english[2].id, u"S000003"_qs);
    EXPECT_EQ(english[2].endChar, 1300);

    const QString run(1100, QChar(u'字'));
    const QList<LongSessionSourceUnit> units = LongSessionSourceSegmenter::sourceUnits(run, QString());
    ASSERT_EQ(units.size(), 3);
    EXPECT_EQ(units[0].endChar, 520);
    EXPECT_EQ(units[1].startChar, 520);
    EXPECT_EQ(units[1].endChar, 1040);
    EXPECT_EQ(units[2].endChar, 1100);

    // White space with line feeds produces pieces, but none becomes a unit, so the result is empty
    // just as for no text.
    EXPECT_TRUE(LongSessionSourceSegmenter::sourceUnits(u" \n\t\n"_qs, QString()).isEmpty());
    EXPECT_TRUE(LongSessionSourceSegmenter::sourceUnits(QString(), QString()).isEmpty());
}

// ---- Splitting a window ----

struct SplitFixture {
    // Five sentences; the third holds an emoji of two code points that is
    // one character.
    QString text = u"一二三。四五六。👍🏽好。七八九。十十十。"_qs;
    // Initialized from the member above, so the declaration order matters. The units end at 4, 8,
    // 11, 15 and 19.
    QList<LongSessionSourceUnit> units = LongSessionSourceSegmenter::sourceUnits(text, u"rev"_qs);
    LongSessionSourceSegmenter::UnitsByID byID() const
    {
        // splitWindow gets its units through this map, which lets a test name an id that is not in
        // it.
        LongSessionSourceSegmenter::UnitsByID map;
        for (const LongSessionSourceUnit& unit : units)
            map.insert(unit.id, unit);
        return map;
    }
    // The span is the whole text, 0 to 19, whichever ids are passed. The halves' spans must
    // therefore come from their units, not from the window.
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
    // Listed in reverse and taken from both ends, so each half has to pick out the one target
    // among its own ids.
    window.recoveryTargetSourceIDs = QStringList { u"S000005"_qs, u"S000001"_qs };
    // The 3 is the length of context on each side, in characters. Around the cut at 8 this gives 5
    // to 8 before the second half and 8 to 11 after the first, where the emoji counts as one.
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

// What counts is the number of ids found in the map. With one known id the window comes back as it
// was, its own id and the unknown one included.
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
    // Absent targets must not turn into an empty list, which would be a different value of the
    // optional.
    EXPECT_FALSE(pieces[1].recoveryTargetSourceIDs.has_value());
    EXPECT_TRUE(pieces[1].contextBefore.isEmpty());
}

} // namespace
} // namespace velmora
