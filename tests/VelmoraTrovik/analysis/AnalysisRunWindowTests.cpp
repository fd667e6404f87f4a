// The window loop of a personal run: what each kind of extraction result or
// failure does to the run record, the pieces that replace a window, the
// progress reports, the decision after the last window, and cancelling.

#include "AnalysisRunTestSupport.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Kind = StructureError::Kind;

const QString kW1 = QStringLiteral("W0001");
const QString kW2 = QStringLiteral("W0002");

QString threeSentences()
{
    return eightSentences().left(30);
}

QString englishText(Kind kind, int status = 0)
{
    return errorMessage(StructureError { kind, {}, status }, AppLanguage::en);
}

// ---- One window's result × provider ----

struct WindowCase {
    const char* name;
    bool cloud;
    // The first answer of W0001 (units S000001 and S000002); W0002 (S000003)
    // and every piece answer normally.
    Result<QString> firstAnswer;
    std::optional<Error> thrown;
    std::optional<Analysis::Outcome::Kind> outcome;
    RunStatus status;
    QStringList windows;
    QStringList completed;
    QStringList failed;
    std::optional<QString> error;
    QList<ProgressLine> progress;
    std::optional<std::map<QString, qint64>> dropped = std::nullopt;
};

class WindowScenarioTest : public AnalysisRunTest, public ::testing::WithParamInterface<WindowCase> { };

TEST_P(WindowScenarioTest, theResultOfOneWindowShapesTheRunAndItsReports)
{
    const WindowCase& c = GetParam();
    useCloud(c.cloud);
    script.unitsPerWindow = 2;
    script.windowAnswers[kW1] = { c.firstAnswer };
    const QString text = threeSentences();
    const QString directory = session(text);

    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    if (c.thrown) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), *c.thrown);
    } else {
        ASSERT_TRUE(outcome) << outcome.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(outcome->kind, *c.outcome);
        if (outcome->kind == Analysis::Outcome::Kind::partial) {
            EXPECT_EQ(outcome->failedWindowIDs, c.failed);
        }
    }
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(windowIDs(run), c.windows);
    EXPECT_EQ(run.completedWindowIDs, c.completed);
    EXPECT_EQ(run.failedWindowIDs, c.failed);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(progress_, c.progress);
    EXPECT_EQ(run.droppedCandidateCounts, c.dropped);
    EXPECT_EQ(progressOffMainThread, 0);
    // No failed answer leaves a window artifact behind.
    if (!c.firstAnswer || c.firstAnswer.value() == QStringLiteral("garbage")) {
        EXPECT_FALSE(
            repository(directory).loadArtifact<Candidates>(run.id, QStringLiteral("extracted-W0001.json")));
    }
}

const Result<QString> kGarbage = QStringLiteral("garbage");
const Result<QString> kNoValidContent = QStringLiteral("noValidContent");
const Result<QString> kDefault = QStringLiteral("S000001 观点一\nS000002 观点二");
Result<QString> failure(Error error)
{
    return std::unexpected(std::move(error));
}

const QStringList kBoth { kW1, kW2 };
const QStringList kFPieces { kW2, QStringLiteral("W0001-F1"), QStringLiteral("W0001-F2") };
const QStringList kFPiecesDone { QStringLiteral("W0001-F1"), QStringLiteral("W0001-F2"), kW2 };
const QStringList kTPieces { kW2, QStringLiteral("W0001-1"), QStringLiteral("W0001-2") };
const QStringList kTPiecesDone { QStringLiteral("W0001-1"), QStringLiteral("W0001-2"), kW2 };
const auto kCompleted = std::optional(Analysis::Outcome::Kind::completed);
const auto kPartial = std::optional(Analysis::Outcome::Kind::partial);
const auto kNone = std::optional<Analysis::Outcome::Kind>();
const QList<ProgressLine> kTwoWindows { { 1, 2, 0, {}, 2 }, { 2, 2, 0, {}, 3 } };
const QList<ProgressLine> kPiecesNoSplitReport { { 1, 3, 0, {}, 1 }, { 2, 3, 0, {}, 2 }, { 3, 3, 0, {}, 3 } };
const QList<ProgressLine> kPiecesWithSplitReport { { 0, 3, 0, {}, 0 }, { 1, 3, 0, {}, 1 }, { 2, 3, 0, {}, 2 },
    { 3, 3, 0, {}, 3 } };

