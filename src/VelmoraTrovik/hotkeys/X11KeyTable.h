#pragma once

#include <QtGlobal>
#include <qnamespace.h>

#include <optional>
#include <span>

namespace velmora {

// The one translation between the stored key model (virtual key codes and
// modifier flag bits, which the settings and every table keep) and X11
// keysyms and modifier roles. Command is Super, option is Alt, control is
// Control. X11 cannot see the Fn key, so Right Ctrl held alone plays its part:
// key code 63 is Control_R, and a held Right Ctrl shows as the Fn flag.
// Turning keysyms into key codes of the current keymap is the X11 keymap's
// job; this table knows no keymap. Pure, safe from any thread.
class X11KeyTable {
public:
    // Modifier roles independent of the keymap; the grabber finds the real
    // masks of Alt and Super on the server.
    static constexpr quint8 shiftModifier = 1;
    static constexpr quint8 controlModifier = 2;
    static constexpr quint8 altModifier = 4;
    static constexpr quint8 superModifier = 8;

    static constexpr quint16 fnKeyCode = 63;
    static constexpr quint32 fnRoleKeysym = 0xffe4; // Control_R

    // The keysym of a stored key code; nothing for codes with no X11 key.
    // Letters give their lower-case keysym.
    static std::optional<quint32> keysym(quint16 keyCode);
    // The stored key code of a keysym. Upper-case letters count as their
    // lower-case key; Control_R is the Fn key (63) rather than right Control
    // (62), which maps to the same key.
    static std::optional<quint16> keyCode(quint32 keysym);

    // Stored flags (shift 0x20000, control 0x40000, option 0x80000, command
    // 0x100000) to roles, and back; other bits are dropped.
    static quint8 modifiersForFlags(quint64 flags);
    static quint64 flagsForModifiers(quint8 modifiers);
    // A system hot-key mask (command 256, shift 512, option 2048, control
    // 4096) to roles.
    static quint8 modifiersForCarbonMask(quint32 carbonMask);

    // The stored flags of the modifier keys held now, given the first-level
    // keysyms of every key that is down. Right Ctrl gives the Fn flag
    // 0x800000 instead of control, so Right Ctrl alone is "Fn only".
    static quint64 flagsForHeldKeysyms(std::span<const quint32> keysyms);

    // For Qt key events that carry no native keysym (offscreen, synthesised
    // events): the keysym of a Qt key, 0 when it has none. Qt cannot tell
    // left from right here, so the modifier keys give their left keysym.
    static quint32 keysymForQtKey(int qtKey);
    // Qt's modifiers as stored flags; Qt's Meta is Super on X11.
    static quint64 flagsForQtModifiers(Qt::KeyboardModifiers modifiers);
};

} // namespace velmora
