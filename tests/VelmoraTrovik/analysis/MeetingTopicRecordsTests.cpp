// The stored records of the meeting topic road: keys in declaration order,
// every key required, lists compared in order.

#include "VelmoraTrovik/analysis/AnalysisTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisArtifactCodec.h"
#include "VelmoraTrovik/sessions/analysisrecords/PersonalSourceFrame.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;

// The detail is the same in every outcome, so outcomes made here differ by kind, title and ids
// alone.
PMA::SynthesizedMeetingOutcome outcome(LongSessionInsightKind type, const QString& title, QStringList ids)
{
    return { type, title, QStringLiteral("等财务确认"), std::move(ids) };
}

// Returns a new value on each call, so a test can alter its copy and compare it with an untouched
// one. There are two outcomes, and the first has two ids, because the order test needs something
// to swap at both levels.
PMA::SynthesizedMeetingTopic topic()
{
    return { QStringLiteral("T01"), 1, QStringLiteral("预算"), QStringLiteral("讨论了预算。"),
        { QStringLiteral("S000001") },
        { outcome(LongSessionInsightKind::decision, QStringLiteral("预算先不动"),
              { QStringLiteral("S000001"), QStringLiteral("S000002") }),
            outcome(
                LongSessionInsightKind::action, QStringLiteral("核对报价"), { QStringLiteral("S000003") }) },
        100 };
}

