// The final insights of a finished session through the coordinator: the
// automatic finalisation, the summary merge over a scripted post-meeting
// analysis (completed, partial, failing, slow until cancelled), the user's
// cancel, over the real store in a private home.

#include "LongSessionFlowInsightsDrive.h"
#include "LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Store = LongSessionTranscriptStore;
using Manifest = Store::Manifest;
using Analysis = LongSessionPostMeetingAnalysis;
using Phase = LongSessionInsightPhase;
using HistoryItem = Store::HistoryItem;

// A card the user wrote: shown whatever the transcript says.
LongSessionInsightItem userCard(qint64 seq, const QString& point)
{
    // The creation time is fixed and no quote is set, so two cards built from the same seq and
    // point can be compared with == in the expected lists below.
    LongSessionInsightItem card;
    card.seq = seq;
    card.point = point;
    card.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
    card.createdAt = utc(2026, 1, 2, 3);
    return card;
}

// A card quoting words that are not in any transcript here.
LongSessionInsightItem unsupportedCard(qint64 seq)
{
    // The quote claims characters 0 to 12, which is the quote's own length of twelve characters
    // including the full stop. The range is therefore well formed, and it is the missing words
    // that leave the card unsupported. The evidence policy stays at its default, unlike in
    // userCard.
    LongSessionInsightItem card;
    card.seq = seq;
    card.point = QStringLiteral("无据可查");
    card.sourceQuote = QStringLiteral("这句话从未出现在原文里。");
    card.startChar = 0;
    card.endChar = 12;
    card.createdAt = utc(2026, 1, 2, 3);
    return card;
}

LongSessionInsightItem placeholder(qint64 seq)
{
    // Built on userCard so that the placeholder flag is what sets it apart: placeholder(2) has the
    // point "议题 2" and seq 2. A test that expects it to vanish is then testing the flag, not the
    // evidence check.
    LongSessionInsightItem card = userCard(seq, QStringLiteral("议题 %1").arg(seq));
    card.isMeetingTopicPlaceholder = true;
    return card;
}

// Fixture for a session that is already finished. Tests script the analysis first, start a run
// through the coordinator or the probe, and then read the view model, the stored manifest, or
// both.
class FinalInsightsTest : public CoordinatorTest {
protected:
    FinalInsightsTest()
    {
        // The notices are compared word for word in English, so the language must be pinned. Cases
        // that want another language set it again in their own body, after this constructor.
        settings->setAppLanguageRaw(QStringLiteral("en"));
        // The state the scripted analysis hands back on activation. A test adds the final items,
        // summary or overview it needs on top of this completed base.
        analysis.activationState.updatedAt = clock.wallNow();
        analysis.activationState.phase = QStringLiteral("completed");
    }

    // A finished session with `text`, opened on the workbench for `purpose`.
    Store openFinished(const QString& text = QStringLiteral("团队确认下周三发布第一版。"),
        LongSessionPromptPurpose purpose = LongSessionPromptPurpose::meeting)
    {
        // The order matters: the segments go in, then the session is marked terminal, then its
        // history item is read. The item is taken from the stored directory, so it has to be read
        // after both writes.
        Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        EXPECT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
        auto item = Store::historyItem(store.directory(), true, false, environment);
        // ASSERT macros cannot be used in a function that returns a value, so a missing item is
        // reported with ADD_FAILURE and the store is returned unopened. The caller's later checks
        // then fail as well.
        if (!item) {
            ADD_FAILURE() << "the session is not listed";
            return store;
        }
        // The last argument asks for recovery of an interrupted run. It is false here, so opening
        // the session does not look for one.
        coordinator->openHistoricalSession(*item, true, false);
        EXPECT_TRUE(viewModel.isActiveSessionDirectory(store.directory()));
        // Both values are put into the insight state directly, after the open. Going through
        // selectInsightPromptPurpose instead would start a final run at once, and the tests want
        // to script the analysis before that happens.
        probe.insightsState().liveInsightsSwitched(true);
        probe.insightsState().purposeAssigned(purpose);
        return store;
    }

    // A run record of `directory` the analysis kept.
    void keepRun(const QString& directory, const LongSessionAnalysisRun& run)
    {
        // A failing ASSERT here returns from this helper alone; the calling test carries on.
        ASSERT_TRUE(LongSessionAnalysisRepository(analysisRuns, directory).createRun(run));
    }

    // Runs the user's final insights and waits for their task to end.
    void runFinalInsights()
    {
        // Selects the purpose the session already has, which on a finished session starts the run.
        // The purpose is dereferenced unchecked, so openFinished must have assigned one. The wait
        // ends at the first moment the flag is down, so it relies on the flag being up when the
        // selection returns.
        coordinator->selectInsightPromptPurpose(*viewModel.insightPromptPurpose(), *settings);
        ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));
    }
};

// ---- Finalisation after a transcription ----

struct FinalisationCase {
    // Becomes the suffix of the generated test name, so it has to be unique within the suite and
    // made of letters and digits.
    const char* name;
    // Picks which of two reasons keeps the rolling round from running: true marks the rolling
    // phase as failed, false marks the whole text as digested.
    bool phaseFailedBefore;
};

class FinalisationTest : public FinalInsightsTest, public ::testing::WithParamInterface<FinalisationCase> { };

// Both cases share every expectation, because the way the rolling phase ended must not change what
// the summary requests, shows or stores.
TEST_P(FinalisationTest, aDigestedOrFailedRunGoesStraightToOneSummaryAndStoresIt)
{
    const Store store = openFinished();
    // Nothing is left to digest, or the rolling phase failed: no rolling
    // round runs (there is no model to call), the summary runs once.
    if (GetParam().phaseFailedBefore)
        probe.insightsState().roundFailed(QStringLiteral("The round failed."));
    else
        probe.insightDigestedCharCount() = int(Graphemes::count(viewModel.rawText()));
    // One final card, so the screen and the manifest can both be checked for a count of 1.
    analysis.activationState.finalItems = QList<LongSessionInsightItem> { userCard(1, QStringLiteral("发布")) };
    analysis.activationState.finalNotesGenerated = true;
    analysis.activationTitle = QStringLiteral("Release plan");

    // waitFor runs the event loop until the coroutine has ended, so the checks below see its final
    // state and need no polling.
    QCoro::waitFor(probe.finalizeRollingInsights());
    // An ASSERT, since the next lines index the first request.
    ASSERT_EQ(analysis.requests.size(), 1);
    EXPECT_FALSE(analysis.requests[0].preferredResumeRunID);
    // The interface language is "en" in this fixture, so a hint of "zh" shows that the hint does
    // not follow the interface.
    EXPECT_EQ(analysis.requests[0].transcriptLanguageHint, QStringLiteral("zh"));
    EXPECT_EQ(viewModel.insightPhase(), Phase::completed);
    EXPECT_EQ(viewModel.insights().insightFinalItems().size(), 1);
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("Release plan"));
    EXPECT_FALSE(viewModel.insightGenerationInFlight());
    EXPECT_FALSE(probe.hasInsightTask());
    // Loads the manifest through the store instead of trusting the view model: the result has to
    // be written as well as shown.
    const Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.insights);
    EXPECT_EQ(manifest.insights->phase, QStringLiteral("completed"));
    EXPECT_EQ(manifest.insights->finalItems->size(), 1) << "the stored final notes stay";
}

