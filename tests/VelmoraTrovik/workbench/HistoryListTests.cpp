// The history list pane over sessions the store wrote: the dashboard's
// list, the search and its states, the counts, the folder tabs, the
// search field's keys and the scroll anchor.

#include "HistoryTestSupport.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "support/LongSessionOwnersFixture.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace velmora::test {
namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

// Returns an edit to a session's manifest, given to addSession as its last argument. The closure
// captures the title by value, so it stays valid after the caller's temporary string is gone.
auto titled(const QString& title)
{
    return [title](Manifest& m) {
        m.displayTitle = title;
        // The source is set together with the title, so the record carries it as a title the user
        // chose.
        m.displayTitleSource = LongSessionDisplayTitleSource::user;
    };
}

// Adds nothing to HistoryFixture. It gives the tests their suite name and is also the base of
// HistoryLongListTest.
class HistoryListTest : public HistoryFixture { };

TEST_F(HistoryListTest, TheDashboardListsTheRecordsByDayAndTheSearchNarrowsThem)
{
    // The sessions are not added in the order they should be listed: the one at 9 comes first here
    // but second in the list, so the order has to come from their dates.
    addSession(today(9), QStringLiteral("numbers for the third quarter"), titled(QStringLiteral("Budget review")));
    addSession(today(10), QStringLiteral("who does what"), titled(QStringLiteral("Team sync")));
    addSession(today(10).addDays(-1), QStringLiteral("old notes"), titled(QStringLiteral("Yesterday's call")));
    showView();
    loadHistory();
    LongSessionHistoryListPane& list = homeList();
    ASSERT_TRUE(list.isVisible());
    EXPECT_EQ(list.headingTitle()->text(), QStringLiteral("Recent files"));
    EXPECT_FALSE(list.headingCount()->isVisible()) << "only the history page counts";
    EXPECT_EQ(list.content(), LongSessionHistoryListPane::Content::list);
    EXPECT_EQ(titles(list),
        QStringList({ QStringLiteral("Team sync"), QStringLiteral("Budget review"), QStringLiteral("Yesterday's call") }));
    // Three records but two headers: the two of today share one, and yesterday's has its own.
    ASSERT_EQ(list.dayHeaders().size(), 2);
    EXPECT_TRUE(list.dayHeaders().first()->text().startsWith(QStringLiteral("Today"))) << list.dayHeaders().first()->text().toStdString();

    // Title or preview, whatever the case.
    setQuery(QStringLiteral("  THIRD quarter "));
    // The query is trimmed and compared without regard to case. "  THIRD quarter " is found in the
    // words "numbers for the third quarter"; the title "Budget review" contains neither word.
    EXPECT_EQ(titles(list), QStringList { QStringLiteral("Budget review") });
    EXPECT_TRUE(list.clearSearchButton()->isVisible());
    setQuery(QStringLiteral("nothing like this"));
    EXPECT_EQ(list.content(), LongSessionHistoryListPane::Content::noMatch);
    EXPECT_EQ(list.stateTitle()->text(), QStringLiteral("No matching records"));
    // isVisibleTo the parent tells whether the button itself is hidden, whatever its ancestors are
    // doing. Three records fit on the first page, so there is nothing more to load.
    EXPECT_FALSE(list.loadMoreButton()->isVisibleTo(list.loadMoreButton()->parentWidget()))
        << "no more pages to offer";
    list.clearSearchButton()->click();
    settle();
    EXPECT_EQ(titles(list).size(), 3);
    // The focus is read from the view's state and not from the widget, because the state is what
    // the rest of the view goes by.
    EXPECT_TRUE(view->state().fields().historySearchFocused) << "the clear button focuses the field";
}

TEST_F(HistoryListTest, NoMatchOffersTheNextPageWhileMorePagesExist)
{
    // Twenty-five records at ten-minute steps, newest first, with pages of 20: the first page
    // holds Talk 0 to Talk 19, and Talk 24 waits on the second.
    for (int i = 0; i < 25; ++i)
        addSession(today(11).addSecs(-600 * i), QStringLiteral("talk %1").arg(i), titled(QStringLiteral("Talk %1").arg(i)));
    showView();
    loadHistory();
    LongSessionHistoryListPane& list = homeList();
    ASSERT_EQ(list.listedIDs().size(), 20);
    EXPECT_TRUE(list.loadingFooter()->isVisibleTo(list.listScrollArea()->widget())) << "more pages wait";
    // The search covers only the records loaded so far. Talk 24 exists in the store but not among
    // the first 20, so the pane reports no match and must offer a way to go on.
    setQuery(QStringLiteral("Talk 24"));
    ASSERT_EQ(list.content(), LongSessionHistoryListPane::Content::noMatch);
    QPushButton* more = list.loadMoreButton();
    ASSERT_TRUE(more->isVisibleTo(more->parentWidget()));
    EXPECT_EQ(more->text(), QStringLiteral("Load more recordings"));
    more->click();
    // Loading is asynchronous. Both conditions are needed: the 25 items show that the page
    // arrived, the cleared flag that the load has ended.
    ASSERT_TRUE(waitUntil([&] {
        return viewModel.history().historyItems().size() == 25
            && !viewModel.history().isLoadingBrowsingHistory();
    }));
    settle();
    // The query outlives the load and is applied to the new rows, so the list goes straight from
    // no match to the one record found.
    EXPECT_EQ(titles(list), QStringList { QStringLiteral("Talk 24") });
}

