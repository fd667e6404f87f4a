/*
 * Saves pictures of the recognition page in three languages and two themes while a Qwen download
 * stands at 42 percent. Model files and engine choices are set once; each language then starts its
 * own download, draws both themes from it, cancels it and waits for its end before the next
 * language begins. Along the way it checks the percentage, the translated status line and that the
 * row buttons stay inside their rows.
 */
#include "RecognitionPageFixture.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/settingsui/SettingsModelRowPieces.h"

#include "support/Gallery.h"

#include <QImage>
#include <QScopeGuard>

namespace velmora {
namespace {

class RecognitionGallery : public test::RecognitionPageTest { };

// The recognition page with one Qwen download under way, an installed model
// per engine, a model to repair and a selection still to download, in both
// appearances and the three languages, saved for people to look at.
TEST_F(RecognitionGallery, SavesTheRecognitionPageInEveryLanguageAndAppearance)
{
    installPython();
    installQwen(QwenAsrModelVariant::full);
    writeWhisperModel(WhisperModelTier::small);
    // One byte short of the full size: the file is there but incomplete, which gives the row to
    // repair.
    writeWhisperModel(WhisperModelTier::medium, test::kWhisperModelBytes - 1);
    settings->setDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
    settings->setQwenAsrModelVariantStorage(QStringLiteral("full"));
    settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
    // No file is written for this tier, so it is the selection still to download.
    settings->setLongSessionWhisperModelTierStorage(QStringLiteral("largeV3Turbo"));

    // The Qwen manager words its status line in the application's language
    // when a download starts: each language starts its own.
    const auto restoreLanguage = restoreStoredLanguageLater();

    const QString folder = test::galleryFolder(QStringLiteral("settingsui"));
    for (const char* language : { "zhCN", "zhTW", "en" }) {
        const auto outcome = showQwenDownloadAt42(language);
        // An assertion that fails inside the helper ends only the helper, so the test has to stop
        // here itself before relying on the download.
        ASSERT_FALSE(HasFailure());
        const QString downloading
            = QwenAsrModelManager::statusLabel(QwenAsrModelManager::StatusKey::downloadingModel,
                *appLanguageFromString(QString::fromUtf8(language)));
        for (const char* theme : { "light", "dark" }) {
            settings->setAppLanguageRaw(QString::fromUtf8(language));
            settings->setAppThemePreferenceStorage(QString::fromUtf8(theme));
            auto* page = new SettingsView(
                *settings, pageServices(), true, SettingsNavigationDestination::recognition, false);
            VelmoraThemedRoot root(*settings, page);
            root.resize(900, 1180);
            VLAppKitTheme::setWindowAppearance(
                &root, theme == std::string_view("dark") ? VLAppearance::dark : VLAppearance::light);
            root.show();
            // The page looks for the Whisper program after it is built; a picture taken earlier
            // could show it as not found.
            ASSERT_TRUE(test::waitUntil([page] { return page->whisperBinaryAvailable(); }));
            const QImage image = test::settledGrab(root);
            const QString name = QStringLiteral("settings-recognition-%1-%2.png")
                                     .arg(QString::fromUtf8(language), QString::fromUtf8(theme));
            auto* progress = page->findChild<ModelDownloadProgressChrome*>(
                QStringLiteral("settings.modelDownloadProgress"));
            ASSERT_NE(progress, nullptr) << name.toStdString();
            EXPECT_EQ(progress->shownPercent(), 42) << name.toStdString();
            EXPECT_EQ(textOf(page->findChild<QWidget*>(QStringLiteral("settings.modelRow.qwen.q4")),
                          QStringLiteral("settings.modelRowStatus")),
                downloading)
                << name.toStdString();
            // Every row fits the column: no control is pushed past the card.
            for (QWidget* row : page->findChildren<QWidget*>()) {
                // findChildren returns descendants at every depth, so the rows are picked out by
                // the prefix of their names.
                if (!row->objectName().startsWith(u"settings.modelRow."))
                    continue;
                auto* button = row->findChild<QWidget*>(QStringLiteral("settings.modelRowButton"));
                if (button) {
                    // Maps the button's right edge into the row's coordinates. In a row 800 wide,
                    // a button at x 700 with width 100 ends at 800 and passes; one pixel further
                    // fails.
                    EXPECT_LE(button->mapTo(row, QPoint(button->width(), 0)).x(), row->width())
                        << name.toStdString() << " " << row->objectName().toStdString();
                }
            }
            ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
        }
        // Both languages' downloads go through the same manager, so this one has to report its
        // outcome before the next is started.
        qwenModels->cancelDownload();
        ASSERT_TRUE(test::waitUntil([&] { return outcome->has_value(); }));
    }
}

} // namespace
} // namespace velmora
