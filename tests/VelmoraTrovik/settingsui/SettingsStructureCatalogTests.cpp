/*
 * Tests the page that lists local models to download, use and uninstall, running a real catalog
 * and a real view against fake servers on loopback. A fixture builds the catalog over replaced
 * operations, shows the page, and reads its state back from the object names and texts of its
 * widgets. The usual path of a test is to script the daemon, show the page, click or type, wait
 * until the catalog reaches a state, and then settle so that the page has rebuilt before it is
 * read. Widgets must be looked up again after a rebuild, while the catalog and the settings
 * outlive each view. The first test needs no page and checks the static title and grouping rules
 * alone.
 */
#include "FakeOllama.h"
#include "SettingsViewFixture.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/llm/StructureLocalModelProducts.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsModelRowPieces.h"

#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPorts.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeOllama;
using test::ScriptedResponse;
using test::waitUntil;
using Availability = OllamaModelAvailability;

// The expected rows when nothing is installed, smallest approximate size first. The product list
// happens to have the same order, so only a test with installed models can tell sorting from plain
// list order.
const QStringList kSizeOrder { "qwen3:0.6b", "gemma4:e2b", "qwen3:1.7b", "qwen3.5:2b", "granite4.1:3b",
    "qwen3.5:4b", "gemma4:e4b", "gemma4:12b" };

// The Text cleanup page over a real catalog talking to a loopback daemon;
// the daemon's runtime preparation waits for the test when it is not reachable.
class StructureCatalogPage : public test::SettingsViewFixture {
public:
    StructureCatalogPage()
    {
        // The operations capture this fixture and read its members later, when the catalog calls
        // them. The members they use are already constructed by the time this body runs.
        catalog = std::make_unique<OllamaModelCatalog>(operations());
        settings->setStructureLocalHTTPBaseURL(ollama.base());
    }

    ~StructureCatalogPage() override
    {
        // Teardown order matters. Opening the gate first lets a preparation that is still
        // suspended run to its end, the view goes next because it holds a raw pointer to the
        // catalog, and settling runs what is left while the members still exist.
        prepareGate.fulfil(true);
        view.reset();
        settle();
    }

    OllamaModelCatalog::Operations operations()
    {
        OllamaModelCatalog::Operations ops { .interfaceLanguage = &SettingsL10n::currentAppLanguage };
        ops.daemonReachable = [this](const std::optional<QString>&) -> QCoro::Task<bool> {
            // Read afresh on each probe, so a test can take the daemon down halfway by clearing
            // the flag.
            const bool answer = reachable;
            co_return answer;
        };
        ops.prepareRuntime = [this](const std::optional<QString>&, std::function<void(const QString&)>,
                                 CancellationToken) -> QCoro::Task<std::expected<void, QString>> {
            // The awaited object is a local of the coroutine, so it lives in its frame for as long
            // as the preparation is suspended.
            auto gate = prepareGate.wait();
            co_await std::move(gate);
            // A finished preparation makes the next probe succeed. Without this the pull that
            // waited for the runtime would still find the daemon unreachable.
            reachable = true;
            co_return std::expected<void, QString> {};
        };
        // This and the next operation report no daemon to wake and no command-line tool, so the
        // results do not depend on what the machine running the tests has installed.
        ops.wakeInstalledDaemon = [](const std::optional<QString>&) -> QCoro::Task<bool> { co_return false; };
        ops.resolveCLI = [] { return std::optional<QString>(); };
        // Handed over as a raw pointer, so the client has to outlive the catalog; the order of the
        // members below ensures it.
        ops.http = &http;
        ops.clock = &Clock::system();
        return ops;
    }

    // Shows the view on the page and waits for the refresh its showing starts.
    SettingsView& showPage()
    {
        // Each call builds a new view over the same catalog, and the assignment destroys the
        // previous view. Widget pointers taken from an earlier showing are therefore dead after a
        // second call.
        SettingsViewServices s = services();
        s.models.ollamaCatalog = catalog.get();
        view = std::make_unique<SettingsView>(*settings, std::move(s), true, std::nullopt, false);
        view->resize(900, 700);
        view->selectSection(SettingsSection::structure);
        view->show();
        // The state is read from the catalog, which outlives the view. A test that shows the page
        // again for another address waits for its own result as well.
        EXPECT_TRUE(waitUntil([&] { return catalog->listing().hasCompletedFetch; }));
        settle();
        return *view;
    }

