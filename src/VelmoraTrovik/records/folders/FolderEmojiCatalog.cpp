/*
 * Generates the offered emoji from scalar ranges, joined sequences, region flags and keycaps, then
 * sorts them into tabs, searches them and keeps a short list of recent choices. The catalogue is
 * built on the first call that needs it and shared afterwards, while recents are read from the
 * defaults on each call. Tabs are not stored: emojis filters the catalogue through
 * groupContaining. LongSessionFolderLibrary::isEmojiIcon is the common gate for catalogue
 * candidates, typed queries and recents, so a change there affects all three.
 */
#include "VelmoraTrovik/records/folders/FolderEmojiCatalog.h"

#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Emoji.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QSet>
#include <QVariantList>

#include <utility>

namespace velmora {

namespace {

using Group = FolderEmojiCatalog::Group;

// Variation selector 16 asks for the coloured emoji form of a scalar that is otherwise drawn as
// text, such as U+2708.
constexpr char32_t kVs16 = 0xFE0F;

// The 26 regional indicators stand for the letters A to Z; two of them in a row spell a region
// code and show as its flag.
bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

QString fromScalars(std::initializer_list<char32_t> scalars)
{
    return QString::fromUcs4(scalars.begin(), qsizetype(scalars.size()));
}

// The scalar ranges the catalogue is generated from.
constexpr std::pair<char32_t, char32_t> kScalarRanges[] = {
    { 0x00A9, 0x00A9 }, { 0x00AE, 0x00AE }, { 0x203C, 0x203C }, { 0x2049, 0x2049 }, { 0x2122, 0x2122 },
    { 0x2139, 0x2139 }, { 0x2194, 0x2199 }, { 0x21A9, 0x21AA }, { 0x231A, 0x231B }, { 0x2328, 0x2328 },
    { 0x23CF, 0x23CF }, { 0x23E9, 0x23F3 }, { 0x23F8, 0x23FA }, { 0x24C2, 0x24C2 }, { 0x25AA, 0x25AB },
    { 0x25B6, 0x25B6 }, { 0x25C0, 0x25C0 }, { 0x25FB, 0x25FE }, { 0x2600, 0x27BF }, { 0x2934, 0x2935 },
    { 0x2B05, 0x2B07 }, { 0x2B1B, 0x2B1C }, { 0x2B50, 0x2B50 }, { 0x2B55, 0x2B55 }, { 0x3030, 0x3030 },
    { 0x303D, 0x303D }, { 0x3297, 0x3297 }, { 0x3299, 0x3299 }, { 0x1F004, 0x1F004 }, { 0x1F0CF, 0x1F0CF },
    { 0x1F170, 0x1F171 }, { 0x1F17E, 0x1F17F }, { 0x1F18E, 0x1F18E }, { 0x1F191, 0x1F19A },
    { 0x1F1E6, 0x1F1FF }, { 0x1F201, 0x1F202 }, { 0x1F21A, 0x1F21A }, { 0x1F22F, 0x1F22F },
    { 0x1F232, 0x1F23A }, { 0x1F250, 0x1F251 }, { 0x1F300, 0x1F6FF }, { 0x1F7E0, 0x1F7EB },
    { 0x1F7F0, 0x1F7F0 }, { 0x1F90C, 0x1F9FF }, { 0x1FA70, 0x1FAFF },
};

// Sequences that the scalar ranges cannot produce.
QStringList sequenceExtras()
{
    // The zero width joiner fuses the emoji on either side into one picture where the font
    // supports it.
    constexpr char32_t zwj = 0x200D;
    QStringList extras;
    // Each object is joined to a man, a woman and a neutral person, so 13 objects give 39
    // sequences. U+1F469, joiner, U+1F4BB is the woman at a computer.
    const std::initializer_list<std::initializer_list<char32_t>> objects {
        { 0x1F4BB }, { 0x1F3EB }, { 0x2695, kVs16 }, { 0x1F527 }, { 0x1F4BC }, { 0x1F52C }, { 0x1F680 },
        { 0x2708, kVs16 }, { 0x1F3A8 }, { 0x2696, kVs16 }, { 0x1F33E }, { 0x1F373 }, { 0x1F3A4 },
    };
    for (const auto& object : objects) {
        for (const char32_t person : { char32_t(0x1F468), char32_t(0x1F469), char32_t(0x1F9D1) })
            extras.append(fromScalars({ person, zwj }) + QString::fromUcs4(object.begin(), qsizetype(object.size())));
    }
    extras.append(fromScalars({ 0x1F575, kVs16, zwj, 0x2642, kVs16 }));
    extras.append(fromScalars({ 0x1F575, kVs16, zwj, 0x2640, kVs16 }));
    extras.append(fromScalars({ 0x1F9D1, zwj, 0x1F384 }));
    extras.append(fromScalars({ 0x1F468, zwj, 0x1F469, zwj, 0x1F467, zwj, 0x1F466 }));
    extras.append(fromScalars({ 0x1F469, zwj, 0x1F469, zwj, 0x1F467, zwj, 0x1F466 }));
    extras.append(fromScalars({ 0x1F468, zwj, 0x1F469, zwj, 0x1F466, zwj, 0x1F466 }));
    extras.append(fromScalars({ 0x1F3F3, kVs16, zwj, 0x1F308 }));
    extras.append(fromScalars({ 0x1F3F3, kVs16, zwj, 0x26A7, kVs16 }));
    extras.append(fromScalars({ 0x1F3F4, zwj, 0x2620, kVs16 }));
    // A black flag followed by tag characters, which are ASCII letters moved up by 0xE0000, and
    // closed by the cancel tag U+E007F. Here the tags spell "gbeng", England; the next two spell
    // "gbsct" and "gbwls".
    extras.append(fromScalars({ 0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F }));
    extras.append(fromScalars({ 0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F }));
    extras.append(fromScalars({ 0x1F3F4, 0xE0067, 0xE0062, 0xE0077, 0xE006C, 0xE0073, 0xE007F }));
    return extras;
}

// Both ends of a range count as inside, so a single scalar is written as a pair of equal values.
bool inRanges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges)
{
    for (const auto& [low, high] : ranges) {
        if (c >= low && c <= high)
            return true;
    }
    return false;
}

// The names of an emoji's scalars that have one, lower-cased, space-joined.
QString nameText(const QString& emoji)
{
    QStringList names;
    UnicodeProperties::forEachScalar(emoji, [&](char32_t c) {
        if (const QString name = UnicodeProperties::name(c); !name.isEmpty())
            names.append(name.toLower());
        // True keeps the walk going, so that the scalars of a joined sequence all get their turn.
        return true;
    });
    return names.join(u' ');
}

// The two lists run in parallel: search uses one index for both, so they must keep the same length
// and order.
struct Catalogue {
    QStringList emoji;
    QStringList nameTexts; // one per emoji
};

const Catalogue& catalogue()
{
    // A local static is initialised once even when several threads arrive together. The
    // initialiser calls flags(), which must therefore never call back into catalogue():
    // re-entering a static's own initialisation is undefined behaviour.
    static const Catalogue built = [] {
        Catalogue result;
        QSet<QString> seen;
        // The first occurrence decides an emoji's place; a later source that yields the same
        // string adds nothing.
        const auto add = [&](const QString& candidate) {
            if (!LongSessionFolderLibrary::isEmojiIcon(candidate) || seen.contains(candidate))
                return;
            seen.insert(candidate);
            result.emoji.append(candidate);
        };
        for (const auto& [low, high] : kScalarRanges) {
            for (char32_t c = low; c <= high; ++c) {
                // Surrogates and values past U+10FFFF are not scalars. None of the present ranges
                // reaches them, so this matters only when the table grows.
                if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
                    continue;
                // Both kinds lie inside the ranges, the skin tones within 1F300 to 1F6FF, but are
                // meant to be combined with other scalars.
                if (Emoji::isEmojiModifier(c) || isRegionalIndicator(c))
                    continue;
                // U+231A is shown as emoji by default and is added alone, U+2708 gets the
                // selector, and U+2605, which is no emoji, is dropped although its range covers
                // it.
                if (Emoji::isEmojiPresentation(c))
                    add(fromScalars({ c }));
                else if (Emoji::isEmoji(c))
                    add(fromScalars({ c, kVs16 }));
            }
        }
        for (const QString& extra : sequenceExtras())
            add(extra);
        for (const QString& flag : FolderEmojiCatalog::flags())
            add(flag);
        // A keycap is the plain character, the selector and the enclosing keycap U+20E3, so "1"
        // becomes 0031 FE0F 20E3.
        for (const char32_t base : { U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U'#', U'*' })
            add(fromScalars({ base, kVs16, 0x20E3 }));
        result.nameTexts.reserve(result.emoji.size());
        // Runs after the last add, when the emoji list is final, so that each text lands at its
        // emoji's index.
        for (const QString& emoji : result.emoji)
            result.nameTexts.append(nameText(emoji));
        return result;
    }();
    return built;
}

} // namespace