// The generated names end in "digested" and "failedBefore", taken from the name field.
INSTANTIATE_TEST_SUITE_P(Cases, FinalisationTest,
    ::testing::Values(FinalisationCase { "digested", false }, FinalisationCase { "failedBefore", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FinalInsightsTest, aRollingRoundThatDigestsNothingEndsTheFlushAndTheSummaryStillRuns)
{
    // The tail's round cannot record its generation, so it digests nothing.
    int rounds = 0;
    // Replaces the recorder factory with one that counts its calls and fails each time. The
    // counter is captured by reference, so it shows how many rounds were attempted.
    provenanceRecorder = [&](const Store&) -> Result<LongSessionGenerationProvenance::Recorder> {
        ++rounds;
        return std::unexpected(Error(StructureError { StructureError::Kind::underlying, QStringLiteral("no journal"), 0 }));
    };
    // The coordinator is built anew after the recorder was replaced, so that it works with the
    // failing one. The session has to be opened after this, on the new coordinator.
    rebuildCoordinator();
    QString text;
    // arg(i) fills both places marked %1, so an item has 19 characters for i below 10 and 21 from
    // 10 on. Together that is 10 * 19 + 70 * 21 = 1660 characters of undigested tail.
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("第%1项：团队确认模块%1在下周完成测试。").arg(i);
    openFinished(text);
    // Zero digested characters leave the whole text as the tail, which forces the flush to try a
    // rolling round before the summary.
    probe.insightDigestedCharCount() = 0;

    QCoro::waitFor(probe.finalizeRollingInsights());
    EXPECT_EQ(rounds, 1) << "a round without progress is not retried";
    // The count must not advance for a round that failed, or the text would pass for digested
    // without having been read.
    EXPECT_EQ(probe.insightDigestedCharCount(), 0);
    EXPECT_EQ(analysis.requests.size(), 1);
    EXPECT_EQ(viewModel.insightPhase(), Phase::completed);
}

// Two parties could write the end state here: the cancel and the unwinding finalisation. The test
// fixes that the cancel's values win, although the coroutine finishes after it.
TEST_F(FinalInsightsTest, aCancelDuringTheFinalisationLeavesTheNewerRunItsFields)
{
    openFinished();
    // Marks everything as digested, so the finalisation goes to the summary without a rolling
    // round and the held run is the one being cancelled.
    probe.insightDigestedCharCount() = int(Graphemes::count(viewModel.rawText()));
    // Makes the scripted run park until it is released or cancelled, which gives the test a point
    // at which the work is certainly in flight.
    analysis.hold = true;
    auto finalisation = probe.finalizeRollingInsights();
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));

    coordinator->cancelInsightsByUser();
    // The task is moved because a QCoro task cannot be copied. Waiting for it matters: the checks
    // below must run after the cancelled coroutine has had its last chance to overwrite the
    // screen.
    QCoro::waitFor(std::move(finalisation));
    EXPECT_EQ(analysis.cancelledRuns, 1);
    // A cancelled run must not be published, so no activation is recorded.
    EXPECT_TRUE(analysis.activations.isEmpty());
    // The cancel owns the screen: completed, with its notice, not failed.
    EXPECT_EQ(viewModel.insightPhase(), Phase::completed);
    EXPECT_EQ(viewModel.insightFallbackNotice(),
        QStringLiteral("Cancelled. What was generated stays on the page; retry to fill in the rest."));
    EXPECT_FALSE(viewModel.insightGenerationInFlight());
    // The finalisation's own run ID and the task handle are cleared too; a leftover would make the
    // coordinator look busy after the cancel.
    EXPECT_FALSE(probe.insightFinalizationRunID());
    EXPECT_FALSE(probe.hasInsightTask());
}

TEST_F(FinalInsightsTest, anIncompleteTranscriptIsNotAnalysedAutomaticallyButOnRequest)
{
    const Store store = openFinished();
    // Changes the stored manifest after the session was opened. The automatic finalisation makes
    // no request, so it has to take this later status into account.
    ASSERT_TRUE(store.updateManifest([](Manifest& manifest) -> Result<Store::ManifestChange> {
        manifest.transcriptionStatus = QStringLiteral("incomplete");
        return Store::ManifestChange::write;
    }));
    test::drivePhase(viewModel, LongSessionPhase::completed);
    QCoro::waitFor(probe.finalizeRollingInsights());
    EXPECT_TRUE(analysis.requests.isEmpty());
    // The refusal is visible as a failed phase instead of passing silently.
    EXPECT_EQ(viewModel.insightPhase(), Phase::failed);

    // Same session and still incomplete, but started by the user: the request count goes from 0 to
    // 1.
    runFinalInsights();
    EXPECT_EQ(analysis.requests.size(), 1) << "the user's run does not make that test";
}

// ---- The summary merge ----

TEST_F(FinalInsightsTest, aCompletedRunIsActivatedShownAndNamesWhatItLeftOut)
{
    const Store store = openFinished();
    // Puts a rolling card on the screen before the run, so the final items checked later must come
    // from the activated state and not from what was already shown.
    probe.insightsState().localMeetingCardsMerged({ userCard(1, QStringLiteral("rolling")) });
    const QUuid runID = QUuid::createUuid();
    LongSessionAnalysisRun run;
    run.id = runID;
    run.status = LongSessionAnalysisRunStatus::completed;
    // The count of 2 is kept in the stored run under one window, and it comes back as "2 point(s)"
    // in the notice. The outcome below carries no such count, so the run has to be in the
    // repository before the run starts.
    run.setDroppedCandidateCount(QStringLiteral("w1"), 2);
    keepRun(store.directory(), run);
    analysis.outcome = [runID](const Analysis::RunRequest&) { return Analysis::Outcome::completed(runID, {}, {}); };
    analysis.activationState.items = { userCard(1, QStringLiteral("rolling")) };
    // Cards 2 and 3 go in. Card 3 fails the evidence check and card 2 remains, then takes number
    // 1, which gives the single expected card.
    analysis.activationState.finalItems = QList<LongSessionInsightItem> { userCard(2, QStringLiteral("final")),
        unsupportedCard(3) };
    analysis.activationState.summary = QStringLiteral("Summary");
    // A small number unlike the real text length, so that the check for 5 further down proves the
    // count came from the activated state.
    analysis.activationState.digestedCharCount = 5;
    // An empty title from the analysis must not erase the one the session already has.
    analysis.activationTitle = QString();

    runFinalInsights();
    ASSERT_EQ(analysis.activations.size(), 1);
    // An activation is recorded as a pair whose second part is the run ID. It must be the ID the
    // outcome named, since that is the run being published.
    EXPECT_EQ(analysis.activations[0].second, runID);
    EXPECT_EQ(viewModel.insightPhase(), Phase::completed);
    EXPECT_EQ(viewModel.insights().insightFinalItems(),
        QList<LongSessionInsightItem>({ userCard(1, QStringLiteral("final")) }))
        << "only cards whose evidence stands are shown, numbered again from 1";
    EXPECT_EQ(viewModel.insightSummary(), QString())
        << "a summary that may cite the dropped card is not kept";
    // Losing the summary turns the overview into a failed one with zero counts, so the user can
    // ask for the overview again.
    EXPECT_EQ(viewModel.insightOverview(),
        (LongSessionOverviewState { LongSessionOverviewState::Status::failed, 0, 0, std::nullopt }));
    EXPECT_EQ(viewModel.insightFallbackNotice(),
        QStringLiteral("Organizing finished, but 2 point(s) did not pass the source check and were left out. The "
                       "transcript is unchanged; you can organize again to fill the gap."));
    EXPECT_EQ(probe.insightDigestedCharCount(), 5);
    EXPECT_NE(viewModel.sessionTitle(), QString()) << "an empty title leaves the title alone";
    // The archive records its calls as strings. Publishing the result must produce exactly one
    // "derived:" call for this session's directory name, not one for each part that was stored.
    const std::vector<QString> calls = archive.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), QStringLiteral("derived:") + QFileInfo(store.directory()).fileName()),
        1);
}

