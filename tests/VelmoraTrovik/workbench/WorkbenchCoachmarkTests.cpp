#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"

#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"
#include "support/LongSessionPhaseDrive.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

using S = LongSessionCoachmark;

// The workbench with the tour: the window's own changes of page, phase,
// settings and display mode drive it.
class WorkbenchCoachmarks : public WorkbenchViewTest {
protected:
    WorkbenchCoachmarks()
    {
        LongSessionCoachmarks::Services services;
        services.showShortDictationOnboarding
            = [this](const QString&, const QString&, const QString&, const QString&, AppLanguage,
                  std::function<void()>, std::function<void()>) { ++onboardingCards; };
        services.dismissShortDictationOnboarding = [](bool, bool) {};
        coachmarks = std::make_unique<LongSessionCoachmarks>(*settings, std::move(services));
        tour = coachmarks.get();
    }
    // The window goes before its tour.
    ~WorkbenchCoachmarks() override
    {
        if (view && view->recordPage()->lifecycle() && view->recordPage()->lifecycle()->starterFolderTask()) {
            const TaskHandle task = *view->recordPage()->lifecycle()->starterFolderTask();
            EXPECT_TRUE(waitUntil([&] { return task.isFinished(); }));
        }
        view.reset();
    }

    // Shown, with the starter folders made and the history they reload
    // loaded: nothing is offered while the history loads.
    void shownWithHistory()
    {
        shownView();
        if (view->recordPage()->lifecycle() && view->recordPage()->lifecycle()->starterFolderTask()) {
            const TaskHandle task = *view->recordPage()->lifecycle()->starterFolderTask();
            ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
        }
        coordinator->requestHistoryCatalogLoad();
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return viewModel.history().historyBrowsing().hasFinishedInitialHistoryLoad
                && !viewModel.history().historyBrowsing().isLoadingHistory;
        }));
        settle();
    }

    std::unique_ptr<LongSessionCoachmarks> coachmarks;
    int onboardingCards = 0;
};

TEST_F(WorkbenchCoachmarks, eachPageOffersItsFlowAndAPageChangeClearsTheCard)
{
    navigation.setPage(WorkbenchPage::home);
    shownWithHistory();
    EXPECT_EQ(coachmarks->activeCoachmark(), S::shortDictation);
    EXPECT_EQ(onboardingCards, 1);

    navigation.setPage(WorkbenchPage::recordingConfirmation);
    settle();
    EXPECT_EQ(coachmarks->activeCoachmark(), S::recordStart);
    EXPECT_EQ(coachmarks->lastCoachmarkPresentationSignature(), QString("record-preparation"));

    // Settings over the window take the card away; their leaving brings the
    // screen's flow back.
    setOverlayRequest(SettingsOverlayRequest { QUuid::createUuid(), std::nullopt });
    EXPECT_FALSE(coachmarks->activeCoachmark());
    setOverlayRequest(std::nullopt);
    settle();
    EXPECT_EQ(coachmarks->activeCoachmark(), S::recordStart);

    // Back home: the home flow, not completed, comes again.
    navigation.setPage(WorkbenchPage::home);
    settle();
    EXPECT_EQ(coachmarks->activeCoachmark(), S::shortDictation);
    EXPECT_EQ(onboardingCards, 2);
}

TEST_F(WorkbenchCoachmarks, theRecordingsPhaseLeadsThroughTheLiveStepsAndClearsThem)
{
    (void)settingsStore.defaults->set(QStringLiteral("longSessionDisplayMode"), QStringLiteral("standard"));
    navigation.setPage(WorkbenchPage::workspace);
    shownWithHistory();
    EXPECT_FALSE(coachmarks->activeCoachmark());
    coachmarks->beginRecordingForCoachmarks();
    viewModel.advancePhase(LongSessionPhaseEvent::liveSessionStarted);
    settle();
    EXPECT_FALSE(coachmarks->isStartingRecordingForCoachmarks());
    EXPECT_EQ(coachmarks->activeCoachmark(), S::livePause);
    coachmarks->advanceCoachmark(S::livePause);
    EXPECT_EQ(coachmarks->activeCoachmark(), S::liveFinish);
    // The recording ends: the live card goes.
    viewModel.advancePhase(LongSessionPhaseEvent::captureStoppedForDrain);
    settle();
    EXPECT_FALSE(coachmarks->activeCoachmark());
}

