#include "VelmoraTrovik/recognition/ShortDictationRecognizerRegistry.h"

#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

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
