// The running recorder in the home page's record slot, the open record's
// empty state and the live chip, over the real coordinator.

#include "HomeImportTestSupport.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/views/LongSessionTranscriptionStatusView.h"
#include "VelmoraTrovik/panel/RecordingHeaderMicrophoneButton.h"
#include "VelmoraTrovik/panel/WaveformView.h"
#include "VelmoraTrovik/workbench/document/LongSessionFileOrRecordEmptyState.h"
#include "VelmoraTrovik/workbench/document/LongSessionLiveTranscribingChip.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActiveRecorder.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeCreationCards.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"
#include "VelmoraTrovik/workbench/kit/LongSessionAudioDropCatcher.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmark.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportDrop.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <QLabel>
#include <QPushButton>

namespace velmora::test {
namespace {

// Builds the recorder directly on the fixture's view model, with plain counters in place of its
// callbacks, so a test can tell which of the two a click reached.
class RecorderTest : public HomeImportTest {
protected:
    std::unique_ptr<LongSessionHomeActiveRecorder> makeRecorder()
    {
        // The recorder keeps raw pointers and lambdas that capture this fixture, so it must not
        // outlive the test. Each test holds it in a local, which is destroyed before the fixture's
        // members.
        return std::make_unique<LongSessionHomeActiveRecorder>(LongSessionHomeActiveRecorder::Dependencies {
            &viewModel.screen(), &appearance, &clock, [] { return AppLanguage::en; }, [this] { ++opened; },
            [this] { ++toggled; }, tour });
    }
    // Switches to live mode before driving the phase, then settles so that the widgets have caught
    // up before the caller checks them.
    void setLive(LongSessionPhase phase)
    {
        test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
        test::drivePhase(viewModel, phase);
        settle();
    }
    // Counts clicks that open the live record through the panel; toggled below counts those of the
    // microphone button.
    int opened = 0;
    int toggled = 0;
};

TEST_F(RecorderTest, EachPhaseShowsItsControlsAndThePanelAlwaysOpensTheLiveRecord)
{
    // The label serves three times: as the trace name, the panel's accessible name and its
    // tooltip.
    struct Case {
        LongSessionPhase phase;
        bool microphone;
        bool statusLine;
        bool progress;
        QString label;
        bool animates;
        bool activeBars;
    };
    // Pausing keeps the same controls as recording and only stills the bars. Draining swaps the
    // microphone button and status line for the progress view.
    const Case cases[] = {
        { LongSessionPhase::recording, true, true, false, QStringLiteral("Recording"), true, true },
        { LongSessionPhase::paused, true, true, false, QStringLiteral("Paused"), false, false },
        { LongSessionPhase::draining, false, false, true, QStringLiteral("Transcribing"), false, false },
    };
    auto recorder = makeRecorder();
    recorder->resize(420, 96);
    recorder->show();
    // A child's isVisible() is true only once its ancestors are shown, so the visibility checks
    // below need the recorder on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(recorder.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        setLive(c.phase);
        EXPECT_EQ(recorder->microphoneButton()->isVisible(), c.microphone);
        // The finish step's anchor exists exactly while the microphone button shows, so it is null
        // in draining.
        EXPECT_EQ(recorder->liveFinishAnchor() != nullptr, c.microphone);
        EXPECT_EQ(recorder->statusLine()->isVisible(), c.statusLine);
        EXPECT_EQ(recorder->transcriptionStatus()->isVisible(), c.progress);
        EXPECT_EQ(recorder->panelButton()->accessibleName(), c.label);
        EXPECT_EQ(recorder->panelButton()->toolTip(), c.label);
        EXPECT_EQ(recorder->isWaveformAnimating(), c.animates);
        // The recorder may have no waveform to show, which is accepted only in the phase that
        // shows progress instead.
        if (WaveformView* wave = recorder->shownWaveform())
            EXPECT_EQ(wave->configuration().isActive, c.activeBars);
        else
            EXPECT_TRUE(c.progress);
        // opened adds up over the phases, so each click is measured against the count before it.
        // toggled must stay at zero, since the stop button is not clicked inside this loop.
        const int before = opened;
        // Anywhere on the panel but the stop button.
        QTest::mouseClick(recorder->panelButton(), Qt::LeftButton, {},
            recorder->panelButton()->rect().bottomRight() - QPoint(4, 4));
        EXPECT_EQ(opened, before + 1);
        EXPECT_EQ(toggled, 0);
    }
    // The tour's finish step points at the stop button only while it shows,
    // and finishing completes it.
    tour->setActiveCoachmark(LongSessionCoachmark::liveFinish, std::nullopt);
    // The step stays active while draining hides its card, so going to paused brings the card back
    // without activating the step again.
    setLive(LongSessionPhase::draining);
    EXPECT_EQ(recorder->coachmarkCard(), nullptr);
    setLive(LongSessionPhase::paused);
    ASSERT_NE(recorder->coachmarkCard(), nullptr);
    EXPECT_TRUE(recorder->coachmarkCard()->findChild<QLabel*>()->text() == QStringLiteral("Finish and save"));
    setLive(LongSessionPhase::recording);
    // The callback only counts and leaves the phase at recording, so the card can vanish here only
    // because the tour step was completed, not because the button went away.
    recorder->microphoneButton()->click();
    EXPECT_EQ(toggled, 1);
    EXPECT_NE(tour->activeCoachmark(), LongSessionCoachmark::liveFinish);
    EXPECT_EQ(recorder->coachmarkCard(), nullptr);

