/*
 * Drives the long-session coachmark tour through its screen, phase, layout and usage-guide rules,
 * without any window. RulesFixture builds a tour over a settings file in a temporary folder and
 * counts the cards and settings requests the tour sends out through its service callbacks. The
 * tests hand it Screen values, or set a step directly, then read back the active step, the last
 * presentation signature and the stored list of completed flows. Two kinds of state matter
 * throughout: the step, signature and flags live in the tour object, while completed flows and
 * guide progress live in the defaults and outlast it.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/time.h>

#include <memory>

namespace velmora {

namespace {

using S = LongSessionCoachmark;
using P = LongSessionPhase;
using Page = WorkbenchPage;

// Member order matters here. The defaults need the folder, the settings need the defaults and the
// tour needs the settings, so they are built in that order and the tour is destroyed first. The
// constructor body runs after the members are set up, which is why makeTour can use them.
struct RulesFixture {
    RulesFixture() { makeTour(); }

    // Calling this again stands for an application restart: the new tour has no step, signature or
    // flags of its own, but it reads the same defaults as the one it replaces.
    void makeTour()
    {
        LongSessionCoachmarks::Services services;
        // The card's texts and button callbacks are dropped and only the showing is counted, so
        // these tests press Next and Skip through the tour's own methods.
        services.showShortDictationOnboarding
            = [this](const QString&, const QString&, const QString&, const QString&, AppLanguage,
                  std::function<void()>, std::function<void()>) { ++cardsShown; };
        services.dismissShortDictationOnboarding = [](bool, bool) {};
        services.showRecognitionSettings = [this] { ++recognitionSettingsShown; };
        tour = std::make_unique<LongSessionCoachmarks>(settings, std::move(services));
    }

    // Builds a screen whose history has loaded, because the tour offers nothing before that. Live
    // capture follows from the phase, so a recording or paused screen cannot contradict itself.
    static LongSessionCoachmarks::Screen screen(Page page, P phase = P::idle)
    {
        LongSessionCoachmarks::Screen s;
        s.hasFinishedInitialHistoryLoad = true;
        s.page = page;
        s.phase = phase;
        s.isLiveCaptureActive = phase == P::recording || phase == P::paused;
        return s;
    }

    // An absent key and an empty list both read as an empty string, so a test can compare against
    // "" without first writing the key.
    QString stored() const
    {
        return defaults.string(LongSessionCoachmarks::completedCoachmarkFlowsKey()).value_or("");
    }

    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath("defaults.json"), Clock::system() };
    AppSettings settings { defaults };
    std::unique_ptr<LongSessionCoachmarks> tour;
    int cardsShown = 0;
    int recognitionSettingsShown = 0;
};

// Runs every row twice against one tour: the first pass checks what the screen offers, the second
// that the same screen does not offer it again.
TEST(LongSessionCoachmarkRules, EachScreenOffersItsFlowOnce)
{
    // A row without a step also has no signature: a screen that offers nothing must not use up a
    // signature either.
    struct Case {
        const char* name;
        LongSessionCoachmarks::Screen screen;
        bool tourStartedTheRecording;
        std::optional<S> step;
        std::optional<QString> signature;
    };
    // Changes a copy of the screen, so it can be nested with minimal in the table below.
    auto ready = [](LongSessionCoachmarks::Screen s) {
        s.isResultReady = true;
        return s;
    };
    auto minimal = [](LongSessionCoachmarks::Screen s) {
        s.isMinimalLongSession = true;
        return s;
    };
    // The result rows differ in one condition at a time. A ready result is offered only when the
    // tour started the recording and the layout is not the simple one; the page then only picks
    // the signature, "workspace-result" or "home-result".
    const Case cases[] = {
        { "home", RulesFixture::screen(Page::home), false, S::shortDictation, "home-actions" },
        { "home while capturing", RulesFixture::screen(Page::home, P::recording), false, std::nullopt,
            std::nullopt },
        { "record start", RulesFixture::screen(Page::recordingConfirmation), false, S::recordStart,
            "record-preparation" },
        { "live", RulesFixture::screen(Page::workspace, P::recording), false, S::livePause, "workspace-live" },
        { "paused", RulesFixture::screen(Page::workspace, P::paused), false, S::livePause, "workspace-live" },
        { "live in the simple layout", minimal(RulesFixture::screen(Page::workspace, P::recording)), false,
            std::nullopt, std::nullopt },
        { "result of the tour's recording", ready(RulesFixture::screen(Page::workspace, P::completed)), true,
            S::resultStructure, "workspace-result" },
        { "result of another recording", ready(RulesFixture::screen(Page::workspace, P::completed)), false,
            std::nullopt, std::nullopt },
        { "result in the simple layout", minimal(ready(RulesFixture::screen(Page::workspace, P::completed))),
            true, std::nullopt, std::nullopt },
        { "result not ready", RulesFixture::screen(Page::workspace, P::completed), true, std::nullopt,
            std::nullopt },
        { "result on the home page", ready(RulesFixture::screen(Page::home, P::completed)), true,
            S::resultStructure, "home-result" },
        { "import page", RulesFixture::screen(Page::importFile), false, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        RulesFixture f;
        // Beginning raises the starting flag, which holds back presentations. Lowering it by hand
        // leaves just the memory that the tour started this recording, which the result rows
        // depend on.
        if (c.tourStartedTheRecording) {
            f.tour->beginRecordingForCoachmarks();
            f.tour->setStartingRecordingForCoachmarks(false);
        }
        int changes = 0;
        // Connected after the setup above, so only signals from the presentation itself are
        // counted.
        QObject::connect(f.tour.get(), &LongSessionCoachmarks::changed, [&] { ++changes; });
        f.tour->presentCoachmarksForCurrentScreen(c.screen);
        EXPECT_EQ(f.tour->activeCoachmark(), c.step) << c.name;
        EXPECT_EQ(f.tour->lastCoachmarkPresentationSignature(), c.signature) << c.name;
        EXPECT_EQ(changes, c.step ? 1 : 0) << c.name;
        // The same screen again: nothing new, even once the card is gone.
        f.tour->setActiveCoachmark(std::nullopt, f.tour->lastCoachmarkPresentationSignature());
        // The card was removed but its signature was put back. For "home" the tour still remembers
        // "home-actions", so the equal signature stops a second card even though the flow was
        // never completed.
        f.tour->presentCoachmarksForCurrentScreen(c.screen);
        EXPECT_FALSE(f.tour->activeCoachmark()) << c.name;
    }
}

// Between the request to record and the running recording the tour must stay silent, or a home
// card would appear over a screen that is about to change.
TEST(LongSessionCoachmarkRules, NothingStartsWhileTheTourStartsItsRecording)
{
    RulesFixture f;
    f.tour->beginRecordingForCoachmarks();
    f.tour->presentCoachmarksForCurrentScreen(RulesFixture::screen(Page::home));
    EXPECT_FALSE(f.tour->activeCoachmark());
    // The signature stays empty too, so the withheld home screen does not count as already shown.
    EXPECT_FALSE(f.tour->lastCoachmarkPresentationSignature());
    // The recording runs: the flag drops, the live flow comes.
    f.tour->reconcileCoachmarks(P::recording);
    EXPECT_FALSE(f.tour->isStartingRecordingForCoachmarks());
    EXPECT_TRUE(f.tour->didStartRecordingForCoachmarks());
    // No flag is touched by hand here: reconciling with the recording phase was enough to let the
    // live flow through.
    f.tour->presentCoachmarksForCurrentScreen(RulesFixture::screen(Page::workspace, P::recording));
    EXPECT_EQ(f.tour->activeCoachmark(), S::livePause);
}

// Separates the two reasons for not offering a flow: the signature, which is cleared on leaving a
// page, and the completed list, which is not.
TEST(LongSessionCoachmarkRules, LeavingAndComingBackOffersTheHomeFlowOnlyUntilItIsDone)
{
    RulesFixture f;
    f.tour->presentCoachmarksForCurrentScreen(RulesFixture::screen(Page::home));
    ASSERT_EQ(f.tour->activeCoachmark(), S::shortDictation);
    // A page change clears the card and the signature; the flow is not done.
    f.tour->setActiveCoachmark(std::nullopt, std::nullopt);
    // With the signature gone the home screen counts as new again, so the card is shown a second
    // time and the count reaches 2.
    f.tour->presentCoachmarksForCurrentScreen(RulesFixture::screen(Page::home));
    EXPECT_EQ(f.tour->activeCoachmark(), S::shortDictation);
    EXPECT_EQ(f.cardsShown, 2);
    // Done now: coming back offers nothing.
    f.tour->skipCoachmark(S::shortDictation);
    // Clears the signature again, so that only the stored completion can explain why nothing
    // appears.
    f.tour->setActiveCoachmark(std::nullopt, std::nullopt);
    f.tour->presentCoachmarksForCurrentScreen(RulesFixture::screen(Page::home));
    EXPECT_FALSE(f.tour->activeCoachmark());
    EXPECT_EQ(f.stored(), "homeActions");
}

// The flows are completed in reverse alphabetical order, so a list that merely appended would read
// "recordPreparation,homeActions".
TEST(LongSessionCoachmarkRules, CompletionsAreStoredSortedWhateverTheirOrder)
{
    RulesFixture f;
    f.tour->presentCoachmarksForCurrentScreen(RulesFixture::screen(Page::recordingConfirmation));
    ASSERT_EQ(f.tour->activeCoachmark(), S::recordStart);
    // This flow is completed by Next on recordStart, with no further step to walk through.
    f.tour->handleCoachmarkNext(S::recordStart);
    EXPECT_EQ(f.stored(), "recordPreparation");
    // An active step or an old signature must not influence the next screen, so both are cleared
    // as a page change would do.
    f.tour->setActiveCoachmark(std::nullopt, std::nullopt);
    f.tour->presentCoachmarksForCurrentScreen(RulesFixture::screen(Page::home));
    f.tour->skipCoachmark(S::shortDictation);
    EXPECT_EQ(f.stored(), "homeActions,recordPreparation");
    // Across a restart too.
    f.makeTour();
    // The rebuilt tour has no signature in memory, so the stored list alone holds the step back.
    f.tour->presentCoachmarksForCurrentScreen(RulesFixture::screen(Page::recordingConfirmation));
    EXPECT_FALSE(f.tour->activeCoachmark());
}

// Next on this step is a detour and not an answer: it sends the user to the settings and leaves
// the flow to be offered again. Only Skip ends it.
TEST(LongSessionCoachmarkRules, TheModelStepsNextOpensTheRecognitionSettingsAndLeavesItsFlowOpen)
{
    RulesFixture f;
    // Sets the step directly instead of going through a screen, since the test is about the
    // buttons and not about when the step is offered.
    f.tour->setActiveCoachmark(S::speechModelDownload, QStringLiteral("model-setup"));
    f.tour->handleCoachmarkNext(S::speechModelDownload);
    EXPECT_EQ(f.recognitionSettingsShown, 1);
    EXPECT_FALSE(f.tour->activeCoachmark());
    // The signature has to go with the step, otherwise the screen would count as shown and the
    // open flow could not return.
    EXPECT_FALSE(f.tour->lastCoachmarkPresentationSignature());
    EXPECT_EQ(f.stored(), "");
    // Its skip completes it.
    f.tour->setActiveCoachmark(S::speechModelDownload, QStringLiteral("model-setup"));
    f.tour->skipCoachmark(S::speechModelDownload);
    EXPECT_EQ(f.stored(), "modelSetup");
}

// Checks which phases end which steps. Live steps survive recording and pausing, the result step
// survives completion, and steps outside those two groups are left alone.
TEST(LongSessionCoachmarkRules, PhaseChangesClearTheStepsThatNoLongerApply)
{
    struct Case {
        S active;
        P phase;
        bool cleared;
    };
    // For example, livePause stays while recording but goes at draining, when there is nothing
    // left to pause. The last two rows show that longRecording and recordStart are kept in phases
    // that would clear a live or a result step.
    const Case cases[] = {
        { S::resultStructure, P::recording, true },
        { S::livePause, P::recording, false },
        { S::liveFinish, P::paused, false },
        { S::livePause, P::draining, true },
        { S::liveFinish, P::completed, true },
        { S::resultStructure, P::completed, false },
        { S::liveFinish, P::incomplete, true },
        { S::resultStructure, P::idle, true },
        { S::livePause, P::failed, true },
        { S::liveFinish, P::cancelled, true },
        { S::longRecording, P::cancelled, false },
        { S::recordStart, P::recording, false },
    };
    for (const Case& c : cases) {
        RulesFixture f;
        f.tour->setActiveCoachmark(c.active, QStringLiteral("signature"));
        // Raised in every row, so that each phase in the table has to lower it, including those
        // that end the recording.
        f.tour->setStartingRecordingForCoachmarks(true);
        f.tour->reconcileCoachmarks(c.phase);
        const std::string name = toString(c.active).toStdString() + " " + std::to_string(int(c.phase));
        // Step and signature are cleared together or kept together; a kept signature without its
        // step would block the screen from offering it again.
        EXPECT_EQ(!f.tour->activeCoachmark(), c.cleared) << name;
        EXPECT_EQ(!f.tour->lastCoachmarkPresentationSignature(), c.cleared) << name;
        EXPECT_FALSE(f.tour->isStartingRecordingForCoachmarks()) << name;
        // Only a phase that shows a running or paused recording turns the pending start into a
        // started one. A start that ends in failed or cancelled must not later count as the tour's
        // own recording.
        EXPECT_EQ(f.tour->didStartRecordingForCoachmarks(), c.phase == P::recording || c.phase == P::paused)
            << name;
    }
}

// Goes through the whole list of steps, so a newly added step is expected to survive the simple
// layout unless it is named here.
TEST(LongSessionCoachmarkRules, TheSimpleLayoutDropsOnlyTheLiveAndResultSteps)
{
    for (const S step : kAllLongSessionCoachmarks) {
        RulesFixture f;
        f.tour->setActiveCoachmark(step, QStringLiteral("signature"));
        f.tour->reconcileWithMinimalLayout();
        const bool dropped = step == S::livePause || step == S::liveFinish || step == S::resultStructure;
        EXPECT_EQ(f.tour->activeCoachmark(), dropped ? std::nullopt : std::optional(step))
            << toString(step).toStdString();
    }
}

// Covers the wait after the usage guide: the request stays pending until a home screen without the
// guide arrives, is then used once, and starts at the second step.
TEST(LongSessionCoachmarkRules, AfterTheGuideTheHomeFlowReplaysFromTheRecordCard)
{
    RulesFixture f;
    // The flow is already marked as completed, so the step below can only appear because the
    // pending request replays it.
    f.defaults.set(LongSessionCoachmarks::completedCoachmarkFlowsKey(), "homeActions");
    f.tour->setShouldShowHomeCoachmarksAfterGuide(true);
    // Not while the guide shows or away from home; the screen rule waits too.
    LongSessionCoachmarks::Screen guide = RulesFixture::screen(Page::home);
    guide.isUsageGuidePresented = true;
    f.tour->presentCoachmarksForCurrentScreen(guide);
    // This page would normally offer recordStart. It offers nothing here because the pending home
    // flow comes first.
    f.tour->presentCoachmarksForCurrentScreen(RulesFixture::screen(Page::recordingConfirmation));
    EXPECT_FALSE(f.tour->activeCoachmark());
    EXPECT_TRUE(f.tour->shouldShowHomeCoachmarksAfterGuide());

    f.tour->presentCoachmarksForCurrentScreen(RulesFixture::screen(Page::home));
    EXPECT_EQ(f.tour->activeCoachmark(), S::longRecording);
    EXPECT_EQ(f.tour->lastCoachmarkPresentationSignature(), QString("home-actions"));
    // The request is spent by the presentation, so a later home screen falls back to the ordinary
    // rules.
    EXPECT_FALSE(f.tour->shouldShowHomeCoachmarksAfterGuide());
    EXPECT_EQ(f.cardsShown, 0) << "the guide covered short dictation";
}

// Readiness needs four things at once: a finished phase, text that is more than white space, no
// structuring under way and nothing blocking it.
TEST(LongSessionCoachmarkRules, AResultIsReadyOnlyWhenItCanBeStructured)
{
    struct Case {
        P phase;
        QString raw;
        StructureUIPhase structure;
        bool blocked;
        bool ready;
    };
    // An incomplete recording counts as finished, and a result that was structured before stays
    // ready. The blank row includes the ideographic space U+3000, so trimming must cover Unicode
    // white space and not just ASCII.
    const Case cases[] = {
        { P::completed, "Notes", StructureUIPhase::idle, false, true },
        { P::incomplete, "Notes", StructureUIPhase::completed, false, true },
        { P::completed, " \n\t\u3000", StructureUIPhase::idle, false, false },
        { P::completed, "Notes", StructureUIPhase::running, false, false },
        { P::completed, "Notes", StructureUIPhase::idle, true, false },
        { P::recording, "Notes", StructureUIPhase::idle, false, false },
        { P::failed, "Notes", StructureUIPhase::idle, false, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongSessionCoachmarks::isResultReady(c.phase, c.raw, c.structure, c.blocked), c.ready)
            << c.raw.toStdString() << " " << int(c.phase);
}

// The guide's stored progress, as the guide left it.
void storeGuideProgress(UserDefaults& defaults)
{
    // Both values differ from what guideWasReset looks for, so a reset can be told from progress
    // that was never touched.
    defaults.set(LongSessionCoachmarks::usageGuideStepKey(), 3);
    defaults.set(LongSessionCoachmarks::usageGuideIntroSeenKey(), true);
}

// Both values must be back: step 0 with the introduction still marked as seen does not count as a
// reset.
bool guideWasReset(const UserDefaults& defaults)
{
    return defaults.integer(LongSessionCoachmarks::usageGuideStepKey()) == 0
        && !defaults.boolValue(LongSessionCoachmarks::usageGuideIntroSeenKey());
}

// Follows one executable path through a relaunch, a new time, a replaced file and paths that must
// have no effect. Progress is written again before each stage, because a reset in an earlier stage
// would otherwise hide the result.
TEST(LongSessionCoachmarkRules, AReplacedExecutableRestartsTheUsageGuide)
{
    RulesFixture f;
    const QString executable = f.dir.filePath("velmora");
    const QString build = f.dir.filePath("velmora-build");
    for (const QString& path : { executable, build }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(path.toUtf8());
    }
    // The first call stores the identity of the file, which the later calls compare against.
    f.tour->refreshUsageGuideForCurrentInstallation(executable);
    const std::optional<QString> first = LongSessionCoachmarks::installIdentity(executable);
    ASSERT_TRUE(first);
    EXPECT_EQ(f.defaults.string(LongSessionCoachmarks::usageGuideInstallIdentityKey()), first);
    // Two colons make three fields. The modification time is the last of them, which the check on
    // the ending below relies on.
    EXPECT_EQ(first->count(u':'), 2);

    // A relaunch of the same file keeps the guide where it was.
    storeGuideProgress(f.defaults);
    // A new tour keeps no identity in memory, so the comparison has to use the stored one.
    f.makeTour();
    f.tour->refreshUsageGuideForCurrentInstallation(executable);
    EXPECT_FALSE(guideWasReset(f.defaults));

    // A new modification time of the same file.
    storeGuideProgress(f.defaults);
    // utimes takes the access time first and the modification time second. The second is
    // 1,600,000,000 seconds and 250,000 microseconds, or 1600000000250 milliseconds. The access
    // time would end in 000, so the ending checked below also proves which of the two is read.
    const struct timeval times[2] = { { 1'600'000'000, 0 }, { 1'600'000'000, 250'000 } };
    ASSERT_EQ(utimes(QFile::encodeName(executable).constData(), times), 0);
    f.tour->refreshUsageGuideForCurrentInstallation(executable);
    EXPECT_TRUE(guideWasReset(f.defaults));
    EXPECT_TRUE(f.defaults.string(LongSessionCoachmarks::usageGuideInstallIdentityKey())->endsWith(":1600000000250"));

    // A new file copied over it with the same time: only the inode differs
    // (both exist at the rename, so the numbers cannot be the same).
    storeGuideProgress(f.defaults);
    const QString copy = executable + ".new";
    ASSERT_TRUE(QFile::copy(build, copy));
    // Gives the copy the same times as the file it replaces, so that the time cannot reveal the
    // replacement.
    ASSERT_EQ(utimes(QFile::encodeName(copy).constData(), times), 0);
    // The system call replaces an existing target in one step, whereas QFile::rename refuses to
    // overwrite one.
    ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(executable).constData()), 0);
    f.tour->refreshUsageGuideForCurrentInstallation(executable);
    EXPECT_TRUE(guideWasReset(f.defaults));

    // A link to it is followed; an unreadable path changes nothing.
    storeGuideProgress(f.defaults);
    const QString link = f.dir.filePath("velmora-link");
    ASSERT_TRUE(QFile::link(executable, link));
    // The three calls share the check at the end, since a reset by any of them would wipe the
    // progress stored above. The link must give the identity of its target, and a path without an
    // identity must not be taken for a changed one.
    f.tour->refreshUsageGuideForCurrentInstallation(link);
    f.tour->refreshUsageGuideForCurrentInstallation(f.dir.filePath("missing"));
    f.tour->refreshUsageGuideForCurrentInstallation(QString());
    EXPECT_FALSE(guideWasReset(f.defaults));
}

} // namespace
} // namespace velmora
