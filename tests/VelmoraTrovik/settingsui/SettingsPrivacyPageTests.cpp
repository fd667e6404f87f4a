/*
 * Drives the settings view's privacy section through real widgets, which the tests find by object
 * name. Most tests set up the fixture's settings, keyring or update rig, call makePage(), act
 * through the controller or by clicking, call settle(), and then look the widgets up again. The
 * argument of makePage() decides whether the page follows the rig's update controller. Resets run
 * their key work on worker threads, so those tests wait for runningStructureKeyWork() to reach
 * zero before they judge the keys.
 */
#include "PrivacyPageFixture.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsResetSheet.h"
#include "VelmoraTrovik/updater/VelmoraUpdateL10n.h"

#include <QCheckBox>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::PrivacyPageTest;
using test::release;
using test::waitUntil;
using test::Work;

// Gives the plain tests a suite of their own. GoogleTest wants one fixture class per suite, and
// the parameterised reset tests below need a different one over the same base.
class PrivacyPage : public PrivacyPageTest { };

TEST_F(PrivacyPage, TheUpdateControlFollowsTheControllerInItsOrder)
{
    // One controller state and the single control it should put on the page. arrange runs after
    // the page is built, so each row also shows that a page already on screen follows the
    // controller.
    struct Case {
        const char* name;
        std::function<void(test::UpdateControllerRig&)> arrange;
        const char* control;
        const char* text;
    };
    const Case cases[] = {
        { "nothing yet", [](test::UpdateControllerRig&) {}, "settings.update.check", "Check for updates" },
        { "checking",
            [](test::UpdateControllerRig& rig) {
                // Holding the feed keeps the request unanswered, so the controller is still
                // checking when the control is read. The loop answers it afterwards.
                rig.holdFeed = true;
                (void)rig.c().checkForUpdatesNow();
                rig.settle();
            },
            "settings.update.checking", "Checking…" },
        { "available", [](test::UpdateControllerRig& rig) { rig.offer(release("1.4.2", 7)); },
            "settings.update.install", "Update to 1.4.2" },
        { "downloading an available release",
            [](test::UpdateControllerRig& rig) {
                // The order matters: the release has to be offered first, and the download has to
                // be held before the install starts, or it could finish before the control is
                // read.
                rig.offer(release("1.4.2", 7));
                rig.holdDownload = true;
                rig.c().installAvailableUpdate(AppLanguage::en);
                rig.settle();
            },
            "settings.update.downloading", "Downloading update" },
        { "available and prepared",
            [](test::UpdateControllerRig& rig) {
                rig.offer(release("1.4.2", 7));
                // A long recording under way keeps the prepared update from being applied, which
                // leaves the controller waiting for a restart.
                rig.activity = Work::longRecording;
                rig.c().installAvailableUpdate(AppLanguage::en);
                rig.settle();
                // A failed ASSERT inside this lambda returns from the lambda alone. The loop still
                // goes on to compare the control.
                ASSERT_TRUE(rig.c().isReadyToRestart());
            },
            "settings.update.restart", "Restart to 1.4.2" },
        { "after a failed check",
            [](test::UpdateControllerRig& rig) {
                // No release was offered in this rig before, so the failure leaves nothing to
                // install and the control is the check button again.
                rig.feed = std::unexpected(VelmoraUpdateError::invalidResponse);
                rig.runManualCheck();
            },
            "settings.update.check", "Check for updates" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old page goes first, because it follows the controller inside the rig that the next
        // line destroys.
        view.reset();
        rig = std::make_unique<test::UpdateControllerRig>();
        makePage(true);
        c.arrange(*rig);
        // control() yields the object name and the text together, so a row fails both when the
        // wrong control is up and when the right one is worded wrongly.
        const auto [name, text] = control();
        EXPECT_EQ(name, QString::fromLatin1(c.control));
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        // Requests still held by the checking and downloading rows are answered here, so that
        // nothing is left pending when the next row replaces the rig. The download is answered
        // with false.
        if (rig->heldFeed)
            rig->heldFeed->fulfil(rig->feed);
        if (rig->heldDownload)
            rig->heldDownload->fulfil(false);
        rig->settle();
    }
}

TEST_F(PrivacyPage, TheSidebarDotFollowsTheOfferWhileAnotherSectionIsShown)
{
    makePage(true);
    // The dot has to be visible without opening the privacy section, so another section is
    // selected before anything is offered.
    view->selectSection(SettingsSection::general);
    settle();
    // The dot is drawn in the primary colour at the row's trailing end.
    const auto dotShows = [this] {
        auto* row = find<QAbstractButton>(QStringLiteral("settings.section.privacy"));
        if (!row)
            return false;
        const QImage image = row->grab().toImage();
        const qreal scale = image.devicePixelRatio();
        // grab() gives an image in device pixels while the row is measured in logical ones, hence
        // the scaling. For a row 200 by 32 at a ratio of 2, the sample is x = (200 - 14) * 2 = 372
        // and y = 16 * 2 = 32.
        const QPoint centre(qRound((row->width() - 14) * scale), qRound(row->height() / 2.0 * scale));
        return image.pixelColor(centre) == VLColor::vlPrimary().resolve(row);
    };
    EXPECT_FALSE(dotShows());

    // A background check finds a release while General is shown.
    rig->c().refreshIfNeeded();
    rig->settle();
    settle();
    ASSERT_TRUE(rig->c().availableRelease().has_value());
    // The offer must not switch sections by itself. If it did, the dot would be judged with the
    // privacy row selected.
    EXPECT_EQ(view->selectedSection(), SettingsSection::general);
    EXPECT_TRUE(dotShows());

    // A later check that finds nothing newer takes it away again.
    rig->installed = test::version("1.4.2", 7);
    // The feed is left as it was. Raising the installed version to 1.4.2 (7) is enough to make its
    // release no longer newer, and the manual check then withdraws the offer.
    rig->runManualCheck();
    settle();
    ASSERT_FALSE(rig->c().availableRelease().has_value());
    EXPECT_FALSE(dotShows());
}

TEST_F(PrivacyPage, AReleaseThatCannotInstallHereShowsWhyAndOffersTheDownloadPageInstead)
{
    // Set before the offer, so the release is known from the start to be one that cannot be
    // installed in this place.
    rig->locationProblem = VelmoraInstallLocationProblem::notWritable;
    settings->setAppLanguageRaw(QStringLiteral("zhCN"));
    makePage(true);
    rig->offer(release("1.4.2", 7));
    settle();
    auto* notice = find<QLabel>(QStringLiteral("settings.updateNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(),
        VelmoraUpdateL10n::cannotInstallHere(AppLanguage::zhCN, "1.4.2",
            VelmoraInstallLocationProblem::notWritable, "releases.example/velmora"));
    // The install button has to be gone, not just disabled: the download page button stands in for
    // it, and the empty download list further down shows that nothing was fetched on the way.
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("settings.update.install")), nullptr);
    auto* page = find<QAbstractButton>(QStringLiteral("settings.update.downloadPage"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->toolTip(), QStringLiteral("https://releases.example/velmora/"));
    EXPECT_TRUE(rig->downloads.empty());

    // Put right, the next check offers the update itself.
    rig->locationProblem.reset();
    rig->runManualCheck();
    settle();
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("settings.update.downloadPage")), nullptr);
    ASSERT_NE(find<QAbstractButton>(QStringLiteral("settings.update.install")), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("settings.updateNotice"))->text(),
        VelmoraUpdateL10n::updateAvailable(AppLanguage::zhCN, "1.4.2"));
}

