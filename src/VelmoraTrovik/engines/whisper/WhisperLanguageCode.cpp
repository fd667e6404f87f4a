/*
 * Maps speech locales and whisper.cpp's English language names to its short codes. The first
 * function works on the locale text alone and falls back to Chinese; the second looks a full name
 * up in a fixed table and hands back what it does not find. They share no state and do not call
 * each other.
 */
#include "VelmoraTrovik/engines/whisper/WhisperLanguageCode.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace velmora {

QString whisperLanguageCode(const QString& speechLocaleIdentifier)
{
    const QString lower = speechLocaleIdentifier.toLower();
    // These four are matched by prefix before any splitting, so "zhHans", which has no separator,
    // still gives "zh".
    for (const char* prefix : {"zh", "en", "ja", "ko"}) {
        if (lower.startsWith(QLatin1String(prefix)))
            return QString::fromLatin1(prefix);
    }
    // Locales come as "de-DE" or "de_DE"; whisper.cpp knows only the language part.
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    // Empty parts are skipped, so "_de" gives "de", and a string of separators alone leaves no
    // piece and falls back to "zh". Text without a separator is one piece: "fr" stays "fr".
    const QStringList pieces = lower.split(separators, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("zh") : pieces.first();
}

// The table is built on the first call and only read afterwards. Its keys are lower case, which
// the lookup below relies on.
QString whisperLanguageCodeOfName(const QString& language)
{
    // whisper.cpp's own language table: its full English name for each code.
    // clang-format off
    static const QHash<QString, QString> codes {
    {"english", "en"}, {"chinese", "zh"}, {"german", "de"}, {"spanish", "es"}, {"russian", "ru"},
    {"korean", "ko"}, {"french", "fr"}, {"japanese", "ja"}, {"portuguese", "pt"}, {"turkish", "tr"},
    {"polish", "pl"}, {"catalan", "ca"}, {"dutch", "nl"}, {"arabic", "ar"}, {"swedish", "sv"},
    {"italian", "it"}, {"indonesian", "id"}, {"hindi", "hi"}, {"finnish", "fi"}, {"vietnamese", "vi"},
    {"hebrew", "he"}, {"ukrainian", "uk"}, {"greek", "el"}, {"malay", "ms"}, {"czech", "cs"},
    {"romanian", "ro"}, {"danish", "da"}, {"hungarian", "hu"}, {"tamil", "ta"}, {"norwegian", "no"},
    {"thai", "th"}, {"urdu", "ur"}, {"croatian", "hr"}, {"bulgarian", "bg"}, {"lithuanian", "lt"},
    {"latin", "la"}, {"maori", "mi"}, {"malayalam", "ml"}, {"welsh", "cy"}, {"slovak", "sk"},
    {"telugu", "te"}, {"persian", "fa"}, {"latvian", "lv"}, {"bengali", "bn"}, {"serbian", "sr"},
    {"azerbaijani", "az"}, {"slovenian", "sl"}, {"kannada", "kn"}, {"estonian", "et"}, {"macedonian", "mk"},
    {"breton", "br"}, {"basque", "eu"}, {"icelandic", "is"}, {"armenian", "hy"}, {"nepali", "ne"},
    {"mongolian", "mn"}, {"bosnian", "bs"}, {"kazakh", "kk"}, {"albanian", "sq"}, {"swahili", "sw"},
    {"galician", "gl"}, {"marathi", "mr"}, {"punjabi", "pa"}, {"sinhala", "si"}, {"khmer", "km"},
    {"shona", "sn"}, {"yoruba", "yo"}, {"somali", "so"}, {"afrikaans", "af"}, {"occitan", "oc"},
    {"georgian", "ka"}, {"belarusian", "be"}, {"tajik", "tg"}, {"sindhi", "sd"}, {"gujarati", "gu"},
    {"amharic", "am"}, {"yiddish", "yi"}, {"lao", "lo"}, {"uzbek", "uz"}, {"faroese", "fo"},
    {"haitian creole", "ht"}, {"pashto", "ps"}, {"turkmen", "tk"}, {"nynorsk", "nn"}, {"maltese", "mt"},
    {"sanskrit", "sa"}, {"luxembourgish", "lb"}, {"myanmar", "my"}, {"tibetan", "bo"}, {"tagalog", "tl"},
    {"malagasy", "mg"}, {"assamese", "as"}, {"tatar", "tt"}, {"hawaiian", "haw"}, {"lingala", "ln"},
    {"hausa", "ha"}, {"bashkir", "ba"}, {"javanese", "jw"}, {"sundanese", "su"}, {"cantonese", "yue"},
    };
    // clang-format on
    const auto found = codes.constFind(language.trimmed().toLower());
    // Trimming and lowering serve the lookup only: " German " gives "de", but an unknown " Foo "
    // comes back with its blanks and its capital. A code such as "de" is no key and passes
    // through.
    return found == codes.constEnd() ? language : *found;
}

} // namespace velmora
