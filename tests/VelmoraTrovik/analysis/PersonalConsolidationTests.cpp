// The consolidation of personal cards: catalog batches, grouping and
// rewrite answers, and the driver over the real model call to a scripted
// pipeline.

#include "VelmoraTrovik/analysis/HostileAnswers.h"
#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/personal/PersonalConsolidation.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/sessions/analysis/PersonalEvidenceCache.h"

#include <QRegularExpression>

namespace velmora::test {
namespace {

using Cards = QList<LongSessionMeetingCandidate>;
using Kind = StructureError::Kind;

// The script tells the two calls apart by comparing against these ids, so they have to equal what
// the consolidation sends. A mismatch in the grouping id would route grouping calls to the rewrite
// answer.
const QString kGroupMode = QStringLiteral("post_personal_consolidation_groups_json_v1");
const QString kRewriteMode = QStringLiteral("post_personal_consolidation_rewrite_json_v1");

// Zero padding keeps text order equal to number order (C02 before C10) and makes each id three
// characters long up to 99, which the catalog arithmetic below depends on.
QString cardID(int n)
{
    return QStringLiteral("C%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Card n cites unit n and starts where it does; its title has `titleLength`
// characters.
Cards numberedCards(const SourceFixture& source, int count, int titleLength = 8)
{
    // The source must hold at least `count` units: looking up a missing id yields an empty default
    // unit, and the card would then cite text that does not exist.
    Cards cards;
    for (int n = 1; n <= count; ++n) {
        LongSessionMeetingCandidate card = personalCard(cardID(n), { sourceID(n) });
        const QString head = QStringLiteral("观点%1").arg(n);
        // The padding fills up whatever the number leaves: with 8 characters, card 1 gets five and
        // card 12 gets four. `titleLength` must therefore not be smaller than the head.
        card.title = head + QString(titleLength - head.size(), u'题');
        // The detail repeats its unit word for word, so an unmerged card is supported by the
        // evidence it cites.
        card.details = { { source.byID.value(sourceID(n)).text, { sourceID(n) } } };
        card.firstSourceStartChar = source.byID.value(sourceID(n)).startChar;
        cards.append(card);
    }
    return cards;
}

QStringList idsOf(const Cards& cards)
{
    QStringList ids;
    for (const LongSessionMeetingCandidate& card : cards)
        ids.append(card.id);
    return ids;
}

// Every catalog of 69 characters of frame plus 19 a card (8-character titles).
qint64 catalogOf(int cards)
{
    // The frame is the 32-character opening marker, a line break and the 36-character closing
    // marker. A card line is `[C01] ["`, the title, `"]` and a line break: 8 + 8 + 2 + 1 = 19. One
    // card makes 88, two make 107, eight make 221.
    return 69 + 19 * cards;
}

TEST(PersonalConsolidationCatalog, batchesOverlapByUpToFiveCards)
{
    const SourceFixture source(sameLengthTexts(12, 10));
    // With a limit of 221 eight cards fit, and each next batch starts with the last five of the
    // one before: 1-8, 4-11, 7-12. The overlap lets cards on both sides of a cut be compared. A
    // batch of one card has nothing to be grouped with, so a limit of 88 or a list of one card
    // gives no batches.
    const struct {
        const char* name;
        int cards;
        qint64 limit;
        QList<QStringList> batches;
    } rows[] = {
        { "seven in one", 7, 100000,
            { { cardID(1), cardID(2), cardID(3), cardID(4), cardID(5), cardID(6), cardID(7) } } },
        { "twelve with eight fitting", 12, catalogOf(8),
            { { cardID(1), cardID(2), cardID(3), cardID(4), cardID(5), cardID(6), cardID(7), cardID(8) },
                { cardID(4), cardID(5), cardID(6), cardID(7), cardID(8), cardID(9), cardID(10), cardID(11) },
                { cardID(7), cardID(8), cardID(9), cardID(10), cardID(11), cardID(12) } } },
        { "one card per budget", 12, catalogOf(1), {} },
        { "two cards", 2, 100000, { { cardID(1), cardID(2) } } },
        { "one card", 1, 100000, {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto batches = PMA::personalConsolidationCatalogBatches(
            numberedCards(source, row.cards), QString(), row.limit);
        // An empty list of batches still counts as success; failure is kept for the case at the
        // end of this test.
        ASSERT_TRUE(batches);
        QList<QStringList> got;
        for (const PMA::PersonalConsolidationCatalogBatch& batch : *batches) {
            got.append(batch.candidateIDs);
            // The limit is measured in graphemes over the whole input, markers included, and not
            // over the titles alone.
            EXPECT_LE(Graphemes::count(batch.input), row.limit);
        }
        EXPECT_EQ(got, row.batches);
    }
    const Cards two = numberedCards(source, 2);
    // A record context goes before the catalog on lines of its own. Without one the input starts
    // directly at the opening marker, as the length check that follows confirms.
    const auto framed
        = PMA::personalConsolidationCatalogBatches(two, QStringLiteral("[RECORD_CONTEXT]\n周会"), 100000);
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->front().input,
        QStringLiteral("[RECORD_CONTEXT]\n周会\n[PERSONAL_CONSOLIDATION_CATALOG]\n[C01] [\"")
            + two.at(0).title + QStringLiteral("\"]\n[C02] [\"") + two.at(1).title
            + QStringLiteral("\"]\n[END_PERSONAL_CONSOLIDATION_CATALOG]"));
    EXPECT_EQ(
        Graphemes::count(PMA::personalConsolidationCatalogBatches(two, QString(), 100000)->front().input),
        catalogOf(2));
    // One character less than a single card's catalog (87 against 88) is an error, unlike the
    // exact fit above, which succeeds with no batches: here a card could not be shown at all.
    const auto over = PMA::personalConsolidationCatalogBatches(two, QString(), catalogOf(1) - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(structureKindOf(over.error()), Kind::inputTruncated);
}

TEST(PersonalConsolidationAnswers, aGroupingAnswerIsTakenOnlyWhole)
{
    // Seven ids are allowed so that the row with seven ids fails on the size of the group and not
    // on an unknown card.
    const QSet<QString> allowed { cardID(1), cardID(2), cardID(3), cardID(4), cardID(5), cardID(6),
        cardID(7) };
    // A row either has `groups` and a null reason, or no groups and the reason expected. An empty
    // group list is a valid answer, distinct from a refusal.
    const struct {
        const char* name;
        QString answer;
        std::optional<QList<QStringList>> groups;
        const char* reason;
    } rows[] = {
        { "no groups", QStringLiteral(R"({"groups":[]})"), QList<QStringList> {}, nullptr },
        { "two groups, one id trimmed",
            QStringLiteral(
                R"({"groups":[{"candidateIDs":["C01"," C02 "]},{"candidateIDs":["C03","C04","C05"]}]})"),
            QList<QStringList> { { cardID(1), cardID(2) }, { cardID(3), cardID(4), cardID(5) } }, nullptr },
        { "seven ids",
            QStringLiteral(R"({"groups":[{"candidateIDs":["C01","C02","C03","C04","C05","C06","C07"]}]})"),
            std::nullopt, "invalid-consolidation-group-members" },
        { "one id", QStringLiteral(R"({"groups":[{"candidateIDs":["C01"]}]})"), std::nullopt,
            "invalid-consolidation-group-members" },
        { "an empty id", QStringLiteral(R"({"groups":[{"candidateIDs":["C01","","C02"]}]})"), std::nullopt,
            "invalid-consolidation-group-members" },
        { "a repeated id", QStringLiteral(R"({"groups":[{"candidateIDs":["C01","C01","C02"]}]})"),
            std::nullopt, "invalid-consolidation-group-members" },
        { "an id outside the batch", QStringLiteral(R"({"groups":[{"candidateIDs":["C01","C09"]}]})"),
            std::nullopt, "invalid-consolidation-group-members" },
        { "an id in two groups",
            QStringLiteral(R"({"groups":[{"candidateIDs":["C01","C02"]},{"candidateIDs":["C02","C03"]}]})"),
            std::nullopt, "invalid-consolidation-group-members" },
        { "ids that are not strings", QStringLiteral(R"({"groups":[{"candidateIDs":["C01",2]}]})"),
            std::nullopt, "invalid-consolidation-group-ids" },
        { "an empty group", QStringLiteral(R"({"groups":[{}]})"), std::nullopt,
            "invalid-consolidation-group-ids" },
        { "no group list", QStringLiteral(R"({"merges":[]})"), std::nullopt,
            "invalid-consolidation-groups-envelope" },
        { "a group that is not an object", QStringLiteral(R"({"groups":[["C01","C02"]]})"), std::nullopt,
            "invalid-consolidation-groups-envelope" },
        { "not one object", QStringLiteral(R"(groups: C01, C02)"), std::nullopt, "invalid-json" },
    };
    // One bad group rejects the entire answer, as with C02 in two groups, where each group alone
    // would pass. The reasons tell the levels apart: text that is not JSON, a wrong envelope, ids
    // of the wrong type, and well-formed ids that break a membership rule.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto groups = PMA::parsePersonalConsolidationGroups(row.answer, allowed);
        if (row.groups) {
            ASSERT_TRUE(groups);
            EXPECT_EQ(*groups, *row.groups);
        } else {
            ASSERT_FALSE(groups);
            EXPECT_EQ(groups.error().reason, QString::fromLatin1(row.reason));
        }
    }
    // The order in which an answer names the members must not matter, or the same merge would get
    // two identities.
    EXPECT_EQ(PMA::mergedPersonalCandidateID({ u"C2"_qs, u"C1"_qs }),
        PMA::mergedPersonalCandidateID({ u"C1"_qs, u"C2"_qs }));
    // The ids are sorted before they are joined, so C2, C1 is hashed as "C1|C2".
    EXPECT_EQ(PMA::mergedPersonalCandidateID({ u"C2"_qs, u"C1"_qs }),
        QStringLiteral("M-") + LongSessionStableSHA256::hexDigest(u"C1|C2"_qs).left(16));
}

TEST(PersonalConsolidationAnswers, aRewriteMergesOnlyWhatItsMembersSupport)
{
    // Unit 4 itself contains the text S000001. That lets one row show that an id inside a detail
    // is accepted when the cited source really holds it, while the same id elsewhere is refused as
    // leaked.
    const SourceFixture source({ QStringLiteral("先修登录"), QStringLiteral("登录最要紧"),
        QStringLiteral("预算另说"), QStringLiteral("版本号 S000001 要写清"), QStringLiteral("甲"),
        QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁") });
    Cards cards = numberedCards(source, 8);
    // C02 is placed before C01 (120 against 300), so the order by position differs from the order
    // of ids and the checks at the end can tell which one was used.
    cards[0].firstSourceStartChar = 300;
    cards[1].firstSourceStartChar = 120;
    // The three-argument form of arg() fills all places in one pass, so a percent sign inside a
    // member list, title or detail is not taken for another placeholder.
    const auto merge = [](const QString& members, const QString& title, const QString& details) {
        return QStringLiteral(R"({"merges":[{"memberIDs":[%1],"title":"%2","details":%3}]})")
            .arg(members, title, details);
    };
    const QString twelve = QStringLiteral(R"("C01","C02")");
    const QString cited = QStringLiteral(R"([{"text":"登录先修","sourceIDs":["S000002","S000001"]}])");
    // A null reason marks an answer that must be accepted with exactly one merge. Each refused row
    // breaks one rule, and the wording of its reason shows which check caught it: member coverage,
    // title or details as a whole, a single detail, its sources, or a quoted identifier. C09 is
    // unknown here because the cards end at C08.
    const struct {
        const char* name;
        QString answer;
        const char* reason;
    } rows[] = {
        { "a merge of two", merge(twelve, u"先修登录"_qs, cited), nullptr },
        { "eight members",
            merge(QStringLiteral(R"("C01","C02","C03","C04","C05","C06","C07","C08")"), u"全部"_qs,
                QStringLiteral(R"([{"text":"都在","sourceIDs":["S000005"]}])")),
            nullptr },
        { "a detail quoting an id its source holds",
            merge(QStringLiteral(R"("C03","C04")"), u"版本"_qs,
                QStringLiteral(R"([{"text":"写清 S000001","sourceIDs":["S000004"]}])")),
            nullptr },
        { "one member", merge(QStringLiteral(R"("C01")"), u"单"_qs, cited),
            "invalid-consolidation-member-coverage" },
        { "a member outside the batch", merge(QStringLiteral(R"("C01","C09")"), u"外"_qs, cited),
            "invalid-consolidation-member-coverage" },
        { "a title quoting a card id", merge(twelve, u"C01 与 C02"_qs, cited),
            "invalid-consolidation-merged-title-or-details" },
        { "a 501-character title", merge(twelve, QString(501, u'题'), cited),
            "invalid-consolidation-merged-title-or-details" },
        { "no details", merge(twelve, u"空"_qs, u"[]"_qs), "invalid-consolidation-merged-title-or-details" },
        { "a detail without ids", merge(twelve, u"题"_qs, QStringLiteral(R"([{"text":"t","sourceIDs":[]}])")),
            "invalid-consolidation-detail" },
        { "a detail citing another card's unit",
            merge(twelve, u"题"_qs, QStringLiteral(R"([{"text":"t","sourceIDs":["S000003"]}])")),
            "unprovided-consolidation-detail-source" },
        { "a detail quoting a source id",
            merge(twelve, u"题"_qs, QStringLiteral(R"([{"text":"见 S000001","sourceIDs":["S000001"]}])")),
            "leaked-identifier-in-consolidation-detail" },
        { "a detail quoting a card id",
            merge(twelve, u"题"_qs, QStringLiteral(R"([{"text":"同 C02","sourceIDs":["S000001"]}])")),
            "leaked-identifier-in-consolidation-detail" },
        { "a member in two merges",
            QStringLiteral(
                R"({"merges":[{"memberIDs":["C01","C02"],"title":"a","details":[{"text":"t","sourceIDs":["S000001"]}]},{"memberIDs":["C02","C03"],"title":"b","details":[{"text":"t","sourceIDs":["S000003"]}]}]})"),
            "invalid-consolidation-member-coverage" },
        { "no merge list", QStringLiteral(R"({"groups":[]})"), "invalid-consolidation-merges-envelope" },
        { "members that are not a list", QStringLiteral(R"({"merges":[{"memberIDs":"C01,C02"}]})"),
            "missing-consolidation-member-ids" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto merged = PMA::applyPersonalConsolidationGroup(row.answer, cards, source.byID);
        // A refusal covers the whole answer: in the row with C02 in two merges, no merge is kept,
        // not even the first.
        if (row.reason) {
            ASSERT_FALSE(merged);
            EXPECT_EQ(merged.error().reason, QString::fromLatin1(row.reason));
            continue;
        }
        ASSERT_TRUE(merged) << merged.error().reason.toStdString();
        ASSERT_EQ(merged->size(), 1);
    }
    // The title is padded here to show that the stored one is trimmed.
    const auto two
        = PMA::applyPersonalConsolidationGroup(merge(twelve, u" 先修登录 "_qs, cited), cards, source.byID);
    ASSERT_TRUE(two);
    const PMA::PersonalConsolidationMerge& result = two->front();
    // Members are reported by start position: C02 at 120 before C01 at 300, although the answer
    // names C01 first.
    EXPECT_EQ(result.memberIDs, (QStringList { cardID(2), cardID(1) }));
    EXPECT_EQ(result.merged.id, PMA::mergedPersonalCandidateID({ cardID(1), cardID(2) }));
    EXPECT_EQ(result.merged.title, u"先修登录"_qs);
    // The merged card starts where its earliest member starts, the smaller of 300 and 120.
    EXPECT_EQ(result.merged.firstSourceStartChar, 120);
    EXPECT_EQ(result.merged.sourceIDs, (QStringList { sourceID(2), sourceID(1) }));
    EXPECT_FALSE(result.merged.personalPlacement);
    // An empty merge list is a valid decision to leave the cards alone, so it yields success with
    // no merges.
    EXPECT_EQ(PMA::applyPersonalConsolidationGroup(u"{\"merges\":[]}"_qs, cards, source.byID)->size(), 0);
    // Duplicate ids in the batch fail even with an answer that merges nothing, because an id in an
    // answer could then stand for two cards.
    Cards repeated { cards.at(0), cards.at(0) };
    EXPECT_EQ(
        PMA::applyPersonalConsolidationGroup(u"{\"merges\":[]}"_qs, repeated, source.byID).error().reason,
        u"duplicate-consolidation-batch-ids"_qs);
}

TEST(PersonalConsolidationAnswers, aGroupIsCutIntoRewriteBatchesOfTwoOrMore)
{
    const SourceFixture source(sameLengthTexts(4, 30));
    const Cards cards = numberedCards(source, 4);
    // Limits are taken from real inputs instead of being counted by hand, so the rows stay exact
    // if the markers or the evidence layout change.
    const auto length = [&](const Cards& batch) {
        return Graphemes::count(PMA::personalConsolidationGroupInput(batch, source.byID, QString())->input);
    };
    const qint64 three = length(cards.mid(0, 3));
    const qint64 two = length(cards.mid(0, 2));
    // A rewrite needs at least two cards. With room for three, four cards would split into 3 + 1,
    // so C03 moves over and gives 2 + 2. With room for two, three cards split into 2 + 1, but
    // taking one from a pair would just leave another lone card, so C03 is left out. Cards that do
    // not fit even alone produce no batches and no error.
    const struct {
        const char* name;
        Cards members;
        qint64 limit;
        QList<QStringList> batches;
    } rows[] = {
        { "a lone last card takes one from a batch of three", cards, three,
            { { cardID(1), cardID(2) }, { cardID(3), cardID(4) } } },
        { "a lone last card after a batch of two is not sent", cards.mid(0, 3), two,
            { { cardID(1), cardID(2) } } },
        { "every card alone over the limit", cards.mid(0, 2), 10, {} },
        { "one member", cards.mid(0, 1), 100000, {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto batches
            = PMA::personalConsolidationGroupBatches(row.members, source.byID, QString(), row.limit);
        ASSERT_TRUE(batches);
        QList<QStringList> got;
        for (const Cards& batch : *batches)
            got.append(idsOf(batch));
        EXPECT_EQ(got, row.batches);
    }
    LongSessionMeetingCandidate unknown = cards.at(0);
    // A card citing an unknown unit fails the whole call, although the second card is complete: a
    // rewrite without the evidence could not be checked against it.
    unknown.sourceIDs = { u"S000099"_qs };
    const auto missing
        = PMA::personalConsolidationGroupBatches({ unknown, cards.at(1) }, source.byID, QString(), 100000);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().reason, u"missing-consolidation-source-units"_qs);
}

// Runs the consolidation through its real stages with scripted model answers. A test sets the
// answers with script(), calls consolidate() and then reads the recorded calls. The recordings
// build up across runs, so they must be cleared before a second run is inspected.
class PersonalConsolidationDriver : public PersonalStageTest {
protected:
    // Large enough to put all twelve cards in one catalog; tests that need several batches or an
    // overflow lower it.
    PersonalConsolidationDriver() { profile.mergeInputCharacterLimit = 100000; }

    // Grouping answers by the first card of the catalog batch; rewrites
    // merge nothing unless `rewrite` says otherwise.
    void script(std::map<QString, QString> groups, std::function<QString(const QString&)> rewrite = {})
    {
        // Both answers are captured by value because the pipeline keeps the lambda after script()
        // has returned.
        pipeline->setScript([groups, rewrite](const QString& mode, const QString& input) -> Result<QString> {
            // The first card line identifies a catalog batch: batch 1-8 is found under C01 and
            // batch 4-11 under C04. The bracket after the id keeps markers such as the catalog
            // heading from matching.
            static const QRegularExpression first(QStringLiteral(R"(\[(C\d+)\] \[)"));
            if (mode == kGroupMode) {
                const auto answer = groups.find(first.match(input).captured(1));
                // A batch without a scripted answer groups nothing, so a test needs to list just
                // the batches it cares about.
                return answer == groups.end() ? QStringLiteral(R"({"groups":[]})") : answer->second;
            }
            return rewrite ? rewrite(input) : QStringLiteral(R"({"merges":[]})");
        });
    }

    // The transcript is passed separately from the units so that a test can supply one in which
    // the units do not occur.
    Result<Cards> consolidate(const Cards& cards, LongSessionAnalysisRun& run, const QString& raw)
    {
        const LongSessionAnalysisStageContext stageContext = context();
        return wait(PMA::consolidatePersonalCandidates(
            stages, cards, source.byID, raw, QString(), profile, run, stageContext));
    }

    // The cards each rewrite call was given.
    QList<QStringList> rewriteGroups() const
    {
        // Multiline mode lets the anchor match at each line, so an id is collected where it opens
        // a card line and not where a text quotes it.
        static const QRegularExpression line(
            QStringLiteral(R"(^\[(C\d+)\] \[)"), QRegularExpression::MultilineOption);
        QList<QStringList> groups;
        for (const ScriptedStructurePipeline::Call& call : pipeline->calls()) {
            // Grouping calls contain card lines of the same shape and would otherwise be counted
            // as rewrite groups.
            if (call.modeID != kRewriteMode)
                continue;
            QStringList ids;
            for (auto match = line.globalMatch(call.input); match.hasNext();)
                ids.append(match.next().captured(1));
            groups.append(ids);
        }
        return groups;
    }

    SourceFixture source { sameLengthTexts(12, 6) };
};

TEST_F(PersonalConsolidationDriver, groupsOfOverlappingBatchesAreJoinedDisjoint)
{
    const QString g = QStringLiteral(R"({"groups":[%1]})");
    const auto group = [](const QStringList& ids) {
        return QStringLiteral(R"({"candidateIDs":["%1"]})").arg(ids.join(u"\",\""_qs));
    };
    // The second answer is folded into the first without exceeding six cards or joining two
    // earlier groups. {4,5} and {5,6} become {4,5,6}. {4..8} with {8,9,10} would make seven, so 9
    // and 10 form their own group. A group that touches two earlier ones likewise contributes its
    // new cards alone. {3..8} with {8,9} leaves C09 by itself, and it is dropped.
    const struct {
        const char* name;
        QString first;
        QString second;
        QList<QStringList> groups;
    } rows[] = {
        { "a group extended by an overlapping one", g.arg(group({ u"C04"_qs, u"C05"_qs })),
            g.arg(group({ u"C05"_qs, u"C06"_qs })), { { u"C04"_qs, u"C05"_qs, u"C06"_qs } } },
        { "five plus three keeps the new cards apart",
            g.arg(group({ u"C04"_qs, u"C05"_qs, u"C06"_qs, u"C07"_qs, u"C08"_qs })),
            g.arg(group({ u"C08"_qs, u"C09"_qs, u"C10"_qs })),
            { { u"C04"_qs, u"C05"_qs, u"C06"_qs, u"C07"_qs, u"C08"_qs }, { u"C09"_qs, u"C10"_qs } } },
        { "a group touching two groups",
            g.arg(group({ u"C04"_qs, u"C05"_qs }) + u","_qs + group({ u"C07"_qs, u"C08"_qs })),
            g.arg(group({ u"C05"_qs, u"C08"_qs, u"C09"_qs, u"C10"_qs })),
            { { u"C04"_qs, u"C05"_qs }, { u"C07"_qs, u"C08"_qs }, { u"C09"_qs, u"C10"_qs } } },
        { "a group touching one whose new card is alone",
            g.arg(group({ u"C03"_qs, u"C04"_qs, u"C05"_qs, u"C06"_qs, u"C07"_qs, u"C08"_qs })),
            g.arg(group({ u"C08"_qs, u"C09"_qs })),
            // Six cards are over the budget of one rewrite: two batches.
            { { u"C03"_qs, u"C04"_qs, u"C05"_qs, u"C06"_qs }, { u"C07"_qs, u"C08"_qs } } },
    };
    const Cards cards = numberedCards(source, 12, 100);
    // Catalog batches 1-8, 4-11 and 7-12.
    profile.mergeInputCharacterLimit = 69 + 8 * 111;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pipeline->clearCalls();
        // The first two catalog batches get the answers of the row; the third, starting at C07,
        // falls back to no groups.
        script({ { cardID(1), row.first }, { cardID(4), row.second } });
        // A fresh run for each row keeps answers stored by an earlier row from being replayed.
        LongSessionAnalysisRun run = storedRun();
        const Result<Cards> result = consolidate(cards, run, source.raw);
        ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
        // The rewrites merge nothing here, so the cards must come back unchanged and the test
        // looks at the grouping alone.
        EXPECT_EQ(*result, cards);
        EXPECT_EQ(pipeline->modeIDs().count(kGroupMode), 3);
        EXPECT_EQ(rewriteGroups(), row.groups);
    }
}

TEST_F(PersonalConsolidationDriver, aMergedCardTakesItsEarliestMembersPlace)
{
    const Cards cards = numberedCards(source, 12);
    // The grouping names C09, C02, C07 and the rewrite C07, C09, C02. Neither order may show in
    // the outcome: the rewrite call lists the cards by position, and the merged id is the same for
    // any order.
    script({ { cardID(1), QStringLiteral(R"({"groups":[{"candidateIDs":["C09","C02","C07"]}]})") } },
        [](const QString&) {
            return QStringLiteral(
                R"({"merges":[{"memberIDs":["C07","C09","C02"],"title":"合并","details":[{"text":"合并说明","sourceIDs":["S000002","S000009"]}]}]})");
        });
    LongSessionAnalysisRun run = storedRun();
    const Result<Cards> result = consolidate(cards, run, source.raw);
    ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(rewriteGroups(), (QList<QStringList> { { cardID(2), cardID(7), cardID(9) } }));
    const QString merged = PMA::mergedPersonalCandidateID({ cardID(2), cardID(7), cardID(9) });
    // The merged card stands where C02 stood, C07 and C09 disappear, and the other nine cards keep
    // their order.
    EXPECT_EQ(idsOf(*result),
        (QStringList { cardID(1), merged, cardID(3), cardID(4), cardID(5), cardID(6), cardID(8), cardID(10),
            cardID(11), cardID(12) }));
    EXPECT_TRUE(repository.holdsArtifact(run.id, u"personal-consolidation-catalog-1.json"_qs));
    EXPECT_TRUE(repository.holdsArtifact(run.id, u"personal-consolidation-group-1.json"_qs));

    // A later execution replays both answers without a call.
    pipeline->clearCalls();
    // The run stays the same, so the artifacts stored above are found again; the calls were
    // cleared first so that a single new one would show.
    nextExecution(run);
    EXPECT_EQ(consolidate(cards, run, source.raw), result);
    EXPECT_TRUE(pipeline->calls().empty());

    // The result must still stand in the transcript.
    LongSessionAnalysisRun other = storedRun();
    // The scripted answers are accepted as before, but the cited units do not occur in this
    // transcript, so the finished list fails the last check.
    const Result<Cards> lost = consolidate(cards, other, QStringLiteral("另一段文字"));
    ASSERT_FALSE(lost);
    EXPECT_EQ(fidelityReason(lost.error()), u"consolidated-source-materialization"_qs);
}

TEST_F(PersonalConsolidationDriver, inputsThatCannotBeConsolidatedAreRefusedBeforeAnyCall)
{
    script({});
    Cards cards = numberedCards(source, 3);
    LongSessionAnalysisRun run = storedRun();
    // A single card has nothing to merge with and is handed back as it is.
    EXPECT_EQ(consolidate(cards.mid(0, 1), run, source.raw), Result<Cards>(cards.mid(0, 1)));
    Cards repeated = cards;
    // Two cards under one id would make an answer naming C01 ambiguous, so the list is refused as
    // a whole.
    repeated[2].id = cardID(1);
    const Result<Cards> duplicate = consolidate(repeated, run, source.raw);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(fidelityReason(duplicate.error()), u"duplicate-consolidation-input-ids"_qs);
    // 80 is below the 88 characters that a catalog of one card needs, so no batch can be built.
    profile.mergeInputCharacterLimit = 80;
    const Result<Cards> over = consolidate(cards, run, source.raw);
    ASSERT_FALSE(over);
    EXPECT_EQ(structureKindOf(over.error()), Kind::inputTruncated);
    // Covers the three cases above together: the lone card, the repeated id and the limit that is
    // too small.
    EXPECT_TRUE(pipeline->calls().empty());

    // Answers that group or merge nothing leave the list as it was.
    profile.mergeInputCharacterLimit = 100000;
    // The grouping is valid but the default rewrite merges nothing, so both calls are made, in
    // that order, and the cards stay as they were.
    script({ { cardID(1), QStringLiteral(R"({"groups":[{"candidateIDs":["C01","C02"]}]})") } });
    EXPECT_EQ(consolidate(cards, run, source.raw), Result<Cards>(cards));
    EXPECT_EQ(pipeline->modeIDs(), (QStringList { kGroupMode, kRewriteMode }));
}

TEST_F(PersonalConsolidationDriver, hostileAnswersAreRejectedAndNeverStored)
{
    const Cards cards = numberedCards(source, 3);
    // Each bad answer is tried at both stages, since grouping and rewrite are read by different
    // parsers.
    for (const bool rewriting : { false, true }) {
        for (const HostileAnswer& hostile : hostileAnswers()) {
            SCOPED_TRACE(std::string(rewriting ? "rewrite: " : "grouping: ") + hostile.name);
            const QString text = hostile.text;
            pipeline->setScript([text, rewriting](const QString& mode, const QString&) -> Result<QString> {
                // The rewrite stage is reached only after a usable grouping, so that call gets a
                // valid answer and the bad text goes to the second call.
                if (rewriting && mode == kGroupMode)
                    return QStringLiteral(R"({"groups":[{"candidateIDs":["C01","C02"]}]})");
                return text;
            });
            // Each case needs its own run, or an artifact kept from an earlier case could decide
            // the result.
            LongSessionAnalysisRun run = storedRun();
            const Result<Cards> result = consolidate(cards, run, source.raw);
            if (result) {
                // Only an answer that groups or merges nothing can pass.
                EXPECT_EQ(*result, cards);
                continue;
            }
            // The failure has to carry a fidelity reason, which shows that the answer was judged
            // and that the call did not fail for some other cause.
            EXPECT_TRUE(fidelityReason(result.error()));
            const QString name = rewriting ? u"personal-consolidation-group-1.json"_qs
                                           : u"personal-consolidation-catalog-1.json"_qs;
            const auto kept = repository.loadArtifact<velmora::PersonalEvidenceCache>(run.id, name);
            ASSERT_TRUE(kept);
            // The artifact exists after a rejection but holds no output, so a later execution
            // cannot replay the rejected answer.
            EXPECT_FALSE(kept->output);
        }
    }
}

} // namespace
} // namespace velmora::test
