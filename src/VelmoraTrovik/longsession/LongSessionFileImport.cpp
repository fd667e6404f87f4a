// The file road's own run: its construction over the coordinator's services
// and the owners it is given, and the one tracked file-transcription run. The
// staging, the set-up of a new import, its endings, the slice queue and the
// finalisation are in the other LongSessionFileImport*.cpp units; the resume
// of an interrupted import is an object of its own.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraTrovik/longsession/LongSessionFileTransition.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileSlice.h"
#include "VelmoraTrovik/longsession/LongSessionFileSliceEngineRecognition.h"
#include "VelmoraTrovik/longsession/LongSessionInterruptedImportResume.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPointer>

namespace velmora {

namespace {

// The engine the settings select.
class SelectedFileImportEngine final : public LongSessionFileImportEngine {
public:
    // Both arguments are kept as references, so the resolver and the settings must outlive this
    // object and whoever shares it.
    SelectedFileImportEngine(const LongSessionEngineResolver& resolver, AppSettings& settings)
        : m_resolver(resolver), m_settings(settings)
    {
    }
    LongSessionRecognitionConfiguration configuration() const override
    {
        // Resolved anew on each call and not cached, so a changed engine selection shows in the
        // next configuration that is asked for.
        return m_resolver.selectedConfiguration(m_settings);
    }

private:
    const LongSessionEngineResolver& m_resolver;
    AppSettings& m_settings;
};

} // namespace

// Members are initialised in the order the header declares them, which this list depends on.
// m_resume and m_engineSliceRecognition keep hold of members set before them, among them the
// cancel flag, and m_sliceRecognition may refer to the object m_engineSliceRecognition owns, so it
// must stay last. The engine recognition is built even when a seam replaces it;
// m_givenSliceRecognition then keeps the seam's object alive behind the plain reference. The steps
// handed to m_resume capture this, which owns m_resume.
LongSessionFileImport::LongSessionFileImport(LongSessionCoordinatorDependencies& services,
    LongSessionFileImportOwners owners, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    LongSessionFileImportContext context, LongSessionTranscriptionInsights& insights,
    const LongSessionFileTransition& fileTransition, Seams seams)
    : m_context(std::move(context))
    , m_insights(insights)
    , m_engine(seams.engine
              ? std::move(seams.engine)
              : std::make_shared<SelectedFileImportEngine>(services.engineResolver, services.settings))
    , m_givenSliceRecognition(std::move(seams.sliceRecognition))
    , m_sessionModel(services.sessionModel)
    , m_owners(owners.all)
    , m_historyPaging(owners.history)
    , m_transcript(owners.transcript)
    , m_insightsState(owners.insights)
    , m_state(owners.fileImport)
    , m_settings(services.settings)
    , m_storeEnvironment(services.storeEnvironment)
    , m_clock(services.clock)
    , m_files(services.files)
    , m_operations(services.operations)
    , m_engines(engines)
    , m_storeWriter(storeWriter)
    , m_whisperSession(services.whisperSession)
    , m_binding(owners.binding)
    , m_fileTransition(fileTransition)
    , m_resume(std::make_unique<LongSessionInterruptedImportResume>(m_sessionModel, m_transcript, m_settings,
          services.engineResolver, m_storeEnvironment, m_clock, m_files, m_storeWriter, m_context, m_insights,
          m_binding, m_engines, m_fileTranscriptionCancelRequested,
          LongSessionInterruptedImportResume::Steps {
              .requestEngineSelection = [this] { requestEngineSelection(); },
              .noteCancellation
              = [this](const CancellationToken& cancel) { return noteFileTranscriptionCancellation(cancel); },
              .runSliceQueue =
                  [this](LongSessionTranscriptStore store, QString localURL,
                      QList<LongSessionFileSlice> queue, QDateTime started, int initialCompletedCount,
                      int plannedTotalHint, std::optional<CancellationToken> cancel) {
                      return runFileSliceQueue(std::move(store), std::move(localURL), std::move(queue),
                          std::move(started), initialCompletedCount, plannedTotalHint, std::move(cancel));
                  },
              .finalize =
                  [this](LongSessionTranscriptStore store, QString localURL, double sourceDuration) {
                      return finalizeFileTranscription(std::move(store), std::move(localURL), sourceDuration);
                  },
          }))
    , m_engineSliceRecognition(
          std::make_unique<LongSessionFileSliceEngineRecognition>(m_engines, m_sessionModel, m_transcript,
              m_settings, m_files, services.warmPool, services.heavyTasks, m_operations,
              services.whisperService, m_whisperSession, m_binding, m_fileTranscriptionCancelRequested))
    , m_sliceRecognition(m_givenSliceRecognition
              ? *m_givenSliceRecognition
              : static_cast<LongSessionFileSliceRecognition&>(*m_engineSliceRecognition))
{
}

// Defined here because the header only declares the types held by the unique_ptr members, and
// destroying them needs the full types.
LongSessionFileImport::~LongSessionFileImport() = default;

AppLanguage LongSessionFileImport::appLanguage() const
{
    return m_settings.appLanguage();
}

QString LongSessionFileImport::invocationContractID()
{
    return QStringLiteral("long-session-file-json-default-fa-v1");
}

// ---- The tracked run ----

void LongSessionFileImport::beginFileTranscriptionTask(std::function<QCoro::Task<>()> operation)
{
    // A refusal is silent: the operation is dropped, not queued, and a run already tracked is
    // neither cancelled nor replaced.
    if (m_fileTransition.isHeld() || m_binding.continuation() || m_context.hasLiveCaptureResources()
        || m_sessionModel.isLiveActive())
        return;
    // The handle is copied because the member is overwritten below, while the new run still needs
    // the old one to wait for its end. Cancelling only asks the old run to stop.
    const std::optional<TaskHandle> previous = m_fileTranscriptionTask;
    if (previous)
        previous->cancel();
    const QUuid runID = QUuid::createUuid();
    // Set before the task is spawned, since the body compares its own ID with this member to learn
    // whether it is still the current run.
    m_fileTranscriptionRunID = runID;
    auto work = [self = QPointer(this), runID, previous, operation = std::move(operation)](
                    CancellationToken token) -> QCoro::Task<> {
        // The older run ends before this one touches the engines.
        if (previous)
            co_await previous->finished();
        // The road can be destroyed during any co_await, so the QPointer is tested after each one
        // before a member is touched.
        if (!self)
            co_return;
        co_await self->m_engines.releaseRecognitionRuntimes();
        // If run B begins while run A still waits above, the member holds B's ID and A leaves here
        // without calling its operation.
        if (!self || self->m_fileTranscriptionRunID != runID || token.isCancelled())
            co_return;
        co_await operation();
        if (!self)
            co_return;
        // Reached by a superseded run too. This does not take the engines from its successor,
        // which is still waiting for this run to finish.
        co_await self->m_engines.releaseRecognitionRuntimes();
        if (!self || self->m_fileTranscriptionRunID != runID)
            co_return;
        // Only the current run clears the tracking. If B replaced A during A's operation, A has
        // returned above and B's handle and ID stay.
        self->m_fileTranscriptionTask.reset();
        self->m_fileTranscriptionRunID.reset();
    };
    m_fileTranscriptionTask = spawnTask(std::move(work));
}

void LongSessionFileImport::beginResumeFileTranscription()
{
    // The bare this relies on the wrapper, which tests its QPointer just before it calls the
    // operation. Going through the tracked run also means that a resume cancels and replaces a run
    // in progress.
    beginFileTranscriptionTask([this]() -> QCoro::Task<> { co_await resumeFileTranscription(); });
}

QCoro::Task<> LongSessionFileImport::resumeFileTranscription()
{
    return m_resume->resume(currentFileTranscriptionToken(), appLanguage());
}

CancellationToken LongSessionFileImport::currentFileTranscriptionToken() const
{
    // With no run tracked this is a default token, tied to no task.
    return m_fileTranscriptionTask ? m_fileTranscriptionTask->token() : CancellationToken();
}

void LongSessionFileImport::requestCancel(bool cancelTask)
{
    // The flag is shared by reference with the resume and the engine recognition, so both can see
    // the request even when the task itself is not cancelled.
    m_fileTranscriptionCancelRequested = true;
    if (cancelTask && m_fileTranscriptionTask)
        m_fileTranscriptionTask->cancel();
}

void LongSessionFileImport::forgetRun(const std::optional<QUuid>& runID)
{
    // Two empty optionals compare equal, so an empty ID matches only when no run ID is held. With
    // run B current, a call with A's ID changes nothing.
    if (m_fileTranscriptionRunID == runID) {
        m_fileTranscriptionTask.reset();
        m_fileTranscriptionRunID.reset();
    }
}

bool LongSessionFileImport::hasPendingFileTranscription() const
{
    return m_fileTranscriptionTask.has_value() || m_fileTransition.isHeld();
}

QCoro::Task<bool> LongSessionFileImport::cancelAndWaitForFileTranscription(QUuid transitionID)
{
    // A stale claim returns before anything is cancelled or stopped.
    if (!m_fileTransition.isCurrent(transitionID))
        co_return false;
    QPointer<LongSessionFileImport> self(this);
    m_engines.cancelASRWarmup();
    // Without a run the engines are still stopped and the runtime given up. The claim is checked
    // again at the end because it may have changed during the wait.
    if (!m_fileTranscriptionTask) {
        co_await m_engines.stopEnginesAndWait();
        if (!self)
            co_return false;
        m_engines.withdrawLongRuntimeOwner();
        co_return m_fileTransition.isCurrent(transitionID);
    }

    // Both are copied before the first wait, as the members may be cleared or belong to another
    // run by the time this resumes.
    const std::optional<QUuid> runID = m_fileTranscriptionRunID;
    const TaskHandle task = *m_fileTranscriptionTask;
    // The flag goes up before the Whisper shutdown makes a request fail, so code reading it on
    // that failure already sees a cancellation. The task is cancelled separately below, hence
    // false.
    requestCancel(false);
    // Ends a recognition in flight now: the Whisper request fails with its
    // server, the Qwen request sees the task's cancellation.
    m_whisperSession->shutdown();
    task.cancel();
    co_await m_engines.stopEnginesAndWait();
    if (!self)
        co_return false;
    m_engines.withdrawLongRuntimeOwner();
    // Awaited last: the run can only unwind once its recognition has been stopped, and its body
    // still releases the engines before it ends.
    co_await task.finished();
    if (!self || !m_fileTransition.isCurrent(transitionID))
        co_return false;
    // A run begun meanwhile keeps its task.
    forgetRun(runID);
    co_return true;
}
} // namespace velmora