    QWidget* block() const { return find<QWidget>(QStringLiteral("settings.ollamaCatalog.short")); }
    QWidget* row(const QString& name) const
    {
        return find<QWidget>(QStringLiteral("settings.ollamaRow.short.") + name);
    }
    // The rows of the block, top to bottom.
    QStringList rowNames() const
    {
        // Only direct children of the block count as rows, and their order is the order in which
        // they were added to it. Wrapping rows in a container would make this list come back
        // empty.
        const QString prefix = QStringLiteral("settings.ollamaRow.short.");
        QStringList names;
        for (QObject* child : block()->children()) {
            if (child->objectName().startsWith(prefix))
                names << child->objectName().mid(prefix.size());
        }
        return names;
    }
    bool hasOtherGroup() const
    {
        return block()->findChild<QWidget*>(QStringLiteral("settings.ollamaOtherHeader")) != nullptr;
    }

    // What a row offers at its end: the object names of its buttons, with
    // "(off)" for a disabled one, and the states it shows in words.
    static QStringList trailing(const QWidget* row)
    {
        // The parts come in a fixed order: buttons first, then the download indicator, then the
        // words for queued and uninstalling. The result does not tell where an indicator stands on
        // screen relative to the buttons.
        QStringList parts;
        for (auto* button : row->findChildren<QAbstractButton*>()) {
            // Dropping the prefix leaves the short name the tests compare:
            // "settings.ollamaRowDownload" becomes "Download", or "Download(off)" while the button
            // is disabled.
            QString name = button->objectName().remove(QStringLiteral("settings.ollamaRow"));
            parts << (button->isEnabled() ? name : name + QStringLiteral("(off)"));
        }
        // The same indicator serves two states. With a percentage it counts as "progress"; without
        // one, as during the runtime preparation, it counts as "spinner".
        if (auto* chrome = row->findChild<ModelDownloadProgressChrome*>())
            parts << (chrome->shownPercent() ? QStringLiteral("progress") : QStringLiteral("spinner"));
        if (row->findChild<QWidget*>(QStringLiteral("settings.ollamaRowQueued")))
            parts << QStringLiteral("queued");
        if (row->findChild<QWidget*>(QStringLiteral("settings.ollamaRowUninstalling")))
            parts << QStringLiteral("uninstalling");
        return parts;
    }
    // An absent pill gives an empty string, so a test can compare for "no pill" directly. The text
    // is the accessible name, which is what a screen reader would get.
    static QString pill(const QWidget* row)
    {
        auto* pill = row->findChild<QWidget*>(QStringLiteral("settings.statusPill"));
        return pill ? pill->accessibleName() : QString();
    }
    // Expects a row that exists and carries the label; the same holds for the title below. Use
    // them on names that the test knows to be listed.
    static QString badge(const QWidget* row)
    {
        return row->findChild<QLabel*>(QStringLiteral("settings.modelSizeBadgeText"))->text();
    }
    static QString title(const QWidget* row)
    {
        return row->findChild<QLabel*>(QStringLiteral("settings.ollamaRowTitle"))->text();
    }
    static bool hasHint(const QWidget* row)
    {
        return row->findChild<QWidget*>(QStringLiteral("settings.ollamaRowHint")) != nullptr;
    }
    // A fatal assertion leaves only this function, so the test goes on after a missing button and
    // fails there too. The click itself is synchronous, but the rebuild it causes may need a
    // settle.
    void click(QWidget* row, const QString& button)
    {
        auto* target = row->findChild<QAbstractButton*>(QStringLiteral("settings.ollamaRow") + button);
        ASSERT_NE(target, nullptr) << button.toStdString();
        target->click();
    }
    QAbstractButton* blockButton(const QString& name) const
    {
        return block()->findChild<QAbstractButton*>(name);
    }

    // Types into a field as the user does, key by key.
    static void type(QLineEdit* field, const QString& text)
    {
        // With the old text selected, the first key replaces it. Typing an empty string would
        // therefore leave the field unchanged.
        field->selectAll();
        for (const QChar c : text) {
            // The field takes the character from the event's text, so the key code does not
            // matter. Unlike setText, key events also emit textEdited, as real typing does.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &press);
        }
    }

    // Members are destroyed in reverse order, so the catalog, declared last, goes before the gate,
    // the flag, the client and the fake daemon that it uses. Keep it last.
    FakeOllama ollama;
    HttpClient http { Clock::system() };
    bool reachable = true;
    // A test may open the gate itself and the destructor opens it again, so a second fulfil has to
    // be harmless.
    OneShot<bool> prepareGate;
    std::unique_ptr<OllamaModelCatalog> catalog;
};

