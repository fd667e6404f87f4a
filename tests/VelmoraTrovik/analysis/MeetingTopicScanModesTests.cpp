// The scan and single-window modes, and how a span entry's ids are tied to
// its window's own core units.

#include "VelmoraTrovik/analysis/MeetingTopicTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;

// Text that does not parse gives an empty object here, because object() of a null document is
// empty. A mistyped literal would therefore read as an entry without ids, not as an error.
QJsonObject entry(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(MeetingTopicScanModes, theFieldsOfEachModeAndVariant)
{
    // The four rows pair both modes with cloud (true) and local (false), and vary the language
    // hint so that it is seen to leave the fields alone.
    const struct {
        StructureMode mode;
        const char* id;
        double temperature;
        qint64 maxOutputTokens;
        // Empty for the two cloud rows: a response shape goes with the local variant alone.
        std::optional<LocalMeetingResponseShape> shape;
        const char* english;
    } rows[] = {
        { PMA::makeMeetingTopicScanMode(3100, true, u"zh"_qs), "post_meeting_cloud_topic_scan_json_v1", 0.1,
            6144, std::nullopt, "Meeting topic scan" },
        { PMA::makeMeetingTopicScanMode(3100, false, std::nullopt), "post_meeting_local_topic_scan_json_v1",
            0.1, 6144, LocalMeetingResponseShape::topicScan, "Meeting topic scan" },
        { PMA::makeSingleWindowMeetingTopicsMode(3100, true, std::nullopt),
            "post_meeting_cloud_single_window_topics_json_v1", 0.15, 8192, std::nullopt,
            "Meeting topic minutes" },
        { PMA::makeSingleWindowMeetingTopicsMode(3100, false, u"en"_qs),
            "post_meeting_local_single_window_topics_json_v1", 0.15, 8192,
            LocalMeetingResponseShape::singleWindowTopics, "Meeting topic minutes" },
    };
    // The checks in the loop are EXPECT, so one wrong field does not hide the others, and the
    // trace names the row by its mode id.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.mode.id, QString::fromLatin1(row.id));
        EXPECT_EQ(row.mode.displayName.value(u"en"_qs), QString::fromLatin1(row.english));
        EXPECT_EQ(row.mode.displayName.size(), 3);
        EXPECT_EQ(row.mode.userPromptTemplate, u"{{transcript}}"_qs);
        EXPECT_EQ(row.mode.temperature, row.temperature);
        EXPECT_EQ(row.mode.maxOutputTokens, row.maxOutputTokens);
        // The local output limit is the same in the cloud rows, although maxOutputTokens differs
        // between the scan (6144) and the single window (8192).
        EXPECT_EQ(row.mode.localMaxOutputTokens, 2560);
        EXPECT_TRUE(row.mode.allowsFoundationModels);
        EXPECT_FALSE(row.mode.usesCommonPrefix);
        // The first argument of both factories arrives here unchanged.
        EXPECT_EQ(row.mode.maxTranscriptCharsOverride, 3100);
        EXPECT_FALSE(row.mode.usesSourceUnitDetailJSON);
        EXPECT_FALSE(row.mode.localAllowedInsightKinds);
        EXPECT_FALSE(row.mode.localRevisableInsightTargets);
        EXPECT_EQ(row.mode.localMeetingResponseShape, row.shape);
        EXPECT_FALSE(row.mode.localProseLeadOverride);
    }
    // The two variants send the same text; the hint changes nothing.
    EXPECT_EQ(PMA::makeMeetingTopicScanMode(1, true, std::nullopt).systemPrompt,
        PMA::makeMeetingTopicScanMode(1, false, u"zh"_qs).systemPrompt);
    // With the variant held the same, whole modes can be compared. The scan pair above differs in
    // id and response shape, so there the prompt text is compared by itself.
    EXPECT_EQ(PMA::makeSingleWindowMeetingTopicsMode(1, false, u"zh"_qs),
        PMA::makeSingleWindowMeetingTopicsMode(1, false, std::nullopt));
}

