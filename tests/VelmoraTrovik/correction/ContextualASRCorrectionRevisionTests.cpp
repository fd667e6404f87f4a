/*
 * Runs text through Correction::revise against a snapshot and checks the new text, the status and
 * the decision for each candidate. The table covers what lets a candidate through or holds it
 * back: context, protection, exclusion and overlap. Separate tests cover calls that end before
 * evaluation, an alias and a phonetic match on the same word, and what the snapshot digest depends
 * on. lexicon() and snapshot() build their value once and share it, while configuration() returns
 * a fresh copy that a test may change.
 */
#include "VelmoraTrovik/correction/ContextualASRCorrectionSnapshot.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Correction = ContextualASRCorrection;
using Rule = Correction::Rule;

const ASRPronunciationLexicon& lexicon()
{
    // The two entries differ in their first phone alone, V against B, which gives belmora a
    // distance of 1 from Velmora.
    static const ASRPronunciationLexicon value(
        u"VELMORA V EH1 L M AO0 R AH0\nBELMORA B EH1 L M AO0 R AH0\n"_qs);
    return value;
}

// r1 is the one rule that allows phonetic matches. r3 can collide with it: in "open vel mora x",
// r1 claims "vel mora" after "open", and r3 claims "mora x" after "open vel".
Correction::Configuration configuration()
{
    return Correction::Configuration { u"notes"_qs,
        { { u"Velmora"_qs, {} }, { u"Velmara"_qs, {} }, { u"\u6570\u636E"_qs, {} } },
        {
            Rule { u"r1"_qs, u"Velmora"_qs, { u"vel mora"_qs }, u"open"_qs, {}, { u"not this"_qs }, true,
                u"user"_qs },
            Rule { u"r2"_qs, u"\u6570\u636E"_qs, { u"\u4E66\u5C40"_qs }, u"\u6253\u5F00"_qs, {}, {}, false,
                u"user"_qs },
            Rule { u"r3"_qs, u"Velmara"_qs, { u"mora x"_qs }, u"open vel"_qs, {}, {}, false, u"user"_qs },
        } };
}

const Correction::Snapshot& snapshot()
{
    // Dereferenced without a check, so the configuration above has to stay valid for the tests
    // that use this snapshot.
    static const Correction::Snapshot value = *Correction::Snapshot::make(configuration(), lexicon());
    return value;
}

struct RevisionCase {
    const char* name;
    QString text;
    QString revised;
    QStringList statuses; // decision statuses in candidate order
};

class RevisionTest : public testing::TestWithParam<RevisionCase> { };

TEST_P(RevisionTest, ReplacesOnlyWhatARuleAndItsContextJustify)
{
    const RevisionCase& c = GetParam();
    const Correction::Result result = Correction::revise(c.text, snapshot(), u"notes"_qs, {});
    EXPECT_EQ(result.status, u"evaluated"_qs);
    EXPECT_EQ(result.text, c.revised);
    QStringList statuses;
    for (const Correction::Decision& decision : result.decisions) {
        statuses.append(decision.status);
        // Ranges index the input in UTF-16 units, not the revised text, so they must hold even
        // when earlier edits changed the length. An emoji before a candidate counts as two.
        EXPECT_EQ(decision.source, c.text.mid(decision.range.location, decision.range.length));
    }
    EXPECT_EQ(statuses, c.statuses);
}

