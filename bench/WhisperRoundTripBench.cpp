// Times the recognition round trip of a short dictation against a
// whisper-server that answers at once (the tests' stand-in,
// fake_whisper_server), stage by stage: reading the WAV back from its file,
// building the multipart body, and the HTTP exchange on loopback with a
// network manager made for the request (as sendInference did) and with one
// kept for every request (Qt's HTTP, which keeps Nagle's algorithm on), and
// with the exchange recognition uses (TCP_NODELAY, the request in one write);
// then sendInference itself. Whatever sendInference takes beyond the server's
// answer is ours.
//
// Usage: velmora_whisper_round_trip_bench <whisper-server> [requests] [model]
//   <whisper-server> is the tests' fake_whisper_server (built with the tests,
//   in <build>/test-programs), or the real whisper-server given a model (say
//   tests/fixtures/whisper/for-tests-ggml-tiny.bin), which then recognises
//   each request's audio for real. Default 60 requests. Build in Release.

#include "BenchClock.h"
#include "VelmoraBase/audio/MonoInt16Wav.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerExchange.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using velmora::bench::loadAverage;
using velmora::bench::msSince;

using namespace velmora;
using Steady = std::chrono::steady_clock;

struct Figure {
    double p50 = 0;
    double p90 = 0;
};

// Median and 90th percentile of `run`'s milliseconds over `count` runs.
Figure timed(int count, const std::function<void()>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto start = Steady::now();
        run();
        ms.push_back(msSince(start));
    }
    std::sort(ms.begin(), ms.end());
    return { ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)] };
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QNetworkRequest inferenceRequest(const QUrl& endpoint, const QString& boundary, qsizetype length)
{
    QNetworkRequest request(endpoint);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=") + boundary.toUtf8());
    request.setHeader(QNetworkRequest::ContentLengthHeader, length);
    return request;
}

