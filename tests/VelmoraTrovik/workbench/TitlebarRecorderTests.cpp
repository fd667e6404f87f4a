/*
 * Checks the titlebar recorder's rules as plain functions of their inputs, then the same recorder
 * inside the workbench view. The first tests fill in a phase and some flags and compare the title,
 * the action, the track, the waveform, the counts and the offer to continue. The later tests open
 * a finished record or none at all, press the microphone and watch the shared fields and the page.
 * There the press is answered in steps, so the tests settle or wait for saves before they read the
 * result.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/panel/RecordingHeaderContent.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchContinuation.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"

#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

using Recorder = LongSessionTitlebarRecorder;
using Action = Recorder::MicrophoneAction;
using Phase = LongSessionPhase;

// A bound session that the coordinator would continue, with the other inputs left at their
// defaults. Each case then changes just the inputs it is about, so a different result comes from
// that change.
Recorder::MicrophoneInputs inputsIn(Phase phase)
{
    Recorder::MicrophoneInputs in;
    in.screen.phase = phase;
    in.screen.sessionBound = true;
    in.canContinueRecording = true;
    return in;
}

} // namespace

// Title, disabled flag and action are three separate functions of the same inputs and have to
// agree. In the table each disabled row has the action none, so a press that still gets through
// does nothing, and each enabled row has an action.
TEST(TitlebarRecorderTest, theMicrophoneActionFollowsThePhaseAndTheContinuationState)
{
    const auto with = [](Phase phase, const std::function<void(Recorder::MicrophoneInputs&)>& change) {
        Recorder::MicrophoneInputs in = inputsIn(phase);
        change(in);
        return in;
    };
    const auto none = [](Recorder::MicrophoneInputs&) {};
    const struct {
        const char* name;
        Recorder::MicrophoneInputs in;
        const char* title;
        bool disabled;
        Action action;
    } cases[] = {
        { "recording", inputsIn(Phase::recording), "Stop recording", false, Action::stop },
        { "paused", inputsIn(Phase::paused), "Stop recording", false, Action::stop },
        { "draining", inputsIn(Phase::draining), "Continue recording", true, Action::none },
        { "draining, unbound", with(Phase::draining, [](auto& in) { in.screen.sessionBound = false; }),
            "Start recording", true, Action::none },
        { "a pending save, even for a note",
            with(Phase::completed,
                [](auto& in) {
                    // The pending save wins over the other inputs: a note, an offer to continue
                    // and a coordinator that refuses would each lead elsewhere, yet the button
                    // stays enabled and retries the save.
                    in.hasPendingContinuationSave = true;
                    in.screen.isManualNote = true;
                    in.showsContinuationAction = true;
                    in.canContinueRecording = false;
                }),
            "Retry saving", false, Action::retrySave },
        { "a pending save while retrying",
            with(Phase::completed,
                [](auto& in) {
                    // The same pending save, but an attempt is already under way. The title stays
                    // and the button is disabled, so the save is not started twice.
                    in.hasPendingContinuationSave = true;
                    in.isStartingContinuation = true;
                }),
            "Retry saving", true, Action::none },
        { "a pending save while deleting",
            with(Phase::completed,
                [](auto& in) {
                    in.hasPendingContinuationSave = true;
                    in.screen.isDeletingSession = true;
                }),
            "Retry saving", true, Action::none },
        { "a finished record offering continuing",
            with(Phase::completed, [](auto& in) { in.showsContinuationAction = true; }), "Continue recording",
            false, Action::continueRecording },
        { "a finished record the coordinator will not continue",
            with(Phase::completed,
                [](auto& in) {
                    // The offer and the coordinator's consent are separate inputs. With the offer
                    // but no consent the title still reads as continuing, while the button is
                    // disabled.
                    in.showsContinuationAction = true;
                    in.canContinueRecording = false;
                }),
            "Continue recording", true, Action::none },
        { "an empty recorded record", with(Phase::completed, none), "Continue recording", false,
            Action::showRecordingConfirmation },
        { "a note", with(Phase::idle, [](auto& in) { in.screen.isManualNote = true; }), "Start recording",
            false, Action::showRecordingConfirmation },
        { "opening a record",
            with(Phase::recording, [](auto& in) { in.screen.isOpeningHistoricalSession = true; }),
            "Stop recording", true, Action::none },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Recorder::liveMicActionTitle(c.in, AppLanguage::en), QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(Recorder::liveMicActionDisabled(c.in), c.disabled) << c.name;
        EXPECT_EQ(Recorder::microphoneAction(c.in), c.action) << c.name;
    }
    EXPECT_EQ(
        Recorder::liveMicActionTitle(inputsIn(Phase::paused), AppLanguage::zhCN), QStringLiteral("停止录音"));
    EXPECT_EQ(Recorder::liveMicActionTitle(inputsIn(Phase::completed), AppLanguage::zhTW),
        QStringLiteral("繼續錄音"));
}

TEST(TitlebarRecorderTest, theTrackShowsProcessingWhileDrainingAndRestsOtherwise)
{
    // Draining shows a processing track with its label. Recording gives no mode at all, and the
    // other phases give an idle track whose label names what a press would do.
    EXPECT_EQ(Recorder::titlebarTrackMode(inputsIn(Phase::draining), AppLanguage::en),
        ShortPanelTrackMode::processing(QStringLiteral("Transcribing")));
    EXPECT_EQ(Recorder::titlebarTrackMode(inputsIn(Phase::recording), AppLanguage::en), std::nullopt);
    EXPECT_EQ(Recorder::titlebarTrackMode(inputsIn(Phase::paused), AppLanguage::zhCN),
        ShortPanelTrackMode::idle(QStringLiteral("继续")));
    EXPECT_EQ(Recorder::titlebarTrackMode(inputsIn(Phase::completed), AppLanguage::en),
        ShortPanelTrackMode::idle(QStringLiteral("Continue recording")));
}

// The result has 120 bars whatever number of levels comes in: longer input is cut, shorter input
// is padded, and a phase other than recording gives bars at rest.
TEST(TitlebarRecorderTest, theWaveformIsAlways120BarsAndGoesSyntheticOnceStale)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // The limit lies between these two times: levels 400 ms old still count as fresh, and at 401
    // ms they are stale.
    const QDateTime fresh = at.addMSecs(400);
    const QDateTime stale = at.addMSecs(401);
    QList<float> many;
    for (int i = 0; i < 150; ++i)
        many.append(float(i));
    const QList<float> few(30, 7.0f);

    EXPECT_EQ(Recorder::liveWaveformLevels(Phase::paused, many, at, fresh, false), QList<double>(120, 2.0));
    EXPECT_EQ(Recorder::liveWaveformLevels(Phase::idle, {}, at, stale, false), QList<double>(120, 2.0));

    const QList<double> last = Recorder::liveWaveformLevels(Phase::recording, many, at, fresh, false);
    ASSERT_EQ(last.size(), 120);
    // Of the 150 levels 0 to 149 the newest 120 are kept, so the first bar is level 30 and the
    // last is 149.
    EXPECT_EQ(last.first(), 30.0);
    EXPECT_EQ(last.last(), 149.0);
    // 30 levels fill the right end, and the 90 bars before them rest at 2, so new sound enters
    // from the right.
    const QList<double> padded = Recorder::liveWaveformLevels(Phase::recording, few, at, fresh, false);
    EXPECT_EQ(padded.mid(0, 90), QList<double>(90, 2.0));
    EXPECT_EQ(padded.mid(90), QList<double>(30, 7.0));

    // Stale: the synthetic wave, unless motion is reduced.
    const QList<double> synthetic = Recorder::liveWaveformLevels(Phase::recording, few, at, stale, false);
    EXPECT_EQ(synthetic.size(), 120);
    EXPECT_NE(synthetic, padded);
    // With reduced motion stale levels are shown just as fresh ones are, which keeps the bars
    // still.
    EXPECT_EQ(Recorder::liveWaveformLevels(Phase::recording, few, at, stale, true), padded);
}

TEST(TitlebarRecorderTest, countsAndTheSpaceKey)
{
    EXPECT_EQ(Recorder::liveCharCountCompact(42, AppLanguage::en), QStringLiteral("42 chars"));
    EXPECT_EQ(Recorder::liveCharCountCompact(0, AppLanguage::zhCN), QStringLiteral("0 字"));
    EXPECT_EQ(Recorder::liveCharCountCompact(7, AppLanguage::zhTW), QStringLiteral("7 字"));

    // The first row is the one case in which Space toggles: a live session, not minimal, no title
    // being edited and no text field in focus. Each further row changes one of these four, which
    // shows that any of them alone is enough to leave the key to others.
    const struct {
        bool minimal, editingTitle, live, textFocus, toggles;
    } keys[] = {
        { false, false, true, false, true },
        { false, true, true, false, false },
        { true, false, true, false, false },
        { false, false, false, false, false },
        { false, false, true, true, false },
    };
    for (const auto& k : keys)
        EXPECT_EQ(
            Recorder::spaceTogglesMicrophone(k.minimal, k.editingTitle, k.live, k.textFocus), k.toggles);
}

TEST(TitlebarRecorderTest, theDocumentMetadataShowsHoursFrom3600Seconds)
{
    // Negative seconds count as 0. The hour appears from 3600 on, without a leading zero: 3599
    // gives 59:59 and 3600 gives 1:00:00. 7384 is two hours, three minutes and four seconds.
    const struct {
        double seconds;
        qsizetype count;
        AppLanguage language;
        const char* text;
    } cases[] = {
        { 0, 0, AppLanguage::en, "00:00 · 0 chars" },
        { -5, 0, AppLanguage::en, "00:00 · 0 chars" },
        { 3599, 12, AppLanguage::zhCN, "59:59 · 12 字" },
        { 3600, 12, AppLanguage::en, "1:00:00 · 12 chars" },
        { 7384, 3, AppLanguage::zhTW, "2:03:04 · 3 字" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Recorder::documentMetadata(c.seconds, c.count, c.language), QString::fromUtf8(c.text))
            << c.seconds;
}

TEST(TitlebarRecorderTest, continuingIsOfferedForFinishedRecordsWithTextAndForEmptyNotes)
{
    using Continuation = LongSessionWorkbenchContinuation;
    const std::optional<QString> dir = QStringLiteral("/records/a");
    // The inputs are changed step by step and carry over from one check to the next, so their
    // order matters. They start as a bound, completed record, which needs a directory and text
    // that is more than white space.
    LongSessionWorkbenchInputs in;
    in.sessionBound = true;
    in.phase = Phase::completed;
    EXPECT_TRUE(Continuation::showsContinuationAction(in, dir, QStringLiteral("words")));
    EXPECT_FALSE(Continuation::showsContinuationAction(in, dir, QStringLiteral(" \n ")));
    EXPECT_FALSE(Continuation::showsContinuationAction(in, std::nullopt, QStringLiteral("words")));
    // A note is offered even when it is empty. It stays a note for the rest of the test.
    in.isManualNote = true;
    EXPECT_TRUE(Continuation::showsContinuationAction(in, dir, QString()));
    in.pendingImportURL = QStringLiteral("/tmp/a.wav");
    EXPECT_FALSE(Continuation::showsContinuationAction(in, dir, QStringLiteral("words")));
    // Cleared again so that in the loop below the phase alone withholds the offer; otherwise the
    // staged import would make each check pass.
    in.pendingImportURL.reset();
    for (const Phase phase : { Phase::idle, Phase::recording, Phase::paused, Phase::draining }) {
        in.phase = phase;
        EXPECT_FALSE(Continuation::showsContinuationAction(in, dir, QStringLiteral("words")))
            << toString(phase).toStdString();
    }
}

} // namespace velmora::test

namespace velmora::test {

TEST_F(WorkbenchViewTest, theRecorderOfAFinishedRecordOffersContinuingAndHoldsASecondPress)
{
    const Store store = finishedSession(QStringLiteral("Spoken before."));
    shownView();
    bindToView(store);
    LongSessionTitlebarRecorder& recorder = *view->recordPage()->titlebarRecorder();
    const RecordingHeaderContent::State& shown = recorder.header()->state();
    EXPECT_EQ(shown.microphoneActionTitle, QStringLiteral("Continue recording"));
    // The count leaves out white space: "Spoken before." has 14 characters, one of them a space,
    // which gives 13.
    EXPECT_EQ(shown.detail, QStringLiteral("13 chars"));
    EXPECT_TRUE(view->workspaceHeader()->metadataLabel()->text().endsWith(QStringLiteral(" · 13 chars")));
    EXPECT_EQ(shown.elapsed, LongSessionViewModel::formatElapsed(viewModel.elapsedSeconds()));
    EXPECT_EQ(shown.waveformLevels, QList<double>(120, 2.0));
    EXPECT_FALSE(recorder.pauseResumeButton()->isVisibleTo(&recorder));
    EXPECT_FALSE(recorder.timeline()->isActive());
    // Both are needed for the press below: the offer makes it continue the record, and the
    // coordinator's consent keeps the button enabled.
    ASSERT_TRUE(view->recordPage()->continuation()->showsContinuationAction());
    ASSERT_TRUE(coordinator->canContinueRecording());
    EXPECT_FALSE(shown.isMicrophoneDisabled);

    // Held edits are saved before anything continues.
    typeInView(QStringLiteral("Spoken before, edited."));
    // The typed text is not saved when the button is pressed. The press has to save it first, and
    // the new baseline shows that it did.
    recorder.performLiveMicrophoneAction();
    waitForActionSaves();
    EXPECT_EQ(fields().rawEditBaseline, QStringLiteral("Spoken before, edited."));
    // While the first press is handed over the button is disabled and a
    // second press starts nothing.
    EXPECT_TRUE(fields().isStartingContinuation);
    settle();
    // The handover may already be over after settling, so the disabled state is checked only while
    // the flag is still set.
    if (fields().isStartingContinuation) {
        EXPECT_TRUE(recorder.header()->state().isMicrophoneDisabled);
        EXPECT_EQ(LongSessionTitlebarRecorder::microphoneAction(recorder.microphoneInputs()),
            LongSessionTitlebarRecorder::MicrophoneAction::none);
    }
    EXPECT_TRUE(waitUntil([&] { return !fields().isStartingContinuation; }));
}

// With no record bound there is nothing to continue. The press leads to the confirmation page
// instead of recording at once, so the user still has a step before the microphone starts.
TEST_F(WorkbenchViewTest, withoutARecordTheMicrophoneAsksForTheRecordStartPage)
{
    shownView();
    LongSessionTitlebarRecorder& recorder = *view->recordPage()->titlebarRecorder();
    EXPECT_EQ(recorder.header()->state().microphoneActionTitle, QStringLiteral("Start recording"));
    recorder.performLiveMicrophoneAction();
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);
}

} // namespace velmora::test

namespace velmora::test {

TEST_F(WorkbenchViewTest, aHistoryRecordMayBeContinuedWhenFinishedWithTextOrAsANote)
{
    shownView();
    LongSessionWorkbenchContinuation& continuation = *view->recordPage()->continuation();
    // Builds a history row from just the four values the rule looks at here. An empty note flag
    // stands for a manifest that does not say whether it is a note.
    const auto item = [](bool terminal, std::optional<bool> note, qint64 counted, const char* text) {
        LongSessionTranscriptStore::HistoryItem row;
        row.id = QUuid::createUuid();
        row.manifest.terminal = terminal;
        row.manifest.isManualNote = note;
        row.manifest.rawCharacterCount = counted;
        row.rawText = QString::fromUtf8(text);
        return row;
    };
    // A finished row needs one of three things: a count above 0, text that is more than white
    // space, or being a note. The count of 12 is enough with no text, and the text is enough with
    // a count of 0. An unfinished row is refused even with both.
    const struct {
        const char* name;
        LongSessionTranscriptStore::HistoryItem row;
        bool continues;
    } cases[] = {
        { "finished with counted text", item(true, std::nullopt, 12, ""), true },
        { "nothing counted but text shown", item(true, std::nullopt, 0, "Words"), true },
        { "an empty note", item(true, true, 0, ""), true },
        { "an empty recording", item(true, false, 0, " \n"), false },
        { "not finished", item(false, std::nullopt, 12, "Words"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            continuation.canContinueHistoricalRecording(LongSessionHistoryRow::listed(c.row)), c.continues)
            << c.name;

    // While a continuation is handed over, nothing else may continue.
    view->state().update([](Fields& f) { f.isStartingContinuation = true; });
    // This row was accepted in the loop above, so the refusal comes from the flag alone.
    EXPECT_FALSE(continuation.canContinueHistoricalRecording(LongSessionHistoryRow::listed(cases[0].row)));
    view->state().update([](Fields& f) { f.isStartingContinuation = false; });
    // A staged import offers nothing on the open record.
    LongSessionWorkbenchInputs in;
    // Session, phase, directory and text would allow continuing, which leaves the staged import as
    // the one reason for the refusal.
    in.sessionBound = true;
    in.phase = LongSessionPhase::completed;
    in.pendingImportURL = QStringLiteral("/tmp/a.wav");
    EXPECT_FALSE(LongSessionWorkbenchContinuation::showsContinuationAction(
        in, QStringLiteral("/records/a"), QStringLiteral("Words")));
}

} // namespace velmora::test
