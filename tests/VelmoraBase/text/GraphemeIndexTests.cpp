/*
 * Checks how a cluster index maps between cluster numbers and UTF-16 offsets, cuts substrings,
 * searches text and grows from an earlier index. Most expectations are offsets written out by hand
 * in tables, while the extension test compares its result with an index built afresh. The shared
 * strings mix surrogate pairs, joiners and combining marks, so a cluster number and a unit offset
 * soon drift apart and a mix-up of the two shows. Each test builds its own indexes and shares
 * nothing but these constant strings.
 */
#include "VelmoraBase/text/GraphemeIndex.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <vector>

using namespace velmora;
using Range = GraphemeIndex::Range;

namespace velmora {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace that
// encloses the range's class. Without it a failed comparison prints raw bytes instead of something
// like [1, +2].
inline void PrintTo(const GraphemeIndex::Range& range, std::ostream* out)
{
    *out << '[' << range.start << ", +" << range.count << ']';
}
} // namespace velmora

namespace {

const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 8 units
// Each flag is two regional indicators of two units each, so it is one cluster of 4 units.
const QString kChina = QStringLiteral("\U0001F1E8\U0001F1F3");
const QString kUnitedStates = QStringLiteral("\U0001F1FA\U0001F1F8");
const QString kDecomposedE = QStringLiteral("e\u0301"); // e + combining acute
// Canonically equal to the string above but one unit long instead of two, so a search that
// compared raw units would miss one form when given the other.
const QString kComposedE = QStringLiteral("\u00E9");

} // namespace