TEST(StructureCatalogChoices, SupportedModelsTitlesAndTheOtherGroup)
{
    const QStringList supported = SettingsView::supportedStructureOllamaModels();
    EXPECT_EQ(supported,
        QStringList({ "qwen3:0.6b", "gemma4:e2b", "qwen3:1.7b", "qwen3.5:2b", "granite4.1:3b", "qwen3.5:4b",
            "gemma4:e4b", "gemma4:12b" }))
        << "the product list without its two reasoning models, in its order";
    // Ten products: the eight supported here plus the two that the supported list leaves out.
    EXPECT_EQ(kStructureLocalHTTPModelProductCatalog.size(), 10u);
    // Every product model is sized before it is installed, as the rows show it.
    for (QStringView name : kStructureLocalHTTPModelProductCatalog)
        EXPECT_TRUE(OllamaModelListing::knownApproximateSizeBytes().contains(name.toString()));

    struct Title {
        const char* name;
        AppLanguage lang;
        const char* shown;
    };
    const Title titles[] = {
        { "qwen3:0.6b", AppLanguage::en, "qwen3:0.6b · fastest / smallest" },
        { "gemma4:e2b", AppLanguage::zhCN, "gemma4:e2b · 端侧狠量化 · ~0.8–1.1GB" },
        { "qwen3.5:4b", AppLanguage::zhTW, "qwen3.5:4b · 預設輕量" },
        { "qwen3.5:4b", AppLanguage::zhCN, "qwen3.5:4b · 默认轻量" },
        { "gemma4:e4b", AppLanguage::zhTW, "gemma4:e4b · 品質" },
        { "granite4.1:3b", AppLanguage::en, "granite4.1:3b · IBM Granite · ~2.1GB" },
        // Looked up by the exact whole name only.
        { "Qwen3:0.6b", AppLanguage::en, "Qwen3:0.6b" },
        { "qwen3:0.6b:latest", AppLanguage::en, "qwen3:0.6b:latest" },
        { "deepseek-r1:7b", AppLanguage::zhCN, "deepseek-r1:7b" },
    };
    // A name without an entry comes back unchanged, which is why the last three cases expect their
    // own input.
    for (const Title& t : titles)
        EXPECT_EQ(SettingsView::structureOllamaDisplayTitle(QString::fromUtf8(t.name), t.lang),
            QString::fromUtf8(t.shown))
            << t.name;

    // One call to the grouping rule: the installed models outside the product list, the raw
    // selected name, what is known about that name, and the rows expected in the group.
    struct Group {
        const char* why;
        QStringList others;
        const char* selected;
        Availability availability;
        QStringList expected;
    };
    const QStringList others { "llama3.2:latest", "deepseek-r1:7b" };
    const Group groups[] = {
        { "an unconfirmed custom model leads, trimmed", others, " my-model:7b\n", Availability::unknown,
            { "my-model:7b", "llama3.2:latest", "deepseek-r1:7b" } },
        { "a confirmed missing one does not", others, "my-model:7b", Availability::missing, others },
        { "nor an installed one", others, "my-model:7b", Availability::installed, others },
        { "nor an empty selection", others, "  ", Availability::unknown, others },
        { "nor one that is a supported model", others, "qwen3.5:4b-q8_0", Availability::unknown, others },
        { "nor one a supported model extends", others, "qwen3", Availability::unknown, others },
        { "nor one already in the group", others, "llama3.2", Availability::unknown, others },
        { "nor one the group extends, in any case", others, "DEEPSEEK-R1", Availability::unknown, others },
        { "alone when nothing else is installed", {}, "my-model:7b", Availability::unknown,
            { "my-model:7b" } },
    };
    // The selection is added only when its availability is unknown, it is not blank, and it
    // matches neither list. A match goes both ways: "qwen3.5:4b-q8_0" extends the supported
    // "qwen3.5:4b", while "qwen3" is itself extended by "qwen3:0.6b", and both are left out. When
    // added, it goes in front of the others.
    for (const Group& g : groups)
        EXPECT_EQ(SettingsView::visibleOtherOllamaModels(
                      g.others, QString::fromUtf8(g.selected), supported, g.availability),
            g.expected)
            << g.why;
}

