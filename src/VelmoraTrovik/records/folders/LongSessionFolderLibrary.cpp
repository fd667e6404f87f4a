/*
 * Converts the folder profiles between stored JSON bytes and a map, and holds the rules for icons,
 * keywords and folder order. Both decode and encode send each profile through sanitized, which
 * relies on validatedIconName, parsedKeywords and keywordComparisonKey, so a change to one of
 * these rules also changes what stored profiles look like after the next read or write. The
 * keyword editing path uses the same parser: joinedKeywordsText produces the text and
 * replacingKeywords reads it back against the current list. The functions share constant tables
 * but no changing state, so they can be called in any order.
 */
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"

#include "VelmoraBase/compare/Collator.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Emoji.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <set>
#include <utility>

namespace velmora {

namespace {

const QString kFolderIcon = QStringLiteral("📁");

// Symbol names older builds stored as icons.
const std::map<QString, QString>& legacyIconAliases()
{
    // The names are matched whole and by case. The emoji on the right are returned without a
    // further check by isEmojiIcon, so a new row must hold a single valid emoji.
    static const std::map<QString, QString> aliases {
        { QStringLiteral("folder"), QStringLiteral("📁") },
        { QStringLiteral("folder.fill"), QStringLiteral("📁") },
        { QStringLiteral("doc.text"), QStringLiteral("📄") },
        { QStringLiteral("doc.text.fill"), QStringLiteral("📄") },
        { QStringLiteral("mic"), QStringLiteral("🎙️") },
        { QStringLiteral("mic.fill"), QStringLiteral("🎙️") },
        { QStringLiteral("house"), QStringLiteral("🏠") },
        { QStringLiteral("house.fill"), QStringLiteral("🏠") },
        { QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("💬") },
        { QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("💬") },
        { QStringLiteral("calendar"), QStringLiteral("📅") },
        { QStringLiteral("lightbulb"), QStringLiteral("💡") },
        { QStringLiteral("lightbulb.fill"), QStringLiteral("💡") },
        { QStringLiteral("bookmark"), QStringLiteral("🔖") },
        { QStringLiteral("bookmark.fill"), QStringLiteral("🔖") },
    };
    return aliases;
}

std::optional<LongSessionFolderProfile::Keyword> decodeKeyword(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const JsonReader reader(value.toObject());
    auto id = reader.required<QUuid>(u"id");
    auto text = reader.required<QString>(u"text");
    auto isEnabled = reader.required<bool>(u"isEnabled");
    if (!id || !text || !isEnabled)
        return std::nullopt;
    return LongSessionFolderProfile::Keyword { *id, *text, *isEnabled };
}

std::optional<LongSessionFolderProfile> decodeProfile(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const JsonReader reader(value.toObject());
    const auto icon = reader.required<QString>(u"iconName");
    // Icon and keywords are the strict part of a profile: if either is missing or one keyword is
    // malformed, the whole profile is rejected and decode leaves it out.
    const auto keywords = reader.required<QJsonArray>(u"keywords");
    if (!icon || !keywords)
        return std::nullopt;
    LongSessionFolderProfile profile;
    profile.iconName = *icon;
    for (const QJsonValue& element : *keywords) {
        const auto keyword = decodeKeyword(element);
        if (!keyword)
            return std::nullopt;
        profile.keywords.append(*keyword);
    }
    // A bad rule list or purpose is forgiven: the rest of the profile stays.
    if (const QJsonValue rules = reader.object().value(u"contextualCorrectionRules"); rules.isArray()) {
        for (const QJsonValue& element : rules.toArray()) {
            const auto rule = element.isObject() ? ContextualASRCorrectionRule::fromJson(element.toObject())
                                                 : std::nullopt;
            // One bad rule empties the list, including the rules read before it: with three rules
            // and a bad second one, the profile ends up with none.
            if (!rule) {
                profile.contextualCorrectionRules.clear();
                break;
            }
            profile.contextualCorrectionRules.append(*rule);
        }
    }
    if (const QJsonValue purpose = reader.object().value(u"defaultPromptPurpose"); purpose.isString())
        profile.defaultPromptPurpose = longSessionPromptPurposeFromString(purpose.toString());
    return profile;
}

QJsonObject encodeProfile(const LongSessionFolderProfile& profile)
{
    QJsonArray keywords;
    for (const auto& keyword : profile.keywords) {
        keywords.append(QJsonObject {
            { QStringLiteral("id"), keyword.id.toString(QUuid::WithoutBraces) },
            { QStringLiteral("text"), keyword.text },
            { QStringLiteral("isEnabled"), keyword.isEnabled },
        });
    }
    QJsonArray rules;
    for (const auto& rule : profile.contextualCorrectionRules)
        rules.append(rule.toJson());
    QJsonObject object {
        { QStringLiteral("iconName"), profile.iconName },
        { QStringLiteral("keywords"), keywords },
        { QStringLiteral("contextualCorrectionRules"), rules },
    };
    if (profile.defaultPromptPurpose)
        object.insert(QStringLiteral("defaultPromptPurpose"), toString(*profile.defaultPromptPurpose));
    return object;
}

// Counted in grapheme clusters, not QChars, so the cut does not split an emoji or an accented
// letter.
constexpr qsizetype kMaxKeywordLength = 120;

// A space is not a separator, so "machine learning" stays one term. The two escapes are the
// full-width comma and semicolon.
bool isKeywordSeparator(QChar c)
{
    switch (c.unicode()) {
    case u',':
    case u'\uFF0C':
    case u';':
    case u'\uFF1B':
    case u'\n':
    case u'\r':
    case u'\t':
        return true;
    default:
        return false;
    }
}

// One piece of keyword text with its whitespace runs collapsed, cut to the
// length limit; empty when nothing but whitespace.
QString normalizedTerm(QStringView piece)
{
    QStringList words;
    QString word;
    UnicodeProperties::forEachScalar(piece, [&](char32_t c) {
        if (UnicodeProperties::isWhiteSpace(c)) {
            // The exchange hands over the finished word and leaves an empty one for the next.
            // Testing for empty first means leading or repeated whitespace adds no blank words: "
            // a   b " becomes "a b".
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            const char32_t scalar[] = { c };
            word += QString::fromUcs4(scalar, 1);
        }
        return true;
    });
    if (!word.isEmpty())
        words.append(word);
    // The cut comes after the collapse, so dropped whitespace does not count towards the limit.
    return Graphemes::prefix(words.join(u' '), kMaxKeywordLength);
}

// Works on its own copy and touches just the keywords and the icon; rules and purpose pass through
// unchanged.
LongSessionFolderProfile sanitized(LongSessionFolderProfile profile)
{
    std::set<QString> seen;
    QList<LongSessionFolderProfile::Keyword> keywords;
    for (const auto& keyword : profile.keywords) {
        const QStringList terms = LongSessionFolderLibrary::parsedKeywords(keyword.text);
        if (terms.isEmpty())
            continue;
        // Only the first term of a stored text is kept; the rest is not split off.
        if (!seen.insert(LongSessionFolderLibrary::keywordComparisonKey(terms.front())).second)
            continue;
        keywords.append({ keyword.id, terms.front(), keyword.isEnabled });
    }
    profile.keywords = std::move(keywords);
    profile.iconName = LongSessionFolderLibrary::validatedIconName(profile.iconName);
    return profile;
}

// Lower-cases everything first because Unicode names are in capitals. Only whitespace starts a new
// word, so "E-MAIL SYMBOL" becomes "E-mail Symbol".
QString titleCased(const QString& name)
{
    QString result = name.toLower();
    bool wordStart = true;
    for (QChar& c : result) {
        if (wordStart)
            c = c.toUpper();
        wordStart = c.isSpace();
    }
    return result;
}

} // namespace

LongSessionFolderLibrary::Profiles LongSessionFolderLibrary::decode(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Valid JSON of another shape, such as an array, is treated like a parse error. isUnreadable
    // uses the same two conditions, and the two must stay in step, or a caller would overwrite
    // bytes that decode could not read.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    Profiles profiles;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto profile = decodeProfile(it.value());
        if (!profile) {
            TROVLOG_WARNING(Trovlog::general(), "LongSessionFolderLibrary: unreadable profile dropped folder=%s",
                it.key());
            continue;
        }
        profiles.emplace(it.key(), sanitized(std::move(*profile)));
    }
    return profiles;
}

