/*
 * Checks the usage-help row from its text to its behaviour. The static label function turns a list
 * of tips into the visible words, the tooltip and the spoken label, and is tested without a
 * widget. Live rows in a shown window then prove that click and keyboard both open the help, and
 * that hover and focus change the ink. The last test goes one step back and derives the tips and
 * the action hint from stored settings.
 */
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/KeyCodeMap.h"
#include "VelmoraTrovik/panel/HomeUsageTipsCarousel.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using LongSessionL10n::HomeKeycap;
using LongSessionL10n::HomeTip;

// One string fills both fields of the keycap, and both Chinese settings share the same name. The
// tests pass it in as a suggestion and recognise it again in the result.
HomeKeycap middleMouse(AppLanguage language)
{
    const QString name
        = language == AppLanguage::en ? QStringLiteral("Middle mouse") : QStringLiteral("鼠标中键");
    return { name, name };
}

// The common sample: a two-key shortcut in hold mode that does not use the middle button.
// fromDisplayKey turns the symbol into "Alt" and translates Space, so the Chinese rows expect
// "空格".
QList<HomeTip> shortcutTips(AppLanguage language)
{
    const QList<HomeKeycap> keys { HomeKeycap::fromDisplayKey("⌥", language),
        HomeKeycap::fromDisplayKey("Space", language) };
    return LongSessionL10n::homeUsageTips(language, keys, true, false, middleMouse(language));
}

TEST(HomeUsageTipsCarousel, LabelsTheShortcutAndTheHelpInEachLanguage)
{
    // The visible hint and the spoken label are separate texts. The spoken one is the help word, a
    // colon and the whole first tip with its key names, so a screen reader gets the full
    // instruction while the row shows the short one.
    const struct {
        AppLanguage language;
        QString dictation;
        QString space;
        QString hint;
        QString help;
        QString accessibility;
    } cases[] = {
        { AppLanguage::zhCN, "语音输入", "空格", "按住说话，松开发送", "使用帮助",
            "使用帮助：按住 Alt 空格 开始短录音（语音输入），松开后结束，并把文字送出。" },
        { AppLanguage::zhTW, "語音輸入", "空格", "按住說話，鬆開送出", "使用說明",
            "使用說明：按住 Alt 空格 開始短錄音（語音輸入），鬆開後結束，並把文字送出。" },
        { AppLanguage::en, "Dictation", "Space", "Hold to talk, release to send", "Usage help",
            "Usage help: Hold Alt Space to start short dictation; release to stop and deliver the text." },
    };
    for (const auto& c : cases) {
        const QString hint = LongSessionL10n::homeShortcutActionHint(c.language, true, false);
        EXPECT_EQ(hint, c.hint);
        // The third argument says whether the help is showing. It is false here, so the tooltip
        // repeats the help word.
        const auto label = HomeUsageTipsCarousel::label(shortcutTips(c.language), c.language, false, hint);
        EXPECT_TRUE(label.showsShortcut);
        EXPECT_EQ(label.dictationWord, c.dictation);
        EXPECT_EQ(label.keycaps, (QStringList { "Alt", c.space }));
        EXPECT_EQ(label.actionHint, c.hint);
        EXPECT_EQ(label.helpWord, c.help);
        EXPECT_EQ(label.toolTip, c.help);
        EXPECT_EQ(label.accessibilityLabel, c.accessibility);
    }
}

TEST(HomeUsageTipsCarousel, ShowsOnlyTheHelpWithoutShortcutKeys)
{
    // No tips: only the help part, and the dictation word stands in for the
    // spoken tip, right after the colon.
    const auto none
        = HomeUsageTipsCarousel::label({}, AppLanguage::en, false, "Press to start, press again to stop");
    // A hint was passed in, yet it must come out empty below: without keycaps there is nothing for
    // it to describe.
    EXPECT_FALSE(none.showsShortcut);
    EXPECT_TRUE(none.dictationWord.isEmpty());
    EXPECT_TRUE(none.keycaps.isEmpty());
    EXPECT_TRUE(none.actionHint.isEmpty());
    EXPECT_EQ(none.accessibilityLabel, QStringLiteral("Usage help: Dictation"));

    // A first tip without keys looks the same but is still read out.
    const auto keyless
        = LongSessionL10n::homeUsageTips(AppLanguage::en, {}, false, false, middleMouse(AppLanguage::en));
    const auto label = HomeUsageTipsCarousel::label(keyless, AppLanguage::en, false, "Press to start");
    EXPECT_FALSE(label.showsShortcut);
    EXPECT_TRUE(label.keycaps.isEmpty());
    // The expected text is taken from the tip itself, so rewording the tip does not break this
    // check, while dropping it from the label does.
    EXPECT_EQ(label.accessibilityLabel, "Usage help: " + keyless.first().accessibilityLabel());

    // Only the first tip counts; an empty hint is left out; no tooltip while
    // the help shows.
    QList<HomeTip> two = shortcutTips(AppLanguage::en);
    two.append(HomeTip { "Then ", { HomeKeycap { "X", "X" } }, " more." });
    const auto first = HomeUsageTipsCarousel::label(two, AppLanguage::en, true, QString());
    // The "X" of the second tip must not turn up among the keycaps.
    EXPECT_EQ(first.keycaps, (QStringList { "Alt", "Space" }));
    EXPECT_TRUE(first.actionHint.isEmpty());
    EXPECT_TRUE(first.toolTip.isEmpty());
}

