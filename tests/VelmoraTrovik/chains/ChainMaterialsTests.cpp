/*
 * Checks how reading cards and records become the numbered materials that a chain prompt cites.
 * Viewpoints or passages turn into candidates with a role, a date and a clipped text; finalize()
 * folds duplicates, ranks, caps, sorts by date and assigns the M ids. For a history, candidates()
 * gathers views around a seed, using the terms that seedTerms() finds and the score from
 * relevance(). hash() and newCandidates() then compare a set of materials with what a chain
 * already holds. The helpers below build plain inputs, so each test sets only the fields it is
 * about.
 */
#include "ChainTestSupport.h"

#include "VelmoraTrovik/museum/chains/MuseumChainMaterials.h"

#include "VelmoraTrovik/museum/MuseumTestSupport.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/text/Graphemes.h"

#include "support/ScriptedWordTagger.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace chaintest;
using namespace MuseumChainMaterials;
using Kind = MuseumChainMaterial::Kind;
using Role = PersonalInsightPlacement::Role;

// The fixed title and folder count as ordinary here. Tests of short dictations pass the folder
// 短录音, which is treated differently.
MuseumSource source(const QString& id, const QDateTime& date, const QString& folder = QStringLiteral("工作"))
{
    MuseumSource source;
    source.id = id;
    source.title = QStringLiteral("标题 ") + id;
    source.text = QStringLiteral("正文");
    source.date = date;
    source.folder = folder;
    return source;
}

// A role goes in through a placement and a kind through its own field, so a test can check each of
// the two ways a candidate gets its role.
MuseumReadingInsight viewpoint(const QString& point, const QString& detail = {}, QStringList quotes = {},
    std::optional<Role> role = std::nullopt, std::optional<QString> kind = std::nullopt)
{
    MuseumReadingInsight insight;
    insight.point = point;
    insight.detail = detail;
    insight.quotes = std::move(quotes);
    // Without a role the placement stays unset, which is the case where the kind decides.
    if (role)
        insight.placement = PersonalInsightPlacement(
            QStringLiteral("c1"), QStringLiteral("t1"), QStringLiteral("主题"), true, *role);
    insight.kind = std::move(kind);
    return insight;
}

// The date is given apart from the record's own, since the two may differ and finalize() sorts by
// the candidate's.
Candidate candidate(const MuseumSource& from, const QString& text, const QDateTime& date,
    std::optional<QString> role = std::nullopt, bool isSeed = false)
{
    Candidate candidate;
    candidate.source = from;
    candidate.role = std::move(role);
    candidate.text = text;
    candidate.date = date;
    candidate.isSeed = isSeed;
    return candidate;
}