    // Reduced motion: the bars stand still even while recording.
    appearance.setReduceMotion(true);
    settle();
    EXPECT_FALSE(recorder->isWaveformAnimating());
    const QList<double> still = recorder->shownWaveform()->configuration().levels;
    // Feeds one loud reading per bar, so a waveform that still followed the input would differ
    // from the levels saved above.
    for (int i = 0; i < LongSessionViewModel::kWaveformBarCount; ++i)
        test::owners(viewModel).transcript().inputLevelHeard(0.7f, clock.wallNow(), 0);
    settle();
    EXPECT_EQ(recorder->shownWaveform()->configuration().levels, still);
    test::drivePhase(viewModel, LongSessionPhase::idle);
}

// While the input's levels stay fresh the bars are theirs; once none came
// for a while the recording's bars move on their own, as on the titlebar,
// except under reduced motion.
TEST_F(RecorderTest, WithoutFreshLevelsTheRecordingWaveformMovesOnItsOwn)
{
    using namespace std::chrono_literals;
    auto recorder = makeRecorder();
    recorder->resize(420, 96);
    recorder->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(recorder.get()));
    // A silent bar is drawn at 2.0 rather than 0, so this list is what an input level of 0.0 looks
    // like across the whole waveform.
    const QList<double> flat(LongSessionViewModel::kWaveformBarCount, 2.0);
    test::owners(viewModel).transcript().inputReset();
    // Stamps a single silent level with the test clock's present time. That clock stands still
    // during the wait below, so the level stays fresh and the bars stay flat.
    test::owners(viewModel).transcript().inputLevelHeard(0.0f, clock.wallNow(), 0);
    setLive(LongSessionPhase::recording);
    ASSERT_TRUE(waitUntil([&] { return recorder->shownWaveform()->configuration().levels == flat; }));

    // No new level arrives with the jump, so the last one is now a second old and the recording's
    // own movement takes over.
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return recorder->shownWaveform()->configuration().levels != flat; }))
        << "no level for a second: the bars move";

    appearance.setReduceMotion(true);
    settle();
    // The last level is still a second old here, so without reduced motion this refresh would show
    // moving bars. With it they fall back to the flat input levels.
    recorder->refresh();
    EXPECT_EQ(recorder->shownWaveform()->configuration().levels, flat) << "still under reduced motion";
    appearance.setReduceMotion(false);
    test::drivePhase(viewModel, LongSessionPhase::idle);
}

TEST_F(RecorderTest, ANarrowSlotPutsTheMetricsAboveALowWaveform)
{
    // In a slot, as on the home page: a child that takes the width it gets.
    QWidget slot;
    slot.resize(560, 120);
    auto recorder = makeRecorder();
    // The slot becomes the Qt parent while the unique_ptr goes on owning the recorder, so the
    // recorder has to be deleted before the slot.
    recorder->setParent(&slot);
    setLive(LongSessionPhase::recording);
    test::owners(viewModel).binding().elapsedMeasured(3723);
    // Only the width changes between the two halves, 520 and then 150 at the same height of 96, so
    // the width alone picks the arrangement. The wide one puts a waveform of 24 in a box of 32; in
    // the narrow one the waveform fills its box of 14.
    recorder->setGeometry(0, 0, 520, 96);
    slot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slot));
    settle();
    EXPECT_EQ(recorder->shownArrangement(), 0);
    EXPECT_EQ(recorder->shownWaveform()->parentWidget()->height(), 32);
    EXPECT_EQ(recorder->shownWaveform()->configuration().height, 24.0);
    recorder->setGeometry(0, 0, 150, 96);
    settle();
    EXPECT_EQ(recorder->shownArrangement(), 1);
    EXPECT_EQ(recorder->shownWaveform()->parentWidget()->height(), 14);
    EXPECT_EQ(recorder->shownWaveform()->configuration().height, 14.0);
    test::drivePhase(viewModel, LongSessionPhase::idle);
    // A deleted widget removes itself from its parent, so the slot does not delete it a second
    // time when it goes out of scope.
    recorder.reset();
}