QString FolderEmojiCatalog::toString(Group group)
{
    switch (group) {
    case Group::recent:
        return QStringLiteral("recent");
    case Group::smileys:
        return QStringLiteral("smileys");
    case Group::people:
        return QStringLiteral("people");
    case Group::nature:
        return QStringLiteral("nature");
    case Group::food:
        return QStringLiteral("food");
    case Group::activity:
        return QStringLiteral("activity");
    case Group::travel:
        return QStringLiteral("travel");
    case Group::objects:
        return QStringLiteral("objects");
    case Group::symbols:
        return QStringLiteral("symbols");
    case Group::flags:
        return QStringLiteral("flags");
    }
    return QStringLiteral("symbols");
}

std::optional<FolderEmojiCatalog::Group> FolderEmojiCatalog::groupFromString(const QString& raw)
{
    // Searching through toString keeps the spellings in one place. The comparison is exact: "food"
    // is found, "Food" is not. A new group must also be entered in kGroups or it cannot be read
    // back.
    for (const Group group : kGroups) {
        if (toString(group) == raw)
            return group;
    }
    return std::nullopt;
}

QString FolderEmojiCatalog::title(Group group, AppLanguage language)
{
    switch (group) {
    case Group::recent:
        return localizedLiteral(language, "最近", "最近", "Recent");
    case Group::smileys:
        return localizedLiteral(language, "表情", "表情", "Smileys");
    case Group::people:
        return localizedLiteral(language, "人物", "人物", "People");
    case Group::nature:
        return localizedLiteral(language, "自然", "自然", "Nature");
    case Group::food:
        return localizedLiteral(language, "食物", "食物", "Food");
    case Group::activity:
        return localizedLiteral(language, "活动", "活動", "Activity");
    case Group::travel:
        return localizedLiteral(language, "旅行", "旅行", "Travel");
    case Group::objects:
        return localizedLiteral(language, "物品", "物品", "Objects");
    case Group::symbols:
        return localizedLiteral(language, "符号", "符號", "Symbols");
    case Group::flags:
        return localizedLiteral(language, "旗帜", "旗幟", "Flags");
    }
    return {};
}

