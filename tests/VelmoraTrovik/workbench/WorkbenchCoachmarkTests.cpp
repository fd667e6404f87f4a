#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"

#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"
#include "VelmoraTrovik/onboarding/UsageGuideState.h"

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

    // The real guide over the home page, walked as a person does: its
    // primary button through all five steps, the last one "Open Velmora",
    // after "Next" on the first card sent the tour to wait for it. Then the
    // home flow walks on from the record card to its end.
    void finishTheGuideAndWalkTheHomeFlow(bool settingsOpenAtFinish)
    {
        UserDefaults& defaults = *settingsStore.defaults;
        completeDependencies = [&](LongSessionWorkbenchView::Dependencies& d) {
            d.usageGuideIntroSeen = [&defaults] { return UsageGuideStorage(defaults).introSeen(); };
            d.makeUsageGuide = [&](QWidget* layer, std::function<void(bool)> closed) -> QWidget* {
                UsageGuideOverlay::Dependencies guide;
                guide.step = [&defaults] { return UsageGuideStorage(defaults).step(); };
                guide.setStep = [&defaults](qint64 step) { UsageGuideStorage(defaults).setStep(step); };
                guide.language = AppLanguage::en;
                guide.settings = settings.get();
                guide.onLater = [&defaults, closed] {
                    UsageGuideStorage(defaults).setIntroSeen(true);
                    closed(false);
                };
                guide.onFinish = [&defaults, closed] {
                    UsageGuideStorage(defaults).setIntroSeen(true);
                    closed(true);
                };
                return new UsageGuideOverlay(std::move(guide), layer);
            };
        };
        // "Next" on the first card, before the window opens on the guide.
        coachmarks->presentCoachmarkFlow(CoachmarkFlow::homeActions, false);
        coachmarks->handleCoachmarkNext(S::shortDictation);
        ASSERT_TRUE(coachmarks->shouldShowHomeCoachmarksAfterGuide());
        navigation.setPage(WorkbenchPage::home);
        shownWithHistory();
        const auto shownGuide = [&]() -> UsageGuideOverlay* {
            for (UsageGuideOverlay* overlay : view->findChildren<UsageGuideOverlay*>())
                if (overlay->isVisibleTo(view.get()))
                    return overlay;
            return nullptr;
        };
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return shownGuide() != nullptr;
        })) << "the guide shows over the home page";
        EXPECT_FALSE(coachmarks->activeCoachmark()) << "no card over the guide";

        const auto primary = [&]() -> QPushButton* {
            UsageGuideOverlay* guide = shownGuide();
            if (!guide)
                return nullptr;
            for (QPushButton* button : guide->buttons())
                if (button->objectName() == QStringLiteral("usageGuide.primary"))
                    return button;
            return nullptr;
        };
        for (qint64 step = 0; step < 4; ++step) {
            ASSERT_EQ(shownGuide()->rawStep(), step);
            ASSERT_NE(primary(), nullptr);
            primary()->click();
            settle();
        }
        ASSERT_EQ(shownGuide()->rawStep(), 4);
        ASSERT_NE(primary(), nullptr);
        EXPECT_EQ(primary()->text(), QStringLiteral("Open Velmora"));
        primary()->click();
        // Settings asked for in the same turn (from the tray, say) come
        // before the tour looks at the screen.
        if (settingsOpenAtFinish)
            setOverlayRequest(SettingsOverlayRequest { QUuid::createUuid(), std::nullopt });
        settle();
        EXPECT_TRUE(UsageGuideStorage(defaults).introSeen());
        EXPECT_EQ(shownGuide(), nullptr) << "the guide has gone";

        if (settingsOpenAtFinish) {
            EXPECT_FALSE(coachmarks->activeCoachmark()) << "no card while the settings show";
            EXPECT_TRUE(coachmarks->shouldShowHomeCoachmarksAfterGuide()) << "the tour still waits";
            setOverlayRequest(std::nullopt);
        }
        // The home flow walks on from the record card in its order.
        QList<S> shown;
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return coachmarks->activeCoachmark().has_value();
        })) << "a card follows the finished guide";
        EXPECT_FALSE(coachmarks->shouldShowHomeCoachmarksAfterGuide());
        EXPECT_EQ(coachmarks->lastCoachmarkPresentationSignature(), QString("home-actions"));
        while (const std::optional<S> step = coachmarks->activeCoachmark()) {
            shown.append(*step);
            ASSERT_LE(shown.size(), 4);
            coachmarks->handleCoachmarkNext(*step);
            settle();
        }
        EXPECT_EQ(shown, (QList<S> { S::longRecording, S::importAudio }));
        EXPECT_EQ(onboardingCards, 1) << "the first card only: the guide covered short dictation";
        EXPECT_EQ(coachmarks->completedCoachmarkFlows(), QStringLiteral("homeActions"));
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
    test::drivePhase(viewModel, LongSessionPhase::recording);
    settle();
    EXPECT_FALSE(coachmarks->isStartingRecordingForCoachmarks());
    EXPECT_EQ(coachmarks->activeCoachmark(), S::livePause);
    coachmarks->advanceCoachmark(S::livePause);
    EXPECT_EQ(coachmarks->activeCoachmark(), S::liveFinish);
    // The recording ends: the live card goes.
    test::drivePhase(viewModel, LongSessionPhase::draining);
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

// Finishing the guide brings the waiting home flow back at the record card,
// as putting it off does; with settings over the window as the guide goes
// the card waits for them to close.
TEST_F(WorkbenchCoachmarks, aFinishedGuideBringsTheHomeFlowBackAtTheRecordCard)
{
    finishTheGuideAndWalkTheHomeFlow(false);
}

TEST_F(WorkbenchCoachmarks, withSettingsShownAsTheGuideGoesTheHomeFlowComesBackOnceTheyClose)
{
    finishTheGuideAndWalkTheHomeFlow(true);
}

} // namespace
} // namespace velmora::test
