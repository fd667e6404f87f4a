#include "LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationAttempt.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionPromptFingerprint.h"

#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/JsonLinesFile.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/json/JsonReader.h"

namespace velmora::test {
namespace {

using Provenance = LongSessionGenerationProvenance;
using Category = Provenance::Failure::Category;
using RecordingError = LongSessionGenerationProvenanceRecordingError;

const QUuid kRequest = QUuid::fromString(QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000000A}"));

class ProvenanceTest : public StoreTest {
protected:
    LongSessionGenerationAttempt attemptFor(const Provenance::Recorder& recorder) const
    {
        return LongSessionGenerationAttempt { recorder, Provenance::Stage::structureChunk, kRequest,
            QStringLiteral("会议原文"), QStringLiteral("ollama"), QStringLiteral("qwen3:8b"),
            LongSessionPromptFingerprint { QStringLiteral("p1"), QStringLiteral("ff") },
            QStringLiteral("meetingNotes"), 2, 5, 100, 250, 1, 0.3 };
    }
};

TEST_F(ProvenanceTest, LinesAreCompactSortedAndAppendedWithoutTouchingEarlierOnes)
{
    Store store = createdStore();
    const QUuid session = loaded(store).sessionID;
    auto recorder = store.makeGenerationProvenanceRecorder();
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->sessionID(), session);
    EXPECT_EQ(recorder->sessionDirectory(), store.directory());
    EXPECT_EQ(recorder->analysisArchive(), nullptr);

    clock.setWallNow(utc(2025, 3, 5, 14, 7, 9, 640));
    const LongSessionGenerationAttempt attempt = attemptFor(*recorder);
    ASSERT_TRUE(attempt.started());
    const QByteArray started = "{\"attempt\":1,\"chunkCount\":5,\"chunkIndex\":2,"
                               "\"createdAt\":\"2025-03-05T14:07:09Z\",\"inputSHA256\":\""
        + LongSessionStableSHA256::hexDigest(QStringLiteral("会议原文")).toLatin1()
        + "\",\"modeID\":\"meetingNotes\",\"modelID\":\"qwen3:8b\",\"promptSHA256\":\"ff\","
          "\"promptVersion\":\"p1\",\"providerID\":\"ollama\",\"requestID\":\"0A1B2C3D-0000-4000-8000-"
          "00000000000A\",\"schemaVersion\":2,\"sessionID\":\""
        + UuidText::format(session).toLatin1()
        + "\",\"sourceEndChar\":250,\"sourceStartChar\":100,\"stage\":\"structureChunk\","
          "\"status\":\"started\",\"temperature\":0.3}\n";
    EXPECT_EQ(readBytes(store.generationProvenanceURL()), started);

    Provenance completed = attempt.startedRecord();
    completed.status = Provenance::Status::completed;
    completed.outputSHA256 = QStringLiteral("abc");
    ASSERT_TRUE(recorder->record(completed));
    const QByteArray both = readBytes(store.generationProvenanceURL());
    ASSERT_TRUE(both.startsWith(started));
    const QByteArray second = both.mid(started.size());
    EXPECT_TRUE(second.endsWith("}\n"));
    EXPECT_EQ(second.count('\n'), 1);
    EXPECT_TRUE(second.contains("\"outputSHA256\":\"abc\",\"promptSHA256\""));
    EXPECT_FALSE(second.contains("\"error\""));

