/*
 * Renders the museum page, its bars, panels and sheets to PNG files, one per state, language and
 * appearance. The tests compare no pixels: they check that the page reaches the state wanted and
 * that the image is written. A round changes the scripted store, builds a page from it, waits for
 * the model to get there and then takes its shots through the fixture's helpers. Those helpers
 * read the page's canvas and advance the fake clock, so a page must exist even when the widget
 * drawn is another one. Rounds share one scripted store, so whatever a round changes has to be put
 * back before the next.
 */
#include "MuseumPageTestSupport.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"
#include "VelmoraTrovik/museum/page/MuseumBottomBar.h"
#include "VelmoraTrovik/museum/page/MuseumKeywordSheets.h"
#include "VelmoraTrovik/museum/page/MuseumRecordPanel.h"
#include "VelmoraTrovik/museum/page/MuseumUnorganizedRecordsSheet.h"
#include "VelmoraTrovik/museum/page/MuseumVocabularyPanel.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/museum/page/MuseumTopBar.h"

#include "support/Gallery.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Gives the language part of the image names. English leaves the switch and shares the final
// return, so the function returns a value on all paths while the switch still names the three
// enumerators and has no default.
QString languageName(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhCN:
        return QStringLiteral("zhCN");
    case AppLanguage::zhTW:
        return QStringLiteral("zhTW");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("en");
}

// Adds a fixed library and the drawing helpers to the page fixture. The script is filled in the
// constructor, before a test builds its page, and a test may still alter it between pages.
class MuseumPageGallery : public MuseumPageTest {
protected:
    MuseumPageGallery()
    {
        // The words of these five keywords turn up in pairs in the texts below, so records join
        // keywords in loops. From cache to index, for example, one way runs over latency (r1, r4)
        // and another over tenant (r2, r6), which gives the path tools more than one route to step
        // through.
        scripted.rules.keywords = { keyword("cache", "缓存"), keyword("latency", "延迟"), keyword("tenant", "租户"),
            keyword("rollout", "灰度发布"), keyword("index", "索引") };
        scripted.sources = {
            record("r1", "缓存 与 延迟 的关系：热点数据单独放一层。", utc(2026, 1, 5, 9), QStringLiteral("架构")),
            record("r2", "租户 隔离后 缓存 命中率回升。", utc(2026, 1, 12, 9), QStringLiteral("架构")),
            record("r3", "灰度发布 期间 延迟 抖动。", utc(2026, 1, 20, 9), QStringLiteral("发布")),
            record("r4", "索引 重建让 延迟 下降。", utc(2026, 2, 2, 9), QStringLiteral("发布")),
            record("r5", "缓存 预热放在 灰度发布 前。", utc(2026, 2, 9, 9), QStringLiteral("发布")),
            record("r6", "租户 的 索引 分开维护。", utc(2026, 2, 16, 9), QString()),
        };
        // The first three records get titles of their own, and r1 alone gets an insight. The third
        // test leans on this: r1 shows viewpoints in the record panel, while r2 and r4 show other
        // forms.
        scripted.sources[0].title = QStringLiteral("缓存分层讨论");
        MuseumReadingInsight insight;
        insight.point = QStringLiteral("缓存要按租户分层");
        insight.detail = QStringLiteral("热点数据单独放一层，失效范围变小。");
        scripted.sources[0].readingInsights = { insight };
        scripted.sources[1].title = QStringLiteral("租户隔离复盘");
        scripted.sources[2].title = QStringLiteral("灰度发布周报");
    }

