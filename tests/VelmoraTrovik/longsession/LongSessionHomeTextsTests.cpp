// The usage tips of the home page.

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using LongSessionL10n::HomeKeycap;
using LongSessionL10n::HomeTip;

// The symbol and the spoken name are the same here, so a tip's label ends in the text its keycap
// shows. The keys used below differ in the two: ⌘ is read as Command.
const HomeKeycap kMiddleMouse { QStringLiteral("Middle mouse"), QStringLiteral("Middle mouse") };

// The first words of the four general tips, in English.
const QStringList kGeneralTipsEn {
    QStringLiteral(
        "Home’s Start Recording is for long sessions; you can also drop audio or video onto Import File."),
    QStringLiteral("If a record is in the wrong place, Move to Folder also moves its Desktop document."),
    QStringLiteral("Returning Home during a long session does not interrupt transcription or structuring."),
    QStringLiteral("Folder keywords are used later when generating the structured draft."),
};

// Takes the part of a tip that stands before its keycaps; keys and trailing text are left out and
// need checks of their own.
QStringList leadings(const QList<HomeTip>& tips)
{
    QStringList result;
    for (const HomeTip& tip : tips)
        result.append(tip.leading);
    return result;
}

// The expected counts add up from groups: four general tips, three more with a shortcut, and one
// mouse tip if the shortcut is set but is not the middle mouse button. That gives 4, 7 (4 + 3) or
// 8 (4 + 3 + 1).
TEST(LongSessionHomeTips, TheShortcutTipsComeOnlyWithAShortcutAndTheMouseTipOnlyWithoutTheMouse)
{
    const QList<HomeKeycap> keys { { "⌘", "Command" }, { "⇧", "Shift" } };
    // The second row turns on hold and middle without any keys and still expects four tips:
    // without a shortcut the two flags add nothing.
    const struct {
        const char* name;
        QList<HomeKeycap> keys;
        bool hold;
        bool middle;
        int count;
        bool mouseTip;
    } cases[] = {
        { "no shortcut", {}, false, false, 4, false },
        { "no shortcut, middle mouse set", {}, true, true, 4, false },
        { "keys, hold to talk, middle mouse", keys, true, true, 7, false },
        { "keys, toggle", keys, false, false, 8, true },
        { "keys, hold to talk", keys, true, false, 8, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<HomeTip> tips
            = LongSessionL10n::homeUsageTips(AppLanguage::en, c.keys, c.hold, c.middle, kMiddleMouse);
        // Fatal on a mismatch, because the code below indexes from the size: a list shorter than
        // four would give a negative index.
        ASSERT_EQ(tips.size(), c.count);
        // The general tips close the list, without keys.
        EXPECT_EQ(leadings(tips).mid(tips.size() - 4), kGeneralTipsEn);
        // With eight tips this visits indexes 4 to 7, with four tips the whole list.
        for (qsizetype i = tips.size() - 4; i < tips.size(); ++i) {
            EXPECT_TRUE(tips[i].keys.isEmpty());
            EXPECT_TRUE(tips[i].trailing.isEmpty());
        }
        // Without a shortcut the general tips are the whole list, so the positions checked below
        // would hold general tips instead of shortcut ones.
        if (c.keys.isEmpty())
            continue;
        EXPECT_EQ(tips[0].keys, c.keys);
        EXPECT_EQ(tips[1].leading,
            QStringLiteral("With Auto-paste on, stopping via the shortcut pastes into the text field."));
        EXPECT_TRUE(tips[1].keys.isEmpty());
        EXPECT_EQ(tips[2].keys, c.keys);
        // Index 3 exists in both shortcut cases. With seven tips it is already the first general
        // tip, which has no keys, so the comparison is false; with eight it is the mouse tip.
        const bool hasMouseTip = tips[3].keys == QList<HomeKeycap> { kMiddleMouse };
        EXPECT_EQ(hasMouseTip, c.mouseTip);
        if (c.mouseTip) {
            // The label joins the leading text, the spoken names of the keys and the trailing text
            // into one sentence.
            EXPECT_EQ(tips[3].accessibilityLabel(),
                QStringLiteral(
                    "To start with the mouse, change the recording shortcut in Settings to Middle mouse."));
        }
    }
}

// Compares whole labels, so a missing space around the keycaps or a tip left in another language
// shows up as a difference.
TEST(LongSessionHomeTips, EachTipIsWrittenInEachLanguage)
{
    const QList<HomeKeycap> keys { { "⌘", "Command" }, { "⇧", "Shift" } };
    const struct {
        AppLanguage language;
        QStringList labels;
    } cases[] = {
        { AppLanguage::en,
            QStringList {
                QStringLiteral("Press Command Shift to start short dictation; press again to stop."),
                QStringLiteral("With Auto-paste on, stopping via the shortcut pastes into the text field."),
                // U+2014 in the middle, the trailing text's own space first.
                QStringLiteral("Use Command Shift to start short dictation from other apps — no need to "
                               "return to Velmora first."),
                QStringLiteral(
                    "To start with the mouse, change the recording shortcut in Settings to Middle mouse."),
            } + kGeneralTipsEn },
        { AppLanguage::zhCN,
            {
                QStringLiteral("按一下 Command Shift 开始短录音（语音输入）；再按一下结束。"),
                QStringLiteral("开启「自动粘贴到输入框」后，用快捷键结束会自动贴到输入框。"),
                QStringLiteral("在别的应用里也能用 Command Shift 触发短录音，不必先回到 Velmora。"),
                QStringLiteral("想用手直接开录时，可在设置里把录音快捷键改成 Middle mouse。"),
                QStringLiteral("首页的「开始录音」是长录音；音视频文件也可以直接拖到「导入文件」。"),
                QStringLiteral("记错位置时，用「移到记录夹」会把桌面上的记录文档一并挪到目标夹。"),
                QStringLiteral("长录音进行中回到首页，不会打断正在跑的转写和整理。"),
                QStringLiteral("给记录夹写上关键词，之后生成整理稿时会用到这些词。"),
            } },
        { AppLanguage::zhTW,
            {
                QStringLiteral("按一下 Command Shift 開始短錄音（語音輸入）；再按一下結束。"),
                QStringLiteral("開啟「自動貼上到輸入框」後，用快速鍵結束會自動貼到輸入框。"),
                QStringLiteral("在別的應用程式裡也能用 Command Shift 觸發短錄音，不必先回到 Velmora。"),
                QStringLiteral("想用手直接開錄時，可在設定裡把錄音快速鍵改成 Middle mouse。"),
                QStringLiteral("首頁的「開始錄音」是長錄音；音訊或影片也可以直接拖到「匯入檔案」。"),
                QStringLiteral("記錯位置時，用「移到記錄夾」會把桌面上的記錄文件一併挪到目標夾。"),
                QStringLiteral("長錄音進行中回到首頁，不會打斷正在跑的轉寫和整理。"),
                QStringLiteral("給記錄夾寫上關鍵詞，之後產生整理稿時會用到這些詞。"),
            } },
    };
    // Neither hold to talk nor the middle mouse button is set, which gives the longest list: three
    // shortcut tips, the mouse tip and four general ones, eight labels in each language.
    for (const auto& c : cases) {
        QStringList labels;
        for (const HomeTip& tip :
            LongSessionL10n::homeUsageTips(c.language, keys, false, false, kMiddleMouse))
            labels.append(tip.accessibilityLabel());
        // Comparing the lists as a whole also checks order and count. The language is added to the
        // message because the rows have no name to trace.
        EXPECT_EQ(labels, c.labels) << toString(c.language).toStdString();
    }
}

} // namespace
} // namespace velmora::test
