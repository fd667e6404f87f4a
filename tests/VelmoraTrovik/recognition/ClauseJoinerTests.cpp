/*
 * Checks, table by table, how the texts of separately recognised clauses become one text. For each
 * seam join() chooses between a space, nothing and a new line, going by the characters, the pause
 * and the wording on both sides, and it may turn a full stop into a comma. The skipping of leading
 * fillers and the test for a finished sentence are also checked on their own. joinLivePreview() is
 * the plainer route, with two strings and no pauses.
 */
#include "VelmoraTrovik/recognition/ShortDictationClauseJoiner.h"

#include <gtest/gtest.h>

using namespace velmora;
using J = ShortDictationClauseJoiner;
using Seg = J::Segment;

namespace {

// Takes the trailing silence before the leading one, while Segment itself is built with the
// leading one first. Swapping them here would move a pause to the wrong side of its clause.
Seg seg(const char16_t* text, double trailing = 0, double leading = 0)
{
    return Seg { QString::fromUtf16(text), leading, trailing };
}

} // namespace

TEST(ShortDictationClauseJoiner, JoinsClausesPerTheSeamRules)
{
    struct Case {
        const char* name;
        std::vector<Seg> segments;
        // When this is off, the full stop is not repaired: two rows hold the same clauses ending
        // in 然后 and differ only in this flag and the result.
        bool smart;
        // A line break in here marks a new paragraph. The rows with a continuation, a short first
        // clause or a veto word have a 5 s pause and still expect none, so wording can outweigh
        // any of the pauses tested.
        const char16_t* expected;
    };
    // The pause at a seam is the trailing silence of the left clause plus the leading silence of
    // the right one. An enumeration starts a paragraph at 0.6 + 0.4 = 1.0 s but not at 0.8 s, a
    // topic shift at 1.8 s but not at 1.7 s. In the last row NaN counts as zero, so the pause is 0
    // + 2 = 2 s.
    const Case cases[] = {
        { "empty list", {}, true, u"" },
        { "only blanks", { seg(u"  "), seg(u"\n\t") }, true, u"" },
        { "single segment is trimmed", { seg(u"  hi there \n") }, true, u"hi there" },
        { "plain ascii seam gets a space", { seg(u"Hello,"), seg(u"world") }, false, u"Hello, world" },
        { "chinese seam is direct", { seg(u"你好。"), seg(u"我们") }, false, u"你好。我们" },
        { "parenthesis gets a space", { seg(u"abc"), seg(u"(x)") }, false, u"abc (x)" },
        { "enumeration after a long pause starts a paragraph",
            { seg(u"这是我们今天要讨论的第一个问题。", 0.6), seg(u"第二，我们要看预算。", 0, 0.4) }, true,
            u"这是我们今天要讨论的第一个问题。\n第二，我们要看预算。" },
        { "enumeration after a short pause stays inline",
            { seg(u"这是我们今天要讨论的第一个问题。", 0.8), seg(u"第二，我们要看预算。") }, true,
            u"这是我们今天要讨论的第一个问题。第二，我们要看预算。" },
        { "topic shift needs 1.8 s",
            { seg(u"这是我们今天要讨论的第一个问题。", 1.7), seg(u"另外，还有一个问题。") }, true,
            u"这是我们今天要讨论的第一个问题。另外，还有一个问题。" },
        { "topic shift at 1.8 s starts a paragraph",
            { seg(u"这是我们今天要讨论的第一个问题。", 1.8), seg(u"另外，还有一个问题。") }, true,
            u"这是我们今天要讨论的第一个问题。\n另外，还有一个问题。" },
        { "a continuation never starts a paragraph",
            { seg(u"这是我们今天要讨论的第一个问题。", 5), seg(u"然后第二，我们要看预算。") }, true,
            u"这是我们今天要讨论的第一个问题。然后第二，我们要看预算。" },
        { "a short previous clause never ends a paragraph",
            { seg(u"好的。", 5), seg(u"第二，我们要看预算。") }, true, u"好的。第二，我们要看预算。" },
        { "veto word because", { seg(u"I think we should go because.", 5), seg(u"Second, the budget.") },
            true, u"I think we should go because. Second, the budget." },
        { "veto word the", { seg(u"We will meet at the.", 5), seg(u"Second, the budget.") }, true,
            u"We will meet at the. Second, the budget." },
        { "complete english sentence and enumeration",
            { seg(u"We will meet at noon.", 1), seg(u"Second, the budget.") }, true,
            u"We will meet at noon.\nSecond, the budget." },
        { "isolated trailing conjunction repairs the full stop",
            { seg(u"我们先去吃饭，然后。"), seg(u"再去看电影。") }, true,
            u"我们先去吃饭，然后，再去看电影。" },
        { "postpositional tail repairs the full stop", { seg(u"把文件放到这个目录里。"), seg(u"就可以了。") },
            true, u"把文件放到这个目录里，就可以了。" },
        { "one particle is skipped", { seg(u"把文件放到这个目录里。"), seg(u"就可以了吧。") }, true,
            u"把文件放到这个目录里，就可以了吧。" },
        { "a glued conjunction keeps its full stop", { seg(u"我们然后。"), seg(u"去吃饭。") }, true,
            u"我们然后。去吃饭。" },
        { "without smart joining no repair happens", { seg(u"我们先去吃饭，然后。"), seg(u"再去看电影。") },
            false, u"我们先去吃饭，然后。再去看电影。" },
        { "a leading filler is skipped for the test but kept in the text",
            { seg(u"这是我们今天要讨论的第一个问题。", 1), seg(u"嗯，第二，我们要看预算。") }, true,
            u"这是我们今天要讨论的第一个问题。\n嗯，第二，我们要看预算。" },
        { "negative and NaN silences count as zero",
            { Seg { QStringLiteral("这是我们今天要讨论的第一个问题。"), -3, std::nan("") },
                Seg { QStringLiteral("第二，我们要看预算。"), 2, 0 } },
            true, u"这是我们今天要讨论的第一个问题。\n第二，我们要看预算。" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(J::join(c.segments, c.smart), QString::fromUtf16(c.expected)) << c.name;
}

TEST(ShortDictationClauseJoiner, FillersNeedASeparatorToBeStripped)
{
    struct Case {
        const char16_t* text;
        // The stripped text serves only to judge the wording; join() keeps the filler in its
        // result, as its row with a leading 嗯 shows.
        const char16_t* inspected;
    };
    // Fillers go one after another as long as a separator or blank follows, so "Um, uh, first, we
    // go" loses two. A lone 嗯嗯 has nothing after it and stays, and "umbrella" keeps its first
    // letters because more letters follow.
    const Case cases[] = {
        { u"嗯，第二，我们", u"第二，我们" },
        { u"嗯嗯", u"嗯嗯" },
        { u"嗯嗯 、那个什么，好", u"好" },
        { u"umbrella time", u"umbrella time" },
        { u"Um, uh, first, we go", u"first, we go" },
        { u"  hmm  ok", u"ok" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(J::stripLeadingVocalHesitationForInspection(QString::fromUtf16(c.text)),
            QString::fromUtf16(c.inspected));
}

TEST(ShortDictationClauseJoiner, SentenceEndNeedsSubstanceAFinalMarkAndNoDanglingWord)
{
    struct Case {
        const char16_t* text;
        bool complete;
    };
    // The false rows lack a closing mark, are too short, or end in a dangling word such as "the"
    // or 然后. Three English words are too few where five are enough. Quotes, brackets and blanks
    // after the mark are looked past, as in "noon!) ".
    const Case cases[] = {
        { u"这是我们今天要讨论的第一个问题。", true },
        { u"这是我们今天要讨论的第一个问题", false },
        { u"好的。", false },
        { u"前面\n这是我们今天要讨论的问题。”", true },
        { u"We will meet at noon!) ", true },
        { u"We will meet at the.", false },
        { u"One two three.", false },
        { u"我们先去吃饭，然后。", false },
        { u"", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(J::isSyntacticallyCompleteSentenceEnd(QString::fromUtf16(c.text)), c.complete)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(ShortDictationClauseJoiner, LivePreviewJoinsCommittedTextAndRemainder)
{
    // An empty side adds no separator; the other side comes back as it is.
    EXPECT_EQ(J::joinLivePreview(QStringLiteral("end."), QString()), QStringLiteral("end."));
    EXPECT_EQ(J::joinLivePreview(QString(), QStringLiteral("Next")), QStringLiteral("Next"));
    EXPECT_EQ(
        J::joinLivePreview(QStringLiteral("end."), QStringLiteral("Next")), QStringLiteral("end. Next"));
    // A blank already at the seam is not doubled.
    EXPECT_EQ(
        J::joinLivePreview(QStringLiteral("end. "), QStringLiteral("Next")), QStringLiteral("end. Next"));
    // A Chinese full stop on the left is enough to leave out the space, although the right side is
    // Latin text.
    EXPECT_EQ(J::joinLivePreview(QStringLiteral("好。"), QStringLiteral("Next")), QStringLiteral("好。Next"));
}