// A context has to adjoin the candidate as a whole phrase: spaces and tabs may lie between, a
// comma may not, and the "open" inside "reopen" does not count. Exclusions stop at a comma too. In
// "open vel mora x. open vel mora" the first two candidates share "mora", so both are ambiguous
// and their words stay; the third, after the full stop, is applied. A protected candidate still
// gets a decision.
INSTANTIATE_TEST_SUITE_P(Cases, RevisionTest,
    testing::Values(RevisionCase { "aliasAfterContext", u"please open vel mora now"_qs,
                        u"please open Velmora now"_qs, { u"applied"_qs } },
        RevisionCase {
            "spacesAndTabsBetween", u"open \t  Vel Mora"_qs, u"open \t  Velmora"_qs, { u"applied"_qs } },
        RevisionCase {
            "commaBreaksContext", u"open, vel mora"_qs, u"open, vel mora"_qs, { u"noContext"_qs } },
        RevisionCase {
            "contextInsideLongerWord", u"reopen vel mora"_qs, u"reopen vel mora"_qs, { u"noContext"_qs } },
        RevisionCase { "codeIsProtected", u"open `vel mora`"_qs, u"open `vel mora`"_qs, { u"protected"_qs } },
        // Each kind of quotation protects on its own.
        RevisionCase { "curlyQuoteIsProtected", u"open \u201Cvel mora\u201D"_qs, u"open \u201Cvel mora\u201D"_qs,
            { u"protected"_qs } },
        RevisionCase { "cornerBracketIsProtected", u"open \u300Cvel mora\u300D"_qs, u"open \u300Cvel mora\u300D"_qs,
            { u"protected"_qs } },
        RevisionCase { "singleQuoteIsProtected", u"open 'vel mora'"_qs, u"open 'vel mora'"_qs, { u"protected"_qs } },
        RevisionCase { "webAddressInCapitalsIsProtected", u"open WWW.belmora"_qs, u"open WWW.belmora"_qs,
            { u"protected"_qs } },
        RevisionCase { "exclusionVetoes", u"open vel mora not this"_qs, u"open vel mora not this"_qs,
            { u"excludedContext"_qs } },
        RevisionCase { "exclusionBeyondCommaIgnored", u"open vel mora, not this"_qs,
            u"open Velmora, not this"_qs, { u"applied"_qs } },
        RevisionCase { "phoneticNeedsItsRule", u"open belmora"_qs, u"open Velmora"_qs, { u"applied"_qs } },
        RevisionCase { "hanContextWithoutSpace", u"\u6253\u5F00\u4E66\u5C40"_qs,
            u"\u6253\u5F00\u6570\u636E"_qs, { u"applied"_qs } },
        RevisionCase { "hanContextBeyondComma", u"\u6253\u5F00\uFF0C\u4E66\u5C40"_qs,
            u"\u6253\u5F00\uFF0C\u4E66\u5C40"_qs, { u"noContext"_qs } },
        RevisionCase { "overlappingPassesAreAmbiguous", u"open vel mora x. open vel mora"_qs,
            u"open vel mora x. open Velmora"_qs, { u"ambiguous"_qs, u"ambiguous"_qs, u"applied"_qs } },
        RevisionCase { "severalEditsAfterEmoji",
            u"\U0001F600 open vel mora. \u6253\u5F00\u4E66\u5C40 open belmora"_qs,
            u"\U0001F600 open Velmora. \u6253\u5F00\u6570\u636E open Velmora"_qs,
            { u"applied"_qs, u"applied"_qs, u"applied"_qs } },
        // Long unpunctuated runs must not exhaust the protection patterns.
        RevisionCase { "longHanRun", u"\u6253\u5F00\u4E66\u5C40"_qs + QString(10000, u'\u597D'),
            u"\u6253\u5F00\u6570\u636E"_qs + QString(10000, u'\u597D'), { u"applied"_qs } },
        RevisionCase { "longLatinRun", u"open vel mora "_qs + QString(12000, u'x'),
            u"open Velmora "_qs + QString(12000, u'x'), { u"applied"_qs } }),
    [](const testing::TestParamInfo<RevisionCase>& info) { return info.param.name; });

