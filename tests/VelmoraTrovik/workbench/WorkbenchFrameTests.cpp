/*
 * Builds real workbench windows on the folder manager fixture and checks what is visible, stacked,
 * enabled and written in them as state changes. Input comes in through WorkbenchNavigation, the
 * workbench state's update() and the session owners behind a ProjectedLongSessionModel; results
 * are read straight from the widgets. Most checks let the event loop run after a change before
 * reading, and animated or swapped widgets are polled with waitUntil. The models and stored
 * strings that a view points to are declared before it, so they outlive it.
 */
#include "FolderManagerTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "support/FakeClock.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/LongSessionOwnersFixture.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionOpeningPlaceholder.h"
#include "VelmoraTrovik/workbench/LongSessionSidePanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"

#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"
#include <QToolButton>
#include <QVBoxLayout>

#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerView.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

namespace velmora::test {
namespace {

using WorkbenchFrame = FolderManagerTest;

// Opens the folder manager over a plain workbench, then raises the two notices, and checks for
// each whether clicks reach what lies beneath. No screen or navigation is given, so the view has
// to stand up with settings and a language alone.
TEST_F(WorkbenchFrame, OverlaysLieOverThePageInTheirOrderAndBlockIt)
{
    // Counts calls of the factory below, which shows that a folder manager model is made on demand
    // and not along with the view.
    int managersBuilt = 0;
    LongSessionWorkbenchView::Dependencies dependencies { .language = LanguageProvider::fixed(AppLanguage::zhCN) };
    dependencies.settings = settings.get();
    dependencies.makeFolderManager = [&](LongSessionFolderManagerModel::Start start) {
        ++managersBuilt;
        return makeModel(std::move(start));
    };
    LongSessionWorkbenchView workbench(std::move(dependencies));
    workbench.resize(1000, 760);
    workbench.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&workbench));
    // Building it started nothing.
    EXPECT_EQ(managersBuilt, 0);
    // Doubles are compared exactly here. That holds as long as the starting split is stored as
    // this constant and not worked out from pixel widths.
    EXPECT_EQ(workbench.state().fields().workspaceSplitLeft, 0.54);
    EXPECT_EQ(workbench.rawFormatBridge().textView(), nullptr);
    EXPECT_FALSE(workbench.isPageBlocked());
    EXPECT_EQ(workbench.pageArea()->geometry(), workbench.rect());

