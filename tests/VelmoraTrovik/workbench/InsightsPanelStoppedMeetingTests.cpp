// A live meeting stopped on the real workbench, long enough that the store
// lays its transcript out in paragraphs while the live screen showed it run
// together: the analysis at stop and the banner's retry are taken up as
// results of the unchanged transcript, and the viewpoints shown at the stop
// are shown again when the record is opened later, whatever it repeats.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/workbench/InsightsPanelTestSupport.h"

#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <atomic>
#include <memory>

namespace velmora::test {
namespace {

class StoppedMeetingTest : public InsightsPanelTest {
protected:
    // Records `sentences` one segment each, as the recogniser gives them,
    // then, after `beforeStop`, stops; returns once the analysis at stop has
    // ended.
    Store recordAndStop(const QStringList& sentences, const std::function<void()>& beforeStop = {})
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        shownView();
        navigation.setPage(WorkbenchPage::workspace);
        Store store = createdStore();
        probe.setTranscriptStore(store);
        test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
        test::owners(viewModel).insights().liveInsightsSwitched(true);
        test::drivePhase(viewModel, LongSessionPhase::recording);
        test::owners(viewModel).insights().purposeAssigned(LongSessionPromptPurpose::meeting);
        probe.insights().prepareLiveInsights(true);
        for (int i = 0; i < sentences.size(); ++i) {
            EXPECT_TRUE(store.upsertSegments({ segment(i, sentences[i]) }));
            test::owners(viewModel).transcript().piecePublished(sentences[i]);
        }
        settle();
        if (beforeStop)
            beforeStop();
        const Result<void> closed
            = store.markTerminal(clock.wallNow(), 60, int(sentences.size()), QStringLiteral("complete"));
        EXPECT_TRUE(closed) << qPrintable(closed ? QString() : closed.error().message(AppLanguage::en));
        test::drivePhase(viewModel, LongSessionPhase::draining);
        test::owners(viewModel).transcript().editingAllowed(true);
        settle();
        test::drivePhase(viewModel, LongSessionPhase::completed);
        settle();
        QCoro::waitFor(probe.finalizeRollingInsights());
        EXPECT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));
        settle();
        return store;
    }
    // A meeting that says a few sentences over and over, whose live window
    // brings a card for each as the last round says it; at the stop the
    // windows fail, and with `everyCallFails` every other model call too
    // (until `modelFails` is cleared).
    Store recordLiveCardsAndStop(bool everyCallFails)
    {
        const QStringList said = numbered(8);
        QStringList sentences;
        for (int round = 0; round < 6; ++round)
            sentences.append(said);
        // The live window brings one card for each sentence as the last round
        // says it, past the store's first paragraphs.
        windowAnswer = [](const QStringList& ids) {
            static const QStringList titles { QStringLiteral("登录页面改版"), QStringLiteral("支付接口迁移"),
                QStringLiteral("搜索排序调整"), QStringLiteral("日志平台上线"), QStringLiteral("客服工单合并"),
                QStringLiteral("报表导出提速"), QStringLiteral("权限模型重构"), QStringLiteral("推送通道切换") };
            QStringList items;
            for (qsizetype i = std::max<qsizetype>(0, ids.size() - 8); i < ids.size(); ++i)
                items.append(QStringLiteral(
                    R"({"op":"add","type":"decision","title":"%1按计划完成测试","detail":"","sourceStartID":"%2","sourceEndID":"%2"})")
                                 .arg(titles[i % 8], ids[i]));
            return ModelAnswer::reply(QStringLiteral(R"({"items":[%1]})").arg(items.join(u',')));
        };
        return recordAndStop(sentences, [&] {
            EXPECT_TRUE(QCoro::waitFor(probe.performRollingGeneration()));
            settle();
            {
                std::lock_guard guard(scriptLock);
                windowAnswer = [](const QStringList&) { return ModelAnswer::failure(500); };
            }
            if (everyCallFails) {
                // Shared with the server's thread, which may answer after the test.
                server.setScript([this, failing = modelFails](const ModelRequest& request) {
                    return failing->load() ? ModelAnswer::failure(500) : answer(request);
                });
                modelFails->store(true);
            }
        });
    }
    const std::shared_ptr<std::atomic_bool> modelFails = std::make_shared<std::atomic_bool>(false);
    // Presses the panel's control of that name, as a person does, and waits
    // for what it started: the model requests it sent, none when no such
    // control shows.
    std::optional<std::size_t> requestsOfPressing(const QString& name)
    {
        QWidget* control = named(name);
        if (!control)
            return std::nullopt;
        const std::size_t before = server.requests().size();
        click(control);
        EXPECT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));
        settle();
        return server.requests().size() - before;
    }
    QString error() const { return viewModel.insightError().value_or(QString()); }

    static QStringList numbered(int count)
    {
        QStringList sentences;
        for (int i = 1; i <= count; ++i)
            sentences.append(
                QStringLiteral("第%1项：团队同意模块%1在第%2周完成测试。").arg(i).arg(i % 7 + 1));
        return sentences;
    }
};

