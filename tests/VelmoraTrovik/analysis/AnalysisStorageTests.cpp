/*
 * Tests how long-session analysis runs and their artifacts are stored, trimmed and totalled per
 * session, and how a storage model loads that total in the background. Repositories opened on
 * session directories all write to one shared run table, and the summary is built from that table
 * plus a caller-supplied listing of sessions. The model tests swap in a loader that can be held at
 * a gate, which makes overlapping refreshes and early destruction of the model repeatable. The
 * last test joins the parts: runs created on the main thread are finished on workers, old ones are
 * evicted by later creations, and the model reports what remains.
 */
#include "AnalysisTestSupport.h"

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisStorageModel.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisStorageSummary.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummaryCache.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>

#include <QCoro/QCoroTask>

#include <atomic>
#include <semaphore>

namespace velmora {
namespace {

using test::analysisDate;
using test::fixedUuid;
using Listing = LongSessionAnalysisStorageSummary::SessionListing;

// Fields other than id, provider group and status keep what test::freshRun gave them, so a test
// that depends on kind or updatedAt sets it on the returned run before calling createRun.
LongSessionAnalysisRun runWith(int id, const QString& providerGroup, LongSessionAnalysisRunStatus status)
{
    LongSessionAnalysisRun run = test::freshRun(fixedUuid(id));
    run.providerGroup = providerGroup;
    run.status = status;
    return run;
}

// Expected byte counts are computed from the same values the tests save, so they follow changes in
// the JSON form instead of being fixed numbers.
qint64 encodedSize(const JsonValue& value)
{
    return test::compactJson(value).size();
}

TEST(AnalysisStorageSummary, CountsEachListedSessionsRunsAndArtifactBytes)
{
    LongSessionAnalysisRunTable table([] { return AppLanguage::en; });
    const LongSessionAnalysisRepository first(table, u"/sessions/a"_qs);
    // The trailing slash is deliberate: the listing below names this session "/sessions/b", and
    // both spellings have to lead to the same runs.
    const LongSessionAnalysisRepository second(table, u"/sessions/b/"_qs);
    using Status = LongSessionAnalysisRunStatus;
    ASSERT_TRUE(first.createRun(runWith(1, u"cloud"_qs, Status::completed)).has_value());
    ASSERT_TRUE(first.createRun(runWith(2, u"local:qwen3:8b"_qs, Status::failed)).has_value());
    ASSERT_TRUE(first.createRun(runWith(3, u"local:qwen3:8b"_qs, Status::completed)).has_value());
    ASSERT_TRUE(first.createRun(runWith(4, u"local:gemma3"_qs, Status::cancelled)).has_value());
    ASSERT_TRUE(second.createRun(runWith(5, u"local:gemma3"_qs, Status::running)).has_value());
    // The group "ollama" is neither "cloud" nor prefixed with "local:", so this run adds to
    // runCount and to neither of the other counts. That is why session b expects 2 runs but just
    // one local entry.
    ASSERT_TRUE(second.createRun(runWith(6, u"ollama"_qs, Status::completed)).has_value());
    ASSERT_TRUE(first.saveArtifact(test::finalArtifact(), fixedUuid(1), u"final.json"_qs).has_value());
    const PersonalSummaryCache cache { u"identity"_qs, u"总结"_qs };
    ASSERT_TRUE(first.saveArtifact(cache, fixedUuid(3), u"personal-summary-cache-final.json"_qs).has_value());
    ASSERT_TRUE(
        second.saveArtifact(cache, fixedUuid(6), u"personal-summary-cache-final.json"_qs).has_value());

    // The listing is sorted neither by id nor by start date (offsets 60, 0, 120), so the expected
    // order b, a, c shows that the summary keeps the caller's order.
    const QList<Listing> listings { { fixedUuid(9001), u"/sessions/b"_qs, u"乙"_qs, analysisDate(60) },
        { fixedUuid(9000), u"/sessions/a"_qs, u"甲"_qs, analysisDate() },
        { fixedUuid(9002), u"/sessions/c"_qs, u"丙"_qs, analysisDate(120) } };
    const LongSessionAnalysisStorageSummary summary
        = LongSessionAnalysisStorageSummary::summarize(listings, table);

    LongSessionAnalysisStorageSummary::Session b;
    b.id = fixedUuid(9001);
    b.directory = u"/sessions/b"_qs;
    b.title = u"乙"_qs;
    b.startedAt = analysisDate(60);
    b.bytes = encodedSize(cache.toJson());
    b.localRunCounts = { { u"gemma3"_qs, 1 } };
    b.runCount = 2;
    b.isRunning = true;
    LongSessionAnalysisStorageSummary::Session a;
    a.id = fixedUuid(9000);
    a.directory = u"/sessions/a"_qs;
    a.title = u"甲"_qs;
    a.startedAt = analysisDate();
    // Artifacts of separate runs add up: run 1 holds the final artifact and run 3 the cache. The
    // same cache saved under run 6 is counted again for session b.
    a.bytes = encodedSize(test::finalArtifact().toJson()) + encodedSize(cache.toJson());
    a.cloudRunCount = 1;
    // Just the leading "local:" is removed, so "local:qwen3:8b" is counted under "qwen3:8b" with
    // its own colon intact. Failed and cancelled runs count too: 1 cloud + 2 qwen3:8b + 1 gemma3
    // gives runCount 4.
    a.localRunCounts = { { u"qwen3:8b"_qs, 2 }, { u"gemma3"_qs, 1 } };
    a.runCount = 4;
    // A listed session without runs still gets an entry, with its counts and bytes left at their
    // defaults.
    LongSessionAnalysisStorageSummary::Session c;
    c.id = fixedUuid(9002);
    c.directory = u"/sessions/c"_qs;
    c.title = u"丙"_qs;
    c.startedAt = analysisDate(120);
    const LongSessionAnalysisStorageSummary expected { a.bytes + b.bytes, 6, { b, a, c } };
    EXPECT_EQ(summary, expected);
}

// A loader whose calls are numbered; the calls named in `blocked` wait for
// `release` before they answer.
struct GatedLoader {
    // Atomic because the test thread polls it while a load may be incrementing it on another
    // thread.
    std::atomic<int> calls { 0 };
    // Calls are numbered from 1, so the default 0 blocks none. Set it before the first refresh,
    // since it is a plain int read by the loader.
    int blockedCall = 0;
    std::binary_semaphore release { 0 };

