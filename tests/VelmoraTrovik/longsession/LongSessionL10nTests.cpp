/*
 * Pins the wording and key labels of the home screen's shortcut tips. One test turns single
 * display keys into keycaps, each a shown label paired with a name; the other passes ready keycaps
 * to homeUsageTips and reads the first tip's label beside the short hint from
 * homeShortcutActionHint.
 */
#include "VelmoraTrovik/longsession/LongSessionL10n.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using LongSessionL10n::HomeKeycap;
using LongSessionL10n::HomeTip;

// Surrounding blanks are dropped even from a key that is otherwise kept: " Right Ctrl " becomes
// "Right Ctrl" in both fields. Matching is not simply case-blind, since "command" is recognised
// while "CTRL" comes back unchanged. Of the named keys here, only the space key changes with the
// language.
TEST(LongSessionL10nHomeKeycap, NamesModifiersSpaceAndFnAndKeepsOtherKeys)
{
    const struct {
        const char* key;
        AppLanguage language;
        HomeKeycap keycap;
    } cases[] = {
        { "⌘", AppLanguage::en, { "⌘", "Command" } },
        { " Cmd ", AppLanguage::en, { "⌘", "Command" } },
        { "command", AppLanguage::zhCN, { "⌘", "Command" } },
        { "Shift", AppLanguage::en, { "⇧", "Shift" } },
        { "alt", AppLanguage::en, { "⌥", "Option" } },
        { "Option", AppLanguage::zhTW, { "⌥", "Option" } },
        { "Ctrl", AppLanguage::en, { "⌃", "Control" } },
        { "⌃", AppLanguage::en, { "⌃", "Control" } },
        { "Space", AppLanguage::en, { "Space", "Space" } },
        { "␣", AppLanguage::zhCN, { "空格", "空格" } },
        { "space", AppLanguage::zhTW, { "空格", "空格" } },
        { "fn", AppLanguage::en, { "Fn", "Fn" } },
        { " Right Ctrl ", AppLanguage::en, { "Right Ctrl", "Right Ctrl" } },
        { "CTRL", AppLanguage::en, { "CTRL", "CTRL" } },
        { "F5", AppLanguage::zhCN, { "F5", "F5" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeKeycap::fromDisplayKey(QString::fromUtf8(c.key), c.language), c.keycap) << c.key;
}

TEST(LongSessionL10nHomeTips, TheShortDictationTipFollowsTheTrigger)
{
    // The label joins the second field of each keycap, giving "Option Space" and not "⌥ Space".
    // The keycaps arrive already worded, so the Chinese labels carry the same "Option Space".
    const QList<HomeKeycap> keys { { "⌥", "Option" }, { "Space", "Space" } };
    // Hold wins over middle: with both true the English text says "Hold", not "Click". Middle
    // picks between "Click" and "Press" once hold is false.
    const struct {
        AppLanguage language;
        bool hold;
        bool middle;
        QString label;
        QString hint;
    } cases[] = {
        { AppLanguage::en, true, true,
            "Hold Option Space to start short dictation; release to stop and deliver the text.",
            "Hold to talk, release to send" },
        { AppLanguage::en, false, true, "Click Option Space to start short dictation; click again to stop.",
            "Click to start, click again to stop" },
        { AppLanguage::en, false, false, "Press Option Space to start short dictation; press again to stop.",
            "Press to start, press again to stop" },
        { AppLanguage::zhCN, false, false, "按一下 Option Space 开始短录音（语音输入）；再按一下结束。",
            "按一下开始，再按一下结束" },
        { AppLanguage::zhTW, false, true, "點一下 Option Space 開始短錄音（語音輸入）；再點一下結束。",
            "點一下開始，再點一下結束" },
        { AppLanguage::zhTW, true, false,
            "按住 Option Space 開始短錄音（語音輸入），鬆開後結束，並把文字送出。", "按住說話，鬆開送出" },
    };
    for (const auto& c : cases) {
        const auto tips = LongSessionL10n::homeUsageTips(c.language, keys, c.hold, c.middle);
        // This has to be an ASSERT, because calling first() on an empty list is invalid.
        ASSERT_FALSE(tips.isEmpty());
        EXPECT_EQ(tips.first().keys, keys);
        EXPECT_EQ(tips.first().accessibilityLabel(), c.label);
        EXPECT_EQ(LongSessionL10n::homeShortcutActionHint(c.language, c.hold, c.middle), c.hint);
    }
    // Without keycaps the tip is still in the list, just with no keys.
    EXPECT_TRUE(LongSessionL10n::homeUsageTips(AppLanguage::en, {}, true, false).first().keys.isEmpty());
}

} // namespace
} // namespace velmora
