#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
class AppSettings;
class Error;
class LongSessionInsights;
class LongSessionLiveCaptureStart;
class LongSessionEngines;
class LongSessionLiveSegments;
class LongSessionSessionBinding;
class LongSessionSessionModel;
class LongSessionTranscript;
class LongSessionStoreWriter;
class LongSessionTranscriptStore;
class LongSessionUIUpdateCoalescer;
class SystemMemoryPressureGuard;
struct LongSessionInsightState;
struct LongSessionContinuationContext;
struct LongSessionLiveSessionEnd;
struct LongSessionLiveSessionEnded;
struct LongSessionLiveRecordingContext;
struct LongSessionLiveStoredEnd;
struct LongSessionSegmentRecord;
struct LongSessionStoreContinuationCapture;
struct LongSessionStoreStoredSegments;
enum class AppLanguage;

// The close of a live recording once its recognition queue has drained: a
// new session is measured, marked terminal or discarded, a continuation is
// committed into the record it continues; then the engines and the lease are
// given back and the final phase is shown. It also keeps the continuation
// journal's checkpoint of how far a continuation has recorded.
//
// The live-recording road makes and owns it; the road's capture state it
// reads (the elapsed time and the end of the capture) stays the road's.
//
// Thread rule: main thread only.
class LongSessionLiveSessionClose final : public QObject {
public:
    // The live road's own state this reads and resets.
    struct RoadState {
        std::optional<Clock::TimePoint>& recordingStartedAt;
        double& elapsedAccumulatedBeforeRun;
        std::optional<QDateTime>& liveCaptureEndedAt;
        std::optional<QUuid>& liveFinishingGeneration;
    };
    // The live road's calls this makes: the reset of its subtitles, the
    // resync of the shown transcript, the release of the engines and of the
    // lease, and its words that the close is done, that a continuation was
    // committed, that the automatic clean-up and a continuation's final
    // summary are due.
    struct RoadCalls {
        std::function<void()> resetLiveSubtitles;
        std::function<void(const std::optional<LongSessionStoreStoredSegments>& stored,
            const std::optional<QString>& editedRaw)>
            resyncRawUIFromDiskIfNeeded;
        std::function<QCoro::Task<>()> releaseRecognitionRuntimes;
        std::function<QCoro::Task<>()> releaseLongLease;
        std::function<void(const LongSessionLiveSessionEnded& ended)> sessionEnded;
        std::function<void(const std::optional<LongSessionInsightState>& insights, const QString& rawText)>
            continuationCommitted;
        // The stored clean-up of the record it continues misses the continuation.
        std::function<void()> continuationCommittedOverStaleDraft;
        std::function<void()> automaticCleanUpDue;
        std::function<void()> finalInsightSummaryDue;
    };

    // `binding` is which store this closes and its continuation, and
    // `context` the others' work the live road's close awaits; they and
    // everything else given here outlive this.
    LongSessionLiveSessionClose(LongSessionSessionBinding& binding, LongSessionLiveSegments& segments,
        LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
        const LongSessionLiveRecordingContext& context, LongSessionSessionModel& sessionModel,
        LongSessionHistoryPaging& historyPaging, LongSessionTranscript& transcript,
        LongSessionInsights& insightsState, AppSettings& settings, SystemMemoryPressureGuard& memoryGuard,
        Clock& clock, const LongSessionLiveCaptureStart& captureStart, RoadState state, RoadCalls calls);
    LongSessionLiveSessionClose(LongSessionSessionBinding& binding, LongSessionLiveSegments& segments,
        LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
        const LongSessionLiveRecordingContext&& context, LongSessionSessionModel& sessionModel,
        LongSessionHistoryPaging& historyPaging, LongSessionTranscript& transcript,
        LongSessionInsights& insightsState, AppSettings& settings, SystemMemoryPressureGuard& memoryGuard,
        Clock& clock, const LongSessionLiveCaptureStart& captureStart, RoadState state, RoadCalls calls)
        = delete;
    LongSessionLiveSessionClose(LongSessionSessionBinding& binding, LongSessionLiveSegments& segments,
        LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
        const LongSessionLiveRecordingContext& context, LongSessionSessionModel& sessionModel,
        LongSessionHistoryPaging& historyPaging, LongSessionTranscript& transcript,
        LongSessionInsights& insightsState, AppSettings& settings, SystemMemoryPressureGuard& memoryGuard,
        Clock& clock, const LongSessionLiveCaptureStart&& captureStart, RoadState state, RoadCalls calls)
        = delete;
    ~LongSessionLiveSessionClose() override;

