// The one model call of the analysis, over the real structure pipeline
// against a model server on loopback, with the run in the repository and
// the session's manifest written by the real store.

#include "VelmoraTrovik/analysis/AnalysisTestSupport.h"
#include "VelmoraTrovik/analysis/HostileAnswers.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPresentation.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingRecordContext.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/TextTrimming.h"

#include "support/FakeModelServer.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Analysis = LongSessionPostMeetingAnalysis;
using Stages = LongSessionPostMeetingAnalysisStages;
using Kind = StructureError::Kind;

// A key no generic pattern would recognise as one.
const QString kKey = QStringLiteral("Zq7RkW2pLx9Vt4NbHh3c");

// The output limits of 512 differ from the 777 that request() asks for, so a test can tell which
// of the two reached the provider.
StructureMode callMode()
{
    StructureMode mode;
    mode.id = QStringLiteral("post_meeting_probe_json_v1");
    mode.systemPrompt = QStringLiteral("Read the source units.");
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.temperature = 0.2;
    mode.maxOutputTokens = 512;
    mode.localMaxOutputTokens = 512;
    return mode;
}

// Gives nullopt for an error that is not a StructureError. The cancellation row relies on this to
// tell a plain cancelled error from one with a structure kind.
std::optional<Kind> structureKind(const Error& error)
{
    const StructureError* structure = error.as<StructureError>();
    return structure ? std::optional<Kind>(structure->kind) : std::nullopt;
}

// A pipeline that fails every run with one error, for the failures no
// server answer produces.
class FailingPipeline : public StructurePipeline {
public:
    // The clock and language only satisfy the base constructor; run() below uses neither and sends
    // nothing to the server.
    explicit FailingPipeline(Error error)
        : StructurePipeline(Clock::system(), [] { return AppLanguage::en; }), m_error(std::move(error))
    {
    }
    // The co_return makes this a coroutine, so the error arrives through the awaited task as a
    // real failure would. The stored error is copied, not moved, so the same pipeline can fail
    // again.
    QCoro::Task<Result<StructureResult>> run(RunArguments) override { co_return std::unexpected(m_error); }

private:
    Error m_error;
};

