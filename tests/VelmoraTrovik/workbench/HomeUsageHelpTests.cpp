/*
 * Checks the help entry of the home page and its popover: how tips are grouped, which keycaps and
 * words they show, and how the guide is restarted. The widget takes settings, language and the
 * open state through its dependencies, so the tests set a shortcut first, build the widget, click
 * the entry and read the labels. Since the popover exists only while it is open, its contents are
 * looked up after the click. Some tests also save a grab of it for viewing.
 */
#include "VelmoraTrovik/workbench/home/HomeUsageHelp.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/panel/HomeUsageTipsCarousel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"
#include "VelmoraTrovik/workbench/kit/HomeShortcutKeycaps.h"

#include "support/FakeClock.h"
#include "support/Gallery.h"
#include "support/ScopedTestHome.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using LongSessionL10n::HomeKeycap;
using LongSessionL10n::HomeTip;

QStringList symbolsOf(const QList<HomeUsageHelp::TipGroup>& groups)
{
    QStringList symbols;
    for (const HomeUsageHelp::TipGroup& group : groups)
        symbols.append(group.symbol);
    return symbols;
}

// The tips stand in topics: the shortcut tips first, then the recording
// tips (first and third of the last four) and the folder tips.
TEST(HomeUsageHelpTest, TipGroups)
{
    // One keycap is enough to bring in the shortcut tips. With an empty list just the four general
    // tips remain.
    const QList<HomeKeycap> keys { { QStringLiteral("⌘"), QStringLiteral("Command") } };
    const QList<HomeTip> withKeys = LongSessionL10n::homeUsageTips(AppLanguage::en, keys, false, false,
        { QStringLiteral("Middle mouse"), QStringLiteral("Middle mouse") });
    const QList<HomeTip> withoutKeys = LongSessionL10n::homeUsageTips(AppLanguage::en, {}, false, false,
        { QStringLiteral("Middle mouse"), QStringLiteral("Middle mouse") });
    ASSERT_EQ(withoutKeys.size(), 4);
    ASSERT_GT(withKeys.size(), 4);

    const QList<HomeUsageHelp::TipGroup> full = HomeUsageHelp::tipGroups(withKeys);
    EXPECT_EQ(symbolsOf(full), (QStringList { "keyboard", "waveform", "folder" }));
    // Everything before the last four tips belongs to the shortcuts. With 8 tips, 0 to 3 go under
    // the keyboard, 4 and 6 under the waveform, and 5 and 7 under the folder.
    EXPECT_EQ(full[0].tips, withKeys.first(withKeys.size() - 4));
    const qsizetype n = withKeys.size();
    EXPECT_EQ(full[1].tips, (QList<HomeTip> { withKeys[n - 4], withKeys[n - 2] }));
    EXPECT_EQ(full[2].tips, (QList<HomeTip> { withKeys[n - 3], withKeys[n - 1] }));

    // With exactly four tips nothing is left for the keyboard group, and it is dropped instead of
    // standing empty.
    EXPECT_EQ(symbolsOf(HomeUsageHelp::tipGroups(withoutKeys)), (QStringList { "waveform", "folder" }));
    // Three tips are too few for the split by position, so they come back as a single group with
    // its own symbol.
    EXPECT_EQ(symbolsOf(HomeUsageHelp::tipGroups(withoutKeys.first(3))), (QStringList { "lightbulb" }));
}

// The order of the members matters. The defaults need the test home and the clock, and the
// settings need the defaults. The host is destroyed before all of these, so the help widgets it
// owns never outlive the settings they point to.
struct HelpFixture : ::testing::Test {
    HomeUsageHelp* makeHelp(AppLanguage language = AppLanguage::en, AppSettings* with = nullptr)
    {
        HomeUsageHelp::Dependencies dependencies;
        // A null argument means the fixture's own settings. Other settings must live as long as
        // the widget.
        dependencies.settings = with ? with : &settings;
        dependencies.language = [language] { return language; };
        // Whether the popover is open is kept in the test and not in the widget, so a test can
        // both read it and set it.
        dependencies.isPresented = [this] { return presented; };
        dependencies.setPresented = [this](bool value) { presented = value; };
        dependencies.restartGuide = [this] {
            // Checks the order as well as the result: the popover must already be closed when the
            // guide is asked to restart.
            EXPECT_FALSE(presented);
            ++restarts;
        };
        auto* help = new HomeUsageHelp(std::move(dependencies), &host);
        host.resize(600, 200);
        host.show();
        QApplication::processEvents();
        return help;
    }

