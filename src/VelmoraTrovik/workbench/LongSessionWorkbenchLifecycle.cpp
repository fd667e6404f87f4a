#include "VelmoraTrovik/workbench/LongSessionWorkbenchLifecycle.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/LongSessionRecordFileWatch.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceSplit.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;
using Boundary = LongRecordSubmitter::Boundary;
using Outcome = LongSessionWorkbenchState::ProcessingPillOutcome;

constexpr auto kCheckpointInterval = std::chrono::seconds(2);
constexpr auto kUpdateInterval = std::chrono::hours(1);
constexpr auto kAutosaveInterval = std::chrono::seconds(60);
constexpr auto kPillDismissal = std::chrono::milliseconds(2500);

bool isTerminal(LongSessionPhase phase)
{
    return phase == LongSessionPhase::completed || phase == LongSessionPhase::incomplete;
}

} // namespace

LongSessionWorkbenchLifecycle::LongSessionWorkbenchLifecycle(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    m_checkpointTimer = new QTimer(this);
    m_checkpointTimer->setInterval(kCheckpointInterval);
    connect(
        m_checkpointTimer, &QTimer::timeout, this, [this] { m_env.drafts.checkpointRawDraftLocally(false); });
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(kUpdateInterval);
    connect(m_updateTimer, &QTimer::timeout, this, [this] {
        if (m_env.refreshUpdate)
            m_env.refreshUpdate();
    });
    m_env.view.installEventFilter(this);
    m_recordWatch = std::make_unique<LongSessionRecordFileWatch>(
        m_env.clock, LongSessionRecordFileWatch::kDebounce, [this] { shownRecordFileChanged(); });

    const LongSessionViewModel* screen = &m_env.screen;
    connect(
        screen, &LongSessionViewModel::statusChanged, this, &LongSessionWorkbenchLifecycle::scheduleEvaluate);
    connect(screen, &LongSessionViewModel::transcriptChanged, this,
        &LongSessionWorkbenchLifecycle::scheduleEvaluate);
    connect(screen, &LongSessionViewModel::structureChanged, this,
        &LongSessionWorkbenchLifecycle::scheduleEvaluate);
    connect(screen, &LongSessionViewModel::insightsChanged, this,
        &LongSessionWorkbenchLifecycle::scheduleEvaluate);
    connect(screen, &LongSessionViewModel::historyChanged, this,
        &LongSessionWorkbenchLifecycle::scheduleEvaluate);
    connect(&m_env.state, &LongSessionWorkbenchState::changed, this,
        &LongSessionWorkbenchLifecycle::scheduleEvaluate);
    connect(&m_env.navigation, &WorkbenchNavigation::pageChanged, this,
        &LongSessionWorkbenchLifecycle::scheduleEvaluate);
    connect(&m_env.navigation, &WorkbenchNavigation::showingHistoryChanged, this,
        &LongSessionWorkbenchLifecycle::scheduleEvaluate);
    connect(&m_env.settings, &AppSettings::settingsChanged, this,
        &LongSessionWorkbenchLifecycle::scheduleEvaluate);

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (!m_shown)
                return;
            if (state == Qt::ApplicationActive) {
                if (m_env.refreshUpdate)
                    m_env.refreshUpdate();
                refreshCloudLibraryPrompt();
                m_env.submitter.resumePendingSubmissions();
            } else {
                m_env.drafts.checkpointRawDraftLocally(false);
            }
        });
    }
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (m_everShown)
            (void)m_env.drafts.leaveForQuit();
    });

    if (RecordsSyncController* sync = m_env.recordsSync) {
        m_syncEnabled = sync->isEnabled();
        connect(sync, &RecordsSyncController::stateChanged, this, [this, sync] {
            if (sync->isEnabled() == m_syncEnabled)
                return;
            m_syncEnabled = sync->isEnabled();
            if (!m_shown)
                return;
            Q_EMIT m_env.settings.objectWillChange();
            m_env.dialogs.refreshRecordFolderNames();
            m_env.commands.requestHistoryCatalogLoad();
            if (!m_syncEnabled)
                sync->refreshAvailableCloudLibraryPromptIfNeeded();
        });
    }

    const auto observe = [this](const QString& name, std::function<void(const Notification&)> callback) {
        m_observations.push_back(
            m_env.notifications.addObserver(name, this, [this, callback](const Notification& n) {
                if (m_everShown)
                    callback(n);
            }));
    };
    observe(QStringLiteral("Velmora.RecordFolderConfigurationDidApply"), [this](const Notification&) {
        Q_EMIT m_env.settings.objectWillChange();
        m_env.dialogs.refreshRecordFolderNames();
        m_env.commands.requestHistoryCatalogLoad();
    });
    observe(QStringLiteral("Velmora.RecordLexiconDidApply"),
        [this](const Notification&) { Q_EMIT m_env.settings.objectWillChange(); });
    observe(QStringLiteral("Velmora.MuseumBackfillDidPersistSessionInsights"), [this](const Notification& n) {
        m_env.commands.requestHistoryCatalogLoad();
        const QVariant directory = n.userInfo.value(QStringLiteral("sessionDirectory"));
        if (directory.canConvert<QUrl>() && directory.toUrl().isLocalFile())
            m_env.commands.refreshRecordPresentationIfDisplayed(directory.toUrl().toLocalFile());
        else if (directory.typeId() == QMetaType::QString && !directory.toString().isEmpty())
            m_env.commands.refreshRecordPresentationIfDisplayed(directory.toString());
    });
    observe(LongRecordSubmitter::outsideEditsMetNotification(), [this](const Notification& n) {
        recordMetOutsideEdits(n.userInfo.value(QStringLiteral("sessionDirectory")).toString(),
            n.userInfo.value(QStringLiteral("editKeptAside")).toBool());
    });
    observe(VelmoraRawDisplayTheme::didChangeNotification(),
        [this](const Notification&) { m_env.state.update([](Fields& f) { ++f.rawDisplayThemeRevision; }); });
    // The quit's flush comes right after its notification.
    observe(QStringLiteral("Velmora.GracefulQuitWillFlush"),
        [this](const Notification&) { (void)m_env.drafts.leaveForQuit(); });
    observe(QStringLiteral("Velmora.WillNavigateWorkbenchToHome"),
        [this](const Notification&) { persistBeforeLeaving(); });
}

