/*
 * Supplies the fixture on which the museum page tests build a complete page, with control over its
 * data, language model, clock and live-capture flag. makePage() creates the chain coordinator,
 * then a model over the scripted store unless the caller passes its own, and then the view that
 * ties them together. The page's callbacks write into fixture members, which the tests read
 * afterwards. Files and scripted sources should be prepared before makePage(), and waitLoaded()
 * should follow it before the graph is used.
 */
#pragma once

#include "VelmoraTrovik/museummodel/MuseumModelTestSupport.h"
#include "VelmoraTrovik/chains/ChainCoordinatorFixture.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/museum/canvas/MuseumNetworkView.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/page/DiziRedizoView.h"
#include "VelmoraTrovik/museum/page/MuseumKeywordSheets.h"
#include "VelmoraTrovik/museum/page/MuseumOriginalRecordSheet.h"
#include "VelmoraTrovik/museum/page/MuseumReadingSplit.h"
#include "VelmoraTrovik/museum/page/MuseumSeedSheet.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPanel.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace velmora::test {

// Clicks target `row` of a merge picker where its row is drawn.
inline void clickMergeTarget(MuseumMergePicker& picker, int row)
{
    QListView* list = picker.targetList();
    const QModelIndex index = list->model()->index(row, 0);
    // Scrolling comes first because visualRect() gives a usable position only for a row that is in
    // view. That rectangle is in viewport coordinates, so the click goes to the viewport and not
    // to the list.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// The museum page over the museum model (scripted store, real backfill
// coordinator) and the real chain coordinator over a scripted language
// model, in a private home with a fake clock.
class MuseumPageTest : public MuseumModelTest {
protected:
    // As the application does: windows without a look of their own follow
    // the fixture's desktop.
    MuseumPageTest() { VLAppKitTheme::setApplicationAppearance(&appearance); }
    ~MuseumPageTest() override
    {
        // The page holds references to the coordinator, clock, appearance and settings, so it goes
        // first, while they still exist. Events are then drained, and deferred deletions are sent
        // explicitly because processEvents() does not reliably carry them out outside a running
        // event loop.
        page.reset();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<MuseumThinkingChainCoordinator> makeChains()
    {
        MuseumThinkingChainCoordinator::Dependencies dependencies;
        dependencies.archivePath = museumFolder() + QStringLiteral("/thinking-chains-v1.json");
        dependencies.defaults = &defaults;
        dependencies.clock = &clock;
        dependencies.tagger = &tagger;
        dependencies.timeZone = QTimeZone::utc();
        // The lambda holds its own shared pointer to the scripted model, so a call still in
        // progress keeps that model alive. Tests inspect the same object through llm.
        dependencies.injectedCall
            = [language = llm](QString input, StructureMode mode, CancellationToken cancellation) {
                  return chaintest::scriptedAnswer(language, std::move(input), std::move(mode), cancellation);
              };
        dependencies.injectedShortEntries = QList<MuseumShortEntry> {};
        return std::make_unique<MuseumThinkingChainCoordinator>(std::move(dependencies));
    }

    // The defaults describe the usual case: a visible English page of 1200 by 760 that observes
    // changes. The helpers below each change one aspect and keep the rest.
    struct PageOptions {
        bool observesChanges = true;
        bool usesNativeTitlebar = false;
        AppLanguage language = AppLanguage::en;
        QSize size { 1200, 760 };
        bool show = true;
        DiziRedizoView::Operations operations;
    };

    static PageOptions sized(int width, int height)
    {
        PageOptions options;
        options.size = { width, height };
        return options;
    }
    static PageOptions hidden()
    {
        PageOptions options;
        options.show = false;
        return options;
    }
    static PageOptions notObserving()
    {
        PageOptions options;
        options.observesChanges = false;
        return options;
    }

    DiziRedizoView& makePage(PageOptions options)
    {
        return makePage(options, nullptr);
    }
    DiziRedizoView& makePage() { return makePage(PageOptions {}); }

    DiziRedizoView& makePage(PageOptions options, std::unique_ptr<DiziRedizoModel> given)
    {
        // An existing coordinator is kept, so a test may create one beforehand, and a second page
        // in the same test shares its runs and results.
        if (!chains)
            chains = makeChains();
        // With a model passed in, the scripted store, the options' language for the model and the
        // live flag below are not applied to it; the caller has set its own dependencies.
        if (!given) {
            DiziRedizoModel::Dependencies dependencies { scripted.operations(), coordinator, clock,
                options.language, &settings, [this] { return live; }, {} };
            dependencies.loadSnapshot
                = [this](CancellationToken token) { return scripted.refresh(std::move(token)); };
            given = std::make_unique<DiziRedizoModel>(std::move(dependencies));
        }
        DiziRedizoView::Dependencies dependencies { std::move(given), *chains, clock, appearance, settings,
            options.language, options.observesChanges, options.usesNativeTitlebar, {}, {}, {}, {}, {} };
        dependencies.language = options.language;
        dependencies.observesChanges = options.observesChanges;
        // Captures the fixture and reads the member on each call, so a test can start or stop live
        // capture while the page is open.
        dependencies.isLiveCaptureActive = [this] { return live; };
        dependencies.onClose = [this] { ++closes; };
        dependencies.onOpenRecord = [this](const QUrl& directory) { openedRecords.push_back(directory); };
        dependencies.operations = std::move(options.operations);
        // On a second call the new page is constructed before the assignment destroys the old one,
        // so for a moment both exist.
        page = std::make_unique<DiziRedizoView>(std::move(dependencies));
        page->resize(options.size);
        if (options.show)
            page->show();
        return *page;
    }

    // Lets queued redraws and finished model jobs land.
    static void settle() { velmora::test::drainEvents(); }

    // Waits for the page's first refresh to publish a graph.
    void waitLoaded()
    {
        // All three conditions are needed: a snapshot can be present while its graph is still
        // being arranged, and before the first load neither busy flag need be set.
        ASSERT_TRUE(waitUntil([&] { return page->model().loadedSnapshot() && !page->model().loading() && !page->model().arranging(); }));
        settle();
    }

    // Opens the keyword's reading and waits for its cards.
    void openReading(const QString& keywordID)
    {
        // Takes the bare keyword id, such as "beta", and adds the node prefix. The wait requires
        // at least one card, so a keyword without readings in the current filter makes it fail.
        page->canvasSelect(QStringLiteral("k:") + keywordID);
        ASSERT_TRUE(waitUntil([&] {
            return page->readingPanel() && !page->model().readingLoading()
                && !page->model().readingCards().isEmpty();
        }));
        settle();
    }

    static MuseumChainMaterial material(const QString& sourceID,
        MuseumChainMaterial::Kind kind = MuseumChainMaterial::Kind::viewpoint,
        std::optional<QString> quote = std::nullopt)
    {
        // Every material has the same id, date and text, so tests tell them apart by source id,
        // kind and quote.
        MuseumChainMaterial result;
        result.id = QStringLiteral("M1");
        result.sourceID = sourceID;
        result.kind = kind;
        result.date = utc(2026, 2, 20, 9);
        result.text = QStringLiteral("What the material says.");
        result.quote = std::move(quote);
        return result;
    }

    MuseumSeedRequest seedRequest(MuseumSeedAction action, const QString& sourceID = QStringLiteral("r1"))
    {
        MuseumSeedRequest request;
        request.action = action;
        request.seed.point = QStringLiteral("alpha should meet beta");
        // The source is copied as it is at this moment, so later edits to the scripted sources do
        // not reach the request. An unknown id leaves the request with a default source and raises
        // no error.
        for (const MuseumSource& source : scripted.sources) {
            if (source.id == sourceID)
                request.source = source;
        }
        return request;
    }

    ScriptedWordTagger tagger { {} };
    std::shared_ptr<chaintest::ScriptedModel> llm = std::make_shared<chaintest::ScriptedModel>();
    std::unique_ptr<MuseumThinkingChainCoordinator> chains;
    VLSystemAppearance appearance;
    bool live = false;
    int closes = 0;
    QList<QUrl> openedRecords;
    std::unique_ptr<DiziRedizoView> page;
};

} // namespace velmora::test
