// A personal analysis run's start: the purpose it runs for, the identity
// values of a new run, the resume of an earlier one, and the source frame.

#include "AnalysisRunTestSupport.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// ---- Purpose ----

TEST_F(AnalysisRunTest, aMeetingGoesToTheMeetingPipelineAndAManualNoteIsAlwaysPersonal)
{
    const QString text = eightSentences();
    // Without the second argument the session is an ordinary recording, for which the requested
    // purpose decides the pipeline.
    const QString meeting = session(text);
    const Result<Analysis::Outcome> handedOver
        = runAnalysis(request(meeting, text, std::nullopt, LongSessionPromptPurpose::meeting));
    ASSERT_TRUE(handedOver);
    // The meeting pipeline's own outcome, unchanged; no personal run exists.
    EXPECT_EQ(handedOver->failedWindowIDs, QStringList { QStringLiteral("M1") });
    // The count shows that the meeting pipeline was called once. It is checked again after the
    // note, where it must not have grown.
    EXPECT_EQ(script.meetingRuns.size(), 1);
    EXPECT_TRUE(repository(meeting).storedRuns().isEmpty());
    EXPECT_FALSE(loaded(storeAt(meeting)).pendingAnalysisRunID.has_value());

    // The true makes this session a manual note. The request still asks for the meeting purpose,
    // and the note overrides it.
    const QString note = session(text, true);
    const Result<Analysis::Outcome> personal
        = runAnalysis(request(note, text, std::nullopt, LongSessionPromptPurpose::meeting));
    ASSERT_TRUE(personal);
    EXPECT_EQ(personal->kind, Analysis::Outcome::Kind::completed);
    EXPECT_EQ(script.meetingRuns.size(), 1);
    EXPECT_EQ(onlyRun(note).kind, LongSessionAnalysisRunKind::postPersonal);
}

// ---- The identity of a new run ----

TEST_F(AnalysisRunTest, aLocalRunCarriesNoPersonalIdentitiesAndAPlainPromptVersion)
{
    const QString text = eightSentences();
    // The session has a title on purpose: a local run ignores it, so the prompt version below
    // carries no context suffix.
    const QString directory = session(text, false, QStringLiteral("周会"));
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    const LongSessionAnalysisRun run = storedRun(directory, outcome->runID);
    EXPECT_EQ(run.providerGroup, QStringLiteral("local:qwen3:8b"));
    EXPECT_EQ(run.modelID, QStringLiteral("qwen3:8b"));
    EXPECT_EQ(run.promptVersion, QStringLiteral("post-personal-source-units-json-v7-distilled"));
    // The endpoint is kept in the run only as a digest, not as a readable address.
    EXPECT_EQ(
        run.endpointSHA256, LongSessionStableSHA256::hexDigest(QStringLiteral("http://127.0.0.1:11434")));
    EXPECT_EQ(run.sourceRevisionSHA256, LongSessionStableSHA256::hexDigest(text));
    EXPECT_EQ(run.capabilityProfile,
        PostMeetingCapabilityProfile::resolved(StructureProviderKind::localHTTP,
            LongSessionPromptPurpose::personal, std::nullopt, std::nullopt));
    // A single check over six optionals: one that is set is enough to fail it.
    EXPECT_FALSE(run.personalRecoveryIdentity || run.personalRuntimeIdentity || run.personalRecordContextSHA
        || run.personalExecutionID || run.personalExtractionHashes || run.personalSourceFrame);
    // The session goes on naming the run after it has completed.
    EXPECT_EQ(loaded(storeAt(directory)).pendingAnalysisRunID, run.id);
    // The source frame is a stage of cloud runs, so a local run must not ask for it.
    EXPECT_FALSE(script.stageCalls.contains(QStringLiteral("frame")));
}