TEST_F(StructureCatalogPage, NothingInstalledListsTheSupportedModelsBySizeWithApproximateSizes)
{
    struct Case {
        const char* language;
        const char* firstSize;
        const char* download;
    };
    const Case cases[] = {
        { "en", "~500 MB", "Download qwen3:0.6b · fastest / smallest" },
        { "zhCN", "约 500 MB", "下载 qwen3:0.6b · 极速最小" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        settings->setAppLanguageRaw(QString::fromUtf8(c.language));
        showPage();
        EXPECT_EQ(rowNames(), kSizeOrder);
        EXPECT_FALSE(hasOtherGroup());
        EXPECT_EQ(badge(row("qwen3:0.6b")), QString::fromUtf8(c.firstSize));
        for (const QString& name : kSizeOrder) {
            SCOPED_TRACE(name.toStdString());
            const QString size = badge(row(name));
            // The first character marks an approximate size in each language, "~" or "约", so this
            // checks that every badge is an estimate without fixing its number.
            EXPECT_TRUE(size.startsWith(QString::fromUtf8(c.firstSize).left(1))) << size.toStdString();
            EXPECT_EQ(trailing(row(name)), QStringList { "Download" });
            EXPECT_FALSE(hasHint(row(name))) << "the daemon's list confirms it missing";
        }
        // An unnamed lookup is enough, because the loop above has shown that this row has a single
        // button.
        EXPECT_EQ(row("qwen3:0.6b")->findChild<QAbstractButton*>()->accessibleName(),
            QString::fromUtf8(c.download));
        EXPECT_EQ(block()->findChild<QWidget*>(QStringLiteral("settings.ollamaPullError")), nullptr);
        EXPECT_EQ(block()->findChild<QWidget*>(QStringLiteral("settings.ollamaPreparing")), nullptr);
    }
}

TEST_F(StructureCatalogPage, InstalledModelsSortByTheDaemonsSizeAndOthersFormTheirOwnGroup)
{
    // The fake daemon reports 1000 bytes for every model.
    ollama.setInstalled(QStringList { "llama3.2:latest", "gemma4:12b", "qwen3.5:4b-q8_0", "deepseek-r1:7b" });
    // The selected name is a variant tag, not the supported name itself, so the page has to map it
    // to the row of "qwen3.5:4b".
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3.5:4b-q8_0"));
    showPage();

    // At 1000 bytes "gemma4:12b" moves from last to first. "qwen3.5:4b" is installed only through
    // its tag and keeps the place of its approximate size, even though its badge shows the tag's
    // size. The two other models have equal sizes and appear by name, not in the order given to
    // the daemon.
    EXPECT_EQ(rowNames(),
        QStringList({ "gemma4:12b", "qwen3:0.6b", "gemma4:e2b", "qwen3:1.7b", "qwen3.5:2b", "granite4.1:3b",
            "qwen3.5:4b", "gemma4:e4b", "deepseek-r1:7b", "llama3.2:latest" }))
        << "an installed tag of a supported model is no other model";
    EXPECT_TRUE(hasOtherGroup());
    EXPECT_EQ(badge(row("gemma4:12b")), "1 KB");
    EXPECT_EQ(badge(row("qwen3.5:4b")), "1 KB") << "the size of the installed tag";
    EXPECT_EQ(title(row("llama3.2:latest")), "llama3.2:latest");
    EXPECT_EQ(title(row("gemma4:12b")), "gemma4:12b · large");

    // The selection of the installed tag selects its supported row.
    EXPECT_EQ(pill(row("qwen3.5:4b")), "In use");
    // The row in use offers no "Use" button; it comes back once another model is selected, as the
    // last check shows.
    EXPECT_EQ(trailing(row("qwen3.5:4b")), QStringList { "Uninstall" });
    EXPECT_EQ(trailing(row("gemma4:12b")), QStringList({ "Use", "Uninstall" }));
    EXPECT_EQ(trailing(row("llama3.2:latest")), QStringList({ "Use", "Uninstall" }));
    EXPECT_EQ(pill(row("gemma4:12b")), QString());

    click(row("gemma4:12b"), QStringLiteral("Use"));
    // The setting changes within the click, so it is checked before settling. The pills need the
    // rebuild and are checked after it.
    EXPECT_EQ(settings->structureLocalHTTPModel(), "gemma4:12b");
    settle();
    EXPECT_EQ(pill(row("gemma4:12b")), "In use");
    EXPECT_EQ(trailing(row("qwen3.5:4b")), QStringList({ "Use", "Uninstall" }));
}

TEST_F(StructureCatalogPage, ACustomSelectionStaysVisibleUntilTheListConfirmsItMissing)
{
    // A failing list leaves the state of every model unconfirmed, which is what the hints, the
    // pill and the extra row below depend on.
    ollama.setListFails(true);
    settings->setStructureLocalHTTPModel(QStringLiteral("my-model:7b"));
    showPage();
    ASSERT_TRUE(catalog->listing().lastFetchFailed);

    EXPECT_TRUE(hasOtherGroup());
    EXPECT_EQ(rowNames(), kSizeOrder + QStringList { "my-model:7b" });
    QWidget* custom = row("my-model:7b");
    EXPECT_EQ(title(custom), "my-model:7b");
    EXPECT_EQ(badge(custom), "—") << "a name nobody can size";
    EXPECT_TRUE(hasHint(custom));
    EXPECT_EQ(pill(custom), "Selected · status unconfirmed");
    EXPECT_EQ(trailing(custom), QStringList { "Download" });
    EXPECT_TRUE(hasHint(row("qwen3:0.6b")));
    EXPECT_EQ(settings->structureLocalHTTPModel(), "my-model:7b") << "no repair on a failed fetch";

    ollama.setListFails(false);
    blockButton(QStringLiteral("settings.ollamaRefresh"))->click();
    // The list now reads and does not contain the custom model, so it is confirmed missing and the
    // selection is cleared. This repair is the signal to wait for, since it follows the new list.
    ASSERT_TRUE(waitUntil([&] { return settings->structureLocalHTTPModel().isEmpty(); }));
    settle();
    EXPECT_FALSE(hasOtherGroup());
    EXPECT_EQ(row("my-model:7b"), nullptr);
    EXPECT_FALSE(hasHint(row("qwen3:0.6b")));
}

TEST_F(StructureCatalogPage, PullingAndQueuedRowsOfferToStopAndTheFieldWaits)
{
    // Everything down to the click on "Cancel" has to happen while this pull is still running, so
    // its timing must leave room for all the waits in between.
    ollama.scriptPull(QStringLiteral("gemma4:e4b"), 100ms, 30);
    showPage();
    auto* fieldDownload = blockButton(QStringLiteral("settings.ollamaPullDownload"));
    auto* field = block()->findChild<QLineEdit*>(QStringLiteral("settings.ollamaPullField.short"));
    ASSERT_TRUE(field && fieldDownload);
    type(field, QStringLiteral("qwen3:8b"));
    EXPECT_TRUE(fieldDownload->isEnabled());

    click(row("gemma4:e4b"), QStringLiteral("Download"));
    ASSERT_TRUE(waitUntil([&] { return catalog->pullProgress().has_value(); }));
    settle();
    EXPECT_EQ(trailing(row("gemma4:e4b")), QStringList({ "Cancel", "progress" }));
    EXPECT_EQ(trailing(row("qwen3:1.7b")), QStringList { "Download" }) << "another model can be queued";
    // Looked up again, because the rebuild at the start of the pull may have replaced the button
    // found earlier.
    fieldDownload = blockButton(QStringLiteral("settings.ollamaPullDownload"));
    EXPECT_FALSE(fieldDownload->isEnabled()) << "while a pull runs";

    // Progress moves in place: the row stays the same widget.
    QWidget* pullingRow = row("gemma4:e4b");
    const double before = *catalog->pullProgress();
    // If the pull ended early, the missing value would count as 0 and the wait would time out
    // instead of passing by mistake.
    ASSERT_TRUE(waitUntil([&] { return catalog->pullProgress().value_or(0) > before; }));
    settle();
    EXPECT_EQ(row("gemma4:e4b"), pullingRow);
    // No events are processed between the two reads, so the row and the catalog are compared at
    // the same step of the pull.
    EXPECT_EQ(pullingRow->findChild<ModelDownloadProgressChrome*>()->shownPercent(),
        SettingsModelRowPieces::progressPercent(*catalog->pullProgress()));

    // Only one pull runs at a time, so a second request waits in the queue and can be withdrawn
    // without touching the running one.
    click(row("qwen3:1.7b"), QStringLiteral("Download"));
    ASSERT_TRUE(waitUntil([&] { return catalog->queuedModel() == "qwen3:1.7b"; }));
    settle();
    EXPECT_EQ(trailing(row("qwen3:1.7b")), QStringList({ "Unqueue", "queued" }));
    click(row("qwen3:1.7b"), QStringLiteral("Unqueue"));
    EXPECT_EQ(catalog->queuedModel(), std::nullopt);
    settle();
    EXPECT_EQ(trailing(row("qwen3:1.7b")), QStringList { "Download" });

    click(row("gemma4:e4b"), QStringLiteral("Cancel"));
    ASSERT_TRUE(waitUntil([&] { return !catalog->pullingModel(); }));
    settle();
    // The button is enabled only for a name that is not blank, so this also shows that the text
    // typed at the start survived the rebuilds.
    EXPECT_TRUE(blockButton(QStringLiteral("settings.ollamaPullDownload"))->isEnabled());
    EXPECT_EQ(block()->findChild<QWidget*>(QStringLiteral("settings.ollamaPullError")), nullptr)
        << "a cancel is no failure";
}

TEST_F(StructureCatalogPage, AnUninstallOrTheRuntimePreparationHoldsBackEveryDownload)
{
    ollama.setInstalled(QStringList { "qwen3:0.6b" });
    ollama.server.setHandler("DELETE", "/api/delete", [](const test::RecordedRequest&) {
        // The answer is held back so that the uninstalling state can be observed. The delay must
        // outlast the wait and the settle that come before the checks on it.
        return ScriptedResponse::json("{}").withDelayBeforeHeaders(1500ms);
    });
    SettingsView& v = showPage();

    v.uninstallModel(SettingsModelRemovalTarget::ollama(QStringLiteral("qwen3:0.6b")));
    ASSERT_TRUE(waitUntil([&] { return catalog->deletingModel().has_value(); }));
    settle();
    EXPECT_EQ(trailing(row("qwen3:0.6b")), QStringList { "uninstalling" });
    EXPECT_EQ(trailing(row("gemma4:e2b")), QStringList { "Download(off)" });
    ASSERT_TRUE(waitUntil([&] { return !catalog->deletingModel(); }));
    settle();
    EXPECT_EQ(trailing(row("gemma4:e2b")), QStringList { "Download" });

    // The daemon is down: the pull waits for the runtime.
    reachable = false;
    ollama.scriptPull(QStringLiteral("qwen3:1.7b"));
    click(row("qwen3:1.7b"), QStringLiteral("Download"));
    ASSERT_TRUE(waitUntil([&] { return catalog->isBootstrapping(); }));
    settle();
    EXPECT_EQ(trailing(row("qwen3:1.7b")), QStringList({ "Cancel", "spinner" }));
    EXPECT_EQ(trailing(row("gemma4:e2b")), QStringList { "Download(off)" });
    auto* preparing = block()->findChild<QLabel*>(QStringLiteral("settings.ollamaPreparing"));
    ASSERT_NE(preparing, nullptr);
    EXPECT_EQ(preparing->text(), "Preparing model download…");

    // Opening the gate completes the preparation, which marks the daemon reachable. The scripted
    // pull then runs through, and the row ends up as an installed model.
    prepareGate.fulfil(true);
    ASSERT_TRUE(waitUntil([&] { return !catalog->pullingModel(); }));
    settle();
    EXPECT_EQ(block()->findChild<QWidget*>(QStringLiteral("settings.ollamaPreparing")), nullptr);
    EXPECT_EQ(trailing(row("qwen3:1.7b")), QStringList({ "Use", "Uninstall" }));
}

TEST_F(StructureCatalogPage, AFailedPullShowsTheFixedLineAndTheFieldTakesOnlyAName)
{
    settings->setAppLanguageRaw(QStringLiteral("zhTW"));
    showPage();
    auto* field = block()->findChild<QLineEdit*>(QStringLiteral("settings.ollamaPullField.short"));
    auto* download = blockButton(QStringLiteral("settings.ollamaPullDownload"));
    ASSERT_TRUE(field && download);
    EXPECT_EQ(field->placeholderText(), "下載其它模型，例如 qwen3:8b");
    EXPECT_EQ(download->accessibleName(), "下載");
    EXPECT_FALSE(download->isEnabled());

    // The button follows each keystroke without a rebuild.
    type(field, QStringLiteral("   "));
    // The view keeps the text exactly as typed, and blankness is judged separately: three spaces
    // are stored but do not enable the button.
    EXPECT_EQ(view->customOllamaModel(), "   ");
    EXPECT_FALSE(download->isEnabled());
    type(field, QStringLiteral("nosuch:1b"));
    EXPECT_TRUE(download->isEnabled());
    // The same pointer after two rounds of typing proves that the button was updated in place. A
    // rebuild on each key would also replace the field being typed into.
    EXPECT_EQ(blockButton(QStringLiteral("settings.ollamaPullDownload")), download);

    // The daemon has no such model: the pull fails.
    download->click();
    // An error alone is not enough: the pull must also have ended, or the page could still be read
    // in its pulling state.
    ASSERT_TRUE(waitUntil([&] { return catalog->pullError().has_value() && !catalog->pullingModel(); }));
    ASSERT_TRUE(waitUntil([&] { return view->customOllamaModel().isEmpty(); }));
    settle();
    auto* error = block()->findChild<QLabel*>(QStringLiteral("settings.ollamaPullError"));
    ASSERT_NE(error, nullptr);
    // The line is a fixed text in the interface language and carries nothing of the daemon's own
    // message.
    EXPECT_EQ(error->text(), "模型下載未完成，請檢查網路後重新點擊下載。");
}

// Python's own web server on loopback: an HTTP server that is not Ollama.
// It serves the files of a folder, so "api/tags" answers 404 unless the
// test puts a file there.
class PlainWebServer {
public:
    // The port is chosen before the process starts, because the server takes it as an argument.
    // Starting does not wait for Python to bind, so call listening() before sending requests.
    PlainWebServer() : m_port(test::reservedLoopbackPort())
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
            { QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                QStringLiteral("127.0.0.1"), QString::number(m_port), QStringLiteral("--directory"),
                m_root.path() });
    }
    ~PlainWebServer()
    {
        // Waiting for the process to end means that the server no longer uses the folder when the
        // members are destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }
    bool listening()
    {
        // Python needs a moment to bind, so each round tries a new socket for up to 200 ms until
        // one connects.
        return waitUntil([&] {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            return socket.waitForConnected(200);
        });
    }
    // Serves `body` at "<folder>/api/tags".
    bool serve(const QString& folder, const QByteArray& body)
    {
        if (!QDir(m_root.path()).mkpath(folder + QStringLiteral("/api")))
            return false;
        QFile file(m_root.path() + u'/' + folder + QStringLiteral("/api/tags"));
        // The file is closed when it goes out of scope at the return, which flushes it, so the
        // server can deliver the full body as soon as this returns.
        return file.open(QIODevice::WriteOnly) && file.write(body) == body.size();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    // Declared before the process, so the folder is removed only after the process object is gone.
    QTemporaryDir m_root;
    quint16 m_port;
    QProcess m_process;
};

// The list asked of a server that is not Ollama, or of an address where
// nothing listens, says why it is empty, in each language; a list that reads
// again takes the words away.
TEST_F(StructureCatalogPage, AListThatDidNotReadSaysWhy)
{
    PlainWebServer web;
    ASSERT_TRUE(web.listening());
    // An OpenAI-style model list, as another local server gives it.
    ASSERT_TRUE(web.serve(QStringLiteral("openai"), R"({"object":"list","data":[{"id":"qwen3:4b"}]})"));
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(test::reservedLoopbackPort());
    struct Case {
        const char* name;
        QString base;
        QString tags;
        const char* zhCN;
        const char* zhTW;
        const char* en;
    };
    // The list address replaces the "/v1" at the end of the base with "/api/tags" and keeps any
    // folder before it: "/openai/v1" leads to "/openai/api/tags". The message names that derived
    // address, not the configured one.
    const Case cases[] = {
        { "404", web.base() + "/v1", web.base() + "/api/tags",
            "%1 上的服务返回 HTTP 404，不是 Ollama 的模型列表。请确认本地服务地址指向 Ollama。",
            "%1 上的服務回傳 HTTP 404，不是 Ollama 的模型列表。請確認本機服務位址指向 Ollama。",
            "The server at %1 answered HTTP 404, not an Ollama model list. Check that the local endpoint is "
            "Ollama." },
        { "not Ollama's body", web.base() + "/openai/v1", web.base() + "/openai/api/tags",
            "%1 上的服务有回应，但不是 Ollama 的模型列表。请确认本地服务地址指向 Ollama。",
            "%1 上的服務有回應，但不是 Ollama 的模型列表。請確認本機服務位址指向 Ollama。",
            "The server at %1 answered, but not with an Ollama model list. Check that the local endpoint is "
            "Ollama." },
        { "unreachable", nowhere + "/v1", nowhere + "/api/tags",
            "无法连接 %1 上的 Ollama。请启动 Ollama 或检查本地服务地址，然后刷新列表。",
            "無法連線 %1 上的 Ollama。請啟動 Ollama 或檢查本機服務位址，然後重新整理列表。",
            "Could not reach Ollama at %1. Start Ollama or check the local endpoint, then refresh the list." },
    };
    // Finds the label afresh on each call, so it can be polled across rebuilds. A missing block or
    // label counts as an empty reason.
    const auto reason = [&]() -> QString {
        auto* label
            = block() ? block()->findChild<QLabel*>(QStringLiteral("settings.ollamaListError")) : nullptr;
        return label ? label->text() : QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setStructureLocalHTTPBaseURL(c.base);
        const std::pair<const char*, const char*> texts[]
            = { { "zhCN", c.zhCN }, { "zhTW", c.zhTW }, { "en", c.en } };
        for (const auto& [language, text] : texts) {
            SCOPED_TRACE(language);
            settings->setAppLanguageRaw(QString::fromUtf8(language));
            showPage();
            const QString expected = QString::fromUtf8(text).arg(c.tags);
            // Polls for the exact text, so a message left from the previous address or language
            // does not satisfy it.
            EXPECT_TRUE(waitUntil([&] { return reason() == expected; })) << reason().toStdString();
            EXPECT_TRUE(catalog->listing().lastFetchFailed);
            EXPECT_TRUE(catalog->listing().modelNames.isEmpty());
            EXPECT_TRUE(hasHint(row("qwen3:0.6b")));
        }
    }

    // The daemon answers: the list reads and the reason goes.
    ollama.setInstalled(QStringList { "qwen3:0.6b" });
    settings->setStructureLocalHTTPBaseURL(ollama.base());
    settle();
    blockButton(QStringLiteral("settings.ollamaRefresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return !catalog->listing().lastFetchFailed; }));
    settle();
    EXPECT_EQ(reason(), QString());
    EXPECT_EQ(catalog->listing().modelNames, QStringList { "qwen3:0.6b" });
}

// Two refreshes overlap: the first asks a slow daemon, then the address and
// the list change and the second answers first. The page keeps the newer list.
TEST_F(StructureCatalogPage, AnOlderListArrivingLastDoesNotReplaceTheNewerOne)
{
    test::LoopbackHttpServer slow;
    slow.addResponse("GET", "/api/tags",
        ScriptedResponse::json(R"({"models":[{"name":"old:1b","size":1000}]})")
            .withDelayBeforeHeaders(500ms));
    // The first showing reads from the fake daemon and finishes, so its refresh cannot be mistaken
    // for the slow one that follows.
    showPage();

    settings->setStructureLocalHTTPBaseURL(slow.baseUrl().toString() + "/v1");
    settle();
    blockButton(QStringLiteral("settings.ollamaRefresh"))->click();
    // The address may change only once the slow server has received the request; otherwise the two
    // refreshes would not surely overlap.
    ASSERT_TRUE(slow.waitForRequests(1));

    ollama.setInstalled(QStringList { "new:4b" });
    settings->setStructureLocalHTTPBaseURL(ollama.base());
    settle();
    blockButton(QStringLiteral("settings.ollamaRefresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return catalog->listing().modelNames == QStringList { "new:4b" }; }));
    // Waits well beyond the 500 ms delay, so the older answer has had its chance to arrive before
    // the list is checked again.
    test::expectNothingWithin(1500);
    settle();
    EXPECT_EQ(catalog->listing().modelNames, QStringList { "new:4b" });
    EXPECT_NE(row("new:4b"), nullptr);
    EXPECT_EQ(row("old:1b"), nullptr);
}

// A refresh publishes and the page rebuilds: the rebuild must not refresh
// again, or the two would feed each other.
TEST_F(StructureCatalogPage, EachShowingRefreshesOnceAndRebuildsDoNot)
{
    // A refresh that is still running is shared, so each step waits for
    // the list it asked for to be published.
    int published = 0;
    QObject::connect(catalog.get(), &OllamaModelCatalog::changed, [&] { ++published; });
    SettingsView& v = showPage();
    // Counts all requests to the fake daemon, so an unexpected request of another kind would also
    // break the totals below.
    const auto lists = [&] { return ollama.server.requestCount(); };
    ASSERT_TRUE(waitUntil([&] { return published == 1; }));
    // A refresh triggered by the rebuild would come after the first publication, so the quiet time
    // gives it the chance to show up in the count.
    test::expectNothingWithin(300);
    v.rebuildNow();
    // Changing the selection is a second reason to rebuild, besides the explicit call. Neither may
    // add to the count, which stays at 1.
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:0.6b"));
    settle();
    test::expectNothingWithin(300);
    EXPECT_EQ(lists(), 1);

    // Two more showings: the window hidden and shown again, then the section left and entered
    // again. Each asks for one list, which brings the count from 1 to 3.
    v.hide();
    v.show();
    ASSERT_TRUE(waitUntil([&] { return published == 2; }));
    v.selectSection(SettingsSection::general);
    v.selectSection(SettingsSection::structure);
    ASSERT_TRUE(waitUntil([&] { return published == 3; }));
    test::expectNothingWithin(300);
    EXPECT_EQ(lists(), 3);
}

} // namespace
} // namespace velmora
