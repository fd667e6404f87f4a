/*
 * Renders the History page once for each pairing of language, theme and scene, 3 x 2 x 8 = 48
 * pictures, saves each and fails on whatever settingsOverflows finds in it. A scene has two hooks:
 * files run before the view is built, arrange runs on the live page, where a move can be started.
 * Settings and sync flags outlive a round, so the loop resets them before each scene, and a scene
 * that holds the archive queue has it released at the end of its round.
 */
#include "HistoryPageFixture.h"
#include "SettingsFitCheck.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"

#include "support/Gallery.h"

#include <QImage>

#include <functional>

namespace velmora {
namespace {

class SettingsHistoryGallery : public test::HistoryPageTest { };

// The History page in both appearances and the three languages, saved for
// people to look at, at the window's default width: the archive empty, with
// day files, while a move runs, after a failed move and with archiving off;
// sync offering an existing library, switching, and on with its notice.
// Nothing on it may reach past the column or be cut.
TEST_F(SettingsHistoryGallery, SavesTheHistoryPageInEveryStateLanguageAndAppearance)
{
    const QString folder = test::galleryFolder(QStringLiteral("settingsui"));
    const QString root = home.home() + "/Documents/Velmora short records";
    struct Scene {
        const char* name;
        std::function<void()> files;
        std::function<void(SettingsView&)> arrange;
    };
    // Writes 2025-01-01.md to 2025-01-03.md into the folder named for the language set at the time
    // of the call, so the loop has to set the language before it runs this.
    const auto dayFiles = [&] {
        for (int day = 1; day <= 3; ++day)
            writeFile(root
                    + QStringLiteral("/%1/2025-01-0%2.md")
                          .arg(ShortRecordArchive::languageFolderName(settings->appLanguage()))
                          .arg(day),
                "### 09:00:00\n\nA dictated line that is long enough to weigh something.\n\n### 10:00:00\n\n"
                "Another one.\n");
    };
    const std::vector<Scene> scenes {
        { "empty", [] {}, [](SettingsView&) {} },
        { "filled", dayFiles, [](SettingsView&) {} },
        { "moving", dayFiles,
            [&](SettingsView& page) {
                // Held before the move starts, or the move could be over before the picture is
                // taken.
                holdArchiveQueue();
                page.relocateShortRecordHistoryRoot(home.root() + "/elsewhere");
            } },
        { "move-failed", dayFiles,
            [&](SettingsView& page) { page.relocateShortRecordHistoryRoot(root + "/inside"); } },
        { "archiving-off", dayFiles, [&](SettingsView&) { settings->setShortRecordArchiveEnabled(false); } },
        { "sync-offered", [] {}, [&](SettingsView&) { syncExisting = true; } },
        { "sync-switching", [] {},
            [&](SettingsView&) {
                syncPrefers = true;
                syncBusy = true;
            } },
        { "sync-on-with-notice", [] {},
            [&](SettingsView&) {
                syncEnabled = true;
                syncPrefers = true;
                // Worded when the scene runs, not when the list is built, so the notice follows
                // the language of the round.
                syncNotice = RecordsSyncController::enabledNotice(settings->appLanguage());
            } },
    };
    for (const char* language : { "zhCN", "zhTW", "en" }) {
        for (const char* theme : { "light", "dark" }) {
            for (const Scene& scene : scenes) {
                settings->setAppLanguageRaw(QString::fromUtf8(language));
                settings->setAppThemePreferenceStorage(QString::fromUtf8(theme));
                settings->setShortRecordArchiveEnabled(true);
                syncEnabled = syncPrefers = syncBusy = syncExisting = false;
                syncNotice.reset();
                // Day files of the round before would otherwise show up in scenes that write none,
                // such as "sync-offered".
                QDir(root).removeRecursively();
                chooseRoot(root);
                scene.files();
                auto* page = new SettingsView(*settings, historyServices(), true, std::nullopt, false);
                VelmoraThemedRoot window(*settings, page);
                window.resize(800, 900);
                const bool dark = theme == std::string_view("dark");
                VLAppKitTheme::setWindowAppearance(&window, dark ? VLAppearance::dark : VLAppearance::light);
                window.show();
                page->selectSection(SettingsSection::history);
                // The load started by selecting the page ends here, before the scene changes
                // anything, so it can't mix with the scene's own work.
                finishArchiveWork(*page);
                scene.arrange(*page);
                page->rebuildNow();
                // Work behind a held queue cannot finish, so "moving" skips this wait and is
                // pictured with its move still pending.
                if (!heldQueue)
                    finishArchiveWork(*page);
                const QString name = QStringLiteral("settings-history-%1-%2-%3.png")
                                         .arg(QString::fromUtf8(scene.name), QString::fromUtf8(language),
                                             QString::fromUtf8(theme));
                ASSERT_TRUE(test::settledGrab(window).save(folder + QLatin1Char('/') + name))
                    << name.toStdString();
                // Measured after the grab, when the window has been shown and its layout has
                // settled.
                const QStringList overflows = test::settingsOverflows(*page);
                EXPECT_TRUE(overflows.isEmpty()) << name.toStdString() << ":\n"
                                                 << overflows.join(u'\n').toStdString();
                // The pending move has to end while its page still exists, and before the next
                // round deletes the folder it reads from.
                if (heldQueue) {
                    releaseArchiveQueue();
                    finishArchiveWork(*page);
                }
            }
        }
    }
}

} // namespace
} // namespace velmora
