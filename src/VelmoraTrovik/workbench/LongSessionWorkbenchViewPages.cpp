// The frame's side of the home, history and record pages: it builds them
// over what each page uses, lays them into the page area and reaches them
// for its keys and accessors.

#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/workbench/LongSessionFileOperationRow.h"
#include "VelmoraTrovik/workbench/LongSessionReleaseDownloadControl.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchContinuation.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryPage.h"
#include "VelmoraTrovik/workbench/history/LongSessionWorkbenchHistory.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

// Builds the frame of references and callbacks the record page works through, then the page
// itself. It has to run before installHome for the home to get its draft callbacks, since those
// are set only when m_record exists.
void LongSessionWorkbenchView::buildRecordPage()
{
    const Dependencies& d = m_dependencies;
    // A view without the record's road shows no record (the galleries); one
    // with it has every collaborator of the road, and writes records in the
    // interface language, never a guessed one.
    if (!d.record)
        return;
    const std::pair<const char*, bool> collaborators[] = { { "screen", d.screen != nullptr },
        { "commands", d.commands != nullptr }, { "submitter", d.record->submitter != nullptr },
        { "records", d.record->records != nullptr }, { "notifications", d.record->notifications != nullptr },
        { "clock", d.clock != nullptr }, { "navigation", d.navigation != nullptr } };
    // qFatal ends the program and names the first absent part in table order; a null clock gives
    // "the record road has no clock". The frame below dereferences several of these pointers, so
    // the check has to come first.
    for (const auto& [name, present] : collaborators) {
        if (!present)
            qFatal("LongSessionWorkbenchView: the record road has no %s", name);
    }
    // The references need their targets to outlive the record page. Inputs and surface are passed
    // as callbacks so that the page sees their value at the time of the call, not at construction.
    LongSessionRecordPage::Frame frame { *this, *m_state, *d.screen, *d.commands, *d.navigation, *d.settings,
        *d.clock, d.language, *m_rawFormatBridge, *m_structuredFormatBridge, [this] { return inputs(); },
        [this] { return surface(); }, *m_page, *m_header, *m_sidePanel, *m_documentTitlebar,
        *m_recordingControls };
    frame.isAppStoreCapturePreview = d.isAppStoreCapturePreview;
    frame.sessionsBaseDirectory = d.sessionsBaseDirectory;
    frame.recordsSync = d.recordsSync;
    frame.dismissShortDictationOnboarding = d.dismissShortDictationOnboarding;
    frame.isSettingsShown = [this] { return m_settingsView != nullptr; };
    frame.observeSettingsOverlayRequest = d.observeSettingsOverlayRequest;
    frame.coachmarks = d.coachmarks;
    frame.coachmarkScreen = [this] { return coachmarkScreen(); };
    frame.showRecordingConfirmation = [this] { showRecordingConfirmation(); };
    frame.fileRowRefreshed = [this] {
        // m_record is still null while the page's constructor runs, as it is assigned only
        // afterwards, hence the check. isHidden() tells whether the file row itself was hidden,
        // whatever its ancestors do; isVisible() would be false as soon as the padded row is
        // hidden, and this callback could then never show it again.
        if (m_minimalFileRow && m_record)
            m_minimalFileRow->setVisible(m_minimalHostsRecord && !m_record->fileOperationRow()->isHidden());
    };
    m_record = std::make_unique<LongSessionRecordPage>(std::move(frame), *d.record);
}

void LongSessionWorkbenchView::showRecordingConfirmation()
{
    // The home page's record-start dialog, where the home is installed.
    if (m_workbenchHome) {
        m_workbenchHome->actions()->showRecordingConfirmation();
        return;
    }
    // Without a home the confirmation is reached as a page of its own; with no navigation either,
    // the call does nothing.
    if (m_dependencies.navigation)
        m_dependencies.navigation->setPage(WorkbenchPage::recordingConfirmation);
}