struct PartialCase {
    const char* name;
    // Turned into window IDs c0, c1 and so on in the stored run. The first number in the notice
    // comes from there.
    int completedWindows;
    // Turned into window IDs f0, f1 and so on in the outcome, not in the stored run.
    int failedWindows;
    // When true, a final card is on screen before the run, and the notice must say that the
    // earlier result is shown again.
    bool previousResult;
    const char* language;
    // UTF-8 text, hence fromUtf8 at the comparison; the language code is plain ASCII and goes
    // through fromLatin1.
    const char* notice;
};

class PartialOutcomeTest : public FinalInsightsTest, public ::testing::WithParamInterface<PartialCase> { };

// The notice combines two sources. With 3 and 2 the stored run holds c0 to c2 and the outcome
// names f0 and f1, which reads "3 parts completed, 2 not yet".
TEST_P(PartialOutcomeTest, aPartialRunFailsWithTheNoticeOfWhatIsKept)
{
    const PartialCase& c = GetParam();
    settings->setAppLanguageRaw(QString::fromLatin1(c.language));
    const Store store = openFinished();
    if (c.previousResult)
        finalItemsShownOnScreen(probe.insightsState(), viewModel, { userCard(1, QStringLiteral("earlier")) });
    const QUuid runID = QUuid::createUuid();
    LongSessionAnalysisRun run;
    run.id = runID;
    run.status = LongSessionAnalysisRunStatus::partial;
    for (int i = 0; i < c.completedWindows; ++i)
        run.completedWindowIDs.push_back(QStringLiteral("c%1").arg(i));
    // Must happen before the run is started, because the outcome names just the run ID and the
    // completed windows are found in the stored record.
    keepRun(store.directory(), run);
    QStringList failed;
    for (int i = 0; i < c.failedWindows; ++i)
        failed.push_back(QStringLiteral("f%1").arg(i));
    // Captures the ID and the list by value, so the script does not depend on the locals of this
    // test.
    analysis.outcome = [runID, failed](const Analysis::RunRequest&) { return Analysis::Outcome::partial(runID, failed); };

    runFinalInsights();
    EXPECT_EQ(viewModel.insightPhase(), Phase::failed);
    EXPECT_EQ(viewModel.insightFallbackNotice(), QString::fromUtf8(c.notice));
    EXPECT_TRUE(analysis.activations.isEmpty()) << "a partial run is not published";
}

// The cases cover the choices behind the wording. Numbers appear when at least one window
// completed and at least one failed. With none completed the text has no numbers, and with no
// failed window (1 and 0) it falls back to a general sentence. A previous result changes the
// ending or the whole sentence.
INSTANTIATE_TEST_SUITE_P(Cases, PartialOutcomeTest,
    ::testing::Values(
        PartialCase { "someDone", 3, 2, false, "en",
            "3 parts completed, 2 not yet. What was generated stays on the page; retry to fill in the rest." },
        PartialCase { "someDoneInSimplified", 3, 2, false, "zhCN",
            "本次完成 3 段，还有 2 段未完成，已生成的内容保留在页面，可重试补齐。" },
        PartialCase { "someDoneRestored", 3, 2, true, "en",
            "3 parts completed, 2 not yet. This extraction failed. The previously saved result is shown again." },
        PartialCase { "noneDone", 0, 2, false, "zhTW", "本次整理未完成，原文和已有內容已保留，可稍後重試。" },
        PartialCase { "noneDoneRestored", 0, 2, true, "zhTW", "本次擷取失敗，已恢復顯示先前儲存的結果。" },
        PartialCase { "noFailedWindows", 1, 0, false, "zhCN",
            "观点整理未完成，原文和已有内容已保留。可稍后重新整理。" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FinalInsightsTest, aFailedRunShowsThePreviousResultAgain)
{
    openFinished();
    // Made from an older transcript: the card it no longer backs is kept.
    finalItemsShownOnScreen(probe.insightsState(), viewModel,
        { userCard(1, QStringLiteral("earlier")), unsupportedCard(2) }, true);
    // The run streams a card and a placeholder at 1 of 4 before it fails. Without this report the
    // test could not show that streamed items and the stage text are removed again.
    analysis.progressReports = { Analysis::ExtractionProgress { QUuid::createUuid(), 1, 4,
        { userCard(7, QStringLiteral("streamed")), placeholder(8) }, 0, LongSessionAnalysisRunStatus::running, {},
        MeetingProgressStage::synthesizingTopics(1, 4) } };
    // The error is the run's whole result here, so there is no outcome and no run ID to look up.
    analysis.outcome = [](const Analysis::RunRequest&) -> Result<Analysis::Outcome> {
        return std::unexpected(Error(StructureError { StructureError::Kind::underlying, QStringLiteral("gateway down"), 0 }));
    };

    runFinalInsights();
    EXPECT_EQ(viewModel.insightPhase(), Phase::failed);
    EXPECT_EQ(viewModel.insightFallbackNotice(),
        QStringLiteral("This extraction failed. The previously saved result is shown again."));
    // Two lists are kept apart: the displayed one hides card 2, whose quote has no backing in the
    // text, while the final items below still hold both cards.
    EXPECT_EQ(viewModel.insights().displayedInsightItems(),
        QList<LongSessionInsightItem>({ userCard(1, QStringLiteral("earlier")) }));
    EXPECT_EQ(viewModel.insights().insightFinalItems(),
        QList<LongSessionInsightItem>({ userCard(1, QStringLiteral("earlier")), unsupportedCard(2) }))
        << "the stored notes stay as they were";
    // The flag marks the visible cards as belonging to an earlier run and not to the one that just
    // failed.
    EXPECT_TRUE(viewModel.insights().insightUsingPreviousResult());
    EXPECT_TRUE(viewModel.insights().insightStreamingItems().isEmpty());
    EXPECT_EQ(viewModel.insights().insightStageStatusText(), std::nullopt);
    EXPECT_EQ(viewModel.insightError(), QStringLiteral("gateway down")) << "the provider's own failure is shown";
}

TEST_F(FinalInsightsTest, meetingProgressStreamsItsTopicsAndPersonalProgressStreamsNothing)
{
    // Both purposes get the same progress report in one test, so any difference in what is shown
    // comes from the purpose alone.
    for (const LongSessionPromptPurpose purpose : { LongSessionPromptPurpose::meeting, LongSessionPromptPurpose::personal }) {
        // Adds the purpose to every failure message, since both rounds of the loop run the same
        // lines.
        SCOPED_TRACE(int(purpose));
        openFinished(QStringLiteral("团队确认下周三发布第一版。"), purpose);
        analysis.hold = true;
        analysis.progressReports = { Analysis::ExtractionProgress { QUuid::createUuid(), 2, 5,
            { userCard(7, QStringLiteral("topic")) }, 0, LongSessionAnalysisRunStatus::running, {},
            MeetingProgressStage::scanningWindows(2, 5) } };
        coordinator->selectInsightPromptPurpose(purpose, *settings);
        // Waiting for the parked run makes sure the progress report has been delivered before the
        // screen is read.
        ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
        // The choice after the session ended starts its final insights at once.
        EXPECT_EQ(analysis.requests.back().purpose, purpose);
        EXPECT_EQ(viewModel.insightPhase(), Phase::running);
        // The counters 2 and 5 are shown for both purposes; the topics and the stage text differ
        // below.
        EXPECT_EQ(viewModel.insights().insightProgressCurrent(), 2);
        EXPECT_EQ(viewModel.insights().insightProgressTotal(), 5);
        if (purpose == LongSessionPromptPurpose::meeting) {
            EXPECT_EQ(viewModel.insights().insightStreamingItems().size(), 1);
            EXPECT_EQ(viewModel.insights().insightStageStatusText(), QStringLiteral("Scanning transcript"));
        } else {
            EXPECT_TRUE(viewModel.insights().insightStreamingItems().isEmpty());
            EXPECT_EQ(viewModel.insights().insightStageStatusText(), std::nullopt);
        }
        // The run is let go and waited for inside the loop, so the next round opens its session
        // with nothing in flight. The next round sets hold again.
        analysis.hold = false;
        analysis.releaseAll();
        ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));
    }
}

