#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace velmora {

// The preferred-language rule: the first entry that starts (after "_" → "-"
// and lower-casing) with "zh-hant", "zh-tw", "zh-hk" or "zh-mo" gives zhTW,
// with "zh" zhCN, with "en" en; other entries are skipped; none gives en.
AppLanguage appLanguageFromPreferredLanguages(const QStringList& preferredLanguages);

// The system's preferred interface languages, most preferred first.
QStringList systemPreferredLanguages();

// The user's speech-recognition language: automatic or one of the three.
enum class RecognitionLanguage { automatic, zhCN, zhTW, en };

inline constexpr std::array<RecognitionLanguage, 4> kAllRecognitionLanguages{
    RecognitionLanguage::automatic, RecognitionLanguage::zhCN, RecognitionLanguage::zhTW,
    RecognitionLanguage::en};

// Raw values "auto", "zhCN", "zhTW", "en".
QString toString(RecognitionLanguage language);
// Exact, case-sensitive match of a raw value.
std::optional<RecognitionLanguage> recognitionLanguageFromString(const QString& raw);
// Never fails: raw values, a few locale spellings, otherwise automatic.
// Stored values are always read back through this, never fromString.
RecognitionLanguage parseRecognitionLanguage(const QString& text);

// "zh-CN", "zh-TW" or "en-US"; automatic follows the interface language.
QString speechLocaleIdentifier(RecognitionLanguage language, AppLanguage appLanguage);
// "zh", "zh", "en"; none for automatic.
std::optional<QString> languageHint(RecognitionLanguage language);
// The language of structuring requests; automatic gives the interface language.
AppLanguage structureLanguage(RecognitionLanguage language, AppLanguage appLanguage);

} // namespace velmora