// Bundles what the history lists need from the view and the home into one value. The callbacks
// capture the view or the home's pointers, so they hold good only as long as those objects do.
LongSessionHistoryEnvironment LongSessionWorkbenchView::historyEnvironmentFor(const HomeDependencies& home)
{
    Clock* clock = m_dependencies.clock ? m_dependencies.clock : home.clock;
    LongSessionHistoryEnvironment env { *m_dependencies.settings, *m_state, *home.screen, home.commands,
        clock, m_dependencies.language };
    env.leaveCurrentSession = home.leaveCurrentSession;
    // The record's parts are looked up when used: the lists may outlive the
    // record page while the window goes.
    const auto continuation = [this] { return m_record ? m_record->continuation() : nullptr; };
    env.captureHistoryScrollAnchor = [continuation] {
        if (LongSessionWorkbenchContinuation* c = continuation())
            c->captureHistoryScrollAnchor();
    };
    // Without a record page nothing can be continued, so the answer is false, and
    // continueRecording below does nothing.
    env.canContinueHistoricalRecording = [continuation](const LongSessionHistoryRow& item) {
        LongSessionWorkbenchContinuation* c = continuation();
        return c && c->canContinueHistoricalRecording(item);
    };
    env.continueRecording = [continuation](const LongSessionTranscriptStore::HistoryItem& item) {
        if (LongSessionWorkbenchContinuation* c = continuation())
            c->continueRecording(item);
    };
    env.saveRawDraftThen = [this](std::function<void()> action) { saveRawDraftThen(std::move(action)); };
    env.beginMove = [this](const QList<LongSessionTranscriptStore::HistoryItem>& items) { beginMove(items); };
    env.isBlockingOverlayPresented = [this] {
        return LongSessionWorkbenchPredicates::isBlockingOverlayPresented(m_state->fields(), inputs());
    };
    env.isSettingsOverlayRequested = [this] { return m_shownRequest.has_value(); };
    // The pointer is copied into the lambda because home refers to installHome's own argument,
    // which is moved from later and ends with that call.
    env.showHistoryMonth = [commands = home.commands](const QDateTime& date) {
        if (commands)
            commands->showHistoryMonth(date);
    };
    // Without a store the mode is kept in the view only. The surface is refreshed in both cases,
    // after the new value is in place.
    env.storeDisplayMode = [this](const QString& mode) {
        if (m_dependencies.storeDisplayMode)
            m_dependencies.storeDisplayMode(mode);
        else
            m_localDisplayMode = mode;
        refreshSurface();
    };
    return env;
}

// Gives the view its history and home pages. It may run only once, and the order counts: the
// history is built first because the home's frame takes the address of its environment, and home
// is moved away only after the frame has been filled from it.
void LongSessionWorkbenchView::installHome(HomeDependencies home)
{
    // Q_ASSERT vanishes from release builds, so the caller has to keep these conditions itself.
    Q_ASSERT(!m_workbenchHome && home.screen && home.navigation && home.commands);
    // Leaving the open record goes through the workbench's own save unless
    // the home is given another.
    if (!home.leaveCurrentSession)
        home.leaveCurrentSession = [this](std::function<void()> then) { leavePage(std::move(then)); };

    m_workbenchHistory
        = new LongSessionWorkbenchHistory(historyEnvironmentFor(home), m_page, m_moveSlot, this);
    LongSessionHistoryPage* historyPage = m_workbenchHistory->page();
    // Under the toolbar, 10 points below it.
    auto* pageLayout = static_cast<QVBoxLayout*>(m_page->layout());
    // The index follows the toolbar wherever it stands: with the toolbar at 1 the page goes in at
    // 2. The toolbar must already be in the layout, since indexOf gives -1 for a stranger and the
    // page would land at 0, on top.
    pageLayout->insertWidget(pageLayout->indexOf(m_toolbar) + 1, historyPage, 1);
    historyPage->setContentsMargins(0, 10, 0, 0);
    connect(historyPage, &LongSessionHistoryPage::backToTranscriptRequested, this, [commands = home.commands] {
        if (commands)
            commands->closeHistoryList();
    });

    LongSessionWorkbenchHome::Frame frame { .language = m_dependencies.language };
    frame.settings = m_dependencies.settings;
    frame.state = m_state;
    frame.recordsSync = m_dependencies.recordsSync;
    frame.isAppStoreCapturePreview = m_dependencies.isAppStoreCapturePreview;
    frame.sessionsBaseDirectory = m_dependencies.sessionsBaseDirectory;
    frame.history = &m_workbenchHistory->environment();
    frame.pageArea = m_page;
    frame.preparationLayer = m_preparationSlot;
    if (m_record) {
        const LongSessionViewModel* screen = home.screen;
        // m_record is tested again inside because the callback may still be called after the
        // record page is gone.
        frame.synchronizeDrafts = [this, screen] {
            if (!m_record)
                return;
            // Read once so that both drafts are matched against the same directory, or against
            // none.
            const std::optional<QString> directory = screen->activeSessionDirectory();
            m_record->drafts()->synchronizeRawDraft(screen->formattedRawText(), directory);
            m_record->drafts()->synchronizeStructuredDraft(screen->structuredText(), directory);
        };
        frame.saveRawDraftThen
            = [this](std::function<void()> action) { saveRawDraftThen(std::move(action)); };
    }
    frame.makeRailUpdateControl
        = [this](QWidget* rail) -> QWidget* { return makeReleaseDownloadControl(true, rail); };
    frame.openHistory = [this] { chooseMainTab(LongSessionHistoryToolbar::kRecentFilesTab); };
    frame.dismissShortDictationOnboarding = m_dependencies.dismissShortDictationOnboarding;
    frame.reopenUsageGuide = [this] {
        if (m_dependencies.reopenUsageGuide)
            m_dependencies.reopenUsageGuide();
        restack();
    };
    if (m_dependencies.makeFolderManager)
        frame.showFolderManager = [this](LongSessionFolderManagerModel::Start start,
                                      LongSessionFolderManagerCallbacks callbacks) {
            showEmbeddedFolderManagerOverlay(std::move(start), std::move(callbacks));
        };
    frame.isFolderManagerShown = [this] { return !m_folderManager.isNull(); };
    frame.isSettingsShown = [this] { return !m_settingsCard.isNull(); };
    // home is moved from here, so what is needed from it afterwards is read through
    // m_workbenchHome->dependencies(), as the connects below do.
    m_workbenchHome = new LongSessionWorkbenchHome(std::move(frame), std::move(home), this);

    // The stand-in goes at once: left for a later turn of the event loop it
    // would lie over the page's top left, unplaced, until that turn came.
    QWidget* homePage = m_workbenchHome->page();
    // replaceWidget hands back the old widget's layout item, which the caller then owns, or null
    // if m_home was not in the layout. It does not delete the widget itself, so that is done
    // separately before m_home is pointed at the new page.
    if (QLayoutItem* replaced = m_page->layout()->replaceWidget(m_home, homePage))
        delete replaced;
    delete m_home;
    m_home = homePage;

    connect(m_workbenchHome->dependencies().navigation, &WorkbenchNavigation::pageChanged, this,
        &LongSessionWorkbenchView::refreshSurface);
    connect(m_workbenchHome->dependencies().navigation, &WorkbenchNavigation::showingHistoryChanged, this,
        &LongSessionWorkbenchView::refreshSurface);
    // The signals report later changes only, so the present page is applied once by hand.
    refreshSurface();
}