LongSessionWorkbenchLifecycle::~LongSessionWorkbenchLifecycle()
{
    if (m_autosave)
        m_autosave->cancel();
    if (m_starterFolders)
        m_starterFolders->cancel();
    if (m_pillDismissal)
        m_env.clock.cancel(*m_pillDismissal);
    // The window goes before the services the seeding reads and writes;
    // seeding a few folders is short, so it is waited for.
    m_seeding->waitUntilNone(std::chrono::seconds(30));
}

LongSessionWorkbenchLifecycle::Snapshot LongSessionWorkbenchLifecycle::read() const
{
    const LongSessionViewModel& s = m_env.screen;
    const Fields& f = m_env.state.fields();
    Snapshot now;
    now.activeSessionDirectory = s.activeSessionDirectory();
    now.rawText = s.rawText();
    now.structuredText = s.structuredText();
    now.phase = s.phase();
    now.structurePhase = s.structurePhase();
    now.insightPhase = s.insightPhase();
    now.insightGenerationInFlight = s.insightGenerationInFlight();
    now.showingHistory = m_env.navigation.showingHistory();
    now.page = m_env.navigation.page();
    now.rawEditDraft = f.rawEditDraft;
    now.rawEditorFocused = f.rawEditorFocused;
    now.structuredEditorFocused = f.structuredEditorFocused;
    now.liveInsightsEnabled = LongSessionSettings(m_env.settings.defaults()).liveInsightsEnabled();
    now.displayMode = storedDisplayMode();
    now.settingsOverlayRequested = m_env.settingsOverlayRequested && m_env.settingsOverlayRequested();
    // Until the first load has finished the history counts as loading.
    now.isLoadingHistory = !s.history().historyBrowsing().hasFinishedInitialHistoryLoad
        || s.history().historyBrowsing().isLoadingHistory;
    now.usageGuidePresented = m_env.coachmarkScreen && m_env.coachmarkScreen().isUsageGuidePresented;
    now.configuredFolder = LongSessionRecordArchive::normalizedConfiguredFolderName(
        LongSessionSettings(m_env.settings.defaults()).recordFolderNameStorage())
                               .value_or(QString());
    return now;
}

