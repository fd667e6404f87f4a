/*
 * Binds the Ollama operations to one HttpClient and its clock by filling two bundles of callbacks:
 * one that wakes an installed daemon, and one for the model catalog that also prepares a runtime.
 * The catalog's bundle is built on top of the wake bundle, so both look up the tool in the same
 * way. The callbacks hold the client and clock by reference or pointer, so both must outlive every
 * copy of the bundles.
 */
#include "VelmoraTrovik/llm/OllamaBootstrap.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/OllamaDaemonApi.h"
#include "VelmoraTrovik/llm/OllamaManagedRuntime.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/llm/OllamaRuntimeSetup.h"

#include <QSysInfo>

namespace velmora {

using namespace std::chrono_literals;

OllamaBootstrap::WakeOperations OllamaBootstrap::systemWakeOperations(
    HttpClient& http, QString dataFolder, LanguageProvider interfaceLanguage)
{
    WakeOperations ops { .interfaceLanguage = interfaceLanguage };
    // A tool found on the system wins; the lookup under dataFolder runs only when that search
    // comes back empty.
    ops.resolveCLI = [dataFolder] {
        std::optional<QString> cli = resolveSystemCLIPath();
        return cli ? cli : OllamaManagedRuntime::resolveManagedCLIPath(dataFolder);
    };
    ops.probe = [&http](const std::optional<QString>& baseURL) {
        return OllamaDaemonApi::isDaemonReachable(http, baseURL, 1s);
    };
    // The language is asked for at each start, not when the bundle is built, so a switch in
    // between shows in the next failure text.
    ops.start = [&clock = http.clock(), interfaceLanguage](
                    const QString& cliPath, const std::optional<QString>& baseURL) {
        return OllamaBootstrap::startDaemon(cliPath, baseURL, clock, interfaceLanguage());
    };
    ops.systemServiceInstalled = &OllamaBootstrap::systemServiceUnitInstalled;
    ops.clock = &http.clock();
    ops.lifetime = http.lifetime();
    return ops;
}

OllamaModelCatalog::Operations OllamaModelCatalog::systemOperations(HttpClient& http, QString dataFolder,
    std::function<std::expected<void, QString>(const QString&, const QString&)> extract,
    GateFileManager& files, LanguageProvider interfaceLanguage)
{
    OllamaRuntimeSetup::Environment setup { .interfaceLanguage = interfaceLanguage };
    setup.http = &http;
    setup.clock = &http.clock();
    setup.dataFolder = dataFolder;
    setup.pin = OllamaManagedRuntime::pinFor(QSysInfo::currentCpuArchitecture());
    setup.install
        = OllamaManagedRuntime::InstallOperations::standard(std::move(extract), files, interfaceLanguage);

    Operations ops { .interfaceLanguage = interfaceLanguage };
    ops.http = &http;
    ops.clock = &http.clock();
    ops.daemonReachable = [&http](const std::optional<QString>& baseURL) {
        return OllamaDaemonApi::isDaemonReachable(http, baseURL, 1500ms);
    };
    // The environment is captured by value and copied into each call, so one run cannot change the
    // settings of the next.
    ops.prepareRuntime = [setup](const std::optional<QString>& baseURL,
                             std::function<void(const QString&)> onStatus, CancellationToken cancel) {
        return OllamaRuntimeSetup::ensureReady(baseURL, setup, std::move(onStatus), std::move(cancel));
    };
    // This is the last use of interfaceLanguage, so it may be moved here; moving it any earlier
    // would leave the bundles above with an emptied provider.
    const OllamaBootstrap::WakeOperations wake
        = OllamaBootstrap::systemWakeOperations(http, dataFolder, std::move(interfaceLanguage));
    ops.wakeInstalledDaemon = [wake](const std::optional<QString>& baseURL) {
        return OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(baseURL, wake);
    };
    ops.resolveCLI = wake.resolveCLI;
    return ops;
}

} // namespace velmora
