/*
 * Assembles the open record's page and wires it to the frame. The constructor first builds the
 * drafts, dialogs, alerts, pane and lifecycle, then the recorder and the rename fields that lean
 * on them. Data flows one way: the state, the screen and the navigation announce a change, and the
 * views read them again in their refresh. Actions go back through callbacks into the drafts, the
 * commands and the title editing. Because those callbacks hold plain pointers and references to
 * the page's members, the order of building and of deletion matters.
 */
#include "VelmoraTrovik/workbench/LongSessionRecordPage.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"
#include "VelmoraTrovik/workbench/LongSessionSidePanel.h"
#include "VelmoraTrovik/workbench/LongSessionStructureActions.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchContinuation.h"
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

// A task that has finished as soon as it is awaited, for the branch of a callback that must return
// a task but has nothing to wait for.
QCoro::Task<> nothingToAwait()
{
    co_return;
}

} // namespace

LongSessionRecordPage::LongSessionRecordPage(Frame frame, Road road, QObject* parent)
    : QObject(parent), m_frame(std::move(frame)), m_road(std::move(road))
{
    // The order counts: the recorder and the title editing dereference m_drafts, and the recorder
    // also takes the pane and the import drop, all made by buildRoad(). Callbacks handed out there
    // can run before m_titleEditing exists, which is why they test it.
    buildRoad();
    buildTitlebarRecorder();
    buildTitleEditing();
    mountStructureButtons();
}

LongSessionRecordPage::~LongSessionRecordPage()
{
    // The pane, the recorder and the lifecycle use the drafts and the state:
    // they go first.
    delete m_recorder;
    // Cleared at once, as with the pointers below, so that an accessor called while the next
    // object is being deleted returns null and not a dangling pointer.
    m_recorder = nullptr;
    delete m_lifecycle;
    m_lifecycle = nullptr;
    // It was built with a reference to *m_dialogs. That member is destroyed only after this body
    // has run, so the reference still holds here.
    delete m_alerts;
    m_alerts = nullptr;
    delete m_transcriptPanel;
    m_transcriptPanel = nullptr;
}

