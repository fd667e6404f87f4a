/*
 * Checks the table that links stored key codes and modifier flags to X11 keysyms and modifier
 * roles, in both directions. Right Ctrl plays the part of Fn, which makes it the exception in
 * several of these tests. The table is also compared with its neighbours: the key names, the
 * chord's keys, the binding's hot-key mask and the keys of a real keyboard layout.
 */
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/KeyCodeMap.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"
#include "VelmoraTrovik/hotkeys/X11KeyTable.h"

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>
#include <vector>

using namespace velmora;

namespace {

// Every stored code the table knows, from 0 to 127.
std::vector<quint16> knownKeyCodes()
{
    // Gathered by asking the table itself, so a key added to it is covered by the round trip
    // without a change here.
    std::vector<quint16> codes;
    for (quint16 code = 0; code < 128; ++code) {
        if (X11KeyTable::keysym(code))
            codes.push_back(code);
    }
    return codes;
}

} // namespace

TEST(X11KeyTable, EveryKeyCodeRoundTripsExceptRightControlWhichIsTheFnKey)
{
    for (const quint16 code : knownKeyCodes()) {
        // 62 and 63 both give the right Ctrl keysym, and the way back can have just one answer,
        // 63.
        const quint16 expected = code == 62 ? 63 : code;
        EXPECT_EQ(X11KeyTable::keyCode(*X11KeyTable::keysym(code)), expected) << code;
    }
    EXPECT_EQ(X11KeyTable::keysym(63), XKB_KEY_Control_R);
    EXPECT_EQ(X11KeyTable::keysym(62), XKB_KEY_Control_R);
    EXPECT_EQ(X11KeyTable::keyCode(XKB_KEY_Control_R), 63);
    // The upper-case keysym is understood as well, although the table itself gives the lower-case
    // one for 40.
    EXPECT_EQ(X11KeyTable::keyCode(XKB_KEY_K), 40);
    EXPECT_EQ(X11KeyTable::keyCode(XKB_KEY_eacute), std::nullopt);
    EXPECT_EQ(X11KeyTable::keysym(10), std::nullopt);
}

TEST(X11KeyTable, EveryNamedAndChordKeyHasAKeysym)
{
    // The recorder and the chord name these keys, so each must be reachable on X11.
    for (qint64 code = 0; code < 128; ++code) {
        // A name starting with "Key" is the fallback for an unnamed code. The chord is asked too,
        // because it knows keys that have no name there: 90 is "Key90" by name but F20 in a chord.
        const bool named = !KeyCodeMap::name(code).startsWith(u"Key") || RecordingShortcutChord::key(quint16(code));
        if (named) {
            EXPECT_TRUE(X11KeyTable::keysym(quint16(code))) << code;
        }
    }
    struct Case {
        quint16 code;
        quint32 keysym;
    };
    // Letters and digits are listed by their unshifted keysym, and 76 is the keypad Enter although
    // its name is "Return".
    const Case cases[] = {
        {55, XKB_KEY_Super_L}, {58, XKB_KEY_Alt_L},  {59, XKB_KEY_Control_L}, {56, XKB_KEY_Shift_L},
        {49, XKB_KEY_space},   {51, XKB_KEY_BackSpace}, {117, XKB_KEY_Delete}, {76, XKB_KEY_KP_Enter},
        {96, XKB_KEY_F5},      {90, XKB_KEY_F20},     {40, XKB_KEY_k},         {29, XKB_KEY_0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11KeyTable::keysym(c.code), c.keysym) << c.code;
}

TEST(X11KeyTable, ModifierFlagsMapToRolesAndBack)
{
    struct Case {
        quint64 flags;
        quint8 modifiers;
    };
    // The four roles are separate bits, so all of them together make 15.
    const Case cases[] = {
        {0, 0},
        {0x20000, X11KeyTable::shiftModifier},
        {0x40000, X11KeyTable::controlModifier},
        {0x80000, X11KeyTable::altModifier},
        {0x100000, X11KeyTable::superModifier},
        {0x1E0000, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11KeyTable::modifiersForFlags(c.flags), c.modifiers) << c.flags;
        EXPECT_EQ(X11KeyTable::flagsForModifiers(c.modifiers), c.flags) << c.flags;
    }
    // Caps Lock and Fn have no role in a grab.
    EXPECT_EQ(X11KeyTable::modifiersForFlags(0x810000), 0);
    // A binding's system hot-key mask and its flags name the same roles.
    for (quint64 flags = 0; flags <= 0x1E0000; flags += 0x20000) {
        const HotkeyBinding binding{40, flags};
        EXPECT_EQ(X11KeyTable::modifiersForCarbonMask(binding.carbonModifiers()), X11KeyTable::modifiersForFlags(flags))
            << flags;
    }
}

TEST(X11KeyTable, HeldRightCtrlAloneIsFnOnly)
{
    struct Case {
        std::vector<quint32> held;
        quint64 flags;
    };
    // Right Ctrl sets the Fn flag 0x800000 and not the Ctrl flag, so with Shift the result is
    // 0x820000. Ctrl appears once the left key is held too, giving 0x840000. Meta counts as Alt,
    // while letters and lock keys add nothing.
    const Case cases[] = {
        {{}, 0},
        {{XKB_KEY_Control_R}, 0x800000},
        {{XKB_KEY_Control_L}, 0x40000},
        {{XKB_KEY_Control_L, XKB_KEY_Control_R}, 0x840000},
        {{XKB_KEY_Control_R, XKB_KEY_Shift_L}, 0x820000},
        {{XKB_KEY_Super_R, XKB_KEY_Alt_R, XKB_KEY_a}, 0x180000},
        {{XKB_KEY_Meta_L}, 0x80000},
        {{XKB_KEY_Caps_Lock, XKB_KEY_Num_Lock}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11KeyTable::flagsForHeldKeysyms(c.held), c.flags);
}

TEST(X11KeyTable, KeysOfTheNamedSetExistOnACommonKeyboard)
{
    // A keysym no keyboard produces could never be grabbed; check the usual
    // layout has every key the names above promise (function keys to F12).
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                        &xkb_context_unref);
    ASSERT_TRUE(context);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
    // The layout is read from data installed on the machine; where that is missing the test is
    // skipped, since the table is not at fault.
    if (!keymap)
        GTEST_SKIP() << "no keyboard data installed";

    std::set<quint32> produced;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap.get()); key <= xkb_keymap_max_keycode(keymap.get()); ++key) {
        const xkb_keysym_t* syms = nullptr;
        // Layout 0 and level 0 give the keysym of a key pressed without Shift, the form in which
        // the table lists letters. The array belongs to the keymap, so its values are copied into
        // the set.
        const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), key, 0, 0, &syms);
        for (int i = 0; i < count; ++i)
            produced.insert(syms[i]);
    }
    for (qint64 code = 0; code < 128; ++code) {
        const QString name = KeyCodeMap::name(code);
        static const QStringList beyondF12{"F13", "F14", "F15", "F16", "F17", "F18", "F19"};
        // F20 needs no entry in the list: its name is "Key90", which the first condition skips.
        if (name.startsWith(u"Key") || beyondF12.contains(name))
            continue;
        // The dereference relies on every named code having a keysym, which the test of named and
        // chord keys checks.
        EXPECT_TRUE(produced.contains(*X11KeyTable::keysym(quint16(code)))) << name.toStdString();
    }
    EXPECT_TRUE(produced.contains(X11KeyTable::fnRoleKeysym));
}
