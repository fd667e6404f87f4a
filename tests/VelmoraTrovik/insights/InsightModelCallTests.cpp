// One rolling insight call with its provenance: the window check, the
// time-out, the lines written on each way out and the realtime run of the
// analysis records, over a pipeline that answers as scripted.

#include "InsightTestSupport.h"

#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisCompatibilityArchive.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/insights/InsightGenerationModes.h"
#include "VelmoraTrovik/sessions/insights/InsightLocalDirectGeneration.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingArtifact.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightService.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <QCoro/QCoroTask>

#include <deque>

namespace velmora::test {
namespace {

using namespace LongSessionInsightService;
using Provenance = LongSessionGenerationProvenance;
using Status = Provenance::Status;
using Category = Provenance::Failure::Category;

// Answers each run with the next scripted result (the last one repeats) and
// keeps the arguments it was given.
class ScriptedPipeline final : public StructurePipeline {
public:
    // The language callback is fixed to English, so nothing here depends on the language of the
    // machine.
    explicit ScriptedPipeline(Clock& clock) : StructurePipeline(clock, [] { return AppLanguage::en; }) { }

    // Records the arguments first, then runs the hook, then takes the answer. A hook can therefore
    // look at the call in progress and even replace the script. With answers A and B, three calls
    // receive A, B and B. The queue must hold at least one entry, because front() on an empty
    // deque is undefined.
    QCoro::Task<Result<StructureResult>> run(RunArguments arguments) override
    {
        calls.push_back(arguments);
        if (beforeAnswer)
            beforeAnswer();
        // A copy, since pop_front destroys the element that front() refers to.
        Result<StructureResult> answer = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        co_return answer;
    }

    // Wraps text as a successful result. The provider ID set here is what the end line reports
    // once an answer has arrived, in contrast to the ID expected when the call itself fails.
    static Result<StructureResult> says(const QString& text)
    {
        StructureResult result;
        result.structuredText = text;
        result.providerId = QStringLiteral("local-http");
        return result;
    }

    std::deque<Result<StructureResult>> answers { says(QStringLiteral("NO_NEW_POINT")) };
    // Holds the arguments by value, so they can still be inspected after the call has finished. A
    // test that loops over cases clears it when it counts calls per case.
    std::vector<RunArguments> calls;
    std::function<void()> beforeAnswer;
};

// Two sentences, 21 characters in all. Ranges and digests in the tests are computed from this
// text, so it can be changed without editing numbers.
const QString kWindow = u"我们决定周三发布新版本。测试团队负责回归。"_qs;

// Fixture for one call at a time. Tests build a request, pass it through generate with a new
// environment, and then read what is left behind in three places: the recorded lines, the
// arguments kept by the pipeline, and the run table.
class InsightModelCallTest : public StoreTest {
protected:
    // Starts each test on the local provider, which together with personalWindow leads to the
    // personal local rolling mode. The cloud test replaces the provider itself.
    void SetUp() override
    {
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        // This name comes back inside the provider group that the mirror test expects.
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setStructureLocalHTTPBaseURL(QStringLiteral("http://127.0.0.1:11434/v1"));
    }

    // Returns a recorder whose sink appends to the fixture's lines instead of writing a file. The
    // sink captures this, so the recorder must not outlive the fixture. It also takes
    // sessionDirectory as it stands now, so a test with an archive has to create the archive
    // first.
    Provenance::Recorder recorder(std::shared_ptr<LongSessionAnalysisCompatibilityArchive> archive = nullptr)
    {
        return Provenance::Recorder(sessionID, sessionDirectory, std::move(archive), clock,
            [this](const Provenance& line) -> Result<void> {
                // Compares the number of stored lines with the limit, so 0 refuses the first line
                // and 1 lets one through. A refused line is not stored, the count stops growing,
                // and each later write is refused as well.
                if (failWritesFrom && int(lines.size()) >= *failWritesFrom)
                    return std::unexpected(
                        Error(LongSessionGenerationProvenanceRecordingError::sinkFailure()));
                lines.push_back(line);
                return {};
            });
    }

