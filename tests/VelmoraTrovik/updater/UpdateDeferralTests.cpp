#include "UpdateControllerRig.h"

#include "VelmoraTrovik/updater/VelmoraUpdateL10n.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::release;
using velmora::test::UpdateControllerRig;
using velmora::test::Work;

namespace {

const QString kVerifying = QStringLiteral("Verifying the package, then restarting Velmora…");

// A rig with 1.4.2 build 7 offered and the user busy with `activity` when
// its download finishes.
struct Deferral : UpdateControllerRig {
    explicit Deferral(Work busy, AppLanguage language = AppLanguage::en)
    {
        offer(release("1.4.2", 7));
        activity = busy;
        c().installAvailableUpdate(language);
        settle();
        toasts.clear();
    }
};

TEST(UpdateDeferral, NothingRunningInstallsAtOnceWithoutAskingOrToast)
{
    UpdateControllerRig rig;
    rig.offer(release("1.4.2", 7));
    rig.c().installAvailableUpdate(AppLanguage::en);
    rig.settle();
    EXPECT_EQ(rig.evictions, 1);
    ASSERT_EQ(rig.installs.size(), 1u);
    EXPECT_EQ(rig.installs[0].installedVersion, release("1.4.2", 7).version);
    EXPECT_TRUE(rig.alerts.empty());
    EXPECT_TRUE(rig.toasts.empty());
    EXPECT_TRUE(rig.c().isRestarting());
    EXPECT_TRUE(rig.c().isWorking());
    EXPECT_FALSE(rig.c().isReadyToRestart());
    EXPECT_FALSE(rig.c().cachedPreparedUpdate()) << "the sequence owns the update";
    EXPECT_EQ(rig.status(), kVerifying);
    EXPECT_EQ(rig.stagingFolders().size(), 1) << "left to the install step";
    // The text stays while the application quits.
    rig.advance(10s);
    EXPECT_EQ(rig.status(), kVerifying);
}

// A short dictation: the install waits for it and its delivery to end,
// settles one second and installs without asking; activity inside that
// second sends it back to polling, and the pause starts again afterwards.
TEST(UpdateDeferral, AShortDictationIsWaitedForAndSettledBeforeTheInstall)
{
    Deferral rig(Work::shortRecording, AppLanguage::zhCN);
    EXPECT_EQ(rig.status(), VelmoraUpdateL10n::deferredForShortRecording(AppLanguage::zhCN, "1.4.2"));
    EXPECT_TRUE(rig.c().hasDeferredInstall());
    rig.advance(3s);
    EXPECT_EQ(rig.evictions, 0);

    rig.activity = Work::none;
    rig.advance(150ms);
    rig.advance(900ms);
    EXPECT_EQ(rig.evictions, 0) << "inside the settle pause";
    rig.activity = Work::shortRecording;
    rig.advance(200ms);
    EXPECT_EQ(rig.evictions, 0) << "a new dictation inside the pause";
    rig.advance(2s);
    EXPECT_EQ(rig.evictions, 0);

    rig.activity = Work::none;
    rig.advance(150ms);
    rig.advance(990ms);
    EXPECT_EQ(rig.evictions, 0) << "the pause starts again";
    rig.advance(20ms);
    EXPECT_EQ(rig.evictions, 1);
    EXPECT_EQ(rig.installs.size(), 1u);
    EXPECT_TRUE(rig.alerts.empty());
    EXPECT_FALSE(rig.c().hasDeferredInstall());
    EXPECT_EQ(rig.status(), QStringLiteral("正在验证安装包，随后重新打开 Velmora…"));
}

// The deferral's status and toast by activity, in the language of the
// request.
TEST(UpdateDeferral, TheDeferralShowsItsTextAndToast)
{
    struct Case {
        Work activity;
        AppLanguage language;
        QString text;
        double seconds;
    };
    const Case cases[] = {
        { Work::shortRecording, AppLanguage::en,
            VelmoraUpdateL10n::deferredForShortRecording(AppLanguage::en, "1.4.2"), 3.5 },
        { Work::longRecording, AppLanguage::zhTW,
            VelmoraUpdateL10n::deferredForLongRecording(AppLanguage::zhTW, "1.4.2"), 4.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.activity));
        UpdateControllerRig rig;
        rig.offer(release("1.4.2", 7));
        rig.activity = c.activity;
        rig.c().installAvailableUpdate(c.language);
        rig.settle();
        EXPECT_EQ(rig.status(), c.text);
        ASSERT_EQ(rig.toasts.size(), 2u) << "the download's and the deferral's";
        EXPECT_EQ(rig.toasts[1].first, c.text);
        EXPECT_DOUBLE_EQ(rig.toasts[1].second, c.seconds);
        EXPECT_TRUE(rig.c().isReadyToRestart());
        EXPECT_TRUE(rig.installs.empty());
    }
}

