// A personal run after its windows: consolidation, organisation and
// priorities on the cloud, the summary, the title and the final artifact.

#include "AnalysisRunTestSupport.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Kind = StructureError::Kind;
using OverviewStatus = LongSessionOverviewState::Status;

// Gives the text a run record is expected to store for a structure error, so the cases below need
// not repeat the wording. The status matters for HTTP errors.
QString englishText(Kind kind, int status = 0)
{
    return errorMessage(StructureError { kind, {}, status }, AppLanguage::en);
}

QString threeSentences()
{
    // The first 30 characters make three sentences, which a run splits into the windows W0001 to
    // W0003 with one note each. The item counts and ids used below rest on that.
    return eightSentences().left(30);
}

// ---- Later stages ----

struct StageFailureCase {
    // The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    bool cloud;
    // The failing stage and its error; "summary" scripts the summary's answer.
    QString stage;
    // For every stage but the summary this must hold an error, because the test takes the error
    // out without checking. The summary may also be given a plain answer, such as one in the wrong
    // language.
    Result<std::optional<QString>> failure;
    // Set when the run is expected to end with this error; empty when the run goes on and
    // completes.
    std::optional<Error> thrown;
    RunStatus status;
    // What the run record stores, which need not be the text of the thrown error: a failed cloud
    // summary throws the HTTP error but stores a fixed code.
    std::optional<QString> error;
    // A run that goes on: its overview.
    std::optional<LongSessionOverviewState> overview;
};

class StageFailureTest : public AnalysisRunTest, public ::testing::WithParamInterface<StageFailureCase> { };

// A failure in a cloud stage ends the run. With the local provider a failed summary only marks the
// overview as failed and the run completes, but a cancellation ends the run with either provider.
TEST_P(StageFailureTest, aFailingStageEndsOrContinuesTheRunByProviderAndKind)
{
    const StageFailureCase& c = GetParam();
    // The provider has to be chosen before the request is built further down.
    useCloud(c.cloud);
    if (c.stage == QStringLiteral("summary"))
        script.summary = c.failure;
    else
        script.stageFailures.emplace(c.stage, c.failure.error());
    const QString text = threeSentences();
    const QString directory = session(text);
    // Sets the clock before the run starts, so that the end time can be compared exactly.
    clock.setWallNow(utc(2026, 1, 2, 6));

    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.error, c.error);
    if (c.thrown) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), *c.thrown);
        // Cancelled runs get an end time just as failed ones do. Neither may leave a final
        // artifact behind, in the record or in the store.
        EXPECT_EQ(run.endedAt, utc(2026, 1, 2, 6));
        EXPECT_FALSE(run.finalArtifactPath.has_value());
        EXPECT_FALSE(repository(directory).loadArtifact<LongSessionMeetingArtifact>(
            run.id, QStringLiteral("final.json")));
    } else {
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->artifact.overview, c.overview);
        EXPECT_FALSE(outcome->artifact.summary.has_value());
        // The title still follows.
        EXPECT_EQ(outcome->artifact.meetingTitle, QStringLiteral("短标题"));
    }
    // Each stage saves its result before the next one begins, so a failure in organisation,
    // priorities or summary still leaves the consolidated notes. The local road has no
    // consolidation and never saves them.
    const bool consolidatedSaved
        = repository(directory)
              .loadArtifact<Candidates>(run.id, QStringLiteral("consolidated-personal.json"))
              .has_value();
    EXPECT_EQ(consolidatedSaved, c.cloud && c.stage != QStringLiteral("consolidation"));
}

// An answer that arrives but is not accepted. On the cloud it becomes a malformedResponse error;
// locally it gives a failed overview without a message, since no call failed.
const Result<std::optional<QString>> kWrongLanguage
    = std::optional<QString>(QStringLiteral("WRONG-LANGUAGE"));
Result<std::optional<QString>> failing(Error error)
{
    return std::unexpected(std::move(error));
}
const Error kCancelled = Error::cancelled();
// A cancellation can arrive as the general error or as a structure error from the model call. Both
// must end the run as cancelled and not as failed, although the stored text can differ between
// them.
const Error kModelCancelled = structureFailure(Kind::cancelled);

