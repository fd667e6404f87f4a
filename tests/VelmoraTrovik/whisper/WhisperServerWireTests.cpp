/*
 * Pins what is exchanged with a whisper-server: the multipart request, the command line, the
 * random address and the reading of its JSON answer, then the health probe that decides whether
 * the server is up. The first group calls pure functions and compares exact bytes or values. The
 * health group runs the probe over loopback sockets, where an answer may be wrong, endless,
 * stalled or dripping. Such a probe must end as not ready within its limits of size, idle time and
 * total time.
 */
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"

#include "VelmoraBase/net/HttpClient.h"

#include "support/FakeClock.h"
#include "support/LoopbackHttpServer.h"
#include "support/MainThreadWatch.h"
#include "support/RawAnswerServer.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Wire = WhisperServerWire;

TEST(WhisperServerWireTest, MultipartBodyIsByteExact)
{
    // An array and not a pointer, because the audio holds a NUL byte: sizeof sees the whole text
    // where strlen would stop after RIFF.
    static const char expected[] =
        "--B\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n"
        "RIFF\x00\x01wav\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nde\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\nverbose_json\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"best_of\"\r\n\r\n5\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"beam_size\"\r\n\r\n5\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"temperature\"\r\n\r\n0\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"temperature_inc\"\r\n\r\n0.2\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"no_timestamps\"\r\n\r\nfalse\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"token_timestamps\"\r\n\r\ntrue\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"max_len\"\r\n\r\n-1\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"no_language_probabilities\"\r\n\r\ntrue\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nK\xC3\xB6ln\r\n"
        "--B--\r\n";
    // The length is given because of the NUL: 4 bytes of RIFF, 2 binary bytes and 3 of wav make 9.
    const QByteArray audio("RIFF\x00\x01wav", 9);
    // The prompt loses its outer blanks and line breaks and goes out as UTF-8, so the ö becomes
    // the two bytes C3 B6. The 1 taken off sizeof is the literal's closing NUL.
    EXPECT_EQ(Wire::multipartBody(audio, QStringLiteral("de"), QString::fromUtf8(" \nKöln\n"), QStringLiteral("B"),
                  WhisperTimestamps::segmentsAndTokens),
              QByteArray(expected, sizeof(expected) - 1));
}

TEST(WhisperServerWireTest, PromptAndTimestampFieldsFollowTheRequest)
{
    // A prompt of nothing but white space is empty once trimmed, and then the whole field is left
    // out instead of being sent empty.
    const QByteArray blank
        = Wire::multipartBody("a", QStringLiteral("auto"), QStringLiteral(" \n "), QStringLiteral("B"), WhisperTimestamps::none);
    EXPECT_FALSE(blank.contains("name=\"prompt\""));
    // The two timestamp fields of each kind of request: (no_timestamps, token_timestamps).
    const struct {
        WhisperTimestamps timestamps;
        const char* noTimestamps;
        const char* tokenTimestamps;
    } cases[] = {
        { WhisperTimestamps::none, "true", "false" },
        { WhisperTimestamps::segments, "false", "false" },
        { WhisperTimestamps::segmentsAndTokens, "false", "true" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.timestamps));
        const QByteArray body = Wire::multipartBody("a", QStringLiteral("en"), std::nullopt, QStringLiteral("B"), c.timestamps);
        // The line end after the value is part of the search, so a longer value that merely starts
        // the same would not match.
        EXPECT_TRUE(body.contains(QByteArray("name=\"no_timestamps\"\r\n\r\n") + c.noTimestamps + "\r\n"));
        EXPECT_TRUE(body.contains(QByteArray("name=\"token_timestamps\"\r\n\r\n") + c.tokenTimestamps + "\r\n"));
    }

    // Trimming comes before the cut to 400 characters: the two leading blanks and 1000 letters
    // give 400 letters, where cutting first would leave 398. The closing boundary in the expected
    // text shows that nothing follows them.
    const QByteArray longPrompt = Wire::multipartBody("a", QStringLiteral("auto"),
                                                      QStringLiteral("  ") + QString(1000, QLatin1Char('p')),
                                                      QStringLiteral("B"), WhisperTimestamps::none);
    EXPECT_TRUE(longPrompt.contains("name=\"prompt\"\r\n\r\n" + QByteArray(400, 'p') + "\r\n--B--\r\n"));
    // The 36 characters are a UUID without braces, 32 hex digits and 4 dashes, in upper case here
    // but in lower case in the request path below.
    EXPECT_TRUE(Wire::newBoundary().contains(QRegularExpression(QStringLiteral("^Velmora-[0-9A-F-]{36}$"))));
}