    void shoot(QWidget& widget, VLAppearance look, const QString& name)
    {
        // The name carries state, language and look, so "loading-zhCN-dark" ends up as
        // page-loading-zhCN-dark.png. Names must differ between shots, or a later one overwrites
        // an earlier one. Failures here are not fatal, and the round goes on to its next picture.
        const QImage image = grab(widget, look);
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(galleryFolder(QStringLiteral("museum")) + QStringLiteral("/page-") + name
            + QStringLiteral(".png")));
    }

    QImage grab(QWidget& widget, VLAppearance look)
    {
        // The desktop preference and the window's own appearance are both set to the same look
        // before anything is drawn, so that neither can pull the picture towards the other theme.
        appearance.setDesktopColorScheme(look == VLAppearance::dark
                ? VLSystemAppearance::DesktopColorScheme::preferDark
                : VLSystemAppearance::DesktopColorScheme::preferLight);
        VLAppKitTheme::setWindowAppearance(widget.window(), look);
        // The canvas animates on the test's clock: it moves on until the
        // transitions have landed and the canvas asks for no more frames.
        EXPECT_TRUE(waitUntil([&] {
            // The check comes before the step, so a canvas at rest leaves the clock alone.
            // Otherwise a poll moves time on by 50 ms: a transition of 200 ms needs about four
            // polls. Without the step, time would stand still and the wait would run out.
            if (!page->canvas()->canvas().wantsFrames())
                return true;
            clock.advance(std::chrono::milliseconds(50));
            return false;
        }));
        return settledGrab(widget);
    }

    // The page with a sheet laid over it, as a person sees it.
    void shootWithSheet(QWidget& sheet, VLAppearance look, const QString& name)
    {
        // The page is grabbed first and the sheet separately, then the two are put together here.
        // The sheet is a window of its own for theming, so it needs its appearance set as well.
        QImage composed = grab(*page, look);
        VLAppKitTheme::setWindowAppearance(&sheet, look);
        const QImage over = settledGrab(sheet);
        QPainter painter(&composed);
        // Black at alpha 60 of 255 dims the page by a bit under a quarter. It has to be painted
        // before the sheet, or the sheet would be dimmed too.
        painter.fillRect(composed.rect(), QColor(0, 0, 0, 60));
        // Centres the sheet across the page, 40 below its top edge. On a page 1200 wide, a sheet
        // 400 wide starts at x = 400.
        painter.drawImage(QPoint((composed.width() - over.width()) / 2, 40), over);
        // The painter must let go of the image before the image is saved.
        painter.end();
        EXPECT_TRUE(composed.save(galleryFolder(QStringLiteral("museum")) + QStringLiteral("/page-") + name
            + QStringLiteral(".png")));
    }
};

// Six rounds, three languages by two looks, with seven pictures in a round. The steps follow one
// page through loading, failure, recovery and its sheets, then use two further pages for the empty
// states.
TEST_F(MuseumPageGallery, StatesReadingAndSheetsInEachAppearanceAndLanguage)
{
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        for (const VLAppearance look : { VLAppearance::light, VLAppearance::dark }) {
            const QString suffix = languageName(language) + (look == VLAppearance::dark ? "-dark" : "-light");
            PageOptions options = sized(1200, 760);
            options.language = language;

            // Loading, then the error bar over the loaded network.
            scripted.refreshGate.close();
            makePage(options);
            // The refresh gate was closed before the page was built, so its first load hangs and
            // the loading state lasts as long as the shot needs. Opening the gate afterwards lets
            // that same load finish.
            ASSERT_TRUE(waitUntil([&] { return page->model().loading(); }));
            shoot(*page, look, QStringLiteral("loading-") + suffix);
            scripted.refreshGate.open();
            waitLoaded();
            // The failure is scripted after the load has succeeded, so the retry fails with a
            // network already on the canvas. Set any earlier, it would hit the first load instead.
            scripted.refreshError = storeFailure();
            page->retryButton()->click();
            ASSERT_TRUE(waitUntil([&] { return page->model().error().has_value(); }));
            settle();
            shoot(*page, look, QStringLiteral("error-") + suffix);
            // Must be cleared before the next retry, which would otherwise fail again and leave
            // the error bar over the reading.
            scripted.refreshError.reset();

            // The reading open beside the network.
            page->retryButton()->click();
            ASSERT_TRUE(waitUntil([&] { return !page->model().error(); }));
            openReading(QStringLiteral("cache"));
            shoot(*page, look, QStringLiteral("reading-") + suffix);

            // The seed sheet, then the original record sheet.
            MuseumSeedRequest request;
            request.action = MuseumSeedAction::chain;
            request.seed = scripted.sources[0].readingInsights.first();
            request.source = scripted.sources[0];
            live = true; // Paused, so the sheet shows without a model.
            page->presentSeedRequest(request);
            // The sheet is dereferenced on the next line, so a null one has to end the test here.
            ASSERT_TRUE(page->seedSheetDialog());
            shootWithSheet(*page->seedSheetDialog(), look, QStringLiteral("seed-sheet-") + suffix);
            live = false;
            page->closeSeedSheet();
            // A copy, so the flag and the long text reach the sheet alone and the scripted record
            // stays as it was for later rounds.
            MuseumSource raw = scripted.sources[1];
            raw.isUnorganizedRawTranscript = true;
            raw.text = QStringLiteral("租户隔离复盘。\n\n") + QStringLiteral("上线第一周缓存命中率从九成掉到六成，排查发现键名里带了时间戳。").repeated(12);
            page->showOriginalRecord(raw);
            ASSERT_TRUE(page->originalRecordSheet());
            shootWithSheet(*page->originalRecordSheet(), look, QStringLiteral("original-record-") + suffix);
            page->showOriginalRecord(std::nullopt);
            // The page goes before its store is swapped for an empty one, so the old page does not
            // see the change.
            page.reset();

            // Empty library and empty scope.
            const QList<MuseumSource> sources = scripted.sources;
            // The full list was copied just above and is put back at the end of the round.
            scripted.sources = {};
            makePage(options);
            waitLoaded();
            shoot(*page, look, QStringLiteral("empty-library-") + suffix);
            // One record whose text contains none of the scripted keywords: the library is not
            // empty, yet nothing can be linked. This is the difference between the two empty
            // pictures.
            scripted.sources = { record("x1", "nothing here") };
            makePage(options);
            waitLoaded();
            shoot(*page, look, QStringLiteral("empty-scope-") + suffix);
            page.reset();
            scripted.sources = sources;
        }
    }
}

