/*
 * Builds museum snapshots from small sets of records and keywords and checks which records land
 * under which keyword, with what counts, ranges and order. The helpers make keywords, records and
 * viewpoints, built() runs a full build, and hitsOf() reduces a snapshot to hit ranges for table
 * comparison. The largest test applies a chain of edits and requires an incremental rebuild to
 * equal a full build after each one, while also checking how many records a keyword edit searched.
 * The last tests cover the sketches that narrow such a search, and cancellation.
 */
#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"

#include "MuseumTestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>

namespace velmora {
namespace {

using museumtest::day;
using museumtest::kw;

MuseumKeyword keyword(const QString& id, const QString& name, QStringList aliases = {})
{
    return kw(id, name, std::move(aliases), true);
}

// Takes its keyword by value and returns the changed copy, so it can wrap keyword() inside a table
// row; pending() works the same way.
MuseumKeyword automatic(MuseumKeyword k)
{
    k.automaticallySelected = true;
    return k;
}

MuseumKeyword pending(MuseumKeyword k)
{
    k.pendingReview = true;
    return k;
}

// The title is the id, so a test about titles has to set its own afterwards. The date is a day
// number passed to day(), and only its order matters to these tests.
MuseumSource textSource(const QString& id, const QString& text, int date = 0)
{
    MuseumSource source;
    source.id = id;
    source.title = id;
    source.text = text;
    source.date = day(date);
    source.folder = "笔记";
    return source;
}

// The quotes decide whether a viewpoint counts as verified: they have to occur in the text of the
// record it is attached to.
MuseumReadingInsight insight(const QString& point, QStringList quotes)
{
    return MuseumReadingInsight { point, QString(), std::move(quotes), std::nullopt, QString("discussion") };
}

// Runs a full build that nobody cancels. A failed build is reported as a test failure and gives an
// empty snapshot, so the caller's own checks still run without reading a missing value.
MuseumSnapshot built(const QList<MuseumSource>& sources, const QList<MuseumKeyword>& keywords,
    bool includingCandidates = false, bool includesContexts = true)
{
    MuseumRules rules;
    rules.keywords = keywords;
    auto snapshot
        = MuseumIndex::build(sources, rules, 0, includingCandidates, includesContexts, CancellationToken());
    EXPECT_TRUE(snapshot);
    return snapshot ? *snapshot : MuseumSnapshot();
}

// Keyword id to its hit ranges in the one source built; no entry when the
// keyword has no excerpt.
std::map<QString, QList<TextRange>> hitsOf(const MuseumSnapshot& snapshot)
{
    // The key is the keyword id alone, so with more than one source a later excerpt would
    // overwrite an earlier one. Missing hit ranges come out as an empty list and cannot be told
    // apart from it here.
    std::map<QString, QList<TextRange>> hits;
    for (const MuseumTopic& topic : snapshot.topics) {
        for (const MuseumExcerpt& excerpt : topic.excerpts)
            hits[topic.keyword.id] = excerpt.hitRanges.value_or(QList<TextRange> {});
    }
    return hits;
}

TEST(MuseumIndexBuildTest, KeywordsCompeteForText)
{
    struct Case {
        const char* name;
        QList<MuseumKeyword> keywords;
        QString text;
        std::map<QString, QList<TextRange>> expected;
    };
    // Between keywords, a hit that lies wholly inside a longer one loses, and equal hits are
    // settled first by manual over automatic and then by the smaller id. Hits that only overlap
    // partly are both kept: in "机器学习方法" one covers units 0 to 3 and the other 2 to 5. A candidate
    // obeys the same limits but never displaces an accepted keyword, as the row with the longer
    // candidate shows.
    const Case cases[] = {
        { "longer hit wins", { keyword("k1", "AI"), keyword("k2", "AI助手") }, "AI助手",
            { { "k2", { { 0, 4 } } } } },
        { "manual beats automatic", { automatic(keyword("a", "模型")), keyword("b", "模型") }, "模型",
            { { "b", { { 0, 2 } } } } },
        { "smaller id wins", { keyword("b", "模型"), keyword("a", "模型") }, "模型",
            { { "a", { { 0, 2 } } } } },
        { "partial overlap of maintained keywords", { keyword("a", "机器学习"), keyword("b", "学习方法") },
            "机器学习方法", { { "a", { { 0, 4 } } }, { "b", { { 2, 4 } } } } },
        { "candidate inside an accepted hit", { keyword("a", "AI助手"), pending(keyword("c", "助手")) },
            "AI助手", { { "a", { { 0, 4 } } } } },
        { "candidate overlapping partly", { keyword("a", "AI助手"), pending(keyword("c", "助手机")) },
            "AI助手机", { { "a", { { 0, 4 } } }, { "c", { { 2, 3 } } } } },
        { "candidate takes nothing away", { pending(keyword("c", "AI助手")), keyword("a", "AI") }, "AI助手",
            { { "a", { { 0, 2 } } }, { "c", { { 0, 4 } } } } },
        { "English and Chinese in one text", { keyword("a", "machine learning"), keyword("b", "数据") },
            "Machine-Learning 需要数据, machine learning",
            { { "a", { { 0, 16 }, { 23, 16 } } }, { "b", { { 19, 2 } } } } },
    };
    for (const Case& c : cases) {
        // Candidates have to be included, or the rows with pending keywords would have nothing to
        // show for them.
        const MuseumSnapshot snapshot = built({ textSource("s", c.text) }, c.keywords, true);
        EXPECT_EQ(hitsOf(snapshot), c.expected) << c.name;
    }
}

TEST(MuseumIndexBuildTest, SelectsKeywordsByTheirRole)
{
    MuseumKeyword disabled = keyword("d", "模型");
    disabled.enabled = false;
    MuseumKeyword disabledPending = pending(keyword("dp", "模型"));
    disabledPending.enabled = false;
    // All four share one name, so only the flags can tell them apart in the result.
    const QList<MuseumKeyword> keywords { keyword("m", "模型"), pending(keyword("p", "模型")), disabled,
        disabledPending };
    const auto ids = [](const MuseumSnapshot& snapshot) {
        QStringList result;
        for (const MuseumTopic& topic : snapshot.topics)
            result.append(topic.keyword.id);
        return result;
    };
    // Without sources every selected keyword still has its topic.
    EXPECT_EQ(ids(built({}, keywords, false)), QStringList { "m" });
    // A pending keyword is selected even when it is disabled, while a disabled accepted one stays
    // out. With no hits anywhere the topics tie and come out by id, not in the order given.
    EXPECT_EQ(ids(built({}, keywords, true)), (QStringList { "dp", "m", "p" }));
    EXPECT_EQ(built({}, keywords, true).sourceCount, 0);
}

TEST(MuseumIndexBuildTest, BroadAliasOnlyHits)
{
    // Of the two aliases "学习" counts as broad and "ML" does not. A hit of the name or of "ML" is
    // therefore enough to clear the broad-only flag.
    const QList<MuseumKeyword> keywords { keyword("k", "机器学习", { "学习", "ML" }) };
    struct Case {
        QString text;
        bool broadOnly;
        int count;
    };
    // The "学习" inside "机器学习" is not counted again: the second row has the full name once and the
    // free-standing alias once, which makes 2.
    const Case cases[] = {
        { "我们每天都在学习", true, 1 },
        { "机器学习和学习", false, 2 },
        { "ML 与学习", false, 2 },
    };
    for (const Case& c : cases) {
        const MuseumSnapshot snapshot = built({ textSource("s", c.text) }, keywords);
        ASSERT_EQ(snapshot.topics.size(), 1);
        ASSERT_EQ(snapshot.topics[0].excerpts.size(), 1) << c.text.toStdString();
        const MuseumExcerpt& excerpt = snapshot.topics[0].excerpts[0];
        EXPECT_EQ(excerpt.isBroadAliasOnly, c.broadOnly) << c.text.toStdString();
        EXPECT_EQ(excerpt.count, c.count) << c.text.toStdString();
        // These texts are short enough for the whole of each to serve as its one context.
        EXPECT_EQ(excerpt.contexts, QStringList { c.text });
        EXPECT_TRUE(excerpt.matchedInsightIndices.isEmpty());
    }
}

// Once a record has viewpoints, its raw text no longer brings it under a keyword; only verified
// viewpoints and a title of its own do. Each record below differs in one such condition, and the
// keyword "Recording" is there to catch a default title that slips through.
TEST(MuseumIndexBuildTest, RecordsWithViewpointsBelongByThem)
{
    const QList<MuseumKeyword> keywords { keyword("db", "数据库"), keyword("rec", "Recording") };
    const auto withInsights = [](MuseumSource source, QList<MuseumReadingInsight> insights) {
        source.readingInsights = std::move(insights);
        return source;
    };
    const QString body = "今天讨论了数据库的备份。另外聊了天气。";
    // The raw text names the keyword, the viewpoints do not.
    const MuseumSource rawOnly
        = withInsights(textSource("raw", body), { insight("天气很好", { "聊了天气" }) });
    // Only a verified viewpoint names it.
    const MuseumSource insightOnly = withInsights(textSource("ins", "我们聊了备份策略。"),
        { insight("天气", { "聊了" }), insight("数据库要每天备份，数据库要加密", { "备份策略" }) });
    // The title names the keyword and the viewpoint does not, yet the verified viewpoint is listed
    // as matched, as the checks at the end show.
    MuseumSource titleOnly = withInsights(textSource("title", "聊了天气。"), { insight("天气", { "天气" }) });
    titleOnly.title = "数据库迁移";
    // The quote is not in the text, so the title still brings the record in but no viewpoint is
    // listed with it.
    MuseumSource titleUnverified
        = withInsights(textSource("title2", "聊了天气。"), { insight("天气", { "不在文中" }) });
    titleUnverified.title = "数据库迁移";
    MuseumSource defaultTitle
        = withInsights(textSource("default", "Recording of a talk"), { insight("talk", { "talk" }) });
    // A title of this form counts as a default one and is ignored, although it contains the
    // keyword's name.
    defaultTitle.title = "Recording 10:30";
    MuseumSource flaggedDefault
        = withInsights(textSource("flag", "聊了天气。"), { insight("天气", { "天气" }) });
    flaggedDefault.title = "数据库";
    // The flag alone rules the title out, whatever it says.
    flaggedDefault.usesDefaultTitle = true;
    MuseumSource lead
        = withInsights(textSource("lead", "数据库\n备份的想法以及一些别的"), { insight("天气", { "想法" }) });
    // This title is the text itself with its line break turned into a blank, so it adds nothing of
    // its own and does not count.
    lead.title = "数据库 备份的想法以及一些别的";
    MuseumSource shortTitle
        = withInsights(textSource("short", "聊了天气。"), { insight("天气", { "天气" }) });
    // The prefix marks the title as generated, so the keyword after it does not count.
    shortTitle.title = "短录音 · 数据库";
    // Text and viewpoint both name the keyword, but the quote is not in the text. A failed quote
    // does not make the record fall back to its raw text.
    const MuseumSource unverified
        = withInsights(textSource("unver", "数据库"), { insight("数据库很重要", { "没有这句" }) });
    // This record and the next have no viewpoints, and their raw text would match; the flag on
    // each is what keeps them out.
    MuseumSource flaggedRaw = textSource("flagged", "数据库很重要");
    flaggedRaw.isUnorganizedRawTranscript = true;
    MuseumSource emptyExtraction = textSource("empty", "数据库很重要");
    emptyExtraction.hasCompletedEmptyExtraction = true;

    const QList<MuseumSource> sources { rawOnly, insightOnly, titleOnly, titleUnverified, defaultTitle,
        flaggedDefault, lead, shortTitle, unverified, flaggedRaw, emptyExtraction };
    const MuseumSnapshot snapshot = built(sources, keywords);
    // Records that belong to no topic are still counted and kept, in the order given.
    EXPECT_EQ(snapshot.sourceCount, sources.size());
    EXPECT_EQ(snapshot.sources, sources);

    // Keys join keyword and record id, and the map sorts them, so the expected list below does not
    // depend on the order of topics or excerpts.
    std::map<QString, MuseumExcerpt> byID;
    for (const MuseumTopic& topic : snapshot.topics) {
        for (const MuseumExcerpt& excerpt : topic.excerpts)
            byID[topic.keyword.id + "/" + excerpt.source.id] = excerpt;
    }
    QStringList found;
    for (const auto& [id, excerpt] : byID)
        found.append(id);
    EXPECT_EQ(found, (QStringList { "db/ins", "db/title", "db/title2" }));

    const MuseumExcerpt& fromInsight = byID.at("db/ins");
    // The hits lie in a viewpoint and not in the raw text, so there are no ranges into that text
    // and no contexts cut from it. The count of 2 comes from the viewpoint that names the keyword
    // twice.
    EXPECT_FALSE(fromInsight.hitRanges);
    EXPECT_EQ(fromInsight.count, 2);
    EXPECT_TRUE(fromInsight.contexts.isEmpty());
    EXPECT_EQ(fromInsight.matchedInsightIndices, QList<int> { 1 });
    EXPECT_FALSE(fromInsight.isBroadAliasOnly);
    // Index 0 is the one viewpoint of that record, and the count of 1 is the hit in the title.
    EXPECT_EQ(byID.at("db/title").matchedInsightIndices, QList<int> { 0 });
    EXPECT_EQ(byID.at("db/title").count, 1);
    EXPECT_TRUE(byID.at("db/title2").matchedInsightIndices.isEmpty());
}

TEST(MuseumIndexBuildTest, OrdersExcerptsAndTopics)
{
    MuseumRules rules;
    rules.keywords
        = { keyword("b", "模型"), keyword("a", "数据"), keyword("c", "算法"), keyword("z", "无关") };
    // Maps a keyword id to the ids of the records hidden from that keyword only; "new" still
    // counts for "c".
    rules.excludedRecords["b"] = { "new" };
    const QList<MuseumSource> sources { textSource("old", "模型 数据 数据", 1),
        textSource("new", "模型 模型 模型 算法", 3), textSource("mid", "模型 算法 算法", 2),
        textSource("mid2", "模型", 2) };
    const auto snapshot = MuseumIndex::build(sources, rules, 4, false, false, CancellationToken());
    ASSERT_TRUE(snapshot);
    // The number of skipped records is handed in by the caller and passed on unchanged.
    EXPECT_EQ(snapshot->skippedCount, 4);
    QStringList order;
    for (const MuseumTopic& topic : snapshot->topics)
        order.append(topic.keyword.id + QString::number(topic.occurrenceCount()));
    // b: 3 visible hits (its newest record is excluded); a: 2; c: 3; z: none.
    EXPECT_EQ(order, (QStringList { "b3", "c3", "a2", "z0" }));
    QStringList excerpts;
    for (const MuseumExcerpt& excerpt : snapshot->topics[0].excerpts)
        excerpts.append(excerpt.source.id);
    // Newest first, with the excluded record kept in its place by date. "mid" and "mid2" share a
    // date and keep the order in which they were given.
    EXPECT_EQ(excerpts, (QStringList { "new", "mid", "mid2", "old" }));
    EXPECT_TRUE(snapshot->topics[0].excerpts[0].excluded);
    // The build was asked to leave contexts out, so they are empty for that reason and not because
    // of the exclusion.
    EXPECT_TRUE(snapshot->topics[0].excerpts[0].contexts.isEmpty());
}

// A rebuild after each edit of a running library equals a full build of the
// result, whether or not it knows the search forms of the previous build;
// a keyword edit searches again only the records the keyword occurs in.
TEST(MuseumIndexBuildTest, ARebuildAfterAnEditEqualsAFullBuild)
{
    const auto withInsights = [](MuseumSource source, QList<MuseumReadingInsight> insights) {
        source.readingInsights = std::move(insights);
        return source;
    };
    // Its text contains the names of several keywords, but the flag keeps it out of every topic.
    // The search counts below therefore must not include it.
    MuseumSource inert = textSource("inert", "向量数据库 vector database", 4);
    inert.isUnorganizedRawTranscript = true;
    QList<MuseumSource> sources { textSource(
                                      "en1", "The vector database stores embeddings. A database index.", 1),
        textSource("en2", "Machine learning needs a database and a model.", 2),
        textSource("en3", "Model training, model serving and machine-learning pipelines.", 2),
        textSource("zh1", "向量数据库的成本。数据库的延迟。模型推理。", 3),
        textSource("zh2", "模型推理的成本和机器学习方法。", 3),
        withInsights(textSource("ins", "我们聊了备份策略和数据库。", 5),
            { insight("数据库要每天备份", { "备份策略" }), insight("天气", { "聊了" }) }),
        inert, textSource("plain", "Nothing of note here, only weather.", 6) };
    // The set mixes manual, automatic, pending and disabled keywords, so the edits can move a
    // keyword from one role to another.
    MuseumRules rules;
    rules.keywords = { keyword("db", "数据库", { "database" }), automatic(keyword("vdb", "向量数据库")),
        keyword("model", "模型", { "model" }), automatic(keyword("ml", "machine learning")),
        pending(keyword("cost", "成本")), keyword("off", "延迟") };
    // Index 5 is "off"; a keyword inserted before it in the list would shift the position.
    rules.keywords[5].enabled = false;

    // The id has to be present, since the result is dereferenced without a check. The reference
    // points into the list and is used before the list changes again.
    const auto find = [](QList<MuseumKeyword>& keywords, const QString& id) -> MuseumKeyword& {
        return *std::find_if(
            keywords.begin(), keywords.end(), [&](const MuseumKeyword& k) { return k.id == id; });
    };
    const auto removeSource = [](QList<MuseumSource>& list, const QString& id) {
        list.removeIf([&](const MuseumSource& source) { return source.id == id; });
    };
    struct Edit {
        const char* name;
        std::function<void(QList<MuseumSource>&, MuseumRules&)> apply;
        // Records searched again by a keyword edit; -1 for a document edit.
        qsizetype searched;
    };
    // Each edit works on what the earlier ones left, so their order is part of the test: "idx" has
    // to be added before it can be deleted. The count covers records where the old or the new form
    // of the keyword occurs. Renaming "model" gives 4: en2 and en3 through the alias, zh1 and zh2
    // through the name.
    const Edit edits[] = {
        { "a keyword added that takes text from others",
            [](QList<MuseumSource>&, MuseumRules& r) { r.keywords.append(keyword("idx", "database index")); },
            1 },
        { "a keyword removed",
            [&](QList<MuseumSource>&, MuseumRules& r) {
                // "向量数据库" stands in zh1 and in the inert record, and only zh1 is searched. There
                // the shorter "数据库" gets back the text that the longer keyword had taken.
                r.keywords.removeIf([](const MuseumKeyword& k) { return k.id == "vdb"; });
            },
            1 },
        { "a keyword renamed",
            [&](QList<MuseumSource>&, MuseumRules& r) { find(r.keywords, "model").name = "推理"; }, 4 },
        { "an alias added",
            [&](QList<MuseumSource>&, MuseumRules& r) { find(r.keywords, "ml").aliases.append("机器学习"); },
            3 },
        { "a proposal accepted",
            [&](QList<MuseumSource>&, MuseumRules& r) { find(r.keywords, "cost").pendingReview = false; },
            2 },
        { "a keyword switched on",
            [&](QList<MuseumSource>&, MuseumRules& r) { find(r.keywords, "off").enabled = true; }, 1 },
        { "an automatic keyword made the user's own",
            [&](QList<MuseumSource>&, MuseumRules& r) {
                // Three records: en2 and en3 hold the English name, and zh2 holds the alias added
                // two keyword edits before the proposal's neighbour was switched on.
                find(r.keywords, "ml").automaticallySelected = false;
            },
            3 },
        { "only a colour",
            [&](QList<MuseumSource>&, MuseumRules& r) { find(r.keywords, "db").colorSlot = 3; }, 0 },
        { "a record excluded from a keyword",
            [](QList<MuseumSource>&, MuseumRules& r) {
                // Exclusion and colour change how a topic is shown but not where its keyword
                // occurs, so no record is searched.
                r.excludedRecords["db"] = { "zh1", "en1" };
            },
            0 },
        { "a document added",
            [](QList<MuseumSource>& list, MuseumRules&) {
                list.append(textSource("new", "A new database of models and 成本.", 2));
            },
            -1 },
        { "a document edited",
            [](QList<MuseumSource>& list, MuseumRules&) {
                // Position 1 is still en2, because records have so far only been appended at the
                // end.
                list[1].text = "Machine learning, again machine learning.";
            },
            -1 },
        { "a document's date changed", [](QList<MuseumSource>& list, MuseumRules&) { list[0].date = day(9); },
            -1 },
        { "a document removed", [&](QList<MuseumSource>& list, MuseumRules&) { removeSource(list, "zh2"); },
            -1 },
        { "a document edited and a keyword deleted at once",
            [&](QList<MuseumSource>& list, MuseumRules& r) {
                list[2].text = "数据库 and model";
                // The deleted keyword had its hit in en1, while the edited text is that of en3, so
                // one rebuild has to handle a changed record and a changed keyword set in
                // different places.
                r.keywords.removeIf([](const MuseumKeyword& k) { return k.id == "idx"; });
            },
            -1 },
        { "every keyword switched off",
            [](QList<MuseumSource>&, MuseumRules& r) {
                // Eight records are left, and six held a hit: en1, en2, en3, zh1, ins and new. The
                // inert record and the one about weather are not searched.
                for (MuseumKeyword& k : r.keywords)
                    k.enabled = false;
            },
            6 },
    };

    // Once from a build that left no forms, so that each is made by folding
    // its record; once from a rebuild that searched every record, so that
    // each keyword edit settles the competition in a record without
    // viewpoints from the hits the last build left.
    const QList<MuseumSource> firstSources = sources;
    const MuseumRules firstRules = rules;
    for (const bool searchedForms : { false, true }) {
        SCOPED_TRACE(searchedForms ? "forms of a search" : "forms of a fold");
        // The edits change both lists in place, so the second round has to start from the saved
        // copies.
        sources = firstSources;
        rules = firstRules;
        MuseumIndex::SearchForms forms;
        // Rebuilding from an empty snapshot has to search everything and fills the forms on the
        // way. The plain build leaves them empty, and the first rebuild of the chain then has to
        // make them.
        auto first = searchedForms
            ? MuseumIndex::rebuilt(MuseumSnapshot(), sources, rules, 1, forms, CancellationToken())
            : MuseumIndex::build(sources, rules, 1, false, true, CancellationToken());
        ASSERT_TRUE(first);
        MuseumSnapshot previous = *first;
        for (const Edit& edit : edits) {
            edit.apply(sources, rules);
            // Candidates are left out and contexts included, which the rebuilds have to match for
            // the snapshots to compare equal.
            const auto full = MuseumIndex::build(sources, rules, 1, false, true, CancellationToken());
            ASSERT_TRUE(full) << edit.name;
            // Once as after a start from the cache, once with the forms kept.
            MuseumIndex::SearchForms none;
            const auto cold = MuseumIndex::rebuilt(previous, sources, rules, 1, none, CancellationToken());
            ASSERT_TRUE(cold) << edit.name;
            EXPECT_EQ(*cold, *full) << edit.name;
            // Neither a possible count nor the -1 of the table, so a rebuild that never writes the
            // number fails the check.
            qsizetype searched = -2;
            const auto kept
                = MuseumIndex::rebuilt(previous, sources, rules, 1, forms, CancellationToken(), &searched);
            ASSERT_TRUE(kept) << edit.name;
            EXPECT_EQ(*kept, *full) << edit.name;
            // One form for each record, inert ones included. After a removal the form of the
            // removed record has to be gone as well.
            EXPECT_EQ(forms.size(), sources.size()) << edit.name;
            if (edit.searched >= 0) {
                EXPECT_EQ(searched, edit.searched) << edit.name;
            }
            // The next edit starts from the rebuilt snapshot and not from the full one, so a
            // difference would be carried along the chain instead of being wiped out at each step.
            previous = *kept;
        }
    }
}

// A record's sketch stands in for its folded text when an edit asks where a
// keyword may occur: it may say yes wrongly, never no wrongly.
TEST(MuseumIndexBuildTest, ASketchHoldsEveryPieceOfItsText)
{
    // The last text puts its only ideographs behind 3000 equal letters, so a sketch that covered
    // just the beginning would miss them.
    const QString texts[] = { "", "a", "数据库", "向量数据库的成本。数据库的延迟。模型推理。",
        "the vector database stores embeddings; ai助手 and gpu集群", QString(3000, u'x') + "数据" };
    for (const QString& text : texts) {
        const QList<quint64> sketch = MuseumIndex::sketchOf(text);
        // Even an empty text needs a sketch with something in it, because an empty list stands for
        // a missing sketch.
        EXPECT_FALSE(sketch.isEmpty()) << text.toStdString();
        for (qsizetype from = 0; from < text.size(); ++from) {
            // Tries each piece of one to six units at each position, cut off at the end of the
            // text. Only wrong refusals are looked for; a wrong yes merely costs a search.
            for (qsizetype length = 1; length <= 6 && from + length <= text.size(); ++length)
                ASSERT_TRUE(MuseumIndex::mayContain(sketch, QStringView(text).mid(from, length)))
                    << text.toStdString() << " @" << from << "+" << length;
        }
    }
    // A form made before any sketch (or a missing one) holds nothing.
    EXPECT_FALSE(MuseumIndex::mayContain({}, u"数据"));
}

TEST(MuseumIndexBuildTest, CancelledBuildGivesNoSnapshot)
{
    MuseumRules rules;
    rules.keywords = { keyword("k", "模型") };
    CancellationToken token;
    // Cancelled before the build starts, with a record and a keyword that would otherwise match,
    // so an empty result cannot come from the input.
    token.cancel();
    const auto snapshot = MuseumIndex::build({ textSource("s", "模型") }, rules, 0, false, true, token);
    // The error may only be read when there is no snapshot, hence ASSERT before the next line.
    ASSERT_FALSE(snapshot);
    EXPECT_TRUE(snapshot.error().isCancelled());
}

} // namespace
} // namespace velmora