TEST_F(RecorderTest, TheHomeShowsTheRunningRecorderAndItsStopButtonEndsTheSession)
{
    showView();
    LongSessionHomeCreationCards& cards = *view->homePage()->dashboardCards();
    EXPECT_EQ(cards.activeRecorder(), nullptr);
    startRecording();
    // Set after the recording has started, so that the checks below run with the home page in
    // front.
    navigation.setPage(WorkbenchPage::home);
    settle();
    // The cast gives null both for an empty slot and for a widget of another class, so the
    // assertion below covers the two.
    auto* recorder = qobject_cast<LongSessionHomeActiveRecorder*>(cards.activeRecorder());
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->isVisible());
    // The record card is hidden rather than replaced for good: it returns once the session ends.
    // Meanwhile the tour's record step points at the recorder.
    EXPECT_FALSE(cards.recordCard()->isVisible());
    EXPECT_EQ(cards.recordCoachmarkAnchor(), recorder);
    // The layout's width may be fractional while widgets take whole pixels, so it is rounded down:
    // 312.7 would give 312.
    EXPECT_EQ(recorder->geometry().width(), int(std::floor(cards.cardLayout().recordWidth())));
    speakFor(2);

    recorder->microphoneButton()->click();
    // Stopping takes time on the test clock, which moves only when told to. Each poll pushes it 50
    // ms on, so twenty polls make one second.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(std::chrono::milliseconds(50));
        return !viewModel.isLiveCaptureActive();
    }));
    settle();
    EXPECT_EQ(cards.activeRecorder(), nullptr);
    EXPECT_TRUE(cards.recordCard()->isVisible());
}

// Holds an empty state of its own in a separate window, fed by the same view state, coordinator
// and import drop as the shown view.
class EmptyStateTest : public HomeImportTest {
protected:
    EmptyStateTest()
    {
        // Comes first because the dependencies below are read from the view.
        showView();
        empty = std::make_unique<LongSessionFileOrRecordEmptyState>(LongSessionFileOrRecordEmptyState::Dependencies {
            &view->state(), &viewModel.screen(), coordinator.get(), view->importDrop(), [] { return AppLanguage::en; },
            [this] { ++toggled; } });
        empty->resize(640, 420);
        empty->show();
        // An ASSERT macro returns from its function, which a constructor does not allow, so this
        // is an EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(empty.get()));
    }
    // The empty state points into the view and the coordinator, which belong to the base fixture,
    // so it goes before them.
    ~EmptyStateTest() override { empty.reset(); }
    std::unique_ptr<LongSessionFileOrRecordEmptyState> empty;
    int toggled = 0;
};

TEST_F(EmptyStateTest, TheFormFollowsTheModeAndAFileNeedsBothItsPathAndItsName)
{
    using Form = LongSessionFileOrRecordEmptyState::Form;
    const QString wav = writeWav(QStringLiteral("staged.wav"));
    struct Case {
        const char* name;
        LongSessionMode mode;
        // Staged, its path and name together, or nothing staged.
        std::optional<QString> url;
        Form form;
    };
    // The live case has a file staged too and still shows the record button, so the mode outranks
    // the file. The staged file only counts in file mode.
    const Case cases[] = {
        { "live", LongSessionMode::live, wav, Form::recordButton },
        { "file, nothing staged", LongSessionMode::file, std::nullopt, Form::dropZone },
        { "a staged file", LongSessionMode::file, wav, Form::stagedCard },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::owners(viewModel).binding().modeSwitched(c.mode);
        if (c.url)
            viewModel.fileImport().importStaged(*c.url);
        else
            viewModel.fileImport().stagedImportDropped();
        settle();
        EXPECT_EQ(empty->form(), c.form);
        EXPECT_EQ(empty->recordButton()->isVisible(), c.form == Form::recordButton);
        EXPECT_EQ(empty->dropZone()->isVisible(), c.form == Form::dropZone);
        EXPECT_EQ(empty->stagedCard()->isVisible(), c.form == Form::stagedCard);
        // The catcher takes drops only while the drop zone is the form shown.
        EXPECT_EQ(empty->catcher()->isVisible(), c.form == Form::dropZone);
    }
    // The last case leaves its file staged, and the card shows the bare file name without the
    // folder.
    EXPECT_EQ(empty->stagedName()->text(), QStringLiteral("staged.wav"));

    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    settle();
    empty->recordButton()->click();
    EXPECT_EQ(toggled, 1);
}

