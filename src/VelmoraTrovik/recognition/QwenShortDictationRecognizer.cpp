/*
 * Runs one dictation through the local Qwen model, either as a single process awaited to its end
 * or through a session leased from the warm pool. The constructor looks up interpreter and model
 * once, and both paths depend on that result. A cold run checks its inputs, evicts idle sessions
 * from the pool, takes the model admission, runs the process, records its timings and gives the
 * admission back. The warm path takes the same admission inside the factory it hands to the pool,
 * and passes the token on to the session.
 */
#include "VelmoraTrovik/recognition/QwenShortDictationRecognizer.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"
#include "VelmoraTrovik/llm/ModelResidencyAdvisor.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedAdmission.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedRecognitionSession.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cmath>

namespace velmora {

namespace {

// Seconds to whole milliseconds, rounded: 10.0 to 10.2504 gives 250. A negative span counts as 0.
qint64 elapsedMs(double from, double to)
{
    return std::max<qint64>(0, std::llround((to - from) * 1000.0));
}

} // namespace

QwenShortDictationRecognizer::QwenShortDictationRecognizer(QwenAsrModelVariant preferredVariant,
    RecognitionLanguage recognitionLanguage, QStringList contextualPhrases, QwenRecognitionServices services)
    : m_preferredVariant(preferredVariant)
    , m_recognitionLanguage(recognitionLanguage)
    , m_contextualPhrases(std::move(contextualPhrases))
    , m_services(std::move(services))
{
    // A lookup that is not set counts as nothing found, and the recogniser is still built;
    // isAvailableForRecognition then answers false.
    m_pythonPath = m_services.resolvePython ? m_services.resolvePython() : std::nullopt;
    // Only the chosen variant: another build would silently change quality.
    if (const auto path = m_services.firstUsablePath ? m_services.firstUsablePath(preferredVariant) : std::nullopt)
        m_resolvedModel = QwenAsrModelResolveResult { *path, preferredVariant, std::nullopt };
}

std::optional<QString> QwenShortDictationRecognizer::languageName() const
{
    switch (m_recognitionLanguage) {
    case RecognitionLanguage::automatic:
        return std::nullopt;
    case RecognitionLanguage::zhCN:
    case RecognitionLanguage::zhTW:
        return QStringLiteral("Chinese");
    case RecognitionLanguage::en:
        return QStringLiteral("English");
    }
    return std::nullopt;
}

std::optional<QString> QwenShortDictationRecognizer::context() const
{
    if (m_contextualPhrases.isEmpty())
        return std::nullopt;
    return m_contextualPhrases.mid(0, kMaxContextPhrases).join(QChar(0xFF0C));
}

QString QwenShortDictationRecognizer::modelIdentity() const
{
    // A trailing slash has to go first, or fileName would be empty: "/models/qwen/" gives "qwen".
    if (m_resolvedModel)
        return QFileInfo(QDir::cleanPath(m_resolvedModel->path)).fileName();
    return QStringLiteral("unavailable:") + toString(m_preferredVariant);
}

RecognitionRuntimeProfile QwenShortDictationRecognizer::runtimeProfile() const
{
    return { QStringLiteral("qwen3Asr:") + modelIdentity(), RecognitionRuntimeResourceType::localHeavyModel, 180.0,
        std::nullopt, true };
}

ShortDictationWarmRecognizerPool::Key QwenShortDictationRecognizer::poolKey() const
{
    using Key = ShortDictationWarmRecognizerPool::Key;
    const QString modelPath = m_resolvedModel ? m_resolvedModel->path : QString();
    // A value the warm helper is built with belongs in here; left out, it would let the pool treat
    // a helper made for other settings as a match. The NUL between parts keeps neighbours apart:
    // "ab" and "c" cannot read the same as "a" and "bc".
    const QStringList parts { Key::fileIdentity(m_pythonPath.value_or(QString())), Key::fileIdentity(modelPath),
        languageName().value_or(QStringLiteral("auto")), context().value_or(QString()),
        QStringLiteral("qwen-short-v2") };
    return { QStringLiteral("qwen3Asr"), modelPath, parts.join(QChar(0)) };
}

void QwenShortDictationRecognizer::note(
    const QString& key, const QString& value, const std::optional<QString>& sampleDirectory) const
{
    JsonObject batch;
    batch.insert(key, value);
    m_services.recorder().noteBatch(batch, sampleDirectory);
}

QCoro::Task<RecognitionOutcome> QwenShortDictationRecognizer::recognize(ShortDictationRecognitionRequest request) const
{
    // A copy: the value may be gone while the recognition suspends.
    const QwenShortDictationRecognizer self = *this;
    Clock& clock = *self.m_services.clock;
    // Tested ahead of the input checks, so a request that is already late reads as a time-out even
    // when the model is missing.
    if (request.deadlineUptime && *request.deadlineUptime <= clock.monotonicSeconds())
        co_return RecognitionOutcome::timeout();
    if (!self.m_pythonPath) {
        self.note(QStringLiteral("qwenSkip"), QStringLiteral("python-missing"), request.sampleDirectory);
        co_return RecognitionOutcome::failed();
    }
    if (!self.m_resolvedModel) {
        self.note(QStringLiteral("qwenSkip"), QStringLiteral("model-missing"), request.sampleDirectory);
        co_return RecognitionOutcome::failed();
    }
    // A path that names a folder is turned away too.
    if (!QFileInfo(request.audioFilePath).isFile()) {
        self.note(QStringLiteral("qwenSkip"), QStringLiteral("audio-missing"), request.sampleDirectory);
        co_return RecognitionOutcome::failed();
    }

    // The clock is read before the eviction, so admissionWaitMs covers both the eviction and the
    // wait for the token.
    const double start = clock.monotonicSeconds();
    // A warm session keeps the admission until its helper has exited, so idle ones are cleared out
    // before the cold run asks for it; otherwise the request could wait on a helper that nobody is
    // using.
    auto evicting = self.m_services.pool->evictIdleAndWait();
    co_await std::move(evicting);
    QwenShortDictationPreparedAdmission& admission = *self.m_services.admission;
    // The caller's own leased session may hold the model: it will not let go
    // before this recognition ends, so waiting could only run out the clock.
    if (admission.isHeldByPrepared() && self.m_services.pool->hasOpenLease()) {
        self.note(QStringLiteral("qwenSkip"), QStringLiteral("model-admission-timeout"), request.sampleDirectory);
        co_return RecognitionOutcome::timeout();
    }
    CancellationToken cancel;
    auto acquiring = admission.acquireForCold(request.deadlineUptime, cancel);
    const std::optional<QUuid> token = co_await std::move(acquiring);
    // No token has two readings: a cancelled wait ends as failed, any other as a time-out. Nothing
    // is held at this point, so neither return has anything to release.
    if (!token) {
        if (cancel.isCancelled()) {
            self.note(
                QStringLiteral("qwenSkip"), QStringLiteral("model-admission-cancelled"), request.sampleDirectory);
            co_return RecognitionOutcome::failed();
        }
        self.note(QStringLiteral("qwenSkip"), QStringLiteral("model-admission-timeout"), request.sampleDirectory);
        co_return RecognitionOutcome::timeout();
    }

    const double admitted = clock.monotonicSeconds();
    self.note(QStringLiteral("qwenModel"), self.modelIdentity(), request.sampleDirectory);
    const double processingStart = clock.monotonicSeconds();

    QwenAsrService service(*self.m_services.files);
    service.pythonPathProvider = [python = self.m_pythonPath] { return python; };
    service.modelPathProvider = [model = self.m_resolvedModel->path] { return std::optional<QString>(model); };
    // The limit is worked out when the process is about to start, so time spent on eviction and
    // admission comes off it: a deadline of 100 with the clock at 40 leaves 60 seconds. Without a
    // deadline the fixed 300 seconds apply. The captures live in the closure held by service,
    // which stays in this frame until the transcription has been awaited.
    service.processRunner = [runProcess = self.m_services.runProcess, deadline = request.deadlineUptime, &clock](
                                QString binary, QStringList arguments,
                                CancellationToken runCancel) -> QCoro::Task<Result<std::optional<QString>>> {
        double timeout = kNoDeadlineProcessSeconds;
        if (deadline) {
            timeout = *deadline - clock.monotonicSeconds();
            // No time left: fail as a time-out instead of starting a process.
            if (!(timeout > 0))
                co_return std::unexpected(Error(QwenAsrProcessRunError::timedOut));
        }
        auto running = runProcess(std::move(binary), std::move(arguments), timeout, std::move(runCancel));
        co_return co_await std::move(running);
    };
    auto transcribing = service.transcribeCandidateDetailed(
        request.audioFilePath, self.languageName(), self.context(), cancel);
    const QwenAsrService::CandidateTranscribeOutcome candidate = co_await std::move(transcribing);
    RecognitionOutcome outcome;
    switch (candidate.kind) {
    case QwenAsrService::CandidateTranscribeOutcome::Kind::candidate:
        outcome = RecognitionOutcome::makeText(candidate.candidate.text);
        break;
    case QwenAsrService::CandidateTranscribeOutcome::Kind::empty:
        outcome = RecognitionOutcome::empty();
        break;
    case QwenAsrService::CandidateTranscribeOutcome::Kind::failed:
        outcome = RecognitionOutcome::failed();
        break;
    case QwenAsrService::CandidateTranscribeOutcome::Kind::timeout:
        outcome = RecognitionOutcome::timeout();
        break;
    }

    const double end = clock.monotonicSeconds();
    JsonObject payload;
    // With start at 10.0, admitted at 10.4 and end at 12.9 the three read about 400, 2500 and
    // 2900. The processing clock is read after the model note, so the first two can add up to a
    // little less than the total.
    payload.insert(QStringLiteral("admissionWaitMs"), elapsedMs(start, admitted));
    payload.insert(QStringLiteral("processAndParseMs"), elapsedMs(processingStart, end));
    payload.insert(QStringLiteral("totalMs"), elapsedMs(start, end));
    payload.insert(QStringLiteral("outcome"), outcomeName(outcome.kind, OutcomeNaming::recognizerTiming));
    payload.insert(QStringLiteral("metricSource"), QStringLiteral("qwen-cold-wrapper"));
    self.m_services.recorder().emit(
        QStringLiteral("delivery.qwen.wrapper.timing"), request.requestID, request.sampleDirectory, payload);
    // The one release for the token taken above: a return added between the acquire and this line
    // must release it too, or later model loads would find the admission still taken.
    admission.release(*token);
    co_return outcome;
}

PreparedSessionPtr QwenShortDictationRecognizer::makePreparedRecognitionSession() const
{
    if (!m_pythonPath || !m_resolvedModel)
        return nullptr;
    const QString modelPath = m_resolvedModel->path;
    const auto estimate = ModelResidencyAdvisor::estimatedPeakResidentBytes(modelPath, kPeakResidencyFactor);
    // The factory holds copies of what it needs and no reference to this recogniser, so it can run
    // after the recogniser is gone.
    auto factory = [services = m_services, python = *m_pythonPath, modelPath, language = languageName(),
                       context = context()]() -> PreparedSessionPtr {
        // From here on the token has one owner at a time: the branch without a live helper
        // releases it, and the success path hands it to the session.
        const std::optional<QUuid> token = services.admission->tryAcquirePrepared();
        if (!token)
            return nullptr; // a model holder or a cold waiter is there first
        QwenLiveAsr::Configuration configuration;
        configuration.pythonPathProvider = [python] { return std::optional<QString>(python); };
        configuration.modelPathProvider = [modelPath] { return std::optional<QString>(modelPath); };
        // A fresh UUID in the name gives each helper its own script path, so two sessions do not
        // write over one another's file.
        configuration.scriptPath = QDir(QDir::tempPath())
                                       .filePath(QStringLiteral("velmora-qwen-short-prewarm-")
                                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                           + QStringLiteral(".py"));
        configuration.retiringProcessExitTimeout = 2;
        std::shared_ptr<QwenLiveAsr> liveAsr = services.makeLiveAsr ? services.makeLiveAsr(configuration) : nullptr;
        if (!liveAsr) {
            services.admission->release(*token);
            return nullptr;
        }
        return std::make_shared<QwenShortDictationPreparedRecognitionSession>(std::move(liveAsr), language, context,
            *token, ModelResidencyAdvisor::estimatedPeakResidentBytes(modelPath, kPeakResidencyFactor), services);
    };
    return m_services.pool->checkout(poolKey(), estimate, std::move(factory));
}

QwenShortDictationRecognizerFactory::QwenShortDictationRecognizerFactory(QwenRecognitionServices services)
    : m_services(std::move(services))
{
}

RecognizerPtr QwenShortDictationRecognizerFactory::makeRecognizer(const AppSettings& settings) const
{
    // The settings are read once, here: a recogniser already made keeps its variant, language and
    // phrases, and a change reaches only those made later.
    return std::make_shared<QwenShortDictationRecognizer>(parseQwenAsrModelVariant(settings.qwenAsrModelVariantStorage()),
        parseRecognitionLanguage(settings.recognitionLanguage()),
        SpeechTranscriptionSelector::parseUserPhrases(settings.customRecognitionPhrases()), m_services);
}

} // namespace velmora