    LongSessionAnalysisStorageSummary operator()()
    {
        // The count rises before the gate, so a test that sees calls == 1 knows the first load has
        // taken its number. It may not have reached acquire() yet, which is harmless because the
        // semaphore keeps an early release.
        const int call = ++calls;
        if (call == blockedCall)
            release.acquire();
        // The call number doubles as byte total and run total, so a published summary reveals
        // which load produced it.
        return LongSessionAnalysisStorageSummary { call, call, {} };
    }
};

TEST(AnalysisStorageModel, ARefreshPublishesTheLoadersSummaryOnTheMainThread)
{
    // The atomic and the semaphore make the loader non-copyable, so the lambda shares it by
    // pointer. That also keeps it alive for a load that outlasts the model.
    auto loader = std::make_shared<GatedLoader>();
    LongSessionAnalysisStorageModel model([loader] { return (*loader)(); });
    EXPECT_EQ(model.summary(), LongSessionAnalysisStorageSummary {});
    EXPECT_FALSE(model.isRefreshing());
    EXPECT_FALSE(model.refreshTask());

    QSignalSpy summaryChanged(&model, &LongSessionAnalysisStorageModel::summaryChanged);
    QSignalSpy refreshingChanged(&model, &LongSessionAnalysisStorageModel::isRefreshingChanged);
    model.refresh();
    // The flag is raised inside refresh() itself, before any waiting, so callers can rely on it
    // immediately.
    EXPECT_TRUE(model.isRefreshing());
    ASSERT_TRUE(test::waitUntil([&] { return model.refreshTask()->isFinished(); }));
    EXPECT_FALSE(model.isRefreshing());
    EXPECT_EQ(model.summary().totalRunCount, 1);
    EXPECT_EQ(summaryChanged.count(), 1);
    // One change to true when the refresh starts and one back to false when it ends.
    EXPECT_EQ(refreshingChanged.count(), 2);
    // Reading through the property system also checks the property names and that the summary type
    // can travel in a QVariant.
    EXPECT_EQ(model.property("isRefreshing"), QVariant(false));
    EXPECT_EQ(model.property("summary").value<LongSessionAnalysisStorageSummary>(), model.summary());
}

TEST(AnalysisStorageModel, AnEarlierRefreshThatEndsLastIsDropped)
{
    auto loader = std::make_shared<GatedLoader>();
    loader->blockedCall = 1;
    LongSessionAnalysisStorageModel model([loader] { return (*loader)(); });
    model.refresh();
    // Without this wait the second refresh could take number 1 and be the one held at the gate.
    ASSERT_TRUE(test::waitUntil([&] { return loader->calls == 1; }));
    // The handle is copied because the next refresh() replaces the one the model holds.
    const TaskHandle earlier = *model.refreshTask();

    model.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return model.refreshTask()->isFinished(); }));
    EXPECT_EQ(model.summary().totalRunCount, 2);
    EXPECT_FALSE(model.isRefreshing());

    loader->release.release();
    ASSERT_TRUE(test::waitUntil([&] { return earlier.isFinished(); }));
    // Had the late result been published, the total would have gone back from 2 to 1.
    EXPECT_EQ(model.summary().totalRunCount, 2);
    EXPECT_FALSE(model.isRefreshing());
}

