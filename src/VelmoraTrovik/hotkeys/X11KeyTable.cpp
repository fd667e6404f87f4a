#include "VelmoraTrovik/hotkeys/X11KeyTable.h"

#include "VelmoraTrovik/values/KeyCodeMap.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace velmora {

namespace {

struct Entry {
    quint16 keyCode;
    quint32 keysym;
};

// Stored key code to keysym. Where two codes share a keysym, the first entry
// is the one a keysym maps back to.
constexpr Entry kTable[] = {
    // Letters (ANSI positions of the stored codes).
    {0, XKB_KEY_a}, {11, XKB_KEY_b}, {8, XKB_KEY_c}, {2, XKB_KEY_d}, {14, XKB_KEY_e}, {3, XKB_KEY_f},
    {5, XKB_KEY_g}, {4, XKB_KEY_h}, {34, XKB_KEY_i}, {38, XKB_KEY_j}, {40, XKB_KEY_k}, {37, XKB_KEY_l},
    {46, XKB_KEY_m}, {45, XKB_KEY_n}, {31, XKB_KEY_o}, {35, XKB_KEY_p}, {12, XKB_KEY_q}, {15, XKB_KEY_r},
    {1, XKB_KEY_s}, {17, XKB_KEY_t}, {32, XKB_KEY_u}, {9, XKB_KEY_v}, {13, XKB_KEY_w}, {7, XKB_KEY_x},
    {16, XKB_KEY_y}, {6, XKB_KEY_z},
    // Digits.
    {29, XKB_KEY_0}, {18, XKB_KEY_1}, {19, XKB_KEY_2}, {20, XKB_KEY_3}, {21, XKB_KEY_4}, {23, XKB_KEY_5},
    {22, XKB_KEY_6}, {26, XKB_KEY_7}, {28, XKB_KEY_8}, {25, XKB_KEY_9},
    // Punctuation.
    {24, XKB_KEY_equal}, {27, XKB_KEY_minus}, {30, XKB_KEY_bracketright}, {33, XKB_KEY_bracketleft},
    {39, XKB_KEY_apostrophe}, {41, XKB_KEY_semicolon}, {42, XKB_KEY_backslash}, {43, XKB_KEY_comma},
    {44, XKB_KEY_slash}, {47, XKB_KEY_period}, {50, XKB_KEY_grave},
    // Named keys. The stored "Delete" (51) is the key left of the backspace
    // position, so it is BackSpace; forward delete (117) is Delete.
    {36, XKB_KEY_Return}, {76, XKB_KEY_KP_Enter}, {48, XKB_KEY_Tab}, {49, XKB_KEY_space},
    {51, XKB_KEY_BackSpace}, {117, XKB_KEY_Delete}, {53, XKB_KEY_Escape},
    {123, XKB_KEY_Left}, {124, XKB_KEY_Right}, {125, XKB_KEY_Down}, {126, XKB_KEY_Up},
    {115, XKB_KEY_Home}, {119, XKB_KEY_End}, {116, XKB_KEY_Prior}, {121, XKB_KEY_Next}, {114, XKB_KEY_Insert},
    // Function row F1 to F20.
    {122, XKB_KEY_F1}, {120, XKB_KEY_F2}, {99, XKB_KEY_F3}, {118, XKB_KEY_F4}, {96, XKB_KEY_F5},
    {97, XKB_KEY_F6}, {98, XKB_KEY_F7}, {100, XKB_KEY_F8}, {101, XKB_KEY_F9}, {109, XKB_KEY_F10},
    {103, XKB_KEY_F11}, {111, XKB_KEY_F12}, {105, XKB_KEY_F13}, {107, XKB_KEY_F14}, {113, XKB_KEY_F15},
    {106, XKB_KEY_F16}, {64, XKB_KEY_F17}, {79, XKB_KEY_F18}, {80, XKB_KEY_F19}, {90, XKB_KEY_F20},
    // Keypad.
    {82, XKB_KEY_KP_0}, {83, XKB_KEY_KP_1}, {84, XKB_KEY_KP_2}, {85, XKB_KEY_KP_3}, {86, XKB_KEY_KP_4},
    {87, XKB_KEY_KP_5}, {88, XKB_KEY_KP_6}, {89, XKB_KEY_KP_7}, {91, XKB_KEY_KP_8}, {92, XKB_KEY_KP_9},
    {65, XKB_KEY_KP_Decimal}, {67, XKB_KEY_KP_Multiply}, {69, XKB_KEY_KP_Add}, {75, XKB_KEY_KP_Divide},
    {78, XKB_KEY_KP_Subtract}, {81, XKB_KEY_KP_Equal},
    // Modifiers: command is Super, option is Alt. Fn comes before right
    // Control so that Control_R reads back as Fn.
    {55, XKB_KEY_Super_L}, {54, XKB_KEY_Super_R}, {56, XKB_KEY_Shift_L}, {60, XKB_KEY_Shift_R},
    {58, XKB_KEY_Alt_L}, {61, XKB_KEY_Alt_R}, {59, XKB_KEY_Control_L}, {63, XKB_KEY_Control_R},
    {62, XKB_KEY_Control_R}, {57, XKB_KEY_Caps_Lock},
};

static_assert(X11KeyTable::fnRoleKeysym == XKB_KEY_Control_R);

} // namespace