TEST_F(AnalysisRunTest, aCloudRunBindsItsPromptVersionToTheRecordContextAndCarriesItsIdentities)
{
    useCloud(true);
    const QString text = eightSentences();
    const QString titled = session(text, false, QStringLiteral("周会"));
    const Result<Analysis::Outcome> first = runAnalysis(request(titled, text));
    ASSERT_TRUE(first);
    const LongSessionAnalysisRun run = storedRun(titled, first->runID);
    // The context is a marker line followed by the session's title. Both the prompt version's
    // suffix and the record context digest are taken from exactly this text.
    const QString context = QStringLiteral("[RECORD_CONTEXT]\n周会");
    EXPECT_EQ(run.providerGroup, QStringLiteral("cloud"));
    // With the digest in the version, another title gives another prompt version, and a stored run
    // with a different prompt version is not resumed.
    EXPECT_EQ(run.promptVersion,
        QStringLiteral("post-personal-source-units-json-v10-fidelity-style|context-")
            + LongSessionStableSHA256::hexDigest(context));
    EXPECT_EQ(run.personalRecordContextSHA, LongSessionStableSHA256::hexDigest(context));
    EXPECT_EQ(run.personalRuntimeIdentity, script.runtimeIdentity);
    ASSERT_TRUE(run.personalRecoveryIdentity.has_value());
    // Only the form is checked, the 64 characters of a SHA-256 in hex, because the value combines
    // several inputs.
    EXPECT_EQ(run.personalRecoveryIdentity->size(), 64);
    EXPECT_TRUE(run.personalExecutionID.has_value());
    // One entry per extracted window.
    ASSERT_TRUE(run.personalExtractionHashes.has_value());
    // The eight sentences give eight windows.
    EXPECT_EQ(run.personalExtractionHashes->size(), 8u);
    EXPECT_TRUE(run.personalSourceFrame.has_value());

    // Untitled: the digest of the empty context, no suffix.
    const QString untitled = session(text);
    const Result<Analysis::Outcome> second = runAnalysis(request(untitled, text));
    ASSERT_TRUE(second);
    const LongSessionAnalysisRun plain = storedRun(untitled, second->runID);
    EXPECT_EQ(plain.promptVersion, QStringLiteral("post-personal-source-units-json-v10-fidelity-style"));
    EXPECT_EQ(plain.personalRecordContextSHA, LongSessionStableSHA256::hexDigest(QString()));
    // The transcript is the same in both sessions, yet the two runs must not be taken for each
    // other.
    EXPECT_NE(plain.personalRecoveryIdentity, run.personalRecoveryIdentity);
}

TEST_F(AnalysisRunTest, anEmptyModelSettingGivesTheUnknownModel)
{
    // An empty setting must not leave the model id blank, since the local provider group is built
    // from it as well.
    settings->setStructureLocalHTTPModel(QString());
    const QString text = eightSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    const LongSessionAnalysisRun run = storedRun(directory, outcome->runID);
    EXPECT_EQ(run.modelID, QStringLiteral("unknown-model"));
    EXPECT_EQ(run.providerGroup, QStringLiteral("local:unknown-model"));
}

// ---- Resume ----

struct ResumeCase {
    const char* name;
    bool cloud;
    // Written over the finished run's status before the second call, to make it look as if it had
    // stopped in that state.
    RunStatus storedStatus;
    // Makes the stored run differ from what the new call computes.
    std::function<void(LongSessionAnalysisRun&)> change;
    // Whether the second call has to return the first run's id and not that of a new run.
    bool resumed;
    // Asks for a random id that no stored run has, in place of the first run's.
    bool unknownID = false;
};

class ResumeTest : public AnalysisRunTest, public ::testing::WithParamInterface<ResumeCase> { };