TEST_F(WorkbenchCoachmarks, showingTheWindowRestartsTheGuideForANewExecutable)
{
    executablePath = home.root() + QStringLiteral("/velmora");
    QFile file(executablePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("built");
    file.close();
    UserDefaults& defaults = *settingsStore.defaults;
    (void)defaults.set(LongSessionCoachmarks::usageGuideStepKey(), 4);
    (void)defaults.set(LongSessionCoachmarks::usageGuideIntroSeenKey(), true);
    shownView();
    EXPECT_EQ(defaults.string(LongSessionCoachmarks::usageGuideInstallIdentityKey()),
        LongSessionCoachmarks::installIdentity(executablePath));
    EXPECT_EQ(defaults.integer(LongSessionCoachmarks::usageGuideStepKey()), 0);
    EXPECT_FALSE(defaults.boolValue(LongSessionCoachmarks::usageGuideIntroSeenKey()));
}

TEST_F(WorkbenchCoachmarks, theHomeFlowWaitsBehindTheUsageGuideAndComesBackAtTheRecordCardAfterLater)
{
    // The guide as the window hosts it: a card whose "Later" marks it seen.
    UserDefaults& defaults = *settingsStore.defaults;
    QPointer<QPushButton> later;
    completeDependencies = [&](LongSessionWorkbenchView::Dependencies& d) {
        d.usageGuideIntroSeen
            = [&defaults] { return defaults.boolValue(LongSessionCoachmarks::usageGuideIntroSeenKey()); };
        d.makeUsageGuide = [&](QWidget* layer, std::function<void(bool)> closed) -> QWidget* {
            later = new QPushButton(QStringLiteral("Later"), layer);
            QObject::connect(later, &QPushButton::clicked, [&defaults, closed] {
                (void)defaults.set(LongSessionCoachmarks::usageGuideIntroSeenKey(), true);
                closed(false);
            });
            return later;
        };
    };
    // "Next" on the first card, before the window opens on the guide.
    coachmarks->presentCoachmarkFlow(CoachmarkFlow::homeActions, false);
    coachmarks->handleCoachmarkNext(S::shortDictation);
    navigation.setPage(WorkbenchPage::home);
    shownWithHistory();
    ASSERT_TRUE(later) << "the guide shows over the home page";
    EXPECT_FALSE(coachmarks->activeCoachmark()) << "no card over the guide";
    EXPECT_TRUE(coachmarks->shouldShowHomeCoachmarksAfterGuide());

    later->click();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return coachmarks->activeCoachmark() == S::longRecording;
    })) << "the home flow comes back once the guide is put off";
    EXPECT_FALSE(coachmarks->shouldShowHomeCoachmarksAfterGuide());
    EXPECT_EQ(coachmarks->lastCoachmarkPresentationSignature(), QString("home-actions"));
    EXPECT_EQ(onboardingCards, 1) << "the guide covered short dictation";
}

TEST_F(WorkbenchCoachmarks, afterTheGuideIsFinishedTheHomeFlowWaitsForTheSettingsAndWalksItsStepsInOrder)
{
    // The guide's last step finishes it and opens the settings, as "Open
    // Velmora" does when no model is ready.
    UserDefaults& defaults = *settingsStore.defaults;
    QPointer<QPushButton> finish;
    completeDependencies = [&](LongSessionWorkbenchView::Dependencies& d) {
        d.usageGuideIntroSeen
            = [&defaults] { return defaults.boolValue(LongSessionCoachmarks::usageGuideIntroSeenKey()); };
        d.makeUsageGuide = [&](QWidget* layer, std::function<void(bool)> closed) -> QWidget* {
            finish = new QPushButton(QStringLiteral("Open Velmora"), layer);
            QObject::connect(finish, &QPushButton::clicked, [this, &defaults, closed] {
                setOverlayRequest(SettingsOverlayRequest { QUuid::createUuid(), std::nullopt });
                (void)defaults.set(LongSessionCoachmarks::usageGuideIntroSeenKey(), true);
                closed(true);
            });
            return finish;
        };
    };
    coachmarks->presentCoachmarkFlow(CoachmarkFlow::homeActions, false);
    coachmarks->handleCoachmarkNext(S::shortDictation);
    navigation.setPage(WorkbenchPage::home);
    shownWithHistory();
    ASSERT_TRUE(finish);
    ASSERT_TRUE(coachmarks->shouldShowHomeCoachmarksAfterGuide());

    finish->click();
    settle();
    EXPECT_FALSE(coachmarks->shouldShowHomeCoachmarksAfterGuide()) << "finishing ends the wait for the guide";
    EXPECT_FALSE(coachmarks->activeCoachmark()) << "no card while the settings show";

    // The settings close: the home flow, not completed yet, is offered on
    // the home page and walks its steps in their order.
    setOverlayRequest(std::nullopt);
    QList<S> shown;
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return coachmarks->activeCoachmark().has_value();
    }));
    while (const std::optional<S> step = coachmarks->activeCoachmark()) {
        shown.append(*step);
        ASSERT_LE(shown.size(), 4);
        coachmarks->handleCoachmarkNext(*step);
        settle();
    }
    EXPECT_EQ(shown, (QList<S> { S::shortDictation, S::longRecording, S::importAudio }));
    EXPECT_EQ(onboardingCards, 2) << "the first card beside the panel once more";
    EXPECT_EQ(coachmarks->completedCoachmarkFlows(), QStringLiteral("homeActions"));
}

} // namespace
} // namespace velmora::test
