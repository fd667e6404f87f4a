/*
 * Maps key kinds and chord validation errors to fixed texts, and key kinds back again. The way
 * back compares against the forward function's own output, so each kind's text is spelled in one
 * place.
 */
#include "VelmoraTrovik/hotkeys/RecordingShortcutChord.h"

namespace velmora {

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
    // A kind added to the enum must join this list too, or its text will not parse back. The match
    // is exact, so "Modifier" gives nothing.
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
    // Unlike a key kind, an unknown error gets no default name.
    return {};
}

} // namespace velmora
