/*
 * Walks through the complete museum page with real clicks and keys from xdotool on a private X11
 * desktop, and checks the page's widgets and model after the steps. The fixture extends the
 * scripted sources and saves a thinking chain to disk before a test builds its page. A test then
 * shows and activates the window, waits for loading, and goes through its steps in order, with
 * later ones relying on what earlier ones left behind. Input is handled in real time while canvas
 * transitions and refreshes follow a clock that the test advances, so the waits often have to do
 * both. The outer test at the end runs the fixture's tests inside the desktop.
 */
#include "../museumpage/MuseumPageTestSupport.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLDocumentToolbarButton.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainArchive.h"
#include "VelmoraTrovik/museum/page/MuseumBottomBar.h"
#include "VelmoraTrovik/museum/page/MuseumFolderFilterPanel.h"
#include "VelmoraTrovik/museum/page/MuseumKeywordSheets.h"
#include "VelmoraTrovik/museum/page/MuseumRecordPanel.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/page/MuseumSearchField.h"
#include "VelmoraTrovik/museum/page/MuseumSearchPanel.h"
#include "VelmoraTrovik/museum/page/MuseumTopBar.h"
#include "VelmoraTrovik/museum/page/MuseumUnorganizedRecordsSheet.h"
#include "VelmoraTrovik/museum/page/MuseumVocabularyPanel.h"
#include "VelmoraTrovik/museum/reading/MuseumChainGraphView.h"
#include "VelmoraTrovik/museum/reading/MuseumChainMaterialRow.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingCards.h"