    // Builds a new environment for each call, because generate moves it away. The settings,
    // pipeline, run table and stored lines behind it are the fixture's own, so effects add up
    // across calls until a test clears them.
    InsightCallEnvironment callEnvironment(
        std::shared_ptr<LongSessionAnalysisCompatibilityArchive> archive = nullptr)
    {
        return InsightCallEnvironment { *settings, pipeline, recorder(std::move(archive)), &runs,
            &environment, {}, {}, {} };
    }

    // A personal window from the start of the transcript.
    static RollingWindowRequest personalWindow()
    {
        RollingWindowRequest request;
        request.window = kWindow;
        request.startChar = 0;
        // Counted in the same unit as the ranges in the tests below, so the range covers the text
        // exactly and the window check passes.
        request.endChar = Graphemes::count(kWindow);
        request.purpose = LongSessionPromptPurpose::personal;
        return request;
    }

    // The answer that cites the window's first unit.
    static QString oneCard()
    {
        // The ID is taken from the same splitter that labels the window, not written as a literal,
        // so the citation stays valid if the labels change. Start and end name the same unit,
        // which makes a span of one.
        const QString id = localDirectSourceUnits(kWindow).first().id;
        return u"{\"items\":[{\"op\":\"add\",\"type\":\"decision\",\"title\":\"周三发布新版本\",\"detail\":"
               u"\"\","
               u"\"sourceStartID\":\""_qs
            + id + u"\",\"sourceEndID\":\""_qs + id + u"\"}]}"_qs;
    }

    // Blocks until the coroutine has finished, with events still being processed, so tests can
    // read lines and calls directly afterwards.
    Result<RollingGeneration> generate(RollingWindowRequest request, InsightCallEnvironment env)
    {
        return QCoro::waitFor(generateRollingPoints(std::move(request), std::move(env)));
    }

    std::vector<Status> statuses() const
    {
        std::vector<Status> out;
        for (const Provenance& line : lines)
            out.push_back(line.status);
        return out;
    }

    // Stores the window as segment 0 of a real session and points sessionDirectory at that store,
    // so recorder and archive agree on the directory. It uses EXPECT_TRUE because the ASSERT
    // macros return without a value and cannot be used in a function that returns one.
    std::shared_ptr<LongSessionAnalysisCompatibilityArchive> archiveWithTranscript()
    {
        const Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, kWindow) }));
        sessionDirectory = store.directory();
        return std::make_shared<LongSessionAnalysisCompatibilityArchive>(store.directory(), sessionID);
    }

    SettingsTestStore settingsStore;
    // Declared after settingsStore because members are initialised in order and this one is made
    // from it.
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    ScriptedPipeline pipeline { clock };
    // Passed to the call by pointer and also read by the tests through a repository, so both sides
    // see the same runs.
    LongSessionAnalysisRunTable runs { [] { return AppLanguage::en; } };
    QUuid sessionID = QUuid::createUuid();
    QString sessionDirectory = home.root() + QStringLiteral("/session");
    // Accepted lines in the order they were written. Tests rely on front() being the started line,
    // which holds only if earlier lines have been cleared.
    std::vector<Provenance> lines;
    // Index of the first line the sink refuses; empty means that no write fails.
    std::optional<int> failWritesFrom;
};

