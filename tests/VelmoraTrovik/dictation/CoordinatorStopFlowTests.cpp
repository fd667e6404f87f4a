/*
 * Runs a dictation from arming to stop and checks what the stop leaves behind: a delivery request
 * with the frozen live text, duration, recording and correction, and a capture that holds nothing
 * any more. Each test arms to capture ready, appends live text, stops, and finds the request
 * through the last delivery identifier. Two of them also hold back the pronunciation lexicon, to
 * place its loading before or after the stop.
 */
#include "CoordinatorArmFixture.h"

#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"
#include "support/WaitUntil.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

class CoordinatorStopFlow : public CoordinatorArmFixture {
protected:
    // The name is fixed, so a second call in the same test would overwrite the first recording.
    QString recording()
    {
        const QString path = dir.filePath(QStringLiteral("session.wav"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("RIFF");
        return path;
    }
};

TEST_F(CoordinatorStopFlow, StopFreezesTheLiveTextAndHandsTheRecordingToFinalRecognition)
{
    armToCaptureReady();
    const std::shared_ptr<FakePipeline> pipeline = pipelines.back();
    const QString audio = recording();
    // Has to be set before the stop, which takes the recording from the pipeline; a stop without
    // one skips recognition, as the last test here shows.
    pipeline->sessionFile = audio;
    // The padding is there to be removed: "  hello world \n" must be frozen as "hello world".
    accumulator->appendText(QStringLiteral("  hello world \n"), false, std::nullopt);
    // This is the only time that counts as recorded, and it comes back below as a duration of
    // exactly 2.0.
    advance(2s);
    // Checked while recording, so that the empty lease after the stop shows a release and not a
    // lease that was never taken.
    ASSERT_TRUE(lease.holder().has_value());

    stopAndWait();
    ASSERT_TRUE(finalRecognition->lastDeliveryRequestID().has_value());
    const QString requestID = *finalRecognition->lastDeliveryRequestID();
    EXPECT_EQ(requestID, requestID.toUpper());
    const DeliverableRequestState* state = finalRecognition->deliverableRequest(requestID);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->frozenStreaming, u"hello world");
    EXPECT_DOUBLE_EQ(state->duration, 2.0);
    EXPECT_DOUBLE_EQ(capture->lastRecordingDuration(), 2.0);
    EXPECT_EQ(state->audioFileURL, audio);
    // The live recogniser gave no final text.
    EXPECT_EQ(state->appleFallbackSource, DeliverySource::appleLatestPartial);
    EXPECT_EQ(state->observation.postDictationAction, PostDictationAction::pasteRaw);
    EXPECT_EQ(state->folderCorrection, frozenSnapshot);
    // The published context must be the one of this request, because it decides whose results the
    // interface shows.
    EXPECT_EQ(publishedState->deliveryObservationContext(), state->observation);

    // Capture is over and everything the dictation held is given back.
    EXPECT_EQ(pipeline->stops, 1);
    EXPECT_FALSE(pipeline->sinkProvider);
    EXPECT_FALSE(pipeline->firstBuffer);
    EXPECT_FALSE(capture->hasPipeline());
    EXPECT_FALSE(capture->hasElapsedTimeTimer());
    EXPECT_FALSE(capture->hasReachedCaptureReady());
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::stopped);
    EXPECT_FALSE(lease.holder().has_value());
    EXPECT_EQ(capture->lastPasteSnapshot(), u"hello world");

    // The recogniser finds nothing: the live text is delivered.
    ASSERT_TRUE(test::waitUntil([&] { return !state->task.has_value(); }));
    // Read only after the wait, since the decision is made by the time the task is reset.
    ASSERT_TRUE(state->decision.has_value());
    EXPECT_EQ(state->decision->reason, DeliveryDecisionReason::selectedModelEmpty);
    EXPECT_EQ(state->decision->text, u"hello world");
    EXPECT_EQ(viewModel->transcriptText(), u"hello world");
    EXPECT_FALSE(viewModel->isFinalizingDeliverable());
}

