/*
 * Drives the update controller through scripted checks, downloads and installs on a fake clock,
 * then compares its offer, outcome, status text, flags and staging folders with what each step
 * should leave. The first test calls the static version comparison directly; the others build a
 * rig, usually make an offer through a manual check, set the rig's switches and then make the
 * request under test. Calls run up to their first wait before they return, so some states are read
 * at once, while anything after an answered wait needs a settle first. The clock moves only when a
 * test moves it, which makes the limits at 300 s and 5 s exact.
 */
#include "UpdateControllerRig.h"

#include "VelmoraTrovik/updater/VelmoraUpdateL10n.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::release;
using velmora::test::UpdateControllerRig;
using velmora::test::version;
using velmora::test::Work;
using Outcome = VelmoraUpdateController::CheckOutcome;

namespace {

TEST(UpdateController, NewerTestPutsTheBuildFirst)
{
    struct Case {
        const char* release;
        std::optional<qint64> feedBuild;
        const char* installed;
        std::optional<qint64> installedBuild;
        bool newer;
    };
    const Case cases[] = {
        { "1.4.2", 120, "1.4.2", 118, true },
        { "1.4.2", 120, "1.4.3", 121, false },
        // The build test comes before the version numbers.
        { "1.5.0", 120, "1.4.9", 125, false },
        { "1.5.0", std::nullopt, "1.4.9", 125, true },
        { "1.4.2", 120, "1.4.2", 120, false },
        // Equal components need a feed build above the installed one.
        { "1.4.2", std::nullopt, "1.4.2", std::nullopt, false },
        { "1.4.2", std::nullopt, "1.4.2", 3, false },
        { "1.4.2", 5, "1.4.2", std::nullopt, true },
        { "1.4.2.0", 7, "1.4.2", 6, true },
        { "1.4.10", std::nullopt, "1.4.9", std::nullopt, true },
        { "1.4.1", 200, "1.4.2", 100, false },
    };
    for (const Case& c : cases) {
        // A build of -1 in the trace means that the row has none; the comparison itself gets the
        // empty optional.
        SCOPED_TRACE(testing::Message() << c.release << " b" << c.feedBuild.value_or(-1) << " against "
                                        << c.installed << " b" << c.installedBuild.value_or(-1));
        EXPECT_EQ(VelmoraUpdateController::isNewer(
                      release(c.release, c.feedBuild), version(c.installed, c.installedBuild)),
            c.newer);
    }
}

// The throttle counts from the start of the last check, automatic or
// manual, failed or not; a running check keeps a second one out.
TEST(UpdateController, AutomaticChecksWithinFiveMinutesStartOne)
{
    UpdateControllerRig rig;
    // Holding the feed keeps the first check open, so the second call meets a running check and
    // not just a recent one.
    rig.holdFeed = true;
    rig.c().refreshIfNeeded();
    EXPECT_TRUE(rig.c().isChecking());
    rig.c().refreshIfNeeded();
    EXPECT_EQ(rig.feedRequests, 1) << "a check is running";
    // The answer only queues the waiting check to resume; until the settle has run, the controller
    // would still report that it is checking.
    rig.heldFeed->fulfil(std::unexpected(VelmoraUpdateError::invalidResponse));
    rig.settle();
    EXPECT_FALSE(rig.c().isChecking());

    // The clock has stood still since the first check began, so this is 299 s after its start, and
    // the next second reaches 300, where a check is allowed again. The clock is moved directly
    // because the rig's own advance would take 29,900 steps of 10 ms.
    rig.clock.advance(299s);
    rig.c().refreshIfNeeded();
    EXPECT_EQ(rig.feedRequests, 1) << "a failed check throttles too";
    rig.clock.advance(1s);
    // From here the feed answers by itself with the rig's default, 1.4.2 build 7, which is newer
    // than the installed 1.4.1 build 6.
    rig.holdFeed = false;
    rig.c().refreshIfNeeded();
    rig.settle();
    EXPECT_EQ(rig.feedRequests, 2) << "300 s after the last start";
    EXPECT_EQ(rig.c().availableRelease(), release("1.4.2", 7));

    // A manual check right after is not throttled, and it throttles the
    // automatic one in turn.
    rig.runManualCheck();
    // The three requests are the failed automatic check, the successful one and this manual one,
    // which ran with no time passed since the second.
    EXPECT_EQ(rig.feedRequests, 3);
    rig.clock.advance(200s);
    rig.c().refreshIfNeeded();
    rig.settle();
    EXPECT_EQ(rig.feedRequests, 3);
}

// What each kind of check does with the offer and the outcome, from a state
// where 1.4.2 build 7 is offered and its outcome shown.
TEST(UpdateController, AutomaticAndManualChecksPublishTheirOutcomes)
{
    enum class Feed { fails, newer, notNewer };
    struct Case {
        const char* name;
        bool manual;
        Feed feed;
        bool installedReadable;
        std::optional<VelmoraInstallableRelease> available;
        std::optional<Outcome> outcome;
    };
    const auto before = release("1.4.2", 7);
    const auto newer = release("1.4.3", 9);
    // An automatic check touches the shown outcome only when it finds something newer; when it
    // finds nothing newer it withdraws the offer but leaves the old outcome. A manual check always
    // replaces the outcome. If it cannot read the installed version, it drops the offer and
    // reports up to date with the feed's version, here 1.4.3.
    const Case cases[] = {
        { "automatic, feed fails", false, Feed::fails, true, before, Outcome::available("1.4.2") },
        { "automatic, no installed version", false, Feed::newer, false, before, Outcome::available("1.4.2") },
        { "automatic, newer", false, Feed::newer, true, newer, Outcome::available("1.4.3") },
        { "automatic, not newer", false, Feed::notNewer, true, std::nullopt, Outcome::available("1.4.2") },
        { "manual, feed fails", true, Feed::fails, true, before, Outcome::failed() },
        { "manual, no installed version", true, Feed::newer, false, std::nullopt,
            Outcome::upToDate("1.4.3") },
        { "manual, newer", true, Feed::newer, true, newer, Outcome::available("1.4.3") },
        { "manual, not newer", true, Feed::notNewer, true, std::nullopt, Outcome::upToDate("1.4.1") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateControllerRig rig;
        // The offer is itself a manual check: it makes feed request 1 and starts the throttle.
        rig.offer(before);
        ASSERT_EQ(rig.c().manualCheckOutcome(), Outcome::available("1.4.2"));
        // Without these 300 s the automatic rows would be throttled by the offer's check and never
        // reach the feed.
        rig.clock.advance(300s);
        switch (c.feed) {
        case Feed::fails:
            rig.feed = std::unexpected(VelmoraUpdateError::invalidResponse);
            break;
        case Feed::newer:
            rig.feed = newer;
            break;
        case Feed::notNewer:
            // This equals the installed version and build, so neither the components nor the build
            // make it newer.
            rig.feed = release("1.4.1", 6);
            break;
        }
        // The installed version is taken away only now, because the offer above needs it to find
        // 1.4.2 newer.
        if (!c.installedReadable)
            rig.installed.reset();
        if (c.manual) {
            rig.runManualCheck();
        } else {
            rig.c().refreshIfNeeded();
            rig.settle();
        }
        // One request comes from the offer and one from the check under test, which proves that
        // the row's check was not skipped.
        EXPECT_EQ(rig.feedRequests, 2);
        EXPECT_FALSE(rig.c().isChecking());
        EXPECT_EQ(rig.c().availableRelease(), c.available);
        EXPECT_EQ(rig.c().manualCheckOutcome(), c.outcome);
        EXPECT_FALSE(rig.c().statusMessage()) << "checks show no status";
    }
}

// While a manual check runs there is no outcome; a manual check while a
// download runs does nothing and leaves the outcome in place.
TEST(UpdateController, ManualCheckClearsTheOutcomeWhileRunningAndWaitsOutADownload)
{
    UpdateControllerRig rig;
    rig.offer(release("1.4.2", 7));
    rig.holdFeed = true;
    // Started directly and not through the rig's helper, which waits for the check to finish and
    // would time out on the held feed.
    QCoro::Task<> running = rig.c().checkForUpdatesNow();
    EXPECT_TRUE(rig.c().isChecking());
    EXPECT_FALSE(rig.c().manualCheckOutcome());
    rig.heldFeed->fulfil(release("1.4.2", 7));
    rig.settle();
    EXPECT_EQ(rig.c().manualCheckOutcome(), Outcome::available("1.4.2"));

    // With the feed released, a check that wrongly got through would complete and show up as a
    // third request.
    rig.holdFeed = false;
    rig.holdDownload = true;
    rig.c().installAvailableUpdate(AppLanguage::en);
    ASSERT_TRUE(rig.c().isWorking());
    rig.runManualCheck();
    rig.c().refreshIfNeeded();
    rig.settle();
    EXPECT_EQ(rig.feedRequests, 2) << "neither check asks the feed while downloading";
    EXPECT_EQ(rig.c().manualCheckOutcome(), Outcome::available("1.4.2"));
}

// A check that returns the release already prepared keeps it with its
// waiting install; another release, or nothing newer, discards it: the wait
// stops and the staging folder goes.
TEST(UpdateController, ACheckKeepsThePreparedReleaseOnlyWhileTheFeedStillOffersIt)
{
    struct Case {
        const char* name;
        VelmoraInstallableRelease feed;
        bool kept;
    };
    // Only a release equal in every field keeps the prepared update.
    const Case cases[] = {
        { "the same release", release("1.4.2", 7), true },
        { "a newer release", release("1.4.3", 9), false },
        { "the same version with another digest",
            [] {
                auto r = release("1.4.2", 7);
                // Version and build still match, so the digest alone tells this release from the
                // one already staged.
                r.sha256 = QString(64, u'b');
                return r;
            }(),
            false },
        { "nothing newer", release("1.4.1", 6), false },
    };
    for (const bool manual : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (manual ? ", manual" : ", automatic"));
            UpdateControllerRig rig;
            rig.offer(release("1.4.2", 7));
            // A long recording makes the finished download wait; with no activity it would be
            // installed at once and there would be no prepared update to keep or discard.
            rig.activity = Work::longRecording;
            rig.c().installAvailableUpdate(AppLanguage::en);
            rig.settle();
            ASSERT_TRUE(rig.c().cachedPreparedUpdate());
            ASSERT_TRUE(rig.c().hasDeferredInstall());
            ASSERT_EQ(rig.stagingFolders().size(), 1);

            // Changed only after the download, so the staged update is 1.4.2 in each row.
            rig.feed = c.feed;
            // The wait keeps polling meanwhile.
            rig.clock.advance(300s);
            rig.settle();
            if (manual) {
                rig.runManualCheck();
            } else {
                rig.c().refreshIfNeeded();
                rig.settle();
            }
            EXPECT_EQ(rig.c().cachedPreparedUpdate().has_value(), c.kept);
            EXPECT_EQ(rig.c().hasDeferredInstall(), c.kept);
            EXPECT_EQ(rig.stagingFolders().size(), c.kept ? 1 : 0);
            EXPECT_EQ(rig.c().isReadyToRestart(), c.kept);
            // The waiting text speaks of the held update only.
            EXPECT_EQ(rig.status(),
                c.kept ? VelmoraUpdateL10n::deferredForLongRecording(AppLanguage::en, "1.4.2")
                       : QStringLiteral("<none>"));

            // The stopped wait never installs once the session ends.
            rig.activity = Work::none;
            // Two seconds are enough for a live wait to notice that the recording has ended and
            // raise its alert.
            rig.advance(2s);
            // This holds for the kept update too: a wait for a long recording asks first, and the
            // alert is left unanswered here.
            EXPECT_TRUE(rig.installs.empty());
            EXPECT_EQ(rig.alerts.size(), c.kept ? 1u : 0u);
        }
    }
}