TEST_F(EmptyStateTest, TheZoneFollowsTheHoverAndTheCardStartsChangesOrCancels)
{
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
    settle();
    EXPECT_EQ(empty->dropZoneTitle(), QStringLiteral("Drop audio, or click to choose"));
    EXPECT_EQ(empty->dropZoneLineWidth(), 1.5);
    setTargeted(true);
    EXPECT_EQ(empty->dropZoneTitle(), QStringLiteral("Release to select file"));
    EXPECT_EQ(empty->dropZoneLineWidth(), 2.0);
    EXPECT_EQ(empty->dropZoneSymbolColor(), VLColor::vlPrimary().resolve(empty.get()));
    setTargeted(false);
    EXPECT_EQ(empty->dropZoneTitle(), QStringLiteral("Drop audio, or click to choose"));

    // "Change file", then the chooser cancelled: the zone, nothing staged.
    const QString wav = writeWav(QStringLiteral("talk.wav"));
    // The empty state was given this same import drop, so a file dropped through the view stages
    // here as well.
    view->importDrop()->acceptDroppedAudioURLs({ QUrl::fromLocalFile(wav) });
    settle();
    ASSERT_EQ(empty->form(), LongSessionFileOrRecordEmptyState::Form::stagedCard);
    empty->changeButton()->click();
    ASSERT_TRUE(bool(pendingChoice));
    // The stored callback is taken out before it runs, so no used choice is left behind for a
    // later check. An empty optional stands for a cancelled chooser.
    std::exchange(pendingChoice, {})(std::nullopt);
    settle();
    EXPECT_EQ(empty->form(), LongSessionFileOrRecordEmptyState::Form::dropZone);
    EXPECT_EQ(viewModel.pendingImportURL(), std::nullopt);

    // "Cancel" clears the file; Return on the card starts it.
    view->importDrop()->acceptDroppedAudioURLs({ QUrl::fromLocalFile(wav) });
    settle();
    empty->cancelButton()->click();
    settle();
    EXPECT_EQ(empty->form(), LongSessionFileOrRecordEmptyState::Form::dropZone);
    view->importDrop()->acceptDroppedAudioURLs({ QUrl::fromLocalFile(wav) });
    settle();
    // Focus goes to the widget itself rather than one of its buttons, so Return is handled by the
    // card and not as a button press.
    empty->setFocus();
    QTest::keyClick(empty.get(), Qt::Key_Return);
    settle();
    // Starting takes the file out of staging at once, while the selected file's name may follow
    // later and is therefore waited for.
    EXPECT_EQ(viewModel.pendingImportURL(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return viewModel.selectedFileName() == QStringLiteral("talk.wav"); }));
    // Ends the transcription that Return started, so it does not run on into the teardown.
    coordinator->cancelFileTranscription();
}

TEST_F(RecorderTest, TheChipTellsThePhaseAndCountsFromZero)
{
    struct Case {
        LongSessionPhase phase;
        LongSessionLiveTranscribingChip::Indicator indicator;
        QString title;
        QString tooltip;
    };
    const QString still = QStringLiteral("Session still transcribing; Back returns to the transcript");
    // The chip words the phases differently from the recorder: recording reads "Transcribing"
    // here, and draining reads "Finishing transcription".
    const Case cases[] = {
        { LongSessionPhase::recording, LongSessionLiveTranscribingChip::Indicator::redDot, QStringLiteral("Transcribing"), still },
        { LongSessionPhase::paused, LongSessionLiveTranscribingChip::Indicator::pauseSymbol, QStringLiteral("Paused"),
            QStringLiteral("Recording paused. Return to the transcript to resume.") },
        { LongSessionPhase::draining, LongSessionLiveTranscribingChip::Indicator::spinner,
            QStringLiteral("Finishing transcription"), still },
    };
    // One chip lives through all the phases, so it has to follow each change rather than read the
    // phase once when built.
    LongSessionLiveTranscribingChip chip(viewModel, [] { return AppLanguage::en; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        setLive(c.phase);
        EXPECT_EQ(chip.indicator(), c.indicator);
        EXPECT_EQ(chip.title(), c.title);
        EXPECT_EQ(chip.toolTip(), c.tooltip);
        // With nothing transcribed the count still shows, as zero, and it is part of the
        // accessible name: a paused chip reads "Paused · 0 chars".
        EXPECT_EQ(chip.countText(), QStringLiteral("· 0 chars"));
        EXPECT_EQ(chip.accessibleName(), c.title + QStringLiteral(" · 0 chars"));
    }
    test::drivePhase(viewModel, LongSessionPhase::idle);
}

} // namespace
} // namespace velmora::test
