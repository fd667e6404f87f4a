#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/llm/OllamaRuntimeOperations.h"
#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/llm/StructureInference.h"
#include "VelmoraTrovik/llm/StructureLocalEndpointKind.h"
#include "VelmoraTrovik/llm/StructureRequest.h"
#include "VelmoraTrovik/llm/StructureResult.h"
#include "VelmoraTrovik/llm/StructureRuntimeConfig.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class HttpClient;
class LLMProvider;
class LocalHeavyTaskScheduler;
class LocalStructureInferenceCoordinator;

// Turns a dictated transcript into structured text through a cloud or local model.
class StructurePipeline {
public:
    using StructureRuntimeConfig = velmora::StructureRuntimeConfig;

    // Lets a local qwen3 model answer a clean-transcript request in its
    // final-envelope form.
    static inline const QString kCleanFinalEnvelopeProtocol = QStringLiteral("qwen3-clean-final-envelope-v1");

    // Progress reports; called from the pipeline's own tasks, on any thread.
    using PhaseObserver = std::function<void(const StructurePhaseSnapshot&)>;
    // The provider's raw text as read, before any parsing; any thread.
    using RawResponseObserver = std::function<void(const QString& text,
        const std::optional<QString>& finishReason, const std::optional<StructureDiagnostics>& diagnostics)>;
    using DeltaCallback = std::function<void(const QString& delta)>;

    struct RunArguments {
        StructureRequest request;
        StructureProviderKind preferred = StructureProviderKind::localHTTP;
        StructureRuntimeConfig config;
        std::optional<PromptAssembler::Assembled> assembledPrompt;
        // The envelope form is a request; the run decides whether it applies.
        std::optional<QString> responseProtocol;
        std::optional<int> transientRetryLimit; // absent: the provider's own default
        QUuid requestID;
        StructureInferenceTaskKind localTaskKind = StructureInferenceTaskKind::userStructure;
        PhaseObserver observer;
        RawResponseObserver rawResponseObserver;
        DeltaCallback onDelta;
        // Ends the run with `cancelled` at once; the local lane stays busy
        // until its worker really ends.
        CancellationToken cancellation;
    };

    using ProviderFactory = std::function<std::shared_ptr<LLMProvider>(
        StructureProviderKind kind, const StructureRuntimeConfig& config)>;

    // What a pipeline uses; `clock`, `interfaceLanguage` and either
    // `makeProvider` or `session` are required, every other member has a
    // default.
    struct Dependencies {
        // Empty: the built-in factory over `session` and `runtime`.
        ProviderFactory makeProvider {};
        // The application's local lane, which every pipeline it makes shares.
        // Null: a lane of the pipeline's own, made at its first local run.
        LocalStructureInferenceCoordinator* inferenceCoordinator = nullptr;
        // The built-in factory's session, which outlives the pipeline and
        // the providers it makes.
        HttpClient* session = nullptr;
        OllamaRuntimeOperations runtime {};
        // The time of the calls, their retries and their deadlines.
        Clock* clock = nullptr;
        // The language of the failures the pipeline describes itself, asked
        // each time one is made.
        LanguageProvider interfaceLanguage;
        // Used only when a run has to assemble its own prompt.
        PromptAssembler::Collaborators promptCollaborators {};
    };

    // Logged at error level when a prepared prompt no longer matches its request.
    static inline const QString kStalePromptLogLine
        = QStringLiteral("StructurePipeline: ignored stale prepared prompt; rebuilding from request");
    static inline const QString kFinalEnvelopeOpen = QStringLiteral("<final>");
    static inline const QString kFinalEnvelopeClose = QStringLiteral("</final>");
    static inline const QString kFinalEnvelopeSystemSuffix
        = QStringLiteral("Response protocol: continue the already-open <final> block with only the cleaned "
                         "body, then emit </final>. Never put analysis or explanation inside the block.");
    static constexpr qint64 kLocalOutputTokenCap = 1024;
    static constexpr double kMinimumCallTimeoutSeconds = 5;
    static constexpr double kResidentContextLifetimeSeconds = 1800;
    static inline const QString kTruncationTolerantModePrefix
        = QStringLiteral("insight_rolling_cloud_candidate_card_");