// Guards against a late result. The first run is parked, the session is replaced, and only then is
// the run let go.
TEST_F(FinalInsightsTest, aRunWhoseSessionWasLeftChangesNothingOnTheNewScreen)
{
    openFinished();
    analysis.hold = true;
    coordinator->selectInsightPromptPurpose(LongSessionPromptPurpose::meeting, *settings);
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));

    // Another session is opened: the generation changes and insights stop.
    openFinished(QStringLiteral("另一场会议讨论了预算。"));
    // Taken after the second open, so it is the title of the session now on screen.
    const auto shownTitle = viewModel.sessionTitle();
    // Would replace the visible title if the old run were still allowed to write to the screen.
    analysis.activationTitle = QStringLiteral("Stale title");
    analysis.releaseAll();
    // The old run may end as cancelled or as finished, depending on when the cancellation reaches
    // it. Either is acceptable, so the sum is what is waited for.
    ASSERT_TRUE(waitUntil([&] { return analysis.cancelledRuns + analysis.finishedRuns == 1; }));
    // Lets continuations queued by the ended run execute before the screen is checked; otherwise a
    // late write could be missed.
    QCoreApplication::processEvents();
    EXPECT_EQ(viewModel.sessionTitle(), shownTitle);
    EXPECT_NE(viewModel.insightPhase(), Phase::completed);
}

// ---- The user's cancel ----

TEST_F(FinalInsightsTest, aUserCancelIsIgnoredWhileRecordingOrWhenNothingRuns)
{
    openFinished();
    // The notice "before" serves as a marker: an effective cancel would replace it with the cancel
    // notice.
    probe.insightsState().finalRunCompleted(
        probe.currentInsightState(), viewModel.rawText(), QStringLiteral("before"));
    coordinator->cancelInsightsByUser();
    EXPECT_EQ(viewModel.insightFallbackNotice(), QStringLiteral("before")) << "nothing in flight";

    // Now something is in flight, so the cancel can no longer be ignored for lack of work. The
    // recording phase is the remaining reason.
    probe.insightsState().roundStarted();
    test::drivePhase(viewModel, LongSessionPhase::recording);
    // Read after the round has started. An unchanged ID afterwards shows that the round was not
    // invalidated.
    const QUuid runID = probe.insightRunID();
    coordinator->cancelInsightsByUser();
    EXPECT_EQ(viewModel.insightFallbackNotice(), QStringLiteral("before")) << "a live session";
    EXPECT_EQ(probe.insightRunID(), runID);
}

TEST_F(FinalInsightsTest, aUserCancelOfACloudJobCancelsOnlyTheJobAndKeepsTheItemsButPlaceholders)
{
    const Store store = openFinished();
    // A bare handle stands in for the job, so the test can see the cancellation on it without
    // running an analysis.
    TaskHandle job;
    probe.addCloudFinalInsightJob(store.directory(), job);
    // Shows the job at 1 of 3 with two real cards around a placeholder, so the cancel has
    // something to keep and something to remove.
    probe.insightsState().cloudJobShownAgain(true,
        Analysis::ExtractionProgress { QUuid::createUuid(), 1, 3,
            { userCard(1, QStringLiteral("A")), placeholder(2), userCard(3, QStringLiteral("B")) }, 0,
            LongSessionAnalysisRunStatus::running, {}, std::nullopt },
        true, QStringLiteral("stage"));
    const QUuid runID = probe.insightRunID();

    coordinator->cancelInsightsByUser();
    EXPECT_TRUE(job.isCancelled());
    EXPECT_EQ(probe.insightRunID(), runID) << "the coordinator's own insight work is left alone";
    EXPECT_FALSE(viewModel.insightGenerationInFlight());
    EXPECT_EQ(viewModel.insightPhase(), Phase::completed);
    EXPECT_EQ(viewModel.insightFallbackNotice(),
        QStringLiteral("Cancelled. What was generated stays on the page; retry to fill in the rest."));
    EXPECT_EQ(viewModel.insights().insightStageStatusText(), std::nullopt);
    // Cards 1 and 3 keep their numbers. Streamed items are filtered here but not renumbered,
    // unlike published final items.
    EXPECT_EQ(viewModel.insights().insightStreamingItems(),
        QList<LongSessionInsightItem>(
            { userCard(1, QStringLiteral("A")), userCard(3, QStringLiteral("B")) }));
    // The cancelled job no longer counts as running.
    probe.insightsState().roundStarted();
    // The job is still registered but cancelled, and a new round is in flight. This cancel
    // therefore has to reach the coordinator's own work; if the dead job still took it, the flag
    // would stay up.
    coordinator->cancelInsightsByUser();
    EXPECT_FALSE(viewModel.insightGenerationInFlight());
}