// The chrome: the top bar full and compact, in the page and in the title
// strip, the filter popover, the search panel with and without results,
// the node card with its path tools on a second path, and the undo banner.
TEST_F(MuseumPageGallery, ChromeInEachAppearanceAndLanguage)
{
    // Added once, ahead of the loops, so that the top bar has an unorganized record to count. The
    // rules are saved as well, because the deletion near the end of a round changes them.
    MuseumSource raw = record("r7", "还没整理的录音。", utc(2026, 2, 20, 9), QStringLiteral("发布"));
    raw.isUnorganizedRawTranscript = true;
    scripted.sources.push_back(raw);
    const MuseumRules rules = scripted.rules;
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        for (const VLAppearance look : { VLAppearance::light, VLAppearance::dark }) {
            const QString suffix = languageName(language) + (look == VLAppearance::dark ? "-dark" : "-light");
            // Each round starts from the same keywords: the last one deleted one.
            scripted.rules = rules;
            PageOptions options = sized(1200, 760);
            options.language = language;
            makePage(options);
            waitLoaded();

            // The top bar, full and compact, in the page.
            QImage full = grab(*page, look).copy(0, 0, 1200, 60);
            // Just the top 60 rows of the page are kept, which is where the bar sits.
            EXPECT_TRUE(full.save(galleryFolder(QStringLiteral("museum")) + QStringLiteral("/page-top-bar-") + suffix
                + QStringLiteral(".png")));
            // Narrowing the page is what brings out the compact bar. The width goes back to 1200
            // afterwards, since the shots that follow are meant for the full layout.
            page->resize(760, 760);
            QImage compact = grab(*page, look).copy(0, 0, 760, 60);
            EXPECT_TRUE(compact.save(galleryFolder(QStringLiteral("museum")) + QStringLiteral("/page-top-bar-compact-")
                + suffix + QStringLiteral(".png")));
            page->resize(1200, 760);

            // The search panel with results, then with none.
            page->setSearch(language == AppLanguage::en ? QStringLiteral("Record") : QStringLiteral("缓存"));
            settle();
            shoot(*page, look, QStringLiteral("search-") + suffix);
            page->setSearch(QStringLiteral("nothing like this"));
            settle();
            shoot(*page, look, QStringLiteral("search-none-") + suffix);
            page->setSearch(QString());

            // The filter popover under its button.
            page->model().setSelectedFolders(MuseumStringSet { QStringLiteral("架构") });
            page->toggleFilters();
            settle();
            ASSERT_TRUE(page->filterPopover());
            {
                // The popover is drawn separately from the page and laid in by hand. Its position
                // is global, so it is mapped into page coordinates to land under its button.
                QImage composed = grab(*page, look);
                VLAppKitTheme::setWindowAppearance(page->filterPopover(), look);
                const QImage over = settledGrab(*page->filterPopover());
                QPainter painter(&composed);
                painter.drawImage(page->mapFromGlobal(page->filterPopover()->pos()), over);
                painter.end();
                EXPECT_TRUE(composed.save(galleryFolder(QStringLiteral("museum")) + QStringLiteral("/page-filter-")
                    + suffix + QStringLiteral(".png")));
            }
            page->toggleFilters();
            // Lifting the folder filter starts a new arrangement. The wait matters because the
            // path search below reads the graph, which has to cover all folders again.
            page->model().setSelectedFolders(std::nullopt);
            ASSERT_TRUE(waitUntil([&] { return !page->model().arranging() && !page->model().loading(); }));
            settle();

            // The node card on the second of the paths found, between the
            // two keywords with the most paths.
            QString from = QStringLiteral("k:cache");
            QString to = QStringLiteral("k:index");
            qsizetype most = 0;
            // Tries the keyword pairs and keeps the one with the most paths. Demanding a.id < b.id
            // skips a node paired with itself and the mirrored pair: cache with index is counted,
            // index with cache is not. On a tie the first pair found stays, and if no pair has a
            // path, cache and index remain.
            for (const MuseumGraphNode& a : page->model().graph().nodes) {
                for (const MuseumGraphNode& b : page->model().graph().nodes) {
                    if (a.kind != MuseumGraphNode::Kind::keyword || b.kind != MuseumGraphNode::Kind::keyword || a.id >= b.id)
                        continue;
                    const qsizetype found = page->model().graph().paths(a.id, b.id).size();
                    if (found > most) {
                        most = found;
                        from = a.id;
                        to = b.id;
                    }
                }
            }
            page->canvasSelect(from);
            page->model().closeReading();
            // The start is fixed while the first keyword is the one just selected. Then the
            // selection moves to the other end, and connect() fills the routes read below.
            page->model().setPathStart(from);
            page->canvasSelect(to);
            page->model().closeReading();
            page->model().connect();
            // Steps to the second route if there is one; with a single route the card shows that
            // one.
            if (page->model().routes().size() > 1)
                page->model().nextPath();
            settle();
            shoot(*page, look, QStringLiteral("node-card-") + suffix);

            // The undo banner after a deletion.
            page->canvasDeleteKeyword(QStringLiteral("k:rollout"));
            ASSERT_TRUE(waitUntil([&] { return page->model().deletedKeywordNotice().has_value(); }));
            settle();
            shoot(*page, look, QStringLiteral("deleted-banner-") + suffix);
            page.reset();

            // The top bar in the window's title strip, full and compact.
            options.usesNativeTitlebar = true;
            makePage(options);
            waitLoaded();
            // Here the bar is resized and drawn by itself rather than as part of the page: 900 for
            // the full form and 700 for the compact one. It still belongs to the page, which must
            // stay alive until both shots are done.
            for (const int width : { 900, 700 }) {
                MuseumTopBar* strip = page->topBar();
                strip->resize(width, MuseumTopBar::kHeight);
                strip->show();
                const QImage shot = grab(*strip, look);
                EXPECT_TRUE(shot.save(galleryFolder(QStringLiteral("museum")) + QStringLiteral("/page-strip-")
                    + QString::number(width) + QLatin1Char('-') + suffix + QStringLiteral(".png")));
            }
            page.reset();
        }
    }
}

