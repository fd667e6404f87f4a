/*
 * Sends single inference requests from a WhisperPersistentSession to a scripted loopback server
 * and checks the outcome, the failure stage and what happens to the session. A request carries the
 * session generation it was built under; if the session has moved on by the time the answer comes,
 * the answer is discarded. The tests also hold the audio file or the worker pool back to show that
 * reading and parsing stay off the asking thread. The time-out tests write to the shared log
 * buffer in place of a real server, because its output is what keeps a slow request alive.
 */
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentLogBuffer.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"
#include "VelmoraTrovik/whisper/WhisperPersistentSessionTestSupport.h"
#include "support/HeldAudioPipe.h"
#include "support/LoopbackHttpServer.h"
#include "support/MainThreadWatch.h"
#include "support/WaitUntil.h"
#include "support/WorkerPoolBlockade.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// sendInference against a scripted loopback server standing in for a ready one.
class WhisperPersistentSessionInferenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        audio = dir.filePath(QStringLiteral("audio.wav"));
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile is closed when SetUp returns, so the bytes are on disk before a test reads
        // them.
        file.write("RIFFwav");
    }

    // Takes the generation at the moment of the call. After anything that moves the session on, a
    // test has to build a new request, or the answer would be treated as stale.
    Session::InferenceRequest request(WhisperExecutionBackend backend = WhisperExecutionBackend::cpu)
    {
        Session::InferenceRequest r;
        r.audioPath = audio;
        r.language = QStringLiteral("en");
        r.ready = Session::ReadyServer{server.url(QStringLiteral("/velmora-x/inference")), session.generation(), log, {}};
        r.configuration.backend = backend;
        return r;
    }

    Session session { Clock::system(), http, kTestDrain };
    // Shared with the request's ReadyServer, so what a test appends here is what the session sees
    // as server output.
    std::shared_ptr<WhisperPersistentLogBuffer> log = std::make_shared<WhisperPersistentLogBuffer>();
    HttpClient http { Clock::system() };
    QTemporaryDir dir;
    QString audio;
    // Last, so that it goes first: its thread may still be answering a
    // request when the test ends, and its handlers read the members above.
    test::LoopbackHttpServer server;
};

TEST_F(WhisperPersistentSessionInferenceTest, PostsOneMultipartRequestWithItsLength)
{
    server.addResponse("POST", QStringLiteral("/velmora-x/inference"), test::ScriptedResponse::json(R"({"text":"hi"})"));
    Session::InferenceRequest r = request();
    // With bounds enforced the request also asks for segment and token times, which is why the
    // expected body below uses segmentsAndTokens. The scripted answer holds nothing but text, so
    // there is no timeline to check.
    r.enforceAudioTimelineBounds = true;
    r.audioDurationMilliseconds = 1000;
    // Timeline required and missing: the answer is refused.
    const Session::AttemptResult result = QCoro::waitFor(session.sendInference(r));
    EXPECT_EQ(result.failureStage, Stage::timelineMetadataUnavailable());

    ASSERT_EQ(server.requestCount(), 1);
    const test::RecordedRequest sent = server.requests().front();
    const QByteArray contentType = sent.header("Content-Type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=Velmora-"));
    // The boundary is read back from the header and used to build the expected body, so the two
    // can be compared byte for byte.
    const QString boundary = QString::fromLatin1(contentType.mid(qstrlen("multipart/form-data; boundary=")));
    EXPECT_EQ(sent.body, WhisperServerWire::multipartBody("RIFFwav", QStringLiteral("en"), std::nullopt, boundary, WhisperTimestamps::segmentsAndTokens));
    EXPECT_EQ(sent.header("Content-Length"), QByteArray::number(sent.body.size()));
    EXPECT_FALSE(sent.chunked);
}

