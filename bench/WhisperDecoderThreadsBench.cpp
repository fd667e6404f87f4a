// Times stop -> text of one recording through the application's own
// whisper-server (launched by WhisperPersistentSession: its thread count and
// its decoder's waits) beside two bare whisper-servers with the same options,
// `-t 4` (whisper.cpp's default) and `-t 1`, with whisper.cpp's own waits.
// The three answer in turn, in a new order each round, so that every case
// compares them in the same minutes:
//
//   idle            nothing of ours besides the servers
//   loops after     a busy loop per processor (nice 0), started after the
//                   servers were ready
//   loops nice 10   the same loops at nice 10
//   loops before    a busy loop per processor (nice 0) running while fresh
//                   servers launch and answer
//
// Usage: velmora_whisper_decoder_threads_bench <whisper-server> <whisper-cli>
//            <model> <wav> [rounds]
// Build in Release. The goal: the application within 1.1x of the better of
// the two bare servers in every case.

#include "BenchClock.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QProcess>
#include <QThread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace velmora;
using velmora::bench::loadAverage;
using velmora::bench::msSince;
using Steady = std::chrono::steady_clock;

struct Inputs {
    QString server;
    QString cli;
    QString model;
    QString audio;
    int rounds = 5;
};

// One busy loop per processor this process may use, as child processes at
// the given nice value, until destroyed.
class BusyLoops {
public:
    explicit BusyLoops(int nice)
    {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setpriority(PRIO_PROCESS, 0, nice);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
        // The scheduler has spread them before the first request.
        QThread::msleep(500);
    }
    ~BusyLoops()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> m_pids;
};

// A bare whisper-server: the application's options, its own thread count,
// whisper.cpp's own waits.
class BareServer {
public:
    BareServer(const Inputs& inputs, int threads)
    {
        const WhisperServerWire::Address address = WhisperServerWire::randomAddress();
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(inputs.server,
            WhisperServerWire::serverArguments(
                inputs.model, WhisperExecutionBackend::cpu, false, address.port, address.requestPath, threads));
        m_endpoint = address.inferenceUrl();
        m_health = address.healthUrl();
    }
    ~BareServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    bool waitReady(WhisperPersistentSession& session)
    {
        for (int attempt = 0; attempt < 3000; ++attempt) {
            if (QCoro::waitFor(session.healthIsReady(m_health)))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QUrl endpoint() const { return m_endpoint; }

private:
    QProcess m_process;
    QUrl m_endpoint;
    QUrl m_health;
};

struct Contender {
    const char* name;
    std::unique_ptr<BareServer> bare; // none: the application's own server
    std::optional<WhisperPersistentSession::ReadyServer> ready;
    std::vector<double> seconds;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The three servers, ready: the application's through its own launch.
bool launch(const Inputs& inputs, WhisperPersistentSession& session,
    const WhisperPersistentSession::Configuration& configuration, std::vector<Contender>& contenders)
{
    contenders.clear();
    contenders.push_back({ "application", nullptr, std::nullopt, {} });
    contenders.push_back({ "bare -t 4", std::make_unique<BareServer>(inputs, 4), std::nullopt, {} });
    contenders.push_back({ "bare -t 1", std::make_unique<BareServer>(inputs, 1), std::nullopt, {} });
    const WhisperPersistentSession::PreparationResult prepared = QCoro::waitFor(session.prepare(configuration));
    if (!prepared.readyServer())
        return false;
    contenders[0].ready = *prepared.readyServer();
    for (Contender& contender : contenders) {
        if (!contender.bare)
            continue;
        if (!contender.bare->waitReady(session))
            return false;
        contender.ready = WhisperPersistentSession::ReadyServer { contender.bare->endpoint(), session.generation(), {} };
    }
    return true;
}

bool measure(const Inputs& inputs, WhisperPersistentSession& session,
    const WhisperPersistentSession::Configuration& configuration, std::vector<Contender>& contenders,
    const char* caseName, QString& firstText)
{
    std::mt19937 shuffle(std::random_device {}());
    std::vector<size_t> order(contenders.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (Contender& contender : contenders)
        contender.seconds.clear();
    for (int round = 0; round < inputs.rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const size_t at : order) {
            Contender& contender = contenders[at];
            WhisperPersistentSession::InferenceRequest request;
            request.audioPath = inputs.audio;
            request.language = QStringLiteral("en");
            request.ready = *contender.ready;
            request.configuration = configuration;
            const auto start = Steady::now();
            const WhisperPersistentSession::AttemptResult result = QCoro::waitFor(session.sendInference(request));
            contender.seconds.push_back(msSince(start) / 1000.0);
            if (result.failureStage) {
                std::fprintf(stderr, "%s: %s failed: %s\n", caseName, contender.name,
                    qPrintable(result.failureStage->diagnosticCode()));
                return false;
            }
            const auto* candidate = std::get_if<RecognitionCandidate>(&result.outcome.value);
            const QString text = candidate ? candidate->text : QString();
            if (firstText.isNull())
                firstText = text;
            else if (text != firstText)
                std::fprintf(stderr, "%s: %s gave another text: %s\n", caseName, contender.name, qPrintable(text));
        }
    }
    const double application = median(contenders[0].seconds);
    const double best = std::min(median(contenders[1].seconds), median(contenders[2].seconds));
    std::printf("  %-14s application %6.2f s   bare -t 4 %6.2f s   bare -t 1 %6.2f s   ratio %.2f %s  (load %s)\n",
        caseName, application, median(contenders[1].seconds), median(contenders[2].seconds), application / best,
        application <= best * 1.1 ? "met" : "NOT MET", qPrintable(loadAverage()));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr,
            "usage: velmora_whisper_decoder_threads_bench <whisper-server> <whisper-cli> <model> <wav> [rounds]\n");
        return 1;
    }
    Inputs inputs { QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
        QString::fromLocal8Bit(argv[4]), argc > 5 ? std::max(1, std::atoi(argv[5])) : 5 };

    HttpClient http { Clock::system() };
    WhisperPersistentSession::Configuration configuration;
    configuration.cliBinary = inputs.cli;
    configuration.serverBinary = inputs.server;
    configuration.modelPath = inputs.model;
    configuration.backend = WhisperExecutionBackend::cpu;

    std::printf("stop -> text of %s, model %s, %d rounds; the application's decoder: %d threads\n",
        qPrintable(inputs.audio), qPrintable(inputs.model), inputs.rounds, WhisperProcessRunner::decoderThreads());
    QString text;
    // Fresh servers, ready; then each case in turn, every loop gone after its case.
    const auto run = [&](const std::vector<std::pair<const char*, std::optional<int>>>& cases) {
        WhisperPersistentSession session(Clock::system(), http);
        std::vector<Contender> contenders;
        if (!launch(inputs, session, configuration, contenders)) {
            std::fprintf(stderr, "a server did not get ready\n");
            return false;
        }
        bool measured = true;
        for (const auto& [name, nice] : cases) {
            std::optional<BusyLoops> loops;
            if (nice)
                loops.emplace(*nice);
            measured = measured && measure(inputs, session, configuration, contenders, name, text);
        }
        session.shutdown();
        return measured;
    };
    bool ok = run({ { "idle", std::nullopt }, { "loops after", 0 }, { "loops nice 10", 10 } });
    {
        BusyLoops loops(0);
        ok = run({ { "loops before", std::nullopt } }) && ok;
    }
    return ok ? 0 : 1;
}