// The texts and the toast an install request shows, by what the user is
// doing when the download starts.
TEST(UpdateController, AnInstallRequestDownloadsWithTheTextOfTheActivity)
{
    struct Case {
        Work activity;
        AppLanguage language;
        QString status;
        std::optional<double> toast;
    };
    // A toast appears only when a recording is under way, with the same text as the status, for
    // 3.2 s during a short one and 3.6 s during a long one. The text follows the language passed
    // with the request.
    const Case cases[] = {
        { Work::none, AppLanguage::en, VelmoraUpdateL10n::downloading(AppLanguage::en, "1.4.2"),
            std::nullopt },
        { Work::none, AppLanguage::zhCN, VelmoraUpdateL10n::downloading(AppLanguage::zhCN, "1.4.2"),
            std::nullopt },
        { Work::shortRecording, AppLanguage::zhTW,
            VelmoraUpdateL10n::downloadingDuringShortRecording(AppLanguage::zhTW, "1.4.2"), 3.2 },
        { Work::longRecording, AppLanguage::en,
            VelmoraUpdateL10n::downloadingDuringLongRecording(AppLanguage::en, "1.4.2"), 3.6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.activity) << " " << int(c.language));
        UpdateControllerRig rig;
        rig.offer(release("1.4.2", 7));
        // The held download freezes the controller in its downloading state; if it finished, the
        // text of the deferral or the install would replace the one checked here.
        rig.holdDownload = true;
        rig.activity = c.activity;
        // Created after the offer, so it counts only the changes that the install request causes.
        QSignalSpy working(&rig.c(), &VelmoraUpdateController::isWorkingChanged);
        rig.c().installAvailableUpdate(c.language);
        EXPECT_TRUE(rig.c().isDownloading());
        EXPECT_TRUE(rig.c().isWorking());
        EXPECT_FALSE(rig.c().isReadyToRestart());
        EXPECT_EQ(working.count(), 1);
        EXPECT_EQ(rig.status(), c.status);
        // Fatal, since the lines below index the first toast.
        ASSERT_EQ(rig.toasts.size(), c.toast ? 1u : 0u);
        if (c.toast) {
            EXPECT_EQ(rig.toasts[0].first, c.status);
            EXPECT_DOUBLE_EQ(rig.toasts[0].second, *c.toast);
        }
        ASSERT_EQ(rig.downloads.size(), 1u);
        EXPECT_EQ(rig.downloads[0], release("1.4.2", 7));
    }
}