bool LongSessionWorkbenchLifecycle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_env.view) {
        if (event->type() == QEvent::Show)
            onShown();
        else if (event->type() == QEvent::Hide)
            onHidden();
        else if (event->type() == QEvent::Close && m_env.view.isWindow() && m_everShown)
            persistBeforeLeaving();
    } else if (watched == m_window && event->type() == QEvent::Close && m_everShown) {
        // Before the router's own close handler stops the session's work.
        persistBeforeLeaving();
    }
    return QObject::eventFilter(watched, event);
}

void LongSessionWorkbenchLifecycle::watchWindow()
{
    QWidget* window = m_env.view.window();
    if (window == m_window || window == &m_env.view)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    window->installEventFilter(this);
}

void LongSessionWorkbenchLifecycle::onShown()
{
    if (m_shown)
        return;
    m_shown = true;
    m_everShown = true;
    watchWindow();
    m_last = read();
    if (m_env.refreshUpdate)
        m_env.refreshUpdate();
    refreshCloudLibraryPrompt();
    refreshUsageGuide();
    m_env.commands.followLiveInsightsSetting(
        LongSessionSettings(m_env.settings.defaults()).liveInsightsEnabled());
    applyDisplayMode();
    m_env.dialogs.refreshRecordFolderNames();
    m_env.drafts.synchronizeRawDraft(m_env.screen.formattedRawText(), std::nullopt);
    m_env.drafts.synchronizeStructuredDraft(m_env.screen.structuredText(), std::nullopt);
    m_env.submitter.resumePendingSubmissions();
    reconcileRecordMappings();
    m_last = read();
    m_checkpointTimer->start();
    m_updateTimer->start();
    presentCoachmarksLater(false);
    auto work = [this](CancellationToken token) -> QCoro::Task<> { co_await runAutosave(token); };
    m_autosave = spawnTask(std::move(work));
    if (m_env.records) {
        auto starter
            = [this](CancellationToken token) -> QCoro::Task<> { co_await runStarterFolders(token); };
        m_starterFolders = spawnTask(std::move(starter));
    }
}

void LongSessionWorkbenchLifecycle::onHidden()
{
    if (!m_shown)
        return;
    m_shown = false;
    m_checkpointTimer->stop();
    m_updateTimer->stop();
    if (m_autosave)
        m_autosave->cancel();
    m_autosave.reset();
    if (m_starterFolders)
        m_starterFolders->cancel();
    dismissOnboarding();
    runSaveSequence();
    watchShownRecord(false);
}

QCoro::Task<> LongSessionWorkbenchLifecycle::runAutosave(CancellationToken token)
{
    // The object outlives the task: the destructor and the hide cancel it,
    // and the token is checked before anything of it is read (the task
    // starts on a later turn, when a window closed at once is gone) and
    // after each sleep.
    if (token.isCancelled())
        co_return;
    Clock* clock = &m_env.clock;
    while (!token.isCancelled()) {
        const auto slept = co_await sleepFor(*clock, kAutosaveInterval, token);
        if (!slept || token.isCancelled())
            co_return;
        runSaveSequence();
    }
}

