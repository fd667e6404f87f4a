/*
 * Tests how a store applies edited rules and how a refresh reuses, merges or rebuilds the index. A
 * test puts sources and a rules file in place, refreshes once so that the store holds the sources
 * in memory, then changes something and compares the snapshot with the files. update() writes the
 * rules file at once but leaves the index cache outdated until writeOutdatedIndexCache() is
 * called, so the two files are checked at different moments. Where the keywords must stay as
 * given, discovery is switched off in the rules.
 */
#include "MuseumStoreTestSupport.h"

#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "VelmoraBase/files/FileError.h"

namespace velmora::test {
namespace {

// The fields not set here keep the defaults of MuseumKeyword; tests change them on the returned
// value.
MuseumKeyword keyword(const QString& id, const QString& name, bool automatic)
{
    MuseumKeyword k;
    k.id = id;
    k.name = name;
    k.automaticallySelected = automatic;
    return k;
}

class MuseumStoreUpdateTest : public MuseumStoreTest {
protected:
    // A store that indexed two sessions with discovery switched off.
    std::unique_ptr<DiziRedizoStoreCore> indexedStore()
    {
        // "向量数据库" stands twice in the first record and once in the second, and the edit test
        // relies on both records containing it.
        writeRecord(QStringLiteral("一"), QStringLiteral("向量数据库的成本。向量数据库的延迟。"));
        writeRecord(QStringLiteral("二"), QStringLiteral("向量数据库和模型推理。模型推理的成本。"));
        MuseumRules rules = MuseumRules::forMissingFile();
        // With discovery off the refresh adds no keywords of its own, so tests start from an empty
        // list. The revision is already 5, the value that a discovery run leaves behind.
        rules.discoversKeywords = false;
        rules.extractionRevision = 5;
        writeFile(rulesPath(), *MuseumRulesFile::encode(rules));
        auto store = newStore();
        // The refresh is needed before any edit: update() indexes the sources already in memory
        // and does not read them from disk.
        refreshed(*store);
        return store;
    }

    MuseumSnapshot updated(DiziRedizoStoreCore& store, const MuseumRules& rules)
    {
        // Unlike refreshed(), this leaves the index cache unwritten, so a test can look at the
        // outdated state.
        auto snapshot = store.update(rules);
        EXPECT_TRUE(snapshot) << (snapshot ? "" : snapshot.error().message(AppLanguage::en).toStdString());
        return snapshot.value_or(MuseumSnapshot());
    }
};

TEST_F(MuseumStoreUpdateTest, AnotherVersionIsRefusedAndChangesNothing)
{
    auto store = indexedStore();
    const QByteArray rulesBefore = readFile(rulesPath());
    const QByteArray cacheBefore = readFile(cachePath());
    const auto snapshotBefore = store->lastSnapshot();
    MuseumRules rules = *store->rules();
    // The rest is a copy of rules the store already accepted, so the version alone must cause the
    // refusal.
    rules.version = 2;
    const auto result = store->update(rules);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), int(FileErrorCode::NSFileWriteUnknownError));
    // The refusal has to come before any change: the rules file, the cache file and the snapshot
    // in memory all stay as they were.
    EXPECT_EQ(readFile(rulesPath()), rulesBefore);
    EXPECT_EQ(readFile(cachePath()), cacheBefore);
    EXPECT_EQ(store->lastSnapshot(), snapshotBefore);
}

TEST_F(MuseumStoreUpdateTest, EditsIndexTheSourcesInMemoryAndWriteBothFiles)
{
    auto store = indexedStore();
    MuseumRules rules = *store->rules();
    rules.keywords = { keyword(QStringLiteral("db"), QStringLiteral("向量数据库"), false) };
    const MuseumSnapshot snapshot = updated(*store, rules);
    ASSERT_EQ(snapshot.topics.size(), 1);
    // The keyword occurs three times in two records, yet there are two excerpts: excerpts do not
    // count occurrences one by one.
    EXPECT_EQ(snapshot.topics[0].excerpts.size(), 2);
    // The test gives no colour slot; update() assigns one, and the only keyword gets 0.
    EXPECT_EQ(snapshot.rules.keywords[0].colorSlot, 0);
    EXPECT_EQ(snapshot.folders, store->lastSnapshot()->folders);
    // The file is compared with the rules in the snapshot, not with those passed in, because
    // update() may adjust them, as it does with the colour slot.
    EXPECT_EQ(MuseumRulesFile::decode(readFile(rulesPath())).value(), snapshot.rules);
    // The cache is written after the edit, when asked: until then the old
    // one no longer matches the rules file and is not used.
    EXPECT_TRUE(store->indexCacheOutdated());
    EXPECT_FALSE(newStore()->cachedSnapshot());
    EXPECT_TRUE(store->writeOutdatedIndexCache());
    // The first call brought the cache up to date, so the second has nothing to write and returns
    // false.
    EXPECT_FALSE(store->writeOutdatedIndexCache());
    auto restarted = newStore();
    ASSERT_TRUE(restarted->cachedSnapshot());
    EXPECT_EQ(*restarted->cachedSnapshot(), snapshot);

    // Without a previous snapshot: nothing skipped, no folders.
    DiziRedizoStoreCore fresh(setup());
    // This store was never refreshed, so it has no sources in memory. The count is 0 although two
    // records lie on disk.
    const MuseumSnapshot first = updated(fresh, rules);
    EXPECT_EQ(first.skippedCount, 0);
    EXPECT_TRUE(first.folders.isEmpty());
    EXPECT_EQ(first.sourceCount, 0);
}

