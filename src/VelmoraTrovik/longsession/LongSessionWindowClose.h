#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

#include <functional>

namespace velmora {

class LongSessionSessionModel;
class LongSessionTransitionGuard;

// What the window's close asks of the others, each given by its owner.
//
// Thread rule: main thread only.
struct LongSessionWindowCloseContext {
    // The live road: a continuation whose save waits and its retry, whether
    // a capture still holds the devices, the stop of the live session and
    // the return of the lease.
    std::function<bool()> hasPendingContinuationSave;
    std::function<QCoro::Task<>()> retryContinuationSave;
    std::function<bool()> hasLiveCaptureResources;
    std::function<QCoro::Task<>()> stopLive;
    std::function<QCoro::Task<>()> releaseLongLease;
    // The live road: finished records still waiting for their write with
    // no capture left to write them. The live segments road: the write of
    // them, awaited on the store's writer.
    std::function<bool()> hasUnwrittenRecordsWithoutCapture;
    std::function<QCoro::Task<>()> flushLiveSegmentPersists;
    // The file road: a transcription running or waiting, and its stop under
    // a claim; false when it was not cancelled.
    std::function<bool()> hasPendingFileTranscription;
    std::function<QCoro::Task<bool>(QUuid transition)> cancelAndWaitForFileTranscription;
    // The insights and clean-up roads: their work stopped at once, and the
    // cloud final insights cancelled and awaited.
    std::function<void()> cancelStructure;
    std::function<void()> cancelInsights;
    std::function<QCoro::Task<>()> cancelAndWaitForCloudFinalInsights;
};

// Closing the long-session window and quitting: what each situation at the
// close requires, decided in a fixed order. A failed continuation save is
// retried and nothing else happens; a recording or paused session is
// stopped, drained and completed; a file transcription keeps running on a
// plain close and is cancelled on a quit; with nothing running, clean-up and
// insight work end and the lease goes back. The coordinator makes and owns
// it and routes the window's close here.
//
// Thread rule: main thread only.
class LongSessionWindowClose final : public QObject {
public:
    // `sessionModel` is read for the mode and whether a session is live;
    // `transitionGuard` gives the claim a quit's file work stops under.
    LongSessionWindowClose(LongSessionWindowCloseContext context, const LongSessionSessionModel& sessionModel,
        LongSessionTransitionGuard& transitionGuard);
    ~LongSessionWindowClose() override;

    // The long-session window is closing, or the application quits: live
    // capture and file work stop and the session lease is given back.
    QCoro::Task<> close(bool isApplicationQuit);

private:
    // The file work of a quit: under the transition guard's claim (the one
    // in place, or one of its own) structuring, insights and the file
    // transcription stop, and the lease goes back when the transcription was
    // cancelled.
    QCoro::Task<> cancelFileWorkForQuit();

    const LongSessionWindowCloseContext m_context;
    const LongSessionSessionModel& m_sessionModel;
    LongSessionTransitionGuard& m_transitionGuard;
};

} // namespace velmora
