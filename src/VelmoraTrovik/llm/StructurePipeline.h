#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/llm/StructureInference.h"
#include "VelmoraTrovik/llm/StructureLocalEndpointKind.h"
#include "VelmoraTrovik/llm/StructureRequest.h"
#include "VelmoraTrovik/llm/StructureResult.h"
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

// Turns a dictated transcript into structured text through a cloud or local model.
class StructurePipeline {
public:
    // Everything one structure run needs to reach its model; the settings
    // store builds it afresh for every run.
    struct StructureRuntimeConfig {
        QUrl cloudBaseURL {};
        QString cloudModel {};
        std::optional<QString> cloudAPIKey {};
        QUrl localHTTPBaseURL {};
        std::optional<QString> localHTTPModel {};
        double timeout = 0; // seconds
        double cloudTimeout = 0; // seconds
        StructureLocalEndpointKind localEndpointKind = StructureLocalEndpointKind::automatic;
        qint64 localNumCtx = 0;
        QString localKeepAlive {};
        std::optional<qint64> maxOutputTokensOverride {};
        bool cloudPrivacyAcknowledged = false;
        QString cloudPrivacyAcknowledgedHost {};
        bool preserveProviderReasoning = false;

        bool operator==(const StructureRuntimeConfig&) const = default;
    };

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
        std::optional<QString> responseProtocol;
        int transientRetryLimit = 0;
        QUuid requestID;
        StructureInferenceTaskKind localTaskKind = StructureInferenceTaskKind::userStructure;
        PhaseObserver observer;
        RawResponseObserver rawResponseObserver;
        DeltaCallback onDelta;
    };

    bool usesDefaultProviderFactory = true;

    virtual ~StructurePipeline() = default;

    // Runs one request on the preferred provider kind. Fails with a
    // StructureError (or, rarely, another error); never throws.
    virtual QCoro::Task<Result<StructureResult>> run(RunArguments arguments);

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
    using CloudOperation = std::function<QCoro::Task<Result<LLMCompletion>>(CancellationToken)>;
    using LaneAnswer = std::expected<StructureScheduledCompletion, StructureError>;

    // Runs one cloud call outside the local lane, under its first-response,
    // idle and overall deadlines (all on the monotonic clock). Exactly one of
    // the answer, a deadline or the caller's cancel reaches the caller; the
    // losers are cancelled and a late answer is dropped.
    static QCoro::Task<LaneAnswer> runWithoutLocalLane(Clock& clock, QUuid requestID, double timeoutSeconds,
        StructureInferenceTaskKind taskKind, std::shared_ptr<CloudStreamActivity> activity,
        PhaseObserver observer, CloudOperation operation, CancellationToken caller = {});
};

} // namespace velmora