TEST_F(MuseumStoreUpdateTest, ATouchedKeywordIsNoLongerTheAutomaticChoice)
{
    auto store = indexedStore();
    MuseumRules rules = *store->rules();
    MuseumKeyword base = keyword(QStringLiteral("k"), QStringLiteral("向量数据库"), true);
    base.aliases = { QStringLiteral("a"), QStringLiteral("b") };
    rules.keywords = { base };
    // The first update sees no earlier keyword of that id.
    EXPECT_EQ(updated(*store, rules).rules.keywords[0].automaticallySelected, false);

    struct Case {
        const char* name;
        std::function<void(MuseumKeyword&)> edit;
        bool kept;
    };
    // The flag stays true only if the store already has a keyword with that id and the same name,
    // aliases in the same order, enabled state and review state. The colour slot and the score are
    // not compared. Setting the review state to false also counts as a change.
    const Case cases[] = {
        { "only the colour slot", [](MuseumKeyword& k) { k.colorSlot = 9; }, true },
        { "only the score", [](MuseumKeyword& k) { k.discoveryScore = 4; }, true },
        { "renamed", [](MuseumKeyword& k) { k.name = QStringLiteral("数据库"); }, false },
        { "aliases reordered", [](MuseumKeyword& k) { std::swap(k.aliases[0], k.aliases[1]); }, false },
        { "switched off", [](MuseumKeyword& k) { k.enabled = false; }, false },
        { "review state", [](MuseumKeyword& k) { k.pendingReview = false; }, false },
        { "another id", [](MuseumKeyword& k) { k.id = QStringLiteral("new"); }, false },
    };
    const MuseumRules current = *store->rules();
    for (const Case& c : cases) {
        MuseumRules edited = current;
        // The stored flag is false after the first update. Setting it to true in each case means
        // that a false result can only come from update() clearing it.
        edited.keywords[0].automaticallySelected = true;
        c.edit(edited.keywords[0]);
        auto result = store->update(edited);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->rules.keywords[0].automaticallySelected == true, c.kept) << c.name;
        // Back to the same fields for the next case.
        ASSERT_TRUE(store->update(current)) << c.name;
    }
}

TEST_F(MuseumStoreUpdateTest, DiscoveryRunsOnlyWhenItIsSwitchedOnOrTheVerbsChange)
{
    auto store = indexedStore();
    // The steps form a chain: each starts from the rules the one before left, so their order
    // matters. A change of the verbs setting, for example, is judged against the previous step.
    struct Step {
        const char* name;
        bool discovers;
        bool verbs;
        bool runs;
    };
    const Step steps[] = {
        { "an edit with discovery off", false, false, false },
        { "switching it on", true, false, true },
        { "an edit while on", true, false, false },
        { "switching verbs while on", true, true, true },
        { "switching it off", false, true, false },
        { "switching verbs while off", false, false, false },
    };
    for (const Step& step : steps) {
        MuseumRules rules = *store->rules();
        rules.discoversKeywords = step.discovers;
        rules.includesVerbs = step.verbs;
        // The revision is cleared before each update and only a discovery run sets it to 5 again,
        // which makes it the sign that discovery ran.
        rules.extractionRevision.reset();
        const MuseumSnapshot snapshot = updated(*store, rules);
        EXPECT_EQ(snapshot.rules.extractionRevision == 5, step.runs) << step.name;
    }
    // Discovery was switched off two steps earlier, but the keywords it found stay in the rules.
    EXPECT_FALSE(store->rules()->keywords.isEmpty());
}

