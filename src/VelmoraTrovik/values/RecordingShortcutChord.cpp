/*
 * Builds, stores and interprets a recording shortcut of two or three keys. A key comes from a
 * virtual key code through key(), a list of keys from an old text through migrateLegacy() or from
 * stored JSON through decode(). Both of the latter pass their list through validating(), which
 * enforces the chord rules, and turn a failure into nothing. encode() writes the form that
 * decode() reads. The other members read a finished chord: its names, its codes and its hot-key
 * form, which exists for some chords only.
 */
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

namespace velmora {

// encode() stores these names and decode() reads them back, so changing one makes stored chords
// with that kind undecodable.
QString toString(RecordingShortcutChord::KeyKind kind)
{
    switch (kind) {
    case RecordingShortcutChord::KeyKind::modifier:
        return QStringLiteral("modifier");
    case RecordingShortcutChord::KeyKind::function:
        return QStringLiteral("function");
    case RecordingShortcutChord::KeyKind::functionRow:
        return QStringLiteral("functionRow");
    case RecordingShortcutChord::KeyKind::regular:
        return QStringLiteral("regular");
    }
    return QStringLiteral("regular");
}

std::optional<RecordingShortcutChord::KeyKind> keyKindFromString(const QString& raw)
{
    using Kind = RecordingShortcutChord::KeyKind;
    // This list is kept by hand: a kind missing here would be written by encode() but refused by
    // decode().
    for (Kind kind : {Kind::modifier, Kind::function, Kind::functionRow, Kind::regular}) {
        if (toString(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString toString(RecordingShortcutChord::ValidationError error)
{
    switch (error) {
    case RecordingShortcutChord::ValidationError::tooFewKeys:
        return QStringLiteral("tooFewKeys");
    case RecordingShortcutChord::ValidationError::tooManyKeys:
        return QStringLiteral("tooManyKeys");
    case RecordingShortcutChord::ValidationError::missingSpecialKey:
        return QStringLiteral("missingSpecialKey");
    }
    // A value outside the enum gives a null string rather than the name of some other error.
    return {};
}

} // namespace velmora

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/values/KeyCodeMap.h"

#include <array>
#include <set>

namespace velmora {

namespace {

using Chord = RecordingShortcutChord;
using Kind = RecordingShortcutChord::KeyKind;

constexpr auto kFunctionRowKeyCodes = RecordingShortcutChord::functionRowKeyCodes;
// Indexed by letter minus 'a', so the entries must stay in alphabetical order: 'a' gives 0, 'b'
// gives 11, 'c' gives 8.
constexpr std::array<quint16, 26> kLetterKeyCodes{0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
                                                  45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
// Indexed by the digit's value, with '0' first: '0' gives 29, '1' gives 18, '9' gives 25.
constexpr std::array<quint16, 10> kDigitKeyCodes{29, 18, 19, 20, 21, 23, 22, 26, 28, 25};

struct NamedKey {
    quint16 keyCode;
    const char* display;
    Kind kind;
};

// Modifiers and Fn, then the regular keys with fixed names. Right Ctrl held
// alone plays the Fn key's part on this desktop, so Fn shows under its name.
const NamedKey kNamedKeys[] = {
    {54, "⌘", Kind::modifier}, {55, "⌘", Kind::modifier},   {56, "⇧", Kind::modifier},
    {58, "⌥", Kind::modifier}, {59, "⌃", Kind::modifier},   {60, "⇧", Kind::modifier},
    {61, "⌥", Kind::modifier}, {62, "⌃", Kind::modifier},   {63, "Right Ctrl", Kind::function},
    {49, "Space", Kind::regular}, {48, "Tab", Kind::regular}, {36, "Enter", Kind::regular},
    {76, "Enter", Kind::regular}, {51, "Delete", Kind::regular}, {117, "⌦", Kind::regular},
    {33, "[", Kind::regular},    {123, "←", Kind::regular},   {124, "→", Kind::regular},
    {126, "↑", Kind::regular},   {125, "↓", Kind::regular},   {27, "-", Kind::regular},
    {24, "=", Kind::regular},    {30, "]", Kind::regular},    {42, "\\", Kind::regular},
    {41, ";", Kind::regular},    {39, "'", Kind::regular},    {43, ",", Kind::regular},
    {47, ".", Kind::regular},    {44, "/", Kind::regular},    {50, "`", Kind::regular},
};

// Expects a piece that normalizedLegacyString() has already lower-cased and stripped of spaces.
// The old text names no side, so a modifier word always gives the left key, such as 55 for "cmd"
// and never 54.
std::optional<Chord::Key> legacyTokenKey(const QString& token)
{
    if (token == u"cmd" || token == u"command")
        return Chord::key(55);
    if (token == u"shift")
        return Chord::key(56);
    if (token == u"ctrl" || token == u"control")
        return Chord::key(59);
    if (token == u"opt" || token == u"option" || token == u"alt")
        return Chord::key(58);
    if (token == u"space")
        return Chord::key(49);
    if (token == u"tab")
        return Chord::key(48);
    if (token == u"enter" || token == u"return")
        return Chord::key(36);
    if (token == u"delete")
        return Chord::key(51);
    // The size test leaves a lone "f" to the letter branch below. Longer words starting with "f"
    // must be a function key, so "fn" and "f21" give nothing.
    if (token.size() > 1 && token.startsWith(u'f')) {
        bool ok = false;
        const QStringView digits = QStringView(token).mid(1);
        // isDigit() also accepts digits of other scripts, hence the ASCII limit. Checking each
        // character also keeps out a sign, which toInt() would take.
        const bool allDigits = std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
        const int n = allDigits ? digits.toInt(&ok) : 0;
        // "f5" gives n = 5, index 4 and key code 96. The range keeps the index inside the 20
        // entries.
        if (ok && n >= 1 && n <= 20)
            return Chord::key(kFunctionRowKeyCodes[std::size_t(n - 1)]);
        return std::nullopt;
    }
    if (token.size() == 1) {
        const char16_t c = token.at(0).unicode();
        // Letters and digits have no fixed name, so the token is passed along as the typed
        // character; without it key() would return nothing. "c" becomes code 8, shown as "C".
        if (c >= u'a' && c <= u'z')
            return Chord::key(kLetterKeyCodes[std::size_t(c - u'a')], token);
        if (c >= u'0' && c <= u'9')
            return Chord::key(kDigitKeyCodes[std::size_t(c - u'0')], token);
    }
    return std::nullopt;
}

} // namespace

std::expected<RecordingShortcutChord, RecordingShortcutChord::ValidationError>
RecordingShortcutChord::validating(std::vector<Key> keys)
{
    // Left and right modifiers have different codes and count as two keys: 55 with 54 is a valid
    // chord, while 55 twice is too few.
    std::vector<Key> kept;
    std::set<quint16> seen;
    for (Key& key : keys) {
        // insert() reports whether the code is new, and the code is read before the key is moved
        // away.
        if (seen.insert(key.keyCode).second)
            kept.push_back(std::move(key));
    }
    // Both limits apply after repeats are dropped, so four entries with one repeat are accepted as
    // three keys.
    if (kept.size() < 2)
        return std::unexpected(ValidationError::tooFewKeys);
    if (kept.size() > 3)
        return std::unexpected(ValidationError::tooManyKeys);
    // Space with A is refused, Space with F5 passes: a function-row key is special enough without
    // a modifier.
    if (std::all_of(kept.begin(), kept.end(), [](const Key& key) { return key.kind == KeyKind::regular; }))
        return std::unexpected(ValidationError::missingSpecialKey);
    RecordingShortcutChord chord;
    chord.keys = std::move(kept);
    return chord;
}

// Tries the fixed names first and the typed characters last, so code 49 is "Space" whatever
// `characters` holds. The fixed tables share no code, so each code has at most one fixed name.
std::optional<RecordingShortcutChord::Key> RecordingShortcutChord::key(quint16 keyCode,
                                                                      const std::optional<QString>& characters)
{
    for (const NamedKey& named : kNamedKeys) {
        if (named.keyCode == keyCode && named.kind != Kind::regular)
            return Key{keyCode, QString::fromUtf8(named.display), named.kind};
    }
    for (std::size_t i = 0; i < kFunctionRowKeyCodes.size(); ++i) {
        if (kFunctionRowKeyCodes[i] == keyCode)
            return Key{keyCode, QStringLiteral("F%1").arg(i + 1), Kind::functionRow};
    }
    for (const NamedKey& named : kNamedKeys) {
        if (named.keyCode == keyCode)
            return Key{keyCode, QString::fromUtf8(named.display), named.kind};
    }
    // " a " becomes "A"; blank text or two characters give nothing.
    if (characters) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*characters);
        // One user-perceived character, which may take several code points.
        if (Graphemes::count(trimmed) == 1)
            return Key{keyCode, trimmed.toUpper(), Kind::regular};
    }
    return std::nullopt;
}

// "⌘⇧Space" becomes "cmd+shift+Space" after the replacements and "cmd+shift+space" at the end.
QString RecordingShortcutChord::normalizedLegacyString(const QString& token)
{
    QString text = TextTrimming::trimmedWhitespacesAndNewlines(token);
    // Turns "cmd + space" into "cmd+space"; otherwise the split pieces would carry blanks and
    // match no known word.
    text.remove(u' ');
    text.replace(QStringLiteral("⌘"), QStringLiteral("cmd+"));
    text.replace(QStringLiteral("⇧"), QStringLiteral("shift+"));
    text.replace(QStringLiteral("⌃"), QStringLiteral("ctrl+"));
    text.replace(QStringLiteral("⌥"), QStringLiteral("opt+"));
    // Each symbol brings its own plus, so "⌘" alone is "cmd+" here and "cmd" after trimming. Text
    // made only of pluses ends up empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == u'+')
        ++start;
    while (end > start && text.at(end - 1) == u'+')
        --end;
    return text.mid(start, end - start).toLower();
}

std::optional<RecordingShortcutChord> RecordingShortcutChord::migrateLegacy(const QString& token)
{
    const QString text = normalizedLegacyString(token);
    // Tests the whole text only; "fn+space" gets past it and is refused later because
    // legacyTokenKey() does not know "fn".
    if (text == u"fn" || text == u"mousemiddle")
        return std::nullopt;

    std::vector<Key> keys;
    for (const QString& piece : text.split(u'+', Qt::SkipEmptyParts)) {
        const auto key = legacyTokenKey(piece);
        // One unknown piece rejects the whole text, since dropping it would quietly yield a
        // different shortcut.
        if (!key)
            return std::nullopt;
        keys.push_back(*key);
    }
    auto chord = validating(std::move(keys));
    if (!chord)
        return std::nullopt;
    return *chord;
}

std::optional<RecordingShortcutChord> RecordingShortcutChord::decode(const std::optional<QByteArray>& data)
{
    if (!data || data->isEmpty())
        return std::nullopt;
    const auto document = JsonReader::parse(*data);
    if (!document)
        return std::nullopt;
    const auto version = document->required<qint64>(u"version");
    if (!version || *version != 2)
        return std::nullopt;
    const auto storedKeys = document->required<QList<JsonReader>>(u"keys");
    if (!storedKeys)
        return std::nullopt;
    std::vector<Key> keys;
    for (const JsonReader& stored : *storedKeys) {
        const auto keyCode = stored.required<qint64>(u"keyCode");
        const auto display = stored.required<QString>(u"display");
        const auto kind = stored.requiredEnum(u"kind", keyKindFromString);
        // The range is checked before narrowing to 16 bits: 65536 would otherwise wrap to 0, the
        // code of the letter A.
        if (!keyCode || *keyCode < 0 || *keyCode > 0xFFFF || !display || !kind)
            return std::nullopt;
        // The display text is taken as stored, because key() could not rebuild a name that came
        // from a typed character.
        keys.push_back(Key{quint16(*keyCode), *display, *kind});
    }
    auto chord = validating(std::move(keys));
    if (!chord)
        return std::nullopt;
    return *chord;
}

// A failed write gives empty bytes, which decode() treats the same as no stored shortcut.
QByteArray RecordingShortcutChord::encode() const
{
    JsonArray storedKeys;
    for (const Key& key : keys)
        storedKeys.push_back(JsonObject{{"keyCode", key.keyCode}, {"display", key.display}, {"kind", toString(key.kind)}});
    const JsonValue document = JsonObject{{"version", 2}, {"keys", std::move(storedKeys)}};
    // The platform encoder escapes "/", and older files were written that way.
    return JsonWriter::write(document, {.escapeSlashes = true}).value_or(QByteArray());
}

QStringList RecordingShortcutChord::displayKeys() const
{
    QStringList displays;
    for (const Key& key : keys)
        displays.append(key.display);
    return displays;
}

// The set orders codes by number and loses the chord order, which displayKeys() keeps.
std::set<quint16> RecordingShortcutChord::keyCodes() const
{
    std::set<quint16> codes;
    for (const Key& key : keys)
        codes.insert(key.keyCode);
    return codes;
}

// As the two sides share a flag, letting go of one Shift while the other is held still reads as
// down.
bool RecordingShortcutChord::modifierIsDown(quint16 keyCode, quint64 flags)
{
    switch (keyCode) {
    case 54:
    case 55:
        return flags & KeyCodeMap::commandFlag;
    case 56:
    case 60:
        return flags & KeyCodeMap::shiftFlag;
    case 58:
    case 61:
        return flags & KeyCodeMap::optionFlag;
    case 59:
    case 62:
        return flags & KeyCodeMap::controlFlag;
    case 63:
        return flags & KeyCodeMap::functionFlag;
    default:
        return false;
    }
}

// Exists only for at least one modifier plus exactly one other key that is not Fn. ⌘⇧Space gives
// mask 256 + 512 = 768, key code 49 and label "⌘⇧Space".
std::optional<RecordingShortcutChord::CarbonRepresentation> RecordingShortcutChord::carbonRepresentation() const
{
    quint32 mask = 0;
    const Key* main = nullptr;
    for (const Key& key : keys) {
        if (key.kind == KeyKind::modifier) {
            // Each `continue` here moves on to the next key of the loop, so a known modifier never
            // reaches the main-key test. Other codes leave the switch and do reach it.
            switch (key.keyCode) {
            case 54:
            case 55:
                mask |= 256;
                continue;
            case 56:
            case 60:
                mask |= 512;
                continue;
            case 58:
            case 61:
                mask |= 2048;
                continue;
            case 59:
            case 62:
                mask |= 4096;
                continue;
            default:
                break;
            }
        }
        // A second main key, as in ⌘ with F5 and Space, cannot be expressed in this form.
        if (key.kind == KeyKind::function || main)
            return std::nullopt;
        main = &key;
    }
    if (mask == 0 || !main)
        return std::nullopt;
    return CarbonRepresentation{main->keyCode, mask, displayKeys().join(QString())};
}

} // namespace velmora
