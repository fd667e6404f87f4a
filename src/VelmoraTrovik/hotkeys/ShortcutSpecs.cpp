/*
 * Turns the stored recording shortcut into a system hot key, a signature and display texts. Both
 * the resolving and the signature overloads try the binding first, then the chord, then the legacy
 * text, and the first form present decides even if it yields no hot key. Legacy text is
 * normalized, split at "+" and looked up in the tables below, whereas the display functions work
 * on the trimmed raw text. Nothing is kept between calls; the settings are only read.
 */
#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/KeyCodeMap.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

struct SpecialKey {
    const char16_t* token;
    quint32 keyCode;
    const char16_t* label;
};

// Tokens are compared exactly, so they must arrive in lower case. Synonyms such as "enter" and
// "return" share a code and a label, which makes their specs equal.
const SpecialKey kSupportedSpecialKeys[] = {
    {u"space", 49, u"Space"}, {u"tab", 48, u"Tab"},    {u"enter", 36, u"Enter"},   {u"return", 36, u"Enter"},
    {u"esc", 53, u"Esc"},     {u"escape", 53, u"Esc"}, {u"delete", 51, u"Delete"},
};

struct ModifierWord {
    const char16_t* token;
    const char16_t* symbol;
    quint32 carbonFlag;
};

// Synonyms must carry the same symbol, because a repeated modifier is recognised by its symbol and
// not by its word.
const ModifierWord kModifierWords[] = {
    {u"cmd", u"⌘", 256},      {u"command", u"⌘", 256}, {u"shift", u"⇧", 512},  {u"ctrl", u"⌃", 4096},
    {u"control", u"⌃", 4096}, {u"opt", u"⌥", 2048},    {u"option", u"⌥", 2048}, {u"alt", u"⌥", 2048},
};

// Indexed by distance from "a"; the codes follow no alphabetical order. "k" is index 10 and gives
// 40.
constexpr std::array<quint32, 26> kLetterKeyCodes{0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
                                                  45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
// Indexed by the digit's value, so the entry for "0" comes first: "0" gives 29 and "1" gives 18.
constexpr std::array<quint32, 10> kDigitKeyCodes{29, 18, 19, 20, 21, 23, 22, 26, 28, 25};

QString modeWord(RecordingTriggerMode mode)
{
    return mode == RecordingTriggerMode::toggle ? QStringLiteral("toggle") : QStringLiteral("hold");
}

} // namespace

QList<HotKeySpec> ShortcutSpecs::currentShortcutSpecs(const AppSettings* settings)
{
    if (!settings)
        return {};
    return resolvedShortcutSpecs(settings->recordingHotkeyBinding(), settings->recordingShortcutV2(),
                                 settings->recordingShortcutStorage());
}

bool ShortcutSpecs::isFnShortcutActive(const AppSettings* settings)
{
    // The chord is asked about before any binding, the reverse of the order in
    // resolvedShortcutSpecs(): a stored chord answers false even when a binding is stored as well.
    if (settings && settings->recordingShortcutV2())
        return false;
    const QList<HotKeySpec> specs = currentShortcutSpecs(settings);
    return std::any_of(specs.begin(), specs.end(), [](const HotKeySpec& spec) { return spec.isFn(); });
}

QList<HotKeySpec> ShortcutSpecs::resolvedShortcutSpecs(const std::optional<HotkeyBinding>& binding,
                                                       const std::optional<RecordingShortcutChord>& chord,
                                                       const QString& legacyShortcut)
{
    if (binding) {
        // The range is checked before the cast to 32 bits, which would wrap: 4294967345 would turn
        // into 49, the space key.
        if (binding->keyCode < 0 || binding->keyCode > qint64(std::numeric_limits<quint32>::max()))
            return {};
        return {HotKeySpec{quint32(binding->keyCode), binding->carbonModifiers(), binding->displayText()}};
    }
    if (chord) {
        const auto carbon = chord->carbonRepresentation();
        if (!carbon)
            return {};
        return {HotKeySpec{carbon->keyCode, carbon->modifiers, carbon->label}};
    }
    return resolvedShortcutSpecs(legacyShortcut);
}

// Normalized text "cmd+shift+k" gives mask 256 + 512 = 768, key code 40 and the label "⌘⇧K".
QList<HotKeySpec> ShortcutSpecs::resolvedShortcutSpecs(const QString& legacyShortcut)
{
    const QString normalized = normalizedShortcutString(legacyShortcut);
    if (normalized.isEmpty())
        return {};
    if (normalized == u"fn")
        return {fnSpec()};

    QStringList symbols;
    quint32 mask = 0;
    std::optional<QString> mainToken;
    for (const QString& token : normalized.split(u'+', Qt::SkipEmptyParts)) {
        const auto word = std::find_if(std::begin(kModifierWords), std::end(kModifierWords),
                                       [&](const ModifierWord& w) { return token == QStringView(w.token); });
        if (word != std::end(kModifierWords)) {
            const QString symbol = QString::fromUtf16(word->symbol);
            // "ctrl+control+k" therefore counts Control once, in the label as in the mask.
            if (!symbols.contains(symbol)) {
                symbols.append(symbol);
                mask |= word->carbonFlag;
            }
            continue;
        }
        // A second word that is no modifier makes the whole text invalid; neither key is
        // preferred.
        if (mainToken)
            return {};
        mainToken = token;
    }
    // A hot key needs both parts: "k" alone and "cmd+shift" alone give none. Fn, which has no
    // modifier, has already returned above.
    if (mask == 0 || !mainToken)
        return {};
    const auto key = resolvedKey(*mainToken);
    if (!key)
        return {};
    // The symbols keep the order in which they were written, so "shift+cmd+k" registers the same
    // key and mask as "cmd+shift+k" but has a different label and thus a different signature.
    return {HotKeySpec{key->first, mask, symbols.join(QString()) + key->second}};
}