QCoro::Task<> LongSessionWorkbenchLifecycle::runStarterFolders(CancellationToken token)
{
    // The object outlives the task (the destructor cancels it); the token is
    // checked before anything of it is read, since the task starts on a
    // later turn, and after every suspension.
    if (token.isCancelled())
        co_return;
    if (m_env.recordsSync) {
        if (const std::optional<TaskHandle> startup = m_env.recordsSync->startupBootstrapTask())
            co_await startup->finished();
        if (token.isCancelled())
            co_return;
        if (const std::optional<TaskHandle> initial = m_env.recordsSync->initialDefaultBootstrapTask())
            co_await initial->finished();
    }
    if (token.isCancelled())
        co_return;
    const AppLanguage language = m_env.settings.appLanguage();
    UserDefaults* defaults = &m_env.settings.defaults();
    const LongSessionRecordArchive::FolderOperationEnvironment* records = m_env.records;
    auto seed
        = [defaults, records, submitter = &m_env.submitter, language, sessions = m_env.sessionsBaseDirectory,
              running = InFlightWork::begin(m_seeding)]() -> Result<bool> {
        const Result<bool> created = LongSessionRecordArchive::bootstrapStarterFolders(
            language, *defaults, std::nullopt, sessions, std::nullopt, *records);
        if (created && *created)
            (void)submitter->enqueueMissingRecords(sessions, language, systemPreferredLanguages());
        return created;
    };
    const Result<bool> created = co_await runBlocking(std::move(seed));
    if (token.isCancelled())
        co_return;
    if (!created) {
        m_env.state.update([](Fields& f) {
            f.recordArchiveError = LocalizedMessage::of<&LongSessionRecordTexts::starterFoldersFailed>();
        });
        co_return;
    }
    if (!*created)
        co_return;
    Q_EMIT m_env.settings.objectWillChange();
    m_env.dialogs.refreshRecordFolderNames();
    m_env.commands.requestHistoryCatalogLoad();
    if (const std::optional<TaskHandle> load = m_env.screen.history().historyCatalogLoadTask())
        co_await load->finished();
    if (token.isCancelled() || !m_env.recordsSync)
        co_return;
    co_await m_env.recordsSync->publishPresentationIndexIfEnabled(m_env.sessionsBaseDirectory);
}

void LongSessionWorkbenchLifecycle::dismissOnboarding()
{
    if (m_env.dismissShortDictationOnboarding)
        m_env.dismissShortDictationOnboarding();
}

void LongSessionWorkbenchLifecycle::refreshCloudLibraryPrompt()
{
    if (m_env.refreshCloudLibraryPrompt)
        m_env.refreshCloudLibraryPrompt();
    else if (m_env.recordsSync)
        m_env.recordsSync->refreshAvailableCloudLibraryPromptIfNeeded();
}

void LongSessionWorkbenchLifecycle::runSaveSequence()
{
    // A leave under way saves the drafts itself, off this thread.
    if (m_env.drafts.isLeaving())
        return;
    if (!m_env.drafts.saveRawDraftIfNeeded(false))
        return;
    m_env.drafts.saveStructuredDraftIfNeeded(false);
    m_env.drafts.checkpointRawDraftLocally(false);
}

void LongSessionWorkbenchLifecycle::persistBeforeLeaving()
{
    // Nothing here waits for the leave's journal write.
    m_env.drafts.leave();
}

LongSessionDisplayMode LongSessionWorkbenchLifecycle::storedDisplayMode() const
{
    // Only "standard" is the standard window; any other text is the simple one.
    return LongSessionSettings(m_env.settings.defaults()).displayModeStorage() == QStringLiteral("standard")
        ? LongSessionDisplayMode::standard
        : LongSessionDisplayMode::minimal;
}

