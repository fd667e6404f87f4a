/*
 * Runs the vocabulary migration over hand-made rules and records. The migration edits the rules in
 * place: true means it replaced the vocabulary, false that nothing was due, and an error that it
 * stopped; in the last two cases the tests compare with a copy taken beforehand. Two starting
 * points are covered, a first vocabulary nobody has touched and rules at extraction revision 4,
 * and both end at revision 5. The scripted tagger and the short records decide which words can be
 * found again.
 */
#include "VelmoraTrovik/museum/keywords/MuseumVocabularyMigration.h"

#include "MuseumTestSupport.h"

#include "support/ScriptedWordTagger.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace Migration = MuseumVocabularyMigration;
using museumtest::kw;

constexpr auto noun = WordClass::noun;

MuseumSource record(const QString& id, const QString& text)
{
    MuseumSource source;
    source.id = id;
    source.text = text;
    source.folder = "笔记";
    return source;
}

ScriptedWordTagger tagger()
{
    return ScriptedWordTagger({ { "数据库", noun }, { "模型", noun }, { "推理", noun }, { "自动", noun },
        { "排除", noun }, { "待定", noun } });
}

// Both records name 数据库 and 模型, so the first generation chose exactly
// those two.
const QList<MuseumSource> kSources = { record("a", "数据库。模型。"), record("b", "数据库。模型。") };

// Tests edit these by position: 0 is 数据库, 1 is 模型, 2 is 推理. The first two match what the old
// choice picks from `kSources`, one with no review state and one with false; the third is switched
// off and pending. All three forms count as untouched.
MuseumRules bootstrap()
{
    MuseumRules rules = MuseumRules::forMissingFile();
    rules.keywords = { kw("数据库", "数据库", {}, true), kw("模型", "模型", {}, true, false),
        kw("推理", "推理", {}, false, true) };
    return rules;
}

Result<bool> migrate(MuseumRules& rules, const QList<MuseumSource>& sources = kSources,
    const CancellationToken& cancellation = CancellationToken())
{
    ScriptedWordTagger words = tagger();
    return Migration::migrateUnmaintainedBootstrap(sources, rules, {}, words, cancellation);
}

// Looks up by name, since a keyword may return under a new id. The pointer goes into
// `rules.keywords` and holds until that list changes; null means no such name.
const MuseumKeyword* byName(const MuseumRules& rules, const QString& name)
{
    for (const MuseumKeyword& keyword : rules.keywords) {
        if (keyword.name == name)
            return &keyword;
    }
    return nullptr;
}

TEST(MuseumVocabularyMigrationTest, AnEmptyBootstrapIsReplacedOnlyWithoutLegacyTerms)
{
    for (bool termsInRecords : { false, true }) {
        MuseumRules rules = MuseumRules::forMissingFile();
        const MuseumRules before = rules;
        // With 数据库 and 模型 in both records the old choice would have picked them, so an empty list
        // can't be its untouched result. Without them an empty list is just what it would have
        // given.
        const QList<MuseumSource> sources
            = termsInRecords ? kSources : QList<MuseumSource> { record("a", "别的"), record("b", "什么") };
        const auto migrated = migrate(rules, sources);
        ASSERT_TRUE(migrated);
        EXPECT_EQ(*migrated, !termsInRecords);
        if (termsInRecords)
            EXPECT_EQ(rules, before);
        else
            EXPECT_EQ(rules.extractionRevision, 5);
    }
}

