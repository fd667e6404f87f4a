#pragma once

#include "VelmoraTrovik/correction/LanguageDetector.h"

#include <QString>

namespace velmora {

// Language detection over the Compact Language Detector 2 library, loaded
// with the first text to detect. Without the library (logged once) no
// text has a dominant language.
class Cld2LanguageDetector final : public LanguageDetector {
public:
    // `library` the detector's shared library, empty for the installed one.
    explicit Cld2LanguageDetector(QString library = QString());

    std::optional<Language> dominantLanguage(const QString& text) const override;

private:
    const QString m_library;
};

} // namespace velmora
