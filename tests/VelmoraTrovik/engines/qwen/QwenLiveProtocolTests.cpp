// What the client makes of helper lines, and the request lines it builds.

#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velmora;
using Event = QwenLiveAsr::Event;

namespace {

// Checks the functions of QwenLiveAsr that need no running helper: those that read helper lines,
// those that build request lines, and the small rules for timings, summaries, decoder loops and
// outcome names. Inputs are literal lines or values, mostly listed in tables with the expected
// result beside them. Built requests go through decoded(), which parses them back so that fields
// are compared without regard to key order. A missing body is recorded as a failure there and
// becomes an empty object, so the test can carry on.
QJsonObject decoded(const std::optional<QByteArray>& body)
{
    EXPECT_TRUE(body.has_value());
    return body ? QJsonDocument::fromJson(*body).object() : QJsonObject();
}

TEST(QwenLiveProtocol, ParsesHelperLines)
{
    struct Case {
        const char* line;
        // Empty means the line must produce no event at all. The remaining fields are then not
        // looked at.
        std::optional<Event::Kind> kind;
        QString text;
        bool hit;
        QString error;
    };
    // The rows fix the order of the checks: "ready": true wins over "ok", while "ready": false
    // counts for nothing and lets "partial" decide. "ok" and "hit_token_limit" count only as real
    // booleans, so "yes" gives no event and "true" leaves the flag off. A failure without a
    // message becomes "unknown", and a final text holding only the marker becomes empty.
    const std::vector<Case> cases {
        { R"({"ready": true, "load_ms": 12})", Event::Kind::ready, {}, false, {} },
        { R"({"ready": true, "ok": false})", Event::Kind::ready, {}, false, {} },
        { R"({"ready": false, "partial": "x"})", Event::Kind::partial, "x", false, {} },
        { R"({"ready": false})", std::nullopt, {}, false, {} },
        { R"({"ok": "yes"})", std::nullopt, {}, false, {} },
        { R"([1, 2])", std::nullopt, {}, false, {} },
        { R"(not json)", std::nullopt, {}, false, {} },
        { R"({"ok": false})", Event::Kind::failure, {}, false, "unknown" },
        { R"({"ok": false, "error": "boom"})", Event::Kind::failure, {}, false, "boom" },
        { R"({"ok": true})", Event::Kind::finalText, "", false, {} },
        { R"({"ok": true, "text": "<asr_text>"})", Event::Kind::finalText, "", false, {} },
        { R"({"ok": true, "text": "hi", "hit_token_limit": true})", Event::Kind::finalText, "hi", true, {} },
        { R"({"ok": true, "text": "hi", "hit_token_limit": "true"})", Event::Kind::finalText, "hi", false,
            {} },
    };
    for (const Case& c : cases) {
        const std::optional<Event> event = QwenLiveAsr::parseEvent(QString::fromUtf8(c.line));
        // Stops the test on a mismatch, so past the continue below both the event and the expected
        // kind hold a value.
        ASSERT_EQ(event.has_value(), c.kind.has_value()) << c.line;
        if (!event)
            continue;
        EXPECT_EQ(event->kind, *c.kind) << c.line;
        EXPECT_EQ(event->candidate.text, c.text) << c.line;
        EXPECT_EQ(event->hitTokenLimit, c.hit) << c.line;
        EXPECT_EQ(event->error, c.error) << c.line;
        // Only a finalText event may be marked final; partial, ready and failure events must not
        // be.
        EXPECT_EQ(event->candidate.isFinal, c.kind == Event::Kind::finalText) << c.line;
        EXPECT_TRUE(event->candidate.languageSpans.empty()) << c.line;
    }
}

TEST(QwenLiveProtocol, RequestIdsTimingsAndSummaries)
{
    EXPECT_EQ(QwenLiveAsr::eventRequestID(R"({"ok": true, "request_id": "A"})"), QStringLiteral("A"));
    // An empty id or one that is not a string counts as no id, so it cannot be matched to a
    // request by accident.
    EXPECT_EQ(QwenLiveAsr::eventRequestID(R"({"ok": true, "request_id": ""})"), std::nullopt);
    EXPECT_EQ(QwenLiveAsr::eventRequestID(R"({"ok": true, "request_id": 5})"), std::nullopt);

    const struct {
        const char* line;
        std::optional<qint64> ms;
    } timings[] = {
        { R"({"generate_ms": 12.5})", 13 },
        { R"({"generate_ms": 12.4})", 12 },
        { R"({"generate_ms": -3})", 0 },
        { R"({"generate_ms": null})", std::nullopt },
        { R"({"generate_ms": "7"})", std::nullopt },
        { R"({"generate_ms": 1e300})", std::nullopt },
        { R"({})", std::nullopt },
    };
    // Values are rounded to the nearest whole number, 12.5 to 13 and 12.4 to 12, and a negative
    // one becomes 0. Null, text and a number too large for qint64 give no value instead of a
    // made-up one.
    for (const auto& t : timings)
        EXPECT_EQ(
            QwenLiveAsr::timingMilliseconds(QStringLiteral("generate_ms"), QString::fromUtf8(t.line)), t.ms)
            << t.line;

    // Takes start and end in seconds: 10.0 to 10.25 gives 250. An end before the start gives no
    // value, while equal times give a real 0.
    EXPECT_EQ(QwenLiveAsr::milliseconds(10.0, 9.0), std::nullopt);
    EXPECT_EQ(QwenLiveAsr::milliseconds(10.0, 10.0), 0);
    EXPECT_EQ(QwenLiveAsr::milliseconds(10.0, 10.25), 250);
    EXPECT_EQ(QwenLiveAsr::milliseconds(std::nullopt, 10.0), std::nullopt);

    // The line carries a transcript, but the expected summary has none of it: only language,
    // counts and the limit flag are let through.
    EXPECT_EQ(
        QwenLiveAsr::diagnosticSummary(
            R"({"ok": true, "text": "secret", "raw_language": "Chinese", "raw_tokens": 57, "token_budget": 512})"),
        QStringLiteral("rawLang=Chinese rawTokens=57 budget=512 hitLimit=false"));
    // Without raw_language the detected language is used, and counts that are absent print as a
    // dash.
    EXPECT_EQ(
        QwenLiveAsr::diagnosticSummary(R"({"ok": true, "detected_language": "en", "hit_token_limit": true})"),
        QStringLiteral("rawLang=en rawTokens=- budget=- hitLimit=true"));
    // A line with none of the diagnostic fields gives no summary, and neither does a failed
    // answer, even when it has a token count.
    EXPECT_EQ(QwenLiveAsr::diagnosticSummary(R"({"ok": true, "text": "x"})"), std::nullopt);
    EXPECT_EQ(QwenLiveAsr::diagnosticSummary(R"({"ok": false, "raw_tokens": 3})"), std::nullopt);
}

TEST(QwenLiveProtocol, BuildsRequestLines)
{
    const QJsonObject full
        = decoded(QwenLiveAsr::requestData(QStringLiteral("/a/b.wav"), QStringLiteral("Chinese"), true,
            QStringLiteral("  term list\n"), 512, QStringLiteral("0F8E6C2A-1B2C-4D5E-8F90-ABCDEF012345")));
    EXPECT_EQ(full.value("audio"), QJsonValue("/a/b.wav"));
    EXPECT_EQ(full.value("stream_partials"), QJsonValue(true));
    EXPECT_EQ(full.value("language"), QJsonValue("Chinese"));
    // Spaces and the newline around the context are trimmed off before it is sent.
    EXPECT_EQ(full.value("context"), QJsonValue("term list"));
    EXPECT_EQ(full.value("request_id"), QJsonValue("0F8E6C2A-1B2C-4D5E-8F90-ABCDEF012345"));
    // An integer on the wire: the helper ignores a fractional budget.
    const std::optional<QByteArray> raw = QwenLiveAsr::requestData(
        QStringLiteral("/a"), std::nullopt, false, std::nullopt, 512, std::nullopt);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->contains("\"max_tokens\":512")) << raw->toStdString();
    // The helper takes one request per line, so a newline inside the body would cut it in two.
    EXPECT_FALSE(raw->contains('\n'));

