#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/llm/OllamaBootstrapError.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class HttpClient;
class ProcessSupervisor;

// Makes the local Ollama daemon answer: finds the command-line tool, starts
// `ollama serve` on the loopback endpoint, wakes it after a failed request,
// and stops at quit the daemons this process started. Base URLs are optional
// strings; absent or blank means http://127.0.0.1:11434.
class OllamaBootstrap {
public:
    // ---- Endpoints (pure, any thread) ----

    // "api/tags" under the base URL, a final "v1" path segment dropped.
    static QUrl tagsProbeURL(const std::optional<QString>& baseURL);
    // "host:port" of the probe URL (IPv6 hosts bracketed, port 11434 when
    // none is given): the registry key and the daemon's OLLAMA_HOST.
    static QString daemonEndpoint(const std::optional<QString>& baseURL);
    // Absent or blank, or http on 127.0.0.1 or localhost with the explicit
    // port 11434 (any path).
    static bool shouldUseDefaultOllamaCLI(const std::optional<QString>& baseURL);

    // ---- Finding the tool ----

    struct CLISearch {
        QString home;
        // The directories of PATH, in order.
        QStringList pathDirectories;
        // Fixed places tried before PATH, in order.
        QStringList fixedPlaces;

        // /usr/local/bin, /usr/bin, ~/.local/bin, ~/bin and /snap/bin, then
        // PATH, of the running process.
        static CLISearch system();
    };
    // The first executable file "ollama" of the search; absolute entries only.
    static std::optional<QString> resolveSystemCLIPath(const CLISearch& search = CLISearch::system());

    // ---- The daemons we start ----

    // Launches `cliPath serve` with OLLAMA_HOST set to the base URL's
    // endpoint and OLLAMA_MODELS removed, and records it under the endpoint.
    // Launches nothing while a daemon recorded for the endpoint still runs.
    // Refuses a non-loopback endpoint; a failure is described in `language`.
    // The daemon's supervisor times its stop on `clock`. Any thread.
    static std::expected<void, OllamaBootstrapError> startDaemon(
        const QString& cliPath, const std::optional<QString>& baseURL, Clock& clock, AppLanguage language);
    // Records a daemon under the endpoint (replacing an ended one).
    static void adoptManagedDaemon(const QString& endpoint, std::shared_ptr<ProcessSupervisor> daemon);
    // Drops the entries of ended daemons; whether one for the endpoint runs.
    static bool hasRunningProcess(const QString& endpoint);

    // Takes every recorded daemon and asks the ones still running to
    // terminate; one still running `killAfter` later is killed. Returns at
    // once. Daemons this process did not start are never touched.
    static void shutdownManagedDaemons(Clock::Duration killAfter);
    // Blocks until every daemon asked to stop has ended, killing those still
    // running once their time is up. For the last moment before exit, when
    // no timer would fire any more.
    static void reapStoppingDaemons();
    // Recorded daemons not yet asked to stop.
    static size_t managedDaemonCount();

    // ---- The light wake ----

    struct WakeOperations {
        // The tool to start; nothing when there is none.
        std::function<std::optional<QString>()> resolveCLI {};
        // Whether the daemon answers at the base URL.
        std::function<QCoro::Task<bool>(const std::optional<QString>& baseURL)> probe {};
        std::function<std::expected<void, OllamaBootstrapError>(
            const QString& cliPath, const std::optional<QString>&)>
            start {};
        // An Ollama installed as a system service owns the default endpoint:
        // starting a daemon of our own over it would serve another, empty
        // model store.
        std::function<bool()> systemServiceInstalled {};
        // Required: the pause between probes.
        Clock* clock = nullptr;
        // Required: the language a failed start is logged in.
        LanguageProvider interfaceLanguage;
        // Cancelled when what the probes and the clock belong to goes: the
        // wake then ends at once, not woken.
        CancellationToken lifetime {};
    };

    // After a request to the daemon failed to connect: for the default
    // endpoint only, starts the installed tool unless the daemon came back,
    // and waits up to 32 probes 0.25 s apart. Concurrent wakes of one
    // endpoint share one attempt. Never downloads, never fails; stops the
    // process when `operations` lack their clock or interface language.
    // Main thread.
    static QCoro::Task<bool> ensureInstalledDaemonReadyIfPossible(
        std::optional<QString> baseURL, WakeOperations operations);

    // Whether an "ollama.service" unit is installed on this machine.
    static bool systemServiceUnitInstalled();
    // The wake of the running system: the installed tool, else the managed
    // one under `dataFolder`; a 1-second probe over `http`; startDaemon on
    // the clock of `http`; the system service check.
    static WakeOperations systemWakeOperations(
        HttpClient& http, QString dataFolder, LanguageProvider interfaceLanguage);
};

} // namespace velmora
