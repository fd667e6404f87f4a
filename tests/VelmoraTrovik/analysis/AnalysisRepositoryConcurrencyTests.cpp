#include "AnalysisTestSupport.h"

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisCompatibilityArchive.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummaryCache.h"

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using test::fixedUuid;

constexpr int kThreads = 4;
constexpr int kRunsPerThread = 12;
constexpr int kStepsPerRun = 8;

QUuid runOf(int thread, int run)
{
    return fixedUuid(1000 + thread * 100 + run);
}

TEST(AnalysisRepositoryConcurrency, ThreadsCreatingUpdatingAndSavingAtOnceLoseNothing)
{
    LongSessionAnalysisRunTable table([] { return AppLanguage::en; });
    // The writers, the reader and this thread.
    std::latch start(kThreads + 2);
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&table, &start, &failures, t] {
            // Each thread over its own spelling of the same session folder.
            const LongSessionAnalysisRepository store(
                table, t % 2 ? u"/tmp/shared/"_qs : u"/tmp/./shared"_qs);
            start.arrive_and_wait();
            for (int r = 0; r < kRunsPerThread; ++r) {
                if (!store.createRun(test::freshRun(runOf(t, r))))
                    ++failures;
            }
            for (int step = 1; step <= kStepsPerRun; ++step) {
                for (int r = 0; r < kRunsPerThread; ++r) {
                    auto run = store.loadRun(runOf(t, r));
                    if (!run) {
                        ++failures;
                        continue;
                    }
                    run->mergeRoundsCompleted = step;
                    run->completedWindowIDs.append(u"W%1"_qs.arg(step));
                    if (!store.updateRun(*run))
                        ++failures;
                    const PersonalSummaryCache cache { u"step"_qs, QString::number(step) };
                    if (!store.saveArtifact(cache, run->id, u"personal-summary-cache-%1.json"_qs.arg(step)))
                        ++failures;
                }
            }
        });
    }
    // A reader that counts the runs while they are being written.
    std::thread reader([&table, &start] {
        const LongSessionAnalysisRepository store(table, u"/tmp/shared"_qs);
        start.arrive_and_wait();
        for (int i = 0; i < 200; ++i)
            (void)store.storedRuns();
    });
    start.arrive_and_wait();
    for (std::thread& thread : threads)
        thread.join();
    reader.join();

    EXPECT_EQ(failures.load(), 0);
    const LongSessionAnalysisRepository store(table, u"/tmp/shared"_qs);
    EXPECT_EQ(store.storedRuns().size(), kThreads * kRunsPerThread);
    for (int t = 0; t < kThreads; ++t) {
        for (int r = 0; r < kRunsPerThread; ++r) {
            const auto run = store.loadRun(runOf(t, r));
            ASSERT_TRUE(run.has_value());
            EXPECT_EQ(run->mergeRoundsCompleted, kStepsPerRun);
            EXPECT_EQ(run->completedWindowIDs.size(), kStepsPerRun);
            for (int step = 1; step <= kStepsPerRun; ++step)
                EXPECT_EQ(store
                              .loadArtifact<PersonalSummaryCache>(
                                  run->id, u"personal-summary-cache-%1.json"_qs.arg(step))
                              ->output,
                    QString::number(step));
        }
    }
}

TEST(AnalysisRepositoryConcurrency, TheCompatibilityArchivesLockMayBeHeldAroundRepositoryCalls)
{
    // The lock order puts the archive's lock first; a debug build would stop
    // here if the repository's lock ranked before it.
    LongSessionAnalysisRunTable table([] { return AppLanguage::en; });
    LongSessionAnalysisCompatibilityArchive archive(u"/tmp/s1"_qs, fixedUuid(9000));
    const LongSessionAnalysisRepository store(table, archive.sessionDirectory());
    std::lock_guard lock(archive.lock());
    EXPECT_TRUE(store.createRun(test::freshRun()).has_value());
    EXPECT_TRUE(store.loadRun(fixedUuid(1)).has_value());
}

} // namespace
} // namespace velmora