// Holds everything one call touches: settings, a loopback server, the pipeline built on that
// server, a session store and a run repository in the same directory. Tests change the settings,
// store a run, make the call, then compare the caller's run, the stored run and what the server
// saw. The server's recorded requests add up within a test, so a loop has to compare against an
// earlier count or expect none at all.
class PostMeetingModelCall : public StoreTest {
protected:
    // Each test starts on the local lane with a cloud key already stored, so useCloud() can switch
    // lanes without setting one.
    PostMeetingModelCall()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        useLocal(QStringLiteral("localHTTP"));
        (void)settings->setStructureCloudAPIKeyStorage(kKey);
    }

    // The provider value is a parameter because a test may store another name, such as
    // foundationModels, while the endpoint and model stay the same. The ollama endpoint kind is
    // what the expected provider id ollama-native goes with.
    void useLocal(const QString& provider)
    {
        settings->setStructureProviderStorage(provider);
        settings->setStructureLocalHTTPBaseURL(server.localURL().toString());
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setStructureLocalEndpointKindStorage(QStringLiteral("ollama"));
    }

    // The acknowledgement is two settings, a flag and the host it was given for, and a call needs
    // both to fit. The cloud lane also ends at the fake server, hence the loopback host. Passing
    // false clears the host as well, so nothing is left over from an earlier call.
    void useCloud(bool acknowledged)
    {
        settings->setStructureProviderStorage(QStringLiteral("cloud"));
        settings->setStructureCloudBaseURL(server.cloudURL().toString());
        settings->setStructureCloudModel(QStringLiteral("gpt-test"));
        settings->setCloudPrivacyAcknowledged(acknowledged);
        settings->setCloudPrivacyAcknowledgedHost(acknowledged ? QStringLiteral("127.0.0.1") : QString());
    }

    // The run must exist in the repository before the call, because a successful call writes the
    // updated run back, and it must name the session whose manifest lies in the store directory. A
    // failed create is reported but does not stop the test.
    LongSessionAnalysisRun storedRun(
        LongSessionAnalysisRunKind kind = LongSessionAnalysisRunKind::postMeeting)
    {
        LongSessionAnalysisRun run = freshRun(QUuid::createUuid());
        run.kind = kind;
        run.sessionID = loaded(store).sessionID;
        EXPECT_TRUE(repository.createRun(run));
        return run;
    }

    // The source range 0 to 40 is independent of the input text, which is 17 characters long; the
    // attempt is expected to repeat both as given. Tests adjust the returned copy before calling.
    Stages::CallRequest request(const QString& input = QStringLiteral("[S000001] 周三发布第一版"))
    {
        Stages::CallRequest call;
        call.input = input;
        call.mode = callMode();
        call.promptVersion = QStringLiteral("post-meeting-v1");
        call.stage = LongSessionAnalysisAttemptStage::extract;
        call.unitID = QStringLiteral("W0001");
        call.sourceStartChar = 0;
        call.sourceEndChar = 40;
        call.maxOutputTokens = 777;
        return call;
    }

    // Blocks until the coroutine has finished, so the context and the caller's run, both used by
    // reference, outlive it. The run is changed in place, which lets tests compare it with the
    // stored one. Without a pipeline in the last argument the fixture's own is used.
    Result<Analysis::CallResult> call(Stages::CallRequest call, LongSessionAnalysisRun& run,
        CancellationToken cancel = {}, std::shared_ptr<StructurePipeline> through = {})
    {
        const std::shared_ptr<StructurePipeline> used = through ? through : pipeline;
        // The record folder is left out here, so it is taken from the manifest; the folder test
        // builds its own context to set it.
        const LongSessionAnalysisStageContext context { repository, *settings, hint, used, store.directory(),
            cancel };
        return QCoro::waitFor(PMA::performCall(std::move(call), run, context, environment));
    }

    // Reads the run back from the repository, to show what was really stored rather than what the
    // caller holds. If loading fails, the expectation reports it and a default run is returned, so
    // the test goes on without dereferencing an empty result.
    LongSessionAnalysisRun kept(const QUuid& id) const
    {
        const auto run = repository.loadRun(id);
        EXPECT_TRUE(run);
        return run.value_or(LongSessionAnalysisRun {});
    }

    // The order of these members matters, since they are initialised as declared: the settings
    // come from this store, the pipeline from the server, and the repository from the table and
    // the directory of the session store. Moving a member above one it uses would read an object
    // that does not exist yet.
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    FakeModelServer server;
    std::shared_ptr<StructurePipeline> pipeline = server.makePipeline();
    Store store = createdStore();
    LongSessionAnalysisRunTable table { [] { return AppLanguage::en; } };
    LongSessionAnalysisRepository repository { table, store.directory() };
    std::optional<QString> hint = QStringLiteral("zh");
};

