/*
 * Checks how the store reads, caches and rewrites the file of derived insights, and what a change
 * in that file does to its cached sessions. A load compares the file's stamp with the last one
 * seen, reads again only when it differs, and drops the cached sessions whose entries changed. The
 * tests therefore change the file behind the store's back, call loadDerivedInsightsMap and look at
 * the read count or at the ids still cached. A refresh in between fills the session cache again;
 * without it the next check would start from the ids left over by the one before.
 */
#include "MuseumStoreTestSupport.h"

#include "VelmoraTrovik/museum/store/MuseumStoreRecords.h"

namespace velmora::test {
namespace {

using MuseumStore::DerivedInsightsMap;
using MuseumStore::DerivedRecordInsights;

class MuseumDerivedInsightsTest : public MuseumStoreTest {
protected:
    static DerivedRecordInsights entry(const QString& overview)
    {
        // Everything but the overview is fixed, so two entries are equal exactly when their
        // overviews are. The tests change an entry by giving it another overview.
        return DerivedRecordInsights { QString(64, u'a'), utc(2026, 3, 1, 12), QStringLiteral("personal"),
            overview,
            { MuseumReadingInsight { QStringLiteral("p"), QStringLiteral("d"), { QStringLiteral("q") },
                std::nullopt, QStringLiteral("decision") } } };
    }

    // A store whose caches hold one session and one record entry per id
    // given, so invalidation can be watched.
    std::unique_ptr<DiziRedizoStoreCore> storeWithCachedSessions(const QStringList& texts)
    {
        // The sessions have to be on disk before the refresh, which is what puts them into the
        // cache.
        for (const QString& text : texts)
            writeSession(text);
        auto store = newStore();
        refreshed(*store);
        return store;
    }

