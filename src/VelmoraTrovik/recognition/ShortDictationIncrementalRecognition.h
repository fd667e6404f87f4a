#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/recognition/RecognitionOutcome.h"
#include "VelmoraTrovik/recognition/ShortDictationClauseCapture.h"
#include "VelmoraTrovik/recognition/ShortDictationPreparedRecognitionSession.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class GateFileManager;
class LocalHeavyTaskScheduler;
class ShortDictationWarmRecognizerPool;

// Recognises a short dictation clause by clause while the user is still
// speaking, on the dictation's prepared session, so that after the stop only
// the last stretch (and at most one clause still being recognised) is left.
// At delivery it answers the joined text, or nothing whenever anything did
// not line up; the caller then recognises the whole recording as usual.
//
// Thread rule: main thread only; every continuation re-checks that the object
// still lives. The capture's handler and the session's partial callback come
// in from other threads and only post to the main thread.
//
// The completion and the clause recognitions submit their own requests to the
// heavy-task lane; none of them may be awaited from inside a job of that lane,
// which is not re-entrant.
class ShortDictationIncrementalRecognition final : public QObject {
public:
    struct Commit {
        // Trimmed; never empty.
        QString originalText;
        // `originalText` revised for display.
        QString publishedText;
        // The clause's end frame: all audio before it is committed.
        qint64 committedFrameOffset = 0;
        double sampleRate = 0;
        double leadingSilenceSeconds = 0;
        double trailingSilenceSeconds = 0;

        bool operator==(const Commit&) const = default;
    };

    using Revise = std::function<QString(const QString&)>;
    using OnPartial = std::function<void(const QString&)>;
    using OnCommit = std::function<void(const Commit&)>;

    // `requiresSerializedHeavyLane`: clause recognitions queue on
    // `scheduler`'s lane (local model engines). `recognitionTimeLimit`:
    // seconds allowed for one clause recognition. `clock` gives "now" for
    // deadlines (seconds of its monotonic side) and paces the readiness poll.
    // `scheduler`, `pool` and `clock` must outlive this object's tasks, which
    // end a turn of the event loop after it is destroyed at the latest, or
    // once an outstanding clause recognition has ended. `files`, the deletion
    // gate's file system of the clause folder, must outlive the capture.
    ShortDictationIncrementalRecognition(PreparedSessionPtr prepared, bool requiresSerializedHeavyLane,
        std::optional<double> recognitionTimeLimit, bool smartParagraphsAndBoundaryRepair,
        bool livePreviewCovered, std::optional<QString> temporaryRoot, LocalHeavyTaskScheduler& scheduler,
        Revise revise, OnPartial onPartial, OnCommit onCommit, ShortDictationWarmRecognizerPool& pool,
        Clock& clock, GateFileManager& files);
    // Cancels the poll; the clause folder is removed at once, or once an
    // outstanding clause recognition has ended.
    ~ShortDictationIncrementalRecognition() override;

    // The capture the caller feeds with every captured buffer. Shared so that
    // a late clean-up can outlive this object.
    ShortDictationClauseCapture& capture() const { return *m_capture; }

    // Re-derives whether the capture may cut a clause now.
    void refreshReadiness();
    // Stops the capture when recording stops; later calls do nothing.
    void stopCapture();
    // The published texts of all commits, joined.
    QString committedPublishedText() const;

    // `request` is the final request for the whole recording. Answers a
    // `text` outcome, or nothing (never `empty`, `failed` or `timeout`).
    // Cancelling `token` makes it give up.
    QCoro::Task<std::optional<RecognitionOutcome>> completeIncrementalIfPossible(
        ShortDictationRecognitionRequest request, CancellationToken token = {});
    // Cancels the outstanding clause recognition, if any, and waits for its end.
    QCoro::Task<> drainOutstandingRecognition();
    // Abandons everything; the clause files are deleted once an outstanding
    // recognition has ended.
    void cancel();

    // While covered, streamed partial text is not published: the platform's
    // live preview shows the clause instead. Covering clears the partial.
    bool livePreviewCovered() const { return m_livePreviewCovered; }
    void setLivePreviewCovered(bool covered);

    const std::vector<Commit>& commits() const { return m_commits; }
    const QString& activePartialText() const { return m_activePartialText; }
    bool isFailed() const { return m_failed; }
    bool isCancelled() const { return m_cancelled; }
    bool isFinishing() const { return m_finishing; }
    // Set when the caller begins the completion: no clause is taken after it.
    void setFinishing(bool finishing) { m_finishing = finishing; }
    const std::optional<ShortDictationClauseCapture::StopSnapshot>& stopped() const { return m_stopped; }
    bool hasOutstandingRecognition() const { return m_recognitionTask.has_value(); }

private:
    class InferenceCompletion;
    using PResult = ShortDictationPreparedRecognitionResult;
    using PartialCallback = ShortDictationPreparedRecognitionSession::PartialCallback;

    void recognize(const ShortDictationClauseCapture::Clause& clause);
    void handleStreamedPartial(const QString& text);
    void writeReady(bool ready);
    void startReadinessPoll();
    void cleanupAfter(std::optional<TaskHandle> outstanding);

    static QCoro::Task<> runClauseRecognition(QPointer<ShortDictationIncrementalRecognition> self,
        ShortDictationClauseCapture::Clause clause, ShortDictationRecognitionRequest request,
        PartialCallback onPartial, TaskHandle handle);
    static QCoro::Task<> runReadinessPoll(
        QPointer<ShortDictationIncrementalRecognition> self, Clock* clock, TaskHandle handle);
    QCoro::Task<PResult> scheduledRecognize(
        ShortDictationRecognitionRequest request, PartialCallback onPartial, CancellationToken token);
    static QCoro::Task<Result<PResult>> laneOperation(QPointer<ShortDictationIncrementalRecognition> self,
        PreparedSessionPtr prepared, ShortDictationWarmRecognizerPool* pool, Clock* clock,
        ShortDictationRecognitionRequest request, PartialCallback onPartial,
        std::shared_ptr<InferenceCompletion> completion, CancellationToken token);
    double now() const { return m_clock.monotonicSeconds(); }

    PreparedSessionPtr m_prepared;
    bool m_requiresSerializedHeavyLane = false;
    std::optional<double> m_recognitionTimeLimit;
    bool m_smartParagraphsAndBoundaryRepair = false;
    LocalHeavyTaskScheduler& m_scheduler;
    Revise m_revise;
    OnPartial m_onPartial;
    OnCommit m_onCommit;
    ShortDictationWarmRecognizerPool& m_pool;
    Clock& m_clock;
    std::shared_ptr<ShortDictationClauseCapture> m_capture;
    std::optional<TaskHandle> m_readinessTask;
    std::optional<TaskHandle> m_recognitionTask;
    bool m_activeInferenceStarted = false;
    bool m_pendingClauseConsumedAtStop = false;
    std::vector<Commit> m_commits;
    QString m_activePartialText;
    bool m_livePreviewCovered = false;
    std::optional<ShortDictationClauseCapture::StopSnapshot> m_stopped;
    bool m_failed = false;
    bool m_cancelled = false;
    bool m_finishing = false;
    // Set once the clause folder's removal has been arranged.
    bool m_cleanupArranged = false;
};

} // namespace velmora
