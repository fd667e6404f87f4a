#pragma once

#include "VelmoraTrovik/llm/LLMProvider.h"

#include <functional>

namespace velmora {

// The provider of the system's on-device language model. Linux has no such
// model: the standard model reports itself unavailable and every call fails
// at once with providerUnavailable. The options are never read.
class FoundationModelsClient : public LLMProvider {
public:
    // How the on-device model is reached.
    struct Model {
        // Why the model cannot answer now (a message shown unchanged), or nothing.
        std::function<std::optional<QString>()> unavailableMessage;
        // One prompt in a fresh session with the platform's default options.
        std::function<QCoro::Task<std::expected<QString, StructureError>>(QString prompt)> respond;
    };

    // The model of this platform: never available.
    static Model platformModel();
    static QString platformUnavailableMessage();

    FoundationModelsClient(QString providerId, Model model);

    QString providerId() const override { return m_providerId; }
    using LLMProvider::complete;
    using LLMProvider::completeStream;
    QCoro::Task<LLMResult> complete(
        QList<LLMChatMessage> messages, LLMCompletionOptions options, CancellationToken cancellation) override;

    // The system texts, then the user texts, each joined by a blank line;
    // assistant messages are dropped, empty parts left out.
    static QString prompt(const QList<LLMChatMessage>& messages);

private:
    QString m_providerId;
    Model m_model;
};

} // namespace velmora
