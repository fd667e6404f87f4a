#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/llm/StructureInference.h"
#include "VelmoraTrovik/llm/StructureLocalEndpointKind.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"
#include "VelmoraTrovik/llm/StructureRequest.h"
#include "VelmoraTrovik/llm/StructureResult.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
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
    using RawResponseObserver = std::function<void(const QString& text, const std::optional<QString>& finishReason,
        const std::optional<StructureDiagnostics>& diagnostics)>;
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
};

} // namespace velmora