void LongSessionWorkbenchLifecycle::applyDisplayMode()
{
    if (m_env.applyWindowDisplayMode)
        m_env.applyWindowDisplayMode(storedDisplayMode());
}

void LongSessionWorkbenchLifecycle::reconcileRecordMappings()
{
    m_env.commands.reconcileRecordArchiveMappings(std::nullopt, m_env.sessionsBaseDirectory, false);
}

void LongSessionWorkbenchLifecycle::watchShownRecord(bool resolveAgain)
{
    const std::optional<QString>& active = m_env.screen.activeSessionDirectory();
    const bool shown = m_shown && active && m_env.navigation.page() == WorkbenchPage::workspace
        && !m_env.navigation.showingHistory() && !m_env.screen.isLiveActive()
        && !m_env.screen.isOpeningHistoricalSession() && isTerminal(m_env.screen.phase());
    const std::optional<QString> session = shown ? active : std::nullopt;
    if (session == m_watchedSession && !resolveAgain)
        return;
    m_watchedSession = session;
    std::optional<QString> file;
    if (session) {
        if (const auto state = LongSessionRecordArchive::loadState(*session);
            state && !state->filePath.isEmpty())
            file = state->filePath;
    }
    m_recordWatch->watch(file);
}

bool LongSessionWorkbenchLifecycle::holdsUnsavedEdit() const
{
    const Fields& f = m_env.state.fields();
    return f.editorOwnsWorkingDraft || f.rawEditDraft != f.rawEditBaseline
        || f.structuredEditDraft != f.structuredEditBaseline || f.editingSessionTitle;
}

void LongSessionWorkbenchLifecycle::shownRecordFileChanged()
{
    if (!m_watchedSession)
        return;
    // Text the person typed is never replaced by a read-back: it is handed
    // to the archive now, with the baselines the typing started from. The
    // archive keeps both sides where they changed different parts; where
    // both changed the same part the file keeps its version, the edit is
    // kept aside, and the window is told (outsideEditsMet). A title being
    // typed is left to finish first.
    if (holdsUnsavedEdit()) {
        if (!m_env.state.fields().editingSessionTitle && !m_env.drafts.isLeaving())
            m_env.drafts.leave();
        return;
    }
    // The pass that reads a record back when the person goes home or to the
    // list, which shows the new text in place.
    reconcileRecordMappings();
}

void LongSessionWorkbenchLifecycle::recordMetOutsideEdits(const QString& sessionDirectory, bool editKeptAside)
{
    const std::optional<QString>& active = m_env.screen.activeSessionDirectory();
    if (!active || !LongSessionWorkbenchDrafts::isSameRecord(CanonicalPath::standardized(*active),
                       CanonicalPath::standardized(sessionDirectory)))
        return;
    // Said last, over what showing the record again clears.
    const auto sayKeptAside = [&] {
        if (editKeptAside)
            m_env.commands.showRawEditError(LongSessionMessage(
                Error(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite).messages()));
    };
    // Typed since the hand-over: kept as typed.
    const Fields& f = m_env.state.fields();
    if (f.rawEditDraft != f.rawEditBaseline || f.structuredEditDraft != f.structuredEditBaseline
        || f.editingSessionTitle) {
        sayKeptAside();
        return;
    }
    // An editor that still holds the text it handed over (saved in the
    // session) lets go of it: the record is shown as it now is, and the next
    // edit starts from it.
    if (f.editorOwnsWorkingDraft) {
        if (!f.rawEditDirectory || !m_env.submitter.releaseSavedDraft(*f.rawEditDirectory, f.rawEditDraft)) {
            sayKeptAside();
            return;
        }
        m_env.state.update([](Fields& fields) { fields.editorOwnsWorkingDraft = false; });
    }
    m_env.commands.refreshRecordPresentationIfDisplayed(*active);
    sayKeptAside();
}

