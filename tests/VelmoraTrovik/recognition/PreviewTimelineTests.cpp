#include "VelmoraTrovik/recognition/ShortDictationPreviewTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using Preview = ShortDictationTimedPreview;
using Token = Preview::Token;

namespace {

// Words separated by single spaces, each word one token over [start, end).
Preview preview(const std::vector<std::tuple<QString, double, double>>& words, int generation = 1,
    std::optional<double> audioStart = 0.0)
{
    Preview p;
    p.generation = generation;
    p.audioStartSeconds = audioStart;
    for (const auto& [word, start, end] : words) {
        if (!p.text.isEmpty())
            p.text += QLatin1Char(' ');
        p.tokens.push_back({ p.text.size(), word.size(), start, end });
        p.text += word;
    }
    return p;
}

Preview over(double start, double end, const QString& word = QStringLiteral("w"), int generation = 1,
    std::optional<double> audioStart = 0.0)
{
    return preview({ { word, start, end } }, generation, audioStart);
}

} // namespace

TEST(ShortDictationTimedPreview, InvalidTokensMakeThePreviewUntimed)
{
    const Preview good = preview({ { QStringLiteral("ab"), 0, 1 }, { QStringLiteral("cd"), 1, 2 } });
    ASSERT_TRUE(good.portion(0));
    struct Case {
        const char* name;
        std::vector<Token> tokens;
        QString text;
    };
    const QString abcd = QStringLiteral("ab cd");
    const Case cases[] = {
        { "no tokens", {}, abcd },
        { "out of time order", { { 0, 2, 1, 2 }, { 3, 2, 0, 1 } }, abcd },
        { "overlapping in the text", { { 0, 3, 0, 1 }, { 2, 2, 1, 2 } }, abcd },
        { "zero length", { { 0, 0, 0, 1 } }, abcd },
        { "past the end of the text", { { 3, 5, 0, 1 } }, abcd },
        { "start not before end", { { 0, 2, 1, 1 } }, abcd },
        { "negative start", { { 0, 2, -0.5, 1 } }, abcd },
        { "infinite end", { { 0, 2, 0, std::numeric_limits<double>::infinity() } }, abcd },
        { "inside a surrogate pair", { { 0, 1, 0, 1 } }, QString::fromUtf16(u"\U0001F600x") },
    };
    for (const Case& c : cases) {
        Preview p { c.text, c.tokens, 1, 0.0 };
        EXPECT_FALSE(p.portion(0)) << c.name;
        EXPECT_FALSE(p.validatedRange()) << c.name;
    }
}

TEST(ShortDictationTimedPreview, PortionKeepsInnerPunctuationAndTrimsOnlyTheEnds)
{
    Preview p;
    p.text = QStringLiteral(" one, two; three! ");
    p.tokens = { { 1, 3, 0, 1 }, { 6, 3, 1, 2 }, { 11, 5, 2, 3 } };
    EXPECT_EQ(p.portion(0.5), QStringLiteral("one, two; three!"));
    EXPECT_EQ(p.portion(1.0), QStringLiteral("two; three!"));
    EXPECT_EQ(p.portion(3.0), QString());
    EXPECT_EQ(p.portion(0, 2.0), QStringLiteral("one, two;"));
    EXPECT_FALSE(p.portion(0, 1.5)) << "a token straddles the cut";
    EXPECT_FALSE(p.portion(-1));
    EXPECT_FALSE(p.portion(0, std::nan("")));
}

TEST(ShortDictationPreviewTimeline, UpdateMergesSameGenerationPreviewsByTheirRanges)
{
    struct Case {
        const char* name;
        Preview next;
        size_t pieces;
        bool lastKeepsAudioStart;
    };
    const Case cases[] = {
        { "continues after an overlap", over(2.5, 4), 2, true },
        { "continues after the end", over(4, 5), 2, true },
        { "starts together and runs longer: replaces", over(0, 3.5), 1, true },
        { "starts right at the end: detached", over(3, 3.04), 2, false },
        { "starts inside: appended unchanged", over(1, 2), 2, true },
        { "different audio start: replaces", over(0, 1, QStringLiteral("w"), 1, 0.5), 1, true },
        { "untimed: replaces", Preview { QStringLiteral("x"), {}, 1, 0.0 }, 1, true },
    };
    for (const Case& c : cases) {
        ShortDictationPreviewTimeline timeline;
        timeline.update(over(0, 3, QStringLiteral("first")));
        timeline.update(c.next);
        ASSERT_EQ(timeline.pieces.size(), c.pieces) << c.name;
        EXPECT_EQ(timeline.pieces.back().audioStartSeconds.has_value(), c.lastKeepsAudioStart) << c.name;
        EXPECT_EQ(timeline.pieces.back().text, c.next.text) << c.name;
    }
}

