/*
 * Tests the quality section: what it says about the current pair of recognition engine and text
 * model, which presets it lists, and what Apply writes to the settings. The fixture joins real
 * settings, a model check that reads folders under the test home, and a model catalog that asks a
 * loopback server. Tests write the settings or install a model folder first, then call
 * showQualityPage(), click Apply and compare both the labels and the stored values. The catalog
 * belongs to the fixture and is only lent to the view, so the view has to be destroyed first.
 */
#include "SettingsViewFixture.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

namespace velmora {
namespace {

using ID = ModelQualitySpeedTier::Profile::ID;
using test::RecordedRequest;
using test::ScriptedResponse;

// The quality page over real settings, the real Qwen model-folder check in
// the throwaway home and a real model catalog asking a loopback daemon.
class SettingsQualityCard : public test::SettingsViewFixture {
public:
    // The server lists a single model, gemma4:e4b, so presets that name another text model count
    // as not installed once the catalog has been fetched.
    SettingsQualityCard()
    {
        ollama.setHandler("GET", "/api/tags", [](const RecordedRequest&) {
            return ScriptedResponse::json(QJsonObject {
                { "models", QJsonArray { QJsonObject { { "name", "gemma4:e4b" }, { "size", 1000 } } } } });
        });
        // The stored address ends in /v1 while the model list is served at /api/tags on the same
        // server. The catalog accepts the address in this form, so the tests can hand it the
        // setting unchanged.
        settings->setStructureLocalHTTPBaseURL(ollama.baseUrl().toString() + QStringLiteral("/v1"));
    }

    // Members of this class are destroyed before those of the base, where the view lives. Without
    // the explicit reset, the view would outlast the catalog and the HTTP client it uses.
    ~SettingsQualityCard() override
    {
        view.reset();
        settle();
    }

    void showQualityPage()
    {
        SettingsViewServices s = services();
        // Asks the disk at each call, so a model installed by a test counts without any further
        // notice to the page.
        s.recognition.qwenModelInstalled = [](QwenAsrModelVariant variant) {
            return QwenAsrService::firstUsablePath(variant).has_value();
        };
        // The view borrows the catalog by pointer, which is why showing a page again does not
        // start a new catalog.
        s.models.ollamaCatalog = &catalog;
        view = std::make_unique<SettingsView>(*settings, std::move(s), true, std::nullopt, false);
        view->resize(900, 1100);
        view->selectSection(SettingsSection::quality);
        show();
    }

    // Weights in the variant's folder under ~/models, as a finished download leaves them.
    void installQwenModel(QwenAsrModelVariant variant)
    {
        // The path follows the current home directory, so a throwaway home must be in place before
        // the call. A failed ASSERT leaves only this helper, not the calling test.
        const QString folder = QwenAsrService::candidatePaths(variant, QDir::homePath()).first();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile weights(folder + QStringLiteral("/model.safetensors"));
        ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
        // The weights file gets some content but no real model data. The check looks for a usable
        // folder and loads nothing.
        weights.write("weights");
    }