void LongSessionWorkbenchLifecycle::scheduleEvaluate()
{
    // Values that change together in one turn are seen together, as they
    // stand once the turn's changes are done.
    if (m_evaluationScheduled)
        return;
    m_evaluationScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_evaluationScheduled = false;
            evaluate();
        },
        Qt::QueuedConnection);
}

void LongSessionWorkbenchLifecycle::evaluate()
{
    if (!m_shown)
        return;
    const Snapshot before = m_last;
    const Snapshot now = read();
    m_last = now;
    const Fields& f = m_env.state.fields();
    if (now.liveInsightsEnabled != before.liveInsightsEnabled) {
        m_env.commands.followLiveInsightsSetting(now.liveInsightsEnabled);
        applyDisplayMode();
    }
    if (now.displayMode != before.displayMode)
        applyDisplayMode();
    if (now.settingsOverlayRequested != before.settingsOverlayRequested && m_env.applyWindowDisplayMode) {
        // Embedded settings always show in the standard window; the simple
        // one comes back only where the record supports it.
        if (now.settingsOverlayRequested) {
            dismissOnboarding();
            m_env.applyWindowDisplayMode(LongSessionDisplayMode::standard);
        } else if (now.displayMode == LongSessionDisplayMode::minimal && m_env.supportsMinimalLongSession
            && m_env.supportsMinimalLongSession())
            m_env.applyWindowDisplayMode(LongSessionDisplayMode::minimal);
    }
    if (now.page != before.page) {
        dismissOnboarding();
        m_env.state.update([page = now.page](Fields& fields) {
            if (page != WorkbenchPage::home)
                fields.showsDiziRedizo = false;
        });
        if (now.page == WorkbenchPage::home)
            reconcileRecordMappings();
    }
    if (now.showingHistory != before.showingHistory && now.showingHistory)
        reconcileRecordMappings();
    if (now.activeSessionDirectory != before.activeSessionDirectory)
        handleSessionChange(now.activeSessionDirectory);
    if (now.insightGenerationInFlight != before.insightGenerationInFlight
        || now.insightPhase != before.insightPhase)
        settleInsightPill();
    if (now.structurePhase != before.structurePhase)
        settleStructurePill();
    if ((now.rawEditorFocused != before.rawEditorFocused && !now.rawEditorFocused)
        || (now.structuredEditorFocused != before.structuredEditorFocused && !now.structuredEditorFocused))
        runSaveSequence();
    if (now.structuredText != before.structuredText && !f.structuredEditorFocused
        && f.structuredEditDraft == f.structuredEditBaseline)
        m_env.drafts.synchronizeStructuredDraft(now.structuredText, std::nullopt);
    if (now.rawEditDraft != before.rawEditDraft && f.rawEditDraft != f.rawEditBaseline)
        m_env.drafts.markHumanDraftMutation();
    if (now.configuredFolder != before.configuredFolder)
        handleFolderChange(now.configuredFolder);
    if (now.rawText != before.rawText) {
        m_env.state.update([](Fields& fields) {
            fields.activeInsightSeq.reset();
            fields.rawHighlightRanges.clear();
        });
        // Text from the store never replaces a draft the user edited or is
        // typing in; an editor that only holds the keyboard of a finished
        // record takes it (a record read back after another program's edit),
        // or a word typed next would save the text it replaced.
        const bool typing = f.rawEditorFocused && m_env.screen.isLiveActive();
        if (!f.editorOwnsWorkingDraft && !typing && f.rawEditDraft == f.rawEditBaseline)
            m_env.drafts.synchronizeRawDraft(m_env.screen.formattedRawText(), std::nullopt);
    }
    if (now.phase != before.phase)
        handlePhaseChange(now.phase);
    if (now.insightGenerationInFlight != before.insightGenerationInFlight && !now.insightGenerationInFlight)
        m_env.drafts.archiveCurrentSessionIfReady(Boundary::derivedCompleted);
    if (now.structurePhase != before.structurePhase)
        handleStructureChange(now.structurePhase);
    handleCoachmarkChanges(before, now);
    watchShownRecord(now.phase != before.phase);
    // What the handlers changed is not a change to act on again.
    m_last = read();
}

