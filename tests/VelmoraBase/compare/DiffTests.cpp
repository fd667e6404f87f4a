/*
 * Tests edit scripts, which are lists of equal, remove and insert runs that turn an old sequence
 * into a new one. Small tables fix exact scripts or edit counts, and random strings are checked
 * against an independent longest common subsequence. expectWellFormed holds the structural rules
 * and also applies the script, so a script that is short but wrong still fails. Further tests
 * cover text lines, user-perceived characters in UTF-16 positions, custom equality and a long
 * input.
 */
#include "VelmoraBase/compare/Diff.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace velmora;
using K = DiffRun::Kind;

void PrintTo(const DiffRun& run, std::ostream* out)
{
    // Indexed by the numeric value of the kind, so the names must stay in the order of the
    // enumerators.
    static const char* const names[] = { "equal", "insert", "remove" };
    *out << names[int(run.kind)] << "(old " << run.oldStart << "+" << run.oldCount << ", new " << run.newStart
         << "+" << run.newCount << ")";
}

namespace {

// These helpers fill the run in the order old start, old count, new start, new count. Their own
// parameters differ in order: here both starts come before the count.
DiffRun equal(qsizetype oldStart, qsizetype newStart, qsizetype count)
{
    return { K::equal, oldStart, count, newStart, count };
}
// The count comes second here, next to the old start it belongs to. The new range is empty but
// still has a position, the point reached in the new sequence.
DiffRun removed(qsizetype oldStart, qsizetype count, qsizetype newStart)
{
    return { K::remove, oldStart, count, newStart, 0 };
}
// The old range is empty. After a removal its start lies past the removed elements, so replacing
// the element at 2 gives removed(2, 1, 2) and then inserted(3, 2, 1).
DiffRun inserted(qsizetype oldStart, qsizetype newStart, qsizetype count)
{
    return { K::insert, oldStart, 0, newStart, count };
}

// Length of a longest common subsequence by plain dynamic programming: an
// independent answer for the length of a shortest script.
template <class Sequence> qsizetype lcsLength(const Sequence& a, const Sequence& b)
{
    // One row replaces the full table. The extra leading zero stands for the empty prefix of b.
    // For "ab" and "ba" the row goes from 0 0 0 to 0 0 1 and then 0 1 1, so the length is 1 and
    // the shortest script has 2 + 2 - 2 * 1 = 2 edits.
    std::vector<qsizetype> row(size_t(b.size()) + 1, 0);
    for (qsizetype i = 0; i < qsizetype(a.size()); ++i) {
        qsizetype diagonal = 0;
        for (qsizetype j = 0; j < qsizetype(b.size()); ++j) {
            // The old value must be saved before it is overwritten, because it is the diagonal
            // neighbour of the next column.
            const qsizetype above = row[size_t(j) + 1];
            row[size_t(j) + 1] = a[i] == b[j] ? diagonal + 1 : std::max(above, row[size_t(j)]);
            diagonal = above;
        }
    }
    return row.back();
}

// Checks the promises every script keeps: runs tile both sequences in order,
// equal runs hold equal elements, no run is empty, kinds never repeat back to
// back, a remove run never follows an insert run, and applying the script to
// the old sequence gives the new one.
template <class Sequence>
void expectWellFormed(
    const EditScript& script, const Sequence& a, const Sequence& b, const std::string& label)
{
    qsizetype oldPosition = 0;
    qsizetype newPosition = 0;
    for (size_t r = 0; r < script.size(); ++r) {
        const DiffRun& run = script[r];
        SCOPED_TRACE(label + " run " + std::to_string(r));
        // Each run has to begin exactly where the previous ones ended, on both sides, so gaps and
        // overlaps fail here.
        EXPECT_EQ(run.oldStart, oldPosition);
        EXPECT_EQ(run.newStart, newPosition);
        EXPECT_GT(run.oldCount + run.newCount, 0);
        // Together these two rules allow at most one remove followed by one insert between equal
        // runs, which gives a replacement a single possible form.
        if (r > 0) {
            EXPECT_NE(run.kind, script[r - 1].kind);
            EXPECT_FALSE(run.kind == K::remove && script[r - 1].kind == K::insert);
        }
        switch (run.kind) {
        case K::equal:
            // This is an ASSERT because the loop below uses one count to index both sequences.
            ASSERT_EQ(run.oldCount, run.newCount);
            for (qsizetype i = 0; i < run.oldCount; ++i)
                EXPECT_TRUE(a[run.oldStart + i] == b[run.newStart + i]);
            break;
        case K::remove:
            EXPECT_EQ(run.newCount, 0);
            break;
        case K::insert:
            EXPECT_EQ(run.oldCount, 0);
            break;
        }
        oldPosition += run.oldCount;
        newPosition += run.newCount;
    }
    // The starts alone would not reveal a script that ends early, so the totals must reach both
    // ends.
    EXPECT_EQ(oldPosition, qsizetype(a.size())) << label;
    EXPECT_EQ(newPosition, qsizetype(b.size())) << label;
    EXPECT_TRUE(Diff::apply(script, a, b) == b) << label;
}

} // namespace

