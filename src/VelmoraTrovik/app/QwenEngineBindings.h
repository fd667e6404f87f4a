#pragma once

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"

namespace velmora {

// The Qwen engine's children see the desktop's proxy settings: the runtime
// installer's uv (SOCKS allowed) and the model hub tool (no SOCKS).
QwenManagedRuntime::ProxyApplier qwenRuntimeProxyApplier();
QwenModelDownload::ProxyApplier qwenModelDownloadProxyApplier();
// The real Qwen operations, their texts in the interface language, their
// waits on `clock`, their removals through the deletion gate over `files` and
// their downloads through `http`.
QwenAsrModelManager::Operations qwenAsrModelOperations(
    LanguageProvider interfaceLanguage, Clock& clock, GateFileManager& files, HttpClient& http);

} // namespace velmora