// Two cases side by side show the rule: HTTP 500 in the cloud summary fails the run with
// "personal-summary-failed", while HTTP 503 in the local one leaves a completed run whose overview
// carries the English text for 503.
INSTANTIATE_TEST_SUITE_P(Stages, StageFailureTest,
    ::testing::Values(
        StageFailureCase { "cloudConsolidationHttp", true, QStringLiteral("consolidation"),
            failing(httpError(502)), httpError(502), RunStatus::failed, englishText(Kind::http, 502), {} },
        StageFailureCase { "cloudConsolidationCancelled", true, QStringLiteral("consolidation"),
            failing(kCancelled), kCancelled, RunStatus::cancelled, QStringLiteral("cancelled"), {} },
        StageFailureCase { "cloudOrganizationHttp", true, QStringLiteral("organization"),
            failing(httpError(500)), httpError(500), RunStatus::failed, englishText(Kind::http, 500), {} },
        StageFailureCase { "cloudPrioritiesModelCancelled", true, QStringLiteral("priorities"),
            failing(kModelCancelled), kModelCancelled, RunStatus::cancelled, englishText(Kind::cancelled),
            {} },
        StageFailureCase { "cloudSummaryHttp", true, QStringLiteral("summary"), failing(httpError(500)),
            httpError(500), RunStatus::failed, QStringLiteral("personal-summary-failed"), {} },
        StageFailureCase { "cloudSummaryWrongLanguage", true, QStringLiteral("summary"), kWrongLanguage,
            structureFailure(Kind::malformedResponse), RunStatus::failed,
            QStringLiteral("personal-summary-failed"), {} },
        StageFailureCase { "cloudSummaryCancelled", true, QStringLiteral("summary"), failing(kCancelled),
            kCancelled, RunStatus::cancelled, QStringLiteral("personal-summary-cancelled"), {} },
        StageFailureCase { "localSummaryCancelled", false, QStringLiteral("summary"),
            failing(kModelCancelled), kModelCancelled, RunStatus::cancelled,
            QStringLiteral("personal-summary-cancelled"), {} },
        StageFailureCase { "localSummaryHttp", false, QStringLiteral("summary"), failing(httpError(503)), {},
            RunStatus::completed, {},
            LongSessionOverviewState { OverviewStatus::failed, 0, 0, englishText(Kind::http, 503) } },
        StageFailureCase { "localSummaryWrongLanguage", false, QStringLiteral("summary"), kWrongLanguage, {},
            RunStatus::completed, {},
            LongSessionOverviewState { OverviewStatus::failed, 0, 0, std::nullopt } }),
    [](const auto& info) { return std::string(info.param.name); });

// The local provider goes from the windows straight to the summary. The cloud adds a frame before
// it and then consolidation, organisation and priorities, in that order, because each works on the
// notes the one before it left.
TEST_F(AnalysisRunTest, theRoadsOfTheTwoProviders)
{
    const QString text = threeSentences();
    const QString local = session(text);
    const Result<Analysis::Outcome> localOutcome = runAnalysis(request(local, text));
    ASSERT_TRUE(localOutcome);
    EXPECT_EQ(script.stageCalls, QStringList { QStringLiteral("summary") });
    EXPECT_EQ(localOutcome->artifact.summary, QStringLiteral("这一段的总结。"));
    EXPECT_EQ(localOutcome->artifact.overview,
        (LongSessionOverviewState { OverviewStatus::completed, 0, 0, std::nullopt }));
    // Only the cloud road has organised notes to save, so a local run must not leave an artifact
    // of that name.
    EXPECT_FALSE(repository(local).loadArtifact<Candidates>(
        localOutcome->runID, QStringLiteral("organized-personal.json")));
    EXPECT_EQ(script.titleCalls,
        QStringList { QStringLiteral("personal-title|post-personal-final-title-json-v5-sharp") });

    useCloud(true);
    // The script adds to these lists on every call, so the local run's entries have to go before
    // the cloud run is checked.
    script.stageCalls.clear();
    script.titleCalls.clear();
    const QString cloud = session(text);
    const Result<Analysis::Outcome> cloudOutcome = runAnalysis(request(cloud, text));
    ASSERT_TRUE(cloudOutcome);
    EXPECT_EQ(script.stageCalls,
        (QStringList { QStringLiteral("frame"), QStringLiteral("consolidation"),
            QStringLiteral("organization"), QStringLiteral("priorities"), QStringLiteral("summary") }));
    // The overview state is kept for local runs, where a summary may fail without ending the run.
    // A cloud run that gets this far has its summary, and there is no separate state to report.
    EXPECT_FALSE(cloudOutcome->artifact.overview.has_value());
    // The organised notes as saved are the very items of the final artifact, with nothing changed
    // in between.
    EXPECT_EQ(repository(cloud).loadArtifact<Candidates>(
                  cloudOutcome->runID, QStringLiteral("organized-personal.json")),
        cloudOutcome->artifact.items);
    // The two providers use different versions of the title prompt, so changing one must not move
    // the other.
    EXPECT_EQ(script.titleCalls,
        QStringList { QStringLiteral("personal-title|post-personal-final-title-json-v7-sharp") });
}

