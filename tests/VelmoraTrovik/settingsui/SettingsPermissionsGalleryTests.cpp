/*
 * Draws the permissions page for two scenes in three languages and two appearances and saves
 * twelve pictures. Each picture has its own view, whose permission states and available pages come
 * from callbacks set for that scene. The picture is saved before the layout checks run, so a page
 * that fails them can still be looked at.
 */
#include "SettingsViewFixture.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"

#include "support/Gallery.h"

#include <QImage>
#include <QLabel>

namespace velmora {
namespace {

class SettingsPermissionsGallery : public test::SettingsViewFixture { };

// The permissions page in both appearances and the three languages, saved
// for people to look at: once with system dictation chosen (speech banner,
// the speech row and its note, required shortcut permissions missing) and
// once with the sound server away (microphone banner).
TEST_F(SettingsPermissionsGallery, SavesThePermissionsPageInEveryLanguageAndAppearance)
{
    const QString folder = test::galleryFolder(QStringLiteral("settingsui"));
    // The name becomes part of the picture's file name, so it must differ from scene to scene or
    // one picture would overwrite another.
    struct Scene {
        const char* name;
        DeliveryEngine engine;
        SettingsPermissionStates states;
    };
    // The third state is the microphone and the fourth is speech recognition. The first scene has
    // the microphone but lacks speech, which system dictation needs; the second lacks the
    // microphone, and its engine needs no speech row.
    const std::vector<Scene> scenes {
        { "system-dictation", DeliveryEngine::apple, { false, false, true, false } },
        { "no-sound-server", DeliveryEngine::whisper, { true, true, false, false } },
    };
    // Both settings hold for all pictures. They make input monitoring and accessibility required,
    // so the first scene shows them as missing and the second as granted.
    settings->setRecordingShortcutStorage(QStringLiteral("MouseMiddle"));
    settings->setAutoCopyOnExport(true);
    for (const Scene& scene : scenes) {
        for (const char* language : { "zhCN", "zhTW", "en" }) {
            for (const char* theme : { "light", "dark" }) {
                settings->setDeliveryEngine(scene.engine);
                settings->setAppLanguageRaw(QString::fromUtf8(language));
                settings->setAppThemePreferenceStorage(QString::fromUtf8(theme));
                SettingsViewServices s = services();
                // The states are copied into the callback, so the view does not depend on the
                // scene object.
                s.readPermissions = [states = scene.states] { return states; };
                s.permissionPages.exists = [](SettingsPermission permission) {
                    return permission == SettingsPermission::microphone
                        || permission == SettingsPermission::accessibility;
                };
                auto* viewWidget = new SettingsView(*settings, std::move(s), true, std::nullopt, false);
                viewWidget->selectSection(SettingsSection::permissions);
                VelmoraThemedRoot root(*settings, viewWidget);
                root.resize(900, 960);
                const bool dark = theme == std::string_view("dark");
                VLAppKitTheme::setWindowAppearance(&root, dark ? VLAppearance::dark : VLAppearance::light);
                root.show();
                const QImage image = test::settledGrab(root);
                const QString name = QStringLiteral("settings-permissions-%1-%2-%3.png")
                                         .arg(QString::fromUtf8(scene.name), QString::fromUtf8(language),
                                             QString::fromUtf8(theme));
                ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();

                // The card lies inside the page and the banner's title is
                // not cut off.
                auto* banner = viewWidget->findChild<QWidget*>(QStringLiteral("settings.permissionBanner"));
                auto* card = viewWidget->findChild<QWidget*>(QStringLiteral("settings.permissionsCard"));
                ASSERT_NE(banner, nullptr) << name.toStdString();
                ASSERT_NE(card, nullptr) << name.toStdString();
                // Turns the card's lower right corner into window coordinates and compares only
                // its height position. A card that starts at 300 and is 600 tall ends at 900 and
                // fits into 960; at 700 tall it would end at 1000 and fail.
                EXPECT_LE(card->mapTo(&root, QPoint(card->width(), card->height())).y(), root.height())
                    << name.toStdString();
                auto* title = banner->findChild<QLabel*>(QStringLiteral("settings.permissionBanner.title"));
                ASSERT_NE(title, nullptr);
                // Asks how tall the title must be at the width it was given. If its text wraps to
                // two lines there, a height for only one line fails.
                EXPECT_GE(title->height(), title->heightForWidth(title->width())) << name.toStdString();
            }
        }
    }
}

} // namespace
} // namespace velmora