INSTANTIATE_TEST_SUITE_P(Results, WindowScenarioTest,
    ::testing::Values(
        WindowCase { "localSomeDropped", false, QStringLiteral("S000001 观点一\ndrop\nS000009 别处"), {},
            kCompleted, RunStatus::completed, kBoth, kBoth, {}, {},
            { { 1, 2, 0, {}, 1 }, { 2, 2, 0, {}, 2 } }, std::map<QString, qint64> { { kW1, 2 } } },
        WindowCase { "localOk", false, kDefault, {}, kCompleted, RunStatus::completed, kBoth, kBoth, {}, {},
            kTwoWindows },
        WindowCase { "cloudOk", true, kDefault, {}, kCompleted, RunStatus::completed, kBoth, kBoth, {}, {},
            kTwoWindows },
        WindowCase { "localNoValidContent", false, kNoValidContent, {}, kCompleted, RunStatus::completed,
            kBoth, kBoth, {}, {}, { { 1, 2, 0, {}, 0 }, { 2, 2, 0, {}, 1 } } },
        WindowCase { "cloudNoValidContent", true, kNoValidContent, {}, kCompleted, RunStatus::completed,
            kBoth, kBoth, {}, {}, { { 1, 2, 0, {}, 0 }, { 2, 2, 0, {}, 1 } } },
        WindowCase { "localMalformed", false, kGarbage, {}, kCompleted, RunStatus::completed, kFPieces,
            kFPiecesDone, {}, {}, kPiecesWithSplitReport },
        WindowCase { "cloudMalformed", true, failure(structureFailure(Kind::malformedResponse)), {},
            kCompleted, RunStatus::completed, kFPieces, kFPiecesDone, {}, {}, kPiecesWithSplitReport },
        WindowCase { "localTruncated", false, failure(structureFailure(Kind::outputTruncated)), {},
            kCompleted, RunStatus::completed, kTPieces, kTPiecesDone, {}, {}, kPiecesNoSplitReport },
        WindowCase { "cloudTruncated", true, failure(structureFailure(Kind::outputTruncated)), {}, kCompleted,
            RunStatus::completed, kTPieces, kTPiecesDone, {}, {}, kPiecesWithSplitReport },
        // Two thirds of the text uncovered: too much to go on.
        WindowCase { "localHttpError", false, failure(httpError(503)), {}, kPartial, RunStatus::partial,
            kBoth, { kW2 }, { kW1 }, englishText(Kind::http, 503),
            { { 1, 2, 1, englishText(Kind::http, 503), 1 } } },
        WindowCase { "cloudHttpError", true, failure(httpError(503)), httpError(503), kNone,
            RunStatus::failed, kBoth, {}, { kW1 }, englishText(Kind::http, 503), {} },
        WindowCase { "localCancelled", false, failure(Error::cancelled()), Error::cancelled(), kNone,
            RunStatus::running, kBoth, {}, {}, {}, {} },
        WindowCase { "cloudCancelled", true, failure(Error::cancelled()), Error::cancelled(), kNone,
            RunStatus::cancelled, kBoth, {}, {}, QStringLiteral("cancelled"), {} }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Pieces and giving up ----

TEST_F(AnalysisRunTest, aCloudRunStopsExtractingAfterThreeCutOffAnswersInARow)
{
    useCloud(true);
    script.unitsPerWindow = 4;
    const Result<QString> cut = failure(structureFailure(Kind::outputTruncated));
    script.windowAnswers[kW1] = { cut };
    script.windowAnswers[QStringLiteral("W0001-1")] = { cut };
    script.windowAnswers[QStringLiteral("W0001-1-1")] = { cut };
    const QString text = eightSentences();
    const QString directory = session(text);

    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    const QStringList failed { QStringLiteral("W0001-1-1"), QStringLiteral("W0001-1-2"),
        QStringLiteral("W0001-2"), kW2 };
    EXPECT_EQ(outcome->kind, Analysis::Outcome::Kind::partial);
    EXPECT_EQ(outcome->failedWindowIDs, failed);
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(run.status, RunStatus::partial);
    EXPECT_EQ(run.failedWindowIDs, failed);
    EXPECT_EQ(run.error, LongSessionPostMeetingAnalysisRun::kRepeatedTruncationError);
    EXPECT_EQ(script.extractedWindowIDs,
        (QStringList { kW1, QStringLiteral("W0001-1"), QStringLiteral("W0001-1-1") }));
    // Two splits reported, the stop not.
    EXPECT_EQ(progress_, (QList<ProgressLine> { { 0, 3, 0, {}, 0 }, { 0, 4, 0, {}, 0 } }));
}

TEST_F(AnalysisRunTest, aSuccessBetweenCutOffAnswersResetsTheStreak)
{
    useCloud(true);
    script.unitsPerWindow = 4;
    const Result<QString> cut = failure(structureFailure(Kind::outputTruncated));
    script.windowAnswers[kW1] = { cut };
    script.windowAnswers[QStringLiteral("W0001-2")] = { cut };
    // One unit: it cannot be split, so it is only given up.
    script.windowAnswers[QStringLiteral("W0001-2-1")] = { cut };
    const QString text = eightSentences();
    const QString directory = session(text);

    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Analysis::Outcome::Kind::partial);
    EXPECT_EQ(outcome->failedWindowIDs, QStringList { QStringLiteral("W0001-2-1") });
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(run.completedWindowIDs,
        (QStringList { QStringLiteral("W0001-1"), QStringLiteral("W0001-2-2"), kW2 }));
    EXPECT_FALSE(run.error.has_value());
    EXPECT_EQ(script.extractedWindowIDs.last(), kW2);
}

TEST_F(AnalysisRunTest, aLocalPieceOrSingleUnitWindowCutOffIsGivenUpWithTheFixedText)
{
    script.unitsPerWindow = 2;
    const Result<QString> cut = failure(structureFailure(Kind::outputTruncated));
    script.windowAnswers[kW1] = { cut };
    script.windowAnswers[QStringLiteral("W0001-2")] = { cut };
    script.windowAnswers[kW2] = { cut };
    const QString text = threeSentences();
    const QString directory = session(text);

    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Analysis::Outcome::Kind::partial);
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(run.failedWindowIDs, (QStringList { QStringLiteral("W0001-2"), kW2 }));
    EXPECT_EQ(run.error, LongSessionPostMeetingAnalysisRun::kTruncatedWindowError);
    // The pieces carry read-only context around their cores.
    const AnalysisWindow second = run.windows.last();
    EXPECT_EQ(second.id, QStringLiteral("W0001-2"));
    EXPECT_EQ(second.contextBefore, text.left(10));
    EXPECT_EQ(second.contextAfter, text.mid(20, 10));
    EXPECT_EQ(script.extractionCalls[QStringLiteral("W0001-2")], 1);
}