// The result never goes under 30 or over 300 seconds in these cases. With 20 configured, 500
// characters give 130 and 1500 reach the top. Empty text gives 30 for a configured 2 but keeps a
// configured 45, and 400 is cut to 300. The 1010 blanks and line breaks give 30, the same as the
// floor for empty text.
TEST(InsightCallTimeout, GrowsWithTheTextWithinItsBounds)
{
    struct Case {
        QString text;
        double configured;
        double expected;
    };
    const Case cases[] = {
        { QString(500, u'字'), 20, 130 },
        { QString(1500, u'字'), 20, 300 },
        { QString(), 2, 30 },
        { QString(), 45, 45 },
        { QString(1000, u' ') + QString(10, u'\n'), 0, 30 },
        { QString(50, u'a'), 400, 300 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(insightCallTimeoutSeconds(c.text, c.configured), c.expected)
            << c.text.size() << " units, configured " << c.configured;
}

TEST_F(InsightModelCallTest, AWindowThatDoesNotMatchItsRangeIsRefusedBeforeAnythingIsRecordedOrSent)
{
    struct Case {
        const char* name;
        qint64 start;
        qint64 end;
    };
    const qint64 length = Graphemes::count(kWindow);
    // With 21 characters in the window, the first range is 0 to 20, one short. The second is -1 to
    // 20, which spans exactly 21, so a check of the length alone would let it pass and only the
    // sign gives it away. The third runs backwards.
    const Case cases[] = {
        { "one character short", 0, length - 1 },
        { "negative start", -1, length - 1 },
        { "end before start", 5, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollingWindowRequest request = personalWindow();
        request.startChar = c.start;
        request.endChar = c.end;
        const auto result = generate(request, callEnvironment());
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is(StructureError::of(StructureError::Kind::malformedResponse)));
    }
    // Looked at once after the loop, so it covers all three refusals together.
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(pipeline.calls.empty());
}

// Runs one call for each outcome and checks that the two lines belong together: same request ID,
// matching input digest and range, and an end status that fits the result.
TEST_F(InsightModelCallTest, EachWayOutLeavesAStartedLineAndOneEnd)
{
    struct Case {
        const char* name;
        Result<StructureResult> answer;
        std::vector<Status> expected;
        // Empty means the answer is expected to be accepted. It also selects which half of the
        // checks at the end of the loop is used.
        std::optional<Category> category;
        // Provider named on the end line. An answer brings its own ID, even when it cannot be read
        // afterwards. Without an answer there is only the ID known before the call, here
        // local-auto.
        QString providerID;
    };
    const Case cases[] = {
        { "accepted answer", ScriptedPipeline::says(oneCard()), { Status::started, Status::completed },
            std::nullopt, QStringLiteral("local-http") },
        { "provider failure", std::unexpected(Error(StructureError::http(503))),
            { Status::started, Status::failed }, Category::transport, QStringLiteral("local-auto") },
        { "cancelled call", std::unexpected(Error(StructureError::of(StructureError::Kind::cancelled))),
            { Status::started, Status::cancelled }, Category::cancelled, QStringLiteral("local-auto") },
        { "answer that does not read", ScriptedPipeline::says(QStringLiteral("not json at all")),
            { Status::started, Status::failed }, Category::malformedResponse, QStringLiteral("local-http") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines and calls are shared by the whole loop and would otherwise add up, which would
        // break the exact counts below.
        lines.clear();
        pipeline.calls.clear();
        pipeline.answers = { c.answer };
        const auto result = generate(personalWindow(), callEnvironment());
        EXPECT_EQ(statuses(), c.expected);
        // Stops here on a wrong count, because the checks that follow index into both lists.
        ASSERT_EQ(lines.size(), 2u);
        ASSERT_EQ(pipeline.calls.size(), 1u);
        EXPECT_EQ(lines[0].requestID, pipeline.calls[0].requestID)
            << "the request is named by its provenance";
        EXPECT_EQ(lines[1].requestID, lines[0].requestID);
        // The digest covers the transcript that was actually sent, which is not assumed to be the
        // bare window text.
        EXPECT_EQ(
            lines[0].inputSHA256, LongSessionStableSHA256::hexDigest(pipeline.calls[0].request.transcript));
        EXPECT_EQ(lines[0].stage, Provenance::Stage::rolling);
        EXPECT_EQ(lines[0].sourceStartChar, 0);
        EXPECT_EQ(lines[0].sourceEndChar, Graphemes::count(kWindow));
        EXPECT_EQ(lines[1].providerID, c.providerID);
        if (c.category) {
            ASSERT_FALSE(result);
            ASSERT_TRUE(lines[1].error);
            EXPECT_EQ(lines[1].error->category, *c.category);
        } else {
            ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
            ASSERT_EQ(result->items.size(), 1);
            // The output digest is taken over the canonical form of the accepted generation, not
            // over the raw answer. Two answers that differ only in layout can therefore share a
            // digest.
            EXPECT_EQ(lines[1].outputSHA256,
                LongSessionStableSHA256::hexDigest(canonicalRollingArtifactForProvenance(*result)));
        }
    }
    // The call's settings: the local context, the mode's budget, the time-out.
    const StructurePipeline::RunArguments& call = pipeline.calls.back();
    EXPECT_EQ(call.config.localNumCtx, 8192);
    EXPECT_EQ(call.config.maxOutputTokensOverride, personalLocalDirectRollingMode().maxOutputTokens);
    // Computed from the transcript sent and not from the window, as the time-out depends on the
    // length of the text given to it.
    EXPECT_DOUBLE_EQ(call.config.timeout,
        insightCallTimeoutSeconds(call.request.transcript, settings->structureTimeoutSeconds()));
    EXPECT_EQ(call.localTaskKind, StructureInferenceTaskKind::userStructure);
    EXPECT_FALSE(call.assembledPrompt) << "only a prepared cloud input sends its own prompt";
}

// Shows that a failing sink decides the outcome even when the model has answered well. The limit
// is moved between the two calls; lines needs no clearing because the first call stores nothing.
TEST_F(InsightModelCallTest, ALineThatCannotBeWrittenEndsTheCallWithItsOwnError)
{
    // The started line fails: no model call.
    failWritesFrom = 0;
    auto result = generate(personalWindow(), callEnvironment());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().as<LongSessionGenerationProvenanceRecordingError>());
    EXPECT_TRUE(pipeline.calls.empty());

    // The completed line fails: the failed line follows and the generation
    // is dropped.
    failWritesFrom = 1;
    // A valid card, so the only thing that can go wrong in this call is the writing of its lines.
    pipeline.answers = { ScriptedPipeline::says(oneCard()) };
    result = generate(personalWindow(), callEnvironment());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().as<LongSessionGenerationProvenanceRecordingError>());
    // The started line is stored at index 0. From then on the count is 1, so the sink refuses the
    // completed line and any later one too, and the started line is all that remains here.
    EXPECT_EQ(statuses(), std::vector<Status> { Status::started });
}

// The prepared input itself is valid; it is the local provider chosen in SetUp that does not fit.
// The refusal comes before a started line is written, so there is nothing to close.
TEST_F(InsightModelCallTest, APreparedCloudInputNeedsTheCloudContract)
{
    const auto prepared
        = prepareCloudLiveRollingInput(kWindow, 0, Graphemes::count(kWindow), std::nullopt, {});
    ASSERT_TRUE(prepared);
    RollingWindowRequest request = personalWindow();
    request.preparedCloudLiveInput = *prepared;
    const auto result = generate(request, callEnvironment());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(PreparedCloudRollingInputError::wrongProvider));
    EXPECT_TRUE(lines.empty());
}

