#include "AnalysisTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisRequestArchive.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/PersonalEvidenceCache.h"
#include "VelmoraTrovik/sessions/analysis/PersonalExtractionDraft.h"
#include "VelmoraTrovik/sessions/analysis/PersonalOrganizationCheckpoint.h"
#include "VelmoraTrovik/sessions/analysis/PersonalOrganizationResponse.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummaryAssemblyFailure.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummaryCache.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummarySplit.h"
#include "VelmoraTrovik/sessions/analysis/PersonalTopicPriorityResponse.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceUnit.h"

#include <functional>
#include <limits>

namespace velmora {
namespace {

using test::analysisDate;
using test::compactJson;
using test::fixedUuid;
using test::qtObject;
using test::withMember;

LongSessionAnalysisRequestArchive localRequest()
{
    LongSessionAnalysisRequestArchive request;
    request.requestID = fixedUuid(100);
    request.providerType = QStringLiteral("localHTTP");
    request.modelID = QStringLiteral("qwen3:8b");
    request.endpointSHA256 = QString(64, u'e');
    request.temperature = 0.1;
    request.maxOutputTokens = 2560;
    request.contextTokens = 8192;
    request.timeoutSeconds = 604800;
    request.messages = { { QStringLiteral("system"), QStringLiteral("You extract notes.") },
        { QStringLiteral("user"), QStringLiteral("[CORE_SOURCE_UNITS]\n[S000001] 预算先不动。") } };
    request.responseJSONSchema = QByteArray(R"({"type":"object"})");
    return request;
}

PersonalOrganizationCheckpoint checkpoint()
{
    PersonalOrganizationCheckpoint::Batch batch;
    batch.candidateIDs = { QStringLiteral("W0001-C0001") };
    batch.input = QStringLiteral("[CANDIDATES]");
    batch.inputHash = QString(64, u'9');
    batch.firstAttemptStarted = true;
    batch.lastError = QStringLiteral("invalid-topic-coverage");
    return { QString(64, u'1'), QString(64, u'2'), fixedUuid(3), 1, 2, { batch } };
}

// Decodes one record from a Qt object; the error when it fails.
using Decode = std::function<std::optional<JsonReadError>(const QJsonObject&)>;

template <class T> Decode decoder()
{
    return [](const QJsonObject& object) -> std::optional<JsonReadError> {
        const JsonReadResult<T> value = T::fromJson(JsonReader(object));
        if (value)
            return std::nullopt;
        return value.error();
    };
}

struct StrictCase {
    const char* name;
    Decode decode;
    QJsonObject valid;
    QString path;
    std::optional<QJsonValue> value; // none: the key is removed
    // Expected failure; none when the record must still decode.
    std::optional<JsonReadError::Kind> failure;
    QString failurePath = {};
};

TEST(AnalysisRecordCoding, DecodingIsStrictAcrossTheRecords)
{
    using Kind = JsonReadError::Kind;
    const QJsonObject run = qtObject(test::fullRun().toJson());
    const QJsonObject attempt = qtObject(test::startedAttempt().toJson());
    const QJsonObject request = qtObject(localRequest().toJson());
    const QJsonObject artifact = qtObject(test::finalArtifact().toJson());
    const QJsonObject frame
        = qtObject(PersonalSourceFrame { PersonalSourceFrame::Kind::owner, { u"S1"_qs } }.toJson());
    const QJsonObject organized = qtObject(checkpoint().toJson());
    const QJsonObject organization = QJsonDocument::fromJson(
        R"({"topics":[{"id":"T1","title":"预算","isPrimary":true,"items":[{"candidateID":"W0001-C0001","role":"point","relation":"supports"}]}]})")
                                         .object();
    const QJsonObject priorities
        = QJsonDocument::fromJson(R"({"topics":[{"id":"T1","isPrimary":false}]})").object();
    const QJsonObject summaryCache = qtObject(PersonalSummaryCache { u"id"_qs, u"out"_qs }.toJson());
    const QJsonObject split
        = qtObject(PersonalSummarySplit { u"id"_qs, { u"C1"_qs }, u"too-long"_qs }.toJson());
    const QJsonObject assembly
        = qtObject(PersonalSummaryAssemblyFailure { u"leaf"_qs, 0, 6000, 5500, 3 }.toJson());
    const QJsonObject unit
        = qtObject(LongSessionSourceUnit { u"S000001"_qs, QString(64, u'a'), 0, 4, u"预算。"_qs }.toJson());

    const QList<StrictCase> cases {
        { "run: a missing required list", decoder<LongSessionAnalysisRun>(), run, u"failedWindowIDs"_qs,
            std::nullopt, Kind::missingValue, u"failedWindowIDs"_qs },
        { "run: no schema version", decoder<LongSessionAnalysisRun>(), run, u"schemaVersion"_qs, std::nullopt,
            Kind::missingValue, u"schemaVersion"_qs },
        { "run: a null required integer", decoder<LongSessionAnalysisRun>(), run, u"mergeRoundsCompleted"_qs,
            QJsonValue::Null, Kind::missingValue, u"mergeRoundsCompleted"_qs },
        { "run: an unknown status", decoder<LongSessionAnalysisRun>(), run, u"status"_qs, u"paused"_qs,
            Kind::unknownValue, u"status"_qs },
        { "run: a capitalised kind", decoder<LongSessionAnalysisRun>(), run, u"kind"_qs, u"PostMeeting"_qs,
            Kind::unknownValue, u"kind"_qs },
        { "run: a capitalised activation status", decoder<LongSessionAnalysisRun>(), run,
            u"activationStatus"_qs, u"Pending"_qs, Kind::unknownValue, u"activationStatus"_qs },
        { "run: a null optional date", decoder<LongSessionAnalysisRun>(), run, u"endedAt"_qs,
            QJsonValue::Null, std::nullopt },
        { "run: a mistyped optional text", decoder<LongSessionAnalysisRun>(), run, u"error"_qs, 5,
            Kind::wrongType, u"error"_qs },
        { "run: a fraction of a second", decoder<LongSessionAnalysisRun>(), run, u"startedAt"_qs,
            u"2026-03-04T05:06:07.250Z"_qs, Kind::wrongType, u"startedAt"_qs },
        { "run: an offset instead of Z", decoder<LongSessionAnalysisRun>(), run, u"startedAt"_qs,
            u"2026-03-04T13:06:07+08:00"_qs, std::nullopt },
        { "run: a lower-case UUID", decoder<LongSessionAnalysisRun>(), run, u"id"_qs,
            u"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d0001"_qs, std::nullopt },
        { "run: a profile without one key", decoder<LongSessionAnalysisRun>(), run,
            u"capabilityProfile.maxMergeRounds"_qs, std::nullopt, Kind::missingValue,
            u"capabilityProfile.maxMergeRounds"_qs },
        { "run: a null recovery list in a window", decoder<LongSessionAnalysisRun>(), run,
            u"windows[1].recoveryTargetSourceIDs"_qs, QJsonValue::Null, std::nullopt },
        { "run: a mistyped count", decoder<LongSessionAnalysisRun>(), run, u"droppedCandidateCounts"_qs,
            QJsonObject { { u"W0001"_qs, u"two"_qs } }, Kind::wrongType, u"droppedCandidateCounts.W0001"_qs },
        { "run: an execution that is no UUID", decoder<LongSessionAnalysisRun>(), run,
            u"personalEvidenceAttempts"_qs, QJsonObject { { u"personal-source-frame.json"_qs, u"run-1"_qs } },
            Kind::wrongType, u"personalEvidenceAttempts.personal-source-frame.json"_qs },
        { "run: a capitalised source frame kind", decoder<LongSessionAnalysisRun>(), run,
            u"personalSourceFrame.kind"_qs, u"Owner"_qs, Kind::unknownValue, u"personalSourceFrame.kind"_qs },
        { "run: an unknown key", decoder<LongSessionAnalysisRun>(), run, u"resumeHint"_qs, u"x"_qs,
            std::nullopt },
        { "attempt: an unknown status", decoder<LongSessionAnalysisAttempt>(), attempt, u"status"_qs,
            u"timedOut"_qs, Kind::unknownValue, u"status"_qs },
        { "attempt: a numeric date", decoder<LongSessionAnalysisAttempt>(), attempt, u"createdAt"_qs,
            794984767, Kind::wrongType, u"createdAt"_qs },
        { "attempt: a fractional date", decoder<LongSessionAnalysisAttempt>(), attempt, u"createdAt"_qs,
            u"2026-03-04T05:06:07.5Z"_qs, Kind::wrongType, u"createdAt"_qs },
        { "attempt: no request path", decoder<LongSessionAnalysisAttempt>(), attempt, u"requestPath"_qs,
            std::nullopt, Kind::missingValue, u"requestPath"_qs },
        { "attempt: a null optional integer", decoder<LongSessionAnalysisAttempt>(), attempt,
            u"durationMilliseconds"_qs, QJsonValue::Null, std::nullopt },
        { "attempt: a mistyped optional text", decoder<LongSessionAnalysisAttempt>(), attempt,
            u"providerID"_qs, 3, Kind::wrongType, u"providerID"_qs },
        { "attempt: a fractional character count", decoder<LongSessionAnalysisAttempt>(), attempt,
            u"inputCharacterCount"_qs, 12.5, Kind::wrongType, u"inputCharacterCount"_qs },
        { "request: a schema that is no Base64", decoder<LongSessionAnalysisRequestArchive>(), request,
            u"responseJSONSchema"_qs, u"{not base64}"_qs, Kind::wrongType, u"responseJSONSchema"_qs },
        { "request: a message without its role", decoder<LongSessionAnalysisRequestArchive>(), request,
            u"messages[1].role"_qs, std::nullopt, Kind::missingValue, u"messages[1].role"_qs },
        { "request: a temperature as text", decoder<LongSessionAnalysisRequestArchive>(), request,
            u"temperature"_qs, u"0.1"_qs, Kind::wrongType, u"temperature"_qs },
        { "artifact: no items", decoder<LongSessionMeetingArtifact>(), artifact, u"items"_qs, std::nullopt,
            Kind::missingValue, u"items"_qs },
        { "artifact: empty items", decoder<LongSessionMeetingArtifact>(), artifact, u"items"_qs,
            QJsonArray {}, std::nullopt },
        { "artifact: a null title", decoder<LongSessionMeetingArtifact>(), artifact, u"meetingTitle"_qs,
            QJsonValue::Null, std::nullopt },
        { "artifact: another schema version", decoder<LongSessionMeetingArtifact>(), artifact,
            u"schemaVersion"_qs, 3, std::nullopt },
        { "artifact: a fractional creation date", decoder<LongSessionMeetingArtifact>(), artifact,
            u"createdAt"_qs, u"2026-03-04T05:06:07.123Z"_qs, Kind::wrongType, u"createdAt"_qs },
        { "artifact: a capitalised candidate type", decoder<LongSessionMeetingArtifact>(), artifact,
            u"items[0].type"_qs, u"Decision"_qs, Kind::unknownValue, u"items[0].type"_qs },
        { "artifact: details as bare strings", decoder<LongSessionMeetingArtifact>(), artifact,
            u"items[0].details"_qs, QJsonArray { u"等财务确认"_qs }, Kind::wrongType,
            u"items[0].details[0]"_qs },
        { "artifact: a null placement", decoder<LongSessionMeetingArtifact>(), artifact,
            u"items[0].personalPlacement"_qs, QJsonValue::Null, std::nullopt },
        { "unit: a fractional offset", decoder<LongSessionSourceUnit>(), unit, u"endChar"_qs, 4.5,
            Kind::wrongType, u"endChar"_qs },
        { "source frame: a capitalised kind", decoder<PersonalSourceFrame>(), frame, u"kind"_qs,
            u"External"_qs, Kind::unknownValue, u"kind"_qs },
        { "checkpoint: no execution", decoder<PersonalOrganizationCheckpoint>(), organized, u"executionID"_qs,
            std::nullopt, Kind::missingValue, u"executionID"_qs },
        { "checkpoint: a null optional count", decoder<PersonalOrganizationCheckpoint>(), organized,
            u"batches[0].ignoredEmptyTopics"_qs, QJsonValue::Null, std::nullopt },
        { "checkpoint: a batch without its flag", decoder<PersonalOrganizationCheckpoint>(), organized,
            u"batches[0].repairAttempted"_qs, std::nullopt, Kind::missingValue,
            u"batches[0].repairAttempted"_qs },
        { "organisation: an unknown relation", decoder<PersonalOrganizationResponse>(), organization,
            u"topics[0].items[0].relation"_qs, u"refutes"_qs, Kind::unknownValue,
            u"topics[0].items[0].relation"_qs },
        { "organisation: no relation", decoder<PersonalOrganizationResponse>(), organization,
            u"topics[0].items[0].relation"_qs, std::nullopt, std::nullopt },
        { "organisation: no role", decoder<PersonalOrganizationResponse>(), organization,
            u"topics[0].items[0].role"_qs, std::nullopt, Kind::missingValue, u"topics[0].items[0].role"_qs },
        { "priorities: a primary flag as text", decoder<PersonalTopicPriorityResponse>(), priorities,
            u"topics[0].isPrimary"_qs, u"yes"_qs, Kind::wrongType, u"topics[0].isPrimary"_qs },
        { "summary cache: no output", decoder<PersonalSummaryCache>(), summaryCache, u"output"_qs,
            std::nullopt, Kind::missingValue, u"output"_qs },
        { "summary split: no reason", decoder<PersonalSummarySplit>(), split, u"reason"_qs, std::nullopt,
            Kind::missingValue, u"reason"_qs },
        { "assembly failure: no round", decoder<PersonalSummaryAssemblyFailure>(), assembly, u"round"_qs,
            std::nullopt, Kind::missingValue, u"round"_qs },
    };

    for (const StrictCase& strict : cases) {
        SCOPED_TRACE(strict.name);
        ASSERT_FALSE(strict.decode(strict.valid).has_value()) << "the unchanged record must decode";
        const std::optional<JsonReadError> error
            = strict.decode(withMember(strict.valid, strict.path, strict.value));
        if (!strict.failure) {
            EXPECT_FALSE(error.has_value()) << error->path.toStdString();
            continue;
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, *strict.failure);
        EXPECT_EQ(error->path, strict.failurePath);
    }
}

TEST(AnalysisRecordCoding, NullOrMissingOptionalFieldsReadAsAbsentAndAreNotWrittenBack)
{
    QJsonObject stored = qtObject(test::fullRun().toJson());
    for (const char* key : { "actualProviderID", "endedAt", "personalRecoveryIdentity",
             "personalRuntimeIdentity", "personalRecordContextSHA", "personalExecutionID",
             "personalOrganizationCheckpointIdentity", "personalExtractionHashes", "personalSourceFrame" })
        stored.remove(QString::fromLatin1(key));
    stored.insert(u"personalEvidenceAttempts"_qs, QJsonValue::Null);
    const auto run = LongSessionAnalysisRun::fromJson(JsonReader(stored));
    ASSERT_TRUE(run.has_value()) << run.error().path.toStdString();
    EXPECT_FALSE(run->actualProviderID || run->endedAt || run->personalExecutionID || run->personalSourceFrame
        || run->personalExtractionHashes || run->personalEvidenceAttempts);
    const JsonValue written = run->toJson();
    EXPECT_FALSE(written.asObject()->contains(u"endedAt"));
    EXPECT_FALSE(written.asObject()->contains(u"personalEvidenceAttempts"));
}

TEST(AnalysisRecordCoding, AFreshRunWritesExactlyItsSeventeenRequiredKeys)
{
    EXPECT_EQ(compactJson(test::freshRun().toJson()),
        QByteArray(
            R"({"schemaVersion":2,"id":"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D0001",)"
            R"("sessionID":"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D9000","kind":"postMeeting",)"
            R"("providerGroup":"local:qwen3:8b","modelID":"qwen3:8b",)"
            R"("endpointSHA256":"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee",)"
            R"("sourceRevisionSHA256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
            R"("promptVersion":"post-meeting-v1","capabilityProfile":{"supportsWholeTranscript":false,)"
            R"("wholeTranscriptCharacterLimit":0,"extractionCoreTargetCharacters":1400,)"
            R"("extractionCoreHardLimitCharacters":1800,"contextCharactersPerSide":200,)"
            R"("mergeInputCharacterLimit":2200,"maxMergeRounds":1,"extractionOutputTokens":2560,)"
            R"("mergeOutputTokens":2560},"windows":[],"completedWindowIDs":[],"failedWindowIDs":[],)"
            R"("mergeRoundsCompleted":0,"startedAt":"2026-03-04T05:06:07Z",)"
            R"("updatedAt":"2026-03-04T05:06:07Z","status":"running"})"));
    EXPECT_EQ(test::freshRun().toJson().asObject()->size(), 17u);
}

TEST(AnalysisRecordCoding, AFreshAttemptWritesExactlyItsThirteenRequiredKeys)
{
    EXPECT_EQ(compactJson(test::startedAttempt().toJson()),
        QByteArray(
            R"({"schemaVersion":2,"attemptID":"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D0100",)"
            R"("runID":"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D0001","stage":"extract","unitID":"W0001",)"
            R"("status":"started",)"
            R"("inputSHA256":"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",)"
            R"("inputCharacterCount":1200,"modelID":"qwen3:8b","contextTokens":8192,)"
            R"("maxOutputTokens":2560,"requestPath":"requests/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D0100.json",)"
            R"("createdAt":"2026-03-04T05:06:07Z"})"));
}

TEST(AnalysisRecordCoding, FullRecordsWriteEveryKeyInDeclarationOrderAndReadBackEqual)
{
    const LongSessionAnalysisRun run = test::fullRun();
    QStringList keys;
    const JsonValue written = run.toJson();
    for (const JsonObject::Member& member : written.asObject()->members())
        keys.append(member.key);
    EXPECT_EQ(keys,
        (QStringList { u"schemaVersion"_qs, u"id"_qs, u"sessionID"_qs, u"kind"_qs, u"providerGroup"_qs,
            u"actualProviderID"_qs, u"modelID"_qs, u"endpointSHA256"_qs, u"sourceRevisionSHA256"_qs,
            u"promptVersion"_qs, u"capabilityProfile"_qs, u"windows"_qs, u"completedWindowIDs"_qs,
            u"failedWindowIDs"_qs, u"mergeRoundsCompleted"_qs, u"startedAt"_qs, u"updatedAt"_qs,
            u"endedAt"_qs, u"status"_qs, u"finalArtifactPath"_qs, u"error"_qs, u"providerErrorMessage"_qs,
            u"activationStatus"_qs, u"activationError"_qs, u"activationWarning"_qs, u"activatedAt"_qs,
            u"droppedCandidateCounts"_qs, u"personalRecoveryIdentity"_qs, u"personalRuntimeIdentity"_qs,
            u"personalRecordContextSHA"_qs, u"personalExecutionID"_qs,
            u"personalOrganizationCheckpointIdentity"_qs, u"personalExtractionHashes"_qs,
            u"personalSourceFrame"_qs, u"personalEvidenceAttempts"_qs }));

    LongSessionAnalysisAttempt attempt = test::startedAttempt();
    attempt.status = LongSessionAnalysisAttemptStatus::rejected;
    attempt.sourceStartChar = 0;
    attempt.sourceEndChar = 40;
    attempt.outputSHA256 = QString(64, u'0');
    attempt.outputCharacterCount = 300;
    attempt.durationMilliseconds = 1834;
    attempt.providerID = u"ollama"_qs;
    attempt.finishReason = u"stop"_qs;
    attempt.parseError = u"invalid-source-or-number"_qs;
    attempt.responsePath = u"responses/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D0100.txt"_qs;
    EXPECT_EQ(attempt.toJson().asObject()->size(), 22u);

    const auto roundTrip = [](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        const QByteArray bytes = compactJson(value.toJson());
        const auto read = T::fromJson(*JsonReader::parse(bytes));
        EXPECT_TRUE(read.has_value()) << bytes.toStdString();
        if (read) {
            EXPECT_TRUE(*read == value) << bytes.toStdString();
            EXPECT_EQ(compactJson(read->toJson()), bytes);
        }
    };
    roundTrip(run);
    roundTrip(attempt);
    roundTrip(localRequest());
    roundTrip(test::finalArtifact());
    roundTrip(checkpoint());
    roundTrip(PersonalExtractionDraft { u"identity"_qs, QString(64, u'7'), test::finalArtifact().items });
}

TEST(AnalysisRecordCoding, DatesLoseTheirFractionOnTheWayThroughJson)
{
    LongSessionAnalysisRun run = test::freshRun();
    run.startedAt = analysisDate().addMSecs(999);
    run.updatedAt = analysisDate(5).addMSecs(1);
    run.activatedAt = analysisDate(9).addMSecs(500);
    const auto read = LongSessionAnalysisRun::fromJson(*JsonReader::parse(compactJson(run.toJson())));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->startedAt, analysisDate());
    EXPECT_EQ(read->updatedAt, analysisDate(5));
    EXPECT_EQ(read->activatedAt, analysisDate(9));
    EXPECT_NE(*read, run);
}

TEST(AnalysisRecordCoding, TheLargestIntegerAndBase64SurviveExactly)
{
    LongSessionMeetingArtifact artifact = test::finalArtifact();
    artifact.items[0].firstSourceStartChar = LongSessionMeetingCandidate::kNoSourceStartChar;
    const QByteArray artifactBytes = compactJson(artifact.toJson());
    EXPECT_TRUE(artifactBytes.contains(R"("firstSourceStartChar":9223372036854775807)"));
    const auto artifactRead = LongSessionMeetingArtifact::fromJson(*JsonReader::parse(artifactBytes));
    ASSERT_TRUE(artifactRead.has_value());
    EXPECT_EQ(artifactRead->items[0].firstSourceStartChar, std::numeric_limits<qint64>::max());

    // Bytes that need padding and are no UTF-8.
    LongSessionAnalysisRequestArchive request = localRequest();
    request.responseJSONSchema = QByteArray("\xff\x00\x7f{", 4);
    const QByteArray requestBytes = compactJson(request.toJson());
    EXPECT_TRUE(requestBytes.contains(R"("responseJSONSchema":"/wB/ew==")")) << requestBytes.toStdString();
    const auto requestRead = LongSessionAnalysisRequestArchive::fromJson(*JsonReader::parse(requestBytes));
    ASSERT_TRUE(requestRead.has_value());
    EXPECT_EQ(requestRead->responseJSONSchema, request.responseJSONSchema);

    LongSessionAnalysisRequestArchive cloud = localRequest();
    cloud.providerType = u"cloud"_qs;
    cloud.responseJSONSchema.reset();
    EXPECT_FALSE(cloud.toJson().asObject()->contains(u"responseJSONSchema"));
}

TEST(AnalysisRecordCoding, EqualityComparesEveryField)
{
    LongSessionAnalysisRun later = test::freshRun();
    later.updatedAt = later.updatedAt.addSecs(1);
    EXPECT_NE(later, test::freshRun());

    LongSessionAnalysisRequestArchive warmer = localRequest();
    warmer.temperature = 0.15;
    EXPECT_NE(warmer, localRequest());
    LongSessionAnalysisRequestArchive swapped = localRequest();
    std::swap(swapped.messages[0].role, swapped.messages[1].role);
    EXPECT_NE(swapped, localRequest());

    LongSessionAnalysisAttempt slower = test::startedAttempt();
    slower.durationMilliseconds = 10;
    EXPECT_NE(slower, test::startedAttempt());

    LongSessionAnalysisWindow planned = test::window(u"W0001"_qs, 0, 10);
    LongSessionAnalysisWindow narrowed = planned;
    narrowed.recoveryTargetSourceIDs = QStringList {};
    EXPECT_NE(planned, narrowed);
    EXPECT_FALSE(planned.toJson().asObject()->contains(u"recoveryTargetSourceIDs"));
    EXPECT_TRUE(narrowed.toJson().asObject()->contains(u"recoveryTargetSourceIDs"));
    LongSessionAnalysisWindow otherContext = planned;
    otherContext.contextAfter = u"。"_qs;
    EXPECT_NE(planned, otherContext);

    LongSessionMeetingCandidate reordered = test::candidate(u"C1"_qs, { u"S000001"_qs, u"S000002"_qs });
    LongSessionMeetingCandidate original = reordered;
    std::swap(reordered.sourceIDs[0], reordered.sourceIDs[1]);
    EXPECT_NE(reordered, original);

    LongSessionMeetingArtifact laterArtifact = test::finalArtifact();
    laterArtifact.createdAt = laterArtifact.createdAt.addSecs(1);
    EXPECT_NE(laterArtifact, test::finalArtifact());

    PersonalOrganizationCheckpoint otherError = checkpoint();
    otherError.batches[0].lastError = u"invalid-json"_qs;
    EXPECT_NE(otherError, checkpoint());
}

TEST(AnalysisRecordCoding, ThePersonalStageRecordsWriteOnlyWhatTheyHold)
{
    const PersonalEvidenceCache reservation { u"identity"_qs, std::nullopt, fixedUuid(2) };
    EXPECT_EQ(compactJson(reservation.toJson()),
        QByteArray(R"({"identity":"identity","executionID":"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D0002"})"));
    const PersonalEvidenceCache answered { u"identity"_qs, u"{}"_qs, std::nullopt };
    EXPECT_EQ(compactJson(answered.toJson()), QByteArray(R"({"identity":"identity","output":"{}"})"));

    const PersonalSourceFrame unknown { PersonalSourceFrame::Kind::unknown, {} };
    EXPECT_EQ(compactJson(unknown.toJson()), QByteArray(R"({"kind":"unknown","evidenceSourceIDs":[]})"));
    EXPECT_EQ(PersonalSourceFrame::fromJson(*JsonReader::parse(compactJson(unknown.toJson()))), unknown);

    // Key order in the stored text does not matter to the reader.
    const QByteArray reordered
        = R"({"batches":[{"repairAttempted":false,"lastError":"invalid-topic-coverage","inputHash":")"
        + QByteArray(64, '9')
        + R"(","input":"[CANDIDATES]","firstAttemptStarted":true,"relatedIDs":[],"candidateIDs":["W0001-C0001"]}],)"
          R"("cumulativeRepairCalls":2,"repairCalls":1,"executionID":"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d0003",)"
          R"("candidatesSHA":")"
        + QByteArray(64, '2') + R"(","identity":")" + QByteArray(64, '1') + R"("})";
    EXPECT_EQ(PersonalOrganizationCheckpoint::fromJson(*JsonReader::parse(reordered)), checkpoint());

    const QByteArray window = compactJson(test::window(u"W0001"_qs, 0, 10).toJson());
    EXPECT_TRUE(window.contains(R"("contextBefore":"","contextAfter":"")")) << window.toStdString();
}

