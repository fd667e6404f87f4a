/*
 * Checks the clean-up of model answers before they are shown: material codes and speaker labels
 * leave the prose, and codes in notes turn into names for the views. It then checks that this
 * stays fast on long runs of blanks and yields no text when a pattern exceeds its time limit. The
 * last test covers the order of stages by the dates of their materials. Most tests are tables of
 * inputs and expected results, with the input or case name printed on failure.
 */
#include "ChainTestSupport.h"

#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora {
namespace {

using namespace chaintest;
using namespace MuseumChainParser;
using Stage = MuseumChainStageKind;

TEST(ChainSanitizerTest, ProseLosesIdCodesAndSpeakerLabels)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Codes are upper case, so [m1] stays. A bracketed list goes together with the blanks in front
    // of it, but a blank after it stays. A bare M3 goes before 认为, but not inside AM3 or before
    // English text. A speaker label goes only when text follows it, so that the label alone does
    // not become an empty string. Blanks around 当前观点 close up next to Chinese text and stay next
    // to Latin letters.
    const Case cases[] = {
        { "[M1, M2] 用户决定放弃", "用户决定放弃" },
        { "用户决定放弃 (ids: M1、N2)。", "用户决定放弃。" },
        { "结论 [id: S3/A12] 成立", "结论 成立" },
        { "[m1] 小写不是代码", "[m1] 小写不是代码" },
        { "说话者认为成本太高", "认为成本太高" },
        { "发言人 指出方向", "指出方向" },
        { "講者認為可行", "認為可行" },
        { "说话者", "说话者" },
        { "M3认为可行", "认为可行" },
        { "[M3] 认为可行", "认为可行" },
        { "AM3认为可行", "AM3认为可行" },
        { "M3 is fine", "M3 is fine" },
        { "  \n 前后空白 \t\n", "前后空白" },
        { "多个空白 \t\n [M1] 之后", "多个空白 之后" },
        { "空白   之后不是代码 [m1]", "空白   之后不是代码 [m1]" },
        { "结论 \t当前观点 \t认为可行", "结论当前观点认为可行" },
        { "当前观点 当前观点 中", "当前观点当前观点中" },
        { "note 当前观点 x", "note 当前观点 x" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitizeProse(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

TEST(ChainSanitizerTest, NotesNameTheViewsInTheirLanguage)
{
    struct Case {
        const char* note;
        bool history;
        const char* first;
        const char* second;
        const char* expected;
    };
    // The first id becomes the earlier view and the second the later one, in the language of the
    // note. A third id such as M9 becomes 另一观点 in the Chinese note and stays as it is in the
    // English one. Ids match whole, so M30 is not read as M3 with a 0 behind it, nor M120 as M12.
    // In history notes NOW is the current view, and M4 in front of 认为 becomes the past view
    // although the id given is M12.
    const Case cases[] = {
        { "M3 认为可行，但 M7 认为不可行", false, "M3", "M7", "早期观点认为可行，但后来观点认为不可行" },
        { "M3 supports the plan while M7 rejects it", false, "M3", "M7",
            "Earlier view supports the plan while Later view rejects it" },
        { "M3 supports it, M7 rejects it, M9 says nothing", false, "M3", "M7",
            "Earlier view supports it, Later view rejects it, M9 says nothing" },
        { "M3 认为可行，M9说不行", false, "M3", "M7", "早期观点认为可行，另一观点说不行" },
        { "M30 与 M3 不同", false, "M3", "M7", "M30 与早期观点不同" },
        { "NOW 认为成本是关键，与 M12 的看法不同", true, "M12", "",
            "当前观点认为成本是关键，与历史观点的看法不同" },
        { "NOW 认为成本是关键，M120 另说", true, "M12", "", "当前观点认为成本是关键，M120 另说" },
        { "NOW says cost matters, unlike M12", true, "M12", "",
            "Current view says cost matters, unlike Past view" },
        { "M4 认为要慢，NOW 认为要快", true, "M12", "", "历史观点认为要慢，当前观点认为要快" },
    };
    for (const Case& c : cases) {
        const QString note = QString::fromUtf8(c.note);
        // A history note compares the current view with one past material, so it takes a single id
        // and the second column stays empty.
        const QString result = c.history
            ? sanitizeHistoryNote(note, QString::fromUtf8(c.first))
            : sanitizeConflictNote(note, QString::fromUtf8(c.first), QString::fromUtf8(c.second));
        EXPECT_EQ(result, QString::fromUtf8(c.expected)) << c.note;
    }
}

// A model may answer with long runs of blanks; their clean-up grows with
// their length, and still removes every id list.
TEST(ChainSanitizerTest, LongRunsOfBlanksAreCleanedInLinearTime)
{
    // Two runs of equal length test two paths. The spaces stand between words and must survive in
    // full, while the tabs stand before an id list and must go with it. An input therefore holds
    // twice the given number of blanks.
    const auto text = [](qsizetype blanks) {
        return QStringLiteral("[M1, M2] 结论") + QString(blanks, u' ') + QStringLiteral("尾 (ids: M3)")
            + QString(blanks, u'\t') + QStringLiteral("[N4]");
    };
    const auto fastest = [&](qsizetype blanks) {
        const QString input = text(blanks);
        const QString expected = QStringLiteral("结论") + QString(blanks, u' ') + QStringLiteral("尾");
        // The best of three runs is kept, since other load on the machine can only make a run
        // slower.
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            const QString cleaned = sanitizeProse(input);
            best = std::min(best, timer.nsecsElapsed());
            EXPECT_EQ(cleaned, expected) << blanks << " blanks";
        }
        return best;
    };
    const qint64 small = fastest(500);
    const qint64 large = fastest(72'500);
    // 145,000 blanks in all against 1,000: a square law would be 21,025
    // times slower.
    EXPECT_TRUE(large < 30'000'000 || large <= 200 * small)
        << "1,000 blanks " << small << " ns, 145,000 blanks " << large << " ns";
}

// A pattern that runs past its time limit leaves no text, never the text
// with its ids still in it; the answer readers' clean-up says it gave up.
TEST(ChainSanitizerTest, APatternThatTimesOutLeavesNoText)
{
    const auto pattern = [](QStringView source, int limit) { return *RegularExpression::compile(source, {}, limit); };
    // The exclamation mark keeps the run of letters from reaching the end of the text, so a nested
    // repeat such as (a+)+$ tries the ways to split 40 letters, about 2 to the power of 39, before
    // it can give up.
    const QString backtracking = QString(40, u'a') + QStringLiteral("! [M1]");
    struct Case {
        const char* name;
        RegularExpression pattern;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        { "within its limit", pattern(u"\\s*\\[M1\\]", 0), backtracking, QString(40, u'a') },
        { "past its limit", pattern(u"(a+)+$", 1), backtracking, QString() },
    };
    for (const Case& c : cases) {
        // Patterns apply in order. In the first case one takes the code and the next the
        // exclamation mark, leaving the 40 letters. In the second case the later pattern would
        // still match, but the result must stay empty.
        const ProsePattern patterns[] = { { c.pattern, {} }, { pattern(u"!", 0), {} } };
        EXPECT_EQ(sanitizedProse(c.text, patterns), c.expected) << c.name;
        // For the same timeout this variant returns no value instead of an empty string, so a
        // caller can tell that the clean-up gave up.
        EXPECT_EQ(cleanedProse(c.text, patterns),
            c.expected.isEmpty() ? std::nullopt : std::optional<QString>(c.expected))
            << c.name;
    }
}

TEST(ChainSanitizerTest, ChronologyDropsEarlyTurnsAndOrdersStably)
{
    // M3 and M6 share a date on purpose, to test ties. M1 lies before them and M5 after them.
    const QList<MuseumChainMaterial> materials
        = { material(QStringLiteral("M1"), QStringLiteral("r1"), may(1)),
              material(QStringLiteral("M3"), QStringLiteral("r3"), may(3)),
              material(QStringLiteral("M5"), QStringLiteral("r5"), may(5)),
              material(QStringLiteral("M6"), QStringLiteral("r6"), may(3)) };
    const auto ids = [](QStringList list) { return list; };
    struct Case {
        const char* name;
        QList<MuseumChainStage> stages;
        QList<MuseumChainStage> expected;
    };
    const MuseumChainStage problem
        = stage(Stage::problem, ids({ QStringLiteral("M3") }), QStringLiteral("问题"));
    const MuseumChainStage earlyResolution
        = stage(Stage::resolution, ids({ QStringLiteral("M1") }), QStringLiteral("早解"));
    const MuseumChainStage spanning = stage(
        Stage::resolution, ids({ QStringLiteral("M1"), QStringLiteral("M5") }), QStringLiteral("跨越"));
    const MuseumChainStage earlyAttempt
        = stage(Stage::attempt, ids({ QStringLiteral("M1") }), QStringLiteral("早试"));
    const MuseumChainStage sameDay
        = stage(Stage::open, ids({ QStringLiteral("M6") }), QStringLiteral("同日"));
    const MuseumChainStage earlyPivot
        = stage(Stage::pivot, ids({ QStringLiteral("M1") }), QStringLiteral("早转"));
    // A resolution on day 1 is dropped when the problem dates from day 3. One that spans days 1
    // and 5 stays, as part of it follows the problem, but it sorts by its first day and so comes
    // before the problem. An early attempt is moved and not dropped, and an early pivot stays when
    // there is no problem for it to precede.
    const Case cases[] = {
        { "a resolution before the problem", { problem, earlyResolution }, { problem } },
        { "a resolution spanning the problem", { problem, spanning }, { spanning, problem } },
        { "no problem or constraint", { earlyPivot, sameDay }, { earlyPivot, sameDay } },
        { "equal dates keep their order", { sameDay, problem }, { sameDay, problem } },
        { "an earlier attempt moves first", { problem, earlyAttempt }, { earlyAttempt, problem } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(enforceChronology(c.stages, materials), c.expected) << c.name;
}

} // namespace
} // namespace velmora
