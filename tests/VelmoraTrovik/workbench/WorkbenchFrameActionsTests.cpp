/*
 * Drives the workbench window's buttons, tabs and overlay layers, and checks the page, the stored
 * state and the commands that result. The main fixture builds a LongSessionWorkbenchView over a
 * real screen model and navigation, with commands that only record their names, so a test reads
 * commands.calls to see what a press asked for. Changes reach the view through the screen's
 * owners, the navigation or the view's own state, and events usually have to be processed before
 * the widgets are checked. The settings overlay is requested through a variable, with a timer's
 * timeout as its change signal. The last test builds its own views to follow the floating update
 * control.
 */
#include "FolderManagerTestSupport.h"
#include "RecordingLongSessionCommands.h"
#include "VelmoraTrovik/updater/UpdateControllerRig.h"

#include "support/FakeClock.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionHistorySelectionBar.h"
#include "VelmoraTrovik/workbench/LongSessionOpeningPlaceholder.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QAccessible>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace velmora::test {
namespace {

// The workbench over a real screen state and the window's page, its buttons
// acting through recording commands.
class WorkbenchFrameActions : public FolderManagerTest {
protected:
    void SetUp() override
    {
        // The dependencies hold plain pointers into the fixture, so everything named here must
        // outlive the workbench.
        LongSessionWorkbenchView::Dependencies dependencies { .language = [] { return AppLanguage::en; } };
        dependencies.settings = settings.get();
        dependencies.settingsServices.notifications = &notifications;
        dependencies.settingsServices.defaults = store.defaults.get();
        dependencies.settingsServices.clock = &clock;
        dependencies.screen = &screen.screen();
        dependencies.navigation = &navigation;
        dependencies.commands = &commands;
        // The mode is read through this function, so a test can change the layout by assigning
        // storedMode. The counter sees just the writes that come from the view.
        dependencies.displayModeStorage = [this] { return storedMode; };
        dependencies.storeDisplayMode = [this](const QString& mode) {
            storedMode = mode;
            ++modeWrites;
        };
        dependencies.settingsOverlayRequest = [this] { return request; };
        dependencies.observeSettingsOverlayRequest
            = [this](QObject* context, std::function<void()> onChange) {
                  // The timer's timeout plays the part of the change signal. The context object
                  // ends the connection when it is destroyed, so the callback cannot outlive its
                  // receiver.
                  return QObject::connect(&requestChanged, &QTimer::timeout, context, onChange);
              };
        workbench = std::make_unique<LongSessionWorkbenchView>(std::move(dependencies));
        workbench->resize(1100, 800);
        workbench->show();
        QCoreApplication::processEvents();
    }

    // A finished record on the workspace page, bound to the screen.
    void openFinishedRecord()
    {
        // The page comes first, then the bound folder, then the phase; the events at the end let
        // the view catch up with all three together.
        navigation.setPage(WorkbenchPage::workspace);
        test::owners(screen).binding().sessionShownBound(
            QStringLiteral("/tmp/velmora-record"), std::nullopt);
        test::drivePhase(screen, LongSessionPhase::completed);
        QCoreApplication::processEvents();
    }

    void setRequest(std::optional<SettingsOverlayRequest> next)
    {
        // The new value is in place before the timer fires, because the observer reads the request
        // when it is told of a change. The wait then ends once the overlay's presence matches the
        // request, so callers can use the overlay right after the call.
        request = std::move(next);
        requestChanged.setSingleShot(true);
        requestChanged.start(0);
        ASSERT_TRUE(waitUntil([&] { return (workbench->embeddedSettingsOverlay() != nullptr) == request.has_value(); }));
    }

    // Looked up at each call rather than kept, so it is valid only after SetUp has built the
    // workbench.
    LongSessionHeaderActions& titlebarActions() const { return *workbench->documentTitlebar()->actions(); }

