/*
 * Checks what the structuring step records about a provider's response. The step writes through
 * two callbacks, one for batches of fields and one for named events, and here both append to a
 * recording in memory that the tests read afterwards. The response capture and the payload builder
 * are called directly with values made by hand. The records distinguish a key that is left out
 * from a key that holds null, so the tests check for both and count the fields.
 */
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"
#include "VelmoraTrovik/llm/StructureResult.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velmora;

namespace {

// Everything the step wrote to its journal, in order.
struct RecordedJournal {
    struct Event {
        QString name;
        QString requestID;
        std::optional<QString> sampleDirectory;
        JsonObject payload;
    };
    std::vector<std::pair<JsonObject, std::optional<QString>>> batches;
    std::vector<Event> events;
};

ShortDictationStructureStep::Journal journalInto(std::shared_ptr<RecordedJournal> recorded)
{
    // Both callbacks hold the shared pointer by value. The recording therefore outlives this
    // function, and the test and the step work on the same object.
    ShortDictationStructureStep::Journal journal;
    journal.noteBatch = [recorded](const JsonObject& batch, const std::optional<QString>& directory) {
        recorded->batches.emplace_back(batch, directory);
    };
    journal.emit = [recorded](const QString& name, const QString& requestID,
                       const std::optional<QString>& directory, const JsonObject& payload) {
        recorded->events.push_back({ name, requestID, directory, payload });
    };
    return journal;
}

StructureResult answerText(const QString& text)
{
    // Carries no diagnostics; a test that needs them adds them to its own copy.
    return StructureResult { text, QStringLiteral("clean_transcript"), QStringLiteral("qwen3:4b"), 1200,
        std::nullopt, std::nullopt };
}

} // namespace

TEST(ShortDictationStructureRecords, ResponseIsTakenOnceAndTheLatestWins)
{
    ShortStructureResponseCapture capture;
    EXPECT_FALSE(capture.takeResponse());
    capture.recordResponse(QStringLiteral("first"), std::nullopt, std::nullopt);
    // Replaces the response that nobody has taken yet; the capture holds one and does not queue
    // them.
    capture.recordResponse(QStringLiteral("second"), QStringLiteral("stop"), std::nullopt);
    const auto taken = capture.takeResponse();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->text, QStringLiteral("second"));
    // Taking empties the capture, while reading the last phase below does not.
    EXPECT_FALSE(capture.takeResponse());
    StructurePhaseSnapshot phase;
    phase.phase = StructureInferencePhase::generating;
    capture.recordPhase(phase);
    EXPECT_EQ(capture.lastPhase(), phase);
    EXPECT_EQ(capture.lastPhase(), phase) << "reading the phase leaves it in place";
}

