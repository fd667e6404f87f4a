/*
 * Renders the quality section of the settings to PNG files, one for each pairing of three
 * languages and two themes. Each round writes the language, theme and engine choices first, then
 * builds a new view and themed root from them, clicks Apply and waits for the applied note before
 * taking the picture. The checks cover the button, the note and the saved file; how the page looks
 * is left to a person.
 */
#include "SettingsViewFixture.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"

#include "support/Gallery.h"

#include <QImage>
#include <QTest>

namespace velmora {
namespace {

class SettingsQualityGallery : public test::SettingsViewFixture { };

// The quality page after an Apply (its note showing), in both appearances and
// the three languages, saved for people to look at.
TEST_F(SettingsQualityGallery, SavesTheQualityPageInEveryLanguageAndAppearance)
{
    const QString folder = test::galleryFolder(QStringLiteral("settingsui"));
    for (const char* language : { "zhCN", "zhTW", "en" }) {
        for (const char* theme : { "light", "dark" }) {
            settings->setAppLanguageRaw(QString::fromUtf8(language));
            settings->setAppThemePreferenceStorage(QString::fromUtf8(theme));
            settings->setDeliveryEngine(DeliveryEngine::whisper);
            settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
            settings->setStructureLocalHTTPModel(QStringLiteral("qwen3.5:4b"));
            auto* viewWidget = new SettingsView(*settings, services(), true, std::nullopt, false);
            viewWidget->selectSection(SettingsSection::quality);
            VelmoraThemedRoot root(*settings, viewWidget);
            root.resize(900, 1000);
            // The string_view makes this compare characters; two plain const char pointers would
            // compare addresses.
            VLAppKitTheme::setWindowAppearance(
                &root, theme == std::string_view("dark") ? VLAppearance::dark : VLAppearance::light);
            // The first grab's image is dropped: the call is there to let the shown page settle
            // before its button is looked up.
            root.show();
            (void)test::settledGrab(root);
            auto* apply
                = viewWidget->findChild<QAbstractButton*>(QStringLiteral("settings.qualityApply.quality"));
            ASSERT_NE(apply, nullptr);
            QTest::mouseClick(apply, Qt::LeftButton);
            ASSERT_TRUE(test::waitUntil([&] {
                return viewWidget->findChild<QWidget*>(QStringLiteral("settings.qualityAppliedNote"))
                    != nullptr;
            }));
            const QImage image = test::settledGrab(root);
            // zhTW with dark gives settings-quality-zhTW-dark.png, so no round overwrites
            // another's picture.
            const QString name = QStringLiteral("settings-quality-%1-%2.png")
                                     .arg(QString::fromUtf8(language), QString::fromUtf8(theme));
            ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
        }
    }
}

} // namespace
} // namespace velmora