TEST_F(AnalysisRunTest, aMalformedAnswerRetriesAWindowOnceAndThenGivesItUp)
{
    script.unitsPerWindow = 1;
    script.windowAnswers[kW1] = { QStringLiteral("garbage") };
    script.windowAnswers[QStringLiteral("W0001-F1")] = { QStringLiteral("garbage") };
    const QString text = eightSentences().left(20);
    const QString directory = session(text);

    ASSERT_TRUE(runAnalysis(request(directory, text)));
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(windowIDs(run), (QStringList { kW2, QStringLiteral("W0001-F1") }));
    EXPECT_EQ(run.windows.last().coreSourceIDs, QStringList { QStringLiteral("S000001") });
    EXPECT_TRUE(run.windows.last().contextBefore.isEmpty() && run.windows.last().contextAfter.isEmpty());
    EXPECT_EQ(run.failedWindowIDs, QStringList { QStringLiteral("W0001-F1") });
    EXPECT_EQ(run.error, englishText(Kind::malformedResponse));
    EXPECT_EQ(script.extractedWindowIDs, (QStringList { kW1, QStringLiteral("W0001-F1"), kW2 }));
}

TEST_F(AnalysisRunTest, droppedCountsFollowTheLatestSuccessOfAWindow)
{
    script.unitsPerWindow = 1;
    script.windowAnswers[kW1] = { QStringLiteral("S000001 观点\ndrop\ndrop") };
    script.windowAnswers[kW2] = { failure(httpError(500)) };
    const QString text = threeSentences();
    const QString directory = session(text);
    const Result<Analysis::Outcome> first = runAnalysis(request(directory, text));
    ASSERT_TRUE(first);
    LongSessionAnalysisRun stored = storedRun(directory, first->runID);
    EXPECT_EQ(stored.droppedCandidateCounts, (std::map<QString, qint64> { { kW1, 2 } }));
    ASSERT_EQ(stored.status, RunStatus::partial);

    // W0001 is extracted anew and drops nothing; W0002 now succeeds too.
    stored.completedWindowIDs.removeAll(kW1);
    ASSERT_TRUE(repository(directory).updateRun(stored));
    const Result<Analysis::Outcome> second = runAnalysis(request(directory, text, first->runID));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind, Analysis::Outcome::Kind::completed);
    const LongSessionAnalysisRun resumed = storedRun(directory, first->runID);
    EXPECT_FALSE(resumed.droppedCandidateCounts.has_value());
    EXPECT_TRUE(resumed.failedWindowIDs.isEmpty());
}

// ---- Provider texts ----