// Having nothing left after the priorities is a valid result and not a failure: the run succeeds,
// and the model is not asked to summarise or name an empty set of notes.
TEST_F(AnalysisRunTest, aCloudRunWhosePrioritiesLeaveNothingCompletesEmptyWithoutSummaryOrTitle)
{
    useCloud(true);
    script.reviewedOverride = Candidates {};
    const QString text = threeSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->artifact.items.isEmpty());
    EXPECT_FALSE(outcome->artifact.meetingTitle || outcome->artifact.summary || outcome->artifact.overview);
    // The empty list is saved as such. A load that gave nothing would mean that the stage never
    // finished.
    EXPECT_EQ(repository(directory).loadArtifact<Candidates>(
                  outcome->runID, QStringLiteral("organized-personal.json")),
        Candidates {});
    EXPECT_FALSE(script.stageCalls.contains(QStringLiteral("summary")));
    EXPECT_TRUE(script.titleCalls.isEmpty());
}

// ---- Title ----

struct TitleCase {
    const char* name;
    Result<QString> answer;
    // The scripted answer to the request for a shorter title. It is set even in cases that must
    // not ask for one, so a needless call would be noticed.
    Result<std::optional<QString>> shortened;
    int shorteningCalls;
    // Empty means that the artifact is saved without a title, which is not an error.
    std::optional<QString> title;
    std::optional<Error> thrown;
};

class TitleTest : public AnalysisRunTest, public ::testing::WithParamInterface<TitleCase> { };

// A title is optional, so failed calls and unusable answers just leave it out. Only a cancellation
// passes through to the caller, whether it comes from the title call or from the shortening.
TEST_P(TitleTest, theTitleIsAcceptedShortenedOnceOrLeftOut)
{
    const TitleCase& c = GetParam();
    script.titleAnswer = c.answer;
    script.shortened = c.shortened;
    const QString text = threeSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    EXPECT_EQ(script.shorteningCalls, c.shorteningCalls);
    const LongSessionAnalysisRun run = onlyRun(directory);
    if (c.thrown) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), *c.thrown);
        // The title step leaves the run as the stages left it.
        EXPECT_EQ(run.status, RunStatus::running);
        EXPECT_FALSE(run.endedAt.has_value());
        return;
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->artifact.meetingTitle, c.title);
    // A failed title costs neither the summary nor the overview.
    EXPECT_EQ(outcome->artifact.summary, QStringLiteral("这一段的总结。"));
    EXPECT_EQ(run.status, RunStatus::completed);
}

const Result<std::optional<QString>> kShort = std::optional<QString>(QStringLiteral("缩短后"));
// Same purpose as `failing`, needed because the title call answers with a plain string and not an
// optional one.
Result<QString> failingTitle(Error error)
{
    return std::unexpected(std::move(error));
}