    // The line reads back as the record it was made from (dates whole seconds).
    auto reader = JsonReader::parse(second.chopped(1));
    ASSERT_TRUE(reader);
    auto decoded = Provenance::fromJson(*reader);
    ASSERT_TRUE(decoded);
    completed.createdAt = utc(2025, 3, 5, 14, 7, 9);
    EXPECT_EQ(*decoded, completed);
}

TEST_F(ProvenanceTest, ALineWithoutChunkDataOrTemperatureLeavesThoseKeysOut)
{
    Store store = createdStore();
    auto recorder = store.makeGenerationProvenanceRecorder();
    ASSERT_TRUE(recorder);
    LongSessionGenerationAttempt attempt = attemptFor(*recorder);
    attempt.stage = Provenance::Stage::rolling;
    attempt.chunkIndex = attempt.chunkCount = attempt.sourceStartChar = attempt.sourceEndChar = std::nullopt;
    attempt.temperature.reset();
    ASSERT_TRUE(attempt.started());
    const QByteArray line = readBytes(store.generationProvenanceURL());
    for (const char* key : { "chunkIndex", "chunkCount", "sourceStartChar", "sourceEndChar", "temperature",
             "outputSHA256", "error" })
        EXPECT_FALSE(line.contains(QByteArray("\"") + key + "\"")) << key;
    EXPECT_TRUE(line.contains("\"stage\":\"rolling\""));
}

TEST_F(ProvenanceTest, ARecordOfAnotherSessionWritesNothing)
{
    Store store = createdStore();
    const QUuid session = loaded(store).sessionID;
    auto recorder = store.makeGenerationProvenanceRecorder();
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(attemptFor(*recorder).started());
    const QByteArray before = readBytes(store.generationProvenanceURL());

    Provenance foreign = attemptFor(*recorder).startedRecord();
    foreign.sessionID = QUuid::createUuid();
    const RecordingError expected = RecordingError::sessionMismatch(session, foreign.sessionID);

    // Refused by the store against its manifest, and by the recorder before
    // its sink is called.
    const Result<void> byStore = store.appendGenerationProvenance(foreign);
    ASSERT_FALSE(byStore);
    EXPECT_TRUE(byStore.error().is(expected));
    const Result<void> byRecorder = recorder->record(foreign);
    ASSERT_FALSE(byRecorder);
    EXPECT_TRUE(byRecorder.error().is(expected));
    EXPECT_EQ(byRecorder.error().message(AppLanguage::en),
        QStringLiteral("生成记录与当前会话不一致，已停止发布。"));
    EXPECT_EQ(readBytes(store.generationProvenanceURL()), before);

    // A recorder of a session that is not this store's: the store's check
    // passes the mismatch through unchanged.
    Provenance::Recorder stale(foreign.sessionID, store.directory(), nullptr, clock,
        [store](const Provenance& record) { return store.appendGenerationProvenance(record); });
    const Result<void> throughStale = stale.record(foreign);
    ASSERT_FALSE(throughStale);
    EXPECT_TRUE(throughStale.error().is(expected));
    EXPECT_EQ(readBytes(store.generationProvenanceURL()), before);
}

TEST_F(ProvenanceTest, ATornLastLineIsClosedBeforeTheNextRecord)
{
    Store store = createdStore();
    auto recorder = store.makeGenerationProvenanceRecorder();
    ASSERT_TRUE(recorder);
    writeBytes(store.generationProvenanceURL(), "{\"attempt\":1,\"chunk");
    ASSERT_TRUE(attemptFor(*recorder).started());
    const QByteArray bytes = readBytes(store.generationProvenanceURL());
    ASSERT_TRUE(bytes.startsWith("{\"attempt\":1,\"chunk\n{\"attempt\":1,"));
    const auto content = JsonLinesFile::parse(bytes);
    ASSERT_EQ(content.records.size(), 1u);
    EXPECT_EQ(content.skippedInvalidLines, 1);
}

TEST_F(ProvenanceTest, SinkFailuresAndAnUnreadableManifestStopPublication)
{
    Store store = createdStore();
    const QUuid session = loaded(store).sessionID;
    Provenance::Recorder failing(
        session, std::nullopt, nullptr, clock, [](const Provenance&) -> Result<void> {
            return std::unexpected(
                Error(FileError::make(FileErrorCode::NSFileWriteOutOfSpaceError, QStringLiteral("/x"))));
        });
    const Result<void> sunk = attemptFor(failing).started();
    ASSERT_FALSE(sunk);
    EXPECT_TRUE(sunk.error().is(RecordingError::sinkFailure()));
    EXPECT_EQ(sunk.error().message(AppLanguage::zhTW), QStringLiteral("生成记录写入失败，已停止发布。"));

    auto recorder = store.makeGenerationProvenanceRecorder();
    ASSERT_TRUE(recorder);
    writeBytes(store.manifestURL(), "{");
    EXPECT_FALSE(store.makeGenerationProvenanceRecorder());
    const Result<void> unreadable = attemptFor(*recorder).started();
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().is(RecordingError::sinkFailure()));
    EXPECT_FALSE(QFileInfo::exists(store.generationProvenanceURL()));
}

