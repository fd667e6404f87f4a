/*
 * Checks how the recording shortcut, which may be held as a binding, a chord or legacy text, is
 * reduced to the hot keys to register. The first source present decides, in that order, even when
 * it yields nothing to register. The same order shapes the signature string, which together with
 * the mode shows whether a registration is still current. The last test follows the rule through
 * the settings, where a newly written source outranks the older ones still stored.
 */
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"
#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Gives an empty optional for text that does not migrate; the calls below use texts that do.
std::optional<RecordingShortcutChord> chord(const char* legacy)
{
    return RecordingShortcutChord::migrateLegacy(QString::fromUtf8(legacy));
}

} // namespace

TEST(ShortcutSpecs, BindingWinsOverChordAndChordOverLegacyText)
{
    const HotkeyBinding binding{49, 0x120000};
    // The binding's flags 0x120000 become the mask 256 + 512 = 768, and its label is built from
    // the flags. The chord and the text beside it leave no trace in the result.
    EXPECT_EQ(ShortcutSpecs::resolvedShortcutSpecs(binding, chord("ctrl+k"), QStringLiteral("opt+j")),
              (QList<HotKeySpec>{{49, 768, QStringLiteral("⇧⌘Space")}}));
    EXPECT_EQ(ShortcutSpecs::resolvedShortcutSpecs(std::nullopt, chord("ctrl+f5"), QStringLiteral("opt+j")),
              (QList<HotKeySpec>{{96, 4096, QStringLiteral("⌃F5")}}));
    // A chord that must be watched physically registers nothing, even beside a usable text.
    EXPECT_TRUE(ShortcutSpecs::resolvedShortcutSpecs(std::nullopt, chord("ctrl+opt"), QStringLiteral("opt+j")).isEmpty());
    // The text is consulted here because the other two are absent: J is key 38 and Option is 2048.
    EXPECT_EQ(ShortcutSpecs::resolvedShortcutSpecs(std::nullopt, std::nullopt, QStringLiteral("opt+j")),
              (QList<HotKeySpec>{{38, 2048, QStringLiteral("⌥J")}}));
    // A key code no hot key can carry registers nothing rather than a truncated key.
    EXPECT_TRUE(ShortcutSpecs::resolvedShortcutSpecs(HotkeyBinding{qint64(1) << 33, 0x40000}, std::nullopt,
                                                     QStringLiteral("opt+j"))
                    .isEmpty());
    // Null settings are allowed and mean no hot keys.
    EXPECT_TRUE(ShortcutSpecs::currentShortcutSpecs(nullptr).isEmpty());
}