    FakeClock clock;
    QTemporaryDir history;
    // Members are initialised in the order declared, so the clock and the directory must stand
    // above this line. The settings are used here as well, before SetUp has run, and so must come
    // from the base class's construction.
    test::ProjectedLongSessionModel screen { history.path(), longSessionScreenEnvironment(*settings, clock) };
    WorkbenchNavigation navigation;
    RecordingLongSessionCommands commands;
    QString storedMode = QStringLiteral("standard");
    int modeWrites = 0;
    std::optional<SettingsOverlayRequest> request;
    // Started with a zero delay, it fires from the event loop and not inside the call that changes
    // the request.
    QTimer requestChanged;
    // Declared last and so destroyed first, while the screen, navigation, commands and timer it
    // points to still exist.
    std::unique_ptr<LongSessionWorkbenchView> workbench;
};

// Building and showing a workbench asks nothing of the long session, in a
// capture preview or not; a second one over the same screen and commands
// has state of its own.
TEST_F(WorkbenchFrameActions, BuildingStartsNothingAndEachViewKeepsItsOwnState)
{
    EXPECT_TRUE(commands.calls.isEmpty());
    // Shares the screen, navigation and commands with the fixture's workbench, which leaves each
    // view's own state as the one thing that can differ between them.
    LongSessionWorkbenchView::Dependencies dependencies { .language = LanguageProvider::fixed(AppLanguage::zhCN) };
    dependencies.settings = settings.get();
    dependencies.screen = &screen.screen();
    dependencies.navigation = &navigation;
    dependencies.commands = &commands;
    dependencies.isAppStoreCapturePreview = true;
    LongSessionWorkbenchView preview(std::move(dependencies));
    preview.resize(1000, 760);
    preview.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(commands.calls.isEmpty());

    openFinishedRecord();
    // Written to the first view alone; the checks below read the same three fields from the
    // second.
    workbench->state().update([](LongSessionWorkbenchState::Fields& f) {
        f.rawEditDraft = QStringLiteral("typed here");
        f.workspaceSplitLeft = 0.3;
        f.rawFindOpen = true;
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.state().fields().rawEditDraft, QString());
    // 0.54 is the split a view has when nothing has moved it; the 0.3 set above must not show up
    // here.
    EXPECT_EQ(preview.state().fields().workspaceSplitLeft, 0.54);
    EXPECT_FALSE(preview.state().fields().rawFindOpen);
    // Both show the one screen.
    EXPECT_TRUE(preview.workspaceColumns()->isVisible());
    EXPECT_TRUE(commands.calls.isEmpty());
}

TEST_F(WorkbenchFrameActions, TheMicrophoneActsByTheStateOfTheRecord)
{
    struct Row {
        const char* name;
        LongSessionPhase phase;
        bool bound;
        bool pendingSave;
        bool canContinue;
        // The command called; empty when the button is disabled.
        QString call;
    };
    // Each row names one situation and the single command a press may cause. For a completed
    // record canContinue decides between continuing and a disabled button, while a failed phase
    // with a pending save leads to the retry even though canContinue is false. The retry row must
    // stay last, since the checks after the loop go on from the retry it starts.
    const Row rows[] = {
        { "finished record", LongSessionPhase::completed, true, false, true, u"continueRecording"_qs },
        { "finished record that cannot go on", LongSessionPhase::completed, true, false, false, QString() },
        { "recording", LongSessionPhase::recording, true, false, true, u"stopLive"_qs },
        { "paused", LongSessionPhase::paused, true, false, true, u"stopLive"_qs },
        { "draining", LongSessionPhase::draining, true, false, true, QString() },
        { "continuation save failed", LongSessionPhase::failed, true, true, false, u"retryContinuationSave"_qs },
    };
    navigation.setPage(WorkbenchPage::workspace);
    // The record on screen, with its folder and its text.
    test::owners(screen).binding().sessionShownBound(QStringLiteral("/tmp/velmora-record"), std::nullopt);
    test::owners(screen).transcript().textTaken(QStringLiteral("Spoken."));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        commands.calls.clear();
        // The answers the view will ask for are set before the binding and the phase change, so
        // that a refresh caused by either already reads this row's values.
        commands.pendingContinuationSave = row.pendingSave;
        commands.canContinue = row.canContinue;
        if (row.bound)
            test::owners(screen).binding().sessionShownBound(
                QStringLiteral("/tmp/velmora-record"), std::nullopt);
        else
            test::owners(screen).binding().sessionLetGo();
        test::drivePhase(screen, row.phase);
        QCoreApplication::processEvents();
        QToolButton* microphone = titlebarActions().microphoneButton();
        EXPECT_EQ(microphone->isEnabled(), !row.call.isEmpty());
        // The button's own click handler is what a press reaches.
        Q_EMIT titlebarActions().microphoneRequested();
        // Emitting the signal reaches the handler even when the button is disabled. The rows
        // without a command therefore check that the handler itself refuses, not merely that the
        // button cannot be pressed.
        EXPECT_EQ(commands.calls, row.call.isEmpty() ? QStringList() : QStringList { row.call });
    }
    // While the retry runs the microphone stays disabled and a second press
    // asks for nothing.
    EXPECT_TRUE(workbench->state().fields().isStartingContinuation);
    QCoreApplication::processEvents();
    EXPECT_FALSE(titlebarActions().microphoneButton()->isEnabled());
    Q_EMIT titlebarActions().microphoneRequested();
    // Still the one entry from the last row: the second press reached the handler and was dropped
    // because a continuation is being started.
    EXPECT_EQ(commands.calls, QStringList { u"retryContinuationSave"_qs });
    // The retry has been held at this gate since the last row; opening it lets the command finish,
    // and the view then clears its starting flag.
    commands.retryGate.fulfil(true);
    EXPECT_TRUE(waitUntil([&] { return !workbench->state().fields().isStartingContinuation; }));

    // Nothing bound: the record-start dialog over home.
    commands.pendingContinuationSave = false;
    test::owners(screen).binding().sessionLetGo();
    test::drivePhase(screen, LongSessionPhase::idle);
    QCoreApplication::processEvents();
    Q_EMIT titlebarActions().microphoneRequested();
    EXPECT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);
}

