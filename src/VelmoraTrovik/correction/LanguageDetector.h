#pragma once

#include <QString>

#include <optional>

namespace velmora {

// Guesses the dominant language of a piece of text. Implementations are
// stateless and safe to call from any thread.
class LanguageDetector {
public:
    enum class Language { english, simplifiedChinese, traditionalChinese, other };

    virtual ~LanguageDetector() = default;

    // Nothing when the detector cannot tell.
    virtual std::optional<Language> dominantLanguage(const QString& text) const = 0;

    // The detector the application uses.
    static const LanguageDetector& system();
};

} // namespace velmora