#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Blocks until the program ends, without running the event loop. True therefore means that the
// input was sent, not that the page has reacted, which is why a waitUntil usually follows.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Moves and clicks in a single xdotool run, so nothing else the test sends can come between the
// two.
bool clickAtScreen(QPoint point)
{
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

// The point is in the widget's own coordinates. The X server gives the click to whatever window
// lies on top there, so the widget has to be visible and uncovered.
bool clickAt(QWidget* widget, QPoint local)
{
    return clickAtScreen(widget->mapToGlobal(local));
}

// The screen once it has settled, saved under `name`.
void shootScreen(const QString& name)
{
    test::quietScreen().save(galleryFolder(QStringLiteral("museum")) + u'/' + name);
}

// Prepares sources and a saved chain that the trace steps depend on, and adds helpers for settling
// the canvas and using the seed sheet. The tests call makePage themselves, since some add sources
// first.
class MuseumPageLive : public MuseumPageTest {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that MuseumPageLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        MuseumReadingInsight insight;
        insight.point = QStringLiteral("beta decides how alpha is cached");
        insight.detail = QStringLiteral("The note argues for one layer per tenant.");
        insight.quotes = { QStringLiteral("alpha and beta meet here") };
        // Set before the chain's key is computed below, because the key is built from this insight
        // together with the first source.
        scripted.sources[0].readingInsights = { insight };
        // A Markdown record without a session, outside the beta reading.
        MuseumSource markdown = record("r4", "alpha is written down in a plain note.");
        // The text of this record names alpha but not beta, so a reading of beta has no card for
        // it. That is what sends material M2 to the original record sheet later.
        markdown.title = QStringLiteral("Plain note");
        markdown.fileURL = QUrl::fromLocalFile(recordsRoot() + QStringLiteral("/Plain note.md"));
        scripted.sources.push_back(markdown);

        // A saved chain for the viewpoint: one material from an open card,
        // one from the Markdown record.
        MuseumThinkingChainResult chain;
        // Taken from the coordinator's constant and not written as a number, so the saved chain
        // keeps the current version when the constant changes.
        chain.promptVersion = MuseumThinkingChainCoordinator::kPromptVersion;
        chain.createdAt = utc(2026, 3, 1, 9);
        // M1 points at r2, which has an open card in the beta reading, and M2 at r4, which has
        // none. The quote of M2 is a literal piece of the text of r4, so the two have to be edited
        // together.
        chain.materials = { chaintest::material("M1", "r2", utc(2026, 3, 1, 9), MuseumChainMaterial::Kind::viewpoint,
                                std::nullopt, QStringLiteral("beta with gamma")),
            chaintest::material("M2", "r4", utc(2026, 3, 1, 9), MuseumChainMaterial::Kind::note, std::nullopt,
                QStringLiteral("written down in a plain note")) };
        // Stage 0 holds M1 and stage 1 holds M2. The calls to pickMaterial name these same pairs.
        chain.stages = { chaintest::stage(MuseumChainStageKind::problem, { "M1" }, QStringLiteral("Where it began")),
            chaintest::stage(MuseumChainStageKind::resolution, { "M2" }, QStringLiteral("Where it ended")) };
        MuseumThinkingChainArchive archive;
        // The chain is filed under a key made from the insight and its source, so tracing that
        // viewpoint can find it again.
        archive.chains.emplace(MuseumThinkingChainCoordinator::seedKey(insight, scripted.sources[0]), chain);
        // SetUp finishes before a test makes its page, so the file is on disk by the time the page
        // exists.
        ASSERT_TRUE(archive.save(museumFolder() + QStringLiteral("/thinking-chains-v1.json")));
    }

    // Moves the test's clock on until the canvas's transitions have landed
    // and it asks for no more frames.
    void animate()
    {
        // A poll that still finds frames wanted moves the clock on by 50 ms, so a transition of
        // 300 ms takes about six polls. Without the advance the canvas would stay in
        // mid-transition, as real time does not move this clock. A timeout is noted as a failure,
        // but the test goes on.
        EXPECT_TRUE(waitUntil([&] {
            if (!page->canvas()->canvas().wantsFrames())
                return true;
            clock.advance(50ms);
            return false;
        }));
    }

    // Opens the stage and clicks the material row of `materialID`.
    void pickMaterial(int stageIndex, const QString& materialID)
    {
        // The sheet can exist before its graph does, so both are awaited. The stage has to be
        // closed on entry, because the click below toggles it. A failed ASSERT in this helper
        // returns from the helper alone.
        ASSERT_TRUE(waitUntil([&] { return page->seedSheet() && page->seedSheet()->graph(); }));
        MuseumChainGraphView* graph = page->seedSheet()->graph();
        QAbstractButton* stage
            = graph->findChild<QAbstractButton*>(QStringLiteral("museum.chain.stage-toggle.%1").arg(stageIndex));
        ASSERT_TRUE(stage);
        ASSERT_TRUE(clickAt(stage, stage->rect().center()));
        MuseumChainMaterialRow* row = nullptr;
        // Opening a stage takes a moment to lay out its rows, so the search repeats until the
        // wanted row is visible and its button has a width. A button without width would give a
        // click that misses.
        ASSERT_TRUE(waitUntil([&] {
            for (MuseumChainMaterialRow* candidate : graph->materialRows()) {
                if (candidate->isVisible() && candidate->material().id == materialID && candidate->button()->width() > 0)
                    row = candidate;
            }
            return row != nullptr;
        }));
        // Clicks near the left edge at half height, which works for a row of any width above 20
        // pixels.
        ASSERT_TRUE(clickAt(row->button(), QPoint(20, row->button()->height() / 2)));
    }

    // Opens the seed sheet from the first viewpoint of r1 and can be called again in the same
    // test. The reading panel must exist already, since it is used without a check.
    void trace()
    {
        QAbstractButton* item = page->readingPanel()->findChild<QAbstractButton*>(QStringLiteral("museum.reading.vp.r1.0"));
        ASSERT_TRUE(item);
        QAbstractButton* traceButton
            = page->readingPanel()->findChild<QAbstractButton*>(QStringLiteral("museum.reading.trace"));
        // The viewpoint stays open after the first trace; a click would close it.
        if (!traceButton || !traceButton->isVisible()) {
            // Clicking an open viewpoint closes it, so the click is made when no visible trace
            // button shows that it is open.
            ASSERT_TRUE(clickAt(item, QPoint(30, 10)));
        }
        paceInput(100);
        ASSERT_TRUE(waitUntil([&] {
            // Looked up afresh on each poll, because the pointer from before the click may be null
            // or belong to a hidden button.
            traceButton = page->readingPanel()->findChild<QAbstractButton*>(QStringLiteral("museum.reading.trace"));
            return traceButton && traceButton->isVisible();
        }));
        ASSERT_TRUE(clickAt(traceButton, traceButton->rect().center()));
        ASSERT_TRUE(waitUntil([&] { return page->seedSheetDialog() && page->seedSheetDialog()->isVisible(); }));
    }
};

