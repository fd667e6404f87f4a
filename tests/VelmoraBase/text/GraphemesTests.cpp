/*
 * Checks counting, cluster boundaries, truncation, paragraph lookup and the widening of ranges on
 * plain strings, without a prebuilt index. Expected values are mostly written out in tables, but
 * one test takes them from an ICU character iterator and another derives them from the length of a
 * text it generates. Ranges are given as a UTF-16 location and a length, while limits for
 * truncation and prefixes count clusters. Keeping those two units apart is what most of the sample
 * strings are chosen for.
 */
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextMetrics.h"

#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

using namespace velmora;

namespace {

// Four emoji and three joiners: 11 units, 7 scalars and 25 UTF-8 bytes, yet one cluster.
const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
const QString kThumbsUpMedium = QStringLiteral("\U0001F44D\U0001F3FD");
const QString kChina = QStringLiteral("\U0001F1E8\U0001F1F3");
const QString kUnitedStates = QStringLiteral("\U0001F1FA\U0001F1F8");

// The four expected sizes of one text. The unit count exceeds the scalar count by one for each
// surrogate pair, and the cluster count is never above the scalar count.
struct CountCase {
    const char* name;
    QString text;
    qsizetype graphemes;
    qsizetype scalars;
    qsizetype utf16;
    qsizetype utf8;
};

} // namespace

TEST(TextMetrics, CountsGraphemesScalarsUtf16UnitsAndUtf8Bytes)
{
    // For the stacked marks, a letter with three marks and a plain letter make 2 clusters and 5
    // scalars; the marks take two bytes each in UTF-8, so the bytes come to 1 + 6 + 1 = 8.
    const CountCase cases[] = {
        { "empty", QString(), 0, 0, 0, 0 },
        { "ascii", QStringLiteral("abc"), 3, 3, 3, 3 },
        { "combining mark", QStringLiteral("e\u0301"), 1, 2, 2, 3 },
        { "stacked marks", QStringLiteral("a\u0301\u0302\u0323b"), 2, 5, 5, 8 },
        { "zwj family", kFamily, 1, 7, 11, 25 },
        { "two flags", kChina + kUnitedStates, 2, 4, 8, 16 },
        { "flag and a lone regional indicator", kChina + QStringLiteral("\U0001F1FA"), 2, 3, 6, 12 },
        { "skin tone modifier", kThumbsUpMedium, 1, 2, 4, 8 },
        { "keycap", QStringLiteral("1\uFE0F\u20E3"), 1, 3, 3, 7 },
        { "crlf is one character", QStringLiteral("a\r\nb"), 3, 4, 4, 4 },
        { "hangul jamo syllable", QStringLiteral("\u1100\u1161\u11A8"), 1, 3, 3, 9 },
        { "han", QStringLiteral("中文"), 2, 2, 2, 6 },
        { "astral han", QStringLiteral("\U00020000"), 1, 1, 2, 4 },
        { "two bytes", QStringLiteral("é"), 1, 1, 1, 2 },
        { "lone surrogate encodes as a replacement", QString(QChar(0xD800)), 1, 1, 1, 3 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextMetrics::graphemeCount(c.text), c.graphemes) << c.name;
        // The same cluster count is reachable through two classes, and both must give the same
        // answer.
        EXPECT_EQ(Graphemes::count(c.text), c.graphemes) << c.name;
        EXPECT_EQ(TextMetrics::scalarCount(c.text), c.scalars) << c.name;
        EXPECT_EQ(TextMetrics::utf16Count(c.text), c.utf16) << c.name;
        EXPECT_EQ(TextMetrics::utf8ByteCount(c.text), c.utf8) << c.name;
        // Qt's own encoder serves as a second opinion for well-formed text only. The guard looks
        // for this one unit, so a new row with a different lone surrogate would still be compared
        // with Qt.
        if (!c.text.contains(QChar(0xD800))) {
            EXPECT_EQ(TextMetrics::utf8ByteCount(c.text), c.text.toUtf8().size()) << c.name;
        }
    }
}

TEST(Graphemes, ClustersAreUtf16RangesThatTileTheText)
{
    const QString text = QStringLiteral("a") + kChina + QStringLiteral("e\u0301") + kFamily;
    // Each location is the previous location plus its length, ending at 7 + 11 = 18, the size of
    // the text, so there are no gaps or overlaps.
    const QList<TextRange> expected { { 0, 1 }, { 1, 4 }, { 5, 2 }, { 7, 11 } };
    EXPECT_EQ(Graphemes::clusters(text), expected);
    EXPECT_EQ(Graphemes::boundaries(text), (QList<qsizetype> { 0, 1, 5, 7, 18 }));
    // An empty text has one boundary but no cluster, which keeps the cluster count equal to the
    // boundary count less one.
    EXPECT_EQ(Graphemes::boundaries(QString()), QList<qsizetype> { 0 });
    EXPECT_TRUE(Graphemes::clusters(QString()).isEmpty());
}

