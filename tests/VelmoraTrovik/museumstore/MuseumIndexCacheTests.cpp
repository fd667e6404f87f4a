/*
 * Tests the file that keeps a museum index between runs, first its format and then its use by the
 * store. content() builds a value that fills the optional and nested parts, and the format tests
 * encode it, alter the result and decode it again. Sources are resolved by id on reading, so
 * topics and caches depend on the source list being right. Decoding tells two failures apart:
 * bytes that are no cache file, and a readable file with wrong content. The store tests then show
 * that a readable file is used only when its version, folders and rules stamp match the store.
 */
#include "MuseumStoreTestSupport.h"

#include "VelmoraTrovik/museum/store/MuseumIndexCacheFile.h"

#include "VelmoraBase/files/CompressedCbor.h"

#include <QCborArray>
#include <QCborMap>

namespace velmora::test {
namespace {

namespace CacheFile = MuseumIndexCacheFile;
using MuseumStore::Stamp;

// The title and the file path hold non-ASCII characters and the file name a space, so text and
// URLs are tested beyond plain ASCII.
MuseumSource source(const QString& id, const QDateTime& date)
{
    MuseumSource s;
    s.id = id;
    s.title = QStringLiteral("标题 ") + id;
    s.text = QStringLiteral("text of ") + id;
    s.date = date;
    s.sessionDirectory = QUrl::fromLocalFile(QStringLiteral("/tmp/sessions/") + id);
    s.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/records/笔记 ") + id + QStringLiteral(".md"));
    s.folder = QStringLiteral("Work");
    s.readingInsights = { MuseumReadingInsight { QStringLiteral("p"), QStringLiteral("d"),
        { QStringLiteral("q") }, std::nullopt, QStringLiteral("action") } };
    s.overview = QStringLiteral("overview");
    s.isManualNote = true;
    return s;
}

// The ranges are optional because the file must tell "not recorded" from "recorded, but none".
MuseumExcerpt excerpt(const MuseumSource& of, std::optional<QList<TextRange>> ranges)
{
    MuseumExcerpt e;
    e.source = of;
    e.count = 2;
    e.contexts = { QStringLiteral("…context…") };
    e.hitRanges = std::move(ranges);
    e.matchedInsightIndices = { 0 };
    e.isBroadAliasOnly = true;
    return e;
}

CacheFile::Content content()
{
    CacheFile::Content c;
    c.basePath = QStringLiteral("/base");
    c.libraryPath = QStringLiteral("/records");
    // The first number is above 2^53, so a detour through a double would change it and break the
    // round trip.
    c.rulesStamp = Stamp { 1'700'000'000'123'456'789, 42, QStringLiteral("64769:12") };
    c.rules = MuseumRules::forMissingFile();
    MuseumKeyword keyword;
    keyword.id = QStringLiteral("k");
    keyword.name = QStringLiteral("Keyword");
    keyword.discoveryScore = 1.5;
    keyword.colorSlot = 3;
    c.rules.keywords = { keyword };
    c.sources = { source(QStringLiteral("A"), utc(2026, 3, 1, 9, 30, 15)),
        source(QStringLiteral("B"), utc(2026, 3, 2)) };
    c.shortRecordings = { source(QStringLiteral("S"), utc(2026, 3, 3)) };
    c.folders = { QString(), QStringLiteral("Work") };
    c.skippedCount = 2;
    c.includesInstructions = true;
    c.hiddenShortCount = 1;
    // The three excerpts cover a filled range list, an empty one and none at all. The first
    // belongs to source A and the other two to B, so taking B away must leave exactly one.
    c.topics = { MuseumTopic { keyword,
        { excerpt(c.sources[0], QList<TextRange> { { 1, 4 } }), excerpt(c.sources[1], QList<TextRange> {}),
            excerpt(c.sources[1], std::nullopt) } } };
    MuseumStore::SessionCache session;
    session.stamps = { Stamp {}, Stamp { 5, 6, QStringLiteral("1:2") } };
    session.linkedRecord = QStringLiteral("/records/a.md");
    session.value = MuseumStore::SessionValue { QStringLiteral("A"), c.sources[0], true, false, true,
        MuseumStore::DefaultTitle { QStringLiteral("Recording"), utc(2026, 3, 1) },
        LongSessionPromptPurpose::personal };
    c.sessionCache.emplace(QStringLiteral("/base/A"), session);
    // The same entry without its optional parts, so that absent values are written and read next
    // to present ones.
    MuseumStore::SessionCache sourceless = session;
    sourceless.value.source.reset();
    sourceless.value.defaultTitle.reset();
    sourceless.value.purpose.reset();
    c.sessionCache.emplace(QStringLiteral("/base/C"), sourceless);
    // This entry refers to both sources: A is its local source and B its source. A list without B
    // must clear the second and keep the first.
    c.recordCache.emplace(QStringLiteral("/records/b.md"),
        MuseumStore::RecordCache { Stamp { 7, 8, QStringLiteral("3:4") }, QStringLiteral("/records"),
            QStringLiteral("B"), c.sources[0], std::nullopt, false, true, c.sources[1] });
    c.sessionPurposeByID = { { QStringLiteral("A"), LongSessionPromptPurpose::meeting } };
    // Search forms are keyed by source id. The one for A has lost hits and the one for B an
    // insight sketch and a cleared complete flag, so between them the optional parts appear.
    MuseumIndex::SearchForm searched;
    searched.sketch = MuseumIndex::sketchOf(u"vector database 向量数据库");
    searched.lost = { MuseumIndex::LostHits { QStringLiteral("k"), { { 2, 3 }, { 9, 1 } } } };
    c.searchForms.insert(QStringLiteral("A"), searched);
    MuseumIndex::SearchForm folded;
    folded.sketch = MuseumIndex::sketchOf(u"a");
    folded.insightSketch = MuseumIndex::sketchOf(QString(100, u'数'));
    folded.complete = false;
    c.searchForms.insert(QStringLiteral("B"), folded);
    return c;
}

// A cache larger than one of its frames, read side by side, gives back what
// was written: the texts across the frames' edges and dates to the
// millisecond.
TEST(MuseumIndexCacheFileTest, RoundTripsAcrossSeveralFrames)
{
    CacheFile::Content written = content();
    QString text;
    // The size counts UTF-16 units, and most of the characters take three bytes in UTF-8, so the
    // encoded text is longer still and a frame can end inside a character.
    for (int i = 0; text.size() < 5'000'000; ++i)
        text += QStringLiteral("第%1段 向量数据库 Straße ＡＩ\n").arg(i);
    written.sources[0].text = text;
    written.sources[1].date = written.sources[1].date.addMSecs(123);
    // Topics and caches hold copies of their sources, but decoding fills them in from the source
    // list. The copies have to follow the changes above, or the comparison would fail for a
    // correct file.
    written.topics[0].excerpts[0].source = written.sources[0];
    written.topics[0].excerpts[1].source = written.sources[1];
    written.topics[0].excerpts[2].source = written.sources[1];
    written.sessionCache.at(QStringLiteral("/base/A")).value.source = written.sources[0];
    written.recordCache.at(QStringLiteral("/records/b.md")).localSource = written.sources[0];
    written.recordCache.at(QStringLiteral("/records/b.md")).source = written.sources[1];
    const QByteArray bytes = CacheFile::encode(written);
    // Guards the point of the test: without more than two frames' worth of data the edges would go
    // untested. A failed decompression counts as size zero and fails here too.
    ASSERT_GT(
        CompressedCbor::decompressFrame(bytes).value_or(QByteArray()).size(), 2 * CacheFile::kFrameBytes);
    const auto read = CacheFile::decode(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, written);
    EXPECT_EQ(read->sources[1].date.time().msec(), written.sources[1].date.time().msec());
}

TEST(MuseumIndexCacheFileTest, RoundTripsAndResolvesSourcesByID)
{
    const CacheFile::Content written = content();
    const auto read = CacheFile::decode(CacheFile::encode(written));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, written);
    // Absent and empty hit ranges stay apart.
    EXPECT_EQ(read->topics[0].excerpts[1].hitRanges, QList<TextRange> {});
    EXPECT_EQ(read->topics[0].excerpts[2].hitRanges, std::nullopt);