TEST_F(MuseumPageLive, KeywordReadingDividerTraceMaterialsAndTheOriginalRecordSheet)
{
    PageOptions options = sized(980, 700);
    // The page is built hidden, so that appearance, title and position are set before the window
    // first shows.
    options.show = false;
    makePage(options);
    VLAppKitTheme::setWindowAppearance(page.get(), VLAppearance::light);
    page->setWindowTitle(QStringLiteral("Idea museum"));
    page->move(20, 20);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    // With --sync, xdotool returns after the window has become active. Key presses sent without a
    // target go to the active window, so this has to come before them.
    ASSERT_TRUE(xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(page->winId()) }));
    waitLoaded();
    animate();
    shootScreen(QStringLiteral("desktop-page-network.png"));

    // Click the keyword node: the reading opens beside the network.
    QRect node;
    // The frame is in screen coordinates and can be invalid or outside the canvas while the layout
    // moves. Both are checked in the same poll that settles the canvas, so the click lands on the
    // node's final place.
    ASSERT_TRUE(waitUntil([&] {
        animate();
        node = page->canvas()->accessibleFrame(QStringLiteral("k:beta"));
        return node.isValid() && page->canvas()->rect().contains(page->canvas()->mapFromGlobal(node.center()));
    }));
    ASSERT_TRUE(clickAtScreen(node.center()));
    // A visible panel is not enough, as its cards may arrive later; the steps below need them.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return page->readingPanel() && page->readingPanel()->isVisible() && !page->model().readingCards().isEmpty();
    }));
    animate();
    EXPECT_EQ(page->canvas()->width(), 360);
    // The window's 980 pixels split into 360 for the network, 7 for the divider and 613 for the
    // reading.
    EXPECT_EQ(page->readingPanel()->width(), 980 - 360 - 7);
    shootScreen(QStringLiteral("desktop-page-reading.png"));

    // Drag the divider 100 px to the right: both columns resize.
    QWidget* divider = page->divider();
    // The divider is 7 pixels wide, so x = 3 is its middle column.
    const QPoint start = divider->mapToGlobal(QPoint(3, divider->height() / 2));
    // Move and press go in one run, and the button stays down until the separate mouseup below.
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y()),
        QStringLiteral("mousedown"), QStringLiteral("1") }));
    // Five steps of 20 pixels make 100, which takes the network from 360 to 460. The targets are
    // counted from the fixed start point, because the divider moves under the pointer.
    for (int step = 1; step <= 5; ++step) {
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(start.x() + 20 * step),
            QString::number(start.y()) }));
        paceInput(30);
    }
    ASSERT_TRUE(xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return page->canvas()->width() == 460; }));
    // 980 less 460 and 7 leaves 513 pixels for the reading, so the window keeps its width during
    // the drag.
    EXPECT_EQ(page->readingPanel()->width(), 980 - 460 - 7);
    // The base width is held for the length of a drag, so an empty value shows that the release
    // arrived.
    EXPECT_TRUE(waitUntil([&] { return !page->splitDragBaseWidth(); })) << "the drag ended";
    shootScreen(QStringLiteral("desktop-page-divider-dragged.png"));

    // "Trace" on the viewpoint opens the seed sheet; a material whose card
    // is open scrolls that card into view.
    trace();
    shootScreen(QStringLiteral("desktop-page-seed-sheet.png"));
    // Read before the click, so that the check below can tell one scroll request from none or from
    // two.
    const int revision = page->model().readingScrollRevision();
    pickMaterial(0, QStringLiteral("M1"));
    // Picking a material closes the sheet by itself; the test sends nothing for it.
    ASSERT_TRUE(waitUntil([&] { return !page->seedSheetDialog(); }));
    ASSERT_TRUE(waitUntil([&] { return page->model().readingRecordID() == QStringLiteral("r2"); }));
    EXPECT_EQ(page->model().readingScrollRevision(), revision + 1);
    // Its card is in view (the last card stops short of the top).
    ASSERT_TRUE(waitUntil([&] {
        // For a card that has no frame yet, value gives an empty rectangle, and the height check
        // keeps the wait going. The other conditions ask for the complete card to lie within the
        // viewport, from its top edge to its bottom edge.
        const QRectF card = page->readingPanel()->frames().value("r2");
        return card.height() > 0 && card.top() >= 0
            && card.bottom() <= page->readingPanel()->scrollArea()->viewport()->height();
    }));
    EXPECT_TRUE(waitUntil([&] { return page->readingPanel()->inputs().focusedID == QStringLiteral("r2"); }));

    // Then the Markdown record without a session: its original record sheet.
    trace();
    // The record r4 has no card in the open reading, so the page shows the original record in a
    // sheet where the first material scrolled.
    pickMaterial(1, QStringLiteral("M2"));
    ASSERT_TRUE(waitUntil([&] { return page->originalRecordSheet() && page->originalRecordSheet()->isVisible(); }));
    EXPECT_EQ(page->originalRecordSheetSource()->id, QStringLiteral("r4"));
    shootScreen(QStringLiteral("desktop-page-original-record.png"));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
    ASSERT_TRUE(waitUntil([&] { return !page->originalRecordSheet(); }));

    // A new record with a known keyword appears after the next refresh.
    page->readingPanel()->callbacks().onClose();
    // Added after the page has loaded, so the record can reach the graph through a refresh alone.
    // Its text names gamma, a keyword that is already known, which gives the new node something to
    // link to.
    scripted.sources.push_back(record("r5", "gamma shows up in a new record."));
    // Moves the test clock far enough for the next refresh to fall due, without a real wait of 8
    // seconds.
    clock.advance(8s);
    ASSERT_TRUE(waitUntil([&] {
        animate();
        return nodeIDs(page->model().graph()).contains(QStringLiteral("r:r5"));
    }));
    // The model's graph can hold the node before the canvas has placed it, so the frame gets a
    // wait of its own.
    ASSERT_TRUE(waitUntil([&] { return page->canvas()->accessibleFrame(QStringLiteral("r:r5")).isValid(); }));
    shootScreen(QStringLiteral("desktop-page-new-record.png"));
}

