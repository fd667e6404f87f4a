/*
 * Feeds transcripts and glossaries through the reviser and checks both the rewritten text and the
 * list of edits that explains it. The helper builds a snapshot from the terms and passes it on
 * with the same lexicon, so the two agree on readings. Three tables share one parameterised test:
 * split terms, two-letter acronyms and words that sound alike. The remaining tests fix the
 * offsets, the behaviour without text, terms or lexicon, and the JSON form of an edit.
 */
#include "VelmoraTrovik/correction/DeterministicTranscriptReviser.h"
#include "VelmoraTrovik/correction/ASRPronunciationLexicon.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Reviser = DeterministicTranscriptReviser;
using Snapshot = Reviser::GlossarySnapshot;
using Edit = Reviser::Edit;
using Reason = Reviser::EditReason;

const QString kV2 = u"term-glossary-v2"_qs;
const QString kV1 = u"term-separator-v1"_qs;

// The two entries just make the dictionary valid. The Han readings that the phonetic rows rely on
// do not come from it.
const ASRPronunciationLexicon& fixtureLexicon()
{
    static const ASRPronunciationLexicon lexicon(u"CAT K AE1 T\nBOOK B UH1 K\n"_qs);
    return lexicon;
}

// Policy defaults to the newer one, which has both acronym and phonetic matching. Rows about the
// older policy pass it explicitly.
Reviser::Result revise(const QString& text, const QStringList& terms, const QString& policy = kV2)
{
    return Reviser::revise(text, Snapshot(terms, policy, fixtureLexicon()), fixtureLexicon());
}

struct RevisionCase {
    const char* name;
    QStringList terms;
    QString policy;
    QString input;
    QString expected;
};

void PrintTo(const RevisionCase& c, std::ostream* os)
{
    *os << c.name;
}

// The suites below all run this fixture's single test body, so a new group of cases needs just
// another table.
class GlossaryRevision : public testing::TestWithParam<RevisionCase> { };

TEST_P(GlossaryRevision, RewritesOnlyExactUnambiguousMatches)
{
    const RevisionCase& c = GetParam();
    const Reviser::Result result = revise(c.input, c.terms, c.policy);
    EXPECT_EQ(result.text, c.expected);
    // Every edit names exactly the input text it replaced.
    for (const Edit& edit : result.edits)
        EXPECT_EQ(c.input.mid(edit.sourceUTF16Offset, edit.sourceUTF16Length), edit.source);
    // Holds in both directions: a changed text must have an edit, and an unchanged one must not
    // report any, even where the term was found already spelled correctly.
    EXPECT_EQ(result.edits.isEmpty(), c.input == c.expected);
}

// GoogleTest uses the result as part of the test name, so the row names must be unique within a
// suite and made of letters, digits and underscores.
std::string caseName(const testing::TestParamInfo<RevisionCase>& info)
{
    return info.param.name;
}

const QStringList kOpenAI { "OpenAI" };
const QStringList kUSA { "USA" };
const QStringList kAI { "AI" };

// A match needs a separator to remove: "openai" stays as it is, although it differs from the term
// in case. A lone letter next to a match blocks it, since "U S A B" could be a longer acronym. Of
// two overlapping matches the one that contains the other wins, so "New York City" becomes
// "NewYorkCity". If neither contains the other, as with "New York" and "York City", both are given
// up.
INSTANTIATE_TEST_SUITE_P(Separators, GlossaryRevision,
    testing::Values(RevisionCase { "space_split", kOpenAI, kV2, "Open AI", "OpenAI" },
        RevisionCase { "lower_case_split", kOpenAI, kV2, "open ai", "OpenAI" },
        RevisionCase { "one_component_case_alone_is_kept", kOpenAI, kV2, "openai", "openai" },
        RevisionCase { "already_the_term", kOpenAI, kV2, "OpenAI", "OpenAI" },
        RevisionCase { "hyphen_breaks_the_run", kOpenAI, kV2, "Open-AI", "Open-AI" },
        RevisionCase { "dot_between_words_is_no_separator", kOpenAI, kV2, "Open.AI", "Open.AI" },
        RevisionCase { "line_break_breaks_the_run", kOpenAI, kV2, "Open\nAI", "Open\nAI" },
        RevisionCase { "inside_a_sentence", kOpenAI, kV2, "I like Open AI so much", "I like OpenAI so much" },
        RevisionCase { "single_letter_word_next_to_it_blocks", kOpenAI, kV2, "ask Open AI a question",
            "ask Open AI a question" },
        RevisionCase { "dotted_letters", kUSA, kV2, "U.S.A", "USA" },
        RevisionCase { "spaced_letters", kUSA, kV2, "U S A", "USA" },
        RevisionCase { "lone_letter_after_the_chain", kUSA, kV2, "U S A B", "U S A B" },
        RevisionCase { "lone_letter_before_the_chain", kUSA, kV2, "x U S A", "x U S A" },
        RevisionCase { "longer_match_contains_the_shorter", { "NewYork", "NewYorkCity" }, kV2,
            "New York City", "NewYorkCity" },
        RevisionCase { "overlap_without_container_drops_both", { "NewYork", "YorkCity" }, kV2,
            "New York City", "New York City" },
        RevisionCase { "shared_core_matches_nothing", { "OpenAI", "Open AI" }, kV2, "open ai", "open ai" },
        RevisionCase { "separator_policy_still_joins", kOpenAI, kV1, "Open AI", "OpenAI" },
        RevisionCase { "full_width_dot_joins_letters", kUSA, kV2, u"U．S．A"_qs, "USA" }),
    caseName);