// A first call creates a real run, which is then edited in the repository and asked for again.
// Each refused case has to start a new run and still succeed; a run that cannot be resumed is not
// an error.
TEST_P(ResumeTest, aRunResumesOnlyWhenEveryCheckHolds)
{
    const ResumeCase& c = GetParam();
    useCloud(c.cloud);
    const QString text = eightSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> first = runAnalysis(request(directory, text));
    ASSERT_TRUE(first);
    LongSessionAnalysisRun stored = storedRun(directory, first->runID);
    stored.status = c.storedStatus;
    // An empty std::function tests as false, and calling one would throw.
    if (c.change)
        c.change(stored);
    ASSERT_TRUE(repository(directory).updateRun(stored));

    const QUuid asked = c.unknownID ? QUuid::createUuid() : first->runID;
    const Result<Analysis::Outcome> second = runAnalysis(request(directory, text, asked));
    ASSERT_TRUE(second);
    // Comparing the two truths lets one line serve the rows that resume and those that do not.
    EXPECT_EQ(second->runID == first->runID, c.resumed);
    // Whether resumed or new, the session must name the run that was actually used.
    EXPECT_EQ(loaded(storeAt(directory)).pendingAnalysisRunID, second->runID);
    if (!c.resumed) {
        // A refused run stays on disk exactly as it was. A resumed one is rewritten, so the
        // comparison would not hold for it.
        EXPECT_EQ(storedRun(directory, first->runID), stored);
    }
}

// An empty function, for rows in which nothing but the status is changed.
const auto keep = std::function<void(LongSessionAnalysisRun&)>();