TEST_F(PostMeetingModelCall, aCallThatCannotStandSendsNothingAndChangesNothing)
{
    // Each row changes the run, the token or the request just before the call, and says which
    // error must come back.
    struct Row {
        const char* name;
        std::function<void(LongSessionAnalysisRun& run, CancellationToken& cancel, Stages::CallRequest& call)>
            set;
        std::function<bool(const Error&)> expected;
    };
    // Builds a predicate for one kind; the kind is captured by value because the outer lambda has
    // returned by the time the predicate runs.
    const auto isKind = [](Kind kind) { return [kind](const Error& e) { return structureKind(e) == kind; }; };
    const Row rows[] = {
        { "cancelled before the call",
            [](LongSessionAnalysisRun&, CancellationToken& cancel, Stages::CallRequest&) { cancel.cancel(); },
            [](const Error& e) { return e.isCancelled() && !structureKind(e); } },
        { "a runtime identity that changed",
            [this](LongSessionAnalysisRun& run, CancellationToken&, Stages::CallRequest&) {
                // The identity is taken first and the setting changed after it. In the other order
                // the run would hold the new identity and nothing would seem to have changed. The
                // cloud model counts here although the local provider is selected.
                run.personalRuntimeIdentity
                    = PMA::personalRuntimeIdentity(*settings, hint, store.directory());
                settings->setStructureCloudModel(QStringLiteral("another-model"));
            },
            isKind(Kind::superseded) },
        { "a retitled record",
            [this](LongSessionAnalysisRun& run, CancellationToken&, Stages::CallRequest&) {
                // The run keeps the hash of the context for "Weekly sync" while the manifest is
                // given the title "Budget review", so the hash made at the call no longer matches.
                // An ASSERT inside this lambda leaves only the lambda, not the test.
                run.personalRecordContextSHA = LongSessionStableSHA256::hexDigest(
                    PMA::personalRecordContext(QStringLiteral("Weekly sync")));
                ASSERT_TRUE(store.updateDisplayTitle(
                    QStringLiteral("Budget review"), LongSessionDisplayTitleSource::user));
            },
            isKind(Kind::superseded) },
        { "a prompt the assembler would cut",
            [](LongSessionAnalysisRun&, CancellationToken&, Stages::CallRequest& call) {
                // 400 characters against a limit of 50. The call has to fail rather than send the
                // 50 that would fit, because the answer would then rest on only part of the
                // source.
                call.mode.maxTranscriptCharsOverride = 50;
                call.input = QString(400, QChar(0x4F1A));
            },
            isKind(Kind::inputTruncated) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LongSessionAnalysisRun run = storedRun(LongSessionAnalysisRunKind::postPersonal);
        CancellationToken cancel;
        Stages::CallRequest call = request();
        call.truncatedOutput = std::make_shared<Analysis::TruncatedOutputBox>();
        // The request is moved into the call, so a second pointer is kept to look at the box
        // afterwards.
        const std::shared_ptr<Analysis::TruncatedOutputBox> box = call.truncatedOutput;
        row.set(run, cancel, call);
        // Taken after the row's change, which may itself alter the run; the comparison then covers
        // only what the call did.
        const LongSessionAnalysisRun before = run;
        const Result<Analysis::CallResult> result = this->call(std::move(call), run, cancel);
        ASSERT_FALSE(result);
        EXPECT_TRUE(row.expected(result.error())) << result.error().message(AppLanguage::en).toStdString();
        // A refused call leaves the run exactly as it was, including its provider id, error
        // message and update time.
        EXPECT_EQ(run, before);
        EXPECT_FALSE(box->text());
        // Covers both ends: no request reached the server, and no provider was asked for. Neither
        // record is reset between rows, so they must still be empty after the last one.
        EXPECT_EQ(server.rawRequestCount(), 0);
        EXPECT_TRUE(server.providerRequests().empty());
    }
}

// A run that read its record folder at its start takes the hotwords of that
// folder for its checks, without reading the manifest again; a context
// without it reads the folder from the manifest ("Work" here).
TEST_F(PostMeetingModelCall, theRunsRecordFolderGivesTheHotwordsOfItsChecks)
{
    // Two folders with different keywords, so that the choice of folder changes the runtime
    // identity.
    for (const auto& [folder, word] :
        { std::pair { u"Work"_qs, u"Velmora"_qs }, std::pair { u"Home"_qs, u"Pizza"_qs } }) {
        LongSessionFolderProfile profile;
        profile.keywords = { { QUuid::createUuid(), word, true } };
        ASSERT_TRUE(setLongSessionFolderProfile(*settings, settingsStore.folders, profile, folder));
    }
    server.answerAlways(ModelAnswer::reply(QStringLiteral("{\"items\":[]}")));
    // Computed without naming a folder, so it uses the manifest's own, Work, and its hotword
    // Velmora. Every row's run carries this one identity.
    const QString identity = PMA::personalRuntimeIdentity(*settings, hint, store.directory());
    struct Row {
        const char* name;
        std::optional<QString> folder;
        bool passes;
    };
    // In the last row the check is made with Home and its hotword Pizza, while the run's identity
    // was made with Velmora; the two differ and the call is superseded. The first two rows both
    // arrive at Work and pass.
    const Row rows[] = {
        { "the manifest's folder, read at the call", std::nullopt, true },
        { "the same folder, kept by the run", u"Work"_qs, true },
        { "another folder, kept by the run", u"Home"_qs, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LongSessionAnalysisRun run = storedRun(LongSessionAnalysisRunKind::postPersonal);
        run.personalRuntimeIdentity = identity;
        // Built here and not through call(), because the last field, the folder kept by the run,
        // is what the rows vary.
        const LongSessionAnalysisStageContext context { repository, *settings, hint, pipeline,
            store.directory(), CancellationToken {}, row.folder };
        const Result<Analysis::CallResult> result
            = QCoro::waitFor(PMA::performCall(request(), run, context, environment));
        EXPECT_EQ(result.has_value(), row.passes);
        if (!row.passes) {
            // Ends the test before error() is read on a result that holds a value.
            ASSERT_FALSE(result);
            EXPECT_EQ(structureKind(result.error()), Kind::superseded);
        }
    }
}

TEST_F(PostMeetingModelCall, aRestoredTitleLetsTheRunCallAgain)
{
    ASSERT_TRUE(store.updateDisplayTitle(QStringLiteral("Weekly sync"), LongSessionDisplayTitleSource::user));
    LongSessionAnalysisRun run = storedRun(LongSessionAnalysisRunKind::postPersonal);
    // Only a hash of the record context is kept in the run, so the title is checked by hashing the
    // current one again at every call.
    run.personalRecordContextSHA
        = LongSessionStableSHA256::hexDigest(PMA::personalRecordContext(QStringLiteral("Weekly sync")));
    run.personalRuntimeIdentity = PMA::personalRuntimeIdentity(*settings, hint, store.directory());
    server.answerAlways(ModelAnswer::reply(QStringLiteral("{\"items\":[]}")));

    ASSERT_TRUE(
        store.updateDisplayTitle(QStringLiteral("Budget review"), LongSessionDisplayTitleSource::user));
    // The refusal is not recorded in the run: the same object is used again below and passes once
    // the title matches.
    ASSERT_FALSE(call(request(), run));
    ASSERT_TRUE(store.updateDisplayTitle(QStringLiteral("Weekly sync"), LongSessionDisplayTitleSource::user));
    const Result<Analysis::CallResult> result = call(request(), run);
    ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
    // One request for two calls, so the refused one never reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PostMeetingModelCall, anOnDeviceSettingCallsTheLocalModelAndReturnsAStartedAttempt)
{
    // The stored provider is the on-device one, yet the request is expected on the local lane with
    // the local HTTP model.
    useLocal(QStringLiteral("foundationModels"));
    server.answerAlways(ModelAnswer::reply(QStringLiteral("{\"items\":[]}")));
    LongSessionAnalysisRun run = storedRun();
    const Stages::CallRequest call = request();
    // The local variable hides the fixture's method of the same name, hence this->. The request is
    // passed as a copy because its input is compared further down.
    const Result<Analysis::CallResult> result = this->call(call, run);
    ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();

    const std::vector<ModelRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].lane, ModelRequest::Lane::local);
    EXPECT_TRUE(seen[0].systemPrompt.contains(u"Read the source units."_qs));
    EXPECT_TRUE(seen[0].userPrompt.contains(call.input));
    EXPECT_EQ(result->output, u"{\"items\":[]}"_qs);
    // The output handed to the caller is the structured text of the pipeline's result, unchanged.
    EXPECT_EQ(result->result.structuredText, result->output);

    const LongSessionAnalysisAttempt& attempt = result->attempt;
    // The request and response paths are named after the attempt id in upper case without braces,
    // so both files can be found from the id alone.
    const QString uuid = attempt.attemptID.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_FALSE(attempt.attemptID.isNull());
    EXPECT_EQ(attempt.schemaVersion, 2);
    EXPECT_EQ(attempt.runID, run.id);
    EXPECT_EQ(attempt.stage, LongSessionAnalysisAttemptStage::extract);
    EXPECT_EQ(attempt.unitID, u"W0001"_qs);
    // The answer is already in, but the attempt still says started, and its output hash, character
    // count, finish reason and parse error are unset.
    EXPECT_EQ(attempt.status, LongSessionAnalysisAttemptStatus::started);
    EXPECT_EQ(attempt.sourceStartChar, 0);
    EXPECT_EQ(attempt.sourceEndChar, 40);
    EXPECT_EQ(attempt.inputSHA256, LongSessionStableSHA256::hexDigest(call.input));
    // Counted in characters, not bytes: "[S000001]" is 9, the space 1 and the Chinese text 7,
    // which makes 17.
    EXPECT_EQ(attempt.inputCharacterCount, 17);
    EXPECT_EQ(attempt.modelID, u"qwen3:8b"_qs);
    // The same 8192 must appear in the provider's configuration below, so the attempt records the
    // context size that was really used.
    EXPECT_EQ(attempt.contextTokens, 8192);
    EXPECT_EQ(attempt.maxOutputTokens, 777);
    EXPECT_EQ(attempt.requestPath, u"requests/"_qs + uuid + u".json"_qs);
    EXPECT_EQ(attempt.responsePath, u"responses/"_qs + uuid + u".txt"_qs);
    EXPECT_EQ(attempt.providerID, result->result.providerId);
    EXPECT_EQ(attempt.durationMilliseconds, 0) << "the fake clock stands still";
    EXPECT_EQ(attempt.createdAt, clock.wallNow());
    EXPECT_FALSE(
        attempt.outputSHA256 || attempt.outputCharacterCount || attempt.finishReason || attempt.parseError);

    EXPECT_EQ(run.actualProviderID, u"ollama-native"_qs);
    EXPECT_EQ(run.updatedAt, clock.wallNow());
    // After a success the whole run, with its provider id and update time, is stored exactly as
    // the caller sees it.
    EXPECT_EQ(kept(run.id), run);

    const std::vector<ProviderRequest> providers = server.providerRequests();
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0].kind, StructureProviderKind::localHTTP);
    EXPECT_EQ(providers[0].config.localNumCtx, 8192);
    // The request's 777 wins over the mode's 512.
    EXPECT_EQ(providers[0].config.maxOutputTokensOverride, 777);
    EXPECT_FALSE(providers[0].config.preserveProviderReasoning);

    // A provider id that is not fit to keep gives way to the lane's name.
    server.setLocalProviderID(QStringLiteral("Bearer sk-live-123"));
    // A second call on the same run replaces the provider id from the first, in memory and in the
    // repository.
    ASSERT_TRUE(this->call(request(), run));
    EXPECT_EQ(run.actualProviderID, u"localHTTP"_qs);
    EXPECT_EQ(kept(run.id).actualProviderID, u"localHTTP"_qs);
}