TEST(ContextualASRCorrectionRevisionTest, EarlyStatusesLeaveTextUntouched)
{
    // The letters and spaces take 14 units and the emoji two, so the size is 16.
    const QString text = u"open vel mora \U0001F600"_qs;
    struct Case {
        QString text;
        QString scope;
        QList<Correction::TextRange> ranges;
        QString status;
    };
    // The scope is compared exactly, so one trailing space is a mismatch. A range of location 0
    // and length 15 would cut the emoji's surrogate pair in half, and a length of -1 is no range
    // at all; both are refused.
    const Case cases[] = {
        { text, u"notes "_qs, {}, u"scopeMismatch"_qs },
        { QString(20001, u' '), u"notes"_qs, {}, u"inputTooLong"_qs },
        { text, u"notes"_qs, { { 0, text.size() - 1 } }, u"invalidProtectedRange"_qs },
        { text, u"notes"_qs, { { 0, -1 } }, u"invalidProtectedRange"_qs },
    };
    for (const Case& c : cases) {
        const Correction::Result result = Correction::revise(c.text, snapshot(), c.scope, c.ranges);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.text, c.text);
        EXPECT_TRUE(result.edits.empty() && result.decisions.empty());
        EXPECT_EQ(result.snapshotDigest, snapshot().digest);
    }
    // An empty range at the very end, location 16 and length 0, is valid and protects nothing, so
    // the edit still happens.
    const Correction::Result atEnd
        = Correction::revise(text, snapshot(), u"notes"_qs, { { text.size(), 0 } });
    EXPECT_EQ(atEnd.text, u"open Velmora \U0001F600"_qs);
    // An input of 20000 units is still evaluated; the 20001 above are refused.
    EXPECT_EQ(Correction::revise(QString(20000, u' '), snapshot(), u"notes"_qs, {}).status, u"evaluated"_qs);
}

TEST(ContextualASRCorrectionRevisionTest, AliasOverPhoneticKeepsTheDistance)
{
    Correction::Configuration config = configuration();
    config.rules[0].aliases.append(u"belmora"_qs);
    const auto built = Correction::Snapshot::make(config, lexicon());
    ASSERT_TRUE(built.has_value());
    const Correction::Result result = Correction::revise(u"open belmora"_qs, *built, u"notes"_qs, {});
    // The alias and the phonetic match of r1 lead to a single decision: alias is named as the
    // method, the distance of 1 is kept, and r1 is listed once.
    ASSERT_EQ(result.decisions.size(), 1u);
    EXPECT_EQ(result.decisions[0].method, u"alias"_qs);
    EXPECT_EQ(result.decisions[0].phoneticDistance, 1);
    EXPECT_EQ(result.decisions[0].ruleIDs, QStringList { u"r1"_qs });
}

TEST(ContextualASRCorrectionSnapshotTest, DigestFollowsCanonicalConfigurationAndLexicon)
{
    Correction::Configuration reordered = configuration();
    std::reverse(reordered.terms.begin(), reordered.terms.end());
    std::reverse(reordered.rules.begin(), reordered.rules.end());
    // After the reversal index 0 is r3, whose alias is "mora x", so this adds outer spaces only.
    reordered.rules[0].aliases = { u" mora x "_qs };
    EXPECT_EQ(Correction::Snapshot::make(reordered, lexicon())->digest, snapshot().digest);

    Correction::Configuration provenance = configuration();
    // Provenance is part of the digest, so the same rule from another source gives another
    // snapshot.
    provenance.rules[0].provenance = u"import"_qs;
    EXPECT_NE(Correction::Snapshot::make(provenance, lexicon())->digest, snapshot().digest);
    const ASRPronunciationLexicon other(u"CAT K AE1 T\n"_qs);
    EXPECT_NE(Correction::Snapshot::make(configuration(), other)->digest, snapshot().digest);
    EXPECT_EQ(snapshot().digest.size(), 64);

    const auto invalidLexicon
        = Correction::Snapshot::make(configuration(), ASRPronunciationLexicon::unavailable());
    EXPECT_EQ(invalidLexicon.error().message, u"Invalid or oversized pronunciation dictionary"_qs);
    // With both inputs unusable the configuration error is reported, so it takes precedence over
    // the dictionary error.
    Correction::Configuration blank = configuration();
    blank.scope = QString();
    EXPECT_EQ(Correction::Snapshot::make(blank, ASRPronunciationLexicon::unavailable()).error().message,
        u"A bounded explicit scope is required"_qs);
    // The slash in a/b has to be written with a backslash before it; the C++ literal doubles that
    // backslash.
    EXPECT_TRUE(Correction::Snapshot::canonicalJson(
        Correction::Configuration { u"a/b"_qs, {},
            {} }).contains("\"scope\":\"a\\/b\""));
}

} // namespace
} // namespace velmora
