/*
 * Checks the two incremental parsers of streamed model answers, one for JSON objects on lines of
 * their own and one for server-sent events, against lists of expected events. The feed helpers run
 * a fresh parser over a list of byte blocks and then drain what the end of the stream leaves
 * behind, so the split test only chooses where to cut. The tables feed a parser directly to pin
 * which input fails, which is skipped and which gives events. The last test pins the length bound
 * and the recovery after it.
 */
#include "VelmoraTrovik/llm/OllamaChatStreamParser.h"
#include "VelmoraTrovik/llm/OpenAISSEStreamParser.h"

#include "VelmoraBase/net/HttpClient.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using OllamaEvent = OllamaChatStreamParser::Event;
using SSEEvent = OpenAISSEStreamParser::Event;

// A daemon's stream: a multi-byte character, CRLF, a blank line, a reasoning
// line, a done line, and content after it.
const QByteArray kOllamaStream = QByteArray(R"({"message":{"content":"你好"},"done":false})"
                                            "\r\n"
                                            "\n"
                                            R"({"message":{"content":"","thinking":"hmm"},"done":false})"
                                            "\n"
                                            R"({"message":{"content":" world"},"done":false})"
                                            "\n"
                                            R"({"done":true,"done_reason":"stop","eval_count":42})"
                                            "\n"
                                            R"({"message":{"content":"!"}})");

// The reasoning line has empty content, so it leaves no event here. The final "!" line has no
// newline and is read once finish() is called.
const QList<OllamaEvent> kOllamaEvents = [] {
    LLMProviderMetrics metrics;
    metrics.evalCount = 42;
    return QList<OllamaEvent> { OllamaEvent::delta(QStringLiteral("你好")),
        OllamaEvent::delta(QStringLiteral(" world")), OllamaEvent::done(QStringLiteral("stop"), metrics),
        OllamaEvent::delta(QStringLiteral("!")) };
}();

// The JSON for "好" is spread over two data lines, which form one payload once joined. Nothing
// follows [DONE], neither a newline nor a blank line, so the end of the stream has to close that
// event.
const QByteArray kSSEStream = QByteArray(": keep-alive\r\n"
                                         "event: message\n"
                                         "id: 1\n"
                                         "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n"
                                         "\n"
                                         "data:{\"choices\":[{\"delta\":{\"content\":\"你\"}}]}\r\n"
                                         "\r\n"
                                         "data: {\"choices\":[{\"delta\":\n"
                                         "data: {\"content\":\"好\"}}]}\n"
                                         "\n"
                                         "data: {\"choices\":[],\"usage\":{\"total_tokens\":3}}\n"
                                         "\n"
                                         "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n"
                                         "\n"
                                         "data: [DONE]");

// Six payloads give four events: the chunk with just a role and the usage chunk with empty choices
// produce nothing.
const QList<SSEEvent> kSSEEvents { SSEEvent::delta(QStringLiteral("你")),
    SSEEvent::delta(QStringLiteral("好")), SSEEvent::finishReason(QStringLiteral("stop")), SSEEvent::done() };

// What a done line without timing fields is expected to carry. The reason text has to match the
// parser's word for word, as it is part of the comparison.
LLMProviderMetrics noTimings()
{
    LLMProviderMetrics metrics;
    metrics.metricUnavailableReason = QStringLiteral("ollama-response-did-not-report-native-timings");
    return metrics;
}

QList<OllamaEvent> feedOllama(const QList<QByteArray>& blocks)
{
    OllamaChatStreamParser parser;
    QList<OllamaEvent> events;
    for (const QByteArray& block : blocks) {
        auto more = parser.feed(block);
        // The fatal ASSERT macros of gtest cannot stand in a function that returns a value, so a
        // failed block is recorded here and then skipped.
        EXPECT_TRUE(more.has_value());
        if (more)
            events += *more;
    }
    auto last = parser.finish();
    EXPECT_TRUE(last.has_value());
    if (last)
        events += *last;
    return events;
}