    QCoro::Task<> completeLiveSessionAfterDrain(AppLanguage lang);
    QCoro::Task<> completeContinuationAfterDrain(AppLanguage lang, bool allowAutomaticInsights);
    // Records in the continuation journal how far the continuation has
    // recorded; nothing without a continuation.
    QCoro::Task<> checkpointContinuationCapture();
    // How far the continuation has recorded now; none without a continuation.
    std::optional<LongSessionStoreContinuationCapture> continuationCaptureCheckpoint() const;
    // The continuation being closed is no longer waited for.
    void forgetContinuationFinishing() { m_continuationFinishingID.reset(); }

private:
    using LiveSessionEnd = LongSessionLiveSessionEnd;

    void resyncRawUIFromDiskIfNeeded(const std::optional<LongSessionStoreStoredSegments>& stored,
        const std::optional<QString>& editedRaw = std::nullopt);
    // Writes the records waiting for the store as one batch, awaited on the
    // store's writer, and settles them with the segments road; what the
    // store shows once none waits, else none.
    QCoro::Task<std::optional<LongSessionStoreStoredSegments>> writePendingLiveSegments();
    QCoro::Task<> releaseRecognitionRuntimes();
    QCoro::Task<> releaseLongLease();
    // Measures the end of `store` and marks it terminal when `keepsSession`
    // keeps it, in one job on the store's writer; without a store nothing is
    // written and the end is measured from the screen alone.
    static QCoro::Task<LongSessionLiveStoredEnd> endStoredSession(LongSessionStoreWriter& writer,
        std::optional<LongSessionTranscriptStore> store, qint64 uiChars, bool persistsPending,
        std::function<bool(const LiveSessionEnd&)> keepsSession, QDateTime endedAt,
        std::optional<double> duration);
    // What a complete session's end starts, once: the automatic clean-up its
    // settings ask for, not waited for, then its final insights.
    QCoro::Task<> followUpCompletion();
    // The automatic clean-up, when the settings ask for it and the screen
    // can start it once they have answered; the answer may wait for the
    // keyring (whether a key is saved), and nothing waits for it.
    QCoro::Task<> startAutomaticCleanUpWhenDue();
    // A session whose records or close could not be written (a full data
    // folder) is tried again every few seconds while it stays on screen and
    // no recording runs, until it is closed with what the screen shows;
    // `followedUp` when its stop completed it and started what follows a
    // completion, which a later completion then does not start again.
    void scheduleUnsavedEndRetry(QUuid generation, QString directory, QDateTime endedAt,
        std::optional<double> duration, bool followedUp);
    QCoro::Task<> retryUnsavedEnd(QUuid generation, QString directory, QDateTime endedAt,
        std::optional<double> duration, bool followedUp);
    // The message of a close that could not be written, until one is.
    void showCloseFailure(const Error& error, const QString& directory);
    void clearCloseFailure();

    const LongSessionLiveRecordingContext& m_context;
    LongSessionSessionModel& m_sessionModel;
    LongSessionHistoryPaging& m_historyPaging;
    LongSessionTranscript& m_transcript;
    LongSessionInsights& m_insightsState;
    AppSettings& m_settings;
    SystemMemoryPressureGuard& m_memoryGuard;
    Clock& m_clock;
    const LongSessionLiveCaptureStart& m_captureStart;
    const RoadCalls m_calls;

    // The bound session's.
    LongSessionSessionBinding& m_binding;
    LongSessionStoreWriter& m_storeWriter;
    // The recognition whose partial text the drain shows to its end.
    LongSessionEngines& m_engines;

    // The segments road, whose records still waiting for their write the
    // drain writes.
    LongSessionLiveSegments& m_segments;

    // The live road's.
    std::optional<Clock::TimePoint>& m_recordingStartedAt;
    double& m_elapsedAccumulatedBeforeRun;
    std::optional<QDateTime>& m_liveCaptureEndedAt;
    std::optional<QUuid>& m_liveFinishingGeneration;

    // The continuation whose close runs.
    std::optional<QUuid> m_continuationFinishingID;

    std::optional<LongSessionMessage> m_shownCloseFailure;
    std::optional<Clock::CallId> m_unsavedEndRetry;
};

} // namespace velmora
