// The home folder rail over the real screen state: which folders it lists
// and in what order, reordering by drag, what a choice resets, the museum,
// and reduce motion.

#include "HistoryTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include "VelmoraTrovik/records/folders/RecordFolderReorder.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/updater/UpdateControllerRig.h"
#include "VelmoraTrovik/workbench/LongSessionReleaseDownloadControl.h"
#include "VelmoraTrovik/workbench/history/LongSessionHomeFolderRail.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"
#include "support/LongSessionOwnersFixture.h"

#include <QEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>

#include <cmath>
#include <functional>

namespace velmora::test {
namespace {

// Drives the home folder rail, either alone over a projected screen model or inside a whole
// workbench window, and checks what it lists, saves, resets and paints. The lone rails get their
// screen from screenWithFolders and their callbacks from hooks(); the window tests go through
// showView, loadHistory and page(), and read results back from the view state and the history
// browsing state. Changes reach the widgets on a later turn of the event loop, so settle() or
// waitUntil stands between an act and its check. The label tests at the end use no fixture: they
// measure and paint single buttons and compare the ink with the rectangles the button reports.
class HomeFolderRailTest : public HistoryFixture {
protected:
    // A screen state whose records root holds `names`, its catalog loaded.
    std::unique_ptr<test::ProjectedLongSessionModel> screenWithFolders(const QStringList& names)
    {
        // The lambda below keeps its own copy of `names`, so the model may ask for them after the
        // caller's list is gone.
        LongSessionViewModel::Environment built = screenEnvironment();
        built.configuredFolderNames = [names] { return Result<QStringList>(names); };
        auto screen = std::make_unique<test::ProjectedLongSessionModel>(base(), built);
        // The reload is asked for first, then all history reads are waited out, so a rail built on
        // the returned screen finds its catalog loaded. A timeout is a non-fatal failure: the
        // caller still gets the screen and its own checks run.
        waitFor(test::owners(*screen).history().reloadAsked());
        EXPECT_TRUE(screen->history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
        return screen;
    }
    LongSessionHomeFolderRail::Hooks hooks()
    {
        // The save hook writes into the same settings that longSessionSettings() reads, so a
        // reorder is checked as stored and not merely as shown. The refresh hook only counts its
        // calls. Both capture the fixture, which must outlive the rail.
        LongSessionHomeFolderRail::Hooks made;
        made.saveFolderOrder
            = [this](const QStringList& order) { LongSessionWorkbenchDialogs::saveRailFolderOrder(*settings, order); };
        made.refreshRecordFolderNames = [this] { ++folderRefreshes; };
        return made;
    }
    // Each call makes a new wrapper over the fixture's one store, so a value set through one
    // temporary is read back through the next.
    LongSessionSettings longSessionSettings() const { return LongSessionSettings(settings->defaults()); }
    // Counts calls of the refresh hook. A test with several cases must zero it for each, as the
    // fixture is shared by all cases of one test.
    int folderRefreshes = 0;
};

// The default folder goes by the empty name and is listed only through its setting; an empty
// string among the configured names adds nothing. This is why the third case lists two folders out
// of four names.
TEST_F(HomeFolderRailTest, TheRailListsEachNamedFolderOnceSavedOrderFirstThenByName)
{
    struct Case {
        const char* name;
        QStringList folders;
        QStringList savedOrder;
        bool showsDefault;
        QStringList listed;
    };
    // In the last case the default folder comes first. "Gone" has a place in the saved order but
    // no folder, so it drops out and "Zed" leads the named ones. The rest follow by name, with
    // digits compared as numbers: "Alpha", then "Note 2" before "Note 10", where a plain text sort
    // would put 10 first.
    const QList<Case> cases {
        { "nothing at all", {}, {}, false, {} },
        { "only the default folder", {}, {}, true, { QString() } },
        { "empty names never, a name twice once",
            { QStringLiteral("Beta"), QString(), QStringLiteral("Alpha"), QStringLiteral("Beta") }, {}, false,
            { QStringLiteral("Alpha"), QStringLiteral("Beta") } },
        { "a saved order with gone names, numbers by value",
            { QStringLiteral("Note 10"), QStringLiteral("Note 2"), QStringLiteral("Zed"), QStringLiteral("Alpha") },
            { QStringLiteral("Gone"), QStringLiteral("Zed") }, true,
            { QString(), QStringLiteral("Zed"), QStringLiteral("Alpha"), QStringLiteral("Note 2"),
                QStringLiteral("Note 10") } },
    };
    for (const Case& c : cases) {
        // Both settings are written in each case, as they persist from one case to the next, and
        // before the rail is built, so that its first listing already follows them.
        longSessionSettings().setShowsDefaultRecordFolder(c.showsDefault);
        LongSessionWorkbenchDialogs::saveRailFolderOrder(*settings, c.savedOrder);
        const std::unique_ptr<test::ProjectedLongSessionModel> screen = screenWithFolders(c.folders);
        LongSessionWorkbenchState state;
        // The state, the screen and this environment are declared before the rail, so they are
        // destroyed after it.
        LongSessionHistoryEnvironment env { *settings, state, *screen, nullptr, &clock, [] { return AppLanguage::en; } };
        LongSessionHomeFolderRail rail(env, hooks());
        rail.resize(66, 600);
        rail.show();
        settle();
        EXPECT_EQ(rail.listedFolders(), c.listed) << c.name;
        // The tiles are counted apart from the names, so a listed folder without a tile, or a tile
        // too many, fails as well.
        EXPECT_EQ(rail.folderButtons().size(), c.listed.size()) << c.name;
        // The utility buttons stay at the foot whatever the list holds.
        EXPECT_GT(rail.newFolderButton()->y(), rail.folderList()->geometry().bottom()) << c.name;
        EXPECT_TRUE(rail.settingsButton()->isVisible()) << c.name;
    }
}

// Calls the rail's reorder directly instead of simulating a drag, then follows the result through
// the save hook, the settings and the rail's own listing.
TEST_F(HomeFolderRailTest, DraggingAFolderOntoAnotherTakesItsPlaceAndIsSaved)
{
    const QStringList folders { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") };
    struct Case {
        QString moving;
        QString target;
        QStringList order;
    };
    // The moved folder ends at the index its target had. Moving down, A onto C: taking A out
    // leaves B C D, and index 2 gives B C A D, so A lands after C. Moving up, D onto B: index 1
    // gives A D B C, so D lands before B. An empty order marks a drop that changes nothing.
    const QList<Case> cases {
        { QStringLiteral("A"), QStringLiteral("C"), { u"B"_qs, u"C"_qs, u"A"_qs, u"D"_qs } },
        { QStringLiteral("D"), QStringLiteral("B"), { u"A"_qs, u"D"_qs, u"B"_qs, u"C"_qs } },
        { QStringLiteral("B"), QStringLiteral("B"), {} },
    };
    longSessionSettings().setShowsDefaultRecordFolder(false);
    const std::unique_ptr<test::ProjectedLongSessionModel> screen = screenWithFolders(folders);
    for (const Case& c : cases) {
        // Without this a case would start from the order the one before it saved; with nothing
        // saved the folders stand by name again, A B C D.
        LongSessionWorkbenchDialogs::saveRailFolderOrder(*settings, {});
        LongSessionWorkbenchState state;
        LongSessionHistoryEnvironment env { *settings, state, *screen, nullptr, &clock, [] { return AppLanguage::en; } };
        LongSessionHomeFolderRail rail(env, hooks());
        folderRefreshes = 0;
        rail.reorderRailFolders(c.moving, c.target);
        settle();
        // For B dropped on itself the stored order must still be the empty one written above, the
        // listing unchanged and the refresh hook not called. A real move stores the full order,
        // not just the moved name.
        EXPECT_EQ(longSessionSettings().folderOrder(), c.order) << c.moving.toStdString();
        EXPECT_EQ(rail.listedFolders(), c.order.isEmpty() ? folders : c.order);
        EXPECT_EQ(folderRefreshes, c.order.isEmpty() ? 0 : 1) << "the window's folder names follow";
    }
    // A drop of anything but a rail folder is not taken.
    QMimeData foreign;
    // The text is the name of a folder the rail knows, so the refusal rests on the kind of data
    // carried and not on an unknown name.
    foreign.setText(QStringLiteral("A"));
    EXPECT_FALSE(RecordFolderReorder::acceptsDrag(&foreign));
}

// Follows one window through four choices: a folder, the same folder again, home while saving is
// refused, and home once saving succeeds. Each part starts from the state the one before it left,
// so their order matters.
TEST_F(HomeFolderRailTest, AChoiceSavesFirstResetsSearchAndSelectionAndHidesTheMuseum)
{
    int saves = 0;
    bool saved = true;
    // `saved` is captured by reference, so the test can make saving fail and succeed again later
    // without building another view.
    persistBeforeLeaving = [&] {
        ++saves;
        return saved;
    };
    // Assigning alone would build the new view while the old one was still alive; the reset makes
    // sure that only one exists at a time.
    view.reset();
    view = makeView(AppLanguage::en);
    // The later steps use the tile with the empty name, which the rail has only while the default
    // folder is shown.
    longSessionSettings().setShowsDefaultRecordFolder(true);
    addSession(today(9), QStringLiteral("words"));
    showView();
    loadHistory();
    auto* rail = qobject_cast<LongSessionHomeFolderRail*>(page().folderRail());
    ASSERT_NE(rail, nullptr);
    ASSERT_NE(rail->folderButton(QString()), nullptr);
    EXPECT_TRUE(rail->homeButton()->selected);

    rail->folderButton(QString())->click();
    settle();
    // An optional holding the empty string means the default folder, while an optional without a
    // value means home. Testing only for an empty name would confuse the two.
    EXPECT_EQ(viewModel.history().historyBrowsing().selectedHistoryFolder, std::optional(QString()));
    // The first load must be over before the version is noted further down, or its late end could
    // be taken for a reload caused by the second click.
    ASSERT_TRUE(
        waitUntil([&] { return viewModel.history().historyBrowsing().folderHistoryInitialLoadDone; }));
    settle();
    EXPECT_TRUE(rail->folderButton(QString())->selected);
    EXPECT_FALSE(rail->homeButton()->selected);
    EXPECT_TRUE(page().folderPage()->isVisible());

    // The same folder again: saved, search and selection gone, the page kept.
    view->state().update([](LongSessionWorkbenchState::Fields& f) {
        // The query, the selecting mode and the selected ids are all set so that each reset can be
        // seen. The id belongs to no session, which is enough here, since only the emptying of the
        // set is checked.
        f.historySearchQuery = QStringLiteral("words");
        f.isHistorySelecting = true;
        f.selectedHistoryIDs = { QUuid::createUuid() };
    });
    settle();
    // Read just before the second click. The save count must then grow by exactly one while the
    // folder's version stays, which shows that choosing the open folder still saves and clears but
    // leaves the loaded history as it is.
    const int version = viewModel.history().historyBrowsing().folderHistoryVersion;
    const int before = saves;
    rail->folderButton(QString())->click();
    settle();
    EXPECT_EQ(saves, before + 1);
    EXPECT_TRUE(view->state().fields().historySearchQuery.isEmpty());
    EXPECT_FALSE(view->state().fields().isHistorySelecting);
    EXPECT_TRUE(view->state().fields().selectedHistoryIDs.isEmpty());
    EXPECT_EQ(viewModel.history().historyBrowsing().folderHistoryVersion, version);

    // The museum open: nothing is selected; a rail choice hides it.
    view->state().update([](LongSessionWorkbenchState::Fields& f) { f.showsDiziRedizo = true; });
    settle();
    EXPECT_FALSE(rail->homeButton()->selected);
    EXPECT_FALSE(rail->folderButton(QString())->selected);
    // (The museum covers the rail here; the choice is made as a click on
    // it would.) A refused save keeps everything, the museum included.
    saved = false;
    // A choice without a value is home. The same call is made twice with only `saved` changed
    // between, so the museum staying open the first time can be put down to the refused save
    // alone.
    rail->select(std::nullopt);
    settle();
    EXPECT_TRUE(view->state().fields().showsDiziRedizo);
    saved = true;
    rail->select(std::nullopt);
    settle();
    EXPECT_FALSE(view->state().fields().showsDiziRedizo);
    EXPECT_FALSE(viewModel.history().historyBrowsing().selectedHistoryFolder.has_value());
    EXPECT_TRUE(rail->homeButton()->selected);
}

// The rail's folder list lets the rail show through in either appearance:
// its empty part below the folders has the rail's own colour.
TEST_F(HomeFolderRailTest, TheFolderListShowsTheRailsColourInEitherAppearance)
{
    view.reset();
    // The window is built anew for each appearance and dropped at the end of the pass, so no
    // colour from the dark pass can linger in the light one.
    for (const VLAppearance look : { VLAppearance::dark, VLAppearance::light }) {
        SCOPED_TRACE(look == VLAppearance::dark ? "dark" : "light");
        view = makeView(AppLanguage::en);
        // Set before the window is shown, so that it is already painted in the wanted appearance
        // when it first appears.
        VLAppKitTheme::setWindowAppearance(view.get(), look);
        view->resize(900, 640);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        loadHistory();
        settle();
        auto* rail = qobject_cast<LongSessionHomeFolderRail*>(page().folderRail());
        ASSERT_NE(rail, nullptr);
        // The list is found by its object name, so changing that name in the rail makes this test
        // fail on the null check below.
        auto* list = rail->findChild<QWidget*>(QStringLiteral("home.rail.folders.list"));
        ASSERT_NE(list, nullptr);
        // The grabbed image is in device pixels while widget positions are logical, so both sample
        // points are multiplied by the ratio: at a ratio of 2, a point 3 from the left is read at
        // pixel 6.
        const QImage image = rail->grab().toImage();
        const qreal scale = image.devicePixelRatio();
        // The list's point is mapped into the rail's coordinates because the picture is of the
        // rail. Both samples lie 3 in from the left and 4 above the foot of their widget, clear of
        // the edges.
        const QPoint inList = list->mapTo(rail, QPoint(3, list->height() - 4));
        const QColor listColour = image.pixelColor(inList * scale);
        const QColor railColour = image.pixelColor(QPoint(3, rail->height() - 4) * scale);
        // The largest gap in any one channel counts, not the sum: (40, 42, 45) against (44, 42,
        // 39) gives 6 and still passes, while a gap of 7 in a single channel fails.
        const int difference = std::max({ std::abs(listColour.red() - railColour.red()),
            std::abs(listColour.green() - railColour.green()), std::abs(listColour.blue() - railColour.blue()) });
        EXPECT_LE(difference, 6) << listColour.name().toStdString() << " vs " << railColour.name().toStdString();
        view.reset();
    }
}

TEST_F(HomeFolderRailTest, TheUtilityButtonsOpenTheFolderManagerOnTheSelectedFolder)
{
    showView();
    auto* rail = qobject_cast<LongSessionHomeFolderRail*>(page().folderRail());
    ASSERT_NE(rail, nullptr);
    struct Case {
        LongSessionHomeRailButton* button;
        bool creating;
    };
    // The first button leaves the manager marked as presented, so the flag is cleared before each
    // click; otherwise the second button could do nothing and still pass.
    for (const Case c : { Case { rail->newFolderButton(), true }, Case { rail->manageFoldersButton(), false } }) {
        view->state().update([](LongSessionWorkbenchState::Fields& f) { f.isFolderManagerPresented = false; });
        settle();
        QTest::mouseClick(c.button, Qt::LeftButton, {}, c.button->rect().center());
        settle();
        const LongSessionWorkbenchState::Fields& f = view->state().fields();
        EXPECT_TRUE(f.isFolderManagerPresented);
        EXPECT_EQ(f.folderManagerStartsCreating, c.creating);
        // No folder has been chosen in this test, so both buttons must hand over the empty name.
        EXPECT_EQ(f.folderManagerInitialFolder, QString());
    }
}

TEST_F(HomeFolderRailTest, AFoldersTileLeadsToItsPageWhoseButtonOpensTheMuseum)
{
    // Needed for the tile with the empty name, which is the one clicked below.
    LongSessionSettings(settings->defaults()).setShowsDefaultRecordFolder(true);
    showView();
    loadHistory();
    auto* rail = qobject_cast<LongSessionHomeFolderRail*>(page().folderRail());
    ASSERT_NE(rail, nullptr);
    LongSessionHomeRailButton* tile = rail->folderButton(QString());
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    ASSERT_TRUE(waitUntil([&] { return page().folderPage()->isVisible(); }));
    ASSERT_TRUE(page().museumButton()->isVisible());
    QTest::mouseClick(page().museumButton(), Qt::LeftButton, {}, page().museumButton()->rect().center());
    // page().museum() gives null until the museum has been opened, so a non-null result is the
    // sign to wait for.
    ASSERT_TRUE(waitUntil([&] { return page().museum() != nullptr; }));
    EXPECT_FALSE(rail->folderButton(QString())->selected) << "nothing on the rail is selected under the museum";
}

// Hover eases over 0.16 s and a press over 0.1 s; each ends on its look.
// Under reduce motion the look changes at once and never scales.
TEST_F(HomeFolderRailTest, HoverAndPressEaseToTheirLookUnlessMotionIsReduced)
{
    // Runs hover, press, release and leave in turn on one button, waiting for each ease to end,
    // then repeats hover and press with motion reduced.
    showView();
    auto* rail = qobject_cast<LongSessionHomeFolderRail*>(page().folderRail());
    ASSERT_NE(rail, nullptr);
    LongSessionHomeRailButton* button = rail->settingsButton();
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
    const auto enter = [&] {
        // The event goes straight to the button, so the result does not depend on where the real
        // pointer happens to be.
        QEnterEvent event(QPointF(button->rect().center()), QPointF(button->mapToGlobal(button->rect().center())),
            QPointF(button->mapToGlobal(button->rect().center())));
        QCoreApplication::sendEvent(button, &event);
    };
    const auto leave = [&] {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(button, &event);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        int duration;
        qreal scale;
        qreal opacity;
    };
    // Each step starts from the look the last one left. Release ends at 1.02 and not 1.0 because
    // the hover still holds, and only leaving brings the scale back to 1.0. The press scale
    // replaces the hover scale instead of multiplying it: 0.96, not 0.96 times 1.02.
    const QList<Step> steps {
        { "hover", enter, 160, 1.02, 1.0 },
        { "press", [&] { button->setDown(true); }, 100, 0.96, 0.78 },
        { "release", [&] { button->setDown(false); }, 100, 1.02, 1.0 },
        { "leave", leave, 160, 1.0, 1.0 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // A press shows at the next paint; paint now so the ease is seen starting.
        button->repaint();
        // Zero means that no ease is running. The duration is read before the event loop turns
        // again, so even the shortest ease cannot have ended yet; the wait below then gives the
        // end values time to settle.
        EXPECT_EQ(button->runningEaseDuration(), step.duration) << "the change is eased";
        ASSERT_TRUE(waitUntil([&] { return button->runningEaseDuration() == 0; }));
        EXPECT_DOUBLE_EQ(button->drawnScale(), step.scale);
        EXPECT_DOUBLE_EQ(button->drawnOpacity(), step.opacity);
    }

    appearance.setReduceMotion(true);
    settle();
    // Hover and press are applied together, which would give a scale of 0.96 with motion on.
    // Reduced motion keeps it at 1.0 and lets only the opacity change.
    enter();
    button->setDown(true);
    button->repaint();
    EXPECT_EQ(button->runningEaseDuration(), 0) << "nothing eases under reduce motion";
    EXPECT_DOUBLE_EQ(button->drawnScale(), 1.0);
    EXPECT_DOUBLE_EQ(button->drawnOpacity(), 0.78) << "a press still dims";
    button->setDown(false);
    leave();
    appearance.setReduceMotion(false);
}

// A ready release puts the captioned update control on the rail, above its
// utility buttons; without one the rail shows none.
TEST_F(HomeFolderRailTest, theRailShowsTheCaptionedUpdateControlOnlyWhileAReleaseIsReady)
{
    UpdateControllerRig rig;
    // Set before the view is rebuilt, so that the new window is made with the rig's controller and
    // the fixture's clock.
    completeDependencies = [&](LongSessionWorkbenchView::Dependencies& d) {
        d.updates = &rig.c();
        d.clock = &clock;
    };
    view.reset();
    view = makeView(AppLanguage::en);
    showView();
    loadHistory();
    auto* rail = qobject_cast<LongSessionHomeFolderRail*>(page().folderRail());
    ASSERT_NE(rail, nullptr);
    // The control exists from the start and is only hidden, so the same pointer serves for the
    // checks before and after the offer.
    auto* control = rail->findChild<LongSessionReleaseDownloadControl*>();
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->caption(), nullptr) << "the rail's form carries its caption";
    EXPECT_TRUE(control->isHidden());

    rig.offer(release("1.5.0", std::nullopt));
    // Events are drained inside the condition because the offer may need several turns of the
    // event loop to reach the rail.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return control->isVisible();
    }));
    EXPECT_EQ(control->caption()->text(), QStringLiteral("Update"));
    // The two widgets may have different parents, so both positions are mapped to the rail before
    // they are compared; the smaller y is the higher one.
    EXPECT_LT(control->mapTo(rail, QPoint()).y(), rail->findChild<QWidget*>(QStringLiteral("home.rail.newFolder"))->mapTo(rail, QPoint()).y());
    // The window goes before the controller it follows.
    view.reset();
}

// A folder's short label is shown whole where it fits two lines of the
// rail, smaller rather than broken inside a word, and cut with "…" only
// when even the smallest size leaves text over; it never reaches below the
// button.
TEST(HomeRailLabel, AFolderNameIsShownInWholeWordsOnAtMostTwoLines)
{
    // The size the layout starts from. It may shrink to 0.76 of this, which is 7.98 points for
    // 10.5.
    const QFont font = VLFont::system(10.5, VLFontWeight::medium, AppLanguage::en);
    const qreal width = LongSessionHomeRailButton::kLabelWidth;
    struct Case {
        QString label;
        QStringList lines;
    };
    // Single words must come back whole on one line, made smaller if they are too wide. Only a
    // name with a space may take a second line, and it breaks at that space.
    const Case cases[] = {
        { QStringLiteral("Work"), { QStringLiteral("Work") } },
        { QStringLiteral("Personal"), { QStringLiteral("Personal") } },
        { QStringLiteral("Inbox"), { QStringLiteral("Inbox") } },
        { QStringLiteral("工作"), { QStringLiteral("工作") } },
        { QStringLiteral("Client meetings"), { QStringLiteral("Client"), QStringLiteral("meetings") } },
    };
    LongSessionHomeRailButton button(LongSessionHomeRailButton::Kind::folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        const auto shown = LongSessionHomeRailButton::labelLayout(c.label, font, width);
        EXPECT_EQ(shown.lines, c.lines);
        // The 0.01 point of slack, like the half pixel allowed in the width and height checks,
        // absorbs rounding and nothing more.
        EXPECT_GE(shown.font.pointSizeF(), font.pointSizeF() * 0.76 - 0.01);
        const QFontMetricsF metrics(shown.font);
        for (const QString& line : shown.lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width + 0.5);
        EXPECT_LE(40 + 4 + shown.lines.size() * metrics.height(), button.sizeHint().height() + 0.5);
    }
    // More than two lines hold, even at the smallest size: the second is cut.
    const auto longest = LongSessionHomeRailButton::labelLayout(
        QStringLiteral("Quarterly planning and budget review notes"), font, width);
    // Asserted, since lines[1] is read next and would be out of range with a single line. The
    // final size check shows that text is cut only after shrinking has reached its floor.
    ASSERT_EQ(longest.lines.size(), 2);
    EXPECT_TRUE(longest.lines[1].endsWith(u'…'));
    EXPECT_DOUBLE_EQ(longest.font.pointSizeF(), font.pointSizeF() * 0.76);
}

// The rows of an image that hold ink at or above `alpha` from row `from`
// on: the highest and the lowest, or -1 for both with none.
std::pair<int, int> inkRows(const QImage& image, int from, int alpha = 1)
{
    // Rows are counted from the top of the image wherever the search starts: with ink in rows 5 to
    // 9, starting at 0 gives {5, 9} and starting at 7 gives {7, 9}. A negative start counts as 0.
    int highest = -1;
    int lowest = -1;
    for (int y = std::max(from, 0); y < image.height(); ++y) {
        // Reading a row as QRgb needs a format of 32 bits a pixel with alpha in the top byte; the
        // images passed in are ARGB32_Premultiplied.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) >= alpha) {
                if (highest < 0)
                    highest = y;
                lowest = y;
                // One inked pixel is enough for a row. This leaves only the inner loop, so later
                // rows can still move `lowest` down.
                break;
            }
        }
    }
    return { highest, lowest };
}

