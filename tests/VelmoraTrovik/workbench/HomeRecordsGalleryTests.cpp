// A gallery of the home page's records: the dashboard wide and narrow (one
// record's folder copied by hand beside it), the folder rail with folders
// and a drop outline, a folder page, select mode with its bar, the move
// dialog and the toast; light and dark in each language, one sheet each.

#include "HistoryTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/workbench/history/LongSessionHomeFolderRail.h"

#include "support/Gallery.h"
#include "support/LongSessionOwnersFixture.h"

#include <QDir>
#include <QFile>
#include <QPainter>

namespace velmora::test {
namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

// Renders the home page's records into picture sheets for comparison by eye, one for each pair of
// appearance and language. Three sessions and a hand-made copy are stored once. Then each pass
// builds a new view, drives it from state to state mostly by writing the fields of its shared
// state, and grabs it after each step. The folder rail is drawn apart, from a second model that is
// given folder names. The assertions cover loading, finding a movable record and saving, not the
// pixels, so a change in looks has to be seen in the sheets.
class HomeRecordsGalleryTest : public HistoryFixture { };

TEST_F(HomeRecordsGalleryTest, GalleryOfTheRailTheDashboardAFolderPageAndMoving)
{
    for (const auto& [title, raw, hour] : { std::tuple { u"Budget review"_qs, u"Numbers for the quarter"_qs, 9 },
             std::tuple { u"Team sync"_qs, u"Who does what before Friday"_qs, 11 },
             std::tuple { u"Lecture notes"_qs, u"Chapter three"_qs, -20 } }) {
        // A negative hour means the day before: -20 is raised to 8 by std::max and then moved back
        // 86400 seconds, giving eight o'clock yesterday. 9 and 11 pass through unchanged, so the
        // list spans two days.
        const Store store = addSession(today(std::max(hour, 8)).addSecs(hour < 0 ? -86400 : 0), raw,
            [title](Manifest& m) {
                m.displayTitle = title;
                m.displayTitleSource = LongSessionDisplayTitleSource::user;
            });
        // A copy of one session's folder made by hand beside it.
        if (hour == 11) {
            const QString copy = store.directory() + u" copy"_qs;
            ASSERT_TRUE(QDir().mkpath(copy));
            // Hidden files are asked for as well, because QDir::Files alone would leave them out
            // and the copy would differ from its source. QFile::copy never overwrites, so a
            // leftover target fails the test.
            for (const QFileInfo& file : QDir(store.directory()).entryInfoList(QDir::Files | QDir::Hidden))
                ASSERT_TRUE(QFile::copy(file.filePath(), copy + u'/' + file.fileName()));
        }
    }
    LongSessionSettings(settings->defaults()).setShowsDefaultRecordFolder(true);
    LongSessionViewModel::Environment withFolders = screenEnvironment();
    // Only this second model gets the folder names. The view keeps its own model, and the rail
    // further down reads this one.
    withFolders.configuredFolderNames = [] { return Result<QStringList>(QStringList { u"Clients"_qs, u"工作"_qs, u"Lectures"_qs }); };
    test::ProjectedLongSessionModel folderScreen(base(), withFolders);
    waitFor(test::owners(folderScreen).history().reloadAsked());
    ASSERT_TRUE(folderScreen.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    view.reset();
    for (const VLAppearance look : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            settings->setAppLanguageRaw(toString(language));
            view = makeView(language);
            VLAppKitTheme::setWindowAppearance(view.get(), look);
            view->resize(900, 640);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            loadHistory();
            // Settling before the wait lets the last state change start its animations, and
            // settling after it lets whatever their end sets off reach the screen. Without both, a
            // grab could catch a half-finished move.
            const auto shot = [&] {
                settle();
                EXPECT_TRUE(waitForAnimationsToEnd(view.get()));
                settle();
                return view->grab();
            };
            QList<QPixmap> shots;
            shots.append(shot());
            view->resize(560, 640);
            shots.append(shot());
            // Back to the full width, since each later shot is meant to fill a cell 900 wide.
            view->resize(900, 640);
            // An empty name and no name differ here: the empty QString opens a folder page, while
            // std::nullopt below returns to the dashboard. The wait matters because the page's
            // records arrive after the call.
            test::owners(viewModel).history().folderReloadAsked(QString());
            ASSERT_TRUE(waitUntil(
                [&] { return viewModel.history().historyBrowsing().folderHistoryInitialLoadDone; }));
            shots.append(shot());
            test::owners(viewModel).history().folderReloadAsked(std::nullopt);
            settle();
            // The first record that can be moved: a folder copied by hand
            // never is.
            const QList<LongSessionHistoryRow> items = viewModel.history().historyItems();
            const auto movable = std::ranges::find_if(items, [](const LongSessionHistoryRow& row) { return !row.copiedFolder; });
            ASSERT_NE(movable, items.end());
            view->state().update([&](LongSessionWorkbenchState::Fields& f) {
                f.isHistorySelecting = true;
                // Selecting goes by the row's id, so the bar shows with exactly one record chosen.
                f.selectedHistoryIDs = { movable->id };
            });
            shots.append(shot());
            // The dialog takes store records rather than the rows on screen, so the chosen row is
            // looked up again by its id.
            const QList<LongSessionTranscriptStore::HistoryItem> records = listedRecords();
            const auto moved = std::ranges::find_if(records,
                [&](const LongSessionTranscriptStore::HistoryItem& record) { return record.id == movable->id; });
            ASSERT_NE(moved, records.end());
            view->state().update([&](LongSessionWorkbenchState::Fields& f) {
                f.recordFolderNames = { u"Clients"_qs, u"工作"_qs };
                f.moveDestinationFolder = u"Clients"_qs;
                // Filling the pending items is what brings up the dialog. The names and the
                // destination are set in the same update so that it appears complete.
                f.pendingMoveItems = std::make_shared<const QList<LongSessionHistoryItem>>(QList { *moved });
            });
            shots.append(shot());
            view->state().update([&](LongSessionWorkbenchState::Fields& f) {
                // The dialog and select mode are ended together with setting the toast, so the
                // toast is shot over the plain dashboard.
                f.pendingMoveItems.reset();
                f.isHistorySelecting = false;
                f.selectedHistoryIDs.clear();
                f.moveCompletedToast = LongSessionL10n::moveToRecordFolderDone(language, u"Clients"_qs);
            });
            shots.append(shot());
            view->state().update([](LongSessionWorkbenchState::Fields& f) { f.moveCompletedToast.reset(); });

            // The rail with named folders, one under a drag.
            LongSessionWorkbenchState railState;
            // The rail gets a state of its own, so the drop target set below leaves the view's
            // state alone.
            LongSessionHistoryEnvironment railEnv { *settings, railState, folderScreen, nullptr, &clock,
                [language] { return language; } };
            QWidget strip;
            VLAppKitTheme::setWindowAppearance(&strip, look);
            strip.resize(66, 640);
            strip.setAutoFillBackground(true);
            QPalette palette = strip.palette();
            // The strip fills itself with the palette's Window colour, so the rail's own colour
            // lies behind it in the grab.
            palette.setColor(QPalette::Window, VLColor::vlHomeRail().resolve(look));
            strip.setPalette(palette);
            LongSessionHomeFolderRail rail(railEnv, {}, &strip);
            rail.setGeometry(0, 0, 66, 640);
            railState.update([](LongSessionWorkbenchState::Fields& f) { f.railFolderDropTarget = u"Lectures"_qs; });
            strip.show();
            settle();
            const QPixmap railShot = strip.grab();

            // The logical size is 2780 by 1280, three columns and two rows plus 80 for the rail,
            // and doubling makes it 5560 by 2560 pixels. The device pixel ratio of 2 set next lets
            // the painter keep using logical coordinates.
            QImage sheet(QSize(3 * 900 + 80, 2 * 640) * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(look));
            QPainter painter(&sheet);
            // Shots fill the sheet row by row: number 4, the move dialog, lands at column 1, row
            // 1, which is (900, 640).
            for (int i = 0; i < shots.size(); ++i)
                painter.drawPixmap((i % 3) * 900, (i / 3) * 640, shots[i]);
            // The rail starts at 2708, 8 past the last column, and its 66 leave 6 free at the
            // right edge.
            painter.drawPixmap(3 * 900 + 8, 0, railShot);
            painter.end();
            const QString name
                = QStringLiteral("home-records-%1-%2.png")
                      .arg(look == VLAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                          toString(language));
            ASSERT_TRUE(sheet.save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
            // The view goes before the next pass changes the language setting, so no open view is
            // caught by that change.
            view.reset();
        }
    }
}

} // namespace
} // namespace velmora::test
