/*
 * Converts recognised text between Simplified and Traditional characters. The language picks a
 * transform, or none, in which case the text goes back untouched; otherwise the text is cut into
 * runs of Han and other characters, and the Han runs pass through ICU while the others are copied.
 * One atomic flag, shared by all threads, limits the report of a missing transform.
 */
#include "VelmoraTrovik/settings/RecognitionLanguageScript.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Transliteration.h"

#include <QChar>

#include <atomic>
#include <optional>

namespace velmora {

namespace {

// Whether a missing transform has been reported; once is enough, every
// later dictation meets the same ICU data.
std::atomic<bool> g_reportedMissingTransform { false };

// The transform ids name the source script first: zhCN wants Simplified text, so it takes Hant to
// Hans.
std::optional<TransliterationId> scriptTransform(RecognitionLanguage language)
{
    switch (language) {
    case RecognitionLanguage::zhCN:
        return TransliterationId::hantHans;
    case RecognitionLanguage::zhTW:
        return TransliterationId::hansHant;
    case RecognitionLanguage::automatic:
    case RecognitionLanguage::en:
        break;
    }
    return std::nullopt;
}

// The code point at `index` and its length in UTF-16 units.
std::pair<char32_t, qsizetype> codePointAt(const QString& text, qsizetype index)
{
    const QChar unit = text.at(index);
    // A lone surrogate fails this test and counts as one unit, so malformed text is still stepped
    // over without reading past the end.
    if (unit.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return { QChar::surrogateToUcs4(unit, text.at(index + 1)), 2 };
    return { unit.unicode(), 1 };
}

bool isHan(char32_t codePoint)
{
    return QChar::script(codePoint) == QChar::Script_Han;
}

} // namespace

QString inRecognitionLanguageScript(RecognitionLanguage language, const QString& text)
{
    const std::optional<TransliterationId> transform = scriptTransform(language);
    if (!transform)
        return text;

    QString converted;
    converted.reserve(text.size());
    qsizetype index = 0;
    while (index < text.size()) {
        const qsizetype runStart = index;
        // The first code point sets the kind of the run, so the inner loop consumes at least that
        // one and the outer loop must end. "用 Qt 寫" splits into "用", " Qt " and "寫".
        const bool han = isHan(codePointAt(text, index).first);
        while (index < text.size()) {
            const auto [codePoint, length] = codePointAt(text, index);
            if (isHan(codePoint) != han)
                break;
            index += length;
        }
        const QStringView run = QStringView(text).sliced(runStart, index - runStart);
        if (!han) {
            converted += run;
            continue;
        }
        const std::expected<QString, TransliterationError> inScript
            = Transliteration::transform(run, *transform);
        if (!inScript) {
            // exchange returns the old value, so when several threads fail together just one of
            // them logs.
            if (!g_reportedMissingTransform.exchange(true)) {
                TROVLOG_ERROR(Trovlog::general,
                    "RecognitionLanguageScript: the %{public}s transform is unavailable; recognised text "
                    "keeps its script",
                    toString(*transform));
            }
            // Gives up the runs converted so far, so the caller gets the whole original and not a
            // text in two scripts.
            return text;
        }
        converted += *inScript;
    }
    return converted;
}

} // namespace velmora