    workbench.showEmbeddedFolderManagerOverlay({ u"A"_qs, { "A" }, {}, false }, {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(workbench.state().fields().isFolderManagerPresented);
    EXPECT_TRUE(workbench.isPageBlocked());
    // Blocking is checked twice, as the view's own answer and as the widget attribute that makes
    // Qt pass mouse events by the page area.
    EXPECT_TRUE(workbench.pageArea()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The accessor returns the inner overlay, while the widget that is stacked among the
    // workbench's children is its parent. Searching for the inner one would give index -1 and fail
    // the order check below.
    QWidget* manager = workbench.embeddedFolderManagerOverlay()->parentWidget();
    // Qt keeps child widgets in stacking order in this list, the last one on top, and raise()
    // moves a widget to its end. A larger index therefore means nearer to the viewer.
    const QObjectList& layers = workbench.children();
    EXPECT_LT(layers.indexOf(workbench.pageArea()), layers.indexOf(manager));

    // The notices take no clicks.
    workbench.setUpdateNotice(QStringLiteral("<b>Updated</b>"));
    EXPECT_TRUE(workbench.updateNotice()->isVisible());
    // A QLabel left on automatic format would show the <b> tags as bold type. Plain text keeps
    // whatever the notice is given literal.
    EXPECT_EQ(workbench.updateNotice()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(workbench.updateNotice()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The move notice is driven by state and not by a setter: a text in moveCompletedToast shows
    // it. Events are processed before the check so that the view can follow the change.
    workbench.state().update(
        [](LongSessionWorkbenchState::Fields& f) { f.moveCompletedToast = QStringLiteral("Moved"); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(workbench.moveNotice()->isVisible());
    EXPECT_TRUE(workbench.moveNotice()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Runs the toast through two full cycles of rising and fading on the same label, first with a
// short text and then with a long one, so a width or position kept from the first cycle would show
// up in the second.
TEST_F(WorkbenchFrame, TheMoveToastRisesToTheMiddleOfTheBottomEdgeWhateverItsWidth)
{
    LongSessionWorkbenchView::Dependencies dependencies { .language = [] { return AppLanguage::en; } };
    dependencies.settings = settings.get();
    LongSessionWorkbenchView workbench(std::move(dependencies));
    workbench.resize(1000, 760);
    workbench.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&workbench));
    QLabel* notice = workbench.moveNotice();
    // A text raises the toast and std::nullopt dismisses it. Both go through the workbench state,
    // the same way as a real move would.
    const auto toast = [&](std::optional<QString> text) {
        workbench.state().update([&](LongSessionWorkbenchState::Fields& f) { f.moveCompletedToast = text; });
    };
    for (const QString& text : { QStringLiteral("Moved to “A”"),
             QStringLiteral("Moved to “Quarterly planning and the customer interviews of the spring”") }) {
        SCOPED_TRACE(text.toStdString());
        toast(text);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 below. With a height
        // of 760 the target is 732, so the label's geometry has to report 731.
        const int bottom = workbench.height() - 28;
        // Risen: the fade is done and the slide has brought it up to its place.
        ASSERT_TRUE(waitUntil([&] {
            return notice->isVisible() && notice->text() == text && !notice->graphicsEffect()
                && notice->geometry().bottom() + 1 == bottom;
        })) << notice->geometry().bottom();
        // The label must be resized to each text, or the centring below would be measured on a
        // stale width. One pixel of slack is allowed there because an odd remainder can't be
        // halved: a label of 201 in a window of 1000 leaves 799, so x is 399 or 400 and the sum is
        // off by 1.
        EXPECT_EQ(notice->width(), notice->sizeHint().width());
        // As much room on its left as on its right.
        EXPECT_LE(std::abs(2 * notice->x() + notice->width() - workbench.width()), 1) << notice->x();
        toast(std::nullopt);
        // Waiting for the label to be hidden lets the fade finish, so the next text starts from
        // rest. The text must survive the fade, as clearing it early would leave an empty label
        // fading out.
        ASSERT_TRUE(waitUntil([&] { return notice->isHidden(); }));
        EXPECT_EQ(notice->text(), text) << "it fades out as it was";
    }
}

// Follows one window from home to the workspace, through the history browser, and then through a
// finished and a live record, checking which page is visible and which widget fills the title bar
// strip.
TEST_F(WorkbenchFrame, TheWorkspacePageShowsTheTwoColumns)
{
    FakeClock clock;
    QTemporaryDir history;
    // The dependencies below take bare pointers to this model's screen and to the navigation. Both
    // are declared before the window that will own the view, so they are destroyed after it.
    test::ProjectedLongSessionModel screen(history.path(), longSessionScreenEnvironment(*settings, clock));
    WorkbenchNavigation navigation;
    LongSessionWorkbenchView::Dependencies dependencies { .language = [] { return AppLanguage::en; } };
    dependencies.settings = settings.get();
    dependencies.screen = &screen.screen();
    dependencies.navigation = &navigation;
    // The window as the router builds it: the strip's slot above the content.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* slot = new QWidget(&window);
    slot->setObjectName(QString::fromLatin1(WindowTitlebarHost::kSlotName));
    column->addWidget(slot);
    // Allocated on the heap because adding it to the layout makes it a child of the window, which
    // then deletes it.
    auto* view = new LongSessionWorkbenchView(std::move(dependencies));
    LongSessionWorkbenchView& workbench = *view;
    // The stretch factor gives the view the height that the strip's slot doesn't use.
    column->addWidget(view, 1);
    window.resize(1000, 800);
    window.show();
    QCoreApplication::processEvents();
    // Navigation hasn't been touched yet, so this also pins home as the starting page.
    EXPECT_TRUE(workbench.homeView()->isVisible());
    EXPECT_FALSE(workbench.workspaceColumns()->isVisible());
    navigation.setPage(WorkbenchPage::workspace);
    QCoreApplication::processEvents();
    EXPECT_TRUE(workbench.workspaceColumns()->isVisible());
    EXPECT_FALSE(workbench.homeView()->isVisible());
    // The history browser is no open record.
    navigation.setShowingHistory(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(workbench.workspaceColumns()->isVisible());
    navigation.setShowingHistory(false);

    // A finished record puts the document title bar into the strip, a
    // recording the recording controls.
    test::owners(screen).binding().sessionShownBound(QStringLiteral("/tmp/velmora-record"), std::nullopt);
    test::drivePhase(screen, LongSessionPhase::completed);
    QCoreApplication::processEvents();
    // Looks the host up afresh on each poll and gives nullptr when there is none, so the waits
    // below keep trying instead of dereferencing a missing host.
    const auto shown = [&]() -> QWidget* {
        const WindowTitlebarHost* host = WindowTitlebarHost::existingHost(&window);
        return host ? host->shownContent() : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shown() == workbench.documentTitlebar(); }));
    EXPECT_EQ(workbench.documentTitlebar()->height(), 52);
    // Only the phase changes here, the record stays bound. The phase alone has to swap the strip
    // from the 52 high title bar to the 40 high recording controls.
    test::drivePhase(screen, LongSessionPhase::recording);
    ASSERT_TRUE(waitUntil([&] { return shown() == workbench.recordingControls(); }));
    EXPECT_EQ(workbench.recordingControls()->height(), 40);

    // A title from a synced file never renders as markup.
    workbench.documentTitlebar()->setTitle(QStringLiteral("<img src=\"file:///etc/hostname\">"));
    // Button text is drawn as it stands, so the title must arrive here unescaped. Escaping it as
    // for the tooltip would put a visible &lt; on the button.
    EXPECT_EQ(workbench.documentTitlebar()->titleButton()->text(),
        QStringLiteral("<img src=\"file:///etc/hostname\">"));
    // QToolTip decides by the look of a string whether it is rich text, so the title has to be
    // escaped here: < becomes &lt; and each quote becomes &quot;.
    EXPECT_EQ(workbench.documentTitlebar()->titleButton()->toolTip(),
        QStringLiteral("Rename record: &lt;img src=&quot;file:///etc/hostname&quot;&gt;"));
    navigation.setPage(WorkbenchPage::home);
    QCoreApplication::processEvents();
    EXPECT_TRUE(workbench.homeView()->isVisible());
}

// Takes one view through a live record, a finished one, a deletion and the history browser. The
// header shows its full form, its reduced form or nothing, depending on that state.
TEST_F(WorkbenchFrame, TheHeaderTakesItsFormFromWhereTheTitleBarIs)
{
    FakeClock clock;
    QTemporaryDir history;
    test::ProjectedLongSessionModel screen(history.path(), longSessionScreenEnvironment(*settings, clock));
    WorkbenchNavigation navigation;
    LongSessionWorkbenchView::Dependencies dependencies { .language = [] { return AppLanguage::en; } };
    dependencies.settings = settings.get();
    dependencies.screen = &screen.screen();
    dependencies.navigation = &navigation;
    LongSessionWorkbenchView workbench(std::move(dependencies));
    workbench.resize(1000, 800);
    workbench.show();
    // Fetched once and used to the end, so the header must change its form in place. Replacing the
    // widget would leave this pointer dangling.
    LongSessionWorkspaceHeader* header = workbench.workspaceHeader();
    EXPECT_FALSE(header->isVisible());
    EXPECT_FALSE(workbench.historyToolbar()->isVisible());

    // A live record: the full header with its action group.
    navigation.setPage(WorkbenchPage::workspace);
    test::drivePhase(screen, LongSessionPhase::recording);
    test::owners(screen).transcript().titleShown(QStringLiteral("<img src=\"file:///etc/hostname\">"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(header->isVisible());
    EXPECT_FALSE(header->isReduced());
    EXPECT_TRUE(header->fullForm()->isVisible());
    EXPECT_EQ(header->fullForm()->objectName(), QStringLiteral("long-session-document-header"));
    // Checking the format as well as the text matters: text() returns the same string whether or
    // not the label would render it as markup.
    EXPECT_EQ(header->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(header->titleLabel()->text(), QStringLiteral("<img src=\"file:///etc/hostname\">"));
    EXPECT_EQ(header->backButton()->accessibleName(), QStringLiteral("Back to home"));
    EXPECT_EQ(header->actions()->displayToggle()->objectName(), QStringLiteral("long-session-display-mode"));
    // The toggle names the mode it switches to.
    EXPECT_EQ(header->actions()->displayToggle()->text(), QStringLiteral("Simple mode"));
    EXPECT_EQ(header->actions()->deleteButton()->objectName(), QStringLiteral("delete-current-session"));
    EXPECT_EQ(header->actions()->deleteButton()->text(), QStringLiteral("Delete"));
    // The header's action group has no microphone, while the title bar's group, checked further
    // down, must have one.
    EXPECT_EQ(header->actions()->microphoneButton(), nullptr);
    EXPECT_GE(header->fullForm()->height(), 56);
    // The header keeps its own height; the columns take the rest.
    EXPECT_LT(header->height(), 80);
    // The window is 800 high, with a bottom inset of 14 and a header below 80, so more than 700 is
    // left before any spacing. The bound of 600 leaves room for small layout changes but fails if
    // the header starts to grow.
    EXPECT_GT(workbench.workspaceColumns()->height(), 600);
    EXPECT_EQ(workbench.sidePanel()->header()->geometry().top(), 0);
    EXPECT_EQ(workbench.sidePanel()->header()->height(), 52);
    EXPECT_EQ(workbench.sidePanel()->title()->text(), QStringLiteral("Insights"));
    EXPECT_EQ(workbench.workspaceColumns()->primaryPane(), workbench.sidePanel());
    // The workspace page is inset 16 at the sides and 14 at the bottom.
    EXPECT_EQ(workbench.pageArea()->layout()->contentsMargins(), QMargins(16, 0, 16, 14));

    // A finished record: the title bar is in the strip, the header shrinks to
    // the metadata line.
    test::owners(screen).binding().sessionShownBound(QStringLiteral("/tmp/velmora-record"), std::nullopt);
    test::drivePhase(screen, LongSessionPhase::completed);
    QCoreApplication::processEvents();
    // The same header object swaps its forms: the full one is hidden, not destroyed, and is still
    // queried below.
    EXPECT_TRUE(header->isReduced());
    EXPECT_FALSE(header->fullForm()->isVisible());
    EXPECT_TRUE(header->reducedForm()->isVisible());
    EXPECT_EQ(header->reducedForm()->height(), 32);
    EXPECT_EQ(header->metadataLabel()->textFormat(), Qt::PlainText);
    // An assertion that ends the test, since the next line dereferences the button.
    ASSERT_NE(workbench.documentTitlebar()->actions()->microphoneButton(), nullptr);
    EXPECT_EQ(workbench.documentTitlebar()->actions()->microphoneButton()->objectName(),
        QStringLiteral("long-session-microphone"));

    // Deleting disables the header, the title bar and the recording controls.
    test::owners(screen).binding().deletionBegan();
    QCoreApplication::processEvents();
    // The full form is hidden at this point but must be disabled all the same. isEnabled() doesn't
    // depend on visibility, and it also turns false when a parent is disabled.
    EXPECT_FALSE(header->fullForm()->isEnabled());
    EXPECT_FALSE(workbench.documentTitlebar()->isEnabled());
    EXPECT_FALSE(workbench.recordingControls()->isEnabled());
    // Ends what deletionBegan() started. The title bar has to become usable again without the
    // record being bound a second time.
    test::owners(screen).binding().deletionEnded();
    QCoreApplication::processEvents();
    EXPECT_TRUE(workbench.documentTitlebar()->isEnabled());

    // The history browser: the tabs row, no header, no padding.
    navigation.setShowingHistory(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(header->isVisible());
    ASSERT_TRUE(workbench.historyToolbar()->isVisible());
    EXPECT_LT(workbench.historyToolbar()->height(), 60);
    EXPECT_EQ(workbench.pageArea()->layout()->contentsMargins(), QMargins(16, 0, 16, 14));
    const VLSegmentedPicker* tabs = workbench.historyToolbar()->tabs();
    // The count is asserted first because the segments are then fetched by index, and index 2
    // needs three of them.
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->segment(0)->text(), QStringLiteral("Record"));
    EXPECT_EQ(tabs->segment(1)->text(), QStringLiteral("Upload"));
    EXPECT_EQ(tabs->segment(2)->text(), QStringLiteral("Recent files"));
}

// The title bar's microphone button is named, for a screen reader and its
// tooltip, by what its press does now, in the interface language.
TEST_F(WorkbenchFrame, TheTitleBarMicrophoneSaysWhatItsPressDoes)
{
    struct Row {
        // One interface language with the two labels expected in it: the action offered while
        // recording runs, and the one offered once the record is finished.
        AppLanguage language;
        QString recording, finished;
    };
    const Row rows[] = {
        { AppLanguage::zhCN, u"停止录音"_qs, u"继续录音"_qs },
        { AppLanguage::zhTW, u"停止錄音"_qs, u"繼續錄音"_qs },
        { AppLanguage::en, u"Stop recording"_qs, u"Continue recording"_qs },
    };
    // Each language gets its own model, navigation and view, because the language provider is
    // fixed when the view is built and no phase may carry over from the row before.
    for (const Row& row : rows) {
        FakeClock clock;
        QTemporaryDir history;
        test::ProjectedLongSessionModel screen(history.path(), longSessionScreenEnvironment(*settings, clock));
        WorkbenchNavigation navigation;
        LongSessionWorkbenchView::Dependencies dependencies { .language = LanguageProvider::fixed(row.language) };
        dependencies.settings = settings.get();
        dependencies.screen = &screen.screen();
        dependencies.navigation = &navigation;
        LongSessionWorkbenchView workbench(std::move(dependencies));
        workbench.resize(1000, 800);
        workbench.show();
        navigation.setPage(WorkbenchPage::workspace);
        // Taken before the first phase change and reused afterwards, so the button has to be
        // relabelled, not rebuilt.
        QToolButton* microphone = workbench.documentTitlebar()->actions()->microphoneButton();
        ASSERT_NE(microphone, nullptr);

        test::drivePhase(screen, LongSessionPhase::recording);
        QCoreApplication::processEvents();
        EXPECT_EQ(microphone->accessibleName(), row.recording);
        EXPECT_EQ(microphone->toolTip(), row.recording);

        test::owners(screen).binding().sessionShownBound(QStringLiteral("/tmp/velmora-record"), std::nullopt);
        test::drivePhase(screen, LongSessionPhase::completed);
        QCoreApplication::processEvents();
        // Confirms that the view has taken in the finished record before the labels are read.
        // Without it, a record that never arrived would look like a wrong translation.
        ASSERT_TRUE(workbench.workspaceHeader()->isReduced());
        EXPECT_EQ(microphone->accessibleName(), row.finished);
        EXPECT_EQ(microphone->toolTip(), row.finished);
    }
}

// Covers the two pages that replace the columns: the placeholder while a record is opening, and
// the simple layout picked by the stored display mode.
TEST_F(WorkbenchFrame, ARecordStillOpeningAndTheSimpleLayoutHaveTheirPages)
{
    FakeClock clock;
    QTemporaryDir history;
    test::ProjectedLongSessionModel screen(history.path(), longSessionScreenEnvironment(*settings, clock));
    WorkbenchNavigation navigation;
    // Captured by reference in displayModeStorage below, so assigning to it later changes what the
    // view reads without telling the view.
    QString displayMode = QStringLiteral("standard");
    // One list collects both the cancel callback and the home signal, so it records their order as
    // well as the fact that they came.
    QStringList calls;
    LongSessionWorkbenchView::Dependencies dependencies { .language = [] { return AppLanguage::zhTW; } };
    dependencies.settings = settings.get();
    dependencies.screen = &screen.screen();
    dependencies.navigation = &navigation;
    dependencies.displayModeStorage = [&] { return displayMode; };
    dependencies.cancelHistoricalSessionOpen = [&] { calls << QStringLiteral("cancel"); };
    LongSessionWorkbenchView workbench(std::move(dependencies));
    QObject::connect(&workbench, &LongSessionWorkbenchView::homeRequested, &workbench,
        [&] { calls << QStringLiteral("home"); });
    workbench.resize(1000, 800);
    workbench.show();
    navigation.setPage(WorkbenchPage::workspace);
    // Begins an open that stays pending until openEnded() further down. In between, the
    // placeholder must stand in for both the header and the columns.
    test::owners(screen).binding().openBegan();
    QCoreApplication::processEvents();
    LongSessionOpeningPlaceholder* opening = workbench.openingPlaceholder();
    ASSERT_TRUE(opening->isVisible());
    EXPECT_FALSE(workbench.workspaceColumns()->isVisible());
    EXPECT_FALSE(workbench.workspaceHeader()->isVisible());
    EXPECT_EQ(opening->title()->text(), u"正在開啟記錄…"_qs);
    EXPECT_EQ(opening->centreText()->text(), u"正在開啟記錄…"_qs);
    EXPECT_EQ(opening->centreBlock()->accessibleName(), u"正在開啟記錄…"_qs);
    EXPECT_EQ(opening->backButton()->accessibleName(), u"返回首頁"_qs);
    EXPECT_EQ(opening->backButton()->size(), QSize(30, 30));
    EXPECT_TRUE(opening->spinner()->isVisible());
    // The open is dropped before home is asked for.
    QTest::mouseClick(opening->backButton(), Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList { u"cancel"_qs, u"home"_qs }));
    // The slot connected above only notes the signal, so the move to the home page has to come
    // from the view itself.
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
    // The click on the back button went home, so the workspace is chosen again. The open is then
    // ended, as the placeholder would otherwise keep covering the layouts tested next.
    navigation.setPage(WorkbenchPage::workspace);
    test::owners(screen).binding().openEnded();

    // Any stored text but "standard" picks the simple layout of an open
    // record; settings over the window keep the standard one.
    struct Row {
        QString stored;
        bool minimal;
    };
    // The match is exact: "Standard" with a capital and a null string both count as something
    // other than "standard" and give the simple layout.
    const Row rows[] = {
        { u"standard"_qs, false },
        { u"minimal"_qs, true },
        { QString(), true },
        { u"Standard"_qs, true },
    };
    for (const Row& row : rows) {
        displayMode = row.stored;
        // Any change of the screen state re-reads the stored mode.
        test::owners(screen).transcript().titleShown(QStringLiteral("row ") + row.stored);
        // The new title differs in each row, "row standard" and then "row minimal", so the screen
        // state really changes each time and the stored mode is read again.
        QCoreApplication::processEvents();
        EXPECT_EQ(workbench.minimalPage()->isVisible(), row.minimal) << row.stored.toStdString();
        EXPECT_EQ(workbench.workspaceColumns()->isVisible(), !row.minimal) << row.stored.toStdString();
        if (row.minimal) {
            // The simple layout fills the page area to its edges, so the insets used around the
            // columns must be gone and not merely covered.
            EXPECT_EQ(workbench.pageArea()->layout()->contentsMargins(), QMargins());
            EXPECT_GE(workbench.minimalPage()->minimumWidth(), 760);
        }
    }
    // The history browser never uses the simple layout.
    navigation.setShowingHistory(true);
    QCoreApplication::processEvents();
    // The last row left "Standard" in storage, which picks the simple layout. The page is
    // therefore hidden because of the history browser and not because of the stored mode.
    EXPECT_FALSE(workbench.minimalPage()->isVisible());
    EXPECT_TRUE(workbench.historyToolbar()->isVisible());
}

// Drives the preparation and move overlays from page and state, alone and together, and finally
// puts the folder manager on top of them.
TEST_F(WorkbenchFrame, PreparationAndMoveOverlaysHoldTheirPlaceAndBlockThePage)
{
    using Overlay = LongSessionWorkbenchPredicates::Overlay;
    FakeClock clock;
    QTemporaryDir history;
    test::ProjectedLongSessionModel screen(history.path(), longSessionScreenEnvironment(*settings, clock));
    WorkbenchNavigation navigation;
    LongSessionWorkbenchView::Dependencies dependencies { .language = LanguageProvider::fixed(AppLanguage::zhCN) };
    dependencies.settings = settings.get();
    dependencies.screen = &screen.screen();
    dependencies.navigation = &navigation;
    dependencies.makeFolderManager
        = [&](LongSessionFolderManagerModel::Start start) { return makeModel(std::move(start)); };
    LongSessionWorkbenchView workbench(std::move(dependencies));
    workbench.resize(1000, 760);
    workbench.show();
    QCoreApplication::processEvents();
    // The slots exist before anything is shown in them, so the test can hold these pointers and
    // check visibility alone. The settings overlay has no slot here and gives nullptr.
    QWidget* preparation = workbench.overlaySlot(Overlay::preparation);
    QWidget* move = workbench.overlaySlot(Overlay::moveToFolder);
    QWidget* guide = workbench.overlaySlot(Overlay::usageGuide);
    ASSERT_TRUE(preparation && move && guide);
    EXPECT_EQ(workbench.overlaySlot(Overlay::settings), nullptr);
    // Home with no source for the guide's key: the guide counts as seen.
    EXPECT_FALSE(guide->isVisible());
    EXPECT_FALSE(preparation->isVisible());
    EXPECT_FALSE(workbench.isPageBlocked());
    // True when the first widget is stacked beneath the second. Both must be direct children of
    // the workbench, since a widget that isn't listed has index -1 and would count as lowest.
    const auto below = [&](QWidget* lower, QWidget* upper) {
        const QObjectList& layers = workbench.children();
        return layers.indexOf(lower) < layers.indexOf(upper);
    };

    struct Row {
        // The first three fields are what the row sets up, the last two are the overlays expected
        // to be visible.
        WorkbenchPage page;
        bool moving;
        bool folderManager;
        bool preparationShown;
        bool moveShown;
    };
    // The combined case stands last because the folder manager is opened and not closed again. In
    // an earlier place it would keep the page blocked for the rows after it, whatever their own
    // overlays did.
    const Row rows[] = {
        { WorkbenchPage::recordingConfirmation, false, false, true, false },
        { WorkbenchPage::importFile, false, false, true, false },
        { WorkbenchPage::home, true, false, false, true },
        { WorkbenchPage::importFile, true, true, true, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.page));
        navigation.setPage(row.page);
        workbench.state().update([&](LongSessionWorkbenchState::Fields& f) {
            // What counts is whether the pointer is set, not what the list holds: an empty list
            // still shows the move overlay, and nullptr takes it away.
            f.pendingMoveItems = row.moving
                ? std::make_shared<const QList<LongSessionTranscriptStore::HistoryItem>>()
                : nullptr;
        });
        if (row.folderManager)
            workbench.showEmbeddedFolderManagerOverlay({ u"A"_qs, { "A" }, {}, false }, {});
        QCoreApplication::processEvents();
        EXPECT_EQ(preparation->isVisible(), row.preparationShown);
        EXPECT_EQ(move->isVisible(), row.moveShown);
        EXPECT_TRUE(workbench.isPageBlocked());
        EXPECT_TRUE(workbench.pageArea()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Checked in the home row too, where preparation is hidden, so the slot has to keep the
        // full window size even while nothing shows it.
        EXPECT_EQ(preparation->geometry(), workbench.rect());
        // The overlay itself must take the mouse, unlike the page area beneath it and the notices,
        // which let clicks through.
        EXPECT_FALSE(preparation->testAttribute(Qt::WA_TransparentForMouseEvents));
        // By stacking level: preparation 80, move 90, folder manager 95.
        EXPECT_TRUE(below(workbench.pageArea(), row.preparationShown ? preparation : move));
        // The order between these two is compared only when both are visible, which happens in the
        // last row.
        if (row.preparationShown && row.moveShown) {
            EXPECT_TRUE(below(preparation, move));
        }
        if (row.folderManager) {
            EXPECT_TRUE(below(move, workbench.embeddedFolderManagerOverlay()->parentWidget()));
        }
    }
    // The home page with nothing over it takes input again.
    navigation.setPage(WorkbenchPage::home);
    workbench.state().update([](LongSessionWorkbenchState::Fields& f) { f.pendingMoveItems.reset(); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(preparation->isVisible());
    EXPECT_FALSE(move->isVisible());
    EXPECT_TRUE(workbench.isPageBlocked()); // the folder manager is still open
}

// Checks that text colours are settled by the window a widget ends up in, and that they follow
// when the window's appearance changes while it is shown.
TEST_F(WorkbenchFrame, PanelTextsTakeTheColoursOfTheWindowTheyLandIn)
{
    // The panel takes this state and is later owned by the window. Declared first, the state is
    // destroyed after both.
    LongSessionWorkbenchState state;
    // Built before they have a window, as the workbench builds them.
    auto* panel = new LongSessionSidePanel(*settings, state, [] { return AppLanguage::en; });
    auto* opening = new LongSessionOpeningPlaceholder([] { return AppLanguage::en; });
    QWidget window;
    VLAppKitTheme::setWindowAppearance(&window, VLAppearance::dark);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(panel);
    column->addWidget(opening);
    window.show();
    QCoreApplication::processEvents();
    // The panel title uses the primary text colour with 0.92 passed to resolve(), the placeholder
    // title the same colour without it, so the two expectations differ even within one appearance.
    EXPECT_EQ(panel->title()->palette().color(QPalette::WindowText),
        VLColor::vlTextPrimary().resolve(VLAppearance::dark, 0.92));
    EXPECT_EQ(opening->title()->palette().color(QPalette::WindowText),
        VLColor::vlTextPrimary().resolve(VLAppearance::dark));
    // Switched on a visible window without rebuilding anything. A colour resolved once and kept
    // would still be the dark one here.
    VLAppKitTheme::setWindowAppearance(&window, VLAppearance::light);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->title()->palette().color(QPalette::WindowText),
        VLColor::vlTextPrimary().resolve(VLAppearance::light, 0.92));
}

// Needs neither the fixture nor a workbench, as the action group and the history toolbar can be
// built from a language callback alone.
TEST(WorkbenchFrameTexts, HeaderActionsSpeakEachLanguage)
{
    struct Row {
        AppLanguage language;
        // `standard` and `simple` are both labels of the one toggle, `remove` is the delete button
        // and `recent` the third history tab.
        QString standard, simple, remove, recent;
    };
    const Row rows[] = {
        { AppLanguage::zhCN, u"标准模式"_qs, u"简洁模式"_qs, u"删除"_qs, u"最近文件"_qs },
        { AppLanguage::zhTW, u"標準模式"_qs, u"簡潔模式"_qs, u"刪除"_qs, u"最近檔案"_qs },
        { AppLanguage::en, u"Standard mode"_qs, u"Simple mode"_qs, u"Delete"_qs, u"Recent files"_qs },
    };
    for (const Row& row : rows) {
        // The toggle names the mode it switches to.
        LongSessionHeaderActions actions(true, [&] { return row.language; });
        EXPECT_EQ(actions.displayToggle()->text(), row.simple);
        // Entering the simple layout turns the toggle's offer around: in English it reads "Simple
        // mode" before this call and "Standard mode" after it. The accessible name has to change
        // along with the text.
        actions.setMinimal(true);
        EXPECT_EQ(actions.displayToggle()->text(), row.standard);
        EXPECT_EQ(actions.displayToggle()->accessibleName(), row.standard);
        EXPECT_EQ(actions.deleteButton()->text(), row.remove);
        LongSessionHistoryToolbar toolbar([&] { return row.language; });
        EXPECT_EQ(toolbar.tabs()->segment(2)->text(), row.recent);
    }
}

} // namespace
} // namespace velmora::test