TEST_F(MuseumStoreUpdateTest, RefreshReusesRebuildsOrMergesTheIndex)
{
    const QString first = writeRecord(QStringLiteral("一"), QStringLiteral("向量数据库的成本。"));
    writeRecord(QStringLiteral("二"), QStringLiteral("向量数据库的延迟。"));
    MuseumRules rules = MuseumRules::forMissingFile();
    rules.discoversKeywords = false;
    rules.extractionRevision = 5;
    rules.keywords = { keyword(QStringLiteral("db"), QStringLiteral("向量数据库"), false),
        keyword(QStringLiteral("cost"), QStringLiteral("成本"), false) };
    rules.keywords[0].colorSlot = 0;
    rules.keywords[1].colorSlot = 1;
    writeFile(rulesPath(), *MuseumRulesFile::encode(rules));
    auto store = newStore();
    const MuseumSnapshot before = refreshed(*store);
    ASSERT_EQ(before.topics.size(), 2);
    EXPECT_EQ(before.topics[0].keyword.id, QStringLiteral("db"));

    // Only the folder order: the same index, the new order, a new cache.
    writeRecord(QStringLiteral("x"), QString(), QStringLiteral("Beta"));
    // Alpha gets no record, so the folder lists below also show that an empty folder is included.
    EXPECT_TRUE(library().createFolder(QStringLiteral("Alpha")));
    const MuseumSnapshot withFolders = refreshed(*store);
    EXPECT_EQ(withFolders.topics, before.topics);
    // Beta before Alpha is not alphabetical, so the result can only come from the stored order.
    ASSERT_TRUE(defaults.set(QStringLiteral("longSessionFolderOrderV1"),
        QJsonDocument(QJsonArray { QStringLiteral("Beta"), QStringLiteral("Alpha") }).toJson()));
    // With the file gone, its return after the refresh shows that a new folder order alone makes
    // the cache outdated.
    QFile::remove(cachePath());
    const MuseumSnapshot ordered = refreshed(*store);
    // The empty name is the default record folder. It comes first, ahead of the stored order, and
    // disappears once the setting below is false.
    EXPECT_EQ(ordered.folders, (QStringList { QString(), QStringLiteral("Beta"), QStringLiteral("Alpha") }));
    EXPECT_EQ(ordered.topics, before.topics);
    EXPECT_TRUE(QFileInfo::exists(cachePath()));
    ASSERT_TRUE(defaults.set(QStringLiteral("longSessionShowsDefaultRecordFolder"), false));
    EXPECT_EQ(refreshed(*store).folders, (QStringList { QStringLiteral("Beta"), QStringLiteral("Alpha") }));

    // One session edited: its excerpts replaced, the rest carried over.
    writeFile(first, readFile(first).replace("向量数据库的成本。", "向量数据库。向量数据库。"));
    setModified(first, utc(2026, 3, 9));
    const MuseumSnapshot merged = refreshed(*store);
    // Only the edited record was read again; the others came from memory.
    EXPECT_EQ(store->sourceReloadCount(), 1);
    ASSERT_EQ(merged.topics.size(), 2);
    EXPECT_EQ(merged.topics[0].keyword.id, QStringLiteral("db"));
    // Two occurrences in the edited record and one in the other make 3. "成本" stood only in the
    // replaced text, so its topic stays but has no excerpts.
    EXPECT_EQ(merged.topics[0].occurrenceCount(), 3);
    EXPECT_TRUE(merged.topics[1].excerpts.isEmpty());
    // An index built from scratch over the same sources and rules is the yardstick: the merge must
    // give as many excerpts for the topic.
    auto full = MuseumIndex::build(merged.sources, merged.rules, 0, false, true, CancellationToken());
    ASSERT_TRUE(full);
    EXPECT_EQ(merged.topics[0].excerpts.size(), full->topics[0].excerpts.size());

    // A new unreadable record changes only the skipped count: rebuilt.
    writeFile(recordsRoot() + QStringLiteral("/broken.md"), QByteArray("\xff\xfe\xfd", 3));
    const MuseumSnapshot skipped = refreshed(*store);
    // The bytes are not valid UTF-8, so the record is counted as skipped and adds no source.
    EXPECT_EQ(skipped.skippedCount, 1);
    EXPECT_EQ(skipped.sources, merged.sources);
}

