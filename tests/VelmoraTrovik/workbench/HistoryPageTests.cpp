// The history page over sessions the store wrote: its two layouts, the
// calendar's days and month buttons, picking a day, the live banner, and a
// gallery of the page, the list and the cards.

#include "HistoryTestSupport.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryCalendar.h"

#include "support/Gallery.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace velmora::test {
namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

// Builds the manifest edit that addSession applies. The title is captured by value, so the closure
// stays valid after the argument is gone. The source is set to user along with it, because a
// title's source decides whether the search may read a built-in title as the generic word.
auto titled(const QString& title)
{
    return [title](Manifest& m) {
        m.displayTitle = title;
        m.displayTitleSource = LongSessionDisplayTitleSource::user;
    };
}

class HistoryPageTest : public HistoryFixture { };

// Takes the two widths on either side of the limit, so a limit moved by one point fails one of the
// cases. Layout, list density and cell size must all switch together.
TEST_F(HistoryPageTest, TheCalendarSitsBesideTheListFrom720PointsAndOverACompactListBelow)
{
    addSession(today(9), QStringLiteral("a"), titled(QStringLiteral("Alpha")));
    showView();
    loadHistory();
    struct Case {
        int width;
        bool beside;
        int daySize;
        qreal dayFont;
    };
    for (const Case c : { Case { 719, false, 28, 11 }, Case { 720, true, 32, 12 } }) {
        // Each case builds its own page and gives it its width before it is shown, so no layout
        // from the other case is carried over.
        LongSessionHistoryPage page(*view->historyEnvironment());
        page.resize(c.width, 640);
        page.show();
        settle();
        EXPECT_EQ(page.isBeside(), c.beside) << c.width;
        EXPECT_EQ(page.listPane()->isCompact(), !c.beside) << c.width;
        const LongSessionHistoryDayCell* cell = page.calendar()->cells().first();
        EXPECT_EQ(cell->look().daySize, c.daySize) << c.width;
        EXPECT_EQ(cell->dayFontSize(), c.dayFont) << c.width;
        // Beside the list, the calendar's column keeps a fixed 252 points; stacked, it takes the
        // page's whole width, 719 here.
        if (c.beside)
            EXPECT_EQ(page.calendar()->parentWidget()->width(), 252);
        else
            EXPECT_EQ(page.calendar()->parentWidget()->width(), c.width);
    }
}

