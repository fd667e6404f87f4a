/*
 * Checks what canonicalConfiguration accepts, which message it reports, and how configurations and
 * result records are compared and stored. The parameterized cases start from one valid
 * configuration, change it through a callback and expect either success or one exact message.
 * Further tests build two differently written configurations that must become equal, pin the text
 * folding, and send records through JSON and back. No state is shared, since base() and rule()
 * build fresh values on every call.
 */
#include "VelmoraTrovik/correction/ContextualASRCorrection.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

using Correction = ContextualASRCorrection;

// The left context is the sole context and the alias the sole candidate source, because the right
// context is empty and phonetic matching is off. Blanking either one is therefore enough to make
// the rule invalid, which the noContext and noCandidateSource cases use.
Correction::Rule rule(const QString& id, const QString& term)
{
    return Correction::Rule { id, term, { u"vel mora"_qs }, u"open the"_qs, {}, {}, false, u"user"_qs };
}

// A valid configuration that each case breaks in one place.
Correction::Configuration base()
{
    return Correction::Configuration { u"folder:notes"_qs, { Correction::Term { u"Velmora"_qs, {} } },
        { rule(u"r1"_qs, u"Velmora"_qs) } };
}

struct ErrorCase {
    const char* name;
    std::function<void(Correction::Configuration&)> change;
    const char* message; // nullptr: still valid
};

class ConfigurationValidationTest : public testing::TestWithParam<ErrorCase> { };

TEST_P(ConfigurationValidationTest, ReportsTheFirstProblemOrAccepts)
{
    Correction::Configuration configuration = base();
    GetParam().change(configuration);
    const auto canonical = Correction::canonicalConfiguration(configuration);
    if (GetParam().message) {
        // ASSERT leaves the test here on an unexpected success, so error() is not read from a
        // result that holds a value.
        ASSERT_FALSE(canonical.has_value());
        EXPECT_EQ(canonical.error().message, QString::fromUtf8(GetParam().message));
    } else {
        // The streamed text is evaluated only when the check fails, which is when error() exists.
        EXPECT_TRUE(canonical.has_value()) << canonical.error().message.toStdString();
    }
}