    static MuseumStringSet cachedIDs(const DiziRedizoStoreCore& store)
    {
        MuseumStringSet ids;
        // The cache is keyed by path, while the insights go by session id, so the ids are
        // collected from the cached values.
        for (const auto& [path, entry] : store.sessionCache())
            ids.insert(entry.value.id);
        return ids;
    }
};

TEST_F(MuseumDerivedInsightsTest, TheFileIsReadOncePerStamp)
{
    auto store = newStore();
    EXPECT_TRUE(store->loadDerivedInsightsMap().empty());
    EXPECT_TRUE(store->loadDerivedInsightsMap().empty());
    // Two loads cost one read even though there is no file: its absence is remembered like any
    // other state.
    EXPECT_EQ(store->derivedInsightsReadCount(), 1);

    ASSERT_TRUE(store->saveDerivedInsights(QStringLiteral("A"), entry(QStringLiteral("one"))));
    // The count is taken after the save, so reads made by the save itself do not matter. The load
    // that follows must be answered from memory.
    const int reads = store->derivedInsightsReadCount();
    EXPECT_EQ(store->loadDerivedInsightsMap().size(), 1u);
    EXPECT_EQ(store->derivedInsightsReadCount(), reads);

    // Another file of the same size and time is another file.
    const QByteArray bytes = readFile(derivedPath());
    const QDateTime modified = QFileInfo(derivedPath()).lastModified();
    const QString other = derivedPath() + QStringLiteral(".other");
    // The copy is written while the first file still exists, so the two cannot share an identity
    // on disk. With size and time made equal, that identity is all that tells them apart.
    writeFile(other, bytes);
    setModified(other, modified);
    // QFile::rename does not replace an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(derivedPath()));
    ASSERT_TRUE(QFile::rename(other, derivedPath()));
    EXPECT_EQ(store->loadDerivedInsightsMap().size(), 1u);
    EXPECT_EQ(store->derivedInsightsReadCount(), reads + 1);

    const auto decoded = MuseumStore::DerivedInsightsFile::decode(readFile(derivedPath()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at(QStringLiteral("A")), entry(QStringLiteral("one")));
    EXPECT_TRUE(readFile(derivedPath()).contains("\"updatedAt\" : \"2026-03-01T12:00:00Z\""));
}

TEST_F(MuseumDerivedInsightsTest, ChangedEntriesInvalidateExactlyTheirSources)
{
    auto store = storeWithCachedSessions(
        { QStringLiteral("first text"), QStringLiteral("second text"), QStringLiteral("third text") });
    const MuseumStringSet all = cachedIDs(*store);
    ASSERT_EQ(all.size(), 3u);
    // The ids come from the store, so a, b and c are simply the three in set order and need not
    // match the order of the texts.
    const QString a = *all.begin();
    const QString b = *std::next(all.begin());
    const QString c = *std::next(all.begin(), 2);

    DerivedInsightsMap map { { a, entry(QStringLiteral("a")) }, { b, entry(QStringLiteral("b")) } };
    writeFile(derivedPath(), *MuseumStore::DerivedInsightsFile::encode(map));
    // The load itself does the invalidation. Sessions a and b had no entry before and have one
    // now, so both leave the cache, while c has none either way and stays.
    store->loadDerivedInsightsMap();
    EXPECT_EQ(cachedIDs(*store), MuseumStringSet { c });

    refreshed(*store);
    map[a] = entry(QStringLiteral("changed"));
    map.erase(b);
    writeFile(derivedPath(), *MuseumStore::DerivedInsightsFile::encode(map));
    // A date of its own gives the rewritten file a different stamp, even if both writes fall
    // within one tick of the file clock.
    setModified(derivedPath(), utc(2026, 4, 1));
    store->loadDerivedInsightsMap();
    // A changed entry and a removed one count alike: a got another overview, b lost its entry, and
    // both are dropped.
    EXPECT_EQ(cachedIDs(*store), MuseumStringSet { c });

    // Removing ids the file does not hold writes nothing but still makes
    // them be read again; an empty set does nothing at all.
    refreshed(*store);
    const QByteArray before = readFile(derivedPath());
    // The file holds only a by now, so removing c leaves its bytes as they were.
    ASSERT_TRUE(store->removeDerivedInsights({ c }));
    EXPECT_EQ(readFile(derivedPath()), before);
    EXPECT_EQ(cachedIDs(*store), (MuseumStringSet { a, b }));
    ASSERT_TRUE(store->removeDerivedInsights({}));
    EXPECT_EQ(cachedIDs(*store), (MuseumStringSet { a, b }));
    ASSERT_TRUE(store->removeDerivedInsights({ a }));
    EXPECT_TRUE(store->loadDerivedInsightsMap().empty());
    EXPECT_EQ(cachedIDs(*store), MuseumStringSet { b });
}

TEST_F(MuseumDerivedInsightsTest, AnUnreadableFileIsSetAsideBeforeTheNextSave)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QByteArray good
        = *MuseumStore::DerivedInsightsFile::encode({ { QStringLiteral("A"), entry("a") } });
    QByteArray fractional = good;
    // The dates in this file have whole seconds, so one fraction is enough to make the whole file
    // unreadable.
    fractional.replace("12:00:00Z", "12:00:00.5Z");
    QByteArray badEntry = good;
    badEntry.replace("\"purpose\"", "\"porpoise\"");
    const Case cases[] = {
        { "a fractional date", fractional },
        { "an entry without its purpose", badEntry },
        { "no JSON", "{" },
    };
    for (const Case& c : cases) {
        // Each case starts with an empty folder, or files set aside by the case before would add
        // to the count below.
        QDir(museumFolder()).removeRecursively();
        writeFile(derivedPath(), c.bytes);
        auto store = newStore();
        // An unreadable file loads as an empty map and not as an error; it is the next save that
        // moves it out of the way.
        EXPECT_TRUE(store->loadDerivedInsightsMap().empty()) << c.name;
        ASSERT_TRUE(store->saveDerivedInsights(QStringLiteral("B"), entry("b"))) << c.name;
        const QStringList aside
            = QDir(museumFolder()).entryList({ QStringLiteral("derived-insights-v1.json.unreadable-*") });
        ASSERT_EQ(aside.size(), 1) << c.name;
        // The file set aside must keep its bytes exactly, so nothing is lost by the save.
        EXPECT_EQ(readFile(museumFolder() + u'/' + aside.front()), c.bytes) << c.name;
        const auto saved = MuseumStore::DerivedInsightsFile::decode(readFile(derivedPath()));
        ASSERT_TRUE(saved) << c.name;
        // The new file holds B alone: nothing is carried over from the unreadable one, not even
        // where a single entry was at fault.
        EXPECT_EQ(saved->size(), 1u) << c.name;
        // Once set aside, later saves just replace the file.
        ASSERT_TRUE(store->saveDerivedInsights(QStringLiteral("C"), entry("c"))) << c.name;
        EXPECT_EQ(QDir(museumFolder()).entryList({ QStringLiteral("*.unreadable-*") }).size(), 1) << c.name;
    }
}

} // namespace
} // namespace velmora::test
