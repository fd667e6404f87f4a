// One batch of the personal topic organisation: its request text, the
// validation of an answer with every reason code, the repair facts and the
// canonical order.

#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganization.h"

namespace velmora::test {
namespace {

using Cards = QList<LongSessionMeetingCandidate>;
using Placement = PersonalInsightPlacement;
using Role = Placement::Role;
using Kind = StructureError::Kind;

// An empty title falls back to "观点 " plus the id, so card("B1") is titled "观点 B1"; the relation
// and request tests compare against that text. Everything else, the details included, comes from
// personalCard.
LongSessionMeetingCandidate card(const QString& id, const QString& title = {})
{
    LongSessionMeetingCandidate candidate = personalCard(id, { QStringLiteral("S000001") });
    candidate.title = title.isEmpty() ? QStringLiteral("观点 ") + id : title;
    return candidate;
}

// A relation is set exactly when a related id is given, so a card never carries one half of the
// pair. The topic title is derived from the topic id, so cards placed in T9 agree on "主题 T9".
LongSessionMeetingCandidate placed(const QString& id, const QString& topic, bool primary = false,
    Role role = Role::point, std::optional<QString> related = std::nullopt)
{
    LongSessionMeetingCandidate candidate = card(id);
    candidate.personalPlacement = Placement(id, topic, QStringLiteral("主题 ") + topic, primary, role,
        related ? std::optional<Placement::Relation>(Placement::Relation::supports) : std::nullopt, related);
    return candidate;
}

// The extra text is spliced in raw after the role, so it has to be empty or begin with a comma.
// One arg call fills both markers in a single pass, so a percent sequence inside a value is left
// alone.
QString member(const QString& id, const QString& extra = {})
{
    return QStringLiteral(R"({"candidateID":"%1","role":"point"%2})").arg(id, extra);
}

// Values go in unescaped. A title written as "两行\\n标题" in C++ reaches the parser as a JSON escape
// and turns into a real line break only after parsing.
QString topic(const QString& id, const QString& title, const QStringList& members, bool primary = true)
{
    return QStringLiteral(R"({"id":"%1","title":"%2","isPrimary":%3,"items":[%4]})")
        .arg(id, title, primary ? u"true"_qs : u"false"_qs, members.join(u','));
}

QString answer(const QStringList& topics)
{
    return QStringLiteral(R"({"topics":[%1]})").arg(topics.join(u','));
}

// Supplies the leading comma that member needs and both halves of a relation, since a target or a
// relation alone is rejected as incomplete.
QString relatedTo(const QString& target)
{
    return QStringLiteral(R"(,"relatedPointID":"%1","relation":"supports")").arg(target);
}

// Where a row could fail in two ways, it fixes the order of the checks: text that is not JSON wins
// over a batch id that clashes with an existing card, and a self-link lacking its relation is
// reported as incomplete. Missing and duplicate cards share one reason, as in
// missing=B2;duplicate=B1.
TEST(PersonalOrganization, anAnswerIsAcceptedWholeOrRejectedWithItsFirstReason)
{
    const Cards batch { card(u"B1"_qs), card(u"B2"_qs) };
    // E1 has a placement and E2 has none, so a link to E2 ends in unorganized-target. E1 also
    // fixes T9 as primary with the title "主题 T9"; an answer that reuses T9 must repeat both
    // exactly, and one trailing space counts as a change.
    const Cards existing { placed(u"E1"_qs, u"T9"_qs, true), card(u"E2"_qs) };
    const QString both = topic(u"T1"_qs, u"登录"_qs, { member(u"B1"_qs), member(u"B2"_qs) });
    // A null reason means the answer must be accepted. An absent allowed set differs from an empty
    // one: without a set B1 may link to E1, with an empty set the same answer gives
    // unprovided-target:B1->E1. Being listed is not enough either, since X9 is allowed in its row
    // but matches no card.
    const struct {
        const char* name;
        QString answer;
        Cards batch;
        std::optional<QSet<QString>> allowed;
        const char* reason;
    } rows[] = {
        { "a plain answer", answer({ both }), batch, std::nullopt, nullptr },
        { "fenced json", u"```json\n"_qs + answer({ both }) + u"\n```"_qs, batch, std::nullopt, nullptr },
        { "fenced JSON", u"```JSON\n"_qs + answer({ both }) + u"\n```"_qs, batch, std::nullopt,
            "invalid-json" },
        { "an empty topic list", answer({}), batch, std::nullopt, "missing=B1,B2" },
        { "an empty batch and no topics", answer({}), {}, std::nullopt, nullptr },
        { "empty topics are ignored",
            answer({ topic(QString(), u""_qs, {}), both, topic(u"T1"_qs, u"again"_qs, {}) }), batch,
            std::nullopt, nullptr },
        { "not JSON before conflicting ids", u"topics?"_qs, { card(u"E1"_qs) }, std::nullopt,
            "invalid-json" },
        { "a missing flag",
            QStringLiteral(
                R"({"topics":[{"id":"T1","title":"x","isPrimary":true,"items":[]},{"id":"T2","title":"y","items":[]}]})"),
            batch, std::nullopt, "invalid-field:topics.Index 1.isPrimary" },
        { "an unknown role",
            answer(
                { topic(u"T1"_qs, u"x"_qs, { QStringLiteral(R"({"candidateID":"B1","role":"Point"})") }) }),
            batch, std::nullopt, "invalid-field:topics.Index 0.items.Index 0.role" },
        { "conflicting ids", answer({ both }), { card(u"B1"_qs), card(u"E1"_qs) }, std::nullopt,
            "conflicting-input-ids" },
        { "a card left out and one twice",
            answer({ topic(u"T1"_qs, u"x"_qs, { member(u"B1"_qs), member(u"B1"_qs) }) }), batch, std::nullopt,
            "missing=B2;duplicate=B1" },
        { "a read-only card placed",
            answer({ topic(u"T1"_qs, u"x"_qs, { member(u"B1"_qs), member(u"B2"_qs), member(u"E1"_qs) }) }),
            batch, std::nullopt, "unknown=E1" },
        { "a blank topic title",
            answer({ topic(u"T1"_qs, u"  "_qs, { member(u"B1"_qs), member(u"B2"_qs) }) }), batch,
            std::nullopt, "invalid-or-duplicate-topic:T1" },
        { "a topic id used twice",
            answer({ topic(u"T1"_qs, u"x"_qs, { member(u"B1"_qs) }),
                topic(u"T1"_qs, u"y"_qs, { member(u"B2"_qs) }) }),
            batch, std::nullopt, "invalid-or-duplicate-topic:T1" },
        { "an existing topic reused as it is",
            answer({ topic(u"T9"_qs, u"主题 T9"_qs, { member(u"B1"_qs), member(u"B2"_qs) }) }), batch,
            std::nullopt, nullptr },
        { "an existing topic with a trailing space",
            answer({ topic(u"T9"_qs, u"主题 T9 "_qs, { member(u"B1"_qs), member(u"B2"_qs) }) }), batch,
            std::nullopt, "changed-topic:T9" },
        { "an existing topic made secondary",
            answer({ topic(u"T9"_qs, u"主题 T9"_qs, { member(u"B1"_qs), member(u"B2"_qs) }, false) }), batch,
            std::nullopt, "changed-topic:T9" },
        { "a self-link without a relation",
            answer({ topic(u"T1"_qs, u"x"_qs,
                { member(u"B1"_qs, u",\"relatedPointID\":\"B1\""_qs), member(u"B2"_qs) }) }),
            batch, std::nullopt, "incomplete-relation:B1" },
        { "a relation without a target",
            answer({ topic(u"T1"_qs, u"x"_qs,
                { member(u"B1"_qs, u",\"relation\":\"supports\""_qs), member(u"B2"_qs) }) }),
            batch, std::nullopt, "incomplete-relation:B1" },
        { "a self-link",
            answer({ topic(u"T1"_qs, u"x"_qs, { member(u"B1"_qs, relatedTo(u"B1"_qs)), member(u"B2"_qs) }) }),
            batch, std::nullopt, "self-link:B1" },
        { "a target outside the allowed ones",
            answer({ topic(u"T1"_qs, u"x"_qs, { member(u"B1"_qs, relatedTo(u"E1"_qs)), member(u"B2"_qs) }) }),
            batch, QSet<QString> {}, "unprovided-target:B1->E1" },
        { "an existing target allowed by default",
            answer({ topic(u"T1"_qs, u"x"_qs, { member(u"B1"_qs, relatedTo(u"E1"_qs)), member(u"B2"_qs) }) }),
            batch, std::nullopt, nullptr },
        { "an unknown target",
            answer({ topic(u"T1"_qs, u"x"_qs, { member(u"B1"_qs, relatedTo(u"X9"_qs)), member(u"B2"_qs) }) }),
            batch, QSet<QString> { u"X9"_qs }, "unprovided-target:B1->X9" },
        { "an existing target without a placement",
            answer({ topic(u"T1"_qs, u"x"_qs, { member(u"B1"_qs, relatedTo(u"E2"_qs)), member(u"B2"_qs) }) }),
            batch, std::nullopt, "unorganized-target:E2" },
        { "two cards related to each other",
            answer({ topic(u"T1"_qs, u"x"_qs, { member(u"B1"_qs, relatedTo(u"B2"_qs)) }),
                topic(u"T2"_qs, u"y"_qs, { member(u"B2"_qs, relatedTo(u"B1"_qs)) }) }),
            batch, std::nullopt, "cycle:B1" },
        { "three cards in a ring",
            answer({ topic(u"T1"_qs, u"x"_qs,
                { member(u"B1"_qs, relatedTo(u"B2"_qs)), member(u"B2"_qs, relatedTo(u"B3"_qs)),
                    member(u"B3"_qs, relatedTo(u"B1"_qs)) }) }),
            { card(u"B1"_qs), card(u"B2"_qs), card(u"B3"_qs) }, std::nullopt, "cycle:B1" },
        { "a topic title with a line break",
            answer({ topic(u"T1"_qs, u"两行\\n标题"_qs, { member(u"B1"_qs), member(u"B2"_qs) }) }), batch,
            std::nullopt, "unpersistable-placement:B1" },
        { "a target whose title has a line break",
            answer({ topic(u"T1"_qs, u"x"_qs, { member(u"B1"_qs, relatedTo(u"B2"_qs)), member(u"B2"_qs) }) }),
            { card(u"B1"_qs), card(u"B2"_qs, u"两行\n标题"_qs) }, std::nullopt,
            "unpersistable-placement:B1" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto applied = PMA::applyPersonalOrganization(row.answer, row.batch, existing, row.allowed);
        if (row.reason) {
            // The error may be read only once this has shown that there is no value. A failing
            // ASSERT leaves the test, so later rows do not run.
            ASSERT_FALSE(applied);
            EXPECT_EQ(applied.error().reason, QString::fromUtf8(row.reason));
            continue;
        }
        // The streamed text is evaluated only on failure, so error() is not touched on a
        // successful result.
        ASSERT_TRUE(applied) << applied.error().reason.toStdString();
        // Results are expected in batch order, and the sizes must match before the loop indexes
        // both lists by one position.
        ASSERT_EQ(applied->size(), row.batch.size());
        for (qsizetype i = 0; i < applied->size(); ++i) {
            EXPECT_EQ(applied->at(i).id, row.batch.at(i).id);
            ASSERT_TRUE(applied->at(i).personalPlacement);
            EXPECT_EQ(applied->at(i).personalPlacement->candidateID, row.batch.at(i).id);
        }
    }
    // Two of the three topics have no items, the one with an empty id and the second T1. Both are
    // counted here, although validation ignores them.
    EXPECT_EQ(PMA::personalOrganizationEmptyTopicCount(
                  answer({ topic(QString(), u""_qs, {}), both, topic(u"T1"_qs, u"x"_qs, {}) })),
        2);
    // The upper-case fence that applyPersonalOrganization rejects as invalid-json is still read by
    // the count.
    EXPECT_EQ(PMA::personalOrganizationEmptyTopicCount(
                  u"```JSON\n"_qs + answer({ topic(u"T1"_qs, u"x"_qs, {}) }) + u"\n```"_qs),
        1);
    EXPECT_EQ(PMA::personalOrganizationEmptyTopicCount(u"none"_qs), 0);
}

// B2 links to B1 inside T1, while B3 in T2 links to E1 in T9. The second link must also carry the
// target's topic id and title, which the answer does not contain and which match E1's placement.
TEST(PersonalOrganization, relationsNameTheTopicOfATargetElsewhere)
{
    const Cards batch { card(u"B1"_qs), card(u"B2"_qs), card(u"B3"_qs) };
    const Cards existing { placed(u"E1"_qs, u"T9"_qs) };
    const QString text
        = answer({ topic(u"T1"_qs, u"登录"_qs, { member(u"B1"_qs), member(u"B2"_qs, relatedTo(u"B1"_qs)) }),
            topic(u"T2"_qs, u"发布"_qs, { member(u"B3"_qs, relatedTo(u"E1"_qs)) }, false) });
    // The allowed set holds E1 alone, yet B2 may link to B1: cards of the batch are valid targets
    // without being listed.
    const auto applied = PMA::applyPersonalOrganization(text, batch, existing, QSet<QString> { u"E1"_qs });
    ASSERT_TRUE(applied) << applied.error().reason.toStdString();
    const Placement same = *applied->at(1).personalPlacement;
    EXPECT_EQ(same.relatedPointTitle, u"观点 B1"_qs);
    // The related topic fields stay empty when the target shares the card's own topic, so their
    // presence marks a link that crosses topics.
    EXPECT_FALSE(same.relatedTopicID);
    EXPECT_FALSE(same.relatedTopicTitle);
    const Placement across = *applied->at(2).personalPlacement;
    EXPECT_EQ(across.topicID, u"T2"_qs);
    EXPECT_FALSE(across.isPrimary);
    EXPECT_EQ(across.relatedTopicID, u"T9"_qs);
    EXPECT_EQ(across.relatedTopicTitle, u"主题 T9"_qs);
    EXPECT_EQ(across.relatedPointTitle, u"观点 E1"_qs);
}

// The request is compared as one whole text, so header order, key order, line ends and the escaped
// slash in "甲\/乙" are all fixed here.
TEST(PersonalOrganization, theRequestListsTopicsCardsAndReadOnlyPoints)
{
    LongSessionMeetingCandidate slash = card(u"B1"_qs, u"甲/乙"_qs);
    // Each detail pairs a text with source ids. The request carries the two texts in order and
    // leaves the ids out.
    slash.details = { { u"先修"_qs, { u"S000001"_qs } }, { u"再发"_qs, { u"S000002"_qs } } };
    // E1 and E2 share T9, which must be listed once. E1 marks it primary and E2 does not, and the
    // expected line says true. E3 has no placement and adds no topic.
    const Cards existing { placed(u"E1"_qs, u"T9"_qs, true), placed(u"E2"_qs, u"T9"_qs), card(u"E3"_qs) };
    // With no context and no related points, the topic header remains but the read-only section
    // disappears, and no line break follows the closing marker.
    EXPECT_EQ(PMA::personalOrganizationInput({ slash }, {}, {}, QString()),
        QStringLiteral(
            "[EXISTING_PERSONAL_TOPICS]\n[PERSONAL_STRUCTURE_CANDIDATES]\n"
            "[B1] "
            "{\"details\":[\"先修\",\"再发\"],\"title\":\"甲\\/乙\"}\n[END_PERSONAL_STRUCTURE_CANDIDATES]"));
    // The third argument picks the read-only points, so E2 is absent there although it is in the
    // existing cards. E3 is listed with nothing after topicID=. With this section present, the
    // text ends in a line break.
    EXPECT_EQ(PMA::personalOrganizationInput(
                  { slash }, existing, { existing.at(0), existing.at(2) }, u"[RECORD_CONTEXT]\n周会"_qs),
        QStringLiteral(
            "[RECORD_CONTEXT]\n周会\n[EXISTING_PERSONAL_TOPICS]\n{\"id\":\"T9\",\"isPrimary\":true,\"title\":"
            "\"主题 T9\"}\n"
            "[PERSONAL_STRUCTURE_CANDIDATES]\n[B1] {\"details\":[\"先修\",\"再发\"],\"title\":\"甲\\/乙\"}\n"
            "[END_PERSONAL_STRUCTURE_CANDIDATES]\n[RELATED_PERSONAL_POINTS_READ_ONLY]\n"
            "[E1] {\"details\":[\"等测试通过再发布\"],\"title\":\"观点 E1\"} topicID=T9\n"
            "[E3] {\"details\":[\"等测试通过再发布\"],\"title\":\"观点 E3\"} topicID="));
}

// An answer that arrived but was rejected, empty, cut or malformed can be repaired; a deadline or
// a cancellation cannot. The reason is defined for both groups: the validation text as it stands,
// the name of the error kind, or the domain for a cancellation.
TEST(PersonalOrganization, failuresAreSortedIntoRepairableAndNot)
{
    const struct {
        const char* name;
        Error error;
        bool repairable;
        QString reason;
    } rows[] = {
        { "a rejected answer", Error(PMA::PersonalOrganizationValidationError { u"missing=B1"_qs }), true,
            u"missing=B1"_qs },
        { "an empty answer", Error(StructureError::of(Kind::emptyResponse)), true, u"emptyResponse"_qs },
        { "a cut answer", Error(StructureError::of(Kind::outputTruncated)), true, u"outputTruncated"_qs },
        { "a malformed answer", Error(StructureError::of(Kind::malformedResponse)), true,
            u"malformedResponse"_qs },
        { "a deadline", Error(StructureError::of(Kind::totalDeadline)), false, u"totalDeadline"_qs },
        { "a cancellation", Error::cancelled(), false, Error::cancelled().domain() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PMA::isPersonalOrganizationRepairable(row.error), row.repairable);
        EXPECT_EQ(PMA::personalOrganizationRepairReason(row.error), row.reason);
    }
    // T2 has no items and drops out, as does the T1 item without a candidateID, which leaves B1.
    // Unlike validation, this reads the upper-case fence and does not mind the missing isPrimary
    // flags.
    EXPECT_EQ(
        PMA::personalOrganizationAssignmentContext(
            u"```JSON\n{\"topics\":[{\"id\":\"T1\",\"title\":\"a/b\",\"items\":[{\"candidateID\":\"B1\"},{\"role\":\"point\"}]},{\"id\":\"T2\",\"items\":[]}]}\n```"_qs),
        std::optional<QString>(u"[{\"cards\":[\"B1\"],\"title\":\"a\\/b\",\"topic\":\"T1\"}]"_qs));
    // The array is well-formed JSON but holds no topics, which gives no value rather than an empty
    // list.
    EXPECT_FALSE(PMA::personalOrganizationAssignmentContext(u"[1]"_qs));
}

// T1 and T3 are primary, so they precede T2 even though S1 opens the input. Inside T1 the chain
// from C to A to B is turned round into B, A, C. D points at S1 in T2 and still comes before it,
// so a target leads its pointer only within a topic. LONE has no placement and goes last.
TEST(PersonalOrganization, organisedCardsComePrimaryFirstAndTargetsBeforeTheirPointers)
{
    const Cards cards { placed(u"S1"_qs, u"T2"_qs), placed(u"A"_qs, u"T1"_qs, true, Role::reason, u"B"_qs),
        card(u"LONE"_qs), placed(u"B"_qs, u"T1"_qs, true),
        placed(u"C"_qs, u"T1"_qs, true, Role::example, u"A"_qs), placed(u"S2"_qs, u"T2"_qs),
        placed(u"D"_qs, u"T3"_qs, true, Role::point, u"S1"_qs) };
    QStringList order;
    for (const LongSessionMeetingCandidate& candidate : PMA::orderedPersonalCandidates(cards))
        order.append(candidate.id);
    EXPECT_EQ(order, (QStringList { u"B"_qs, u"A"_qs, u"C"_qs, u"D"_qs, u"S1"_qs, u"S2"_qs, u"LONE"_qs }));
}

} // namespace
} // namespace velmora::test