TEST_F(HistoryPageTest, PickingADayWithRecordsClearsTheSearchAndScrollsAndEmptyDaysStayUnmarked)
{
    // Today, and 30 December in the month before: the January grid shows it
    // among its leading days.
    addSession(today(9), QStringLiteral("today's words"), titled(QStringLiteral("Today's talk")));
    // Eight records one minute apart, from 09:00 back to 08:53, so all fall on one day and its
    // cell must count 8. They also put content under that day's header: a scroll area stops at the
    // end of its content, and a short list could not bring the header to the top.
    for (int i = 0; i < 8; ++i)
        addSession(today(9).addDays(-3).addSecs(-60 * i), QStringLiteral("older words"),
            titled(QStringLiteral("Older talk %1").arg(i)));
    view->resize(1000, 620);
    showView();
    loadHistory();
    showHistoryPage();
    LongSessionHistoryCalendar& calendar = *historyPage().calendar();
    const Calendar days = viewModel.calendar();
    EXPECT_EQ(calendar.monthTitle()->text(), QStringLiteral("2026-01"));
    LongSessionHistoryDayCell* thirtieth = calendar.cellFor(today(9).addDays(-3));
    ASSERT_NE(thirtieth, nullptr);
    EXPECT_FALSE(thirtieth->look().inDisplayedMonth) << "a day of the month before";
    EXPECT_TRUE(thirtieth->isEnabled()) << "faded, still clickable";
    EXPECT_EQ(thirtieth->look().count, 8);
    // 4 January lies in the same grid but has no record, so its cell exists and is disabled.
    LongSessionHistoryDayCell* empty = calendar.cellFor(today(9).addDays(2));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isEnabled());
    EXPECT_TRUE(calendar.cellFor(today(9))->look().selected);

    // The query matches today's record alone and filters the older day out. The click must
    // therefore drop the search, or there would be no header for 30 December to scroll to.
    setQuery(QStringLiteral("today"));
    thirtieth->click();
    settle();
    EXPECT_TRUE(view->state().fields().historySearchQuery.isEmpty());
    EXPECT_TRUE(
        days.isSameDay(viewModel.history().historyBrowsing().selectedHistoryDate, today(9).addDays(-3)));
    LongSessionHistoryListPane& list = *historyPage().listPane();
    // The key is a request that stays set until the list has acted on it. Its clearing is waited
    // for first, and the header's position is then measured separately, since an empty key does
    // not show where the list came to rest.
    ASSERT_TRUE(waitUntil([&] { return !view->state().fields().pendingHistoryScrollKey.has_value(); }));
    ASSERT_TRUE(waitUntil([&] {
        // The headers are fetched again on each try, because the list may rebuild its widgets in
        // between. The size check comes first and guards index 1, which is 30 December below
        // today's group. Two pixels of slack are allowed.
        const QList<QLabel*> headers = list.dayHeaders();
        return headers.size() == 2
            && std::abs(headers[1]->mapTo(list.listScrollArea()->viewport(), QPoint(0, 0)).y()) <= 2;
    })) << "the day's header comes to the top";
    EXPECT_TRUE(calendar.cellFor(today(9).addDays(-3))->look().selected);

    // A month without records: nothing is highlighted; Today moves the
    // month back but leaves the search alone when today has no records.
    calendar.nextButton()->click();
    calendar.nextButton()->click();
    settle();
    EXPECT_EQ(calendar.monthTitle()->text(), QStringLiteral("2026-02"));
    for (const LongSessionHistoryDayCell* cell : calendar.cells())
        EXPECT_FALSE(cell->look().selected);
    // The selected date moves even though no cell is highlighted, so the next month step still has
    // a day to start from. The comparison is exact: the date must be the start of that day.
    EXPECT_EQ(viewModel.history().historyBrowsing().selectedHistoryDate, days.date(2026, 2, 28).value())
        << "30 December, then 30 January, then the last of February";
    // The first item is the newest record, today's only one. With its folder gone and the history
    // reloaded, today has no records, which is the case the Today button is tested on next.
    ASSERT_TRUE(QDir(viewModel.history().historyItems().constFirst().directory).removeRecursively());
    loadHistory();
    setQuery(QStringLiteral("older"));
    calendar.todayButton()->click();
    settle();
    EXPECT_EQ(calendar.monthTitle()->text(), QStringLiteral("2026-01"));
    EXPECT_EQ(view->state().fields().historySearchQuery, QStringLiteral("older"));
    // A scroll request for a day without a header could not be met, so none may be left pending.
    EXPECT_FALSE(view->state().fields().pendingHistoryScrollKey.has_value());
}