// Forty different sentences, the model answering throughout: the analysis at
// stop is taken up.
TEST_F(StoppedMeetingTest, theAnalysisAtStopOfAMeetingInParagraphsIsTakenUp)
{
    const Store store = recordAndStop(numbered(40));
    ASSERT_NE(fileText(store.directory() + QStringLiteral("/raw.txt")), viewModel.rawText())
        << "the store lays the transcript out otherwise than the screen";
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::completed) << error().toStdString();
    EXPECT_FALSE(viewModel.insights().insightFinalItems().isEmpty());
    EXPECT_FALSE(cards().empty());
    const Result<Store::Manifest> manifest = store.load();
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->activeAnalysisRunID);
}

// The model fails at stop and answers again: the banner's retry is taken
// up, its cards shown, and the record keeps them.
TEST_F(StoppedMeetingTest, theBannersRetryOfAnUnchangedTranscriptIsTakenUp)
{
    {
        std::lock_guard guard(scriptLock);
        windowAnswer = [](const QStringList&) { return ModelAnswer::failure(500); };
    }
    const Store store = recordAndStop(numbered(40));
    ASSERT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    {
        std::lock_guard guard(scriptLock);
        windowAnswer = nullptr;
    }
    EXPECT_GT(requestsOfPressing(QStringLiteral("insights.recovery.extractAgain")).value_or(0), 0u);
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::completed) << error().toStdString();
    const QList<LongSessionInsightItem> shown = viewModel.insights().insightFinalItems();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(cards().empty());
    const Result<Store::Manifest> manifest = store.load();
    ASSERT_TRUE(manifest && manifest->insights && manifest->insights->finalItems);
    EXPECT_EQ(manifest->insights->finalItems->size(), shown.size());
}

// A meeting that says a few sentences over and over, whose live cards cite
// them where they were said, and whose analysis at stop fails: every card
// shown at the stop is shown again, the same, once the record is left and
// opened again, though the store lays the transcript out in paragraphs.
TEST_F(StoppedMeetingTest, theCardsShownAtStopAreShownAgainOnReopenWhateverTheTranscriptRepeats)
{
    const Store store = recordLiveCardsAndStop(false);
    const QList<LongSessionInsightItem> atStop = viewModel.insights().displayedInsightItems();
    const std::size_t cardsAtStop = cards().size();
    ASSERT_GT(atStop.size(), 1);
    ASSERT_GT(cardsAtStop, 1);
    ASSERT_NE(fileText(store.directory() + QStringLiteral("/raw.txt")), viewModel.rawText());

    navigation.setPage(WorkbenchPage::home);
    settle();
    bindToView(store);
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    ASSERT_EQ(viewModel.rawText(), store.recoverPresentedRaw().value_or(QString()));
    const QList<LongSessionInsightItem> reopened = viewModel.insights().displayedInsightItems();
    ASSERT_EQ(reopened.size(), atStop.size());
    const GraphemeIndex shown(viewModel.rawText());
    for (qsizetype i = 0; i < atStop.size(); ++i) {
        EXPECT_EQ(reopened[i].point, atStop[i].point);
        ASSERT_TRUE(reopened[i].sourceQuote);
        EXPECT_EQ(reopened[i].sourceQuote, atStop[i].sourceQuote);
        // Outlined where it is said in the transcript shown now.
        EXPECT_EQ(shown.substring({ reopened[i].startChar, reopened[i].endChar - reopened[i].startChar }),
            *reopened[i].sourceQuote);
    }
    EXPECT_EQ(cards().size(), cardsAtStop);
    // Live cards alone give the overview stage nothing to start from: no
    // button offers it.
    EXPECT_FALSE(named(QStringLiteral("insights.overview.generate")));
}