// ---- Cloud final-insight jobs ----

Analysis::ExtractionProgress meetingProgress(qint64 done, qint64 total, QList<LongSessionInsightItem> items)
{
    // The same done and total feed both the counters and the stage, so the two cannot disagree.
    // meetingProgress(2, 5, ...) reports 2 of 5 while scanning.
    return Analysis::ExtractionProgress { QUuid::createUuid(), done, total, std::move(items), 0,
        LongSessionAnalysisRunStatus::running, {}, MeetingProgressStage::scanningWindows(done, total) };
}

// With the cloud provider a final run becomes a job kept under its session directory instead of
// the coordinator's single insight task. These tests check what follows from that: it outlives a
// switch, it can be shown again, and its replacement has to queue.
class CloudInsightJobTest : public FinalInsightsTest {
protected:
    CloudInsightJobTest() { settings->setStructureProviderStorage(QStringLiteral("cloud")); }

    HistoryItem itemOf(const Store& store) const
    {
        // An unlisted session yields an empty item and no failure here; the caller's later checks
        // have to catch it.
        return Store::historyItem(store.directory(), true, false, environment).value_or(HistoryItem {});
    }
};

// Follows one job over two switches: started on the first session, hidden while the second is
// open, then shown again and finished on the first.
TEST_F(CloudInsightJobTest, aJobOutlivesASwitchAndIsShownAgainWhenItsSessionReturns)
{
    const Store first = openFinished();
    analysis.hold = true;
    analysis.progressReports = { meetingProgress(2, 5, { userCard(7, QStringLiteral("topic")) }) };
    analysis.activationState.finalItems = QList<LongSessionInsightItem> { userCard(9, QStringLiteral("final")) };
    coordinator->selectInsightPromptPurpose(LongSessionPromptPurpose::meeting, *settings);
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    // The set of busy directories holds cleaned paths, so the lookup has to use the cleaned form
    // as well.
    const QString directory = QDir::cleanPath(first.directory());
    EXPECT_TRUE(viewModel.insights().cloudInsightSessionDirectories().contains(directory));
    EXPECT_FALSE(probe.hasInsightTask()) << "the job is not the coordinator's insight task";

    openFinished(QStringLiteral("另一场会议讨论了预算。"));
    EXPECT_TRUE(probe.hasCloudFinalInsightJob(directory)) << "opening another session keeps the job";
    EXPECT_EQ(analysis.cancelledRuns, 0);
    EXPECT_FALSE(viewModel.insightGenerationInFlight()) << "nothing runs on the session now on screen";

    // The progress was reported once, before the switch. The values 2 and 5 checked below must
    // therefore have been kept with the job and put back on screen by this open.
    coordinator->openHistoricalSession(itemOf(first), true, false);
    EXPECT_TRUE(viewModel.insightGenerationInFlight());
    EXPECT_EQ(viewModel.insightPhase(), Phase::running);
    EXPECT_EQ(viewModel.insights().insightProgressCurrent(), 2);
    EXPECT_EQ(viewModel.insights().insightProgressTotal(), 5);
    EXPECT_EQ(viewModel.insights().insightStreamingItems().size(), 1);
    EXPECT_EQ(viewModel.insights().insightStageStatusText(), QStringLiteral("Scanning transcript"));

    analysis.releaseAll();
    // Waits for the job entry to disappear, not for the in-flight flag, because the entry is what
    // a job leaves last to check.
    ASSERT_TRUE(waitUntil([&] { return !probe.hasCloudFinalInsightJob(directory); }));
    EXPECT_EQ(viewModel.insightPhase(), Phase::completed) << "the session is on screen again";
    EXPECT_EQ(viewModel.insights().insightFinalItems().size(), 1);
    EXPECT_FALSE(viewModel.insightGenerationInFlight());
    EXPECT_TRUE(viewModel.insights().cloudInsightSessionDirectories().isEmpty());
    // Reopening must attach to the existing job. A second request would mean the same text is
    // analysed twice.
    ASSERT_EQ(analysis.requests.size(), 1);
    // The request holds the first session's text, although another session was opened while it
    // ran.
    EXPECT_EQ(analysis.requests[0].rawText, QStringLiteral("团队确认下周三发布第一版。"));
}

TEST_F(CloudInsightJobTest, anEditDuringTheJobKeepsItsResultOffTheScreenButInTheManifest)
{
    const Store store = openFinished();
    analysis.hold = true;
    analysis.activationState.finalItems = QList<LongSessionInsightItem> { userCard(9, QStringLiteral("final")) };
    coordinator->selectInsightPromptPurpose(LongSessionPromptPurpose::meeting, *settings);
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    // Changes the transcript on screen while the job works on the text it started with.
    test::owners(viewModel).transcript().textTaken(QStringLiteral("团队改为下周五发布第一版。"));

    // Returning to the edited session marks it busy but shows no progress.
    noInsightsShown(probe.insightsState(), viewModel);
    coordinator->openHistoricalSession(itemOf(store), true, false);
    // The open took the stored text back onto the screen, so the edit is made again; without it
    // the frozen text would match and the result would be shown.
    test::owners(viewModel).transcript().textTaken(QStringLiteral("团队改为下周五发布第一版。"));
    analysis.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !probe.hasCloudFinalInsightJob(store.directory()); }));
    // The result is still published for its run. The mismatch affects the display and not the
    // stored outcome.
    EXPECT_EQ(analysis.activations.size(), 1);
    EXPECT_TRUE(viewModel.insights().insightFinalItems().isEmpty()) << "the frozen text no longer matches";
    EXPECT_NE(viewModel.insightPhase(), Phase::completed);
    const Manifest manifest = loaded(store);
    // Both optionals are asserted first, because the next line dereferences them.
    ASSERT_TRUE(manifest.insights && manifest.insights->finalItems);
    EXPECT_EQ(manifest.insights->finalItems->size(), 1);
}

