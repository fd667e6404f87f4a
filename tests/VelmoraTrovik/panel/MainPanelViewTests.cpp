/*
 * Drives a real MainPanelView over a real view model and checks how changes in the session reach
 * the window hooks, the header track, the transcript strip, the delivery and the memory alert.
 * ViewRig owns everything the view refers to and records its hook calls, so a test shows the view,
 * changes the session state and compares what was recorded. State changes are checked right after
 * the setter, while fades and delayed closes need the harness clock to be advanced by hand.
 * Showing the view already produces one chrome call and one notification, so counts have to be
 * taken after show().
 */
#include "VelmoraTrovik/panel/MainPanelView.h"

#include "VelmoraTrovik/dictation/RecordingViewModelFixture.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/panel/TranscriptView.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::ViewModelHarness;

// A panel over a real view model, recording what it asks of the router.
struct ViewRig {
    ViewModelHarness harness;
    AppSettings settings;
    VLSystemAppearance desktop;
    // Each pair holds chromeOnly first and animated second, so { true, false } means the chrome
    // alone, applied without animation.
    std::vector<std::pair<bool, bool>> chromeCalls;
    std::vector<SessionStatus> notifications;
    bool onboardingPresented = false;
    int closes = 0;
    std::unique_ptr<MainPanelView> view;

    // The header reads the language the panel's settings hold.
    HeaderView::Actions headerActions()
    {
        HeaderView::Actions actions { .language = [this] { return settings.appLanguage(); } };
        return actions;
    }

    explicit ViewRig(const QString& language = QStringLiteral("en"))
    {
        // Set before the view is built, so the first texts it produces are already in the
        // requested language.
        settings.setAppLanguageRaw(language);
        MainPanelView::WindowHooks hooks;
        hooks.setShortPanelProcessChromeOnly
            = [this](bool chromeOnly, bool animated) { chromeCalls.emplace_back(chromeOnly, animated); };
        hooks.shortDictationOnboardingSessionDidChange
            = [this](SessionStatus state) { notifications.push_back(state); };
        hooks.isShortDictationOnboardingPresented = [this] { return onboardingPresented; };
        hooks.closeMainWindow = [this] { ++closes; };
        PanelDelivery::Operations delivery { .language = [this] { return settings.appLanguage(); } };
        // The view's delivery shares the harness's arbiter; a claim made by a test is therefore
        // one the panel has to respect.
        delivery.commits = &harness.commits;
        view = std::make_unique<MainPanelView>(
            harness.vm(), harness.state(), harness.coordinator(), settings, hooks, delivery, headerActions(), desktop,
            harness.clock);
    }
    ~ViewRig()
    {
        // The view goes first because its hooks capture this rig. The language default is removed
        // afterwards so that the next test does not inherit it.
        view.reset();
        (void)UserDefaults::standard().remove(QStringLiteral("appLanguage"));
    }

    RecordingViewModel& vm() { return harness.vm(); }
    RecordingSessionState& state() { return harness.state(); }
};

TEST(MainPanelView, OpensIdleAsTheCompactPromptWithoutAnimation)
{
    ViewRig rig(QStringLiteral("zhTW"));
    rig.view->show();
    EXPECT_EQ(rig.chromeCalls, (std::vector<std::pair<bool, bool>> { { true, false } }));
    ASSERT_TRUE(rig.view->headerTrack());
    EXPECT_EQ(rig.view->headerTrack()->kind, ShortPanelTrackMode::Kind::idle);
    EXPECT_EQ(rig.view->headerTrack()->accessibilityLabel, QStringLiteral("點擊麥克風開始語音輸入"));
    EXPECT_EQ(rig.view->header().trackMode(), rig.view->headerTrack()) << "the header shows the chosen track";
    EXPECT_FALSE(rig.view->transcriptInLayout());
    EXPECT_EQ(rig.view->transcriptOpacity(), 0);
    EXPECT_FALSE(rig.view->transcriptTakesPointer());
    // This one comes from show() itself, before any state has changed.
    EXPECT_EQ(rig.notifications.size(), 1u);
}