using C = Correction::Configuration;
// A scope of 1 + 126 + 1 = 128 characters passes and 129 fails. The nine pronunciations and the
// seventeen aliases are identical, so they are counted before duplicates are dropped. Glossary
// terms collide after folding, as a padded VELMORA does with Velmora, but a rule's target must
// match without trimming, and an ID of two spaces counts as nonempty. A comma in a context is
// refused in its ASCII and its full-width form.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationValidationTest,
    testing::Values(ErrorCase { "empty", [](C& c) { c.terms.clear(); c.rules.clear(); }, nullptr },
        ErrorCase { "blankScope", [](C& c) { c.scope = u"   "_qs; }, "A bounded explicit scope is required" },
        ErrorCase { "scope128WithSpaces", [](C& c) { c.scope = u' ' + QString(126, u'x') + u' '; }, nullptr },
        ErrorCase { "scope129", [](C& c) { c.scope = QString(129, u'x'); }, "A bounded explicit scope is required" },
        ErrorCase { "tooManyTermsBeatsInvalidTerm",
            [](C& c) {
                // Replaces the whole list with 1 + 600 = 601 terms, the first of which has no
                // letter. That term would be refused as invalid by itself, so the expected message
                // shows that the size is checked before the entries.
                c.terms = { Correction::Term { u"123"_qs, {} } };
                for (int i = 0; i < 600; ++i)
                    c.terms.append(Correction::Term { u"t"_qs + QString::number(i), {} });
            },
            "Too many terms or rules" },
        ErrorCase { "digitsOnlyTerm", [](C& c) { c.terms.append({ u"2024"_qs, {} }); }, "Invalid glossary term" },
        ErrorCase { "letterAndDigit", [](C& c) { c.terms.append({ u"a1"_qs, {} }); }, nullptr },
        ErrorCase { "termWithLineBreak", [](C& c) { c.terms.append({ u"ab\ncd"_qs, {} }); }, "Invalid glossary term" },
        ErrorCase { "termCaseAndSpaces", [](C& c) { c.terms.append({ u"  VELMORA "_qs, {} }); },
            "Duplicate or conflicting glossary term" },
        ErrorCase { "contractionApostrophes",
            [](C& c) { c.terms += { { u"Don\u2019t"_qs, {} }, { u"don't"_qs, {} } }; },
            "Duplicate or conflicting glossary term" },
        ErrorCase { "ninePronunciations",
            [](C& c) { c.terms[0].pronunciations = QList<QStringList>(9, QStringList { u"v"_qs }); },
            "Too many pronunciation variants" },
        ErrorCase { "toneNumberPhone", [](C& c) { c.terms[0].pronunciations = { { u"ni3"_qs } }; },
            "Invalid static pronunciation override" },
        ErrorCase { "phoneWithSpace", [](C& c) { c.terms[0].pronunciations = { { u"v el"_qs } }; },
            "Invalid static pronunciation override" },
        ErrorCase { "emptyRuleID", [](C& c) { c.rules[0].id = QString(); }, "Rule IDs must be nonempty and unique" },
        ErrorCase { "repeatedRuleID", [](C& c) { c.rules.append(c.rules[0]); }, "Rule IDs must be nonempty and unique" },
        ErrorCase { "spacesRuleID", [](C& c) { c.rules[0].id = u"  "_qs; }, nullptr },
        ErrorCase { "ruleTermTrailingSpace", [](C& c) { c.rules[0].term = u"Velmora "_qs; },
            "Rule target must be an enabled glossary term" },
        ErrorCase { "blankProvenance", [](C& c) { c.rules[0].provenance = u" "_qs; }, "A rule source is required" },
        ErrorCase { "noContext", [](C& c) { c.rules[0].leftContext = u"  "_qs; },
            "Unconditional ASR substitutions are prohibited" },
        ErrorCase { "singleLetterContext", [](C& c) { c.rules[0].leftContext = u"a"_qs; },
            "Context must be an adjacent phrase within one sentence" },
        ErrorCase { "chineseRightContext", [](C& c) { c.rules[0].rightContext = u"\u6587\u4EF6\u5939"_qs; }, nullptr },
        ErrorCase { "asciiComma", [](C& c) { c.rules[0].leftContext = u"open, the"_qs; },
            "Context must be an adjacent phrase within one sentence" },
        ErrorCase { "fullWidthComma", [](C& c) { c.rules[0].rightContext = u"\u6253\u5F00\uFF0C\u6587"_qs; },
            "Context must be an adjacent phrase within one sentence" },
        ErrorCase { "seventeenAliases", [](C& c) { c.rules[0].aliases = QStringList(17, u"x"_qs); },
            "Too many aliases or exclusions" },
        ErrorCase { "aliasWithFullStop", [](C& c) { c.rules[0].aliases = { u"vel. mora"_qs }; }, "Invalid alias" },
        ErrorCase { "exclusionWithoutLetter", [](C& c) { c.rules[0].excludedContexts = { u"42"_qs }; },
            "Invalid exclusion phrase" },
        ErrorCase { "noCandidateSource", [](C& c) { c.rules[0].aliases.clear(); }, "Rule has no candidate source" },
        ErrorCase { "phoneticOnly", [](C& c) { c.rules[0].aliases.clear(); c.rules[0].allowPhoneticMatch = true; },
            nullptr }),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(ContextualASRCorrectionConfigurationTest, CanonicalFormIgnoresOrderAndSurroundingSpaces)
{
    Correction::Rule first = rule(u"b"_qs, u"Velmora"_qs);
    // These three become AB and ab: spaces are trimmed, then exact repeats dropped, while
    // spellings that differ in case both stay.
    first.aliases = { u" ab "_qs, u"ab"_qs, u"AB"_qs };
    first.excludedContexts = { u"zed zone"_qs, u" alpha beta"_qs };
    first.leftContext = u" open the "_qs;
    Correction::Rule second = rule(u"a"_qs, u"Trovik"_qs);
    second.term = u"Trovik"_qs;
    // Velmora comes first here and lists the pronunciation v, el twice; the second configuration
    // has the terms and rules the other way round and lists it once.
    const C one { u" scope "_qs,
        { { u" Velmora"_qs, { { u"v"_qs, u"el"_qs }, { u"b"_qs }, { u"v"_qs, u"el"_qs } } }, { u"Trovik"_qs, {} } },
        { first, second } };
    Correction::Rule reordered = first;
    reordered.aliases = { u"AB"_qs, u"ab"_qs };
    reordered.excludedContexts = { u"alpha beta"_qs, u"zed zone "_qs };
    const C two { u" scope "_qs, { { u"Trovik "_qs, {} }, { u"Velmora"_qs, { { u"b"_qs }, { u"v"_qs, u"el"_qs } } } },
        { second, reordered } };

    const auto a = Correction::canonicalConfiguration(one);
    const auto b = Correction::canonicalConfiguration(two);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(*a, *b);
    // Unlike terms, aliases and contexts, the scope keeps its outer spaces, so two scopes that
    // differ in them stay different.
    EXPECT_EQ(a->scope, u" scope "_qs);
    EXPECT_EQ(a->terms[0].text, u"Trovik"_qs);
    EXPECT_EQ(a->terms[1].pronunciations, (QList<QStringList> { { u"b"_qs }, { u"v"_qs, u"el"_qs } }));
    EXPECT_EQ(a->rules[0].id, u"a"_qs);
    // Capitals sort before small letters, so AB precedes ab.
    EXPECT_EQ(a->rules[1].aliases, (QStringList { u"AB"_qs, u"ab"_qs }));
    EXPECT_EQ(a->rules[1].excludedContexts, (QStringList { u"alpha beta"_qs, u"zed zone"_qs }));
    EXPECT_EQ(a->rules[1].leftContext, u"open the"_qs);
}

