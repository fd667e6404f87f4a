/*
 * Runs the titlebar recorder against a live session fed by a scripted microphone and follows it
 * through recording, pausing, resuming and stopping. The buttons act on the coordinator, the phase
 * of the view model changes in answer, and the recorder's header, timeline and shortcut are read
 * after that. Phase changes arrive later than the click, so each step waits for its phase before
 * it checks the recorder. A second test checks that the recognition language outlives the model it
 * was chosen in.
 */
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsessionflow/LongSessionLiveCaptureFixture.h"

#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/panel/RecordingHeaderContent.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

// The strip's recorder over a live session from the scripted microphone.
class TitlebarRecorderLiveTest : public LiveCaptureTest {
protected:
    TitlebarRecorderLiveTest() { workspace.setPage(WorkbenchPage::workspace); }
    LongSessionTitlebarRecorder& recorder()
    {
        // Built on the first call, so a test can start its session before the recorder exists.
        // Later calls return the same recorder.
        if (!m_recorder)
            m_recorder
                = std::make_unique<LongSessionTitlebarRecorder>(LongSessionTitlebarRecorder::Environment {
                    state, viewModel, *coordinator, clock, [] { return AppLanguage::en; },
                    [this] { return LongSessionWorkbenchInputs::read(viewModel, workspace); },
                    [] { return false; } });
        return *m_recorder;
    }
    // Drops the recorder while the state, the navigation and the coordinator it was built over
    // still exist.
    ~TitlebarRecorderLiveTest() override { m_recorder.reset(); }

    LongSessionWorkbenchState state;
    // The recorder reads the workspace page, with no history list over it.
    WorkbenchNavigation workspace;
    std::unique_ptr<LongSessionTitlebarRecorder> m_recorder;
};

} // namespace

TEST_F(TitlebarRecorderLiveTest, pauseResumeAndStopFromTheRecorder)
{
    using namespace std::chrono_literals;
    startRecording();
    LongSessionTitlebarRecorder& r = recorder();
    r.show();
    speakFor(3);
    EXPECT_EQ(r.header()->state().microphoneActionTitle, QStringLiteral("Stop recording"));
    EXPECT_TRUE(r.pauseResumeButton()->isVisibleTo(&r));
    EXPECT_EQ(r.pauseResumeButton()->toolTip(), QStringLiteral("Pause"));
    EXPECT_TRUE(r.timeline()->isActive());
    EXPECT_TRUE(r.spaceShortcut()->isEnabled());
    // While the title is edited Space is the field's.
    state.update([](LongSessionWorkbenchState::Fields& f) { f.editingSessionTitle = true; });
    // Events are processed before the shortcut is read, so that an update queued by the state
    // change has run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(r.spaceShortcut()->isEnabled());
    state.update([](LongSessionWorkbenchState::Fields& f) { f.editingSessionTitle = false; });
    QCoreApplication::processEvents();

    r.pauseResumeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return viewModel.phase() == LongSessionPhase::paused; }));
    EXPECT_EQ(r.pauseResumeButton()->toolTip(), QStringLiteral("Resume"));
    EXPECT_FALSE(r.timeline()->isActive());
    // Paused, the waveform is 120 bars at the resting height of 2, whatever was spoken before.
    EXPECT_EQ(r.header()->state().waveformLevels, QList<double>(120, 2.0));
    const QString pausedAt = r.header()->state().elapsed;
    // Time passing while paused does not count.
    clock.advance(20s);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.header()->state().elapsed, pausedAt);

    // Resumed, the microphone proves itself again with its first audio.
    r.pauseResumeButton()->click();
    // The microphone has to be running before it speaks, and it has to speak before the phase can
    // be expected to return to recording.
    ASSERT_TRUE(waitUntil([&] { return microphone.isRunning(); }));
    microphone.speak(10);
    ASSERT_TRUE(waitUntil([&] {
        // The clock moves only when told to, so the condition advances it on each poll; otherwise
        // work that waits on the clock would never come due.
        clock.advance(20ms);
        return viewModel.phase() == LongSessionPhase::recording;
    }));
    EXPECT_TRUE(r.timeline()->isActive());
    speakFor(12);
    EXPECT_NE(r.header()->state().elapsed, pausedAt);

    // Reduce motion stops the timeline; the stale levels stay as they are.
    r.appearance().setReduceMotion(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(r.timeline()->isActive());
    r.appearance().setReduceMotion(false);

    r.performLiveMicrophoneAction();
    // Stopping passes through draining, where the remaining audio is still worked on. The wait
    // therefore ends only when both phases are left, and the phase reached is printed if it times
    // out.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(100ms);
        return viewModel.phase() != LongSessionPhase::recording
            && viewModel.phase() != LongSessionPhase::draining;
    })) << toString(viewModel.phase()).toStdString();
    EXPECT_FALSE(r.pauseResumeButton()->isVisibleTo(&r));
    EXPECT_FALSE(r.spaceShortcut()->isEnabled());
    EXPECT_NE(r.header()->state().microphoneActionTitle, QStringLiteral("Stop recording"));
    // The store is loaded again, so this checks what was saved and not what the view model holds.
    EXPECT_GE(loaded(sessionStore()).segments.size(), 1);
}

TEST_F(TitlebarRecorderLiveTest, choosingARecognitionLanguagePersistsIt)
{
    VLBinding<QString> language = LongSessionTitlebarRecorder::languageBinding(viewModel, *coordinator);
    language.set(QStringLiteral("en"));
    EXPECT_EQ(language.get(), QStringLiteral("en"));
    // A second model over the same base has no memory of the first one, so it can only know the
    // language from what was stored.
    test::ProjectedLongSessionModel reopened(base(), screenEnvironment());
    EXPECT_EQ(reopened.recognitionLanguageRaw(), QStringLiteral("en"));
}

} // namespace velmora::test