    // An empty language is still sent, as "", because the optional holds a value. A context of
    // blanks only, a budget of 0 and an empty id are left out altogether.
    const QJsonObject sparse = decoded(QwenLiveAsr::requestData(
        QStringLiteral("/a"), QString(), false, QStringLiteral(" \n "), 0, QString()));
    EXPECT_EQ(sparse.value("language"), QJsonValue(""));
    EXPECT_FALSE(sparse.contains("context"));
    EXPECT_FALSE(sparse.contains("max_tokens"));
    EXPECT_FALSE(sparse.contains("request_id"));
    EXPECT_EQ(sparse.value("stream_partials"), QJsonValue(false));

    const QJsonObject none = decoded(QwenLiveAsr::requestData(
        QStringLiteral("/a"), std::nullopt, true, std::nullopt, std::nullopt, std::nullopt));
    // Only an absent optional drops the language key, unlike the empty string above.
    EXPECT_FALSE(none.contains("language"));

    const QJsonObject warmup = decoded(QwenLiveAsr::warmupRequestData(QStringLiteral("warmup-X")));
    // QJsonObject gives its keys sorted, so the list must be alphabetical. It also proves that a
    // warmup request names no audio.
    EXPECT_EQ(warmup.keys(), QStringList({ "request_id", "warmup" }));
    EXPECT_EQ(warmup.value("warmup"), QJsonValue(true));
}

