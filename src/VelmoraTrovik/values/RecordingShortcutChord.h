#pragma once

#include <QString>
#include <QStringList>

#include <QByteArray>

#include <array>
#include <expected>
#include <optional>
#include <set>
#include <vector>

namespace velmora {

// The recording shortcut as a chord of two or three physical keys, in the
// order the user gave them. Key codes are the stored, logical virtual key
// codes; the X11 layer translates them at the edge.
struct RecordingShortcutChord {
    enum class KeyKind { modifier, function, functionRow, regular };

    enum class ValidationError { tooFewKeys, tooManyKeys, missingSpecialKey };

    struct Key {
        quint16 keyCode = 0;
        QString display;
        KeyKind kind = KeyKind::regular;

        bool operator==(const Key&) const = default;
    };

    // The system hot-key form: one main key and a Carbon-style modifier mask
    // (command 256, shift 512, option 2048, control 4096).
    struct CarbonRepresentation {
        quint32 keyCode = 0;
        quint32 modifiers = 0;
        // Every key's display text in chord order, joined without separator.
        QString label;

        bool operator==(const CarbonRepresentation&) const = default;
    };

    // F1 to F20, in order.
    static constexpr std::array<quint16, 20> functionRowKeyCodes{122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                                                 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};

    // Kept in the order given; build through validating() to get a valid chord.
    std::vector<Key> keys;

    bool operator==(const RecordingShortcutChord&) const = default;

    // Drops repeated key codes (the first stays), then needs 2 or 3 keys of
    // which at least one is not regular.
    static std::expected<RecordingShortcutChord, ValidationError> validating(std::vector<Key> keys);

    // The key of a virtual key code; `characters` (what the key types without
    // modifiers) names keys that have no fixed name.
    static std::optional<Key> key(quint16 keyCode, const std::optional<QString>& characters = std::nullopt);

    // A legacy shortcut text ("⌘⇧Space", "cmd+shift+space", "Option+F5") as a
    // chord; nothing for "Fn", the middle mouse button and anything invalid.
    static std::optional<RecordingShortcutChord> migrateLegacy(const QString& token);

    // The normal form of a legacy shortcut text: trimmed, spaces removed,
    // symbols spelled as "cmd+", "shift+", "ctrl+", "opt+", outer "+" trimmed,
    // lower-cased.
    static QString normalizedLegacyString(const QString& token);

    // The stored JSON form ({"version":2,"keys":[...]}); nothing for absent or
    // empty data and for anything that fails to decode or validate.
    static std::optional<RecordingShortcutChord> decode(const std::optional<QByteArray>& data);
    QByteArray encode() const;

    QStringList displayKeys() const;
    std::set<quint16> keyCodes() const;
    std::optional<CarbonRepresentation> carbonRepresentation() const;

    // Whether the modifier key `keyCode` is down in the flags of a modifier
    // change (KeyCodeMap bits plus Fn 0x800000). Left and right keys share a
    // flag; every key that is not a modifier or Fn is never down.
    static bool modifierIsDown(quint16 keyCode, quint64 flags);
};

QString toString(RecordingShortcutChord::KeyKind kind);
std::optional<RecordingShortcutChord::KeyKind> keyKindFromString(const QString& raw);
QString toString(RecordingShortcutChord::ValidationError error);

} // namespace velmora
