/*
 * Reduces language tags and names, as engines and users spell them, to the Chinese or English
 * family. normalizedLanguageComponents splits an identifier at its separators and hands each piece
 * to normalizeSingleLanguageToken, which tries progressively looser readings against two fixed
 * token sets. Unknown input is never dropped silently: one unrecognized piece makes the whole
 * identifier unknown. The token sets are built once, on first use, and only read afterwards.
 */
#include "VelmoraTrovik/settings/RecognitionLanguageFamily.h"

#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QSet>

namespace velmora {

namespace {

const QSet<QString>& englishTokens()
{
    static const QSet<QString> tokens {
        QStringLiteral("en"),
        QStringLiteral("eng"),
        QStringLiteral("english"),
        QStringLiteral("英文"),
        QStringLiteral("英语"),
        QStringLiteral("英語"),
    };
    return tokens;
}

// ISO codes, then names of Chinese and its regional languages and dialects
// as engines and users spell them.
const QSet<QString>& chineseTokens()
{
    // Entries must be lower case, because tokens are lower-cased before the lookup. They also
    // contain no spaces or hyphens, so the compacted form of a token can match them.
    static const QSet<QString> tokens = [] {
        // clang-format off
        static const char* const utf8[] = {
            "zh", "zho", "chi", "cmn", "yue", "wuu", "hak", "nan", "hsn", "gan", "cjy", "czh",
            "cpx", "cdo", "mnp", "chinese", "mandarin", "cantonese", "中文", "汉语", "漢語", "华语", "華語",
            "普通话", "普通話", "国语", "國語", "官话", "官話", "粤语", "粵語", "广东话", "廣東話", "guangdong", "hongkong",
            "香港话", "香港話", "吴语", "吳語", "wu", "wuyu", "wulanguage", "shanghainese", "shanghai", "上海话",
            "上海話", "沪语", "滬語", "闽南语", "閩南語", "闽南话", "閩南話", "闽语", "閩語", "minnan", "minnanlanguage",
            "hokkien", "taiwanese", "台语", "臺語", "台湾话", "臺灣話", "潮汕话", "潮汕話", "teochew", "客家话", "客家話",
            "客家语", "客家語", "hakka", "湘语", "湘語", "湖南话", "湖南話", "xiang", "hunan", "赣语", "贛語", "江西话",
            "江西話", "gan", "jiangxi", "晋语", "晉語", "山西话", "山西話", "shanxi", "jin", "徽语", "徽語", "安徽话",
            "安徽話", "anhui", "平话", "平話", "sichuan", "sichuanese", "四川话", "四川話", "川渝话", "川渝話", "西南官话",
            "西南官話", "dongbei", "东北话", "東北話", "东北官话", "東北官話", "shaanxi", "陕西话", "陝西話", "中原官话",
            "中原官話", "henan", "河南话", "河南話", "shandong", "山东话", "山東話", "胶辽官话", "膠遼官話", "冀鲁官话", "冀魯官話",
            "hebei", "河北话", "河北話", "tianjin", "天津话", "天津話", "北京话", "北京話", "北方官话", "北方官話", "hubei",
            "湖北话", "湖北話", "fujian", "福建话", "福建話", "zhejiang", "浙江话", "浙江話", "yunnan", "云南话", "雲南話",
            "guizhou", "贵州话", "貴州話", "gansu", "甘肃话", "甘肅話", "ningxia", "宁夏话", "寧夏話", "兰银官话", "蘭銀官話",
            "江淮官话", "江淮官話",
        };
        // clang-format on
        QSet<QString> set;
        // Repeated entries do no harm, since the set keeps one; "gan" is listed both as a code and
        // as a name.
        for (const char* token : utf8)
            set.insert(QString::fromUtf8(token));
        return set;
    }();
    return tokens;
}

// The family a token names as it stands; Chinese is always tried first.
std::optional<RecognitionLanguageFamily> listedFamily(const QString& token)
{
    if (chineseTokens().contains(token))
        return RecognitionLanguageFamily::chinese;
    if (englishTokens().contains(token))
        return RecognitionLanguageFamily::english;
    return std::nullopt;
}

// White space without line breaks: the space separators and tab.
bool isInlineSpace(char32_t c)
{
    return c == U'\t' || UnicodeProperties::generalCategory(c) == GeneralCategory::spaceSeparator;
}

QString trimmedInlineSpace(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Testing single UTF-16 units is enough here, as the space separators and tab all lie in the
    // Basic Multilingual Plane and half of a surrogate pair is never one of them.
    while (start < end && isInlineSpace(text[start].unicode()))
        ++start;
    while (end > start && isInlineSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(start, end - start).toString();
}

// Hyphen and underscore are absent on purpose of the split: they join the subtags of one tag, so
// "zh-CN" must stay whole.
bool isIdentifierSeparator(QChar c)
{
    return c == u',' || c == u'/' || c == u'、' || c == u';';
}

} // namespace

QString toString(RecognitionLanguageFamily family)
{
    switch (family) {
    case RecognitionLanguageFamily::chinese:
        return QStringLiteral("chinese");
    case RecognitionLanguageFamily::english:
        return QStringLiteral("english");
    }
    return {};
}

// Accepts only the exact strings that toString produces. "zh" or "Chinese" gives nothing here;
// such spellings are for normalizeSingleLanguageToken.
std::optional<RecognitionLanguageFamily> recognitionLanguageFamilyFromString(QStringView raw)
{
    for (const auto family : { RecognitionLanguageFamily::chinese, RecognitionLanguageFamily::english }) {
        if (raw == toString(family))
            return family;
    }
    return std::nullopt;
}

// Returns the families in input order with repeats kept, so "zh,yue/en" gives chinese, chinese,
// english. A returned list is never empty: absent or blank input and input made only of separators
// give nullopt.
std::optional<QList<RecognitionLanguageFamily>> normalizedLanguageComponents(
    const std::optional<QString>& identifier)
{
    if (!identifier)
        return std::nullopt;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*identifier);
    if (trimmed.isEmpty())
        return std::nullopt;

