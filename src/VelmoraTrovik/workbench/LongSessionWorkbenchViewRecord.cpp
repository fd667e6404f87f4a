/*
 * Builds the record's transcript pane and the helpers around it, and wires them so that changes in
 * the state, the screen or the page refresh the views that depend on them. The parts are made in
 * the order they need each other: drafts and dialogs, the pane that edits through the drafts, the
 * views that hang on the pane, and last the lifecycle that works over drafts and dialogs. They
 * share references and bare pointers to the view's members, which therefore have to outlive them.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"
#include "VelmoraTrovik/workbench/LongSessionSidePanel.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchLifecycle.h"
#include "VelmoraTrovik/workbench/document/LongSessionFileOrRecordEmptyState.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightsPanel.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportDrop.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QVBoxLayout>

#include <utility>

namespace velmora {

namespace {

// Gives the title commit further down a task to return when the work has already been done
// synchronously.
QCoro::Task<> nothingToAwait()
{
    co_return;
}

} // namespace

// Returns the pane, or null for a view without a record screen, in which case the members set
// below stay untouched. The pane gets no parent here; the caller has to place it.
QWidget* LongSessionWorkbenchView::buildRecordRoad()
{
    const Dependencies& d = m_dependencies;
    // A view without a record screen shows no record (the galleries); one
    // with it has every collaborator of the road, and writes records in the
    // interface language, never a guessed one.
    if (!d.recordScreen)
        return nullptr;
    const std::pair<const char*, bool> collaborators[]
        = { { "commands", d.commands != nullptr }, { "submitter", d.submitter != nullptr },
              { "records", d.records != nullptr }, { "notifications", d.notifications != nullptr },
              { "clock", d.clock != nullptr }, { "navigation", d.navigation != nullptr } };
    // Has to come before the dereferences below. With both clock and navigation null the message
    // names the clock, as the table is gone through in order and qFatal does not return.
    for (const auto& [name, present] : collaborators) {
        if (!present)
            qFatal("LongSessionWorkbenchView: the record road has no %s", name);
    }
    const auto language = [this] { return m_dependencies.language(); };
    const WorkbenchNavigation* navigation = d.navigation;
    const auto inputs = [this] { return this->inputs(); };
    // The initializers go by position, so they must keep the order of Environment's fields; the
    // bare {} leaves one field at its default.
    m_drafts = std::make_unique<LongSessionWorkbenchDrafts>(LongSessionWorkbenchDrafts::Environment {
        *m_state, *d.recordScreen, *d.commands, *d.submitter, d.records->roots, *d.settings,
        *m_rawFormatBridge, *m_structuredFormatBridge, language, [navigation] { return navigation->page(); },
        [screen = d.recordScreen] { return screen->sessionTitle(); },
        [this, inputs] {
            return LongSessionWorkbenchPredicates::currentRawForActions(m_state->fields(), inputs());
        },
        [this] { commitTitleEditIfOpen(); }, {},
        [this] {
            // An open session title edit has a commit that can be awaited. In other cases the edit
            // is committed at once and an empty task is returned, so the caller can await either
            // way.
            if (m_titleEditing && m_state->fields().editingSessionTitle)
                return m_titleEditing->commitSessionTitleEditAsync();
            commitTitleEditIfOpen();
            return nothingToAwait();
        } });
    m_dialogs = std::make_unique<LongSessionWorkbenchDialogs>(LongSessionWorkbenchDialogs::Environment {
        *m_state, *d.recordScreen, *d.commands, *d.submitter, *d.records, *d.settings, language });
    m_alerts = new LongSessionWorkbenchAlerts(
        LongSessionWorkbenchAlerts::Environment { *this, *m_state, *m_dialogs, language, d.confirmAlert },
        this);
    // Files dropped on the pane or the recorder are staged as on the import
    // page.
    m_recordImportDrop = std::make_unique<LongSessionImportDrop>(LongSessionImportDrop::Dependencies {
        m_state, d.recordScreen, d.commands, d.navigation, language });
    // The lambda holds a bare pointer, so m_recordImportDrop must stay alive for as long as the
    // pane can take drops.
    const auto acceptDropped
        = [drop = m_recordImportDrop.get()](const QList<QUrl>& urls) { drop->acceptDroppedAudioURLs(urls); };
    LongSessionTranscriptPanel::Environment pane { *m_state, *d.recordScreen, *d.commands, *m_drafts,
        *m_rawFormatBridge, d.settings->defaults(), *d.clock, language, inputs, acceptDropped };
    pane.structuredBridge = m_structuredFormatBridge;
    m_transcriptPanel = new LongSessionTranscriptPanel(std::move(pane));
    m_transcriptPanel->setEmptyState(new LongSessionFileOrRecordEmptyState(
        LongSessionFileOrRecordEmptyState::Dependencies { m_state, d.recordScreen, d.commands,
            m_recordImportDrop.get(), language,
            [this] {
                // Looked up when called, so a recorder made after the pane is still found; without
                // one the microphone action is used.
                if (m_recorder)
                    m_recorder->toggleRecording();
                else
                    performMicrophoneAction();
            } }));
    // The pane follows every change of the state and the screen.
    const auto refresh = [panel = QPointer(m_transcriptPanel)] {
        if (panel)
            panel->refresh();
    };
    connect(m_state, &LongSessionWorkbenchState::changed, m_transcriptPanel, refresh);
    const LongSessionViewModel* screen = d.recordScreen;
    // The signals in one braced list must share a single type, so one with other parameters needs
    // its own connect.
    for (const auto signal : { &LongSessionViewModel::statusChanged, &LongSessionViewModel::structureChanged,
             &LongSessionViewModel::insightsChanged, &LongSessionViewModel::historyChanged,
             &LongSessionViewModel::metricsChanged, &LongSessionViewModel::fileProgressChanged })
        connect(screen, signal, m_transcriptPanel, refresh);
    connect(screen, &LongSessionViewModel::transcriptChanged, m_transcriptPanel, refresh);
    connect(navigation, &WorkbenchNavigation::pageChanged, m_transcriptPanel, refresh);
    // These come after the pane and the drafts because the find bar and the insights use both.
    buildFindBar();
    buildStructureViews();
    buildInsightsPanel();
    // A capture preview shows the record but saves, checkpoints and hands
    // over nothing.
    if (!d.isAppStoreCapturePreview) {
        LongSessionWorkbenchLifecycle::Environment environment { *this, *m_state, *d.recordScreen, *d.commands,
            *d.submitter, *m_drafts, *m_dialogs, *d.settings, *d.notifications, *d.clock, *navigation,
            d.sessionsBaseDirectory, d.refreshUpdate, {}, {}, d.records, d.recordsSync, d.applyWindowDisplayMode,
            [this] { return m_settingsView != nullptr; },
            [this, inputs] { return LongSessionWorkbenchPredicates::supportsMinimalLongSession(inputs()); },
            d.dismissShortDictationOnboarding };
        // Without coachmarks the lifecycle gets neither the screen callback nor the executable
        // path from here.
        if (d.coachmarks) {
            environment.coachmarks = d.coachmarks;
            environment.coachmarkScreen = [this] { return coachmarkScreen(); };
            environment.executablePath = d.executablePath;
        }
        m_lifecycle = new LongSessionWorkbenchLifecycle(std::move(environment));
        // The embedded settings come and go outside the state and the screen.
        if (d.observeSettingsOverlayRequest)
            d.observeSettingsOverlayRequest(
                m_lifecycle, [lifecycle = m_lifecycle] { lifecycle->settingsOverlayChanged(); });
    }
    return m_transcriptPanel;
}

void LongSessionWorkbenchView::buildInsightsPanel()
{
    const Dependencies& d = m_dependencies;
    // The drafts are captured as a bare pointer, so m_drafts has to outlive any save the panel
    // asks for. The pane is held through a QPointer, so clearing its focus does nothing once it is
    // gone.
    m_insights = new LongSessionInsightsPanel(
        LongSessionInsightsPanel::Environment { *m_state, *d.recordScreen, *d.commands, *d.settings, *d.clock,
            [this] { return m_dependencies.language(); }, [this] { return inputs(); },
            [drafts = m_drafts.get()](
                bool commitMarkedText) { return drafts->saveRawDraftIfNeeded(commitMarkedText); },
            [panel = QPointer(m_transcriptPanel)] {
                if (panel)
                    panel->clearOriginalFocus();
            } });
    m_sidePanel->contentSlot()->addWidget(m_insights);
    const auto refresh = [panel = QPointer(m_insights)] {
        if (panel)
            panel->refresh();
    };
    connect(m_state, &LongSessionWorkbenchState::changed, m_insights, refresh);
    // The panel listens to fewer signals than the transcript pane: structure, history, metrics and
    // file progress do not refresh it. If it comes to show any of those, the signal has to be
    // added here.
    for (const auto signal :
        { &LongSessionViewModel::statusChanged, &LongSessionViewModel::insightsChanged })
        connect(d.recordScreen, signal, m_insights, refresh);
    connect(d.recordScreen, &LongSessionViewModel::transcriptChanged, m_insights, refresh);
    connect(d.navigation, &WorkbenchNavigation::pageChanged, m_insights, refresh);
}

} // namespace velmora