TEST_F(PrivacyPage, BothUpdateButtonsInstallOnceInTheInterfaceLanguageAndTheCheckButtonChecksOnce)
{
    // A language other than English lets the test tell whether the buttons pass on the interface
    // language or some fixed one. It is checked through the restart label and the language
    // recorded with each alert.
    settings->setAppLanguageRaw(QStringLiteral("zhTW"));
    makePage(true);
    auto* check = find<QAbstractButton>(QStringLiteral("settings.update.check"));
    ASSERT_NE(check, nullptr);
    check->click();
    // The click only starts the check. The release turns up later, so the test waits for it before
    // counting requests.
    ASSERT_TRUE(waitUntil([this] { return rig->c().availableRelease().has_value(); }));
    EXPECT_EQ(rig->feedRequests, 1);

    // With a long recording running, the install click can download and prepare the update but
    // goes no further, so the restart step can be tested by itself.
    rig->activity = Work::longRecording;
    settle();
    auto* install = find<QAbstractButton>(QStringLiteral("settings.update.install"));
    ASSERT_NE(install, nullptr);
    install->click();
    rig->settle();
    ASSERT_EQ(rig->downloads.size(), 1u);
    ASSERT_TRUE(rig->c().isReadyToRestart());
    ASSERT_EQ(rig->alerts.size(), 0u) << "the long session still runs";

    // The same place now restarts; the controller asks first after a long session.
    rig->activity = Work::none;
    settle();
    // Looked up afresh by its own name: after the download the page offers a restart control where
    // the install control was.
    auto* restart = find<QAbstractButton>(QStringLiteral("settings.update.restart"));
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart->text(), QStringLiteral("重啟升級至 1.4.2"));
    restart->click();
    rig->settle();
    EXPECT_EQ(rig->downloads.size(), 1u) << "no second download";
    EXPECT_EQ(rig->feedRequests, 1) << "no further check";
    // Both results are accepted here: the update is installed at once, or the controller puts up
    // one question first. What the test pins down is that the restart click causes no second
    // download and no second check.
    const bool installedOrAsked = rig->installs.size() == 1u || rig->alerts.size() == 1u;
    EXPECT_TRUE(installedOrAsked);
    for (const auto& alert : rig->alerts)
        EXPECT_EQ(alert.second, AppLanguage::zhTW);
    // Answers a question that is still open with false, so the rig is not torn down while
    // something waits for the reply.
    if (rig->heldAlert)
        rig->answerAlert(false);
}

