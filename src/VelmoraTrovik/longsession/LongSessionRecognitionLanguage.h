#pragma once

#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <QString>

#include <optional>

namespace velmora {

// What a recogniser is told of a session's language: Qwen's language name
// (none lets it detect) and Whisper's code.
struct LongSessionRecognitionLanguage {
    std::optional<QString> qwen;
    QString whisper;
};

inline LongSessionRecognitionLanguage recognitionLanguage(LongSessionLanguage language)
{
    switch (language) {
    case LongSessionLanguage::zh:
        return { QStringLiteral("Chinese"), QStringLiteral("zh") };
    case LongSessionLanguage::en:
        return { QStringLiteral("English"), QStringLiteral("en") };
    case LongSessionLanguage::mixed:
        break;
    }
    return { std::nullopt, QStringLiteral("auto") };
}

// One-shot output this long (in characters) ran into the output limit.
inline constexpr qsizetype kRecognitionTokenLimitCharacters = 7000;

} // namespace velmora
