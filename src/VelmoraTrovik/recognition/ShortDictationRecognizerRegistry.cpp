#include "VelmoraTrovik/recognition/ShortDictationRecognizerRegistry.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/recognition/AppleShortDictationRecognizer.h"
#include "VelmoraTrovik/recognition/QwenShortDictationRecognizer.h"

namespace velmora {

const ShortDictationRecognizerRegistry& ShortDictationRecognizerRegistry::productRegistry()
{
    static const ShortDictationRecognizerRegistry registry({
        std::make_shared<QwenShortDictationRecognizerFactory>(),
        // TODO(whisper): register WhisperShortDictationRecognizerFactory here,
        // between Qwen and "apple", once the Whisper recogniser is in the tree.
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