TEST_F(ProvenanceTest, FailedLinesCarryTheClassifiedFailureAndASafeProvider)
{
    Store store = createdStore();
    auto recorder = store.makeGenerationProvenanceRecorder();
    ASSERT_TRUE(recorder);
    const LongSessionGenerationAttempt attempt = attemptFor(*recorder);

    ASSERT_TRUE(attempt.failed(Error::cancelled()));
    ASSERT_TRUE(attempt.failed(Error(StructureError::http(429)), QStringLiteral("  openai-compatible ")));
    ASSERT_TRUE(attempt.failed(
        Error(StructureError::of(StructureError::Kind::loadTimeout)), QStringLiteral("Bearer abc")));
    const auto content = JsonLinesFile::read(store.generationProvenanceURL());
    ASSERT_TRUE(content);
    ASSERT_EQ(content->records.size(), 3u);
    EXPECT_TRUE(content->records[0].line.contains("\"error\":{\"category\":\"cancelled\"},\"inputSHA256\""));
    EXPECT_TRUE(content->records[0].line.contains("\"status\":\"cancelled\""));
    EXPECT_TRUE(content->records[1].line.contains("\"error\":{\"category\":\"rateLimited\",\"code\":429}"));
    EXPECT_TRUE(content->records[1].line.contains("\"providerID\":\"openai-compatible\""));
    EXPECT_TRUE(content->records[1].line.contains("\"status\":\"failed\""));
    EXPECT_TRUE(content->records[2].line.contains("\"category\":\"timeout\""));
    EXPECT_TRUE(content->records[2].line.contains("\"providerID\":\"ollama\""));
    for (const auto& record : content->records)
        EXPECT_FALSE(record.line.contains("outputSHA256"));
}

TEST(GenerationFailure, ClassifiesEveryStructureErrorAndCancellation)
{
    using Kind = StructureError::Kind;
    struct Case {
        Error error;
        Category category;
        std::optional<int> code;
    };
    const Case cases[] = {
        { Error::cancelled(), Category::cancelled, std::nullopt },
        { Error(FileError::make(FileErrorCode::NSFileNoSuchFileError, QStringLiteral("/x"))),
            Category::unknown, std::nullopt },
        { StructureError::modelMissing(QStringLiteral("m")), Category::modelUnavailable, std::nullopt },
        { StructureError::providerUnavailable(QStringLiteral("p")), Category::modelUnavailable,
            std::nullopt },
        { StructureError::http(401), Category::authentication, 401 },
        { StructureError::http(403), Category::authorization, 403 },
        { StructureError::http(429), Category::rateLimited, 429 },
        { StructureError::http(500), Category::transport, 500 },
        { StructureError::underlying(QStringLiteral("u")), Category::transport, std::nullopt },
        { StructureError::of(Kind::endpointNotFound), Category::transport, std::nullopt },
        { StructureError::of(Kind::emptyTranscript), Category::unknown, std::nullopt },
        { StructureError::of(Kind::emptyResponse), Category::malformedResponse, std::nullopt },
        { StructureError::of(Kind::thinkingOnly), Category::malformedResponse, std::nullopt },
        { StructureError::of(Kind::malformedResponse), Category::malformedResponse, std::nullopt },
        { StructureError::of(Kind::queueDeadline), Category::timeout, std::nullopt },
        { StructureError::of(Kind::cloudResponseIdleTimeout), Category::timeout, std::nullopt },
        { StructureError::of(Kind::timeout), Category::timeout, std::nullopt },
        { StructureError::of(Kind::inputTruncated), Category::outputTruncated, std::nullopt },
        { StructureError::of(Kind::outputTruncated), Category::outputTruncated, std::nullopt },
        { StructureError::of(Kind::unauthorized), Category::authentication, std::nullopt },
        { StructureError::of(Kind::cancelled), Category::cancelled, std::nullopt },
        { StructureError::of(Kind::superseded), Category::cancelled, std::nullopt },
    };
    for (const Case& c : cases) {
        const Provenance::Failure failure = Provenance::Failure::classify(c.error);
        EXPECT_EQ(toString(failure.category), toString(c.category))
            << c.error.message(AppLanguage::en).toStdString();
        EXPECT_EQ(failure.code, c.code) << c.error.message(AppLanguage::en).toStdString();
    }
}

