// Resident memory of a walk through the records with the workbench window
// shown: the tests' coordinator and workbench in a private home, 50 finished
// records of about 6,000 characters each, each opened from the history, its
// transcript and panels laid out, and left by the back button; then the idea
// museum opened from the home over the real museum store of those records,
// loaded, a keyword's reading cards shown, and left, ten times. In each walk
// one record that has none yet is analysed from its insight panel by the
// application's meeting analysis, against a language-model server on
// loopback that answers as Ollama does, before it is left. Prints the
// resident size with the window fresh, after the first walk and after a
// second and a third, against the goal of staying within 30 MiB of the fresh window.
// Each is read with the window at rest, after what the application releases
// by itself once a page is left; the bench trims nothing.
//
// Usage: velmora_workbench_record_walk_bench [records] [museum opens per walk] [walks] [analyse: 1 or 0]
//
// With 0 for the last, no record is analysed: the walk without the analysis,
// to tell what the analysis itself leaves.

#include "BenchClock.h"
#include "PeakMemory.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/workbench/InsightsPanelTestSupport.h"

#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillCoordinator.h"
#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillService.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"
#include "VelmoraTrovik/museum/model/MuseumModelStore.h"
#include "VelmoraTrovik/museum/page/DiziRedizoView.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPanel.h"
#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"

#include "VelmoraBase/process/AllocatorArenas.h"
#include "VelmoraBase/text/LexicalTagger.h"
#include "support/LongSessionOwnersFixture.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

using velmora::bench::loadAverage;

using namespace velmora;
using test::Store;

QString recordText(int n)
{
    QString text;
    for (int i = 0; text.size() < 6000; ++i)
        text += QStringLiteral(
            "Record %1, point %2: the team agreed that module %2 finishes its tests in week %3. ")
                    .arg(n)
                    .arg(i)
                    .arg(i % 7 + 1);
    return text.trimmed();
}

// What the model server answers the analysis of an English record: in
// English, as a model does, so the walk draws no script its records do not
// have. Each window: a topic per source unit, its narrative and a decision
// citing that unit (a decision names no number, which would have to be the
// unit's own).
test::ModelAnswer englishAnswer(const test::ModelRequest& request)
{
    const QStringList ids = test::unitIDs(request.userPrompt);
    if (ids.isEmpty())
        return test::ModelAnswer::reply(
            QStringLiteral(R"({"title":"Module plan","summary":"The team agreed when each module finishes its tests."})"));
    QStringList topics;
    for (qsizetype i = 0; i < ids.size(); ++i)
        topics.append(QStringLiteral(
            R"({"topicTitle":"Module plan %1","narrative":"The team went through the modules and their tests.","narrativeSourceIDs":["%2"],"outcomes":[{"type":"decision","title":"The team agreed on it","detail":"As the record says.","sourceIDs":["%2"]}]})")
                          .arg(i + 1)
                          .arg(ids[i]));
    return test::ModelAnswer::reply(QStringLiteral(R"({"topics":[%1]})").arg(topics.join(u',')));
}

class RecordWalk final : public test::InsightsPanelTest {
public:
    static constexpr const char* kKeywords[] = { "module", "team", "tests" };

    RecordWalk() { server.setScript(englishAnswer); }

    void TestBody() override { }

    QString museumFolder() const { return home.dataHome() + QStringLiteral("/Velmora/DiziRedizo"); }