// The order is status text, then available release, then outcome of the last manual check, and no
// notice when there is none of these. This table covers the lower ranks; the next test puts a
// status text over both of them.
TEST_F(PrivacyPage, TheNoticeTakesTheStatusThenTheReleaseThenTheOutcome)
{
    struct Case {
        const char* name;
        const char* language;
        std::function<void(test::UpdateControllerRig&)> arrange;
        // An empty optional means that no label may exist at all, which is stricter than a label
        // with empty text.
        std::optional<QString> notice;
        bool danger;
    };
    const Case cases[] = {
        { "no notice yet", "en", [](test::UpdateControllerRig&) {}, std::nullopt, false },
        { "up to date", "en",
            [](test::UpdateControllerRig& rig) {
                // A feed release that is no newer than the installed version produces no offer, so
                // the notice falls through to the check's outcome and names the version.
                rig.feed = release("1.4.1", 6);
                rig.runManualCheck();
            },
            QStringLiteral("Up to date (1.4.1)"), false },
        { "up to date, Traditional Chinese", "zhTW",
            [](test::UpdateControllerRig& rig) {
                rig.feed = release("1.4.1", 6);
                rig.runManualCheck();
            },
            QStringLiteral("已是最新版本（1.4.1）"), false },
        { "a release is available", "en",
            [](test::UpdateControllerRig& rig) { rig.offer(release("1.5.0", 9)); },
            QStringLiteral("Update available: 1.5.0"), false },
        { "a failed check", "en",
            [](test::UpdateControllerRig& rig) {
                rig.feed = std::unexpected(VelmoraUpdateError::invalidResponse);
                rig.runManualCheck();
            },
            QStringLiteral("Update failed. Try again or download it from releases.example/velmora."), true },
        { "a failed check, Simplified Chinese", "zhCN",
            [](test::UpdateControllerRig& rig) {
                rig.feed = std::unexpected(VelmoraUpdateError::invalidResponse);
                rig.runManualCheck();
            },
            QStringLiteral("更新未完成。检查网络后重试；也可在官网（releases.example/velmora）下载。"),
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        rig = std::make_unique<test::UpdateControllerRig>();
        // The settings object outlives the rows, unlike the rig and the view, so each row sets its
        // language again. It does so before the page is built.
        settings->setAppLanguageRaw(QString::fromLatin1(c.language));
        makePage(true);
        c.arrange(*rig);
        settle();
        const AppLanguage lang = settings->appLanguage();
        EXPECT_EQ(view->updateNoticeText(lang), c.notice);
        auto* shown = find<QLabel>(QStringLiteral("settings.updateNotice"));
        // Has to be an ASSERT that compares both sides: once it holds, a label implies an expected
        // text, and the dereference of c.notice below has a value to read.
        ASSERT_EQ(shown != nullptr, c.notice.has_value());
        if (shown) {
            EXPECT_EQ(shown->text(), *c.notice);
            EXPECT_EQ(shown->property("danger").toBool(), c.danger);
        }
    }
}

// Builds the one state in which all three sources of the notice are present together: a failed
// manual check, an offered release and a status text from a failed download.
TEST_F(PrivacyPage, AStatusTextReplacesEveryOtherNoticeAndIsRedOnlyAfterAFailedCheck)
{
    makePage(true);
    rig->feed = std::unexpected(VelmoraUpdateError::invalidResponse);
    rig->runManualCheck();
    // A later automatic check that finds a release, then a failing download,
    // puts a status text up while the failed outcome stays.
    rig->feed = release("1.4.2", 7);
    // Time moves on the rig's own clock, so the later automatic check needs no real waiting.
    rig->clock.advance(std::chrono::minutes(10));
    rig->c().refreshIfNeeded();
    ASSERT_TRUE(waitUntil([this] { return rig->c().availableRelease().has_value(); }));
    // The failure is arranged before the install starts. The ASSERT below then makes sure a status
    // text really came of it, or the comparison would dereference an empty optional.
    rig->failDownload = true;
    rig->c().installAvailableUpdate(AppLanguage::en);
    rig->settle();
    ASSERT_TRUE(rig->c().statusMessage().has_value());
    settle();
    EXPECT_EQ(view->updateNoticeText(AppLanguage::en), *rig->c().statusMessage());
    auto* shown = find<QLabel>(QStringLiteral("settings.updateNotice"));
    ASSERT_NE(shown, nullptr);
    // The expected colour is worked out from the controller's present outcome instead of being
    // written down as true. The outcome is tested for presence first, because kind can only be
    // read when there is one.
    const bool failedOutcome = rig->c().manualCheckOutcome()
        && rig->c().manualCheckOutcome()->kind == VelmoraUpdateController::CheckOutcome::Kind::failed;
    EXPECT_EQ(shown->property("danger").toBool(), failedOutcome);
}

TEST_F(PrivacyPage, WithoutAReleaseSourceOnlyTheVersionRowShows)
{
    // With false the page has no update source. The version row, contact, privacy card and reset
    // button do not depend on one and must stay, while everything concerning updates must be
    // absent.
    makePage(false);
    auto* version = find<QLabel>(QStringLiteral("settings.installedVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("1.4.2"));
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.update.check")), nullptr);
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.downloadPage")), nullptr);
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.updateNotice")), nullptr);
    auto* mail = find<QAbstractButton>(QStringLiteral("settings.contactEmail"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->toolTip(), mail->text());
    EXPECT_NE(find<QWidget>(QStringLiteral("settings.privacyCard")), nullptr);
    EXPECT_NE(find<QWidget>(QStringLiteral("settings.resetDefaults")), nullptr);
}

TEST_F(PrivacyPage, AnEmptyInstalledVersionShowsADash)
{
    SettingsViewServices s = services();
    // Two spaces rather than an empty string: a version made only of white space has to count as
    // no version too.
    s.installedDisplayVersion = [] { return QStringLiteral("  "); };
    // The view is constructed by hand because the changed service has to be in place at
    // construction. The services object is moved in, so s must not be used after this line.
    view = std::make_unique<SettingsView>(*settings, std::move(s), true, std::nullopt, false);
    view->selectSection(SettingsSection::privacy);
    show();
    auto* version = find<QLabel>(QStringLiteral("settings.installedVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("—"));
}

TEST_F(PrivacyPage, TheFooterFollowsTheSectionAndTheFailedKey)
{
    // The footer shows in the privacy section or when a key save has failed. The reset button
    // depends on the section alone and the warning on the failure alone: general with a failure
    // gives a footer that holds the warning and no button.
    struct Case {
        SettingsSection section;
        bool failed;
        bool footer;
        bool button;
        bool warning;
    };
    const Case cases[] = {
        { SettingsSection::general, false, false, false, false },
        { SettingsSection::privacy, false, true, true, false },
        { SettingsSection::general, true, true, false, true },
        { SettingsSection::privacy, true, true, true, true },
    };
    // One page serves all the rows, so parts of the footer have to disappear as well as appear.
    // The warning, for example, must come up in the third row after being absent in the second.
    makePage(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << toString(c.section).toStdString() << " failed=" << c.failed);
        view->selectSection(c.section);
        view->setStructureAPIKeySaveFailed(c.failed);
        view->rebuildNow();
        settle();
        EXPECT_EQ(find<QWidget>(QStringLiteral("settings.footer")) != nullptr, c.footer);
        EXPECT_EQ(find<QWidget>(QStringLiteral("settings.resetDefaults")) != nullptr, c.button);
        auto* warning = find<QWidget>(QStringLiteral("settings.apiKeyWarning"));
        EXPECT_EQ(warning != nullptr, c.warning);
        if (warning) {
            EXPECT_LE(warning->width(), 360);
            auto* text = find<QLabel>(QStringLiteral("settings.apiKeyNotApplied"));
            ASSERT_NE(text, nullptr);
            // The text may wrap to two lines at most. With a line spacing of 16 pixels, that
            // allows a height of up to 32.
            EXPECT_LE(text->height(), 2 * text->fontMetrics().lineSpacing());
            // Trailing: the warning ends where the footer's row ends.
            auto* footer = find<QWidget>(QStringLiteral("settings.footer"));
            // QRect::right() is left + width - 1 on both sides, so the two edges compare without a
            // correction.
            EXPECT_EQ(warning->geometry().right(), footer->contentsRect().right());
        }
    }
}

TEST_F(PrivacyPage, ResetDefaultsOpensTheSheetUncheckedAfterAnEarlierSheetWasClosedChecked)
{
    makePage(false);
    auto* reset = find<QAbstractButton>(QStringLiteral("settings.resetDefaults"));
    ASSERT_NE(reset, nullptr);
    reset->click();
    settle();
    // The sheet exists only while it is open: resetSheet() is checked for null before each use
    // here, and other tests expect null once it has closed.
    ASSERT_NE(view->resetSheet(), nullptr);
    EXPECT_TRUE(view->showResetConfirm());
    view->resetSheet()->clearKeysBox()->setChecked(true);
    EXPECT_TRUE(view->resetAlsoClearAPIKey());
    // Closed another way: nothing resets and the option keeps its value.
    view->resetSheet()->close();
    settle();
    EXPECT_FALSE(view->showResetConfirm());
    EXPECT_TRUE(view->resetAlsoClearAPIKey());

    // The button is fetched again, because the page may have been rebuilt since the sheet opened
    // and the old pointer must not be relied on.
    reset = find<QAbstractButton>(QStringLiteral("settings.resetDefaults"));
    reset->click();
    settle();
    ASSERT_NE(view->resetSheet(), nullptr);
    EXPECT_FALSE(view->resetAlsoClearAPIKey());
    // The ticked value survived the close, so it is the opening that clears it. Without that, a
    // choice made in an abandoned sheet would delete keys at the next reset. The flag and the box
    // are checked separately because they could disagree.
    EXPECT_FALSE(view->resetSheet()->clearKeysBox()->isChecked());
    view->resetSheet()->cancelButton()->click();
}

TEST_F(PrivacyPage, WithoutACompositorTheSheetIsOpaqueAndMaskedToItsRoundedOutline)
{
    // Only isActive is replaced, to report that nothing composites the desktop. A default
    // VLCompositing serves as the composited case, so the test does not depend on the machine it
    // runs on.
    VLCompositing none;
    none.isActive = [] { return false; };
    for (const bool composited : { true, false }) {
        SCOPED_TRACE(composited);
        makePage(false, composited ? VLCompositing {} : none);
        find<QAbstractButton>(QStringLiteral("settings.resetDefaults"))->click();
        settle();
        SettingsResetSheet* sheet = view->resetSheet();
        ASSERT_NE(sheet, nullptr);
        // Translucent pixels show black on a desktop that does not composite.
        EXPECT_EQ(VLWindowSurface::isTranslucent(sheet), composited);
        EXPECT_EQ(sheet->testAttribute(Qt::WA_TranslucentBackground), composited);
        if (!composited) {
            EXPECT_EQ(sheet->mask(),
                VLWindowSurface::roundedRegion(sheet->size(), SettingsResetSheet::kCornerRadius));
            // The comparison above would also hold if roundedRegion() returned a plain rectangle.
            // The corner pixel lying outside the mask proves that the corners are really cut.
            EXPECT_FALSE(sheet->mask().contains(QPoint(0, 0)));
        }
        // Closes the sheet before the next round builds another page.
        sheet->cancelButton()->click();
        settle();
    }
}

TEST_F(PrivacyPage, ReturnInTheSheetCancelsAndNothingChanges)
{
    // Differs from the default of 30, so a reset that ran by mistake would show in the final
    // comparison.
    settings->setSilenceTimeout(QStringLiteral("45"));
    makePage(false);
    find<QAbstractButton>(QStringLiteral("settings.resetDefaults"))->click();
    settle();
    SettingsResetSheet* sheet = view->resetSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->clearKeysBox()->setChecked(true);
    EXPECT_TRUE(sheet->cancelButton()->isDefault());
    // The key goes to the sheet and not to a button, so it is the default button that has to take
    // it. The box was ticked beforehand to show that cancelling also drops that choice.
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    EXPECT_EQ(view->resetSheet(), nullptr);
    EXPECT_FALSE(view->showResetConfirm());
    EXPECT_FALSE(view->resetAlsoClearAPIKey());
    EXPECT_EQ(settings->silenceTimeout(), QStringLiteral("45"));
}

// One reset with what it starts from and what it should lead to. The name becomes part of the
// test's name.
struct ResetCase {
    const char* name;
    bool clearKeys;
    // Says whether the controller may manage the autostart entry. It is also the expected result:
    // the entry exists after the reset exactly when this is true.
    bool canManageLoginItem;
    // Languages in order of preference, from which the reset picks the interface language. French
    // is passed over: fr-FR then zh-HK gives zhTW, and fr-FR alone ends at en.
    QStringList preferred;
    const char* language;
};

class PrivacyPageReset : public PrivacyPageTest, public ::testing::WithParamInterface<ResetCase> { };

TEST_P(PrivacyPageReset, ResetPutsTheDefaultsBackAndReloadsTheKeys)
{
    const ResetCase& c = GetParam();
    // The languages and the login controller are replaced before makePage(), so the page is built
    // with those of this case.
    preferredLanguages = c.preferred;
    launchAtLogin = std::make_unique<LaunchAtLoginController>(
        std::make_unique<XdgAutostartLaunchAtLoginService>(
            XdgAutostartLaunchAtLoginService::defaultEntryPath(), QStringLiteral("/usr/bin/velmora")),
        *defaults, c.canManageLoginItem);
    // The entry must be absent at the start, otherwise its presence at the end would not prove
    // that the reset wrote it.
    ASSERT_FALSE(QFile::exists(XdgAutostartLaunchAtLoginService::defaultEntryPath()));
    settings->setSilenceTimeout(QStringLiteral("45"));
    // The split default, the folder order and the link colour are given values of their own
    // because the reset must leave them alone. They are compared again at the end.
    settings->setWorkspaceSplitDefaultStorage(QStringLiteral("records"));
    const QByteArray folderOrder = QByteArrayLiteral("[\"b\",\"a\"]");
    LongSessionSettings(*defaults).setFolderOrderData(folderOrder);
    // Both saves are asserted, since a key that was never stored would make the cleared case pass
    // for nothing and the kept case fail for the wrong reason.
    ASSERT_EQ(settings->setStructureCloudAPIKeyStorage(QStringLiteral("sk-short")),
        CloudApiKeyStore::SaveOutcome::saved);
    ASSERT_EQ(settings->setLongSessionStructureCloudAPIKeyStorage(QStringLiteral("sk-long")),
        CloudApiKeyStore::SaveOutcome::saved);
    VelmoraRawDisplayTheme::set(
        VelmoraRawDisplayTheme::Slot::link, QColor(0x12, 0x34, 0x56), *defaults, notifications);
    makePage(false);
    // Raised by hand so that the later check shows the reset taking it down.
    view->setStructureAPIKeySaveFailed(true);
    // Lets key work started by the page finish first. Otherwise the same wait after the reset
    // could not be tied to the reset.
    ASSERT_TRUE(waitUntil([this] { return view->runningStructureKeyWork() == 0; }));

    view->selectSection(SettingsSection::privacy);
    view->rebuildNow();
    find<QAbstractButton>(QStringLiteral("settings.resetDefaults"))->click();
    settle();
    ASSERT_NE(view->resetSheet(), nullptr);
    view->resetSheet()->clearKeysBox()->setChecked(c.clearKeys);
    view->resetSheet()->resetButton()->click();
    // The key work after a reset runs on workers. Its results are complete only when the count is
    // back to zero, and settle() follows so that the page can take them in.
    ASSERT_TRUE(waitUntil([this] { return view->runningStructureKeyWork() == 0; }));
    settle();

    EXPECT_EQ(view->resetSheet(), nullptr);
    EXPECT_FALSE(view->showResetConfirm());
    EXPECT_FALSE(view->resetAlsoClearAPIKey());
    EXPECT_FALSE(view->structureAPIKeySaveFailed());
    EXPECT_FALSE(view->longStructureAPIKeySaveFailed());
    EXPECT_EQ(settings->silenceTimeout(), QStringLiteral("30"));
    EXPECT_EQ(settings->appLanguageRaw(), QString::fromLatin1(c.language));
    const QString shortKey = c.clearKeys ? QString() : QStringLiteral("sk-short");
    const QString longKey = c.clearKeys ? QString() : QStringLiteral("sk-long");
    EXPECT_EQ(settings->structureCloudAPIKeyStorage(), shortKey);
    EXPECT_EQ(settings->longSessionStructureCloudAPIKeyStorage(), longKey);
    // The key fields show the keys as they now are once the page shows them.
    EXPECT_EQ(view->structureAPIKeyDraft(), QString());
    EXPECT_EQ(view->longStructureAPIKeyDraft(), QString());
    // Both providers are set to cloud and the separate long session option is turned on, so that
    // the structure section has use for both keys. Selecting it then loads the drafts compared
    // below.
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    settings->setUseSeparateLongSessionStructureAI(true);
    settings->setLongSessionStructureProviderStorage(QStringLiteral("cloud"));
    view->selectSection(SettingsSection::structure);
    ASSERT_TRUE(waitUntil([this] { return view->runningStructureKeyWork() == 0; }));
    EXPECT_EQ(view->structureAPIKeyDraft(), shortKey);
    EXPECT_EQ(view->longStructureAPIKeyDraft(), longKey);
    EXPECT_EQ(QFile::exists(XdgAutostartLaunchAtLoginService::defaultEntryPath()), c.canManageLoginItem);
    EXPECT_EQ(settings->workspaceSplitDefaultStorage(), QStringLiteral("records"));
    EXPECT_EQ(LongSessionSettings(*defaults).folderOrderData(), folderOrder);
    EXPECT_EQ(VelmoraRawDisplayTheme::color(VelmoraRawDisplayTheme::Slot::link, *defaults)
                  .resolve(VLAppearance::light),
        QColor(0x12, 0x34, 0x56));
}

// The generator turns each name into a test name suffix, such as
// Cases/PrivacyPageReset.<test>/keptKeys. Names must therefore be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PrivacyPageReset,
    ::testing::Values(
        ResetCase { "keptKeys", false, true, { QStringLiteral("fr-FR"), QStringLiteral("zh-HK") }, "zhTW" },
        ResetCase { "clearedKeys", true, true, { QStringLiteral("fr-FR") }, "en" },
        ResetCase { "unmanagedLoginItem", false, false, { QStringLiteral("zh-Hans-CN") }, "zhCN" }),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

// Keeps every worker of the shared pool busy until released, as keyring
// calls that take their time do: work handed to the pool meanwhile waits.
class HeldWorkers {
public:
    // Returns only when every worker is held. With a limit of four threads it starts four tasks
    // and waits until holding is 4; a worker busy with other work delays the return until it is
    // free. Anything queued afterwards waits for release().
    HeldWorkers()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        const int count = pool->maxThreadCount();
        for (int i = 0; i < count; ++i) {
            // Each task keeps its own share of the state, because it may still be waking up after
            // the HeldWorkers object is gone.
            pool->start([state = m_state] {
                std::unique_lock lock(state->mutex);
                ++state->holding;
                // The constructor and the held workers wait on the same condition variable, so
                // waking just one waiter could reach another worker and leave the constructor
                // asleep.
                state->changed.notify_all();
                // Waiting gives up the mutex, which lets the other tasks count themselves in. The
                // predicate guards against spurious wake-ups and against a release that came
                // first.
                state->changed.wait(lock, [&state] { return state->released; });
            });
        }
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [this, count] { return m_state->holding == count; });
    }
    // Frees the workers on every way out of the scope, including a failed ASSERT; without it the
    // shared pool would stay blocked. A second release after an explicit one changes nothing.
    ~HeldWorkers() { release(); }

    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int holding = 0;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

TEST_F(PrivacyPage, AKeySaveStillWaitingForTheKeyringCannotWriteTheKeyBackAfterAResetClearedIt)
{
    ASSERT_EQ(settings->setStructureCloudAPIKeyStorage(QStringLiteral("sk-stored")),
        CloudApiKeyStore::SaveOutcome::saved);
    settings->setSilenceTimeout(QStringLiteral("45"));
    makePage(false);
    ASSERT_TRUE(waitUntil([this] { return view->runningStructureKeyWork() == 0; }));
    find<QAbstractButton>(QStringLiteral("settings.resetDefaults"))->click();
    settle();
    ASSERT_NE(view->resetSheet(), nullptr);
    view->resetSheet()->clearKeysBox()->setChecked(true);

    int changesBefore = 0;
    {
        // Declared only after the page's first key work is done and the sheet is open, because
        // from here on the shared pool runs nothing else until release.
        HeldWorkers held;
        // A typed key goes to the keyring, which has not got to it yet.
        view->setStructureAPIKeyDraft(QStringLiteral("sk-typed"));
        (void)view->commitStructureAPIKeyDraftIfNeeded();
        // Read while the workers are held, as the baseline for the later wait. If it is 1, that
        // wait ends at 3 or more; the comparison is "at least" because the typed key's write may
        // count as a finished change as well.
        changesBefore = keyring.changesFinished.load();
        view->resetSheet()->resetButton()->click();
        settle();
        // Has to come before the wait: the queued key work cannot run while the workers are held,
        // so the count would never reach zero.
        held.release();
        ASSERT_TRUE(waitUntil([this] { return view->runningStructureKeyWork() == 0; }));
    }
    settle();

    EXPECT_EQ(settings->silenceTimeout(), QStringLiteral("30")) << "the reset ran";
    EXPECT_EQ(settings->structureCloudAPIKeyStorage(), QString());
    // The reset's removals (after a write still under way), which it does not wait for.
    ASSERT_TRUE(waitUntil([&] { return keyring.changesFinished.load() >= changesBefore + 2; }));
    // Looks into the keyring itself. The settings could already report an empty key while a late
    // write had put the item back.
    EXPECT_EQ(keyring.items.count(QStringLiteral("structureCloudAPIKey")), 0u);
    EXPECT_EQ(view->structureAPIKeyDraft(), QString());
    EXPECT_FALSE(view->structureAPIKeySaveFailed());
}

TEST_F(PrivacyPage, TheLexiconsNoticesAreListed)
{
    // The notices must be readable without opening anything, so visibility is checked along with
    // the text. Only the parts that have to appear are compared, which leaves the wording around
    // them free.
    makePage(false);
    auto* notices = find<QLabel>(QStringLiteral("settings.thirdPartyNotices"));
    ASSERT_NE(notices, nullptr);
    EXPECT_TRUE(notices->isVisible());
    for (const char* part : { "jieba", "Sun Junyi", "WordNet 3.0", "Princeton University",
             "share/doc/velmora/WordClassLexicon-NOTICES.txt" })
        EXPECT_TRUE(notices->text().contains(QLatin1String(part))) << part;
}

TEST_F(PrivacyPage, TheInventoryShowsThreeDaysAndIsCollapsedEachTimeThePageIsShown)
{
    makePage(false);
    auto* inventory = find<QLabel>(QStringLiteral("settings.residualInventory"));
    ASSERT_NE(inventory, nullptr);
    // The text is already filled in while the list is collapsed; the arrow only changes whether it
    // shows.
    EXPECT_EQ(inventory->text(), SettingsL10n::residualInventoryBody(3, AppLanguage::en));
    EXPECT_FALSE(inventory->isVisible());
    find<QToolButton>(QStringLiteral("settings.residualsArrow"))->click();
    EXPECT_TRUE(find<QLabel>(QStringLiteral("settings.residualInventory"))->isVisible());

    // Another section and back.
    view->selectSection(SettingsSection::general);
    // Returns without a settle() in between, so the collapse must not depend on events being
    // processed while the other section is up.
    view->selectSection(SettingsSection::privacy);
    settle();
    EXPECT_FALSE(find<QLabel>(QStringLiteral("settings.residualInventory"))->isVisible());

    // Hidden and shown again.
    find<QToolButton>(QStringLiteral("settings.residualsArrow"))->click();
    view->hide();
    // Unlike the section change, this lets the hide be processed before the page is shown again.
    settle();
    view->show();
    settle();
    EXPECT_FALSE(find<QLabel>(QStringLiteral("settings.residualInventory"))->isVisible());
}

} // namespace
} // namespace velmora
