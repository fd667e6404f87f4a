/*
 * Runs the coordinator over small batches of isolated records and checks its counts, its status
 * message and its per-record stages after each way a run can end. Two kinds of work feed it: a
 * scripted extractor that answers at once, for tests about order and failures, and the fixture's
 * analysis held open, for tests that must act while a record is in progress. The isLive callback
 * reads a flag of the fixture, so a test starts a live capture by setting that flag. Each test
 * starts a run, steers it, and then calls finished() before it reads the final state.
 */
#include "MuseumBackfillTestSupport.h"

#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillCoordinator.h"

#include "VelmoraBase/files/FileError.h"

#include "support/WaitUntil.h"

namespace velmora::test {
namespace {

using Service = MuseumInsightBackfillService;
using Key = MuseumL10n::Key;

const QString kText
    = QStringLiteral("We agreed to ship the beta on Friday. Anna will write the release notes.");

class MuseumInsightBackfillCoordinatorTest : public MuseumBackfillTest {
protected:
    MuseumInsightBackfillCoordinatorTest() { analysis.activationState.updatedAt = utc(2026, 3, 2, 11); }

    // Ids count from 1 in list order, so sources(3) gives record:1, record:2 and record:3; tests
    // name a failing or active record by these ids.
    QList<MuseumSource> sources(int count)
    {
        QList<MuseumSource> list;
        for (int index = 1; index <= count; ++index)
            list.push_back(isolatedSource(QStringLiteral("record:%1").arg(index), kText));
        return list;
    }

    // Answers every record at once; the ids in `failing` fail.
    Service::CustomExtractor scripted()
    {
        return [this](MuseumSource source,
                   LongSessionPromptPurpose) -> QCoro::Task<Result<Service::CustomExtraction>> {
            // The id is noted before the failure check, so a failing record shows up in extracted
            // as well.
            extracted.push_back(source.id);
            if (failing.contains(source.id))
                co_return std::unexpected(Error(FileError::make(FileErrorCode::NSFileReadCorruptFileError)));
            co_return Service::CustomExtraction { QStringLiteral("Overview"), {} };
        };
    }

    // Runs the event loop, moving the clock on, until the run has ended.
    bool finished()
    {
        // The condition itself moves the clock by 100 ms per poll, so a wait measured on that
        // clock comes due without the test sitting through it.
        return waitUntil([&] {
            clock.advance(std::chrono::milliseconds(100));
            return !coordinator.isExtracting();
        });
    }

