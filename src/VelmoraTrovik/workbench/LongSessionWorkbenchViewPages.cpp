// The frame's side of the home and history pages: it builds them over what
// each page uses, lays them into the page area and reaches them for its
// keys and accessors.

#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/workbench/LongSessionReleaseDownloadControl.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchContinuation.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryPage.h"
#include "VelmoraTrovik/workbench/history/LongSessionWorkbenchHistory.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

LongSessionHistoryEnvironment LongSessionWorkbenchView::historyEnvironmentFor(const HomeDependencies& home)
{
    Clock* clock = m_dependencies.clock ? m_dependencies.clock : home.clock;
    LongSessionHistoryEnvironment env { *m_dependencies.settings, *m_state, *home.screen, home.commands,
        clock, m_dependencies.language };
    env.persistCurrentSessionBeforeLeaving = home.persistCurrentSessionBeforeLeaving;
    env.captureHistoryScrollAnchor = [this] {
        if (m_continuation)
            m_continuation->captureHistoryScrollAnchor();
    };
    env.canContinueHistoricalRecording = [this](const LongSessionTranscriptStore::HistoryItem& item) {
        return m_continuation && m_continuation->canContinueHistoricalRecording(item);
    };
    env.continueRecording = [this](const LongSessionTranscriptStore::HistoryItem& item) {
        if (m_continuation)
            m_continuation->continueRecording(item);
    };
    env.saveRawDraftIfNeeded = [this] { return !m_drafts || m_drafts->saveRawDraftIfNeeded(true); };
    env.beginMove = [this](const QList<LongSessionTranscriptStore::HistoryItem>& items) { beginMove(items); };
    env.isBlockingOverlayPresented = [this] {
        return LongSessionWorkbenchPredicates::isBlockingOverlayPresented(m_state->fields(), inputs());
    };
    env.isSettingsOverlayRequested = [this] { return m_shownRequest.has_value(); };
    env.showHistoryMonth = [commands = home.commands](const QDateTime& date) {
        if (commands)
            commands->showHistoryMonth(date);
    };
    env.storeDisplayMode = [this](const QString& mode) {
        if (m_dependencies.storeDisplayMode)
            m_dependencies.storeDisplayMode(mode);
        else
            m_localDisplayMode = mode;
        refreshSurface();
    };
    return env;
}

void LongSessionWorkbenchView::installHome(HomeDependencies home)
{
    Q_ASSERT(!m_workbenchHome && home.screen && home.navigation && home.commands);
    // Leaving the open record goes through the workbench's own save unless
    // the home is given another.
    if (!home.persistCurrentSessionBeforeLeaving)
        home.persistCurrentSessionBeforeLeaving = [this] { return saveBeforeLeavingPage(); };

    m_workbenchHistory
        = new LongSessionWorkbenchHistory(historyEnvironmentFor(home), m_page, m_moveSlot, this);
    LongSessionHistoryPage* historyPage = m_workbenchHistory->page();
    // Under the toolbar, 10 points below it.
    auto* pageLayout = static_cast<QVBoxLayout*>(m_page->layout());
    pageLayout->insertWidget(pageLayout->indexOf(m_toolbar) + 1, historyPage, 1);
    historyPage->setContentsMargins(0, 10, 0, 0);
    connect(historyPage, &LongSessionHistoryPage::backToTranscriptRequested, this, [commands = home.commands] {
        if (commands)
            commands->closeHistoryList();
    });

    LongSessionWorkbenchHome::Frame frame;
    frame.settings = m_dependencies.settings;
    frame.state = m_state;
    frame.language = m_dependencies.language;
    frame.recordsSync = m_dependencies.recordsSync;
    frame.isAppStoreCapturePreview = m_dependencies.isAppStoreCapturePreview;
    frame.sessionsBaseDirectory = m_dependencies.sessionsBaseDirectory;
    frame.history = &m_workbenchHistory->environment();
    frame.pageArea = m_page;
    frame.preparationLayer = m_preparationSlot;
    if (m_drafts) {
        LongSessionViewModel* screen = home.screen;
        frame.synchronizeDrafts = [this, screen] {
            const std::optional<QString> directory = screen->activeSessionDirectory();
            m_drafts->synchronizeRawDraft(screen->formattedRawText(), directory);
            m_drafts->synchronizeStructuredDraft(screen->structuredText(), directory);
        };
        frame.saveRawDraft = [drafts = m_drafts.get()] { return drafts->saveRawDraftIfNeeded(true); };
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
    m_workbenchHome = new LongSessionWorkbenchHome(std::move(frame), std::move(home), this);

    // The stand-in goes at once: left for a later turn of the event loop it
    // would lie over the page's top left, unplaced, until that turn came.
    QWidget* homePage = m_workbenchHome->page();
    if (QLayoutItem* replaced = m_page->layout()->replaceWidget(m_home, homePage))
        delete replaced;
    delete m_home;
    m_home = homePage;

    connect(m_workbenchHome->dependencies().navigation, &WorkbenchNavigation::pageChanged, this,
        &LongSessionWorkbenchView::refreshSurface);
    refreshSurface();
}

void LongSessionWorkbenchView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_workbenchHome)
        m_workbenchHome->windowShown();
}

void LongSessionWorkbenchView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_settingsCard) {
            if (auto* close
                = m_settingsCard->card()->findChild<QToolButton*>(QStringLiteral("workbench.closeSettings")))
                close->click();
            return;
        }
        if (m_workbenchHome && m_workbenchHome->closePreparationOnEscape())
            return;
    }
    QWidget::keyPressEvent(event);
}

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

LongSessionHistoryEnvironment* LongSessionWorkbenchView::historyEnvironment() const
{
    return m_workbenchHistory ? &m_workbenchHistory->environment() : nullptr;
}

LongSessionMoveToFolderDialog* LongSessionWorkbenchView::moveDialog() const
{
    return m_workbenchHistory ? m_workbenchHistory->moveDialog() : nullptr;
}

} // namespace velmora
