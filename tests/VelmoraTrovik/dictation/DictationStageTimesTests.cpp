#include "VelmoraTrovik/dictation/DictationStageTimes.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// What one stop's record keeps decides which stage a slow stop is blamed on:
// a stage of an earlier dictation, or one noted twice, must not move it.
TEST(DictationStageTimes, KeepsTheFirstTimeOfEachStageOfTheOpenStopOnly)
{
    const Clock::TimePoint t0 {};
    DictationStageTimes times;
    times.mark(DictationStage::captureClosed, t0);
    EXPECT_FALSE(times.sinceKeyMs(DictationStage::captureClosed)) << "no stop is open";

    times.begin(t0 + 1000ms);
    times.mark(DictationStage::captureClosed, t0 + 1002ms);
    times.mark(DictationStage::captureClosed, t0 + 1500ms);
    times.mark(DictationStage::recognitionAnswered, t0 + 1010ms);
    times.mark(DictationStage::keystrokePosted, t0 + 1030500us);
    EXPECT_EQ(times.sinceKeyMs(DictationStage::captureClosed), 2.0);
    EXPECT_EQ(times.sinceKeyMs(DictationStage::keystrokePosted), 30.5);
    // A step runs from the stage reached before it, skipping stages never reached.
    EXPECT_EQ(times.stepMs(DictationStage::recognitionAnswered), 8.0);
    EXPECT_EQ(times.stepMs(DictationStage::keystrokePosted), 20.5);
    EXPECT_FALSE(times.stepMs(DictationStage::audioFileComplete));
    EXPECT_EQ(
        times.summary(), "captureClosed=+2.0/2.0 recognitionAnswered=+8.0/10.0 keystrokePosted=+20.5/30.5");

    // Closed, it stays readable and takes no late stage.
    times.end();
    times.mark(DictationStage::pasteVerified, t0 + 1040ms);
    EXPECT_FALSE(times.sinceKeyMs(DictationStage::pasteVerified));
    EXPECT_EQ(times.sinceKeyMs(DictationStage::keystrokePosted), 30.5);

    // A stage that runs beside the others counts from the one reached last
    // before it, wherever it stands in the list.
    DictationStartStageTimes start;
    start.begin(t0);
    start.mark(DictationStartStage::correctionFrozen, t0 + 12ms);
    start.mark(DictationStartStage::microphoneStarted, t0 + 10ms);
    start.mark(DictationStartStage::captureReady, t0 + 15ms);
    EXPECT_EQ(start.stepMs(DictationStartStage::correctionFrozen), 2.0);
    EXPECT_EQ(start.stepMs(DictationStartStage::captureReady), 3.0);
    EXPECT_EQ(start.summary(), "microphoneStarted=+10.0/10.0 captureReady=+3.0/15.0 correctionFrozen=+2.0/12.0");

    // The next stop starts empty.
    times.begin(t0 + 5000ms);
    EXPECT_FALSE(times.sinceKeyMs(DictationStage::captureClosed));
    EXPECT_EQ(times.summary(), "none");
}

} // namespace
