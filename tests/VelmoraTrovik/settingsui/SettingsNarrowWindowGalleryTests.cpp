/*
 * Draws each settings page at 800 px wide in three languages and two appearances, checks its
 * layout and saves one picture for each combination. For each language a Qwen download is brought
 * to 42 percent and left there while both themes and all sections are drawn, then cancelled and
 * awaited before the next language begins. A fresh view goes into a themed root for each picture;
 * it is shown, settled and checked at the default size, and only then made tall enough for the
 * whole page. English texts also pass through titleCaseSlips, which gathers button and label texts
 * and reports capitals in the middle of a phrase.
 */
#include "RecognitionPageFixture.h"
#include "SettingsFitCheck.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/settingsui/SettingsModelRowPieces.h"

#include "support/Gallery.h"

#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

namespace velmora {
namespace {

// Adds nothing to its base; GoogleTest takes the suite name from the class, so the test reports
// under a name of its own.
class NarrowWindowGallery : public test::RecognitionPageTest { };

// English titles, buttons and row labels in sentence case: after the first
// word only names keep their capital.
QStringList titleCaseSlips(const SettingsView& view)
{
    // Words are compared whole and with their case. Texts are split only at blanks and "(", so a
    // name with a mark still attached, such as "Qwen)", does not match "Qwen" and counts as a
    // slip.
    static const QSet<QString> names { "Velmora", "Whisper", "Qwen", "Qwen3-ASR", "Linux", "Ollama", "AI",
        "API", "URL", "Ctrl", "Right", "Fn", "HTTPS", "ASR", "GB", "MB", "Speech", "Gemma4", "E2B", "E4B",
        "Apple" };
    QStringList slips;
    QStringList texts;
    for (const QAbstractButton* button : view.findChildren<QAbstractButton*>())
        texts << button->text();
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        const QString name = label->objectName();
        if (name == u"settingsRowLabel" || name == u"settingsCardTitle" || name == u"settings.sectionTitle")
            texts << label->text();
    }
    for (const QString& text : texts) {
        const QStringList words
            = text.split(QRegularExpression(QStringLiteral("[\\s(]+")), Qt::SkipEmptyParts);
        // The first word may have its capital, so the check starts at the second. "Open Settings"
        // is reported because of "Settings", while "Use Whisper" passes because "Whisper" is in
        // the set.
        for (qsizetype i = 1; i < words.size(); ++i) {
            const QString word = words[i];
            if (word.front().isUpper() && !names.contains(word) && !word.contains(QLatin1Char('.')))
                slips << text;
        }
    }
    // A text enters once for each wrong word and again for each widget that shows it; one report
    // is enough.
    slips.removeDuplicates();
    return slips;
}

// The settings window at its default width of 800 px: every page in the
// three languages and both appearances, with a model download under way,
// saved for people to look at. Nothing on a page may reach past the column,
// and no one-line text or button may be cut without ending in "…".
TEST_F(NarrowWindowGallery, EveryPageFitsTheDefaultWidthInEveryLanguageAndAppearance)
{
    installPython();
    installQwen(QwenAsrModelVariant::full);
    writeWhisperModel(WhisperModelTier::small);
    // One byte short of test::kWhisperModelBytes, so this file does not have the full length.
    writeWhisperModel(WhisperModelTier::medium, test::kWhisperModelBytes - 1);
    settings->setDeliveryEngineStorage(QStringLiteral("whisper"));
    settings->setWhisperModelTierStorage(QStringLiteral("largeV3Turbo"));
    settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
    settings->setLongSessionWhisperModelTierStorage(QStringLiteral("largeV3"));
    settings->setRecordingShortcutStorage(QStringLiteral("MouseMiddle"));

    const auto restoreLanguage = restoreStoredLanguageLater();

    const QString folder = test::galleryFolder(QStringLiteral("settingsui"));
    for (const char* language : { "zhCN", "zhTW", "en" }) {
        const auto outcome = showQwenDownloadAt42(language);
        // An ASSERT that fails inside a helper leaves only that helper, so its failure has to be
        // asked for here to stop the test.
        ASSERT_FALSE(HasFailure());
        for (const char* theme : { "light", "dark" }) {
            settings->setAppLanguageRaw(QString::fromUtf8(language));
            settings->setAppThemePreferenceStorage(QString::fromUtf8(theme));
            for (SettingsSection section : kAllSettingsSections) {
                auto* page = new SettingsView(*settings, pageServices(), true, std::nullopt, false);
                page->selectSection(section);
                VelmoraThemedRoot root(*settings, page);
                root.resize(800, 880);
                // The string_view makes this compare characters; two plain char pointers would
                // compare addresses.
                VLAppKitTheme::setWindowAppearance(
                    &root, theme == std::string_view("dark") ? VLAppearance::dark : VLAppearance::light);
                root.show();
                // The answer about the Whisper binary can come after the page is shown. Waiting
                // keeps the checks and the picture from catching the page before it.
                ASSERT_TRUE(test::waitUntil([page] { return page->whisperBinaryAvailable(); }));
                settle();
                const QString name
                    = QStringLiteral("settings800-%1-%2-%3.png")
                          .arg(toString(section), QString::fromUtf8(language), QString::fromUtf8(theme));
                const QStringList overflows = test::settingsOverflows(*page);
                EXPECT_TRUE(overflows.isEmpty()) << name.toStdString() << ":\n"
                                                 << overflows.join(u'\n').toStdString();
                if (language == std::string_view("en")) {
                    const QStringList slips = titleCaseSlips(*page);
                    EXPECT_TRUE(slips.isEmpty())
                        << name.toStdString() << ": " << slips.join(u" | ").toStdString();
                }
                // Each page is a new view, so 42 here also shows that it picks up the running
                // download instead of starting from zero.
                if (section == SettingsSection::recognition) {
                    auto* progress = page->findChild<ModelDownloadProgressChrome*>(
                        QStringLiteral("settings.modelDownloadProgress"));
                    ASSERT_NE(progress, nullptr) << name.toStdString();
                    EXPECT_EQ(progress->shownPercent(), 42) << name.toStdString();
                }
                // The whole page, at the window's width, in one picture.
                auto* area
                    = page->findChild<QScrollArea*>(QStringLiteral("settings.column.") + toString(section));
                ASSERT_NE(area, nullptr);
                // heightForWidth gives -1 when the content's height does not depend on its width;
                // the size hint then decides. A content height of 1200 makes the window 1208 tall,
                // while 600 leaves it at 880.
                const int pageHeight = area->widget()->heightForWidth(area->viewport()->width());
                root.resize(
                    800, std::max(880, std::max(pageHeight, area->widget()->sizeHint().height()) + 8));
                settle();
                const QImage image = root.grab().toImage();
                ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
            }
        }
        // The download outlives the views of this language. It has to end before the next round
        // starts its own, and outcome gets its value only then.
        qwenModels->cancelDownload();
        ASSERT_TRUE(test::waitUntil([&] { return outcome->has_value(); }));
    }
}

} // namespace
} // namespace velmora
