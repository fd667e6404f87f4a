#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureStartError.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileSlice.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatch.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptRevisionInput.h"
#include "VelmoraTrovik/longsession/LongSessionTransitionGuard.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/sessions/structure/LongSessionStructureService.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/LongSessionCoordinatorTestAccess.h"
#include "support/LongSessionHistoryListStandIn.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/WaitUntil.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <semaphore>

#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPreparedHistoricalSession.h"
#include "VelmoraTrovik/longsessionflow/LongSessionArchiveHooksFake.h"
#include "VelmoraTrovik/longsessionflow/ScriptedPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include <memory>

namespace velmora {

// Reaches the coordinator's state that the later parts of the lifecycle set
// (capture resources, background tasks, continuations), so the queries and
// the guard can be tried against each of them.
struct LongSessionCoordinatorTestProbe {
    // Not owned, and a reference cannot be bound again: a probe stays with the coordinator it was
    // made for. When the fixture replaces its coordinator it has to build a new probe too, and
    // references handed out by the earlier probe must not be used after that.
    LongSessionRoadCoordinator& c;

    // A file run that begins while an earlier one is being cancelled.
    void replaceFileTranscriptionRun(const QUuid& runID)
    {
        // A default-made handle stands in for the task of the new run, and no work is started
        // here. The run ID is set along with it, so that the road's state names one run and not a
        // mix of two.
        c.m_fileImport->m_fileTranscriptionTask = TaskHandle();
        c.m_fileImport->m_fileTranscriptionRunID = runID;
    }
    // Live start.
    bool hasEmptyCaptureClaim() const { return c.m_binding.newLiveDirectory().cleanup.has_value(); }
    bool hasTranscriptStore() const { return c.m_binding.transcriptStore().has_value(); }
    int nextSegmentIndex() const { return c.m_segments->nextSegmentIndex(); }
    bool hasContinuation() const { return c.m_binding.isContinuationRecording(); }

    // Handed out by reference so that a test can call begin() on it directly. That puts the live
    // road into a running capture lifecycle with no microphone or system audio started, which is
    // enough for tests of stopping and draining.
    LongSessionLiveCaptureLifecycle& lifecycle() { return c.m_live->m_liveCaptureLifecycle; }
    void setStopMeetingCapture(std::function<void()> stop)
    {
        c.m_live->m_stopMeetingCapture = std::move(stop);
    }
    void setContinuation(std::optional<LongSessionTranscriptStore::ContinuationContext> context)
    {
        // The binding has separate calls for beginning and ending a continuation, so an empty
        // argument has to be turned into the ending call. Going through the binding, and not a
        // field, lets it do whatever else belongs to either change.
        if (context)
            c.m_binding.continuationBegan(std::move(*context));
        else
            c.m_binding.continuationEnded();
    }
    void setSegmentJournal(std::shared_ptr<LongSessionTranscriptStore::SegmentJournal> journal)
    {
        // Replaces whichever journal the road held; passing a null pointer takes it away.
        c.m_segments->m_segmentJournal = std::move(journal);
    }
    bool hasSegmentJournal() const { return c.m_segments->hasSegmentJournal(); }
    // The insights road itself, for the commands only it answers.
    LongSessionInsightsRoad& insights() { return *c.m_insights; }
    // The file road itself, for the runs a test starts on it.
    LongSessionFileImport& fileImport() { return *c.m_fileImport; }
    // The live segments road itself, for the writes a test awaits.
    LongSessionLiveSegments& segments() { return *c.m_segments; }
    // The live, clean-up and stored-sessions roads, for what they answer.
    LongSessionLiveRecording& live() { return *c.m_live; }
    LongSessionStructureRoad& structure() { return *c.m_structure; }
    LongSessionStructureState& structureState() { return c.m_structureState; }
    LongSessionInsights& insightsState() { return c.m_insightsState; }
    LongSessionStoredSessions& stored() { return *c.m_stored; }
    // The provenance source the roads that generate record through.
    const LongSessionGenerationProvenanceSource& provenance() const { return *c.m_provenance; }
    void setFolderInsightBatchTask(std::optional<TaskHandle> task)
    {
        // Changes the stored handle alone and starts no batch. hasFolderInsightBatchTask() does
        // not read this field itself but asks the batch whether it is running.
        c.m_insights->m_folderBatch->m_task = std::move(task);
    }
    void setInsightTask(std::optional<TaskHandle> task) { c.m_insights->m_insightTask = std::move(task); }
    void setInsightFinalizationRunID(std::optional<QUuid> id)
    {
        c.m_insights->m_insightFinalizationRunID = id;
    }
    // Puts a job in the final insights' table without starting an analysis. A job already listed
    // for the same directory is replaced, not joined.
    void addCloudFinalInsightJob(const QString& directory, std::optional<TaskHandle> task)
    {
        LongSessionInsightsRoad::CloudFinalInsightJob job;
        job.task = std::move(task);
        // The key is the cleaned path, and hasCloudFinalInsightJob() cleans its argument the same
        // way. A job added under "/s/./one/" is therefore found under "/s/one"; without the
        // cleaning on both sides the two spellings would be two entries.
        c.m_insights->m_final->m_cloudFinalInsightJobs[QDir::cleanPath(directory)] = std::move(job);
    }
    void setStructureTask(std::optional<TaskHandle> task) { c.m_structure->m_task = std::move(task); }
    // Gives the road a new cancel box and returns the same box, shared, so that a test can see
    // what the road does to it. Arming again replaces the road's box, and a box from an earlier
    // call is then no longer connected to the road.
    std::shared_ptr<LongSessionStructureRoad::CancelBox> armStructureCancelBox()
    {
        c.m_structure->m_cancelBox = std::make_shared<LongSessionStructureRoad::CancelBox>();
        return c.m_structure->m_cancelBox;
    }
    QUuid structureRunID() const { return c.m_structure->m_runID; }
    QUuid insightRunID() const { return c.m_insights->m_insightRunID; }
    const std::optional<QUuid>& insightFinalizationRunID() const
    {
        return c.m_insights->m_insightFinalizationRunID;
    }
    bool hasInsightTask() const { return c.m_insights->m_insightTask.has_value(); }
    bool hasStructureTask() const { return c.m_structure->m_task.has_value(); }
    // Sets the queue of unwritten segments and the store they belong to in one step, as the road
    // keeps them in two fields. The given list replaces what was queued and is not appended to it.
    void setPendingSegments(QList<LongSessionTranscriptStore::SegmentRecord> segments,
        std::optional<LongSessionTranscriptStore> store)
    {
        c.m_segments->m_pendingLiveSegmentPersists = std::move(segments);
        c.m_segments->m_pendingLiveSegmentStore = std::move(store);
    }
    qsizetype pendingSegmentCount() const { return c.m_segments->pendingLiveSegmentPersists().size(); }
    bool hasFileTranscriptionTask() const { return c.m_fileImport->task().has_value(); }
    const std::optional<QUuid>& fileTranscriptionRunID() const { return c.m_fileImport->runID(); }
    const std::optional<QUuid>& fileTransitionID() const { return c.m_transitionGuard->transition().current(); }
    bool fileTranscriptionCancelRequested() const
    {
        return c.m_fileImport->m_fileTranscriptionCancelRequested;
    }
    // The engines the coordinator owns, asked as its roads ask them.
    LongSessionEngines& engines() { return *c.m_engines; }
    bool hasWarmupTask() const { return c.m_engines->asrWarmupTask().has_value(); }
    std::optional<TaskHandle> warmupTask() const { return c.m_engines->asrWarmupTask(); }
    const std::shared_ptr<QwenLiveAsr>& liveAsr() const { return c.m_engines->liveAsr(); }

