#include "LongSessionLiveCaptureFixture.h"

#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureSupervision.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "support/LogCapture.h"

#include <thread>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

class CaptureSupervisionTest : public LiveCaptureTest {
protected:
    // Resumes the paused session; the new capture proves itself like the first.
    void resumeRecording()
    {
        const int startsBefore = microphone.startCount();
        auto resuming = coordinator->resumeLive();
        ASSERT_TRUE(waitUntil([&] { return microphone.startCount() > startsBefore && microphone.isRunning(); }));
        // The earlier capture's pipeline, let go only now, leaves the new one recording.
        firstPipeline.reset();
        ASSERT_TRUE(microphone.isRunning());
        ASSERT_TRUE(waitUntil([&] {
            microphone.speak(1);
            clock.advance(20ms);
            return viewModel.phase() == LongSessionPhase::recording;
        }));
        QCoro::waitFor(std::move(resuming));
    }

    // Speaks into the microphone until `done`, the clock moving with it.
    bool speakUntil(const std::function<bool()>& done)
    {
        return waitUntil([&] {
            microphone.speak(1);
            clock.advance(20ms);
            return done();
        });
    }
};

TEST_F(CaptureSupervisionTest, aRouteChangeRestartsTheMicrophoneAndTheSessionRecordsOn)
{
    startRecording();
    speakFor(3);
    const LongSessionCaptureSupervision* supervision = probe.captureSupervision();
    ASSERT_TRUE(supervision);
    EXPECT_EQ(supervision->recordingState(), SessionStatus::active);
    ASSERT_EQ(microphone.startCount(), 1);

    LogCapture logs;
    microphone.changeRoute();
    ASSERT_TRUE(waitUntil([&] { return microphone.startCount() == 2; }));
    ASSERT_TRUE(speakUntil([&] { return logs.contains("route-change restart healthy=1"); }));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
    EXPECT_EQ(probe.captureSupervision(), supervision);
    EXPECT_FALSE(viewModel.errorMessage());

    speakFor(8);
    QCoro::waitFor(coordinator->stopLive());
    EXPECT_FALSE(probe.captureSupervision());
    const Manifest manifest = loaded(sessionStore());
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    ASSERT_GE(manifest.segments.size(), 2);
    for (const auto& record : manifest.segments)
        EXPECT_EQ(record.status, LongSessionSegmentStatus::completed) << record.index;
}

// A short recording whose microphone moves before any segment has closed:
// the only segment is the one the stop closes, and it is recognised and kept
// rather than the session being put away as empty.
TEST_F(CaptureSupervisionTest, aRouteChangeBeforeAnySegmentClosedKeepsTheShortRecording)
{
    startRecording();
    ASSERT_TRUE(recognised.empty());
    ASSERT_EQ(probe.nextSegmentIndex(), 0);

    LogCapture logs;
    microphone.changeRoute();
    ASSERT_TRUE(waitUntil([&] { return microphone.startCount() == 2; }));
    ASSERT_TRUE(speakUntil([&] { return logs.contains("route-change restart healthy=1"); }));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);

    const std::optional<QString> directory = viewModel.activeSessionDirectory();
    ASSERT_TRUE(directory);
    QCoro::waitFor(coordinator->stopLive());
    EXPECT_EQ(viewModel.activeSessionDirectory(), directory);
    ASSERT_FALSE(recognised.empty());
    for (const auto& [path, existed] : recognised)
        EXPECT_TRUE(existed) << path.toStdString();
    const Manifest manifest = loaded(storeAt(*directory));
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    ASSERT_FALSE(manifest.segments.isEmpty());
    for (const auto& record : manifest.segments)
        EXPECT_EQ(record.status, LongSessionSegmentStatus::completed) << record.index;
    EXPECT_TRUE(workFiles().isEmpty()) << workFiles().join(u' ').toStdString();
}

// The pipeline shows its failure in English; the coordinator takes the kind
// it carries instead of reading it back from that text.
TEST_F(CaptureSupervisionTest, aMicrophoneThatCannotStartFailsTheSessionWithTheKindThePipelineFound)
{
    microphone.startFails = true;
    auto starting = coordinator->startLive(std::nullopt, std::nullopt, LongSessionAudioSource::microphone);
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(20ms);
        return viewModel.phase() == LongSessionPhase::failed;
    }));
    QCoro::waitFor(std::move(starting));
    EXPECT_EQ(viewModel.errorMessage(),
        QStringLiteral("无法启动麦克风：")
            + StartFailureCategories::userMessage(StartFailureCategory::noDevice, AppLanguage::en));
    EXPECT_FALSE(probe.lifecycle().isActive());
}