TEST_F(HistoryListTest, TheListsLoadMoreAccessibilityActionAsksForTheNextPage)
{
    for (int i = 0; i < 25; ++i)
        addSession(today(11).addSecs(-600 * i), QStringLiteral("talk %1").arg(i), titled(QStringLiteral("Talk %1").arg(i)));
    showView();
    loadHistory();
    LongSessionHistoryListPane& list = homeList();
    ASSERT_EQ(list.listedIDs().size(), 20);
    // The action is reached through the scroll area's accessible interface, the way a screen
    // reader would reach it, and not through a button.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list.listScrollArea());
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    const QString loadMore = QStringLiteral("Load more recordings");
    EXPECT_TRUE(actions->actionNames().contains(loadMore)) << actions->actionNames().join(u',').toStdString();
    // The action's name doubles as its localized name, so one string both finds the action and is
    // read out to the user.
    EXPECT_EQ(actions->localizedActionName(loadMore), loadMore);

    actions->doAction(loadMore);
    ASSERT_TRUE(waitUntil(
        [&] { return list.listedIDs().size() == 25 && !viewModel.history().isLoadingBrowsingHistory(); }));
    // Nothing is left: the same request does nothing.
    actions->doAction(loadMore);
    // Settling first gives a load started by the second request time to show itself, either in the
    // loading flag or in the number of items.
    settle();
    EXPECT_FALSE(viewModel.history().isLoadingBrowsingHistory());
    EXPECT_EQ(viewModel.history().historyItems().size(), 25);
}

// Both panes draw on the same view model. The next page is requested by the history page's pane
// while the dashboard's pane is hidden, and the dashboard must still have those rows when it is
// shown again.
TEST_F(HistoryListTest, TheDashboardListShowsThePagesLoadedWhileItWasHidden)
{
    for (int i = 0; i < 25; ++i)
        addSession(today(11).addSecs(-600 * i), QStringLiteral("talk %1").arg(i), titled(QStringLiteral("Talk %1").arg(i)));
    showView();
    loadHistory();
    ASSERT_EQ(homeList().listedIDs().size(), 20);
    showHistoryPage();
    LongSessionHistoryListPane& history = *historyPage().listPane();
    ASSERT_TRUE(history.isVisible());
    ASSERT_FALSE(homeList().isVisible());
    history.requestNextHistoryPage();
    ASSERT_TRUE(waitUntil(
        [&] { return history.listedIDs().size() == 25 && !viewModel.history().isLoadingBrowsingHistory(); }));
    // The search typed meanwhile holds there too.
    setQuery(QStringLiteral("Talk 24"));
    // Both navigation values are set: the history page is left and home becomes the page, after
    // which the dashboard's list is visible again.
    navigation.setShowingHistory(false);
    navigation.setPage(WorkbenchPage::home);
    settle();
    ASSERT_TRUE(homeList().isVisible());
    // Talk 24 comes from the second page, so finding it alone shows two things at once: the hidden
    // list took in the new page, and it applied the query typed elsewhere.
    EXPECT_EQ(titles(homeList()), QStringList { QStringLiteral("Talk 24") });
    setQuery(QString());
    EXPECT_EQ(titles(homeList()).size(), 25);
}

