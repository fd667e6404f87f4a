/*
 * Renders the text cleanup settings page to PNG files, one for each mix of three scenes, three
 * languages and two themes, 18 in all. For each picture the shared settings and the scripted model
 * server are prepared first, then a new page is built on them, shown and left to finish its
 * background work. Only then does the scene act on the page and the window get grabbed. Settings,
 * keyring and catalog outlive each page, so what one picture leaves behind is there for the next.
 */
#include "StructurePageFixture.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"

#include "support/Gallery.h"

#include <QAbstractButton>
#include <QImage>
#include <QTest>

namespace velmora {
namespace {

using namespace std::chrono_literals;

class StructureGallery : public test::StructurePageTest {
public:
    struct Scene {
        const char* name;
        // Runs before the page is built. Settings carry over from the scene before, so a scene has
        // to set each value it depends on, including the ones it wants off.
        std::function<void(StructureGallery&)> arrange;
        // Runs once the page is on screen.
        std::function<void(StructureGallery&, SettingsView&)> act;
    };
};

// The text cleanup page in its main states, in both appearances and the
// three languages, saved for people to look at: shared local models with a
// download under way and the advanced fields open; separate models, online
// for both, the long one still to be confirmed; online without an address.
TEST_F(StructureGallery, SavesTheTextCleanupPageInEveryLanguageAndAppearance)
{
    // Slow enough to be caught half way.
    ollama.scriptPull(QStringLiteral("gemma4:e4b"), 400ms, 200);
    const Scene scenes[] = {
        { "shared-local",
            [](StructureGallery& g) {
                g.settings->setUseSeparateLongSessionStructureAI(false);
                g.settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
                g.settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:0.6b"));
                g.settings->setPostDictationActionStorage(QStringLiteral("pasteStructured"));
            },
            [](StructureGallery& g, SettingsView& v) {
                v.setStructureAdvancedExpanded(true);
                auto* row = v.findChild<QWidget*>(QStringLiteral("settings.ollamaRow.short.gemma4:e4b"));
                // An ASSERT in here leaves just this lambda, not the test; the HasFailure check
                // after the call is what stops the run.
                ASSERT_NE(row, nullptr);
                auto* download
                    = row->findChild<QAbstractButton*>(QStringLiteral("settings.ollamaRowDownload"));
                ASSERT_NE(download, nullptr);
                QTest::mouseClick(download, Qt::LeftButton);
                // No progress yet counts as 0, so this holds until the download has really moved
                // and the picture shows it part way.
                ASSERT_TRUE(test::waitUntil([&] { return g.catalog->pullProgress().value_or(0) > 0; }));
            } },
        { "separate-online",
            [](StructureGallery& g) {
                g.settings->setUseSeparateLongSessionStructureAI(true);
                g.settings->setLongSessionStructureCloudConnectionSeeded(true);
                g.settings->setPostDictationActionStorage(QStringLiteral("structureThenPaste"));
                g.settings->setStructureProviderStorage(QStringLiteral("cloud"));
                g.settings->setStructureCloudBaseURL(QStringLiteral("https://api.example.com/v1"));
                g.settings->setStructureCloudModel(QStringLiteral("gpt-4.1-mini"));
                g.settings->setCloudPrivacyAcknowledged(true);
                // The confirmation names the host of the short connection. The long one below uses
                // llm.example.org, which does not match, and so is still to be confirmed.
                g.settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("api.example.com"));
                g.settings->setLongSessionStructureProviderStorage(QStringLiteral("cloud"));
                g.settings->setLongSessionStructureCloudBaseURL(QStringLiteral("https://llm.example.org/v1"));
                g.settings->setLongSessionStructureCloudModel(QStringLiteral("deepseek-chat"));
                // Keyed by the name of the secret. This scene stores a key for the short
                // connection and none for the long one, and it is in place before the page looks.
                g.keyring.items[QStringLiteral("structureCloudAPIKey")] = QStringLiteral("sk-short");
            },
            {} },
        { "online-no-address",
            [](StructureGallery& g) {
                g.settings->setUseSeparateLongSessionStructureAI(false);
                g.settings->setStructureProviderStorage(QStringLiteral("cloud"));
                // Clears the address that the scene before left in the same settings; the provider
                // stays online, which gives the state this scene is about.
                g.settings->setStructureCloudBaseURL(QString());
                g.settings->setCloudPrivacyAcknowledged(false);
                g.settings->setPostDictationActionStorage(QStringLiteral("pasteRaw"));
            },
            [](StructureGallery&, SettingsView& v) { v.setStructureAdvancedExpanded(true); } },
    };

    const QString folder = test::galleryFolder(QStringLiteral("settingsui"));
    for (const Scene& scene : scenes) {
        for (const char* language : { "zhCN", "zhTW", "en" }) {
            for (const char* theme : { "light", "dark" }) {
                SCOPED_TRACE(std::string(scene.name) + " " + language + " " + theme);
                // Language and theme are set before the page exists, so it is built in them from
                // the start.
                settings->setAppLanguageRaw(QString::fromUtf8(language));
                settings->setAppThemePreferenceStorage(QString::fromUtf8(theme));
                // A pull lists its model at once: every picture starts afresh.
                ollama.setInstalled({ QStringLiteral("qwen3:0.6b"), QStringLiteral("llama3.2:latest") });
                scene.arrange(*this);
                SettingsViewServices s = services();
                // The page gets a plain pointer to the fixture's catalog, the same one the scene's
                // act and the waits below watch.
                s.models.ollamaCatalog = catalog.get();
                auto* page = new SettingsView(
                    *settings, std::move(s), true, SettingsNavigationDestination::structure, false);
                VelmoraThemedRoot root(*settings, page);
                root.resize(900, 1900);
                // The string_view makes this compare the characters; two const char pointers would
                // compare addresses.
                VLAppKitTheme::setWindowAppearance(
                    &root, theme == std::string_view("dark") ? VLAppearance::dark : VLAppearance::light);
                root.show();
                // Key lookups and the model listing finish on their own time. Without both waits
                // the picture could catch the page half filled.
                ASSERT_TRUE(test::waitUntil([&] { return page->runningStructureKeyWork() == 0; }));
                ASSERT_TRUE(test::waitUntil([&] { return catalog->listing().hasCompletedFetch; }));
                settle();
                // An empty function tests as false, as for separate-online, which is pictured just
                // as it opens.
                if (scene.act)
                    scene.act(*this, *page);
                ASSERT_FALSE(HasFailure());
                settle();
                const QImage image = test::settledGrab(root);
                // Gives for example settings-structure-shared-local-zhCN-light.png, so no two
                // pictures share a file.
                const QString name = QStringLiteral("settings-structure-%1-%2-%3.png")
                                         .arg(QString::fromUtf8(scene.name), QString::fromUtf8(language),
                                             QString::fromUtf8(theme));
                ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
                // The catalog outlives this page, so a download still running would show up in the
                // next picture. The wait makes sure it has ended before the model list is reset.
                catalog->cancelPull();
                ASSERT_TRUE(test::waitUntil([&] { return !catalog->pullingModel(); }));
                root.hide();
                // The window and its page go away at the end of this pass, so key work still
                // running is waited out first.
                ASSERT_TRUE(test::waitUntil([&] { return page->runningStructureKeyWork() == 0; }));
            }
        }
    }
}

} // namespace
} // namespace velmora
