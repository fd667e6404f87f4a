/*
 * Checks the forms a shortcut can take and the conversions between them. A list of keys is
 * validated into a chord, old text tokens migrate to chords, and a chord turns into a system hot
 * key, stored JSON or a binding. Each step may refuse its input, and the tests pin down both the
 * accepted result and the refusal. The cases share no state, so their order does not matter.
 */
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/KeyCodeMap.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

#include <gtest/gtest.h>

using namespace velmora;
using Chord = RecordingShortcutChord;
using Kind = RecordingShortcutChord::KeyKind;

namespace {

Chord::Key key(quint16 code, const char* display, Kind kind)
{
    return Chord::Key{code, QString::fromUtf8(display), kind};
}

// Keeps the chord's key order. A missing chord gives an empty list, which lets the migration table
// compare refusals and results in the same way.
std::vector<quint16> codes(const std::optional<Chord>& chord)
{
    std::vector<quint16> result;
    if (chord) {
        for (const auto& k : chord->keys)
            result.push_back(k.keyCode);
    }
    return result;
}

} // namespace

TEST(RecordingShortcutChord, ValidationDropsRepeatsBeforeCounting)
{
    const auto cmd = key(55, "⌘", Kind::modifier);
    const auto shift = key(56, "⇧", Kind::modifier);
    const auto opt = key(58, "⌥", Kind::modifier);
    const auto k = key(40, "K", Kind::regular);
    const auto a = key(0, "A", Kind::regular);
    const auto b = key(11, "B", Kind::regular);

    EXPECT_EQ(codes(Chord::validating({cmd, cmd, k}).value()), (std::vector<quint16>{55, 40}));
    // Four entries with one repeat: the first ⌘ stays, the second goes, and the remaining three
    // keys are within the limit. Four different keys, as further down, are too many.
    EXPECT_EQ(codes(Chord::validating({cmd, shift, cmd, k}).value()), (std::vector<quint16>{55, 56, 40}));
    // Two regular keys are enough in number but lack a modifier or function key.
    EXPECT_EQ(Chord::validating({a, b}).error(), Chord::ValidationError::missingSpecialKey);
    // A alone lacks a special key too, yet the error is tooFewKeys: the count is checked first.
    EXPECT_EQ(Chord::validating({a}).error(), Chord::ValidationError::tooFewKeys);
    EXPECT_EQ(Chord::validating({cmd, shift, opt, k}).error(), Chord::ValidationError::tooManyKeys);
    // A function-row key counts as the special key, so no modifier is needed.
    EXPECT_TRUE(Chord::validating({key(96, "F5", Kind::functionRow), key(49, "Space", Kind::regular)}));
}

