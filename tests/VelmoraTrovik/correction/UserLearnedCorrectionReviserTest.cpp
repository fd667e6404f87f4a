/*
 * Checks the reviser that applies literal replacement rules learned from a user. A snapshot first
 * reduces the rules to a conflict-free, ordered set with a digest, and revising then matches a
 * text against that snapshot. The result holds the new text and edits whose offsets count UTF-16
 * units of the input.
 */
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"

#include "VelmoraBase/hash/Sha256.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Reviser = UserLearnedCorrectionReviser;
using Rule = Reviser::Rule;
using Edit = Reviser::Edit;

struct BoundaryCase {
    const char* name;
    QString input;
    QString expected;
};

// GoogleTest finds this through the parameter's namespace and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const BoundaryCase& c, std::ostream* os)
{
    *os << c.name;
}

class LearnedRuleBoundaries : public ::testing::TestWithParam<BoundaryCase> { };

TEST_P(LearnedRuleBoundaries, AsciiEdgesNeedNonWordNeighbours)
{
    // One source has ASCII letters at its edges and the other Han characters. Only the first needs
    // a non-word neighbour, because Han words are written without spaces. Neighbours are judged
    // beyond ASCII, so a Han character or an accented letter also blocks "teh".
    const Reviser::Snapshot snapshot(
        { Rule { u"teh"_qs, u"the"_qs, 5 }, Rule { u"研发"_qs, u"眼发"_qs, 1 } });
    EXPECT_EQ(Reviser::revise(GetParam().input, snapshot).text, GetParam().expected);
}

// The case names become part of the test names, so they must be unique and use only ASCII letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LearnedRuleBoundaries,
    ::testing::Values(BoundaryCase { "standalone_word", u"teh cat"_qs, u"the cat"_qs },
        BoundaryCase { "glued_to_next_word", u"tehcat"_qs, u"tehcat"_qs },
        BoundaryCase { "case_is_significant", u"Teh cat"_qs, u"Teh cat"_qs },
        BoundaryCase { "digit_before", u"2teh"_qs, u"2teh"_qs },
        BoundaryCase { "han_letter_before", u"我用teh"_qs, u"我用teh"_qs },
        BoundaryCase { "accented_letter_after", u"tehé"_qs, u"tehé"_qs },
        BoundaryCase { "punctuation_around", u"(teh)"_qs, u"(the)"_qs },
        BoundaryCase { "han_source_inside_han_phrase", u"我们研发部门"_qs, u"我们眼发部门"_qs }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserLearnedCorrectionReviser, ReportsEditWithUtf16OffsetsAfterEmoji)
{
    const Reviser::Snapshot snapshot({ Rule { u"teh"_qs, u"the"_qs, 5 } });
    const auto plain = Reviser::revise(u"teh cat"_qs, snapshot);
    EXPECT_EQ(plain.edits, (QList<Edit> { Edit { u"teh"_qs, u"the"_qs, 0, 3 } }));

    // The emoji fills units 0 and 1 and the space unit 2, so the matches start at 3 and 8;
    // counting code points would give 2 and 7.
    const auto shifted = Reviser::revise(u"😀 teh, teh"_qs, snapshot);
    EXPECT_EQ(shifted.text, u"😀 the, the"_qs);
    EXPECT_EQ(shifted.edits,
        (QList<Edit> { Edit { u"teh"_qs, u"the"_qs, 3, 3 }, Edit { u"teh"_qs, u"the"_qs, 8, 3 } }));
}

TEST(UserLearnedCorrectionReviser, LongerSourceWinsThenHigherScore)
{
    // Length is compared before score: the longer source wins with score 1 against 100, and the
    // shorter rule adds no edit inside the matched range.
    const Reviser::Snapshot lengths(
        { Rule { u"new york"_qs, u"New York"_qs, 1 }, Rule { u"new"_qs, u"New"_qs, 100 } });
    const auto result = Reviser::revise(u"new york"_qs, lengths);
    EXPECT_EQ(result.text, u"New York"_qs);
    EXPECT_EQ(result.edits.size(), 1);
}