QString repeated(QStringView unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

TEST(ChainMaterialsTest, TextsRolesAndPriorities)
{
    // The limit includes the ellipsis: with 3, "abcd" keeps two characters and the mark. Blanks at
    // the ends go first, so " \nabc \n" fits uncut, and an emoji joined from several code points
    // counts as one character.
    EXPECT_EQ(clipped(u"abcd", 3), u"ab…");
    EXPECT_EQ(clipped(u" \nabc \n", 3), u"abc");
    EXPECT_EQ(clipped(u"👩‍👩‍👧好的", 2), u"👩‍👩‍👧…");

    EXPECT_EQ(viewpointText(viewpoint(QStringLiteral("缓存要分层"), QStringLiteral("  "))), u"缓存要分层");
    // Lead-ins that only say the speaker thinks or points out something are removed from point and
    // detail before the two are joined by a colon.
    EXPECT_EQ(viewpointText(viewpoint(
                  QStringLiteral("讲者认为：缓存要分层"), QStringLiteral(" 讲者指出，热数据放内存 "))),
        u"缓存要分层：热数据放内存");
    EXPECT_EQ(Graphemes::count(viewpointText(viewpoint(repeated(u"长", 300)))), 220);

    struct Case {
        std::optional<QString> role;
        int priority;
    };
    // A smaller number means more important. No role ranks with reason and context at 2, while a
    // name that is not known falls to 3; names are case-sensitive, so "Condition" is unknown.
    const Case cases[] = { { QStringLiteral("condition"), 0 }, { QStringLiteral("question"), 0 },
        { QStringLiteral("decision"), 0 }, { QStringLiteral("pending"), 0 }, { QStringLiteral("point"), 1 },
        { QStringLiteral("action"), 1 }, { QStringLiteral("reason"), 2 }, { QStringLiteral("context"), 2 },
        { QStringLiteral("discussion"), 2 }, { std::nullopt, 2 }, { QStringLiteral("example"), 3 },
        { QStringLiteral("Condition"), 3 } };
    for (const Case& c : cases)
        EXPECT_EQ(priority(c.role), c.priority) << c.role.value_or(QStringLiteral("none")).toStdString();
}

TEST(ChainMaterialsTest, CandidatesFromCards)
{
    // Builds a card whose passages use the excerpt for both of their texts. aliasOnly and fallback
    // are the two flags that can keep a card out.
    const auto card = [](const QString& id, QList<MuseumReadingInsight> viewpoints, QStringList excerpts,
                          bool aliasOnly, bool fallback) {
        MuseumReadingCard card;
        card.source = source(id, may(1));
        card.viewpoints = std::move(viewpoints);
        for (const QString& excerpt : excerpts)
            card.passages.append(MuseumReadingPassage { excerpt, excerpt, std::nullopt });
        card.aliasOnly = aliasOnly;
        card.isUnorganizedFallback = fallback;
        return card;
    };
    // Two quotes, to show that only the first is taken over; the role comes from the placement.
    // The next viewpoint has no quotes and gets its role from its kind.
    const MuseumReadingInsight placed = viewpoint(QStringLiteral("先查瓶颈"), {},
        { QStringLiteral("第一句"), QStringLiteral("第二句") }, Role::condition);
    const MuseumReadingInsight meeting
        = viewpoint(QStringLiteral("下周上线"), {}, {}, std::nullopt, QStringLiteral("decision"));
    struct Case {
        const char* name;
        QList<MuseumReadingCard> cards;
        QStringList texts;
    };
    // A passage of 230 characters is cut to 220, that is 219 and the ellipsis. Alias-only cards
    // give way only if some other card is present, whereas unorganized fallbacks give nothing even
    // when alone.
    const Case cases[] = {
        { "viewpoints win over passages", { card("a", { placed, meeting }, { "段落" }, false, false) },
            { "先查瓶颈", "下周上线" } },
        { "first passage only, clipped", { card("a", {}, { repeated(u"字", 230), "第二段" }, false, false) },
            { repeated(u"字", 219) + u'…' } },
        { "neither gives nothing", { card("a", {}, {}, false, false) }, {} },
        { "alias-only left out beside others",
            { card("a", { placed }, {}, true, false), card("b", { meeting }, {}, false, false) },
            { "下周上线" } },
        { "all alias-only still give candidates", { card("a", { placed }, {}, true, false) },
            { "先查瓶颈" } },
        { "unorganized fallbacks never", { card("a", { placed }, { "段落" }, false, true) }, {} },
    };
    for (const Case& c : cases) {
        QStringList texts;
        for (const Candidate& found : candidates(c.cards))
            texts.append(found.text);
        EXPECT_EQ(texts, c.texts) << c.name;
    }
    const QList<Candidate> read = candidates({ card("a", { placed, meeting }, {}, false, false) });
    EXPECT_EQ(read[0].role, u"condition");
    EXPECT_EQ(read[0].quote, u"第一句");
    EXPECT_EQ(read[1].role, u"decision");
    // No quotes leave the field unset and not empty.
    EXPECT_FALSE(read[1].quote);
    EXPECT_EQ(read[0].kind, Kind::viewpoint);
    const QList<Candidate> note = candidates({ card("a", {}, { "段落" }, false, false) });
    // Text taken from a passage is marked as a note and has no role.
    EXPECT_EQ(note[0].kind, Kind::note);
    EXPECT_FALSE(note[0].role);
}

TEST(ChainMaterialsTest, FinalizeDedupesRanksCapsAndNumbers)
{
    const MuseumSource a = source(QStringLiteral("a"), may(1));
    const MuseumSource b = source(QStringLiteral("b"), may(2));
    // Case, width and blanks fold together within one record only.
    const Finalized folded = finalize({ candidate(a, QStringLiteral("Cache First"), may(1)),
                                          candidate(a, QStringLiteral(" ｃａｃｈｅ first "), may(1)),
                                          candidate(b, QStringLiteral("Cache First"), may(2)) },
        AppLanguage::zhCN, 0);
    EXPECT_EQ(folded.materials.size(), 2);
    // A folded duplicate is not counted as omitted; that number is for what the cap cuts off.
    EXPECT_EQ(folded.omitted, 0);

    QList<Candidate> many;
    for (int n = 0; n < 100; ++n)
        many.append(candidate(source(QStringLiteral("s%1").arg(n), may(1).addDays(n)),
            QStringLiteral("观点%1").arg(n), may(1).addDays(n), QStringLiteral("point")));
    // An old, low-ranked seed survives the cap.
    many.append(candidate(source(QStringLiteral("seed"), may(1).addDays(-5)), QStringLiteral("种子"),
        may(1).addDays(50), QStringLiteral("example"), true));
    many.append(candidate(source(QStringLiteral("q"), may(1).addDays(-9)), QStringLiteral("条件"),
        may(1).addDays(-9), QStringLiteral("condition")));
    // 102 candidates meet a cap of 60. The seed and the condition are kept first, which leaves 58
    // places for the 100 points. An offset of 5 starts the ids at M6, so the last is M65.
    const Finalized capped = finalize(many, AppLanguage::zhCN, 5);
    ASSERT_EQ(capped.materials.size(), 60);
    EXPECT_EQ(capped.omitted, 42);
    EXPECT_EQ(capped.materials.front().id, u"M6");
    EXPECT_EQ(capped.materials.front().text, u"条件");
    EXPECT_EQ(capped.materials.back().id, u"M65");
    ASSERT_TRUE(capped.seedID);
    EXPECT_NE(*capped.seedID, u"M6");
    // Turns the id back into an index: M6 is index 0, hence the 6. The seed sorts by its candidate
    // date in the middle of the range, although its record is older than the points.
    EXPECT_EQ(capped.materials[capped.seedID->mid(1).toInt() - 6].text, u"种子");
    // The newest 58 points are kept and the 42 oldest omitted.
    EXPECT_EQ(capped.materials[1].text, u"观点42");

    QList<Candidate> sixtyOne;
    for (int n = 0; n < 61; ++n)
        sixtyOne.append(candidate(a, QStringLiteral("第%1").arg(n), may(1)));
    // With one date and no roles nothing ranks one candidate above another, and the first stays in
    // front. The texts are all different, so the missing one is due to the cap.
    const Finalized one = finalize(sixtyOne, AppLanguage::zhCN, 0);
    EXPECT_EQ(one.materials.size(), 60);
    EXPECT_EQ(one.omitted, 1);
    EXPECT_FALSE(one.seedID);
    EXPECT_EQ(one.materials.front().text, u"第0");
}

TEST(ChainMaterialsTest, FinalizeTitlesAndQuotes)
{
    // A short dictation with a default title is named after its own text. The command at the start
    // is passed over, and the sentence that says something is used without its closing mark.
    MuseumSource shortOne = source(QStringLiteral("s"), may(1), QStringLiteral("短录音"));
    shortOne.text = QStringLiteral("嗯，帮我打开。我觉得这个设计有问题！");
    shortOne.usesDefaultTitle = true;
    MuseumSource untitled = source(QStringLiteral("u"), may(2));
    untitled.usesDefaultTitle = true;
    const MuseumSource titled = source(QStringLiteral("t"), may(3));
    const QString q160 = repeated(u"引", 160);
    Candidate withQuote = candidate(titled, QStringLiteral("一"), may(3));
    // Exactly 160 characters once the blanks are trimmed, so it stays whole. One more character,
    // as in the next quote, cuts it to 159 and the ellipsis.
    withQuote.quote = QStringLiteral("  ") + q160 + u'\n';
    Candidate longQuote = candidate(titled, QStringLiteral("二"), may(4));
    longQuote.quote = q160 + u'尾';
    Candidate blankQuote = candidate(titled, QStringLiteral("三"), may(5));
    blankQuote.quote = QStringLiteral(" \n ");
    // The dates run from 1 to 5 May, so after sorting each material has the same index as its
    // candidate here.
    const QList<Candidate> list = { candidate(shortOne, QStringLiteral("短"), may(1)),
        candidate(untitled, QStringLiteral("默"), may(2)), withQuote, longQuote, blankQuote };
    const struct {
        AppLanguage language;
        const char* title;
    } languages[]
        = { { AppLanguage::zhCN, "录音" }, { AppLanguage::zhTW, "錄音" }, { AppLanguage::en, "Recording" } };
    for (const auto& language : languages) {
        const Finalized finalized = finalize(list, language.language, 0);
        ASSERT_EQ(finalized.materials.size(), 5);
        EXPECT_EQ(finalized.materials[0].sourceTitle, u"我觉得这个设计有问题");
        // Only a default title outside the short folder depends on the language.
        EXPECT_EQ(finalized.materials[1].sourceTitle, QString::fromUtf8(language.title));
        EXPECT_EQ(finalized.materials[2].sourceTitle, u"标题 t");
    }
    const Finalized finalized = finalize(list, AppLanguage::zhCN, 0);
    EXPECT_EQ(finalized.materials[0].folder, u"短录音");
    EXPECT_FALSE(finalized.materials[0].quote);
    EXPECT_EQ(finalized.materials[2].quote, q160);
    EXPECT_EQ(finalized.materials[3].quote, repeated(u"引", 159) + u'…');
    // A blank quote is trimmed to an empty string, which is not the same as the unset quote of the
    // first material.
    EXPECT_EQ(finalized.materials[4].quote, u"");
}

TEST(ChainMaterialsTest, HistoryCandidatesAroundASeed)
{
    using velmora::WordClass;
    // The tagger knows just these three nouns, so what counts as a noun in the texts below is
    // fixed by the test.
    ScriptedWordTagger tagger({ { QStringLiteral("缓存"), WordClass::noun },
        { QStringLiteral("延迟"), WordClass::noun }, { QStringLiteral("数据库"), WordClass::noun } });
    MuseumSource own = source(QStringLiteral("own"), may(1));
    for (int n = 0; n < 5; ++n)
        own.readingInsights.append(viewpoint(QStringLiteral("本记录观点%1").arg(n)));
    MuseumSource related = source(QStringLiteral("rel"), may(2));
    related.readingInsights
        = { viewpoint(QStringLiteral("数据库的延迟")), viewpoint(QStringLiteral("只谈缓存")),
              viewpoint(QStringLiteral("Redis 很快")), viewpoint(QStringLiteral("无关")) };
    MuseumSource shortOne = source(QStringLiteral("short"), may(3), QStringLiteral("短录音"));
    // Mentions Redis and two of the nouns and would score high. It is left out all the same,
    // because short dictations do not serve as history.
    shortOne.readingInsights = { viewpoint(QStringLiteral("Redis 和数据库的延迟")) };
    const QList<MuseumSource> sources = { own, related, shortOne };
    const QList<MuseumKeyword> keywords = { museumtest::kw("k1", "Redis", {}, true),
        museumtest::kw("k2", "Kafka", {}, true), museumtest::kw("k3", "Redis", {}, false) };

    const auto texts = [](const QList<Candidate>& list) {
        QStringList result;
        for (const Candidate& found : list)
            result.append(found.text);
        return result;
    };
    // The seed shares Redis with a keyword, and the nouns 缓存, 延迟, 数据库.
    MuseumReadingInsight seed = own.readingInsights[4];
    // The detail is added to the copy only. The seed is still found in its record by its point,
    // since no second 本记录观点4 appears in the result.
    seed.detail = QStringLiteral("Redis 缓存降低数据库延迟");
    const SeedTerms terms = seedTerms(seed.point, seed.detail, keywords, tagger);
    // Kafka does not occur in the seed, and the two keywords named Redis give a single term.
    EXPECT_EQ(terms.keywords, QStringList { QStringLiteral("Redis") });
    EXPECT_EQ(terms.nouns,
        (MuseumStringSet { QStringLiteral("数据库"), QStringLiteral("延迟"), QStringLiteral("缓存") }));
    const MuseumConceptMatcher matcher(terms.keywords);
    // A keyword scores 2 and each noun 1. A view from another record needs 2: two nouns or Redis
    // are enough, while 只谈缓存 with its single noun is not taken below.
    EXPECT_EQ(relevance(u"只谈缓存", matcher, terms.nouns), 1);
    EXPECT_EQ(relevance(u"REDIS", matcher, terms.nouns), 2);
    EXPECT_EQ(relevance(u"数据库的延迟", MuseumConceptMatcher({}), terms.nouns), 2);

    // The seed comes first, then its neighbours in the same record, then matching views of other
    // records. The seed is the last of five, so both neighbours come from before it.
    const QList<Candidate> atEnd = candidates(seed, own, sources, terms);
    EXPECT_EQ(texts(atEnd),
        (QStringList { QStringLiteral("本记录观点4：Redis 缓存降低数据库延迟"), QStringLiteral("本记录观点2"),
            QStringLiteral("本记录观点3"), QStringLiteral("数据库的延迟"), QStringLiteral("Redis 很快") }));
    EXPECT_TRUE(atEnd[0].isSeed);
    EXPECT_FALSE(atEnd[1].isSeed);
    EXPECT_EQ(atEnd[1].date, own.date);
    EXPECT_EQ(atEnd[3].date, related.date);

    // Now the seed is the first of its record, and the two neighbours come from after it. mid(1)
    // skips the seed itself.
    seed.point = own.readingInsights[0].point;
    EXPECT_EQ(texts(candidates(seed, own, {}, seedTerms(seed.point, seed.detail, keywords, tagger))).mid(1),
        (QStringList { QStringLiteral("本记录观点1"), QStringLiteral("本记录观点2") }));
    seed.point = QStringLiteral("不在列表");
    // A seed that is not in its record has no neighbours and stands alone.
    EXPECT_EQ(candidates(seed, own, {}, seedTerms(seed.point, seed.detail, keywords, tagger)).size(), 1);
}

TEST(ChainMaterialsTest, HashAndNewCandidates)
{
    EXPECT_EQ(hash({}), Sha256::hexDigest(QStringView()));
    MuseumChainMaterial first = material(QStringLiteral("M1"), QStringLiteral("r1"), may(1));
    first.text = QStringLiteral("甲");
    MuseumChainMaterial second = material(QStringLiteral("M2"), QStringLiteral("r2"), may(2));
    second.role = QStringLiteral("point");
    second.text = QStringLiteral("乙");
    // One line per material with record, role and text, joined by newlines; a missing role leaves
    // its field empty.
    EXPECT_EQ(hash({ first, second }), Sha256::hexDigest(QStringView(u"r1||甲\nr2|point|乙")));
    MuseumChainMaterial renamed = first;
    renamed.id = QStringLiteral("M7");
    renamed.sourceTitle = QStringLiteral("别的");
    renamed.quote = QStringLiteral("引");
    // The id, title and quote take no part, so renumbering materials does not change the hash.
    // Their order does.
    EXPECT_EQ(hash({ renamed, second }), hash({ first, second }));
    EXPECT_NE(hash({ second, first }), hash({ first, second }));

    MuseumThinkingChainResult chain;
    MuseumChainMaterial saved = material(QStringLiteral("M1"), QStringLiteral("a"), may(1));
    saved.text = QStringLiteral("Cache First");
    chain.materials = { saved };
    const MuseumSource a = source(QStringLiteral("a"), may(1));
    const MuseumSource b = source(QStringLiteral("b"), may(1));
    // The first is already saved once case and width are folded. The same text from record b
    // counts as new, and the last repeats the third apart from its blanks, so two remain.
    const QList<Candidate> found = newCandidates(
        { candidate(a, QStringLiteral("ｃａｃｈｅ FIRST"), may(1)),
            candidate(b, QStringLiteral("Cache First"), may(1)), candidate(a, QStringLiteral("新的"), may(1)),
            candidate(a, QStringLiteral(" 新的 "), may(1)) },
        chain);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].source.id, u"b");
    EXPECT_EQ(found[1].text, u"新的");
}

} // namespace
} // namespace velmora