    // The museum's long-lived services as the application builds them once,
    // over the fixture's records, its scripted post-meeting backfill and a
    // chain coordinator that never calls a model.
    void assembleMuseum()
    {
        museumStore = std::make_unique<DiziRedizoStore>(DiziRedizoStoreSetup {
            base(), museumFolder(), std::nullopt, recordsRoot(), {}, *settingsStore.defaults, drive, clock });
        MuseumThinkingChainCoordinator::Dependencies chainDependencies;
        chainDependencies.archivePath = museumFolder() + QStringLiteral("/thinking-chains-v1.json");
        chainDependencies.defaults = settingsStore.defaults.get();
        chainDependencies.clock = &clock;
        chainDependencies.tagger = &tagger;
        chainDependencies.injectedCall
            = [](QString, StructureMode, CancellationToken) -> QCoro::Task<Result<QString>> {
            co_return std::unexpected(Error::cancelled());
        };
        chainDependencies.injectedShortEntries = QList<MuseumShortEntry> {};
        chains = std::make_unique<MuseumThinkingChainCoordinator>(std::move(chainDependencies));
        backfill = std::make_unique<MuseumInsightBackfillService>(MuseumInsightBackfillService::Dependencies {
            *museumStore, analysis, analysisRuns, [] { return std::shared_ptr<StructurePipeline>(); },
            MuseumDerivedInsightMigration::Environment { environment, base() }, files, clock,
            &notifications });
        backfillCoordinator = std::make_unique<MuseumInsightBackfillCoordinator>(*backfill);
        // Keywords every record names, so the graph links them and a
        // reading holds a card per record.
        MuseumRules rules = MuseumRules::forMissingFile();
        rules.discoversKeywords = false;
        for (const char* name : kKeywords) {
            MuseumKeyword keyword;
            keyword.id = keyword.name = QString::fromLatin1(name);
            keyword.enabled = true;
            keyword.pendingReview = false;
            rules.keywords.push_back(keyword);
        }
        if (!QCoro::waitFor(museumStore->update(std::move(rules)))) {
            std::fprintf(stderr, "the museum's keywords were not stored\n");
            std::exit(1);
        }
    }

    // A finished record with an analysis whose three viewpoints quote it.
    Store analysedSession(int n)
    {
        const QString text = recordText(n);
        Store store = finishedSession(text);
        LongSessionInsightState insights;
        insights.phase = QStringLiteral("completed");
        insights.updatedAt = test::utc(2026, 1, 2, 3, 20);
        QList<LongSessionInsightItem> items;
        for (int point = 0; point < 3; ++point) {
            const QString quote = QStringLiteral("module %1 finishes its tests").arg(point);
            const qint64 start = text.indexOf(quote);
            LongSessionInsightItem item;
            item.seq = point + 1;
            item.point = QStringLiteral("The team plans module %1 and its tests").arg(point);
            item.detail = QStringLiteral("Agreed in record %1.").arg(n);
            item.createdAt = insights.updatedAt;
            item.startChar = start;
            item.endChar = start + quote.size();
            item.sourceQuote = quote;
            item.evidencePolicy = LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1;
            item.sourceAnchors
                = QList<LongSessionInsightSourceAnchor> { { start, start + quote.size(), quote } };
            items.push_back(item);
        }
        insights.items = items;
        insights.finalItems = items;
        if (!store.activateAnalysisResult(insights, QUuid::createUuid(), std::nullopt)) {
            std::fprintf(stderr, "a record's analysis was not stored\n");
            std::exit(1);
        }
        return store;
    }

    void installHome()
    {
        LongSessionWorkbenchView::HomeDependencies homeDependencies;
        homeDependencies.screen = &viewModel.screen();
        homeDependencies.navigation = &navigation;
        homeDependencies.commands = coordinator.get();
        homeDependencies.systemAppearance = &appearance;
        homeDependencies.clock = &clock;
        homeDependencies.configuredFolderNames = [] { return std::optional<QStringList>(QStringList()); };
        homeDependencies.isSessionEngineReady = [] { return true; };
        homeDependencies.hasSystemAudio = [] { return false; };
        // As the application's page factory builds it at each open.
        homeDependencies.makeMuseum
            = [this](std::function<bool()> isLiveCaptureActive, std::function<void()> onClose,
                  std::function<void(const QUrl&)> onOpenRecord) -> QWidget* {
            auto model = std::make_unique<DiziRedizoModel>(
                DiziRedizoModel::Dependencies { MuseumModelStore::over(*museumStore), *backfillCoordinator,
                    clock, AppLanguage::en, settings.get(), isLiveCaptureActive, std::nullopt });
            return new DiziRedizoView(DiziRedizoView::Dependencies { std::move(model), *chains, clock,
                appearance, *settings, AppLanguage::en, true, true, isLiveCaptureActive, std::move(onClose),
                std::move(onOpenRecord), {}, {} });
        };
        homeDependencies.historyItem = [this](const QString& directory) {
            return LongSessionTranscriptStore::historyItem(directory, true, true, environment);
        };
        view->installHome(std::move(homeDependencies));
    }

