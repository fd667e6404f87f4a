/*
 * Cuts a streamed chat body into lines and turns each line into at most one event. feed appends a
 * block to the shared buffer, hands completed lines to parseLine and keeps the unfinished rest for
 * the next block. finish belongs after the last block and parses what is left. An event is either
 * a piece of text or the closing line with its metrics; an error named in a line fails the call.
 */
#include "VelmoraTrovik/llm/OllamaChatStreamParser.h"

#include "VelmoraTrovik/llm/OllamaNativeClient.h"

#include "VelmoraBase/net/HttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

std::expected<OllamaChatStreamParser::Events, StructureError> OllamaChatStreamParser::feed(
    QByteArrayView block)
{
    // Only the new bytes are searched for the line feed.
    const qsizetype searched = m_buffer.size();
    m_buffer.append(block);
    Events events;
    // The first search starts at the old buffer length; cutting a line off the front shifts the
    // rest down, so later searches start at zero. With `{"a` held and `":1}\n{` arriving, the
    // search starts at 3, finds the line feed at 7 and leaves `{`.
    for (qsizetype end = m_buffer.indexOf('\n', searched); end >= 0; end = m_buffer.indexOf('\n')) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        auto event = parseLine(line);
        if (!event)
            return std::unexpected(event.error());
        if (*event)
            events.append(**event);
    }
    // A line that grows past its bound without its end is not held.
    if (m_buffer.size() > HttpClient::kStreamLineLimit) {
        m_buffer.clear();
        return std::unexpected(
            StructureError::underlying(HttpClient::lineTooLong(HttpClient::kStreamLineLimit).description));
    }
    return events;
}

std::expected<OllamaChatStreamParser::Events, StructureError> OllamaChatStreamParser::finish()
{
    if (m_buffer.isEmpty())
        return Events {};
    // Empties the buffer before parsing, so a second call yields no events even when this one
    // fails.
    const QByteArray line = std::exchange(m_buffer, {});
    auto event = parseLine(line);
    if (!event)
        return std::unexpected(event.error());
    return *event ? Events { **event } : Events {};
}

std::expected<std::optional<OllamaChatStreamParser::Event>, StructureError> OllamaChatStreamParser::parseLine(
    QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    // all_of is true for an empty line, so blank lines are skipped instead of failing as malformed
    // JSON.
    if (std::all_of(line.cbegin(), line.cend(), [](char c) { return c == ' ' || c == '\t'; }))
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(StructureError::of(StructureError::Kind::malformedResponse));
    const QJsonObject object = document.object();
    // Looked at before `done` and the text, so a line carrying an error fails whatever else it
    // holds.
    if (const QJsonValue failure = object.value(QLatin1String("error"));
        failure.isString() && !failure.toString().isEmpty())
        return std::unexpected(StructureError::underlying(failure.toString()));
    if (object.value(QLatin1String("done")).toBool(false)) {
        const QJsonValue reason = object.value(QLatin1String("done_reason"));
        return Event::done(reason.isString() ? std::optional(reason.toString()) : std::nullopt,
            OllamaNativeClient::metrics(object));
    }
    const QString content
        = object.value(QLatin1String("message")).toObject().value(QLatin1String("content")).toString();
    // A missing message or content reads as an empty string through the chain above. Dropping it
    // keeps the rule that a delta has text.
    if (content.isEmpty())
        return std::nullopt;
    return Event::delta(content);
}

} // namespace velmora