// The same configured time-out goes to both lanes, so a difference in what is sent comes from the
// lane alone.
TEST_F(PostMeetingModelCall, timeOutsAndReasoningFollowTheLaneAndTheRunKind)
{
    server.answerAlways(ModelAnswer::reply(QStringLiteral("{}")));
    struct Row {
        const char* name;
        bool cloud;
        double configured;
        LongSessionAnalysisRunKind kind;
        double sentTimeout;
        bool reasoning;
    };
    // On the local lane 120 seconds are raised to 604800, which is 7 days of 86400 seconds, and
    // 900000 seconds, cut to one day by the settings, end at the same value. The cloud lane sends
    // the configured 120 as it is. Reasoning is preserved only in the row that is both cloud and a
    // meeting run.
    const Row rows[] = {
        { "local, short", false, 120, LongSessionAnalysisRunKind::postMeeting, 604800, false },
        // The settings keep a day at most; the floor lifts it.
        { "local, long", false, 900000, LongSessionAnalysisRunKind::postMeeting, 604800, false },
        { "cloud meeting", true, 120, LongSessionAnalysisRunKind::postMeeting, 120, true },
        { "cloud personal", true, 120, LongSessionAnalysisRunKind::postPersonal, 120, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Provider requests pile up over the rows, so each row checks that exactly one was added
        // and then looks at the last.
        const std::size_t before = server.providerRequests().size();
        // Both settings are written whatever the lane, so the value of an earlier row can't linger
        // in the one being read.
        settings->setStructureTimeoutSeconds(row.configured);
        settings->setStructureCloudTimeoutSeconds(row.configured);
        if (row.cloud)
            useCloud(true);
        else
            useLocal(QStringLiteral("localHTTP"));
        LongSessionAnalysisRun run = storedRun(row.kind);
        const Result<Analysis::CallResult> result = call(request(), run);
        ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
        const std::vector<ProviderRequest> providers = server.providerRequests();
        ASSERT_EQ(providers.size(), before + 1);
        const ProviderRequest& made = providers.back();
        EXPECT_EQ(made.kind, row.cloud ? StructureProviderKind::cloud : StructureProviderKind::localHTTP);
        // Each lane has its own time-out field in the configuration; only the one for the lane in
        // use is compared.
        EXPECT_DOUBLE_EQ(row.cloud ? made.config.cloudTimeout : made.config.timeout, row.sentTimeout);
        EXPECT_EQ(made.config.preserveProviderReasoning, row.reasoning);
        EXPECT_EQ(result->attempt.modelID, row.cloud ? u"gpt-test"_qs : u"qwen3:8b"_qs);
        EXPECT_EQ(run.actualProviderID, row.cloud ? u"cloud-openai-compatible"_qs : u"ollama-native"_qs);
        EXPECT_EQ(
            server.requests().back().lane, row.cloud ? ModelRequest::Lane::cloud : ModelRequest::Lane::local);
    }
}

TEST_F(PostMeetingModelCall, anAnswerCutAtTheLimitFillsTheBoxAndFails)
{
    // The finish reason "length" marks the answer as cut. The text stops in the middle of a key,
    // as a real cut can.
    server.answerAlways(ModelAnswer::reply(
        QStringLiteral("{\"items\":[{\"title\":\"One\"},{\"ti"), QStringLiteral("length")));
    // Local has to come first: the loop only ever switches to the cloud and never back.
    for (const bool cloud : { false, true }) {
        SCOPED_TRACE(cloud ? "cloud" : "local");
        if (cloud)
            useCloud(true);
        LongSessionAnalysisRun run = storedRun();
        // The box is how the partial text gets out, since a failed result carries an error and no
        // output. The pointer is copied before the request is moved.
        Stages::CallRequest withBox = request();
        withBox.truncatedOutput = std::make_shared<Analysis::TruncatedOutputBox>();
        const std::shared_ptr<Analysis::TruncatedOutputBox> box = withBox.truncatedOutput;
        const Result<Analysis::CallResult> boxed = call(std::move(withBox), run);
        ASSERT_FALSE(boxed);
        EXPECT_EQ(structureKind(boxed.error()), Kind::outputTruncated);
        EXPECT_EQ(box->text(), u"{\"items\":[{\"title\":\"One\"},{\"ti"_qs);

        // Without a box the same cut answer fails with the same error; the partial text is just
        // not kept.
        const Result<Analysis::CallResult> bare = call(request(), run);
        ASSERT_FALSE(bare);
        EXPECT_EQ(structureKind(bare.error()), Kind::outputTruncated);
        // A cut answer is not a provider failure, so no message is left in the run.
        EXPECT_FALSE(run.providerErrorMessage);
        EXPECT_EQ(kept(run.id).actualProviderID, std::nullopt) << "a failed call stores nothing";
    }
}

TEST_F(PostMeetingModelCall, onlyProviderFailuresLeaveAMessageAndTheKeyNeverShows)
{
    // A row gives either a server answer or, for errors the server can't produce, a pipeline error
    // that bypasses it. The last field says whether the run's message must be replaced.
    struct Row {
        const char* name;
        ModelAnswer answer;
        std::optional<Error> pipelineError;
        Kind kind;
        bool message;
    };
    // Status 500 appears twice with different outcomes: an empty object gives a plain HTTP error,
    // while a body with an error text means the provider is unavailable. A 404 naming a model that
    // was not found becomes a missing model. Time-outs and cancellations are the two rows that
    // leave the message alone.
    const Row rows[] = {
        { "model missing",
            ModelAnswer::failure(404, "{\"error\":\"model \\\"qwen3:8b\\\" not found, try pulling it\"}"),
            std::nullopt, Kind::modelMissing, true },
        { "HTTP status", ModelAnswer::failure(500, "{}"), std::nullopt, Kind::http, true },
        { "unauthorized", ModelAnswer::failure(401), std::nullopt, Kind::unauthorized, true },
        { "unavailable, echoing the key",
            ModelAnswer::failure(500, "{\"error\":\"runner crashed, key " + kKey.toUtf8() + "\"}"),
            std::nullopt, Kind::providerUnavailable, true },
        { "transport", ModelAnswer::dropped(), std::nullopt, Kind::underlying, true },
        { "missing endpoint", {}, Error(StructureError::of(Kind::endpointNotFound)), Kind::endpointNotFound,
            true },
        { "time-out", {}, Error(StructureError::of(Kind::inferenceTimeout)), Kind::inferenceTimeout, false },
        { "cancelled", {}, Error(StructureError::of(Kind::cancelled)), Kind::cancelled, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.answerAlways(row.answer);
        // The key goes only to the cloud provider, the one that can echo it.
        const bool echoes = row.answer.errorBody.contains(kKey.toUtf8());
        // The lane is set in every row, so a local row after the cloud one does not inherit its
        // settings.
        if (echoes)
            useCloud(true);
        else
            useLocal(QStringLiteral("localHTTP"));
        LongSessionAnalysisRun run = storedRun();
        // A message from before the call lets the test tell three outcomes apart: replaced, left
        // alone, or cleared. Cleared would fail the assertion that a message is present.
        run.providerErrorMessage = QStringLiteral("earlier");
        // With a pipeline error the failing pipeline takes the place of the real one, and the
        // server's answer for that row is never asked for.
        const std::shared_ptr<StructurePipeline> through
            = row.pipelineError ? std::make_shared<FailingPipeline>(*row.pipelineError) : pipeline;
        const Result<Analysis::CallResult> result = call(request(), run, {}, through);
        ASSERT_FALSE(result);
        EXPECT_EQ(structureKind(result.error()), row.kind)
            << result.error().message(AppLanguage::en).toStdString();
        ASSERT_TRUE(run.providerErrorMessage);
        // For a provider failure the text must differ from "earlier"; for a time-out or a
        // cancellation it must still be "earlier".
        EXPECT_EQ(*run.providerErrorMessage != u"earlier"_qs, row.message)
            << run.providerErrorMessage->toStdString();
        EXPECT_FALSE(run.providerErrorMessage->contains(kKey)) << run.providerErrorMessage->toStdString();
        // Only the echoing row gets here. Its message must lose the key but keep the words around
        // it, so dropping the whole text would fail.
        if (row.answer.errorBody.contains(kKey.toUtf8())) {
            EXPECT_TRUE(run.providerErrorMessage->contains(u"runner crashed"_qs))
                << "the rest stays readable";
        }
        // The new message lives only in the caller's run; the repository still holds the run as
        // storedRun() created it.
        EXPECT_EQ(kept(run.id).providerErrorMessage, std::nullopt) << "the stored run is not updated";
    }
}

TEST_F(PostMeetingModelCall, hostileAnswersThroughTheCallReadAsTheyDoAlone)
{
    // These answers are also read directly by the presentation tests, with the same expected title
    // and summary, so a difference here comes from the way through the server and pipeline.
    for (const HostileAnswer& hostile : hostileAnswers()) {
        SCOPED_TRACE(hostile.name);
        server.answerAlways(ModelAnswer::reply(hostile.text));
        LongSessionAnalysisRun run = storedRun();
        const Result<Analysis::CallResult> result = call(request(), run);
        // A blank answer fails in the call itself, so there is no output to parse and the expected
        // title and summary do not apply.
        if (TextTrimming::isBlank(hostile.text)) {
            ASSERT_FALSE(result);
            EXPECT_EQ(structureKind(result.error()), Kind::emptyResponse);
            continue;
        }
        ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
        // Parsed from the output of the call, not from the original text, with the same limit of
        // 1200 that the direct test uses.
        const Analysis::ParsedPresentation read = PMA::parsePresentation(result->output, 1200);
        EXPECT_EQ(read.title, hostile.title);
        EXPECT_EQ(read.summary, hostile.summary);
    }
}

TEST_F(PostMeetingModelCall, aCloudHostNeverAcknowledgedReceivesNothing)
{
    // Neither the flag nor a host is set, while the key, address and model are all in place; the
    // missing acknowledgement alone has to stop the call.
    useCloud(false);
    server.answerAlways(ModelAnswer::reply(QStringLiteral("{}")));
    LongSessionAnalysisRun run = storedRun();
    const Result<Analysis::CallResult> result = call(request(), run);
    ASSERT_FALSE(result);
    EXPECT_EQ(server.rawRequestCount(), 0);
    // No provider answered, so none may be named in the run.
    EXPECT_EQ(run.actualProviderID, std::nullopt);

    // Acknowledged for another host only: still nothing.
    settings->setCloudPrivacyAcknowledged(true);
    settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("api.example.com"));
    ASSERT_FALSE(call(request(), run));
    // The count covers both calls of this test.
    EXPECT_EQ(server.rawRequestCount(), 0);
}

} // namespace
} // namespace velmora::test