// A folder's label line is drawn in a rectangle as high as the faces its
// text is set in: a Chinese run in the Latin interface font falls back to a
// CJK face that reaches higher and lower, so a Chinese or mixed name keeps
// its whole glyphs, while a Latin one keeps the font's own line height.
TEST(HomeRailLabel, AChineseOrMixedFolderNameIsDrawnWholeInsideTheButton)
{
    // `latin` chooses the height rule: a Latin line must match the font's height exactly, while a
    // line with Chinese in it may be taller but not shorter.
    struct Case {
        QString label;
        bool latin;
    };
    const Case cases[] = {
        { QStringLiteral("项目周报"), false },
        { QStringLiteral("會議記錄"), false },
        { QStringLiteral("會議記錄 Meetings"), false },
        { QStringLiteral("Q3 周报"), false },
        { QStringLiteral("季度預算與規劃會議記錄"), false },
        { QStringLiteral("Meetings"), true },
        { QStringLiteral("Client meetings"), true },
        { QStringLiteral("Quarterly planning and budget review notes"), true },
    };
    for (const Case& c : cases) {
        for (const bool selected : { false, true }) {
            SCOPED_TRACE(c.label.toStdString() + (selected ? " selected" : ""));
            LongSessionHomeRailButton button(LongSessionHomeRailButton::Kind::folder);
            button.label = c.label;
            button.selected = selected;
            // The button gets just the height it asks for, so a size hint too small for its label
            // shows up as a line reaching past the foot.
            button.resize(button.sizeHint());
            const LongSessionHomeRailButton::LabelLayout shown = button.drawnLabel();
            ASSERT_FALSE(shown.lines.isEmpty());
            // The loop uses one index for both lists, so their sizes are asserted first.
            ASSERT_EQ(shown.lineRects.size(), shown.lines.size());
            const QFontMetricsF metrics(shown.font);
            // Each line drawn unclipped, alone: its ink inside its rectangle.
            QImage whole(button.width(), 3 * button.height(), QImage::Format_ARGB32_Premultiplied);
            // The image is three buttons high, so ink running past the button's foot is recorded
            // and not cut off at the image's edge. The transparent ground lets alpha alone tell
            // what is ink.
            whole.fill(Qt::transparent);
            for (int i = 0; i < shown.lines.size(); ++i) {
                const QRectF rect = shown.lineRects[i];
                SCOPED_TRACE(shown.lines[i].toStdString());
                if (c.latin) {
                    EXPECT_DOUBLE_EQ(rect.height(), metrics.height()) << "a Latin line keeps the font's height";
                } else {
                    EXPECT_GE(rect.height(), metrics.height());
                }
                // Each line also gets an image to itself, so ink from its neighbour cannot be
                // taken for its own; `whole` gathers all lines for the comparison with the painted
                // button.
                QImage line(whole.size(), QImage::Format_ARGB32_Premultiplied);
                line.fill(Qt::transparent);
                for (QImage* image : { &line, &whole }) {
                    QPainter painter(image);
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setFont(shown.font);
                    painter.setPen(Qt::black);
                    // Without TextDontClip the painter would cut the glyphs at the rectangle, and
                    // a rectangle too low for its text would pass unnoticed.
                    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, shown.lines[i]);
                }
                // Even the faintest ink counts here. A rectangle from 44.3 to 57.6 allows rows 44
                // to 57, as its edges are rounded outwards to whole rows.
                const auto [highest, lowest] = inkRows(line, 0);
                ASSERT_GE(highest, 0);
                EXPECT_GE(highest, int(std::floor(rect.top())));
                EXPECT_LT(lowest, int(std::ceil(rect.bottom())));
                EXPECT_LE(rect.bottom(), button.height()) << "the line lies inside the button";
                if (i > 0) {
                    // Each line starts exactly where the one above ends, with neither a gap nor an
                    // overlap.
                    EXPECT_DOUBLE_EQ(rect.top(), shown.lineRects[i - 1].bottom());
                }
            }
            // The button as painted, below its (empty) tile: no visible row
            // of the label's ink is lost to a clip.
            QImage painted(button.size(), QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            // With empty render flags neither the window background nor child widgets are drawn,
            // so what shows is the button's own painting.
            button.render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
            const int below = 2 + 40 + 1;
            // The reference counts only rows with alpha of 96 or more, the painted button any
            // trace of ink, so small differences in antialiasing do not fail the test. If the
            // button painted nothing here, its lowest row would be -1 and the second check would
            // fail.
            const auto [wholeHighest, wholeLowest] = inkRows(whole, below, 96);
            const auto [paintedHighest, paintedLowest] = inkRows(painted, below);
            EXPECT_LE(paintedHighest, wholeHighest);
            EXPECT_GE(paintedLowest, wholeLowest);
        }
    }
    // A one-line name keeps the button's height; taller lines make it
    // taller, the same selected or not.
    const QFontMetricsF medium(VLFont::system(10.5, VLFontWeight::medium, AppLanguage::en));
    // Room for two Latin lines is kept even for a short or empty name. With a line height of 12.6,
    // twice that is 25.2, rounded up to 26, and the button is 70 high.
    const int usual = 40 + 4 + int(std::ceil(2 * medium.height()));
    for (const QString& label : { QStringLiteral("Meetings"), QStringLiteral("项目周报"), QString() }) {
        LongSessionHomeRailButton button(LongSessionHomeRailButton::Kind::folder);
        button.label = label;
        EXPECT_EQ(button.sizeHint().height(), usual) << label.toStdString();
    }
    LongSessionHomeRailButton mixed(LongSessionHomeRailButton::Kind::folder);
    mixed.label = QStringLiteral("會議記錄 Meetings");
    // Noted while unselected, so the last check shows that selecting a folder does not change its
    // button's height and move the tiles after it.
    const int height = mixed.sizeHint().height();
    EXPECT_GT(height, usual);
    mixed.selected = true;
    EXPECT_EQ(mixed.sizeHint().height(), height);
}

} // namespace
} // namespace velmora::test