TEST_F(WorkbenchFrameActions, TheDisplayToggleStoresTheModeItNamesAndDeleteAsksFirst)
{
    openFinishedRecord();
    ASSERT_TRUE(workbench->workspaceColumns()->isVisible());
    // A real click this time, so the button must be visible and enabled. From "standard" it leads
    // to "minimal", and the minimal page takes the place of the columns.
    QTest::mouseClick(titlebarActions().displayToggle(), Qt::LeftButton);
    EXPECT_EQ(storedMode, QStringLiteral("minimal"));
    EXPECT_TRUE(workbench->minimalPage()->isVisible());
    EXPECT_FALSE(workbench->workspaceColumns()->isVisible());
    // Any text but "standard" is the simple layout: the toggle goes back.
    storedMode = QStringLiteral("unknown");
    QTest::mouseClick(titlebarActions().displayToggle(), Qt::LeftButton);
    EXPECT_EQ(storedMode, QStringLiteral("standard"));
    // Two clicks, two writes. The "unknown" put in by the test did not pass through the store
    // function and is not counted.
    EXPECT_EQ(modeWrites, 2);
    EXPECT_TRUE(workbench->workspaceColumns()->isVisible());

    EXPECT_FALSE(workbench->state().fields().pendingDiscardCurrent);
    QTest::mouseClick(titlebarActions().deleteButton(), Qt::LeftButton);
    // The press only marks the discard as pending, which is what the confirmation goes by.
    EXPECT_TRUE(workbench->state().fields().pendingDiscardCurrent);
    // Nothing is deleted before the confirmation.
    EXPECT_TRUE(commands.calls.isEmpty());
}

