#pragma once

#include "VelmoraTrovik/llm/StructureError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>

namespace velmora {

// Turns the server-sent events of a streamed OpenAI-compatible answer into
// text pieces, finish reasons and the "[DONE]" sentinel. Lines end at a line
// feed (an optional carriage return before it is dropped); a blank line ends
// an event, whose data lines are joined with line feeds.
class OpenAISSEStreamParser {
public:
    struct Event {
        enum class Kind { delta, finishReason, done };
        Kind kind = Kind::done;
        QString text; // delta, finishReason

        static Event delta(QString text) { return { Kind::delta, std::move(text) }; }
        static Event finishReason(QString text) { return { Kind::finishReason, std::move(text) }; }
        static Event done() { return { Kind::done, {} }; }
        bool operator==(const Event&) const = default;
    };
    using Events = QList<Event>;

    std::expected<Events, StructureError> feed(QByteArrayView bytes);
    // One line without its line feed.
    std::expected<Events, StructureError> processLine(QByteArray line);
    // Ends the event being collected.
    std::expected<Events, StructureError> dispatchEvent();
    // Takes out a last line that never got its line feed.
    QByteArray takeLineBuffer() { return std::exchange(m_lineBuffer, {}); }

    // A line, or an event's data, longer than HttpClient::kStreamLineLimit.
    static StructureError lineTooLong();

private:
    QByteArray m_lineBuffer;
    QStringList m_dataLines;
    qsizetype m_dataBytes = 0; // UTF-16 units in m_dataLines
};

} // namespace velmora
