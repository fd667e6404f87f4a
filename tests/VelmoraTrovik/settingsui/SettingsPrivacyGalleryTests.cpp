/*
 * Saves pictures of the privacy page in six states of the update control, and of the reset sheet,
 * for each language and appearance. For each scene the fixture's rig is replaced or removed first,
 * because saveScene hands its controller to the view's services. The view is shown before the
 * scene is arranged, so the page has to follow the update state while open. The view's root ends
 * with saveScene, before the rig is settled and replaced.
 */
#include "PrivacyPageFixture.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/settingsui/SettingsResetSheet.h"

#include "support/Gallery.h"

#include <QImage>

#include <functional>

namespace velmora {
namespace {

using test::release;
using test::Work;

class SettingsPrivacyGallery : public test::PrivacyPageTest { };

// The Contact & Privacy page in both appearances and the three languages,
// saved for people to look at, in each state of the update control; then
// the reset sheet.
TEST_F(SettingsPrivacyGallery, SavesThePageAndTheResetSheetInEveryLanguageAndAppearance)
{
    const QString folder = test::galleryFolder(QStringLiteral("settingsui"));
    // A scene with updates set to false runs without a rig, and its arrange function is then not
    // called.
    struct Scene {
        const char* name;
        bool updates;
        std::function<void(test::UpdateControllerRig&)> arrange;
    };
    const std::vector<Scene> scenes {
        { "no-release-source", false, [](test::UpdateControllerRig&) {} },
        { "checking", true,
            [](test::UpdateControllerRig& rig) {
                // Set before the check starts, so that its answer is held back and the page can be
                // drawn while still checking. The loop below gives the answer after the picture.
                rig.holdFeed = true;
                (void)rig.c().checkForUpdatesNow();
            } },
        { "available", true, [](test::UpdateControllerRig& rig) { rig.offer(release("1.4.2", 7)); } },
        { "cannot-install-here", true,
            [](test::UpdateControllerRig& rig) {
                // Set before the offer, so the release arrives when the install location already
                // has its problem.
                rig.locationProblem = VelmoraInstallLocationProblem::readOnlyFileSystem;
                rig.offer(release("1.4.2", 7));
            } },
        { "ready-to-restart", true,
            [](test::UpdateControllerRig& rig) {
                rig.offer(release("1.4.2", 7));
                // The long recording must be under way before the install is asked for; set
                // afterwards, it could not affect that request.
                rig.activity = Work::longRecording;
                rig.c().installAvailableUpdate(AppLanguage::en);
            } },
        { "failed-check", true,
            [](test::UpdateControllerRig& rig) {
                // Replaces the feed with an error, so the manual check on the next line ends in
                // failure.
                rig.feed = std::unexpected(VelmoraUpdateError::invalidResponse);
                rig.runManualCheck();
            } },
    };
    // An ASSERT that fails in here leaves only this lambda, so the loops go on to the next
    // picture.
    const auto saveScene = [&](const QString& name, const std::function<void(SettingsView&)>& prepare,
                               const char* theme, bool grabSheet) {
        SettingsViewServices s = services();
        if (rig) {
            s.updates = &rig->c();
            s.downloadPage = QUrl(QStringLiteral("https://releases.example/velmora/"));
        }
        auto* viewWidget = new SettingsView(*settings, std::move(s), true, std::nullopt, false);
        viewWidget->selectSection(SettingsSection::privacy);
        VelmoraThemedRoot root(*settings, viewWidget);
        root.resize(900, 1100);
        const bool dark = theme == std::string_view("dark");
        VLAppKitTheme::setWindowAppearance(&root, dark ? VLAppearance::dark : VLAppearance::light);
        root.show();
        prepare(*viewWidget);
        QImage image = test::settledGrab(root);
        // The sheet is a widget of its own: it gets the appearance separately, and its picture
        // replaces the one of the page.
        if (grabSheet) {
            SettingsResetSheet* sheet = viewWidget->resetSheet();
            ASSERT_NE(sheet, nullptr);
            VLAppKitTheme::setWindowAppearance(sheet, dark ? VLAppearance::dark : VLAppearance::light);
            image = test::settledGrab(*sheet);
            EXPECT_GE(sheet->width(), 420);
            EXPECT_LE(sheet->width(), 460);
            // Ends the sheet by rejecting it, so the reset is not accepted and the language and
            // theme under test stay set.
            sheet->reject();
        }
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
    };
    for (const char* language : { "zhCN", "zhTW", "en" }) {
        for (const char* theme : { "light", "dark" }) {
            settings->setAppLanguageRaw(QString::fromUtf8(language));
            settings->setAppThemePreferenceStorage(QString::fromUtf8(theme));
            for (const Scene& scene : scenes) {
                rig = scene.updates ? std::make_unique<test::UpdateControllerRig>() : nullptr;
                saveScene(
                    QStringLiteral("settings-privacy-%1-%2-%3.png")
                        .arg(QString::fromUtf8(scene.name), QString::fromUtf8(language),
                            QString::fromUtf8(theme)),
                    [&](SettingsView&) {
                        if (rig)
                            scene.arrange(*rig);
                    },
                    theme, false);
                // Only the "checking" scene holds its feed back. Answering now lets that check
                // finish and settle before the next scene replaces the rig.
                if (rig && rig->heldFeed)
                    rig->heldFeed->fulfil(rig->feed);
                if (rig)
                    rig->settle();
            }
            // Without a rig, saveScene leaves the update services unset, so the sheet is drawn
            // over a page that has no controller.
            rig.reset();
            saveScene(
                QStringLiteral("settings-reset-sheet-%1-%2.png")
                    .arg(QString::fromUtf8(language), QString::fromUtf8(theme)),
                [](SettingsView& v) {
                    // Builds the page's content at once so that the button can be found. If it is
                    // still not there nothing is clicked, and the missing sheet is reported by
                    // saveScene.
                    v.rebuildNow();
                    if (auto* reset = v.findChild<QAbstractButton*>(QStringLiteral("settings.resetDefaults")))
                        reset->click();
                },
                theme, true);
        }
    }
    // The loops leave the rig null; the fixture gets one again for whatever it does after the test
    // body.
    rig = std::make_unique<test::UpdateControllerRig>();
}

} // namespace
} // namespace velmora