    // Runs the guard's begin to its end before returning, which suits a test where nothing has to
    // happen meanwhile. The result may be empty; an ID that is returned is what
    // endFileTransition() takes to close the transition.
    std::optional<QUuid> beginFileTransition(bool allowDeletion)
    {
        return QCoro::waitFor(c.m_transitionGuard->begin(allowDeletion));
    }
    // The same request as a task. A test uses this form when the guard has to wait for something
    // the test itself will do next, where the blocking form would not return.
    QCoro::Task<std::optional<QUuid>> beginFileTransitionTask(bool allowDeletion)
    {
        return c.m_transitionGuard->begin(allowDeletion);
    }
    void endFileTransition(const QUuid& id) { c.m_transitionGuard->end(id); }
    // The ID is the one of the transition on whose behalf the wait is made, as returned by
    // beginFileTransition(). The task's answer is the road's own and is passed on unchanged.
    QCoro::Task<bool> cancelAndWaitForFileTranscription(QUuid id)
    {
        return c.m_fileImport->cancelAndWaitForFileTranscription(id);
    }
    void requestEngineSelection(bool reportsError) { c.m_live->requestEngineSelection(reportsError); }

    // Revision and live support.
    QCoro::Task<> prepareTranscriptRevisionResources() { return c.m_revision->prepareResources(); }
    void configureTranscriptRevisionGlossary(const LongSessionTranscriptStore& store,
        const LongSessionTranscriptStore::Manifest& manifest,
        std::optional<LongSessionRoadCoordinator::TranscriptRevisionInput> input)
    {
        c.m_revision->configureGlossary(store, manifest, std::move(input));
    }
    LongSessionRoadCoordinator::TranscriptRevisionInput transcriptRevisionInput(
        const LongSessionTranscriptStore& store, const LongSessionTranscriptStore::Manifest& manifest) const
    {
        return c.m_revision->input(store, manifest);
    }
    LongSessionRoadCoordinator::TranscriptRevisionInput newTranscriptRevisionInput(
        const QString& folderName) const
    {
        return c.m_revision->newInput(folderName);
    }
    const LongSessionTranscriptRevisionPipeline::GlossarySnapshot& transcriptRevisionGlossary() const
    {
        return c.m_binding.revision().glossary;
    }
    // Off, the glossary is the empty one whatever is given.
    void setTranscriptRevision(const LongSessionTranscriptRevisionPipeline::GlossarySnapshot& glossary, bool enabled)
    {
        if (enabled)
            c.m_binding.glossaryFrozen(glossary);
        else
            c.m_binding.revisionTurnedOff();
    }
    bool transcriptRevisionEnabled() const { return c.m_binding.revision().enabled; }
    const QString& preContextualLiveText() const { return c.m_binding.revision().preContextualText; }
    // The tail as given, not as a published piece would leave it.
    void setPreContextualLiveText(QString text)
    {
        // Placed in the session model by the owners' fixture, past the binding's own calls.
        // preContextualLiveText() reads it back through the binding.
        LongSessionOwnersTestFixture::placePreContextualText(c.m_sessionModel, std::move(text));
    }
    void resetLiveSubtitles() { c.m_live->resetLiveSubtitles(); }
    LongSessionLiveSubtitleState& liveSubtitleState() { return c.m_live->liveSubtitles(); }
    void setNextSegmentIndex(int index) { c.m_segments->continueSegmentsAt(index); }
    void setPartialCoalescer(std::unique_ptr<LongSessionUIUpdateCoalescer> coalescer)
    {
        // Ownership moves to the engines, and a coalescer they held before is destroyed by the
        // assignment. A null pointer leaves them with none.
        c.m_engines->m_partialCoalescer = std::move(coalescer);
    }
    void installMemoryPressureHandlers() { c.m_live->installMemoryPressureHandlers(); }
    void setTranscriptStore(std::optional<LongSessionTranscriptStore> store)
    {
        // As with the continuation, an empty argument becomes a call of its own: the binding lets
        // the store go and is not handed an empty one.
        if (store)
            c.m_binding.sessionStoreChosen(std::move(*store));
        else
            c.m_binding.sessionStoreLetGo();
    }
    // Brings the shown transcript up to date with nothing read yet.
    void resyncShownTranscript() { c.m_live->resyncRawUIFromDiskIfNeeded(std::nullopt); }
    // This and the following insight accessors return references into the road, so a test can read
    // a value and also assign it. An assignment takes effect at once and runs none of the road's
    // own steps, so related counters have to be brought into agreement by the test.
    int& insightDigestedCharCount() { return c.m_insights->m_insightDigestedCharCount; }
    std::optional<LongSessionCloudRollingProgress>& cloudRollingProgress()
    {
        return c.m_insights->m_cloudRollingProgress;
    }
    int& insightFailedCount() { return c.m_insights->m_insightFailedCount; }
    std::optional<int>& insightLastWindowStartChar() { return c.m_insights->m_insightLastWindowStartChar; }
    bool& insightHasUnprocessedWindows() { return c.m_insights->m_insightHasUnprocessedWindows; }
    void setRecordingStartedAt(std::optional<Clock::TimePoint> at) { c.m_live->m_recordingStartedAt = at; }
    void setElapsedAccumulatedBeforeRun(double seconds) { c.m_live->m_elapsedAccumulatedBeforeRun = seconds; }
    void invalidateElapsedTimer() { c.m_live->invalidateElapsedTimer(); }
    void startElapsedTimer() { c.m_live->startElapsedTimer(); }
    // Stores the insight state and waits until the store's writer wrote it.
    void persistInsights() { QCoro::waitFor(c.m_insights->persistInsights()); }
    // Stop, capture failure and continuation.
    void setLeaseToken(std::optional<ProductSessionLeaseToken> token) { c.m_live->m_longLeaseToken = token; }
    const std::optional<ProductSessionLeaseToken>& leaseToken() const { return c.m_live->m_longLeaseToken; }
    // The writer and the function that receives its finished segments are two fields of the live
    // road and are set as a pair. Both are replaced on each call, so passing a null writer with an
    // empty function clears both and leaves no delivery behind for a writer that is gone.
    void setSegmentWriter(
        std::shared_ptr<LongSessionSegmentWriter> writer, std::function<void(const QString&)> delivery)
    {
        c.m_live->m_segmentWriter = std::move(writer);
        c.m_live->m_liveSegmentDelivery = std::move(delivery);
    }
    bool hasSegmentWriter() const { return c.m_live->m_segmentWriter != nullptr; }
    const std::shared_ptr<LongSessionSegmentWriter>& segmentWriter() const
    {
        return c.m_live->m_segmentWriter;
    }
    double elapsedAccumulatedBeforeRun() const { return c.m_live->m_elapsedAccumulatedBeforeRun; }
    void setLiveCaptureEndedAt(std::optional<QDateTime> at)
    {
        c.m_live->m_liveCaptureEndedAt = std::move(at);
    }
    void setLiveAudioSource(LongSessionAudioSource source) { c.m_live->m_liveAudioSource = source; }
    // Moves the binding on to a new generation. Work that kept an earlier value of
    // sessionGeneration() can then be tried as work the session has left behind.
    void renewSessionGeneration() { c.m_binding.earlierWorkSuperseded(); }
    void enqueueRecognition(LongSessionSerialTaskQueue::Job job)
    {
        c.m_live->enqueueRecognition(std::move(job));
    }
    const std::optional<LongSessionTranscriptStore::ContinuationContext>& continuation() const
    {
        return c.m_binding.continuation();
    }
    QCoro::Task<LongSessionRoadCoordinator::CaptureStartResult> startAudioCaptureWithRetry(QUuid captureID)
    {
        return c.m_live->startAudioCaptureWithRetry(captureID);
    }
    QCoro::Task<> handleCaptureStartFailure(
        LongSessionRoadCoordinator::CaptureStartError error, QUuid captureID, AppLanguage lang)
    {
        return c.m_live->handleCaptureStartFailure(std::move(error), captureID, lang);
    }
    QCoro::Task<> completeContinuationAfterDrain(AppLanguage lang, bool allowAutomaticInsights)
    {
        return c.m_live->completeContinuationAfterDrain(lang, allowAutomaticInsights);
    }
    // Resolves the message in the given language, for tests that compare the text a user would
    // read. The overload without a language returns the message itself, before any wording is
    // chosen.
    QString drainProgressLabel(AppLanguage lang) const { return c.m_live->drainProgressLabel().text(lang); }
    LongSessionMessage drainProgressLabel() const { return c.m_live->drainProgressLabel(); }
    static LongSessionMessage recordDeletionFailure(const Error& error, bool documentWasTrashed)
    {
        return LongSessionStoredSessions::recordDeletionFailure(error, documentWasTrashed);
    }
    LongSessionMessage rollingFailureText(const Error& error) const
    {
        return c.m_insights->rollingFailureText(error);
    }
    LongSessionMessage analysisFailureText(const Error& error) const
    {
        return c.m_insights->m_final->analysisFailureText(error);
    }