TEST_F(HistoryListTest, TheFloatingThumbFollowsTheListAndHidesUnderTheSettings)
{
    for (int i = 0; i < 20; ++i)
        addSession(today(11).addSecs(-600 * i), QStringLiteral("talk %1").arg(i), titled(QStringLiteral("Talk %1").arg(i)));
    showView();
    loadHistory();
    LongSessionHistoryListPane& list = homeList();
    ASSERT_EQ(list.listedIDs().size(), 20);
    VLFloatingScrollIndicator* indicator = list.scrollIndicator();
    ASSERT_NE(indicator, nullptr);
    // Makes sure the indicator is bound to the list's scroll area before the checks below read
    // from it.
    indicator->attachIfNeeded();
    QScrollArea* area = list.listScrollArea();
    ASSERT_EQ(indicator->attachedScrollArea(), area);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << "the thumb stands in for the bar";
    VLFloatingScrollThumb* thumb = indicator->thumbView();
    ASSERT_NE(thumb, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    // Without a scroll range the calls to setValue below would change nothing, and the thumb would
    // have no reason to appear.
    ASSERT_GT(bar->maximum(), 0) << "twenty cards are taller than the window";
    EXPECT_EQ(thumb->targetOpacity(), 0.0) << "hidden until the list moves";

    // It shows while the list scrolls, where the list is, and fades after.
    bar->setValue(bar->maximum());
    // The target opacity is read, not the painted one, so the change can be checked right after
    // the scroll without waiting for a fade.
    EXPECT_EQ(thumb->targetOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(thumb->position().progress, 1.0);
    // The thumb's length is the visible share of the content. With a page step of 600 and a
    // maximum of 1400, the content is 2000 high and the fraction is 600 / 2000 = 0.3.
    EXPECT_NEAR(thumb->position().fraction, qreal(bar->pageStep()) / (bar->maximum() + bar->pageStep()), 0.001);
    bar->setValue(bar->maximum() / 2);
    // The tolerance covers the integer division: a maximum of 501 gives the value 250, a progress
    // of 0.499.
    EXPECT_NEAR(thumb->position().progress, 0.5, 0.01);
    // The hiding runs on the fixture's clock, so the test moves that clock forward instead of
    // sleeping. 750 ms after the last movement the thumb is on its way out.
    clock.advance(std::chrono::milliseconds(750));
    EXPECT_EQ(thumb->targetOpacity(), 0.0);

    // Under the settings it stays hidden however the list moves.
    setRequest(SettingsOverlayRequest { QUuid::createUuid(), std::nullopt });
    EXPECT_TRUE(indicator->isSuppressed());
    // The bar stood at half its range, so this is a real movement that would otherwise bring up
    // the thumb. Setting a value the bar already has would emit nothing and prove nothing.
    bar->setValue(0);
    EXPECT_EQ(thumb->targetOpacity(), 0.0);
    setRequest(std::nullopt);
    EXPECT_FALSE(indicator->isSuppressed());
    // Again a real change, from 0 to the maximum: once the settings are gone, the next scroll
    // shows the thumb as before.
    bar->setValue(bar->maximum());
    EXPECT_EQ(thumb->targetOpacity(), 1.0);
}

TEST_F(HistoryListTest, TheHistoryCountsMatchesWhileSearchingAndTheWholeCatalogOtherwise)
{
    addSession(today(9), QStringLiteral("a"), titled(QStringLiteral("Alpha plan")));
    addSession(today(10), QStringLiteral("b"), titled(QStringLiteral("Alpha review")));
    addSession(today(11), QStringLiteral("c"), titled(QStringLiteral("Alpha retro")));
    showView();
    loadHistory();
    showHistoryPage();
    LongSessionHistoryListPane& list = *historyPage().listPane();
    ASSERT_TRUE(list.isVisible());
    EXPECT_EQ(list.headingCount()->text(), QStringLiteral("3 recordings"));
    // "retro" is in one title and "alpha" in all three, and these count as matches, with a
    // singular for one. A query of blanks is no search, so the heading goes back to counting
    // recordings.
    const QList<std::pair<QString, QString>> cases {
        { QStringLiteral("retro"), QStringLiteral("1 match") },
        { QStringLiteral("alpha"), QStringLiteral("3 matches") },
        { QStringLiteral("   "), QStringLiteral("3 recordings") },
    };
    for (const auto& [query, count] : cases) {
        setQuery(query);
        EXPECT_EQ(list.headingCount()->text(), count) << query.toStdString();
    }
    // A folder tab still counts the whole catalog.
    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Elsewhere"));
    // The folder's first load ends later than the call that asks for it, and the heading is only
    // worth reading once it is done.
    ASSERT_TRUE(
        waitUntil([&] { return viewModel.history().historyBrowsing().folderHistoryInitialLoadDone; }));
    settle();
    // No record was saved to this folder, yet the heading still says 3, since the count comes from
    // the catalog and not from the rows of the tab. The query left from the last case is blank, so
    // no search interferes.
    EXPECT_EQ(list.headingCount()->text(), QStringLiteral("3 recordings"));
}

TEST_F(HistoryListTest, OneRecordReadsInTheSingular)
{
    addSession(today(9), QStringLiteral("a"), titled(QStringLiteral("Only one")));
    showView();
    loadHistory();
    showHistoryPage();
    EXPECT_EQ(historyPage().listPane()->headingCount()->text(), QStringLiteral("1 recording"));
}

TEST_F(HistoryListTest, AnEmptyFolderTabSaysRecordsWillAppearThere)
{
    // The old view is destroyed before the language changes. A plain assignment would build the
    // new view while the old one was still alive on the same view model.
    view.reset();
    settings->setAppLanguageRaw(QStringLiteral("zhTW"));
    view = makeView(AppLanguage::zhTW);
    showView();
    loadHistory();
    showHistoryPage();
    LongSessionHistoryListPane& list = *historyPage().listPane();
    EXPECT_EQ(list.content(), LongSessionHistoryListPane::Content::empty);
    EXPECT_EQ(list.emptySubtitle()->text(), QStringLiteral("錄音、筆記和匯入的檔案會顯示在這裡"));
    // The state stays empty when the folder is opened; what changes is the subtitle, which now
    // speaks of content saved to this folder instead of recordings, notes and imported files in
    // general.
    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Clients"));
    ASSERT_TRUE(
        waitUntil([&] { return viewModel.history().historyBrowsing().folderHistoryInitialLoadDone; }));
    settle();
    EXPECT_EQ(list.content(), LongSessionHistoryListPane::Content::empty);
    EXPECT_EQ(list.stateTitle()->text(), QStringLiteral("還沒有記錄"));
    EXPECT_EQ(list.emptySubtitle()->text(), QStringLiteral("儲存到這個記錄夾的內容會顯示在這裡。"));
}

TEST_F(HistoryListTest, EscapeClearsTheQueryAndThenTheFocusAndCtrlFWaitsBehindAnOverlay)
{
    addSession(today(9), QStringLiteral("a"), titled(QStringLiteral("Alpha")));
    showView();
    loadHistory();
    LongSessionHistoryListPane& list = homeList();
    // The key goes to the view and not to the field, which does not have the focus yet; the
    // shortcut has to bring it there. The focus may arrive a little later, so the test waits for
    // it.
    QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return list.searchField()->hasFocus(); }));
    QTest::keyClicks(list.searchField(), QStringLiteral("alp"));
    settle();
    EXPECT_EQ(view->state().fields().historySearchQuery, QStringLiteral("alp"));
    // Escape works in two steps. With text in the field it clears the query and keeps the focus;
    // with the field already empty it gives up the focus.
    QTest::keyClick(list.searchField(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(view->state().fields().historySearchQuery.isEmpty());
    EXPECT_TRUE(list.searchField()->text().isEmpty());
    EXPECT_TRUE(list.searchField()->hasFocus()) << "the first Escape keeps the focus";
    QTest::keyClick(list.searchField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !list.searchField()->hasFocus(); }));
    EXPECT_FALSE(view->state().fields().historySearchFocused);

    // Under the settings card Ctrl+F does nothing.
    setRequest(SettingsOverlayRequest { QUuid::createUuid(), std::nullopt });
    QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
    settle();
    // The flag was false before the overlay opened, so its staying false shows that the shortcut
    // had no effect. The same key is pressed again below, once the overlay is gone, to show that
    // it works again.
    EXPECT_FALSE(view->state().fields().historySearchFocused);
    setRequest(std::nullopt);
    QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return list.searchField()->hasFocus(); }));
}