TEST(ShortcutSpecs, LegacyTextResolvesToOneSpecOrNone)
{
    struct Case {
        const char* text;
        std::optional<HotKeySpec> spec;
    };
    // Repeated modifiers count once: "ctrl+control+alt" is 4096 + 2048 = 6144. Modifiers need
    // exactly one main key, so "k", "⌘" and "cmd+k+j" give nothing. "cmd+f5" gives nothing as
    // text, although a chord with F5 does register.
    const Case cases[] = {
        {" ⌘ ⇧ k ", HotKeySpec{40, 768, QStringLiteral("⌘⇧K")}},
        {"cmd+shift+k", HotKeySpec{40, 768, QStringLiteral("⌘⇧K")}},
        {"ctrl+control+alt+space", HotKeySpec{49, 6144, QStringLiteral("⌃⌥Space")}},
        {"cmd+command+k", HotKeySpec{40, 256, QStringLiteral("⌘K")}},
        {"opt+esc", HotKeySpec{53, 2048, QStringLiteral("⌥Esc")}},
        {"ctrl+Return", HotKeySpec{36, 4096, QStringLiteral("⌃Enter")}},
        {"shift+7", HotKeySpec{26, 512, QStringLiteral("⇧7")}},
        {"Fn", ShortcutSpecs::fnSpec()},
        {"fn", ShortcutSpecs::fnSpec()},
        {"k", std::nullopt},
        {"⌘", std::nullopt},
        {"cmd+k+j", std::nullopt},
        {"cmd+f5", std::nullopt},
        {"cmd+é", std::nullopt},
        {"mousemiddle", std::nullopt},
        {"", std::nullopt},
        {"+++", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto specs = ShortcutSpecs::resolvedShortcutSpecs(QString::fromUtf8(c.text));
        // A refusal is an empty list, never a spec with an empty label.
        EXPECT_EQ(specs, c.spec ? QList<HotKeySpec>{*c.spec} : QList<HotKeySpec>{}) << c.text;
    }
    EXPECT_TRUE(ShortcutSpecs::fnSpec().isFn());
    // Fn is described by key 63 with no modifier mask, since it has no bit there.
    EXPECT_EQ(ShortcutSpecs::fnSpec(), (HotKeySpec{63, 0, QStringLiteral("Fn")}));
}

TEST(ShortcutSpecs, SignaturesNameWhatIsRegisteredAndTheMode)
{
    using Mode = RecordingTriggerMode;
    // A binding is signed by its key code and raw flags, 1179648 being 0x120000 in decimal, and
    // not by its label.
    EXPECT_EQ(ShortcutSpecs::hotKeySignatureString(HotkeyBinding{49, 1179648}, chord("ctrl+k"), QString(), Mode::toggle),
              QStringLiteral("binding:49:1179648#toggle"));
    // A chord lists its key codes in chord order. It gets a signature even though it registers no
    // hot key, and the legacy "Fn" beside it is ignored.
    EXPECT_EQ(ShortcutSpecs::hotKeySignatureString(std::nullopt, chord("ctrl+opt"), QStringLiteral("Fn"), Mode::hold),
              QStringLiteral("v2:59,58#hold"));
    // The mouse token is matched without regard to case, surrounding blanks or accents, and is
    // signed in one fixed spelling.
    for (const char* middle : {"mousemiddle", "  MOUSEMIDDLE\n", "MouseMíddle"}) {
        EXPECT_EQ(ShortcutSpecs::hotKeySignatureString(std::nullopt, std::nullopt, QString::fromUtf8(middle), Mode::hold),
                  QStringLiteral("MouseMiddle#hold"))
            << middle;
    }
    EXPECT_EQ(ShortcutSpecs::hotKeySignatureString(std::nullopt, std::nullopt, QStringLiteral("fn"), Mode::hold),
              QStringLiteral("Fn#hold"));
    // Text is signed by its resolved label, so "k" and "K" give the same signature.
    EXPECT_EQ(ShortcutSpecs::hotKeySignatureString(std::nullopt, std::nullopt, QStringLiteral("⌘⇧k"), Mode::hold),
              QStringLiteral("⌘⇧K#hold"));
    // Text that resolves to nothing leaves the part before "#" empty, but the mode is still
    // written.
    EXPECT_EQ(ShortcutSpecs::hotKeySignatureString(std::nullopt, std::nullopt, QStringLiteral("nonsense"), Mode::toggle),
              QStringLiteral("#toggle"));
    // Several specs are joined by "|" using their labels; codes and masks are left out.
    EXPECT_EQ(ShortcutSpecs::hotKeySignatureString({HotKeySpec{1, 2, "A"}, HotKeySpec{3, 4, "B"}}, Mode::hold),
              QStringLiteral("A|B#hold"));
    // The hold and toggle signatures of one shortcut differ, so a mode change re-registers.
    EXPECT_NE(ShortcutSpecs::hotKeySignatureString(std::nullopt, std::nullopt, QStringLiteral("Fn"), Mode::hold),
              ShortcutSpecs::hotKeySignatureString(std::nullopt, std::nullopt, QStringLiteral("Fn"), Mode::toggle));
}

TEST(ShortcutSpecs, LegacyDisplayKeysAndLabel)
{
    struct Case {
        const char* text;
        QStringList keys;
        const char* label;
    };
    // Symbols are split into separate keys in the order of the text, so "⌘ ⇧ k" reads
    // "Super+Shift+K", while a binding would put Shift first. The keys keep the symbols and the
    // label uses PC names. A word form such as "cmd+k" stays one piece with its first letter
    // raised. Blank text has no keys and shows a dash.
    const Case cases[] = {
        {"", {}, "—"},
        {"  \n", {}, "—"},
        {" MOUSEMIDDLE ", {"M3"}, "M3"},
        {"Fn", {"Right Ctrl"}, "Right Ctrl"},
        {"⌥SPACE", {"⌥", "Space"}, "Alt+Space"},
        {"⌘ ⇧ k", {"⌘", "⇧", "K"}, "Super+Shift+K"},
        {"cmd+k", {"Cmd+k"}, "Cmd+k"},
        {"⌃⌥", {"⌃", "⌥"}, "Ctrl+Alt"},
        {"⌘é", {"⌘", "É"}, "Super+É"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortcutSpecs::shortcutDisplayKeys(QString::fromUtf8(c.text)), c.keys) << c.text;
        EXPECT_EQ(ShortcutSpecs::shortcutDisplayLabel(QString::fromUtf8(c.text)), QString::fromUtf8(c.label)) << c.text;
    }
}

TEST(ShortcutSpecs, KeyCodeSets)
{
    EXPECT_TRUE(ShortcutSpecs::isFunctionRowKeyCode(90));
    EXPECT_TRUE(ShortcutSpecs::isFunctionRowKeyCode(122));
    // 57 is a modifier-like lock key whose code lies outside the function row.
    EXPECT_FALSE(ShortcutSpecs::isFunctionRowKeyCode(57));
    for (quint16 arrow : {123, 124, 125, 126})
        EXPECT_TRUE(ShortcutSpecs::isDirectionalKeyCode(arrow));
    // 122 belongs to the function row and lies just below the arrow codes 123 to 126.
    EXPECT_FALSE(ShortcutSpecs::isDirectionalKeyCode(122));
}

TEST(ShortcutSpecs, StoredShortcutDecidesSpecsAndTheFnRole)
{
    test::SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setRecordingShortcut(QStringLiteral("Fn"));
    // With just the legacy text set, the store resolves to the Fn spec, which is also what makes
    // the Fn role active.
    EXPECT_EQ(ShortcutSpecs::currentShortcutSpecs(settings.get()), QList<HotKeySpec>{ShortcutSpecs::fnSpec()});
    EXPECT_TRUE(ShortcutSpecs::isFnShortcutActive(settings.get()));

    // A physical chord is watched by the tap and is never the Fn role, even
    // beside a legacy "Fn".
    settings->setRecordingShortcutV2Storage(chord("ctrl+opt")->encode());
    EXPECT_TRUE(ShortcutSpecs::currentShortcutSpecs(settings.get()).isEmpty());
    EXPECT_FALSE(ShortcutSpecs::isFnShortcutActive(settings.get()));

    // The chord and the legacy "Fn" remain stored; the binding outranks both, and its flag 0x80000
    // becomes the mask 2048.
    settings->setRecordingHotkeyBinding(HotkeyBinding{49, 0x80000});
    EXPECT_EQ(ShortcutSpecs::currentShortcutSpecs(settings.get()),
              (QList<HotKeySpec>{{49, 2048, QStringLiteral("⌥Space")}}));
    EXPECT_FALSE(ShortcutSpecs::isFnShortcutActive(settings.get()));
    // Null settings have no Fn role, in line with the empty list they give for the specs.
    EXPECT_FALSE(ShortcutSpecs::isFnShortcutActive(nullptr));
}