// ASCII is cut without ICU; the boundaries around and between other text
// are still those ICU finds over the whole text.
TEST(Graphemes, AsciiBesideOtherTextKeepsTheRulesBoundaries)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> reference(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    // Each row puts ASCII where a neighbour may or may not join it. The first has the boundaries
    // 0, 1, 2, 4, 5, 6, 7, 9, 10: a CR followed by LF is one cluster, but a CR before another CR
    // stands alone. In the third, the sign U+0600 attaches to the letter after it, so ASCII cannot
    // be cut by looking only at what follows.
    const QString texts[] = {
        QStringLiteral("ab\r\ncd\r\r\n\n"),
        QStringLiteral("e\u0301x cafe\u0301\u0301!"),
        QStringLiteral("a\u0600b\u0600\u0600c"),
        QStringLiteral("x\u0915\u094D\u0937y\u0915\u093F"),
        QStringLiteral("a") + kChina + kUnitedStates + QStringLiteral("b") + kChina
            + QStringLiteral("\U0001F1E8"),
        QStringLiteral("ab") + kFamily + QStringLiteral("cd") + kThumbsUpMedium + QStringLiteral("\u200Dz"),
        QStringLiteral("中文 abc 中文\r\n中"),
        QStringLiteral("\r\u0301\n\u0301a\r"),
        QStringLiteral("\u0301\u0301ab"),
    };
    for (const QString& text : texts) {
        // A read-only alias onto the QString's buffer, not a copy, so the text must stay alive and
        // unchanged while the iterator walks it.
        const icu::UnicodeString alias(
            false, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
        reference->setText(alias);
        // The iterator's first step already returns the end of the first cluster, so the leading 0
        // has to be put in by hand.
        QList<qsizetype> expected { 0 };
        for (int32_t end = reference->next(); end != icu::BreakIterator::DONE; end = reference->next())
            expected.append(end);
        EXPECT_EQ(Graphemes::boundaries(text), expected) << text.toStdString();
        EXPECT_EQ(Graphemes::count(text), expected.size() - 1) << text.toStdString();
    }
    reference->setText(icu::UnicodeString());
}

TEST(Graphemes, BoundaryTestRejectsOffsetsInsideACluster)
{
    const QString text = QStringLiteral("a") + kThumbsUpMedium + QStringLiteral("b"); // boundaries 0 1 5 6
    for (qsizetype offset : { 0, 1, 5, 6 })
        EXPECT_TRUE(Graphemes::isBoundary(text, offset)) << offset;
    // Offsets outside the text, here -1 and 7, are answered with false and not clamped to the
    // nearest end.
    for (qsizetype offset : { -1, 2, 3, 4, 7 })
        EXPECT_FALSE(Graphemes::isBoundary(text, offset)) << offset;
    EXPECT_TRUE(Graphemes::isBoundary(QString(), 0));
}

TEST(Graphemes, TruncationCutsWholeClustersAndAppendsAnEllipsisOnlyWhenCut)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype max;
        QString expected;
    };
    // The limit counts clusters of the original text and the ellipsis comes on top, so a limit of
    // 2 gives three characters. With a limit of 0 a non-empty text shrinks to the ellipsis, while
    // an empty one has nothing to cut and gains none.
    const Case cases[] = {
        { "cut", QStringLiteral("你好世界"), 2, QStringLiteral("你好…") },
        { "exactly at the limit", QStringLiteral("abc"), 3, QStringLiteral("abc") },
        { "below the limit", QStringLiteral("abc"), 5, QStringLiteral("abc") },
        { "zwj sequence kept whole", kFamily + QStringLiteral("x"), 1, kFamily + QStringLiteral("…") },
        { "combining mark kept with its base", QStringLiteral("e\u0301f"), 1, QStringLiteral("e\u0301…") },
        { "flags are not split", kChina + kUnitedStates, 1, kChina + QStringLiteral("…") },
        { "zero keeps only the ellipsis", QStringLiteral("abc"), 0, QStringLiteral("…") },
        { "empty stays empty", QString(), 0, QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Graphemes::truncated(c.text, c.max), c.expected) << c.name;
    // A caller's own ellipsis is not counted either: limit 3 gives six characters here.
    EXPECT_EQ(Graphemes::truncated(QStringLiteral("abcdef"), 3, u"..."), QStringLiteral("abc..."));
    EXPECT_EQ(Graphemes::prefix(kFamily + kChina + QStringLiteral("z"), 2), kFamily + kChina);
    // Prefixes add no ellipsis, and a limit beyond the end returns the whole text.
    EXPECT_EQ(Graphemes::prefix(QStringLiteral("ab"), 9), QStringLiteral("ab"));
}