TEST_F(CloudInsightJobTest, aReplacementWaitsForTheCancelledJobToUnwind)
{
    const Store store = openFinished();
    const QString directory = QDir::cleanPath(store.directory());
    analysis.hold = true;
    // Keeps the run parked even after it was cancelled. That stretches the time between cancel and
    // end, which is where a second job could overlap the first.
    analysis.holdThroughCancel = true;
    coordinator->selectInsightPromptPurpose(LongSessionPromptPurpose::meeting, *settings);
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    coordinator->cancelInsightsByUser();

    // The cancelled job still unwinds; a new request starts a second job,
    // which waits for the first.
    coordinator->selectInsightPromptPurpose(LongSessionPromptPurpose::meeting, *settings);
    // Gives a wrongly eager second job the chance to send its request, so that the count of 1
    // below means something.
    velmora::test::drainEvents();
    EXPECT_EQ(analysis.requests.size(), 1);
    // Lets the first run alone go. The second stays held, so the state between the two jobs can be
    // examined.
    analysis.releaseOne();
    ASSERT_TRUE(waitUntil([&] { return analysis.requests.size() == 2; }));
    EXPECT_EQ(analysis.cancelledRuns, 1);
    EXPECT_TRUE(viewModel.insights().cloudInsightSessionDirectories().contains(directory))
        << "the first job's end leaves the entry to the second";
    // Cleanup by the first job must not remove the entry that now belongs to its successor, or the
    // second job could no longer be found or cancelled.
    EXPECT_TRUE(probe.hasCloudFinalInsightJob(directory));
    analysis.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !probe.hasCloudFinalInsightJob(directory); }));
    EXPECT_FALSE(viewModel.insights().cloudInsightSessionDirectories().contains(directory));
}

TEST_F(CloudInsightJobTest, cancelAndWaitReturnsOnlyAfterTheJobHasUnwound)
{
    const Store store = openFinished();
    // With no job registered this must come back by itself; if it waited for one, the test would
    // hang here.
    QCoro::waitFor(probe.cancelAndWaitForCloudInsight(store.directory())) ;
    // Without a job it returns at once; with one it waits for its end.
    analysis.hold = true;
    analysis.holdThroughCancel = true;
    coordinator->selectInsightPromptPurpose(LongSessionPromptPurpose::meeting, *settings);
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    // Started as a separate task, because waiting for it directly would block the test before it
    // could release the held run.
    const TaskHandle waiting = spawnTask([&](CancellationToken) -> QCoro::Task<> {
        co_await probe.cancelAndWaitForCloudInsight(store.directory());
    });
    velmora::test::drainEvents();
    // The run ignores its cancellation until released, so a finished task at this point would mean
    // the call returned too early.
    EXPECT_FALSE(waiting.isFinished());
    EXPECT_TRUE(probe.hasCloudFinalInsightJob(store.directory()));
    analysis.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return waiting.isFinished(); }));
    EXPECT_FALSE(probe.hasCloudFinalInsightJob(store.directory()));
    // Nothing else in this test cancels, so the count of 1 shows that the call itself cancelled
    // the job before it waited.
    EXPECT_EQ(analysis.cancelledRuns, 1);
    EXPECT_TRUE(analysis.activations.isEmpty());
}

// ---- The overview retry ----

struct RetryRefusal {
    const char* name;
    // Gets the objects it may change as arguments, since a lambda outside the fixture cannot reach
    // the protected members by itself.
    std::function<void(
        FinalInsightsTest&, LongSessionCoordinatorTestProbe&, LongSessionSessionModel&, AppSettings&)>
        arrange;
};

class OverviewRetryRefusalTest : public FinalInsightsTest, public ::testing::WithParamInterface<RetryRefusal> { };

// Each case starts from the same failed overview over one final card, then arranges one reason for
// refusal. A refused retry must leave no trace: no call, no new run ID, no change of status.
TEST_P(OverviewRetryRefusalTest, theRetryIsRefused)
{
    openFinished();
    LongSessionInsightState shown;
    shown.finalItems = QList<LongSessionInsightItem> { userCard(1, QStringLiteral("final")) };
    shown.finalNotesGenerated = false;
    shown.overview = LongSessionOverviewState { LongSessionOverviewState::Status::failed, 0, 0, {} };
    storedInsightsShownOnScreen(probe.insightsState(), viewModel, shown);
    // Runs after the common state is on screen, so a case can alter or replace that state.
    GetParam().arrange(*this, probe, viewModel, *settings);
    // Read after the arrangement, which may itself have changed the ID.
    const QUuid runID = probe.insightRunID();
    coordinator->retryInsightOverview();
    EXPECT_EQ(analysis.overviewRetries, 0);
    EXPECT_EQ(probe.insightRunID(), runID);
    EXPECT_EQ(viewModel.insightOverview()->status, LongSessionOverviewState::Status::failed);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverviewRetryRefusalTest,
    ::testing::Values(RetryRefusal { "batchRuns",
                          [](auto&, auto& p, auto&, auto&) { p.setFolderInsightBatchTask(TaskHandle()); } },
        RetryRefusal { "staleSource",
            [](auto&, auto& p, auto&, auto&) {
                // A continuation appended text the final notes miss.
                p.insightsState().continuationAddedText();
            } },
        RetryRefusal { "noFinalItems",
            [](auto&, auto& p, auto& vm, auto&) {
                // Carries over the failed overview and leaves the final items out. The overview
                // has to stay, because the test reads its status at the end.
                LongSessionInsightState shown;
                shown.overview = vm.insightOverview();
                storedInsightsShownOnScreen(p.insightsState(), vm, shown);
            } },
        RetryRefusal { "cloudProvider",
            [](auto&, auto&, auto&, auto& s) { s.setStructureProviderStorage(QStringLiteral("cloud")); } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FinalInsightsTest, anOverviewRetryShowsItsProgressAndResultUnlessTheTextChanged)
{
    openFinished();
    finalItemsShownOnScreen(probe.insightsState(), viewModel, { userCard(1, QStringLiteral("final")) });
    // One of three batches is reported while the retry is held, so the counter can be seen at 1
    // before the result sets it to 3.
    analysis.overviewProgressReports = { LongSessionOverviewState { LongSessionOverviewState::Status::generating, 1, 3, {} } };
    LongSessionInsightState retried = analysis.activationState;
    retried.summary = QStringLiteral("New summary");
    retried.overview = LongSessionOverviewState { LongSessionOverviewState::Status::completed, 3, 3, {} };
    // Captures a copy of the state. Changing the local later has no effect on this script, which
    // is why it is assigned again further down.
    analysis.overviewRetry = [retried](const Analysis::OverviewRetryRequest&) { return retried; };
    analysis.hold = true;

    coordinator->retryInsightOverview();
    EXPECT_TRUE(viewModel.insightGenerationInFlight());
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    // The progress reaches the screen while the retry is still parked, before any result exists.
    EXPECT_EQ(viewModel.insightOverview()->completedBatchCount, 1);
    // Releases the parked retry but leaves hold set, so the second retry parks as well.
    analysis.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));
    EXPECT_EQ(viewModel.insightSummary(), QStringLiteral("New summary"));
    EXPECT_EQ(viewModel.insightOverview()->status, LongSessionOverviewState::Status::completed);

    // An edit during the retry keeps the result off the screen.
    coordinator->retryInsightOverview();
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    test::owners(viewModel).transcript().textTaken(QStringLiteral("团队改为下周五发布。"));
    retried.summary = QStringLiteral("Late summary");
    // Set before the release, so "Late summary" is the result the second retry brings. If it
    // reached the screen, the check for "New summary" would fail.
    analysis.overviewRetry = [retried](const Analysis::OverviewRetryRequest&) { return retried; };
    analysis.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));
    EXPECT_EQ(viewModel.insightSummary(), QStringLiteral("New summary"));
    // The first retry ended at 3, then the second one's report set the counter back to 1. Its
    // result is discarded, so nothing raises the counter again.
    EXPECT_EQ(viewModel.insightOverview()->completedBatchCount, 1) << "the last progress report stays";
}

