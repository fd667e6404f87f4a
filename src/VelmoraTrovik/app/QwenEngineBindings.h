#pragma once

#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"

namespace velmora {

// The Qwen engine's children see the desktop's proxy settings: the runtime
// installer's uv (SOCKS allowed) and the model hub tool (no SOCKS).
QwenManagedRuntime::ProxyApplier qwenRuntimeProxyApplier();
QwenModelDownload::ProxyApplier qwenModelDownloadProxyApplier();
// The real Qwen operations, their texts in the interface language and their
// waits on `clock`.
QwenAsrModelManager::Operations qwenAsrModelOperations(std::function<AppLanguage()> interfaceLanguage, Clock& clock);

} // namespace velmora
