// Source units and analysis windows of a transcript, the window as model
// input, and the id helpers over units.

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisWindow.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/sessions/analysisrecords/PostMeetingCapabilityProfile.h"

#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QSet>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Segmenter = LongSessionSourceSegmenter;
using Profile = PostMeetingCapabilityProfile;
using Window = LongSessionAnalysisWindow;

const Profile kPersonalCloud = Profile::resolved(
    StructureProviderKind::cloud, LongSessionPromptPurpose::personal, std::nullopt, std::nullopt);
const Profile kPersonalLocal = Profile::resolved(
    StructureProviderKind::localHTTP, LongSessionPromptPurpose::personal, std::nullopt, std::nullopt);
const Profile kMeetingLocal = Profile::resolved(
    StructureProviderKind::localHTTP, LongSessionPromptPurpose::meeting, std::nullopt, std::nullopt);

qint64 length(const QString& text)
{
    return GraphemeIndex(text).count();
}

// `count` characters of Chinese sentences of ten characters each.
QString sentences(qint64 count)
{
    QString text;
    const QString sentence = QStringLiteral("今天先把预算定下来。");
    while (text.size() + sentence.size() <= count)
        text += sentence;
    return text + QString(count - text.size(), u'好');
}

// A transcript written for these tests: Chinese and English sentences,
// numbers, emoji sequences, CR LF and bare line feeds, blank lines, runs
// without any boundary. The same text on every run.
QString mixedTranscript(qsizetype targetUnits)
{
    const QStringList pieces { QStringLiteral("我们先看第一季度的数字。"),
        QStringLiteral("Revenue grew 3.5% in Q1."), QStringLiteral(" 下一步？"), QStringLiteral("Ship it!"),
        QStringLiteral("\r\n"), QStringLiteral("\n\n"), QStringLiteral("  "),
        QStringLiteral("👨‍👩‍👧‍👦 家庭计划；"), QStringLiteral("🇨🇳🇺🇸 flags e.g. here. "),
        QStringLiteral("𠀀𠀁 古字"), QStringLiteral("没有标点的长句子"), QStringLiteral("a.b.c"),
        QStringLiteral("é́ combining"), QStringLiteral("；"), QStringLiteral("\t\n") };
    quint32 seed = 20260101;
    QString text;
    for (qsizetype i = 0; i < targetUnits; ++i) {
        seed = seed * 1664525u + 1013904223u;
        text += pieces.at(qsizetype((seed >> 16) % quint32(pieces.size())));
    }
    return text;
}

TEST(PostMeetingSourceUnits, runsWithoutBoundaryAndCharactersOfSeveralScalars)
{
    const QList<LongSessionSourceUnit> long1200
        = Segmenter::sourceUnits(QString(1200, u'字'), QStringLiteral("r"));
    ASSERT_EQ(long1200.size(), 3);
    EXPECT_EQ(long1200[0].endChar - long1200[0].startChar, 520);
    EXPECT_EQ(long1200[1].endChar - long1200[1].startChar, 520);
    EXPECT_EQ(long1200[2].endChar - long1200[2].startChar, 160);
    EXPECT_EQ(long1200[2].id, QStringLiteral("S000003"));
    EXPECT_EQ(long1200[2].endChar, 1200);

    EXPECT_TRUE(Segmenter::sourceUnits(QStringLiteral("  \n \n\n   "), QStringLiteral("r")).isEmpty());
    EXPECT_TRUE(Segmenter::windows(
        Segmenter::sourceUnits(QStringLiteral(" \n "), QString()), QStringLiteral(" \n "), kPersonalCloud)
                    .isEmpty());

    // An astral Han character, a family joined by ZWJ and a flag are one
    // character each.
    const QString raw = QStringLiteral("𠀀。👨‍👩‍👧‍👦。🇨🇳。");
    const QList<LongSessionSourceUnit> units = Segmenter::sourceUnits(raw, QStringLiteral("r"));
    ASSERT_EQ(units.size(), 3);
    for (qsizetype i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].startChar, 2 * i);
        EXPECT_EQ(units[i].endChar, 2 * i + 2);
    }
    EXPECT_EQ(units[1].text, QStringLiteral("👨‍👩‍👧‍👦。"));
}