// ---- Opening a past session ----

class HistoricalInsightTest : public CloudInsightJobTest {
protected:
    // Runs after the base constructor and so replaces its cloud setting. The base class is kept
    // for itemOf; runs started here are ordinary insight tasks.
    HistoricalInsightTest() { settings->setStructureProviderStorage(QStringLiteral("localHTTP")); }

    // A finished session not on screen, its manifest changed by `change`.
    Store pastSession(const QString& text, const std::function<void(Manifest&)>& change = {})
    {
        Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        EXPECT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
        // An empty function tests as false, so a caller without a change leaves the manifest as
        // markTerminal wrote it.
        if (change) {
            EXPECT_TRUE(store.updateManifest([&](Manifest& manifest) -> Result<Store::ManifestChange> {
                change(manifest);
                return Store::ManifestChange::write;
            }));
        }
        return store;
    }
    // The insight button opens the record as a card does, read back first on
    // the store's writer; waited for until it is on screen and what the
    // button does after the open has run.
    bool openedFromTheCard(const Store& store)
    {
        // Both conditions are needed: the directory can be active while the open is still in
        // progress.
        const bool opened = waitUntil([&] {
            velmora::test::drainEvents();
            return viewModel.isActiveSessionDirectory(store.directory())
                && !viewModel.isOpeningHistoricalSession();
        });
        // The open goes through the store's writer. Waiting for the jobs asked so far and then
        // draining events lets the follow-up run, so a caller can also rely on a run not having
        // started.
        QCoro::waitFor(probe.storeWriter().jobsAskedSoFarDone());
        velmora::test::drainEvents();
        return opened;
    }
    // The byUser flag is what the button test varies: a stored purpose counts as settled only when
    // the user chose it.
    LongSessionInsightState chosenPurpose(LongSessionPromptPurpose purpose, bool byUser) const
    {
        LongSessionInsightState state;
        state.updatedAt = utc(2026, 1, 2, 3, 20);
        state.promptPurpose = purpose;
        state.promptPurposeSelectedByUser = byUser;
        return state;
    }
};

TEST_F(HistoricalInsightTest, theInsightButtonStartsAtOnceOnlyWhenThePurposeIsSettled)
{
    struct Case {
        const char* name;
        std::function<void(Manifest&)> change;
        // The purpose the run must have, or nothing when the button should open the session
        // without starting a run.
        std::optional<LongSessionPromptPurpose> started;
    };
    // A manual note is settled as personal without a stored choice. A stored purpose starts a run
    // when the user selected it, and does not when it was merely assigned.
    const std::vector<Case> cases {
        { "manualNote", [](Manifest& m) { m.isManualNote = true; }, LongSessionPromptPurpose::personal },
        { "chosenByUser",
            [this](Manifest& m) { m.insights = chosenPurpose(LongSessionPromptPurpose::personal, true); },
            LongSessionPromptPurpose::personal },
        { "notChosenByUser",
            [this](Manifest& m) { m.insights = chosenPurpose(LongSessionPromptPurpose::meeting, false); },
            std::nullopt },
        { "neverChosen", {}, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one scripted analysis and one screen, so requests and insights of the
        // previous case are cleared first.
        analysis.requests.clear();
        noInsightsShown(probe.insightsState(), viewModel);
        const Store store = pastSession(QStringLiteral("我打算下周整理读书笔记。"), c.change);
        coordinator->prepareHistoricalInsightPromptSelection(itemOf(store));
        ASSERT_TRUE(openedFromTheCard(store));
        // Passes at once for the cases that start nothing; for the others it waits until the run
        // is over.
        ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));
        if (c.started) {
            ASSERT_EQ(analysis.requests.size(), 1);
            EXPECT_EQ(analysis.requests[0].purpose, *c.started);
        } else {
            EXPECT_TRUE(analysis.requests.isEmpty());
        }
    }
}

TEST_F(HistoricalInsightTest, theInsightButtonDoesNothingWithoutTextOrWhileRecordingOrDeleting)
{
    // Marked as a manual note, for which the button would otherwise start a run at once. The blank
    // text is then the one reason left for doing nothing.
    const Store blank = pastSession(QStringLiteral("   "), [this](Manifest& m) {
        m.isManualNote = true;
    });
    coordinator->prepareHistoricalInsightPromptSelection(itemOf(blank));
    // The text of a blank card is read on the store's writer first.
    QCoro::waitFor(probe.storeWriter().jobsAskedSoFarDone());
    velmora::test::drainEvents();
    EXPECT_FALSE(viewModel.isActiveSessionDirectory(blank.directory())) << "nothing to analyse: not opened";

    const Store note = pastSession(QStringLiteral("我打算下周整理读书笔记。"), [](Manifest& m) { m.isManualNote = true; });
    // Each entry puts the screen into one busy state. The functions are wrapped explicitly because
    // two lambdas have different types and could not share a list.
    for (const auto& busy :
        { std::function<void()>([&] { test::drivePhase(viewModel, LongSessionPhase::recording); }),
            std::function<void()>([&] { test::owners(viewModel).binding().deletionBegan(); }) }) {
        busy();
        coordinator->prepareHistoricalInsightPromptSelection(itemOf(note));
        EXPECT_FALSE(viewModel.isActiveSessionDirectory(note.directory()));
        // Both states are undone after every round, so the second case is refused for the deletion
        // and not for a leftover recording phase.
        test::drivePhase(viewModel, LongSessionPhase::idle);
        test::owners(viewModel).binding().deletionEnded();
    }
    EXPECT_TRUE(analysis.requests.isEmpty());
}

TEST_F(HistoricalInsightTest, theInsightButtonOnASessionWithARunningCloudJobShowsItWithoutASecondRun)
{
    // A manual note again, so without the running job the button would start a run straight away.
    const Store store = pastSession(QStringLiteral("我打算下周整理读书笔记。"), [](Manifest& m) { m.isManualNote = true; });
    TaskHandle job;
    probe.addCloudFinalInsightJob(store.directory(), job);
    coordinator->prepareHistoricalInsightPromptSelection(itemOf(store));
    ASSERT_TRUE(openedFromTheCard(store));
    EXPECT_TRUE(viewModel.insightGenerationInFlight()) << "the job is shown as running";
    // Time for a wrongly started second run to show up before the request list is checked.
    velmora::test::drainEvents();
    EXPECT_TRUE(analysis.requests.isEmpty());
    // No task stands behind this handle, so the test has to end it by hand.
    job.markFinished();
}