void LongSessionRecordPage::buildRoad()
{
    const Frame& f = m_frame;
    LongSessionWorkbenchState& state = f.state;
    const LongSessionViewModel& screen = f.screen;
    const auto language = f.language;
    const WorkbenchNavigation* navigation = &f.navigation;
    // A copy of the callback, so the lambdas that capture it do not have to reach back through the
    // page.
    const auto inputs = f.inputs;
    m_drafts = std::make_unique<LongSessionWorkbenchDrafts>(LongSessionWorkbenchDrafts::Environment { state,
        screen, f.commands, *m_road.submitter, m_road.records->roots, f.settings, f.rawBridge,
        f.structuredBridge, language, [navigation] { return navigation->page(); },
        [screen = &screen] { return screen->sessionTitle(); },
        [state = &state, inputs] {
            return LongSessionWorkbenchPredicates::currentRawForActions(state->fields(), inputs());
        },
        [this] { commitTitleEditIfOpen(); }, {},
        [this] {
            // The awaited rename is taken while the state's own flag says that the title is
            // edited. Otherwise commitTitleEditIfOpen() decides by the screen's flag and is done
            // when it returns, so the caller gets a finished task.
            if (m_titleEditing && m_frame.state.fields().editingSessionTitle)
                return m_titleEditing->commitSessionTitleEditAsync();
            commitTitleEditIfOpen();
            return nothingToAwait();
        } });
    // Before the alerts and the lifecycle, which are both given a reference to it.
    m_dialogs = std::make_unique<LongSessionWorkbenchDialogs>(LongSessionWorkbenchDialogs::Environment {
        state, screen, f.commands, *m_road.submitter, *m_road.records, f.settings, language });
    m_alerts = new LongSessionWorkbenchAlerts(
        LongSessionWorkbenchAlerts::Environment { f.view, state, *m_dialogs, language, m_road.confirmAlert },
        &f.view);
    // Files dropped on the pane or the recorder are staged as on the import
    // page.
    m_importDrop = std::make_unique<LongSessionImportDrop>(
        LongSessionImportDrop::Dependencies { &state, &screen, &f.commands, &f.navigation, language });
    // The plain pointer holds for the pane, since the destructor deletes the pane before
    // m_importDrop is destroyed.
    const auto acceptDropped
        = [drop = m_importDrop.get()](const QList<QUrl>& urls) { drop->acceptDroppedAudioURLs(urls); };
    LongSessionTranscriptPanel::Environment pane { state, screen, f.commands, *m_drafts, f.rawBridge,
        f.settings.defaults(), f.clock, language, inputs, acceptDropped };
    pane.structuredBridge = &f.structuredBridge;
    m_transcriptPanel = new LongSessionTranscriptPanel(std::move(pane));
    // The callback looks up m_recorder when it runs. It is still null at this point, because
    // buildTitlebarRecorder() comes after this method.
    m_transcriptPanel->setEmptyState(
        new LongSessionFileOrRecordEmptyState(LongSessionFileOrRecordEmptyState::Dependencies { &state,
            &screen, &f.commands, m_importDrop.get(), language, [this] { m_recorder->toggleRecording(); } }));
    // The pane follows every change of the state and the screen; of the
    // metrics, which a recording changes at each input level, it shows only
    // the activity row. They are announced after the status, the transcript
    // and the structure of a change, so the row is set for the body those
    // have chosen.
    const auto refresh = [panel = QPointer(m_transcriptPanel)] {
        // The pointer becomes null when the pane is destroyed, and a late call then does nothing.
        if (panel)
            panel->refresh();
    };
    connect(&state, &LongSessionWorkbenchState::changed, m_transcriptPanel, refresh);
    // The braced list compiles only for signals of one and the same member type, so a signal with
    // other parameters needs a connect of its own.
    for (const auto signal : { &LongSessionViewModel::statusChanged, &LongSessionViewModel::structureChanged,
             &LongSessionViewModel::insightsChanged, &LongSessionViewModel::historyChanged,
             &LongSessionViewModel::fileProgressChanged })
        connect(&screen, signal, m_transcriptPanel, refresh);
    connect(&screen, &LongSessionViewModel::metricsChanged, m_transcriptPanel,
        [panel = QPointer(m_transcriptPanel)] {
            if (panel)
                panel->refreshActivity();
        });
    connect(&screen, &LongSessionViewModel::transcriptChanged, m_transcriptPanel, refresh);
    connect(navigation, &WorkbenchNavigation::pageChanged, m_transcriptPanel, refresh);
    connect(navigation, &WorkbenchNavigation::showingHistoryChanged, m_transcriptPanel, refresh);
    // The find bar is put into the pane's layout and the insight list reaches back to the pane, so
    // both are built after it.
    buildFindBar();
    buildStructureViews();
    buildInsightsPanel();
    // The interface language is switched through the settings: the panels
    // word what they show again.
    connect(
        &f.settings, &AppSettings::objectWillChange, m_transcriptPanel, refresh, Qt::QueuedConnection);
    // Queued like the connection above: the refresh runs from the event loop once the emitting
    // code has returned, and reads the settings as that code left them.
    if (m_insights)
        connect(&f.settings, &AppSettings::objectWillChange, m_insights, &LongSessionInsightsPanel::refresh,
            Qt::QueuedConnection);
    // A capture preview shows the record but saves, checkpoints and hands
    // over nothing.
    if (!f.isAppStoreCapturePreview) {
        // The values are matched to the members by position. A member added to or moved in this
        // Environment shifts those after it, so this list must change with it.
        LongSessionWorkbenchLifecycle::Environment environment { f.view, state, screen, f.commands,
            *m_road.submitter, *m_drafts, *m_dialogs, f.settings, *m_road.notifications, f.clock, *navigation,
            f.sessionsBaseDirectory, m_road.refreshUpdate, {}, {}, m_road.records, f.recordsSync,
            m_road.applyWindowDisplayMode, f.isSettingsShown,
            [inputs] { return LongSessionWorkbenchPredicates::supportsMinimalLongSession(inputs()); },
            f.dismissShortDictationOnboarding };
        // The executable's path is passed on only together with a tour; without one these three
        // members keep their defaults.
        if (f.coachmarks) {
            environment.coachmarks = f.coachmarks;
            environment.coachmarkScreen = f.coachmarkScreen;
            environment.executablePath = m_road.executablePath;
        }
        m_lifecycle = new LongSessionWorkbenchLifecycle(std::move(environment));
        // The embedded settings come and go outside the state and the screen.
        if (f.observeSettingsOverlayRequest)
            f.observeSettingsOverlayRequest(
                m_lifecycle, [lifecycle = m_lifecycle] { lifecycle->settingsOverlayChanged(); });
    }
}

void LongSessionRecordPage::buildInsightsPanel()
{
    const Frame& f = m_frame;
    m_insights = new LongSessionInsightsPanel(LongSessionInsightsPanel::Environment { f.state, f.screen,
        f.commands, f.settings, f.clock, f.language, f.inputs,
        [drafts = m_drafts.get()](bool commitMarkedText, std::function<void()> action) {
            // An action of the insight list does not run directly: it is handed to the drafts,
            // with the raw draft named as what has to be dealt with before it.
            drafts->saveThen(LongSessionWorkbenchDrafts::BeforeAction::rawDraft, std::move(action), commitMarkedText);
        },
        [panel = QPointer(m_transcriptPanel)] {
            if (panel)
                panel->clearOriginalFocus();
        } });
    f.sidePanel.contentSlot()->addWidget(m_insights);
    const auto refresh = [panel = QPointer(m_insights)] {
        if (panel)
            panel->refresh();
    };
    connect(&f.state, &LongSessionWorkbenchState::changed, m_insights, refresh);
    // Fewer signals than the pane follows: changes of the structure, the history, the file
    // progress or the metrics do not refresh the insight list.
    for (const auto signal : { &LongSessionViewModel::statusChanged, &LongSessionViewModel::insightsChanged })
        connect(&f.screen, signal, m_insights, refresh);
    connect(&f.screen, &LongSessionViewModel::transcriptChanged, m_insights, refresh);
    connect(&f.navigation, &WorkbenchNavigation::pageChanged, m_insights, refresh);
}

QString LongSessionRecordPage::displayTitle() const
{
    // Unguarded, so this may be called only after buildTitleEditing() has run in the constructor.
    return m_titleEditing->displaySessionTitle();
}

} // namespace velmora