    // Segment recognition.
    bool hasRecognitionConfiguration() const { return c.m_engines->recognitionConfiguration() != nullptr; }
    // The engines keep the configuration behind a unique pointer, so a given one is moved into a
    // new allocation. An empty argument stores a null pointer, the state in which
    // hasRecognitionConfiguration() answers false.
    void setRecognitionConfiguration(std::optional<LongSessionRecognitionConfiguration> configuration)
    {
        c.m_engines->m_recognitionConfiguration = configuration
            ? std::make_unique<LongSessionRecognitionConfiguration>(std::move(*configuration))
            : nullptr;
    }
    // Replaces the helper without shutting the earlier one down; only the engines' share of it is
    // given up. A test that needs the earlier helper stopped has to do that itself.
    void setLiveAsr(std::shared_ptr<QwenLiveAsr> liveAsr) { c.m_engines->m_liveAsr = std::move(liveAsr); }
    QUuid sessionGeneration() const { return c.m_binding.boundSessionGeneration(); }
    int& consecutiveVoicedEmptySegments() { return c.m_segments->m_consecutiveVoicedEmptySegments; }
    std::optional<QUuid>& activePartialRequestID() { return c.m_engines->m_activePartialRequestID; }
    using Outcome = LongSessionRoadCoordinator::SegmentOutcome;
    // Like the other wrappers that return a task, this is not a coroutine itself. It calls the
    // road and passes the road's task back, moving the arguments on, so a failure or a
    // cancellation reaches the test just as the road reports it.
    QCoro::Task<Outcome> transcribePreparedAudio(QString audio, QString diagnostic, int index, bool preview,
        std::optional<QString> tail = std::nullopt, CancellationToken cancel = {})
    {
        return c.m_segments->transcribePreparedAudio(
            std::move(audio), std::move(diagnostic), index, preview, std::move(tail), cancel);
    }
    QCoro::Task<Outcome> transcribeWithWatchdog(QString segment, int index, CancellationToken cancel = {})
    {
        return c.m_segments->transcribeWithWatchdog(std::move(segment), index, cancel);
    }
    QCoro::Task<Outcome> runScheduledLiveSubsegment(QString audio, QString diagnostic, int index,
        QUuid generation, std::optional<QString> tail, QString label, CancellationToken cancel = {})
    {
        return c.m_segments->runScheduledLiveSubsegment(std::move(audio), std::move(diagnostic), index,
            generation, std::move(tail), std::move(label), cancel);
    }
    QCoro::Task<std::optional<Outcome>> recoverDecoderLoopByBisecting(QString segment, int index, Outcome initial)
    {
        return c.m_segments->recoverDecoderLoopByBisecting(std::move(segment), index, std::move(initial));
    }
    // Static, so the joining of two halves can be tried with made-up outcomes and needs neither a
    // coordinator nor a recognition run.
    static Outcome joinBisectOutcomes(
        const Outcome& left, const Outcome& right, const Outcome& initial, const QString& segment)
    {
        return LongSessionLiveSegments::joinBisectOutcomes(left, right, initial, segment);
    }
    std::optional<QString> previousPublishedSegment(
        int index, std::optional<QUuid> series, std::optional<int> overlapMilliseconds) const
    {
        return c.m_segments->previousPublishedSegment(index, series, overlapMilliseconds);
    }
    // Returns the revision without the seam being moved by this wrapper. The test can look at the
    // revision first and then hand it to advanceLiveRevisionSeam(), which keeps the text result
    // and the bookkeeping for the next segment apart.
    LongSessionLiveSegments::LiveRevision reviseLiveTranscript(
        const QString& engineText, const std::optional<QString>& previous)
    {
        return c.m_segments->reviseLiveTranscript(engineText, previous);
    }
    void advanceLiveRevisionSeam(const LongSessionLiveSegments::LiveRevision& revision, bool continues,
        int index, std::optional<QUuid> series)
    {
        c.m_segments->advanceLiveRevisionSeam(revision, continues, index, series);
    }
    void clearLiveRevisionSeam() { c.m_segments->clearLiveRevisionSeam(); }
    // Stored sessions: opening, edits, notes and continuing.
    const std::optional<QUuid>& historicalSessionOpenID() const
    {
        return c.m_stored->m_historicalSessionOpenID;
    }
    // Returned as a copy, while the ID above is a reference to the road's own field. The test's
    // handle stays usable for waiting even after the road has cleared or replaced the one it
    // stores.
    std::optional<TaskHandle> historicalSessionOpenTask() const
    {
        return c.m_stored->m_historicalSessionOpenTask;
    }
    // Preparing is a static step that works from the history item and the store environment, with
    // no road object involved. Its result goes to bindHistoricalSession(), so a test can change
    // the session or the files between reading a record and showing it.
    LongSessionStoredSessions::PreparedHistoricalSession prepareHistoricalSession(
        const LongSessionTranscriptStore::HistoryItem& item) const
    {
        return LongSessionStoredSessions::prepareHistoricalSession(item, false, c.m_storeEnvironment);
    }
    void bindHistoricalSession(const LongSessionStoredSessions::PreparedHistoricalSession& prepared)
    {
        c.m_stored->bindHistoricalSession(prepared, false);
    }
    std::optional<TaskHandle> learnedCorrectionsTask() const { return c.m_stored->m_learnedCorrectionsTask; }
    LongSessionAudioSource liveAudioSource() const { return c.m_live->m_liveAudioSource; }
    const std::optional<LongSessionTranscriptStore>& transcriptStore() const
    {
        return c.m_binding.transcriptStore();
    }

