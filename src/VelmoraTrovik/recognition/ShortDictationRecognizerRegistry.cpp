#include "VelmoraTrovik/recognition/ShortDictationRecognizerRegistry.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/recognition/AppleShortDictationRecognizer.h"
#include "VelmoraTrovik/recognition/QwenShortDictationRecognizer.h"
#include "VelmoraTrovik/recognition/WhisperShortDictationRecognizer.h"

namespace velmora {

const ShortDictationRecognizerRegistry& ShortDictationRecognizerRegistry::productRegistry()
{
    static const ShortDictationRecognizerRegistry registry({
        std::make_shared<QwenShortDictationRecognizerFactory>(),
        std::make_shared<WhisperShortDictationRecognizerFactory>(),
        std::make_shared<AppleShortDictationRecognizerFactory>(),
    });
    return registry;
}

RecognizerPtr ShortDictationRecognizerRegistry::resolve(
    const QString& identifier, const AppSettings& settings) const
{
    const QString wanted = TextTrimming::trimmedWhitespacesAndNewlines(identifier);
    for (const auto& factory : m_factories) {
        if (factory->identifier() == wanted)
            return factory->makeRecognizer(settings);
    }
    return nullptr;
}

} // namespace velmora