void LongSessionWorkbenchLifecycle::handleSessionChange(const std::optional<QString>& directory)
{
    // The outgoing draft first: the checkpoint still names its session.
    m_env.drafts.checkpointRawDraftLocally(false);
    m_env.state.resumeFollowingLatestInAllPanels();
    m_env.state.update([](Fields& f) {
        f.activeInsightSeq.reset();
        f.rawHighlightRanges.clear();
        f.rawFindOpen = false;
        f.rawFindField.reset();
        f.rawFindFocusQuery = false;
        f.rawFindQuery.clear();
        f.rawFindReplacement.clear();
        f.rawFindIndex = 0;
    });
    resetSplitToDefault();
    m_env.drafts.synchronizeRawDraft(m_env.screen.formattedRawText(), directory);
    m_env.drafts.synchronizeStructuredDraft(m_env.screen.structuredText(), directory);
    const bool hasDraft = !TextTrimming::isBlank(m_env.screen.structuredText());
    m_env.state.update([hasDraft](Fields& f) {
        f.minimalDocumentTab = hasDraft ? LongSessionWorkbenchState::MinimalDocumentTab::structured
                                        : LongSessionWorkbenchState::MinimalDocumentTab::raw;
    });
}

void LongSessionWorkbenchLifecycle::resetSplitToDefault()
{
    namespace Split = LongSessionWorkspaceSplit;
    const LongSessionSplitDefault value = Split::storedDefault(m_env.settings.workspaceSplitDefaultStorage());
    const Split::Shares shares = Split::shares(value, m_env.state.fields().workspaceLastTotalWidth);
    m_env.state.update([&](Fields& f) {
        f.workspaceSplitLeft = shares.left;
        f.workspaceSplitRestoredLeft = shares.restored;
        f.workspaceSplitDidDrag = false;
    });
}

void LongSessionWorkbenchLifecycle::handleFolderChange(const QString& name)
{
    m_env.commands.updatePendingRecordFolder(name);
    // The record-start dialog follows the folder's own purpose.
    if (m_env.navigation.page() == WorkbenchPage::recordingConfirmation) {
        const std::optional<LongSessionPromptPurpose> purpose
            = longSessionFolderProfile(m_env.settings, name).defaultPromptPurpose;
        const bool lastPersonal = LongSessionSettings(m_env.settings.defaults()).lastPromptPurposeStorage()
            == QStringLiteral("personal");
        m_env.state.update([&](Fields& f) {
            f.recordingConfirmationPurpose = purpose.value_or(
                lastPersonal ? LongSessionPromptPurpose::personal : LongSessionPromptPurpose::meeting);
        });
    }
    if (name.isEmpty() && !LongSessionSettings(m_env.settings.defaults()).showsDefaultRecordFolder())
        m_env.dialogs.refreshRecordFolderNames();
}

void LongSessionWorkbenchLifecycle::handlePhaseChange(LongSessionPhase phase)
{
    if (!isTerminal(phase))
        m_env.state.update([](Fields& f) { f.rawEditorFocused = false; });
    if ((isTerminal(phase) || phase == LongSessionPhase::failed)
        && !m_env.state.fields().editorOwnsWorkingDraft)
        m_env.drafts.synchronizeRawDraft(m_env.screen.formattedRawText(), std::nullopt);
    if (m_env.screen.isLiveActive()) {
        m_env.state.update([](Fields& f) {
            f.rawFindOpen = false;
            f.rawFindField.reset();
            f.rawFindFocusQuery = false;
        });
    }
    m_env.drafts.archiveCurrentSessionIfReady(Boundary::sourceFinalized);
}