TEST_F(WhisperPersistentSessionInferenceTest, AnswersBecomeOutcomesAndFailureStages)
{
    const QByteArray metalFailure = "ggml_metal_graph_compute: command buffer 0 failed with status 5";
    struct Case {
        const char* name;
        test::ScriptedResponse response;
        WhisperExecutionBackend backend;
        Outcome outcome;
        std::optional<Stage> stage;
        std::optional<bool> metalUsed;
    };
    // For a 500 the stage is the status, but the kind depends on the body: ggml's Metal error text
    // in a metal run gives metalInitializationOrCompute, a plain error gives other. An error key
    // spoils a 200 answer even when a text stands next to it. The [BLANK_AUDIO] marker gives an
    // empty outcome, not a candidate with that text.
    const Case cases[] = {
        {"server error", test::ScriptedResponse::json(R"({"error":"busy"})", 500), WhisperExecutionBackend::cpu,
         Outcome::failed(Kind::other), Stage::httpStatus(500), false},
        {"metal failure in the body", test::ScriptedResponse::text(metalFailure, 500), WhisperExecutionBackend::metal,
         Outcome::failed(Kind::metalInitializationOrCompute), Stage::httpStatus(500), false},
        {"error key", test::ScriptedResponse::json(R"({"error":"x","text":"y"})"), WhisperExecutionBackend::cpu,
         Outcome::failed(Kind::other), Stage::responseParse(200), false},
        {"blank audio", test::ScriptedResponse::json(R"({"text":"[BLANK_AUDIO]"})"), WhisperExecutionBackend::cpu,
         Outcome::empty(), std::nullopt, false},
        {"requested language kept", test::ScriptedResponse::json(R"({"text":"yes"})"), WhisperExecutionBackend::metal,
         Outcome::candidate(RecognitionCandidate{QStringLiteral("yes"), QStringLiteral("en"), {}, true}), std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        // Replaces the handler of the case before. The response is captured by value, so the
        // handler has its own copy when it runs on the server's thread.
        server.setHandler("POST", QStringLiteral("/velmora-x/inference"),
                          [response = c.response](const test::RecordedRequest&) { return response; });
        const Session::AttemptResult result = QCoro::waitFor(session.sendInference(request(c.backend)));
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.failureStage, c.stage) << c.name;
        EXPECT_EQ(result.metalUsed, c.metalUsed) << c.name;
        EXPECT_EQ(result.serverGeneration, session.generation()) << c.name;
    }
    // Only answers that produced an outcome count; none of these touched the session.
    EXPECT_EQ(session.completedRequestCount(), 2);
    EXPECT_EQ(session.preparedRequestCount(), 0);
    EXPECT_EQ(session.generation(), 0u);

    // Metal output the server wrote during the request shows in a GPU run.
    server.setHandler("POST", QStringLiteral("/velmora-x/inference"), [this](const test::RecordedRequest&) {
        // Appended before the answer is returned, so the lines fall within the request. The body
        // says nothing about Metal, so the kind of failure can come only from the log.
        log->append("using Metal backend\nggml_metal_init: error: device lost\n");
        return test::ScriptedResponse::json(R"({"text":"x"})", 503);
    });
    const Session::AttemptResult lost = QCoro::waitFor(session.sendInference(request(WhisperExecutionBackend::metal)));
    EXPECT_EQ(lost.outcome, Outcome::failed(Kind::metalInitializationOrCompute));
    EXPECT_EQ(lost.failureStage, Stage::httpStatus(503));
}

TEST_F(WhisperPersistentSessionInferenceTest, UnreadableAudioOrStaleServerSendsNothingUseful)
{
    Session::InferenceRequest missing = request();
    missing.audioPath = dir.filePath(QStringLiteral("gone.wav"));
    const Session::AttemptResult unread = QCoro::waitFor(session.sendInference(missing));
    EXPECT_EQ(unread.outcome, Outcome::failed(Kind::other));
    // The failure comes before anything is sent, so metalUsed is empty here, not false as it is
    // after an answer.
    EXPECT_EQ(unread.failureStage, Stage::inputUnavailable());
    EXPECT_EQ(unread.metalUsed, std::nullopt);
    EXPECT_EQ(server.requestCount(), 0);

    // The session moved on while the request ran: the answer is discarded as cancelled.
    server.addResponse("POST", QStringLiteral("/velmora-x/inference"), test::ScriptedResponse::json(R"({"text":"late"})"));
    // The order matters: the request records the generation first, and detachProcesses() then
    // moves the session past it.
    const Session::InferenceRequest stale = request();
    session.detachProcesses();
    const Session::AttemptResult result = QCoro::waitFor(session.sendInference(stale));
    EXPECT_EQ(result.outcome, Outcome::failed(Kind::cancelled));
    EXPECT_EQ(result.failureStage, std::nullopt);
    EXPECT_EQ(result.metalUsed, std::nullopt);
    EXPECT_EQ(session.completedRequestCount(), 0);
}

