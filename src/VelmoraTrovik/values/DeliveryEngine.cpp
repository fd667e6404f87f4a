#include "VelmoraTrovik/values/DeliveryEngine.h"

#include "VelmoraBase/core/LocalizedText.h"

namespace velmora {

QString toString(DeliveryEngine engine)
{
    switch (engine) {
    case DeliveryEngine::qwen3Asr:
        return QStringLiteral("qwen3Asr");
    case DeliveryEngine::whisper:
        return QStringLiteral("whisper");
    case DeliveryEngine::apple:
        return QStringLiteral("apple");
    }
    return QStringLiteral("apple");
}

std::optional<DeliveryEngine> deliveryEngineFromString(const QString& raw)
{
    for (DeliveryEngine engine : kAllDeliveryEngines) {
        if (toString(engine) == raw)
            return engine;
    }
    return std::nullopt;
}

} // namespace velmora

namespace velmora {

QString displayName(DeliveryEngine engine, AppLanguage language)
{
    LocalizedText label;
    switch (engine) {
    case DeliveryEngine::qwen3Asr:
        label = {QStringLiteral("本地 Qwen3-ASR（慢·实验）"), QStringLiteral("本機 Qwen3-ASR（慢·實驗）"),
                 QStringLiteral("Local Qwen3-ASR (slow · experimental)")};
        break;
    case DeliveryEngine::whisper:
        label = {QStringLiteral("本地 Whisper"), QStringLiteral("本機 Whisper"),
                 QStringLiteral("Local Whisper")};
        break;
    case DeliveryEngine::apple:
        // Linux has no platform recogniser; the stored value stays, the label names the system.
        label = {QStringLiteral("系统引擎"), QStringLiteral("系統引擎"), QStringLiteral("System engine")};
        break;
    }
    return label.text(language);
}

} // namespace velmora
