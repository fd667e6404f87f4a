// The wait of one slice of an imported file in the heavy-task lane, as
// long-session recognition: the short-dictation recogniser leaves memory
// before the slice goes to its engine. The recognition's construction.

#include "VelmoraTrovik/longsession/LongSessionFileSliceEngineRecognition.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileSlice.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPointer>

namespace velmora {

namespace {

using Outcome = LongSessionFileSliceEngineRecognition::Outcome;

// The one text for a slice that ends in this unit without an engine's answer: cancelled before it
// queued, its recognition object gone, or no result from the lane.
const QString kLaneCancelledMessage = QStringLiteral("识别已取消");

} // namespace

// Only binds references and starts nothing. The Whisper session is bound as the owner's shared
// pointer and the cancel flag as the owner's variable, so a later change to either is seen here
// without being passed in again.
LongSessionFileSliceEngineRecognition::LongSessionFileSliceEngineRecognition(LongSessionEngines& engines,
    LongSessionSessionModel& sessionModel, LongSessionTranscript& transcript, AppSettings& settings,
    GateFileManager& files, ShortDictationWarmRecognizerPool& warmPool, LocalHeavyTaskScheduler& heavyTasks,
    LongSessionCoordinatorOperations& operations, WhisperService& whisperService,
    std::shared_ptr<WhisperPersistentSession>& whisperSession, const LongSessionBoundSessionView& binding,
    const bool& cancelRequested)
    : m_engines(engines)
    , m_sessionModel(sessionModel)
    , m_transcript(transcript)
    , m_settings(settings)
    , m_files(files)
    , m_warmPool(warmPool)
    , m_heavyTasks(heavyTasks)
    , m_operations(operations)
    , m_whisperService(whisperService)
    , m_whisperSession(whisperSession)
    , m_binding(binding)
    , m_fileTranscriptionCancelRequested(cancelRequested)
{
}

LongSessionFileSliceEngineRecognition::~LongSessionFileSliceEngineRecognition() = default;

AppLanguage LongSessionFileSliceEngineRecognition::appLanguage() const
{
    return m_settings.appLanguage();
}

QCoro::Task<LongSessionFileSliceEngineRecognition::Outcome> LongSessionFileSliceEngineRecognition::recognise(
    LongSessionFileSlice slice, QString sourceURL, int attempt, CancellationToken cancel)
{
    // This object may be destroyed while the coroutine is suspended, so members are touched after
    // a wait only once this pointer has been checked again.
    QPointer self(this);
    co_await m_engines.registerLongRuntimeOwner();
    // A cancel that came during the registration ends here, before the slice takes a place in the
    // lane.
    if (!self || cancel.isCancelled())
        co_return Outcome::failed(kLaneCancelledMessage, attempt);

    // The captures live in this closure and not in its coroutine's frame, so the closure has to
    // stay alive until the task it returned has ended.
    LocalHeavyTaskScheduler::Operation<Outcome> operation
        = [self, slice, sourceURL, attempt](CancellationToken token) -> QCoro::Task<Result<Outcome>> {
        if (self) {
            // The short-dictation model leaves memory before this one runs.
            self->m_warmPool.beginEvictionOfPooledEntry();
            co_await self->m_warmPool.evictIdleAndWait();
        }
        // Covers both an object that was gone before admission and one destroyed during the
        // eviction wait.
        if (!self)
            co_return Outcome::failed(kLaneCancelledMessage, attempt);
        TROVLOG_INFO(
            Trovlog::session(), "LongSession ASR admitted file slice=%ld attempt=%ld", slice.index, attempt);
        // The engine step gets the token the lane hands to the operation, not the caller's own,
        // which goes to the lane below.
        co_return co_await self->transcribeOneFileSliceWithRuntime(slice, sourceURL, attempt, token);
    };
    // Each call queues under a new identity, so a second attempt at the same slice is a separate
    // task to the lane.
    auto admitted = m_heavyTasks.run<Outcome>(QUuid::createUuid(), LocalHeavyWorkload::longSessionASR,
        LocalHeavyTaskDeadlines {}, LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(operation),
        cancel);
    const Result<Outcome> answer = co_await std::move(admitted);
    // An answer without a value becomes a failed outcome with this attempt's number; a failure
    // reported by the engine step is itself a value and is returned unchanged.
    if (!self || !answer)
        co_return Outcome::failed(kLaneCancelledMessage, attempt);
    co_return *answer;
}

} // namespace velmora