// Takes the whole way of a stored record: encode, write to bytes, parse the bytes, decode. A
// failed decode gives an empty optional, which never equals a value, so the caller's comparison
// fails as well.
template <class T> std::optional<T> roundTripped(const T& value)
{
    // The checks here are EXPECT, as the ASSERT macros return without a value and can't be used in
    // a function that returns one. The value_or calls let the later steps run on an empty value
    // after a failure.
    const auto bytes = analysis_artifact::write(LongSessionAnalysisArtifactCodec<T>::encode(value));
    EXPECT_TRUE(bytes);
    const std::optional<QJsonValue> parsed = analysis_artifact::parse(bytes.value_or(QByteArray()));
    EXPECT_TRUE(parsed);
    const JsonReadResult<T> decoded
        = LongSessionAnalysisArtifactCodec<T>::decode(parsed.value_or(QJsonValue()), {});
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Tells just whether the reader accepts the object; what it read is the business of the round
// trip.
template <class T> bool decodes(const QJsonObject& object)
{
    return T::fromJson(JsonReader(object)).has_value();
}

// The exact bytes are compared as well as the round trip. A key renamed in writer and reader alike
// would still read back equal, but records stored earlier would no longer decode.
TEST(MeetingTopicRecords, everyRecordWritesItsKeysInOrderAndReadsBackEqual)
{
    // S000002 stands before S000001 on purpose: a writer or reader that sorted the ids would be
    // caught.
    const PMA::MeetingWindowTopicSpan span { QStringLiteral("W0001-S01"), QStringLiteral("W0001"),
        QStringLiteral("预算"), QStringLiteral("先不动"),
        { QStringLiteral("S000002"), QStringLiteral("S000001") }, 100 };
    EXPECT_EQ(compactJson(span.toJson()),
        QByteArray(R"({"id":"W0001-S01","windowID":"W0001","topic":"预算","summary":"先不动",)"
                   R"("sourceIDs":["S000002","S000001"],"firstSourceStartChar":100})"));
    EXPECT_EQ(roundTripped(span), span);

    const PMA::AlignedMeetingTopicPlan plan { QStringLiteral("T01"), 1, QStringLiteral("预算"),
        { QStringLiteral("W0001-S01") }, { QStringLiteral("S000001") }, 100 };
    EXPECT_EQ(compactJson(plan.toJson()),
        QByteArray(R"({"topicID":"T01","topicIndex":1,"topicTitle":"预算","spanIDs":["W0001-S01"],)"
                   R"("sourceIDs":["S000001"],"firstSourceStartChar":100})"));
    EXPECT_EQ(roundTripped(plan), plan);

    EXPECT_EQ(compactJson(topic().toJson()),
        QByteArray(R"({"topicID":"T01","topicIndex":1,"topicTitle":"预算","narrative":"讨论了预算。",)"
                   R"("narrativeSourceIDs":["S000001"],"outcomes":[{"type":"decision","title":"预算先不动",)"
                   R"("detail":"等财务确认","sourceIDs":["S000001","S000002"]},{"type":"action",)"
                   R"("title":"核对报价","detail":"等财务确认","sourceIDs":["S000003"]}],)"
                   R"("firstSourceStartChar":100})"));
    EXPECT_EQ(roundTripped(topic()), topic());

    // An empty list is still written as a key with [], and has to be, since a reader that requires
    // each key would refuse a record from which it was left out. The comma in the expected piece
    // shows that another key follows.
    PMA::SynthesizedMeetingTopic bare = topic();
    bare.outcomes.clear();
    EXPECT_TRUE(compactJson(bare.toJson()).contains(R"("outcomes":[],)"));
    EXPECT_EQ(roundTripped(bare), bare);

    // The points of a note are of the same type as the outcomes of a topic, so the outcomes can be
    // reused here.
    const PMA::TopicSubstageNote note { 2, QStringLiteral("阶段"), topic().outcomes,
        { QStringLiteral("S000001") } };
    // The beginning is enough to pin the order of the first three keys; the round trip below
    // covers the remaining content.
    EXPECT_TRUE(
        compactJson(note.toJson()).startsWith(R"({"partIndex":2,"summary":"阶段","points":[{"type")"));
    EXPECT_EQ(roundTripped(note), note);

    const PMA::OverviewBatch batch { QStringLiteral("[C1] 预算"),
        { QStringLiteral("C1"), QStringLiteral("C2") } };
    EXPECT_EQ(compactJson(batch.toJson()), QByteArray(R"({"input":"[C1] 预算","candidateIDs":["C1","C2"]})"));
    EXPECT_EQ(roundTripped(batch), batch);
}

// Starts from records that the code itself has written and changes one member at a time, so that a
// refusal can be put down to that member.
TEST(MeetingTopicRecords, aMissingOrMistypedKeyFailsTheRecord)
{
    const QJsonObject span = qtObject(PMA::MeetingWindowTopicSpan { QStringLiteral("W0001-S01"),
        QStringLiteral("W0001"), QStringLiteral("t"), QStringLiteral("s"), { QStringLiteral("S000001") }, 0 }
                                          .toJson());
    const QJsonObject written = qtObject(topic().toJson());
    const QJsonObject note = qtObject(PMA::TopicSubstageNote { 1, QStringLiteral("s"), {}, {} }.toJson());
    const QJsonObject frame = qtObject(
        PersonalSourceFrame { PersonalSourceFrame::Kind::owner, { QStringLiteral("S1") } }.toJson());
    // The unchanged objects must be accepted first; otherwise a reader that refused everything
    // would pass the second table. The member named decodes does not hide the function template in
    // the initialisers, which lie outside the struct's scope.
    const struct {
        const char* name;
        bool decodes;
    } rows[] = {
        { "the span as written", decodes<PMA::MeetingWindowTopicSpan>(span) },
        { "a topic as written", decodes<PMA::SynthesizedMeetingTopic>(written) },
        { "a frame as written", decodes<PersonalSourceFrame>(frame) },
    };
    for (const auto& row : rows)
        EXPECT_TRUE(row.decodes) << row.name;

    // Three sorts of damage: a key taken out, a number given as the text "0", and a kind that is
    // not known. Kinds are matched with their case, so Decision and Owner are refused where
    // decision and owner are read. One bad outcome, whether the first or the second, fails the
    // whole topic instead of being skipped.
    const struct {
        const char* name;
        bool decodes;
    } refused[] = {
        { "span without firstSourceStartChar",
            decodes<PMA::MeetingWindowTopicSpan>(withMember(span, u"firstSourceStartChar", std::nullopt)) },
        { "span with a text start",
            decodes<PMA::MeetingWindowTopicSpan>(
                withMember(span, u"firstSourceStartChar", QJsonValue(QStringLiteral("0")))) },
        { "topic without narrativeSourceIDs",
            decodes<PMA::SynthesizedMeetingTopic>(withMember(written, u"narrativeSourceIDs", std::nullopt)) },
        { "topic without firstSourceStartChar",
            decodes<PMA::SynthesizedMeetingTopic>(
                withMember(written, u"firstSourceStartChar", std::nullopt)) },
        { "outcome of kind risk",
            decodes<PMA::SynthesizedMeetingTopic>(
                withMember(written, u"outcomes[0].type", QJsonValue(QStringLiteral("risk")))) },
        { "outcome of kind Decision",
            decodes<PMA::SynthesizedMeetingTopic>(
                withMember(written, u"outcomes[1].type", QJsonValue(QStringLiteral("Decision")))) },
        { "note without points", decodes<PMA::TopicSubstageNote>(withMember(note, u"points", std::nullopt)) },
        { "frame of kind Owner",
            decodes<PersonalSourceFrame>(withMember(frame, u"kind", QJsonValue(QStringLiteral("Owner")))) },
    };
    for (const auto& row : refused)
        EXPECT_FALSE(row.decodes) << row.name;
}

// Equality has to see order at both levels, the outcomes within a topic and the ids within an
// outcome.
TEST(MeetingTopicRecords, outcomesAndTheirIdsCompareInOrder)
{
    PMA::SynthesizedMeetingTopic swapped = topic();
    // Both outcomes are still there, just the other way round, so a comparison that ignored order
    // would call the topics equal.
    std::swap(swapped.outcomes[0], swapped.outcomes[1]);
    EXPECT_NE(swapped, topic());

    PMA::SynthesizedMeetingOutcome reordered = topic().outcomes.first();
    // The ids become S000002, S000001, with kind, title and detail unchanged.
    std::swap(reordered.sourceIDs[0], reordered.sourceIDs[1]);
    EXPECT_NE(reordered, topic().outcomes.first());
    // Two separately built outcomes must be equal; without this, an operator that always answered
    // unequal would pass the checks above.
    EXPECT_EQ(topic().outcomes.first(), topic().outcomes.first());
}

} // namespace
} // namespace velmora::test