    // Live capture and segment delivery.
    QCoro::Task<LongSessionRoadCoordinator::CaptureStartResult> startAudioCaptureOnce(QUuid captureID)
    {
        return c.m_live->startAudioCaptureOnce(captureID);
    }
    // The store is passed by value and the writer as a weak pointer, so the returned function is
    // given no ownership of the writer. Tests can let the writer go and then call the delivery, or
    // call it after the generation has changed.
    std::function<void(const QString&)> makeLiveSegmentDelivery(QUuid generation, LongSessionTranscriptStore store,
        std::weak_ptr<LongSessionSegmentWriter> writer, std::optional<int> synthetic, QUuid series)
    {
        return c.m_live->makeSegmentDelivery(
            generation, std::move(store), std::move(writer), synthetic, series);
    }
    // Queues a record and, when the throttle lets a batch go, waits for the
    // store's writer as the live road does; true when a write was tried.
    bool persistLiveSegmentThrottled(LongSessionTranscriptStore::SegmentRecord record,
        const LongSessionTranscriptStore& store, std::optional<QString> audio = std::nullopt)
    {
        // Queuing and writing are two steps. The road returns a write when the throttle lets a
        // batch go; until then the record stays among the pending ones and nothing reaches the
        // store.
        const std::optional<LongSessionStoreWriter::SegmentWrite> write
            = c.m_segments->queueLiveSegmentPersist(std::move(record), store, std::move(audio));
        // No batch was let go, so there is nothing to wait for. The record is not lost: it still
        // counts in pendingSegmentCount().
        if (!write)
            return false;
        (void)c.m_segments->settleLiveSegmentWrite(
            *write, QCoro::waitFor(c.m_storeWriter->upsertSegments(*write)));
        // Says that a write was attempted, not that it succeeded. The writer's result has gone to
        // the road for settling, and what settling returned is dropped here, so a test of failed
        // writes has to look at the pending segments.
        return true;
    }
    LongSessionStoreWriter& storeWriter() { return *c.m_storeWriter; }
    std::optional<TaskHandle> transcriptionTail() const { return c.m_live->recognitionTail(); }
    // Pause, resume, drain completion and insight steps.
    QCoro::Task<> completeLiveSessionAfterDrain(AppLanguage lang)
    {
        return c.m_live->completeLiveSessionAfterDrain(lang);
    }
    void setLiveFinishingGeneration(std::optional<QUuid> generation)
    {
        c.m_live->m_liveFinishingGeneration = generation;
    }
    // The binding learns of the directory and of the claim on it in two calls, the directory
    // first. The claim is moved, so the caller gives it up and the binding decides from then on
    // what becomes of it.
    void setNewlyCreatedLiveDirectory(const QString& directory, ExecuteSafetyGate::WorkDirectory claim)
    {
        c.m_binding.newLiveDirectoryMade(directory);
        c.m_binding.newLiveDirectoryClaimed(std::move(claim));
    }
    QCoro::Task<> checkpointContinuationCapture() { return c.m_live->checkpointContinuationCapture(); }
    void noteTranscriptAdvanced() { c.m_insights->noteTranscriptAdvanced(c.m_settings); }
    QCoro::Task<> finalizeRollingInsights() { return c.m_insights->finalizeRollingInsights(c.m_settings); }
    // Static and without session state. The result is optional, so a test must check that there is
    // a hash before comparing it.
    static std::optional<QString> rawPrefixSHA256(const QString& text, qint64 characterCount)
    {
        return LongSessionInsightsRoad::rawPrefixSHA256(text, characterCount);
    }
    // Stored sessions: deleting, discarding and the record archive.
    bool isReconcilingRecordArchive() const { return c.m_stored->m_isReconcilingRecordArchive; }
    bool isMonitoringRecordArchive() const { return c.m_stored->m_recordArchiveMonitorTask.has_value(); }
    QCoro::Task<bool> stopSessionWorkForDiscard(QUuid transition)
    {
        return c.m_discard->stopSessionWorkForDiscard(transition);
    }
    // Uses the variant of the clean-up that closes the history list. A test of another choice has
    // to call the discard road itself.
    void clearWorkbenchSessionStateAfterDiscard()
    {
        c.m_discard->clearWorkbenchSessionStateAfterDiscard(LongSessionHistoryListOnDiscard::close);
    }
    void applyRecordArchiveReconciliation(
        const LongSessionRecordArchive::ReconcileResult& result, bool forceReloadHistory)
    {
        c.m_stored->applyRecordArchiveReconciliation(result, forceReloadHistory);
    }
    // File import: staging, set-up and session housekeeping.
    QCoro::Task<> transcribeFile(QString path) { return c.m_fileImport->transcribeFile(std::move(path)); }
    QCoro::Task<bool> prepareTranscriptRevisionGlossary(
        LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest)
    {
        return c.m_revision->prepareTranscriptRevisionGlossary(std::move(store), std::move(manifest));
    }
    bool hasPartialCoalescer() const { return c.m_engines->hasPartialText(); }
    // File transcription: slice queue, slice recognition, resume and finalisation.
    QCoro::Task<> runFileSliceQueue(LongSessionTranscriptStore store, QString localURL,
        QList<LongSessionFileSlice> queue, QDateTime started, int initialCompletedCount, int plannedTotalHint,
        CancellationToken cancel = {})
    {
        return c.m_fileImport->runFileSliceQueue(std::move(store), std::move(localURL), std::move(queue),
            std::move(started), initialCompletedCount, plannedTotalHint, cancel);
    }
    QCoro::Task<> resumeFileTranscription() { return c.m_fileImport->resumeFileTranscription(); }
    QCoro::Task<> finalizeFileTranscription(LongSessionTranscriptStore store, QString localURL, double duration)
    {
        return c.m_fileImport->finalizeFileTranscription(std::move(store), std::move(localURL), duration);
    }
    void setFileTranscriptionCancelRequested(bool requested)
    {
        c.m_fileImport->m_fileTranscriptionCancelRequested = requested;
    }
    // Capture supervision of the live microphone.
    const LongSessionCaptureSupervision* captureSupervision() const
    {
        return c.m_live->m_captureSupervision.get();
    }
    // Transcript clean-up run.
    std::optional<TaskHandle> structureTask() const { return c.m_structure->m_task; }
    // Stores and shows `outcome` as the result of the run under way and
    // waits until it is shown.
    void applyStructureOutcome(const LongSessionStructureService::Outcome& outcome, bool isAutomatic,
        AppLanguage lang, const StructureMode& mode)
    {
        // Waits for the task before returning, so the outcome and the mode, passed by reference,
        // are still there for the whole of the run.
        QCoro::waitFor(applyingStructureOutcome(outcome, isAutomatic, lang, mode));
    }
    // The same, under way: the test awaits it when it wants.
    QCoro::Task<> applyingStructureOutcome(const LongSessionStructureService::Outcome& outcome,
        bool isAutomatic, AppLanguage lang, const StructureMode& mode)
    {
        // The identity is taken before the outcome is applied: the run ID, the session generation
        // and the directory of the bound store. With a task still under way, a test can call
        // renewSessionGeneration() and see how the road treats a result whose identity no longer
        // matches the session.
        LongSessionStructureRoad& road = *c.m_structure;
        // With no store bound the identity carries no directory at all, which differs from
        // carrying an empty path.
        const std::optional<LongSessionTranscriptStore>& bound = c.m_binding.transcriptStore();
        const LongSessionStructureRoad::RunIdentity identity { road.m_runID, c.m_binding.boundSessionGeneration(),
            bound ? std::optional<QString>(bound->directory()) : std::nullopt };
        // The cancel box made here is a new one and the token is default-made. Cancelling through
        // a box from armStructureCancelBox() therefore does not reach this run, since that box
        // belongs to the road and is not passed on.
        return LongSessionStructureRoad::applyOutcome(QPointer(&road), outcome, isAutomatic, lang, mode,
            identity, std::make_shared<LongSessionStructureRoad::CancelBox>(), CancellationToken());
    }
    // Rolling insight generation.
    using InsightGenerationContext = LongSessionInsightsRoad::InsightGenerationContext;
    // Runs under the insight run ID the road has at the moment of the call, with the prompt
    // purpose the coordinator currently works with.
    QCoro::Task<bool> performRollingGeneration()
    {
        return c.m_insights->performRollingGeneration(
            c.m_settings, c.m_insights->m_insightRunID, c.effectiveInsightPromptPurpose());
    }
    // The context is made for the present run ID. Calling renewInsightRunID() afterwards leaves
    // the test with a context of an earlier run, to be tried against
    // isCurrentInsightGenerationContext() and the calls that store insights.
    std::optional<InsightGenerationContext> makeInsightGenerationContext(qint64 count)
    {
        return c.m_insights->makeInsightGenerationContext(c.m_insights->m_insightRunID, count);
    }
    bool isCurrentInsightGenerationContext(const InsightGenerationContext& context) const
    {
        return c.m_insights->isCurrentInsightGenerationContext(context);
    }
    // Unlike the overload without arguments, this one stores on behalf of a given context, so a
    // test can offer one that has gone out of date. It returns only when the road's task has
    // ended.
    void persistInsights(const InsightGenerationContext& context)
    {
        QCoro::waitFor(c.m_insights->persistInsights(context));
    }
    LongSessionInsightState currentInsightState() const { return c.m_insights->currentInsightState(); }
    bool commitCloudRollingState(const LongSessionCloudRollingProgress& progress,
        const QList<LongSessionInsightItem>& items, const InsightGenerationContext& context,
        const std::optional<QString>& error)
    {
        // Waits for the commit and returns the road's verdict. A false answer is part of what is
        // tested, so callers should check it and not assume that the progress and items were taken
        // over.
        return QCoro::waitFor(c.m_insights->commitCloudRollingState(progress, items, context, error));
    }
    bool usesCloudLiveRolling() const { return c.m_insights->usesCloudLiveRolling(c.m_settings); }
    std::optional<int>& insightRejectedWindowEnd() { return c.m_insights->m_insightRejectedWindowEnd; }
    void renewInsightRunID() { c.m_insights->m_insightRunID = QUuid::createUuid(); }
    // Final insights, cloud insight jobs, folder insight batches and cancelling.
    QCoro::Task<> cancelAndWaitForCloudInsight(QString directory)
    {
        return c.m_insights->m_final->cancelAndWaitForCloudInsight(std::move(directory));
    }
    bool hasCloudFinalInsightJob(const QString& directory) const
    {
        return c.m_insights->m_final->m_cloudFinalInsightJobs.contains(QDir::cleanPath(directory));
    }
    bool hasFolderInsightBatchTask() const { return c.m_insights->m_folderBatch->isRunning(); }
};

namespace test {

// A Qwen helper without a process: it counts what it is asked.
class CountingLiveAsr final : public QwenLiveAsr {
public:
    // Plain integers, raised at the start of each preparing or waiting call. The test compares
    // them before and after a step to see whether the coordinator asked the helper for anything.
    int prepareCalls = 0;
    int shutdownWaits = 0;
    // Runs while the helper is waited out, as another session's binding would.
    std::function<void()> whileShuttingDown;
    ProcessState readProcessState() const override { return {}; }
    bool needsResidentWeightTouch(double) const override { return false; }
    // Ends at once with success, so a warm-up over this helper does not wait for a model to load.
    // The memory figure and the token are ignored: a cancelled warm-up is still counted and still
    // answers true.
    QCoro::Task<bool> prepareOrTouchResidentWeights(double, CancellationToken) override
    {
        ++prepareCalls;
        co_return true;
    }
    // Answers as cancelled and does not call the partial handler, so no text can come from this
    // helper. Tests that need recognised text have to supply it elsewhere, for example through
    // qwenColdRunner.
    QCoro::Task<TranscribeResult> transcribe(TranscribeRequest, PartialHandler, CancellationToken) override
    {
        co_return TranscribeResult::makeCancelled();
    }
    std::optional<Timing> lastTiming() const override { return std::nullopt; }
    // Does nothing and is not counted. Tests of a shutdown see only the waiting form below, which
    // is also what yieldShutdowns() measures.
    void shutdown() override { }
    QCoro::Task<> shutdownAndWaitForExit(double) override
    {
        // Counted before the hook runs, so code inside the hook already sees this wait in the
        // number.
        ++shutdownWaits;
        // An empty std::function throws when called, so the hook is tried first. It runs inside
        // the wait, before the caller goes on, which lets a test change the session at just that
        // point.
        if (whileShuttingDown)
            whileShuttingDown();
        // The body awaits nothing, so this statement is what makes the function a coroutine;
        // without it there would be no task to return.
        co_return;
    }
};

// The coordinator over the real store in a private home, with a warm pool
// and a heavy-task lane of its own and a Qwen helper that counts.
class CoordinatorTest : public StoreTest {
protected:
    // A history reload still reading on a worker uses the store's
    // environment, which the fixture owns: it ends before the fixture does.
    ~CoordinatorTest() override
    {
        // The coordinator goes first: its end may still ask the screen for a
        // history listing, whose read on a worker uses the store environment
        // the base fixture owns, so every read ends before that does.
        coordinator.reset();
        // The listing may still be loading after the coordinator is gone. The handle is passed as
        // a parameter, so the coroutine's own frame holds it while it is awaited; with no load
        // under way the step is skipped.
        if (const std::optional<TaskHandle> load = viewModel.history().historyCatalogLoadTask())
            QCoro::waitFor([](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); }(*load));
        // The wait is bounded, so a read that does not end shows up as a failed expectation and
        // not as a test run that hangs. An expectation lets the rest of the teardown go on.
        EXPECT_TRUE(viewModel.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    }