// Follows a prepared prompt to the pipeline and checks that it arrives unchanged, with a mode and
// version that belong to it. The result of the generation is ignored, since only what was sent and
// recorded matters here.
TEST_F(InsightModelCallTest, APreparedCloudInputIsSentAsItsOwnPromptUnderItsVersion)
{
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    settings->setStructureCloudBaseURL(QStringLiteral("https://api.example.com/v1"));
    settings->setStructureCloudModel(QStringLiteral("gpt-x"));
    const auto prepared
        = prepareCloudLiveRollingInput(kWindow, 0, Graphemes::count(kWindow), std::nullopt, {});
    ASSERT_TRUE(prepared);
    RollingWindowRequest request = personalWindow();
    // Replaces the personal purpose from the helper, because the expected mode is built from the
    // cloud meeting one.
    request.purpose = LongSessionPromptPurpose::meeting;
    request.preparedCloudLiveInput = *prepared;
    pipeline.answers = { ScriptedPipeline::says(
        u"{\"source\":\"C1\",\"type\":\"decision\",\"title\":\"周三发布新版本\"}"_qs) };
    (void)generate(request, callEnvironment());

    ASSERT_EQ(pipeline.calls.size(), 1u);
    const StructurePipeline::RunArguments& call = pipeline.calls[0];
    EXPECT_EQ(call.preferred, StructureProviderKind::cloud);
    ASSERT_TRUE(call.assembledPrompt) << "the prepared prompt goes as it is";
    // The prompt travels twice, as the user part of the assembled prompt and as the request's
    // transcript. Both must match, or the recorded input digest would describe a different text
    // from the one sent.
    EXPECT_EQ(call.assembledPrompt->user, prepared->prompt);
    EXPECT_EQ(call.request.transcript, prepared->prompt);
    EXPECT_FALSE(call.request.mode.systemPrompt.contains(u"source sentence"_qs));
    // The mode sent is the adapted cloud mode, so its system prompt has to match the adapted one
    // and not the plain one.
    EXPECT_EQ(call.request.mode.systemPrompt, preparedCloudLiveMode(cloudRollingMode()).systemPrompt);
    ASSERT_FALSE(lines.empty());
    // Differs from the rolling version in the cloud meeting contract, so lines from prepared input
    // can be told apart from ordinary cloud calls.
    EXPECT_EQ(lines[0].promptVersion, QStringLiteral("cloud-rolling-source-units-v2"));
    EXPECT_EQ(lines[0].providerID, QStringLiteral("cloud-openai-compatible"));
}