TEST(AnalysisStorageModel, ARefreshThatOutlivesTheModelEndsWithoutPublishing)
{
    auto loader = std::make_shared<GatedLoader>();
    loader->blockedCall = 1;
    auto model = std::make_unique<LongSessionAnalysisStorageModel>([loader] { return (*loader)(); });
    model->refresh();
    ASSERT_TRUE(test::waitUntil([&] { return loader->calls == 1; }));
    const TaskHandle running = *model->refreshTask();
    model.reset();
    // Destroying the model leaves the task uncancelled; it still runs to its end once the gate
    // opens.
    EXPECT_FALSE(running.isCancelled());
    loader->release.release();
    ASSERT_TRUE(test::waitUntil([&] { return running.isFinished(); }));
    EXPECT_EQ(loader->calls.load(), 1);
}

// The work is taken by value so that it lives in the coroutine frame across the suspension.
QCoro::Task<> onWorker(std::function<void()> work)
{
    co_await runBlocking(std::move(work));
}

TEST(AnalysisEndToEnd, RunsMadeHereAreFinishedElsewhereTrimmedAndSummed)
{
    LongSessionAnalysisRunTable table([] { return AppLanguage::en; });
    const QString meeting = u"/sessions/meeting"_qs;
    const QString personal = u"/sessions/personal/"_qs;
    const LongSessionAnalysisRepository meetingStore(table, meeting);
    const LongSessionAnalysisRepository personalStore(table, personal);

    // On the main thread: a cloud meeting run, a local personal run, and 14
    // realtime runs of the meeting that have already ended.
    LongSessionAnalysisRun meetingRun = runWith(1, u"cloud"_qs, LongSessionAnalysisRunStatus::running);
    LongSessionAnalysisRun personalRun
        = runWith(2, u"local:qwen3:8b"_qs, LongSessionAnalysisRunStatus::running);
    personalRun.kind = LongSessionAnalysisRunKind::postPersonal;
    ASSERT_TRUE(meetingStore.createRun(meetingRun).has_value());
    ASSERT_TRUE(personalStore.createRun(personalRun).has_value());
    for (int i = 0; i < 14; ++i) {
        LongSessionAnalysisRun realtime
            = runWith(100 + i, u"cloud"_qs, LongSessionAnalysisRunStatus::completed);
        realtime.kind = LongSessionAnalysisRunKind::realtime;
        // Dates rise with i, from -1000 for run 100 to -987 for run 113, which makes run 100 the
        // oldest realtime run.
        realtime.updatedAt = analysisDate(-1000 + i);
        ASSERT_TRUE(meetingStore.createRun(realtime).has_value());
    }
    const PersonalSummaryCache cache { u"identity"_qs, u"总结"_qs };
    ASSERT_TRUE(personalStore.saveArtifact(cache, personalRun.id, u"personal-summary-cache-final.json"_qs));

    // On workers: the meeting completes with its final artifact, pending
    // activation; the personal run stops part way.
    bool finished = false;
    // The coroutine reaches its captures through this closure, so finishBoth must stay in scope
    // until finished is set. The ASSERT macros sit in the inner void lambdas because they expand
    // to a plain return, which a coroutine body does not allow; a failure there ends that step
    // alone.
    auto finishBoth = [&]() -> QCoro::Task<> {
        co_await onWorker([&] {
            // The "/." suffix is another spelling of the meeting directory and must find the run
            // created under the plain one.
            auto run = LongSessionAnalysisRepository(table, meeting + u"/."_qs).loadRun(fixedUuid(1));
            ASSERT_TRUE(run.has_value());
            const LongSessionAnalysisRepository store(table, meeting);
            const auto path = store.saveArtifact(test::finalArtifact(), run->id, u"final.json"_qs);
            ASSERT_TRUE(path.has_value());
            run->status = LongSessionAnalysisRunStatus::completed;
            run->finalArtifactPath = *path;
            run->activationStatus = LongSessionAnalysisActivationStatus::pending;
            // Older than each realtime run, so by age alone this run would be evicted before them.
            run->updatedAt = analysisDate(-5000);
            run->endedAt = run->updatedAt;
            ASSERT_TRUE(store.updateRun(*run).has_value());
        });
        co_await onWorker([&] {
            const LongSessionAnalysisRepository store(table, u"/sessions/personal"_qs);
            auto run = store.loadRun(fixedUuid(2));
            ASSERT_TRUE(run.has_value());
            EXPECT_TRUE(
                store.loadArtifact<PersonalSummaryCache>(run->id, u"personal-summary-cache-final.json"_qs));
            run->status = LongSessionAnalysisRunStatus::partial;
            run->failedWindowIDs = { u"W0002"_qs };
            run->updatedAt = analysisDate(-6000);
            ASSERT_TRUE(store.updateRun(*run).has_value());
        });
        finished = true;
    };
    auto task = finishBoth();
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));

    // Two more runs push the table past its size: the oldest ended runs go,
    // the stopped personal run first, then the oldest realtime run; the
    // meeting result awaiting activation stays although older, since the
    // new run of its session is a realtime one.
    LongSessionAnalysisRun rolling = runWith(200, u"local:gemma3"_qs, LongSessionAnalysisRunStatus::running);
    rolling.kind = LongSessionAnalysisRunKind::realtime;
    // The table holds 16 runs here (1 + 1 + 14), and each of the two creations evicts one. This
    // one removes personal run 2, dated -6000; the next passes over meeting run 1 at -5000 and
    // removes run 100 at -1000.
    ASSERT_TRUE(meetingStore.createRun(rolling));
    ASSERT_TRUE(personalStore.createRun(runWith(201, u"cloud"_qs, LongSessionAnalysisRunStatus::running)));
    EXPECT_FALSE(personalStore.loadRun(fixedUuid(2)));
    EXPECT_FALSE(meetingStore.loadRun(fixedUuid(100)));
    EXPECT_TRUE(meetingStore.loadRun(fixedUuid(101)));
    EXPECT_EQ(meetingStore.loadRun(fixedUuid(1))->finalArtifactPath, u"artifacts/final.json"_qs);

    // The table is captured by reference, so the load has to end before the table leaves scope;
    // the wait below ensures that.
    LongSessionAnalysisStorageModel model([&table, meeting, personal] {
        return LongSessionAnalysisStorageSummary::summarize(
            { { fixedUuid(9000), meeting, u"会议"_qs, analysisDate() },
                { fixedUuid(9001), personal, u"随想"_qs, analysisDate() } },
            table);
    });
    model.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isRefreshing(); }));
    const LongSessionAnalysisStorageSummary& summary = model.summary();
    ASSERT_EQ(summary.sessions.size(), 2);
    EXPECT_EQ(summary.totalRunCount, 16);
    EXPECT_EQ(summary.sessions[0].runCount, 15); // the meeting run, 13 realtime runs, one local run
    EXPECT_EQ(summary.sessions[0].cloudRunCount, 14);
    // The outer parentheses keep the commas in the map type from being read as macro argument
    // separators.
    EXPECT_EQ(summary.sessions[0].localRunCounts, (std::map<QString, qint64> { { u"gemma3"_qs, 1 } }));
    // Run 200 is still running, which marks the whole session as running although its meeting run
    // has completed.
    EXPECT_TRUE(summary.sessions[0].isRunning);
    EXPECT_EQ(summary.sessions[0].bytes, encodedSize(test::finalArtifact().toJson()));
    // The stopped run's artifacts went with it.
    EXPECT_EQ(summary.sessions[1].runCount, 1);
    EXPECT_EQ(summary.sessions[1].cloudRunCount, 1);
    EXPECT_TRUE(summary.sessions[1].localRunCounts.empty());
    EXPECT_EQ(summary.sessions[1].bytes, 0);
    EXPECT_EQ(summary.totalBytes, summary.sessions[0].bytes + summary.sessions[1].bytes);
}

} // namespace
} // namespace velmora