TEST(GenerationIdentifiers, SafeRuntimeIdentifierKeepsOnlyPlainIdentifiers)
{
    const QString fallback = QStringLiteral("fallback");
    struct Case {
        std::optional<QString> identifier;
        QString expected;
    };
    const Case cases[] = {
        { QStringLiteral("  OpenRouter/Qwen "), QStringLiteral("OpenRouter/Qwen") },
        { std::nullopt, fallback },
        { QStringLiteral(" \n\t "), fallback },
        { QString(160, u'a'), QString(160, u'a') },
        { QString(161, u'a'), fallback },
        { QString(54, u'语'), fallback }, // 162 UTF-8 bytes
        { QStringLiteral("model\u0007x"), fallback },
        { QStringLiteral("qwen\u202E8b"), fallback }, // right-to-left override
        { QStringLiteral("qwen\u200B3"), fallback }, // zero-width space
        { QStringLiteral("qwen\uFEFF3"), fallback },
        { QStringLiteral("host?API_KEY=1"), fallback },
        { QStringLiteral("api-key:x"), fallback },
        { QStringLiteral("myApiKey"), fallback },
        { QStringLiteral("BEARER x"), fallback },
        { QStringLiteral("u?Token=1"), fallback },
        { QStringLiteral("SK-abc123"), fallback },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Provenance::safeRuntimeIdentifier(c.identifier, fallback), c.expected)
            << c.identifier.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(GenerationIdentifiers, UrlUserInfoAndQueryNeverReachTheLog)
{
    const std::pair<const char*, const char*> cases[] = {
        { "https://user:s3cr3t@api.example.com/v1?key=abc#frag", "https://api.example.com/v1#frag" },
        { "http://a@b@localhost:11434", "http://localhost:11434" },
        { "https://host/v1?x=1", "https://host/v1" }, { "https://host?x=1", "https://host" },
        { "ollama", "ollama" }, { "qwen3:8b", "qwen3:8b" }, { "name@example?", "name@example?" }, // not a URL
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Provenance::withoutUrlCredentials(QString::fromUtf8(input)), QString::fromUtf8(expected))
            << input;

    Provenance record;
    record.sessionID = record.requestID = QUuid::createUuid();
    record.providerID = QStringLiteral("https://me:pw@cloud.example/v1?api_key=K");
    record.modelID = QStringLiteral("https://cloud.example/m?token=T");
    record.createdAt = utc(2025, 1, 1);
    const auto line = record.encodeLine();
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->contains("pw")) << line->toStdString();
    EXPECT_FALSE(line->contains("api_key"));
    EXPECT_FALSE(line->contains("token"));
    EXPECT_TRUE(line->contains("\"providerID\":\"https://cloud.example/v1\""));
}

TEST(GenerationProvenanceCodec, DecodingIsStrict)
{
    Provenance record;
    record.sessionID = record.requestID = QUuid::createUuid();
    record.createdAt = utc(2025, 1, 1);
    record.error = Provenance::Failure { Category::rateLimited, 429 };
    record.status = Provenance::Status::failed;
    const QByteArray line = record.encodeLine().value_or(QByteArray());
    auto parsed = JsonReader::parse(line);
    ASSERT_TRUE(parsed);
    auto decoded = Provenance::fromJson(*parsed);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, record);

    const std::pair<const char*, QByteArray> broken[] = {
        { "missing attempt", QByteArray(line).replace("\"attempt\":1,", "") },
        { "unknown stage", QByteArray(line).replace("\"stage\":\"rolling\"", "\"stage\":\"other\"") },
        { "unknown status", QByteArray(line).replace("\"status\":\"failed\"", "\"status\":\"done\"") },
        { "unknown category", QByteArray(line).replace("rateLimited", "slow") },
        { "fractional date", QByteArray(line).replace("T00:00:00Z", "T00:00:00.5Z") },
    };
    for (const auto& [name, bytes] : broken) {
        auto reader = JsonReader::parse(bytes);
        ASSERT_TRUE(reader) << name;
        EXPECT_FALSE(Provenance::fromJson(*reader)) << name;
    }
}

