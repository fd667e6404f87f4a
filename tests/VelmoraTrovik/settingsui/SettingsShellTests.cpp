/*
 * Checks the settings view as a whole: the section it opens on, how width and language set its
 * measures, what the sidebar rows and footer do, and what runs when it is shown or hidden. The
 * fixture's services write their calls into one list, so the startup tests compare names in order.
 * That list is cleared after the view is built and before the step under test. Showing the view
 * runs its steps and then a startup task, part of which runs off the test's thread, so its results
 * are waited for.
 */
#include "SettingsViewFixture.h"

#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/settingsui/SettingsScrollTopGuard.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSemaphore>
#include <QTest>

namespace velmora {
namespace {

using test::SettingsViewFixture;

class SettingsShell : public SettingsViewFixture { };

TEST_F(SettingsShell, DestinationOpensItsSectionWithTheTitleAtTheTop)
{
    struct Case {
        std::optional<SettingsNavigationDestination> destination;
        SettingsSection section;
        const char* title;
    };
    const Case cases[] = {
        { std::nullopt, SettingsSection::general, "General" },
        { SettingsNavigationDestination::recognition, SettingsSection::recognition, "Speech recognition" },
        { SettingsNavigationDestination::structure, SettingsSection::structure, "Text cleanup" },
    };
    for (const Case& c : cases) {
        SettingsView& v = makeView(c.destination);
        EXPECT_EQ(v.selectedSection(), c.section);
        auto* title = find<QLabel>(QStringLiteral("settings.sectionTitle"));
        ASSERT_NE(title, nullptr);
        // The expected titles are the English ones and the test sets no language, so it rests on
        // the language the fixture starts with.
        EXPECT_EQ(title->text(), QString::fromUtf8(c.title));
    }
}

TEST_F(SettingsShell, WidthDecidesSidebarAndColumnPadding)
{
    // Short titles: the sidebar keeps the width the window's width gives it.
    settings->setAppLanguageRaw(QStringLiteral("zhCN"));
    SettingsView& v = makeView();
    show();
    struct Case {
        int width;
        int sidebar;
        int padding;
    };
    // 840 is the first wide width: 839 still gives 172 and 20, 840 gives 188 and 32. Going to 700
    // afterwards shows that the narrow measures come back.
    for (const Case c : { Case { 839, 172, 20 }, Case { 840, 188, 32 }, Case { 700, 172, 20 } }) {
        v.resize(c.width, 600);
        settle();
        EXPECT_EQ(v.sidebar()->width(), c.sidebar) << c.width;
        const QMargins margins = v.column()->layout()->contentsMargins();
        EXPECT_EQ(margins.left(), c.padding) << c.width;
        EXPECT_EQ(margins.right(), c.padding) << c.width;
        // Embedded: 18 above the column.
        EXPECT_EQ(margins.top(), 18) << c.width;
    }
}

// The sidebar is as wide as its longest title needs in the language and font
// of the moment, so no title is shortened; never narrower than the window's
// width gives it.
TEST_F(SettingsShell, TheSidebarFitsItsLongestTitleInEveryLanguage)
{
    for (const char* language : { "zhCN", "zhTW", "en" }) {
        settings->setAppLanguageRaw(QString::fromUtf8(language));
        for (const int width : { 800, 900 }) {
            SettingsView& v = makeView();
            v.resize(width, 600);
            show();
            // The width the window alone would give; a long title may push the sidebar beyond it
            // but never below.
            const int base = SettingsView::metricsForWidth(width).sidebarWidth;
            EXPECT_GE(v.sidebar()->width(), base) << language << " " << width;
            for (auto* row : v.sidebar()->findChildren<QAbstractButton*>()) {
                if (!row->objectName().startsWith(u"settings.section."))
                    continue;
                // The symbol and the insets take 37 of the row.
                EXPECT_LE(QFontMetricsF(row->font()).horizontalAdvance(row->text()), row->width() - 37)
                    << language << " " << width << " " << row->text().toStdString();
            }
            // Only as wide as needed: the widest title nearly fills its row.
            if (v.sidebar()->width() > base) {
                // Every title is measured at 13 medium, whatever font its row has at the moment.
                // The optional is dereferenced directly, so a language added to the list has to be
                // one that appLanguageFromString knows.
                const QFontMetricsF selected(VLFont::system(
                    13, VLFontWeight::medium, *appLanguageFromString(QString::fromUtf8(language))));
                qreal widest = 0;
                for (auto* row : v.sidebar()->findChildren<QAbstractButton*>()) {
                    if (row->objectName().startsWith(u"settings.section."))
                        widest = std::max(widest, selected.horizontalAdvance(row->text()));
                }
                // A widest title of 140, for example, allows a sidebar of at most 200.
                EXPECT_LE(v.sidebar()->width(), widest + 37 + 20 + 3) << language << " " << width;
            }
        }
    }
}

TEST_F(SettingsShell, SidebarRowsSelectTheirSectionAndTheFooterShowsOnlyForPrivacyOrAFailedKeySave)
{
    SettingsView& v = makeView();
    show();
    for (SettingsSection section : kAllSettingsSections) {
        // The row's object name ends in the section's raw value, so a new section is covered once
        // it is in kAllSettingsSections.
        auto* row = find<QAbstractButton>(QStringLiteral("settings.section.") + toString(section));
        ASSERT_NE(row, nullptr) << toString(section).toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        settle();
        EXPECT_EQ(v.selectedSection(), section);
        // The footer is looked up after settle() and counts as absent when no such widget exists.
        const bool footer = find<QWidget>(QStringLiteral("settings.footer")) != nullptr;
        EXPECT_EQ(footer, section == SettingsSection::privacy) << toString(section).toStdString();
    }
    // General has no footer of its own, so the one found below can only come from the failed key
    // save. It then carries the warning and no reset button.
    v.selectSection(SettingsSection::general);
    v.setStructureAPIKeySaveFailed(true);
    settle();
    ASSERT_NE(find<QWidget>(QStringLiteral("settings.footer")), nullptr);
    EXPECT_NE(find<QLabel>(QStringLiteral("settings.apiKeyNotApplied")), nullptr);
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.resetDefaults")), nullptr);
}

TEST_F(SettingsShell, SectionRawValuesMatchExactlyAndEverySymbolIsDrawn)
{
    for (SettingsSection section : kAllSettingsSections) {
        EXPECT_EQ(settingsSectionFromRawValue(toString(section)), section);
        const QPixmap symbol = VLSymbols::pixmap(settingsSectionSymbol(section), Qt::black, 16);
        EXPECT_FALSE(symbol.isNull()) << toString(section).toStdString();
    }
    // Nothing is trimmed and case counts, so " general" and "General" both fail to parse.
    for (const char* raw : { "General", " general", "privacy ", "", "settings" })
        EXPECT_EQ(settingsSectionFromRawValue(QString::fromUtf8(raw)), std::nullopt) << raw;
}

TEST_F(SettingsShell, AppearingRunsItsStepsInOrderThenTheStartupTask)
{
    // The local provider is what makes the view fetch the model catalog, the "ollama:" entry in
    // the expected list.
    settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
    SettingsView& v = makeView();
    // Building the view does not arm the guard; only showing it does.
    EXPECT_EQ(v.settingsScrollArmCounter(), 0);
    calls.clear();
    show();
    EXPECT_EQ(v.settingsScrollArmCounter(), 1);
    // The startup task sets this flag. The comparison below relies on "verifyModels" being
    // recorded by the time the flag is seen.
    ASSERT_TRUE(test::waitUntil([&] { return v.whisperBinaryAvailable(); }));
    const std::vector<QString> expected { QStringLiteral("permissions"), QStringLiteral("loginItem"),
        QStringLiteral("syncPrompt"), QStringLiteral("qwenReady"),
        QStringLiteral("ollama:") + settings->structureLocalHTTPBaseURL(), QStringLiteral("updates"),
        QStringLiteral("verifyModels") };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(verifiedTiers,
        (QList<WhisperModelTier> { WhisperModelTier::small, WhisperModelTier::medium,
            WhisperModelTier::largeV3Turbo, WhisperModelTier::largeV3 }));
    EXPECT_EQ(v.permissions(), (SettingsPermissionStates { true, false, true, false }));

    // Appearing again re-arms and repeats everything but the catalog, which
    // the view fetches once.
    calls.clear();
    v.hide();
    v.show();
    // Six is the seven calls of the first showing without the catalog fetch.
    ASSERT_TRUE(test::waitUntil([&] { return calls.size() == 6; }));
    EXPECT_EQ(v.settingsScrollArmCounter(), 2);
    EXPECT_TRUE(
        std::none_of(calls.begin(), calls.end(), [](const QString& c) { return c.startsWith(u"ollama"); }));
}

TEST_F(SettingsShell, CapturePreviewOnlyReArmsTheGuard)
{
    SettingsView& v = makeView(std::nullopt, true);
    calls.clear();
    show();
    // Gives a startup task time to begin, so the zero lookups below mean that none was started.
    test::expectNothingWithin(50);
    EXPECT_EQ(v.settingsScrollArmCounter(), 1);
    // The failure text is evaluated only when the check fails, that is when calls has an entry, so
    // front() is valid.
    EXPECT_TRUE(calls.empty()) << calls.front().toStdString();
    EXPECT_EQ(whisperLookups.load(), 0);
    EXPECT_FALSE(v.whisperBinaryAvailable());
    EXPECT_EQ(find<QLabel>(QStringLiteral("settings.version")), nullptr);
    // An ordinary view answers this notification by reading the permissions again; a capture
    // preview has to ignore it.
    notifications.post(QStringLiteral("Velmora.PermissionsDidChange"));
    EXPECT_TRUE(calls.empty());
    v.hide();
    v.show();
    EXPECT_EQ(v.settingsScrollArmCounter(), 2);
    EXPECT_TRUE(v.scrollGuard()->isHolding());
}

TEST_F(SettingsShell, AViewThatDisappearsCancelsItsStartupTaskAndWritesNothing)
{
    // The two semaphores hold the lookup in the middle: entered tells the test that it has begun,
    // and release lets it return.
    QSemaphore entered;
    QSemaphore release;
    SettingsViewServices overrides;
    overrides.resolveWhisperBinary = [&] {
        entered.release();
        release.acquire();
        return true;
    };
    SettingsView& v = makeView(std::nullopt, false, std::move(overrides));
    show();
    ASSERT_TRUE(test::waitUntil([&] { return entered.available() == 1; }));
    // Hiding comes before the release. The other way round, the task could finish before it is
    // cancelled and the test would pass or fail by chance.
    v.hide();
    release.release();
    // The lookup returns true after the view is hidden; this leaves time for that late result to
    // arrive, and it has to be dropped.
    test::expectNothingWithin(100);
    EXPECT_FALSE(v.whisperBinaryAvailable());
    EXPECT_TRUE(
        std::none_of(calls.begin(), calls.end(), [](const QString& c) { return c == u"verifyModels"; }));
}

TEST_F(SettingsShell, PermissionNotificationsReReadThePermissions)
{
    makeView();
    calls.clear();
    notifications.post(QStringLiteral("Velmora.PermissionsDidChange"));
    // The view was never shown and nothing is waited for: it listens from construction on, and
    // answers within post().
    EXPECT_EQ(calls, std::vector<QString> { QStringLiteral("permissions") });
}

} // namespace
} // namespace velmora