TEST_F(HistoryListTest, FolderTabsSaveFirstKeepTheSelectedTabAndHideTheDefaultBySetting)
{
    int saves = 0;
    bool saved = true;
    // The hook counts each request to save and answers with the current value of saved. Both are
    // captured by reference, so the test can turn a later save into a failure without replacing
    // the hook.
    persistBeforeLeaving = [&] {
        ++saves;
        return saved;
    };
    view.reset();
    view = makeView(AppLanguage::en);
    // The default folder's tab depends on this setting, so it is switched on before the view is
    // shown and the tabs are read.
    LongSessionSettings(settings->defaults()).setShowsDefaultRecordFolder(true);
    showView();
    loadHistory();
    showHistoryPage();
    LongSessionHistoryListPane& list = *historyPage().listPane();
    QStringList tabs;
    for (const QToolButton* tab : list.folderTabButtons())
        tabs.append(tab->accessibleName());
    // Only the first two tabs and their order are fixed here; the clicks below address them by
    // index 0 and 1.
    EXPECT_EQ(tabs.mid(0, 2), QStringList({ QStringLiteral("All"), QStringLiteral("Default record folder") }));
    ASSERT_TRUE(list.folderTabButtons().at(0)->isChecked());

    // The selected tab again: saved, nothing else changes.
    const int version = viewModel.history().historyBrowsing().historyPaginationVersion;
    list.folderTabButtons().at(0)->click();
    settle();
    EXPECT_EQ(saves, 1);
    // An unchanged pagination version shows that paging did not start over when the selected tab
    // was clicked again.
    EXPECT_EQ(viewModel.history().historyBrowsing().historyPaginationVersion, version);
    // Another tab while the open record cannot be saved: the tab stays.
    saved = false;
    list.folderTabButtons().at(1)->click();
    settle();
    EXPECT_EQ(saves, 2);
    // No value means the All tab. The save was asked for, as the count of 2 shows, but it failed,
    // so neither the selection in the model nor the checked button may move.
    EXPECT_FALSE(viewModel.history().historyBrowsing().selectedHistoryFolder.has_value());
    EXPECT_TRUE(list.folderTabButtons().at(0)->isChecked());
    saved = true;
    list.folderTabButtons().at(1)->click();
    settle();
    // The default folder is selected as an option holding QString(), which differs from the empty
    // option of the All tab. A comparison that treated the two alike would confuse the tabs.
    EXPECT_EQ(viewModel.history().historyBrowsing().selectedHistoryFolder, std::optional(QString()));

    LongSessionSettings(settings->defaults()).setShowsDefaultRecordFolder(false);
    // The setting is written through a separate LongSessionSettings object, so the change is
    // announced by hand for the view to build its tabs again.
    Q_EMIT settings->settingsChanged();
    settle();
    tabs.clear();
    for (const QToolButton* tab : list.folderTabButtons())
        tabs.append(tab->accessibleName());
    EXPECT_FALSE(tabs.contains(QStringLiteral("Default record folder")));
}