TEST_F(CoordinatorStopFlow, CaptureDoesNotWaitForThePronunciationLexiconButTheCorrectionDoes)
{
    holdPronunciations = true;
    armToCaptureReady();
    // Capture is ready although no correction has been asked for, so the held lexicon did not
    // delay it.
    EXPECT_TRUE(askedFolders.isEmpty());
    EXPECT_FALSE(capture->activeFolderCorrection().has_value());

    // Stopped before the lexicon has loaded: the delivery waits for it and
    // still gets the dictation's correction.
    accumulator->appendText(QStringLiteral("spoken"), true, std::nullopt);
    // The flag turns true when the stop has finished. Pumping with the lexicon still held shows
    // that the stop is waiting for it and has not merely not run yet.
    const std::shared_ptr<bool> stopped = beginStop();
    pump();
    EXPECT_FALSE(*stopped);
    pronunciationsLoaded.fulfil(std::monostate {});
    ASSERT_TRUE(test::waitUntil([&] { return *stopped; }));
    // One entry means the correction was built once, for the folder of this dictation, even though
    // it was built during the stop.
    EXPECT_EQ(askedFolders, QStringList { QStringLiteral("Work") });
    const DeliverableRequestState* state
        = finalRecognition->deliverableRequest(*finalRecognition->lastDeliveryRequestID());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->folderCorrection, frozenSnapshot);
}

// The correction snapshot is frozen while the dictation records, so a stop
// never waits for it to be built; the start's stage times show when it was.
TEST_F(CoordinatorStopFlow, AChangedGlossaryIsFrozenWhileRecordingAndTheStageTimesShowItBeforeTheStop)
{
    // The same record serves both rounds, so each round marks the start key again before arming.
    DictationStartStageTimes& start = publishedState->startStageTimes();
    for (const bool lexiconLoadsLate : { false, true }) {
        SCOPED_TRACE(lexiconLoadsLate);
        askedFolders.clear();
        // The terms differ between the rounds, so a snapshot left over from the first could not
        // pass for the second.
        frozenSnapshot.terms = QStringList { lexiconLoadsLate ? QStringLiteral("Orvane") : QStringLiteral("Quorral") };
        frozenSnapshot.digest = frozenSnapshot.terms.first();
        holdPronunciations = lexiconLoadsLate;
        pronunciationsLoaded = OneShot<std::monostate> {};

        publishedState->markStartStage(DictationStartStage::startKey);
        armToCaptureReady();
        accumulator->appendText(QStringLiteral("spoken"), true, std::nullopt);
        // Marked before the stop begins, which closes the start's record. In the late round the
        // correction is frozen after this point and leaves no stage time; in the other it was
        // frozen earlier and has one.
        publishedState->markDictationStage(DictationStage::stopKey);
        EXPECT_FALSE(start.isOpen()) << "the stop key ends the start's record";
        const std::shared_ptr<bool> stopped = beginStop();
        pump();
        if (lexiconLoadsLate)
            pronunciationsLoaded.fulfil(std::monostate {});
        ASSERT_TRUE(test::waitUntil([&] { return *stopped; }));

        EXPECT_TRUE(start.sinceKeyMs(DictationStartStage::captureReady));
        // Frozen before the stop, unless the lexicon it needs came later.
        EXPECT_EQ(start.sinceKeyMs(DictationStartStage::correctionFrozen).has_value(), !lexiconLoadsLate)
            << qPrintable(start.summary());
        // The list was emptied at the top of the round, so a stop that built the correction a
        // second time would give 2.
        EXPECT_EQ(askedFolders.size(), 1) << "built once, for this dictation";
        const DeliverableRequestState* state
            = finalRecognition->deliverableRequest(*finalRecognition->lastDeliveryRequestID());
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->folderCorrection, frozenSnapshot) << "the changed glossary is the one used";
    }
}

TEST_F(CoordinatorStopFlow, AStopWithoutARecordingDecidesFromTheLiveTextAtOnce)
{
    armToCaptureReady();
    accumulator->appendText(QStringLiteral("spoken"), true, std::nullopt);
    // The pipeline was given no session file, so there is nothing to recognise and the request is
    // decided without starting a task.
    stopAndWait();
    const DeliverableRequestState* state
        = finalRecognition->deliverableRequest(*finalRecognition->lastDeliveryRequestID());
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->task.has_value());
    EXPECT_EQ(DeliveryRequestRules::fallbackLabel(state->fallbackUsedSource), u"fallback-noAudio");
    ASSERT_TRUE(state->decision.has_value());
    // The reason is a failure and not an empty answer, because the model was never asked.
    EXPECT_EQ(state->decision->reason, DeliveryDecisionReason::selectedModelFailed);
    EXPECT_EQ(state->decision->text, u"spoken");
}

} // namespace
} // namespace velmora::test