// A meeting with live cards whose every model call fails at the stop, the
// model sound again later: opened again, from the session or through its
// Markdown record as the record archive reads it back, the record offers
// what runs the analysis again ("Extract again" on its banner), never a
// "Generate overview" that has no final notes to start from; the press sends
// the analysis to the model and its notes and overview are shown.
class StoppedMeetingReopenTest : public StoppedMeetingTest, public ::testing::WithParamInterface<bool> {
protected:
    StoppedMeetingReopenTest()
    {
        if (GetParam())
            this->StoreTest::records.delegate = &presentation;
    }
    ~StoppedMeetingReopenTest() override { this->StoreTest::records.delegate = nullptr; }

    const LongSessionRecordArchive::LongSessionRecordArchivePresentation presentation { drive,
        Calendar(clock, QTimeZone::utc(), QStringLiteral("en_US")) };
};

TEST_P(StoppedMeetingReopenTest, aStopWhoseAnalysisFailedWholeOffersExtractAgain)
{
    const Store store = recordLiveCardsAndStop(true);
    ASSERT_FALSE(viewModel.insights().displayedInsightItems().isEmpty());
    ASSERT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    EXPECT_TRUE(named(QStringLiteral("insights.recovery.extractAgain")));
    modelFails->store(false);
    {
        std::lock_guard guard(scriptLock);
        windowAnswer = nullptr;
    }

    // Leaving writes the record.
    ASSERT_TRUE(viewDrafts().persistCurrentSessionBeforeLeaving());
    submitter->waitUntilIdle();
    navigation.setPage(WorkbenchPage::home);
    settle();
    if (GetParam()) {
        ASSERT_TRUE(LongSessionRecordArchive::loadState(store.directory())) << "the record was written";
    }
    bindToView(store);
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    EXPECT_FALSE(named(QStringLiteral("insights.overview.generate")));
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    // The list opens on the banner, whatever cards follow it.
    EXPECT_GT(insights().findChild<QScrollArea*>(QStringLiteral("insights.list"))->verticalScrollBar()->maximum(), 0)
        << "the cards reach past the view";
    EXPECT_TRUE(waitUntil([&] { return wholeInView(named(QStringLiteral("insights.failureBanner"))); }))
        << "the failure banner is shown";
    EXPECT_TRUE(wholeInView(named(QStringLiteral("insights.recovery.extractAgain"))));
    EXPECT_GT(requestsOfPressing(QStringLiteral("insights.recovery.extractAgain")).value_or(0), 0u);
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::completed) << error().toStdString();
    EXPECT_FALSE(viewModel.insights().insightFinalItems().isEmpty());
    ASSERT_TRUE(viewModel.insightOverview());
    EXPECT_EQ(viewModel.insightOverview()->status, LongSessionOverviewState::Status::completed);
    EXPECT_FALSE(named(QStringLiteral("insights.recovery.extractAgain")));
    const Result<Store::Manifest> manifest = store.load();
    ASSERT_TRUE(manifest && manifest->insights && manifest->insights->finalItems);
    EXPECT_FALSE(manifest->insights->finalItems->isEmpty());
}

INSTANTIATE_TEST_SUITE_P(FromTheSessionOrItsRecord, StoppedMeetingReopenTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) {
        return info.param ? std::string("throughItsRecord") : std::string("fromTheSession");
    });

// A finished meeting whose overview was never made (the application ended
// while it was being made): opened again, its "Generate overview" runs the
// overview stage and shows the overview.
TEST_F(StoppedMeetingTest, generateOverviewOnAReopenedRecordRunsTheOverviewStage)
{
    const Store store = recordAndStop(numbered(12));
    ASSERT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::completed) << error().toStdString();
    Result<Store::Manifest> manifest = store.load();
    ASSERT_TRUE(manifest && manifest->insights);
    manifest->insights->overview
        = LongSessionOverviewState { LongSessionOverviewState::Status::notGenerated, 0, 0, std::nullopt };
    ASSERT_TRUE(store.writeManifest(*manifest));

    navigation.setPage(WorkbenchPage::home);
    settle();
    bindToView(store);
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    EXPECT_GT(requestsOfPressing(QStringLiteral("insights.overview.generate")).value_or(0), 0u);
    ASSERT_TRUE(viewModel.insightOverview());
    EXPECT_EQ(viewModel.insightOverview()->status, LongSessionOverviewState::Status::completed)
        << viewModel.insightOverview()->error.value_or(QString()).toStdString();
    EXPECT_FALSE(named(QStringLiteral("insights.overview.generate")));
}