    test::ScopedTestHome home;
    test::FakeClock clock;
    UserDefaults defaults { home.configHome() + QStringLiteral("/velmora-defaults.json"), clock };
    AppSettings settings { defaults };
    QWidget host;
    bool presented = false;
    int restarts = 0;
};

// The entry opens the popover; "Show how to use Velmora" closes it before
// the guide starts again.
TEST_F(HelpFixture, TheEntryOpensThePopoverAndItsButtonRestartsTheGuide)
{
    // The spaces and capitals are deliberate: the stored text has to be recognised as the middle
    // button all the same.
    settings.setRecordingShortcutStorage(QStringLiteral(" MouseMiddle "));
    HomeUsageHelp* help = makeHelp();
    EXPECT_EQ(help->entry()->currentLabel().keycaps, (QStringList { QStringLiteral("Middle mouse") }));
    help->entry()->click();
    QApplication::processEvents();
    EXPECT_TRUE(presented);
    ASSERT_NE(help->popover(), nullptr);
    auto* content = help->popover()->findChild<QWidget*>(QStringLiteral("homeUsageHelp.content"));
    ASSERT_NE(content, nullptr);
    // Middle mouse: no tip suggests switching to it.
    const HomeKeycap middle { QStringLiteral("Middle mouse"), QStringLiteral("Middle mouse") };
    // The expected number comes from the tip list itself, so it follows when tips are added. The
    // check after it shows that the flag really shortens the list, as otherwise equal counts would
    // prove nothing about the missing tip.
    EXPECT_EQ(help->popover()->findChildren<QWidget*>(QStringLiteral("homeUsageHelp.tip")).size(),
        LongSessionL10n::homeUsageTips(AppLanguage::en, { middle }, false, true, middle).size());
    EXPECT_LT(LongSessionL10n::homeUsageTips(AppLanguage::en, { middle }, false, true, middle).size(),
        LongSessionL10n::homeUsageTips(AppLanguage::en, { middle }, false, false, middle).size());
    // Grabbed before the click on restart, which closes the popover and leaves content without a
    // widget to draw.
    ASSERT_TRUE(content->grab().save(
        test::galleryFolder(QStringLiteral("onboarding")) + QStringLiteral("/usage-help-popover-en.png")));
    auto* restart = help->popover()->findChild<QPushButton*>(QStringLiteral("homeUsageHelp.restartGuide"));
    ASSERT_NE(restart, nullptr);
    restart->click();
    QApplication::processEvents();
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(presented);
    EXPECT_EQ(help->popover(), nullptr);
}

// The keycaps of the entry and of the popover's first tip, and the tip read
// out, carry the PC keyboard's words for the stored glyphs in all three
// languages; the stored text keeps its glyphs.
TEST_F(HelpFixture, TheShortcutTipsShowAndReadThePcKeyboardWords)
{
    // The chord flag chooses which of the two shortcut settings receives the text, and hold
    // chooses the trigger mode. The last two fields are what the entry and the first tip must then
    // show.
    struct Case {
        const char* stored;
        bool chord;
        bool hold;
        AppLanguage language;
        QStringList keycaps;
        const char* tip;
    };
    const Case cases[] = {
        { "⌃⌥K", false, false, AppLanguage::en, { "Ctrl", "Alt", "K" },
            "Press Ctrl Alt K to start short dictation; press again to stop." },
        { "⌃⌥K", false, true, AppLanguage::zhCN, { "Ctrl", "Alt", "K" },
            "按住 Ctrl Alt K 开始短录音（语音输入），松开后结束，并把文字送出。" },
        { "cmd+shift+space", true, false, AppLanguage::zhTW, { "Super", "Shift", "空格" },
            "按一下 Super Shift 空格 開始短錄音（語音輸入）；再按一下結束。" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip);
        // Each case gets a new store, so a shortcut saved by the one before cannot show through.
        test::SettingsTestStore store;
        std::unique_ptr<AppSettings> stored = store.makeSettings();
        const QString text = QString::fromUtf8(c.stored);
        if (c.chord) {
            // The text is turned into a chord and stored in its encoded form, so this case goes
            // through the newer setting while the others use the plain text.
            const std::optional<RecordingShortcutChord> chord = RecordingShortcutChord::migrateLegacy(text);
            ASSERT_TRUE(chord);
            stored->setRecordingShortcutV2Storage(chord->encode());
        } else {
            stored->setRecordingShortcutStorage(text);
        }
        stored->setRecordingTriggerModeStorage(c.hold ? QStringLiteral("hold") : QStringLiteral("toggle"));
        // Each case starts with the popover closed, whatever the case before left in the flag.
        presented = false;
        HomeUsageHelp* help = makeHelp(c.language, stored.get());
        EXPECT_EQ(help->entry()->currentLabel().keycaps, c.keycaps);
        help->entry()->click();
        QApplication::processEvents();
        ASSERT_NE(help->popover(), nullptr);
        const QList<QLabel*> tips = help->popover()->findChildren<QLabel*>(QStringLiteral("homeUsageHelp.tip"));
        ASSERT_FALSE(tips.isEmpty());
        // The accessible name is plain text and is compared whole. The visible text is markup, so
        // below only the escaped keycaps are searched for in it.
        EXPECT_EQ(tips.first()->accessibleName(), QString::fromUtf8(c.tip));
        EXPECT_TRUE(tips.first()->text().contains(c.keycaps.join(u' ').toHtmlEscaped()))
            << tips.first()->text().toStdString();
        // The chord case never wrote this setting, so there is no stored text to compare.
        if (!c.chord) {
            EXPECT_EQ(stored->recordingShortcutStorage(), text);
        }
        if (c.language == AppLanguage::zhTW) {
            ASSERT_TRUE(help->popover()->grab().save(test::galleryFolder(QStringLiteral("onboarding"))
                + QStringLiteral("/usage-help-popover-keys-zhTW.png")));
        }
        // The settings of this case end with the loop body, while the host would keep the widget
        // until the end of the test. Deleting it here keeps it from pointing to settings that are
        // gone.
        delete help;
    }
}