class MaskedErrorTest : public AnalysisRunTest, public ::testing::WithParamInterface<bool> { };

TEST_P(MaskedErrorTest, aProviderErrorEchoingTheKeyIsStoredMasked)
{
    const bool cloud = GetParam();
    useCloud(cloud);
    const QString key = QStringLiteral("sk-velmora-test-0123456789abcdef");
    settings->setStructureCloudAPIKeyStorage(key);
    script.windowAnswers[kW1] = { failure(providerFailure(QStringLiteral("invalid key ") + key + u'.')) };
    const QString text = threeSentences();
    const QString directory = session(text);
    (void)runAnalysis(request(directory, text));
    const LongSessionAnalysisRun run = onlyRun(directory);
    ASSERT_TRUE(run.error.has_value());
    EXPECT_FALSE(run.error->contains(key)) << run.error->toStdString();
    EXPECT_TRUE(run.error->contains(QStringLiteral("invalid key")));
}

INSTANTIATE_TEST_SUITE_P(Providers, MaskedErrorTest, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? std::string("cloud") : std::string("local"); });

// ---- The decision after the last window ----

struct GapCase {
    const char* name;
    qint64 firstWindowEnd;
    Analysis::Outcome::Kind outcome;
};

class UncoveredShareTest : public AnalysisRunTest, public ::testing::WithParamInterface<GapCase> { };

TEST_P(UncoveredShareTest, aLocalRunGoesOnWithAtMostAQuarterUncovered)
{
    const qint64 end = GetParam().firstWindowEnd;
    AnalysisWindow first;
    first.id = kW1;
    first.coreSourceIDs = { QStringLiteral("S000001") };
    first.coreStartChar = 0;
    first.coreEndChar = end;
    AnalysisWindow second;
    second.id = kW2;
    second.coreSourceIDs = { QStringLiteral("S000002") };
    second.coreStartChar = end;
    second.coreEndChar = 4 * 25;
    script.plannedWindows = QList<AnalysisWindow> { first, second };
    script.windowAnswers[kW1] = { failure(httpError(500)) };
    const QString text = threeSentences();
    const QString directory = session(text);

    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, GetParam().outcome);
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(run.failedWindowIDs, QStringList { kW1 });
    EXPECT_EQ(run.status,
        GetParam().outcome == Analysis::Outcome::Kind::completed ? RunStatus::completed : RunStatus::partial);
}

INSTANTIATE_TEST_SUITE_P(Shares, UncoveredShareTest,
    ::testing::Values(GapCase { "quarter", 25, Analysis::Outcome::Kind::completed },
        GapCase { "overAQuarter", 26, Analysis::Outcome::Kind::partial }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalysisRunTest, failedWindowsWithoutAnyCandidateEndPartial)
{
    script.windowAnswers[kW1] = { failure(httpError(500)) };
    script.windowAnswers[kW2] = { kNoValidContent };
    script.windowAnswers[QStringLiteral("W0003")] = { kNoValidContent };
    script.windowAnswers[QStringLiteral("W0004")] = { kNoValidContent };
    const QString text = eightSentences().left(40);
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Analysis::Outcome::Kind::partial);
}

TEST_F(AnalysisRunTest, aLocalRunWithNothingFoundCompletesWithAnEmptyFinalArtifact)
{
    script.windowAnswers[kW1] = { kNoValidContent };
    const QString text = eightSentences().left(10);
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->kind, Analysis::Outcome::Kind::completed);
    EXPECT_EQ(outcome->artifact.overview,
        (LongSessionOverviewState { LongSessionOverviewState::Status::notGenerated, 0, 0, std::nullopt }));
    EXPECT_FALSE(outcome->artifact.meetingTitle || outcome->artifact.summary);
    EXPECT_TRUE(script.titleCalls.isEmpty());
    EXPECT_FALSE(script.stageCalls.contains(QStringLiteral("summary")));
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(run.status, RunStatus::completed);
    EXPECT_EQ(run.finalArtifactPath, QStringLiteral("artifacts/final.json"));
    EXPECT_EQ(
        repository(directory).loadArtifact<LongSessionMeetingArtifact>(run.id, QStringLiteral("final.json")),
        outcome->artifact);
}

