/*
 * Adapts a language detector to the sanitizer's recognizer type by mapping its languages onto
 * English, Chinese and other.
 */
#include "VelmoraTrovik/correction/StructureLanguageRecognizer.h"

namespace velmora {

// The returned function holds a reference to the detector, not a copy.
StructureOutputSanitizer::LanguageRecognizer structureLanguageRecognizer(const LanguageDetector& detector)
{
    return [&detector](const QString& text) -> std::optional<StructureOutputSanitizer::DominantLanguage> {
        const std::optional<LanguageDetector::Language> language = detector.dominantLanguage(text);
        // No detected language stays no answer, which is distinct from a detected language that is
        // neither English nor Chinese.
        if (!language)
            return std::nullopt;
        switch (*language) {
        case LanguageDetector::Language::english:
            return StructureOutputSanitizer::DominantLanguage::english;
        // Both scripts count as Chinese.
        case LanguageDetector::Language::simplifiedChinese:
        case LanguageDetector::Language::traditionalChinese:
            return StructureOutputSanitizer::DominantLanguage::chinese;
        case LanguageDetector::Language::other:
            break;
        }
        return StructureOutputSanitizer::DominantLanguage::other;
    };
}

} // namespace velmora