void LongSessionWorkbenchView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on each show event, so also when a hidden window comes back, not just the first time.
    if (m_workbenchHome)
        m_workbenchHome->windowShown();
}

// A plain Escape is offered to one thing after another: the settings card, the home's preparation,
// then a record with a refused file version. Returning without the base call leaves the event
// accepted; the base class ignores an unused key, so that it goes on to the parent.
void LongSessionWorkbenchView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The key is used up here even if the card has no such button, so nothing behind the
        // settings reacts to it. The button is clicked rather than the card closed, so Escape does
        // whatever the button does.
        if (m_settingsCard) {
            if (auto* close
                = m_settingsCard->card()->findChild<QToolButton*>(QStringLiteral("workbench.closeSettings")))
                close->click();
            return;
        }
        if (m_workbenchHome && m_workbenchHome->closePreparationOnEscape())
            return;
        // A record whose file turns the person's words down is left as its
        // back button leaves it.
        if (m_dependencies.navigation && m_dependencies.navigation->page() == WorkbenchPage::workspace
            && m_state->fields().refusingFileVersion) {
            goBackHome();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// Null while no home is installed, as are the accessors below that go through m_workbenchHome.
LongSessionHomePage* LongSessionWorkbenchView::homePage() const
{
    return m_workbenchHome ? m_workbenchHome->page() : nullptr;
}

LongSessionHomeActions* LongSessionWorkbenchView::homeActions() const
{
    return m_workbenchHome ? m_workbenchHome->actions() : nullptr;
}

LongSessionRecordStartDialog* LongSessionWorkbenchView::recordStartDialog() const
{
    return m_workbenchHome ? m_workbenchHome->recordStartDialog() : nullptr;
}

LongSessionImportFilePage* LongSessionWorkbenchView::importFilePage() const
{
    return m_workbenchHome ? m_workbenchHome->importFilePage() : nullptr;
}

LongSessionImportDrop* LongSessionWorkbenchView::importDrop() const
{
    return m_workbenchHome ? m_workbenchHome->importDrop() : nullptr;
}

LongSessionFolderManagerOverlay* LongSessionWorkbenchView::preparationOverlay() const
{
    return m_workbenchHome ? m_workbenchHome->preparationOverlay() : nullptr;
}

LongSessionHistoryPage* LongSessionWorkbenchView::historyPage() const
{
    return m_workbenchHistory ? m_workbenchHistory->page() : nullptr;
}

// Points into the history object, so it must not be kept longer than that lives; null while there
// is no history.
LongSessionHistoryEnvironment* LongSessionWorkbenchView::historyEnvironment() const
{
    return m_workbenchHistory ? &m_workbenchHistory->environment() : nullptr;
}

LongSessionMoveToFolderDialog* LongSessionWorkbenchView::moveDialog() const
{
    return m_workbenchHistory ? m_workbenchHistory->moveDialog() : nullptr;
}

} // namespace velmora
