/*
 * These tests pin down how MuseumIndex edits a MuseumRules value in place: saving, deleting,
 * merging and searching keywords, and screening short recordings during discovery. Each test
 * builds a small rule set, runs an edit and compares ids, aliases, exclusions and deleted terms
 * afterwards. Two names count as the same term when their normalised forms agree, and that
 * comparison decides what a save takes over or absorbs. Edits that cannot apply are checked by
 * comparing the whole rule set with a copy taken before.
 */
#include "VelmoraTrovik/museum/keywords/MuseumKeywordEdits.h"

#include "MuseumTestSupport.h"

#include "support/ScriptedWordTagger.h"

#include "VelmoraBase/hash/UuidText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

using museumtest::kw;

// Parsed from lower-case digits, while the saved id is expected in upper case, so the tests also
// fix the spelling in which a generated id is stored.
const QUuid kFixedID = *UuidText::parse(u"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// Stands in for the random id source, so a keyword saved without an id gets a predictable one.
QUuid fixedID()
{
    return kFixedID;
}

QStringList ids(const MuseumRules& rules)
{
    QStringList result;
    for (const MuseumKeyword& keyword : rules.keywords)
        result.append(keyword.id);
    return result;
}

// A missing id records a failure and then falls back to the first keyword, so the list must not be
// empty. The result refers into the given rules and is valid only as long as they are unchanged.
const MuseumKeyword& byID(const MuseumRules& rules, const QString& id)
{
    for (const MuseumKeyword& keyword : rules.keywords) {
        if (keyword.id == id)
            return keyword;
    }
    ADD_FAILURE() << "no keyword " << id.toStdString();
    return rules.keywords.front();
}

MuseumRules rulesOf(QList<MuseumKeyword> keywords)
{
    MuseumRules rules;
    rules.keywords = std::move(keywords);
    return rules;
}

TEST(MuseumKeywordEditsTest, SaveKeywordAddsAndUpdates)
{
    MuseumRules rules = rulesOf({ kw("a", "Alpha", {}, true), kw("b", "Beta", {}, true) });
    const MuseumRules before = rules;

    // A name that is blank after trimming saves nothing: the id comes back as given and the rules
    // stay equal to the copy, even though an alias was supplied.
    EXPECT_EQ(MuseumIndex::saveKeyword(kw("x", " \n ", { "whatever" }, true), rules, fixedID), "x");
    EXPECT_EQ(rules, before);

    // The empty id makes the save ask the generator for one. The keyword goes in switched off and
    // pending, so the checks below can show that saving by hand turns it on and ends the review.
    MuseumKeyword fresh = kw("", "  Gamma ", { "γ" }, false, true);
    fresh.automaticallySelected = true;
    fresh.discoveryScore = 2.5;
    fresh.colorSlot = 7;
    const QString id = MuseumIndex::saveKeyword(fresh, rules, fixedID);
    EXPECT_EQ(id, "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(ids(rules), (QStringList { "a", "b", id }));
    // This refers into the keyword list, so it has to be read before the next save reorders that
    // list.
    const MuseumKeyword& saved = rules.keywords.back();
    EXPECT_EQ(saved.name, "Gamma");
    EXPECT_TRUE(saved.enabled);
    EXPECT_EQ(saved.pendingReview, false);
    EXPECT_EQ(saved.automaticallySelected, false);
    // Only the state flags are reset; the score and the colour slot of a new keyword are stored as
    // they were passed.
    EXPECT_EQ(saved.discoveryScore, 2.5);
    EXPECT_EQ(saved.colorSlot, 7);

    // Saving under an existing id updates that keyword and moves it last.
    MuseumKeyword edited = kw("a", "Alpha", { "A1" }, false);
    edited.colorSlot = 9;
    EXPECT_EQ(MuseumIndex::saveKeyword(edited, rules, fixedID), "a");
    EXPECT_EQ(ids(rules), (QStringList { "b", id, "a" }));
    EXPECT_EQ(rules.keywords.back().aliases, QStringList { "A1" });
    // The colour slot comes from the stored keyword, not from the edited copy: "a" had none, so
    // the 9 set above is dropped.
    EXPECT_EQ(rules.keywords.back().colorSlot, std::nullopt);
    EXPECT_TRUE(rules.keywords.back().enabled);
}

// The typed keyword has no id, yet it must not become a second entry beside a stored one whose
// name differs only in case, width or a blank between scripts. It takes over the stored id and
// slot, and the aliases of both are joined.
TEST(MuseumKeywordEditsTest, RetypedNameTakesOverTheKeywordThatHasIt)
{
    struct Case {
        const char* name;
        QString stored;
        QString typed;
    };
    const Case cases[] = {
        { "letter case", "Machine Learning", "machine learning" },
        { "full width", "ＡＩ助手", "AI助手" },
        { "blank between the scripts", "AI助手", "AI 助手" },
    };
    for (const Case& c : cases) {
        MuseumKeyword disabled = kw("old", c.stored, { "ml" }, false);
        disabled.colorSlot = 4;
        MuseumRules rules = rulesOf({ disabled, kw("other", "Other", {}, true) });
        EXPECT_EQ(MuseumIndex::saveKeyword(kw("", c.typed, { "zz" }, true), rules, fixedID), "old") << c.name;
        EXPECT_EQ(ids(rules), (QStringList { "other", "old" })) << c.name;
        const MuseumKeyword& saved = rules.keywords.back();
        // The typed spelling replaces the stored one, and the old spelling does not turn up among
        // the aliases because both are the same term.
        EXPECT_EQ(saved.name, c.typed) << c.name;
        EXPECT_EQ(saved.aliases, (QStringList { "ml", "zz" })) << c.name;
        EXPECT_EQ(saved.colorSlot, 4) << c.name;
        EXPECT_TRUE(saved.enabled) << c.name;
        EXPECT_EQ(saved.pendingReview, false) << c.name;
    }
}

// Renaming "Neural Nets" to "Deep Learning" leaves the old name as an alias, so records that use
// it are still found. Changing only the case leaves no alias, since the new name already covers
// the old one.
TEST(MuseumKeywordEditsTest, RenameKeepsTheOldNameUnlessTheNeedlesAgree)
{
    struct Case {
        const char* name;
        QString renamed;
        QStringList aliases;
    };
    const Case cases[] = {
        { "new name", "Deep Learning", { "Neural Nets" } },
        { "only the case changed", "neural nets", {} },
        { "only the blank between the scripts", "Neural Nets", {} },
    };
    for (const Case& c : cases) {
        MuseumRules rules = rulesOf({ kw("n", "Neural Nets", {}, true) });
        MuseumIndex::saveKeyword(kw("n", c.renamed, {}, true), rules, fixedID);
        EXPECT_EQ(rules.keywords.back().name, c.renamed) << c.name;
        EXPECT_EQ(rules.keywords.back().aliases, c.aliases) << c.name;
    }
}

TEST(MuseumKeywordEditsTest, SharedTermsAbsorbActiveKeywordsThroughAChain)
{
    // "main" gains "deep learning", the name of "direct"; "direct" carries "Neural Net", the name
    // of "chain"; "chain" brings "NN". Absorbing therefore has to go on until no active keyword
    // shares a term, not stop after the first match. "off" shares "NN" but stays.
    MuseumRules rules = rulesOf({
        kw("chain", "Neural Net", { "NN" }, false, true), // pending: active
        kw("direct", "Deep Learning", { "Neural Net" }, true),
        kw("off", "NN", {}, false), // disabled: never absorbed
        kw("keep", "Vision", {}, true),
        kw("main", "AI", {}, true),
    });
    rules.excludedRecords["direct"] = { "r1" };
    rules.excludedRecords["chain"] = { "r2", "r3" };
    rules.excludedRecords["keep"] = { "r4" };

    EXPECT_EQ(MuseumIndex::saveKeyword(kw("main", "AI", { "deep learning" }, true), rules, fixedID), "main");
    EXPECT_EQ(ids(rules), (QStringList { "off", "keep", "main" }));
    // Each first spelling of a term stays; the name's own is dropped.
    EXPECT_EQ(byID(rules, "main").aliases, (QStringList { "NN", "Neural Net", "deep learning" }));
    // The exclusions of the absorbed keywords move to the surviving id, r1 from "direct" and r2
    // and r3 from "chain"; their own entries go, so no exclusion is left under an id that no
    // longer exists.
    EXPECT_EQ(rules.excludedRecords.at("main"), (MuseumStringSet { "r1", "r2", "r3" }));
    EXPECT_FALSE(rules.excludedRecords.contains("direct"));
    EXPECT_FALSE(rules.excludedRecords.contains("chain"));
    EXPECT_EQ(rules.excludedRecords.at("keep"), MuseumStringSet { "r4" });

    // An absorbed keyword without exclusions still gives the saved id an
    // entry.
    MuseumRules plain = rulesOf({ kw("x", "X Ray", {}, true) });
    MuseumIndex::saveKeyword(kw("y", "Y", { "x ray" }, true), plain, fixedID);
    EXPECT_EQ(ids(plain), QStringList { "y" });
    ASSERT_TRUE(plain.excludedRecords.contains("y"));
    EXPECT_TRUE(plain.excludedRecords.at("y").empty());
}

TEST(MuseumKeywordEditsTest, AliasesAreTrimmedCollapsedAndSorted)
{
    // The three spellings of zeta are one term and the first, trimmed, stays. Blank entries
    // vanish, and both spellings of the name are dropped as aliases of itself. What is left is
    // sorted, so "alpha" comes before "zeta" although it was given later.
    MuseumRules rules;
    MuseumIndex::saveKeyword(
        kw("k", "AI 助手", { " zeta ", "ZETA", "Ｚｅｔａ", "", "   ", "ai助手", "alpha", "AI 助手" }, true),
        rules, fixedID);
    EXPECT_EQ(rules.keywords.back().aliases, (QStringList { "alpha", "zeta" }));
}

TEST(MuseumKeywordEditsTest, SavingADeletedTermBringsItBack)
{
    MuseumRules rules = rulesOf({ kw("a", "Alpha", {}, true) });
    // Deleted terms are held in normalised form: "MachineLearning" is looked up as "machine
    // learning" and "ML" as "ml". Both are released by the save, leaving only "other".
    rules.deletedKeywordTerms = MuseumStringSet { "machine learning", "ml", "other" };
    MuseumIndex::saveKeyword(kw("", "MachineLearning", { "ML" }, true), rules, fixedID);
    EXPECT_EQ(rules.deletedKeywordTerms, MuseumStringSet { "other" });
    MuseumIndex::saveKeyword(kw("a", "Alpha", { "Other" }, true), rules, fixedID);
    // Releasing the last term clears the optional itself rather than leaving an empty set, which
    // would compare as different rules.
    EXPECT_EQ(rules.deletedKeywordTerms, std::nullopt);
}

// Deleting remembers the normalised name and aliases, so "Machine Learning" and "MachineLearning"
// give one entry and the blank alias gives none. The exclusions of the deleted id go with it,
// those of "b" stay.
TEST(MuseumKeywordEditsTest, DeleteRemembersTheSpellings)
{
    MuseumRules rules = rulesOf(
        { kw("ml", "Machine Learning", { "ML", "  ", "MachineLearning" }, true), kw("b", "B", {}, true) });
    rules.excludedRecords["ml"] = { "r1" };
    rules.excludedRecords["b"] = { "r2" };
    MuseumIndex::deleteKeyword("ml", rules);
    EXPECT_EQ(ids(rules), QStringList { "b" });
    EXPECT_EQ(rules.deletedKeywordTerms, (MuseumStringSet { "machine learning", "ml" }));
    EXPECT_FALSE(rules.excludedRecords.contains("ml"));
    EXPECT_TRUE(rules.excludedRecords.contains("b"));

    const MuseumRules before = rules;
    MuseumIndex::deleteKeyword("missing", rules);
    EXPECT_EQ(rules, before);
}

TEST(MuseumKeywordEditsTest, MergeFoldsTheSourceIntoTheTarget)
{
    // The target is pending and switched off and has its own score and slot, so the comparison
    // with the expected keyword shows that a merge changes nothing on it but the aliases.
    MuseumKeyword target = kw("t", "Target", { "zz", "Source" }, false, true);
    target.discoveryScore = 3;
    target.colorSlot = 2;
    MuseumRules rules = rulesOf({ kw("a", "A", {}, true), target, kw("s", "Source", { "aa", "zz" }, true) });
    rules.excludedRecords["s"] = { "r1" };
    rules.deletedKeywordTerms = MuseumStringSet { "gone" };
    const MuseumRules before = rules;

    // Merging a keyword into itself, or with an unknown id on either side, must leave the rules as
    // they were; otherwise the first call would remove the very keyword it keeps.
    MuseumIndex::merge("t", "t", rules);
    MuseumIndex::merge("missing", "t", rules);
    MuseumIndex::merge("s", "missing", rules);
    EXPECT_EQ(rules, before);

    MuseumIndex::merge("s", "t", rules);
    EXPECT_EQ(ids(rules), (QStringList { "a", "t" }));
    MuseumKeyword expected = target;
    // The order is by code point, which puts the capital S before the lower-case letters. "zz" was
    // on both sides and appears once.
    expected.aliases = { "Source", "aa", "zz" };
    EXPECT_EQ(rules.keywords[1], expected);
    EXPECT_EQ(rules.excludedRecords.at("t"), MuseumStringSet { "r1" });
    EXPECT_FALSE(rules.excludedRecords.contains("s"));
    // Unlike a deletion, a merge adds nothing to the deleted terms, because the source's spellings
    // live on as aliases of the target.
    EXPECT_EQ(rules.deletedKeywordTerms, before.deletedKeywordTerms);

    // Both exclusion sets end up on the target, whose entry is made even
    // when neither had one.
    MuseumRules both = rulesOf({ kw("t", "T", {}, true), kw("s", "S", {}, true), kw("u", "U", {}, true) });
    both.excludedRecords["t"] = { "r1" };
    both.excludedRecords["s"] = { "r2" };
    MuseumIndex::merge("s", "t", both);
    EXPECT_EQ(both.excludedRecords.at("t"), (MuseumStringSet { "r1", "r2" }));
    MuseumIndex::merge("u", "t", both);
    EXPECT_EQ(both.excludedRecords.at("t"), (MuseumStringSet { "r1", "r2" }));
}

// The search text is looked for, ignoring case, inside the name or inside one alias at a time. It
// is not trimmed, so " machine" fails, and "learning ml" fails because no single spelling contains
// it. An empty search matches nothing.
TEST(MuseumKeywordEditsTest, MatchesSearch)
{
    const MuseumKeyword keyword = kw("k", "Machine Learning", { "深度学习", "ML" }, true);
    struct Case {
        QString search;
        bool expected;
    };
    const Case cases[] = {
        { "machine", true },
        { "LEARN", true },
        { "学习", true },
        { "ml", true },
        { "", false },
        { " machine", false },
        { "learning ml", false },
        { "vision", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuseumIndex::matchesSearch(c.search, keyword), c.expected) << c.search.toStdString();
}

TEST(MuseumKeywordEditsTest, DiscoverScreensShortRecordings)
{
    ScriptedWordTagger tagger({ { "向量数据库", WordClass::noun }, { "好的", std::nullopt } });
    const auto record = [](const QString& id, const QString& folder, const QString& text) {
        MuseumSource source;
        source.id = id;
        source.folder = folder;
        source.text = text;
        return source;
    };
    // Without an override the map is left unset, which is a different state from an entry holding
    // false; the cases below depend on that difference.
    const auto discovered = [&](const QString& shortText, std::optional<bool> override) {
        MuseumRules rules;
        if (override)
            rules.shortRecordingOverrides = std::map<QString, bool, CodePointOrder> { { "s", *override } };
        const QList<MuseumSource> sources = { record("s", "短录音", shortText),
            record("d", "笔记", "向量数据库"), record("e", "笔记", "别的") };
        EXPECT_TRUE(MuseumIndex::discover(sources, rules, {}, tagger, CancellationToken()));
        EXPECT_EQ(rules.extractionRevision, 5);
        return rules;
    };
    // The word is chosen automatically when the short recording counts as a
    // second record naming it.
    struct Case {
        const char* name;
        QString shortText;
        std::optional<bool> override;
        bool counted;
    };
    // With the short recording counted, the word stands in two of three records and is switched
    // on; otherwise it stands in one of two and is only proposed. An override wins over the
    // screening in both directions.
    const Case cases[] = {
        { "a command without override", "帮我整理向量数据库", std::nullopt, false },
        { "a command overridden true", "帮我整理向量数据库", true, true },
        { "a thought without override", "我觉得向量数据库很重要", std::nullopt, true },
        { "a thought overridden false", "我觉得向量数据库很重要", false, false },
    };
    for (const Case& c : cases) {
        const MuseumRules rules = discovered(c.shortText, c.override);
        ASSERT_FALSE(rules.keywords.isEmpty()) << c.name;
        EXPECT_EQ(rules.keywords.front().name, "向量数据库") << c.name;
        EXPECT_EQ(rules.keywords.front().enabled, c.counted) << c.name;
    }
    // A mere acknowledgement names nothing, but it is one more record when
    // the user let it in.
    const auto score = [&](std::optional<bool> override) {
        return discovered("好的", override).keywords.front().discoveryScore.value_or(0);
    };
    // The term stands in one record. The second logarithm is that of the record count divided by
    // the records naming the term, plus one: 2 / 1 + 1 = 3 without the short recording, 3 / 1 + 1
    // = 4 with it. The factor 0.25 applies to a term found in a single record and in no title.
    EXPECT_DOUBLE_EQ(score(std::nullopt), (std::log(2.0) + 2) * std::log(3.0) * 0.25);
    EXPECT_DOUBLE_EQ(score(true), (std::log(2.0) + 2) * std::log(4.0) * 0.25);
}

} // namespace
} // namespace velmora