// Compares the run kept in the table with the line written for the same call. They agree except
// when sources were rejected: the generation is returned and its line says completed, while the
// run is marked failed.
TEST_F(InsightModelCallTest, TheMirrorRunEndsAsTheCallDid)
{
    const auto archive = archiveWithTranscript();
    const LongSessionAnalysisRepository repository(runs, archive->sessionDirectory());
    // Builds the call by hand and skips generateRollingPoints, so the outcome of validation can be
    // set directly. The pipeline still answers, but its text has no influence on the result.
    const auto callWith = [&](Result<RollingGeneration> generation) {
        InsightCall call;
        call.text = kWindow;
        call.mode = personalLocalDirectRollingMode();
        call.promptVersion = QStringLiteral("v-test");
        call.maxTokens = 512;
        // Tells the call how many sources an accepted generation lost. A count of 2 ends the run
        // with source-reference-rejected:2, while 0 leaves it completed without an error.
        call.acceptedRejectionCount
            = [](const RollingGeneration& g) -> std::optional<qint64> { return g.rejectedSourceCount; };
        call.validate = [generation](const QString&) { return generation; };
        // Makes front() the started line of this call, whose request ID is used below to find the
        // run.
        lines.clear();
        return QCoro::waitFor(provenanceInsightCall(call, callEnvironment(archive)));
    };
    struct Case {
        const char* name;
        Result<RollingGeneration> generation;
        LongSessionAnalysisRunStatus status;
        std::optional<QString> error;
    };
    RollingGeneration rejectedTwo;
    rejectedTwo.rejectedSourceCount = 2;
    const Case cases[] = {
        { "clean answer", RollingGeneration {}, LongSessionAnalysisRunStatus::completed, std::nullopt },
        { "two sources rejected", rejectedTwo, LongSessionAnalysisRunStatus::failed,
            QStringLiteral("source-reference-rejected:2") },
        { "refused answer", std::unexpected(Error(StructureError::of(StructureError::Kind::emptyResponse))),
            LongSessionAnalysisRunStatus::failed, QStringLiteral("malformedResponse") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = callWith(c.generation);
        // Only the refused answer yields an error. Two rejected sources still hand a generation to
        // the caller.
        EXPECT_EQ(bool(result), bool(c.generation));
        ASSERT_FALSE(lines.empty());
        // The run is stored under the request ID of the provenance line, which is how the two
        // records are joined.
        const auto run = repository.loadRun(lines.front().requestID);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->kind, LongSessionAnalysisRunKind::realtime);
        EXPECT_EQ(run->status, c.status);
        EXPECT_EQ(run->error, c.error);
        EXPECT_EQ(run->actualProviderID, QStringLiteral("local-http"));
        EXPECT_EQ(run->providerGroup, QStringLiteral("local:qwen3:8b"));
        EXPECT_EQ(run->promptVersion, QStringLiteral("v-test"));
        EXPECT_EQ(run->sourceRevisionSHA256, LongSessionStableSHA256::hexDigest(kWindow));
        EXPECT_TRUE(run->endedAt);
        EXPECT_EQ(lines.back().status, c.generation ? Status::completed : Status::failed);
    }
}

