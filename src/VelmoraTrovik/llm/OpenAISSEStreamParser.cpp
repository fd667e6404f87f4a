/*
 * Cuts a byte stream into lines, gathers their data and turns each finished event into parsed
 * results. Bytes pass from feed through processLine to dispatchEvent; between calls m_lineBuffer
 * holds an unfinished line and m_dataLines an unfinished event, so chunks may break anywhere but
 * must arrive in stream order. What a stream leaves without its last line feed or blank line stays
 * held until takeLineBuffer, processLine and dispatchEvent are called.
 */
#include "VelmoraTrovik/llm/OpenAISSEStreamParser.h"

#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"

#include "VelmoraBase/net/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace velmora {

std::expected<OpenAISSEStreamParser::Events, StructureError> OpenAISSEStreamParser::feed(QByteArrayView bytes)
{
    // Only the new bytes are searched for the line feed.
    const qsizetype searched = m_lineBuffer.size();
    m_lineBuffer.append(bytes);
    Events events;
    // Each pass takes a line off the front, so later searches start at zero. Cutting before
    // decoding is sound because a line feed byte never occurs inside a multi-byte UTF-8 character.
    for (qsizetype end = m_lineBuffer.indexOf('\n', searched); end >= 0; end = m_lineBuffer.indexOf('\n')) {
        const QByteArray line = m_lineBuffer.left(end);
        m_lineBuffer.remove(0, end + 1);
        auto more = processLine(line);
        if (!more)
            return std::unexpected(more.error());
        events += *more;
    }
    // A line, or an event's data, that grows past its bound without its end
    // is not held.
    if (m_lineBuffer.size() > HttpClient::kStreamLineLimit) {
        m_lineBuffer.clear();
        m_dataLines.clear();
        m_dataBytes = 0;
        return std::unexpected(lineTooLong());
    }
    return events;
}

StructureError OpenAISSEStreamParser::lineTooLong()
{
    return StructureError::underlying(HttpClient::lineTooLong(HttpClient::kStreamLineLimit).description);
}

std::expected<OpenAISSEStreamParser::Events, StructureError> OpenAISSEStreamParser::processLine(
    QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    // The line is complete here, so a character cut short at its end is an error, not something to
    // carry over.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line);
    if (decoder.hasError())
        return std::unexpected(StructureError::of(StructureError::Kind::malformedResponse));
    if (text.isEmpty())
        return dispatchEvent();
    if (text.startsWith(u':') || !text.startsWith(QLatin1String("data:")))
        return Events {};
    QString value = text.mid(5);
    // Only one space belongs to the field syntax: "data:  x" keeps " x".
    if (value.startsWith(u' '))
        value.remove(0, 1);
    m_dataBytes += value.size();
    if (m_dataBytes > HttpClient::kStreamLineLimit) {
        m_dataLines.clear();
        m_dataBytes = 0;
        return std::unexpected(lineTooLong());
    }
    m_dataLines.append(value);
    return Events {};
}

std::expected<OpenAISSEStreamParser::Events, StructureError> OpenAISSEStreamParser::dispatchEvent()
{
    // Blank lines in a row, or after comments alone, are neither an event nor an error.
    if (m_dataLines.isEmpty())
        return Events {};
    const QString payload = m_dataLines.join(u'\n');
    // Cleared before parsing, so a malformed payload does not leak into the next event.
    m_dataLines.clear();
    m_dataBytes = 0;
    if (payload == QLatin1String("[DONE]"))
        return Events { Event::done() };
    const QByteArray bytes = payload.toUtf8();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(StructureError::of(StructureError::Kind::malformedResponse));
    const QJsonObject object = document.object();
    // An error object that yields no message is read on as an ordinary chunk.
    if (object.contains(QLatin1String("error"))) {
        if (auto message = OpenAICompatibleClient::providerErrorMessage(bytes, std::nullopt))
            return std::unexpected(StructureError::providerUnavailable(*message));
    }
    const QJsonValue choices = object.value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty())
        return Events {};
    const QJsonArray array = choices.toArray();
    // One entry that is not an object discards the whole chunk, though only the first choice is
    // read.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return Events {};
    const QJsonObject first = array.first().toObject();
    // One chunk can give two events, text first: content "Hi" with finish_reason "stop" gives
    // delta("Hi"), then finishReason("stop").
    Events events;
    const QJsonValue delta = first.value(QLatin1String("delta"));
    if (delta.isObject()) {
        const QJsonValue content = delta.toObject().value(QLatin1String("content"));
        if (content.isString() && !content.toString().isEmpty())
            events.append(Event::delta(content.toString()));
    }
    const QJsonValue reason = first.value(QLatin1String("finish_reason"));
    if (reason.isString() && !reason.toString().isEmpty())
        events.append(Event::finishReason(reason.toString()));
    return events;
}

} // namespace velmora