TEST(ShortDictationPreviewTimeline, UpdateIgnoresBlankAndOlderPreviewsAndAppendsNewerOnes)
{
    ShortDictationPreviewTimeline timeline;
    timeline.update(over(0, 3, QStringLiteral("first"), 2));
    const auto before = timeline;
    timeline.update(Preview { QStringLiteral(" \n "), { { 0, 1, 0, 1 } }, 3, 0.0 });
    timeline.update(over(5, 6, QStringLiteral("old"), 1));
    EXPECT_EQ(timeline, before);
    timeline.update(over(0, 2, QStringLiteral("newer"), 3));
    EXPECT_EQ(timeline.pieces.size(), 2u) << "a newer generation is appended even when it overlaps";
}

TEST(ShortDictationPreviewTimeline, AReplacementAlsoDropsEarlierPiecesItCovers)
{
    ShortDictationPreviewTimeline timeline;
    timeline.update(over(1, 2, QStringLiteral("a")));
    timeline.update(over(2, 3, QStringLiteral("b")));
    ASSERT_EQ(timeline.pieces.size(), 2u);
    timeline.update(preview({ { QStringLiteral("all"), 0.5, 3.5 } }));
    ASSERT_EQ(timeline.pieces.size(), 1u);
    EXPECT_EQ(timeline.pieces.front().text, QStringLiteral("all"));
}

TEST(ShortDictationPreviewTimeline, RemainderGivesTheLiveTextAfterATime)
{
    ShortDictationPreviewTimeline timeline;
    EXPECT_FALSE(timeline.remainder(0)) << "empty timeline";
    timeline.pieces.push_back(
        preview({ { QStringLiteral("one"), 0, 1 }, { QStringLiteral("two"), 1, 2 } }, 1, 0.0));
    timeline.pieces.push_back(
        preview({ { QStringLiteral("three"), 0, 1 }, { QStringLiteral("four"), 1, 2 } }, 2, 2.0));

    struct Case {
        double t;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { 0.5, QStringLiteral("one two\nthree four") },
        { 1.0, QStringLiteral("two\nthree four") },
        { 2.5, QStringLiteral("three four") },
        { 3.0, QStringLiteral("four") },
        { 4.0, QString() },
        { -1, std::nullopt },
        { std::numeric_limits<double>::infinity(), std::nullopt },
        { std::nan(""), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeline.remainder(c.t), c.expected) << c.t;
}

TEST(ShortDictationPreviewTimeline, RemainderCutsBeforeTheNextPieceAndFailsOnAStraddlingWord)
{
    ShortDictationPreviewTimeline cut;
    cut.pieces.push_back(preview(
        { { QStringLiteral("a"), 0, 1 }, { QStringLiteral("b"), 1, 2 }, { QStringLiteral("c"), 2, 3 } }));
    cut.pieces.push_back(preview({ { QStringLiteral("C"), 0, 1 } }, 2, 2.0));
    EXPECT_EQ(cut.remainder(0), QStringLiteral("a b\nC"));

    ShortDictationPreviewTimeline straddle;
    straddle.pieces.push_back(preview({ { QStringLiteral("a"), 0, 1 }, { QStringLiteral("long"), 1, 3 } }));
    straddle.pieces.push_back(preview({ { QStringLiteral("x"), 0, 1 } }, 2, 2.0));
    EXPECT_FALSE(straddle.remainder(0));
}

TEST(ShortDictationPreviewTimeline, AnUntimedPieceIsPassedOnlyWhenANewerTimedPieceTakesOver)
{
    ShortDictationPreviewTimeline timeline;
    timeline.pieces.push_back(Preview { QStringLiteral("untimed"), {}, 1, 0.0 });
    timeline.pieces.push_back(preview({ { QStringLiteral("later"), 0, 1 } }, 2, 1.0));
    EXPECT_EQ(timeline.remainder(1.5), QStringLiteral("later"));
    EXPECT_FALSE(timeline.remainder(0.5)) << "the newer piece starts after t";

    ShortDictationPreviewTimeline alone;
    alone.pieces.push_back(Preview { QStringLiteral("untimed"), {}, 1, std::nullopt });
    EXPECT_FALSE(alone.remainder(0));
}