// Whether the server answered; `anyStatus` counts a refusal as an answer too.
QCoro::Task<bool> post(
    QNetworkAccessManager& manager, QNetworkRequest request, QByteArray body, bool anyStatus = false)
{
    QNetworkReply* reply = manager.post(request, body);
    co_await qCoro(reply).waitForFinished();
    const bool ok = reply->error() == QNetworkReply::NoError
        || (anyStatus && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    reply->deleteLater();
    co_return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmora_whisper_round_trip_bench <whisper-server> [requests] [model]\n");
        return 1;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int requests = argc > 2 ? std::max(5, std::atoi(argv[2])) : 60;

    QTemporaryDir dir;
    // The fake server takes its script for a model.
    QString model = argc > 3 ? QString::fromLocal8Bit(argv[3]) : dir.filePath(QStringLiteral("model.bin"));
    if (argc <= 3) {
        QFile file(model);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("load_ms=0\n");
    }
    // Three seconds of quiet noise, as a short dictation's recording.
    std::vector<qint16> samples(48000);
    quint32 state = 7;
    for (qint16& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = qint16(int(state >> 20) - 2048);
    }
    const QString audio = dir.filePath(QStringLiteral("dictation.wav"));
    if (!MonoInt16Wav::write(audio, samples, 16000))
        return 1;

    const int port = freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(program,
        { QStringLiteral("-m"), model, QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"), QString::number(port), QStringLiteral("--request-path"),
            QStringLiteral("/bench") });
    if (!server.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1/bench").arg(port);
    const QUrl endpoint(base + QStringLiteral("/inference"));
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        bool healthy = false;
        for (int attempt = 0; attempt < 3000 && !healthy; ++attempt) {
            QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(base + QStringLiteral("/health"))));
            QCoro::waitFor(qCoro(reply).waitForFinished());
            healthy = reply->error() == QNetworkReply::NoError;
            reply->deleteLater();
            if (!healthy)
                QThread::msleep(10);
        }
        if (!healthy) {
            std::fprintf(stderr, "the server never became healthy\n");
            return 1;
        }
    }

    QByteArray wav;
    const Figure read = timed(requests, [&] {
        QFile file(audio);
        file.open(QIODevice::ReadOnly);
        wav = file.readAll();
    });
    const QString boundary = WhisperServerWire::newBoundary();
    QByteArray body;
    const Figure build = timed(requests, [&] {
        body = WhisperServerWire::multipartBody(wav, QStringLiteral("en"), std::nullopt, boundary, WhisperTimestamps::segmentsAndTokens);
    });
    const QNetworkRequest request = inferenceRequest(endpoint, boundary, body.size());
    int failures = 0;
    const Figure fresh = timed(requests, [&] {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        failures += QCoro::waitFor(post(manager, request, body)) ? 0 : 1;
    });
    const QByteArray contentType = QByteArray("multipart/form-data; boundary=") + boundary.toUtf8();
    const Figure nodelay = timed(requests, [&] {
        const auto result = QCoro::waitFor(
            WhisperServerExchange::post(endpoint, contentType, body, std::chrono::seconds(600), {}));
        failures += result && result->status == 200 ? 0 : 1;
    });
    QNetworkAccessManager kept;
    kept.setProxy(QNetworkProxy::NoProxy);
    const Figure reused
        = timed(requests, [&] { failures += QCoro::waitFor(post(kept, request, body)) ? 0 : 1; });

    HttpClient http { Clock::system() };
    WhisperPersistentSession session(Clock::system(), http);
    WhisperPersistentSession::InferenceRequest inference;
    inference.audioPath = audio;
    inference.language = QStringLiteral("en");
    inference.ready = WhisperPersistentSession::ReadyServer { endpoint, session.generation(), {}, {} };
    const Figure whole = timed(requests, [&] {
        const auto result = QCoro::waitFor(session.sendInference(inference));
        failures += result.failureStage ? 1 : 0;
    });
    // The real server recognises for a while; a body of the same size that
    // is no WAV it reads whole and refuses at once, which leaves the exchange.
    Figure refusedFresh;
    Figure refusedNodelay;
    const bool real = argc > 3;
    if (real) {
        QByteArray notWav = wav;
        notWav.fill('x');
        const QByteArray refused
            = WhisperServerWire::multipartBody(notWav, QStringLiteral("en"), std::nullopt, boundary, WhisperTimestamps::segmentsAndTokens);
        const QNetworkRequest refusedRequest = inferenceRequest(endpoint, boundary, refused.size());
        refusedFresh = timed(requests, [&] {
            QNetworkAccessManager manager;
            manager.setProxy(QNetworkProxy::NoProxy);
            failures += QCoro::waitFor(post(manager, refusedRequest, refused, true)) ? 0 : 1;
        });
        refusedNodelay = timed(requests, [&] {
            const auto result = QCoro::waitFor(
                WhisperServerExchange::post(endpoint, contentType, refused, std::chrono::seconds(600), {}));
            failures += result ? 0 : 1;
        });
    }
    server.terminate();
    server.waitForFinished();

    std::printf("recognition round trip, %d requests of a 3 s WAV to %s (load %s)\n", requests,
        argc > 3 ? "whisper-server recognising it" : "an instant server", qPrintable(loadAverage()));
    const auto line = [](const char* name, const Figure& f) {
        std::printf("  %-44s p50 %7.3f ms  p90 %7.3f ms\n", name, f.p50, f.p90);
    };
    line("WAV read back from its file", read);
    line("multipart body built", build);
    line("exchange, a new network manager each", fresh);
    line("exchange, one network manager kept", reused);
    line("exchange, TCP_NODELAY and one write", nodelay);
    line("sendInference, whole", whole);
    if (real) {
        line("refused at once, a new network manager each", refusedFresh);
        line("refused at once, TCP_NODELAY and one write", refusedNodelay);
    }
    if (failures > 0)
        std::printf("  %d requests failed\n", failures);
    return failures > 0 ? 1 : 0;
}
