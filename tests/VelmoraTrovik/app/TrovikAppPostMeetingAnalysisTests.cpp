// One post-meeting analysis through the application as it is assembled: the
// long-session coordinator, the analysis run and its stages that the
// application builds call a model server on loopback, and the finished
// run's topics, summary and title reach the session's manifest. A stage the
// assembly forgot to wire, or a run that never started, shows here.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/FakeClock.h"
#include "support/FakeModelServer.h"
#include "support/ScopedTestHome.h"
#include "support/TrovikAppTestAccess.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Store = LongSessionTranscriptStore;

// The finished session is written straight to disk through a second store instead of being
// recorded, then opened from its history card, so the run starts from a finished transcript. The
// objects declared before the application, the model server among them, are destroyed after it, so
// a late request from the application still finds the server.
TEST(TrovikAppPostMeetingAnalysis, aFinishedMeetingsAnalysisReachesItsSessionThroughTheAssembly)
{
    test::ScopedTestHome home;
    test::FakeClock clock { test::utc(2026, 1, 2, 4) };
    test::FakeModelServer server;
    // One script answers both kinds of prompt. A prompt carrying a marker such as [S000001] yields
    // the id S000001, and the reply cites that id as its source, so the topic points at a segment
    // the prompt really contained. Without a match captured(1) is empty, and the title and summary
    // are sent instead.
    server.setScript([](const test::ModelRequest& request) {
        static const QRegularExpression unit(QStringLiteral(R"(\[(S\d{6})\])"));
        const QString id = unit.match(request.userPrompt).captured(1);
        if (!id.isEmpty())
            return test::ModelAnswer::reply(QStringLiteral(
                R"({"topics":[{"topicTitle":"发布计划","narrative":"团队确认下周三发布第一版。","narrativeSourceIDs":["%1"],"outcomes":[{"type":"decision","title":"下周三发布第一版","detail":"团队确认下周三发布第一版。","sourceIDs":["%1"]}]}]})")
                                                .arg(id));
        return test::ModelAnswer::reply(
            QStringLiteral(R"({"title":"发布计划","summary":"团队确认了发布日期。"})"));
    });
    TrovikApp app(test::standInAppOptions(clock));
    AppSettings& settings = app.appSettings();
    settings.setAppLanguageRaw(QStringLiteral("en"));
    settings.setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings.setStructureLocalHTTPBaseURL(server.localURL().toString());
    settings.setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));

    LongSessionSessionModel& screen = TrovikAppTestAccess::longSessionModel(app);
    const LongSessionNoRecordPresentation noRecord;
    // The store shares the application's clock and file manager and lies under the screen's own
    // history folder, so both sides work on the same session directory.
    const Store::Environment environment { clock, *app.services().files, noRecord };
    Store store(QDir(screen.historyBaseDirectory()).filePath(QStringLiteral("meeting")), environment);
    ASSERT_TRUE(store.create(clock.wallNow(), std::nullopt, LongSessionAudioSource::microphone));
    ASSERT_TRUE(store.upsertSegments(
        { test::segment(0, QStringLiteral("团队确认下周三发布第一版。测试下周一开始。")) }));
    ASSERT_TRUE(store.markTerminal(test::utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
    // Read only after the session is marked terminal, so the card describes a finished session.
    const std::optional<Store::HistoryItem> item
        = Store::historyItem(store.directory(), true, false, environment);
    ASSERT_TRUE(item);

    LongSessionCoordinator& coordinator = app.longSessionCoordinator();
    coordinator.openHistoricalSessionFromHistoryCard(*item, true, false);
    // The purpose and the analysis below act on the open session, so the opening has to have
    // reached this directory first.
    ASSERT_TRUE(test::waitUntil([&] { return screen.activeSessionDirectory() == store.directory(); }));
    LongSessionSessionOwners owners = test::owners(screen);
    LongSessionInsights& insights = owners.insights();
    insights.liveInsightsSwitched(true);
    insights.purposeAssigned(LongSessionPromptPurpose::meeting);
    coordinator.selectInsightPromptPurpose(LongSessionPromptPurpose::meeting, settings);
    // This wait also ends at once when no run was ever started; the request count and the active
    // run ID below tell a finished run from an absent one.
    ASSERT_TRUE(test::waitUntil([&] { return !screen.insightGenerationInFlight(); }));

    EXPECT_FALSE(server.requests().empty());
    // Loaded again from disk, so what follows checks what was saved and not only what the screen
    // holds.
    const Result<Store::Manifest> manifest = store.load();
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->activeAnalysisRunID);
    EXPECT_EQ(manifest->pendingAnalysisRunID, std::nullopt);
    // Both optionals are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(manifest->insights && manifest->insights->finalItems);
    EXPECT_FALSE(manifest->insights->finalItems->isEmpty());
    EXPECT_EQ(screen.insights().insightFinalItems().size(), manifest->insights->finalItems->size());
    EXPECT_EQ(manifest->displayTitle, std::optional<QString>(QStringLiteral("发布计划")));
}

} // namespace
} // namespace velmora