    // The operations capture the fixture itself and look up its fields when they are called. A
    // test can therefore change permissionGranted, systemAudioAvailable or refusal after the
    // coordinator was built and have the next request see the new answer. In return, no
    // coordinator may outlive the fixture.
    LongSessionCoordinator::Operations operations()
    {
        LongSessionCoordinator::Operations ops;
        ops.microphonePermissionRequester = [this]() -> QCoro::Task<bool> {
            // Counted before any waiting, so a test can wait for the count to become 1, act while
            // the request is open and then fulfil the gate.
            ++permissionRequests;
            // With a gate set, the value it is fulfilled with is the answer and permissionGranted
            // plays no part.
            if (permissionGate)
                co_return co_await permissionGate->wait();
            co_return permissionGranted;
        };
        ops.systemAudioAvailability = [this] { return systemAudioAvailable; };
        // The configuration is ignored. The fixture keeps a share of each helper made here, so its
        // counters can still be read after the coordinator has let the helper go; the first helper
        // is not in this list but in initialAsr.
        ops.makeLiveAsr = [this](QwenLiveAsr::Configuration) {
            auto helper = std::make_shared<CountingLiveAsr>();
            madeHelpers.push_back(helper);
            return helper;
        };
        // Records the request and answers with no configuration. Tests can check what was asked
        // for, such as that a warm-up was requested at all, while no server settings are ever
        // handed out by the fixture.
        ops.whisperServerConfiguration = [this](const LongSessionCoordinator::WhisperWarmupRequest& request) {
            whisperRequests.push_back(request);
            return std::optional<WhisperPersistentSession::Configuration>();
        };
        ops.onEngineSelectionRequired = [this] { ++engineSelectionRequests; };
        ops.liveStartRefusal = [this] { return refusal; };
        ops.presentToast = [this](const QString& text, double seconds) { toasts.push_back({ text, seconds }); };
        ops.qwenColdProcessRunner = [this](QString binary, QStringList arguments,
                                        CancellationToken cancel) -> QCoro::Task<Result<std::optional<QString>>> {
            // The runner is looked up at each call, so a test can install one after the
            // coordinator exists. Without one the answer is a success that holds no text, which is
            // a different case from an error result.
            if (qwenColdRunner)
                co_return co_await qwenColdRunner(std::move(binary), std::move(arguments), cancel);
            co_return std::optional<QString>();
        };
        // The built-in providers over the fixture's model session, each
        // pipeline with a lane of its own.
        ops.makeStructurePipeline = [this] {
            // The lambda holds a plain pointer to the settings, not a share of them, and asks for
            // the language on each use. A language changed during a test is seen by the pipeline,
            // and the settings have to outlive it.
            StructurePipeline::Dependencies pipeline { .interfaceLanguage
                = [settings = settings.get()] { return settings->appLanguage(); } };
            // The session and the clock are passed as addresses of fixture members, so pipelines
            // share them and must end before the fixture does.
            pipeline.session = &modelSession;
            pipeline.clock = &clock;
            return std::make_shared<StructurePipeline>(std::move(pipeline));
        };
        return ops;
    }