// Callers skip the break iterator for text made only of standalone units,
// so every such unit must stay one cluster beside any other, itself included.
TEST(Graphemes, StandaloneUnitsAreOneClusterBesideEachOther)
{
    QString units;
    // The counter is wider than the unit it stands for: a 16-bit one would wrap from 0xFFFF to 0
    // and the loop would never end.
    for (char32_t u = 0; u <= 0xFFFF; ++u)
        if (Graphemes::isStandaloneUnit(char16_t(u)))
            units.append(QChar(char16_t(u)));
    // Guards against an empty pass: if the predicate rejected nearly everything, the loop below
    // would have little or nothing to check.
    ASSERT_GT(units.size(), 20000);
    // One of each range and kind, placed on both sides of every unit.
    const QString neighbours
        = QStringLiteral("a \t\n\u00A9\u00AD\u2019\u203C\u3000\u3001\u3030\u4E2D\u3400\uFF0C");
    for (const QChar u : units) {
        // A lone mark first: the break iterator itself answers, not the
        // shortcut for text made only of standalone units.
        QString text = QStringLiteral("\u0301");
        // Adds the unit twice and then the neighbour, so the unit meets itself and stands before
        // each neighbour; the next round, or the final append, puts it after that neighbour as
        // well.
        for (const QChar n : neighbours)
            text += QString(u) + u + n;
        text += u;
        // With 14 neighbours the text is 1 + 14 * 3 + 1 = 44 units long, and every unit, the
        // leading mark included, must be its own cluster. A single join would make the count
        // smaller.
        EXPECT_EQ(Graphemes::count(text), text.size()) << std::hex << int(u.unicode());
    }
    // Units that do join a neighbour are not standalone.
    for (const char16_t joining :
        { u'\r', u'\u0301', u'\u200D', u'\u1100', u'\u302A', char16_t(0xD83C), u'\uFF9E' })
        EXPECT_FALSE(Graphemes::isStandaloneUnit(joining)) << std::hex << int(joining);
}

TEST(Graphemes, ParagraphRangeIncludesItsBreakAndTakesCrLfAsOne)
{
    struct Case {
        const char* name;
        QString text;
        TextRange range;
        // Includes the break that ends the paragraph, so in the line feed row "cd" with its LF is
        // 3 units from location 3.
        TextRange paragraph;
    };
    // A range that touches two paragraphs yields both, as units 1 to 4 give 0 to 6. An empty range
    // right after a break belongs to the paragraph that follows, and a range that runs past the
    // end is cut off there. A range on the LF of a pair still finds the paragraph which that pair
    // ends.
    const Case cases[] = {
        { "no break", QStringLiteral("abc"), { 1, 1 }, { 0, 3 } },
        { "line feed", QStringLiteral("ab\ncd\nef"), { 4, 1 }, { 3, 3 } },
        { "carriage return", QStringLiteral("ab\rcd"), { 0, 1 }, { 0, 3 } },
        { "CR LF after", QStringLiteral("ab\r\ncd"), { 1, 1 }, { 0, 4 } },
        { "CR LF before", QStringLiteral("ab\r\ncd"), { 4, 2 }, { 4, 2 } },
        { "range on the LF of a pair", QStringLiteral("ab\r\ncd"), { 3, 1 }, { 0, 4 } },
        { "paragraph separator", QStringLiteral("ab\u2029cd\u2029"), { 3, 1 }, { 3, 3 } },
        { "range over two paragraphs", QStringLiteral("ab\ncd\nef"), { 1, 3 }, { 0, 6 } },
        { "empty range at a break", QStringLiteral("ab\ncd"), { 3, 0 }, { 3, 2 } },
        { "range past the end", QStringLiteral("ab\ncd"), { 4, 10 }, { 3, 2 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Graphemes::paragraphRange(c.text, c.range), c.paragraph) << c.name;
}

TEST(Graphemes, WholeClustersWidensOnlyWhereACharacterIsCut)
{
    const QString text = QStringLiteral("a") + kThumbsUpMedium + QStringLiteral("be\u0301c") + kChina;
    // a(0) 👍🏽(1..5) b(5) é(6..8) c(8) 🇨🇳(9..13)
    struct Case {
        TextRange range;
        TextRange widened;
    };
    // Both ends move outwards, and only when they fall inside a cluster: units 7 to 10 start
    // within the accented letter and end within the flag, so they become 6 to 13. An end beyond
    // the text is first brought back to 13. An empty range inside a cluster does not stay empty
    // but grows to that whole cluster, as the last row shows.
    const Case cases[] = {
        { { 0, 1 }, { 0, 1 } },
        { { 2, 1 }, { 1, 4 } },
        { { 5, 2 }, { 5, 3 } },
        { { 7, 3 }, { 6, 7 } },
        { { 0, 13 }, { 0, 13 } },
        { { 11, 20 }, { 9, 4 } },
        { { 3, 0 }, { 1, 4 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Graphemes::wholeClusters(text, c.range), c.widened)
            << c.range.location << "+" << c.range.length;
}