TEST(ShortDictationStructureRecords, ProviderResponseRecordsWithAndWithoutDiagnostics)
{
    auto recorded = std::make_shared<RecordedJournal>();
    const ShortDictationStructureStep::Journal journal = journalInto(recorded);
    ShortDictationStructureStep::recordStructureProviderResponse(
        { QStringLiteral("abc"), std::nullopt, std::nullopt }, QStringLiteral("REQ"), QStringLiteral("/s"),
        journal);
    ASSERT_EQ(recorded->batches.size(), 1u);
    const JsonObject& batch = recorded->batches[0].first;
    // Only the base fields are there without diagnostics. The same record grows to 16 fields once
    // diagnostics are given.
    EXPECT_EQ(batch.size(), 6u);
    EXPECT_EQ(*batch.find(u"structureProviderOutputLength"), JsonValue(qint64(3)));
    EXPECT_EQ(*batch.find(u"structureProviderOutputUTF8Bytes"), JsonValue(qint64(3)));
    // The SHA-256 of "abc" starts with these 16 hex digits, and the record keeps no more than
    // that.
    EXPECT_EQ(*batch.find(u"structureProviderOutputHash"), JsonValue(QStringLiteral("ba7816bf8f01cfea")));
    EXPECT_TRUE(batch.find(u"structureProviderFinishReason")->isNull());
    const JsonObject& bare = recorded->events[0].payload;
    EXPECT_EQ(recorded->events[0].name, QStringLiteral("structure.provider.response.observed"));
    // Without diagnostics the counts are left out. With diagnostics that lack a count, as in the
    // loop below, the key is present and null, so a reader can tell the two situations apart.
    EXPECT_FALSE(bare.contains(u"promptEvalCount"));
    EXPECT_FALSE(bare.contains(u"evalCount"));
    EXPECT_EQ(*bare.find(u"metricSource"), JsonValue(QStringLiteral("unavailable")));
    EXPECT_EQ(*bare.find(u"metricUnavailableReason"),
        JsonValue(QStringLiteral("pipeline-diagnostics-unavailable")));

    // The reason alone decides the source label. Without one the metrics are "provider-reported"
    // and the reason is null; with "no-stats" they are "unavailable", although the load time is
    // filled in both passes.
    for (const std::optional<QString>& reason :
        { std::optional<QString>(), std::optional<QString>(QStringLiteral("no-stats")) }) {
        StructureDiagnostics diagnostics;
        diagnostics.queueMs = 5;
        diagnostics.providerRunMs = 70;
        diagnostics.totalMs = 80;
        diagnostics.providerMetrics.loadMs = 12;
        diagnostics.providerMetrics.metricUnavailableReason = reason;
        // Both passes write to the same recording, so it is emptied to keep index 0 on the current
        // response.
        recorded->batches.clear();
        recorded->events.clear();
        ShortDictationStructureStep::recordStructureProviderResponse(
            { QStringLiteral("中"), QStringLiteral("stop"), diagnostics }, QStringLiteral("REQ"),
            std::nullopt, journal);
        const JsonObject& full = recorded->batches[0].first;
        EXPECT_EQ(full.size(), 16u);
        // One scalar but three UTF-8 bytes, which tells the two length fields apart; for "abc"
        // above both are 3.
        EXPECT_EQ(*full.find(u"structureProviderOutputLength"), JsonValue(qint64(1)));
        EXPECT_EQ(*full.find(u"structureProviderOutputUTF8Bytes"), JsonValue(qint64(3)));
        EXPECT_EQ(*full.find(u"structureProviderLoadMs"), JsonValue(qint64(12)));
        // This count was not set in the diagnostics, so it is recorded as null and not as 0.
        EXPECT_TRUE(full.find(u"structureProviderEvalCount")->isNull());
        const JsonObject& payload = recorded->events[0].payload;
        EXPECT_EQ(*payload.find(u"metricSource"),
            JsonValue(reason ? QStringLiteral("unavailable") : QStringLiteral("provider-reported")));
        EXPECT_EQ(
            *payload.find(u"metricUnavailableReason"), reason ? JsonValue(*reason) : JsonValue(nullptr));
        EXPECT_TRUE(payload.find(u"promptEvalCount")->isNull());
    }
}

TEST(ShortDictationStructureRecords, ResponsePayloadWithAndWithoutDiagnostics)
{
    StructureResult bare = answerText(QStringLiteral("x"));
    bare.latencyMs = 777;
    const JsonObject payload
        = ShortDictationStructureStep::structureResponsePayload(bare, QStringLiteral("Hi 👋"));
    EXPECT_EQ(payload.size(), 9u);
    // Without diagnostics the total is the latency of the result. When they are present their own
    // total wins, as the 900 below shows.
    EXPECT_EQ(*payload.find(u"totalMs"), JsonValue(qint64(777)));
    // Counts scalars of the text passed in, not of the "x" inside the result: "H", "i", the space
    // and the emoji make 4, where QString would count 5 units.
    EXPECT_EQ(*payload.find(u"outputLength"), JsonValue(qint64(4)));
    EXPECT_FALSE(payload.contains(u"doneReason"));
    EXPECT_EQ(*payload.find(u"metricUnavailableReason"),
        JsonValue(QStringLiteral("provider-did-not-report-stage-metrics")));

    StructureResult withDiagnostics = bare;
    withDiagnostics.diagnostics = StructureDiagnostics {};
    withDiagnostics.diagnostics->totalMs = 900;
    withDiagnostics.diagnostics->finishReason
        = LLMFinishReason { LLMFinishReason::Kind::unknown, QStringLiteral("eos") };
    const JsonObject full
        = ShortDictationStructureStep::structureResponsePayload(withDiagnostics, QStringLiteral("x"));
    EXPECT_EQ(full.size(), 14u);
    EXPECT_EQ(*full.find(u"totalMs"), JsonValue(qint64(900)));
    // A finish reason of the unknown kind is passed on in the provider's own word.
    EXPECT_EQ(*full.find(u"doneReason"), JsonValue(QStringLiteral("eos")));
    // Diagnostics are present here but hold no stage metrics, so the reason differs from the one
    // given when there are none.
    EXPECT_EQ(*full.find(u"metricUnavailableReason"),
        JsonValue(QStringLiteral("non-streaming-provider; first-token unavailable")));
}