// The rows up to cloudRecoveryIdentityOther use the running status, which can be resumed by
// itself, so the one difference in each is what refuses it. The rest vary the status: running and
// partial resume for both providers, failed and cancelled only for cloud, and completed for
// neither. A cloud run that is still planning is not resumed.
INSTANTIATE_TEST_SUITE_P(Checks, ResumeTest,
    ::testing::Values(ResumeCase { "unknownRun", false, RunStatus::running, keep, false, true },
        ResumeCase { "otherSession", false, RunStatus::running,
            [](LongSessionAnalysisRun& run) { run.sessionID = QUuid::createUuid(); }, false },
        ResumeCase { "otherText", false, RunStatus::running,
            [](LongSessionAnalysisRun& run) { run.sourceRevisionSHA256 = QString(64, u'0'); }, false },
        ResumeCase { "otherModel", false, RunStatus::running,
            [](LongSessionAnalysisRun& run) { run.modelID = QStringLiteral("llama3"); }, false },
        ResumeCase { "otherProviderGroup", false, RunStatus::running,
            [](LongSessionAnalysisRun& run) { run.providerGroup = QStringLiteral("cloud"); }, false },
        ResumeCase { "meetingKind", false, RunStatus::running,
            [](LongSessionAnalysisRun& run) { run.kind = LongSessionAnalysisRunKind::postMeeting; }, false },
        ResumeCase { "otherPromptVersion", false, RunStatus::running,
            [](LongSessionAnalysisRun& run) { run.promptVersion = QStringLiteral("old-prompts"); }, false },
        ResumeCase { "cloudRecoveryIdentityAbsent", true, RunStatus::running,
            [](LongSessionAnalysisRun& run) { run.personalRecoveryIdentity.reset(); }, false },
        ResumeCase { "cloudRecoveryIdentityOther", true, RunStatus::running,
            [](LongSessionAnalysisRun& run) { run.personalRecoveryIdentity = QString(64, u'1'); }, false },
        ResumeCase { "localRunning", false, RunStatus::running, keep, true },
        ResumeCase { "cloudRunning", true, RunStatus::running, keep, true },
        ResumeCase { "localPartial", false, RunStatus::partial, keep, true },
        ResumeCase { "cloudPartial", true, RunStatus::partial, keep, true },
        ResumeCase { "localFailed", false, RunStatus::failed, keep, false },
        ResumeCase { "cloudFailed", true, RunStatus::failed, keep, true },
        ResumeCase { "localCancelled", false, RunStatus::cancelled, keep, false },
        ResumeCase { "cloudCancelled", true, RunStatus::cancelled, keep, true },
        ResumeCase { "localCompleted", false, RunStatus::completed, keep, false },
        ResumeCase { "cloudCompleted", true, RunStatus::completed, keep, false },
        ResumeCase { "cloudPlanning", true, RunStatus::planning, keep, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalysisRunTest, aResumedRunClearsItsEndAndRefillsOnlyAnEmptyWindowList)
{
    const QString text = eightSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> first = runAnalysis(request(directory, text));
    ASSERT_TRUE(first);
    LongSessionAnalysisRun stored = storedRun(directory, first->runID);
    // Partial can be resumed, while the completed status left by the first call would lead to a
    // new run.
    stored.status = RunStatus::partial;
    // With the windows gone there is nothing to continue from, so the resume has to plan them
    // again.
    stored.windows.clear();
    stored.completedWindowIDs.clear();
    stored.error = QStringLiteral("earlier");
    stored.providerErrorMessage = QStringLiteral("HTTP 503");
    ASSERT_TRUE(repository(directory).updateRun(stored));
    // The clock moves on so that a resume which reset startedAt would be noticed below.
    clock.setWallNow(utc(2026, 1, 2, 5));

    ASSERT_TRUE(runAnalysis(request(directory, text, first->runID)));
    const LongSessionAnalysisRun refilled = storedRun(directory, first->runID);
    EXPECT_EQ(windowIDs(refilled).size(), 8);
    EXPECT_EQ(refilled.status, RunStatus::completed);
    // Both texts of the earlier failure have to go, or a completed run would still show "earlier"
    // and "HTTP 503".
    EXPECT_FALSE(refilled.error.has_value());
    EXPECT_FALSE(refilled.providerErrorMessage.has_value());
    EXPECT_EQ(refilled.startedAt, stored.startedAt);

    // A stored list stays even when the planner would cut other windows.
    LongSessionAnalysisRun narrowed = refilled;
    narrowed.status = RunStatus::running;
    // The planner would give eight windows for this text, so a list of two after the resume proves
    // that it was not replaced.
    narrowed.windows = narrowed.windows.mid(0, 2);
    narrowed.completedWindowIDs = { QStringLiteral("W0001"), QStringLiteral("W0002") };
    ASSERT_TRUE(repository(directory).updateRun(narrowed));
    // The script gathers ids over all calls in the test. Clearing it here leaves only what the
    // last resume extracts.
    script.extractedWindowIDs.clear();
    ASSERT_TRUE(runAnalysis(request(directory, text, first->runID)));
    EXPECT_EQ(windowIDs(storedRun(directory, first->runID)),
        (QStringList { QStringLiteral("W0001"), QStringLiteral("W0002") }));
    // Both windows' stored results were reused.
    EXPECT_TRUE(script.extractedWindowIDs.isEmpty());
}

// One way of continuing a partial run: which provider, whether the user asked for it, and whether
// the execution id has to change.
struct ContinuationCase {
    const char* name;
    bool cloud;
    bool userInitiated;
    bool newExecution;
};

class ContinuationTest : public AnalysisRunTest, public ::testing::WithParamInterface<ContinuationCase> { };

// The run id stays the same in all rows; what may change is personalExecutionID, which marks one
// execution within the run.
TEST_P(ContinuationTest, onlyTheUsersContinuationOfACloudRunStartsANewExecution)
{
    const ContinuationCase& c = GetParam();
    useCloud(c.cloud);
    const QString text = eightSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> first = runAnalysis(request(directory, text));
    ASSERT_TRUE(first);
    LongSessionAnalysisRun stored = storedRun(directory, first->runID);
    // Partial is resumed for local and cloud alike, so each row reaches the continuation.
    stored.status = RunStatus::partial;
    ASSERT_TRUE(repository(directory).updateRun(stored));

    ASSERT_TRUE(runAnalysis(
        request(directory, text, first->runID, LongSessionPromptPurpose::personal, c.userInitiated)));
    const LongSessionAnalysisRun resumed = storedRun(directory, first->runID);
    // Two empty optionals compare equal, so a local run, which has no execution id before or
    // after, counts as unchanged.
    EXPECT_EQ(resumed.personalExecutionID != stored.personalExecutionID, c.newExecution);
    EXPECT_EQ(resumed.personalExecutionID.has_value(), c.cloud);
}

// The user's wish matters only for cloud: the automatic cloud row keeps its id, and the local row
// has none to renew.
INSTANTIATE_TEST_SUITE_P(Continuations, ContinuationTest,
    ::testing::Values(ContinuationCase { "cloudByUser", true, true, true },
        ContinuationCase { "cloudAutomatic", true, false, false },
        ContinuationCase { "localByUser", false, true, false }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Source frame ----

struct FrameFailureCase {
    const char* name;
    Error error;
    RunStatus status;
    // The text expected in the run's error field, which need not be the short form that
    // safeAnalysisErrorMessage() gives.
    QString storedError;
};

class SourceFrameFailureTest : public AnalysisRunTest,
                               public ::testing::WithParamInterface<FrameFailureCase> { };

// The run is already stored when the frame is asked for, so a failure there must close it and not
// leave it looking active.
TEST_P(SourceFrameFailureTest, aFailedSourceFrameEndsTheRunMarked)
{
    // A local run does not ask for a source frame, so the scripted failure would not be met.
    useCloud(true);
    script.sourceFrameFailure = GetParam().error;
    const QString text = eightSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_FALSE(outcome);
    // The caller gets the original error unchanged, while the run keeps only a text and a status.
    EXPECT_EQ(outcome.error(), GetParam().error);
    // A failed result carries no run id, so the run is found as the only one in the session.
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.error, GetParam().storedError);
    EXPECT_EQ(run.endedAt, clock.wallNow());
    // The frame comes before the extraction, so no window may have been worked on.
    EXPECT_TRUE(script.extractedWindowIDs.isEmpty());
}

// Both cancelling errors end the run as cancelled but store different texts: a plain "cancelled"
// for the task, the localized message for the model. The HTTP row stores the full message for
// status 502.
INSTANTIATE_TEST_SUITE_P(Failures, SourceFrameFailureTest,
    ::testing::Values(FrameFailureCase { "taskCancelled", Error::cancelled(), RunStatus::cancelled,
                          QStringLiteral("cancelled") },
        FrameFailureCase { "modelCancelled", structureFailure(StructureError::Kind::cancelled),
            RunStatus::cancelled,
            errorMessage(StructureError { StructureError::Kind::cancelled, {}, 0 }, AppLanguage::en) },
        FrameFailureCase { "httpError", httpError(502), RunStatus::failed,
            errorMessage(StructureError { StructureError::Kind::http, {}, 502 }, AppLanguage::en) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalysisRunTest, aTranscriptWithoutWindowsSkipsTheFrameAndCompletesEmpty)
{
    useCloud(true);
    // An empty list makes the planner cut no windows although the transcript has text.
    script.plannedWindows = QList<AnalysisWindow> {};
    const QString text = eightSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    // Having nothing to extract counts as success with an empty artifact, not as a failure.
    EXPECT_EQ(outcome->kind, Analysis::Outcome::Kind::completed);
    EXPECT_TRUE(outcome->artifact.items.isEmpty());
    EXPECT_FALSE(outcome->artifact.overview.has_value());
    // Even a cloud run leaves the frame out when no window would use it.
    EXPECT_FALSE(script.stageCalls.contains(QStringLiteral("frame")));
    // With no windows there are no steps to count, so no progress is reported.
    EXPECT_TRUE(progress_.isEmpty());
}

} // namespace
} // namespace velmora::test
