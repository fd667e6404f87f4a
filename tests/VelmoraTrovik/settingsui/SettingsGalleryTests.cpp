#include "SettingsViewFixture.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/KeyCodeMap.h"

#include "support/Gallery.h"

#include <QImage>

namespace velmora {
namespace {

class SettingsGallery : public test::SettingsViewFixture { };

// The general and appearance pages (the sidebar beside each) in both
// appearances and the three languages, saved for people to look at.
TEST_F(SettingsGallery, SavesTheSidebarAndPagesInEveryLanguageAndAppearance)
{
    const QString folder = test::galleryFolder(QStringLiteral("settingsui"));
    // A chord in the shortcut field, to see how its keys read.
    settings->setRecordingHotkeyBinding(HotkeyBinding { 40, KeyCodeMap::controlFlag | KeyCodeMap::optionFlag });
    for (const char* language : { "zhCN", "zhTW", "en" }) {
        for (const char* theme : { "light", "dark" }) {
            for (SettingsSection section : { SettingsSection::general, SettingsSection::appearance }) {
                settings->setAppLanguageRaw(QString::fromUtf8(language));
                settings->setAppThemePreferenceStorage(QString::fromUtf8(theme));
                auto* viewWidget = new SettingsView(*settings, services(), true, std::nullopt, false);
                viewWidget->selectSection(section);
                VelmoraThemedRoot root(*settings, viewWidget);
                root.resize(900, 1180);
                VLAppKitTheme::setWindowAppearance(
                    &root, theme == std::string_view("dark") ? VLAppearance::dark : VLAppearance::light);
                root.show();
                const QImage image = test::settledGrab(root);
                EXPECT_EQ(VLAppKitTheme::isDark(viewWidget), theme == std::string_view("dark"));
                const QString name
                    = QStringLiteral("settings-%1-%2-%3.png")
                          .arg(toString(section), QString::fromUtf8(language), QString::fromUtf8(theme));
                ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
                // The sidebar and the page differ in colour: both were drawn.
                const QColor sidebar
                    = image.pixelColor(viewWidget->sidebar()->width() / 2, image.height() - 5);
                const QColor page = image.pixelColor(image.width() - 5, image.height() - 5);
                EXPECT_NE(sidebar, page) << name.toStdString();
            }
        }
    }
}

} // namespace
} // namespace velmora