TEST(PostMeetingSourceUnits, unitsOfALargeMixedTranscriptFollowEachOtherWithOnlyWhiteSpaceBetween)
{
    const QString raw = mixedTranscript(20000);
    ASSERT_GT(raw.toUtf8().size(), 200 * 1024);
    const GraphemeIndex text(raw);
    const QList<LongSessionSourceUnit> units = Segmenter::sourceUnits(raw, QStringLiteral("rev"));
    ASSERT_FALSE(units.isEmpty());
    qint64 previousEnd = 0;
    qint64 previousOrdinal = 0;
    for (const LongSessionSourceUnit& unit : units) {
        ASSERT_GE(unit.startChar, previousEnd) << unit.id.toStdString();
        ASSERT_LT(unit.startChar, unit.endChar);
        ASSERT_LE(unit.endChar - unit.startChar, 520);
        ASSERT_EQ(unit.text,
            text.substring({ qsizetype(unit.startChar), qsizetype(unit.endChar - unit.startChar) }));
        const QStringView gap
            = text.view({ qsizetype(previousEnd), qsizetype(unit.startChar - previousEnd) });
        ASSERT_TRUE(UnicodeProperties::consistsOfScalars(gap, &UnicodeProperties::isWhiteSpace))
            << unit.id.toStdString();
        const qint64 ordinal = unit.id.mid(1).toLongLong();
        ASSERT_GT(ordinal, previousOrdinal);
        previousEnd = unit.endChar;
        previousOrdinal = ordinal;
    }
    const QStringView tail = text.view({ qsizetype(previousEnd), qsizetype(text.count() - previousEnd) });
    EXPECT_TRUE(UnicodeProperties::consistsOfScalars(tail, &UnicodeProperties::isWhiteSpace));

    // Every personal local window of it renders within its limit and the
    // windows cover the units in order.
    const QList<Window> windows = Segmenter::windows(units, raw, kPersonalLocal);
    const Segmenter::UnitsByID byID = Segmenter::unitsByID(units);
    QStringList covered;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        EXPECT_EQ(windows[i].id, QStringLiteral("W%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        EXPECT_LE(Segmenter::extractionInputCharacterCount(windows[i], byID), 2600);
        covered += windows[i].coreSourceIDs;
    }
    QStringList all;
    for (const LongSessionSourceUnit& unit : units)
        all.append(unit.id);
    EXPECT_EQ(covered, all);
}

TEST(PostMeetingWindows, aShortPersonalCloudTranscriptIsOneWindowWithoutContext)
{
    // Units of 520 characters keep the rendered input within 6000.
    const QString raw(5000, u'字');
    const QList<LongSessionSourceUnit> units = Segmenter::sourceUnits(raw, QStringLiteral("r"));
    const QList<Window> windows = Segmenter::windows(units, raw, kPersonalCloud);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].id, QStringLiteral("W0001"));
    EXPECT_EQ(windows[0].coreSourceIDs.size(), units.size());
    EXPECT_EQ(windows[0].coreStartChar, 0);
    EXPECT_EQ(windows[0].coreEndChar, 5000);
    EXPECT_TRUE(windows[0].contextBefore.isEmpty());
    EXPECT_TRUE(windows[0].contextAfter.isEmpty());
    EXPECT_FALSE(windows[0].recoveryTargetSourceIDs.has_value());
}

TEST(PostMeetingWindows, aLongerPersonalCloudTranscriptIsPackedWithContext)
{
    const QString raw = QString(3000, u'字') + QString(4000, u'文');
    const QList<LongSessionSourceUnit> units = Segmenter::sourceUnits(raw, QStringLiteral("r"));
    const QList<Window> windows = Segmenter::windows(units, raw, kPersonalCloud);
    ASSERT_EQ(windows.size(), 2);
    // Nine units of 520 stay within the target of 5000, a tenth would not.
    EXPECT_EQ(windows[0].coreSourceIDs.size(), 9);
    EXPECT_EQ(windows[0].coreEndChar, 4680);
    EXPECT_TRUE(windows[0].contextBefore.isEmpty());
    EXPECT_EQ(windows[0].contextAfter, Segmenter::substring(raw, 4680, 4860));
    EXPECT_EQ(length(windows[0].contextAfter), 180);
    EXPECT_EQ(windows[1].id, QStringLiteral("W0002"));
    EXPECT_EQ(windows[1].coreStartChar, 4680);
    EXPECT_EQ(windows[1].coreEndChar, 7000);
    EXPECT_EQ(windows[1].contextBefore, Segmenter::substring(raw, 4500, 4680));
    EXPECT_TRUE(windows[1].contextAfter.isEmpty());
}

TEST(PostMeetingWindows, aCoreIsClosedAtTheTargetOrAtItsHardLimit)
{
    // Units of 520 characters: the hard limit of 1800 is never reached by
    // packing to the target of 1400 (two units), a 4800 hard limit is.
    const QString raw = QString(520 * 5, u'字');
    const QList<LongSessionSourceUnit> units = Segmenter::sourceUnits(raw, QStringLiteral("r"));
    ASSERT_EQ(units.size(), 5);
    const QList<Window> local = Segmenter::windows(units, raw, kPersonalLocal);
    ASSERT_EQ(local.size(), 3);
    EXPECT_EQ(local[0].coreSourceIDs.size(), 2);
    EXPECT_EQ(local[2].coreSourceIDs.size(), 1);

    Profile hard = kMeetingLocal;
    hard.extractionCoreTargetCharacters = 5000;
    hard.extractionCoreHardLimitCharacters = 1040;
    const QList<Window> closed = Segmenter::windows(units, raw, hard);
    ASSERT_EQ(closed.size(), 3);
    EXPECT_EQ(closed[0].coreSourceIDs, (QStringList { units[0].id, units[1].id }));
}