TEST(MeetingTopicScanModes, spanIdsComeOnlyFromTheWindowsOwnKnownCoreUnits)
{
    // Core S000005…S000020; S000003 stands in the context, S000030 in
    // another window; S000018 has no unit.
    const LongSessionAnalysisWindow window = coreWindow(u"W0002"_qs, 5, 20);
    // Maps a core id to its place in the window: S000005 is 0, S000009 is 4 and S000012 is 7. A
    // range is read from these places, so endpoints given the wrong way round still yield 9 to 12.
    QHash<QString, qsizetype> order;
    for (qsizetype i = 0; i < window.coreSourceIDs.size(); ++i)
        order.insert(window.coreSourceIDs.at(i), i);
    const QSet<QString> allowed = idSet(window.coreSourceIDs);
    // Units 1 to 30 reach past the core on both sides. S000003 and S000030 are thus refused for
    // standing outside the core, not for lacking a unit.
    LongSessionSourceSegmenter::UnitsByID units = meetingUnits(1, 30);
    units.remove(unitID(18));

    // An alias is read when the main key is absent, not when its value is unusable: the number 7
    // or a blank string under the main key still ends the search. A range needs both endpoints in
    // the core. If one is missing or outside, the range is dropped whole, while the key ids are
    // still filtered one by one: 6 to 30 with keys 3, 7 and 999999 leaves 7.
    const struct {
        const char* name;
        const char* entry;
        // The order matters: the range comes first in core order, then the key ids not yet taken.
        // The range 9 to 10 with keys 10, 16, 9 gives 9, 10, 16.
        QStringList expected;
    } rows[] = {
        { "a reversed range", R"({"startSourceID":"S000012","endSourceID":"S000009"})", unitIDs(9, 12) },
        { "a start without an end gives only the key ids",
            R"({"startSourceID":"S000009","keySourceIDs":["S000015"]})", { unitID(15) } },
        { "the aliases of start and end", R"({"sourceStartID":"S000006","sourceEndID":"S000007"})",
            unitIDs(6, 7) },
        { "an unusable start hides its alias",
            R"({"startSourceID":7,"sourceStartID":"S000006","sourceEndID":"S000007"})", {} },
        { "a blank end hides its alias",
            R"({"startSourceID":"S000006","endSourceID":" ","sourceEndID":"S000007","keySourceIDs":["S000008"]})",
            { unitID(8) } },
        { "key ids only under source_ids", R"({"source_ids":[" S000010 "]})", { unitID(10) } },
        { "keySourceIDs hides sourceIDs and source_ids",
            R"({"keySourceIDs":["S000010"],"sourceIDs":["S000013"],"source_ids":["S000014"]})",
            { unitID(10) } },
        { "keySourceIDs of the wrong type hides the others",
            R"({"keySourceIDs":"S000010","sourceIDs":["S000013"]})", {} },
        { "an endpoint in the context", R"({"startSourceID":"S000003","endSourceID":"S000008"})", {} },
        { "an endpoint in another window and a context key id",
            R"({"startSourceID":"S000006","endSourceID":"S000030","keySourceIDs":["S000003","S000007","S999999"]})",
            { unitID(7) } },
        { "a key id repeating a range id stays at its place",
            R"({"startSourceID":"S000009","endSourceID":"S000010","keySourceIDs":["S000010","S000016","S000009"]})",
            { unitID(9), unitID(10), unitID(16) } },
        { "a core id without a unit inside a range", R"({"startSourceID":"S000017","endSourceID":"S000019"})",
            { unitID(17), unitID(19) } },
        { "no usable id", R"({"topic":"预算"})", {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PMA::resolveSpanSourceIDs(entry(row.entry), window.coreSourceIDs, order, allowed, units),
            row.expected);
    }
}

TEST(MeetingTopicScanModes, aTopicBecomesTheSpanOfItsPosition)
{
    const LongSessionAnalysisWindow window = coreWindow(u"W0002"_qs, 5, 20);
    // S000005 is cited by the narrative and by the first outcome, and the narrative ids are out of
    // source order, so both the removal of repeats and the kept order can be seen.
    PMA::SynthesizedMeetingTopic topic { u"W0002-01"_qs, 1, u"预算"_qs, u"讨论了预算。"_qs,
        { unitID(6), unitID(5) },
        { { LongSessionInsightKind::decision, u"先不动"_qs, u"等财务"_qs, { unitID(5), unitID(7) } },
            { LongSessionInsightKind::action, u"核对"_qs, u"周三前"_qs, { unitID(8) } } },
        500 };
    // The position counts from zero and decides the span number: 2 becomes S03, whatever the
    // topic's own index of 1 says.
    const PMA::MeetingWindowTopicSpan third = PMA::windowTopicSpan(topic, 2, window);
    // The summary joins the narrative and a "title：detail" piece per outcome with spaces. The ids
    // 6, 5 are followed by 5, 7, 8 with the second 5 left out.
    EXPECT_EQ(third,
        (PMA::MeetingWindowTopicSpan { u"W0002-S03"_qs, u"W0002"_qs, u"预算"_qs,
            u"讨论了预算。 先不动：等财务 核对：周三前"_qs, { unitID(6), unitID(5), unitID(7), unitID(8) },
            500 }));
    // The number is padded to two digits but not cut to them, so position 119 gives S120.
    EXPECT_EQ(PMA::windowTopicSpan(topic, 119, window).id, u"W0002-S120"_qs);

    topic.narrative.clear();
    // An empty narrative leaves no leading space before the first outcome.
    EXPECT_EQ(PMA::windowTopicSpan(topic, 0, window).summary, u"先不动：等财务 核对：周三前"_qs);
    topic.outcomes.clear();
    // With neither narrative nor outcomes the title steps in, so the summary is not empty.
    EXPECT_EQ(PMA::windowTopicSpan(topic, 0, window).summary, u"预算"_qs);
}

TEST(MeetingTopicScanModes, theSpansBehindASetOfIds)
{
    // S000002 stands in spans of two windows, so one id can lead back to both.
    const QList<PMA::MeetingWindowTopicSpan> spans {
        { u"W0001-S01"_qs, u"W0001"_qs, u"a"_qs, u"a"_qs, { unitID(1), unitID(2) }, 100 },
        { u"W0001-S02"_qs, u"W0001"_qs, u"b"_qs, u"b"_qs, { unitID(3) }, 300 },
        { u"W0002-S01"_qs, u"W0002"_qs, u"c"_qs, u"c"_qs, { unitID(2), unitID(5) }, 200 },
    };
    // One shared id is enough for a match, and the matches keep the order of the list.
    EXPECT_EQ(PMA::spanIDs(PMA::spansTouching(spans, idSet({ unitID(2) }))),
        QStringList({ u"W0001-S01"_qs, u"W0002-S01"_qs }));
    EXPECT_TRUE(PMA::spansTouching(spans, idSet({ unitID(9) })).isEmpty());
    // Both forms of context mark are removed, including the one that carries a unit number.
    EXPECT_EQ(PMA::withoutContextIDs({ u"CONTEXT_BEFORE"_qs, unitID(1), u"CONTEXT_S000002"_qs }),
        QStringList({ unitID(1) }));
}

} // namespace
} // namespace velmora::test
