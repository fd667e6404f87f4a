#pragma once

#include "VelmoraTrovik/values/WhisperModelTier.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/recognition/WhisperShortDictationPreparedRecognitionSession.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class SessionSampleRecorder;
class TaskKeeper;
class WhisperBackendPolicy;
class WhisperPersistentSession;

// The final recogniser over the local whisper.cpp runtime and a ggml model.
// The cold path transcribes the whole recording with whatever WhisperService
// picks; the warm path is a prepared session with a loaded whisper-server,
// lent by the warm recogniser pool.
//
// An immutable value; recognize() and makePreparedRecognitionSession() run on
// the main thread.
class WhisperShortDictationRecognizer final : public ShortDictationRecognizer {
public:
    static inline const QString kInvocationContractID
        = QStringLiteral("short-dictation-complete-json-nfa-v1");
    // Changing what a warm session sends means changing this tag, so the pool
    // replaces sessions made under the old one.
    static inline const QString kPoolKeyVersion = QStringLiteral("short-json-nfa-v2");
    static constexpr qsizetype kMaximumPromptPhrases = 32;
    static constexpr double kStartupTimeoutSeconds = 180;

    using ModelAvailability = std::function<bool()>;
    using PersistentSessionFactory = std::function<std::shared_ptr<WhisperPersistentSession>()>;

    // What the recogniser works with beyond its engine. The pool, the
    // scheduler, the sample recorder, the clock, the persistent session
    // factory and the task keeper are required; they outlive the recogniser
    // and its sessions. A recogniser built without its clock or its factory
    // stops the process.
    struct Environment {
        ShortDictationWarmRecognizerPool* pool = nullptr;
        LocalHeavyTaskScheduler* scheduler = nullptr;
        SessionSampleRecorder* sampleRecorder = nullptr;
        Clock* clock = nullptr;
        // Empty: WhisperRuntimeManager::resolveServer.
        std::function<std::optional<QString>(const QString& cliPath)> resolveServer;
        // Makes the whisper-server session a prepared recognition keeps warm.
        PersistentSessionFactory makePersistentSession;
        TaskKeeper* tasks = nullptr;
    };
    // Starts a background backend selection for the tool and model, so the
    // first run finds the policy's file hashes cached. `service` (and its
    // policy) must outlive the recogniser and its sessions.
    WhisperShortDictationRecognizer(WhisperModelTier tier, QString modelPath,
        ModelAvailability modelIsAvailable, QString whisperLanguageCode, QStringList contextualPhrases,
        WhisperService service, Environment environment);

    WhisperModelTier tier() const { return m_tier; }
    const QString& whisperLanguageCode() const { return m_whisperLanguageCode; }
    const QStringList& contextualPhrases() const { return m_contextualPhrases; }
    const QString& modelPath() const { return m_modelPath; }
    const std::optional<QString>& binaryPath() const { return m_binaryPath; }
    const WhisperService& service() const { return m_service; }

    // The first 32 phrases joined by "，"; none without phrases.
    static std::optional<QString> initialPrompt(const QStringList& contextualPhrases);
    // The model file's size times 1.3, truncated; none when it cannot be read.
    static std::optional<quint64> estimatedPeakResidentBytes(const QString& modelPath);
    // What the pool compares: runtime files, model file, language, prompt and
    // the version tag. None when no warm session can be made.
    std::optional<ShortDictationWarmRecognizerPool::Key> preparedSessionKey() const;

    QString identifier() const override { return QStringLiteral("whisper"); }
    // The model file name.
    QString modelIdentity() const override;
    RecognitionRuntimeProfile runtimeProfile() const override;
    std::optional<double> recognitionTimeLimit() const override { return std::nullopt; }
    bool isAvailableForRecognition() const override;
    // Whether whisper-cli was found when the recogniser was made.
    bool isRuntimeInstalled() const override { return m_binaryPath.has_value(); }
    // Never consults the deadline: the cold path never answers `timeout`.
    QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest request) const override;
    // A pool lease, or nothing without a usable model, a tool and the
    // whisper-server beside it, or while the pool lends nothing.
    PreparedSessionPtr makePreparedRecognitionSession() const override;

private:
    ShortDictationWarmRecognizerPool& pool() const;
    SessionSampleRecorder& sampleRecorder() const;
    std::optional<QString> serverFor(const QString& cliPath) const;
    WhisperShortDictationPreparedRecognitionSession::Environment sessionEnvironment() const;

    WhisperModelTier m_tier;
    QString m_whisperLanguageCode;
    QStringList m_contextualPhrases;
    QString m_modelPath;
    std::optional<QString> m_binaryPath;
    ModelAvailability m_modelIsAvailable;
    WhisperService m_service;
    Environment m_environment;
};

// What the product's Whisper recognisers are made with.
struct WhisperRecognitionServices {
    // The model file of a tier, and whether it is usable now.
    std::function<QString(WhisperModelTier)> modelPath;
    std::function<bool(WhisperModelTier)> isModelUsable;
    // Must outlive every recogniser made.
    WhisperBackendPolicy* backendPolicy = nullptr;
    // The run's output files are removed through the deletion gate over it;
    // must outlive every recogniser made.
    GateFileManager* files = nullptr;
    WhisperShortDictationRecognizer::Environment environment;
};

// Registered under "whisper".
class WhisperShortDictationRecognizerFactory final : public ShortDictationRecognizerFactory {
public:
    explicit WhisperShortDictationRecognizerFactory(WhisperRecognitionServices services);

    QString identifier() const override { return QStringLiteral("whisper"); }
    // Reads the tier, the recognition language and the phrases once, and
    // looks the tool up once.
    RecognizerPtr makeRecognizer(const AppSettings& settings) const override;

private:
    WhisperRecognitionServices m_services;
};

} // namespace velmora
