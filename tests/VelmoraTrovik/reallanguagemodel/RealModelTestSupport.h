#pragma once

// The application's language-model clients against a real OpenAI-compatible
// server (support/RealLanguageModelServer.h): the settings name it the way
// the AI settings name a local OpenAI-compatible endpoint, and the pipeline
// is built by the application's own binding.

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/app/StructureWarmupBindings.h"
#include "VelmoraTrovik/llm/LLMProvider.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/RealLanguageModelServer.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace velmora::test {

// The settings of a local OpenAI-compatible endpoint at `server` asking for
// `model`, with the longest time-out the settings allow: the machines these
// cases run on are slow and loaded.
inline void pointAtServer(AppSettings& settings, const RealLanguageModelServer& server, const QString& model)
{
    settings.setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings.setStructureLocalHTTPBaseURL(server.baseURL().toString());
    settings.setStructureLocalEndpointKindStorage(QStringLiteral("openaiCompat"));
    settings.setStructureLocalHTTPModel(model);
    settings.setStructureTimeoutSeconds(240);
}

// The same, asking for the model the server holds.
inline void pointAtServer(AppSettings& settings, const RealLanguageModelServer& server)
{
    pointAtServer(settings, server, server.modelId());
}

// One model call as the server saw it and how it ended, for the cases to
// print what the small model did.
struct ObservedCall {
    QString system;
    QString user;
    std::optional<QString> answer;
    std::optional<QString> failure;
};

// A provider that hands every call to the real one and keeps what it saw.
class ObservingProvider final : public LLMProvider {
public:
    ObservingProvider(std::shared_ptr<LLMProvider> inner, std::shared_ptr<std::vector<ObservedCall>> calls,
        std::shared_ptr<std::mutex> lock)
        : m_inner(std::move(inner)), m_calls(std::move(calls)), m_lock(std::move(lock))
    {
    }

    QString providerId() const override { return m_inner->providerId(); }
    using LLMProvider::complete;
    using LLMProvider::completeStream;
    QCoro::Task<LLMResult> complete(
        QList<LLMChatMessage> messages, LLMCompletionOptions options, CancellationToken cancellation) override
    {
        auto calling = m_inner->complete(messages, std::move(options), std::move(cancellation));
        LLMResult result = co_await std::move(calling);
        note(messages, result);
        co_return result;
    }
    QCoro::Task<LLMResult> completeStream(QList<LLMChatMessage> messages, LLMCompletionOptions options,
        LLMDeltaCallback onDelta, CancellationToken cancellation) override
    {
        auto calling = m_inner->completeStream(
            messages, std::move(options), std::move(onDelta), std::move(cancellation));
        LLMResult result = co_await std::move(calling);
        note(messages, result);
        co_return result;
    }
    QCoro::Task<LLMResult> completeStream(QList<LLMChatMessage> messages, LLMCompletionOptions options,
        LLMDeltaCallback onDelta, LLMActivityCallback onActivity, CancellationToken cancellation) override
    {
        auto calling = m_inner->completeStream(
            messages, std::move(options), std::move(onDelta), std::move(onActivity), std::move(cancellation));
        LLMResult result = co_await std::move(calling);
        note(messages, result);
        co_return result;
    }

private:
    void note(const QList<LLMChatMessage>& messages, const LLMResult& result)
    {
        ObservedCall call;
        for (const LLMChatMessage& message : messages) {
            if (message.role == LLMChatMessage::Role::system)
                call.system += message.content;
            else if (message.role == LLMChatMessage::Role::user)
                call.user += message.content;
        }
        if (result)
            call.answer = result->text;
        else
            call.failure = errorMessage(result.error(), AppLanguage::en);
        std::lock_guard guard(*m_lock);
        m_calls->push_back(std::move(call));
    }

    std::shared_ptr<LLMProvider> m_inner;
    std::shared_ptr<std::vector<ObservedCall>> m_calls;
    std::shared_ptr<std::mutex> m_lock;
};

// The application's structure pipeline and its local lane over a session of
// its own. With `observe`, every call goes through an ObservingProvider.
class ModelPipeline {
public:
    std::shared_ptr<StructurePipeline> make(bool observe = false)
    {
        StructurePipeline::Dependencies dependencies = structurePipelineDependencies(
            m_coordinator, m_session, m_resolutions, Clock::system(), [] { return AppLanguage::en; });
        if (observe) {
            dependencies.makeProvider =
                [this, runtime = dependencies.runtime](StructureProviderKind,
                    const StructurePipeline::StructureRuntimeConfig& config) -> std::shared_ptr<LLMProvider> {
                return std::make_shared<ObservingProvider>(
                    StructurePipeline::makeLocalHTTPProvider(config, m_session, runtime, Clock::system()),
                    m_calls, m_lock);
            };
        }
        return std::make_shared<StructurePipeline>(std::move(dependencies));
    }

    std::vector<ObservedCall> calls() const
    {
        std::lock_guard guard(*m_lock);
        return *m_calls;
    }

    HttpClient& session() { return m_session; }

private:
    HttpClient m_session { Clock::system() };
    LocalHeavyTaskScheduler m_scheduler { Clock::system() };
    LocalStructureInferenceCoordinator m_coordinator { m_scheduler, Clock::system(),
        [] { return AppLanguage::en; } };
    OllamaInstalledModelResolutionCache m_resolutions;
    std::shared_ptr<std::vector<ObservedCall>> m_calls = std::make_shared<std::vector<ObservedCall>>();
    std::shared_ptr<std::mutex> m_lock = std::make_shared<std::mutex>();
};

// The first characters of a text on one line, for the cases' output.
inline std::string brief(const QString& text, qsizetype characters = 160)
{
    QString line = text.simplified();
    if (line.size() > characters)
        line = line.left(characters) + QStringLiteral("…");
    return line.toStdString();
}

} // namespace velmora::test