TEST(RecordingShortcutChord, LegacyTokensMigrate)
{
    struct Case {
        const char* token;
        std::vector<quint16> codes; // empty: no chord
    };
    // Blanks and case are ignored, and "f05" reads as F5, code 96. A single modifier has too few
    // keys, "a+b" has no special key, and Fn and the mouse token have no chord form.
    const Case cases[] = {
        {"⌘⇧Space", {55, 56, 49}},
        {"  cmd + SHIFT + Space ", {55, 56, 49}},
        {"⌘⇧", {55, 56}},
        {"Option+F5", {58, 96}},
        {"ctrl+f05", {59, 96}},
        {"ctrl+return", {59, 36}},
        {"alt+7", {58, 26}},
        {"⌥", {}},
        {"Fn", {}},
        {"MOUSEMIDDLE", {}},
        {"fn+space", {}},
        {"ctrl+f21", {}},
        {"ctrl+é", {}},
        {"a+b", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codes(Chord::migrateLegacy(QString::fromUtf8(c.token))), c.codes) << c.token;

    const auto chord = Chord::migrateLegacy(QStringLiteral("cmd+k"));
    ASSERT_TRUE(chord);
    // The word "cmd" becomes its symbol and the letter is shown in upper case.
    EXPECT_EQ(chord->displayKeys(), (QStringList{"⌘", "K"}));
}

TEST(RecordingShortcutChord, SystemHotKeyFormNeedsModifiersAndOneMainKey)
{
    const auto form = Chord::migrateLegacy(QStringLiteral("⌘⇧Space"))->carbonRepresentation();
    ASSERT_TRUE(form);
    // 768 is 256 for ⌘ plus 512 for ⇧; 49 is Space.
    EXPECT_EQ(*form, (Chord::CarbonRepresentation{49, 768, QStringLiteral("⌘⇧Space")}));
    // These three texts do give chords; it is the hot-key form that is missing, for want of a main
    // key, for one main key too many, and for want of a modifier.
    EXPECT_FALSE(Chord::migrateLegacy(QStringLiteral("ctrl+opt"))->carbonRepresentation());
    EXPECT_FALSE(Chord::migrateLegacy(QStringLiteral("cmd+a+b"))->carbonRepresentation());
    EXPECT_FALSE(Chord::migrateLegacy(QStringLiteral("f5+space"))->carbonRepresentation());
    // Built from keys because the text "fn+space" does not migrate. Fn is not among the modifiers
    // that a system hot key can carry.
    const auto fnSpace = Chord::validating({key(63, "Fn", Kind::function), key(49, "Space", Kind::regular)});
    EXPECT_FALSE(fnSpace->carbonRepresentation());
}

TEST(RecordingShortcutChord, StoredFormRoundTripsAndRejectsBadData)
{
    const auto chord = Chord::migrateLegacy(QStringLiteral("ctrl+/"));
    // "/" has no legacy token; build it from its key code instead.
    EXPECT_FALSE(chord);
    const auto slash = Chord::validating({key(59, "⌃", Kind::modifier), *Chord::key(44)});
    ASSERT_TRUE(slash);
    const QByteArray encoded = slash->encode();
    // Compares the exact bytes, so member order and the escaped slash are part of what is fixed
    // here.
    EXPECT_EQ(encoded, QByteArray("{\"version\":2,\"keys\":[{\"keyCode\":59,\"display\":\"⌃\",\"kind\":\"modifier\"},"
                                  "{\"keyCode\":44,\"display\":\"\\/\",\"kind\":\"regular\"}]}"));
    EXPECT_EQ(Chord::decode(encoded), slash);

    // After the empty and non-JSON input come a missing version, version 1, two regular keys, an
    // unknown kind and a key code too large for 16 bits. Cut to 16 bits, 70000 would pass as key
    // 4464.
    const char* const bad[] = {
        "",
        "not json",
        "{\"keys\":[{\"keyCode\":59,\"display\":\"⌃\",\"kind\":\"modifier\"},{\"keyCode\":0,\"display\":\"A\",\"kind\":\"regular\"}]}",
        "{\"version\":1,\"keys\":[{\"keyCode\":59,\"display\":\"⌃\",\"kind\":\"modifier\"},{\"keyCode\":0,\"display\":\"A\",\"kind\":\"regular\"}]}",
        "{\"version\":2,\"keys\":[{\"keyCode\":1,\"display\":\"S\",\"kind\":\"regular\"},{\"keyCode\":0,\"display\":\"A\",\"kind\":\"regular\"}]}",
        "{\"version\":2,\"keys\":[{\"keyCode\":59,\"display\":\"⌃\",\"kind\":\"hyper\"},{\"keyCode\":0,\"display\":\"A\",\"kind\":\"regular\"}]}",
        "{\"version\":2,\"keys\":[{\"keyCode\":70000,\"display\":\"⌃\",\"kind\":\"modifier\"},{\"keyCode\":0,\"display\":\"A\",\"kind\":\"regular\"}]}",
    };
    for (const char* data : bad)
        EXPECT_FALSE(Chord::decode(QByteArray(data))) << data;
    EXPECT_FALSE(Chord::decode(std::nullopt));
}

TEST(HotkeyBinding, DisplayAndChordConversion)
{
    const HotkeyBinding commandShiftSpace{49, 0x120000};
    // Symbols follow a fixed order, ⌃⌥⇧⌘, so ⇧ precedes ⌘ here although a chord keeps the order in
    // which its keys were given.
    EXPECT_EQ(commandShiftSpace.displayKeys(), (QStringList{"⇧", "⌘", "Space"}));
    EXPECT_EQ(commandShiftSpace.displayText(), QStringLiteral("⇧⌘Space"));
    EXPECT_EQ((HotkeyBinding{96, 0}).displayKeys(), QStringList{"F5"});
    EXPECT_EQ(KeyCodeMap::modifierSymbols(0x1E0000), QStringLiteral("⌃⌥⇧⌘"));
    // A code without a name falls back to "Key" and its number. This holds for 90 too, although
    // the chord's own table shows it as F20.
    EXPECT_EQ(KeyCodeMap::name(90), QStringLiteral("Key90"));
    EXPECT_EQ(KeyCodeMap::name(200), QStringLiteral("Key200"));
    EXPECT_EQ(KeyCodeMap::name(76), QStringLiteral("Return"));
    EXPECT_EQ(KeyCodeMap::name(117), QStringLiteral("Delete"));

    // Ctrl 0x40000 and Option 0x80000 combine to 0xC0000; the remaining key, K, supplies the key
    // code 40.
    EXPECT_EQ(HotkeyBinding::fromChord(*Chord::migrateLegacy(QStringLiteral("ctrl+opt+k"))),
              (HotkeyBinding{40, 0xC0000}));
    EXPECT_FALSE(HotkeyBinding::fromChord(*Chord::migrateLegacy(QStringLiteral("ctrl+opt"))));
}

TEST(HotkeyBinding, StoredFormRoundTripsAndNeedsBothMembers)
{
    const HotkeyBinding binding{40, 0x100000};
    // The flags are written in decimal: 0x100000 is 1048576.
    EXPECT_EQ(binding.encode(), QByteArray("{\"keyCode\":40,\"modifierRawValue\":1048576}"));
    EXPECT_EQ(HotkeyBinding::decode(binding.encode()), binding);
    // A missing modifier member is refused and not read as "no modifiers"; a negative value is
    // refused as well.
    EXPECT_FALSE(HotkeyBinding::decode(QByteArray("{\"keyCode\":49}")));
    EXPECT_FALSE(HotkeyBinding::decode(QByteArray("{\"keyCode\":49,\"modifierRawValue\":-1}")));
    EXPECT_FALSE(HotkeyBinding::decode(QByteArray()));
}
