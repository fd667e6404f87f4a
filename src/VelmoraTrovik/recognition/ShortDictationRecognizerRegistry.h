#pragma once

#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"

#include <memory>
#include <vector>

namespace velmora {

// The ordered list of recogniser factories; resolve() picks the first whose
// identifier matches exactly.
class ShortDictationRecognizerRegistry {
public:
    explicit ShortDictationRecognizerRegistry(
        std::vector<std::shared_ptr<const ShortDictationRecognizerFactory>> factories)
        : m_factories(std::move(factories))
    {
    }

    // The product's engines, built once on first use: "qwen3Asr", "whisper",
    // "apple", in this order.
    static const ShortDictationRecognizerRegistry& productRegistry();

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
