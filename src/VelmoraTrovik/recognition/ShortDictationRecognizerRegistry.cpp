/*
 * Holds the engines' factories in a fixed order and turns an identifier into a recogniser by a
 * linear search.
 */
#include "VelmoraTrovik/recognition/ShortDictationRecognizerRegistry.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/recognition/AppleShortDictationRecognizer.h"
#include "VelmoraTrovik/recognition/QwenShortDictationRecognizer.h"
#include "VelmoraTrovik/recognition/WhisperShortDictationRecognizer.h"

namespace velmora {

ShortDictationRecognizerRegistry ShortDictationRecognizerRegistry::product(QwenRecognitionServices qwen,
    WhisperRecognitionServices whisper, SpeechRecognizerBackend& speech, Clock& clock,
    SessionSampleRecorder& sampleRecorder, GateFileManager& files)
{
    // The service bundles are moved into their factories, while the platform engine's factory is
    // given references.
    return ShortDictationRecognizerRegistry({
        std::make_shared<QwenShortDictationRecognizerFactory>(std::move(qwen)),
        std::make_shared<WhisperShortDictationRecognizerFactory>(std::move(whisper)),
        std::make_shared<AppleShortDictationRecognizerFactory>(speech, clock, sampleRecorder, files),
    });
}

RecognizerPtr ShortDictationRecognizerRegistry::resolve(
    const QString& identifier, const AppSettings& settings) const
{
    // Only the wanted side is trimmed: " whisper " finds "whisper", but "Whisper" does not.
    const QString wanted = TextTrimming::trimmedWhitespacesAndNewlines(identifier);
    // With duplicate identifiers the earlier factory wins and later ones are not reached.
    for (const auto& factory : m_factories) {
        if (factory->identifier() == wanted)
            return factory->makeRecognizer(settings);
    }
    return nullptr;
}

} // namespace velmora