QString FolderEmojiCatalog::mark(Group group)
{
    switch (group) {
    case Group::recent:
        return QStringLiteral("🕘");
    case Group::smileys:
        return QStringLiteral("😀");
    case Group::people:
        return QStringLiteral("👋");
    case Group::nature:
        return QStringLiteral("🌸");
    case Group::food:
        return QStringLiteral("🍔");
    case Group::activity:
        return fromScalars({ 0x26BD, kVs16 });
    case Group::travel:
        // U+2708 is drawn as text by default, so the selector is added, as for U+1F3F3 below.
        return fromScalars({ 0x2708, kVs16 });
    case Group::objects:
        return QStringLiteral("💡");
    case Group::symbols:
        return QStringLiteral("🔣");
    case Group::flags:
        return fromScalars({ 0x1F3F3, kVs16 });
    }
    return {};
}

const QStringList& FolderEmojiCatalog::all()
{
    return catalogue().emoji;
}

const QStringList& FolderEmojiCatalog::flags()
{
    // The region flags are the recommended pairs of regional indicators.
    static const QStringList regionFlags = [] {
        QStringList result;
        for (const QString& emoji : Emoji::rgiEmojiSequences()) {
            const QList<uint> scalars = emoji.toUcs4();
            // Exactly two scalars are required, which keeps out the tag flags with their seven.
            if (scalars.size() == 2 && isRegionalIndicator(scalars[0]) && isRegionalIndicator(scalars[1]))
                result.append(emoji);
        }
        return result;
    }();
    return regionFlags;
}