TEST(PromptFingerprint, FramesVersionSystemAndTemplate)
{
    EXPECT_EQ(LongSessionStableSHA256::framedHexDigest(QStringLiteral("abc"), {}),
        QStringLiteral("c3494ca1a2cf8eeb8a11ded316fb55b83c3bbbedb6313cd50415251e5d09e12f"));
    EXPECT_NE(LongSessionStableSHA256::framedHexDigest(
                  QStringLiteral("d"), { QStringLiteral("ab"), QStringLiteral("c") }),
        LongSessionStableSHA256::framedHexDigest(
            QStringLiteral("d"), { QStringLiteral("a"), QStringLiteral("bc") }));

    const auto fingerprint
        = LongSessionPromptFingerprint::make(QStringLiteral("v1"), QStringLiteral("系统"), QString());
    EXPECT_EQ(fingerprint.version, QStringLiteral("v1"));
    // The worked value of the framing helper for this prompt.
    EXPECT_EQ(fingerprint.sha256,
        QStringLiteral("e1fabf1f209fb3321be57aeec05483a6dbca38ca1216c4274537d22c7764f624"));
    EXPECT_NE(
        LongSessionPromptFingerprint::make(QStringLiteral("v"), QStringLiteral("ab"), QStringLiteral("c"))
            .sha256,
        LongSessionPromptFingerprint::make(QStringLiteral("v"), QStringLiteral("a"), QStringLiteral("bc"))
            .sha256);
}

TEST(GenerationIdentifiers, RuntimeIdentityByProviderAndEndpointKind)
{
    using Config = StructurePipeline::StructureRuntimeConfig;
    Config config;
    config.cloudModel = QStringLiteral("  gpt-4o ");
    config.localHTTPModel = QStringLiteral("qwen3:8b");
    Config bare;
    bare.localHTTPModel = std::nullopt;
    struct Case {
        StructureProviderKind provider;
        StructureLocalEndpointKind endpoint;
        const Config* config;
        const char* providerID;
        const char* modelID;
    };
    const Case cases[] = {
        { StructureProviderKind::cloud, StructureLocalEndpointKind::ollama, &config, "cloud-openai-compatible",
            "gpt-4o" },
        { StructureProviderKind::cloud, StructureLocalEndpointKind::automatic, &bare, "cloud-openai-compatible",
            "unknown-model" },
        { StructureProviderKind::foundationModels, StructureLocalEndpointKind::ollama, &config,
            "foundation-models", "system" },
        { StructureProviderKind::localHTTP, StructureLocalEndpointKind::automatic, &config, "local-auto",
            "qwen3:8b" },
        { StructureProviderKind::localHTTP, StructureLocalEndpointKind::ollama, &config, "ollama", "qwen3:8b" },
        { StructureProviderKind::localHTTP, StructureLocalEndpointKind::openaiCompat, &bare,
            "local-openai-compatible", "unknown-model" },
    };
    for (const Case& c : cases) {
        Config used = *c.config;
        used.localEndpointKind = c.endpoint;
        const Provenance::RuntimeIdentity identity = Provenance::runtimeIdentity(c.provider, used);
        EXPECT_EQ(identity.providerID, QString::fromLatin1(c.providerID));
        EXPECT_EQ(identity.modelID, QString::fromLatin1(c.modelID)) << c.providerID;
    }
    Config secret = config;
    secret.localHTTPModel = QStringLiteral("Bearer abc");
    EXPECT_EQ(Provenance::runtimeIdentity(StructureProviderKind::localHTTP, secret).modelID, u"unknown-model"_qs);
}

} // namespace
} // namespace velmora::test
