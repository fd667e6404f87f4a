#include "VelmoraTrovik/llm/FoundationModelsClient.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"

namespace velmora {

QString FoundationModelsClient::platformUnavailableMessage()
{
    return LanguageModelTexts::platformModelUnavailable(ValueTexts::kCarriedRefusalLanguage);
}

FoundationModelsClient::Model FoundationModelsClient::platformModel()
{
    Model model;
    model.unavailableMessage = [] { return std::optional<QString>(platformUnavailableMessage()); };
    model.respond = [](QString) -> QCoro::Task<std::expected<QString, StructureError>> {
        co_return std::unexpected(StructureError::providerUnavailable(platformUnavailableMessage()));
    };
    return model;
}

FoundationModelsClient::FoundationModelsClient(QString providerId, Model model)
    : m_providerId(std::move(providerId)), m_model(std::move(model))
{
}

QString FoundationModelsClient::prompt(const QList<LLMChatMessage>& messages)
{
    QStringList system;
    QStringList user;
    for (const LLMChatMessage& message : messages) {
        if (message.role == LLMChatMessage::Role::system)
            system.append(message.content);
        else if (message.role == LLMChatMessage::Role::user)
            user.append(message.content);
    }
    QStringList parts;
    for (const QString& part : { system.join(QStringLiteral("\n\n")), user.join(QStringLiteral("\n\n")) }) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral("\n\n"));
}

QCoro::Task<LLMResult> FoundationModelsClient::complete(
    QList<LLMChatMessage> messages, LLMCompletionOptions, CancellationToken cancellation)
{
    if (cancellation.isCancelled())
        co_return std::unexpected(StructureError::of(StructureError::Kind::cancelled));
    if (const std::optional<QString> why = m_model.unavailableMessage())
        co_return std::unexpected(StructureError::providerUnavailable(*why));
    auto respond = m_model.respond(prompt(messages));
    const std::expected<QString, StructureError> answer = co_await std::move(respond);
    if (cancellation.isCancelled())
        co_return std::unexpected(StructureError::of(StructureError::Kind::cancelled));
    if (!answer)
        co_return std::unexpected(answer.error());
    const QString text = TextTrimming::trimmedWhitespacesAndNewlines(*answer);
    if (text.isEmpty())
        co_return std::unexpected(StructureError::of(StructureError::Kind::emptyResponse));
    LLMCompletion completion;
    completion.text = text;
    completion.finishReason = LLMFinishReason { LLMFinishReason::Kind::stop, std::nullopt };
    completion.metrics.metricUnavailableReason = QStringLiteral("provider-did-not-report-native-timings");
    co_return completion;
}

} // namespace velmora