// The record's final notes are gone from its store after it was opened (the
// store and the window disagree): "Generate overview" sends nothing to the
// model and says why on the overview.
TEST_F(StoppedMeetingTest, generateOverviewThatCannotRunSaysWhy)
{
    const Store store = recordAndStop(numbered(12));
    ASSERT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::completed) << error().toStdString();
    const auto withoutOverview = [&](bool dropFinalNotes) {
        Result<Store::Manifest> manifest = store.load();
        ASSERT_TRUE(manifest && manifest->insights);
        manifest->insights->overview
            = LongSessionOverviewState { LongSessionOverviewState::Status::notGenerated, 0, 0, std::nullopt };
        if (dropFinalNotes)
            manifest->insights->finalItems.reset();
        ASSERT_TRUE(store.writeManifest(*manifest));
    };
    withoutOverview(false);
    navigation.setPage(WorkbenchPage::home);
    settle();
    bindToView(store);
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    withoutOverview(true);
    EXPECT_EQ(requestsOfPressing(QStringLiteral("insights.overview.generate")), std::optional<std::size_t>(0));
    const QString why = QStringLiteral(
        "The overview is made from the final notes, which this record does not have yet. Extract again first.");
    ASSERT_TRUE(viewModel.insightOverview());
    EXPECT_EQ(viewModel.insightOverview()->status, LongSessionOverviewState::Status::failed);
    EXPECT_EQ(viewModel.insightOverview()->error, std::optional(why));
    const QList<QLabel*> labels = insights().findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
        [&](const QLabel* label) { return label->isVisible() && label->text() == why; }));
}

// The model server answers 500 to the overview at stop, then answers again:
// "Generate overview" runs the overview stage over the stored viewpoints,
// on the record as the stop left it (its transcript shown run together, the
// store's laid out in paragraphs) and on the record opened again.
TEST_F(StoppedMeetingTest, generateOverviewAfterAFailedOverviewAtStopRunsTheOverviewStage)
{
    std::atomic<bool> overviewFails = true;
    server.setScript([this, &overviewFails](const ModelRequest& request) {
        if (overviewFails && unitIDs(request.userPrompt).isEmpty())
            return ModelAnswer::failure(500);
        return answer(request);
    });
    const Store store = recordAndStop(numbered(40));
    ASSERT_NE(fileText(store.directory() + QStringLiteral("/raw.txt")), viewModel.rawText());
    ASSERT_FALSE(viewModel.insights().insightFinalItems().isEmpty());
    ASSERT_TRUE(viewModel.insightOverview());
    ASSERT_EQ(viewModel.insightOverview()->status, LongSessionOverviewState::Status::failed);
    overviewFails = false;

    const auto pressGenerate = [&](const char* where) {
        SCOPED_TRACE(where);
        EXPECT_GT(requestsOfPressing(QStringLiteral("insights.overview.generate")).value_or(0), 0u);
        ASSERT_TRUE(viewModel.insightOverview());
        EXPECT_EQ(viewModel.insightOverview()->status, LongSessionOverviewState::Status::completed)
            << viewModel.insightOverview()->error.value_or(QString()).toStdString();
        EXPECT_FALSE(named(QStringLiteral("insights.overview.generate")));
        const Result<Store::Manifest> manifest = store.load();
        ASSERT_TRUE(manifest && manifest->insights && manifest->insights->overview);
        EXPECT_EQ(manifest->insights->overview->status, LongSessionOverviewState::Status::completed);
    };
    pressGenerate("as the stop left the record");

    // Opened again with its overview unmade.
    Result<Store::Manifest> manifest = store.load();
    ASSERT_TRUE(manifest && manifest->insights);
    manifest->insights->overview
        = LongSessionOverviewState { LongSessionOverviewState::Status::failed, 0, 0, std::nullopt };
    ASSERT_TRUE(store.writeManifest(*manifest));
    navigation.setPage(WorkbenchPage::home);
    settle();
    bindToView(store);
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    pressGenerate("opened again");
}

} // namespace
} // namespace velmora::test
