#include "ChainTestSupport.h"

#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"

#include <gtest/gtest.h>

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
        const QString result = c.history
            ? sanitizeHistoryNote(note, QString::fromUtf8(c.first))
            : sanitizeConflictNote(note, QString::fromUtf8(c.first), QString::fromUtf8(c.second));
        EXPECT_EQ(result, QString::fromUtf8(c.expected)) << c.note;
    }
}

TEST(ChainSanitizerTest, ChronologyDropsEarlyTurnsAndOrdersStably)
{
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
