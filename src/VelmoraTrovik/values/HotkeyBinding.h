#pragma once

#include "VelmoraTrovik/values/KeyCodeMap.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace velmora {

struct RecordingShortcutChord;

// The recording shortcut as one key plus modifier flags (the bits of
// KeyCodeMap). When stored it takes precedence over a chord and over the
// legacy shortcut text.
struct HotkeyBinding {
    qint64 keyCode = 0;
    quint64 modifierRawValue = 0;

    bool operator==(const HotkeyBinding&) const = default;

    // F1 to F19: the keys the recorder accepts without a modifier.
    static constexpr std::array<qint64, 19> functionKeyCodes{122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                                             103, 111, 105, 107, 113, 106, 64, 79, 80};

    // Whether the recorder takes this key: any key with at least one of
    // shift, control, option and command, or F1 to F19 alone. Caps Lock and
    // Fn do not count as modifiers.
    static bool allows(qint64 keyCode, quint64 modifiers);

    // Whether a key event with these flags is this binding: the same key and
    // exactly its modifiers among shift, control, option and command.
    bool matches(qint64 eventKeyCode, quint64 flags) const
    {
        return keyCode == eventKeyCode && modifierRawValue == (flags & KeyCodeMap::bindingModifierMask);
    }

    // The system hot-key mask of the flags (command 256, shift 512,
    // option 2048, control 4096); other bits are ignored.
    quint32 carbonModifiers() const;

    // The binding of a chord that has a system hot-key form; nothing otherwise.
    static std::optional<HotkeyBinding> fromChord(const RecordingShortcutChord& chord);

    // The stored JSON form {"keyCode":…,"modifierRawValue":…}; nothing for
    // absent or empty data or any decoding error.
    static std::optional<HotkeyBinding> decode(const std::optional<QByteArray>& data);
    QByteArray encode() const;

    // Modifier symbols (⌃ ⌥ ⇧ ⌘ order), then the key name.
    QStringList displayKeys() const;
    // The same, joined: "⇧⌘Space".
    QString displayText() const;
};

} // namespace velmora
