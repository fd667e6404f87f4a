#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace velmora {

// The language a long session is transcribed in.
enum class LongSessionLanguage { zh, en, mixed };

inline constexpr std::array<LongSessionLanguage, 3> kAllLongSessionLanguages { LongSessionLanguage::zh,
    LongSessionLanguage::en, LongSessionLanguage::mixed };

// Raw values "zh", "en", "mixed".
QString toString(LongSessionLanguage language);
// Exact, case-sensitive match of a raw value.
std::optional<LongSessionLanguage> longSessionLanguageFromString(QStringView raw);

// The text carried over to the engine as context for the next segment: the
// previous text trimmed of white space and line breaks. A mixed session gets
// none, since context in one language pulls the next segment towards it; a
// blank text gives none too.
std::optional<QString> continuityContext(LongSessionLanguage language, QStringView text);

// The language's name in the interface language.
QString displayName(LongSessionLanguage language, AppLanguage appLanguage);

// The language of a stored setting, also one an older version wrote:
// nothing or "" is mixed, a raw value is itself, anything starting with
// "en" in any case is English, "auto" in any case is mixed, and every other
// value (a Chinese locale such as "zh-Hans" or "zhTW") is Chinese.
LongSessionLanguage migratingLongSessionLanguage(const std::optional<QString>& stored);

// The Han characters (U+3400–U+4DBF, U+4E00–U+9FFF, U+F900–U+FAFF) and the
// ASCII letters of a text, counted by code point; nothing else counts.
struct HanLatinCounts {
    qint64 han = 0;
    qint64 latin = 0;
};
HanLatinCounts hanAndLatinCounts(QStringView text);

// A guess from the Han characters and ASCII letters of a transcript: Chinese
// when letters are under 5 % of them, English when Han characters are,
// mixed otherwise; nothing without either.
std::optional<LongSessionLanguage> detectLongSessionLanguage(QStringView transcript);

} // namespace velmora