QString ShortcutSpecs::normalizedShortcutString(const QString& shortcut)
{
    return RecordingShortcutChord::normalizedLegacyString(shortcut);
}

std::optional<std::pair<quint32, QString>> ShortcutSpecs::resolvedKey(const QString& token)
{
    for (const SpecialKey& special : kSupportedSpecialKeys) {
        if (token == QStringView(special.token))
            return std::pair{special.keyCode, QString::fromUtf16(special.label)};
    }
    // Only plain lower-case letters and digits pass; the range checks also keep the table indexes
    // in bounds.
    if (token.size() == 1) {
        const char16_t c = token.at(0).unicode();
        if (c >= u'a' && c <= u'z')
            return std::pair{kLetterKeyCodes[std::size_t(c - u'a')], token.toUpper()};
        if (c >= u'0' && c <= u'9')
            return std::pair{kDigitKeyCodes[std::size_t(c - u'0')], token};
    }
    return std::nullopt;
}

// Without specs the result is still not empty: it is "#toggle" or "#hold".
QString ShortcutSpecs::hotKeySignatureString(const QList<HotKeySpec>& specs, RecordingTriggerMode triggerMode)
{
    QStringList labels;
    for (const HotKeySpec& spec : specs)
        labels.append(spec.label);
    return labels.join(u'|') + u'#' + modeWord(triggerMode);
}

QString ShortcutSpecs::hotKeySignatureString(const std::optional<HotkeyBinding>& binding,
                                             const std::optional<RecordingShortcutChord>& chord,
                                             const QString& configuredShortcut, RecordingTriggerMode triggerMode)
{
    const QString mode = modeWord(triggerMode);
    if (binding)
        return QStringLiteral("binding:%1:%2#").arg(binding->keyCode).arg(binding->modifierRawValue) + mode;
    if (chord) {
        QStringList codes;
        // Codes stay in the stored order, so the same keys in another order give another
        // signature.
        for (const auto& key : chord->keys)
            codes.append(QString::number(key.keyCode));
        return QStringLiteral("v2:") + codes.join(u',') + u'#' + mode;
    }
    // Tested before the text is resolved to specs, so each spelling that counts as the middle
    // button gives the same signature.
    if (isMiddleMouseShortcut(configuredShortcut))
        return middleMouseShortcut() + u'#' + mode;
    return hotKeySignatureString(resolvedShortcutSpecs(configuredShortcut), triggerMode);
}

bool ShortcutSpecs::isFunctionRowKeyCode(quint16 keyCode)
{
    return std::find(functionRowKeyCodes.begin(), functionRowKeyCodes.end(), keyCode) != functionRowKeyCodes.end();
}

bool ShortcutSpecs::isDirectionalKeyCode(quint16 keyCode)
{
    return std::find(directionalKeyCodes.begin(), directionalKeyCodes.end(), keyCode) != directionalKeyCodes.end();
}

bool ShortcutSpecs::isMiddleMouseShortcut(const QString& shortcut)
{
    // Surrounding white space and letter case do not matter: " mousemiddle " matches too.
    return TextFolding::equal(TextTrimming::trimmedWhitespacesAndNewlines(shortcut), middleMouseShortcut(),
                              FoldOption::caseFold | FoldOption::diacritics);
}

QStringList ShortcutSpecs::shortcutDisplayKeys(const QString& shortcut)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(shortcut);
    if (isMiddleMouseShortcut(trimmed))
        return {QStringLiteral("M3")};
    // This match is exact; a lower-case "fn" falls through to the code below and is shown as "Fn".
    if (trimmed == u"Fn")
        return {QStringLiteral("Right Ctrl")};

    QStringList keys;
    QString rest;
    // Walks whole code points, so a character outside the basic plane is not split. White space is
    // dropped inside the text as well: "⌘ ⇧ space" gives "⌘", "⇧" and "Space".
    for (const char32_t scalar : trimmed.toUcs4()) {
        if (scalar == U'⌘' || scalar == U'⇧' || scalar == U'⌃' || scalar == U'⌥') {
            keys.append(QString::fromUcs4(&scalar, 1));
            continue;
        }
        if (!TextTrimming::isWhitespaceOrNewline(scalar))
            rest += QString::fromUcs4(&scalar, 1);
    }
    if (!rest.isEmpty()) {
        if (Graphemes::count(rest) == 1) {
            keys.append(rest.toUpper());
        } else {
            // The first user-perceived character may span several UTF-16 units, so the remainder
            // starts at its size and not at 1.
            const QString first = Graphemes::prefix(rest, 1);
            keys.append(first.toUpper() + rest.mid(first.size()).toLower());
        }
    }
    return keys;
}

QString ShortcutSpecs::shortcutDisplayLabel(const QString& shortcut)
{
    const QStringList keys = shortcutDisplayKeys(shortcut);
    if (!keys.isEmpty())
        return KeyCodeMap::linuxChordText(keys);
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(shortcut);
    return trimmed.isEmpty() ? QStringLiteral("—") : trimmed;
}

} // namespace velmora
