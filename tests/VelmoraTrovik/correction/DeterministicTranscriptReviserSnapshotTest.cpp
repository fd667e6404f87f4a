/*
 * Checks how a list of glossary terms becomes the lookup tables that the reviser matches against.
 * Terms are first cleaned and reduced to one spelling per folded form, then indexed by core, the
 * folded letters without separators, and by phonetic signature. An entry that two terms would
 * share is dropped from its index, so a lookup cannot pick between them. The policy string decides
 * which indexes are filled, and the lexicon is needed for the phonetic one.
 */
#include "VelmoraTrovik/correction/ASRPronunciationLexicon.h"
#include "VelmoraTrovik/correction/DeterministicTranscriptReviser.h"

#include <gtest/gtest.h>

#include <map>

namespace velmora {
namespace {

using Reviser = DeterministicTranscriptReviser;
using Snapshot = Reviser::GlossarySnapshot;
using Entry = Reviser::TermEntry;

const QString kV2 = u"term-glossary-v2"_qs;
const QString kV1 = u"term-separator-v1"_qs;

// Han readings come from ICU; the dictionary only has to be a valid one.
const ASRPronunciationLexicon& fixtureLexicon()
{
    // Built on the first call and then shared by the tests, so a snapshot can be given a reference
    // that stays valid for the whole run.
    static const ASRPronunciationLexicon lexicon(u"CAT K AE1 T\nBOOK B UH1 K\n"_qs);
    return lexicon;
}

TEST(GlossarySnapshotTerms, SanitizeTermTrimsCollapsesAndRejects)
{
    struct Case {
        const char* name;
        QString input;
        std::optional<QString> expected;
    };
    // Line breaks and tabs count as space and are collapsed, but a zero-width space or another
    // control character rejects the term. The limit of 120 does not count UTF-16 units: 119 Han
    // characters and an emoji take 121 units and still pass.
    const Case cases[] = {
        { "outer space and an inner line break", u"  Open\n   AI \t"_qs, u"Open AI"_qs },
        { "tab between words", u"A\tB"_qs, u"A B"_qs },
        { "empty", u""_qs, std::nullopt },
        { "only spaces and tabs", u"  \t \t"_qs, std::nullopt },
        { "zero-width space", u"Open\u200BAI"_qs, std::nullopt },
        { "control character", u"Open\u0001AI"_qs, std::nullopt },
        { "120 characters", QString(120, u'a'), QString(120, u'a') },
        { "121 characters", QString(121, u'a'), std::nullopt },
        { "120 Han characters with an emoji counted once", QString(119, u'字') + u"😀"_qs,
            QString(119, u'字') + u"😀"_qs },
        { "decomposed accent comes back composed", u"Cafe\u0301"_qs, u"Caf\u00E9"_qs },
    };
    for (const Case& c : cases) {
        // The trace adds the row's name to a failure, which would otherwise point to the same line
        // for each row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Reviser::sanitizeTerm(c.input), c.expected);
    }
}

TEST(GlossarySnapshotTerms, OneRepresentativePerFoldedTermInCodePointOrder)
{
    struct Case {
        const char* name;
        QStringList input;
        QStringList expected;
    };
    // The order is by code point and not by UTF-16 unit. The emoji is stored as surrogates
    // starting at D83D, which as a unit would sort before U+FFFD, yet it is expected last. The
    // same order picks the representative: "IPHONE" wins because capitals come before small
    // letters.
    const Case cases[] = {
        { "case variants collapse to the first in code-point order", { "iPhone", "IPHONE", "iphone" },
            { "IPHONE" } },
        { "representatives sorted by code point", { "b", "B", "a" }, { "B", "a" } },
        { "full-width folds like ASCII", { u"ＡＩ"_qs, "Ai" }, { "Ai" } },
        { "unusable terms are dropped", { "  ", u"x\u200By"_qs, " Zed " }, { "Zed" } },
        { "characters beyond the basic plane sort last", { u"😀"_qs, u"\uFFFD"_qs, "z" },
            { "z", u"\uFFFD"_qs, u"😀"_qs } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Snapshot(c.input, kV2, fixtureLexicon()).terms, c.expected);
    }
}

TEST(GlossarySnapshotCores, CoreEntriesFollowPolicySeparatorsAndUniqueness)
{
    struct Case {
        const char* name;
        QStringList input;
        QString policy;
        std::map<QString, Entry> expected;
        qsizetype maximum;
    };
    // The maximum covers just the entries that remain. "OpenAI" and "Open AI" both reduce to
    // "openai", six characters long, so both drop out and the maximum is 3, from "gpt". The entry
    // keeps the term as written next to its core, as with "U.S.A." and "usa", because the written
    // form is what goes into a text.
    const Case cases[] = {
        { "two-letter core under the glossary policy", { "AI" }, kV2, { { "ai", { "AI", "ai", 2 } } }, 2 },
        { "two-letter core too short under the separator policy", { "AI" }, kV1, {}, 0 },
        { "hyphen gives no core, dots are skipped", { "Wi-Fi", "U.S.A." }, kV2,
            { { "usa", { "U.S.A.", "usa", 3 } } }, 3 },
        { "a core claimed twice is dropped", { "OpenAI", "Open AI", "GPT" }, kV2,
            { { "gpt", { "GPT", "gpt", 3 } } }, 3 },
        { "full-width letters fold per character", { u"ＡＢＣ"_qs }, kV2,
            { { "abc", { u"ＡＢＣ"_qs, "abc", 3 } } }, 3 },
        { "Han letters are core characters", { u"模型 v2"_qs }, kV2,
            { { u"模型v2"_qs, { u"模型 v2"_qs, u"模型v2"_qs, 4 } } }, 4 },
        { "empty glossary", {}, kV2, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot snapshot(c.input, c.policy, fixtureLexicon());
        // Copied into a std::map so that it can be compared directly with the expected map of the
        // row.
        const std::map<QString, Entry> actual(
            snapshot.uniqueEntriesByCore.keyValueBegin(), snapshot.uniqueEntriesByCore.keyValueEnd());
        EXPECT_EQ(actual, c.expected);
        EXPECT_EQ(snapshot.maximumCoreCharacters, c.maximum);
        // The snapshot carries its policy along, since edits made with it report that policy.
        EXPECT_EQ(snapshot.policyVersion, c.policy);
    }
    // Both spellings keep their place in the terms although neither has a core.
    EXPECT_EQ(
        Snapshot({ "OpenAI", "Open AI" }, kV2, fixtureLexicon()).terms, QStringList({ "Open AI", "OpenAI" }));
}

TEST(GlossarySnapshotPhonetics, DescriptorNeedsThreeHanOrRunsAndOnlyHanOrASCII)
{
    struct Case {
        const char* name;
        QString term;
        std::optional<qsizetype> units;
        QString signaturePrefix;
    };
    // A Han character and an unbroken ASCII run each count once towards the minimum of three,
    // while the unit count takes each ASCII letter singly. GPT模型 passes with one run and two Han
    // characters, and has 3 + 2 = 5 units. 张三 has just two parts and gets no descriptor, and GPT4
    // fails for want of a Han character.
    const Case cases[] = {
        { "three-character name", u"张三丰"_qs, 3, u"3:h:zhang|h:san|h:feng"_qs },
        { "two-character name", u"张三"_qs, std::nullopt, {} },
        { "acronym and Han", u"GPT模型"_qs, 5, u"5:a:g|a:p|a:t|h:mo|h:xing"_qs },
        { "spaces are not units", u"GPT 模型"_qs, 5, u"5:a:g|a:p|a:t|h:mo|h:xing"_qs },
        { "two ASCII runs and one Han", u"A股B"_qs, 3, u"3:a:a|h:gu|a:b"_qs },
        { "no Han at all", u"GPT4"_qs, std::nullopt, {} },
        { "hyphen", u"模-型号"_qs, std::nullopt, {} },
        { "non-ASCII Latin letter", u"é模型"_qs, std::nullopt, {} },
        { "only whitespace", u"  "_qs, std::nullopt, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto descriptor = Reviser::phoneticDescriptor(c.term, fixtureLexicon());
        // Must be an assertion that ends the test: the block below reads the expected count, which
        // has no value when the two sides disagree.
        ASSERT_EQ(descriptor.has_value(), c.units.has_value());
        if (descriptor) {
            EXPECT_EQ(descriptor->unitCount, *c.units);
            // The whole signature is compared here, although the field is called a prefix.
            EXPECT_EQ(descriptor->signature, c.signaturePrefix);
        }
    }
}

TEST(GlossarySnapshotPhonetics, EntriesOnlyForUniqueSignaturesUnderTheGlossaryPolicy)
{
    // 张三 is too short for a descriptor, so three terms give two entries.
    const Snapshot snapshot({ u"张三丰"_qs, u"GPT模型"_qs, u"张三"_qs }, kV2, fixtureLexicon());
    ASSERT_EQ(snapshot.uniquePhoneticEntries.size(), 2);
    EXPECT_EQ(snapshot.uniquePhoneticEntries.value(u"3:h:zhang|h:san|h:feng"_qs),
        (Entry { u"张三丰"_qs, u"3:h:zhang|h:san|h:feng"_qs, 3 }));
    // These are lengths in units: 3 for the name and 5 for GPT模型. A length without an entry must
    // not appear.
    EXPECT_EQ(snapshot.phoneticCoreLengths, (QSet<qsizetype> { 3, 5 }));

    // 章 reads like 张: two names that sound alike both lose their entries.
    const Snapshot homophones({ u"张三丰"_qs, u"章三丰"_qs, u"GPT模型"_qs }, kV2, fixtureLexicon());
    EXPECT_EQ(homophones.uniquePhoneticEntries.size(), 1);
    // The length 3 disappears together with the two clashing names, so the set follows the
    // surviving entries and not the input terms.
    EXPECT_EQ(homophones.phoneticCoreLengths, QSet<qsizetype> { 5 });

    // The separator policy leaves the phonetic index empty even for a term that qualifies and a
    // lexicon that works.
    EXPECT_TRUE(Snapshot({ u"张三丰"_qs }, kV1, fixtureLexicon()).uniquePhoneticEntries.isEmpty());

    const Snapshot withoutLexicon(
        { u"张三丰"_qs, u"GPT模型"_qs }, kV2, ASRPronunciationLexicon::unavailable());
    EXPECT_TRUE(withoutLexicon.uniquePhoneticEntries.isEmpty());
    EXPECT_TRUE(withoutLexicon.phoneticCoreLengths.isEmpty());
    // Cores are made from the letters alone, so both terms keep their core entries without a
    // lexicon.
    EXPECT_EQ(withoutLexicon.uniqueEntriesByCore.size(), 2);
}

TEST(GlossarySnapshotPhonetics, RunsBreakAtPunctuationAndLeaveUnreadableStretchesSilent)
{
    // The comma and the line break each end a run, but the space after 用 does not, which gives
    // three runs: 用GPT, 模型 and 5号.
    const auto runs = Reviser::phoneticRuns(u"用 GPT, 模型\n5号"_qs, fixtureLexicon());
    ASSERT_EQ(runs.size(), 3);
    QStringList sounds;
    // A unit may have no sound, and the dash makes such a gap visible in the comparison.
    for (const auto& unit : runs[0])
        sounds.append(unit.sound.value_or(u"-"_qs));
    EXPECT_EQ(sounds, QStringList({ "h:yong", "a:g", "a:p", "a:t" }));
    // Ranges point into the original text and include skipped characters: 用 is at 0 and the space
    // at 1, so G starts at 2 with length 1.
    EXPECT_EQ(runs[0][1].range, (TextRange { 2, 1 }));
    EXPECT_EQ(runs[1].size(), 2);
    EXPECT_EQ(runs[2][0].sound, u"a:5"_qs);
    EXPECT_TRUE(Reviser::phoneticRuns(u"模型"_qs, ASRPronunciationLexicon::unavailable()).isEmpty());
    // The signature starts with the number of units, so runs of different lengths cannot share
    // one. It has the same form as a term's descriptor, which is what makes the two comparable.
    EXPECT_EQ(Reviser::phoneticSignature(std::span(runs[0].constData(), runs[0].size())),
        u"4:h:yong|a:g|a:p|a:t"_qs);
}

TEST(GlossarySnapshotEquality, SameGlossaryGivesEqualSnapshots)
{
    const Snapshot a({ "GPT", u"张三丰"_qs, "OpenAI" }, kV2, fixtureLexicon());
    // Neither the order of the terms nor a second spelling may matter: "gpt" and "GPT" fold
    // together and "GPT" represents them, as in the first list.
    EXPECT_EQ(a, Snapshot({ "OpenAI", "gpt", "GPT", u"张三丰"_qs }, kV2, fixtureLexicon()));
    EXPECT_NE(a, Snapshot({ "GPT", u"张三丰"_qs, "OpenAI" }, kV1, fixtureLexicon()));
    // A default snapshot must equal an empty glossary under the newer policy, policy string
    // included.
    EXPECT_EQ(Snapshot(), Snapshot({}, kV2, fixtureLexicon()));
}

} // namespace
} // namespace velmora