// The three characters of the accepted title need no shortening, while the thirteen of the long
// one do. If shortening then fails or gives nothing, the title is dropped, and the long one is not
// used as a fallback. A generic or empty title is dropped without asking for a shorter one.
INSTANTIATE_TEST_SUITE_P(Titles, TitleTest,
    ::testing::Values(
        TitleCase { "accepted", QStringLiteral("短标题"), kShort, 0, QStringLiteral("短标题"), {} },
        TitleCase { "generic", QStringLiteral("generic"), kShort, 0, {}, {} },
        TitleCase { "empty", QString(), kShort, 0, {}, {} },
        TitleCase { "overTheLimit", QStringLiteral("一个远远超过长度限制的标题"), kShort, 1,
            QStringLiteral("缩短后"), {} },
        TitleCase { "shorteningGivesNothing", QStringLiteral("一个远远超过长度限制的标题"),
            std::optional<QString>(), 1, {}, {} },
        TitleCase { "titleCallFails", failingTitle(httpError(500)), kShort, 0, {}, {} },
        TitleCase { "shorteningFails", QStringLiteral("一个远远超过长度限制的标题"), failing(httpError(500)),
            1, {}, {} },
        TitleCase { "titleCallCancelled", failingTitle(kCancelled), kShort, 0, {}, kCancelled },
        TitleCase { "shorteningCancelled", QStringLiteral("一个远远超过长度限制的标题"),
            failing(kModelCancelled), 1, {}, kModelCancelled }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The final step ----

struct CloudCheckCase {
    const char* name;
    // Makes one change to the session or the script while the run is under way. It gets the
    // fixture as its base type, so a case that needs the derived members has to cast.
    std::function<void(AnalysisRunTest&, ScriptedStages&)> change;
    Error thrown;
    QString storedError;
};

// Its members are public because the lambdas in the list of cases use them from outside the class.
// The cast there is valid since only this suite runs those lambdas.
class CloudFinalCheckTest : public AnalysisRunTest, public ::testing::WithParamInterface<CloudCheckCase> {
public:
    // The text the run analyses stops being the one the session shows.
    void editTranscript(const QString& directory)
    {
        EXPECT_TRUE(storeAt(directory).upsertSegments({ segment(1, QStringLiteral("后来补上的一句话。")) }));
    }
    // Set by the test before each run, because the case lambdas have no other way to learn which
    // session to edit.
    QString currentDirectory;
};

// Before a cloud result is saved, the run compares the session and settings with those it began
// with. A result that no longer fits fails the run, so notes on an outdated text do not replace
// anything.
TEST_P(CloudFinalCheckTest, aCloudResultThatNoLongerBelongsToTheSessionIsNotSaved)
{
    useCloud(true);
    // With notes found, and with nothing found at all.
    for (const bool nothingFound : { false, true }) {
        SCOPED_TRACE(nothingFound ? "nothing found" : "notes found");
        // Starts from a clean script in each round, or the identity or validation failure set by
        // the first round would already be in place when the second one begins.
        script = ScriptedStages {};
        const QString text = threeSentences();
        currentDirectory = session(text);
        if (nothingFound) {
            // With no usable content in any window the run has no notes and skips its later
            // stages, which is a separate path to the final step. The check has to hold there too.
            for (const QString& id :
                { QStringLiteral("W0001"), QStringLiteral("W0002"), QStringLiteral("W0003") })
                script.windowAnswers[id] = { QStringLiteral("noValidContent") };
        }
        // The change lands in the middle of the run, before the third window is read and after the
        // request was made from the old state. Made any earlier, it would simply be part of the
        // input.
        script.beforeExtraction = [&](const QString& windowID) {
            if (windowID == QStringLiteral("W0003"))
                GetParam().change(*this, script);
        };
        const Result<Analysis::Outcome> outcome = runAnalysis(request(currentDirectory, text));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), GetParam().thrown);
        const LongSessionAnalysisRun run = onlyRun(currentDirectory);
        EXPECT_EQ(run.status, RunStatus::failed);
        EXPECT_EQ(run.error, GetParam().storedError);
        EXPECT_TRUE(run.endedAt.has_value());
        // The check comes before the save, so not even an unused final.json exists.
        EXPECT_FALSE(repository(currentDirectory)
                         .loadArtifact<LongSessionMeetingArtifact>(run.id, QStringLiteral("final.json")));
        // With notes, the summary was already made when the result was refused, which places the
        // check after the stages.
        EXPECT_EQ(script.stageCalls.contains(QStringLiteral("summary")), !nothingFound);
    }
}