bool LongSessionFolderLibrary::isUnreadable(const QByteArray& data)
{
    // Must come before the parse: Qt reports empty input as an error, and a setting that has no
    // content yet would count as unreadable.
    if (data.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    return error.error != QJsonParseError::NoError || !document.isObject();
}

LongSessionFolderProfile LongSessionFolderLibrary::profile(const QString& name, const QByteArray& data)
{
    // Decodes the whole blob to look up a single name, so the cost grows with the number of
    // profiles.
    const Profiles profiles = decode(data);
    if (const auto it = profiles.find(name); it != profiles.end())
        return it->second;
    return defaultProfile(name);
}

LongSessionFolderProfile LongSessionFolderLibrary::defaultProfile(const QString& name)
{
    return LongSessionFolderProfile { .iconName = validatedIconName(defaultIcon(name)) };
}

QByteArray LongSessionFolderLibrary::encode(const Profiles& profiles)
{
    QJsonObject object;
    // sanitized receives a copy, so the caller's map keeps its original texts even where the
    // written ones differ.
    for (const auto& [name, profile] : profiles)
        object.insert(name, encodeProfile(sanitized(profile)));
    const auto written = JsonWriter::write(JsonValue::fromQJsonValue(object),
        { .layout = JsonWriter::Layout::compact,
            .keyOrder = JsonWriter::KeyOrder::sorted,
            .escapeSlashes = false });
    // An empty map is written as "{}", so empty bytes stand for a failed write and not for "no
    // profiles".
    return written.value_or(QByteArray());
}

QString LongSessionFolderLibrary::defaultIcon(const QString& name)
{
    // Simplified Chinese, Traditional Chinese and English names, in that order.
    static const std::pair<const char16_t*, const char16_t*> tables[] = {
        { u"工作", u"💼" },
        { u"个人", u"🏡" },
        { u"工作", u"💼" },
        { u"個人", u"🏡" },
        { u"Work", u"💼" },
        { u"Personal", u"🏡" },
    };
    // The comparison is by case: "Work" gives the briefcase, "work" the plain folder. 工作 is
    // spelled alike in both Chinese scripts, so its two rows must keep the same icon.
    for (const auto& [folder, icon] : tables) {
        if (name == QStringView(folder))
            return QString::fromUtf16(icon);
    }
    return kFolderIcon;
}

QString LongSessionFolderLibrary::validatedIconName(const QString& icon)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(icon);
    const auto& aliases = legacyIconAliases();
    // Aliases come first because a symbol name is not an emoji and would otherwise end as the
    // folder: " mic.fill " gives the microphone, while two emoji in a row give the folder.
    if (const auto it = aliases.find(trimmed); it != aliases.end())
        return it->second;
    if (isEmojiIcon(trimmed))
        return trimmed;
    return kFolderIcon;
}

