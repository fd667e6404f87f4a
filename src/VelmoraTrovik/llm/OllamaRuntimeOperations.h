#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

namespace velmora {

class OllamaInstalledModelResolutionCache;

// What the Ollama client uses of the local model runtime: waking a stopped
// daemon and the catalog's name rules. The composition root binds the real
// ones; an operation left empty answers false.
struct OllamaRuntimeOperations {
    // Starts the installed daemon behind `baseURL` when it is the default
    // local endpoint; true when the daemon answers now. Concurrent wakes of
    // one endpoint share one run. Never fails.
    std::function<QCoro::Task<bool>(QUrl baseURL)> wakeInstalledDaemon;
    // Whether an installed model name serves a requested one (":latest",
    // "-" and ":" suffixes, case and white space ignored).
    std::function<bool(const QString& installed, const QString& requested)> modelNamesMatch;
    // Whether the base URL string is the default local endpoint that the
    // installed command-line tool's daemon listens on.
    std::function<bool(const QString& baseURLString)> shouldUseDefaultOllamaCLI;
    // Where the clients remember which installed model serves a requested
    // one, shared by every client the application makes; must outlive them.
    // Null: each client remembers only its own resolutions.
    OllamaInstalledModelResolutionCache* installedModelResolutions = nullptr;
};

} // namespace velmora
