#pragma once

#include "VelmoraTrovik/llm/LLMProviderMetrics.h"
#include "VelmoraTrovik/llm/StructureError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace velmora {

// Turns the newline-delimited JSON body of a streamed Ollama chat answer into
// text pieces and the closing line. Fed raw bytes in blocks of any size; a
// line (and a character split across blocks) waits until its line feed.
class OllamaChatStreamParser {
public:
    struct Event {
        enum class Kind { delta, done };
        Kind kind = Kind::delta;
        QString text; // delta: never empty
        std::optional<QString> doneReason; // done
        LLMProviderMetrics metrics; // done

        static Event delta(QString text) { return { Kind::delta, std::move(text), std::nullopt, {} }; }
        static Event done(std::optional<QString> reason, LLMProviderMetrics metrics)
        {
            return { Kind::done, {}, std::move(reason), std::move(metrics) };
        }
        bool operator==(const Event&) const = default;
    };
    using Events = QList<Event>;

    // The events of the lines this block completed, in order. On a failure
    // the failing line and those before it are consumed; the parser stays usable.
    std::expected<Events, StructureError> feed(QByteArrayView block);
    // The event of a last line that never got its line feed.
    std::expected<Events, StructureError> finish();

private:
    static std::expected<std::optional<Event>, StructureError> parseLine(QByteArray line);

    QByteArray m_buffer;
};

} // namespace velmora