TEST(Diff, SmallKnownCasesGiveShortestScripts)
{
    struct Case {
        const char* a;
        const char* b;
        // Counts removed plus inserted elements, so a replacement costs 2. For "kitten" and
        // "sitting" the common part is "ittn", giving 6 + 7 - 2 * 4 = 5.
        qsizetype edits;
    } const cases[] = {
        { "", "", 0 },
        { "abc", "abc", 0 },
        { "", "abc", 3 },
        { "abc", "", 3 },
        { "ab", "ba", 2 },
        { "aaa", "aa", 1 },
        { "ABCABBA", "CBABAC", 5 },
        { "kitten", "sitting", 5 },
        { "abcdef", "azcyef", 4 },
        { "xaxbx", "abxx", 3 },
        { "abab", "baba", 2 },
        { "a", "b", 2 },
    };
    // Several scripts may be equally short, so this table fixes only the count and leaves the form
    // to expectWellFormed.
    for (const auto& c : cases) {
        const std::string a = c.a;
        const std::string b = c.b;
        const EditScript script = Diff::compute(a, b);
        EXPECT_EQ(Diff::editCount(script), c.edits) << a << " -> " << b;
        expectWellFormed(script, a, b, a + " -> " + b);
    }
}

TEST(Diff, ScriptsForSimpleEdits)
{
    struct Case {
        const char* a;
        const char* b;
        EditScript expected;
    } const cases[] = {
        { "", "", {} },
        { "same", "same", { equal(0, 0, 4) } },
        { "abcdef", "abXdef", { equal(0, 0, 2), removed(2, 1, 2), inserted(3, 2, 1), equal(3, 3, 3) } },
        { "bc", "abc", { inserted(0, 0, 1), equal(0, 1, 2) } },
        { "abc", "ab", { equal(0, 0, 2), removed(2, 1, 2) } },
        // Equal prefixes stay equal, so the later copy is the one removed.
        { "aXa", "a", { equal(0, 0, 1), removed(1, 2, 1) } },
        { "abc", "xyz", { removed(0, 3, 0), inserted(3, 0, 3) } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Diff::compute(std::string(c.a), std::string(c.b)), c.expected) << c.a << " -> " << c.b;
}

TEST(Diff, RandomSequencesMatchTheDynamicProgrammingLength)
{
    // Few letters give many equally short scripts and long snakes.
    std::mt19937 random(20260307);
    for (int round = 0; round < 400; ++round) {
        const int alphabet = 2 + round % 3;
        auto make = [&] {
            // Lengths run from 0 to 39, so empty strings can occur too.
            std::string s(size_t(random() % 40), 'a');
            for (char& ch : s)
                ch = char('a' + random() % alphabet);
            return s;
        };
        const std::string a = make();
        // Every fourth round compares a string with a near copy of itself. The 'z' lies outside
        // the alphabet, which reaches 'd' at most, so such a pair needs exactly one removal and
        // one insertion. An empty string is left as it is, since the index is taken modulo its
        // size.
        std::string b = round % 4 == 0 ? a : make();
        if (round % 4 == 0 && !b.empty())
            b[random() % b.size()] = 'z';
        const EditScript script = Diff::compute(a, b);
        // Elements outside the common subsequence are each removed or inserted once, which gives
        // the length of a shortest script.
        EXPECT_EQ(Diff::editCount(script), qsizetype(a.size() + b.size()) - 2 * lcsLength(a, b))
            << a << " -> " << b;
        expectWellFormed(script, a, b, a + " -> " + b);
        EXPECT_EQ(Diff::compute(a, b), script) << "not deterministic: " << a << " -> " << b;
    }
}

TEST(Diff, LinesOfTwoTranscriptRevisions)
{
    const QStringList before {
        QStringLiteral("# 周会记录"),
        QStringLiteral("今天我们讨论了三个问题。"),
        QStringLiteral("第一，预算需要重新评估。"),
        QStringLiteral("第二，发布时间推迟到五月。"),
        QStringLiteral("第三，招聘计划不变。"),
        QStringLiteral("下次会议在周五。"),
    };
    const QStringList after {
        QStringLiteral("# 周会记录"),
        QStringLiteral("今天我们讨论了三个问题。"),
        QStringLiteral("第一，预算需要重新评估。"),
        QStringLiteral("第二，发布时间推迟到六月。"),
        QStringLiteral("补充：测试资源不足。"),
        QStringLiteral("第三，招聘计划不变。"),
    };
    const EditScript script = Diff::lines(before, after);
    EXPECT_EQ(script,
        (EditScript {
            equal(0, 0, 3), removed(3, 1, 3), inserted(4, 3, 2), equal(4, 5, 1), removed(5, 1, 6) }));
    expectWellFormed(script, before, after, "transcript lines");
}

TEST(Diff, CharactersKeepUserPerceivedCharactersWhole)
{
    struct Case {
        const char* name;
        QString a;
        QString b;
        EditScript expected; // UTF-16 ranges
    } const cases[] = {
        { "Chinese words", QStringLiteral("我们明天去上海开会"), QStringLiteral("我们后天去北京开会"),
            { equal(0, 0, 2), removed(2, 1, 2), inserted(3, 2, 1), equal(3, 3, 2), removed(5, 2, 5),
                inserted(7, 5, 2), equal(7, 7, 2) } },
        // The shared thumb is not kept apart from its skin tone.
        { "emoji modifier", QStringLiteral("好👍🏻"), QStringLiteral("好👍🏽"),
            { equal(0, 0, 1), removed(1, 4, 1), inserted(5, 1, 4) } },
        // "e" + combining acute is one character, unequal to a plain "e".
        { "combining mark", QStringLiteral("cafe\u0301!"), QStringLiteral("cafe!"),
            { equal(0, 0, 3), removed(3, 2, 3), inserted(5, 3, 1), equal(5, 4, 1) } },
        { "astral characters", QStringLiteral("a𠀀b"), QStringLiteral("ab"),
            { equal(0, 0, 1), removed(1, 2, 1), equal(3, 1, 1) } },
    };
    for (const auto& c : cases) {
        const EditScript script = Diff::characters(c.a, c.b);
        EXPECT_EQ(script, c.expected) << c.name;
        EXPECT_EQ(Diff::apply(script, c.a, c.b), c.b) << c.name;
    }
}

TEST(Diff, GenericSequencesAndCustomEquality)
{
    const std::vector<int> a { 1, 2, 3, 4, 5 };
    const std::vector<int> b { 0, 1, 3, 4, 6, 5 };
    const EditScript numbers = Diff::compute(a, b);
    // The common part is 1, 3, 4, 5. The three edits insert 0, remove 2 and insert 6.
    EXPECT_EQ(Diff::editCount(numbers), 3);
    expectWellFormed(numbers, a, b, "numbers");

    // Tokens compared without regard to case: only the real change remains.
    const QStringList before { "Hello", "World", "again" };
    const QStringList after { "hello", "WORLD", "once", "again" };
    const EditScript tokens = Diff::compute(before, after,
        [](const QString& x, const QString& y) { return x.compare(y, Qt::CaseInsensitive) == 0; });
    EXPECT_EQ(tokens, (EditScript { equal(0, 0, 2), inserted(2, 2, 1), equal(2, 3, 1) }));
}

TEST(Diff, LongSequencesWithFewEditsStayCheap)
{
    // A quadratic table would need 4·10^10 cells here.
    std::vector<int> a(200000);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = int(i);
    std::vector<int> b = a;
    // Positions 5000, 15000 and so on up to 195000 are changed, 20 in all. The value -1 never
    // occurs in a, so each change costs one removal and one insertion, 40 together.
    for (size_t i = 5000; i < b.size(); i += 10000)
        b[i] = -1;
    const EditScript script = Diff::compute(a, b);
    EXPECT_EQ(Diff::editCount(script), 40);
    EXPECT_TRUE(Diff::apply(script, a, b) == b);
}
