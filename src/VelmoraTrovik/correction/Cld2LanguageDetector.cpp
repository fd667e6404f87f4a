#include "VelmoraTrovik/correction/Cld2LanguageDetector.h"

#include <cld2/public/compact_lang_det.h>

#include <cstring>

namespace velmora {

std::optional<LanguageDetector::Language> Cld2LanguageDetector::dominantLanguage(const QString& text) const
{
    // QString always yields valid UTF-8, which the plain entry point requires.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return std::nullopt;
    bool reliable = false;
    const CLD2::Language language
        = CLD2::DetectLanguage(utf8.constData(), static_cast<int>(utf8.size()), true, &reliable);
    // On short text the library falls back to a guess (usually English) and
    // says so; a guess must not count as an answer.
    if (language == CLD2::UNKNOWN_LANGUAGE || !reliable)
        return std::nullopt;
    const char* code = CLD2::LanguageCode(language);
    if (std::strcmp(code, "en") == 0)
        return Language::english;
    if (std::strcmp(code, "zh") == 0)
        return Language::simplifiedChinese;
    if (std::strcmp(code, "zh-Hant") == 0)
        return Language::traditionalChinese;
    return Language::other;
}

const LanguageDetector& LanguageDetector::system()
{
    static const Cld2LanguageDetector detector;
    return detector;
}

} // namespace velmora