    // Excerpts and cache entries of an unknown source lose it; the topic and
    // the entries stay.
    CacheFile::Content missing = written;
    // Only the list loses B; the excerpts, the record entry and the search form still name it when
    // the file is written.
    missing.sources.removeLast();
    const auto pruned = CacheFile::decode(CacheFile::encode(missing));
    ASSERT_TRUE(pruned);
    ASSERT_EQ(pruned->topics.size(), 1);
    // One of three excerpts is left, the one from A.
    EXPECT_EQ(pruned->topics[0].excerpts.size(), 1);
    EXPECT_EQ(pruned->recordCache.at(QStringLiteral("/records/b.md")).source, std::nullopt);
    EXPECT_EQ(pruned->searchForms.keys(), QStringList { "A" });
    EXPECT_TRUE(pruned->recordCache.at(QStringLiteral("/records/b.md")).localSource.has_value());

    // A repeated source id, a missing key or a key of the wrong kind refuse
    // the whole file.
    CacheFile::Content repeated = written;
    // A second A would make the lookup by id ambiguous, so the file is refused rather than one of
    // the two being picked.
    repeated.sources.append(repeated.sources.front());
    EXPECT_EQ(CacheFile::decode(CacheFile::encode(repeated)).error(), CacheFile::DecodeFailure::badContent);
    // Changes the top-level map of a good file and packs it again, so the frame and the CBOR stay
    // valid and only the checks on the content can refuse it.
    const auto mutated = [&](const std::function<void(QCborMap&)>& change) {
        QCborMap root = CompressedCbor::decode(CacheFile::encode(written))->toMap();
        change(root);
        return CacheFile::decode(CompressedCbor::encode(root));
    };
    EXPECT_FALSE(mutated([](QCborMap& root) { root.remove(QStringLiteral("folders")); }));
    // The text "2" is not taken for the number 2: a value must have the right kind, and none is
    // converted.
    EXPECT_FALSE(
        mutated([](QCborMap& root) { root.insert(QStringLiteral("skippedCount"), QStringLiteral("2")); }));
    EXPECT_FALSE(mutated([](QCborMap& root) { root.insert(QStringLiteral("rules"), 1); }));
    // A sketch that is not whole words of a power-of-two count.
    EXPECT_FALSE(mutated([](QCborMap& root) {
        // QCborMap returns nested maps by value, so each level is changed as a copy and put back
        // into the one above.
        QCborMap forms = root.value(QStringLiteral("searchForms")).toMap();
        QCborMap form = forms.value(QStringLiteral("A")).toMap();
        // Twelve bytes are one and a half words of eight bytes or three of four, so they fail at
        // either size.
        form.insert(QStringLiteral("sketch"), QByteArray(12, '\0'));
        forms.insert(QStringLiteral("A"), form);
        root.insert(QStringLiteral("searchForms"), forms);
    }));
    // A file of the version before has no search forms: it is read, and
    // the store refuses it by its version.
    EXPECT_TRUE(mutated([](QCborMap& root) {
        root.remove(QStringLiteral("searchForms"));
        root.insert(QStringLiteral("version"), 2);
    }));
    // A key the reader does not know is no reason to refuse the file, unlike a known key that is
    // missing.
    EXPECT_TRUE(mutated([](QCborMap& root) { root.insert(QStringLiteral("somethingNew"), 1); }));
    EXPECT_EQ(CacheFile::decode("not a frame").error(), CacheFile::DecodeFailure::notACacheFile);
}

TEST(MuseumIndexCacheFileTest, RefusesNestedFaultsAndDamagedStreams)
{
    const CacheFile::Content written = content();
    // The uncompressed CBOR of a good file. The helpers below parse it afresh for each change, and
    // the last checks damage its bytes directly.
    const QByteArray plain = CompressedCbor::decode(CacheFile::encode(written))->toCbor();
    // Changes the first source alone and leaves the rest of the file as it was, so a refusal can
    // only come from that one field.
    const auto withSource = [&](const std::function<void(QCborMap&)>& change) {
        QCborMap root = QCborValue::fromCbor(plain).toMap();
        QCborArray sources = root.value(QStringLiteral("sources")).toArray();
        QCborMap first = sources.at(0).toMap();
        change(first);
        sources[0] = first;
        root.insert(QStringLiteral("sources"), sources);
        return CacheFile::decode(CompressedCbor::encode(root));
    };
    // The same for the first excerpt of the first topic, one level deeper.
    const auto withExcerpt = [&](const std::function<void(QCborMap&)>& change) {
        QCborMap root = QCborValue::fromCbor(plain).toMap();
        QCborArray topics = root.value(QStringLiteral("topics")).toArray();
        QCborMap topic = topics.at(0).toMap();
        QCborArray excerpts = topic.value(QStringLiteral("excerpts")).toArray();
        QCborMap first = excerpts.at(0).toMap();
        change(first);
        excerpts[0] = first;
        topic.insert(QStringLiteral("excerpts"), excerpts);
        topics[0] = topic;
        root.insert(QStringLiteral("topics"), topics);
        return CacheFile::decode(CompressedCbor::encode(root));
    };
    // A fault deep inside the file is reported as bad content, just like one at the top level.
    EXPECT_EQ(withSource([](QCborMap& m) { m.remove(QStringLiteral("text")); }).error(),
        CacheFile::DecodeFailure::badContent);
    // The number 1 does not pass for true.
    EXPECT_FALSE(withSource([](QCborMap& m) { m.insert(QStringLiteral("isManualNote"), 1); }));
    EXPECT_FALSE(withSource([](QCborMap& m) { m.insert(QStringLiteral("overview"), 1); }));
    // A date is a tagged string of a valid date.
    EXPECT_EQ(withSource([](QCborMap& m) {
        m.insert(
            QStringLiteral("date"), QCborValue(QCborKnownTags::DateTimeString, QStringLiteral("tomorrow")));
    }).error(),
        CacheFile::DecodeFailure::badContent);
    EXPECT_FALSE(withSource(
        [](QCborMap& m) { m.insert(QStringLiteral("date"), QStringLiteral("2026-03-01T09:30:15Z")); }));
    EXPECT_FALSE(withSource([](QCborMap& m) {
        m.insert(QStringLiteral("date"), QCborValue(QCborKnownTags::DateTimeString, 5));
    }));
    // Optional keys may be null or absent; unknown keys are passed over.
    const auto nulled = withSource([](QCborMap& m) {
        m.insert(QStringLiteral("overview"), QCborValue(nullptr));
        m.remove(QStringLiteral("fileURL"));
        m.insert(QStringLiteral("later"), 1);
    });
    ASSERT_TRUE(nulled);
    EXPECT_EQ(nulled->sources[0].overview, std::nullopt);
    EXPECT_EQ(nulled->sources[0].fileURL, std::nullopt);
    // The neighbouring source is unchanged, so leaving a key out of one map does not shift the
    // reading of the next.
    EXPECT_EQ(nulled->sources[1], written.sources[1]);
    EXPECT_FALSE(withExcerpt([](QCborMap& m) { m.remove(QStringLiteral("isBroadAliasOnly")); }));
    // 2^40 does not fit into 32 bits, so the count is refused instead of being cut down.
    EXPECT_FALSE(withExcerpt([](QCborMap& m) { m.insert(QStringLiteral("count"), qint64(1) << 40); }));
    // A range with nothing but a location is incomplete and makes the whole file fail; it is not
    // skipped.
    EXPECT_FALSE(withExcerpt([](QCborMap& m) {
        QCborMap range;
        range.insert(QStringLiteral("location"), 1);
        m.insert(QStringLiteral("hitRanges"), QCborArray { range });
    }));

    // Cut short or with malformed UTF-8 inside a valid frame: not a cache file.
    EXPECT_EQ(CacheFile::decode(CompressedCbor::compressFrame(plain.chopped(1))).error(),
        CacheFile::DecodeFailure::notACacheFile);
    QByteArray malformed = plain;
    // CBOR stores text as plain UTF-8, so the source's text can be found in the bytes.
    const qsizetype at = malformed.indexOf("text of A");
    ASSERT_GE(at, 0);
    // Offset 8 is the letter A at the end of "text of A". The byte 0xff never occurs in UTF-8, and
    // replacing one byte by another keeps the string's stored length right, so the encoding is the
    // only fault.
    malformed[at + 8] = char(0xff);
    EXPECT_EQ(CacheFile::decode(CompressedCbor::compressFrame(malformed)).error(),
        CacheFile::DecodeFailure::notACacheFile);
}

class MuseumIndexCacheTest : public MuseumStoreTest { };

TEST_F(MuseumIndexCacheTest, TheKeyDecidesWhetherTheFileIsUsed)
{
    writeSession(QStringLiteral("向量数据库的成本和向量数据库的延迟"));
    {
        auto store = newStore();
        EXPECT_FALSE(store->cachedSnapshot());
        // A store that has not been refreshed has no index to keep, so a save at this point must
        // not leave a file.
        store->savePersistedIndexCache(recordsRoot());
        EXPECT_FALSE(QFileInfo::exists(cachePath()));
        refreshed(*store);
    }
    ASSERT_TRUE(QFileInfo::exists(cachePath()));
    // These bytes are the starting point of each case below, so one case's change cannot reach the
    // next.
    const QByteArray saved = readFile(cachePath());

    struct Case {
        const char* name;
        std::function<void(CacheFile::Content&)> change;
        bool used;
    };
    // Each case changes one part of the key and leaves the index as it is. The first changes
    // nothing and shows that decoding and encoding again do not by themselves make the file
    // unusable.
    const Case cases[] = {
        { "as saved", [](CacheFile::Content&) {}, true },
        { "another version", [](CacheFile::Content& c) { c.version = 1; }, false },
        { "the version before, without search forms",
            [](CacheFile::Content& c) {
                c.version = 2;
                c.searchForms.clear();
            },
            false },
        { "another long-session folder", [](CacheFile::Content& c) { c.basePath += QStringLiteral("x"); },
            false },
        { "another records root", [](CacheFile::Content& c) { c.libraryPath = QStringLiteral("/elsewhere"); },
            false },
        { "no records root", [](CacheFile::Content& c) { c.libraryPath.reset(); }, false },
        { "another rules file", [](CacheFile::Content& c) { c.rulesStamp.size = -1; }, false },
    };
    for (const Case& c : cases) {
        auto decoded = CacheFile::decode(saved);
        ASSERT_TRUE(decoded) << c.name;
        c.change(*decoded);
        const QByteArray bytes = CacheFile::encode(*decoded);
        writeFile(cachePath(), bytes);
        // A new store for each case, because a snapshot loaded by an earlier one would hide a
        // refusal.
        auto store = newStore();
        EXPECT_EQ(store->cachedSnapshot().has_value(), c.used) << c.name;
        EXPECT_EQ(store->lastSnapshot().has_value(), c.used) << c.name;
        EXPECT_EQ(store->sources().isEmpty(), !c.used) << c.name;
        // A file with another key is passed over but left on disk with the same bytes, in contrast
        // to the undecodable file below, which is removed.
        EXPECT_EQ(readFile(cachePath()), bytes) << c.name;
    }

    // A file that is not a frame is removed; a store with no records root
    // accepts only a file saved without one.
    writeFile(cachePath(), "plain bytes");
    EXPECT_FALSE(newStore()->cachedSnapshot());
    EXPECT_FALSE(QFileInfo::exists(cachePath()));

    // Differs from newStore in having no records root, so the file it saves carries no library
    // path.
    auto noRoot = [&] {
        DiziRedizoStoreSetup s = setup();
        s.shortRoot.reset();
        s.rulesPath = rulesPath();
        return std::make_unique<DiziRedizoStoreCore>(s);
    };
    {
        auto store = noRoot();
        refreshed(*store);
    }
    EXPECT_TRUE(noRoot()->cachedSnapshot());
    // The match has to hold both ways: a store with a root refuses a file saved without one, just
    // as a missing root in the file was refused above.
    EXPECT_FALSE(newStore()->cachedSnapshot());
}

TEST_F(MuseumIndexCacheTest, TeardownAndReleaseWriteNothing)
{
    writeSession(QStringLiteral("向量数据库的成本"));
    auto store = newStore();
    const MuseumSnapshot snapshot = refreshed(*store);
    // The refresh has left a cache file, so it is deleted first; a file found at the end could
    // then only come from the release or the teardown.
    QFile::remove(cachePath());
    // Releasing drops the snapshot, the sources and the session cache together but keeps the
    // rules. If it or the destructor saved afterwards, the file would describe an emptied store.
    store->releaseSourceCache();
    EXPECT_FALSE(store->lastSnapshot());
    EXPECT_TRUE(store->sources().isEmpty());
    EXPECT_TRUE(store->sessionCache().empty());
    EXPECT_TRUE(store->rules().has_value());
    store.reset();
    EXPECT_FALSE(QFileInfo::exists(cachePath()));
}

} // namespace
} // namespace velmora::test