TEST(AnalysisRecordCoding, EnumerationsReadOnlyTheirExactRawValues)
{
    for (LongSessionAnalysisRunKind kind : kAllLongSessionAnalysisRunKinds)
        EXPECT_EQ(longSessionAnalysisRunKindFromString(toString(kind)), kind);
    for (LongSessionAnalysisRunStatus status : kAllLongSessionAnalysisRunStatuses)
        EXPECT_EQ(longSessionAnalysisRunStatusFromString(toString(status)), status);
    for (LongSessionAnalysisAttemptStage stage : kAllLongSessionAnalysisAttemptStages)
        EXPECT_EQ(longSessionAnalysisAttemptStageFromString(toString(stage)), stage);
    for (LongSessionAnalysisAttemptStatus status : kAllLongSessionAnalysisAttemptStatuses)
        EXPECT_EQ(longSessionAnalysisAttemptStatusFromString(toString(status)), status);
    EXPECT_EQ(toString(LongSessionAnalysisRunKind::cleanTranscript), u"cleanTranscript"_qs);
    EXPECT_EQ(toString(LongSessionAnalysisAttemptStage::globalMerge), u"globalMerge"_qs);
    EXPECT_FALSE(longSessionAnalysisRunKindFromString(u"PostPersonal"_qs));
    EXPECT_FALSE(longSessionAnalysisRunStatusFromString(u"running "_qs));
    EXPECT_FALSE(longSessionAnalysisActivationStatusFromString(u"ACTIVATED"_qs));
    EXPECT_FALSE(longSessionAnalysisAttemptStageFromString(u"Summary"_qs));
    EXPECT_TRUE(isActive(LongSessionAnalysisRunStatus::planning));
    EXPECT_FALSE(isActive(LongSessionAnalysisRunStatus::partial));
}

TEST(AnalysisRecordCoding, MeetingProgressStagesAreEqualOnlyInTheSameCaseWithTheSameCounts)
{
    using Stage = LongSessionPostMeetingAnalysis::MeetingProgressStage;
    EXPECT_NE(Stage::scanningWindows(1, 5), Stage::scanningWindows(2, 5));
    EXPECT_NE(Stage::scanningWindows(1, 5), Stage::synthesizingTopics(1, 5));
    EXPECT_EQ(Stage::scanningWindows(1, 5), Stage::scanningWindows(1, 5));
    EXPECT_EQ(Stage::aligningTopics(), Stage::aligningTopics());
    EXPECT_NE(Stage::aligningTopics(), Stage::generatingOverview());
}

} // namespace
} // namespace velmora