bool LongSessionFolderLibrary::isEmojiIcon(const QString& text)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    // Counting clusters instead of code points lets through emoji made of several parts, such as
    // flags, skin tones and joined families.
    if (Graphemes::count(trimmed) != 1)
        return false;
    const QList<uint> scalars = trimmed.toUcs4();
    // Digits, "#" and "*" carry the Unicode emoji property and would pass the loop below. The
    // check is limited to a lone scalar so that keycaps such as "1️⃣", which begin with a digit,
    // are still accepted.
    if (scalars.size() == 1) {
        const char32_t c = scalars.front();
        if (UnicodeProperties::isDecimalDigit(c) || UnicodeProperties::isLetter(c)
            || UnicodeProperties::isMark(c) || c == U'#' || c == U'*')
            return false;
    }
    // One matching scalar is enough, since joiners and variation selectors inside a cluster do not
    // match themselves. The explicit values add the enclosing keycap, the regional indicators of
    // flags and the tag characters.
    for (const uint scalar : scalars) {
        const char32_t c = scalar;
        if (Emoji::isEmoji(c) || Emoji::isEmojiModifier(c) || Emoji::isEmojiModifierBase(c) || c == 0x20E3
            || (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0xE0061 && c <= 0xE007F))
            return true;
    }
    return false;
}

QString LongSessionFolderLibrary::iconDisplayName(const QString& icon, AppLanguage language)
{
    static const struct {
        const char* icon;
        const char* zhCN;
        const char* zhTW;
        const char* en;
    } names[] = {
        { "📁", "文件夹", "資料夾", "Folder" },
        { "📄", "文稿", "文稿", "Document" },
        { "🎙️", "麦克风", "麥克風", "Microphone" },
        { "🏠", "主页", "主頁", "Home" },
        { "💼", "工作", "工作", "Work" },
        { "🏡", "个人", "個人", "Personal" },
        { "💬", "对话", "對話", "Conversation" },
        { "📅", "日历", "日曆", "Calendar" },
        { "💡", "灵感", "靈感", "Idea" },
        { "🔖", "书签", "書籤", "Bookmark" },
    };
    // A rejected icon has turned into the folder here and is named "Folder", so the search further
    // down is reached just by accepted emoji outside the table.
    const QString validated = validatedIconName(icon);
    for (const auto& row : names) {
        // Compares exact code points: a row must spell its emoji as the alias table does,
        // variation selector included, or the fixed name is not found.
        if (validated == QString::fromUtf8(row.icon))
            return localizedLiteral(language, row.zhCN, row.zhTW, row.en);
    }
    QString name;
    // Returning true continues the walk, so it ends at the first scalar with a name. A thumbs-up
    // with a skin tone is therefore called "Thumbs Up Sign", without the tone.
    UnicodeProperties::forEachScalar(icon, [&](char32_t c) {
        name = UnicodeProperties::name(c);
        return name.isEmpty();
    });
    return name.isEmpty() ? icon : titleCased(name);
}