    // Stops the process when `clock` or `interfaceLanguage` is missing, or
    // both `makeProvider` and `session` are.
    explicit StructurePipeline(Dependencies dependencies);
    virtual ~StructurePipeline();

    // Runs one request on the preferred provider kind. Fails with a
    // StructureError (or, rarely, another error); never throws. Call it on
    // the local lane's thread.
    virtual QCoro::Task<Result<StructureResult>> run(RunArguments arguments);

    std::shared_ptr<LLMProvider> makeProvider(
        StructureProviderKind kind, const StructureRuntimeConfig& config) const;
    LocalStructureInferenceCoordinator& inferenceCoordinator() const;
    // What the pipeline assembles its own prompts with, for a caller that
    // checks a prompt before running it.
    const PromptAssembler::Collaborators& promptCollaborators() const
    {
        return m_dependencies.promptCollaborators;
    }
    // Only the built-in factory lets a local run ask for the context length
    // of the model already resident.
    bool usesDefaultProviderFactory() const { return !m_dependencies.makeProvider; }

    // The built-in factory: the on-device kind gets its (unavailable) client,
    // the local kind the client of its endpoint dialect, the cloud kind a
    // conservative OpenAI-compatible client.
    static std::shared_ptr<LLMProvider> makeBuiltInProvider(StructureProviderKind kind,
        const StructureRuntimeConfig& config, HttpClient& session, const OllamaRuntimeOperations& runtime,
        Clock& clock);
    static std::shared_ptr<LLMProvider> makeLocalHTTPProvider(const StructureRuntimeConfig& config,
        HttpClient& session, const OllamaRuntimeOperations& runtime, Clock& clock);
    // Names one local endpoint and model: equal keys address the same loaded model.
    static QString localResourceKey(const StructureRuntimeConfig& config);
    // The model's answer without outer blanks and, in the envelope form,
    // without its tags.
    static QString normalizedCompletionText(const QString& text, bool finalEnvelope);
    // Whether a run with these inputs answers in the envelope form.
    static bool usesFinalEnvelope(const std::optional<QString>& requested,
        StructureProviderKind effectiveKind, const QString& modeId, const StructureRuntimeConfig& config,
        const PromptAssembler::Assembled& prompt);
    // The progress of one streamed cloud call: the provider's activity
    // callback records each sign of life, the cloud lane's monitor reads it.
    // Safe from any thread.
    class CloudStreamActivity {
    public:
        // `obeysCallerFirstResponseTimeout`: the first answer must come within
        // the lane's own time-out (short deliveries); otherwise within at
        // least 180 s.
        CloudStreamActivity(Clock& clock, bool obeysCallerFirstResponseTimeout);

        void recordActivity();

        struct Reading {
            Clock::TimePoint startedAt;
            Clock::TimePoint lastActivityAt;
            bool hasObservedActivity = false;
        };
        Reading read() const;

        const bool obeysCallerFirstResponseTimeout;

    private:
        Clock& m_clock;
        mutable std::mutex m_lock;
        Reading m_reading;
    };

protected:
    // For a pipeline that answers its runs itself: it has no provider
    // factory (making a provider stops the process) and a lane of its own.
    StructurePipeline(Clock& clock, LanguageProvider interfaceLanguage);

    using CloudOperation = std::function<QCoro::Task<Result<LLMCompletion>>(CancellationToken)>;
    using LaneAnswer = std::expected<StructureScheduledCompletion, StructureError>;

    // Runs one cloud call outside the local lane, under its first-response,
    // idle and overall deadlines (all on the monotonic clock). Exactly one of
    // the answer, a deadline or the caller's cancel reaches the caller; the
    // losers are cancelled and a late answer is dropped.
    // A failure the call reports in no words of its own is described in
    // `language`.
    static QCoro::Task<LaneAnswer> runWithoutLocalLane(Clock& clock, AppLanguage language, QUuid requestID,
        double timeoutSeconds, StructureInferenceTaskKind taskKind,
        std::shared_ptr<CloudStreamActivity> activity, PhaseObserver observer, CloudOperation operation,
        CancellationToken caller = {});

private:
    // A lane of the pipeline's own, over a scheduler of its own, for a
    // pipeline given none.
    struct OwnLane;

    Clock& clock() const;

    Dependencies m_dependencies;
    mutable std::unique_ptr<OwnLane> m_ownLane;
};

} // namespace velmora