TEST_F(AnalysisRunTest, aResumedRunThatSplitsAnEarlierCompletedWindowCanStillComplete)
{
    const QString text = eightSentences().left(20);
    const QString directory = session(text);
    const Result<Analysis::Outcome> first = runAnalysis(request(directory, text));
    ASSERT_TRUE(first);
    LongSessionAnalysisRun stored = storedRun(directory, first->runID);
    stored.status = RunStatus::partial;
    ASSERT_TRUE(repository(directory).updateRun(stored));
    // W0001's stored result no longer reads as candidates: it is extracted
    // again, answers malformed and is replaced by its piece.
    ASSERT_TRUE(repository(directory).saveArtifact(
        LongSessionOverviewState {}, first->runID, QStringLiteral("extracted-W0001.json")));
    script.windowAnswers[kW1] = { QStringLiteral("garbage") };

    const Result<Analysis::Outcome> second = runAnalysis(request(directory, text, first->runID));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->runID, first->runID);
    EXPECT_EQ(second->kind, Analysis::Outcome::Kind::completed);
    const LongSessionAnalysisRun run = storedRun(directory, first->runID);
    EXPECT_EQ(run.status, RunStatus::completed);
    EXPECT_EQ(run.completedWindowIDs, (QStringList { kW2, QStringLiteral("W0001-F1") }));
    EXPECT_EQ(windowIDs(run), (QStringList { kW2, QStringLiteral("W0001-F1") }));
}

TEST_F(AnalysisRunTest, aResumedRunReusesEveryCompletedWindowAndReportsEach)
{
    useCloud(true);
    const QString text = eightSentences().left(30);
    const QString directory = session(text);
    const Result<Analysis::Outcome> first = runAnalysis(request(directory, text));
    ASSERT_TRUE(first);
    LongSessionAnalysisRun stored = storedRun(directory, first->runID);
    stored.status = RunStatus::partial;
    // A changed entry of W0002 no longer vouches for its stored result.
    (*stored.personalExtractionHashes)[kW2] = QString(64, u'0');
    ASSERT_TRUE(repository(directory).updateRun(stored));
    script.extractedWindowIDs.clear();
    progress_.clear();

    const Result<Analysis::Outcome> second = runAnalysis(request(directory, text, first->runID));
    ASSERT_TRUE(second);
    EXPECT_EQ(script.extractedWindowIDs, QStringList { kW2 });
    EXPECT_EQ(
        progress_, (QList<ProgressLine> { { 3, 3, 0, {}, 1 }, { 3, 3, 0, {}, 2 }, { 3, 3, 0, {}, 3 } }));
    EXPECT_EQ(storedRun(directory, first->runID).completedWindowIDs,
        (QStringList { kW1, kW2, QStringLiteral("W0003") }));
}

// ---- Cancelling and the main thread ----

TEST_F(AnalysisRunTest, aCancelBetweenWindowsLeavesTheRunRunning)
{
    const QString text = threeSentences();
    const QString directory = session(text);
    CancellationToken cancel;
    afterProgress = [&] { cancel.cancel(); };
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text), cancel);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().isCancelled());
    const LongSessionAnalysisRun run = onlyRun(directory);
    EXPECT_EQ(run.status, RunStatus::running);
    EXPECT_FALSE(run.endedAt.has_value());
    EXPECT_EQ(run.completedWindowIDs, QStringList { kW1 });
    EXPECT_EQ(script.extractedWindowIDs, QStringList { kW1 });
}

TEST_F(AnalysisRunTest, aLocalWindowsAnswerIsReadOnAWorker)
{
    useCloud(false);
    const QString text = eightSentences().left(40);
    const QString directory = session(text);

    ASSERT_TRUE(runAnalysis(request(directory, text)));
    EXPECT_EQ(script.parseThreads.size(), script.extractedWindowIDs.size());
    ASSERT_FALSE(script.parseThreads.isEmpty());
    for (QThread* thread : std::as_const(script.parseThreads))
        EXPECT_NE(thread, qApp->thread());
}

class MainThreadProgressTest : public AnalysisRunTest, public ::testing::WithParamInterface<bool> { };

TEST_P(MainThreadProgressTest, progressReachesTheMainThreadBeforeTheNextWindow)
{
    useCloud(GetParam());
    QObject worker;
    QThread thread;
    worker.moveToThread(&thread);
    thread.start();
    script.extractionWorker = &worker;
    QList<qsizetype> reportsBeforeExtraction;
    script.beforeExtraction = [&](const QString&) { reportsBeforeExtraction.append(progress_.size()); };
    const QString text = eightSentences().left(40);
    const QString directory = session(text);

    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    thread.quit();
    thread.wait();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(progressOffMainThread, 0);
    EXPECT_EQ(reportsBeforeExtraction, (QList<qsizetype> { 0, 1, 2, 3 }));
    EXPECT_EQ(progress_.size(), 4);
}

INSTANTIATE_TEST_SUITE_P(Providers, MainThreadProgressTest, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? std::string("cloud") : std::string("local"); });

} // namespace
} // namespace velmora::test
