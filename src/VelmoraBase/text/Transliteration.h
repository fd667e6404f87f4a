#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QStringView>

#include <expected>
#include <optional>

namespace velmora {

enum class TransliterationId {
    hanLatin, // "Han-Latin": Hanyu Pinyin with tone marks, syllables separated by spaces
    hansHant, // "Hans-Hant": Simplified to Traditional Chinese
    hantHans, // "Hant-Hans": Traditional to Simplified Chinese
    latinAscii, // "Latin-ASCII": Latin letters and punctuation to ASCII ("é" to "e", "ß" to "ss")
    anyLatin, // "Any-Latin": every script to Latin
};

QString toString(TransliterationId id);

// The transform could not be created (ICU data missing).
struct TransliterationError {
    TransliterationId id = TransliterationId::hanLatin;

    bool operator==(const TransliterationError&) const = default;
};

QString errorDomain(const TransliterationError& error);
int errorCode(const TransliterationError& error);
QString errorMessage(const TransliterationError& error, AppLanguage language);

// ICU transforms. Each transform is built once per process and cloned once
// per thread that uses it, so every function here is safe from any thread.
class Transliteration {
public:
    static std::expected<QString, TransliterationError> transform(QStringView text, TransliterationId id);

    // The rules of a transform as ICU writes them out, one "source > target;"
    // rule a line for the Han transforms.
    static std::expected<QString, TransliterationError> rules(TransliterationId id);

    // The Hanyu Pinyin of one character with its tone mark ("中" gives
    // "zhōng"), as ICU reads the character alone; nothing when the transform
    // leaves the character as it is (not Han, or no reading known).
    static std::optional<QString> pinyin(char32_t character);

    // The same syllable without its tone mark ("zhong"); "ü" stays ("绿"
    // gives "lü").
    static std::optional<QString> tonelessPinyin(char32_t character);

    // Removes the four pinyin tone marks (macron, acute, caron, grave) from
    // any text, keeping every other letter and mark.
    static QString withoutToneMarks(QStringView pinyin);
};

} // namespace velmora