TEST_F(HistoryPageTest, TheHomeListLeadsToTheCalendarAndTheRecordTabLeadsBack)
{
    addSession(today(9), QStringLiteral("a"), titled(QStringLiteral("Alpha")));
    // The window's own road to the page, through the coordinator.
    completeDependencies
        = [this](LongSessionWorkbenchView::Dependencies& d) { d.commands = coordinator.get(); };
    // The view is made after the hook above is set, so that the coordinator is among the
    // dependencies it is built with.
    view = makeView(AppLanguage::en);
    showView();
    loadHistory();
    QToolButton* door = page().historyButton();
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(door->isVisible());
    EXPECT_EQ(door->text(), QStringLiteral("All history"));
    EXPECT_EQ(door->toolTip(), QStringLiteral("Browse every record by calendar date"));
    // In the list's header, level with its "Recent files" heading.
    EXPECT_TRUE(homeList().isAncestorOf(door));
    // Both rectangles are mapped into the home list's coordinates. The heading and the button may
    // have different parents, and their own positions could not then be compared.
    const QRect heading(
        homeList().headingTitle()->mapTo(&homeList(), QPoint()), homeList().headingTitle()->size());
    const QRect button(door->mapTo(&homeList(), QPoint()), door->size());
    // Two vertical spans overlap when each starts before the other ends: 10 to 30 and 12 to 36 do,
    // 10 to 30 and 40 to 60 do not. Equal tops are not required, so the two may differ in height.
    EXPECT_TRUE(heading.top() < button.bottom() && button.top() < heading.bottom()) << "beside the heading";
    EXPECT_GT(button.left(), heading.right());

    QTest::mouseClick(door, Qt::LeftButton);
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    // History is a flag on top of the workspace page, not a page value of its own, so both have to
    // be checked.
    EXPECT_TRUE(navigation.showingHistory());
    // Checked before historyPage() is used, and fatal, since the lines after it need the page to
    // exist.
    ASSERT_NE(view->historyPage(), nullptr);
    ASSERT_TRUE(historyPage().isVisible());
    EXPECT_TRUE(historyPage().calendar()->isVisible());
    EXPECT_FALSE(page().isVisible());

    // Back: the toolbar's Record tab.
    VLSegmentedPicker* tabs = view->historyToolbar()->tabs();
    ASSERT_TRUE(tabs->isVisible());
    EXPECT_EQ(tabs->currentValue(), LongSessionHistoryToolbar::kRecentFilesTab);
    QTest::mouseClick(tabs->segment(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
    EXPECT_TRUE(page().isVisible());
    // This is the pointer taken before leaving, so the home list's button must survive the trip to
    // the history page and back.
    EXPECT_TRUE(door->isVisible());
}

TEST_F(HistoryPageTest, TheLiveBannerLeadsBackToTheTranscript)
{
    showView();
    loadHistory();
    showHistoryPage();
    EXPECT_FALSE(historyPage().liveBanner()->isVisible());
    const QList<std::pair<LongSessionPhase, QString>> phases {
        { LongSessionPhase::recording, QStringLiteral("Recording and recognition continue in the background") },
        { LongSessionPhase::paused, QStringLiteral("Recording paused. Return to the transcript to resume.") },
        { LongSessionPhase::draining, QStringLiteral("Still processing remaining segments after stop") },
    };
    // The phases run one after another on the same page, so each round also checks that the text
    // of the phase before was replaced.
    for (const auto& [phase, text] : phases) {
        test::drivePhase(viewModel, phase);
        settle();
        EXPECT_TRUE(historyPage().liveBanner()->isVisible());
        EXPECT_EQ(historyPage().liveBannerText()->text(), text);
    }
    // Clicked while the phase is still draining: the way back must work before processing has
    // ended.
    historyPage().backToTranscriptButton()->click();
    EXPECT_FALSE(navigation.showingHistory());
    // Returns the model to idle, so the fixture is not torn down in the middle of a live phase.
    test::drivePhase(viewModel, LongSessionPhase::idle);
}

// The history page stacked and beside, searching, no match and empty; the
// dashboard's list; cards with their menu open: light and dark in each
// language, one sheet each.
TEST_F(HistoryPageTest, GalleryOfTheHistoryPageTheListAndTheCards)
{
    addSession(today(9), QStringLiteral("Numbers for the third quarter and the hiring plan"),
        [](Manifest& m) {
            m.displayTitle = QStringLiteral("Budget review");
            m.displayTitleSource = LongSessionDisplayTitleSource::user;
            m.durationSeconds = 3725;
            m.rawCharacterCount = 1820;
        });
    addSession(today(11), QStringLiteral("Who does what before Friday"), titled(QStringLiteral("Team sync")));
    // The store is kept because its directory is the key under which a cloud job is registered and
    // ended below.
    const Store busy = addSession(today(8).addDays(-1), QStringLiteral("A long talk about the roadmap"),
        titled(QStringLiteral("Roadmap")));
    addSession(today(8).addDays(-4), QStringLiteral("Notes"), titled(QStringLiteral("Lecture notes")));
    // Drops the fixture's view; each round below makes its own in the round's language.
    view.reset();
    for (const VLAppearance look : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            settings->setAppLanguageRaw(toString(language));
            view = makeView(language);
            VLAppKitTheme::setWindowAppearance(view.get(), look);
            view->resize(1000, 640);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            loadHistory();
            // Marks the Roadmap record as having a job under way while the page shots are taken.
            // The job is ended before the cards are drawn, so the next round does not inherit it.
            test::owners(viewModel).insights().cloudJobRegistered(busy.directory());
            // The first settle handles what is already queued, the wait lets short timers fire,
            // and the second settle takes in what they caused. Grabbing earlier could catch the
            // page halfway.
            const auto shot = [&] {
                settle();
                QTest::qWait(120);
                settle();
                return view->grab();
            };
            QList<QPixmap> shots;
            navigation.setPage(WorkbenchPage::home);
            shots.append(shot());
            showHistoryPage();
            shots.append(shot());
            setQuery(QStringLiteral("review"));
            shots.append(shot());
            setQuery(QStringLiteral("nothing like this"));
            shots.append(shot());
            // Cleared before the narrow shot, which would otherwise show the no-match state again.
            setQuery(QString());
            // 700 is below the 720-point limit, so this shot shows the stacked layout.
            view->resize(700, 640);
            shots.append(shot());
            view->resize(1000, 640);
            // No record is in this folder. The wait below is for its first load to finish, since
            // the page would otherwise be caught loading and not empty.
            test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Empty folder"));
            ASSERT_TRUE(waitUntil(
                [&] { return viewModel.history().historyBrowsing().folderHistoryInitialLoadDone; }));
            shots.append(shot());
            test::owners(viewModel).history().folderReloadAsked(std::nullopt);
            settle();
            test::owners(viewModel).insights().cloudJobEnded(busy.directory(), false);

            // Cards: plain, in select mode, and with the context menu open.
            QWidget strip;
            VLAppKitTheme::setWindowAppearance(&strip, look);
            strip.resize(1000, 300);
            strip.setAutoFillBackground(true);
            QPalette palette = strip.palette();
            palette.setColor(QPalette::Window, VLColor::vlNotebookWell().resolve(look));
            strip.setPalette(palette);
            // Both panes are locals with strip as their parent. Being declared after it, they are
            // destroyed before it and leave its child list, so the parent does not delete them a
            // second time.
            LongSessionHistoryListPane list(*view->historyEnvironment(), false, HistoryListContext::folder, &strip);
            list.setGeometry(8, 8, 480, 284);
            view->state().update([](LongSessionWorkbenchState::Fields& f) { f.isHistorySelecting = true; });
            settle();
            LongSessionHistoryListPane selecting(
                *view->historyEnvironment(), true, HistoryListContext::home, &strip);
            selecting.setGeometry(504, 8, 488, 284);
            if (!selecting.cards().isEmpty())
                view->state().update([&](LongSessionWorkbenchState::Fields& f) {
                    f.selectedHistoryIDs = { selecting.cards().first()->item().id };
                });
            strip.show();
            settle();
            QPixmap cards = strip.grab();
            // Select mode and the chosen ids live in the view's shared state, not in a pane, so
            // they are reset here before the menu is built.
            view->state().update([](LongSessionWorkbenchState::Fields& f) {
                f.isHistorySelecting = false;
                f.selectedHistoryIDs.clear();
            });
            settle();
            std::unique_ptr<QMenu> menu;
            if (!list.cards().isEmpty()) {
                // Built without a parent, so the unique_ptr is its owner. The menu is never popped
                // up, which is why adjustSize has to give it its size before it is grabbed.
                menu.reset(list.cards().first()->buildContextMenu(nullptr));
                VLAppKitTheme::setWindowAppearance(menu.get(), look);
                menu->adjustSize();
            }

            // The sheet is 2000 by 2220 points, three rows of 640 and a strip of 300, stored as
            // 4000 by 4440 pixels. With the ratio set to 2, the painting below is done in points.
            QImage sheet(QSize(2000, 3 * 640 + 300) * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(look));
            QPainter painter(&sheet);
            // Two shots to a row: shot 4 goes to (0, 1280) and shot 5 to (1000, 1280). The six
            // shots fill the three rows exactly; a seventh would land on the cards.
            for (int i = 0; i < shots.size(); ++i)
                painter.drawPixmap((i % 2) * 1000, (i / 2) * 640, shots[i]);
            painter.drawPixmap(0, 3 * 640, cards);
            if (menu)
                painter.drawPixmap(1000 - menu->width() - 20, 3 * 640 + 40, menu->grab());
            // Ends painting before the image is saved.
            painter.end();
            const QString name
                = QStringLiteral("history-%1-%2.png")
                      .arg(look == VLAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                          toString(language));
            ASSERT_TRUE(sheet.save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
            view.reset();
        }
    }
}

} // namespace
} // namespace velmora::test
