/*
 * Finds, starts and stops local Ollama daemons and reports whether one answers. A wake runs as a
 * coroutine shared by the callers for an endpoint: it probes, looks for a system service and a
 * program, starts the program through the operations passed in, and probes again until an answer
 * comes or the tries run out. Running daemons, stopping daemons and wakes in progress live in one
 * process-wide registry under one mutex, which is released before each co_await and each
 * waitForFinished. At quit, shutdownManagedDaemons must run before reapStoppingDaemons, which
 * waits for what the former asked to end.
 */
#include "VelmoraTrovik/llm/OllamaBootstrap.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/llm/LocalHTTPEndpointPolicy.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <map>
#include <mutex>
#include <vector>

namespace velmora {

using namespace std::chrono_literals;

namespace {

// The pauses add up to 32 * 250 ms = 8 s; the time the probes take comes on top.
constexpr int kWakeProbes = 32;
constexpr auto kWakeProbeInterval = 250ms;

// A daemon already asked to end. The deadline is fixed at that moment, so time spent before the
// reaping counts towards it.
struct Stopping {
    std::shared_ptr<ProcessSupervisor> daemon;
    std::chrono::steady_clock::time_point killAt;
};

struct Registry {
    std::mutex mutex;
    std::map<QString, std::shared_ptr<ProcessSupervisor>> managed;
    std::vector<Stopping> stopping;
    // One wake per endpoint at a time; later callers share its answer.
    std::map<QString, OneShot<bool>> inflightWakes;
};

Registry& registry()
{
    // Never destroyed: a daemon still held here at exit is not waited for
    // during static destruction.
    static Registry* instance = new Registry;
    return *instance;
}

// The caller must hold the mutex. Daemons that ended by themselves leave the map only when this
// runs.
void dropEnded(Registry& r)
{
    std::erase_if(r.managed, [](const auto& entry) { return !entry.second || !entry.second->isRunning(); });
}

QString trimmedOrDefault(const std::optional<QString>& baseURL)
{
    const QString text = baseURL.value_or(QString()).trimmed();
    return text.isEmpty() ? LocalHTTPEndpointPolicy::defaultBaseURLString() : text;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // Folders can carry the execute permission too, so the file check is needed.
    return info.isFile() && info.isExecutable();
}

} // namespace

QUrl OllamaBootstrap::tagsProbeURL(const std::optional<QString>& baseURL)
{
    QUrl url(trimmedOrDefault(baseURL), QUrl::StrictMode);
    // Text such as "localhost:11434" parses with "localhost" as its scheme and no host, so the
    // default address replaces it.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        url = QUrl(LocalHTTPEndpointPolicy::defaultBaseURLString());
    QString path = url.path();
    // Slashes go first so that the suffix test also sees "/v1/": that path becomes "/v1", then
    // empty, and finally "/api/tags".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/v1") || path.endsWith(QLatin1String("/v1")))
        path.chop(3);
    url.setPath(path + QStringLiteral("/api/tags"));
    return url;
}

QString OllamaBootstrap::daemonEndpoint(const std::optional<QString>& baseURL)
{
    const QUrl probe = tagsProbeURL(baseURL);
    QString host = probe.host();
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    // QUrl returns an IPv6 host without brackets; "::1" must become "[::1]:11434" or the port
    // could not be told from the address.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return host + QLatin1Char(':') + QString::number(probe.port(11434));
}

bool OllamaBootstrap::shouldUseDefaultOllamaCLI(const std::optional<QString>& baseURL)
{
    const QString text = baseURL.value_or(QString()).trimmed();
    if (text.isEmpty())
        return true;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString host = url.host().toLower();
    return url.scheme().toLower() == QLatin1String("http")
        && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")) && url.port() == 11434;
}

OllamaBootstrap::CLISearch OllamaBootstrap::CLISearch::system()
{
    CLISearch search;
    // Set first, because two of the fixed places are built from it.
    search.home = QDir::homePath();
    search.fixedPlaces = { QStringLiteral("/usr/local/bin/ollama"), QStringLiteral("/usr/bin/ollama"),
        search.home + QStringLiteral("/.local/bin/ollama"), search.home + QStringLiteral("/bin/ollama"),
        QStringLiteral("/snap/bin/ollama") };
    search.pathDirectories = QProcessEnvironment::systemEnvironment()
                                 .value(QStringLiteral("PATH"))
                                 .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return search;
}

std::optional<QString> OllamaBootstrap::resolveSystemCLIPath(const CLISearch& search)
{
    // The fixed places come ahead of PATH, and the first usable candidate wins.
    QStringList candidates = search.fixedPlaces;
    for (const QString& dir : search.pathDirectories)
        candidates << dir + QStringLiteral("/ollama");
    for (const QString& candidate : candidates) {
        // A relative PATH entry would depend on our working directory.
        if (QDir::isAbsolutePath(candidate) && isExecutableFile(candidate))
            return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

std::expected<void, OllamaBootstrapError> OllamaBootstrap::startDaemon(
    const QString& cliPath, const std::optional<QString>& baseURL, Clock& clock, AppLanguage language)
{
    // Checked here as well: OLLAMA_HOST must never name a non-loopback address.
    if (!LocalHTTPEndpointPolicy::requireLoopbackBaseURLString(baseURL))
        return std::unexpected(
            OllamaBootstrapError::startFailed(LocalHTTPEndpointPolicy::loopbackRequiredMessage()));
    const QString endpoint = daemonEndpoint(baseURL);
    Registry& r = registry();
    // Held from the check to the record, so the full road and the light wake
    // never both launch a daemon for one endpoint.
    std::lock_guard lock(r.mutex);
    // Must precede the lookup: the entry of an ended daemon would otherwise report success with
    // nothing running.
    dropEnded(r);
    // Success means that a process is running, not that it already answers; wakeOnce probes for
    // that.
    if (r.managed.contains(endpoint))
        return {};

    QMap<QString, QString> environment;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& key : own.keys())
        environment.insert(key, own.value(key));
    // An inherited value would otherwise choose the model folder of the daemon.
    environment.remove(QStringLiteral("OLLAMA_MODELS"));
    // Replaces any inherited value, so the daemon listens where the probe will look.
    environment.insert(QStringLiteral("OLLAMA_HOST"), endpoint);
    ProcessLaunch launch;
    launch.program = cliPath;
    launch.arguments = { QStringLiteral("serve") };
    launch.environment = environment;
    // The daemon's log is read and dropped, so it can never stall on a full pipe.
    launch.outputLimit = 0;
    auto started = ProcessSupervisor::start(std::move(launch), {}, clock);
    if (!started)
        return std::unexpected(OllamaBootstrapError::startFailed(errorMessage(started.error(), language)));
    // Only a successful start is recorded, so a later call can try again after a failure.
    r.managed[endpoint] = std::shared_ptr<ProcessSupervisor>(std::move(*started));
    return {};
}

void OllamaBootstrap::adoptManagedDaemon(const QString& endpoint, std::shared_ptr<ProcessSupervisor> daemon)
{
    if (!daemon)
        return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Replaces an entry already held for this endpoint; the registry gives up its share of the
    // former daemon without asking it to end.
    r.managed[endpoint] = std::move(daemon);
}

bool OllamaBootstrap::hasRunningProcess(const QString& endpoint)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    dropEnded(r);
    return r.managed.contains(endpoint);
}

void OllamaBootstrap::shutdownManagedDaemons(Clock::Duration killAfter)
{
    Registry& r = registry();
    std::map<QString, std::shared_ptr<ProcessSupervisor>> taken;
    {
        std::lock_guard lock(r.mutex);
        // Taking the whole map under the lock lets the requests below run without it, and a second
        // call finds nothing left to stop.
        taken.swap(r.managed);
    }
    // One deadline serves all the daemons, so their grace periods overlap instead of adding up.
    const auto killAt = std::chrono::steady_clock::now() + killAfter;
    std::vector<Stopping> asked;
    for (auto& [endpoint, daemon] : taken) {
        if (!daemon->isRunning())
            continue;
        // A daemon that ignores the request must not outlive the quit.
        daemon->terminate(killAfter);
        asked.push_back({ std::move(daemon), killAt });
    }
    std::lock_guard lock(r.mutex);
    // Appended, so daemons of an earlier shutdown that were not reaped yet stay in the list.
    for (auto& s : asked)
        r.stopping.push_back(std::move(s));
}

void OllamaBootstrap::reapStoppingDaemons()
{
    Registry& r = registry();
    std::vector<Stopping> stopping;
    {
        std::lock_guard lock(r.mutex);
        // The waits below can block for seconds; swapping the list out keeps other users of the
        // registry from waiting along.
        stopping.swap(r.stopping);
    }
    for (const Stopping& s : stopping) {
        const auto left = s.killAt - std::chrono::steady_clock::now();
        // With a grace period of 3 s and a call 2 s after the request, up to 1 s is left. Past the
        // deadline the wait is zero, never negative.
        if (s.daemon->waitForFinished(std::max<Clock::Duration>(left, Clock::Duration::zero())))
            continue;
        s.daemon->kill();
        // The wait after a kill is bounded too, so one stuck process cannot hold up the quit
        // without end.
        s.daemon->waitForFinished(std::chrono::seconds(5));
    }
}

size_t OllamaBootstrap::managedDaemonCount()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Counts entries without pruning, so a daemon that has ended may still be included.
    return r.managed.size();
}

