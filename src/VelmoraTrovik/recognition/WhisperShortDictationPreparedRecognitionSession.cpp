#include "VelmoraTrovik/recognition/WhisperShortDictationPreparedRecognitionSession.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/recognition/WhisperShortDictationRecognizer.h"

#include <QUuid>

namespace velmora {

namespace {

using Session = WhisperShortDictationPreparedRecognitionSession;
using PreparedResult = ShortDictationPreparedRecognitionResult;

// Takes whatever server processes the helper still holds, stops them and
// waits up to the exit wait; `hold` lets go only when this ends.
TaskHandle startClosing(TaskKeeper& tasks, std::shared_ptr<WhisperPersistentSession> helper,
    std::shared_ptr<StructureWarmup::RecognitionHold> hold)
{
    return tasks.start([helper, hold]() -> QCoro::Task<> {
        const std::vector<WhisperPersistentSession::Process> processes = helper->detachProcesses();
        auto stopping = WhisperPersistentSession::stopAndWaitForExit(processes, Session::kExitWait);
        co_await std::move(stopping);
        helper->forgetDrained(processes);
    });
}

} // namespace

Session::WhisperShortDictationPreparedRecognitionSession(std::shared_ptr<WhisperPersistentSession> helper,
    QString modelPath, QString language, std::optional<QString> prompt, WhisperService service,
    std::optional<quint64> estimatedPeakResidentBytes, Environment environment)
    : m_helper(std::move(helper))
    , m_modelPath(std::move(modelPath))
    , m_language(std::move(language))
    , m_prompt(std::move(prompt))
    , m_service(std::move(service))
    , m_estimatedPeakResidentBytes(estimatedPeakResidentBytes)
    , m_environment(std::move(environment))
{
    if (!m_environment.clock)
        qFatal("WhisperShortDictationPreparedRecognitionSession: the environment lacks a clock");
}

Session::~WhisperShortDictationPreparedRecognitionSession()
{
    if (m_didShutdown)
        return;
    if (m_warmup)
        m_warmup->cancel();
    // The helper is not shut down first: the closing work stops what it holds.
    (void)startClosing(*m_environment.tasks, m_helper, m_structureWarmupHold);
}

ShortDictationWarmRecognizerPool& Session::pool() const
{
    return *m_environment.pool;
}

Clock& Session::clock() const
{
    return *m_environment.clock;
}

bool Session::isReadyForRecognition() const
{
    return !m_didShutdown && m_helper->hasReadyServer();
}

void Session::warmUp()
{
    // A ready server is warmed up too: each dictation's warm-up looks at the
    // machine again, and relaunches the server while the person speaks when
    // another decoder setting fits it better.
    if (m_didShutdown || m_warmup)
        return;
    const quint64 generation = ++m_warmupGeneration;
    LocalHeavyTaskScheduler* scheduler = m_environment.scheduler;
    std::weak_ptr<Session> weak = weak_from_this();
    TaskHandle handle = m_environment.tasks->start([weak, scheduler, generation](CancellationToken token) {
        return runWarmUp(weak, scheduler, generation, token);
    });
    // A warm-up refused at once has already ended; keeping its handle would
    // block every later warm-up.
    if (!handle.isFinished())
        m_warmup = handle;
}

QCoro::Task<> Session::runWarmUp(std::weak_ptr<Session> weak, LocalHeavyTaskScheduler* scheduler,
    quint64 generation, CancellationToken token)
{
    LocalHeavyTaskScheduler::Operation<bool> operation
        = [weak](CancellationToken operationToken) { return warmUpOperation(weak, operationToken); };
    auto running
        = scheduler->run<bool>(QUuid::createUuid(), LocalHeavyWorkload::warmup, LocalHeavyTaskDeadlines {},
            LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(operation), token);
    // A lane refusal or a failed preparation leaves the session cold; the
    // next recognition starts the server itself.
    const Result<bool> answer = co_await std::move(running);
    (void)answer;
    if (auto self = weak.lock(); self && self->m_warmupGeneration == generation)
        self->m_warmup.reset();
}

QCoro::Task<Result<bool>> Session::warmUpOperation(std::weak_ptr<Session> weak, CancellationToken token)
{
    ShortDictationWarmRecognizerPool* pool = nullptr;
    {
        const auto self = weak.lock();
        if (!self || self->m_didShutdown || token.isCancelled())
            co_return false;
        pool = &self->pool();
    }
    // A long session's own runtime goes first, before any server starts.
    auto yielding = pool->yieldLongSessionRuntimes();
    co_await std::move(yielding);

    std::shared_ptr<WhisperPersistentSession> helper;
    std::optional<WhisperService> service;
    QString modelPath;
    QString language;
    std::optional<QString> prompt;
    std::function<std::optional<QString>(const QString&)> resolveServer;
    {
        const auto self = weak.lock();
        if (!self || self->m_didShutdown || token.isCancelled())
            co_return false;
        helper = self->m_helper;
        service = self->m_service;
        modelPath = self->m_modelPath;
        language = self->m_language;
        prompt = self->m_prompt;
        resolveServer = self->m_environment.resolveServer;
    }
    if (!resolveServer)
        resolveServer = [](const QString& cli) { return WhisperRuntimeManager::resolveServer(cli); };

    // The lookups touch the disk and the policy may hash the model.
    auto select = [service, resolveServer, modelPath, language,
                      prompt]() -> std::optional<WhisperPersistentSession::Configuration> {
        const std::optional<QString> binary
            = service->binaryPathProvider ? service->binaryPathProvider() : std::nullopt;
        if (!binary)
            return std::nullopt;
        const std::optional<QString> server = resolveServer(*binary);
        if (!server)
            return std::nullopt;
        // The same contract the service selects with for a request on this server.
        const WhisperBackendPolicy::Selection selection
            = service->backendPolicy->select(*binary, modelPath, language, prompt,
                WhisperShortDictationRecognizer::kInvocationContractID
                    + WhisperService::kPersistentServerContractSuffix);
        return WhisperPersistentSession::Configuration { *binary, *server, modelPath, selection.backend,
            true };
    };
    const std::optional<WhisperPersistentSession::Configuration> configuration
        = co_await runBlocking(std::move(select));
    if (!configuration)
        co_return false;
    {
        // A shutdown meanwhile took the helper's processes: start nothing now.
        const auto self = weak.lock();
        if (!self || self->m_didShutdown || token.isCancelled())
            co_return false;
    }
    auto preparing = helper->followMachine(*configuration);
    const WhisperPersistentSession::PreparationResult prepared = co_await std::move(preparing);
    co_return prepared.readyServer() != nullptr;
}

QCoro::Task<PreparedResult> Session::recognize(ShortDictationRecognitionRequest request, PartialCallback)
{
    // Kept alive across the transcription, which works through the helper.
    const std::shared_ptr<Session> self = weak_from_this().lock();
    if (m_didShutdown)
        co_return PreparedResult::fallbackRequired();
    if (request.deadlineUptime && *request.deadlineUptime <= clock().monotonicSeconds())
        co_return PreparedResult::terminal(RecognitionOutcome::timeout());

    // A running preparation is abandoned; the request prepares the server
    // itself, joining a launch that is still on its way.
    ++m_warmupGeneration;
    if (m_warmup) {
        m_warmup->cancel();
        m_warmup.reset();
    }

    WhisperService::Request transcription;
    transcription.audioPath = request.audioFilePath;
    transcription.modelPath = m_modelPath;
    transcription.language = m_language;
    transcription.initialPrompt = m_prompt;
    transcription.invocationContractID = WhisperShortDictationRecognizer::kInvocationContractID;
    transcription.disableFlashAttention = true;
    transcription.enforceAudioTimelineBounds = true;
    transcription.persistentSession = m_helper.get();
    auto transcribing
        = m_service.transcribeCandidateUsingSelectedBackend(transcription, m_recognitionCancellation);
    const WhisperService::SelectedBackendCandidateResult result = co_await std::move(transcribing);

    if (m_didShutdown)
        co_return PreparedResult::fallbackRequired();
    if (const RecognitionCandidate* candidate = result.outcome.recognized())
        co_return PreparedResult::terminal(RecognitionOutcome::makeText(candidate->text));
    if (result.outcome.isEmpty())
        co_return PreparedResult::terminal(RecognitionOutcome::empty());
    co_return PreparedResult::terminal(RecognitionOutcome::failed());
}

void Session::shutdown()
{
    if (m_didShutdown)
        return;
    m_didShutdown = true;
    ++m_warmupGeneration;
    if (m_warmup) {
        m_warmup->cancel();
        m_warmup.reset();
    }
    m_recognitionCancellation.cancel();
    std::shared_ptr<StructureWarmup::RecognitionHold> hold = std::move(m_structureWarmupHold);
    m_structureWarmupHold.reset();
    m_helper->shutdown();
    m_closing = startClosing(*m_environment.tasks, m_helper, std::move(hold));
}

void Session::deferStructureWarmupUntilExit(std::shared_ptr<StructureWarmup::RecognitionHold> hold)
{
    if (m_didShutdown)
        return;
    m_structureWarmupHold = std::move(hold);
}

QCoro::Task<> Session::shutdownAndWaitForExit()
{
    shutdown();
    if (!m_closing)
        co_return;
    const TaskHandle closing = *m_closing;
    co_await closing.finished();
}

} // namespace velmora