void LongSessionWorkbenchLifecycle::handleStructureChange(StructureUIPhase phase)
{
    const auto showDraftTab = [this] {
        const Fields& f = m_env.state.fields();
        if (f.editorOwnsWorkingDraft || f.rawEditorFocused
            || f.minimalDocumentTab != LongSessionWorkbenchState::MinimalDocumentTab::raw)
            return;
        if (QWidget* focused = m_env.view.window()->focusWidget())
            focused->clearFocus();
        m_env.state.update([](Fields& fields) {
            fields.minimalDocumentTab = LongSessionWorkbenchState::MinimalDocumentTab::structured;
        });
    };
    if (phase == StructureUIPhase::completed || phase == StructureUIPhase::partial) {
        if (!m_env.state.fields().structuredEditorFocused)
            m_env.drafts.synchronizeStructuredDraft(m_env.screen.structuredText(), std::nullopt);
        if (!TextTrimming::isBlank(m_env.screen.structuredText()))
            showDraftTab();
        m_env.drafts.archiveCurrentSessionIfReady(Boundary::derivedCompleted);
    } else if (phase == StructureUIPhase::running) {
        showDraftTab();
    }
}

void LongSessionWorkbenchLifecycle::settleInsightPill()
{
    const Fields& f = m_env.state.fields();
    if (m_env.screen.insightGenerationInFlight()) {
        if (m_pillDismissal)
            m_env.clock.cancel(*std::exchange(m_pillDismissal, std::nullopt));
        m_env.state.update([](Fields& fields) {
            fields.insightPillArmed = true;
            fields.processingPillOutcome.reset();
        });
        return;
    }
    if (!f.insightPillArmed)
        return;
    const LongSessionInsightPhase phase = m_env.screen.insightPhase();
    if (phase != LongSessionInsightPhase::completed && phase != LongSessionInsightPhase::failed)
        return;
    m_env.state.update([](Fields& fields) { fields.insightPillArmed = false; });
    presentProcessingOutcome(
        int(phase == LongSessionInsightPhase::completed ? Outcome::insightDone : Outcome::insightFailed));
}

void LongSessionWorkbenchLifecycle::settleStructurePill()
{
    const StructureUIPhase phase = m_env.screen.structurePhase();
    if (phase == StructureUIPhase::running) {
        if (m_pillDismissal)
            m_env.clock.cancel(*std::exchange(m_pillDismissal, std::nullopt));
        m_env.state.update([](Fields& fields) {
            fields.structurePillArmed = true;
            fields.processingPillOutcome.reset();
        });
        return;
    }
    if (!m_env.state.fields().structurePillArmed)
        return;
    m_env.state.update([](Fields& fields) { fields.structurePillArmed = false; });
    if (phase == StructureUIPhase::completed)
        presentProcessingOutcome(int(Outcome::structureDone));
    else if (phase == StructureUIPhase::failed)
        presentProcessingOutcome(int(Outcome::structureFailed));
}

void LongSessionWorkbenchLifecycle::clearProcessingOutcome()
{
    if (m_pillDismissal)
        m_env.clock.cancel(*std::exchange(m_pillDismissal, std::nullopt));
    m_env.state.update([](Fields& f) { f.processingPillOutcome.reset(); });
}

void LongSessionWorkbenchLifecycle::presentProcessingOutcome(int raw)
{
    const auto outcome = Outcome(raw);
    if (m_pillDismissal)
        m_env.clock.cancel(*std::exchange(m_pillDismissal, std::nullopt));
    m_env.state.update([outcome](Fields& f) { f.processingPillOutcome = outcome; });
    if (outcome != Outcome::insightDone && outcome != Outcome::structureDone)
        return;
    m_pillDismissal = m_env.clock.callAfter(kPillDismissal, this, [this] {
        m_pillDismissal.reset();
        m_env.state.update([](Fields& f) { f.processingPillOutcome.reset(); });
    });
}

} // namespace velmora
