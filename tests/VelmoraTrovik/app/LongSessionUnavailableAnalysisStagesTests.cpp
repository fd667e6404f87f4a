// The post-meeting analysis as the application installs it while its stages
// are missing: every request fails as unavailable and leaves no run behind.

#include "VelmoraTrovik/app/LongSessionUnavailableAnalysisStages.h"

#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Analysis = LongSessionPostMeetingAnalysis;

// The parameter is the prompt purpose, so the one test body below runs once for each purpose
// listed at the end.
class UnavailableAnalysisTest : public StoreTest,
                                public ::testing::WithParamInterface<LongSessionPromptPurpose> { };

TEST_P(UnavailableAnalysisTest, everyRequestFailsAsUnavailableWithoutARun)
{
    SettingsTestStore settingsStore;
    const std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    LongSessionAnalysisRunTable runs([] { return AppLanguage::en; });
    // The same run table is read back through the repository below, so a run stored by the
    // analysis would show up there.
    LongSessionPostMeetingAnalysisRun analysis(
        { runs, environment, clock, unavailablePostMeetingAnalysisStages(environment) });
    Store store = createdStore();
    // The session holds a segment and the request carries the same text, so an empty session is
    // not what makes the request fail.
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("今天先把预算定下来。")) }));

    Analysis::RunRequest request;
    request.sessionDirectory = store.directory();
    request.rawText = QStringLiteral("今天先把预算定下来。");
    request.purpose = GetParam();
    // Stays 0 only if the request fails before any extraction progress is reported.
    int reports = 0;
    const Result<Analysis::Outcome> outcome = QCoro::waitFor(analysis.run(
        request, *settings, [&](const Analysis::ExtractionProgress&) { ++reports; }, CancellationToken {}));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), Analysis::unavailableError());
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(LongSessionAnalysisRepository(runs, store.directory()).storedRuns().isEmpty());
    // The session must not refer to a run either, since none was stored that a pending ID could
    // name.
    EXPECT_FALSE(loaded(store).pendingAnalysisRunID.has_value());
    // The random ID belongs to no run, yet the answer is the unavailable error and not one about
    // an unknown run.
    EXPECT_EQ(analysis.activateCompletedRun(store.directory(), QUuid::createUuid()).error(),
        Analysis::unavailableError());
}

INSTANTIATE_TEST_SUITE_P(Purposes, UnavailableAnalysisTest,
    ::testing::Values(LongSessionPromptPurpose::personal, LongSessionPromptPurpose::meeting),
    [](const auto& info) {
        // The returned text becomes part of the test's name, where GoogleTest accepts only
        // letters, digits and underscores.
        return info.param == LongSessionPromptPurpose::personal ? std::string("personal")
                                                                : std::string("meeting");
    });

} // namespace
} // namespace velmora::test
