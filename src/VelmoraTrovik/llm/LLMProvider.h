#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/llm/LLMProviderMetrics.h"
#include "VelmoraTrovik/llm/StructureError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <mutex>
#include <optional>

class QJsonObject;

namespace velmora {

// One chat message.
struct LLMChatMessage {
    enum class Role { system, user, assistant };

    Role role = Role::user;
    QString content;

    bool operator==(const LLMChatMessage&) const = default;
};

// Raw values "system", "user", "assistant".
QString toString(LLMChatMessage::Role role);
// Exact, case-sensitive match of a raw value.
std::optional<LLMChatMessage::Role> llmChatRoleFromString(const QString& raw);

// Text a provider that supports it primes the conversation with.
struct LLMChatPrefill {
    QString systemSuffix;
    QString assistantContent;

    bool operator==(const LLMChatPrefill&) const = default;
};

// The per-call options; every caller sets each field.
struct LLMCompletionOptions {
    QString model;
    double temperature = 0;
    qint64 maxTokens = 0;
    double timeout = 0; // seconds
    bool requiresJSONResponse = false;
    std::optional<QByteArray> responseJSONSchema;
    QStringList stopSequences;
    std::optional<LLMChatPrefill> chatPrefill;
    std::optional<int> transientRetryLimit; // absent: the client's own default
    bool preserveProviderReasoning = false;

    bool operator==(const LLMCompletionOptions&) const = default;
};

// Shared by every attempt of one streamed call: once text has been shown the
// call is not retried.
class LLMStreamEmissionFlag {
public:
    void markEmitted()
    {
        std::lock_guard lock(m_lock);
        m_emitted = true;
    }
    bool emitted() const
    {
        std::lock_guard lock(m_lock);
        return m_emitted;
    }

private:
    mutable std::mutex m_lock;
    bool m_emitted = false;
};

using LLMResult = std::expected<LLMCompletion, StructureError>;
// Receives the whole answer so far, never a fragment; any thread.
using LLMDeltaCallback = std::function<void(const QString& textSoFar)>;
// The provider is alive (a response started or a stream event arrived); any thread.
using LLMActivityCallback = std::function<void()>;

// The boundary every language-model call passes through. Every failure is a
// StructureError; one provider may serve concurrent calls. Cancelling a
// call's token ends it soon after as `cancelled`: its network request is
// aborted and no retry or pause follows.
class LLMProvider {
public:
    virtual ~LLMProvider() = default;

    virtual QString providerId() const = 0;

    // The whole answer; never calls a callback.
    virtual QCoro::Task<LLMResult> complete(
        QList<LLMChatMessage> messages, LLMCompletionOptions options, CancellationToken cancellation)
        = 0;

    // Without streaming of its own: complete, then one delta with the whole
    // text unless it is empty.
    virtual QCoro::Task<LLMResult> completeStream(QList<LLMChatMessage> messages,
        LLMCompletionOptions options, LLMDeltaCallback onDelta, CancellationToken cancellation);

    // Without an activity signal of its own: one activity report before
    // anything else, then the three-argument form.
    virtual QCoro::Task<LLMResult> completeStream(QList<LLMChatMessage> messages,
        LLMCompletionOptions options, LLMDeltaCallback onDelta, LLMActivityCallback onActivity,
        CancellationToken cancellation);

    // The same calls with a token of their own, which nothing cancels.
    QCoro::Task<LLMResult> complete(QList<LLMChatMessage> messages, LLMCompletionOptions options)
    {
        return complete(std::move(messages), std::move(options), CancellationToken {});
    }
    QCoro::Task<LLMResult> completeStream(
        QList<LLMChatMessage> messages, LLMCompletionOptions options, LLMDeltaCallback onDelta)
    {
        return completeStream(std::move(messages), std::move(options), std::move(onDelta), CancellationToken {});
    }
    QCoro::Task<LLMResult> completeStream(QList<LLMChatMessage> messages, LLMCompletionOptions options,
        LLMDeltaCallback onDelta, LLMActivityCallback onActivity)
    {
        return completeStream(std::move(messages), std::move(options), std::move(onDelta), std::move(onActivity),
            CancellationToken {});
    }
};

// Reading the assistant message object of a chat answer.
namespace StructureMessageParsing {

// The trimmed "content"; reasoning without content is thinkingOnly, nothing
// at all emptyResponse.
std::expected<QString, StructureError> requireAssistantContent(const JsonObject& message);
// The same for the message object of a parsed answer, without a copy of the
// object: the text is taken once and trimmed where it lies, so an answer
// near its bound holds its text no more than once besides the document.
std::expected<QString, StructureError> requireAssistantContent(const QJsonObject& message);

} // namespace StructureMessageParsing

} // namespace velmora
