/*
 * These tests cover keyword discovery from the scoring of terms to the edited rules.
 * Recommendations come first, ordered by score and then id; automaticSelection picks a few of them
 * within a budget; discover appends the new ones to the rules, folds compounds into their base and
 * bounds how many wait for review. Scripted taggers make the exact scores and counts predictable,
 * while the real tagger is used for dictionary words, threading and large libraries. Several tests
 * compare two ways of reaching the same result instead of listing it.
 */
#include "VelmoraTrovik/museum/keywords/MuseumKeywordEdits.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordRecommendations.h"
#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"

#include "MuseumTestSupport.h"

#include "support/ScriptedWordTagger.h"

#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/LexicalTagger.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

namespace Discovery = MuseumKeywordDiscovery;
using Discovery::Kind;
using Discovery::Recommendation;
using museumtest::kw;

constexpr auto noun = WordClass::noun;

MuseumSource record(
    const QString& id, const QString& text, const QString& title = {}, const QString& folder = {})
{
    MuseumSource source;
    source.id = id;
    source.text = text;
    source.title = title;
    source.folder = folder;
    return source;
}

// `count` records saying nothing the tagger knows.
QList<MuseumSource> filler(int count)
{
    QList<MuseumSource> sources;
    for (int i = 0; i < count; ++i)
        sources.append(record(QStringLiteral("f%1").arg(i), "别的"));
    return sources;
}

// The pointer leads into the given list. Callers that keep it must hold the list in a variable; on
// a temporary list it may be used only within the same expression.
const Recommendation* find(const QList<Recommendation>& list, const QString& id)
{
    for (const Recommendation& recommendation : list) {
        if (recommendation.keyword.id == id)
            return &recommendation;
    }
    return nullptr;
}

// On an error the failed expectation is recorded and an empty list is returned, so a caller runs
// into its own check on the missing term instead of reading an absent result.
QList<Recommendation> recommended(const QList<MuseumSource>& sources, const MuseumStringSet& hotwords = {})
{
    ScriptedWordTagger tagger({ { "数据库", noun }, { "模型", noun }, { "推理", noun } });
    auto result = Discovery::recommendations(sources, false, hotwords, tagger, CancellationToken());
    EXPECT_TRUE(result);
    return result.value_or(QList<Recommendation>());
}

TEST(MuseumKeywordRecommendationsTest, ScoresFollowRecordsTitlesAndFolders)
{
    // Nine records without known words and one naming the term make a library of ten, which is
    // where the 11 in the expected score comes from: 10 / 1 + 1.
    QList<MuseumSource> body = filler(9);
    body.append(record("r", "我们谈数据库", "周会"));
    const QList<Recommendation> fromBody = recommended(body);
    const Recommendation* single = find(fromBody, "数据库");
    ASSERT_TRUE(single);
    EXPECT_NEAR(single->score, 1.614, 0.0005);
    // The score is (ln(records + 1) + 2) * ln(library / records + 1), cut to a quarter because the
    // term stands in one record and in no title: 2.693 * 2.398 * 0.25 = 1.614.
    EXPECT_DOUBLE_EQ(single->score, (std::log(2.0) + 2) * std::log(11.0) * 0.25);
    EXPECT_EQ(single->keyword.discoveryScore, single->score);
    EXPECT_EQ(single->kind, Kind::noun);
    EXPECT_FALSE(single->keyword.enabled);
    EXPECT_EQ(single->keyword.pendingReview, true);
    // A recommendation is a pending, switched-off keyword. Whether it was selected automatically
    // stays unset here, since that is decided only when discover takes it into the rules.
    EXPECT_EQ(single->keyword.automaticallySelected, std::nullopt);
    EXPECT_EQ(single->titleRecords, 0);

    QList<MuseumSource> titled = filler(9);
    titled.append(record("r", "我们谈数据库", "数据库"));
    const QList<Recommendation> fromTitle = recommended(titled);
    const Recommendation* inTitle = find(fromTitle, "数据库");
    ASSERT_TRUE(inTitle);
    // Standing in the title as well lifts the same single record from 1.614 to 10.797: the cut to
    // a quarter no longer applies and the title adds weight of its own.
    EXPECT_NEAR(inTitle->score, 10.797, 0.0005);
    EXPECT_EQ(inTitle->records, 1);
    EXPECT_EQ(inTitle->titleRecords, 1);

    // A machine-made title counts for nothing.
    QList<MuseumSource> generated = filler(9);
    generated.append(record("r", "我们谈数据库", "录音 12:30"));
    const QList<Recommendation> fromGenerated = recommended(generated);
    ASSERT_TRUE(find(fromGenerated, "数据库"));
    EXPECT_DOUBLE_EQ(find(fromGenerated, "数据库")->score, single->score);

    // Folders: four and six give the same factor; a hotword adds its own.
    for (int folders : { 4, 6 }) {
        QList<MuseumSource> spread;
        for (int i = 0; i < folders; ++i)
            spread.append(record(QStringLiteral("s%1").arg(i), "数据库", {}, QStringLiteral("F%1").arg(i)));
        // Each record names the term, so the second logarithm is ln(1 + 1) whatever the number of
        // folders. For four folders the base is 3.609 * 0.693 = 2.502, which becomes 3.878 with
        // the folder factor 1.55 and 5.235 with the hotword factor 1.35 on top.
        const double base = (std::log(folders + 1.0) + 2) * std::log(2.0);
        const QList<Recommendation> plain = recommended(spread);
        const QList<Recommendation> hot = recommended(spread, { "数据库" });
        ASSERT_TRUE(find(plain, "数据库") && find(hot, "数据库")) << folders;
        EXPECT_DOUBLE_EQ(find(plain, "数据库")->score, base * 1.55) << folders;
        // Only the factor is capped; the count reports the real number of folders.
        EXPECT_EQ(find(plain, "数据库")->projectCount, folders);
        EXPECT_DOUBLE_EQ(find(hot, "数据库")->score, base * 1.55 * 1.35) << folders;
    }
}

