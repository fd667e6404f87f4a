#pragma once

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

} // namespace velmora
