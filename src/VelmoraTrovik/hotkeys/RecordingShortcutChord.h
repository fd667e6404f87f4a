#pragma once

#include <QString>
#include <QStringList>

#include <optional>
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

    std::vector<Key> keys;

    bool operator==(const RecordingShortcutChord&) const = default;
};

QString toString(RecordingShortcutChord::KeyKind kind);
std::optional<RecordingShortcutChord::KeyKind> keyKindFromString(const QString& raw);
QString toString(RecordingShortcutChord::ValidationError error);

} // namespace velmora