TEST(MainPanelView, RecordingShowsTheStripAndFinalizingKeepsItsTrackInBothLayouts)
{
    ViewRig rig;
    rig.view->show();
    rig.harness.captureReady();
    rig.state().setTranscriptText(QStringLiteral("hello"));
    EXPECT_TRUE(rig.view->transcriptInLayout());
    // Leaving the chrome for a recording is not animated, unlike the return to it below.
    EXPECT_EQ(rig.chromeCalls.back(), (std::pair<bool, bool> { false, false }));
    // One second is ample for the fade-in; pointer input is checked only once the strip is fully
    // opaque.
    rig.harness.clock.advance(1s);
    EXPECT_EQ(rig.view->transcriptOpacity(), 1);
    EXPECT_TRUE(rig.view->transcriptTakesPointer());
    EXPECT_FALSE(rig.view->headerTrack()) << "no idle track outside the chrome";

    rig.state().setIsFinalizingDeliverable(true);
    EXPECT_EQ(rig.chromeCalls.back(), (std::pair<bool, bool> { true, true }));
    ASSERT_TRUE(rig.view->headerTrack());
    EXPECT_EQ(rig.view->headerTrack()->kind, ShortPanelTrackMode::Kind::finalizing);
    EXPECT_EQ(rig.view->header().trackMode(), rig.view->headerTrack());
    // Pointer input stops as soon as finalizing starts, before any of the fade-out has run.
    EXPECT_FALSE(rig.view->transcriptTakesPointer());
    // The fade and the layout end separately: at 380 ms the strip is invisible but still takes up
    // space, and only at 380 + 20 = 400 ms does it leave the layout. Removing it with the fade
    // would fail the check in between.
    rig.harness.clock.advance(380ms);
    EXPECT_EQ(rig.view->transcriptOpacity(), 0);
    EXPECT_TRUE(rig.view->transcriptInLayout());
    rig.harness.clock.advance(20ms);
    EXPECT_FALSE(rig.view->transcriptInLayout());
}

TEST(MainPanelView, TranscriptStripShowsTheLiveTextExceptWhilePreparing)
{
    ViewRig rig;
    rig.view->show();
    rig.harness.captureReady();
    rig.state().setTranscriptText(QStringLiteral("hello there"));
    // Locks the first five characters, which is "hello" out of "hello there".
    rig.state().setLockedTextLength(5);
    // Held by reference through the whole test, so each check below reads the same strip after
    // another state change.
    const TranscriptView& strip = rig.view->transcript();
    EXPECT_EQ(strip.text(), QStringLiteral("hello there"));
    EXPECT_EQ(strip.lockedTextLength(), 5);
    EXPECT_TRUE(strip.isActive());
    rig.state().setRecordingState(SessionStatus::rebuilding);
    EXPECT_TRUE(strip.isActive());

    // Drops the claimable dictation before the stop arrives, which keeps the panel's own delivery
    // out of this test about the strip.
    rig.harness.commits.reset();
    rig.state().setRecordingState(SessionStatus::stopped);
    EXPECT_FALSE(strip.isActive());
    rig.state().markSessionAwaitingCaptureReady();
    EXPECT_EQ(strip.text(), QString()) << "the old text is hidden while the next dictation arms";
    EXPECT_EQ(strip.content(), TranscriptView::Content::blank) << "and no hint shows either";
}

TEST(MainPanelView, OnlyTheNamedChangesMoveTheChrome)
{
    ViewRig rig;
    rig.view->show();
    ASSERT_TRUE(rig.view->chrome().lastAppliedProcessChrome());
    // Both baselines are taken after show(), so the checks below count only what the state changes
    // add.
    const size_t calls = rig.chromeCalls.size();
    const size_t notified = rig.notifications.size();

    // Arming ends the idle prompt, but these changes only notify the card.
    rig.state().markSessionAwaitingCaptureReady();
    rig.state().setElapsedTime(3);
    rig.state().setShowUserMessageAlert(true);
    rig.state().setShowUserMessageAlert(false);
    // Four setter calls, four notifications: arming, the elapsed time, the alert going up and the
    // alert coming down. The unchanged chrome count shows that notifying the card and moving the
    // chrome are separate paths.
    EXPECT_EQ(rig.notifications.size(), notified + 4);
    EXPECT_EQ(rig.chromeCalls.size(), calls);
    EXPECT_TRUE(rig.view->chrome().lastAppliedProcessChrome());

    // A transcript change does move it: preparing is busy, so it leaves at once.
    rig.state().setTranscriptText(QStringLiteral("x"));
    EXPECT_FALSE(rig.view->chrome().lastAppliedProcessChrome());
    EXPECT_EQ(rig.chromeCalls.back(), (std::pair<bool, bool> { false, false }));
}

