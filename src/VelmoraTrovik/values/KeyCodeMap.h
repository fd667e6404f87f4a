#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// Text for stored virtual key codes and modifier flags (shift 0x20000,
// control 0x40000, option 0x80000, command 0x100000; Fn 0x800000 never
// shows as a symbol).
class KeyCodeMap {
public:
    static constexpr quint64 shiftFlag = 0x20000;
    static constexpr quint64 controlFlag = 0x40000;
    static constexpr quint64 optionFlag = 0x80000;
    static constexpr quint64 commandFlag = 0x100000;
    static constexpr quint64 functionFlag = 0x800000;
    // The four that make a binding.
    static constexpr quint64 bindingModifierMask = shiftFlag | controlFlag | optionFlag | commandFlag;

    // Letters, digits, punctuation, named keys and F1–F19; "Key<code>" otherwise.
    static QString name(qint64 keyCode);
    // "⌃⌥⇧⌘", each only when its flag is set, always in this order.
    static QString modifierSymbols(quint64 flags);
    // The name a PC keyboard prints for a display key, for every text the
    // user reads: ⌘ is Super, ⌥ Alt, ⌃ Ctrl, ⇧ Shift; other keys as given.
    static QString linuxKeyName(const QString& displayKey);
    // A chord as Linux desktops write it: each key by that name, joined
    // with "+" and no spaces ("Ctrl+Alt+K").
    static QString linuxChordText(const QStringList& displayKeys);
};

} // namespace velmora