    std::unique_ptr<LongSessionRoadCoordinator> makeCoordinator() { return makeCoordinator(viewModel); }
    // The parameter hides the fixture's member of the same name, so the coordinator gets the
    // screen that was passed in. The history list in the dependencies is still the fixture's and
    // stays tied to the fixture's own screen.
    std::unique_ptr<LongSessionRoadCoordinator> makeCoordinator(LongSessionSessionModel& viewModel)
    {
        return LongSessionCoordinatorTestAccess::make(hooks,
            dependencies(viewModel, initialAsr, whisper, operations()), provenanceSource(), fileImportSeams);
    }
    // The fixture's services around the given screen, engines and operations.
    LongSessionCoordinator::Dependencies dependencies(LongSessionSessionModel& screen,
        std::shared_ptr<QwenLiveAsr> liveAsr, std::shared_ptr<WhisperPersistentSession> server,
        LongSessionCoordinator::Operations ops, std::optional<WhisperService> service = std::nullopt)
    {
        // The values are given by position, so their order has to follow the order of the fields
        // in Dependencies. Most name fixture members, which must outlive the coordinator. Without
        // a given Whisper service one is made over the fixture's backend policy. A caller may
        // still change a field of the result, for instance to put other archive hooks in place of
        // the recording ones.
        LongSessionCoordinator::Dependencies deps { screen, historyList, *settings, resolver,
            learnedCorrections, memoryGuard, environment, clock, lease, warmPool, heavyTasks, teardownTasks,
            std::move(liveAsr), std::move(server), std::move(ops), files,
            service ? *service : WhisperService(whisperBackend, clock, files), &archive };
        deps.postMeetingAnalysis = &analysis;
        deps.analysisRuns = &analysisRuns;
        return deps;
    }