TEST(MainPanelView, StopHandsTheDictationToTheDeliveryAndActiveResetsIt)
{
    ViewRig rig;
    rig.view->show();
    const DeliverySessionToken token = rig.harness.captureReady();
    // With the claim already taken by the hotkey, the panel cannot deliver this stop and should
    // only dismiss itself.
    ASSERT_TRUE(rig.harness.commits.claim(token, DeliveryCommitOwner::hotKey));
    rig.state().setRecordingState(SessionStatus::stopped);
    EXPECT_TRUE(rig.view->delivery().didAutoDismissForCurrentSession());
    // The close is delayed by 120 ms on the harness clock, so it has not happened until the clock
    // moves.
    rig.harness.clock.advance(120ms);
    EXPECT_EQ(rig.closes, 1);
    // Going active clears the mark left by the previous stop; while it stays set, a later stop
    // counts as already handled.
    rig.state().setRecordingState(SessionStatus::active);
    EXPECT_FALSE(rig.view->delivery().didAutoDismissForCurrentSession());
}

TEST(MainPanelView, OutlineFollowsTheOnboardingCard)
{
    ViewRig rig;
    rig.view->show();
    EXPECT_FALSE(rig.view->onboardingOutlineVisible());
    // The hook is only asked, it does not announce changes, so flipping the flag has no effect on
    // the outline until refreshOnboardingOutline() asks again.
    rig.onboardingPresented = true;
    rig.view->refreshOnboardingOutline();
    EXPECT_TRUE(rig.view->onboardingOutlineVisible());
}

TEST(MainPanelView, MemoryEmergencyAlertShowsItsTextsAndClearsTheFlagWhenDismissed)
{
    struct Case {
        const char* language;
        QString title;
        QString button;
    };
    const Case cases[] = {
        { "zhCN", QStringLiteral("录音已自动停止"), QStringLiteral("确定") },
        { "zhTW", QStringLiteral("錄音已自動停止"), QStringLiteral("確定") },
        { "en", QStringLiteral("Recording stopped"), QStringLiteral("OK") },
    };
    for (const Case& c : cases) {
        // A new rig for each language, since the language is set before the view is built.
        ViewRig rig(QString::fromLatin1(c.language));
        rig.view->show();
        rig.vm().setShowMemoryEmergencyAlert(true);
        QMessageBox* alert = rig.view->memoryEmergencyAlert();
        ASSERT_NE(alert, nullptr) << c.language;
        EXPECT_EQ(alert->text(), c.title) << c.language;
        // Asserted rather than expected because first() below needs a button to exist.
        ASSERT_EQ(alert->buttons().size(), 1) << c.language;
        QAbstractButton* button = alert->buttons().first();
        EXPECT_EQ(button->text(), c.button) << c.language;
        // The reject role lets Qt treat the Escape key as this button too.
        EXPECT_EQ(alert->buttonRole(button), QMessageBox::RejectRole) << c.language;
        // Clicking goes through the real dismissal, which has to write the flag back to the view
        // model.
        button->click();
        EXPECT_FALSE(rig.vm().showMemoryEmergencyAlert()) << c.language;
    }
    // The message comes from a static function that needs no view, so its wording is checked once
    // and outside the loop.
    EXPECT_EQ(MainPanelView::memoryEmergencyAlertTexts(AppLanguage::en).message,
        QStringLiteral(
            "System memory pressure stayed critical. Recording stopped safely; your transcript was kept."));
}

} // namespace
} // namespace velmora