FolderEmojiCatalog::Group FolderEmojiCatalog::groupContaining(const QString& emoji)
{
    // Must come before the range tests: the base of a tag flag, U+1F3F4, is in none of them and
    // would end up under symbols. U+E0067 is the tag letter "g".
    const bool flag = UnicodeProperties::containsScalar(
        emoji, [](char32_t c) { return isRegionalIndicator(c) || c == 0xE0067; });
    if (flag)
        return Group::flags;
    char32_t first = 0;
    UnicodeProperties::forEachScalar(emoji, [&](char32_t c) {
        if (c == kVs16)
            return true;
        first = c;
        return false;
    });
    // An empty string, or one made of selectors alone, leaves nothing to classify.
    if (first == 0)
        return Group::objects;
    const char32_t c = first;
    // The ranges of different groups do not overlap, so the order of these tests has no effect
    // today; an overlapping new range would go to the group tested first. A joined sequence
    // follows its first scalar: the woman at a computer starts with U+1F469, within 1F466 to
    // 1F487, and lands in people.
    if (inRanges(c,
            { { 0x2639, 0x263A }, { 0x2763, 0x2764 }, { 0x1F48B, 0x1F48F }, { 0x1F494, 0x1F49F },
                { 0x1F4A2, 0x1F4AF }, { 0x1F600, 0x1F64F }, { 0x1F90C, 0x1F92F }, { 0x1F970, 0x1F97A } }))
        return Group::smileys;
    if (inRanges(c,
            { { 0x1F385, 0x1F385 }, { 0x1F440, 0x1F450 }, { 0x1F466, 0x1F487 }, { 0x1F574, 0x1F57A },
                { 0x1F930, 0x1F93A }, { 0x1F9B0, 0x1F9B9 }, { 0x1F9D0, 0x1F9FF }, { 0x1FAC0, 0x1FACE } }))
        return Group::people;
    if (inRanges(c,
            { { 0x2600, 0x2603 }, { 0x26C4, 0x26C8 }, { 0x1F300, 0x1F32C }, { 0x1F330, 0x1F344 },
                { 0x1F384, 0x1F384 }, { 0x1F400, 0x1F43F }, { 0x1F54A, 0x1F54A }, { 0x1F980, 0x1F9AE } }))
        return Group::nature;
    if (inRanges(c,
            { { 0x2615, 0x2615 }, { 0x1F32D, 0x1F32F }, { 0x1F345, 0x1F37F }, { 0x1F950, 0x1F96F },
                { 0x1FAD0, 0x1FAD9 } }))
        return Group::food;
    if (inRanges(c,
            { { 0x26BD, 0x26BE }, { 0x26F3, 0x26F3 }, { 0x1F3A0, 0x1F3D3 }, { 0x1F3F8, 0x1F3FF },
                { 0x1F6F4, 0x1F6FC }, { 0x1F947, 0x1F94F } }))
        return Group::activity;
    if (inRanges(c,
            { { 0x2693, 0x2693 }, { 0x26F4, 0x26FA }, { 0x1F3D4, 0x1F3F0 }, { 0x1F5FA, 0x1F5FF },
                { 0x1F680, 0x1F6F3 } }))
        return Group::travel;
    // The gaps are deliberate neighbours of other groups: U+1F384 belongs to nature and U+1F385 to
    // people, while the rest of 1F380 to 1F393 is here.
    if (inRanges(c,
            { { 0x1F380, 0x1F383 }, { 0x1F386, 0x1F393 }, { 0x1F4A0, 0x1F4A1 }, { 0x1F4B0, 0x1F4FF },
                { 0x1F50A, 0x1F549 }, { 0x1F54B, 0x1F573 }, { 0x1F57B, 0x1F5F3 }, { 0x1FA70, 0x1FA86 } }))
        return Group::objects;
    // Takes whatever no range claims, including the keycaps, whose first scalar is a digit, "#" or
    // "*".
    return Group::symbols;
}

