/*
 * The text that stands for an accepted generation is compared with exact expected strings. Fields
 * are written as a UTF-8 length, a colon and the content, and tags tell an absent value from an
 * empty one, so that neighbouring fields cannot run into each other. One card builder feeds both
 * tests, which change single fields of the card or generation and look at the effect on the text.
 */
#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/insights/InsightRollingArtifact.h"

namespace velmora {
namespace {

using namespace LongSessionInsightService;
using Kind = LongSessionInsightKind;
using Policy = LongSessionInsightEvidencePolicy;

LongSessionInsightItem releaseCard()
{
    LongSessionInsightItem item;
    item.seq = 3;
    item.point = u"发布"_qs;
    item.startChar = 5;
    // The range spans 7 characters and the quote has 5. The artifact writes both as given and does
    // not compare them.
    item.endChar = 12;
    item.sourceQuote = u"周三发布。"_qs;
    item.createdAt = test::insightTestDate();
    item.kind = Kind::decision;
    item.modelTypeHint = Kind::decision;
    item.evidencePolicy = Policy::localDirectV10;
    return item;
}

TEST(RollingArtifact, TheBytesFrameEveryRecordedFieldByItsUtf8Length)
{
    // Even an empty generation has the 45-byte heading and three zeros, each framed as 1:0.
    EXPECT_EQ(canonicalRollingArtifactForProvenance(RollingGeneration {}),
        u"45:Velmora.LongSessionRollingAcceptedArtifact.v41:01:01:0"_qs);

    RollingRevisionDraft revision;
    revision.seq = 3;
    revision.point = u"新标题"_qs;
    revision.sourceQuote = u"周三发布。"_qs;
    revision.endChar = 40;
    revision.historySourceIDs = { u"H3_1"_qs, u"H3_2"_qs };
    revision.retainedHistoryAnchors = { { 0, 5, u"第一句。"_qs }, { 9, 12, u"x:y"_qs } };
    // Neither kind, policy nor expected item are part of the artifact.
    revision.kind = Kind::action;
    revision.expectedPreviousItem = releaseCard();

    RollingGeneration generation;
    generation.items = { releaseCard() };
    generation.revisions = { revision };
    // Lengths are bytes, not characters: 周三发布。 has 5 characters of 3 bytes each, so 15. The last
    // field joins both anchors: 4 + 12 bytes for 0:5:第一句。, one comma and 8 bytes for 9:12:x:y make
    // 25. The colon inside x:y needs no escaping, since the length says where the field ends.
    EXPECT_EQ(canonicalRollingArtifactForProvenance(generation),
        u"45:Velmora.LongSessionRollingAcceptedArtifact.v41:1"
        u"4:item1:38:decision14:localDirectV1019:modelTypeHint:value8:decision20:modelCandidateID:nil0:"
        u"6:发布0:1:52:1212:source:value15:周三发布。13:revised:false"
        u"1:0"
        u"1:18:revision1:311:point:value9:新标题10:detail:nil0:12:source:value15:周三发布。9:start:nil2:40"
        u"9:H3_1,H3_225:0:5:第一句。,9:12:x:y"_qs);
}

TEST(RollingArtifact, DifferentGenerationsNeverShareAnArtifact)
{
    const auto artifact = [](const QList<LongSessionInsightItem>& items, qint64 rejected = 0) {
        RollingGeneration generation;
        generation.items = items;
        generation.rejectedSourceCount = rejected;
        return canonicalRollingArtifactForProvenance(generation);
    };
    LongSessionInsightItem absentQuote = releaseCard();
    absentQuote.sourceQuote.reset();
    LongSessionInsightItem emptyQuote = releaseCard();
    // The optional holds an empty string here, while reset leaves it without a value. Both
    // contents have length 0, so only the tag keeps them apart.
    emptyQuote.sourceQuote = QString();
    EXPECT_NE(artifact({ absentQuote }), artifact({ emptyQuote }));
    EXPECT_TRUE(artifact({ absentQuote }).contains(u"10:source:nil0:"_qs));
    EXPECT_TRUE(artifact({ emptyQuote }).contains(u"12:source:value0:"_qs));

    LongSessionInsightItem other = releaseCard();
    other.seq = 4;
    // The order of the cards is part of the artifact.
    EXPECT_NE(artifact({ releaseCard(), other }), artifact({ other, releaseCard() }));

    // A local card alone writes no source section; a cloud card with anchors,
    // or a rejected source, brings it, and the local card then contributes
    // its own range and quote.
    LongSessionInsightItem cloud = releaseCard();
    cloud.seq = 5;
    cloud.evidencePolicy = Policy::cloudSourcePointDetailV1;
    cloud.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { 20, 24, u"四个字。"_qs } };
    const QString section = u"29:cloud-rolling-source-units-v2"_qs;
    EXPECT_FALSE(artifact({ releaseCard() }).contains(section));
    // After the section name comes the rejected count, then the card's number of passages, and
    // then start, end and quote: 1, 1, 5, 12 and 周三发布。
    EXPECT_TRUE(artifact({ releaseCard() }, 1).endsWith(section + u"1:11:11:52:1215:周三发布。"_qs));
    EXPECT_TRUE(artifact({ releaseCard(), cloud })
                    .endsWith(section + u"1:01:11:52:1215:周三发布。1:12:202:2412:四个字。"_qs));
    // An empty anchor list brings the section too; the card falls back to its quote.
    cloud.sourceAnchors = QList<LongSessionInsightSourceAnchor> {};
    EXPECT_TRUE(artifact({ cloud }).endsWith(section + u"1:01:11:52:1215:周三发布。"_qs));
}

} // namespace
} // namespace velmora