TEST(MuseumKeywordRecommendationsTest, PhrasesNeedTwoRecordsAndTiesGoByID)
{
    QList<MuseumSource> once = filler(2);
    once.append(record("p", "模型 推理"));
    // A phrase seen in a single record is not proposed at all, unlike a single noun, which is
    // proposed with a reduced score.
    EXPECT_FALSE(find(recommended(once), "模型 推理"));

    QList<MuseumSource> twice = filler(2);
    twice.append(record("p", "模型 推理"));
    twice.append(record("q", "模型 推理"));
    const QList<Recommendation> list = recommended(twice);
    const Recommendation* phrase = find(list, "模型 推理");
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->kind, Kind::phrase);
    // Two of four records name the phrase, so the parts are ln(2 + 1) + 2 and ln(4 / 2 + 1), and a
    // phrase is weighted by 1.12.
    EXPECT_DOUBLE_EQ(phrase->score, (std::log(3.0) + 2) * std::log(3.0) * 1.12);
    // 推理 and 模型 score the same and come in id order.
    QStringList order;
    for (const Recommendation& recommendation : list)
        order.append(recommendation.keyword.id);
    // The id order is by code point: 推 is U+63A8 and 模 is U+6A21, so 推理 comes first.
    EXPECT_EQ(order, (QStringList { "模型 推理", "推理", "模型" }));
}

TEST(MuseumKeywordRecommendationsTest, CancellationStopsThePass)
{
    // The token is cancelled before the call, so the outcome does not depend on timing. The pass
    // has to answer with the cancellation error, not with an empty list that would look like a
    // library without terms.
    CancellationToken cancelled;
    cancelled.cancel();
    ScriptedWordTagger tagger({});
    const auto result = Discovery::recommendations(filler(2), false, {}, tagger, cancelled);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancelled());
    // Read on several threads, more records than they read ahead.
    LexicalTagger parallel;
    // Several threads are used only if the tagger can be copied. Without this check the case could
    // fall back to one thread and still pass.
    ASSERT_NE(parallel.independentCopy(), nullptr);
    const auto several = Discovery::recommendations(filler(300), false, {}, parallel, cancelled);
    ASSERT_FALSE(several);
    EXPECT_TRUE(several.error().isCancelled());

    MuseumRules rules;
    rules.keywords = { kw("k", "K", {}, true) };
    const MuseumRules before = rules;
    // A cancelled discover must leave the rules equal to the copy, so that no half-finished
    // vocabulary can be stored.
    EXPECT_FALSE(Discovery::discover(filler(2), rules, {}, true, tagger, cancelled));
    EXPECT_EQ(rules, before);
}

// Builds a proposal with only the fields the selection needs. No score is set, so the order in
// which a test lists the proposals stands for the score order.
Recommendation proposal(const QString& id, Kind kind, int records, int projects = 1, int titles = 0)
{
    Recommendation recommendation;
    recommendation.keyword = kw(id, id, {}, false, true);
    recommendation.kind = kind;
    recommendation.records = records;
    recommendation.projectCount = projects;
    recommendation.titleRecords = titles;
    return recommendation;
}