TEST(WhisperServerWireTest, ServerListensOnLoopbackUnderRandomPath)
{
    const QStringList metal = Wire::serverArguments(QStringLiteral("/m.bin"), WhisperExecutionBackend::metal, false, 23456,
                                                    QStringLiteral("/velmora-x"), 3);
    EXPECT_EQ(metal, (QStringList{"-m", "/m.bin", "--host", "127.0.0.1", "--port", "23456", "--request-path",
                                  "/velmora-x", "-t", "3", "-l", "auto", "-bo", "5", "-bs", "5", "-nt", "-pp"}));
    const QStringList cpu = Wire::serverArguments(QStringLiteral("/m.bin"), WhisperExecutionBackend::cpu, true, 23456,
                                                  QStringLiteral("/velmora-x"), 1);
    // The 18 arguments of the Metal call plus two flags. This call changes both the backend and
    // the bool after it, so the test does not tell which of them adds which flag.
    EXPECT_EQ(cpu.size(), 20);
    EXPECT_EQ(cpu.mid(8, 2), (QStringList{"-t", "1"}));
    EXPECT_EQ(cpu.mid(18), (QStringList{"-ng", "-nfa"}));

    const Wire::Address address = Wire::randomAddress();
    EXPECT_GE(address.port, Wire::kMinimumPort);
    EXPECT_LE(address.port, Wire::kMaximumPort);
    // The random path also tells servers apart: one that was started with another path answers 404
    // here, which the health probe reports as foreign.
    EXPECT_TRUE(address.requestPath.contains(QRegularExpression(QStringLiteral("^/velmora-[0-9a-f-]{36}$"))));
    EXPECT_EQ(address.healthUrl().toString(),
              QStringLiteral("http://127.0.0.1:%1%2/health").arg(address.port).arg(address.requestPath));
    EXPECT_TRUE(address.inferenceUrl().path().endsWith(QStringLiteral("/inference")));
}