TEST(GraphemeIndex, MapsClustersToUtf16OffsetsBothWays)
{
    struct Case {
        const char* name;
        QString text;
        // Holds one more entry than there are clusters, because the end of the text counts as a
        // boundary; an empty text still has the boundary 0.
        std::vector<qsizetype> boundaries; // UTF-16 offset of every cluster boundary
    };
    const Case cases[] = {
        { "empty", QString(), { 0 } },
        { "zwj family between letters", QStringLiteral("a") + kFamily + QStringLiteral("b"),
            { 0, 1, 9, 10 } },
        { "two flags side by side", kChina + kUnitedStates, { 0, 4, 8 } },
        { "combining marks", QStringLiteral("a\u0301\u0323") + kDecomposedE + QStringLiteral("x"),
            { 0, 3, 5, 6 } },
        { "crlf and han", QStringLiteral("中\r\n文"), { 0, 1, 3, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphemeIndex index(c.text);
        // The size is cast to a signed type before 1 is subtracted. A mismatch stops the whole
        // test here, since the checks below would then compare unrelated clusters.
        ASSERT_EQ(index.count(), qsizetype(c.boundaries.size()) - 1);
        for (size_t i = 0; i < c.boundaries.size(); ++i) {
            EXPECT_EQ(index.utf16Offset(qsizetype(i)), c.boundaries[i]);
            // At the last boundary this expects the cluster count itself, one past the last
            // cluster.
            EXPECT_EQ(index.position(c.boundaries[i]), qsizetype(i));
            EXPECT_TRUE(index.isBoundary(c.boundaries[i]));
            // Every unit inside a cluster belongs to that cluster.
            if (i + 1 < c.boundaries.size()) {
                // With the family at 1 to 9, units 2 to 8 must all report cluster 1 and none of
                // them may be a boundary.
                for (qsizetype unit = c.boundaries[i] + 1; unit < c.boundaries[i + 1]; ++unit) {
                    EXPECT_EQ(index.position(unit), qsizetype(i)) << "unit " << unit;
                    EXPECT_FALSE(index.isBoundary(unit));
                }
            }
        }
        // Out of range: clamped.
        EXPECT_EQ(index.utf16Offset(-1), 0);
        EXPECT_EQ(index.utf16Offset(index.count() + 5), c.text.size());
        EXPECT_EQ(index.position(c.text.size() + 5), index.count());
    }
}

TEST(GraphemeIndex, SubstringsAndRangesNeverSplitACluster)
{
    // The clusters start at units 0, 1, 9, 13 and 15, and the text ends at 19. The numbers below
    // follow from these.
    const QString text = QStringLiteral("x") + kFamily + kChina + kDecomposedE + kUnitedStates;
    const GraphemeIndex index(text);
    ASSERT_EQ(index.count(), 5);
    EXPECT_EQ(index.substring({ 1, 2 }), kFamily + kChina);
    EXPECT_EQ(index.substring({ 3, 10 }), kDecomposedE + kUnitedStates) << "clamped at the end";
    EXPECT_EQ(index.substring({ 2, 0 }), QString());
    // Clusters 2 and 3 are the first flag and the decomposed letter, so the span runs from 9 to
    // 15.
    EXPECT_EQ(index.utf16Range({ 2, 2 }), TextRange::fromBounds(9, 15));
    EXPECT_EQ(index.view({ 4, 1 }), kUnitedStates);

    // A UTF-16 span that cuts into clusters widens to the clusters it touches.
    EXPECT_EQ(index.range(TextRange { 3, 8 }), (Range { 1, 2 }))
        << "from inside the family into the first flag";
    EXPECT_EQ(index.range(TextRange { 14, 1 }), (Range { 3, 1 })) << "only the combining mark";
    // An empty span on a boundary stays empty and takes the number of the cluster that starts
    // there.
    EXPECT_EQ(index.range(TextRange { 9, 0 }), (Range { 2, 0 }));
    // Going to units and back must lose nothing when the span already lies on boundaries.
    EXPECT_EQ(index.range(index.utf16Range({ 1, 3 })), (Range { 1, 3 }));
}

TEST(GraphemeIndex, FindsCanonicallyEquivalentTextOnClusterBoundariesOverlapping)
{
    struct Case {
        const char* name;
        QString text;
        QString phrase;
        qsizetype from;
        std::vector<Range> hits;
    };
    // Hits are counted in clusters of the searched text, not in units. In the decomposed case each
    // accented letter is one cluster, so the second word starts at 5 whichever form its last
    // letter has.
    const Case cases[] = {
        { "overlapping occurrences", QStringLiteral("aaaa"), QStringLiteral("aa"), 0,
            { { 0, 2 }, { 1, 2 }, { 2, 2 } } },
        { "from a later position", QStringLiteral("abab"), QStringLiteral("ab"), 1, { { 2, 2 } } },
        { "decomposed text, composed phrase",
            QStringLiteral("caf") + kDecomposedE + QStringLiteral(" caf") + kComposedE,
            QStringLiteral("caf") + kComposedE, 0, { { 0, 4 }, { 5, 4 } } },
        { "composed text, decomposed phrase", kComposedE + kComposedE, kDecomposedE, 0,
            { { 0, 1 }, { 1, 1 } } },
        { "a base letter without its mark is no match", kDecomposedE + QStringLiteral("e"),
            QStringLiteral("e"), 0, { { 1, 1 } } },
        { "a flag split between two flags is no match", kChina + kUnitedStates,
            QStringLiteral("\U0001F1F3\U0001F1FA"), 0, {} },
        { "a whole flag", kChina + kUnitedStates + kChina, kChina, 0, { { 0, 1 }, { 2, 1 } } },
        { "part of a zwj sequence is no match", kFamily + QStringLiteral("\U0001F468"),
            QStringLiteral("\U0001F468"), 0, { { 1, 1 } } },
        { "the whole zwj sequence", QStringLiteral("a") + kFamily, kFamily, 0, { { 1, 1 } } },
        { "han after emoji", kFamily + QStringLiteral("会议会议"), QStringLiteral("会议"), 1,
            { { 1, 2 }, { 3, 2 } } },
        { "empty phrase", QStringLiteral("abc"), QString(), 0, {} },
        { "from past the end", QStringLiteral("abc"), QStringLiteral("c"), 3, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphemeIndex index(c.text);
        const QList<Range> hits = index.findAll(c.phrase, c.from);
        EXPECT_EQ(std::vector<Range>(hits.cbegin(), hits.cend()), c.hits);
        const std::optional<Range> first = index.find(c.phrase, c.from);
        // The single search must agree with the first entry of the full list, and give no value
        // where that list is empty.
        EXPECT_EQ(first, c.hits.empty() ? std::nullopt : std::optional(c.hits.front()));
    }
}

TEST(GraphemeIndex, ConcurrentFirstSearchesAgree)
{
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += kDecomposedE + kFamily + QStringLiteral("会");
    // No search runs on this index before the threads start, so whatever a first search does
    // happens while the others are searching too.
    const GraphemeIndex index(text);
    // No search can return -1, so an element that a thread failed to fill would show up in the
    // final comparison.
    std::vector<qsizetype> counts(4, -1);
    std::vector<std::thread> threads;
    // The loop variable is captured by value because it changes while the threads run. Each thread
    // writes only its own element and the vector is never resized, so the writes do not race.
    for (size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] { counts[t] = index.findAll(kComposedE).size(); });
    // Joining comes before the counts are read, and destroying a thread that is still joinable
    // would end the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counts, std::vector<qsizetype>(4, 2000));
}

TEST(GraphemeIndex, AnIndexExtendedByAppendedTextEqualsOneBuiltAfresh)
{
    const QString man = QStringLiteral("\U0001F468");
    const QString flagHalf = QStringLiteral("\U0001F1FA");
    struct Case {
        const char* name;
        QString base;
        QString text;
    };
    // Appended text can change the last cluster of the base, so old boundaries cannot simply be
    // kept. A flag and a half has boundaries 0, 4, 6; once the second half arrives they are 0, 4,
    // 8, and the one at 6 must vanish. In the edit case the base is not even a prefix of the new
    // text.
    const Case cases[] = {
        { "plain append", QStringLiteral("会议开始了。"), QStringLiteral("会议开始了。We ship on Friday.") },
        { "a mark joins the last letter", QStringLiteral("cafe"), QStringLiteral("cafe\u0301 noir") },
        { "a joiner sequence grows", QStringLiteral("hi ") + man + QStringLiteral("\u200D"),
            QStringLiteral("hi ") + man + QStringLiteral("\u200D\U0001F469 ok") },
        { "a flag completes its pair", kChina + flagHalf, kChina + kUnitedStates + QStringLiteral("!") },
        { "the same text", QStringLiteral("abc"), QStringLiteral("abc") },
        { "an edit before the end", QStringLiteral("abcdef"), QStringLiteral("abXdefg") },
        { "from nothing", QString(), QStringLiteral("x") + kFamily },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The base index is a temporary that is gone after this statement, so the checks below
        // also need the result to stand without it.
        const GraphemeIndex extended = GraphemeIndex::extending(GraphemeIndex(c.base), c.text);
        const GraphemeIndex fresh(c.text);
        EXPECT_EQ(extended.text(), c.text);
        ASSERT_EQ(extended.count(), fresh.count());
        for (qsizetype i = 0; i <= fresh.count(); ++i)
            EXPECT_EQ(extended.utf16Offset(i), fresh.utf16Offset(i)) << "cluster " << i;
        // Takes the last unit, not the last cluster, so every row needs a non-empty text. After
        // the family it is half a surrogate pair; only agreement between the two indexes is asked
        // for.
        EXPECT_EQ(extended.find(QStringView(c.text).last(1)), fresh.find(QStringView(c.text).last(1)));
    }
}
