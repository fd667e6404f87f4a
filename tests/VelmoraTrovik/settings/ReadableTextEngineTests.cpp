#include "VelmoraTrovik/settings/ReadableTextEngine.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Engine = ReadableTextEngine;

struct ExpectedDeletion {
    const char* fragment;
    const char* keptCopy;
};

struct CollapseCase {
    const char* input;
    const char* expectedText;
    std::vector<ExpectedDeletion> deletions;
    std::vector<const char*> extraUnits = {};
};

Engine::Result expectedResult(const CollapseCase& c)
{
    Engine::Result result { QString::fromUtf8(c.expectedText), {} };
    for (const auto& d : c.deletions) {
        result.deletions.append({ QString::fromUtf8(d.fragment), Engine::DeletionReason::stutter,
            QString::fromUtf8(d.keptCopy) });
    }
    return result;
}

std::string describe(const Engine::Result& result)
{
    std::string out = "\"" + result.text.toStdString() + "\"";
    for (const auto& d : result.deletions)
        out += " [" + d.fragment.toStdString() + " / " + d.keptCopy.toStdString() + "]";
    return out;
}

void expectCases(const std::vector<CollapseCase>& cases)
{
    for (const auto& c : cases) {
        QSet<QString> extra;
        for (const char* unit : c.extraUnits)
            extra.insert(QString::fromUtf8(unit));
        const auto actual = Engine::collapseStutters(QString::fromUtf8(c.input), extra);
        const auto expected = expectedResult(c);
        EXPECT_EQ(actual, expected) << c.input << ": got " << describe(actual) << ", expected "
                                    << describe(expected);
    }
}

} // namespace

TEST(ReadableTextEngine, ThreeOrMoreCopiesAlwaysCollapse)
{
    expectCases({
        { "我我我想说", "我想说", { { "我我", "我" } } },
        { "然后然后然后", "然后", { { "然后然后", "然后" } } },
        { "对对对对", "对", { { "对对对", "对" } } },
        { "哈哈哈", "哈", { { "哈哈", "哈" } } },
        { "好。好。好。", "好。", { { "好。好。", "好。" } } },
        { "abcabcabc!", "abc!", { { "abcabc", "abc" } } },
        { "一二三四一二三四一二三四", "一二三四", { { "一二三四一二三四", "一二三四" } } },
        { "我我我想想想说", "我想说", { { "我我", "我" }, { "想想", "想" } } },
    });
}

TEST(ReadableTextEngine, TwoCopiesCollapseOnlyForSafeUnits)
{
    expectCases({
        { "我我想", "我想", { { "我", "我" } } },
        { "这个这个问题", "这个问题", { { "这个", "这个" } } },
        { "今天今天天气", "今天天气", { { "今天", "今天" } } },
        { "谢谢你", "谢谢你", {} },
        { "哈哈", "哈哈", {} },
        { "看看这个", "看看这个", {} },
        // Doubled English words are words unless the caller says otherwise.
        { "the the cat", "the the cat", {} },
        { "the the cat", "the cat", { { "the ", "the " } }, { "the " } },
        { "谢谢你", "谢你", { { "谢", "谢" } }, { "谢" } },
    });
}

TEST(ReadableTextEngine, ShortestRepeatingUnitWins)
{
    expectCases({
        // "这" repeats before the longer "这个" is tried.
        { "这这个", "这个", { { "这", "这" } } },
        // After a collapse the scan restarts at the shortest unit.
        { "然后然后我我", "然后我", { { "然后", "然后" }, { "我", "我" } } },
        // Two full copies of "我 " and a partial third: not a safe unit.
        { "我 我 我", "我 我 我", {} },
        // Five-character units are never considered.
        { "一二三四五一二三四五一二三四五", "一二三四五一二三四五一二三四五", {} },
    });
}

TEST(ReadableTextEngine, SpacesAndPunctuationRunsStay)
{
    expectCases({
        { "……", "……", {} },
        { "!!!", "!!!", {} },
        { "好的。。。", "好的。。。", {} },
        { "a   b", "a   b", {} },
        { "\n\n\n", "\n\n\n", {} },
        { "", "", {} },
    });
}

TEST(ReadableTextEngine, CharactersAreGraphemesComparedByCanonicalEquivalence)
{
    expectCases({
        // Precomposed and decomposed "é" are the same character; the removed
        // copies keep the form they had.
        { "\u00e9e\u0301\u00e9!", "\u00e9!", { { "e\u0301\u00e9", "\u00e9" } } },
        // An emoji with a skin tone is one character, so the unit below is two
        // characters long although it spans six UTF-16 units.
        { "👍🏽a👍🏽a👍🏽a", "👍🏽a", { { "👍🏽a👍🏽a", "👍🏽a" } } },
        // The thumb alone is a different character from the toned one.
        { "👍👍🏽👍", "👍👍🏽👍", {} },
        // A caller's unit matches a canonically equivalent unit in the text.
        { "\u00e9\u00e9", "\u00e9", { { "\u00e9", "\u00e9" } }, { "e\u0301" } },
    });
}

TEST(ReadableTextEngine, SafeUnitsAreTheSimplifiedStutterList)
{
    const auto& units = Engine::safeTwoFoldUnits();
    EXPECT_EQ(units.size(), 52);
    for (const char* unit : { "我", "先", "这个", "怎么", "咱们" })
        EXPECT_TRUE(units.contains(QString::fromUtf8(unit))) << unit;
    for (const char* unit : { "谢", "哈", "這個", "看" })
        EXPECT_FALSE(units.contains(QString::fromUtf8(unit))) << unit;
    EXPECT_EQ(toString(Engine::DeletionReason::stutter), "stutter");
    EXPECT_EQ(deletionReasonFromString(u"stutter"), Engine::DeletionReason::stutter);
    EXPECT_EQ(deletionReasonFromString(u"filler"), std::nullopt);
}
