#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/llm/OllamaBootstrap.h"
#include "VelmoraTrovik/llm/OllamaManagedRuntime.h"

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <optional>

namespace velmora {

class HttpClient;

// The full road to a ready daemon before a model download: probe, find a
// tool (installed, else the managed runtime, downloaded and installed when
// missing), start it and wait for it. Status texts are for the user.
class OllamaRuntimeSetup {
public:
    using StatusCallback = std::function<void(const QString&)>;

    // Every call stops the process when `http`, `clock` or
    // `interfaceLanguage` is missing.
    struct Environment {
        HttpClient* http = nullptr;
        // The pauses between attempts and probes, and the daemon's supervisor.
        Clock* clock = nullptr;
        // The language of the failures the road words itself.
        LanguageProvider interfaceLanguage;
        QString dataFolder {}; // the application's data folder ("Velmora")
        // The release of this machine; none when none is pinned.
        std::optional<OllamaManagedRuntime::Pin> pin {};
        OllamaManagedRuntime::InstallOperations install {};
        OllamaBootstrap::CLISearch search = OllamaBootstrap::CLISearch::system();
    };

    // Resumable download of the pinned archive into `archive`: a Range
    // request from the bytes on disk (206 appends, any other 2xx starts
    // over), a 416 or a finished file with another digest removes the file
    // and starts from byte 0; eight attempts with growing pauses.
    static QCoro::Task<std::expected<void, OllamaBootstrapError>> downloadArchive(Environment environment,
        OllamaManagedRuntime::Pin pin, QString archive, StatusCallback onStatus, CancellationToken cancel);

    // The managed tool, installed first when needed.
    static QCoro::Task<std::expected<QString, OllamaBootstrapError>> installManagedRuntime(
        Environment environment, StatusCallback onStatus, CancellationToken cancel);

    // The whole road; the message of what stopped it.
    static QCoro::Task<std::expected<void, QString>> ensureReady(std::optional<QString> baseURL,
        Environment environment, StatusCallback onStatus, CancellationToken cancel);
};

} // namespace velmora