// An install request does nothing without an offered release or while
// working; with the offered release already prepared it routes that update
// again without a second download.
TEST(UpdateController, InstallRequestsReuseThePreparedUpdateAndIgnoreClicksWhileWorking)
{
    {
        SCOPED_TRACE("nothing offered");
        // The rig's feed does hold 1.4.2, but no check has run, so the controller has nothing to
        // offer.
        UpdateControllerRig rig;
        rig.c().installAvailableUpdate(AppLanguage::en);
        EXPECT_TRUE(rig.downloads.empty());
        EXPECT_FALSE(rig.c().isWorking());
        EXPECT_FALSE(rig.c().statusMessage());
    }
    {
        SCOPED_TRACE("while downloading");
        UpdateControllerRig rig;
        rig.offer(release("1.4.2", 7));
        rig.holdDownload = true;
        rig.c().installAvailableUpdate(AppLanguage::en);
        rig.c().installAvailableUpdate(AppLanguage::en);
        EXPECT_EQ(rig.downloads.size(), 1u);
    }
    {
        SCOPED_TRACE("while restarting");
        UpdateControllerRig rig;
        rig.offer(release("1.4.2", 7));
        rig.c().installAvailableUpdate(AppLanguage::en);
        rig.settle();
        // The scripted install succeeds but nothing quits, so the controller stays in its
        // restarting state and the next click arrives while it is working.
        ASSERT_TRUE(rig.c().isRestarting());
        rig.c().installAvailableUpdate(AppLanguage::en);
        rig.settle();
        EXPECT_EQ(rig.downloads.size(), 1u);
        EXPECT_EQ(rig.installs.size(), 1u);
    }
    {
        SCOPED_TRACE("prepared and declined, then clicked");
        UpdateControllerRig rig;
        rig.offer(release("1.4.2", 7));
        rig.activity = Work::longRecording;
        rig.c().installAvailableUpdate(AppLanguage::en);
        rig.settle();
        rig.activity = Work::none;
        // Gives the wait time to see the recording end and raise the alert, which the next line
        // declines.
        rig.advance(200ms);
        rig.answerAlert(false);
        ASSERT_TRUE(rig.c().isReadyToRestart());
        // Read before the click, because the install takes the update out of the controller's
        // cache. Each staging folder has a fresh UUID in its name, so an equal path later proves
        // that the same download was used.
        const QString staging = rig.c().cachedPreparedUpdate()->prepared.stagingDirectory;
        rig.c().installAvailableUpdate(AppLanguage::en);
        rig.settle();
        EXPECT_EQ(rig.downloads.size(), 1u) << "no second download";
        ASSERT_EQ(rig.installs.size(), 1u);
        EXPECT_EQ(rig.installs[0].stagingDirectory, staging);
    }
}