QList<SSEEvent> feedSSE(const QList<QByteArray>& blocks)
{
    OpenAISSEStreamParser parser;
    QList<SSEEvent> events;
    for (const QByteArray& block : blocks) {
        auto more = parser.feed(block);
        EXPECT_TRUE(more.has_value());
        if (more)
            events += *more;
    }
    // The end of a stream as the client handles it.
    if (const QByteArray line = parser.takeLineBuffer(); !line.isEmpty())
        events += parser.processLine(line).value();
    // The blank line that would end the last event is absent, so it is dispatched by hand. This
    // has to follow processLine: with the order swapped, the [DONE] left in the line buffer would
    // not yet belong to an event.
    events += parser.dispatchEvent().value();
    return events;
}

// Cuts the stream at every position at once: a character such as "你" reaches the parser as three
// separate UTF-8 bytes, and a CRLF comes in two blocks.
QList<QByteArray> bytewise(const QByteArray& stream)
{
    QList<QByteArray> blocks;
    for (char byte : stream)
        blocks.append(QByteArray(1, byte));
    return blocks;
}

} // namespace

TEST(LLMStreamParsers, EverySplitOfAStreamGivesTheSameEvents)
{
    // The cut runs up to and including the full size, so the first and last rounds also feed an
    // empty block.
    for (qsizetype cut = 0; cut <= kOllamaStream.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(feedOllama({ kOllamaStream.left(cut), kOllamaStream.mid(cut) }), kOllamaEvents);
    }
    EXPECT_EQ(feedOllama(bytewise(kOllamaStream)), kOllamaEvents);

    for (qsizetype cut = 0; cut <= kSSEStream.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(feedSSE({ kSSEStream.left(cut), kSSEStream.mid(cut) }), kSSEEvents);
    }
    EXPECT_EQ(feedSSE(bytewise(kSSEStream)), kSSEEvents);
}