TEST(HomeUsageTipsCarousel, TheWholeRowIsOneButtonThatOpensTheHelp)
{
    // Counts the calls of the open callback. It is declared before the window that owns the row,
    // so the captured reference stays valid for as long as the row lives.
    int opened = 0;
    const QString hint = LongSessionL10n::homeShortcutActionHint(AppLanguage::en, true, false);
    QWidget window;
    auto* row = new HomeUsageTipsCarousel(
        shortcutTips(AppLanguage::en), AppLanguage::en, false, hint, [&opened] { ++opened; }, &window);
    // The row is made wide on purpose, so that its centre at x 260 falls in the gap between the
    // shortcut and the help.
    row->resize(520, row->sizeHint().height());
    window.resize(540, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The row keeps a minimum height of 28 pixels as a click target.
    EXPECT_GE(row->height(), 28);
    EXPECT_EQ(row->toolTip(), QStringLiteral("Usage help"));
    EXPECT_EQ(row->accessibleName(),
        "Usage help: Hold Alt Space to start short dictation; release to stop and deliver the text.");

    // The empty middle of the row is clickable too.
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(row->width() / 2, row->height() / 2));
    EXPECT_EQ(opened, 1);

    row->setFocus(Qt::TabFocusReason);
    // Without the focus the key press below would say nothing about keyboard use, so the test
    // stops here if the focus did not arrive.
    ASSERT_TRUE(row->hasFocus());
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(opened, 2);

    // Once the help is open the tooltip would only repeat it, so the live row has to drop it just
    // as label does.
    row->setHelpPresented(true);
    EXPECT_TRUE(row->toolTip().isEmpty());
}

TEST(HomeUsageTipsCarousel, HoverAndFocusStrengthenTheInk)
{
    QWidget window;
    auto* row = new HomeUsageTipsCarousel(
        {}, AppLanguage::en, false, QString(), [] {}, &window);
    // A second widget that accepts focus gives the test somewhere to move the focus to, so the row
    // can be brought to rest and later lose the focus again.
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    other->move(0, 40);
    window.resize(300, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The offscreen pointer may start over the row.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    other->setFocus(Qt::TabFocusReason);

    // Taken only after the leave event and the focus change above. Otherwise the resting colour
    // might already be the strengthened one and the comparisons below would mean nothing.
    const QColor rest = row->foreground();
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovering());
    const QColor hovered = row->foreground();
    EXPECT_NE(hovered, rest);
    QCoreApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->isHovering());
    EXPECT_EQ(row->foreground(), rest);

    row->setFocus(Qt::TabFocusReason);
    // Focus alone gives the same ink as hover alone; the pointer has already left the row at this
    // point.
    EXPECT_EQ(row->foreground(), hovered);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(row->foreground(), rest);
}

TEST(HomeUsageTipsCarousel, BuildsTheShortcutHintFromTheStoredShortcut)
{
    // Settings go to a file in a temporary folder, so the test neither reads nor changes the
    // user's own. The folder is declared first and so is removed last, after the objects that use
    // the file.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"), Clock::system());
    AppSettings settings(defaults);

    settings.setRecordingTriggerModeStorage("hold");
    // The legacy text form runs the modifier symbol and the key name together; it has to come
    // apart into two keycaps.
    settings.setRecordingShortcutStorage("⌥Space");
    auto hint
        = HomeUsageTipsCarousel::shortcutHint(settings, AppLanguage::zhCN, middleMouse(AppLanguage::zhCN));
    // The full list: the shortcut's three tips, the middle-mouse suggestion
    // with the given keycap, the four general tips.
    ASSERT_EQ(hint.tips.size(), 8);
    EXPECT_EQ(hint.tips.first().keys, (QList<HomeKeycap> { { "Alt", "Alt" }, { "空格", "空格" } }));
    // Index 3 is the first place after the shortcut's three tips. It holds the very keycap that
    // was passed in.
    EXPECT_EQ(hint.tips[3].keys, (QList<HomeKeycap> { middleMouse(AppLanguage::zhCN) }));
    EXPECT_EQ(hint.actionHint, QStringLiteral("按住说话，松开发送"));

    settings.setRecordingTriggerModeStorage("toggle");
    settings.setRecordingShortcutStorage("MouseMiddle");
    hint = HomeUsageTipsCarousel::shortcutHint(settings, AppLanguage::en, middleMouse(AppLanguage::en));
    // The keycap comes from the stored text, so it reads "M3" and not the "Middle mouse" name
    // passed in for the suggestion.
    EXPECT_EQ(hint.tips.first().keys, (QList<HomeKeycap> { { "M3", "M3" } }));
    // Mouse shortcuts are clicked and keys are pressed; the wording follows the kind of shortcut
    // here and in the hints below.
    EXPECT_EQ(hint.tips.first().leading, "Click ");
    EXPECT_EQ(hint.tips.size(), 7) << "no middle-mouse suggestion while it is the shortcut";
    EXPECT_EQ(hint.actionHint, "Click to start, click again to stop");

    // A binding wins over the legacy text.
    settings.setRecordingHotkeyBinding(HotkeyBinding { 49, KeyCodeMap::commandFlag | KeyCodeMap::shiftFlag });
    // "MouseMiddle" and the toggle mode are still stored from the step before. Keyboard keycaps in
    // the result therefore prove that the binding took over, while the hint still describes a
    // toggle.
    hint = HomeUsageTipsCarousel::shortcutHint(settings, AppLanguage::en, middleMouse(AppLanguage::en));
    // The flags are combined with the command flag first, but the keycaps come in a fixed order:
    // Shift, then Super for the command flag, then the key.
    EXPECT_EQ(hint.tips.first().keys,
        (QList<HomeKeycap> { { "Shift", "Shift" }, { "Super", "Super" }, { "Space", "Space" } }));
    EXPECT_EQ(hint.actionHint, "Press to start, press again to stop");
}

} // namespace
} // namespace velmora
