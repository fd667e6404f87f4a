/*
 * Transcribes a finished recording with a local Whisper model, either in one cold run or through a
 * warm session borrowed from the pool. The factory turns the settings into a recogniser, whose
 * constructor looks up the tool and starts a backend selection in the background. The cold path
 * checks its files, has the pool evict idle sessions, runs the service and writes notes on the run
 * to the sample recorder. The warm path builds a key from all that shapes a session and hands the
 * pool that key with a function that makes a new one.
 */
#include "VelmoraTrovik/recognition/WhisperShortDictationRecognizer.h"

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperLanguageCode.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include <QFileInfo>
#include <QThreadPool>

namespace velmora {

namespace {

constexpr double kPeakResidentFactor = 1.3;

// Whatever is not metal is reported as "cpu", so a further backend would need its own case here.
QString backendName(WhisperExecutionBackend backend)
{
    return backend == WhisperExecutionBackend::metal ? QStringLiteral("metal") : QStringLiteral("cpu");
}

JsonObject skipNote(const QString& reason)
{
    JsonObject note;
    note.insert(QStringLiteral("whisperSkip"), reason);
    return note;
}

// Requested and effective backend are noted separately because a run may end on another backend
// than it asked for; without an effective one the note says "unknown".
JsonObject backendNotes(const WhisperService::SelectedBackendCandidateResult& result)
{
    JsonObject notes;
    notes.insert(QStringLiteral("whisperRequestedBackend"), backendName(result.requestedBackend));
    notes.insert(QStringLiteral("whisperEffectiveBackend"),
        result.effectiveBackend ? backendName(*result.effectiveBackend) : QStringLiteral("unknown"));
    notes.insert(
        QStringLiteral("whisperBackendProfile"), result.profileID.value_or(QStringLiteral("unavailable")));
    notes.insert(QStringLiteral("whisperBackendSelectionReason"), result.selectionReason);
    notes.insert(QStringLiteral("whisperBackendSelectionMs"), result.selectionMs);
    notes.insert(QStringLiteral("whisperCPUFallback"), result.usedCPUFallback);
    // Left out when the service could not tell, so a missing key is distinct from a noted false.
    if (result.metalUsed)
        notes.insert(QStringLiteral("whisperMetalUsed"), *result.metalUsed);
    if (result.outcome.isFailed() && result.failureKind)
        notes.insert(QStringLiteral("whisperFailureKind"), toString(*result.failureKind));
    return notes;
}

} // namespace

WhisperShortDictationRecognizer::WhisperShortDictationRecognizer(WhisperModelTier tier, QString modelPath,
    ModelAvailability modelIsAvailable, QString whisperLanguageCode, QStringList contextualPhrases,
    WhisperService service, Environment environment)
    : m_tier(tier)
    , m_whisperLanguageCode(std::move(whisperLanguageCode))
    , m_contextualPhrases(std::move(contextualPhrases))
    , m_modelPath(std::move(modelPath))
    , m_modelIsAvailable(std::move(modelIsAvailable))
    , m_service(std::move(service))
    , m_environment(std::move(environment))
{
    if (!m_environment.clock)
        qFatal("WhisperShortDictationRecognizer: the environment lacks a clock");
    if (!m_environment.makePersistentSession)
        qFatal("WhisperShortDictationRecognizer: the environment lacks a persistent session factory");
    // Assigned in the body, not the initialiser list: m_binaryPath is declared before m_service,
    // so an initialiser would read the service before it is constructed. The answer is kept for
    // the recogniser's lifetime; a tool installed later is not noticed by this instance.
    m_binaryPath = m_service.binaryPathProvider ? m_service.binaryPathProvider() : std::nullopt;
    if (!m_binaryPath)
        return;
    // Warms the policy's hash cache ahead of the first run; nothing waits for it.
    WhisperBackendPolicy* policy = m_service.backendPolicy;
    // The task holds copies and the bare policy pointer, never the recogniser, which may be gone
    // before the task runs. It selects with the same contract ID and prompt that recognize()
    // sends.
    QThreadPool::globalInstance()->start(
        [policy, binary = *m_binaryPath, model = m_modelPath, language = m_whisperLanguageCode,
            prompt = initialPrompt(m_contextualPhrases)] {
            (void)policy->select(binary, model, language, prompt, kInvocationContractID);
        });
}

std::optional<QString> WhisperShortDictationRecognizer::initialPrompt(const QStringList& contextualPhrases)
{
    if (contextualPhrases.isEmpty())
        return std::nullopt;
    // Earlier phrases take precedence: of 40 phrases, the last 8 are dropped.
    return contextualPhrases.mid(0, kMaximumPromptPhrases).join(QStringLiteral("\uFF0C"));
}

std::optional<quint64> WhisperShortDictationRecognizer::estimatedPeakResidentBytes(const QString& modelPath)
{
    const QFileInfo info(modelPath);
    if (!info.exists())
        return std::nullopt;
    // A file of 1001 bytes gives 1301.3, returned as 1301.
    return static_cast<quint64>(static_cast<double>(info.size()) * kPeakResidentFactor);
}

ShortDictationWarmRecognizerPool& WhisperShortDictationRecognizer::pool() const
{
    return *m_environment.pool;
}

SessionSampleRecorder& WhisperShortDictationRecognizer::sampleRecorder() const
{
    return *m_environment.sampleRecorder;
}

std::optional<QString> WhisperShortDictationRecognizer::serverFor(const QString& cliPath) const
{
    return m_environment.resolveServer ? m_environment.resolveServer(cliPath)
                                       : WhisperRuntimeManager::resolveServer(cliPath);
}

WhisperShortDictationPreparedRecognitionSession::Environment
WhisperShortDictationRecognizer::sessionEnvironment() const
{
    // Filled by position, so the order must follow the fields of the session's Environment; the
    // two resolver functions share a type, and an empty one is passed on for the session to apply
    // its own default.
    return { m_environment.pool, m_environment.scheduler, m_environment.clock, m_environment.resolveServer,
        m_environment.tasks };
}

QString WhisperShortDictationRecognizer::modelIdentity() const
{
    // Only the last path component counts: models in different folders with the same file name
    // share an identity.
    return QFileInfo(m_modelPath).fileName();
}

RecognitionRuntimeProfile WhisperShortDictationRecognizer::runtimeProfile() const
{
    return { QStringLiteral("whisper:") + modelIdentity(), RecognitionRuntimeResourceType::localHeavyModel,
        kStartupTimeoutSeconds, std::nullopt, false };
}

bool WhisperShortDictationRecognizer::isAvailableForRecognition() const
{
    // The model is asked about on each call, while the tool is the one found at construction. The
    // availability function is called unchecked, so it must not be empty.
    return m_modelIsAvailable() && m_binaryPath.has_value();
}

QCoro::Task<RecognitionOutcome> WhisperShortDictationRecognizer::recognize(
    ShortDictationRecognitionRequest request) const
{
    // The value may be gone by the time the transcription ends.
    const WhisperShortDictationRecognizer self = *this;
    // Both file checks come before the eviction, so a run that cannot start does not cost the pool
    // its idle session.
    if (!self.m_modelIsAvailable()) {
        self.sampleRecorder().noteBatch(skipNote(QStringLiteral("model-missing")), request.sampleDirectory);
        co_return RecognitionOutcome::failed();
    }
    if (!QFileInfo::exists(request.audioFilePath)) {
        self.sampleRecorder().noteBatch(skipNote(QStringLiteral("audio-missing")), request.sampleDirectory);
        co_return RecognitionOutcome::failed();
    }

    // An idle warm session of any engine leaves, and has exited, before this
    // run loads the model once more.
    auto evicting = self.pool().evictIdleAndWait();
    co_await std::move(evicting);

    // These are the settings a prepared session sends too, except that no persistent session is
    // set, which makes this the cold run. A change to one path usually belongs in the other.
    WhisperService::Request transcription;
    transcription.audioPath = request.audioFilePath;
    transcription.modelPath = self.m_modelPath;
    transcription.language = self.m_whisperLanguageCode;
    transcription.initialPrompt = initialPrompt(self.m_contextualPhrases);
    transcription.invocationContractID = kInvocationContractID;
    transcription.disableFlashAttention = true;
    transcription.enforceAudioTimelineBounds = true;
    auto transcribing = self.m_service.transcribeCandidateUsingSelectedBackend(transcription);
    const WhisperService::SelectedBackendCandidateResult result = co_await std::move(transcribing);

    if (request.sampleDirectory)
        self.sampleRecorder().noteBatch(backendNotes(result), request.sampleDirectory);

    // Silence and failure stay apart: an empty outcome means the run worked but found no text.
    if (const RecognitionCandidate* candidate = result.outcome.recognized())
        co_return RecognitionOutcome::makeText(candidate->text);
    if (result.outcome.isEmpty())
        co_return RecognitionOutcome::empty();
    co_return RecognitionOutcome::failed();
}

std::optional<ShortDictationWarmRecognizerPool::Key>
WhisperShortDictationRecognizer::preparedSessionKey() const
{
    if (!m_binaryPath)
        return std::nullopt;
    const std::optional<QString> server = serverFor(*m_binaryPath);
    if (!server)
        return std::nullopt;
    using Key = ShortDictationWarmRecognizerPool::Key;
    // The prompt goes in, not the phrase list, so editing phrase 33 leaves the key unchanged and a
    // warm session stays usable. Anything else that alters what a session is built with has to be
    // added here, or the pool could lend a session made for old settings.
    const QStringList fields { Key::fileIdentity(*m_binaryPath), Key::fileIdentity(*server),
        Key::fileIdentity(m_modelPath), m_whisperLanguageCode,
        initialPrompt(m_contextualPhrases).value_or(QString()), kPoolKeyVersion };
    // A null character cannot occur in a file path, so it keeps neighbouring fields apart: "ab"
    // and "c" do not read the same as "a" and "bc".
    return Key { identifier(), m_modelPath, fields.join(QChar(u'\0')) };
}

PreparedSessionPtr WhisperShortDictationRecognizer::makePreparedRecognitionSession() const
{
    if (!m_modelIsAvailable())
        return nullptr;
    const std::optional<ShortDictationWarmRecognizerPool::Key> key = preparedSessionKey();
    if (!key)
        return nullptr;
    const std::optional<quint64> estimate = estimatedPeakResidentBytes(m_modelPath);
    const PersistentSessionFactory makeHelper = m_environment.makePersistentSession;
    // The function owns copies of all it needs, so it does not depend on this recogniser still
    // existing when the pool calls it.
    return pool().checkout(*key, estimate,
        [makeHelper, model = m_modelPath, language = m_whisperLanguageCode,
            prompt = initialPrompt(m_contextualPhrases), service = m_service, estimate,
            environment = sessionEnvironment()]() -> PreparedSessionPtr {
            // The helper is made only here, so no whisper-server session object is created unless
            // the pool asks for a new session.
            return std::make_shared<WhisperShortDictationPreparedRecognitionSession>(
                makeHelper(), model, language, prompt, service, estimate, environment);
        });
}

WhisperShortDictationRecognizerFactory::WhisperShortDictationRecognizerFactory(
    WhisperRecognitionServices services)
    : m_services(std::move(services))
{
}

RecognizerPtr WhisperShortDictationRecognizerFactory::makeRecognizer(const AppSettings& settings) const
{
    // An unknown stored tier falls back to small instead of failing.
    const WhisperModelTier tier
        = whisperModelTierFromString(settings.whisperModelTierStorage()).value_or(WhisperModelTier::small);
    // Whisper finds the language itself when the user left it automatic.
    const RecognitionLanguage recognitionLanguage = parseRecognitionLanguage(settings.recognitionLanguage());
    const QString language = recognitionLanguage == RecognitionLanguage::automatic
        ? QStringLiteral("auto")
        : whisperLanguageCode(speechLocaleIdentifier(recognitionLanguage, settings.appLanguage()));
    // These pointers are dereferenced before the recogniser's constructor checks its clock, so all
    // three must be set.
    WhisperService service(*m_services.backendPolicy, *m_services.environment.clock, *m_services.files);
    // The lookup runs once, while the capture is initialised; later calls return the saved path.
    // Warm sessions copy the service and with it this provider, so they use the same tool as the
    // cold path.
    service.binaryPathProvider = [binary = WhisperService::resolveWhisperBinary()] { return binary; };
    // The usability check is captured as a function, not a result, so a model added or removed
    // later is seen by the next call.
    return std::make_shared<WhisperShortDictationRecognizer>(
        tier, m_services.modelPath(tier),
        [isUsable = m_services.isModelUsable, tier] { return isUsable(tier); }, language,
        SpeechTranscriptionSelector::parseUserPhrases(settings.customRecognitionPhrases()),
        std::move(service), m_services.environment);
}

} // namespace velmora
