/*
 * Checks how stored settings strings are turned into what the settings view shows, and what a pick
 * writes back. The first two tests call the binding functions directly on the fixture's settings;
 * the last two go through the pickers of a shown view. They hold the same rule from both sides:
 * reading or drawing an unusual stored value leaves it as it is, and only a write or a pick
 * replaces it.
 */
#include "SettingsViewFixture.h"

#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/settingsui/SettingsBindings.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"

#include <QTest>

namespace velmora {
namespace {

class SettingsBindingsTest : public test::SettingsViewFixture { };

// The two directions fall back differently. Reading takes anything but an exact "hold" as
// "toggle", while writing takes anything but an exact "toggle" as "hold". So "Hold" reads as
// "toggle", but a written "TOGGLE" is stored as "hold". Both compare case.
TEST_F(SettingsBindingsTest, TriggerModeReadsHoldOnlyForExactlyHoldAndStoresHoldForAnythingButToggle)
{
    struct Case {
        const char* stored;
        const char* reads;
    };
    for (const Case c : { Case { "hold", "hold" }, Case { "Hold", "toggle" }, Case { "", "toggle" },
             Case { "toggle", "toggle" }, Case { "press", "toggle" } }) {
        settings->setRecordingTriggerModeStorage(QString::fromUtf8(c.stored));
        EXPECT_EQ(SettingsBindings::triggerMode(*settings), QString::fromUtf8(c.reads)) << c.stored;
    }
    struct Write {
        const char* written;
        const char* stored;
    };
    // Connected after the first loop, so the five values stored there are not counted.
    int announcements = 0;
    QObject::connect(settings.get(), &AppSettings::objectWillChange, [&] { ++announcements; });
    for (const Write w : { Write { "toggle", "toggle" }, Write { "TOGGLE", "hold" }, Write { "hold", "hold" },
             Write { "", "hold" } }) {
        SettingsBindings::setTriggerMode(*settings, QString::fromUtf8(w.written));
        EXPECT_EQ(settings->recordingTriggerModeStorage(), QString::fromUtf8(w.stored)) << w.written;
    }
    // One announcement per write, even for the last two, which store "hold" over "hold".
    EXPECT_EQ(announcements, 4);
}

TEST_F(SettingsBindingsTest, LegacyShortcutDisplay)
{
    struct Case {
        const char* stored;
        AppLanguage language;
        const char* shown;
    };
    // Blank text gives nothing. The mouse name is matched without regard to outer spaces, case or
    // accents, and is translated, while key names stay the same in each language. In " ⌥ ⇧ f5 "
    // the spaces are dropped, the glyphs become Alt and Shift in their stored order, and the key
    // is capitalised: "Alt+Shift+F5".
    const Case cases[] = {
        { "", AppLanguage::en, "" },
        { "  \n", AppLanguage::en, "" },
        { "MouseMiddle", AppLanguage::en, "Middle mouse" },
        { "  mousemiddle ", AppLanguage::zhCN, "鼠标中键" },
        { "MouseMíddle", AppLanguage::zhTW, "滑鼠中鍵" },
        { "Fn", AppLanguage::en, "Right Ctrl" },
        { "Fn", AppLanguage::zhCN, "Right Ctrl" },
        // Stored glyph chords read as a PC keyboard names the keys, in every language.
        { "⌃⌥K", AppLanguage::en, "Ctrl+Alt+K" },
        { "⌃⌥K", AppLanguage::zhCN, "Ctrl+Alt+K" },
        { "⌃⌥K", AppLanguage::zhTW, "Ctrl+Alt+K" },
        { "⇧⌘Space", AppLanguage::en, "Shift+Super+Space" },
        { " ⌥ ⇧ f5 ", AppLanguage::zhCN, "Alt+Shift+F5" },
        { "⌘k", AppLanguage::zhTW, "Super+K" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsBindings::legacyShortcutDisplay(QString::fromUtf8(c.stored), c.language),
            QString::fromUtf8(c.shown))
            << c.stored;
}

TEST_F(SettingsBindingsTest, LanguageCardShowsTheParsedRecognitionLanguageAndStoresOnlyOnAPick)
{
    settings->setAppLanguageRaw(QStringLiteral("zhTW"));
    settings->setRecognitionLanguage(QStringLiteral("zh-Hant"));
    makeView();
    show();
    auto* recognition = find<SettingsSelectPicker>(QStringLiteral("settings.recognitionLanguage"));
    ASSERT_NE(recognition, nullptr);
    EXPECT_EQ(recognition->currentText(), QStringLiteral("繁體中文"));
    // Showing the page must not rewrite the stored code into the form the menu uses.
    EXPECT_EQ(settings->recognitionLanguage(), QStringLiteral("zh-Hant"));
    recognition->activated(recognition->findData(QStringLiteral("en"), Qt::UserRole));
    EXPECT_EQ(settings->recognitionLanguage(), QStringLiteral("en"));

    // Each language is named in itself, whatever the interface's language.
    auto* appLanguage = find<SettingsSelectPicker>(QStringLiteral("settings.appLanguage"));
    ASSERT_NE(appLanguage, nullptr);
    EXPECT_EQ(appLanguage->itemText(2), QStringLiteral("English"));
    // Index 2 was just checked to be English; a reordered menu fails there first.
    appLanguage->activated(2);
    EXPECT_EQ(settings->appLanguageRaw(), QStringLiteral("en"));
    settle();
    // Looked up again because the language change may have replaced the picker. The first two
    // names must not have turned into English.
    appLanguage = find<SettingsSelectPicker>(QStringLiteral("settings.appLanguage"));
    EXPECT_EQ(appLanguage->itemText(0), QStringLiteral("简体中文"));
    EXPECT_EQ(appLanguage->itemText(1), QStringLiteral("繁體中文"));
}

TEST_F(SettingsBindingsTest, AppearanceReadsUnknownValuesAsSystemAndStoresThePickedCase)
{
    // The capital D makes this an unknown value, as matching is exact, so it shows as the system
    // choice.
    settings->setAppThemePreferenceStorage(QStringLiteral("Dark"));
    EXPECT_EQ(SettingsBindings::appearance(*settings), AppThemePreference::system);
    makeView(std::nullopt);
    view->selectSection(SettingsSection::appearance);
    show();
    auto* picker = find<VLSegmentedPicker>(QStringLiteral("settings.appearance"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentValue(), QStringLiteral("system"));
    // Still the odd value after the view was drawn; the click on segment 2 below is what replaces
    // it with "dark".
    EXPECT_EQ(settings->appThemePreferenceStorage(), QStringLiteral("Dark"));
    QTest::mouseClick(picker->segment(2), Qt::LeftButton);
    EXPECT_EQ(settings->appThemePreferenceStorage(), QStringLiteral("dark"));
    settle();
    // Fetched anew, since the pick may have rebuilt the page and its picker.
    picker = find<VLSegmentedPicker>(QStringLiteral("settings.appearance"));
    QTest::mouseClick(picker->segment(0), Qt::LeftButton);
    EXPECT_EQ(settings->appThemePreferenceStorage(), QStringLiteral("system"));
}

} // namespace
} // namespace velmora