TEST_F(HistoryListTest, TheAnchorLoadsPagesUpToItsCardAndIsDroppedWhenNoPageIsLeft)
{
    // The stores are kept so that index i leads back to the session "Talk i", whose id the anchor
    // needs.
    QList<Store> stores;
    for (int i = 0; i < 45; ++i)
        stores.append(addSession(today(11).addSecs(-900 * i), QStringLiteral("talk %1").arg(i),
            titled(QStringLiteral("Talk %1").arg(i))));
    showView();
    loadHistory();
    // A session's directory is named after its id, so the id is read back from the last part of
    // the path.
    const QUuid anchored = *UuidText::parse(QFileInfo(stores.at(30).directory()).fileName());
    view->state().update([&](LongSessionWorkbenchState::Fields& f) { f.pendingHistoryAnchorID = anchored; });
    showHistoryPage();
    LongSessionHistoryListPane& list = *historyPage().listPane();
    // The cleared anchor is the sign that the pane has finished with it, whether it found the card
    // or gave up.
    ASSERT_TRUE(waitUntil([&] { return !view->state().fields().pendingHistoryAnchorID.has_value(); }));
    // With pages of 20, Talk 30 lies on the second one, at indexes 20 to 39. Loading stops at 40
    // and leaves the last five records unloaded.
    EXPECT_EQ(viewModel.history().historyItems().size(), 40) << "two pages more, no further";
    ASSERT_NE(list.cardFor(anchored), nullptr);
    ASSERT_TRUE(waitUntil([&] { return list.listScrollArea()->verticalScrollBar()->value() > 0; }));
    // In the viewport's coordinates 0 is the top edge of what is visible, so a value near 0 means
    // the list was scrolled to this very card.
    const QPoint top = list.cardFor(anchored)->mapTo(list.listScrollArea()->viewport(), QPoint(0, 0));
    EXPECT_LE(std::abs(top.y()), 2) << "the anchored card is at the top";

    // An anchor to a record that no page holds: dropped once none is left.
    navigation.setPage(WorkbenchPage::home);
    // The history page is left first, so that showing it again is a fresh entry that takes up the
    // new anchor.
    settle();
    view->state().update([](LongSessionWorkbenchState::Fields& f) { f.pendingHistoryAnchorID = QUuid::createUuid(); });
    showHistoryPage();
    ASSERT_TRUE(waitUntil([&] { return !view->state().fields().pendingHistoryAnchorID.has_value(); }));
    // The random id matches no record, so the pane loads on until all 45 are there. Dropping the
    // anchor then keeps it from waiting for a page that will not come.
    EXPECT_EQ(viewModel.history().historyItems().size(), 45);
}

TEST_F(HistoryListTest, ARecordReadAgainUnderItsIdShowsWhatChanged)
{
    const Store store = addSession(today(9), QStringLiteral("words"), titled(QStringLiteral("Old title")));
    showView();
    loadHistory();
    ASSERT_EQ(titles(homeList()), QStringList { QStringLiteral("Old title") });
    LongSessionTranscriptStore::Manifest manifest = loaded(store);
    manifest.displayTitle = QStringLiteral("New title");
    // The manifest is rewritten in place, so the record keeps its id and its position. A refresh
    // that compared only ids would see no difference and leave the old title on the card.
    ASSERT_TRUE(store.writeManifest(manifest));
    loadHistory();
    EXPECT_EQ(titles(homeList()), QStringList { QStringLiteral("New title") });
    EXPECT_EQ(homeList().cards().first()->titleLabel()->text(), QStringLiteral("New title"));
}

// Many records over many days, every page loaded.
class HistoryLongListTest : public HistoryListTest {
protected:
    // Steps of three hours put eight records in a full day, so the days cut across the pages of
    // 20. Index 0 is the newest, which makes "Talk i" the record at index i of the list.
    void addRecords(int count)
    {
        for (int i = 0; i < count; ++i)
            addSession(today(11).addSecs(-3 * 3600 * qint64(i)), QStringLiteral("talk %1").arg(i),
                titled(QStringLiteral("Talk %1").arg(i)));
    }

    // Requests one page at a time until none is left. The function returns void because
    // ASSERT_TRUE returns from it on failure, which also ends the loop when a page does not
    // arrive.
    void loadEveryPage(LongSessionHistoryListPane& list)
    {
        while (viewModel.history().hasMoreBrowsingHistory()) {
            // The wait is for growth over this size and not for a fixed number, since the last
            // page may be shorter than the others.
            const qsizetype before = viewModel.history().browsingHistoryItems().size();
            list.requestNextHistoryPage();
            ASSERT_TRUE(waitUntil([&] {
                return viewModel.history().browsingHistoryItems().size() > before
                    && !viewModel.history().isLoadingBrowsingHistory();
            }));
        }
        settle();
    }