TEST(MuseumVocabularyMigrationTest, ATouchedBootstrapIsKept)
{
    struct Case {
        const char* name;
        std::function<void(MuseumRules&)> edit;
        bool replaced;
    };
    // The old choice enables two words. Switching 推理 on makes three and switching 模型 off leaves
    // one, so neither matches it; the other edits change a name, an alias or a review state while
    // two stay enabled.
    const Case cases[] = {
        { "untouched", [](MuseumRules&) {}, true },
        { "renamed", [](MuseumRules& r) { r.keywords[0].name = "数据仓库"; }, false },
        { "an alias added", [](MuseumRules& r) { r.keywords[1].aliases = { "model" }; }, false },
        { "switched on", [](MuseumRules& r) { r.keywords[2] = kw("推理", "推理", {}, true); }, false },
        { "switched off", [](MuseumRules& r) { r.keywords[1] = kw("模型", "模型", {}, false, true); },
            false },
        { "pending but enabled", [](MuseumRules& r) { r.keywords[0].pendingReview = true; }, false },
    };
    for (const Case& c : cases) {
        MuseumRules rules = bootstrap();
        c.edit(rules);
        const MuseumRules before = rules;
        const auto migrated = migrate(rules);
        ASSERT_TRUE(migrated) << c.name;
        EXPECT_EQ(*migrated, c.replaced) << c.name;
        if (!c.replaced) {
            EXPECT_EQ(rules, before) << c.name;
            continue;
        }
        // Rediscovered from scratch, the automatic choice switched on.
        ASSERT_EQ(rules.keywords.size(), 2) << c.name;
        // 推理 stands in neither record, so two of the three keywords come back.
        for (const MuseumKeyword& keyword : rules.keywords)
            EXPECT_EQ(keyword.automaticallySelected, true) << c.name;
        EXPECT_EQ(rules.extractionRevision, 5) << c.name;
    }
}

TEST(MuseumVocabularyMigrationTest, BootstrapKeepsKeywordsWithExclusions)
{
    MuseumRules rules = bootstrap();
    rules.keywords[0].colorSlot = 7;
    rules.excludedRecords["数据库"] = { "a" };
    rules.excludedRecords["推理"] = { "b" };
    // An entry with an empty set protects nothing: 模型 is simply rediscovered and comes first in
    // the result.
    rules.excludedRecords["模型"] = {};
    const auto migrated = migrate(rules);
    ASSERT_TRUE(migrated);
    ASSERT_TRUE(*migrated);

    // The rediscovered 数据库 gave way to the kept one, which took its state.
    ASSERT_EQ(rules.keywords.size(), 3);
    EXPECT_EQ(rules.keywords[0].name, "模型");
    MuseumKeyword kept = kw("数据库", "数据库", {}, true, false);
    kept.colorSlot = 7;
    kept.automaticallySelected = false;
    // The score comes from the ranking, so it is taken over here and checked for presence on its
    // own; otherwise two missing scores would compare equal.
    kept.discoveryScore = rules.keywords[1].discoveryScore;
    EXPECT_TRUE(kept.discoveryScore.has_value());
    EXPECT_EQ(rules.keywords[1], kept);
    // Not proposed again: kept, switched off.
    MuseumKeyword unmatched = kw("推理", "推理", {}, false, false);
    unmatched.automaticallySelected = false;
    EXPECT_EQ(rules.keywords[2], unmatched);
    EXPECT_EQ(rules.excludedRecords.at("数据库"), MuseumStringSet { "a" });
}

TEST(MuseumVocabularyMigrationTest, CancelledRankingChangesNothing)
{
    MuseumRules rules = bootstrap();
    const MuseumRules before = rules;
    CancellationToken cancelled;
    // Cancelled before the call, so the ranking can't finish. As the rules are edited in place,
    // the comparison below also rules out a half-done change.
    cancelled.cancel();
    const auto migrated = migrate(rules, kSources, cancelled);
    ASSERT_FALSE(migrated);
    EXPECT_TRUE(migrated.error().isCancelled());
    EXPECT_EQ(rules, before);
}

MuseumKeyword automatic(const QString& id, const QString& name, std::optional<bool> selected, int slot)
{
    MuseumKeyword keyword = kw(id, name, {}, true);
    keyword.automaticallySelected = selected;
    keyword.colorSlot = slot;
    return keyword;
}