TEST(LLMStreamParsers, OllamaLinesThatFailAndThoseThatAreSkipped)
{
    struct Case {
        QByteArray line;
        std::optional<StructureError> error;
        QList<OllamaEvent> events;
    };
    // An empty error string does not count as an error, so the message beside it is still read.
    // Arrays and numbers are valid JSON but not objects, hence malformed. Spaces and tabs are
    // skipped as a blank line, while two carriage returns before the newline are not.
    const std::vector<Case> cases {
        { R"({"error":"model crashed"})", StructureError::underlying(QStringLiteral("model crashed")), {} },
        { R"({"error":"","message":{"content":"x"}})", std::nullopt,
            { OllamaEvent::delta(QStringLiteral("x")) } },
        { "[1,2]", StructureError::of(StructureError::Kind::malformedResponse), {} },
        { "42", StructureError::of(StructureError::Kind::malformedResponse), {} },
        { "\r\r", StructureError::of(StructureError::Kind::malformedResponse), {} },
        { " \t ", std::nullopt, {} },
        { R"({"done":true})", std::nullopt, { OllamaEvent::done(std::nullopt, noTimings()) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        OllamaChatStreamParser parser;
        const auto events = parser.feed(c.line + "\n");
        if (c.error) {
            ASSERT_FALSE(events.has_value());
            EXPECT_EQ(events.error(), *c.error);
        } else {
            ASSERT_TRUE(events.has_value());
            EXPECT_EQ(*events, c.events);
        }
        // The parser stays usable after a failed line.
        EXPECT_EQ(parser
                      .feed(R"({"message":{"content":"next"}})"
                            "\n")
                      .value(),
            QList { OllamaEvent::delta(QStringLiteral("next")) });
    }
    OllamaChatStreamParser parser;
    EXPECT_TRUE(parser.finish().value().isEmpty());
}

TEST(LLMStreamParsers, EventStreamErrorsAndIgnoredPayloads)
{
    struct Case {
        QByteArray stream;
        std::optional<StructureError> error;
        QList<SSEEvent> events;
    };
    // An error object with a message fails the stream; with just a code it is passed over and the
    // choices are read. A lone carriage return does not end a line, so in the last row the second
    // "data:" stays inside the first payload and breaks its JSON.
    const std::vector<Case> cases {
        { "data: {\"error\":{\"message\":\"quota used up\"}}\n\n",
            StructureError::providerUnavailable(QStringLiteral("quota used up")), {} },
        { "data: {\"error\":{\"code\":1},\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n", std::nullopt,
            { SSEEvent::delta(QStringLiteral("a")) } },
        { "data: not json\n\n", StructureError::of(StructureError::Kind::malformedResponse), {} },
        { "data: \xff\n\n", StructureError::of(StructureError::Kind::malformedResponse), {} },
        { "data: {\"choices\":[{\"delta\":{\"content\":\"\",\"reasoning_content\":\"r\"}}]}\n\n",
            std::nullopt, {} },
        { "data:  two\n\n", StructureError::of(StructureError::Kind::malformedResponse), {} },
        { "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\rdata: [DONE]\n\n",
            StructureError::of(StructureError::Kind::malformedResponse), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream.toStdString());
        OpenAISSEStreamParser parser;
        const auto events = parser.feed(c.stream);
        if (c.error) {
            ASSERT_FALSE(events.has_value());
            EXPECT_EQ(events.error(), *c.error);
        } else {
            ASSERT_TRUE(events.has_value());
            EXPECT_EQ(*events, c.events);
        }
    }
}

// A line that never ends, or an event whose data lines never stop, fails
// once it passes its bound, whatever the blocks it comes in; a line of the
// bound is still read, and the parser goes on after the failure.
TEST(LLMStreamParsers, ALineOrEventPastItsBoundFailsAndIsNotHeld)
{
    const qsizetype limit = HttpClient::kStreamLineLimit;
    const StructureError tooLong = StructureError::underlying(QStringLiteral("A line of the answer is longer than 1 MiB"));
    // The JSON around the text takes 26 bytes, so the longest line is limit - 38 bytes without its
    // newline, within the bound.
    const QByteArray text(limit - 64, 'x');
    const QByteArray longest = R"({"message":{"content":")" + text + R"("}})";
    ASSERT_LE(longest.size(), limit);
    // Small blocks reach the bound over many feeds; three of limit / 3 still fit and a fourth
    // passes it; limit + 10 passes it in one feed.
    for (const qsizetype block : { qsizetype(1024), limit / 3, limit + 10 }) {
        SCOPED_TRACE(block);
        OllamaChatStreamParser ollama;
        OpenAISSEStreamParser sse;
        std::optional<StructureError> ollamaFailed;
        std::optional<StructureError> sseFailed;
        const QByteArray endless(block, 'x');
        for (qsizetype fed = 0; fed <= 2 * limit && !(ollamaFailed && sseFailed); fed += block) {
            if (!ollamaFailed) {
                if (auto events = ollama.feed(endless); !events)
                    ollamaFailed = events.error();
            }
            if (!sseFailed) {
                // Each data line is closed but no blank line follows, so with the smaller blocks
                // no single line is too long and it is the event's collected data that passes the
                // bound.
                if (auto events = sse.feed("data: " + endless); !events)
                    sseFailed = events.error();
                else if (auto next = sse.feed("\n"); !next)
                    sseFailed = next.error();
            }
        }
        EXPECT_EQ(ollamaFailed, tooLong);
        EXPECT_EQ(sseFailed, tooLong);
        // The parsers go on with the next line, which may be as long as the bound.
        const auto after = ollama.feed(longest + "\n");
        // Had the failed parser kept part of the endless line, this JSON would have been appended
        // to it and come out malformed.
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(*after, QList<OllamaEvent> { OllamaEvent::delta(QString::fromLatin1(text)) });
    }
}
