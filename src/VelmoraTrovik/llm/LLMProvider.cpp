#include "VelmoraTrovik/llm/LLMProvider.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonObject>
#include <QJsonValue>

namespace velmora {

QString toString(LLMChatMessage::Role role)
{
    switch (role) {
    case LLMChatMessage::Role::system:
        return QStringLiteral("system");
    case LLMChatMessage::Role::user:
        return QStringLiteral("user");
    case LLMChatMessage::Role::assistant:
        return QStringLiteral("assistant");
    }
    return QStringLiteral("user");
}

std::optional<LLMChatMessage::Role> llmChatRoleFromString(const QString& raw)
{
    using R = LLMChatMessage::Role;
    for (R role : { R::system, R::user, R::assistant }) {
        if (toString(role) == raw)
            return role;
    }
    return std::nullopt;
}

QCoro::Task<LLMResult> LLMProvider::completeStream(QList<LLMChatMessage> messages,
    LLMCompletionOptions options, LLMDeltaCallback onDelta, CancellationToken cancellation)
{
    auto call = complete(std::move(messages), std::move(options), std::move(cancellation));
    LLMResult result = co_await std::move(call);
    if (result && !result->text.isEmpty() && onDelta)
        onDelta(result->text);
    co_return result;
}

QCoro::Task<LLMResult> LLMProvider::completeStream(QList<LLMChatMessage> messages,
    LLMCompletionOptions options, LLMDeltaCallback onDelta, LLMActivityCallback onActivity,
    CancellationToken cancellation)
{
    if (onActivity)
        onActivity();
    auto call = completeStream(std::move(messages), std::move(options), std::move(onDelta), std::move(cancellation));
    co_return co_await std::move(call);
}

namespace StructureMessageParsing {

namespace {

// A missing or non-string member counts as empty.
QString trimmedString(const JsonObject& message, QStringView key)
{
    const JsonValue* value = message.find(key);
    const QString* text = value ? value->asString() : nullptr;
    return text ? TextTrimming::trimmedWhitespacesAndNewlines(*text) : QString();
}

} // namespace

std::expected<QString, StructureError> requireAssistantContent(const JsonObject& message)
{
    const QString content = trimmedString(message, u"content");
    if (!content.isEmpty())
        return content;
    if (!trimmedString(message, u"thinking").isEmpty()
        || !trimmedString(message, u"reasoning_content").isEmpty())
        return std::unexpected(StructureError::of(StructureError::Kind::thinkingOnly));
    return std::unexpected(StructureError::of(StructureError::Kind::emptyResponse));
}

std::expected<QString, StructureError> requireAssistantContent(const QJsonObject& message)
{
    const QJsonValue content = message.value(QLatin1String("content"));
    if (content.isString()) {
        QString text = content.toString();
        const auto blank
            = [&](qsizetype at) { return TextTrimming::isBlank(QStringView(text).sliced(at, 1)); };
        qsizetype end = text.size();
        while (end > 0 && blank(end - 1))
            --end;
        qsizetype start = 0;
        while (start < end && blank(start))
            ++start;
        text.truncate(end);
        text.remove(0, start);
        if (!text.isEmpty())
            return text;
    }
    // No text: what the message holds instead is small.
    const JsonValue converted = JsonValue::fromQJsonValue(message);
    return requireAssistantContent(*converted.asObject());
}

} // namespace StructureMessageParsing

} // namespace velmora