TEST_F(MuseumPageLive, SearchFilterZoomDeleteAndUndoByKeyboardAndPointer)
{
    // Puts one record in a folder named Work before the page is made, so the filter has a second
    // folder to leave out and r6 is the node that must disappear.
    scripted.sources.push_back(record("r6", "gamma written in another folder.", utc(2026, 3, 2, 9), QStringLiteral("Work")));
    PageOptions options = sized(1000, 700);
    options.show = false;
    makePage(options);
    VLAppKitTheme::setWindowAppearance(page.get(), VLAppearance::light);
    page->setWindowTitle(QStringLiteral("Idea museum"));
    page->move(20, 20);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    ASSERT_TRUE(xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(page->winId()) }));
    waitLoaded();
    animate();
    // Takes key names in xdotool's form, such as ctrl+f. No window is given, so the keys reach
    // whichever widget has the focus, and the steps below wait for that focus first.
    auto key = [](const char* keys) { return xdotool({ QStringLiteral("key"), QString::fromLatin1(keys) }); };
    auto type = [](const QString& text) { return xdotool({ QStringLiteral("type"), text }); };

    // Ctrl+F and a keyword: the search panel lists it; Return reveals it.
    ASSERT_TRUE(key("ctrl+f"));
    // The same field is used again in the Backspace step near the end of this test.
    MuseumSearchField* field = page->topBar()->searchField();
    ASSERT_TRUE(waitUntil([&] { return field->field()->hasFocus(); }));
    ASSERT_TRUE(type(QStringLiteral("gamma")));
    ASSERT_TRUE(waitUntil([&] { return page->search() == QStringLiteral("gamma"); }));
    // The row's object name ends in the node id, k:gamma, so a visible panel with other results
    // does not satisfy the wait.
    ASSERT_TRUE(waitUntil([&] {
        return page->searchPanelSurface()->isVisible()
            && page->searchPanel()->findChild<QWidget*>(QStringLiteral("museum.search-result.k:gamma"));
    }));
    shootScreen(QStringLiteral("desktop-page-search.png"));
    ASSERT_TRUE(key("Return"));
    // Return does two things at once: it empties the search text and selects the keyword's node.
    ASSERT_TRUE(waitUntil([&] { return page->search().isEmpty() && page->model().selectedID() == QStringLiteral("k:gamma"); }));
    ASSERT_TRUE(waitUntil([&] { return !page->searchPanelSurface()->isVisible(); }));

    // Ctrl+Shift+F opens the filter; switching "Work" off narrows the network.
    ASSERT_TRUE(waitUntil([&] { return nodeIDs(page->model().graph()).contains(QStringLiteral("r:r6")); }));
    ASSERT_TRUE(key("ctrl+shift+f"));
    ASSERT_TRUE(waitUntil([&] { return page->filterPopover() && page->filterPopover()->isVisible(); }));
    paceInput(100);
    // Checked for existence and not clicked; Work is switched off through the box for all records.
    QCheckBox* work = page->filterPanel()->folderBox(QStringLiteral("Work"));
    ASSERT_NE(work, nullptr);
    QAbstractButton* all = page->filterPanel()->allRecordsBox();
    // Clearing this box leaves an empty set of folders, and the click on Ideas then adds the one
    // that stays. The x of 8 aims at the tick mark at the left end of the box.
    ASSERT_TRUE(clickAt(all, QPoint(8, all->height() / 2)));
    ASSERT_TRUE(waitUntil([&] { return page->model().selectedFolders() == MuseumStringSet(); }));
    QCheckBox* ideas = page->filterPanel()->folderBox(QStringLiteral("Ideas"));
    ASSERT_TRUE(clickAt(ideas, QPoint(8, ideas->height() / 2)));
    // The choice of folder shows at once, while the graph follows after a rebuild, so arranging
    // has to be over too. The last condition matters because an empty graph would also lack r:r6
    // and let the wait pass for the wrong reason.
    ASSERT_TRUE(waitUntil([&] {
        return page->model().selectedFolders() == MuseumStringSet { QStringLiteral("Ideas") } && !page->model().arranging()
            && !nodeIDs(page->model().graph()).contains(QStringLiteral("r:r6")) && !page->model().graph().nodes.isEmpty();
    }));
    animate();
    shootScreen(QStringLiteral("desktop-page-filter.png"));
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !page->showsFilters(); }));

    // Ctrl+= twice raises the zoom text.
    animate();
    // Text and scale are noted before the keys are sent. The check asks for a larger scale and a
    // different text, not for exact values, so a change of zoom step does not break it.
    const QString before = page->bottomBar()->zoomLabel()->text();
    const double scale = page->model().workspace().scale;
    ASSERT_TRUE(key("ctrl+equal"));
    ASSERT_TRUE(key("ctrl+equal"));
    // The zoom is a transition on the test clock, so animate has to run inside the wait for the
    // new scale to arrive.
    ASSERT_TRUE(waitUntil([&] {
        animate();
        return page->model().workspace().scale > scale && page->bottomBar()->zoomLabel()->text() != before;
    }));

    // A keyword selected and Delete pressed: it goes, the banner offers Undo.
    page->canvas()->setFocus();
    // Selects directly, without the pointer. The canvas was given the focus just before, so that
    // Delete reaches it and not the search field.
    page->canvasSelect(QStringLiteral("k:alpha"));
    ASSERT_TRUE(key("Delete"));
    // The notice can appear while the rules are still being saved, so the wait covers both before
    // the rules are read.
    ASSERT_TRUE(waitUntil([&] {
        return page->model().deletedKeywordNotice() == QStringLiteral("alpha") && !page->model().saving();
    }));
    EXPECT_FALSE(keywordIDs(page->model().snapshot().rules).contains(QStringLiteral("alpha")));
    ASSERT_TRUE(waitUntil([&] { return page->deletedBanner()->isVisible(); }));
    shootScreen(QStringLiteral("desktop-page-deleted-banner.png"));
    QPushButton* undo = page->deletedBanner()->undoButton();
    ASSERT_TRUE(clickAt(undo, undo->rect().center()));
    // Undo counts as done when the notice has gone, saving has ended and alpha is back in the
    // rules. Any one of these alone could hold too early.
    ASSERT_TRUE(waitUntil([&] {
        return !page->model().deletedKeywordNotice() && !page->model().saving()
            && keywordIDs(page->model().snapshot().rules).contains(QStringLiteral("alpha"));
    }));

    // Backspace in the search field only deletes text.
    page->canvasSelect(QStringLiteral("k:alpha"));
    // With alpha selected again, a Backspace that slipped through to the canvas would have a
    // keyword to delete. The text shrinking from ab to a shows that the field took the key.
    ASSERT_TRUE(key("ctrl+f"));
    ASSERT_TRUE(waitUntil([&] { return field->field()->hasFocus(); }));
    ASSERT_TRUE(type(QStringLiteral("ab")));
    ASSERT_TRUE(key("BackSpace"));
    ASSERT_TRUE(waitUntil([&] { return page->search() == QStringLiteral("a"); }));
    // Backspace in the search field deletes no keyword, not even a moment later.
    expectNothingWithin(200);
    // Looked at after the pause above, since a deletion set off by the key would show up a little
    // later and not at once.
    EXPECT_TRUE(keywordIDs(page->model().snapshot().rules).contains(QStringLiteral("alpha")));
    EXPECT_FALSE(page->model().deletedKeywordNotice());

    // The back button leaves the museum.
    QToolButton* back = page->topBar()->backButton();
    ASSERT_TRUE(clickAt(back, back->rect().center()));
    // Counts the calls, so a page that asked to close twice would not satisfy a check made after
    // the second one.
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
}