    QList<RecognitionLanguageFamily> families;
    qsizetype pieceStart = 0;
    // The index runs one past the last character so that the end acts as a separator and the final
    // piece is handled by the same code.
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        if (i < trimmed.size() && !isIdentifierSeparator(trimmed[i]))
            continue;
        const QString piece = TextTrimming::trimmedWhitespacesAndNewlines(
            QStringView(trimmed).sliced(pieceStart, i - pieceStart));
        // Moves on before the empty check, so that a skipped piece, as between the commas of
        // "zh,,en", does not leak into the next one.
        pieceStart = i + 1;
        if (piece.isEmpty())
            continue;
        const auto family = normalizeSingleLanguageToken(piece);
        if (!family)
            return std::nullopt;
        families.append(*family);
    }
    if (families.isEmpty())
        return std::nullopt;
    return families;
}

std::optional<RecognitionLanguageFamily> normalizeSingleLanguageToken(QStringView token)
{
    QString tag = TextFolding::folded(token, FoldOption::lowercase);
    tag.replace(u'_', u'-');

    // "chinese (mandarin)": the qualifier may narrow the family but never
    // change it, and an unknown qualifier makes the whole tag unknown.
    const qsizetype open = tag.indexOf(u'(');
    // Requiring a position above 0 means some text stands before the bracket. For "Chinese
    // (Mandarin)" the bracket is at 8 of 18 characters, which gives "chinese" and the 8 characters
    // "mandarin". Both recursive calls get shorter text, so the recursion ends.
    if (open > 0 && tag.endsWith(u')')) {
        const QString outer = trimmedInlineSpace(QStringView(tag).first(open));
        const QString inner = trimmedInlineSpace(QStringView(tag).sliced(open + 1, tag.size() - open - 2));
        const auto outerFamily = normalizeSingleLanguageToken(outer);
        if (!outerFamily)
            return std::nullopt;
        // An empty qualifier is ignored, so "chinese ()" is chinese. "english (mandarin)" is
        // rejected because the families differ, and an unknown qualifier is rejected because
        // nullopt never equals a known family.
        if (!inner.isEmpty() && normalizeSingleLanguageToken(inner) != outerFamily)
            return std::nullopt;
        return outerFamily;
    }

    // Joins names written in several words: "Min_Nan language" becomes "min-nan language" and then
    // "minnanlanguage", which is listed. The tag itself is kept for the subtag split below.
    QString compact = tag;
    compact.remove(u' ');
    compact.remove(u'-');

    static const QString accent = QStringLiteral("accent");
    // "Sichuan accent" compacts to "sichuanaccent" and is looked up as "sichuan". If the rest is
    // not listed, the later checks still run.
    if (compact.endsWith(accent)) {
        if (const auto family = listedFamily(compact.first(compact.size() - accent.size())))
            return family;
    }
    if (chineseTokens().contains(tag) || chineseTokens().contains(compact))
        return RecognitionLanguageFamily::chinese;
    if (englishTokens().contains(tag) || englishTokens().contains(compact))
        return RecognitionLanguageFamily::english;

    // "zh-cn", "en-us": the primary subtag decides.
    const QStringList subtags = tag.split(u'-', Qt::SkipEmptyParts);
    // "yue-Hant-HK" is not listed as a whole, but its first subtag "yue" gives chinese, while
    // "fr-FR" gives nullopt. A tag of hyphens alone has no subtags, and the check keeps front()
    // from being called on an empty list.
    return listedFamily(subtags.isEmpty() ? tag : subtags.front());
}

} // namespace velmora