    // The cards that exist are one run of the listed records, all within a
    // view's height of the visible area; every record in view has one.
    void expectOnlyTheRowsNearTheView(const LongSessionHistoryListPane& list, const char* where)
    {
        // Adds the name of the step to each failure below, as the same checks run several times in
        // one test.
        SCOPED_TRACE(where);
        QWidget* viewport = list.listScrollArea()->viewport();
        const int height = viewport->height();
        const QList<QUuid> listed = list.listedIDs();
        const QList<LongSessionHistoryCard*> cards = list.cards();
        ASSERT_FALSE(cards.isEmpty());
        // The first card's place in the list anchors the run: card i must then show record first +
        // i. Past the end, value() yields a null id, so a surplus card fails the comparison
        // instead of reading out of range.
        const qsizetype first = listed.indexOf(cards.first()->item().id);
        ASSERT_GE(first, 0);
        QSet<QUuid> inView;
        for (int i = 0; i < cards.size(); ++i) {
            LongSessionHistoryCard* card = cards[i];
            EXPECT_EQ(card->item().id, listed.value(first + i)) << "cards in list order, none skipped";
            EXPECT_TRUE(card->isVisible());
            const QRect area(card->mapTo(viewport, QPoint(0, 0)), card->size());
            // A card may lie up to one view height above or below the visible area, with 20 pixels
            // to spare. In a view 600 high, its bottom must be below -620 and its top above 1220.
            EXPECT_GT(area.bottom(), -height - 20) << card->values().title.toStdString();
            EXPECT_LT(area.top(), 2 * height + 20) << card->values().title.toStdString();
            if (area.intersects(viewport->rect()))
                inView.insert(card->item().id);
        }
        EXPECT_FALSE(inView.isEmpty());
        // The set worked out from the cards' geometry must equal the one the pane keeps in the
        // state, so a row missed or left over there is noticed.
        EXPECT_EQ(view->state().fields().historyVisibleItemIDs, inView);
        // The rows just outside the reach have no widget.
        if (first > 0) {
            EXPECT_EQ(list.cardFor(listed[first - 1]), nullptr);
        }
        // Cards let go of are kept only a few at a time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int widgets = 0;
        // Only hidden cards are counted: the ones in use were found visible above, so what remains
        // hidden is kept for reuse.
        for (const LongSessionHistoryCard* card : list.findChildren<LongSessionHistoryCard*>())
            widgets += card->isVisible() ? 0 : 1;
        EXPECT_LE(widgets, 12) << "spare cards";
        // The upper limit is three view heights of cards at 60 pixels or more each, and a few
        // extra. For a height of 600 that is fewer than 34 cards, however long the list is.
        EXPECT_LT(cards.size(), 3 * height / 60 + 4);
    }
};

TEST_F(HistoryLongListTest, OnlyTheRowsNearTheViewHaveWidgetsAtAnyDepth)
{
    addRecords(160);
    showView();
    loadHistory();
    LongSessionHistoryListPane& list = homeList();
    loadEveryPage(list);
    ASSERT_EQ(list.listedIDs().size(), 160);
    // Pages end inside a day: grouped page by page, the days are those of
    // the whole list grouped at once.
    const QList<HistoryDayGroup> whole = LongSessionHistoryRules::dayGroups(
        viewModel.history().browsingHistoryItems(), QString(), AppLanguage::en, viewModel.calendar());
    // Must hold before the loop, which uses the same index for both lists of groups.
    ASSERT_EQ(list.dayGroups().size(), whole.size());
    for (qsizetype i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(list.dayGroups()[i].id, whole[i].id);
        EXPECT_EQ(list.dayGroups()[i].items, whole[i].items) << whole[i].id.toStdString();
    }
    QScrollBar* bar = list.listScrollArea()->verticalScrollBar();
    expectOnlyTheRowsNearTheView(list, "top");
    EXPECT_TRUE(list.dayHeaders().first()->text().startsWith(QStringLiteral("Today")));
    // Several steps without settling in between, so the rows have to keep up with a series of
    // movements and not just with one.
    for (int step = 0; step < 12; ++step)
        bar->setValue(bar->value() + 120);
    settle();
    expectOnlyTheRowsNearTheView(list, "after scrolling");
    // A jump far beyond the rows that have cards: none of the old ones is near the new position,
    // so the whole run has to be placed anew.
    bar->setValue(bar->maximum() * 2 / 3);
    settle();
    expectOnlyTheRowsNearTheView(list, "a deep jump");
    bar->setValue(bar->maximum());
    settle();
    expectOnlyTheRowsNearTheView(list, "the end");
    ASSERT_NE(list.cardFor(list.listedIDs().last()), nullptr) << "the last record is shown at the end";
    const QRect last(list.cardFor(list.listedIDs().last())->mapTo(list.listScrollArea()->viewport(), QPoint(0, 0)),
        list.cardFor(list.listedIDs().last())->size());
    EXPECT_TRUE(list.listScrollArea()->viewport()->rect().contains(last)) << "and in full";
    bar->setValue(0);
    settle();
    expectOnlyTheRowsNearTheView(list, "back");
    EXPECT_EQ(list.cards().first()->item().id, list.listedIDs().first());
    // QRect's bottom() is the last row inside the rectangle, hence the + 1, and 8 is the gap below
    // the header. A header at 0 with a height of 30 has its bottom at 29 and puts the card at 38.
    EXPECT_EQ(list.cards().first()->mapTo(list.listScrollArea()->viewport(), QPoint(0, 0)).y(),
        list.dayHeaders().first()->geometry().bottom() + 1 + 8)
        << "the first card follows its day's header";
}

