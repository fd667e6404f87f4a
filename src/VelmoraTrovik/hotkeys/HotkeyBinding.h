#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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