QStringList FolderEmojiCatalog::emojis(Group group, const UserDefaults& defaults)
{
    if (group == Group::recent)
        return recents(defaults);
    if (group == Group::flags)
        return flags();
    QStringList result;
    // Classifies the whole catalogue on every call and keeps its order.
    for (const QString& emoji : all()) {
        if (groupContaining(emoji) == group)
            result.append(emoji);
    }
    return result;
}

QStringList FolderEmojiCatalog::search(const QString& query, AppLanguage language, const UserDefaults& defaults)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(query);
    if (trimmed.isEmpty())
        return all();
    // Returned without a catalogue lookup, so an emoji that the catalogue does not list can still
    // be chosen.
    if (LongSessionFolderLibrary::isEmojiIcon(trimmed))
        return { trimmed };
    for (const Group group : kGroups) {
        // The first title that contains the query wins. In English "a" gives the nature tab,
        // although Activity, Travel and Flags contain it too. Recents are skipped, so their title
        // never hides the name search.
        if (group != Group::recent && title(group, language).contains(trimmed, Qt::CaseInsensitive))
            return emojis(group, defaults);
    }
    const QString key = LongSessionFolderLibrary::keywordComparisonKey(trimmed);
    const Catalogue& built = catalogue();
    QStringList result;
    for (qsizetype i = 0; i < built.emoji.size(); ++i) {
        // The emoji text is compared with the query as typed, the lower-cased names with its
        // folded key. The key needs the empty test because an empty string is contained in every
        // text and would match the whole catalogue.
        if (built.emoji[i].contains(trimmed) || (!key.isEmpty() && built.nameTexts[i].contains(key)))
            result.append(built.emoji[i]);
    }
    return result;
}

QStringList FolderEmojiCatalog::recents(const UserDefaults& defaults)
{
    const std::optional<QVariantList> stored = defaults.array(kRecentsKey);
    if (!stored)
        return {};
    QStringList result;
    for (const QVariant& value : *stored) {
        // Anything but an array of strings reads as no recents at all.
        if (value.typeId() != QMetaType::QString)
            return {};
        // A string that is no longer a single emoji is only skipped; it does not discard the
        // others as a wrong type does.
        if (const QString emoji = value.toString(); LongSessionFolderLibrary::isEmojiIcon(emoji))
            result.append(emoji);
    }
    return result;
}

void FolderEmojiCatalog::remember(const QString& emoji, UserDefaults& defaults)
{
    if (!LongSessionFolderLibrary::isEmojiIcon(emoji))
        return;
    // Starting from the filtered list means that entries recents rejects are not written back.
    QStringList list = recents(defaults);
    // Removing before prepending moves a known emoji instead of doubling it: A, B, C with C chosen
    // again becomes C, A, B.
    list.removeAll(emoji);
    list.prepend(emoji);
    // A new emoji on a full list makes 25 entries, and the cut drops the last, which is the
    // oldest.
    if (list.size() > kMaxRecents)
        list.resize(kMaxRecents);
    QVariantList values;
    for (const QString& entry : list)
        values.append(entry);
    // A failed save is only logged, so the caller is not told that the choice was not kept.
    if (!defaults.set(kRecentsKey, values))
        TROVLOG_WARNING(Trovlog::general(), "FolderEmojiCatalog: recent emoji could not be saved");
}

} // namespace velmora