// The keyword library's three tabs, the editor new and existing, the merge
// picker, the record panel's three forms and the unorganized records sheet
// idle and running.
TEST_F(MuseumPageGallery, PanelsAndSheetsInEachAppearanceAndLanguage)
{
    // Gives the library tabs something to list: a disabled keyword for mode 2 and, just below, one
    // pending review for mode 1.
    scripted.rules.keywords[3].enabled = false; // rollout
    MuseumKeyword candidate = keyword("draft", "草稿");
    candidate.pendingReview = true;
    scripted.rules.keywords.push_back(candidate);
    // Two unorganized records of different kinds: r7 with a text of 7200 characters, and r8 with
    // 320, no folder and the default title.
    MuseumSource raw = record("r7", QStringLiteral("还没整理的录音。").repeated(900), utc(2026, 2, 20, 9), QStringLiteral("发布"));
    raw.isUnorganizedRawTranscript = true;
    MuseumSource rawDefault = record("r8", QStringLiteral("另一段原始转写。").repeated(40), utc(2026, 2, 21, 9), QString());
    rawDefault.isUnorganizedRawTranscript = true;
    rawDefault.usesDefaultTitle = true;
    scripted.sources.append({ raw, rawDefault, record("r9", "草稿 先放在 缓存 旁边。", utc(2026, 2, 22, 9), QStringLiteral("架构")) });
    // Some 600 characters more, so the text form of the record panel has a long passage to lay out
    // for r4.
    scripted.sources[3].text = QStringLiteral("索引 重建让 延迟 下降。") + QStringLiteral("这是一段很长的原文。").repeated(60);
    // The store gives every keyword its colour slot; the script does it here.
    MuseumKeywordPalette::assign(scripted.rules);
    const MuseumRules rules = scripted.rules;
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        for (const VLAppearance look : { VLAppearance::light, VLAppearance::dark }) {
            const QString suffix = languageName(language) + (look == VLAppearance::dark ? "-dark" : "-light");
            scripted.rules = rules;
            PageOptions options = sized(1200, 760);
            options.language = language;
            makePage(options);
            waitLoaded();

            // The library's three tabs.
            page->setShowsVocabulary(true);
            for (const int mode : { 0, 1, 2 }) {
                page->setVocabularyMode(mode);
                settle();
                shoot(*page, look, QStringLiteral("library-") + QString::number(mode) + u'-' + suffix);
            }
            page->setShowsVocabulary(false);

            // The editor for a new keyword and for an existing one, the merge picker.
            page->openEditor(MuseumKeyword {});
            ASSERT_TRUE(page->keywordEditor());
            shootWithSheet(*page->keywordEditor(), look, QStringLiteral("editor-new-") + suffix);
            page->keywordEditor()->reject();
            // Works on a copy; the extra aliases show in the editor but are not written to the
            // script, and rejecting the editor discards them.
            MuseumKeyword cache = scripted.rules.keywords[0];
            cache.aliases = { QStringLiteral("cache"), QStringLiteral("缓冲") };
            page->openEditor(cache);
            shootWithSheet(*page->keywordEditor(), look, QStringLiteral("editor-existing-") + suffix);
            page->keywordEditor()->reject();
            page->openMergePicker(scripted.rules.keywords[1]);
            ASSERT_TRUE(page->mergePicker());
            shootWithSheet(*page->mergePicker(), look, QStringLiteral("merge-") + suffix);
            // A sheet is rejected before the next one opens, so that two are not up at the same
            // time.
            page->mergePicker()->reject();
            settle();

            // The record panel: viewpoints, passages, text.
            page->canvasSelect(QStringLiteral("r:r1"));
            settle();
            shoot(*page, look, QStringLiteral("record-viewpoints-") + suffix);
            page->canvasSelect(QStringLiteral("r:r2"));
            // Tenant occurs in r2, which has no insight, so picking it brings up the passages. r4
            // is shown after it without picking a term and falls to its plain text.
            page->setSelectedTerm(QStringLiteral("tenant"));
            settle();
            shoot(*page, look, QStringLiteral("record-passages-") + suffix);
            page->canvasSelect(QStringLiteral("r:r4"));
            settle();
            shoot(*page, look, QStringLiteral("record-text-") + suffix);
            page->model().select(std::nullopt);

            // The unorganized records sheet, idle and running.
            page->setShowsUnorganizedQueue(true);
            settle();
            ASSERT_TRUE(page->unorganizedSheet());
            shootWithSheet(*page->unorganizedSheet(), look, QStringLiteral("unorganized-") + suffix);
            // The running state is made up from the idle inputs and handed straight to the sheet,
            // so no extraction has to run. It stands for one of the two raw records done and r8 in
            // progress.
            MuseumUnorganizedRecordsSheet::Inputs running = page->unorganizedSheet()->inputs();
            running.isExtracting = true;
            running.completedCount = 1;
            running.totalCount = 2;
            running.extractingIDs = { QStringLiteral("r8") };
            running.activeStageMessage = MuseumMessage { MuseumL10n::Key::extractStageOrganize, {} };
            page->unorganizedSheet()->setInputs(running);
            shootWithSheet(*page->unorganizedSheet(), look, QStringLiteral("unorganized-running-") + suffix);
            page->unorganizedSheet()->reject();
            page.reset();
        }
    }
}

} // namespace
} // namespace velmora::test