TEST_F(HistoricalInsightTest, anOpenWithRecoveryActivatesTheInterruptedRunThroughTheOnePath)
{
    const QUuid pending = QUuid::createUuid();
    const Store store = pastSession(QStringLiteral("团队确认下周三发布第一版。"), [&](Manifest& m) {
        // The pending run ID in the manifest is how an interrupted run is found on the next open.
        m.pendingAnalysisRunID = pending;
    });
    // Tells the scripted analysis that the pending run had in fact completed, so it can be
    // activated instead of being resumed or shown as failed.
    analysis.completedRunIDs = { pending };
    analysis.activationState.finalItems = QList<LongSessionInsightItem> { userCard(4, QStringLiteral("recovered")) };

    coordinator->openHistoricalSession(itemOf(store), true, false);
    EXPECT_EQ(analysis.recoverCalls, 0) << "recovery only when asked";

    // The same session again, now with the last argument true. That makes the difference between 0
    // and 1 recovery calls.
    coordinator->openHistoricalSessionFromHistoryCard(itemOf(store), true, true);
    ASSERT_TRUE(waitUntil([&] { return !viewModel.isOpeningHistoricalSession(); }));
    EXPECT_EQ(analysis.recoverCalls, 1);
    ASSERT_EQ(analysis.activations.size(), 1);
    EXPECT_EQ(analysis.activations[0].second, pending);
    EXPECT_EQ(viewModel.insights().insightFinalItems(),
        QList<LongSessionInsightItem>({ userCard(1, QStringLiteral("recovered")) }))
        << "the final notes are numbered from 1";
    // The pending mark is removed once the run is published; if it stayed, each later open would
    // try to recover the same run.
    EXPECT_FALSE(loaded(store).pendingAnalysisRunID);
}

TEST_F(HistoricalInsightTest, anOpenWithRecoveryBringsBackWhatAnInterruptedExtractionProduced)
{
    struct Case {
        const char* name;
        LongSessionAnalysisRunStatus status;
        const char* notice;
        const char* english;
    };
    const Case cases[] = {
        { "running", LongSessionAnalysisRunStatus::running, "上次整理中断，已恢复 2 段成功内容。",
            "The last run was interrupted; 2 completed parts were restored." },
        { "partial", LongSessionAnalysisRunStatus::partial, "已恢复 2 段成功内容，还有 3 段未完成。",
            "2 completed parts were restored; 3 are not finished." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = pastSession(QStringLiteral("团队确认下周三发布第一版。"));
        Analysis::ExtractionProgress progress;
        // The three counts 2, 4 and 3 differ from one another, so a mix-up between them would show
        // in the counters or in the notice.
        progress.completedWindowCount = 2;
        progress.totalWindowCount = 4;
        progress.failedWindowCount = 3;
        progress.runStatus = c.status;
        // The second card has no backing in the text and must be missing from the restored items,
        // so recovery goes through the evidence check too.
        progress.items = { userCard(1, QStringLiteral("kept")), unsupportedCard(2) };
        analysis.pendingProgress = progress;
        coordinator->openHistoricalSessionFromHistoryCard(itemOf(store), true, true);
        ASSERT_TRUE(waitUntil([&] { return viewModel.isActiveSessionDirectory(store.directory()) && !viewModel.isOpeningHistoricalSession(); }));
        // Recovered cards go to the streaming list and not to the final items, since the run they
        // come from was not completed.
        EXPECT_EQ(viewModel.insights().insightStreamingItems(),
            QList<LongSessionInsightItem>({ userCard(1, QStringLiteral("kept")) }));
        EXPECT_EQ(viewModel.insights().insightProgressCurrent(), 2);
        EXPECT_EQ(viewModel.insights().insightProgressTotal(), 4);
        // An interrupted run counts as failed even though content is shown, which leaves the way
        // open to organise again.
        EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
        EXPECT_EQ(viewModel.insightFallbackNotice(), QString::fromUtf8(c.english));
        // The notice follows a switch of the interface language.
        const QString before = settings->appLanguageRaw();
        settings->setAppLanguageRaw(QStringLiteral("zhCN"));
        // The same notice reads differently after the switch, with no new run or open. It
        // therefore has to be worded for the current language and not kept as finished text.
        EXPECT_EQ(viewModel.insightFallbackNotice(), QString::fromUtf8(c.notice));
        // The next case expects English again.
        settings->setAppLanguageRaw(before);
    }
}

TEST_F(HistoricalInsightTest, anInterruptedCloudPersonalRunIsShownFailedWithItsProviderError)
{
    const QString text = QStringLiteral("我打算下周整理读书笔记。");
    const QUuid pending = QUuid::createUuid();
    const Store store = pastSession(text, [&](Manifest& m) { m.pendingAnalysisRunID = pending; });
    LongSessionAnalysisRun run;
    run.id = pending;
    // The record must belong to this session, so the ID is read from its manifest.
    run.sessionID = loaded(store).sessionID;
    run.kind = LongSessionAnalysisRunKind::postPersonal;
    run.providerGroup = QStringLiteral("cloud");
    run.status = LongSessionAnalysisRunStatus::failed;
    run.providerErrorMessage = QStringLiteral("quota exceeded");
    const auto item = itemOf(store);
    // The hash is taken from the listed item's own text, the same item that is opened below. The
    // run then counts as made from the current transcript.
    run.sourceRevisionSHA256 = LongSessionStableSHA256::hexDigest(item.rawText);
    ASSERT_TRUE(LongSessionAnalysisRepository(analysisRuns, store.directory()).createRun(run));
    Analysis::ExtractionProgress progress;
    progress.completedWindowCount = 1;
    progress.totalWindowCount = 3;
    progress.items = { userCard(1, QStringLiteral("kept")) };
    // Partial progress exists as well, so the test shows that the kept card and the provider's
    // error appear together.
    analysis.pendingProgress = progress;

    coordinator->openHistoricalSessionFromHistoryCard(item, true, true);
    ASSERT_TRUE(waitUntil([&] { return viewModel.isActiveSessionDirectory(store.directory()) && !viewModel.isOpeningHistoricalSession(); }));
    // The manifest was given no purpose, so it has to come from the kind of the interrupted run,
    // and it counts as the user's own choice.
    EXPECT_EQ(viewModel.insightPromptPurpose(), LongSessionPromptPurpose::personal);
    EXPECT_TRUE(viewModel.insightPromptPurposeSelectedByUser());
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    // The message kept in the run record reaches the screen although no run was started in this
    // test.
    EXPECT_EQ(viewModel.insightError(), QStringLiteral("quota exceeded"));
    EXPECT_EQ(viewModel.insights().insightStreamingItems().size(), 1);
    EXPECT_EQ(viewModel.insights().insightProgressTotal(), 3);
    // The general notice is expected here, not the one that counts restored parts, even though one
    // of three windows was completed.
    EXPECT_EQ(viewModel.insightFallbackNotice(),
        QStringLiteral("Insights are incomplete. The transcript and existing content are preserved. You can try "
                       "organizing them again later."));
}

} // namespace
} // namespace velmora::test
