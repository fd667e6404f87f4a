/*
 * Supplies the functions that add proxy settings to the environment of the Qwen engine's child
 * processes, and passes them into the model operations. Each reads the current system proxy
 * settings when it is called, not when it is created, so a change reaches the next child.
 */
#include "VelmoraTrovik/app/QwenEngineBindings.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/app/SystemProxyEnvironment.h"
#include "VelmoraTrovik/app/SystemProxySettings.h"

#include <QProcessEnvironment>

namespace velmora {

namespace {

// Copies the process environment into the map type that apply() takes; the copy is made anew at
// each call.
SystemProxyEnvironment::Environment ownEnvironment()
{
    SystemProxyEnvironment::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    return environment;
}

} // namespace

QwenManagedRuntime::ProxyApplier qwenRuntimeProxyApplier()
{
    return [](QMap<QString, QString> environment, bool includeProxy) {
        return SystemProxyEnvironment::apply(
            std::move(environment), ownEnvironment(), SystemProxySettings::current(), includeProxy, true);
    };
}

QwenModelDownload::ProxyApplier qwenModelDownloadProxyApplier()
{
    // The inherited environment comes from the caller here, whereas the runtime's function reads
    // the process's own.
    return [](QwenModelDownload::Environment environment, const QwenModelDownload::Environment& inherited) {
        return SystemProxyEnvironment::apply(
            std::move(environment), inherited, SystemProxySettings::current(), true, false);
    };
}

QwenAsrModelManager::Operations qwenAsrModelOperations(
    LanguageProvider interfaceLanguage, Clock& clock, GateFileManager& files, HttpClient& http)
{
    return QwenAsrModelManager::Operations::standard(qwenRuntimeProxyApplier(),
        qwenModelDownloadProxyApplier(), std::move(interfaceLanguage), clock, files, http);
}

} // namespace velmora