TEST_F(WorkbenchFrameActions, TheHistoryTabsChangeThePageThroughTheCommands)
{
    navigation.setPage(WorkbenchPage::workspace);
    navigation.setShowingHistory(true);
    QCoreApplication::processEvents();
    VLSegmentedPicker* tabs = workbench->historyToolbar()->tabs();
    ASSERT_TRUE(tabs->isVisible());
    // The tab number is an index into the list built in the loop: 0 is the record tab, 1 the
    // upload tab and 2 the recent files. The calls are compared in order.
    struct Row {
        int tab;
        LongSessionPhase phase;
        WorkbenchPage page;
        QStringList calls;
    };
    // The recent files tab stays on the workspace page and asks for the list through commands,
    // while the other two change the page when idle. The recording row expects neither a page
    // change nor a command.
    const Row rows[] = {
        // No file is taken in while a recording runs.
        { 1, LongSessionPhase::recording, WorkbenchPage::workspace, {} },
        { 1, LongSessionPhase::idle, WorkbenchPage::importFile, { u"prepareFileImportPage"_qs } },
        { 2, LongSessionPhase::idle, WorkbenchPage::workspace,
            { u"showHistoryList"_qs, u"requestHistoryCatalogLoad"_qs } },
        { 0, LongSessionPhase::idle, WorkbenchPage::home, { u"requestHistoryCatalogLoad"_qs } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tab);
        // Every row starts from the workspace page, so the page a previous tab led to cannot pass
        // for this row's result.
        navigation.setPage(WorkbenchPage::workspace);
        test::drivePhase(screen, row.phase);
        QCoreApplication::processEvents();
        EXPECT_EQ(tabs->segment(1)->isEnabled(), row.phase != LongSessionPhase::recording);
        // Cleared after the page and phase have settled, so that only calls caused by the tab are
        // compared.
        commands.calls.clear();
        // The signal is emitted directly, which gets past the disabled upload segment. In the
        // recording row the view's handler has to turn the choice down by itself.
        Q_EMIT workbench->historyToolbar()->tabChosen(
            QStringList { LongSessionHistoryToolbar::kRecordTab, LongSessionHistoryToolbar::kUploadTab,
                LongSessionHistoryToolbar::kRecentFilesTab }[row.tab]);
        EXPECT_EQ(navigation.page(), row.page);
        EXPECT_EQ(commands.calls, row.calls);
    }
}

// Both back buttons of a record lead home and reload the history, so that
// the home shows the record as just saved.
TEST_F(WorkbenchFrameActions, BothBackButtonsGoHomeAndReloadTheHistory)
{
    // The buttons are looked up through functions, so each is fetched at the moment of its click,
    // after the record has been opened again.
    const auto viaHeader = [this] { return workbench->workspaceHeader()->backButton(); };
    const auto viaTitlebar = [this] { return workbench->documentTitlebar()->backButton(); };
    for (const auto& back : { std::function<QToolButton*()>(viaHeader), std::function<QToolButton*()>(viaTitlebar) }) {
        openFinishedRecord();
        // Focus is set by hand to show that leaving clears it; a flag left on would say that an
        // editor no longer on screen has the focus.
        workbench->state().update([](LongSessionWorkbenchState::Fields& f) { f.rawEditorFocused = true; });
        commands.calls.clear();
        back()->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(navigation.page(), WorkbenchPage::home);
        EXPECT_FALSE(workbench->state().fields().rawEditorFocused);
        // The whole list is compared, so a second reload or any other command would fail the test
        // as well.
        EXPECT_EQ(commands.calls, QStringList { QStringLiteral("requestHistoryCatalogLoad") });
    }
}

TEST_F(WorkbenchFrameActions, TheOpeningPlaceholderDropsTheOpenThenGoesHome)
{
    navigation.setPage(WorkbenchPage::workspace);
    test::owners(screen).binding().openBegan();
    QCoreApplication::processEvents();
    QStringList seen;
    // Copies the calls made so far at the moment the page changes. The end state would look the
    // same in either order, so this copy is what proves that the cancel came first.
    QObject::connect(&navigation, &WorkbenchNavigation::pageChanged, workbench.get(),
        [&] { seen = commands.calls; });
    QTest::mouseClick(workbench->openingPlaceholder()->backButton(), Qt::LeftButton);
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
    // The cancel had landed when the page changed.
    EXPECT_EQ(seen, QStringList { u"cancelHistoricalSessionOpen"_qs });
}