// Two letters are weak evidence, since "A I" also occurs in plain English, so these rows need
// dots, a neighbouring Han character or a number before a match is taken. Space between the match
// and a following Han character goes too, but space in front stays: 用 A I 模型 becomes 用 AI模型. A
// trailing dot belongs to a dotted acronym, so "A.I." becomes "AI" without a stray dot.
INSTANTIATE_TEST_SUITE_P(ShortAcronyms, GlossaryRevision,
    testing::Values(RevisionCase { "english_text_is_left", kAI, kV2, "use A I now", "use A I now" },
        RevisionCase { "between_han", kAI, kV2, u"用A I模型"_qs, u"用AI模型"_qs },
        RevisionCase { "spaces_up_to_han_are_absorbed", kAI, kV2, u"用 A I 模型"_qs, u"用 AI模型"_qs },
        RevisionCase { "dotted_with_trailing_dot", kAI, kV2, "A.I.", "AI" },
        RevisionCase { "dotted_lower_case", kAI, kV2, "a.i", "AI" },
        RevisionCase { "after_a_number", kAI, kV2, "3 A I", "3 AI" },
        RevisionCase { "lone_letter_before", kAI, kV2, u"X A I 模型"_qs, u"X A I 模型"_qs },
        RevisionCase { "lone_letter_after", kAI, kV2, u"A I B 模型"_qs, u"A I B 模型"_qs },
        RevisionCase { "word_after_is_fine", kAI, kV2, u"用 A I is"_qs, u"用 AI is"_qs },
        RevisionCase { "letter_continues_a_word", kAI, kV2, u"A Ice 模型"_qs, u"A Ice 模型"_qs },
        RevisionCase { "separator_policy_has_no_acronyms", kAI, kV1, "A.I.", "A.I." },
        RevisionCase { "line_break_between_letters", kAI, kV2, u"用A\nI模型"_qs, u"用A\nI模型"_qs }),
    caseName);

// Han characters match by syllable without tone, so 魔性 and 模型 both read mo, xing. ASCII letters in
// the same term match as letters, spaced or not. A match may not begin or end within an ASCII
// word: the "gpt" of "chatgpt" and of "gpts" is part of another word.
INSTANTIATE_TEST_SUITE_P(Phonetics, GlossaryRevision,
    testing::Values(RevisionCase { "homophone_han", { u"GPT模型"_qs }, kV2, u"这个GPT魔性很好"_qs,
                        u"这个GPT模型很好"_qs },
        RevisionCase { "homophone_name", { u"张三丰"_qs }, kV2, u"我见到章三丰了"_qs, u"我见到张三丰了"_qs },
        RevisionCase { "already_spelled", { u"张三丰"_qs }, kV2, u"我见到张三丰了"_qs, u"我见到张三丰了"_qs },
        RevisionCase {
            "spaced_acronym_before_homophone", { u"GPT模型"_qs }, kV2, u"G P T 魔性"_qs, u"GPT模型"_qs },
        RevisionCase { "never_starts_inside_an_ascii_word", { u"GPT模型"_qs }, kV2, u"chatgpt魔性"_qs,
            u"chatgpt魔性"_qs },
        RevisionCase {
            "never_ends_inside_an_ascii_word", { u"模型GPT"_qs }, kV2, u"魔性gpts"_qs, u"魔性gpts"_qs },
        RevisionCase {
            "separator_policy_has_no_phonetics", { u"张三丰"_qs }, kV1, u"章三丰"_qs, u"章三丰"_qs }),
    caseName);