// With no language stored, the keycaps speak the first system language
// that names one of the three, and English when none does: the space key
// reads "空格" under Hong Kong Chinese and "Space" under French and German.
TEST(HomeUsageHelpTest, TheSpaceKeycapFollowsTheSystemLanguages)
{
    struct Case {
        QStringList preferred;
        QString space;
    };
    const Case cases[] = {
        { { QStringLiteral("zh_HK"), QStringLiteral("en") }, QString::fromUtf8("空格") },
        { { QStringLiteral("fr"), QStringLiteral("de") }, QStringLiteral("Space") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred.join(u',').toStdString());
        test::SettingsTestStore store;
        store.preferredLanguages = c.preferred;
        std::unique_ptr<AppSettings> settings = store.makeSettings();
        // A stored language would take precedence and the system list would go untested, so its
        // absence is checked first.
        ASSERT_FALSE(store.defaults->string(QStringLiteral("appLanguage")));
        const std::optional<RecordingShortcutChord> chord
            = RecordingShortcutChord::migrateLegacy(QStringLiteral("cmd+shift+space"));
        ASSERT_TRUE(chord);
        settings->setRecordingShortcutV2Storage(chord->encode());
        // Declared after the settings, so the host and the widget in it are destroyed before the
        // settings they read.
        QWidget host;
        // The callbacks for opening stay empty, because this test reads the entry and never clicks
        // it.
        HomeUsageHelp::Dependencies dependencies;
        dependencies.settings = settings.get();
        // As the application does: the language of the moment, by the rule.
        dependencies.language = [&settings] { return settings->appLanguage(); };
        auto* help = new HomeUsageHelp(std::move(dependencies), &host);
        const QStringList keycaps = help->entry()->currentLabel().keycaps;
        // The chord has three keys, as in Super, Shift, Space. Checking the count first makes sure
        // that last() has an element to return and that it is the space key.
        ASSERT_EQ(keycaps.size(), 3);
        EXPECT_EQ(keycaps.last(), c.space);
    }
}

// Every tip of the popover shows all its lines: with the keycaps tips the
// popover is taller than two thirds of the screen, and still whole.
TEST_F(HelpFixture, EveryTipOfThePopoverShowsAllItsLines)
{
    settings.setRecordingShortcutStorage(QStringLiteral("ctrl+opt+k"));
    HomeUsageHelp* help = makeHelp();
    help->entry()->click();
    QApplication::processEvents();
    ASSERT_NE(help->popover(), nullptr);
    const QList<QLabel*> tips = help->popover()->findChildren<QLabel*>(QStringLiteral("homeUsageHelp.tip"));
    // Half of the eight are shortcut tips, as the last four are the recording and folder ones. A
    // fixed number keeps the loop below from passing on a shorter list.
    ASSERT_EQ(tips.size(), 8);
    // heightForWidth gives the height that the wrapped text needs at the width the label was
    // given. A label lower than that would cut off its last lines.
    for (QLabel* tip : tips)
        EXPECT_GE(tip->height(), tip->heightForWidth(tip->width())) << tip->accessibleName().toStdString();
    ASSERT_TRUE(help->popover()->grab().save(
        test::galleryFolder(QStringLiteral("onboarding")) + QStringLiteral("/usage-help-popover-keys-en.png")));
}

} // namespace
} // namespace velmora