// The archive points to a directory where no session was created. The problem shows up before the
// started line, so no line is left open and the model is not called.
TEST_F(InsightModelCallTest, AnArchiveWithoutTranscriptFailsBeforeAnyLine)
{
    const auto archive = std::make_shared<LongSessionAnalysisCompatibilityArchive>(
        home.root() + QStringLiteral("/nowhere"), sessionID);
    const auto result = generate(personalWindow(), callEnvironment(archive));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(LongSessionAnalysisRepositoryError::invalidSession()));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(pipeline.calls.empty());
}

// When the run cannot be closed, the repository error is what the caller gets, even if the
// provider had already failed with an error of its own. The lines still have to end, so a started
// line is never the last one.
TEST_F(InsightModelCallTest, AMirrorThatCannotBeClosedStillLeavesTheFailedLineFirst)
{
    const auto archive = archiveWithTranscript();
    const LongSessionAnalysisRepository repository(runs, archive->sessionDirectory());
    // While the model answers, the run is ended and pushed out of the table
    // by newer ended runs, so closing it fails.
    pipeline.beforeAnswer = [&] {
        // The started line is already stored when the hook runs, so its request ID leads to the
        // run in progress. The assertions here leave only the hook, not the test around it.
        auto run = repository.loadRun(lines.front().requestID);
        ASSERT_TRUE(run);
        run->status = LongSessionAnalysisRunStatus::completed;
        // The oldest possible time among these runs makes this one the first to be dropped when
        // the table is full.
        run->updatedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        ASSERT_TRUE(repository.updateRun(*run));
        // Adds as many newer ended runs as the table retains. Together with the aged run that is
        // one too many, so the aged one has to go. Each copy needs its own ID to count as a
        // separate run.
        for (std::size_t i = 0; i < LongSessionAnalysisRunTable::kRetainedRunCount; ++i) {
            LongSessionAnalysisRun other = *run;
            other.id = QUuid::createUuid();
            other.updatedAt = QDateTime::currentDateTimeUtc();
            ASSERT_TRUE(repository.createRun(other));
        }
        // Confirms that the run is really gone; without that, closing it could succeed and the
        // cases below would test nothing.
        ASSERT_FALSE(repository.loadRun(lines.front().requestID));
    };
    struct Case {
        const char* name;
        Result<StructureResult> answer;
        // Status of the last line. A cancelled call stays cancelled, but an accepted answer ends
        // as failed because its run could not be closed.
        Status end;
    };
    const Case cases[] = {
        { "provider failure", std::unexpected(Error(StructureError::http(500))), Status::failed },
        { "cancelled call", std::unexpected(Error(StructureError::of(StructureError::Kind::cancelled))),
            Status::cancelled },
        { "answer that does not read", ScriptedPipeline::says(QStringLiteral("nonsense")), Status::failed },
        { "accepted answer", ScriptedPipeline::says(oneCard()), Status::failed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        pipeline.answers = { c.answer };
        const auto result = generate(personalWindow(), callEnvironment(archive));
        ASSERT_FALSE(result);
        // The same error is expected for all four cases, so an HTTP 500 or a cancellation does not
        // reach the caller here.
        EXPECT_TRUE(result.error().is(LongSessionAnalysisRepositoryError::invalidRun()))
            << result.error().message(AppLanguage::en).toStdString();
        // A lower bound and not an exact count: what matters is that an end line follows the
        // started one, and the last line is checked next.
        ASSERT_GE(lines.size(), 2u) << "no started line stays without an end";
        EXPECT_EQ(lines.back().status, c.end);
    }
}

} // namespace
} // namespace velmora::test