TEST(GlossaryRevisionEdits, ReportsSourceOffsetReasonAndPolicyOfTheInput)
{
    const Reviser::Result result = revise(u"Open AI and Open AI"_qs, { "OpenAI" });
    EXPECT_EQ(result.text, u"OpenAI and OpenAI"_qs);
    // Offsets refer to the input and not to the text being built. The second match starts at 12 in
    // the input, although the first edit has already shortened the result by one and puts it at 11
    // there.
    const QList<Edit> expected {
        { "Open AI", "OpenAI", 0, 7, Reason::exactGlossarySeparatorMatch, kV2 },
        { "Open AI", "OpenAI", 12, 7, Reason::exactGlossarySeparatorMatch, kV2 },
    };
    EXPECT_EQ(result.edits, expected);

    // A character beyond the basic plane counts two UTF-16 units.
    const Reviser::Result shifted = revise(u"😀用A I模型 章三丰"_qs, { "AI", u"张三丰"_qs });
    // The emoji takes units 0 and 1 and 用 takes 2, so "A I" starts at 3. The name starts at 9 in
    // the input. Both kinds of match occur in one pass, and their edits come in text order.
    EXPECT_EQ(shifted.text, u"😀用AI模型 张三丰"_qs);
    const QList<Edit> expectedShifted {
        { "A I", "AI", 3, 3, Reason::exactGlossarySeparatorMatch, kV2 },
        { u"章三丰"_qs, u"张三丰"_qs, 9, 3, Reason::exactGlossaryPhoneticMatch, kV2 },
    };
    EXPECT_EQ(shifted.edits, expectedShifted);
}

TEST(GlossaryRevisionEdits, EmptyTextOrSnapshotComesBackUnchanged)
{
    EXPECT_EQ(revise(u""_qs, { "OpenAI" }), (Reviser::Result { "", {} }));
    // Without terms even an obvious split is left alone, and no edit is reported.
    EXPECT_EQ(revise(u"Open AI"_qs, {}), (Reviser::Result { "Open AI", {} }));
    // Without a lexicon the phonetic path finds nothing but separators still work.
    const Snapshot snapshot({ u"张三丰"_qs, "OpenAI" }, kV2, ASRPronunciationLexicon::unavailable());
    // The name would be corrected if readings were available, so its survival shows that the
    // phonetic path is off, while "OpenAI" shows that separator matching still runs.
    EXPECT_EQ(Reviser::revise(u"章三丰 Open AI"_qs, snapshot, ASRPronunciationLexicon::unavailable()).text,
        u"章三丰 OpenAI"_qs);
}

TEST(GlossaryRevisionEdits, EditJsonRoundTripsAndRejectsBadMembers)
{
    const Edit edit { u"魔性"_qs, u"模型"_qs, 2, 2, Reason::exactGlossaryPhoneticMatch, kV2 };
    const QJsonObject json = edit.toJson();
    // The reason is stored as a fixed string that differs from the enumerator's name, so renaming
    // the enumerator must not change it in saved data.
    EXPECT_EQ(json.value("reason").toString(), u"exact_glossary_phonetic_match"_qs);
    EXPECT_EQ(Edit::fromJson(json), edit);

    struct Case {
        const char* name;
        QString key;
        QJsonValue value;
    };
    // Undefined marks a key to be taken out, while the other values replace the stored one. The
    // offset "2" is a string, which must be refused and not converted, and reasons are compared
    // with case.
    const Case cases[] = {
        { "missing source", "source", QJsonValue::Undefined },
        { "missing policy", "policyVersion", QJsonValue::Undefined },
        { "offset of the wrong type", "sourceUTF16Offset", "2" },
        { "unknown reason", "reason", "exact_glossary_guess" },
        { "reason in the wrong case", "reason", "Exact_glossary_phonetic_match" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from the good object, so that each row breaks exactly one member and the
        // refusal can be traced to it.
        QJsonObject broken = json;
        if (c.value.isUndefined())
            broken.remove(c.key);
        else
            broken.insert(c.key, c.value);
        EXPECT_FALSE(Edit::fromJson(broken).has_value());
    }
}

} // namespace
} // namespace velmora