TEST_F(WhisperPersistentSessionInferenceTest, TheAudioIsReadOffTheAskingThreadAndACancelDuringTheReadSendsNothing)
{
    struct Case {
        const char* name;
        bool cancelDuringRead;
        Outcome outcome;
        int requests;
    };
    const Case cases[] = {
        {"read while the asking thread turns", false,
         Outcome::candidate(RecognitionCandidate{QStringLiteral("hi"), QStringLiteral("en"), {}, true}), 1},
        {"cancelled while the audio was read", true, Outcome::failed(Kind::cancelled), 0},
    };
    // More than a pipe holds at once, so the writer's end is used more than one turn.
    const QByteArray audioBytes = QByteArray("RIFF") + QByteArray(256 * 1024, 'a');
    // One server serves both cases, so the expected count adds up: 1 after the first case and
    // still 1 after the cancelled one.
    int sentSoFar = 0;
    int index = 0;
    for (const Case& c : cases) {
        server.addResponse("POST", QStringLiteral("/velmora-x/inference"), test::ScriptedResponse::json(R"({"text":"hi"})"));
        // A path for each case, held-0.wav and then held-1.wav, so the second pipe does not meet
        // the first one's name.
        const QString path = dir.filePath(QStringLiteral("held-%1.wav").arg(index++));
        test::HeldAudioPipe pipe(path, audioBytes);
        ASSERT_TRUE(pipe.create()) << c.name;
        pipe.start();
        WhisperProcessControl control;
        Session::InferenceRequest r = request();
        r.audioPath = path;
        r.processControl = &control;
        const quint64 generation = session.generation();

        auto sending = session.sendInference(r);
        // The timer fires only when this thread's event loop turns, inside waitFor. If
        // sendInference read the pipe on this thread, it would block there and release() would not
        // be reached.
        QTimer::singleShot(0, [&] {
            // Cancelling before the release makes sure the read cannot have finished yet when the
            // cancellation comes.
            if (c.cancelDuringRead)
                control.cancel();
            pipe.release();
        });
        const Session::AttemptResult result = QCoro::waitFor(std::move(sending));

        EXPECT_TRUE(pipe.releasedBeforeOpen()) << c.name;
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.failureStage, std::nullopt) << c.name;
        // Nothing reached the server, so nothing of it is given up.
        EXPECT_EQ(session.generation(), generation) << c.name;
        sentSoFar += c.requests;
        ASSERT_EQ(server.requestCount(), sentSoFar) << c.name;
        if (c.requests == 0)
            continue;
        // Only the case that sent something gets here, so the last recorded request is its own.
        const test::RecordedRequest sent = server.requests().back();
        const QByteArray contentType = sent.header("Content-Type");
        const QString boundary = QString::fromLatin1(contentType.mid(qstrlen("multipart/form-data; boundary=")));
        // No bounds are enforced in this request, so it asks for no timestamps, unlike the first
        // test's segmentsAndTokens.
        EXPECT_EQ(sent.body, WhisperServerWire::multipartBody(audioBytes, QStringLiteral("en"), std::nullopt, boundary, WhisperTimestamps::none))
            << c.name;
    }
}