// An edited transcript and changed settings both count as superseded. An error from the record's
// own validation passes through unchanged, and its text is what the run stores.
INSTANTIATE_TEST_SUITE_P(Checks, CloudFinalCheckTest,
    ::testing::Values(CloudCheckCase { "transcriptEdited",
                          [](AnalysisRunTest& test, ScriptedStages&) {
                              static_cast<CloudFinalCheckTest&>(test).editTranscript(
                                  static_cast<CloudFinalCheckTest&>(test).currentDirectory);
                          },
                          structureFailure(Kind::superseded), englishText(Kind::superseded) },
        CloudCheckCase { "settingsChanged",
            [](AnalysisRunTest&, ScriptedStages& script) {
                script.runtimeIdentity = QStringLiteral("other");
            },
            structureFailure(Kind::superseded), englishText(Kind::superseded) },
        CloudCheckCase { "recordChanged",
            [](AnalysisRunTest&, ScriptedStages& script) {
                script.validationFailure
                    = Error(StructureError { Kind::underlying, QStringLiteral("record changed"), 0 });
            },
            Error(StructureError { Kind::underlying, QStringLiteral("record changed"), 0 }),
            QStringLiteral("record changed") }),
    [](const auto& info) { return std::string(info.param.name); });

struct ShortfallCase {
    const char* name;
    bool cloud;
    // Chooses which of two losses is scripted: true means the item cannot be turned into a
    // publishable one, false that its evidence does not hold.
    bool unpublishable;
    QString reason;
};

class ShortfallTest : public AnalysisRunTest, public ::testing::WithParamInterface<ShortfallCase> { };

// One lost item of three is enough to fail the whole run. The caller gets the general invalidRun
// error, and the particular reason is found only in the stored record.
TEST_P(ShortfallTest, aLostItemFailsTheRunAfterFinalJsonWasSaved)
{
    const ShortfallCase& c = GetParam();
    useCloud(c.cloud);
    if (c.unpublishable)
        script.unpublishable = { QStringLiteral("W0002-C0001") };
    else
        script.unevidenced = { QStringLiteral("W0002-C0001") };
    const QString text = threeSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), Error(LongSessionAnalysisRepositoryError::invalidRun()));
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(run.status, RunStatus::failed);
    EXPECT_EQ(run.error, c.reason);
    EXPECT_TRUE(run.endedAt.has_value());
    // final.json exists, but the record does not point to it. Code that looks for a usable result
    // therefore has to go by the run's path and status and not by the presence of the file.
    EXPECT_FALSE(run.finalArtifactPath.has_value());
    EXPECT_TRUE(
        repository(directory).loadArtifact<LongSessionMeetingArtifact>(run.id, QStringLiteral("final.json")));
}

// A lost publishable item fails runs of both providers. Missing evidence is listed for the cloud
// only, because a local run completes in spite of it, as the next test shows.
INSTANTIATE_TEST_SUITE_P(Shortfalls, ShortfallTest,
    ::testing::Values(ShortfallCase { "localMaterialization", false, true,
                          QStringLiteral("final-artifact-source-materialization-failed") },
        ShortfallCase { "cloudMaterialization", true, true,
            QStringLiteral("final-artifact-source-materialization-failed") },
        ShortfallCase {
            "cloudEvidence", true, false, QStringLiteral("personal-structure-source-validation-failed") }),
    [](const auto& info) { return std::string(info.param.name); });

// The same item that fails a cloud run for want of evidence stays in a local result: all three
// items are returned.
TEST_F(AnalysisRunTest, aLocalRunEvidenceCheckIsLeftToActivation)
{
    script.unevidenced = { QStringLiteral("W0002-C0001") };
    const QString text = threeSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->items.size(), 3);
}