// A long session ends in the alert, never in an automatic restart; "Later"
// keeps the update ready and shows the hint for six seconds.
TEST(UpdateDeferral, ALongSessionEndsInTheAlertAndLaterKeepsTheUpdate)
{
    Deferral rig(Work::longRecording, AppLanguage::zhTW);
    // A short dictation after the long session does not turn it into an
    // automatic restart.
    rig.activity = Work::shortRecording;
    rig.advance(1s);
    EXPECT_TRUE(rig.alerts.empty());
    rig.activity = Work::none;
    rig.advance(150ms);
    ASSERT_EQ(rig.alerts.size(), 1u);
    EXPECT_EQ(rig.alerts[0].first, QStringLiteral("1.4.2"));
    EXPECT_EQ(rig.alerts[0].second, AppLanguage::zhTW);
    EXPECT_FALSE(rig.c().hasDeferredInstall()) << "cleared before the alert";
    rig.advance(5s);
    EXPECT_EQ(rig.alerts.size(), 1u) << "the alert is awaited";
    EXPECT_EQ(rig.evictions, 0);

    rig.answerAlert(false);
    EXPECT_EQ(rig.status(), VelmoraUpdateL10n::readyManualStatus(AppLanguage::zhTW, "1.4.2"));
    EXPECT_TRUE(rig.c().isReadyToRestart());
    EXPECT_EQ(rig.stagingFolders().size(), 1);
    rig.advance(5990ms);
    EXPECT_EQ(rig.status(), VelmoraUpdateL10n::readyManualStatus(AppLanguage::zhTW, "1.4.2"));
    rig.advance(10ms);
    EXPECT_FALSE(rig.c().statusMessage());
    EXPECT_TRUE(rig.c().isReadyToRestart());
    EXPECT_TRUE(rig.installs.empty());
    EXPECT_EQ(rig.evictions, 0);
}

// A short-dictation wait that sees a long session start asks too.
TEST(UpdateDeferral, ALongSessionDuringAShortWaitAlsoEndsInTheAlert)
{
    Deferral rig(Work::shortRecording);
    rig.activity = Work::longRecording;
    rig.advance(300ms);
    rig.activity = Work::none;
    rig.advance(2s);
    EXPECT_EQ(rig.alerts.size(), 1u);
    EXPECT_TRUE(rig.installs.empty());
}

