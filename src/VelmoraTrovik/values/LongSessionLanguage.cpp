#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/values/ValueTexts.h"

namespace velmora {

QString toString(LongSessionLanguage language)
{
    switch (language) {
    case LongSessionLanguage::zh:
        return QStringLiteral("zh");
    case LongSessionLanguage::en:
        return QStringLiteral("en");
    case LongSessionLanguage::mixed:
        return QStringLiteral("mixed");
    }
    return {};
}

std::optional<LongSessionLanguage> longSessionLanguageFromString(QStringView raw)
{
    for (const LongSessionLanguage language : kAllLongSessionLanguages) {
        if (raw == toString(language))
            return language;
    }
    return std::nullopt;
}

std::optional<QString> continuityContext(LongSessionLanguage language, QStringView text)
{
    if (language == LongSessionLanguage::mixed)
        return std::nullopt;
    QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString displayName(LongSessionLanguage language, AppLanguage appLanguage)
{
    switch (language) {
    case LongSessionLanguage::zh:
        return ValueTexts::chineseSessionLanguage(appLanguage);
    case LongSessionLanguage::en:
        return ValueTexts::englishSessionLanguage(appLanguage);
    case LongSessionLanguage::mixed:
        return ValueTexts::mixedSessionLanguage(appLanguage);
    }
    return {};
}

LongSessionLanguage migratingLongSessionLanguage(const std::optional<QString>& stored)
{
    if (!stored || stored->isEmpty())
        return LongSessionLanguage::mixed;
    if (const std::optional<LongSessionLanguage> exact = longSessionLanguageFromString(*stored))
        return *exact;
    const QString lowered = stored->toLower();
    if (lowered.startsWith(u"en"))
        return LongSessionLanguage::en;
    if (lowered == u"auto")
        return LongSessionLanguage::mixed;
    return LongSessionLanguage::zh;
}

HanLatinCounts hanAndLatinCounts(QStringView text)
{
    HanLatinCounts counts;
    UnicodeProperties::forEachScalar(text, [&](char32_t c) {
        if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF))
            ++counts.han;
        else if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'))
            ++counts.latin;
        return true;
    });
    return counts;
}

std::optional<LongSessionLanguage> detectLongSessionLanguage(QStringView transcript)
{
    const auto [han, latin] = hanAndLatinCounts(transcript);
    const qint64 total = han + latin;
    if (total == 0)
        return std::nullopt;
    if (latin * 20 < total)
        return LongSessionLanguage::zh;
    if (han * 20 < total)
        return LongSessionLanguage::en;
    return LongSessionLanguage::mixed;
}

} // namespace velmora