// The microphone's record-start dialog comes with the page alone: no change
// of the workbench's own state is needed for its layer to show and block.
TEST_F(WorkbenchFrameActions, APageChangeAloneBringsThePreparationLayer)
{
    using Overlay = LongSessionWorkbenchPredicates::Overlay;
    // No record has been bound in this test, so the press leads to the record-start page instead
    // of a recording command.
    Q_EMIT titlebarActions().microphoneRequested();
    QCoreApplication::processEvents();
    ASSERT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);
    EXPECT_TRUE(workbench->overlaySlot(Overlay::preparation)->isVisible());
    EXPECT_TRUE(workbench->isPageBlocked());
    // Blocking has two sides: the predicate says the page is blocked, and this attribute is what
    // actually makes the mouse pass it by. Both must follow the page change.
    EXPECT_TRUE(workbench->pageArea()->testAttribute(Qt::WA_TransparentForMouseEvents));
    navigation.setPage(WorkbenchPage::home);
    QCoreApplication::processEvents();
    // Going home must undo the layer and the attribute together; a page left transparent would
    // look normal and take no clicks.
    EXPECT_FALSE(workbench->overlaySlot(Overlay::preparation)->isVisible());
    EXPECT_FALSE(workbench->pageArea()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(WorkbenchFrameActions, TheSelectionBarIsALayerAboveThePageAndHidesUnderTheMoveDialog)
{
    using Overlay = LongSessionWorkbenchPredicates::Overlay;
    LongSessionHistorySelectionBar* bar = workbench->selectionBar();
    EXPECT_FALSE(bar->isVisible());
    workbench->state().update([](LongSessionWorkbenchState::Fields& f) { f.isHistorySelecting = true; });
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar->isVisible());
    // The bar is centred and sits 22 above the bottom edge: in a window of 1100 by 800 its left is
    // (1100 - 420) / 2 = 340 and its top 800 - 22 - 44 = 734.
    EXPECT_EQ(bar->geometry(), QRect((1100 - 420) / 2, 800 - 22 - 44, 420, 44));
    const QObjectList& layers = workbench->children();
    // Qt stacks sibling widgets in the order of the parent's child list, the later ones on top, so
    // a higher index means the bar is drawn above the page.
    EXPECT_LT(layers.indexOf(workbench->pageArea()), layers.indexOf(bar));
    // The bar does not block the page under it.
    EXPECT_FALSE(workbench->isPageBlocked());

    // Move with a selection opens the dialog; the bar gives way to it.
    workbench->state().update([](LongSessionWorkbenchState::Fields& f) {
        // An empty list is enough to open the dialog: what counts is that the pointer is set, not
        // how many items it holds.
        f.pendingMoveItems = std::make_shared<const QList<LongSessionTranscriptStore::HistoryItem>>();
    });
    QCoreApplication::processEvents();
    // It fades out, taking no clicks meanwhile.
    EXPECT_TRUE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The bar is hidden only when its fade has ended, so this waits, whereas the check before it
    // had to hold at once.
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }));
    EXPECT_TRUE(workbench->overlaySlot(Overlay::moveToFolder)->isVisible());
    // Back, it takes clicks again.
    workbench->state().update([](LongSessionWorkbenchState::Fields& f) { f.pendingMoveItems.reset(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Under reduce motion it goes at once.
    VLSystemAppearance appearance;
    appearance.setReduceMotion(true);
    // The application keeps a pointer to this local object, so it has to be taken back before the
    // test returns.
    VLAppKitTheme::setApplicationAppearance(&appearance);
    workbench->state().update([](LongSessionWorkbenchState::Fields& f) { f.isHistorySelecting = false; });
    QCoreApplication::processEvents();
    // No waiting here: with reduce motion on, one round of events must be enough to hide the bar.
    EXPECT_FALSE(bar->isVisible());
    VLAppKitTheme::setApplicationAppearance(nullptr);

    // The corner layers stay out of the way while empty.
    EXPECT_FALSE(workbench->overlaySlot(Overlay::processingPill)->isVisible());
    EXPECT_FALSE(workbench->overlaySlot(Overlay::floatingUpdateControl)->isVisible());
}

TEST_F(WorkbenchFrameActions, ABlockedPageIsHiddenFromAssistiveTechnology)
{
    // The same interface object is kept through blocking and unblocking, because a screen reader
    // that already holds it must see the change too.
    QAccessibleInterface* page = QAccessible::queryAccessibleInterface(workbench->pageArea());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->state().invisible);
    // Shows that the page has children to hide; without this, the zero count further down would
    // prove nothing.
    EXPECT_GT(page->childCount(), 0);

    setRequest(SettingsOverlayRequest { QUuid::createUuid(), std::nullopt });
    EXPECT_TRUE(workbench->isPageBlocked());
    EXPECT_TRUE(page->state().invisible);
    EXPECT_EQ(page->childCount(), 0);
    // Asking for a child by index must fail as well, or a client that skips the count could still
    // reach the hidden page.
    EXPECT_EQ(page->child(0), nullptr);
    // The settings above it stay readable: every step from them up to the
    // window is a visible child of the next.
    QAccessibleInterface* step = QAccessible::queryAccessibleInterface(workbench->embeddedSettingsOverlay());
    ASSERT_NE(step, nullptr);
    // Climbs from the settings to the workbench. Each parent must also list the step as its child,
    // since indexOfChild gives -1 if it does not, and a client walking down from the window would
    // then never arrive at the settings.
    while (step->object() != workbench.get()) {
        EXPECT_FALSE(step->state().invisible);
        QAccessibleInterface* parent = step->parent();
        ASSERT_NE(parent, nullptr);
        EXPECT_GE(parent->indexOfChild(step), 0);
        step = parent;
    }

    setRequest(std::nullopt);
    // The page must come back complete once the settings close: visible, and with its children
    // listed again.
    EXPECT_FALSE(page->state().invisible);
    EXPECT_GT(page->childCount(), 0);
}

TEST_F(WorkbenchFrameActions, EmbeddedSettingsFadeInOnTheirCardAlsoUnderReduceMotion)
{
    VLSystemAppearance appearance;
    VLAppKitTheme::setApplicationAppearance(&appearance);
    // Both settings run through the same checks, because reduce motion must not turn the fade
    // itself off.
    for (const bool reduceMotion : { false, true }) {
        SCOPED_TRACE(reduceMotion);
        appearance.setReduceMotion(reduceMotion);
        setRequest(SettingsOverlayRequest { QUuid::createUuid(), std::nullopt });
        // The settings come on their card, which fades in; under reduce
        // motion it only fades, without growing.
        QWidget* card = workbench->embeddedSettingsOverlay();
        QGraphicsOpacityEffect* fade = nullptr;
        // The effect may sit on the overlay or on a widget around it, so the search climbs until
        // it finds one or reaches the workbench. The cast gives null for a widget without an
        // effect and for an effect of another kind.
        for (; card && card != workbench.get() && !fade; card = card->parentWidget())
            fade = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect());
        ASSERT_NE(fade, nullptr);
        // setRequest returns as soon as the overlay exists, so the fade should still be under way
        // at this point.
        EXPECT_LT(fade->opacity(), 1.0);
        // Faded in, the effect goes.
        QPointer<QGraphicsOpacityEffect> effect(fade);
        // The guarded pointer turns null when the effect is deleted. That makes it the sign that
        // the fade has ended, and the raw pointer must not be used after this.
        EXPECT_TRUE(waitUntil([&] { return effect.isNull(); }));
        // Closes the settings between the passes; with the old overlay still there, the next
        // setRequest would return without waiting for a new one.
        setRequest(std::nullopt);
    }
    // Taken back before the local appearance object goes out of scope.
    VLAppKitTheme::setApplicationAppearance(nullptr);
}