// "Restart" installs when nothing has begun since; a dictation started
// while the alert was up defers again with its own text and toast.
TEST(UpdateDeferral, RestartChosenInstallsUnlessNewActivityBegan)
{
    for (const bool busyAtAnswer : { false, true }) {
        SCOPED_TRACE(busyAtAnswer ? "busy at the answer" : "idle at the answer");
        Deferral rig(Work::longRecording);
        rig.activity = Work::none;
        rig.advance(150ms);
        ASSERT_EQ(rig.alerts.size(), 1u);
        if (busyAtAnswer)
            rig.activity = Work::shortRecording;
        rig.answerAlert(true);
        if (!busyAtAnswer) {
            EXPECT_EQ(rig.installs.size(), 1u);
            EXPECT_TRUE(rig.c().isRestarting());
            continue;
        }
        EXPECT_TRUE(rig.installs.empty());
        EXPECT_FALSE(rig.c().isRestarting());
        EXPECT_EQ(rig.status(), VelmoraUpdateL10n::deferredForShortRecording(AppLanguage::en, "1.4.2"));
        ASSERT_EQ(rig.toasts.size(), 1u);
        EXPECT_DOUBLE_EQ(rig.toasts[0].second, 3.5);
        EXPECT_TRUE(rig.c().hasDeferredInstall());
        // The new wait is a short one: it ends in the install after the
        // pause, without a second alert.
        rig.activity = Work::none;
        rig.advance(1200ms);
        EXPECT_EQ(rig.installs.size(), 1u);
        EXPECT_EQ(rig.alerts.size(), 1u);
    }
}

// A second click while a prepared update waits cancels that wait and
// routes it again: a new wait with a new text and toast, or the install at
// once when the recording has ended.
TEST(UpdateDeferral, AClickWhileWaitingRoutesThePreparedUpdateAgain)
{
    for (const Work now : { Work::shortRecording, Work::none }) {
        SCOPED_TRACE(int(now));
        Deferral rig(Work::longRecording);
        rig.activity = now;
        rig.c().installAvailableUpdate(AppLanguage::zhCN);
        rig.settle();
        EXPECT_EQ(rig.downloads.size(), 1u);
        if (now == Work::none) {
            EXPECT_EQ(rig.installs.size(), 1u);
            EXPECT_TRUE(rig.toasts.empty());
            continue;
        }
        EXPECT_EQ(rig.status(), VelmoraUpdateL10n::deferredForShortRecording(AppLanguage::zhCN, "1.4.2"));
        ASSERT_EQ(rig.toasts.size(), 1u);
        // The replaced long wait would have asked; the new short one
        // installs after the pause.
        rig.activity = Work::none;
        rig.advance(1200ms);
        EXPECT_TRUE(rig.alerts.empty());
        EXPECT_EQ(rig.installs.size(), 1u);
    }
}

// A recording that starts while the warm recogniser is being evicted makes
// the sequence back off: the update is held again and waits.
TEST(UpdateDeferral, ActivityFoundAfterTheEvictionBacksOff)
{
    UpdateControllerRig rig;
    rig.offer(release("1.4.2", 7));
    rig.holdEviction = true;
    rig.c().installAvailableUpdate(AppLanguage::en);
    rig.settle();
    ASSERT_EQ(rig.evictions, 1);
    EXPECT_TRUE(rig.c().isRestarting());
    rig.activity = Work::shortRecording;
    rig.heldEviction->fulfil(true);
    rig.settle();
    EXPECT_TRUE(rig.installs.empty());
    EXPECT_FALSE(rig.c().isRestarting());
    EXPECT_TRUE(rig.c().cachedPreparedUpdate());
    EXPECT_TRUE(rig.c().isReadyToRestart());
    EXPECT_TRUE(rig.c().hasDeferredInstall());
    EXPECT_EQ(rig.status(), VelmoraUpdateL10n::deferredForShortRecording(AppLanguage::en, "1.4.2"));

    rig.holdEviction = false;
    rig.activity = Work::none;
    rig.advance(1200ms);
    EXPECT_EQ(rig.evictions, 2);
    EXPECT_EQ(rig.installs.size(), 1u);
}

// Two ways into the sequence at once run it once: a click while the alert
// is up installs, and the alert's later "Restart" finds the restart under
// way.
TEST(UpdateDeferral, TheSequenceRunsOnceWhenTwoPathsReachIt)
{
    Deferral rig(Work::longRecording);
    rig.activity = Work::none;
    rig.advance(150ms);
    ASSERT_EQ(rig.alerts.size(), 1u);
    rig.holdEviction = true;
    rig.c().installAvailableUpdate(AppLanguage::en);
    rig.settle();
    ASSERT_TRUE(rig.c().isRestarting());
    rig.answerAlert(true);
    rig.heldEviction->fulfil(true);
    rig.settle();
    EXPECT_EQ(rig.evictions, 1);
    EXPECT_EQ(rig.installs.size(), 1u);
}