TEST_F(AnalysisRunTest, aLocalRunSortsItsItemsAndCleansLeakedCandidateIdsOutOfItsTexts)
{
    // Both windows cite the first unit; the later one in the plan has the
    // smaller id.
    AnalysisWindow later;
    // The two windows share the same core range and units, so position alone cannot order their
    // notes and the ids have to decide.
    later.id = QStringLiteral("W0002");
    later.coreSourceIDs = { QStringLiteral("S000002"), QStringLiteral("S000001") };
    later.coreStartChar = 0;
    later.coreEndChar = 20;
    AnalysisWindow earlier = later;
    earlier.id = QStringLiteral("W0001");
    // Planned in reverse order of id, so items left in the order of the plan would come out wrong.
    script.plannedWindows = QList<AnalysisWindow> { later, earlier };
    // Candidate numbers follow the lines of the answer: the note on S000002 becomes W0002-C0001
    // and the one on S000001 becomes W0002-C0002.
    script.windowAnswers[QStringLiteral("W0002")] = { QStringLiteral("S000002 第二\nS000001 第一") };
    script.windowAnswers[QStringLiteral("W0001")] = { QStringLiteral("S000001 第一") };
    // Once the id and the spaces are removed nothing remains, so this counts as no summary at all.
    script.summary = std::optional<QString>(QStringLiteral(" [W0002-C0001] "));
    // Both the first title and its shortened form carry an id, so the shortened answer has to be
    // cleaned as well.
    script.titleAnswer = QStringLiteral("标题之后还有很多的字[W0001-C0001]");
    script.shortened = std::optional<QString>(QStringLiteral("标题[W0002-C0002]"));
    const QString text = threeSentences();
    const QString directory = session(text);

    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    QStringList ids;
    for (const LongSessionMeetingCandidate& item : outcome->artifact.items)
        ids.append(item.id);
    // Sorted by the unit cited and then by id: the two notes on S000001 come first, W0001-C0001
    // before W0002-C0002, and the note on S000002 comes last although its own number is lower.
    EXPECT_EQ(ids,
        (QStringList {
            QStringLiteral("W0001-C0001"), QStringLiteral("W0002-C0002"), QStringLiteral("W0002-C0001") }));
    EXPECT_EQ(outcome->artifact.meetingTitle, QStringLiteral("标题"));
    EXPECT_FALSE(outcome->artifact.summary.has_value());
    EXPECT_EQ(outcome->artifact.overview,
        (LongSessionOverviewState { OverviewStatus::failed, 0, 0, std::nullopt }));
}

TEST_F(AnalysisRunTest, theArtifactReturnedEqualsTheOneStored)
{
    // The 789 ms matter: stored dates keep whole seconds only, so a run that returned the
    // untrimmed time would hand back an artifact unequal to the one read later.
    clock.setWallNow(utc(2026, 1, 2, 4, 5, 6, 789));
    const QString text = threeSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->artifact.createdAt, utc(2026, 1, 2, 4, 5, 6));
    EXPECT_EQ(repository(directory).loadArtifact<LongSessionMeetingArtifact>(
                  outcome->runID, QStringLiteral("final.json")),
        outcome->artifact);
}

// The parameter is true for the cloud and false for the local provider.
class CompletionTest : public AnalysisRunTest, public ::testing::WithParamInterface<bool> { };

TEST_P(CompletionTest, aCompletedRunWaitsForActivationAndKeepsTheProviderACallReported)
{
    const bool cloud = GetParam();
    useCloud(cloud);
    const QString text = threeSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(run.status, RunStatus::completed);
    // Completing a run does not publish it. It waits as pending until activation, and this state
    // also protects it from trimming while it is its session's latest.
    EXPECT_EQ(run.activationStatus, LongSessionAnalysisActivationStatus::pending);
    EXPECT_EQ(run.finalArtifactPath, QStringLiteral("artifacts/final.json"));
    // A provider name reported by a call wins; when the calls report none, the record has the
    // provider the run was set up with.
    EXPECT_TRUE(run.endedAt.has_value());
    // The local script's calls report "ollama"; the cloud's report nothing.
    EXPECT_EQ(run.actualProviderID, cloud ? QStringLiteral("cloud") : QStringLiteral("ollama"));
    EXPECT_EQ(outcome->items.size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Providers, CompletionTest, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? std::string("cloud") : std::string("local"); });

} // namespace
} // namespace velmora::test