TEST_F(MuseumStoreUpdateTest, AnOversizedRulesFileIsCutOnLoadAndAnUnchangedEditWritesNothing)
{
    writeSession(QStringLiteral("向量数据库的成本。"));
    MuseumRules rules = MuseumRules::forMissingFile();
    rules.discoversKeywords = false;
    rules.extractionRevision = 5;
    rules.keywords = { keyword(QStringLiteral("mine"), QStringLiteral("向量数据库"), false) };
    MuseumKeyword off = keyword(QStringLiteral("off"), QStringLiteral("成本"), false);
    // Disabled but not awaiting review, so it must not be taken for one of the proposals that can
    // be cut.
    off.enabled = false;
    rules.keywords.append(off);
    for (int i = 0; i < 700; ++i) {
        MuseumKeyword proposal = keyword(
            QStringLiteral("p%1").arg(i, 3, 10, QChar(u'0')), QStringLiteral("提议%1").arg(i), false);
        proposal.enabled = false;
        proposal.pendingReview = true;
        // The score equals the index, so a higher id is a better proposal, and the padded ids make
        // the survivors easy to name.
        proposal.discoveryScore = double(i);
        rules.keywords.append(proposal);
    }
    writeFile(rulesPath(), *MuseumRulesFile::encode(rules));

    auto store = newStore();
    refreshed(*store);
    const MuseumRules onDisk = MuseumRulesFile::decode(readFile(rulesPath())).value();
    // The refresh writes the shortened list back, so file and memory agree.
    EXPECT_EQ(onDisk, *store->rules());
    // The limit of 500 applies to the proposals alone: "mine" and "off" stay, and 2 + 500 = 502.
    // Of p000 to p699 the 200 lowest scores go, which leaves p200 as the first proposal.
    ASSERT_EQ(onDisk.keywords.size(), 502);
    EXPECT_EQ(onDisk.keywords[0].id, "mine");
    EXPECT_EQ(onDisk.keywords[1].id, "off");
    // The best proposals stay, in their order.
    EXPECT_EQ(onDisk.keywords[2].id, "p200");
    EXPECT_EQ(onDisk.keywords.back().id, "p699");
    // A proposal that is cut is not recorded as deleted, so the cut differs from a removal that
    // puts the term on the deleted list.
    EXPECT_FALSE(onDisk.deletedKeywordTerms.value_or(MuseumStringSet()).contains(QStringLiteral("p100")));

    // An edit that changes nothing the file holds leaves it as it was.
    // (A replaced file has another identity.)
    const MuseumStore::Stamp before = MuseumStore::Stamp::of(rulesPath());
    updated(*store, *store->rules());
    EXPECT_EQ(MuseumStore::Stamp::of(rulesPath()), before);
    // A real one writes it.
    MuseumRules edited = *store->rules();
    edited.keywords[0].name = QStringLiteral("向量库");
    updated(*store, edited);
    EXPECT_NE(MuseumStore::Stamp::of(rulesPath()), before);
    EXPECT_EQ(MuseumRulesFile::decode(readFile(rulesPath())).value().keywords[0].name, u"向量库");
}

TEST_F(MuseumStoreUpdateTest, AnUntouchedFirstGenerationVocabularyIsReset)
{
    writeSession(QStringLiteral("向量数据库的成本。"));
    struct Case {
        const char* name;
        QStringList aliases;
        bool reset;
    };
    // A keyword with only a folded id and a name counts as untouched, and a list of such keywords
    // is replaced. One alias is enough to keep it.
    const Case cases[] = {
        { "only plain keywords", {}, true },
        { "one with an alias", { QStringLiteral("alias") }, false },
    };
    for (const Case& c : cases) {
        MuseumRules rules = MuseumRules::forMissingFile();
        // The missing network revision marks the rules as first generation; without this reset
        // they would not be up for replacement.
        rules.networkRevision.reset();
        rules.discoversKeywords = false;
        MuseumKeyword plain;
        plain.id = MuseumIndex::folded(QStringLiteral("Plain"));
        plain.name = QStringLiteral("Plain");
        plain.aliases = c.aliases;
        rules.keywords = { plain };
        rules.discoversKeywords = true;
        writeFile(rulesPath(), *MuseumRulesFile::encode(rules));
        // The store of the previous case wrote a cache, and the next one must start without it.
        QFile::remove(cachePath());
        auto store = newStore();
        const MuseumSnapshot snapshot = refreshed(*store);
        // The revision becomes 2 in both cases, whether the vocabulary was replaced or kept.
        EXPECT_EQ(snapshot.rules.networkRevision, 2) << c.name;
        // Discovery is on and may add keywords of its own, so the test looks for this name instead
        // of expecting an empty list.
        const bool hasPlain = std::any_of(snapshot.rules.keywords.cbegin(), snapshot.rules.keywords.cend(),
            [](const MuseumKeyword& k) { return k.name == QStringLiteral("Plain"); });
        EXPECT_EQ(hasPlain, !c.reset) << c.name;
    }

    MuseumRules future = MuseumRules::forMissingFile();
    // The replacement works on exact bytes and depends on the encoder's spaces around the colon.
    // If that format changes, nothing is replaced and the refresh no longer fails.
    writeFile(rulesPath(), MuseumRulesFile::encode(future)->replace("\"version\" : 1", "\"version\" : 2"));
    auto store = newStore();
    // Called directly because refreshed() expects success. A file with another version is refused
    // as corrupt on reading, while update() answers with a write error.
    const auto failed = store->refresh(CancellationToken());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), int(FileErrorCode::NSFileReadCorruptFileError));
}

} // namespace
} // namespace velmora::test