// A failed download leaves the offer in place, shows the failure text for
// five seconds and clears only its own text, never while work is running.
TEST(UpdateController, TheFailureTextStaysFiveSecondsAndOnlyWhileNothingWorks)
{
    struct Case {
        const char* name;
        AppLanguage language;
        QString text;
        bool workingAtExpiry;
    };
    // The expected texts are written out in full, so a change to the wording or to the site
    // address fails here.
    const Case cases[] = {
        { "en", AppLanguage::en,
            QStringLiteral("Update failed. Try again or download it from releases.example/velmora."), false },
        { "zhCN", AppLanguage::zhCN,
            QStringLiteral("更新未完成。检查网络后重试；也可在官网（releases.example/velmora）下载。"),
            false },
        { "zhTW", AppLanguage::zhTW,
            QStringLiteral("更新未完成。檢查網路後重試；也可在官網（releases.example/velmora）下載。"),
            false },
        { "working at expiry", AppLanguage::en,
            QStringLiteral("Update failed. Try again or download it from releases.example/velmora."), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateControllerRig rig;
        rig.offer(release("1.4.2", 7));
        rig.failDownload = true;
        rig.c().installAvailableUpdate(c.language);
        rig.settle();
        EXPECT_FALSE(rig.c().isWorking());
        EXPECT_FALSE(rig.c().isReadyToRestart());
        EXPECT_FALSE(rig.c().cachedPreparedUpdate());
        EXPECT_EQ(rig.c().availableRelease(), release("1.4.2", 7));
        EXPECT_EQ(rig.status(), c.text);
        // Sets the working state without starting an install, so the timer expires while work
        // seems to be running and must leave the text alone.
        if (c.workingAtExpiry)
            rig.c().setIsRestarting(true);
        // The failure came with the clock standing still, so the text's five seconds start here:
        // it must still show at 4,990 ms and be gone at 5,000.
        rig.advance(4990ms);
        EXPECT_EQ(rig.status(), c.text);
        rig.advance(10ms);
        EXPECT_EQ(rig.c().statusMessage().has_value(), c.workingAtExpiry);
    }
}

// Two brief texts one after the other: each clears only itself.
TEST(UpdateController, ANewerTextOutlivesTheTimerOfTheOneItReplaced)
{
    UpdateControllerRig rig;
    rig.offer(release("1.4.2", 7));
    rig.failDownload = true;
    rig.c().installAvailableUpdate(AppLanguage::en);
    rig.settle();
    rig.advance(3s);
    // The other language gives the second failure a different text, so the two can be told apart.
    rig.c().installAvailableUpdate(AppLanguage::zhCN);
    rig.settle();
    const QString second = rig.status();
    // Rules out the placeholder for no status, which would let the comparison below pass with
    // nothing shown.
    ASSERT_NE(second, QStringLiteral("<none>"));
    // The first failure was at 0 s and the second at 3 s. This reaches 5 s, when the first timer
    // ends; the next advance reaches 8 s, when the second one does.
    rig.advance(2s);
    EXPECT_EQ(rig.status(), second) << "the first timer finds another text";
    rig.advance(3s);
    EXPECT_FALSE(rig.c().statusMessage());
}

// The flags observers see change only when their value does.
TEST(UpdateController, DerivedFlagsFollowTheDownloadAndTheHeldUpdate)
{
    UpdateControllerRig rig;
    rig.offer(release("1.4.2", 7));
    rig.holdDownload = true;
    // Keeps the update held after the download; with no activity the controller would go on to
    // restart and stay working.
    rig.activity = Work::longRecording;
    QSignalSpy working(&rig.c(), &VelmoraUpdateController::isWorkingChanged);
    QSignalSpy ready(&rig.c(), &VelmoraUpdateController::isReadyToRestartChanged);
    rig.c().installAvailableUpdate(AppLanguage::en);
    EXPECT_EQ(working.count(), 1);
    EXPECT_EQ(ready.count(), 0);
    // Success makes the scripted download stage a real folder, which the discard below has to
    // remove from disk.
    rig.heldDownload->fulfil(true);
    rig.settle();
    EXPECT_FALSE(rig.c().isWorking());
    EXPECT_TRUE(rig.c().isReadyToRestart()) << "held while the long session goes on";
    EXPECT_EQ(working.count(), 2);
    EXPECT_EQ(ready.count(), 1);
    // The discard takes effect before it returns: the flags, the wait and the folder are checked
    // with no settle between.
    rig.c().discardUncommittedPreparedUpdate();
    EXPECT_FALSE(rig.c().isReadyToRestart());
    EXPECT_FALSE(rig.c().hasDeferredInstall());
    EXPECT_TRUE(rig.stagingFolders().isEmpty());
    EXPECT_EQ(ready.count(), 2);
    // With nothing left to discard, the ready flag keeps its value, so the count stays at 2.
    rig.c().discardUncommittedPreparedUpdate();
    EXPECT_EQ(ready.count(), 2);
}

} // namespace