// Looks only for the unit files; whether the service is enabled or running is not asked.
bool OllamaBootstrap::systemServiceUnitInstalled()
{
    for (const char* place : { "/etc/systemd/system/ollama.service", "/usr/lib/systemd/system/ollama.service",
             "/lib/systemd/system/ollama.service" }) {
        if (QFileInfo::exists(QString::fromLatin1(place)))
            return true;
    }
    return false;
}

namespace {

QCoro::Task<bool> wakeOnce(std::optional<QString> baseURL, OllamaBootstrap::WakeOperations ops)
{
    // A wake asked for once the client is gone has nothing to probe with.
    if (ops.lifetime.isCancelled())
        co_return false;
    // Probing first means that a daemon which already answers, whoever started it, never leads to
    // a second one.
    if (co_await ops.probe(baseURL))
        co_return true;
    // The client can go away during any suspension, so its lifetime is checked again after the
    // wait.
    if (ops.lifetime.isCancelled())
        co_return false;
    // Reached only when the probe failed, so an installed but silent service gives false instead
    // of a rival daemon on its port.
    if (ops.systemServiceInstalled && ops.systemServiceInstalled()) {
        TROVLOG_INFO(
            Trovlog::general, "OllamaBootstrap: system service owns the endpoint; not starting a daemon");
        co_return false;
    }
    const std::optional<QString> cli = ops.resolveCLI();
    if (!cli)
        co_return false;
    if (const auto started = ops.start(*cli, baseURL); !started) {
        TROVLOG_ERROR(Trovlog::general,
            "OllamaBootstrap: failed to wake installed CLI at %{public}s: %{public}s", qUtf8Printable(*cli),
            qUtf8Printable(started.error().localizedDescription(ops.interfaceLanguage())));
        co_return false;
    }
    for (int attempt = 0; attempt < kWakeProbes; ++attempt) {
        // The probe comes before the pause, so a daemon that is up quickly is noticed without
        // delay.
        if (co_await ops.probe(baseURL)) {
            TROVLOG_INFO(Trovlog::general, "OllamaBootstrap: woke installed local Ollama daemon");
            co_return true;
        }
        // The wake is shared and outlives its callers, not what it probes with.
        if (ops.lifetime.isCancelled())
            co_return false;
        (void)co_await sleepFor(*ops.clock, kWakeProbeInterval, ops.lifetime);
        if (ops.lifetime.isCancelled())
            co_return false;
    }
    co_return false;
}

// The parameters are taken by value because this coroutine can outlive the caller, whose
// references would then dangle.
QCoro::Task<> runSharedWake(QString endpoint, std::optional<QString> baseURL,
    OllamaBootstrap::WakeOperations ops, OneShot<bool> result)
{
    auto wake = wakeOnce(std::move(baseURL), std::move(ops));
    const bool woke = co_await std::move(wake);
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // Erased before the result is fulfilled, so a waiter that resumes and asks again starts a
        // new wake instead of joining the finished one.
        r.inflightWakes.erase(endpoint);
    }
    result.fulfil(woke);
}

} // namespace