TEST_F(MuseumPageLive, TheKeywordLibraryTheRecordPanelAndTheUnorganizedSheet)
{
    // The text has 36 characters plus 4990 of filler, 5026 in total, and must stay longer than
    // kTextPreviewLength for the full text step. It also holds design, the keyword that is added
    // below, and alpha, which is known already.
    scripted.sources.push_back(record("r6", QStringLiteral("design review of the alpha screens. ") + QString(4990, u'x')));
    MuseumSource raw = record("raw1", QStringLiteral("a raw transcript of the weekly call"), utc(2026, 3, 3, 9));
    raw.title = QStringLiteral("Weekly call");
    // This flag is what the sheet at the end goes by; of the sources in this test, raw1 is the one
    // it lists.
    raw.isUnorganizedRawTranscript = true;
    scripted.sources.push_back(raw);
    PageOptions options = sized(1000, 700);
    options.show = false;
    makePage(options);
    VLAppKitTheme::setWindowAppearance(page.get(), VLAppearance::light);
    page->setWindowTitle(QStringLiteral("Idea museum"));
    page->move(20, 20);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    ASSERT_TRUE(xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(page->winId()) }));
    waitLoaded();
    animate();
    auto key = [](const char* keys) { return xdotool({ QStringLiteral("key"), QString::fromLatin1(keys) }); };
    auto type = [](const QString& text) { return xdotool({ QStringLiteral("type"), text }); };
    // A change to the rules is saved and then the network is arranged again. Steps that read the
    // rules or start another change wait for both to end, and the result must be asserted by the
    // caller.
    auto settled = [&] {
        return waitUntil([&] { return !page->model().saving() && !page->model().arranging(); });
    };
    // Reads the current snapshot on each call and returns a copy, so a stored result does not
    // follow later changes. A name must match exactly; otherwise the result is empty, and callers
    // dereference it after a wait has shown that the keyword exists.
    auto keywordNamed = [&](const QString& name) -> std::optional<MuseumKeyword> {
        for (const MuseumKeyword& entry : page->model().snapshot().rules.keywords) {
            if (entry.name == name)
                return entry;
        }
        return std::nullopt;
    };

    // Ctrl+Shift+K opens the library.
    ASSERT_TRUE(key("ctrl+shift+k"));
    ASSERT_TRUE(waitUntil([&] { return page->vocabularySurface()->isVisible(); }));
    MuseumVocabularyPanel* library = page->vocabularyPanel();
    shootScreen(QStringLiteral("desktop-page-library.png"));

    // "Add keyword": the name "design" and an alias.
    ASSERT_TRUE(clickAt(library->addButton(), library->addButton()->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return page->keywordEditor() && page->keywordEditor()->isVisible(); }));
    MuseumKeywordEditor* editor = page->keywordEditor();
    ASSERT_TRUE(clickAt(editor->nameField(), QPoint(20, editor->nameField()->height() / 2)));
    // Typed text goes to the focused widget, so the field must have the focus before the first
    // letter is sent.
    ASSERT_TRUE(waitUntil([&] { return editor->nameField()->hasFocus(); }));
    ASSERT_TRUE(type(QStringLiteral("design")));
    ASSERT_TRUE(clickAt(editor->aliasesField(), QPoint(20, editor->aliasesField()->height() / 2)));
    ASSERT_TRUE(waitUntil([&] { return editor->aliasesField()->hasFocus(); }));
    ASSERT_TRUE(type(QStringLiteral("review")));
    shootScreen(QStringLiteral("desktop-page-editor.png"));
    // Pressed while the aliases field has the focus, so this covers saving from the keyboard; the
    // rename below saves with the button.
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(waitUntil([&] { return !page->keywordEditor() && keywordNamed(QStringLiteral("design")); }));
    ASSERT_TRUE(settled());
    // The id stays the same when the keyword is renamed, so the later steps use it to find the row
    // and its menu.
    const QString designID = keywordNamed(QStringLiteral("design"))->id;
    EXPECT_EQ(keywordNamed(QStringLiteral("design"))->aliases, QStringList { QStringLiteral("review") });
    // Its node appears in the network after the rebuild.
    ASSERT_TRUE(waitUntil([&] {
        animate();
        return nodeIDs(page->model().graph()).contains(QStringLiteral("k:") + designID);
    }));

    // The editor renames it.
    page->openEditor(*keywordNamed(QStringLiteral("design")));
    ASSERT_TRUE(waitUntil([&] { return page->keywordEditor() && page->keywordEditor()->isVisible(); }));
    editor = page->keywordEditor();
    ASSERT_TRUE(clickAt(editor->nameField(), QPoint(20, editor->nameField()->height() / 2)));
    ASSERT_TRUE(waitUntil([&] { return editor->nameField()->hasFocus(); }));
    // The click can leave the caret inside the word. End moves it behind the last letter, so
    // typing turns design into design work.
    ASSERT_TRUE(key("End"));
    ASSERT_TRUE(type(QStringLiteral(" work")));
    ASSERT_TRUE(clickAt(editor->saveButton(), editor->saveButton()->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return !page->keywordEditor() && keywordNamed(QStringLiteral("design work")); }));
    ASSERT_TRUE(settled());

    // The merge picker folds gamma into it.
    page->openMergePicker(*keywordNamed(QStringLiteral("gamma")));
    ASSERT_TRUE(waitUntil([&] { return page->mergePicker() && page->mergePicker()->isVisible(); }));
    MuseumMergePicker* picker = page->mergePicker();
    ASSERT_TRUE(clickAt(picker->searchField(), QPoint(20, picker->searchField()->height() / 2)));
    ASSERT_TRUE(waitUntil([&] { return picker->searchField()->hasFocus(); }));
    ASSERT_TRUE(type(QStringLiteral("design")));
    // Waits until the filter has left a single target, so that row 0 can be nothing other than
    // design work.
    ASSERT_TRUE(waitUntil([&] { return picker->targets().size() == 1; }));
    shootScreen(QStringLiteral("desktop-page-merge.png"));
    // visualRect answers in the coordinates of the list's viewport, so the click has to be mapped
    // from the viewport and not from the list itself.
    const QRect target = picker->targetList()->visualRect(picker->targetList()->model()->index(0, 0));
    ASSERT_TRUE(clickAt(picker->targetList()->viewport(), QPoint(20, target.center().y())));
    ASSERT_TRUE(waitUntil([&] { return !page->mergePicker() && !keywordNamed(QStringLiteral("gamma")); }));
    ASSERT_TRUE(settled());
    // The merged name lives on as an alias of the target, so it is not lost when the keyword goes.
    EXPECT_TRUE(keywordNamed(QStringLiteral("design work"))->aliases.contains(QStringLiteral("gamma")));

    // "Disable" moves it to the disabled tab; Undo restores it.
    paceInput(100);
    QToolButton* more = library->list()->menuButton(designID);
    ASSERT_NE(more, nullptr);
    // The button opens its menu in a loop of its own; the test opens the
    // same menu where the button would and clicks its item.
    QMenu* menu = library->list()->commandMenu(designID);
    ASSERT_NE(menu, nullptr);
    // popup returns at once, unlike exec, so the test can go on to find and click the item. The
    // point is the lower left corner of the button.
    menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    ASSERT_TRUE(waitUntil([&] { return more->menu()->isVisible(); }));
    paceInput(100);
    QAction* disable = nullptr;
    // Found by its visible text, so the page has to run in English for this step.
    for (QAction* action : more->menu()->actions()) {
        if (action->text() == QStringLiteral("Disable"))
            disable = action;
    }
    ASSERT_NE(disable, nullptr);
    // actionGeometry is relative to the menu, which is why the menu is the widget passed to
    // clickAt.
    const QRect item = more->menu()->actionGeometry(disable);
    ASSERT_TRUE(clickAt(more->menu(), item.center()));
    ASSERT_TRUE(waitUntil([&] { return !keywordNamed(QStringLiteral("design work"))->enabled; }));
    ASSERT_TRUE(settled());
    QAbstractButton* disabledTab = library->tabs()->segment(2);
    ASSERT_TRUE(clickAt(disabledTab, disabledTab->rect().center()));
    // Compares the complete list, so the tab must show this keyword and no other.
    ASSERT_TRUE(waitUntil([&] { return library->list()->rowIDs() == QStringList { designID }; }));
    shootScreen(QStringLiteral("desktop-page-library-disabled.png"));
    ASSERT_TRUE(clickAt(library->undoButton(), library->undoButton()->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return keywordNamed(QStringLiteral("design work"))->enabled; }));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(clickAt(library->closeButton(), library->closeButton()->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return !page->showsVocabulary(); }));

    // A click on a record node shows its panel; "Full source text" shows all.
    QRect node;
    // As before a node click in general, the frame must be valid and its centre inside the canvas,
    // or the click would land on something else.
    ASSERT_TRUE(waitUntil([&] {
        animate();
        node = page->canvas()->accessibleFrame(QStringLiteral("r:r6"));
        return node.isValid() && page->canvas()->rect().contains(page->canvas()->mapFromGlobal(node.center()));
    }));
    ASSERT_TRUE(clickAtScreen(node.center()));
    ASSERT_TRUE(waitUntil([&] { return page->recordSurface()->isVisible(); }));
    MuseumRecordPanel* panel = page->recordPanel();
    // The panel cuts a long text to exactly this length at first. The next wait asks for more than
    // that, which the 5026 characters of r6 can meet.
    EXPECT_EQ(panel->textView()->toPlainText().size(), MuseumRecordPanel::kTextPreviewLength);
    ASSERT_TRUE(clickAt(panel->fullTextButton(), panel->fullTextButton()->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return panel->textView()->toPlainText().size() > MuseumRecordPanel::kTextPreviewLength; }));
    shootScreen(QStringLiteral("desktop-page-record-panel.png"));

    // The unorganized records sheet lists the raw transcript.
    QAbstractButton* queue = page->topBar()->unorganizedButton();
    ASSERT_TRUE(queue->isVisible());
    ASSERT_TRUE(clickAt(queue, queue->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return page->unorganizedSheet() && page->unorganizedSheet()->isVisible(); }));
    // The full list is compared, so an ordinary record that slipped in, such as r4 or r6, would
    // fail the check.
    EXPECT_EQ(page->unorganizedSheet()->rowIDs(), QStringList { QStringLiteral("raw1") });
    shootScreen(QStringLiteral("desktop-page-unorganized.png"));
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !page->unorganizedSheet(); }));
}

TEST(MuseumPageLiveRun, TheMuseumPageOnAPrivateX11Desktop)
{
    // The 3 is the number of tests in the fixture, and has to change when one is added or removed.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("MuseumPageLive.*"), 3);
}

} // namespace
} // namespace velmora::test
