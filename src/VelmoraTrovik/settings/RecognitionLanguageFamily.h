#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

// A family of spoken languages a recogniser may answer in; dialects and
// regional variants fold into their family.
enum class RecognitionLanguageFamily { chinese, english };

// Raw values "chinese", "english".
QString toString(RecognitionLanguageFamily family);
std::optional<RecognitionLanguageFamily> recognitionLanguageFamilyFromString(QStringView raw);

// Turns an engine's language identifier into language families. An
// identifier may list several tags, separated by ",", "/", "、" or ";"; each
// tag may be an ISO code ("zh-CN"), a name in English or Chinese ("Cantonese",
// "粵語"), a name with a qualifier ("Chinese (Mandarin)") or an accent
// ("Cantonese accent"). The families come back in the order of the tags,
// repeats kept, and the list is never empty. No value means the identifier is
// unknown: it is missing or blank, or one of its tags names no known family.
std::optional<QList<RecognitionLanguageFamily>> normalizedLanguageComponents(
    const std::optional<QString>& identifier);

// The family of one tag, or none when it names no known family.
std::optional<RecognitionLanguageFamily> normalizeSingleLanguageToken(QStringView token);

} // namespace velmora