QString LongSessionFolderLibrary::railDisplayLabel(const QString& name, AppLanguage language)
{
    // Trimming is for display; profiles are looked up by the exact name, so two names that differ
    // in outer spaces share a label but not a profile.
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(name);
    if (!trimmed.isEmpty())
        return trimmed;
    return localizedLiteral(language, "默认", "預設", "Inbox");
}

QStringList LongSessionFolderLibrary::orderedFolderNames(const QStringList& names, const QStringList& savedOrder)
{
    QStringList remaining;
    std::set<QString> present;
    for (const QString& name : names) {
        if (!name.isEmpty() && present.insert(name).second)
            remaining.append(name);
    }
    QStringList result;
    std::set<QString> seenSaved;
    for (const QString& saved : savedOrder) {
        if (saved.isEmpty() || !seenSaved.insert(saved).second)
            continue;
        // Taking the name out of `remaining` leaves there just those without a saved place; saved
        // names that no longer exist are passed over. Names C, A, B, A with saved order B, X, B
        // give B, then A, C.
        if (const qsizetype index = remaining.indexOf(saved); index >= 0)
            result.append(remaining.takeAt(index));
    }
    const Collator& collator = Collator::standard();
    // The stable sort keeps names that the collator treats as equal in the order they came in.
    std::stable_sort(remaining.begin(), remaining.end(),
        [&](const QString& a, const QString& b) { return collator.lessThan(a, b); });
    result.append(remaining);
    return result;
}

QStringList LongSessionFolderLibrary::parsedKeywords(const QString& text)
{
    QStringList terms;
    std::set<QString> seen;
    qsizetype start = 0;
    // Runs one step past the end so that the end of the text closes the last term; the size test
    // must come first, because text[i] does not exist there.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isKeywordSeparator(text[i]))
            continue;
        const QString term = normalizedTerm(QStringView(text).sliced(start, i - start));
        start = i + 1;
        // "a,,B; A" has the pieces "a", "", "B" and " A" and gives a, B: the empty piece is
        // skipped and the second spelling of "a" dropped.
        if (!term.isEmpty() && seen.insert(keywordComparisonKey(term)).second)
            terms.append(term);
    }
    return terms;
}

QString LongSessionFolderLibrary::joinedKeywordsText(const QList<LongSessionFolderProfile::Keyword>& keywords)
{
    QStringList texts;
    for (const auto& keyword : keywords)
        texts.append(keyword.text);
    // The comma is one of the separators of parsedKeywords, so the joined text splits into the
    // same terms again.
    return texts.join(QStringLiteral(", "));
}

QList<LongSessionFolderProfile::Keyword> LongSessionFolderLibrary::replacingKeywords(
    const QString& text, const QList<LongSessionFolderProfile::Keyword>& current)
{
    std::map<QString, const LongSessionFolderProfile::Keyword*> byKey;
    // try_emplace keeps the first of several keywords with the same key. The pointers refer into
    // `current`, which must not change while the map is in use.
    for (const auto& keyword : current)
        byKey.try_emplace(keywordComparisonKey(keyword.text), &keyword);
    QList<LongSessionFolderProfile::Keyword> result;
    for (const QString& term : parsedKeywords(text)) {
        // The match takes the newly typed spelling. If "qt" is stored as disabled, the text "Qt,
        // New" gives "Qt" with the old id, still disabled, and "New" enabled; keywords missing
        // from the text are gone.
        if (const auto it = byKey.find(keywordComparisonKey(term)); it != byKey.end())
            result.append({ it->second->id, term, it->second->isEnabled });
        else
            result.append({ QUuid::createUuid(), term, true });
    }
    return result;
}

QString LongSessionFolderLibrary::keywordComparisonKey(const QString& term)
{
    // For comparison and not for display: "Café" and "CAFE" share a key. Other fold options would
    // merge or separate stored keywords at the next decode.
    return TextFolding::folded(term, FoldOption::caseFold | FoldOption::width | FoldOption::diacritics);
}

} // namespace velmora