TEST(PostMeetingWindows, aWindowOverTheInputLimitIsSplitAndRenumbered)
{
    const QString raw = sentences(3000);
    const QList<LongSessionSourceUnit> units = Segmenter::sourceUnits(raw, QStringLiteral("r"));
    Profile profile = kPersonalLocal;
    profile.extractionCoreTargetCharacters = 3000;
    // Cores of 180 and 120 units of "[S000001] " and 10 characters render
    // over the limit of 2600; their halves of 90 and 60 fit.
    const QList<Window> windows = Segmenter::windows(units, raw, profile);
    ASSERT_GT(windows.size(), 1);
    const Segmenter::UnitsByID byID = Segmenter::unitsByID(units);
    QStringList covered;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        EXPECT_EQ(windows[i].id, QStringLiteral("W%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        EXPECT_FALSE(windows[i].id.contains(u'-'));
        EXPECT_LE(Segmenter::extractionInputCharacterCount(windows[i], byID), 2600);
        covered += windows[i].coreSourceIDs;
    }
    EXPECT_EQ(covered.size(), units.size());
    ASSERT_EQ(windows.size(), 4);
    EXPECT_EQ(windows[0].coreSourceIDs.size(), 90);
    EXPECT_EQ(windows[3].coreSourceIDs.size(), 60);
    EXPECT_EQ(windows[3].coreEndChar, 3000);
}

TEST(PostMeetingWindows, theWindowAsModelInputIsItsBlocksWithoutATrailingLineFeed)
{
    const QString raw = QStringLiteral("前文。今天先定预算\n下周发布！后文");
    const QList<LongSessionSourceUnit> units = Segmenter::sourceUnits(raw, QStringLiteral("r"));
    const Segmenter::UnitsByID byID = Segmenter::unitsByID(units);
    ASSERT_EQ(units.size(), 4);
    Window window;
    window.id = QStringLiteral("W0001");
    window.coreSourceIDs = { QStringLiteral("S999999"), units[1].id, units[2].id };
    window.contextBefore = QStringLiteral("前文。");
    window.contextAfter = QStringLiteral("后文");
    const QString expected
        = QStringLiteral("[CONTEXT_BEFORE_READ_ONLY]\n前文。\n\n"
                         "[CORE_SOURCE_UNITS]\n[S000002] 今天先定预算 \n[S000003] 下周发布！\n\n"
                         "[CONTEXT_AFTER_READ_ONLY]\n后文");
    for (const bool hints : { false, true })
        EXPECT_EQ(PostMeetingAnalysis::extractionInput(window, byID, hints), expected);
    // A unit's own line feed is a space on its line. The estimate counts a
    // joining line feed before every entry but the first of the list, here
    // the unknown one.
    EXPECT_EQ(Segmenter::extractionInputCharacterCount(window, byID), length(expected) + 1);

    window.contextBefore.clear();
    window.contextAfter.clear();
    window.coreSourceIDs = { units[1].id };
    EXPECT_EQ(PostMeetingAnalysis::extractionInput(window, byID, false),
        QStringLiteral("[CORE_SOURCE_UNITS]\n[S000002] 今天先定预算 "));
    EXPECT_EQ(Segmenter::extractionInputCharacterCount(window, byID), 20 + 7 + 7 + 3);
}

TEST(PostMeetingWindows, substringAndSourceTextEdges)
{
    const QString raw = QStringLiteral("ab👨‍👩‍👧‍👦cd");
    struct Case {
        qint64 start;
        qint64 end;
        QString expected;
    };
    const Case cases[] = {
        { 1, 4, QStringLiteral("b👨‍👩‍👧‍👦c") },
        { 0, 5, raw },
        { 2, 2, QString() },
        { 3, 2, QString() },
        { 3, 6, QString() },
        { -1, 2, QString() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Segmenter::substring(raw, c.start, c.end), c.expected) << c.start << ".." << c.end;

    const QList<LongSessionSourceUnit> units
        = Segmenter::sourceUnits(QStringLiteral("一。二。三。"), QStringLiteral("r"));
    Segmenter::UnitsByID byID = Segmenter::unitsByID(units);
    using PostMeetingAnalysis::sourceText;
    EXPECT_EQ(
        sourceText({ QStringLiteral("S000003"), QStringLiteral("S000001"), QStringLiteral("S000003") }, byID),
        QStringLiteral("一。\n三。"));
    EXPECT_EQ(sourceText({}, byID), QString());
    EXPECT_EQ(sourceText({ QStringLiteral("S404") }, byID), QString());
    // Equal starts are ordered by id.
    LongSessionSourceUnit twin = byID.value(QStringLiteral("S000002"));
    twin.id = QStringLiteral("S000000");
    twin.text = QStringLiteral("双");
    byID.insert(twin.id, twin);
    EXPECT_EQ(sourceText({ QStringLiteral("S000002"), QStringLiteral("S000000") }, byID),
        QStringLiteral("双\n二。"));
    EXPECT_EQ(
        PostMeetingAnalysis::orderedUnique({ QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b") }),
        (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
}

} // namespace
} // namespace velmora
