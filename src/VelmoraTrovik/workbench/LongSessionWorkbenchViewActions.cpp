#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchContinuation.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryRules.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QPointer>

// The frame's buttons: the display-mode toggle, delete, the microphone, the
// history toolbar's tabs and the selection bar's move.

namespace velmora {

namespace {

// Holds a command's run so the microphone stays disabled until it ends.
QCoro::Task<> retryContinuationSave(LongSessionCommands* commands, QPointer<LongSessionWorkbenchState> state)
{
    co_await commands->retryContinuationSave();
    if (state)
        state->update([](LongSessionWorkbenchState::Fields& f) { f.isStartingContinuation = false; });
}

} // namespace

void LongSessionWorkbenchView::wireActions(LongSessionHeaderActions* actions)
{
    connect(actions, &LongSessionHeaderActions::displayModeToggleRequested, this,
        &LongSessionWorkbenchView::toggleDisplayMode);
    // Delete asks first: the confirmation follows the state.
    connect(actions, &LongSessionHeaderActions::deleteRequested, this, [this] {
        m_state->update([](LongSessionWorkbenchState::Fields& f) { f.pendingDiscardCurrent = true; });
    });
    // The title bar's microphone is the recorder's: a continuation saves and
    // hands back held edits first.
    connect(actions, &LongSessionHeaderActions::microphoneRequested, this, [this] {
        if (m_record)
            m_record->titlebarRecorder()->performLiveMicrophoneAction();
        else
            performMicrophoneAction();
    });
    connect(actions, &LongSessionHeaderActions::copyRequested, this, [this] {
        if (m_record)
            m_record->titleEditing()->copyPrimaryFromHeader();
    });
}

void LongSessionWorkbenchView::leavePage(std::function<void()> then)
{
    // Leaving the open record saves and hands it over first; a refusal keeps
    // the user on it.
    if (!m_record) {
        then();
        return;
    }
    m_record->drafts()->leave(std::move(then));
}

void LongSessionWorkbenchView::goBackHome()
{
    leavePage([this] {
        m_state->update([](LongSessionWorkbenchState::Fields& f) {
            f.editingSessionTitle = false;
            f.rawEditorFocused = false;
        });
        if (m_dependencies.navigation)
            m_dependencies.navigation->setPage(WorkbenchPage::home);
        if (m_dependencies.commands)
            m_dependencies.commands->requestHistoryCatalogLoad();
    });
}

void LongSessionWorkbenchView::saveRawDraftThen(std::function<void()> action)
{
    if (m_record)
        m_record->drafts()->saveThen(LongSessionWorkbenchDrafts::BeforeAction::rawDraft, std::move(action));
    else
        action();
}

void LongSessionWorkbenchView::toggleDisplayMode()
{
    // The same record stays open: only its raw draft is saved, and a refused
    // save keeps the mode.
    if (m_record) {
        m_record->drafts()->saveThen(
            LongSessionWorkbenchDrafts::BeforeAction::rawDraft, [this] { switchDisplayMode(); });
        return;
    }
    switchDisplayMode();
}

void LongSessionWorkbenchView::switchDisplayMode()
{
    // The mode the button names when pressed is the one it switches to.
    const bool minimal = LongSessionWorkbenchPredicates::isMinimalLongSession(inputs());
    const QString target = minimal ? QStringLiteral("standard") : QStringLiteral("minimal");
    if (m_dependencies.storeDisplayMode)
        m_dependencies.storeDisplayMode(target);
    else
        m_localDisplayMode = target;
    refreshSurface();
}

void LongSessionWorkbenchView::chooseMainTab(const QString& tab)
{
    LongSessionCommands* commands = m_dependencies.commands;
    WorkbenchNavigation* navigation = m_dependencies.navigation;
    if (!navigation)
        return;
    if (tab == LongSessionHistoryToolbar::kUploadTab) {
        // No file is taken in while a recording runs; nothing is saved then.
        if (inputs().isLiveActive())
            return;
        leavePage([this, commands, navigation] {
            // The import page's folder picker lists the folders as they are now.
            if (m_workbenchHome)
                m_workbenchHome->actions()->refreshRecordFolderNames();
            if (commands)
                commands->prepareFileImportPage();
            navigation->setPage(WorkbenchPage::importFile);
        });
        return;
    }
    if (tab != LongSessionHistoryToolbar::kRecordTab && tab != LongSessionHistoryToolbar::kRecentFilesTab) {
        // Any other tab only saves what is open.
        leavePage([] {});
        return;
    }
    leavePage([this, tab, commands, navigation] {
        if (tab == LongSessionHistoryToolbar::kRecordTab) {
            m_state->update([](LongSessionWorkbenchState::Fields& f) {
                f.editingSessionTitle = false;
                f.rawEditorFocused = false;
            });
            navigation->setPage(WorkbenchPage::home);
        } else {
            navigation->setPage(WorkbenchPage::workspace);
            if (commands)
                commands->showHistoryList();
        }
        // The tab already chosen reloads the list as well.
        if (commands)
            commands->requestHistoryCatalogLoad();
    });
}

bool LongSessionWorkbenchView::showsContinuationAction() const
{
    // The continuation's own rule, the one the microphone's press applies.
    if (m_record)
        return m_record->continuation()->showsContinuationAction();
    const LongSessionWorkbenchInputs in = inputs();
    return LongSessionWorkbenchContinuation::showsContinuationAction(in,
        m_dependencies.screen ? m_dependencies.screen->activeSessionDirectory() : std::nullopt,
        LongSessionWorkbenchPredicates::currentRawForActions(m_state->fields(), in));
}

LongSessionTitlebarRecorder::MicrophoneInputs LongSessionWorkbenchView::microphoneInputs() const
{
    if (m_record)
        return m_record->titlebarRecorder()->microphoneInputs();
    LongSessionTitlebarRecorder::MicrophoneInputs in;
    in.screen = inputs();
    in.isStartingContinuation = m_state->fields().isStartingContinuation;
    if (LongSessionCommands* commands = m_dependencies.commands) {
        in.hasPendingContinuationSave = commands->hasPendingContinuationSave();
        in.showsContinuationAction = showsContinuationAction();
        in.canContinueRecording = commands->canContinueRecording();
    }
    return in;
}

bool LongSessionWorkbenchView::microphoneActionDisabled() const
{
    // The recorder's predicate: the button is enabled exactly when its
    // press does something.
    if (!m_record && !m_dependencies.commands)
        return true;
    return LongSessionTitlebarRecorder::liveMicActionDisabled(microphoneInputs());
}

void LongSessionWorkbenchView::performMicrophoneAction()
{
    if (microphoneActionDisabled())
        return;
    LongSessionCommands* commands = m_dependencies.commands;
    if (commands->hasPendingContinuationSave()) {
        m_state->update([](LongSessionWorkbenchState::Fields& f) { f.isStartingContinuation = true; });
        (void)retryContinuationSave(commands, QPointer(m_state));
    } else if (LongSessionWorkbenchPredicates::isLiveCapturingOrPaused(inputs())) {
        (void)commands->stopLive();
    } else if (showsContinuationAction()) {
        (void)commands->continueRecording();
    } else if (m_dependencies.navigation) {
        // The record-start dialog, over the home page.
        m_dependencies.navigation->setPage(WorkbenchPage::recordingConfirmation);
    }
}

void LongSessionWorkbenchView::beginMove(const QList<LongSessionTranscriptStore::HistoryItem>& items)
{
    if (items.isEmpty() || inputs().isLiveActive() || m_state->fields().isStartingContinuation
        || (m_dependencies.commands && m_dependencies.commands->hasPendingContinuationSave()))
        return;
    // The destination comes from the folder names loaded now.
    if (m_workbenchHome)
        m_workbenchHome->actions()->refreshRecordFolderNames();
    const bool showsDefault = LongSessionSettings(m_dependencies.settings->defaults()).showsDefaultRecordFolder();
    const std::optional<QString> current = items.size() == 1 && m_dependencies.screen
        ? m_dependencies.screen->history().historyFolderName(items.first().directory)
        : std::nullopt;
    const QString destination = LongSessionHistoryRules::moveDestination(items.size(), current,
        m_state->fields().recordFolderNames, showsDefault, m_dependencies.settings->appLanguage());
    m_state->update([&](LongSessionWorkbenchState::Fields& f) {
        f.moveDestinationFolder = destination;
        f.moveFailed = false;
        f.pendingMoveItems = std::make_shared<const QList<LongSessionHistoryItem>>(items);
    });
}

} // namespace velmora