QCoro::Task<bool> OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(
    std::optional<QString> baseURL, WakeOperations operations)
{
    if (!operations.clock)
        qFatal("OllamaBootstrap: the wake operations lack a clock");
    // Other addresses give false without a probe, even if a server answers there.
    if (!LocalHTTPEndpointPolicy::requireLoopbackBaseURLString(baseURL)
        || !shouldUseDefaultOllamaCLI(baseURL))
        co_return false;
    const QString endpoint = daemonEndpoint(baseURL);
    Registry& r = registry();
    OneShot<bool> result;
    bool leader = false;
    {
        std::lock_guard lock(r.mutex);
        // Search and insertion share one lock, so exactly one caller becomes the leader. The
        // operations a later caller passed go unused.
        auto it = r.inflightWakes.find(endpoint);
        if (it == r.inflightWakes.end()) {
            r.inflightWakes.emplace(endpoint, result);
            leader = true;
        } else {
            result = it->second;
        }
    }
    // The lock must be released by now: a QCoro task starts running at once and may reach its own
    // locking of the mutex before it returns here, which would deadlock.
    if (leader) {
        // Apart from every caller, so a caller that goes away does not end
        // the wake the others wait for.
        (void)runSharedWake(endpoint, std::move(baseURL), std::move(operations), result);
    }
    co_return co_await result.wait();
}

} // namespace velmora
