/*
 * Converts the recognition-language choice to and from text and derives from it what other code
 * needs: a speech locale, a short language hint and a language for structuring. Reading is
 * lenient, since parseRecognitionLanguage tries the raw values first, then known locale spellings,
 * and ends at automatic. Where automatic needs a concrete language, the caller's interface
 * language supplies it. The separate preferred-languages rule reduces a list of system tags to one
 * interface language.
 */
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include "VelmoraBase/core/AppLanguageLocale.h"

#include <QLocale>

namespace velmora {

AppLanguage appLanguageFromPreferredLanguages(const QStringList& preferredLanguages)
{
    for (const QString& entry : preferredLanguages) {
        QString tag = entry;
        tag.replace(QLatin1Char('_'), QLatin1Char('-'));
        tag = tag.toLower();
        // The Traditional prefixes must be tested before the bare "zh", which would match them
        // too. With "fr-FR", "zh_HK", "en-US", the first entry is skipped and the second, now
        // "zh-hk", gives zhTW; "en-US" is never reached.
        if (tag.startsWith(QLatin1String("zh-hant")) || tag.startsWith(QLatin1String("zh-tw"))
            || tag.startsWith(QLatin1String("zh-hk")) || tag.startsWith(QLatin1String("zh-mo")))
            return AppLanguage::zhTW;
        if (tag.startsWith(QLatin1String("zh")))
            return AppLanguage::zhCN;
        if (tag.startsWith(QLatin1String("en")))
            return AppLanguage::en;
    }
    return AppLanguage::en;
}

QStringList systemPreferredLanguages()
{
    return QLocale::system().uiLanguages();
}

QString toString(RecognitionLanguage language)
{
    switch (language) {
    case RecognitionLanguage::automatic:
        return QStringLiteral("auto");
    case RecognitionLanguage::zhCN:
        return QStringLiteral("zhCN");
    case RecognitionLanguage::zhTW:
        return QStringLiteral("zhTW");
    case RecognitionLanguage::en:
        return QStringLiteral("en");
    }
    // A value outside the enum is written as "auto", which reads back as automatic.
    return QStringLiteral("auto");
}

std::optional<RecognitionLanguage> recognitionLanguageFromString(const QString& raw)
{
    for (RecognitionLanguage language : kAllRecognitionLanguages) {
        if (toString(language) == raw)
            return language;
    }
    return std::nullopt;
}

RecognitionLanguage parseRecognitionLanguage(const QString& text)
{
    // Raw values such as "zhCN" are settled here, so the lists below only matter for other
    // spellings.
    if (auto exact = recognitionLanguageFromString(text))
        return *exact;
    static const QStringList simplified{QStringLiteral("zh-CN"), QStringLiteral("zh_CN"),
                                        QStringLiteral("zh-Hans"), QStringLiteral("zh-Hans-CN")};
    static const QStringList traditional{QStringLiteral("zh-TW"), QStringLiteral("zh_TW"),
                                         QStringLiteral("zh-Hant"), QStringLiteral("zh-Hant-TW"),
                                         QStringLiteral("zh-HK")};
    // "ja-JP" is read as English on purpose: older builds stored it for English.
    static const QStringList english{QStringLiteral("en-US"), QStringLiteral("en_US"), QStringLiteral("en-GB"),
                                     QStringLiteral("en"), QStringLiteral("ja-JP")};
    // These lookups are exact and case-sensitive, unlike the prefix rule for system languages:
    // "zh-CN" gives zhCN, but "zh-cn" ends as automatic.
    if (simplified.contains(text))
        return RecognitionLanguage::zhCN;
    if (traditional.contains(text))
        return RecognitionLanguage::zhTW;
    if (english.contains(text))
        return RecognitionLanguage::en;
    return RecognitionLanguage::automatic;
}

QString speechLocaleIdentifier(RecognitionLanguage language, AppLanguage appLanguage)
{
    switch (language) {
    case RecognitionLanguage::automatic:
        return localeTagOf(appLanguage);
    case RecognitionLanguage::zhCN:
        return localeTagOf(AppLanguage::zhCN);
    case RecognitionLanguage::zhTW:
        return localeTagOf(AppLanguage::zhTW);
    case RecognitionLanguage::en:
        // English leaves the switch to share the final return with values outside the enum.
        break;
    }
    return localeTagOf(AppLanguage::en);
}

std::optional<QString> languageHint(RecognitionLanguage language)
{
    switch (language) {
    case RecognitionLanguage::automatic:
        return std::nullopt;
    case RecognitionLanguage::zhCN:
    case RecognitionLanguage::zhTW:
        // Both Chinese choices give the same hint, so the difference between Simplified and
        // Traditional is lost here and must be taken from the language itself.
        return QStringLiteral("zh");
    case RecognitionLanguage::en:
        return QStringLiteral("en");
    }
    return std::nullopt;
}

AppLanguage structureLanguage(RecognitionLanguage language, AppLanguage appLanguage)
{
    switch (language) {
    case RecognitionLanguage::automatic:
        return appLanguage;
    case RecognitionLanguage::zhCN:
        return AppLanguage::zhCN;
    case RecognitionLanguage::zhTW:
        return AppLanguage::zhTW;
    case RecognitionLanguage::en:
        return AppLanguage::en;
    }
    return appLanguage;
}

} // namespace velmora