    // The engines over `deps`, as the coordinator makes them; `deps`
    // outlives them.
    static std::unique_ptr<LongSessionEngines> enginesOf(LongSessionCoordinator::Dependencies& deps)
    {
        return std::make_unique<LongSessionEngines>(deps.liveAsr, deps.sessionModel, deps.clock,
            deps.operations.makeLiveAsr, deps.operations.whisperServerConfiguration, deps.warmPool,
            deps.heavyTasks, deps.whisperSession);
    }

    // A new coordinator over the fixture's current hooks and operations.
    void rebuildCoordinator()
    {
        // The new coordinator is built before the assignment destroys the old one, so for a moment
        // both stand over the same services. The probe is then constructed again in its own
        // storage, because its reference cannot be pointed elsewhere; a probe left as it was would
        // refer to the destroyed coordinator.
        coordinator = makeCoordinator();
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // Whether the coordinator's claim on the runtime stands: a short
    // dictation's yield reaches its helper.
    int yieldShutdowns(CountingLiveAsr& helper)
    {
        // Earlier waits are subtracted, so only those caused by this yield count. A helper that
        // had been waited for twice and is reached once more goes from 2 to 3, and the result is
        // 1; a result of 0 means the yield did not reach it.
        const int before = helper.shutdownWaits;
        QCoro::waitFor(warmPool.yieldLongSessionRuntimes());
        return helper.shutdownWaits - before;
    }

    // A screen of the fixture's settings and clock, as the application
    // builds it.
    LongSessionViewModel::Environment screenEnvironment()
    {
        return longSessionScreenEnvironment(*settings, clock, &environment);
    }

    // Outlives the coordinator and the runs it starts.
    HttpClient modelSession { clock };
    // Declared before the settings that are made from it. Members are constructed in order of
    // declaration and destroyed in reverse, so what is used by a later member has to stand above
    // it here.
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    // Needs the settings and the clock when it is constructed, so it stands below the settings.
    // The history list after it refers to this screen.
    test::ProjectedLongSessionModel viewModel { base(), screenEnvironment() };
    // The window's history list, as the screen asks for it.
    LongSessionHistoryListStandIn historyList { viewModel };
    // The models directory lies inside the test's own home, so models installed for the user play
    // no part. The language callback answers English whatever the fixture's settings say.
    WhisperModelManager whisperModels { home.root() + QStringLiteral("/whisper-models"),
        &WhisperModelManager::defaultIdentity,
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, clock, files) };
    LongSessionEngineResolver resolver { whisperModels };
    NotificationCenter notifications;
    // Keeps its data in the test's home and uses the notification centre declared just above,
    // which therefore has to exist first.
    LearnedCorrectionStore learnedCorrections { home.root() + QStringLiteral("/learned"), notifications };
    // The callback answers each call with no level, so the guard gets no pressure reading from the
    // machine the test happens to run on.
    SystemMemoryPressureGuard memoryGuard { clock, [](SystemMemoryPressureGuard::Level) {
                                               return std::optional<SystemMemoryPressureGuard::Level>();
                                           } };
    LongSessionTestHooks hooks;
    // The file road's engine choice and slice recognition; none: the real ones.
    LongSessionFileImport::Seams fileImportSeams;
    // Replace the store's provenance recorder, and receive the analysis
    // records a recorder with an analysis archive mirrors its calls into.
    FakeGenerationProvenance::Factory provenanceRecorder;
    // Not owned: a test that sets it keeps the table alive as long as the coordinator may record
    // into it. Both this pointer and the recorder are passed on while a coordinator is being made,
    // and they are still empty when the fixture makes its first one.
    LongSessionAnalysisRunTable* provenanceRuns = nullptr;
    std::unique_ptr<LongSessionGenerationProvenanceSource> provenanceSource()
    {
        return FakeGenerationProvenance::make(provenanceRecorder, provenanceRuns);
    }
    // Looked up by the live start operation on each call, so a test can change it between two
    // starts without building a new coordinator.
    LongSessionCoordinator::LiveStartRefusal refusal = LongSessionCoordinator::LiveStartRefusal::none;
    // Text and duration in seconds of each toast, in the order they were presented. Nothing is
    // shown on screen.
    std::vector<std::pair<QString, double>> toasts;
    // The microphone answer; with a gate the request waits until it is
    // fulfilled.
    bool permissionGranted = true;
    bool systemAudioAvailable = true;
    // Empty by default, so the permission request answers without waiting. A test that wants to
    // hold the request has to put a gate in place before the request is made, as the operation
    // checks for one only once.
    std::optional<OneShot<bool>> permissionGate;
    int permissionRequests = 0;
    ProductSessionLease lease;
    ShortDictationWarmRecognizerPool warmPool { 0, false, clock };
    LocalHeavyTaskScheduler heavyTasks { clock };
    // Outlives every coordinator of the test, as the application's keeper does.
    TaskKeeper teardownTasks;
    // The coordinator receives a copy of this shared pointer. The fixture's own share keeps the
    // helper and its counters readable after the coordinator has replaced it or is gone.
    std::shared_ptr<CountingLiveAsr> initialAsr = std::make_shared<CountingLiveAsr>();
    std::shared_ptr<WhisperPersistentSession> whisper
        = std::make_shared<WhisperPersistentSession>(clock, modelSession);
    // Segment recognition: the cold Qwen child's stand-in (none: no output).
    QwenAsrService::ProcessRunner qwenColdRunner;
    WhisperBackendPolicy whisperBackend;
    std::vector<std::shared_ptr<CountingLiveAsr>> madeHelpers;
    std::vector<LongSessionCoordinator::WhisperWarmupRequest> whisperRequests;
    int engineSelectionRequests = 0;
    // The archive hooks that dependencies() passes by address unless a test puts others in their
    // place.
    RecordingArchiveHooks archive { environment, base() };
    // The post-meeting analysis and the run records it keeps.
    LongSessionAnalysisRunTable analysisRuns { [] { return AppLanguage::en; } };
    ScriptedPostMeetingAnalysis analysis { environment };
    // Has to stand below every member that makeCoordinator() uses, since its initializer runs
    // during construction and would otherwise hand out members that do not exist yet. A service
    // added to the dependencies belongs above this line.
    std::unique_ptr<LongSessionRoadCoordinator> coordinator = makeCoordinator();
    // Bound to the coordinator made on the line before, so it has to follow it.
    // rebuildCoordinator() constructs it anew in place.
    LongSessionCoordinatorTestProbe probe { *coordinator };
};

// The store's writer held by a job of its own until release(), and the
// main thread's turns counted meanwhile: a call that blocked on the writer
// would only get it back when the hold gives up (and fail), and one that
// ran its file work on the main thread would do it while held.
// The live road's capture for a segments road built without one: its own
// subtitles and recognition queue, and no capture running.
struct StandInLiveCapture {
    LongSessionLiveSubtitleState subtitles;
    LongSessionSerialTaskQueue queue;

