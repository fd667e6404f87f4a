#pragma once

#include "VelmoraTrovik/recognition/QwenRecognitionServices.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"
#include "VelmoraTrovik/recognition/WhisperShortDictationRecognizer.h"

#include <memory>
#include <vector>

namespace velmora {

class Clock;
class GateFileManager;
class SessionSampleRecorder;
class SpeechRecognizerBackend;

// The ordered list of recogniser factories; resolve() picks the first whose
// identifier matches exactly.
class ShortDictationRecognizerRegistry {
public:
    explicit ShortDictationRecognizerRegistry(
        std::vector<std::shared_ptr<const ShortDictationRecognizerFactory>> factories)
        : m_factories(std::move(factories))
    {
    }

    // The product's engines over the given services: "qwen3Asr", "whisper",
    // "apple", in this order. The references outlive the registry; `files`
    // is the deletion gate's file system of the platform recogniser's chunk
    // files.
    static ShortDictationRecognizerRegistry product(QwenRecognitionServices qwen,
        WhisperRecognitionServices whisper, SpeechRecognizerBackend& speech, Clock& clock,
        SessionSampleRecorder& sampleRecorder, GateFileManager& files);

    const std::vector<std::shared_ptr<const ShortDictationRecognizerFactory>>& factories() const
    {
        return m_factories;
    }

    // Trims `identifier` and compares case-sensitively; nothing when no factory
    // matches (the caller then uses UnavailableShortDictationRecognizer).
    RecognizerPtr resolve(const QString& identifier, const AppSettings& settings) const;

private:
    std::vector<std::shared_ptr<const ShortDictationRecognizerFactory>> m_factories;
};

} // namespace velmora
