// Times stop -> text of one recording through the application's own
// whisper-server (launched by WhisperPersistentSession, which looks at the
// machine before each dictation and relaunches its server when another
// decoder setting fits, and races a one-thread second lane beside a roomy
// server) beside bare whisper-servers with the application's other options:
//
//   bare -t 4 own    four threads, whisper.cpp's own waits
//   bare -t 4 s100   four threads, GOMP_SPINCOUNT=100
//   bare -t 1        one thread
//   bare -t 4 pass   four threads, OMP_WAIT_POLICY=PASSIVE
//
// The five answer in turn, in a new order each round, so that every row
// compares them in the same minutes. Each dictation "speaks" for the clip's
// length before its stop (the application's starts with its look at the
// machine); the time is from the stop to the text. Every load runs in
// a session of its own (setsid), as the programs a person runs beside the
// application do: with the kernel's per-session scheduling a load in the
// bench's own session would share the servers' slice.
//
//   at rest          nothing of ours besides the servers
//   loops after      a busy loop per processor, started after the servers
//   loops nice 10    the same loops at nice 10
//   burst            a busy loop per processor starting partway into each
//                    decode (40 % of the row at rest's best), gone after it
//   loops before     the loops run while fresh servers launch and answer
//   parallel build   `cmake --build -j` of a second build tree (given with
//                    --build-tree, compiled without ccache), over and over
//   taskset 0,1      fresh servers and the bench on processors 0 and 1 only
//
// Usage: velmora_whisper_decoder_threads_bench <whisper-server> <whisper-cli>
//            <model> <wav> [rounds] [--build-tree DIR] [--rows a,b,...] [--road-check]
//            [--road-variants]
// --road-check adds a column: the application's road held at one thread and
// the short spin, which tells the road's own cost from the rule's.
// --road-variants adds bare -t 4 with the roomy spin count and the road held
// at that setting, without and with its second lane: what the road, the
// spin count and the lane each cost where the application takes them.
// Row names for --rows: rest, after, nice, burst, before, build, taskset.
// A bare server whose request takes over kGiveUp is not asked again in that
// row (its figure is then a lower bound, marked ">"). The goal: the
// application within 1.1x of the best bare server in every row.

#include "BenchClock.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/app/WhisperMachineProbe.h"
#include "VelmoraTrovik/engines/whisper/WhisperDecodeLimits.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace velmora;
using velmora::bench::loadAverage;
using velmora::bench::msSince;
using Steady = std::chrono::steady_clock;
using Session = WhisperPersistentSession;

constexpr double kGiveUp = 40.0; // seconds

struct Inputs {
    QString server;
    QString cli;
    QString model;
    QString audio;
    int rounds = 3;
    QString buildTree;
    QStringList rows;
    double audioSeconds = 0;
    bool roadCheck = false;
    bool roadVariants = false;
};

int onlineProcessors()
{
    return int(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

// One busy loop per processor, each a shell in a session of its own at the
// given nice value, until stopped.
class BusyLoops {
public:
    explicit BusyLoops(int nice) { start(nice); }
    ~BusyLoops() { stop(); }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

    void stop()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
        m_pids.clear();
    }

private:
    void start(int nice)
    {
        for (int i = 0; i < onlineProcessors(); ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setsid();
                ::setpriority(PRIO_PROCESS, 0, nice);
                ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }

    std::vector<pid_t> m_pids;
};

// A parallel build of a second tree, cleaned and built again for as long as
// it runs; the build is a session of its own.
class ParallelBuild {
public:
    explicit ParallelBuild(const QString& tree)
        : m_tree(tree)
        , m_thread([this] { run(); })
    {
        // The compilers are up before the first request.
        QThread::msleep(3000);
    }
    ~ParallelBuild()
    {
        m_stop = true;
        const pid_t pid = m_pid.load();
        if (pid > 0)
            ::kill(-pid, SIGKILL);
        m_thread.join();
    }
    ParallelBuild(const ParallelBuild&) = delete;
    ParallelBuild& operator=(const ParallelBuild&) = delete;

private:
    void run()
    {
        const QByteArray tree = m_tree.toLocal8Bit();
        const QByteArray jobs = QByteArray::number(onlineProcessors());
        while (!m_stop) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setsid();
                ::setenv("CCACHE_DISABLE", "1", 1);
                const QByteArray script = "ninja -C '" + tree + "' -t clean >/dev/null 2>&1; cmake --build '" + tree
                    + "' -j " + jobs + " >/dev/null 2>&1";
                ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid < 0)
                return;
            m_pid = pid;
            ::waitpid(pid, nullptr, 0);
            m_pid = 0;
        }
    }

    QString m_tree;
    std::atomic<bool> m_stop { false };
    std::atomic<pid_t> m_pid { 0 };
    std::thread m_thread;
};