TEST_F(HistoryLongListTest, APageAddsItsRowsAfterTheOthersAndAScrollStepAnnouncesNothing)
{
    addRecords(60);
    showView();
    loadHistory();
    LongSessionHistoryListPane& list = homeList();
    const QList<QUuid> before = list.listedIDs();
    ASSERT_EQ(before.size(), 20);
    // The pointer itself is kept: comparing it after the page arrives shows that the same widget
    // is still in use, not a new one with the same content.
    LongSessionHistoryCard* top = list.cardFor(before.first());
    ASSERT_NE(top, nullptr);
    list.requestNextHistoryPage();
    ASSERT_TRUE(waitUntil([&] { return list.listedIDs().size() == 40; }));
    settle();
    QList<QUuid> loaded;
    for (const LongSessionHistoryRow& item : viewModel.history().browsingHistoryItems())
        loaded.append(item.id);
    EXPECT_EQ(list.listedIDs(), loaded);
    EXPECT_EQ(list.listedIDs().mid(0, 20), before);
    EXPECT_EQ(list.cardFor(before.first()), top) << "the rows above the page stay as they were";

    // The records in view follow the step without a word to the window.
    int announced = 0;
    // Counts the state's change signals from here on, after the page has been loaded and settled,
    // so that only the scrolling can raise the number.
    QObject::connect(&view->state(), &LongSessionWorkbenchState::changed, [&] { ++announced; });
    const QSet<QUuid> inView = view->state().fields().historyVisibleItemIDs;
    QScrollBar* bar = list.listScrollArea()->verticalScrollBar();
    for (int step = 0; step < 4; ++step)
        bar->setValue(bar->value() + 120);
    settle();
    // The set of visible records has changed while the count stays at 0: it is updated without the
    // signal, so a scroll step does not make the signal's listeners do any work.
    EXPECT_NE(view->state().fields().historyVisibleItemIDs, inView);
    EXPECT_EQ(announced, 0);
}

TEST_F(HistoryLongListTest, AStepBetweenAReloadAndTheListsRefreshPlacesNoRecordTheListNoLongerHolds)
{
    addRecords(60);
    showView();
    loadHistory();
    LongSessionHistoryListPane& list = homeList();
    loadEveryPage(list);
    QScrollBar* bar = list.listScrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    ASSERT_EQ(list.listedIDs().size(), 60);
    // A record added elsewhere: the reload gives the first page again, and a
    // wheel step handled before the list's refresh finds the rows near the
    // end without records behind them.
    addSession(today(11).addSecs(600), QStringLiteral("newest"), titled(QStringLiteral("Newest")));
    int steps = 0;
    // The connection is kept so that it can be cut after the reload; the later paging emits
    // changes too and must not run this step.
    const QMetaObject::Connection stepping
        = QObject::connect(&viewModel.screen(), &LongSessionViewModel::historyChanged, [&] {
              // Acts once, at the moment the model has fallen from 60 records back to its first 20
              // while the bar still stands near the old end.
              if (viewModel.history().browsingHistoryItems().size() != 20 || steps > 0)
                  return;
              ++steps;
              bar->setValue(bar->value() - 120);
              for (const LongSessionHistoryCard* card : list.cards())
                  EXPECT_TRUE(list.listedIDs().contains(card->item().id));
          });
    loadHistory();
    QObject::disconnect(stepping);
    // Without this check the test would pass even if the step had never run inside the reload.
    ASSERT_EQ(steps, 1);
    ASSERT_EQ(list.listedIDs().size(), 20);
    expectOnlyTheRowsNearTheView(list, "after the refresh");
    loadEveryPage(list);
    // The 60 records from before and the new one.
    ASSERT_EQ(list.listedIDs().size(), 61);
    expectOnlyTheRowsNearTheView(list, "paged again");
}