// The answer is read on a worker, never on the thread that asked: with every
// worker held, the answer has come but the request does not end.
TEST_F(WhisperPersistentSessionInferenceTest, TheAnswerIsParsedOffTheAskingThread)
{
    for (const bool bounds : { false, true }) {
        SCOPED_TRACE(bounds ? "with the timeline's bounds" : "without bounds");
        // Holds the server's answer back until the worker pool is blocked. An answer sent earlier
        // could be parsed by a worker that is still free.
        QSemaphore workersHeld;
        server.setHandler("POST", QStringLiteral("/velmora-x/inference"), [&workersHeld](const test::RecordedRequest&) {
            workersHeld.acquire();
            return test::ScriptedResponse::json(
                R"({"text":" parsed away","segments":[{"start":0.0,"end":0.5,"text":" parsed away",)"
                R"("tokens":[{"text":" parsed","t0":0,"t1":20},{"text":" away","t0":20,"t1":50}]}]})");
        });
        Session::InferenceRequest r = request();
        r.enforceAudioTimelineBounds = bounds;
        // The scripted segment ends at 0.5 s and its last token at 50, both within 1000 ms, so the
        // answer also passes when the bounds are enforced.
        r.audioDurationMilliseconds = 1000;
        std::optional<Session::AttemptResult> result;
        // The coroutine uses the lambda's captures after it has suspended, so the lambda needs a
        // name and has to outlive the task; a temporary would be gone by then.
        auto sending = [&]() -> QCoro::Task<> { result = co_await session.sendInference(r); };
        auto running = sending();
        // The pool is blocked only once the request has reached the server, because the audio has
        // been read by then. Blocking earlier could hold up the read instead of the parsing.
        ASSERT_TRUE(server.waitForRequests(server.requestCount() + 1));
        test::WorkerPoolBlockade workers;
        workersHeld.release();
        // The answer is out but no worker is free. If it were parsed on this thread, result would
        // be set within these 300 ms.
        test::expectNothingWithin(300);
        EXPECT_FALSE(result.has_value());
        workers.release();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->outcome,
            Outcome::candidate(RecognitionCandidate { QStringLiteral("parsed away"), QStringLiteral("en"), {}, true }));
        EXPECT_EQ(result->failureStage, std::nullopt);
    }
}

// A long slice's answer of 15 MiB, near the exchange's bound, is recognised
// whole. (bench/hostile-answer-stalls.sh reads the main thread's longest gap
// off this case.)
TEST_F(WhisperPersistentSessionInferenceTest, ALongSlicesAnswerOf15MiBIsRecognisedWhole)
{
    constexpr qint64 kMiB = 1024 * 1024;
    QByteArray segments;
    QByteArray text;
    // Adds segments until they pass 15 MiB, 15728640 bytes, so the size goes over by less than one
    // segment.
    for (int i = 0; segments.size() < 15 * kMiB; ++i) {
        const QByteArray words = " segment " + QByteArray::number(i) + " of a long slice.";
        if (i > 0)
            segments += ',';
        segments += R"({"id":)" + QByteArray::number(i) + R"(,"start":)" + QByteArray::number(i * 0.5) + R"(,"end":)"
            + QByteArray::number(i * 0.5 + 0.5) + R"(,"text":")" + words + R"(","no_speech_prob":0.01})";
        // The top-level text stops after segment 999, while the segments go on far beyond it. The
        // end of the recognised text therefore shows which of the two it was taken from.
        if (i < 1000)
            text += words;
    }
    const QByteArray answer = R"({"task":"transcribe","language":"english","text":")" + text + R"(","segments":[)"
        + segments + "]}";
    server.addResponse("POST", QStringLiteral("/velmora-x/inference"), test::ScriptedResponse::json(answer));
    const test::MainThreadWatch watch;
    const Session::AttemptResult result = QCoro::waitFor(session.sendInference(request()));
    const auto* candidate = std::get_if<RecognitionCandidate>(&result.outcome.value);
    // get_if gives null for a failed or empty outcome, so this has to stop the test before the
    // candidate is read.
    ASSERT_NE(candidate, nullptr);
    EXPECT_TRUE(candidate->text.startsWith(QStringLiteral("segment 0 of a long slice. segment 1")));
    EXPECT_TRUE(candidate->text.endsWith(QStringLiteral("segment 999 of a long slice.")));
}