TEST_F(CaptureSupervisionTest, aMicrophoneThatDoesNotComeBackPausesTheSessionWithItsReasonUntilResumed)
{
    holdFirstPipeline = true;
    startRecording();
    speakFor(7);
    const LongSessionCaptureSupervision* first = probe.captureSupervision();
    ASSERT_TRUE(first);

    microphone.startFails = true;
    microphone.changeRoute();
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(20ms);
        return viewModel.phase() == LongSessionPhase::paused && viewModel.errorMessage().has_value();
    }));
    // The microphone's own text names a missing device; the kind travels with
    // the pipeline's English message rather than being read back from it.
    EXPECT_EQ(viewModel.errorMessage(),
        StartFailureCategories::userMessage(StartFailureCategory::noDevice, AppLanguage::en));
    EXPECT_FALSE(probe.captureSupervision());
    EXPECT_FALSE(probe.leaseToken());
    // What was recorded before the loss is recognised and kept.
    ASSERT_TRUE(waitUntil([&] { return viewModel.queueDepth() == 0 && !loaded(sessionStore()).segments.isEmpty(); }));

    // The paused capture's microphone is no one's to restart.
    const int startsWhilePaused = microphone.startCount();
    microphone.changeRoute();
    QCoreApplication::processEvents();
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(microphone.startCount(), startsWhilePaused);

    microphone.startFails = false;
    resumeRecording();
    const LongSessionCaptureSupervision* second = probe.captureSupervision();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->recordingState(), SessionStatus::active);
    speakFor(7);
    QCoro::waitFor(coordinator->stopLive());
    EXPECT_FALSE(probe.captureSupervision());
    const Manifest manifest = loaded(sessionStore());
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    ASSERT_GE(manifest.segments.size(), 2);
    EXPECT_NE(manifest.segments.front().continuousSeriesID, manifest.segments.back().continuousSeriesID);
}

TEST_F(CaptureSupervisionTest, aMemoryEmergencyWhileTheMicrophoneRecordsStopsTheSessionOnceThroughItsSupervisor)
{
    startRecording();
    speakFor(3);
    ASSERT_TRUE(probe.captureSupervision());
    LogCapture logs;
    std::thread([&] { Q_EMIT memoryGuard.emergencyReported(); }).join();
    ASSERT_TRUE(speakUntil([&] { return logs.contains("LongSession: live stopped"); }));
    EXPECT_TRUE(logs.contains("System memory pressure critical — safe-stopping the capture"));
    EXPECT_EQ(viewModel.errorMessage(), LongSessionL10n::memoryPressureEmergencyStopped(AppLanguage::en));
    // One stop: the coordinator's own handler stood aside for the supervisor.
    EXPECT_FALSE(logs.contains("stopLive re-entry while draining"));
    EXPECT_EQ(logs.messages().filter(QStringLiteral("LongSession: live stopped")).size(), 1);
    EXPECT_FALSE(viewModel.isLiveActive());
    EXPECT_FALSE(probe.captureSupervision());
    EXPECT_FALSE(probe.leaseToken());
}

TEST_F(CaptureSupervisionTest, aLongSessionRecordsPastTheShortDictationLimitWithItsSilenceTimeoutSet)
{
    settings->setSilenceTimeout(QStringLiteral("2"));
    startRecording();
    LogCapture logs;
    // Twenty minutes of quiet.
    expectNothingDuringSilence(1200);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
    EXPECT_FALSE(viewModel.errorMessage());
    EXPECT_FALSE(logs.contains("auto-stopping"));
    ASSERT_TRUE(probe.captureSupervision());
    EXPECT_GE(viewModel.elapsedSeconds(), 1200);

    speakFor(3);
    QCoro::waitFor(coordinator->stopLive());
    EXPECT_EQ(loaded(sessionStore()).transcriptionStatus, QStringLiteral("complete"));
}

} // namespace
} // namespace velmora::test
