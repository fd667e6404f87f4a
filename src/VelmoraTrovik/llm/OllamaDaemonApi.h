#pragma once

#include "VelmoraTrovik/llm/StructureModelResidencyRelief.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <optional>

namespace velmora {

class HttpClient;

// The small calls to a local Ollama daemon that the runtime side makes:
// the reachability probe, the loaded models, a model's size and unloading.
// The caller's thread must run an event loop.
class OllamaDaemonApi {
public:
    // "api/<path>" at the daemon root of the base URL (a final "v1" dropped).
    static QUrl apiURL(const std::optional<QString>& baseURL, const QString& path);

    // GET api/tags answers 2xx. False without a request for a non-loopback URL.
    static QCoro::Task<bool> isDaemonReachable(
        HttpClient& http, std::optional<QString> baseURL, Clock::Duration timeout);

    // GET api/ps; nothing for any failure (an answer that is not 200 or not
    // the expected JSON included), so a failure is never "nothing loaded".
    static QCoro::Task<std::optional<QList<StructureModelResidencyRelief::ResidentModel>>> residentModels(
        HttpClient& http, QUrl baseURL, Clock::Duration timeout);
    // The listed size of exactly this model; nothing when not listed or 0.
    static QCoro::Task<std::optional<quint64>> modelDiskSize(
        HttpClient& http, QUrl baseURL, QString model, Clock::Duration timeout);
    // POST api/generate with keep_alive 0; whether the daemon answered 2xx.
    static QCoro::Task<bool> unloadModel(
        HttpClient& http, QUrl baseURL, QString model, Clock::Duration timeout);

    static std::optional<QList<StructureModelResidencyRelief::ResidentModel>> parseResidentModels(
        const QByteArray& body);
};

} // namespace velmora