TEST(WhisperServerWireTest, ParsesAnswerIntoCandidateEmptyOrNothing)
{
    using Outcome = WhisperCandidateAttemptOutcome;
    const auto candidate = [](const char* text, std::optional<QString> language) {
        return Outcome::candidate(RecognitionCandidate{QString::fromUtf8(text), std::move(language), {}, true});
    };
    // An outcome of nullopt means that the answer cannot be used at all, while Outcome::empty() is
    // a valid answer without speech. The language comes from the first of these that is not blank:
    // detected_language, language, then the requested one unless that is "auto".
    struct Case {
        const char* name;
        QByteArray json;
        const char* requested;
        std::optional<Outcome> outcome;
    };
    const Case cases[] = {
        {"detected code", R"({"text":"  hallo  ","language":"de"})", "auto", candidate("hallo", QStringLiteral("de"))},
        {"no code, auto", R"({"text":"hallo"})", "auto", candidate("hallo", std::nullopt)},
        {"no code, requested", R"({"text":"hallo"})", "fr", candidate("hallo", QStringLiteral("fr"))},
        {"blank detected", R"({"text":"hi","detected_language":"  ","language":"en"})", "auto",
         candidate("hi", QStringLiteral("en"))},
        // whisper-server names the language in full; the code is what the system uses.
        {"full name", R"({"text":"hallo","language":"german"})", "auto", candidate("hallo", QStringLiteral("de"))},
        {"full name of two words", R"({"text":"bonjou","language":"haitian creole"})", "auto",
         candidate("bonjou", QStringLiteral("ht"))},
        {"detected full name", R"({"text":"hi","detected_language":"english","language":"german"})", "auto",
         candidate("hi", QStringLiteral("en"))},
        {"three-letter code", R"({"text":"nei hou","language":"cantonese"})", "zh",
         candidate("nei hou", QStringLiteral("yue"))},
        {"unknown name kept", R"({"text":"x","language":"klingon"})", "auto", candidate("x", QStringLiteral("klingon"))},
        {"blank audio", R"({"text":"[BLANK_AUDIO]"})", "auto", Outcome::empty()},
        {"error key", R"({"text":"x","error":"bad"})", "auto", std::nullopt},
        {"no text", R"({"language":"en"})", "auto", std::nullopt},
        {"empty object", "{}", "auto", std::nullopt},
        {"not json", "<html>", "auto", std::nullopt},
    };
    // Without an audio length the text is taken as it stands, with no check against a timeline.
    for (const Case& c : cases)
        EXPECT_EQ(Wire::parseResponse(c.json, QString::fromUtf8(c.requested), std::nullopt), c.outcome) << c.name;

    // With the audio's length the answer is bounded by its timeline.
    const QByteArray late = R"({"text":" Hi\n late","segments":[
        {"text":" Hi","start":0.0,"end":1.0,"words":[{"word":" Hi","start":0.1,"end":0.9}]},
        {"text":" late","start":8.0,"end":9.0,"words":[{"word":" late","start":8.1,"end":8.9}]}]})";
    // The audio ends at 2000 ms, so the segment that starts at 8.0 s lies beyond it and is
    // dropped, leaving "Hi" of the two lines. The answer names no language, so the requested "en"
    // is used.
    EXPECT_EQ(Wire::parseResponse(late, QStringLiteral("en"), 2000), candidate("Hi", QStringLiteral("en")));
    // The match is case-sensitive: the same words with a small m do not count.
    EXPECT_TRUE(Wire::actualMetalUse(QStringLiteral("x using Metal backend")));
    EXPECT_FALSE(Wire::actualMetalUse(QStringLiteral("using metal backend")));
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(WhisperServerHealthTest, ReadyOnlyFor200WithStatusOkAndForeignFor404)
{
    using Health = WhisperServerWire::Health;
    HttpClient http(Clock::system());
    test::LoopbackHttpServer server;
    server.addResponse("GET", QStringLiteral("/ok/health"), test::ScriptedResponse::json(R"({"status":"ok"})"));
    // The body says ok, but the status is not 200, so the body alone must not make the server
    // ready.
    server.addResponse("GET", QStringLiteral("/busy/health"), test::ScriptedResponse::json(R"({"status":"ok"})", 503));
    server.addResponse("GET", QStringLiteral("/nocontent/health"), test::ScriptedResponse::json(R"({"status":"ok"})", 204));
    server.addResponse("GET", QStringLiteral("/loading/health"), test::ScriptedResponse::json(R"({"status":"loading"})"));
    // The status must be the string "ok"; a number in its place is not ready.
    server.addResponse("GET", QStringLiteral("/number/health"), test::ScriptedResponse::json(R"({"status":1})"));
    // Another whisper-server on the port knows only its own route.
    server.addResponse("GET", QStringLiteral("/theirs/health"),
                       test::ScriptedResponse::text("File Not Found (/theirs/health)", 404));
    struct Case {
        const char* path;
        Health health;
    };
    for (const Case& c : {Case{"/ok/health", Health::ready}, Case{"/busy/health", Health::notReady},
                          Case{"/nocontent/health", Health::notReady}, Case{"/loading/health", Health::notReady},
                          Case{"/number/health", Health::notReady}, Case{"/theirs/health", Health::foreign}}) {
        const QUrl url = server.url(QString::fromLatin1(c.path));
        EXPECT_EQ(QCoro::waitFor(WhisperServerWire::probeHealth(http, url)), c.health) << c.path;
        // Folds the three states into a bool, so a foreign server and one still loading both give
        // false. This is a second request to the same route.
        EXPECT_EQ(QCoro::waitFor(WhisperServerWire::healthIsReady(http, url)), c.health == Health::ready)
            << c.path;
    }

    // Nothing listening: refused at once, not ready.
    QUrl closed = server.url(QStringLiteral("/ok/health"));
    closed.setPort(1);
    // Foreign takes an actual 404 answer; a refused connection says nothing about who owns the
    // port.
    EXPECT_EQ(QCoro::waitFor(WhisperServerWire::probeHealth(http, closed)), Health::notReady);
}