    void clickApply(ID id)
    {
        // The name is built from the preset's id, for example settings.qualityApply.speed, and the
        // id is printed when the button is absent.
        auto* button = find<QAbstractButton>(QStringLiteral("settings.qualityApply.") + toString(id));
        ASSERT_NE(button, nullptr) << qPrintable(toString(id));
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    QLabel* pairText() const { return find<QLabel>(QStringLiteral("settings.qualityCurrentPair")); }
    QString appliedNote() const
    {
        // An empty result means that there is no note or that its text is empty; the tests treat
        // the two alike.
        auto* note = find<QLabel>(QStringLiteral("settings.qualityAppliedNote"));
        return note ? note->text() : QString();
    }

    // Declaration order counts for these three. The catalog's operations take the address of http,
    // so http must be constructed before the catalog and destroyed after it.
    test::LoopbackHttpServer ollama;
    HttpClient http { Clock::system() };
    OllamaModelCatalog catalog { catalogOperations() };

private:
    OllamaModelCatalog::Operations catalogOperations()
    {
        OllamaModelCatalog::Operations ops { .interfaceLanguage = &SettingsL10n::currentAppLanguage };
        // The daemon always counts as reachable, waking one never succeeds and no command line
        // tool is found. This way the catalog goes straight to the loopback server and never
        // touches an Ollama installation on the machine.
        ops.daemonReachable = [](const std::optional<QString>&) -> QCoro::Task<bool> { co_return true; };
        ops.wakeInstalledDaemon = [](const std::optional<QString>&) -> QCoro::Task<bool> { co_return false; };
        ops.resolveCLI = [] { return std::optional<QString>(); };
        ops.http = &http;
        ops.clock = &Clock::system();
        return ops;
    }
};

TEST_F(SettingsQualityCard, PairTextAndMatchFollowTheStoredSettings)
{
    // Stored settings on one side and the two texts they lead to on the other. A cloud provider
    // shows the cloud model, while the other two show the local one even when a cloud model is
    // stored.
    struct Case {
        const char* name;
        AppLanguage language;
        DeliveryEngine engine;
        QString variant, provider, localModel, cloudModel;
        // The label shows only the pair. The tooltip joins both, as in "Local Whisper + none ·
        // Matched tier: custom".
        QString pair, match;
    };
    const Case cases[] = {
        { "whisper matches no preset", AppLanguage::en, DeliveryEngine::whisper, "full", "localHTTP",
            "qwen3.5:4b", "", "Local Whisper + qwen3.5:4b", "Matched tier: custom" },
        { "system engine with a preset's model", AppLanguage::zhCN, DeliveryEngine::apple, "full",
            "localHTTP", "qwen3.5:4b", "", "系统引擎 + qwen3.5:4b", "匹配档位：均衡" },
        { "qwen with the light variant", AppLanguage::zhTW, DeliveryEngine::qwen3Asr, "b06q4", "localHTTP",
            "qwen3.5:4b", "", "本機 Qwen3-ASR（慢·實驗） + qwen3.5:4b", "匹配檔位：本機輕量" },
        { "cloud shows its model and never matches", AppLanguage::en, DeliveryEngine::apple, "full", "cloud",
            "qwen3.5:4b", "gpt-4o-mini", "System engine + cloud · gpt-4o-mini", "Matched tier: custom" },
        { "cloud without a model", AppLanguage::en, DeliveryEngine::whisper, "full", "cloud", "qwen3:0.6b",
            "", "Local Whisper + cloud · ", "Matched tier: custom" },
        { "on-device provider shows the local model", AppLanguage::en, DeliveryEngine::apple, "full",
            "foundationModels", "qwen3:0.6b", "gpt-4o-mini", "System engine + qwen3:0.6b",
            "Matched tier: Speed · smallest" },
        { "no local model", AppLanguage::zhCN, DeliveryEngine::whisper, "full", "localHTTP", "", "",
            "本地 Whisper + 无", "匹配档位：自定义（非标准档）" },
        { "blank local model", AppLanguage::en, DeliveryEngine::whisper, "full", "localHTTP", "  ", "",
            "Local Whisper + none", "Matched tier: custom" },
    };
    // Each row writes every setting that the texts depend on, so nothing carries over from the row
    // before, and only then builds a new page.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setAppLanguageRaw(toString(c.language));
        settings->setDeliveryEngine(c.engine);
        settings->setQwenAsrModelVariantStorage(c.variant);
        settings->setStructureProviderStorage(c.provider);
        settings->setStructureLocalHTTPModel(c.localModel);
        settings->setStructureCloudModel(c.cloudModel);
        showQualityPage();
        ASSERT_NE(pairText(), nullptr);
        EXPECT_EQ(pairText()->text(), c.pair);
        EXPECT_EQ(pairText()->toolTip(), c.pair + QStringLiteral(" · ") + c.match);
        EXPECT_TRUE(appliedNote().isEmpty()) << "no note before an Apply";
    }
}

TEST_F(SettingsQualityCard, ListsThePresetsInOrderWithTheirScoresAndApplyButtons)
{
    settings->setAppLanguageRaw(QStringLiteral("zhTW"));
    showQualityPage();
    const QStringList expectedOrder { "speed", "gemmaE2B", "balanced", "localLight", "quality" };
    QStringList order;
    for (QWidget* row : view->findChildren<QWidget*>()) {
        // The final dot keeps out labels such as settings.qualityTierTitle, which share the
        // beginning of the name. Cutting off the prefix leaves the id: settings.qualityTier.speed
        // gives speed.
        if (row->objectName().startsWith(QStringLiteral("settings.qualityTier.")))
            order << row->objectName().mid(QStringLiteral("settings.qualityTier.").size());
    }
    EXPECT_EQ(order, expectedOrder);

    auto* quality = find<QWidget>(QStringLiteral("settings.qualityTier.quality"));
    ASSERT_NE(quality, nullptr);
    // Every row uses the same names for its title and scores, so these labels have to be searched
    // for inside their row and not in the whole view.
    auto* title = quality->findChild<QLabel*>(QStringLiteral("settings.qualityTierTitle"));
    auto* scores = quality->findChild<QLabel*>(QStringLiteral("settings.qualityTierScores"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(scores, nullptr);
    EXPECT_EQ(title->text(), QString::fromUtf8("質量優先"));
    EXPECT_EQ(scores->text(), QString::fromUtf8("質量 5/5 · 速度 2/5 · 合計約 8.3 GB"));
    auto* apply = quality->findChild<QAbstractButton*>(QStringLiteral("settings.qualityApply.quality"));
    ASSERT_NE(apply, nullptr);
    // The accessible name includes the preset's title, which tells this Apply button apart from
    // those in the other rows.
    EXPECT_EQ(apply->accessibleName(), QString::fromUtf8("套用 質量優先"));

    // Only the quality preset's title is set heavier.
    auto* balancedTitle = find<QWidget>(QStringLiteral("settings.qualityTier.balanced"))
                              ->findChild<QLabel*>(QStringLiteral("settings.qualityTierTitle"));
    EXPECT_GT(title->font().weight(), balancedTitle->font().weight());

    // No row stands out for the matching preset: it shows only in the tooltip.
    settings->setAppLanguageRaw(QStringLiteral("en"));
    // These settings change while the page is on show and it is not built again by the test, so
    // the labels must follow the settings by themselves.
    settings->setDeliveryEngine(DeliveryEngine::qwen3Asr);
    settings->setQwenAsrModelVariantStorage(QStringLiteral("full"));
    settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings->setStructureLocalHTTPModel(QStringLiteral("gemma4:e4b"));
    settle();
    EXPECT_EQ(pairText()->toolTip(),
        QStringLiteral("Local Qwen3-ASR (slow · experimental) + gemma4:e4b · Matched tier: Quality first"));
    auto* english = find<QWidget>(QStringLiteral("settings.qualityTier.quality"))
                        ->findChild<QLabel*>(QStringLiteral("settings.qualityTierScores"));
    EXPECT_EQ(english->text(), QStringLiteral("Quality 5/5 · Speed 2/5 · About 8.3 GB total"));
}

// Recognition switches only to a model that is installed here; the text
// processing half is written either way, for both scopes.
TEST_F(SettingsQualityCard, ApplyKeepsTheEngineWhenThePresetsRecognitionIsNotInstalled)
{
    // installed is the one model present on disk, which need not be the one the preset asks for.
    // The first row has b06q4 while quality wants the full variant, so engine and variant stay at
    // whisper and q4.
    struct Case {
        const char* name;
        ID preset;
        std::optional<QwenAsrModelVariant> installed;
        QString engine, variant, model, pair;
    };
    const Case cases[] = {
        { "quality without its model", ID::quality, QwenAsrModelVariant::b06q4, "whisper", "q4", "gemma4:e4b",
            "Local Whisper + gemma4:e4b" },
        { "local light with its model", ID::localLight, QwenAsrModelVariant::b06q4, "qwen3Asr", "b06q4",
            "qwen3.5:4b", "Local Qwen3-ASR (slow · experimental) + qwen3.5:4b" },
        // No platform recogniser on this system: a working engine stays.
        { "balanced names the platform recogniser", ID::balanced, std::nullopt, "whisper", "q4", "qwen3.5:4b",
            "Local Whisper + qwen3.5:4b" },
        { "speed names the platform recogniser", ID::speed, QwenAsrModelVariant::full, "whisper", "q4",
            "qwen3:0.6b", "Local Whisper + qwen3:0.6b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each row, so a model installed for an earlier row is not found by a later
        // one. It must exist before installQwenModel() works out its path.
        test::ScopedTestHome caseHome;
        if (c.installed)
            installQwenModel(*c.installed);
        // The starting values differ from what the presets write: whisper belongs to none of them,
        // and both scopes begin on the cloud provider. Any value left alone or overwritten
        // therefore shows in the comparisons.
        settings->setDeliveryEngine(DeliveryEngine::whisper);
        settings->setQwenAsrModelVariantStorage(QStringLiteral("q4"));
        settings->setStructureProviderStorage(QStringLiteral("cloud"));
        settings->setLongSessionStructureProviderStorage(QStringLiteral("cloud"));
        settings->setLongSessionStructureLocalHTTPModel(QStringLiteral("long-model"));
        showQualityPage();

        clickApply(c.preset);
        EXPECT_EQ(settings->deliveryEngineStorage(), c.engine);
        // Engine and variant change together or not at all. A new variant beside the old engine
        // would be half a preset.
        EXPECT_EQ(settings->qwenAsrModelVariantStorage(), c.variant);
        EXPECT_EQ(settings->structureProviderStorage(), QStringLiteral("localHTTP"));
        EXPECT_EQ(settings->structureLocalHTTPModel(), c.model);
        EXPECT_EQ(settings->longSessionStructureProviderStorage(), QStringLiteral("localHTTP"));
        // The long session scope gets the same model as the short one, in place of the long-model
        // value stored above.
        EXPECT_EQ(settings->longSessionStructureLocalHTTPModel(), c.model);
        ASSERT_NE(pairText(), nullptr);
        EXPECT_EQ(pairText()->text(), c.pair) << "the page shows the new settings";
        EXPECT_EQ(appliedNote(),
            SettingsL10n::qualityAppliedToast(
                AppLanguage::en, SettingsL10n::qualityTierTitle(AppLanguage::en, c.preset)));
        // The page is closed while this row's home still exists, since its model check reads from
        // there.
        view.reset();
        settle();
    }
}

// Each preset says what keeps it from taking full effect here: a
// recognition half that Linux lacks or that is not downloaded, and, once
// Ollama has answered, a text model it does not list.
TEST_F(SettingsQualityCard, PresetsSayWhichHalfIsUnavailableOrNotInstalled)
{
    // Installs only the full variant. That satisfies the quality preset and leaves local light,
    // which wants b06q4, with a warning.
    installQwenModel(QwenAsrModelVariant::full);
    showQualityPage();
    const auto warnings = [this](ID id) {
        QStringList out;
        QWidget* row = find<QWidget>(QStringLiteral("settings.qualityTier.") + toString(id));
        // A row that is not there returns a marker text. An empty list would look the same as a
        // preset without warnings and let those checks pass.
        if (!row)
            return QStringList { QStringLiteral("no row") };
        // Recognition comes before text processing, which fixes the order of the expected lists
        // where both halves have a warning.
        for (const char* name :
            { "settings.qualityTierRecognitionUnavailable", "settings.qualityTierProcessingMissing" }) {
            if (auto* label = row->findChild<QLabel*>(QString::fromUtf8(name)))
                out << label->text();
        }
        return out;
    };
    const QString systemMissing = SettingsTexts::qualitySystemRecognitionUnavailable(AppLanguage::en);
    // Before Ollama answers nothing is said about the text models.
    EXPECT_EQ(warnings(ID::speed), QStringList { systemMissing });
    EXPECT_EQ(warnings(ID::quality), QStringList {}) << "its Qwen build is installed";
    EXPECT_EQ(warnings(ID::localLight),
        QStringList { QStringLiteral("Speech recognition part not installed: Local Qwen3-ASR (slow · "
                                     "experimental) · 0.6B 4bit · smallest. Applying keeps your current "
                                     "recognition engine; download it in Speech recognition first.") });

    // From here on the catalog has a completed fetch, and only then may the page say that a text
    // model is not installed. Before that, silence means that the answer is not known yet.
    catalog.refreshIfNeeded(settings->structureLocalHTTPBaseURL());
    ASSERT_TRUE(test::waitUntil([&] { return catalog.listing().hasCompletedFetch; }));
    settle();
    // The recognition warning stays and the text model warning joins it: the server lists only
    // gemma4:e4b, and this preset wants qwen3:0.6b.
    EXPECT_EQ(warnings(ID::speed),
        (QStringList { systemMissing,
            QStringLiteral("Text processing model qwen3:0.6b is not installed. Install it with Ollama in a "
                           "terminal: ollama pull qwen3:0.6b") }));
    EXPECT_EQ(warnings(ID::quality), QStringList {}) << "Ollama lists gemma4:e4b";

    settings->setAppLanguageRaw(QStringLiteral("zhTW"));
    // No new page is built after the language change, so the warnings already on show have to be
    // reworded in place.
    settle();
    EXPECT_EQ(warnings(ID::gemmaE2B),
        (QStringList {
            QString::fromUtf8("語音辨識部分無法使用：Linux 沒有系統語音辨識。套用後保留目前的辨識引擎。"),
            QString::fromUtf8(
                "文字整理模型 gemma4:e2b 未安裝。可在終端機用 Ollama 安裝：ollama pull gemma4:e2b") }));
}

TEST_F(SettingsQualityCard, OnlyTheFirstApplyRefreshesTheCatalogAndASwitchRewordsTheNote)
{
    showQualityPage();
    clickApply(ID::quality);
    // Apply starts the fetch without waiting for it, so the request count means something only
    // once the listing is complete.
    ASSERT_TRUE(test::waitUntil([&] { return catalog.listing().hasCompletedFetch; }));
    EXPECT_EQ(catalog.listing().modelNames, QStringList { "gemma4:e4b" });
    EXPECT_EQ(ollama.requestCount(), 1);
    const QString englishNote = appliedNote();
    EXPECT_TRUE(englishNote.startsWith(QStringLiteral("Applied available settings for Quality first.")));

    // A second Apply shows its note again and leaves the catalog alone.
    clickApply(ID::quality);
    EXPECT_EQ(appliedNote(), englishNote);
    // A direct refresh, awaited to its end, closes the count. The first Apply asked once and this
    // asks once more, which makes 2; a request caused by the second Apply would have made it 3.
    QCoro::waitFor(catalog.refresh(ollama.baseUrl().toString()));
    EXPECT_EQ(ollama.requestCount(), 2) << "only the direct refresh asked again";

    // A language switch changes the page and rewords the note already shown.
    settings->setAppLanguageRaw(QStringLiteral("zhCN"));
    settle();
    EXPECT_EQ(appliedNote(),
        SettingsL10n::qualityAppliedToast(
            AppLanguage::zhCN, SettingsL10n::qualityTierTitle(AppLanguage::zhCN, ID::quality)));
    auto* explanation = find<QLabel>(QStringLiteral("settings.qualityExplanation"));
    ASSERT_NE(explanation, nullptr);
    EXPECT_EQ(explanation->text(), SettingsTexts::qualityExplanation(AppLanguage::zhCN));
    // The preset's text model was written, but its recognition model is not installed here and the
    // engine stayed. With only half of the preset in force, the match is custom.
    EXPECT_TRUE(pairText()->toolTip().endsWith(QString::fromUtf8("匹配档位：自定义（非标准档）")));

    // The next Apply replaces the note in the language now shown.
    clickApply(ID::gemmaE2B);
    EXPECT_EQ(appliedNote(),
        QString::fromUtf8(
            "已应用“Gemma4 E2B "
            "小模型”中的可用设置。识别模型未下载时，原识别方案保持不变；请确认整理模型已下载。"));
}

} // namespace
} // namespace velmora