    MuseumInsightBackfillCoordinator coordinator { service };
    bool live = false;
    // The flag is read at each call, so a test can change live during a run without handing over a
    // new callback.
    std::function<bool()> isLive = [this] { return live; };
    QStringList extracted;
    QStringList failing;
};

TEST_F(MuseumInsightBackfillCoordinatorTest, StartIsRefusedWhenThereIsNothingToDoOrALiveCapture)
{
    // An empty list is refused silently, whereas a live capture is refused with a message; neither
    // leaves a task behind.
    coordinator.start({}, settings, isLive, scripted());
    EXPECT_FALSE(coordinator.isExtracting());
    EXPECT_FALSE(coordinator.statusMessage());

    live = true;
    coordinator.start(sources(2), settings, isLive, scripted());
    EXPECT_FALSE(coordinator.isExtracting());
    EXPECT_EQ(coordinator.statusMessage(), std::optional(MuseumMessage { Key::extractPausedForLive, {} }));
    EXPECT_EQ(coordinator.totalCount(), 0);
    EXPECT_FALSE(coordinator.task());

    // While a run holds, a second start changes nothing.
    live = false;
    analysis.hold = true;
    // Without a custom extractor the record goes to the fixture's analysis, where hold keeps it
    // open; the scripted one would answer before a second start could meet a running one.
    coordinator.start(sources(1), settings, isLive);
    ASSERT_TRUE(coordinator.isExtracting());
    // The accepted start has cleared the pause message left by the refused one.
    EXPECT_FALSE(coordinator.statusMessage());
    // This start differs in both list and extractor: a total still at 1 shows the three sources
    // were not taken, and an empty extracted list at the end shows the extractor was not either.
    coordinator.start(sources(3), settings, isLive, scripted());
    EXPECT_EQ(coordinator.totalCount(), 1);
    // The run has to reach the hold first, or releaseAll would have nothing to release.
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    analysis.releaseAll();
    ASSERT_TRUE(finished());
    EXPECT_EQ(coordinator.completedCount(), 1);
    EXPECT_TRUE(extracted.isEmpty());
}

TEST_F(MuseumInsightBackfillCoordinatorTest, AFailureInTheMiddleDoesNotStopTheRun)
{
    coordinator.start(sources(3), settings, isLive, scripted());
    ASSERT_TRUE(finished());
    EXPECT_EQ(coordinator.completedCount(), 3);
    EXPECT_EQ(coordinator.totalCount(), 3);
    // The revision goes up once per saved record and carries on across runs: 3 here, then 5 after
    // a second run with two successes. completedCount starts again with each run, so it reads 2
    // there.
    EXPECT_EQ(coordinator.completionRevision(), 3);
    EXPECT_FALSE(coordinator.statusMessage());
    EXPECT_FALSE(coordinator.task());

    // The first run filled this list with the same three ids, which would hide what the second run
    // did.
    extracted.clear();
    failing = { QStringLiteral("record:2") };
    coordinator.start(sources(3), settings, isLive, scripted());
    ASSERT_TRUE(finished());
    EXPECT_EQ(extracted,
        (QStringList { QStringLiteral("record:1"), QStringLiteral("record:2"), QStringLiteral("record:3") }));
    EXPECT_EQ(coordinator.completedCount(), 2);
    EXPECT_EQ(coordinator.completionRevision(), 5);
    // One failure is enough to leave the message, even though the records before and after it
    // succeeded.
    EXPECT_EQ(coordinator.statusMessage(), std::optional(MuseumMessage { Key::extractFailed, {} }));
    EXPECT_TRUE(coordinator.extractingSourceIDs().empty());
    EXPECT_TRUE(coordinator.stageBySourceID().empty());
    EXPECT_FALSE(coordinator.activeStageMessage());
}

TEST_F(MuseumInsightBackfillCoordinatorTest, ALiveCaptureDuringARecordPausesTheRun)
{
    analysis.hold = true;
    LongSessionPostMeetingAnalysis::ExtractionProgress half;
    // One window of two is what the stage message shows as 50%.
    half.completedWindowCount = 1;
    half.totalWindowCount = 2;
    analysis.progressReports = { half };
    coordinator.start(sources(2), settings, isLive);
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));

    // The stage of the record being extracted, under its id too.
    const MuseumMessage stage { Key::extractStageWindow, { QStringLiteral("50%") } };
    EXPECT_EQ(coordinator.extractingSourceIDs(), MuseumStringSet { QStringLiteral("record:1") });
    EXPECT_EQ(coordinator.stageBySourceID().at(QStringLiteral("record:1")), stage);
    EXPECT_EQ(coordinator.activeStageMessage(), std::optional(stage));

    // The analysis is still held and nothing releases it, so the run can end only by cancelling
    // it. One request and one cancelled run show that record:1 was stopped and record:2 was not
    // begun.
    live = true;
    ASSERT_TRUE(finished());
    EXPECT_EQ(coordinator.statusMessage(), std::optional(MuseumMessage { Key::extractPausedForLive, {} }));
    EXPECT_EQ(coordinator.completedCount(), 0);
    EXPECT_EQ(analysis.requests.size(), 1);
    EXPECT_EQ(analysis.cancelledRuns, 1);
    EXPECT_TRUE(derivedMap().empty());
}

TEST_F(MuseumInsightBackfillCoordinatorTest, ACancelEndsTheRunWithoutAStatus)
{
    analysis.hold = true;
    coordinator.start(sources(2), settings, isLive);
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    ASSERT_TRUE(coordinator.task());
    // The held analysis is not released here either, so the cancel has to reach through to it. A
    // cancel leaves no message, which sets it apart from a pause for a live capture.
    coordinator.task()->cancel();
    ASSERT_TRUE(finished());
    EXPECT_FALSE(coordinator.statusMessage());
    EXPECT_EQ(coordinator.completedCount(), 0);
    EXPECT_EQ(analysis.requests.size(), 1);
    EXPECT_TRUE(coordinator.extractingSourceIDs().empty());
    EXPECT_TRUE(coordinator.stageBySourceID().empty());
    EXPECT_FALSE(coordinator.task());
}

} // namespace
} // namespace velmora::test