std::optional<quint32> X11KeyTable::keysym(quint16 keyCode)
{
    for (const Entry& entry : kTable) {
        if (entry.keyCode == keyCode)
            return entry.keysym;
    }
    return std::nullopt;
}

std::optional<quint16> X11KeyTable::keyCode(quint32 keysym)
{
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z)
        keysym += XKB_KEY_a - XKB_KEY_A;
    for (const Entry& entry : kTable) {
        if (entry.keysym == keysym)
            return entry.keyCode;
    }
    return std::nullopt;
}

quint8 X11KeyTable::modifiersForFlags(quint64 flags)
{
    quint8 modifiers = 0;
    if (flags & KeyCodeMap::shiftFlag)
        modifiers |= shiftModifier;
    if (flags & KeyCodeMap::controlFlag)
        modifiers |= controlModifier;
    if (flags & KeyCodeMap::optionFlag)
        modifiers |= altModifier;
    if (flags & KeyCodeMap::commandFlag)
        modifiers |= superModifier;
    return modifiers;
}

quint64 X11KeyTable::flagsForModifiers(quint8 modifiers)
{
    quint64 flags = 0;
    if (modifiers & shiftModifier)
        flags |= KeyCodeMap::shiftFlag;
    if (modifiers & controlModifier)
        flags |= KeyCodeMap::controlFlag;
    if (modifiers & altModifier)
        flags |= KeyCodeMap::optionFlag;
    if (modifiers & superModifier)
        flags |= KeyCodeMap::commandFlag;
    return flags;
}

quint8 X11KeyTable::modifiersForCarbonMask(quint32 carbonMask)
{
    quint8 modifiers = 0;
    if (carbonMask & 256)
        modifiers |= superModifier;
    if (carbonMask & 512)
        modifiers |= shiftModifier;
    if (carbonMask & 2048)
        modifiers |= altModifier;
    if (carbonMask & 4096)
        modifiers |= controlModifier;
    return modifiers;
}

quint64 X11KeyTable::flagsForHeldKeysyms(std::span<const quint32> keysyms)
{
    quint64 flags = 0;
    for (const quint32 sym : keysyms) {
        switch (sym) {
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R:
            flags |= KeyCodeMap::shiftFlag;
            break;
        case XKB_KEY_Control_L:
            flags |= KeyCodeMap::controlFlag;
            break;
        case XKB_KEY_Control_R:
            flags |= KeyCodeMap::functionFlag;
            break;
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_L:
        case XKB_KEY_Meta_R:
            flags |= KeyCodeMap::optionFlag;
            break;
        case XKB_KEY_Super_L:
        case XKB_KEY_Super_R:
            flags |= KeyCodeMap::commandFlag;
            break;
        default:
            break;
        }
    }
    return flags;
}

quint32 X11KeyTable::keysymForQtKey(int qtKey)
{
    // Printable Latin-1 keys share their code with the keysym.
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_ydiaeresis)
        return quint32(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return XKB_KEY_F1 + quint32(qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Escape:
        return XKB_KEY_Escape;
    case Qt::Key_Tab:
        return XKB_KEY_Tab;
    case Qt::Key_Backspace:
        return XKB_KEY_BackSpace;
    case Qt::Key_Return:
        return XKB_KEY_Return;
    case Qt::Key_Enter:
        return XKB_KEY_KP_Enter;
    case Qt::Key_Insert:
        return XKB_KEY_Insert;
    case Qt::Key_Delete:
        return XKB_KEY_Delete;
    case Qt::Key_Home:
        return XKB_KEY_Home;
    case Qt::Key_End:
        return XKB_KEY_End;
    case Qt::Key_Left:
        return XKB_KEY_Left;
    case Qt::Key_Up:
        return XKB_KEY_Up;
    case Qt::Key_Right:
        return XKB_KEY_Right;
    case Qt::Key_Down:
        return XKB_KEY_Down;
    case Qt::Key_PageUp:
        return XKB_KEY_Prior;
    case Qt::Key_PageDown:
        return XKB_KEY_Next;
    case Qt::Key_Shift:
        return XKB_KEY_Shift_L;
    case Qt::Key_Control:
        return XKB_KEY_Control_L;
    case Qt::Key_Alt:
        return XKB_KEY_Alt_L;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return XKB_KEY_Super_L;
    case Qt::Key_Super_R:
        return XKB_KEY_Super_R;
    case Qt::Key_CapsLock:
        return XKB_KEY_Caps_Lock;
    default:
        return 0;
    }
}

quint64 X11KeyTable::flagsForQtModifiers(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= KeyCodeMap::shiftFlag;
    if (modifiers & Qt::ControlModifier)
        flags |= KeyCodeMap::controlFlag;
    if (modifiers & Qt::AltModifier)
        flags |= KeyCodeMap::optionFlag;
    if (modifiers & Qt::MetaModifier)
        flags |= KeyCodeMap::commandFlag;
    return flags;
}

} // namespace velmora