TEST(UserLearnedCorrectionReviser, ConflictingSourcesAreDroppedAndDuplicatesKeepFirst)
{
    // The same source and replacement given twice is harmless, and the first entry keeps its score
    // of 5 although the second has 9.
    const Reviser::Snapshot duplicate({ Rule { u"teh"_qs, u"the"_qs, 5 }, Rule { u"teh"_qs, u"the"_qs, 9 } });
    EXPECT_EQ(duplicate.rules, (QList<Rule> { Rule { u"teh"_qs, u"the"_qs, 5 } }));

    // One source with two replacements is ambiguous, so both rules are dropped and the text stays
    // as it is.
    const Reviser::Snapshot conflict({ Rule { u"teh"_qs, u"the"_qs, 5 }, Rule { u"teh"_qs, u"tea"_qs, 5 } });
    EXPECT_TRUE(conflict.rules.isEmpty());
    EXPECT_EQ(Reviser::revise(u"teh"_qs, conflict).text, u"teh"_qs);

    // Canonically equal sources are one source taught two ways.
    const Reviser::Snapshot canonical(
        { Rule { u"cafe\u0301"_qs, u"low"_qs, 1 }, Rule { u"caf\u00E9"_qs, u"high"_qs, 9 } });
    EXPECT_TRUE(canonical.rules.isEmpty());
    EXPECT_EQ(Reviser::revise(u"caf\u00E9"_qs, canonical).text, u"caf\u00E9"_qs);
}

TEST(UserLearnedCorrectionReviser, ReplacementsDoNotChain)
{
    // Matching reads the input only, so the "b" produced by the first rule is not seen by the
    // second.
    const Reviser::Snapshot snapshot({ Rule { u"a"_qs, u"b"_qs, 0 }, Rule { u"b"_qs, u"c"_qs, 0 } });
    EXPECT_EQ(Reviser::revise(u"a"_qs, snapshot).text, u"b"_qs);
}

TEST(UserLearnedCorrectionReviser, DigestIgnoresInputOrderAndScore)
{
    const Rule one { u"teh"_qs, u"the"_qs, 5 };
    const Rule two { u"adn"_qs, u"and"_qs, 1 };
    const Reviser::Snapshot forward({ one, two });
    const Reviser::Snapshot backward({ two, one });
    // Rules are sorted when the snapshot is built, which puts "adn" before "teh" whatever order
    // they came in.
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward.rules.first().source, u"adn"_qs);

    Rule rescored = one;
    rescored.score = 7;
    const Reviser::Snapshot changed({ rescored, two });
    EXPECT_EQ(changed.digest, forward.digest);
    EXPECT_EQ(changed.rules.first().source, u"adn"_qs);
    // Scores take part in equality even though the digest omits them.
    EXPECT_NE(changed, forward);

    // U+0000 precedes each rule and U+0001 separates its source from its replacement, so text
    // cannot slide from one field to the next without changing the hash.
    const QString framed = u"user-learned-correction-v1"_qs + QChar(u'\u0000') + u"adn"_qs + QChar(u'\u0001')
        + u"and"_qs + QChar(u'\u0000') + u"teh"_qs + QChar(u'\u0001') + u"the"_qs;
    EXPECT_EQ(forward.digest, Sha256::hexDigest(QStringView(framed)));
}

TEST(UserLearnedCorrectionReviser, EmptyRulesLeaveTextAlone)
{
    const Reviser::Snapshot empty(QList<Rule> {});
    EXPECT_TRUE(empty.compiledByFirstCharacter.isEmpty());
    // Without rules the digest covers the version label alone.
    EXPECT_EQ(empty.digest, Sha256::hexDigest(QStringView(u"user-learned-correction-v1")));
    EXPECT_EQ(Reviser::revise(u"teh"_qs, empty), (Reviser::Result { u"teh"_qs, {} }));

    // An empty source stays in the rule list but matches nowhere; otherwise it would match at
    // every position.
    const Reviser::Snapshot emptySource({ Rule { QString(), u"x"_qs, 0 } });
    EXPECT_EQ(emptySource.rules.size(), 1);
    EXPECT_EQ(Reviser::revise(u"abc"_qs, emptySource).text, u"abc"_qs);
}

TEST(UserLearnedCorrectionReviser, RuleAndEditRoundTripThroughJsonAndRequireEveryKey)
{
    const Rule rule { u"teh"_qs, u"the"_qs, 5 };
    EXPECT_EQ(Rule::fromJson(rule.toJson()), rule);
    QJsonObject missing = rule.toJson();
    missing.remove(u"score"_qs);
    // A missing key makes the whole rule unreadable; no default score is filled in.
    EXPECT_EQ(Rule::fromJson(missing), std::nullopt);

    const Edit edit { u"teh"_qs, u"the"_qs, 3, 3 };
    EXPECT_EQ(Edit::fromJson(edit.toJson()), edit);
    QJsonObject wrongType = edit.toJson();
    // A number written as a string is rejected, not converted.
    wrongType[u"sourceUTF16Offset"_qs] = u"3"_qs;
    EXPECT_EQ(Edit::fromJson(wrongType), std::nullopt);
}

} // namespace
} // namespace velmora
