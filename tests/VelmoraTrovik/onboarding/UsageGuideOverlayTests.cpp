/*
 * Checks the usage guide from its rules up to the live card. The rules turn a raw step and a few
 * facts into texts, sizes and percentages; GuideShortcut turns the stored shortcut settings into
 * keys and a spoken name; the overlay is driven by clicks and key presses. GuideFixture gives the
 * overlay callbacks into its own members, so a click ends in UsageGuideStorage or in a counter,
 * and a settings change shows up as a recomputed page once events are processed. The last test
 * saves the pages and shortcut drawings as images.
 */
#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/onboarding/GuideShortcut.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeError.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

#include "support/FakeClock.h"
#include "support/Gallery.h"
#include "support/ScopedTestHome.h"

#include <QApplication>

#include <cmath>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace UsageGuideRules;

// The stored step counts from 0 and the counter from 1, so raw 2 reads "3 / 5". The next step
// follows from the step in effect and not from the raw number: raw 9 leads to 1, not to 10. Step 4
// is the last and has no next one.
TEST(UsageGuideRulesTest, CounterTitlesAndButtonsFollowTheStoredStep)
{
    struct Case {
        qint64 raw;
        int counter;
        const char* title;
        QStringList secondary;
        std::optional<qint64> next;
    };
    const Case cases[] = {
        { 0, 1, "Velmora: from speech to useful notes", { "Later" }, 1 },
        { 1, 2, "Prepare a speech model", { "Back", "Set up later" }, 2 },
        { 2, 3, "Enable the permissions you need", { "Back", "Set up later" }, 3 },
        { 3, 4, "Try saying something", { "Back", "Set up later" }, 4 },
        { 4, 5, "You can finish setup later", { "Back" }, std::nullopt },
        // A stored value outside the steps behaves as the product step.
        { 9, 1, "Velmora: from speech to useful notes", { "Later" }, 1 },
        { -3, 1, "Velmora: from speech to useful notes", { "Later" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(counterNumber(c.raw), c.counter);
        EXPECT_EQ(counterText(c.raw), QStringLiteral("%1 / 5").arg(c.counter));
        EXPECT_EQ(title(c.raw, false, AppLanguage::en), QString::fromUtf8(c.title));
        EXPECT_EQ(secondaryTitles(c.raw, AppLanguage::en), c.secondary);
        EXPECT_EQ(nextStep(c.raw), c.next);
    }
    EXPECT_EQ(counterAccessibleLabel(2, AppLanguage::en), QStringLiteral("Step 3 of 5"));
    EXPECT_EQ(counterAccessibleLabel(2, AppLanguage::zhTW), QString::fromUtf8("第 3 步，共 5 步"));
    // The flag decides the last page's title: the table above passes false and gets "You can
    // finish setup later", while true gives the ready text.
    EXPECT_EQ(title(4, true, AppLanguage::en), QStringLiteral("You're ready"));
    EXPECT_EQ(title(4, true, AppLanguage::zhCN), QString::fromUtf8("可以开始了"));
}

// The four model facts are given by position, so reordering the bools of ModelStepFacts would
// still compile and quietly change what these rows test.
TEST(UsageGuideRulesTest, PrimaryTitles)
{
    struct Case {
        qint64 raw;
        ModelStepFacts model;
        bool permissionsReady;
        bool hasResult;
        const char* title;
    };
    // In the step 1 rows the second fact alone is enough for "Next", while the fourth gives it
    // only with the third unset: { false, false, false, true } reads "Next" and { false, false,
    // true, true } reads "Download later and continue". At step 3 the result counts and the
    // permissions do not, hence "Skip practice" with permissions ready.
    const Case cases[] = {
        { 0, {}, false, false, "Get started" },
        // A running download wins even over an installed model.
        { 1, { true, true, true, false }, false, false, "Set up permissions" },
        { 1, { false, true, true, false }, false, false, "Next" },
        { 1, { false, false, false, true }, false, false, "Next" },
        { 1, { false, false, false, false }, false, false, "Download later and continue" },
        { 1, { false, false, true, true }, false, false, "Download later and continue" },
        { 2, {}, true, false, "Try speaking" },
        { 2, {}, false, false, "Enable later and continue" },
        { 3, {}, false, true, "Continue" },
        { 3, {}, true, false, "Skip practice" },
        { 4, {}, false, false, "Open Velmora" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(primaryTitle(c.raw, c.model, c.permissionsReady, c.hasResult, AppLanguage::en),
            QString::fromUtf8(c.title));
    }
}

// The second argument matters at step 1, where going from 2 to 3 raises the height from 510 to
// 560. Step 7 does not exist and gets the 510 of step 0.
TEST(UsageGuideRulesTest, CardSizeAndHeights)
{
    EXPECT_EQ(preferredHeight(0, 0), 510);
    EXPECT_EQ(preferredHeight(1, 2), 510);
    EXPECT_EQ(preferredHeight(1, 3), 560);
    EXPECT_EQ(preferredHeight(2, 0), 550);
    EXPECT_EQ(preferredHeight(3, 0), 550);
    EXPECT_EQ(preferredHeight(4, 0), 420);
    EXPECT_EQ(preferredHeight(7, 0), 510);
    // The card keeps 48 free in each direction and is at most 720 wide and as high as preferred. A
    // 900 by 300 host leaves 852 by 252, which becomes 720 by 252; a 500 by 900 host leaves 452 by
    // 852, which becomes 452 by 420.
    EXPECT_EQ(cardSize({ 900, 300 }, 510), QSize(720, 252));
    EXPECT_EQ(cardSize({ 500, 900 }, 420), QSize(452, 420));
    // Here 30 - 48 and 20 - 48 are negative, and the size stops at zero instead of turning
    // invalid.
    EXPECT_EQ(cardSize({ 30, 20 }, 420), QSize(0, 0));
}

TEST(UsageGuideModelCatalogTest, TheFullModelShowsLastWhenSelectedOrInstalled)
{
    using V = QwenAsrModelVariant;
    // The last argument answers whether a variant is installed; this one says no to every variant.
    const auto none = [](V) { return false; };
    EXPECT_EQ(UsageGuideModelCatalog::displayedQwenVariants(LongSessionEngine::qwen3Asr, V::full, none),
        (QList<V> { V::b06q4, V::q4, V::full }));
    // The full variant is still the selected one, but with Whisper as the engine that selection
    // does not count, so the row is left out.
    EXPECT_EQ(UsageGuideModelCatalog::displayedQwenVariants(LongSessionEngine::whisper, V::full, none),
        (QList<V> { V::b06q4, V::q4 }));
    // An installed full variant is listed even with another engine and another variant selected.
    EXPECT_EQ(UsageGuideModelCatalog::displayedQwenVariants(
                  LongSessionEngine::whisper, V::q4, [](V v) { return v == V::full; }),
        (QList<V> { V::b06q4, V::q4, V::full }));
}

// Percentages are cut down and not rounded, so 0.999 shows "99%" and "100%" waits for the real
// end. NaN has its own row because it compares false with everything and can slip through a plain
// range check.
TEST(UsageGuideRulesTest, ProgressPercentages)
{
    const std::pair<double, const char*> cases[] = {
        { 0.5, "50%" }, { 1.0, "100%" }, { 1.3, "100%" }, { -0.2, "0%" }, { 0.999, "99%" }, { std::nan(""), "0%" },
    };
    for (const auto& [progress, shown] : cases)
        EXPECT_EQ(progressPercent(progress), QString::fromLatin1(shown)) << progress;
    EXPECT_EQ(clampedProgress(1.3), 1.0);
    EXPECT_EQ(clampedProgress(-0.2), 0.0);
}

// A setup failure shows the component's message without its final stop,
// then the suffix; a cancellation shows nothing; anything else the generic
// text.
TEST(UsageGuideRulesTest, SetupErrorTexts)
{
    const Error unsupported = WhisperRuntimeError { WhisperRuntimeError::Kind::unsupportedPlatform, {} };
    // The expected text is derived from the error's own message, so rewording that message does
    // not break the test.
    const QString message = unsupported.as<WhisperRuntimeError>()->localizedMessage(AppLanguage::en).trimmed();
    // Guards the chopped(1) below, which would cut off a letter if the message did not end in a
    // stop.
    ASSERT_TRUE(message.endsWith(u'.'));
    EXPECT_EQ(formatSetupError(unsupported, AppLanguage::en),
        message.chopped(1) + QStringLiteral(". You can also continue later in Settings."));
    // The Chinese text joins the two parts with a full-width semicolon where the English starts a
    // new sentence, so the whole string is spelled out.
    const Error incomplete = QwenAsrModelDownloadError { QwenAsrModelDownloadError::Kind::incomplete };
    EXPECT_EQ(formatSetupError(incomplete, AppLanguage::zhCN),
        QString::fromUtf8("下载未完成，可再次点击继续；也可以稍后在设置中继续。"));
    // A cancellation can arrive as the general error or as either engine's own kind. Each must
    // give nullopt, which differs from the generic text: the user who cancelled is shown no error.
    EXPECT_EQ(formatSetupError(Error::cancelled(), AppLanguage::en), std::nullopt);
    EXPECT_EQ(formatSetupError(Error(WhisperRuntimeError::cancelled()), AppLanguage::en), std::nullopt);
    EXPECT_EQ(formatSetupError(Error(QwenAsrModelDownloadError { QwenAsrModelDownloadError::Kind::cancelled }),
                  AppLanguage::en),
        std::nullopt);
    // An error of an unknown domain with empty texts has no message to show, and so falls back to
    // the generic sentence.
    EXPECT_EQ(formatSetupError(Error(QStringLiteral("Other"), 3, LocalizedText { QString(), QString(), QString() }),
                  AppLanguage::en),
        QStringLiteral("Model setup did not finish. Retry, or continue later in Settings."));
}

// The shortcut as the practice shows it: the middle mouse button wins over
// any stored keys; a binding wins over a chord, a chord over the text.
TEST(GuideShortcutTest, SourcesSizesAndSpokenNames)
{
    test::ScopedTestHome home;
    test::FakeClock clock;
    UserDefaults defaults(home.configHome() + QStringLiteral("/velmora-defaults.json"), clock);
    AppSettings settings(defaults);
    const std::optional<RecordingShortcutChord> chord = RecordingShortcutChord::migrateLegacy(QStringLiteral("cmd+shift+space"));
    ASSERT_TRUE(chord);
    // The chord stays stored while the text names the mouse button, so the empty key list below
    // proves that the mouse wins. The odd case and the white space around the word show that both
    // are ignored when it is matched.
    settings.setRecordingShortcutV2Storage(chord->encode());
    settings.setRecordingShortcutStorage(QStringLiteral(" \nmOuSeMiddle  "));
    GuideShortcut shortcut = GuideShortcut::fromSettings(settings, AppLanguage::zhTW);
    EXPECT_TRUE(shortcut.isMiddleMouse);
    EXPECT_TRUE(shortcut.keys.isEmpty());
    EXPECT_EQ(shortcut.spokenName, QString::fromUtf8("滑鼠中鍵"));

    // Replacing the text removes the mouse button, and the chord stored earlier now takes effect
    // ahead of "Fn".
    settings.setRecordingShortcutStorage(QStringLiteral("Fn"));
    shortcut = GuideShortcut::fromSettings(settings, AppLanguage::en);
    EXPECT_EQ(shortcut.keys, chord->displayKeys());
    EXPECT_EQ(shortcut.spokenName, QStringLiteral("Super + Shift + Space"));
    const std::optional<HotkeyBinding> binding
        = HotkeyBinding::fromChord(*RecordingShortcutChord::migrateLegacy(QStringLiteral("Option+F5")));
    ASSERT_TRUE(binding);
    // The chord and the text are both still stored, so getting the binding's keys shows that it
    // comes before them.
    settings.setRecordingHotkeyBindingStorage(binding->encode());
    EXPECT_EQ(GuideShortcut::fromSettings(settings, AppLanguage::en).keys, binding->displayKeys());

    // The size follows the length of the word: five letters give 10, two Chinese characters give
    // 19. With the flag set the single glyph gets 15.
    EXPECT_EQ(GuideShortcut::keycapTextSize(QStringLiteral("Space"), false), 10);
    EXPECT_EQ(GuideShortcut::keycapTextSize(QString::fromUtf8("空格"), false), 19);
    EXPECT_EQ(GuideShortcut::keycapTextSize(QStringLiteral("⌘"), true), 15);
    // A larger first argument makes each cap narrower, 30 for 4 against 46 for 3, and the flag
    // narrows the cap for 3 further, to 29.
    EXPECT_EQ(GuideShortcut::keycapWidth(4, false), 30);
    EXPECT_EQ(GuideShortcut::keycapWidth(3, false), 46);
    EXPECT_EQ(GuideShortcut::keycapWidth(3, true), 29);
    EXPECT_EQ(GuideShortcut::keycapWidth(2, true), 36);
}

// The stored forms keep their glyphs; the keycaps and the name read out
// carry the PC keyboard's words, in the same order, in every language. A
// word of four letters or more is drawn at the small size, a shorter one at
// the full size.
TEST(GuideShortcutTest, KeycapsAndSpokenNamesUseThePcKeyboardWords)
{
    // Says which of the three settings receives the stored string. A chord and a binding are both
    // parsed from it with migrateLegacy first, while a text is stored as it stands.
    enum class Source { text, chord, binding };
    struct Case {
        Source source;
        const char* stored;
        AppLanguage language;
        // The keys are the glyphs and names the shortcut carries; the symbols are the words drawn
        // on the caps for the case's language.
        QStringList keys;
        QStringList symbols;
        QList<qreal> sizes;
        const char* spoken;
    };
    // The keys come out in a fixed modifier order and not as typed: "cmd+ctrl+space" gives Ctrl
    // before Super. In " ⌘⇧ k " the spaces are dropped and the letter is raised to K, and a stored
    // "Fn" is shown as "Right Ctrl".
    const Case cases[] = {
        { Source::text, "⌃⌥K", AppLanguage::en, { "⌃", "⌥", "K" }, { "Ctrl", "Alt", "K" }, { 10, 19, 19 },
            "Ctrl + Alt + K" },
        { Source::text, " ⌘⇧ k ", AppLanguage::zhCN, { "⌘", "⇧", "K" }, { "Super", "Shift", "K" }, { 10, 10, 19 },
            "Super + Shift + K" },
        { Source::chord, "cmd+shift+space", AppLanguage::zhTW, { "⌘", "⇧", "Space" },
            { "Super", "Shift", "空格" }, { 10, 10, 19 }, "Super + Shift + 空格" },
        { Source::chord, "ctrl+opt+k", AppLanguage::zhCN, { "⌃", "⌥", "K" }, { "Ctrl", "Alt", "K" }, { 10, 19, 19 },
            "Ctrl + Alt + K" },
        { Source::binding, "Option+F5", AppLanguage::zhTW, { "⌥", "F5" }, { "Alt", "F5" }, { 19, 19 }, "Alt + F5" },
        { Source::binding, "cmd+ctrl+space", AppLanguage::en, { "⌃", "⌘", "Space" }, { "Ctrl", "Super", "Space" },
            { 10, 10, 10 }, "Ctrl + Super + Space" },
        { Source::text, "Fn", AppLanguage::en, { "Right Ctrl" }, { "Right Ctrl" }, { 10 }, "Right Ctrl" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A new store for each case keeps an earlier binding or chord from winning over a later
        // text; the "Fn" row, for one, comes right after a binding.
        test::SettingsTestStore store;
        std::unique_ptr<AppSettings> settings = store.makeSettings();
        const QString stored = QString::fromUtf8(c.stored);
        if (c.source == Source::text) {
            settings->setRecordingShortcutStorage(stored);
        } else {
            const std::optional<RecordingShortcutChord> chord = RecordingShortcutChord::migrateLegacy(stored);
            ASSERT_TRUE(chord);
            if (c.source == Source::chord) {
                settings->setRecordingShortcutV2Storage(chord->encode());
            } else {
                const std::optional<HotkeyBinding> binding = HotkeyBinding::fromChord(*chord);
                ASSERT_TRUE(binding);
                settings->setRecordingHotkeyBindingStorage(binding->encode());
            }
        }
        const GuideShortcut shortcut = GuideShortcut::fromSettings(*settings, c.language);
        EXPECT_EQ(shortcut.keys, c.keys);
        EXPECT_EQ(shortcut.spokenName, QString::fromUtf8(c.spoken));
        QStringList symbols;
        QList<qreal> sizes;
        for (const QString& key : shortcut.keys) {
            const QString symbol = LongSessionL10n::HomeKeycap::fromDisplayKey(key, c.language).symbol;
            symbols.append(symbol);
            // The size is taken from the translated word, not from the key. The glyph "⌃" is one
            // character long, but its cap reads "Ctrl", which has four letters and so gets 10.
            sizes.append(GuideShortcut::keycapTextSize(symbol, false));
        }
        EXPECT_EQ(symbols, c.symbols);
        EXPECT_EQ(sizes, c.sizes);
        // The drawing must give a screen reader the same words as the spoken name, since its caps
        // are only painted.
        GuideShortcutArtwork artwork(shortcut, c.language, false);
        EXPECT_EQ(artwork.accessibleName(), QString::fromUtf8(c.spoken));
        // What is stored is never rewritten by showing it.
        if (c.source == Source::text) {
            EXPECT_EQ(settings->recordingShortcutStorage(), stored);
        }
    }
}

// The host builds the card in the language of the moment: with none
// stored, the first system language that names one of the three decides,
// and English when none does. The Chinese space keycap reads "空格" at the
// full 19 points; the English word shrinks to 10.
TEST(GuideShortcutTest, TheSpaceKeycapFollowsTheSystemLanguages)
{
    struct Case {
        QStringList preferred;
        QString space;
        qreal size;
    };
    const Case cases[] = {
        { { QStringLiteral("zh_HK"), QStringLiteral("en") }, QString::fromUtf8("空格"), 19 },
        { { QStringLiteral("fr"), QStringLiteral("de") }, QStringLiteral("Space"), 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred.join(u',').toStdString());
        test::SettingsTestStore store;
        // The languages are set before the settings are made, so they are in place whenever the
        // settings look them up.
        store.preferredLanguages = c.preferred;
        std::unique_ptr<AppSettings> settings = store.makeSettings();
        // A stored language would decide by itself and the system list would go untested.
        ASSERT_FALSE(store.defaults->string(QStringLiteral("appLanguage")));
        const std::optional<RecordingShortcutChord> chord
            = RecordingShortcutChord::migrateLegacy(QStringLiteral("cmd+shift+space"));
        ASSERT_TRUE(chord);
        settings->setRecordingShortcutV2Storage(chord->encode());
        const AppLanguage language = settings->appLanguage();
        const GuideShortcut shortcut = GuideShortcut::fromSettings(*settings, language);
        // Stops the test here if the list is short, because last() below must not be called on an
        // empty one.
        ASSERT_EQ(shortcut.keys.size(), 3);
        EXPECT_TRUE(shortcut.spokenName.endsWith(QStringLiteral(" + ") + c.space)) << shortcut.spokenName.toStdString();
        const QString symbol = LongSessionL10n::HomeKeycap::fromDisplayKey(shortcut.keys.last(), language).symbol;
        EXPECT_EQ(symbol, c.space);
        EXPECT_EQ(GuideShortcut::keycapTextSize(symbol, false), c.size);
    }
}

// Hosts a guide without any model manager, with permissions that a test can switch. The callbacks
// read the flags when they are called, so a flag may change after the card is built. Accessibility
// starts as not granted, and input monitoring is granted throughout.
struct GuideFixture : ::testing::Test {
    GuideFixture()
    {
        // Leaves 652 of height after the 48 kept free, so even the highest preferred card, 560,
        // fits uncut.
        host.resize(900, 700);
    }

    // The host owns the returned guide and deletes it at the end of the test. A test that builds
    // several deletes each one itself, so that two cards never share the host.
    UsageGuideOverlay* makeGuide(AppLanguage language = AppLanguage::en)
    {
        UsageGuideOverlay::Dependencies dependencies;
        dependencies.language = language;
        dependencies.step = [this] { return UsageGuideStorage(defaults).step(); };
        dependencies.setStep = [this](qint64 step) { UsageGuideStorage(defaults).setStep(step); };
        dependencies.settings = &settings;
        dependencies.onLater = [this] { ++laterCount; };
        dependencies.onFinish = [this] { ++finishCount; };
        dependencies.permissions.microphoneGranted = [this] { return microphone; };
        dependencies.permissions.accessibilityGranted = [this] { return accessibility; };
        dependencies.permissions.inputMonitoringGranted = [] { return true; };
        dependencies.permissions.openAccessibilitySettings = [this] { ++openedAccessibility; };
        auto* guide = new UsageGuideOverlay(std::move(dependencies), &host);
        guide->show();
        host.show();
        QApplication::processEvents();
        return guide;
    }

    QPushButton* button(UsageGuideOverlay* guide, const QString& title)
    {
        // Matches the exact text shown and gives null when the current step has no such button.
        // Tests look a button up again after each move, since the titles change with the step.
        for (QPushButton* b : guide->buttons()) {
            if (b->text() == title)
                return b;
        }
        return nullptr;
    }

    test::ScopedTestHome home;
    test::FakeClock clock;
    UserDefaults defaults { home.configHome() + QStringLiteral("/velmora-defaults.json"), clock };
    AppSettings settings { defaults };
    // Declared after the settings and the defaults, so the host and the guide on it are destroyed
    // while both still exist.
    QWidget host;
    bool microphone = true;
    bool accessibility = false;
    int laterCount = 0;
    int finishCount = 0;
    int openedAccessibility = 0;
};

// The buttons walk the steps one at a time, each move stored at once, and
// the last one finishes; "Later" and Escape postpone.
TEST_F(GuideFixture, ButtonsWalkTheStepsAndStoreEachMove)
{
    UsageGuideOverlay* guide = makeGuide();
    EXPECT_EQ(guide->card()->size(), QSize(720, 510));
    // Escape counts as "Later" and leaves the step alone: the first page's button is still there
    // on the next check.
    QTest::keyClick(guide, Qt::Key_Escape);
    EXPECT_EQ(laterCount, 1);
    ASSERT_NE(button(guide, QStringLiteral("Get started")), nullptr);
    button(guide, QStringLiteral("Get started"))->click();
    EXPECT_EQ(UsageGuideStorage(defaults).step(), 1);
    button(guide, QStringLiteral("Back"))->click();
    EXPECT_EQ(UsageGuideStorage(defaults).step(), 0);
    // Return presses the primary button. Three presses lead from step 0 to 3, although no model is
    // ready and accessibility is not granted, because unfinished steps can be passed.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(guide, Qt::Key_Return);
    EXPECT_EQ(UsageGuideStorage(defaults).step(), 3);
    EXPECT_EQ(guide->card()->height(), 550);
    // Postponing calls back but does not move the guide, so the practice page's button can still
    // be found afterwards.
    button(guide, QStringLiteral("Set up later"))->click();
    EXPECT_EQ(laterCount, 2);
    ASSERT_NE(button(guide, QStringLiteral("Skip practice")), nullptr);
    button(guide, QStringLiteral("Skip practice"))->click();
    EXPECT_EQ(UsageGuideStorage(defaults).step(), 4);
    // The last page has "Back" and the primary button, with no button to postpone; Escape still
    // does so.
    EXPECT_EQ(guide->buttons().size(), 2);
    QTest::keyClick(guide, Qt::Key_Escape);
    EXPECT_EQ(laterCount, 3);
    button(guide, QStringLiteral("Open Velmora"))->click();
    EXPECT_EQ(finishCount, 1);
    // Finishing only calls back. The stored step stays at 4 and is not reset by the overlay.
    EXPECT_EQ(UsageGuideStorage(defaults).step(), 4);
}

// The permissions follow the settings at once: automatic paste needs
// accessibility, whose row then offers the desktop's page.
TEST_F(GuideFixture, SettingsChangesRecomputeThePermissions)
{
    // With automatic copying off, the middle mouse button is the one reason left to need
    // accessibility, so changing the shortcut to "Fn" below clears the need.
    settings.setAutoCopyOnExport(false);
    settings.setRecordingShortcutStorage(QStringLiteral("  mousemiddle "));
    UsageGuideStorage(defaults).setStep(2);
    UsageGuideOverlay* guide = makeGuide();
    EXPECT_TRUE(guide->permissions().needsAccessibility);
    EXPECT_TRUE(guide->permissions().needsInputMonitoring);
    EXPECT_EQ(guide->primaryTitle(), QStringLiteral("Enable later and continue"));
    settings.setRecordingShortcutStorage(QStringLiteral("Fn"));
    // Lets a queued recompute run before the guide is asked again.
    QApplication::processEvents();
    EXPECT_FALSE(guide->permissions().needsAccessibility);
    EXPECT_EQ(guide->primaryTitle(), QStringLiteral("Try speaking"));
    settings.setAutoCopyOnExport(true);
    QApplication::processEvents();
    EXPECT_TRUE(guide->permissions().needsAccessibility);
    // Several rows may have a button of this name, some of them hidden. The loop keeps the last
    // one visible within the guide, and null if there is none.
    QPushButton* enable = nullptr;
    for (QPushButton* found : guide->findChildren<QPushButton*>(QStringLiteral("usageGuide.enable")))
        enable = found->isVisibleTo(guide) ? found : enable;
    QWidget* row = guide->findChild<QWidget*>(QStringLiteral("usageGuide.permission.accessibility"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->property("required").toBool());
    ASSERT_NE(enable, nullptr);
    enable->click();
    EXPECT_EQ(openedAccessibility, 1);
}

// The finished page shows each line complete only when its test passes; a
// practice of white space stays incomplete.
TEST_F(GuideFixture, FinishedPageLines)
{
    // Together with the microphone, granted by default, this completes the permissions. No model
    // manager is given and the practice holds only white space, so just the middle one of the
    // three lines passes.
    accessibility = true;
    UsageGuideStorage(defaults).setStep(4);
    UsageGuideOverlay* guide = makeGuide();
    guide->setTrialResult(QStringLiteral("  \n "));
    QApplication::processEvents();
    QList<bool> complete;
    // Hidden lines are skipped, because the search also finds widgets that are not shown and they
    // would lengthen the list.
    for (QWidget* line : guide->findChildren<QWidget*>(QStringLiteral("usageGuide.statusLine")))
        if (line->isVisibleTo(guide))
            complete.append(line->property("complete").toBool());
    EXPECT_EQ(complete, (QList<bool> { false, true, false }));
    EXPECT_EQ(guide->title(), QStringLiteral("You can finish setup later"));
    // The result is trimmed when set, which is also why white space alone counts as no practice.
    guide->setTrialResult(QStringLiteral(" hello "));
    EXPECT_EQ(guide->trialResult(), QStringLiteral("hello"));
}

// The product grid stands two by two at 600 and stacks at 500.
TEST_F(GuideFixture, ProductGridColumns)
{
    // The sums work back from the grid's width: 48 is what the card keeps free of the host, and 56
    // is what lies between card and grid. A host of 704 gives a card of 656 and a grid of 600, and
    // 604 gives 556 and 500; both cards stay below the 720 limit.
    for (const auto& [hostWidth, columns] : { std::pair { 600 + 48 + 56, 2 }, std::pair { 500 + 48 + 56, 1 } }) {
        host.resize(hostWidth, 700);
        UsageGuideOverlay* guide = makeGuide();
        QApplication::processEvents();
        int shownColumns = 0;
        // The grid's direct children are its arrangements, and the one not hidden tells its column
        // count. A count of 0 would mean that none is shown.
        for (QWidget* arrangement : guide->findChild<QWidget*>(QStringLiteral("usageGuide.productGrid"))
                 ->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!arrangement->isHidden())
                shownColumns = arrangement->property("columns").toInt();
        EXPECT_EQ(shownColumns, columns) << hostWidth;
        delete guide;
    }
}

TEST_F(GuideFixture, TheProductPageNamesTheFeaturesInTheGuidesLanguage)
{
    struct Case {
        AppLanguage language;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        { AppLanguage::zhCN, "短听写, 用说话写消息和短句", "手动笔记, 直接写，也可以继续录音" },
        { AppLanguage::zhTW, "短聽寫, 用說話寫訊息和短句", "手動筆記, 直接寫，也可以繼續錄音" },
        { AppLanguage::en, "Short dictation, Speak a message or a short thought",
            "Written notes, Write now, add a recording later" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.language).toStdString());
        UsageGuideOverlay* guide = makeGuide(c.language);
        QStringList names;
        for (QWidget* card :
            guide->findChild<QWidget*>(QStringLiteral("usageGuide.productGrid"))->findChildren<QWidget*>()) {
            // The search goes through all levels, hidden arrangements included, so the same name
            // can turn up more than once and is kept the first time. Widgets without a name are
            // passed over.
            if (!card->accessibleName().isEmpty() && !names.contains(card->accessibleName()))
                names.append(card->accessibleName());
        }
        ASSERT_EQ(names.size(), 4);
        EXPECT_EQ(names.first(), QString::fromUtf8(c.first));
        EXPECT_EQ(names.last(), QString::fromUtf8(c.last));
        delete guide;
    }
}

// The page area scrolls only when its page does not fit: the English model
// and practice pages fit a card of full height, with room to spare, while
// in a host 300 high the card is 252 high and the pages scroll.
TEST_F(GuideFixture, ThePageAreaScrollsOnlyWhenThePageDoesNotFit)
{
    struct Case {
        int hostHeight;
        qint64 step;
        AppLanguage language;
        bool scrolls;
    };
    const Case cases[] = {
        { 700, 1, AppLanguage::en, false },
        { 700, 3, AppLanguage::en, false },
        { 300, 1, AppLanguage::en, true },
        { 300, 0, AppLanguage::en, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hostHeight << " step " << c.step << " " << toString(c.language).toStdString());
        host.resize(900, c.hostHeight);
        // Stored before the guide is built, which then opens on this step.
        UsageGuideStorage(defaults).setStep(c.step);
        UsageGuideOverlay* guide = makeGuide(c.language);
        QApplication::processEvents();
        auto* area = guide->findChild<QScrollArea*>(QStringLiteral("usageGuide.pageArea"));
        ASSERT_NE(area, nullptr);
        // The bar's visibility and its range are checked separately: a bar with nothing to scroll,
        // or a page cut off without a bar, would each fail.
        EXPECT_EQ(area->verticalScrollBar()->isVisible(), c.scrolls);
        EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, c.scrolls);
        delete guide;
    }
}

// Saves the steps in both appearances and in the app's languages, then the shortcut drawings and
// one more practice page. The checks only ask that each file is written; how the images look is
// for a person to judge.
TEST_F(GuideFixture, GalleryEveryStep)
{
    const QString folder = test::galleryFolder(QStringLiteral("onboarding"));
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        VLAppKitTheme::setWindowAppearance(&host, appearance);
        const QString look = appearance == VLAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const AppLanguage language : kAllAppLanguages) {
            for (qint64 step = 0; step <= 4; ++step) {
                UsageGuideStorage(defaults).setStep(step);
                UsageGuideOverlay* guide = makeGuide(language);
                QApplication::processEvents();
                ASSERT_TRUE(host.grab().save(folder
                    + QStringLiteral("/usage-guide-step%1-%2-%3.png").arg(step).arg(look, toString(language))));
                // The guide is a child of the host, so one left behind would appear in the next
                // grab.
                delete guide;
            }
        }
    }
    // The shortcut's forms: the mouse, one word, modifiers with a letter.
    const std::pair<QString, QString> forms[] = {
        { QStringLiteral("MouseMiddle"), QStringLiteral("MouseMiddle") },
        { QStringLiteral("Fn"), QStringLiteral("Fn") },
        { QStringLiteral("⌃⌥K"), QStringLiteral("CtrlAltK") },
        { QStringLiteral("⌘⇧K"), QStringLiteral("SuperShiftK") },
    };
    // The second string goes into the file name, which keeps the modifier glyphs out of it.
    for (const auto& [shortcut, name] : forms) {
        settings.setRecordingShortcutStorage(shortcut);
        for (const bool compact : { false, true }) {
            GuideShortcutArtwork artwork(
                GuideShortcut::fromSettings(settings, AppLanguage::zhCN), AppLanguage::zhCN, compact);
            // The drawing is never shown and gets no size from a layout, so it takes its preferred
            // size before the grab.
            artwork.resize(artwork.sizeHint());
            ASSERT_TRUE(artwork.grab().save(folder
                + QStringLiteral("/guide-shortcut-%1%2.png").arg(name, compact ? QStringLiteral("-compact") : QString())));
        }
    }
    // The practice page with modifier keys, in light.
    VLAppKitTheme::setWindowAppearance(&host, VLAppearance::light);
    // The loop above left its last form, "⌘⇧K", in the settings, so the shortcut for this picture
    // is set again.
    settings.setRecordingShortcutStorage(QStringLiteral("⌃⌥K"));
    UsageGuideStorage(defaults).setStep(3);
    UsageGuideOverlay* practice = makeGuide(AppLanguage::zhCN);
    QApplication::processEvents();
    ASSERT_TRUE(host.grab().save(folder + QStringLiteral("/usage-guide-step3-keys-zhCN.png")));
    delete practice;
}

} // namespace
} // namespace velmora