TEST_F(WhisperPersistentSessionInferenceTest, IdleTimeoutIsToldApartFromCancellation)
{
    server.addResponse("POST", QStringLiteral("/velmora-x/inference"),
                       test::ScriptedResponse::json(R"({"text":"slow"})").withDelayBeforeHeaders(1500ms));

    // Nothing arrives within the idle time-out: the server is given up with
    // the whole session. (The late answer would have made it a success.)
    Session::InferenceRequest idle = request();
    // 200 ms is well below the 1500 ms the server waits before its headers, so the time-out comes
    // first.
    idle.inferenceTimeout = 200ms;
    const Session::AttemptResult timedOut = QCoro::waitFor(session.sendInference(idle));
    EXPECT_EQ(timedOut.outcome, Outcome::failed(Kind::other));
    EXPECT_EQ(timedOut.failureStage, Stage::timedOut());
    EXPECT_EQ(timedOut.metalUsed, false);
    // The time-out moved the session from generation 0 to 1. The cancellation below takes it to 2,
    // and the refused connection leaves it there.
    EXPECT_EQ(session.generation(), 1u);

    // Cancelled by the caller while waiting: a cancellation, not a time-out.
    WhisperProcessControl control;
    // Built after the time-out so that it carries generation 1. With the old generation the result
    // would be cancelled anyway, and the test would prove nothing about the control.
    Session::InferenceRequest cancelled = request();
    cancelled.processControl = &control;
    // The cancellation comes at 100 ms, long before the delayed answer.
    QTimer::singleShot(100ms, [&control] { control.cancel(); });
    const Session::AttemptResult stopped = QCoro::waitFor(session.sendInference(cancelled));
    EXPECT_EQ(stopped.outcome, Outcome::failed(Kind::cancelled));
    EXPECT_EQ(stopped.failureStage, std::nullopt);
    EXPECT_EQ(session.generation(), 2u);

    // Nobody listening: a transport failure that leaves the session alone.
    Session::InferenceRequest refused = request();
    QUrl closed = refused.ready.endpoint;
    // Only the port changes, so the request goes to the same machine but to a port where no server
    // is expected to listen.
    closed.setPort(1);
    refused.ready.endpoint = closed;
    const Session::AttemptResult failed = QCoro::waitFor(session.sendInference(refused));
    EXPECT_EQ(failed.outcome, Outcome::failed(Kind::other));
    EXPECT_EQ(failed.failureStage, Stage::transport(Stage::kTransportDomain, int(QNetworkReply::ConnectionRefusedError)));
    EXPECT_EQ(session.generation(), 2u);
}

// A long slice keeps the server decoding for minutes before its answer's
// first byte: while it writes its progress, the idle time-out waits; once
// it stops writing, the time-out runs from its last line.
TEST_F(WhisperPersistentSessionInferenceTest, AServerWritingItsProgressIsWaitedForUntilItFallsSilent)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds writesFor;
        bool answered;
    };
    // The answer comes well past the time-out; the margins hold on a loaded
    // machine, where a turn of the event loop can come late.
    for (const Case& c : { Case { "progress until the answer", 5000ms, true },
             Case { "progress that stops", 600ms, false }, Case { "no progress", 0ms, false } }) {
        SCOPED_TRACE(c.name);
        server.addResponse("POST", QStringLiteral("/velmora-x/inference"),
            test::ScriptedResponse::json(R"({"text":"a long slice"})").withDelayBeforeHeaders(4000ms));
        QTimer progress;
        QElapsedTimer since;
        int percent = 0;
        // Once writesFor has passed, the timer keeps firing but appends nothing, so the log falls
        // silent while the request is still waiting.
        QObject::connect(&progress, &QTimer::timeout, [&] {
            if (since.elapsed() < c.writesFor.count())
                log->append(QByteArray("whisper_print_progress_callback: progress = ")
                    + QByteArray::number(percent += 5) + "%\n");
        });
        // Started before the timer, because elapsed() has no defined value on a QElapsedTimer that
        // was never started.
        since.start();
        progress.start(50ms);
        Session::InferenceRequest slow = request();
        slow.inferenceTimeout = 1500ms;
        const Session::AttemptResult result = QCoro::waitFor(session.sendInference(slow));
        progress.stop();
        if (c.answered) {
            EXPECT_EQ(result.outcome,
                Outcome::candidate(RecognitionCandidate { QStringLiteral("a long slice"), QStringLiteral("en"), {}, true }));
            EXPECT_EQ(result.failureStage, std::nullopt);
        } else {
            EXPECT_EQ(result.outcome, Outcome::failed(Kind::other));
            EXPECT_EQ(result.failureStage, Stage::timedOut());
        }
    }
}

} // namespace
} // namespace velmora::test