TEST(MuseumVocabularyMigrationTest, ViewpointMigrationKeepsWhatTheUserMaintains)
{
    MuseumRules rules;
    rules.networkRevision = 2;
    rules.extractionRevision = 4;
    MuseumKeyword own = kw("own", "手写", { "handmade" }, true);
    own.automaticallySelected = false;
    MuseumKeyword off = kw("off", "关掉", {}, false);
    off.automaticallySelected = true;
    off.colorSlot = 1;
    // `off` was chosen automatically, but having been switched off it counts as the user's, like
    // `own`. `legacy` is enabled with no selection flag and counts as automatic. `bearer` and
    // `stale` are held by the exclusions set below.
    rules.keywords = { own, automatic("auto", "自动", true, 3), kw("pending", "待定", {}, false, true), off,
        automatic("legacy", "推理", std::nullopt, 4), automatic("bearer", "排除", true, 9),
        automatic("stale", "陈旧", true, 5) };
    rules.excludedRecords["bearer"] = { "a" };
    rules.excludedRecords["stale"] = { "b" };
    // 推理 and 陈旧 are in no record, so the run can't propose them again.
    const QList<MuseumSource> sources
        = { record("a", "自动。排除。待定。"), record("b", "自动。排除。待定。") };

    const auto migrated = migrate(rules, sources);
    ASSERT_TRUE(migrated);
    ASSERT_TRUE(*migrated);
    EXPECT_EQ(rules.extractionRevision, 5);

    ASSERT_GE(rules.keywords.size(), 2);
    EXPECT_EQ(rules.keywords[0], own);
    // `off` moves from place 3 to place 1, behind `own`, because the automatic and pending
    // keywords between them were taken out.
    EXPECT_EQ(rules.keywords[1], off);
    // Fresh proposals, switched on beside the maintained ones; 自动 shows
    // its old colour again.
    const MuseumKeyword* again = byName(rules, "自动");
    ASSERT_TRUE(again);
    // A proposal uses its word as id, so this is a new keyword and not the old `auto`.
    EXPECT_EQ(again->id, "自动");
    EXPECT_EQ(again->automaticallySelected, true);
    EXPECT_EQ(again->colorSlot, 3);
    const MuseumKeyword* pending = byName(rules, "待定");
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->id, "待定");
    EXPECT_FALSE(byName(rules, "推理"));
    // The bearer took over its rediscovered proposal under its own id.
    const MuseumKeyword* bearer = byName(rules, "排除");
    ASSERT_TRUE(bearer);
    EXPECT_EQ(bearer->id, "bearer");
    EXPECT_TRUE(bearer->enabled);
    EXPECT_EQ(bearer->automaticallySelected, false);
    EXPECT_EQ(bearer->pendingReview, false);
    EXPECT_EQ(bearer->colorSlot, 9);
    // Not rediscovered: kept switched off, with its exclusions.
    const MuseumKeyword* stale = byName(rules, "陈旧");
    ASSERT_TRUE(stale);
    EXPECT_FALSE(stale->enabled);
    EXPECT_EQ(stale->pendingReview, false);
    EXPECT_EQ(rules.keywords.back().id, "stale");
    EXPECT_EQ(rules.excludedRecords.at("stale"), MuseumStringSet { "b" });
    EXPECT_EQ(std::count_if(rules.keywords.cbegin(), rules.keywords.cend(),
                  [](const MuseumKeyword& keyword) { return keyword.name == "排除"; }),
        1);
}

TEST(MuseumVocabularyMigrationTest, NothingIsDueOtherwise)
{
    struct Case {
        const char* name;
        std::optional<int> networkRevision;
        std::optional<int> extractionRevision;
        bool discovers;
    };
    const Case cases[] = {
        { "current revision", 2, 5, true },
        { "later revision", 2, 6, true },
        { "revision 4 with discovery off", 2, 4, false },
        { "no revisions", std::nullopt, std::nullopt, true },
        { "bootstrap with discovery off", 2, std::nullopt, false },
    };
    for (const Case& c : cases) {
        // Apart from the three settings below these are the untouched rules that get replaced in
        // the tests above, so the settings alone must hold the migration back. Revision 6 counts
        // as done like 5, and without a network revision a missing extraction revision does not
        // mark a first vocabulary.
        MuseumRules rules = bootstrap();
        rules.networkRevision = c.networkRevision;
        rules.extractionRevision = c.extractionRevision;
        rules.discoversKeywords = c.discovers;
        const MuseumRules before = rules;
        const auto migrated = migrate(rules);
        ASSERT_TRUE(migrated) << c.name;
        EXPECT_FALSE(*migrated) << c.name;
        EXPECT_EQ(rules, before) << c.name;
    }
}

} // namespace
} // namespace velmora