// Another program on the port that sends faster than any reader, an endless
// or a 256 MiB answer, or a framing line that never ends: the probe is not
// ready as soon as the answer passes its bound, not at the idle limit, and
// the process holds no more than the client's bound meanwhile.
TEST(WhisperServerHealthTest, AHostileAnswerIsNotReadyWithinItsBound)
{
    // One sender's script: the prefix goes out once, then the piece, repeated the given number of
    // times or without end for nullopt.
    struct Case {
        std::string name;
        QByteArray prefix;
        QByteArray piece;
        std::optional<qint64> repeats;
        qint64 bound; // what the client may hold of it
    };
    std::vector<Case> cases;
    for (const test::FastAnswer& answer : test::fastAnswers())
        cases.push_back(
            { answer.name, answer.prefix, answer.piece, answer.repeats, HttpStream::kUnreadBodyLimit });
    // With 4096 repeats this makes 64 KiB × 4096 = 256 MiB without a line end. The digit 1 is also
    // valid in a chunk size, so that line cannot be refused for a bad character and has to fail by
    // its length.
    const QByteArray line(64 * 1024, '1');
    cases.push_back({ "a 256 MiB chunk's size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
        line, 4096, HttpClient::kStreamLineLimit });
    cases.push_back(
        { "a 256 MiB header line", "HTTP/1.1 200 OK\r\nX-Long: ", line, 4096, HttpClient::kStreamLineLimit });
    cases.push_back({ "a 256 MiB status line", "HTTP/1.1 200 ", line, 4096, HttpClient::kStreamLineLimit });
    HttpClient http(Clock::system());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RawAnswerServer sender(c.prefix, c.piece, c.repeats);
        // Made anew for each case, right before the probe, so that one case's memory is not
        // charged to the next.
        test::MainThreadWatch watch;
        EXPECT_EQ(
            QCoro::waitFor(WhisperServerWire::probeHealth(http, sender.url(QStringLiteral("/x/health")))),
            WhisperServerWire::Health::notReady);
#if !defined(__SANITIZE_ADDRESS__)
        // Address sanitizer holds freed memory back, which would count as growth, so the check is
        // left out there. Resident size covers the whole process, hence the 64 MiB on top of the
        // bound.
        constexpr qint64 kMiB = 1024 * 1024;
        const qint64 growth = watch.residentGrowth();
        RecordProperty("resident MiB, " + c.name, int(growth / kMiB));
        EXPECT_LE(growth, c.bound + 64 * kMiB);
#endif
    }

    // An answer that makes no progress is not ready within the probe's idle
    // limit and a second: framing that carries no body does not extend it,
    // and counts towards the bound with the body.
    for (const test::NoProgressAnswer& c : test::noProgressAnswers()) {
        // The client runs on the system clock here, so these cases take real time, unlike the
        // deadline test below.
        SCOPED_TRACE(c.name);
        test::RawAnswerServer sender(c.prefix, c.piece, std::nullopt, c.pace);
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(
            QCoro::waitFor(WhisperServerWire::probeHealth(http, sender.url(QStringLiteral("/x/health")))),
            WhisperServerWire::Health::notReady);
        RecordProperty(std::string("ms to end, ") + c.name, int(elapsed.elapsed()));
        // The slack beyond the second is for a loaded machine only.
        EXPECT_LT(elapsed.elapsed(),
            std::chrono::milliseconds(WhisperServerWire::kHealthTimeout + std::chrono::seconds(6)).count());
    }
}

// An answer that moves, but too slowly ever to end: a head, then a byte of
// its body every 100 ms, far inside the idle limit. The probe ends by its
// deadline on the client's clock, however long the drip would go on.
TEST(WhisperServerHealthTest, AnAnswerThatDripsEndsAtTheProbesDeadline)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        QByteArray head;
    };
    // Neither body can finish in time: the first ends only when the connection closes, and the
    // second needs 60000 bytes at 100 ms each, which is 100 minutes.
    const Case cases[] = {
        { "a body to the close", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" },
        { "a body of a declared length", "HTTP/1.1 200 OK\r\nContent-Length: 60000\r\n\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The deadline follows this clock, which moves only by the advance calls below, so the
        // real waiting brings it no nearer. The idle limit is what the real waiting puts to the
        // test.
        test::FakeClock clock;
        HttpClient http(clock);
        test::RawAnswerServer sender(c.head, " ", std::nullopt, 100ms);
        std::optional<WhisperServerWire::Health> health;
        // The captures live in the lambda object and not in the coroutine, so it needs a name and
        // must outlive the task; a temporary would leave the resumed coroutine with dangling
        // references.
        auto probing = [&]() -> QCoro::Task<> {
            health = co_await WhisperServerWire::probeHealth(http, sender.url(QStringLiteral("/x/health")));
        };
        // A QCoro task starts at once and runs to its first suspension, so the request is under
        // way from here. It is not awaited: the test watches `health` instead, which stays empty
        // until the probe returns.
        QCoro::Task<> running = probing();
        // Twice the idle limit: the drip keeps it from ending the probe.
        test::expectNothingWithin(int(2 * WhisperServerWire::kHealthTimeout.count()));
        EXPECT_FALSE(health.has_value());
        // Stops 1 ms short of the deadline, and the 50 ms of real time after it let an early end
        // show itself. The last millisecond must then end the probe.
        clock.advance(WhisperServerWire::kHealthDeadline - 1ms);
        test::expectNothingWithin(50);
        EXPECT_FALSE(health.has_value());
        clock.advance(1ms);
        // The coroutine resumes through the event loop, so the result may come a little after the
        // clock has moved. The ASSERT also guards the dereference on the next line.
        ASSERT_TRUE(test::waitUntil([&] { return health.has_value(); }));
        EXPECT_EQ(*health, WhisperServerWire::Health::notReady);
    }
}

TEST(WhisperServerHealthTest, PortHeldBySomeoneIsNotFree)
{
    // Port 0 lets the system pick an unused port, so the test does not depend on a fixed number.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    EXPECT_FALSE(WhisperServerWire::portIsFree(holder.serverPort()));
    // Read before close(), because a QTcpServer that no longer listens reports port 0.
    const quint16 port = holder.serverPort();
    holder.close();
    EXPECT_TRUE(WhisperServerWire::portIsFree(port));
}

} // namespace
} // namespace velmora