// After the hand-off: a cancelled quit returns to the offered release with
// no status and nothing prepared; a failed install start shows the failure
// text for five seconds.
TEST(UpdateDeferral, ACancelledQuitOrAFailedStartReturnsToTheOffer)
{
    for (const bool failed : { false, true }) {
        SCOPED_TRACE(failed ? "install fails" : "quit cancelled");
        UpdateControllerRig rig;
        rig.offer(release("1.4.2", 7));
        rig.failInstall = failed;
        rig.c().installAvailableUpdate(AppLanguage::en);
        rig.settle();
        ASSERT_EQ(rig.installs.size(), 1u);
        if (!failed) {
            EXPECT_TRUE(rig.c().isRestarting());
            rig.onCancelled();
            EXPECT_FALSE(rig.c().statusMessage());
        } else {
            EXPECT_EQ(rig.status(),
                QStringLiteral("Update failed. Try again or download it from releases.example/velmora."));
            rig.advance(5s);
            EXPECT_FALSE(rig.c().statusMessage());
        }
        EXPECT_FALSE(rig.c().isRestarting());
        EXPECT_FALSE(rig.c().isWorking());
        EXPECT_FALSE(rig.c().isReadyToRestart());
        EXPECT_FALSE(rig.c().cachedPreparedUpdate());
        EXPECT_EQ(rig.c().availableRelease(), release("1.4.2", 7));
        // The next click downloads again.
        rig.c().installAvailableUpdate(AppLanguage::en);
        rig.settle();
        EXPECT_EQ(rig.downloads.size(), 2u);
    }
}

// Graceful quit's discard at shutdown stops the wait and removes the
// staging; the stopped wait never installs.
TEST(UpdateDeferral, TheDiscardAtQuitStopsTheWaitAndRemovesTheStaging)
{
    for (const Work busy : { Work::shortRecording, Work::longRecording }) {
        SCOPED_TRACE(int(busy));
        Deferral rig(busy);
        ASSERT_EQ(rig.stagingFolders().size(), 1);
        rig.c().discardUncommittedPreparedUpdate();
        EXPECT_FALSE(rig.c().hasDeferredInstall());
        EXPECT_TRUE(rig.stagingFolders().isEmpty());
        rig.activity = Work::none;
        rig.advance(2s);
        EXPECT_TRUE(rig.alerts.empty());
        EXPECT_TRUE(rig.installs.empty());
        EXPECT_EQ(rig.evictions, 0);
    }
}

// A discard while the alert is up: the answer finds nothing to install.
TEST(UpdateDeferral, TheAlertsAnswerFindsADiscardedUpdateGone)
{
    Deferral rig(Work::longRecording);
    rig.activity = Work::none;
    rig.advance(150ms);
    ASSERT_EQ(rig.alerts.size(), 1u);
    rig.c().discardUncommittedPreparedUpdate();
    rig.answerAlert(true);
    EXPECT_TRUE(rig.installs.empty());
    EXPECT_FALSE(rig.c().isRestarting());
}

// A controller that goes away while its download runs leaves no staging
// behind once the download ends.
TEST(UpdateDeferral, ADownloadEndingAfterTheControllerWentLeavesNoStaging)
{
    UpdateControllerRig rig;
    rig.offer(release("1.4.2", 7));
    rig.holdDownload = true;
    rig.c().installAvailableUpdate(AppLanguage::en);
    ASSERT_TRUE(rig.heldDownload.has_value());
    rig.controller.reset();
    rig.heldDownload->fulfil(true);
    rig.settle();
    EXPECT_TRUE(rig.stagingFolders().isEmpty());
    EXPECT_TRUE(rig.installs.empty());
}

} // namespace