TEST(ContextualASRCorrectionConfigurationTest, FoldIgnoresCaseSpacingAndApostropheKind)
{
    // The outer whitespace goes, the run of space, tab and space becomes one space, letters become
    // lower case, and U+2019 becomes a plain apostrophe.
    EXPECT_EQ(Correction::fold(u"  Don\u2019t \t STOP\n"_qs), u"don't stop"_qs);
}

TEST(ContextualASRCorrectionRecordsTest, JsonRoundTripsAndReadsStrictly)
{
    const C configuration = base();
    EXPECT_EQ(C::fromJson(configuration.toJson()), configuration);

    // Without a phonetic distance the key is left out on writing; on reading, an absent key and an
    // explicit null both mean no distance.
    const Correction::Decision decision { { 3, 2 }, u"ab"_qs, u"AB"_qs, u"alias"_qs, std::nullopt, { u"r1"_qs },
        u"applied"_qs };
    const QJsonObject json = decision.toJson();
    EXPECT_FALSE(json.contains(u"phoneticDistance"_qs));
    EXPECT_EQ(Correction::Decision::fromJson(json), decision);
    QJsonObject withNull = json;
    withNull.insert(u"phoneticDistance"_qs, QJsonValue::Null);
    EXPECT_EQ(Correction::Decision::fromJson(withNull), decision);
    Correction::Decision phonetic = decision;
    phonetic.phoneticDistance = 1;
    EXPECT_EQ(Correction::Decision::fromJson(phonetic.toJson()), phonetic);

    const Correction::Result result { u"a"_qs, u"b"_qs, u"d"_qs, u"evaluated"_qs,
        { Correction::Edit { { 0, 1 }, u"a"_qs, u"b"_qs, { u"r1"_qs }, u"alias"_qs } }, { decision } };
    EXPECT_EQ(Correction::Result::fromJson(result.toJson()), result);

    // A missing key refuses the whole rule instead of yielding one with an empty provenance.
    QJsonObject ruleJson = rule(u"r"_qs, u"t"_qs).toJson();
    ruleJson.remove(u"provenance"_qs);
    EXPECT_FALSE(Correction::Rule::fromJson(ruleJson).has_value());
    QJsonObject badRange = result.toJson();
    // The single edit has a string where its range belongs and lacks its other keys; one
    // unreadable entry makes the entire result unreadable.
    badRange.insert(u"edits"_qs, QJsonArray { QJsonObject { { u"range"_qs, u"0..1"_qs } } });
    EXPECT_FALSE(Correction::Result::fromJson(badRange).has_value());
}

} // namespace
} // namespace velmora
