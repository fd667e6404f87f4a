/*
 * Tests the coachmark tour from the user's side: the short dictation card, its buttons, the walk
 * through the home flow, and the texts in the interface languages. TourFixture takes the place of
 * the router and keeps the last card with its callbacks, so a test presses a button by calling
 * onSkip or onNext. Those callbacks lead back into the tour, which dismisses the card, moves to
 * another step or writes the completed flow to the defaults. Later steps have no router card and
 * are driven through the tour's own methods.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/KeyCodeMap.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora {

namespace {

using S = LongSessionCoachmark;

// The tour over fresh defaults, with the router's card as a record of what
// it was asked to show and its two buttons at hand.
struct TourFixture {
    // Runs after all members are initialised, including the card and the counters that the service
    // callbacks write to.
    TourFixture() { makeTour(); }

    // Replaces the tour but keeps the defaults, so a second call acts as a restart. The service
    // for the recognition settings stays unset here; a test that wants to see them opened has to
    // supply it.
    void makeTour()
    {
        LongSessionCoachmarks::Services services;
        services.showShortDictationOnboarding
            = [this](const QString& title, const QString& message, const QString& skipTitle,
                  const QString& nextTitle, AppLanguage, std::function<void()> onSkip,
                  std::function<void()> onNext) {
                  // Overwrites the previous card, so the fixture holds the callbacks of the latest
                  // one only, while cardsShown tells how many there were.
                  card = Card { title, message, skipTitle, nextTitle, std::move(onSkip), std::move(onNext) };
                  ++cardsShown;
              };
        services.dismissShortDictationOnboarding = [this](bool closeIdlePanel, bool clearCallbacks) {
            // These checks run in whichever test causes a dismissal, so every dismissal by the
            // tour must ask for both the panel to close and the callbacks to be cleared.
            EXPECT_TRUE(closeIdlePanel);
            EXPECT_TRUE(clearCallbacks);
            ++dismissals;
        };
        tour = std::make_unique<LongSessionCoachmarks>(settings, std::move(services));
    }

    // The plainest screen on which the home flow is offered. Tests change a single field of it to
    // show that this field alone holds the flow back.
    static LongSessionCoachmarks::Screen home()
    {
        LongSessionCoachmarks::Screen screen;
        screen.hasFinishedInitialHistoryLoad = true;
        screen.page = WorkbenchPage::home;
        return screen;
    }

    QString stored() const
    {
        return defaults.string(LongSessionCoachmarks::completedCoachmarkFlowsKey()).value_or("");
    }

    struct Card {
        QString title, message, skipTitle, nextTitle;
        std::function<void()> onSkip, onNext;
    };

    // Built from top to bottom, each of the next three from the one before it, and destroyed in
    // reverse, so the tour goes before the settings and defaults it works on.
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath("defaults.json"), Clock::system() };
    AppSettings settings { defaults };
    std::unique_ptr<LongSessionCoachmarks> tour;
    // Empty until the tour asks for a card. Tests assert on it before reading it, because the
    // buttons only exist on a real card.
    std::optional<Card> card;
    int cardsShown = 0;
    int dismissals = 0;
};

// Checks the stored form of the completed flows: one comma-separated string, treated as a set and
// always written in sorted order.
TEST(LongSessionCoachmarks, CompletedListIsASortedSetOfIdentifiers)
{
    struct Case {
        QString stored;
        QString added;
        QString expected;
    };
    // The untidy row shows the whole rule. ",,liveRecording,,homeActions," yields two names once
    // the empty parts are dropped; adding modelSetup makes three, and sorting puts homeActions
    // first.
    const Case cases[] = {
        { "", "homeActions", "homeActions" },
        { "recordPreparation", "homeActions", "homeActions,recordPreparation" },
        { "homeActions", "recordPreparation", "homeActions,recordPreparation" },
        { "homeActions", "homeActions", "homeActions" },
        { ",,liveRecording,,homeActions,", "modelSetup", "homeActions,liveRecording,modelSetup" },
        { ",,,", "homeActions", "homeActions" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongSessionCoachmarks::addingCompletedFlow(c.stored, c.added), c.expected)
            << c.stored.toStdString();
    // A name that belongs to no known flow, such as "x", is kept, so reading the list does not
    // filter it.
    EXPECT_EQ(LongSessionCoachmarks::completedFlowIdentifiers(",homeActions,,x"),
        (QStringList { "homeActions", "x" }));
    EXPECT_TRUE(LongSessionCoachmarks::completedFlowIdentifiers(",,").isEmpty());
}

TEST(LongSessionCoachmarks, HomePageShowsTheShortDictationCardOncePerScreen)
{
    TourFixture f;
    // Fixes the interface language, so the expected English texts do not depend on the machine
    // that runs the test.
    f.settings.setAppLanguageRaw("en");
    f.tour->presentCoachmarksForCurrentScreen(f.home());
    ASSERT_TRUE(f.card);
    EXPECT_EQ(f.tour->activeCoachmark(), S::shortDictation);
    EXPECT_EQ(f.tour->lastCoachmarkPresentationSignature(), QString("home-actions"));
    EXPECT_EQ(f.card->title, "Short dictation");
    EXPECT_EQ(f.card->skipTitle, "Skip");
    EXPECT_EQ(f.card->nextTitle, "Next");

    // The same screen arrives again while the card is still up, as happens on any refresh, and
    // must not produce a second card.
    f.tour->presentCoachmarksForCurrentScreen(f.home());
    EXPECT_EQ(f.cardsShown, 1);
}

// Each row spoils the home screen in one way, which proves that every one of these conditions is
// enough by itself.
TEST(LongSessionCoachmarks, ScreensThatOfferNothing)
{
    struct Case {
        const char* name;
        std::function<void(LongSessionCoachmarks::Screen&)> change;
    };
    const Case cases[] = {
        { "history not loaded", [](auto& s) { s.hasFinishedInitialHistoryLoad = false; } },
        { "history loading", [](auto& s) { s.isLoadingHistory = true; } },
        { "import page", [](auto& s) { s.page = WorkbenchPage::importFile; } },
        { "live capture", [](auto& s) { s.isLiveCaptureActive = true; } },
        { "settings shown", [](auto& s) { s.hasSettingsOverlayRequest = true; } },
        { "usage guide shown", [](auto& s) { s.isUsageGuidePresented = true; } },
    };
    // A new fixture per row keeps a signature or step from one row from deciding the next.
    for (const Case& c : cases) {
        TourFixture f;
        LongSessionCoachmarks::Screen screen = f.home();
        c.change(screen);
        f.tour->presentCoachmarksForCurrentScreen(screen);
        EXPECT_EQ(f.cardsShown, 0) << c.name;
        EXPECT_FALSE(f.tour->activeCoachmark()) << c.name;
        // Nothing was offered, so no signature may be taken. Otherwise the card would stay away
        // once the history has loaded or the overlay has closed.
        EXPECT_FALSE(f.tour->lastCoachmarkPresentationSignature()) << c.name;
    }
}

// Skip on the first card ends the whole home flow, and the result must survive a restart.
TEST(LongSessionCoachmarks, SkipCompletesTheHomeFlowForGood)
{
    TourFixture f;
    // An earlier completion is already stored, so the check below also shows that Skip adds to the
    // list and does not replace it.
    f.defaults.set(LongSessionCoachmarks::completedCoachmarkFlowsKey(), "recordPreparation");
    f.tour->presentCoachmarksForCurrentScreen(f.home());
    ASSERT_TRUE(f.card);
    f.card->onSkip();
    EXPECT_EQ(f.dismissals, 1);
    EXPECT_FALSE(f.tour->activeCoachmark());
    EXPECT_EQ(f.stored(), "homeActions,recordPreparation");

    // After a restart the completed flow is not offered again, though the
    // signature is still taken.
    f.card.reset();
    f.makeTour();
    f.tour->presentCoachmarksForCurrentScreen(f.home());
    EXPECT_FALSE(f.card);
    EXPECT_FALSE(f.tour->activeCoachmark());
    EXPECT_EQ(f.tour->lastCoachmarkPresentationSignature(), QString("home-actions"));

    // Only a replay shows it.
    f.tour->presentCoachmarkFlow(CoachmarkFlow::homeActions, true, S::longRecording);
    EXPECT_EQ(f.tour->activeCoachmark(), S::longRecording);
    EXPECT_FALSE(f.card);
}

// Walks all three home steps in order and checks that the flow is stored after the last one and
// not earlier.
TEST(LongSessionCoachmarks, NextWalksTheHomeFlowAndCompletesItAfterTheLastStep)
{
    TourFixture f;
    // The usage guide is behind this user.
    f.defaults.set(LongSessionCoachmarks::usageGuideIntroSeenKey(), true);
    f.tour->presentCoachmarksForCurrentScreen(f.home());
    ASSERT_TRUE(f.card);
    f.card->onNext();
    EXPECT_EQ(f.dismissals, 1);
    EXPECT_EQ(f.tour->activeCoachmark(), S::longRecording);
    // Leaving the first step does not complete anything, so a user who quits here is offered the
    // flow again.
    EXPECT_EQ(f.stored(), "");

    // An active step blocks every other presentation.
    f.tour->presentCoachmarkFlow(CoachmarkFlow::recordPreparation, false);
    EXPECT_EQ(f.tour->activeCoachmark(), S::longRecording);

    // From here on the steps are not router cards, so the test calls the tour directly.
    f.tour->advanceCoachmark(S::longRecording);
    EXPECT_EQ(f.tour->activeCoachmark(), S::importAudio);
    f.tour->advanceCoachmark(S::importAudio);
    EXPECT_FALSE(f.tour->activeCoachmark());
    EXPECT_EQ(f.stored(), "homeActions");
    EXPECT_EQ(f.dismissals, 1) << "only the first step is the router's card";
}

// The counterpart of the previous test: the introduction has not been seen, so Next closes the
// card and leaves a pending request in place of the next step.
TEST(LongSessionCoachmarks, NextOnTheFirstCardWaitsForAUsageGuideStillAhead)
{
    TourFixture f;
    f.tour->presentCoachmarksForCurrentScreen(f.home());
    ASSERT_TRUE(f.card);
    f.card->onNext();
    EXPECT_EQ(f.dismissals, 1);
    // No card over the guide, and the flow is not done.
    EXPECT_FALSE(f.tour->activeCoachmark());
    EXPECT_TRUE(f.tour->shouldShowHomeCoachmarksAfterGuide());
    EXPECT_EQ(f.stored(), "");

    LongSessionCoachmarks::Screen guide = f.home();
    guide.isUsageGuidePresented = true;
    // Tries both ways in, the general screen rule and the direct call, because neither may put a
    // step over the open guide.
    f.tour->presentCoachmarksForCurrentScreen(guide);
    f.tour->presentHomeCoachmarksAfterGuideIfReady(guide);
    EXPECT_FALSE(f.tour->activeCoachmark());

    // The guide put off: the flow comes back at the record card, and the
    // rest of it no longer waits.
    f.defaults.set(LongSessionCoachmarks::usageGuideIntroSeenKey(), true);
    // The introduction now counts as seen and the screen is free, so the pending request is
    // carried out and cleared.
    f.tour->presentHomeCoachmarksAfterGuideIfReady(f.home());
    EXPECT_EQ(f.tour->activeCoachmark(), S::longRecording);
    EXPECT_FALSE(f.tour->shouldShowHomeCoachmarksAfterGuide());
    // With the introduction seen, Next behaves as in the ordinary walk and goes straight on to
    // importAudio.
    f.tour->handleCoachmarkNext(S::longRecording);
    EXPECT_EQ(f.tour->activeCoachmark(), S::importAudio);
    f.tour->handleCoachmarkNext(S::importAudio);
    EXPECT_FALSE(f.tour->activeCoachmark());
    EXPECT_EQ(f.stored(), "homeActions");
    EXPECT_EQ(f.cardsShown, 1) << "the dictation card is not shown again";
}

TEST(LongSessionCoachmarks, SkippingALaterStepCompletesItsFlow)
{
    TourFixture f;
    // Without a start step the flow begins at its first one, livePause.
    f.tour->presentCoachmarkFlow(CoachmarkFlow::liveRecording, false);
    EXPECT_EQ(f.tour->activeCoachmark(), S::livePause);
    f.tour->skipCoachmark(S::livePause);
    EXPECT_FALSE(f.tour->activeCoachmark());
    // The flow is stored as completed although liveFinish was never shown: Skip declines the flow,
    // not just the step.
    EXPECT_EQ(f.stored(), "liveRecording");
    EXPECT_EQ(f.dismissals, 0) << "only home steps dismiss the onboarding card";
}

// The title depends on the position in the flow. A step with another one after it says "Next", the
// last one says "Got it", and the model step names its action instead.
TEST(LongSessionCoachmarks, ButtonTitles)
{
    TourFixture f;
    struct Case {
        const char* language;
        S step;
        QString next;
    };
    const Case cases[] = {
        { "en", S::shortDictation, "Next" },
        { "en", S::importAudio, "Got it" },
        { "en", S::recordStart, "Got it" },
        { "en", S::speechModelDownload, "Choose a model" },
        { "zhCN", S::livePause, "下一条" },
        { "zhTW", S::livePause, "下一則" },
        { "zhTW", S::liveFinish, "知道了" },
        { "zhTW", S::speechModelDownload, "去下載" },
    };
    for (const Case& c : cases) {
        // The language changes under a living tour, so the titles must be looked up at each call
        // and not kept from construction.
        f.settings.setAppLanguageRaw(c.language);
        EXPECT_EQ(f.tour->coachmarkNextTitle(c.step), c.next)
            << c.language << " " << toString(c.step).toStdString();
    }
    f.settings.setAppLanguageRaw("zhTW");
    EXPECT_EQ(f.tour->coachmarkSkipTitle(), "跳過");
}

// The message is put together from the language, the shortcut and the trigger mode, with separate
// sentences for the mouse button and for a shortcut without keys.
TEST(LongSessionCoachmarks, ShortPanelMessageSpellsOutTheShortcut)
{
    struct Case {
        const char* name;
        QString language;
        QString shortcut;
        QString triggerMode;
        std::optional<HotkeyBinding> binding;
        QString expected;
    };
    // Row two stores "Fn" but also sets a binding, and the text names the binding's keys, so the
    // binding wins. The mouse rows show that case and surrounding white space are ignored. The
    // mode "anything" reads like toggle, so only "hold" selects the other wording.
    const Case cases[] = {
        { "Fn alone, toggled", "en", "Fn", "toggle", std::nullopt,
            "Press Right Ctrl to start and again to stop. The text is copied." },
        { "binding held, Linux key names", "en", "Fn", "hold",
            HotkeyBinding { 49, KeyCodeMap::commandFlag | KeyCodeMap::shiftFlag },
            "Hold Shift + Super + Space to speak, then release. The text is copied." },
        { "Chinese press", "zhCN", "⌃⌥K", "toggle", std::nullopt,
            "按一下 Ctrl + Alt + K 开始，说完再按一次；文字会复制。" },
        { "Traditional hold", "zhTW", "⌥Space", "hold", std::nullopt,
            "按住 Alt + 空格 說話，鬆開結束；文字會複製。" },
        { "middle mouse toggled, other case and spaces", "en", "  mousemiddle \n", "toggle", std::nullopt,
            "Click the middle mouse button to start, then click again. The text is copied." },
        { "middle mouse toggled, Chinese", "zhCN", "MOUSEMIDDLE", "anything", std::nullopt,
            "点一下鼠标中键开始，说完再点一次；文字会复制。" },
        { "middle mouse held names the button", "zhTW", "MouseMiddle", "hold", std::nullopt,
            "按住 滑鼠中鍵 說話，鬆開結束；文字會複製。" },
        { "no keys, English", "en", "  ", "hold", std::nullopt,
            "Use the shortcut in any app. Stop when done and the text is delivered to the field." },
        { "no keys, Simplified", "zhCN", "", "toggle", std::nullopt,
            "用快捷键在任何应用里开始说话，结束后文字会送到输入框。" },
    };
    for (const Case& c : cases) {
        // A binding set in one row would override the shortcut string of the next, so each row
        // starts with fresh settings.
        TourFixture f;
        f.settings.setAppLanguageRaw(c.language);
        f.settings.setRecordingShortcutStorage(c.shortcut);
        f.settings.setRecordingTriggerModeStorage(c.triggerMode);
        if (c.binding)
            f.settings.setRecordingHotkeyBinding(*c.binding);
        EXPECT_EQ(f.tour->shortPanelCoachmarkMessage(), c.expected) << c.name;
    }
}

// The router may keep a card longer than the tour lives. Its callbacks must then notice that the
// tour is gone and neither dismiss nor store anything.
TEST(LongSessionCoachmarks, TheCardsButtonsDoNothingOnceTheTourIsGone)
{
    TourFixture f;
    f.tour->presentCoachmarksForCurrentScreen(f.home());
    ASSERT_TRUE(f.card);
    // Destroys the tour while the fixture still holds both callbacks, which is the order of events
    // under test.
    f.tour.reset();
    f.card->onSkip();
    f.card->onNext();
    EXPECT_EQ(f.dismissals, 0);
    EXPECT_EQ(f.stored(), "");
}

// Guards the tables behind the tour when a step is added: a step in no flow could never be
// completed, and one in two flows would have no clear owner.
TEST(LongSessionCoachmarks, EveryStepBelongsToExactlyOneFlow)
{
    for (S step : kAllLongSessionCoachmarks) {
        int flows = 0;
        // Summing over the flows catches both mistakes, since the total is 0 for a forgotten step
        // and 2 for a doubled one.
        for (CoachmarkFlow flow : kAllCoachmarkFlows)
            flows += int(steps(flow).count(step));
        EXPECT_EQ(flows, 1) << toString(step).toStdString();
        // Each step's name must lead back to the same step, which also rules out two steps sharing
        // a name.
        EXPECT_EQ(longSessionCoachmarkFromString(toString(step)), step);
    }
}

} // namespace
} // namespace velmora