// The floating update control's layer: bottom leading, 66 wide, 192 above
// the bottom, only while a release waits and settings, the record-start
// preparation or the folder manager is shown; never in a capture preview.
using WorkbenchUpdateLayer = FolderManagerTest;

TEST_F(WorkbenchUpdateLayer, TheFloatingUpdateControlsLayerFollowsTheReleaseAndTheOverlays)
{
    // The rig lives through both passes, so a release offered in the first is still waiting in the
    // second. The preview then has to keep the layer hidden from the start with a release at hand.
    UpdateControllerRig rig;
    for (const bool preview : { false, true }) {
        SCOPED_TRACE(preview);
        // Request and timer are captured by reference in the functions below, so they are declared
        // before the workbench and outlive it in each pass.
        std::optional<SettingsOverlayRequest> request;
        QTimer requestChanged;
        requestChanged.setSingleShot(true);
        LongSessionWorkbenchView::Dependencies dependencies { .language = LanguageProvider::fixed(AppLanguage::zhCN) };
        dependencies.settings = settings.get();
        dependencies.isAppStoreCapturePreview = preview;
        dependencies.settingsServices.notifications = &notifications;
        dependencies.settingsServices.defaults = store.defaults.get();
        dependencies.settingsServices.clock = &rig.clock;
        dependencies.updates = &rig.c();
        dependencies.settingsOverlayRequest = [&] { return request; };
        dependencies.observeSettingsOverlayRequest = [&](QObject* context, std::function<void()> onChange) {
            return QObject::connect(&requestChanged, &QTimer::timeout, context, onChange);
        };
        LongSessionWorkbenchView workbench(std::move(dependencies));
        workbench.resize(1000, 760);
        workbench.show();
        QWidget* layer = workbench.overlaySlot(LongSessionWorkbenchPredicates::Overlay::floatingUpdateControl);
        // A plain widget of known size fills the layer, so that its geometry can be worked out
        // exactly. The layout makes the layer its parent, and the layer then deletes it.
        auto* control = new QWidget;
        control->setFixedSize(66, 40);
        layer->layout()->addWidget(control);
        QCoreApplication::processEvents();
        EXPECT_FALSE(layer->isVisible()) << "no release yet";

        request = SettingsOverlayRequest { QUuid::createUuid(), std::nullopt };
        requestChanged.start(0);
        ASSERT_TRUE(waitUntil([&] { return workbench.embeddedSettingsOverlay() != nullptr; }));
        // Settings alone do not bring the layer up; in the first pass the overlay is open and the
        // release is still missing.
        EXPECT_FALSE(layer->isVisible()) << "no release yet";
        // Offered once, with the settings already open, so the first pass also shows that a
        // release arriving later brings up the layer.
        if (!rig.c().availableRelease())
            rig.offer(release("1.4.2", 7));
        QCoreApplication::processEvents();
        EXPECT_EQ(layer->isVisible(), !preview);
        if (!preview) {
            // In a window 760 high the top is 760 - 192 - 40 = 528: 192 is kept free below the
            // control, which is itself 40 high.
            EXPECT_EQ(layer->geometry(), QRect(0, 760 - 192 - 40, 66, 40));
            // A reference to the live child list, so the comparison after setUpdateNotice sees the
            // order as it is then.
            const QObjectList& layers = workbench.children();
            EXPECT_LT(layers.indexOf(workbench.embeddedSettingsOverlay()), layers.indexOf(layer));
            // The update notice lies above everything, settings included.
            workbench.setUpdateNotice(QStringLiteral("Downloading 1.4.2…"));
            EXPECT_LT(layers.indexOf(layer), layers.indexOf(workbench.updateNotice()));
            // QRect::bottom() is the top plus the height minus one, hence the added 1. The
            // notice's lower edge lies at 744, which leaves 16 below it.
            EXPECT_EQ(workbench.updateNotice()->geometry().bottom() + 1, 760 - 16);
            workbench.setUpdateNotice(std::nullopt);
        }
        request.reset();
        requestChanged.start(0);
        ASSERT_TRUE(waitUntil([&] { return workbench.embeddedSettingsOverlay() == nullptr; }));
        // The release is still waiting here, so closing the settings is what takes the layer away.
        EXPECT_FALSE(layer->isVisible()) << "the home page's rail carries its own";
    }
}

} // namespace
} // namespace velmora::test