TEST_F(HistoryLongListTest, TheSelectionHoldsWhileCardsAreRecycled)
{
    addRecords(120);
    showView();
    loadHistory();
    LongSessionHistoryListPane& list = homeList();
    loadEveryPage(list);
    list.selectToggle()->click();
    settle();
    const QUuid first = list.listedIDs().first();
    // With selection switched on, activating a card selects its record.
    list.cardFor(first)->activate();
    settle();
    const QImage selected = list.cardFor(first)->checkbox()->pixmap().toImage();
    const QImage unselected = list.cards().at(1)->checkbox()->pixmap().toImage();
    // The two pictures serve as the reference for all later cards. If they were equal, the
    // comparisons below would hold for any state.
    ASSERT_NE(selected, unselected);
    QScrollBar* bar = list.listScrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const QUuid deep = list.listedIDs().last();
    // The rows near the end get their cards once the list has placed them.
    ASSERT_TRUE(waitUntil([&] { return list.cardFor(deep) != nullptr && list.cardFor(first) == nullptr; }))
        << "the end has its card and the first record's card was let go of";
    list.cardFor(deep)->activate();
    settle();
    // The first record is still selected although its card is gone: the selection is kept by id in
    // the state and not in the widgets.
    EXPECT_EQ(view->state().fields().selectedHistoryIDs, (QSet<QUuid> { first, deep }));
    // Every card shows its own record's selection, whatever it showed before.
    for (const auto& [where, value] : { std::pair { "back at the top", 0 }, std::pair { "the end", -1 } }) {
        SCOPED_TRACE(where);
        bar->setValue(value < 0 ? bar->maximum() : value);
        const QUuid near = value < 0 ? deep : first;
        ASSERT_TRUE(waitUntil([&] { return list.cardFor(near) != nullptr; }));
        for (const LongSessionHistoryCard* card : list.cards()) {
            const bool chosen = card->item().id == first || card->item().id == deep;
            EXPECT_EQ(card->checkbox()->pixmap().toImage(), chosen ? selected : unselected)
                << card->values().title.toStdString();
        }
    }
    ASSERT_NE(list.cardFor(deep), nullptr);
}

TEST_F(HistoryLongListTest, ARecordAddedRenamedOrRemovedWhileShownKeepsTheTopRowInPlace)
{
    QList<Store> stores;
    for (int i = 0; i < 60; ++i)
        stores.append(addSession(today(11).addSecs(-3 * 3600 * qint64(i)), QStringLiteral("talk %1").arg(i),
            titled(QStringLiteral("Talk %1").arg(i))));
    showView();
    loadHistory();
    LongSessionHistoryListPane& list = homeList();
    loadEveryPage(list);
    // Within the first page, which a refresh of the list reads again.
    QScrollBar* bar = list.listScrollArea()->verticalScrollBar();
    // A sixth of the way through 60 records is around the tenth, well inside the first 20.
    bar->setValue(bar->maximum() / 6);
    settle();
    QWidget* viewport = list.listScrollArea()->viewport();
    const auto topCard = [&]() -> std::pair<QUuid, int> {
        for (LongSessionHistoryCard* card : list.cards()) {
            const int y = card->mapTo(viewport, QPoint(0, 0)).y();
            // Cards come in list order, so the first one whose lower edge is below the top of the
            // view is the top row, even if partly cut off. At y = -30 with a height of 70 it still
            // shows 40 pixels and is chosen with its negative y.
            if (y + card->height() > 0)
                return { card->item().id, y };
        }
        return {};
    };
    const auto [shown, at] = topCard();
    ASSERT_FALSE(shown.isNull());
    const auto expectInPlace = [&](const char* change) {
        SCOPED_TRACE(change);
        ASSERT_NE(list.cardFor(shown), nullptr);
        // Compares with the position noted at the start, so small shifts cannot add up unnoticed
        // over the three changes.
        EXPECT_LE(std::abs(list.cardFor(shown)->mapTo(viewport, QPoint(0, 0)).y() - at), 1);
        expectOnlyTheRowsNearTheView(list, change);
    };

    // Renamed: its card shows the new title where it was.
    const int shownIndex = int(list.listedIDs().indexOf(shown));
    // Keeps the row away from both ends of the first page, so that one record more or less above
    // it leaves it on that page.
    ASSERT_GT(shownIndex, 4);
    ASSERT_LT(shownIndex, 16);
    // The index in the list also finds the store, because the records were added newest first, the
    // order in which they are listed.
    LongSessionTranscriptStore::Manifest manifest = loaded(stores.at(shownIndex));
    manifest.displayTitle = QStringLiteral("Renamed in view");
    ASSERT_TRUE(stores.at(shownIndex).writeManifest(manifest));
    loadHistory();
    // A reload leaves only the first page, so the other pages are fetched again before positions
    // are compared.
    loadEveryPage(list);
    expectInPlace("renamed");
    EXPECT_EQ(list.cardFor(shown)->titleLabel()->text(), QStringLiteral("Renamed in view"));

    // Added above it: the list grows by one, the view stays.
    addSession(today(11).addSecs(600), QStringLiteral("newest"), titled(QStringLiteral("Newest")));
    // The new record is ten minutes later than the newest so far and goes to the top. The row in
    // view moves down one index, and the scroll value has to grow with the content above for it to
    // stay in place.
    loadHistory();
    loadEveryPage(list);
    ASSERT_EQ(list.listedIDs().size(), 61);
    expectInPlace("added");

    // Removed above it.
    ASSERT_TRUE(QDir(stores.at(0).directory()).removeRecursively());
    loadHistory();
    loadEveryPage(list);
    ASSERT_EQ(list.listedIDs().size(), 60);
    // Checked by id, since the size alone would not tell which record has gone.
    EXPECT_FALSE(list.listedIDs().contains(*UuidText::parse(QFileInfo(stores.at(0).directory()).fileName())));
    expectInPlace("removed");
}

} // namespace
} // namespace velmora::test
