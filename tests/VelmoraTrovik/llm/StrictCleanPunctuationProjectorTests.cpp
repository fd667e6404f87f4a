/*
 * Feeds pairs of source and candidate text to StrictCleanPunctuationProjector::project and checks
 * that the source keeps its own characters and marks while it takes over punctuation and line
 * breaks from the candidate. The first test compares whole Result values, counts included, row by
 * row from one table. The second looks at very short texts, where the number of aligned characters
 * around a mark decides.
 */
#include "VelmoraTrovik/llm/StrictCleanPunctuationProjector.h"

#include <gtest/gtest.h>

using namespace velmora;

using Result = StrictCleanPunctuationProjector::Result;

TEST(StrictCleanPunctuationProjector, CarriesPunctuationWhereBothTextsAgree)
{
    struct Case {
        const char* what;
        QString source, candidate;
        // The three counts are positional. A line break is a boundary but no punctuation, so the
        // line feed row expects 1 and 0. The aligned count is reported even when nothing is
        // applied, as the 5 in the missed threshold row shows.
        Result expected; // text, applied, boundaries, punctuation, aligned
    };
    // The missed threshold row aligns 5 of 8 anchors, 0.625. In the deletion row the candidate's 6
    // characters all align with 6 of the source's 8, again 0.75, so the comparison passes and only
    // the comma inside the gap is refused.
    const std::vector<Case> cases {
        { "comma and full stop", QStringLiteral("我们明天去公园然后吃饭"),
            QStringLiteral("我们明天去公园，然后吃饭。"),
            { QStringLiteral("我们明天去公园，然后吃饭。"), true, 2, 2, 11 } },
        { "existing full stop kept", QStringLiteral("我们明天去公园然后吃饭。"),
            QStringLiteral("我们明天去公园，然后吃饭！"),
            { QStringLiteral("我们明天去公园，然后吃饭。"), true, 1, 1, 11 } },
        { "existing comma kept", QStringLiteral("我们明天去，然后吃饭"),
            QStringLiteral("我们明天去。然后吃饭"),
            { QStringLiteral("我们明天去，然后吃饭"), false, 0, 0, 9 } },
        { "new question mark on unpunctuated source", QStringLiteral("你明天去不去"),
            QStringLiteral("你明天去不去？"), { QStringLiteral("你明天去不去？"), true, 1, 1, 6 } },
        { "no new question mark once the source has sentence marks", QStringLiteral("我们去。你明天去不去"),
            QStringLiteral("我们去。你明天去不去？"),
            { QStringLiteral("我们去。你明天去不去"), false, 0, 0, 9 } },
        // Six of eight anchors aligned on both sides is exactly 0.75: enough.
        { "threshold met", QStringLiteral("abcdefgh"), QStringLiteral("abcd, efxy"),
            { QStringLiteral("abcd, efgh"), true, 1, 1, 6 } },
        { "threshold missed", QStringLiteral("abcdefgh"), QStringLiteral("abcd, exyz"),
            { QStringLiteral("abcdefgh"), false, 0, 0, 5 } },
        // The gap where the candidate dropped a repeat is not a gap of the source.
        { "deletion gap", QStringLiteral("好的好的我们走吧"), QStringLiteral("好的，我们走吧。"),
            { QStringLiteral("好的好的我们走吧。"), true, 1, 1, 6 } },
        { "line feeds capped and spaces before them dropped", QStringLiteral("我们明天去然后吃饭"),
            QStringLiteral("我们明天去  \n\n\n然后吃饭"),
            { QStringLiteral("我们明天去\n\n然后吃饭"), true, 1, 0, 9 } },
        { "full stop before the source's line break", QStringLiteral("我们明天去\n然后吃饭"),
            QStringLiteral("我们明天去。然后吃饭"),
            { QStringLiteral("我们明天去。\n然后吃饭"), true, 1, 1, 9 } },
        { "empty candidate", QStringLiteral("我们明天去"), QString(),
            { QStringLiteral("我们明天去"), false, 0, 0, 0 } },
        { "punctuation-only candidate", QStringLiteral("我们明天去"), QStringLiteral(" 。，\n"),
            { QStringLiteral("我们明天去"), false, 0, 0, 0 } },
        { "empty source", QString(), QStringLiteral("我们。"), { QString(), false, 0, 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrictCleanPunctuationProjector::project(c.source, c.candidate), c.expected) << c.what;
}

// In the second check 今天下 aligns, 3 of 4 characters or 0.75, so the ratio is not what blocks the
// comma. After it only 下 aligns before 雨 and 雪 differ, which leaves one neighbour on that side.
TEST(StrictCleanPunctuationProjector, ShortTextsNeedOnlyTheirOwnLength)
{
    // A two-character source has a window of two.
    EXPECT_EQ(
        StrictCleanPunctuationProjector::project(QStringLiteral("好的"), QStringLiteral("好，的。")).text,
        QStringLiteral("好，的。"));
    // A lone aligned neighbour is not enough in a longer text.
    EXPECT_FALSE(
        StrictCleanPunctuationProjector::project(QStringLiteral("今天下雨"), QStringLiteral("今天，下雪"))
            .applied);
}