// A bare whisper-server: the application's options with a thread count and
// waits of its own.
class BareServer {
public:
    BareServer(const Inputs& inputs, int threads, const QString& variable, const QString& value)
    {
        const WhisperServerWire::Address address = WhisperServerWire::randomAddress();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("GOMP_SPINCOUNT"));
        environment.remove(QStringLiteral("OMP_WAIT_POLICY"));
        if (!variable.isEmpty())
            environment.insert(variable, value);
        m_process.setProcessEnvironment(environment);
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
    bool waitReady(Session& client)
    {
        for (int attempt = 0; attempt < 6000; ++attempt) {
            if (QCoro::waitFor(client.healthIsReady(m_health)))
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
    std::optional<Session::ReadyServer> ready;
    Session* road = nullptr; // the application's road held at a fixed look
    std::vector<double> seconds;
    bool gaveUp = false;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void pump(std::chrono::milliseconds wait)
{
    QEventLoop loop;
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    loop.exec();
}

// The application's session and the bare servers, all ready.
struct Field {
    Session application;
    Session client; // sends the bare servers' requests: its tuning stays out of the application's
    // The application's road held at one thread and the short spin (--road-check): what
    // the road itself costs beside bare -t 1.
    Session road;
    // The road held at the roomy setting (--road-variants), without and with
    // its second lane: what the road costs beside bare servers of that setting.
    Session roomy;
    Session roomyLane;
    std::vector<Contender> contenders;

    Field(HttpClient& http)
        : application(Clock::system(), http, Session::kDrainTimeout, {}, {}, whisperMachineProbe())
        , client(Clock::system(), http)
        , road(Clock::system(), http, Session::kDrainTimeout, {}, {}, [] { return WhisperMachineState { 1, 0, std::nullopt }; })
        , roomy(Clock::system(), http, Session::kDrainTimeout, {}, {},
              [] { return WhisperMachineState { onlineProcessors(), double(onlineProcessors()), std::nullopt }; })
        , roomyLane(Clock::system(), http, Session::kDrainTimeout, {}, {},
              [] {
                  return WhisperMachineState { onlineProcessors(), double(onlineProcessors()), quint64(1) << 40 };
              })
    {
    }
    // Every server is gone before the next row starts, or main returns: a
    // child still ending when the application object goes would never be
    // reaped, since the threads that watch it get no more events.
    ~Field()
    {
        for (Session* session : { &application, &client, &road, &roomy, &roomyLane }) {
            const std::vector<Session::Process> processes = session->detachProcesses();
            QCoro::waitFor(Session::stopAndWaitForExit(processes, Session::kDrainTimeout));
            session->forgetDrained(processes);
        }
    }

    bool launch(const Inputs& inputs, const Session::Configuration& configuration)
    {
        contenders.clear();
        contenders.push_back({ "application", nullptr, std::nullopt, nullptr, {} });
        contenders.push_back({ "-t 4 own", std::make_unique<BareServer>(inputs, 4, QString(), QString()), {}, nullptr, {} });
        contenders.push_back({ "-t 4 s100",
            std::make_unique<BareServer>(inputs, 4, QStringLiteral("GOMP_SPINCOUNT"), QStringLiteral("100")), {}, nullptr, {} });
        contenders.push_back({ "-t 1", std::make_unique<BareServer>(inputs, 1, QString(), QString()), {}, nullptr, {} });
        contenders.push_back({ "-t 4 pass",
            std::make_unique<BareServer>(inputs, 4, QStringLiteral("OMP_WAIT_POLICY"), QStringLiteral("PASSIVE")), {},
            nullptr, {} });
        const Session::PreparationResult prepared = QCoro::waitFor(application.followMachine(configuration));
        if (!prepared.readyServer())
            return false;
        if (inputs.roadCheck) {
            const Session::PreparationResult held = QCoro::waitFor(road.followMachine(configuration));
            if (!held.readyServer())
                return false;
            contenders.push_back({ "road -t 1", nullptr, *held.readyServer(), &road, {} });
        }
        if (inputs.roadVariants) {
            contenders.push_back({ "-t 4 s1000",
                std::make_unique<BareServer>(inputs, 4, QStringLiteral("GOMP_SPINCOUNT"),
                    QString::number(WhisperProcessRunner::kRoomySpinCount)),
                {}, nullptr, {} });
            for (Session* held : { &roomy, &roomyLane }) {
                const Session::PreparationResult prepared = QCoro::waitFor(held->followMachine(configuration));
                if (!prepared.readyServer())
                    return false;
                contenders.push_back({ held == &roomy ? "road 4r" : "road 4r+lane", nullptr, *prepared.readyServer(),
                    held, {} });
            }
        }
        for (Contender& contender : contenders) {
            if (!contender.bare)
                continue;
            if (!contender.bare->waitReady(client))
                return false;
            contender.ready = Session::ReadyServer { contender.bare->endpoint(), client.generation(), {}, {} };
        }
        return true;
    }
};

struct RowResult {
    double best = 0;
};

// One row: every contender `rounds` times, in a shuffled order per round.
// `beforeEach` and `afterEach` bracket each request (a burst).
bool measure(const Inputs& inputs, Field& field, const Session::Configuration& configuration, const char* row,
    const std::function<void()>& beforeEach, const std::function<void()>& afterEach, RowResult* out)
{
    std::mt19937 shuffle(std::random_device {}());
    std::vector<size_t> order(field.contenders.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (Contender& contender : field.contenders) {
        contender.seconds.clear();
        contender.gaveUp = false;
    }
    QStringList settings;
    const QString load = loadAverage();
    for (int round = 0; round < inputs.rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const size_t at : order) {
            Contender& contender = field.contenders[at];
            if (contender.gaveUp)
                continue;
            const bool road = contender.road != nullptr;
            Session& session = contender.bare ? field.client : road ? *contender.road : field.application;
            std::optional<QCoro::Task<Session::PreparationResult>> following;
            // Record start: the application looks at the machine; then the
            // person speaks, whichever server is to hear it. Beside load, a
            // request after seconds of our session's quiet takes longer
            // than one straight after another's (base, -t 1, beside a busy
            // loop per processor: 2.53 s against 2.06 s), so every server
            // gets the same quiet before its request.
            if (!contender.bare)
                following.emplace(session.followMachine(configuration));
            pump(std::chrono::milliseconds(qint64(inputs.audioSeconds * 1000)));
            const int laneWins = field.application.secondLaneWinCount();
            if (beforeEach)
                beforeEach();
            const auto start = Steady::now();
            if (!contender.bare) {
                const Session::PreparationResult prepared = QCoro::waitFor(session.prepare(configuration));
                if (!prepared.readyServer()) {
                    std::fprintf(stderr, "%s: %s's server did not get ready\n", row, contender.name);
                    return false;
                }
                contender.ready = *prepared.readyServer();
            }
            if (!contender.bare && !road) {
                const WhisperDecoderSetting& decoder = contender.ready->decoder;
                settings << QStringLiteral("%1%2").arg(decoder.threads)
                                .arg(!decoder.spinCount                                               ? "o"
                                        : *decoder.spinCount == WhisperProcessRunner::kRoomySpinCount ? "r"
                                                                                                       : "s");
            }
            Session::InferenceRequest request;
            request.audioPath = inputs.audio;
            request.language = QStringLiteral("en");
            request.ready = *contender.ready;
            request.configuration = configuration;
            const Session::AttemptResult result = QCoro::waitFor(session.sendInference(request));
            const double seconds = msSince(start) / 1000.0;
            if (afterEach)
                afterEach();
            if (following) {
                (void)QCoro::waitFor(std::move(*following));
                if (!road && field.application.secondLaneWinCount() > laneWins)
                    settings.last() += u'+';
            }
            contender.seconds.push_back(seconds);
            if (result.failureStage) {
                std::fprintf(stderr, "%s: %s failed: %s\n", row, contender.name,
                    qPrintable(result.failureStage->diagnosticCode()));
                return false;
            }
            if (contender.bare && seconds > kGiveUp)
                contender.gaveUp = true;
        }
    }
    double best = 0;
    for (const Contender& contender : field.contenders) {
        if (contender.bare && !contender.gaveUp && (best == 0 || median(contender.seconds) < best))
            best = median(contender.seconds);
    }
    for (const Contender& contender : field.contenders) {
        QStringList each;
        for (const double seconds : contender.seconds)
            each << QString::number(seconds, 'f', 2);
        std::fprintf(stderr, "%s: %s: %s\n", row, contender.name, qPrintable(each.join(u' ')));
    }
    const double application = median(field.contenders[0].seconds);
    std::printf("| %s | %.2f s (%s) |", row, application, qPrintable(settings.join(u' ')));
    for (const Contender& contender : field.contenders) {
        if (contender.bare || &contender != &field.contenders[0])
            std::printf(" %s%.2f s |", contender.gaveUp ? ">" : "", median(contender.seconds));
    }
    std::printf(" %.2f %s | %s-%s |\n", best > 0 ? application / best : 0.0,
        best > 0 && application <= best * 1.1 ? "" : "(not met)", qPrintable(load), qPrintable(loadAverage()));
    std::fflush(stdout);
    if (out)
        out->best = best;
    return true;
}

bool wanted(const Inputs& inputs, const char* row)
{
    return inputs.rows.isEmpty() || inputs.rows.contains(QString::fromLatin1(row));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Inputs inputs;
    QStringList positional;
    const QStringList arguments = application.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--build-tree") && i + 1 < arguments.size())
            inputs.buildTree = arguments[++i];
        else if (arguments[i] == QStringLiteral("--road-check"))
            inputs.roadCheck = true;
        else if (arguments[i] == QStringLiteral("--road-variants"))
            inputs.roadVariants = true;
        else if (arguments[i] == QStringLiteral("--rows") && i + 1 < arguments.size())
            inputs.rows = arguments[++i].split(u',', Qt::SkipEmptyParts);
        else
            positional << arguments[i];
    }
    if (positional.size() < 4) {
        std::fprintf(stderr,
            "usage: velmora_whisper_decoder_threads_bench <whisper-server> <whisper-cli> <model> <wav> [rounds] "
            "[--build-tree DIR] [--rows rest,after,nice,burst,before,build,taskset] [--road-check] [--road-variants]\n");
        return 1;
    }
    inputs.server = positional[0];
    inputs.cli = positional[1];
    inputs.model = positional[2];
    inputs.audio = positional[3];
    if (positional.size() > 4)
        inputs.rounds = std::max(1, positional[4].toInt());
    {
        QFile wav(inputs.audio);
        if (wav.open(QIODevice::ReadOnly))
            inputs.audioSeconds = WhisperDecodeLimits::wavMilliseconds(wav.readAll()).value_or(0) / 1000.0;
    }

    HttpClient http { Clock::system() };
    Session::Configuration configuration;
    configuration.cliBinary = inputs.cli;
    configuration.serverBinary = inputs.server;
    configuration.modelPath = inputs.model;
    configuration.backend = WhisperExecutionBackend::cpu;

    std::printf("stop -> text of %s (%.1f s), model %s, %d rounds, medians; the application's settings per "
                "dictation (threads, o = whisper.cpp's own waits, r = the roomy spin, s = short spin, + = the second lane answered first)\n\n",
        qPrintable(inputs.audio), inputs.audioSeconds, qPrintable(inputs.model), inputs.rounds);
    std::printf("| row | application | -t 4 own | -t 4 spin 100 | -t 1 | -t 4 passive |%s%s ratio | load |\n"
                "|---|---|---|---|---|---|%s%s---|---|\n",
        inputs.roadCheck ? " road -t 1 |" : "", inputs.roadVariants ? " -t 4 spin 1000 | road 4r | road 4r+lane |" : "",
        inputs.roadCheck ? "---|" : "", inputs.roadVariants ? "---|---|---|" : "");
    std::fflush(stdout);

    bool ok = true;
    double restBest = 0;
    {
        Field field(http);
        if (!field.launch(inputs, configuration)) {
            std::fprintf(stderr, "a server did not get ready\n");
            return 1;
        }
        RowResult rest;
        if (wanted(inputs, "rest") || wanted(inputs, "burst")) {
            ok = measure(inputs, field, configuration, "at rest", {}, {}, &rest) && ok;
            restBest = rest.best;
        }
        if (wanted(inputs, "after")) {
            BusyLoops loops(0);
            QThread::msleep(500);
            ok = measure(inputs, field, configuration, "loops after", {}, {}, nullptr) && ok;
        }
        if (wanted(inputs, "nice")) {
            BusyLoops loops(10);
            QThread::msleep(500);
            ok = measure(inputs, field, configuration, "loops nice 10", {}, {}, nullptr) && ok;
        }
        if (wanted(inputs, "burst")) {
            std::unique_ptr<BusyLoops> loops;
            std::thread starter;
            const auto delay = std::chrono::milliseconds(qint64(std::max(0.2, restBest) * 400));
            const auto before = [&] {
                starter = std::thread([&loops, delay] {
                    std::this_thread::sleep_for(delay);
                    loops = std::make_unique<BusyLoops>(0);
                });
            };
            const auto after = [&] {
                starter.join();
                loops.reset();
            };
            ok = measure(inputs, field, configuration, "burst mid-decode", before, after, nullptr) && ok;
        }
    }
    if (wanted(inputs, "before")) {
        BusyLoops loops(0);
        QThread::msleep(500);
        Field field(http);
        ok = field.launch(inputs, configuration)
            && measure(inputs, field, configuration, "loops before", {}, {}, nullptr) && ok;
    }
    if (wanted(inputs, "build") && !inputs.buildTree.isEmpty()) {
        ParallelBuild build(inputs.buildTree);
        Field field(http);
        ok = field.launch(inputs, configuration)
            && measure(inputs, field, configuration, "parallel build", {}, {}, nullptr) && ok;
    }
    if (wanted(inputs, "taskset")) {
        cpu_set_t all;
        CPU_ZERO(&all);
        ::sched_getaffinity(0, sizeof(all), &all);
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(0, &two);
        CPU_SET(1, &two);
        // The bench's first thread, whose affinity the application's look reads as
        // the process's, and every server started from it from now on.
        ::sched_setaffinity(0, sizeof(two), &two);
        {
            Field field(http);
            ok = field.launch(inputs, configuration)
                && measure(inputs, field, configuration, "taskset -c 0,1", {}, {}, nullptr) && ok;
        }
        ::sched_setaffinity(0, sizeof(all), &all);
    }
    return ok ? 0 : 1;
}