TEST(QwenLiveProtocol, DecoderLoopGuard)
{
    // 16 is the least number of characters and 0.94 the least share that one character must have.
    const auto loop
        = [](const QString& text) { return QwenLiveAsr::isSingleCharacterDecoderLoop(text, 16, 0.94); };
    EXPECT_TRUE(loop(QString(16, QChar(0x554A))));
    EXPECT_FALSE(loop(QString(15, QChar(0x554A))));
    // 16 of 17 characters is about 0.941, just over the limit. With two other characters in the
    // next check it is 16 of 18, about 0.889, and no longer a loop.
    EXPECT_TRUE(loop(QString(16, QChar(0x554A)) + QStringLiteral("好")));
    EXPECT_FALSE(loop(QString(16, QChar(0x554A)) + QStringLiteral("好的")));
    // If the commas are counted, the repeated character makes up only about half of the text, far
    // below 0.94.
    EXPECT_FALSE(loop(QStringLiteral("啊，啊，啊，啊，啊，啊，啊，啊，啊，啊，啊，啊，啊，啊，啊")));
    EXPECT_TRUE(loop(QString(20, QLatin1Char('a'))));
    EXPECT_FALSE(loop(QStringLiteral("the quick brown fox jumps over")));
}

TEST(QwenLiveProtocol, OutcomeNamesFollowTheResultCases)
{
    using Kind = QwenLiveAsr::TranscribeResult::Kind;
    EXPECT_EQ(
        QwenLiveAsr::outcomeName(QwenLiveAsr::TranscribeResult::of(Kind::abnormalOutput)), "abnormalOutput");
    // A cancelled result shares its name with an empty one, yet the two must not compare equal.
    // Code that has to tell them apart must compare results, not names.
    EXPECT_EQ(QwenLiveAsr::outcomeName(QwenLiveAsr::TranscribeResult::makeCancelled()), "empty");
    EXPECT_NE(QwenLiveAsr::TranscribeResult::makeCancelled(), QwenLiveAsr::TranscribeResult::of(Kind::empty));
}

} // namespace