    // The callbacks capture this object, so it must outlive the segments road that gets the
    // context and must not be moved meanwhile. Fields not set here keep their defaults.
    LongSessionLiveSegmentsContext context()
    {
        LongSessionLiveSegmentsContext context;
        // The return type is written out because a lambda would otherwise return a copy, and
        // changes the road makes to the subtitles would not reach the state the test looks at.
        context.liveSubtitles = [this]() -> LongSessionLiveSubtitleState& { return subtitles; };
        // Jobs go to the queue of this object, so recognition work is kept in order without a live
        // road.
        context.enqueueRecognition = [this](LongSessionSerialTaskQueue::Job job) { queue.enqueue(std::move(job)); };
        return context;
    }
};

// Works by queuing a job that sleeps on a semaphore, which keeps the writer occupied, while a
// timer on the main thread counts turns of its event loop. A test makes the hold, starts the call
// in question, checks mainThreadTurnsWhileHeld() and then calls release(). The job's wait has a
// time limit, so a test that never releases does not block the writer for good.
class StoreWriterHold {
public:
    // Without `waitForHold` the hold is only queued: a caller in the middle
    // of a job of its own waits in mainThreadTurnsWhileHeld.
    explicit StoreWriterHold(LongSessionStoreWriter& writer, bool waitForHold = true)
        : m_held(writer.run([state = m_state] {
            // Set from within the job, so it tells that the writer has really reached the hold and
            // not merely that the hold was queued. The job has its own share of the state, which
            // therefore stays alive even if this object goes first.
            state->holding = true;
            // True when release() came in time, false when the limit ran out. The answer is kept
            // in a variable so that the flag below can be cleared before the job returns.
            const bool letGo = state->release.try_acquire_for(std::chrono::milliseconds(kWaitTimeoutMs));
            state->holding = false;
            return letGo;
        }))
    {
        // The count is raised by the event loop of the thread that owns the timer, so it stands
        // still while that thread is blocked. The lambda captures this object, which cannot be
        // moved because of its QTimer member.
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { ++m_turns; });
        m_ticker.start(1);
        // Waiting here would not work for a caller that itself runs within a writer job, since the
        // hold cannot begin until that job ends.
        if (waitForHold) {
            // An expectation and not an assertion, because the asserting macros return from the
            // function and cannot be used in a constructor. If it fails, the object still exists
            // and the test goes on.
            EXPECT_TRUE(waitUntil([this] { return m_state->holding.load(); }));
        }
    }

    // True once the main thread has turned a few times while still held.
    bool mainThreadTurnsWhileHeld()
    {
        // Needed for a hold that was only queued: turns counted before the writer is occupied
        // would prove nothing.
        if (!waitUntil([this] { return m_state->holding.load(); }))
            return false;
        // Turns from before this call are left out. With 7 counted so far, the wait below ends
        // when the count has reached 10.
        const int before = m_turns;
        // The flag is read again after the turns were seen. If the hold ran out of time meanwhile,
        // the turns may have come after the writer was free, and the answer is then false.
        return waitUntil([&] { return m_turns >= before + 3; }) && m_state->holding;
    }
    // Lets the writer go; true when the hold had not given up by then.
    bool release()
    {
        // The semaphore keeps the signal, so a release that comes before the job has started is
        // not lost: the job then acquires at once and still reports true.
        m_state->release.release();
        // Waits until the job has ended, so the writer is past the hold when this returns. The
        // task is moved out, which means release() can be called only once for each hold.
        return QCoro::waitFor(std::move(m_held));
    }

private:
    struct State {
        // Starts at zero, so the job blocks until release() adds the one permit it waits for.
        std::binary_semaphore release { 0 };
        // Atomic because it is written by the writer's job and read on the main thread.
        std::atomic<bool> holding { false };
    };
    // Declared before the task because the constructor copies it into the job while initializing
    // m_held, and members are initialized in order of declaration.
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QCoro::Task<bool> m_held;
    QTimer m_ticker;
    // A plain integer is enough: the timer's handler and the reads in mainThreadTurnsWhileHeld()
    // run on the same thread.
    int m_turns = 0;
};

} // namespace test
} // namespace velmora
