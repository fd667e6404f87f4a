#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include "VelmoraBase/text/TextTrimming.h"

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

} // namespace velmora