    // Opens the museum over the home, waits for its graph, shows the reading
    // cards of its first keyword and leaves it by its close hook.
    void visitMuseum()
    {
        navigation.setPage(WorkbenchPage::home);
        settle();
        view->state().update([](LongSessionWorkbenchState::Fields& f) { f.showsDiziRedizo = true; });
        settle();
        auto* page = qobject_cast<DiziRedizoView*>(view->homePage()->museum());
        if (!page) {
            std::fprintf(stderr, "the museum did not open\n");
            std::exit(1);
        }
        if (!test::waitUntil([&] {
                // The cached snapshot comes first; the graph of every
                // analysed record and the keywords after the fresh scan.
                return page->model().loadedSnapshot() && !page->model().loading() && !page->model().arranging()
                    && page->model().graph().nodes.size() >= analysedRecords + qsizetype(std::size(kKeywords));
            })) {
            std::fprintf(stderr, "the museum did not load (%d nodes)\n", int(page->model().graph().nodes.size()));
            std::exit(1);
        }
        settle();
        for (const MuseumGraphNode& node : page->model().graph().nodes) {
            if (node.kind != MuseumGraphNode::Kind::keyword)
                continue;
            page->canvasSelect(node.id);
            if (!test::waitUntil([&] {
                    return page->readingPanel() && !page->model().readingLoading()
                        && !page->model().readingCards().isEmpty();
                })) {
                std::fprintf(stderr, "the museum's reading showed no cards\n");
                std::exit(1);
            }
            lastCards = int(page->model().readingCards().size());
            break;
        }
        lastNodes = int(page->model().graph().nodes.size());
        settle();
        const QPointer<DiziRedizoView> leaving(page);
        view->state().update([](LongSessionWorkbenchState::Fields& f) { f.showsDiziRedizo = false; });
        settle();
        test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return leaving.isNull();
        });
    }

    void leave()
    {
        for (const char* name : { "workspace.back", "document.back" }) {
            for (QToolButton* back : view->findChildren<QToolButton*>(QString::fromLatin1(name))) {
                if (back->isVisible()) {
                    back->click();
                    settle();
                    return;
                }
            }
        }
        navigation.setPage(WorkbenchPage::home);
        settle();
    }

    // The shown button of that name on the open record's insight panel.
    QAbstractButton* panelButton(const QString& name) const
    {
        for (QAbstractButton* button : insights().findChildren<QAbstractButton*>(name))
            if (button->isVisible())
                return button;
        return nullptr;
    }

    // Runs the final insights of the open record from its panel as a person
    // does ("Meeting" in the chooser, or "Extract insights" once a purpose
    // is chosen) and waits for the run's cards.
    void analyseOpenRecord()
    {
        test::owners(viewModel).insights().liveInsightsSwitched(true);
        settle();
        QAbstractButton* start = panelButton(QStringLiteral("insights.chooser.meeting"));
        if (!start)
            start = panelButton(QStringLiteral("insights.extract"));
        if (!start) {
            std::fprintf(stderr, "the insight panel offered no analysis\n");
            std::exit(1);
        }
        // What the server records of the runs before is its own, not the
        // application's.
        server.forgetRequests();
        start->click();
        settle();
        if (!test::waitUntil([&] { return !viewModel.insightGenerationInFlight(); }) || server.requests().empty()
            || viewModel.insights().displayedInsightItems().isEmpty()) {
            std::fprintf(stderr, "the analysis brought no insights\n");
            std::exit(1);
        }
        settle();
        lastModelCalls = int(server.requests().size());
        lastInsights = int(viewModel.insights().displayedInsightItems().size());
        server.forgetRequests();
        ++analyses;
        ++analysedRecords;
    }

    void walk(const std::vector<Store>& records, int round)
    {
        for (std::size_t i = 0; i < records.size(); ++i) {
            bindToView(records[i]);
            navigation.setPage(WorkbenchPage::workspace);
            settle();
            if (analysing && int(i) == round)
                analyseOpenRecord();
            leave();
        }
        for (int i = 0; i < museumVisits; ++i)
            visitMuseum();
        // What the walk left to the event loop's deferred deletes.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            settle();
        }
        atRest();
    }

    // The window at rest a while: whatever the application does once a page
    // is left has been done. Nothing is released here that it does not
    // release itself.
    static void atRest() { QTest::qWait(LongSessionHomePage::kReleaseFreedMemoryDelayMs + 700); }

    int run(int count)
    {
        // The first records have no analysis yet: walk n analyses the n-th.
        std::vector<Store> records;
        for (int n = 0; n < count; ++n)
            records.push_back(analysing && n < walks ? finishedSession(recordText(n)) : analysedSession(n));
        analysedRecords = analysing ? std::max(0, count - walks) : count;
        assembleMuseum();
        makeView();
        installHome();
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return 1;
        settle();
        atRest();
        const double fresh = bench::residentMiB();
        const int freshWidgets = int(QApplication::allWidgets().size());
        std::vector<int> widgets;
        std::vector<double> after;
        for (int round = 0; round < walks; ++round) {
            walk(records, round);
            after.push_back(bench::residentMiB());
            widgets.push_back(int(QApplication::allWidgets().size()));
        }
        std::printf("load average: %s\n", qPrintable(loadAverage()));
        std::printf("records walked: %d, and the museum opened and left %d times (%d nodes, %d cards in its "
                    "reading), %d times\n",
            count, museumVisits, lastNodes, lastCards, walks);
        std::printf("records analysed: %d (the last in %d model calls, %d insights)\n", analyses, lastModelCalls,
            lastInsights);
        std::printf("resident MiB fresh window: %.1f, after each walk:", fresh);
        for (const double size : after)
            std::printf(" %.1f", size);
        std::printf("\nwidgets fresh: %d, after each walk:", freshWidgets);
        for (const int alive : widgets)
            std::printf(" %d", alive);
        std::printf(
            "\ngrowth over the fresh window: %.1f MiB after one walk, %.1f after the last (goal < 30)\n",
            after.front() - fresh, after.back() - fresh);
        return 0;
    }

    int museumVisits = 10;
    bool analysing = true;
    int walks = 3;
    // The records with an analysis, which the museum's graph shows.
    qsizetype analysedRecords = 0;
    int lastNodes = 0;
    int lastCards = 0;
    int analyses = 0;
    int lastModelCalls = 0;
    int lastInsights = 0;
    VLSystemAppearance appearance;
    LexicalTagger tagger;
    std::unique_ptr<DiziRedizoStore> museumStore;
    std::unique_ptr<MuseumThinkingChainCoordinator> chains;
    std::unique_ptr<MuseumInsightBackfillService> backfill;
    std::unique_ptr<MuseumInsightBackfillCoordinator> backfillCoordinator;
};

} // namespace

int main(int argc, char** argv)
{
    // As the application does before any thread starts.
    AllocatorArenas::limit();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 50;
    RecordWalk bench;
    if (argc > 2)
        bench.museumVisits = std::atoi(argv[2]);
    if (argc > 3)
        bench.walks = std::max(1, std::atoi(argv[3]));
    if (argc > 4)
        bench.analysing = std::atoi(argv[4]) != 0;
    return bench.run(count);
}