TEST(MuseumKeywordRecommendationsTest, AutomaticSelectionServesFoldersKindsThenTheRest)
{
    // In score order: names, cross-folder nouns, a phrase.
    const QList<Recommendation> list = {
        proposal("N1", Kind::name, 2),
        proposal("N2", Kind::name, 2),
        proposal("N3", Kind::name, 2),
        proposal("N4", Kind::name, 2),
        proposal("分析", Kind::noun, 9, 3), // broad: never chosen
        proposal("lonely", Kind::noun, 1), // one record, no title, one folder
        proposal("P1", Kind::noun, 2, 2),
        proposal("P2", Kind::noun, 2, 2),
        proposal("P3", Kind::noun, 2, 2),
        proposal("P4", Kind::noun, 2, 2),
        proposal("P5", Kind::noun, 2, 2),
        proposal("P6", Kind::noun, 2, 2),
        proposal("Ph1", Kind::phrase, 1, 1, 1),
    };
    struct Case {
        int budget;
        MuseumStringSet expected;
    };
    // For a budget of 8, the cross-folder pass takes P1 to P4. The pass by kind then takes N1, N2
    // and Ph1; the nouns already chosen count towards their two. That makes seven, and the best
    // one left, N3, takes the last place. With 40 everything eligible goes in, eleven in all. A
    // negative budget behaves like zero.
    const Case cases[] = {
        { 0, {} },
        { -3, {} },
        // No cross-folder pass (half of 1 is 0); the first kind served wins.
        { 1, { "N1" } },
        // At most 4 cross-folder ids, 2 of each kind, then the best of the rest.
        { 8, { "N1", "N2", "N3", "P1", "P2", "P3", "P4", "Ph1" } },
        { 40, { "N1", "N2", "N3", "N4", "P1", "P2", "P3", "P4", "P5", "P6", "Ph1" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Discovery::automaticSelection(list, c.budget), c.expected) << c.budget;
}

// "crm" adds nothing when the longer "crm platform" stands in as many records, three of three.
// When the longer one stands in only two, "crm" also appears on its own and is chosen.
TEST(MuseumKeywordRecommendationsTest, WordsInsideLongerProposalsAreRedundant)
{
    for (int platformRecords : { 3, 2 }) {
        QList<Recommendation> list
            = { proposal("crm platform", Kind::phrase, platformRecords), proposal("crm", Kind::noun, 3) };
        // The names are set apart from the ids because real proposals show their original spelling
        // while the id is the normalised form.
        list[0].keyword.name = "CRM platform";
        const bool crmChosen = Discovery::automaticSelection(list, 8).contains("crm");
        EXPECT_EQ(crmChosen, platformRecords == 2) << platformRecords;
    }
    // A compound whose base is itself proposed is left to the base.
    QList<Recommendation> compound
        = { proposal("git hub平台", Kind::noun, 3), proposal("git hub", Kind::name, 3) };
    compound[0].keyword.name = "GitHub平台";
    compound[1].keyword.name = "GitHub";
    EXPECT_EQ(Discovery::automaticSelection(compound, 8), MuseumStringSet { "git hub" });
}

TEST(MuseumKeywordRecommendationsTest, DiscoverAppendsProposalsWithinTheBudget)
{
    ScriptedWordTagger tagger({ { "数据库", noun }, { "模型", noun }, { "推理", noun } });
    const QList<MuseumSource> sources
        = { record("a", "数据库。模型。推理"), record("b", "数据库。模型。推理") };

    // An empty vocabulary is filled straight away: all three nouns stand in both records and fit
    // the budget, so they come in switched on and need no review.
    MuseumRules empty;
    ASSERT_TRUE(Discovery::discover(sources, empty, {}, false, tagger, CancellationToken()));
    ASSERT_EQ(empty.keywords.size(), 3);
    for (const MuseumKeyword& keyword : empty.keywords) {
        EXPECT_TRUE(keyword.enabled);
        EXPECT_EQ(keyword.pendingReview, false);
        EXPECT_EQ(keyword.automaticallySelected, true);
    }
    EXPECT_EQ(empty.extractionRevision, 5);

    // A maintained vocabulary gets its proposals switched off, and so does a
    // full one even with initial fill; known and deleted terms stay away.
    for (int maintained : { 1, 40 }) {
        MuseumRules rules;
        for (int i = 0; i < maintained; ++i)
            rules.keywords.append(kw(QStringLiteral("m%1").arg(i), QStringLiteral("M%1").arg(i), {}, true));
        // Of the three nouns 模型 is already known as an alias and 推理 was deleted, so exactly one
        // keyword is added, and it must be 数据库.
        rules.keywords.front().aliases = { "模型" };
        rules.deletedKeywordTerms = MuseumStringSet { "推理" };
        // The two rounds reach the same result for different reasons: with one maintained keyword
        // initial fill is not allowed, and with forty it is allowed but the budget is used up.
        ASSERT_TRUE(Discovery::discover(sources, rules, {}, maintained == 40, tagger, CancellationToken()));
        ASSERT_EQ(rules.keywords.size(), maintained + 1) << maintained;
        const MuseumKeyword& added = rules.keywords.back();
        EXPECT_EQ(added.id, "数据库");
        EXPECT_FALSE(added.enabled) << maintained;
        EXPECT_EQ(added.pendingReview, true) << maintained;
        EXPECT_EQ(added.automaticallySelected, false) << maintained;
    }

    // Discovery switched off changes nothing.
    MuseumRules off;
    off.discoversKeywords = false;
    const MuseumRules untouched = off;
    ASSERT_TRUE(Discovery::discover(sources, off, {}, false, tagger, CancellationToken()));
    EXPECT_EQ(off, untouched);
}

// Made-up two-character nouns, none of them a broad word.
QString madeUpNoun(int n)
{
    return QString(QChar(char16_t(0x4E00 + 2 * n))) + QChar(char16_t(0x4E01 + 2 * n));
}

TEST(MuseumKeywordRecommendationsTest, OnlyTheBestProposalsWaitForReview)
{
    QList<ScriptedWordTagger::Entry> nouns;
    for (int n = 0; n < 700; ++n)
        nouns.append({ madeUpNoun(n), noun });
    ScriptedWordTagger tagger(nouns);
    // Nouns 0 to 99 stand in eight records each, the others in one.
    const auto library = [&](int frequent) {
        QList<MuseumSource> sources;
        for (int n = 0; n < 700; ++n) {
            // The second noun makes the first hundred recur, since n % 100 comes back to them. The
            // third adds the chosen noun to each seventh record, 100 of the 700, which lets a
            // second library raise one noun far above the rest.
            const QString text = madeUpNoun(n) + u'。' + madeUpNoun(n % 100) + u'。'
                + (n % 7 == 0 ? madeUpNoun(frequent) : QString());
            sources.append(record(QStringLiteral("r%1").arg(n), text));
        }
        return sources;
    };
    MuseumRules rules;
    rules.keywords = { kw("mine", "我的词", {}, true), kw("off", "关掉的词", {}, false) };
    MuseumKeyword excluded = kw("kept", madeUpNoun(699), {}, false, true);
    // With a score of 0 this proposal would be among the first to be cut. Only the record the user
    // excluded from it keeps it in the list.
    excluded.discoveryScore = 0;
    rules.keywords.append(excluded);
    rules.excludedRecords["kept"] = MuseumStringSet { "r1" };
    // One pass over 700 nouns gives more proposals than may wait for review, so the bound has to
    // cut here.
    ASSERT_TRUE(Discovery::discover(library(0), rules, {}, false, tagger, CancellationToken()));

    const auto pendingIDs = [](const MuseumRules& r) {
        MuseumStringSet ids;
        for (const MuseumKeyword& keyword : r.keywords) {
            if (keyword.isPending())
                ids.insert(keyword.id);
        }
        return ids;
    };
    MuseumStringSet pending = pendingIDs(rules);
    // The bound, and the proposal the user excluded a record from beside it.
    EXPECT_EQ(pending.size(), std::size_t(Discovery::kPendingCapacity) + 1);
    EXPECT_TRUE(pending.contains("kept"));
    EXPECT_EQ(rules.keywords[0].id, "mine");
    EXPECT_EQ(rules.keywords[1].id, "off");
    for (int n = 0; n < 100; ++n)
        EXPECT_TRUE(pending.contains(Discovery::identity(madeUpNoun(n)))) << n;
    // What the bound cuts must not be noted as deleted, since deleted terms are never proposed
    // again.
    EXPECT_FALSE(rules.deletedKeywordTerms.value_or(MuseumStringSet()).size());

    // A dropped proposal is not forgotten: once it earns its place it is
    // proposed again.
    const QString late = Discovery::identity(madeUpNoun(650));
    // Noun 650 stands in one record of the first library and is dropped. In the second it stands
    // in 101, its own and each seventh, and has to come back and push out a weaker proposal.
    const bool droppedFirst = !pending.contains(late);
    EXPECT_TRUE(droppedFirst);
    ASSERT_TRUE(Discovery::discover(library(650), rules, {}, false, tagger, CancellationToken()));
    pending = pendingIDs(rules);
    EXPECT_TRUE(pending.contains(late));
    EXPECT_EQ(pending.size(), std::size_t(Discovery::kPendingCapacity) + 1);
    // The return value tells whether anything was cut. After discover there is nothing left to
    // cut, so bounding again changes nothing.
    EXPECT_FALSE(Discovery::boundPendingProposals(rules));
}

// A made-up all-capital option name ("ZQAAB"), as manuals written in
// Chinese quote them; capitalised Latin names score far above Chinese nouns.
QString optionName(int n)
{
    QString name = QStringLiteral("ZQ");
    for (int digit = 0; digit < 3; ++digit, n /= 26)
        name.append(QChar(char16_t(u'A' + n % 26)));
    return name;
}

// Text counts as Chinese when that is the language the tagger would read it in, so the tests split
// terms in the same way as the tagging code.
bool hasHan(const QString& text)
{
    return taggingLanguageOf(text) == TaggingLanguage::simplifiedChinese;
}

// Chinese notes quoting many English option names: half the bound on
// proposals waiting for review is kept for Chinese terms, so they are not
// crowded out by the higher-scoring Latin names.
TEST(MuseumKeywordRecommendationsTest, MixedLibrariesKeepTheirChineseProposals)
{
    constexpr int kNames = 700;
    // The share of the letters of a library that are Han, and that of the
    // proposals waiting for review that are Chinese.
    const auto hanShareOfText = [](const QList<MuseumSource>& sources) {
        // Only letters are counted, which leaves digits, blanks and punctuation out of the share.
        // The library must contain at least one letter, or the division has no meaning.
        double han = 0;
        double letters = 0;
        for (const MuseumSource& source : sources) {
            for (const QChar c : source.text) {
                if (!c.isLetter())
                    continue;
                ++letters;
                han += hasHan(QString(c)) ? 1 : 0;
            }
        }
        return han / letters;
    };
    const auto pendingNames = [](const MuseumRules& rules) {
        QStringList names;
        for (const MuseumKeyword& keyword : rules.keywords) {
            if (keyword.isPending())
                names.append(keyword.name);
        }
        return names;
    };

    // Made-up Chinese nouns and option names, each in two records, more
    // of either than the bound holds.
    {
        QList<ScriptedWordTagger::Entry> entries;
        for (int n = 0; n < kNames; ++n)
            entries.append({ madeUpNoun(n), noun });
        ScriptedWordTagger tagger(entries);
        QList<MuseumSource> sources;
        for (int n = 0; n < kNames; ++n) {
            // Record n names noun and option n and also the next of each, so each term stands in
            // exactly two records. The modulus lets the last record name the first term again;
            // without it term 0 would stand in one record only and score lower.
            const QString text = madeUpNoun(n) + u'和' + madeUpNoun((n + 1) % kNames) + QStringLiteral("用 ")
                + optionName(n) + u' ' + optionName((n + 1) % kNames) + QStringLiteral(" 选项。");
            sources.append(record(QStringLiteral("r%1").arg(n), text));
        }
        MuseumRules rules;
        ASSERT_TRUE(Discovery::discover(sources, rules, {}, false, tagger, CancellationToken()));
        const QStringList pending = pendingNames(rules);
        const auto chinese = std::count_if(pending.cbegin(), pending.cend(), hasHan);
        EXPECT_EQ(pending.size(), Discovery::kPendingCapacity);
        // Both groups have more candidates than the bound, so the Chinese half is filled
        // completely and the rest goes to the Latin names. Ordering by score alone would leave the
        // Chinese terms far fewer places.
        EXPECT_EQ(chinese, Discovery::kPendingCapacity / 2);
        ASSERT_FALSE(pending.isEmpty());
        const double share = double(chinese) / double(pending.size());
        // Ties the result to the text itself: the Chinese share of the proposals must be at least
        // half of the Chinese share of the letters.
        EXPECT_GE(share, hanShareOfText(sources) / 2) << chinese << " of " << pending.size();
    }

    // Real Chinese sentences around the option names: their nouns are
    // proposed, and no noun is joined across a function word.
    if (WordClassLexicon::expectedSha256().isEmpty())
        GTEST_SKIP() << "built without the word-class inputs";
    const char* sentences[] = {
        "使用 %1 选项时，程序把配置文件写进日志目录。",
        "如果设置了 %1，服务器会重新读取证书。",
        "%1 决定缓存的大小，内存不足时进程会退出。",
        "文件无法打开时，%1 可能和系统有关，信号无法送到进程。",
    };
    QList<MuseumSource> sources;
    for (int n = 0; n < kNames; ++n) {
        // Each sentence has a placeholder of its own and is filled separately, before the two are
        // joined. Neighbouring records share an option name, so each name stands in two records
        // here as well.
        const QString text = QString::fromUtf8(sentences[n % 4]).arg(optionName(n))
            + QString::fromUtf8(sentences[(n + 1) % 4]).arg(optionName((n + 1) % kNames));
        sources.append(record(QStringLiteral("r%1").arg(n), text));
    }
    LexicalTagger tagger;
    MuseumRules rules;
    ASSERT_TRUE(Discovery::discover(sources, rules, {}, false, tagger, CancellationToken()));
    // All keywords are gathered, not just the pending ones, because a noun may also have been
    // selected automatically and then no longer waits for review.
    QStringList names;
    for (const MuseumKeyword& keyword : rules.keywords)
        names.append(keyword.name);
    // The option names alone would fill the bound.
    const QStringList pending = pendingNames(rules);
    EXPECT_EQ(pending.size(), Discovery::kPendingCapacity);
    // The reserve works in both directions: the Chinese terms may not take more than half when
    // enough Latin names are waiting.
    EXPECT_GE(pending.size() - std::count_if(pending.cbegin(), pending.cend(), hasHan),
        Discovery::kPendingCapacity / 2);
    for (const char* noun : { "服务器", "证书", "配置文件", "日志目录", "进程" })
        EXPECT_TRUE(names.contains(QString::fromUtf8(noun))) << noun;
    // Each of these would join a noun to a neighbouring function word, as in 文件 followed by 无法.
    // The nouns may be proposed, the joined forms may not.
    for (const char* joined : { "文件无法", "系统有关", "信号无法" })
        EXPECT_FALSE(names.contains(QString::fromUtf8(joined))) << joined;
}

// Uses the real lexicon on ordinary sentences. Whole words such as 马拉松 must be proposed, while
// their parts such as 马拉 and the English adverbs must not, even though the adverbs are spread over
// several sentences.
TEST(MuseumKeywordRecommendationsTest, RealTextKeepsDictionaryWordsWholeAndAdverbsOut)
{
    if (WordClassLexicon::expectedSha256().isEmpty())
        GTEST_SKIP() << "built without the word-class inputs";
    const QStringList texts = {
        "周末的马拉松改到下个月。麦克风又坏了，我们换了一个新的麦克风。",
        "数据库迁移到新的服务器以后，查询快了很多。服务器的日志还要再看。",
        "人工智能研讨会定在周五。研讨会上要讲数据库和人工智能的结合。",
        "马拉松报名的人很多，服务器差点撑不住。麦克风的声音也不清楚。",
        "We will probably run the migration again. The database finally works and usually answers quickly.",
        "The server often restarts; recently the database moved to another server again.",
    };
    QList<MuseumSource> sources;
    // The records alternate between two folders, so terms that recur can also count as used across
    // folders.
    for (qsizetype i = 0; i < texts.size(); ++i)
        sources.append(
            record(QStringLiteral("r%1").arg(i), texts[i], {}, QStringLiteral("项目%1").arg(i % 2)));
    LexicalTagger tagger;
    MuseumRules rules;
    ASSERT_TRUE(Discovery::discover(sources, rules, {}, false, tagger, CancellationToken()));
    QStringList ids;
    // Ids are the normalised form, which is why "Database" and "database" in the texts are both
    // looked up as "database".
    for (const MuseumKeyword& keyword : rules.keywords)
        ids.append(keyword.id);
    for (const char* whole :
        { "马拉松", "麦克风", "数据库", "服务器", "人工智能", "研讨会", "database", "server" })
        EXPECT_TRUE(ids.contains(QString::fromUtf8(whole))) << whole << ": " << ids.join(u' ').toStdString();
    for (const char* fragment : { "马拉", "麦克", "数据", "服务", "人工", "智能", "研讨", "again", "probably",
             "finally", "usually", "quickly", "often", "recently" })
        EXPECT_FALSE(ids.contains(QString::fromUtf8(fragment))) << fragment;
}

// Reads with the tagger it wraps but makes no copies of it, so that
// discovery reads every record on one thread.
class SingleThreadTagger final : public WordTagger {
public:
    QList<TextRange> sentences(QStringView text) override { return m_tagger.sentences(text); }
    QList<TaggedWord> words(QStringView text, std::optional<TaggingLanguage> language) override
    {
        return m_tagger.words(text, language);
    }

private:
    LexicalTagger m_tagger;
};

TEST(MuseumKeywordRecommendationsTest, ReadingOnSeveralThreadsGivesWhatOneThreadGives)
{
    // More records than the readers may read ahead of the gathering, each
    // naming terms that recur across records and folders, near and far, with
    // titles of their own or none.
    const QStringList sentences = {
        "周末的马拉松改到下个月。",
        "麦克风又坏了，我们换了一个新的麦克风。",
        "数据库迁移到新的服务器以后，查询快了很多。",
        "人工智能研讨会定在周五。",
        "The Open Source Lab moved its database server to GitHub.",
        "Our release notes describe the parser, the index and the cache.",
        "The HTMLParser reads every iPhone backup file again.",
        "Keyword discovery proposes terms from the notes of several projects.",
    };
    QList<MuseumSource> sources;
    for (int i = 0; i < 420; ++i) {
        // Record i gets one to five sentences. The step of 5 shares no factor with the eight
        // sentences, so none repeats within a record: record 7 takes the indexes 5, 2 and 7.
        QString text;
        for (int k = 0; k < 1 + i % 5; ++k)
            text += sentences[(i * 3 + k * 5) % sentences.size()] + u' ';
        // The remainders make terms recur at different distances: topic0 is in records 0, 37, 74
        // and so on, and 项目0 in each eleventh. Gathering must join such mentions in the same way
        // however the records are divided among threads.
        text += QStringLiteral("Record %1 speaks of topic%2 and 项目%3。").arg(i).arg(i % 37).arg(i % 11);
        const QString title = i % 4 == 0 ? QString() : sentences[(i + 1) % sentences.size()].left(12);
        // The number is padded to three digits, as in "r007", so the ids sort in the order of the
        // records.
        sources.append(record(QStringLiteral("r%1").arg(i, 3, 10, QChar(u'0')), text, title,
            QStringLiteral("folder%1").arg(i % 6)));
    }
    const MuseumStringSet hotwords { "database" };

    SingleThreadTagger serial;
    LexicalTagger parallel;
    ASSERT_NE(parallel.independentCopy(), nullptr);
    const auto one = Discovery::recommendations(sources, false, hotwords, serial, CancellationToken());
    const auto several = Discovery::recommendations(sources, false, hotwords, parallel, CancellationToken());
    ASSERT_TRUE(one);
    ASSERT_TRUE(several);
    // Two empty or tiny lists would be equal too, so the comparison counts only once there are
    // enough terms.
    EXPECT_GT(one->size(), 20);
    EXPECT_EQ(*several, *one);

    MuseumRules serialRules = MuseumRules::forMissingFile();
    MuseumRules parallelRules = MuseumRules::forMissingFile();
    // The same comparison for the complete pass, from the screening of the recordings to the
    // edited rules, with each tagger starting from equal rules.
    ASSERT_TRUE(MuseumIndex::discover(sources, serialRules, hotwords, serial, CancellationToken()));
    ASSERT_TRUE(MuseumIndex::discover(sources, parallelRules, hotwords, parallel, CancellationToken()));
    EXPECT_EQ(parallelRules, serialRules);
    EXPECT_FALSE(serialRules.keywords.isEmpty());
}

// A library of more terms than one thread sorts: the identities are sorted
// in shares on several threads and merged, and proposals of one score still
// come in the order of their ids.
TEST(MuseumKeywordRecommendationsTest, ManyProposalsOfOneScoreComeInTheOrderOfTheirIds)
{
    // Four letters in base 26 give 456976 combinations, so the 20000 words are all different; 27
    // becomes "Zqbbaa".
    QStringList words;
    for (int i = 0; i < 20000; ++i) {
        QString word = QStringLiteral("Zq");
        for (int n = i, digits = 0; digits < 4; n /= 26, ++digits)
            word += QChar(u'a' + n % 26);
        words.append(word);
    }
    // Shuffled the same way in both records, so that the records meet the
    // terms in no sorted order.
    QStringList shuffled;
    // 7919 has no common factor with 20000, so each word is taken exactly once. The largest
    // product, 19999 * 7919 = 158372081, still fits an int.
    for (int i = 0; i < words.size(); ++i)
        shuffled.append(words[(i * 7919) % words.size()]);
    // The full stop between the words sets neighbours apart, so that the library consists of
    // single terms and not of phrases.
    const QString text = shuffled.join(QStringLiteral(". ")) + u'.';
    const QList<MuseumSource> sources = { record("a", text), record("b", text) };
    LexicalTagger tagger;
    const auto result = Discovery::recommendations(sources, false, {}, tagger, CancellationToken());
    ASSERT_TRUE(result);
    // The list has to be longer than this for the test to say anything about sorting in shares; a
    // shorter one would be put in order on one thread.
    ASSERT_GT(result->size(), 16384);
    qsizetype tied = 0;
    for (qsizetype i = 1; i < result->size(); ++i) {
        const Recommendation& before = (*result)[i - 1];
        const Recommendation& after = (*result)[i];
        ASSERT_GE(before.score, after.score) << i;
        if (before.score != after.score)
            continue;
        ++tied;
        // The comparison is strict, so it also fails when the same id appears twice in a row, as a
        // faulty merge of two shares could cause.
        ASSERT_TRUE(CodePointOrder::compare(before.keyword.id, after.keyword.id) < 0)
            << before.keyword.id.toStdString() << " " << after.keyword.id.toStdString();
    }
    // Makes sure that the order of ids was really tested: with few equal scores the loop would
    // skip nearly all pairs.
    EXPECT_GT(tied, 16384);
}

TEST(MuseumKeywordRecommendationsTest, CompoundsFoldIntoTheirBaseKeyword)
{
    // The tagger gives the compound as one noun. Since its base "GitHub" is already a keyword,
    // discovery adds the compound as an alias and the vocabulary keeps its single entry.
    ScriptedWordTagger tagger({ { "GitHub平台", noun } });
    MuseumRules rules;
    rules.keywords = { kw("gh", "GitHub", {}, true) };
    const QList<MuseumSource> sources = { record("a", "GitHub平台很好"), record("b", "GitHub平台") };
    ASSERT_TRUE(Discovery::discover(sources, rules, {}, false, tagger, CancellationToken()));
    ASSERT_EQ(rules.keywords.size(), 1);
    EXPECT_EQ(rules.keywords.front().aliases, QStringList { "GitHub平台" });

    struct Case {
        const char* name;
        bool baseEnabled;
        bool basePending;
        bool compoundEnabled;
        bool absorbed;
    };
    // A disabled base takes nothing in. A base that is itself pending takes in a pending compound,
    // but not one already selected automatically, because an active keyword would then vanish into
    // one that is switched off.
    const Case cases[] = {
        { "pending compound into an enabled base", true, false, false, true },
        { "automatic compound into an enabled base", true, false, true, true },
        { "automatic compound into a pending, switched-off base", false, true, true, false },
        { "pending compound into a pending base", false, true, false, true },
        { "into a disabled base", false, false, false, false },
    };
    for (const Case& c : cases) {
        // One flag sets three fields: an enabled compound is an automatically selected one, and
        // one that is not enabled is a pending proposal.
        MuseumKeyword compound = kw("c", "GitHub 平台", { "GH平台" }, c.compoundEnabled, !c.compoundEnabled);
        compound.automaticallySelected = c.compoundEnabled;
        MuseumRules edited;
        edited.keywords = { kw("b", "GitHub", { "GH平台" }, c.baseEnabled, c.basePending), compound };
        edited.excludedRecords["c"] = { "r1" };
        Discovery::absorbRedundantEntityCompounds(edited);
        EXPECT_EQ(edited.keywords.size(), c.absorbed ? 1 : 2) << c.name;
        if (!c.absorbed)
            continue;
        // The compound's name becomes an alias of the base, and the alias both of them had appears
        // once. The compound's exclusions move along to the base's id.
        EXPECT_EQ(edited.keywords.front().aliases, (QStringList { "GH平台", "GitHub 平台" })) << c.name;
        EXPECT_EQ(edited.excludedRecords.at("b"), MuseumStringSet { "r1" }) << c.name;
        EXPECT_FALSE(edited.excludedRecords.contains("c")) << c.name;
    }
}

// Discovery as it reads when every proposal is made a keyword first and the
// bound cuts them afterwards: the pass must leave the same rules while it
// makes only the keywords that stay.
MuseumRules everyProposalThenTheBound(
    const QList<MuseumSource>& sources, MuseumRules rules, bool allowInitialFill, WordTagger& tagger)
{
    const int maintained = static_cast<int>(std::count_if(rules.keywords.cbegin(), rules.keywords.cend(),
        [](const MuseumKeyword& keyword) { return keyword.isMaintained(); }));
    // Has to be read before any proposal is appended, because the list is no longer empty after
    // the first one.
    const bool wasEmpty = rules.keywords.isEmpty();
    // Names and aliases are compared in normalised form, the same form a proposal has as its id. A
    // stored spelling with other case or blanks therefore still blocks the proposal.
    QSet<QString> known;
    for (const MuseumKeyword& keyword : std::as_const(rules.keywords)) {
        known.insert(Discovery::identity(keyword.name));
        for (const QString& alias : keyword.aliases)
            known.insert(Discovery::identity(alias));
    }
    const auto proposed = Discovery::recommendations(sources, false, {}, tagger, CancellationToken());
    EXPECT_TRUE(proposed);
    // Only with far more proposals than places can the two ways of applying the bound differ, so a
    // library that is too small fails here.
    EXPECT_GT(proposed->size(), 2 * Discovery::kPendingCapacity);
    // Maintained keywords use up the selection budget, and a vocabulary above the capacity counts
    // as having none left.
    const MuseumStringSet selection
        = Discovery::automaticSelection(*proposed, std::max(Discovery::kSelectionCapacity - maintained, 0));
    for (const Recommendation& recommendation : *proposed) {
        if (known.contains(recommendation.keyword.id))
            continue;
        known.insert(recommendation.keyword.id);
        // A proposal is switched on only in a new vocabulary or when initial fill is allowed, and
        // then only if the selection picked it. All others wait for review.
        const bool chosen = (wasEmpty || allowInitialFill) && selection.contains(recommendation.keyword.id);
        MuseumKeyword keyword = recommendation.keyword;
        keyword.enabled = chosen;
        keyword.pendingReview = !chosen;
        keyword.automaticallySelected = chosen;
        rules.keywords.append(keyword);
    }
    // Compounds are folded in before the bound is applied. The other way round, a base could be
    // cut before its compound was joined to it, and folded compounds would still take up places.
    Discovery::absorbRedundantEntityCompounds(rules);
    Discovery::boundPendingProposals(rules);
    rules.extractionRevision = Discovery::kExtractionRevision;
    return rules;
}

// More Chinese nouns and option names than the bound holds, at several
// frequencies, and compounds of option names ("ZQAAB平台") whose base is
// kept or dropped by the bound.
TEST(MuseumKeywordRecommendationsTest, TheBoundKeptWhileCountingLeavesWhatCuttingAfterwardsLeaves)
{
    constexpr int kRecords = 700;
    const auto compound = [](int n) { return optionName(n) + QStringLiteral("平台"); };
    QList<ScriptedWordTagger::Entry> entries;
    for (int n = 0; n < kRecords; ++n)
        entries.append({ madeUpNoun(n), noun });
    // The 78 steps of 9 reach all 40 remainders, so each of the first 40 option names has a
    // compound the tagger knows.
    for (int n = 0; n < kRecords; n += 9)
        entries.append({ compound(n % 40), noun });
    entries.append({ compound(690), noun });
    ScriptedWordTagger tagger(entries);
    QList<MuseumSource> sources;
    for (int n = 0; n < kRecords; ++n) {
        // The remainders give several frequencies: nouns 0 to 99 stand in five records, 100 to 149
        // in four and the others in one. Option names below 130 recur five or six times. Scores
        // therefore spread out, and the bound cuts within a group of equal ones.
        QString text = madeUpNoun(n) + u'和' + madeUpNoun(n % 150) + QStringLiteral("用 ") + optionName(n)
            + u' ' + optionName(n % 130) + QStringLiteral(" 选项。");
        if (n % 9 == 0)
            text += compound(n % 40) + u'。';
        sources.append(record(QStringLiteral("r%1").arg(n), text, {}, QStringLiteral("项目%1").arg(n % 3)));
    }

    struct Case {
        const char* name;
        bool withVocabulary;
        bool allowInitialFill;
    };
    const Case cases[] = {
        { "an empty vocabulary", false, false },
        { "a vocabulary with proposals of its own", true, false },
        { "a vocabulary filled beside the maintained keywords", true, true },
    };
    for (const Case& c : cases) {
        MuseumRules rules;
        if (c.withVocabulary) {
            rules.keywords = { kw("mine", "我的词", {}, true) };
            // An earlier proposal, low, and a compound whose base only a new,
            // dropped proposal names.
            MuseumKeyword low = kw("low", "旧的提议", {}, false, true);
            // The low score puts this earlier proposal behind the new ones, so the bound has to
            // weigh old and new proposals together.
            low.discoveryScore = 0.1;
            // Option name 690 stands in one record only, so the base is a weak proposal. The blank
            // before 平台 gives the compound another spelling than the tagger entry.
            MuseumKeyword orphan = kw("orphan", optionName(690) + QStringLiteral(" 平台"), {}, false, true);
            orphan.discoveryScore = 0.2;
            rules.keywords.append({ low, orphan });
            rules.excludedRecords["orphan"] = {};
            // The user took a record out of a compound the pass proposes: its
            // base takes the exclusion over and stays.
            rules.excludedRecords[Discovery::identity(compound(9))] = { "r9" };
        }
        // The expected rules must be worked out first, since discover changes the rules in place.
        const MuseumRules expected = everyProposalThenTheBound(sources, rules, c.allowInitialFill, tagger);
        ASSERT_TRUE(Discovery::discover(sources, rules, {}, c.allowInitialFill, tagger, CancellationToken()));
        EXPECT_EQ(rules, expected) << c.name;
        const auto pending = std::count_if(rules.keywords.cbegin(), rules.keywords.cend(),
            [](const MuseumKeyword& keyword) { return keyword.isPending(); });
        EXPECT_GE(pending, Discovery::kPendingCapacity) << c.name;
        // The bound is exceeded by at most one, the proposal that is kept beside it because of an
        // exclusion.
        EXPECT_LE(pending, Discovery::kPendingCapacity + 1) << c.name;
    }
}

// Forty records in both languages and several folders.
QList<MuseumSource> fixture()
{
    const QStringList topics = { "向量数据库", "模型推理", "Machine Learning", "CRM platform", "GitHub平台",
        "延迟", "成本", "API", "用户访谈", "Kubernetes cluster" };
    QList<MuseumSource> sources;
    for (int i = 0; i < 40; ++i) {
        const QString a = topics[i % topics.size()];
        const QString b = topics[(i * 3 + 1) % topics.size()];
        // Each fourth record has its topic as the title; the others have a recording label with a
        // number, so both real titles and labels pass through the scoring.
        MuseumSource source = record(QStringLiteral("r%1").arg(i, 2, 10, QChar(u'0')),
            QStringLiteral("今天讨论%1和%2。We talked about %2 and the %1 budget. %1的成本。").arg(a, b),
            i % 4 == 0 ? a : QStringLiteral("录音 %1").arg(i), QStringLiteral("项目%1").arg(i % 5));
        // Six of the forty records, 0, 7, 14 and so on, are moved to the folder for short
        // recordings, so that the screening of those is part of the run as well.
        if (i % 7 == 0)
            source.folder = "短录音";
        sources.append(source);
    }
    return sources;
}

// Runs discovery twice with the same tagger on a freshly built library and expects equal rules.
// Anything that depended on hash order, on thread timing or on what the tagger kept from the first
// run could show up as a difference here.
TEST(MuseumKeywordRecommendationsTest, DiscoveryOverAFixtureIsStable)
{
    const auto run = [](WordTagger& tagger) {
        MuseumRules rules = MuseumRules::forMissingFile();
        EXPECT_TRUE(MuseumIndex::discover(fixture(), rules, { "api" }, tagger, CancellationToken()));
        return rules;
    };
    ScriptedWordTagger scripted({ { "向量数据库", noun }, { "模型", noun }, { "推理", noun },
        { "延迟", noun }, { "成本", noun }, { "用户", noun }, { "访谈", noun }, { "GitHub平台", noun } });
    const MuseumRules first = run(scripted);
    EXPECT_FALSE(first.keywords.isEmpty());
    EXPECT_EQ(run(scripted), first);

    LexicalTagger real;
    const MuseumRules withReal = run(real);
    EXPECT_FALSE(withReal.keywords.isEmpty());
    EXPECT_EQ(run(real), withReal);
}

} // namespace
} // namespace velmora
