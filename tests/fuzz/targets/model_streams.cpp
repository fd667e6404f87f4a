// The streamed answers of Ollama (NDJSON) and OpenAI-compatible servers
// (SSE), as the clients read them: however the network cuts the body into
// blocks, the events are the same as from one block. The first input byte
// picks the cuts, the rest is the body.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/llm/OllamaChatStreamParser.h"
#include "VelmoraTrovik/llm/OllamaModelListing.h"
#include "VelmoraTrovik/llm/OpenAISSEStreamParser.h"

using velmora::fuzz::require;

namespace {

// The body in blocks of 1, 2, … `longest` bytes, over and over.
QList<QByteArrayView> blocks(QByteArrayView body, int longest)
{
    // The pieces are views into the body, not copies, so the input must outlive them.
    QList<QByteArrayView> pieces;
    int size = 1;
    // The position moves on by the current size before the next size is worked out. With longest
    // 3, eight bytes are cut into 1, 2, 3, 1 and 1: the last block would be 2 but is clipped to
    // what is left.
    for (qsizetype at = 0; at < body.size(); at += size, size = size % longest + 1)
        pieces.append(body.sliced(at, std::min<qsizetype>(size, body.size() - at)));
    return pieces;
}

// A new parser is made for each call, so no state passes from the whole reading to the cut one.
// The finish step collects what is still held when the body ends without a closing line break. Any
// failure gives nullopt and drops the events gathered before it.
template <class Parser, class Finish>
std::optional<typename Parser::Events> read(const QList<QByteArrayView>& pieces, Finish finish)
{
    Parser parser;
    typename Parser::Events events;
    for (const QByteArrayView piece : pieces) {
        auto read = parser.feed(piece);
        if (!read)
            return std::nullopt;
        events += *read;
    }
    auto last = finish(parser);
    if (!last)
        return std::nullopt;
    return events + *last;
}

} // namespace

VELMORA_FUZZ_TARGET(model_streams)
{
    if (input.isEmpty())
        return;
    // The cast keeps bytes from 0x80 up from counting as negative where char is signed: 0x80 is
    // 128, leaves 13 and gives 14. The result lies between 1 and 23.
    const int longest = 1 + static_cast<unsigned char>(input[0]) % 23;
    const QByteArrayView body = input.sliced(1);
    // With an empty body, this list still holds one empty block while the cut list holds none, so
    // feeding an empty block must add no events.
    const QList<QByteArrayView> whole { body };
    const QList<QByteArrayView> cut = blocks(body, longest);

    const auto ollamaFinish = [](velmora::OllamaChatStreamParser& parser) { return parser.finish(); };
    // The reading in one block is the reference; if it fails, the cut reading is not made.
    if (const auto once = read<velmora::OllamaChatStreamParser>(whole, ollamaFinish)) {
        const auto inBlocks = read<velmora::OllamaChatStreamParser>(cut, ollamaFinish);
        require(inBlocks.has_value(), "an NDJSON body read whole reads in blocks");
        require(*inBlocks == *once, "an NDJSON body gives the same events in blocks");
        for (const auto& event : *once)
            require(
                event.kind != velmora::OllamaChatStreamParser::Event::Kind::delta || !event.text.isEmpty(),
                "a delta is never empty");
    }

    // The end of an SSE body takes two steps in a fixed order: the unterminated last line is
    // processed first, then the pending event is dispatched. The other way round, that line would
    // miss the event it belongs to.
    const auto sseFinish = [](velmora::OpenAISSEStreamParser& parser)
        -> std::expected<velmora::OpenAISSEStreamParser::Events, velmora::StructureError> {
        velmora::OpenAISSEStreamParser::Events kept;
        if (const QByteArray last = parser.takeLineBuffer(); !last.isEmpty()) {
            auto events = parser.processLine(last);
            if (!events)
                return std::unexpected(events.error());
            kept += *events;
        }
        auto pending = parser.dispatchEvent();
        if (!pending)
            return std::unexpected(pending.error());
        return kept + *pending;
    };
    // Cuts can fall inside a line, a line ending or a multi-byte character, and the parser has to
    // carry the partial bytes over to the next block for the events to match.
    if (const auto once = read<velmora::OpenAISSEStreamParser>(whole, sseFinish)) {
        const auto inBlocks = read<velmora::OpenAISSEStreamParser>(cut, sseFinish);
        require(inBlocks.has_value(), "an SSE body read whole reads in blocks");
        require(*inBlocks == *once, "an SSE body gives the same events in blocks");
    }

    (void)velmora::OllamaModelListing::parseTags(body.toByteArray());
}
