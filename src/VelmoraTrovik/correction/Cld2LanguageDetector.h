#pragma once

#include "VelmoraTrovik/correction/LanguageDetector.h"

namespace velmora {

// Language detection over the Compact Language Detector 2 library.
class Cld2LanguageDetector final : public LanguageDetector {
public:
    std::optional<Language> dominantLanguage(const QString& text) const override;
};

} // namespace velmora
