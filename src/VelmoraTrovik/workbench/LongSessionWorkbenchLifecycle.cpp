#include "VelmoraTrovik/workbench/LongSessionWorkbenchLifecycle.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchHandOffs.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchPages.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchPill.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchRecordFolder.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchRecordWatch.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchTour.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchWindowMode.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceSplit.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;

constexpr auto kCheckpointInterval = std::chrono::seconds(2);
constexpr auto kUpdateInterval = std::chrono::hours(1);
constexpr auto kAutosaveInterval = std::chrono::seconds(60);

bool isTerminal(LongSessionPhase phase)
{
    return phase == LongSessionPhase::completed || phase == LongSessionPhase::incomplete;
}

// What is said of a refusal of a record's file. The editor's words that
// another program's save of the same part turned down stay turned down until
// the person acts (the file holds the other version): that is the records
// library's conflict, whose message names the way out.
LocalizedMessage refusalNotice(const Error& error)
{
    if (error.is(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite))
        return LocalizedMessage(Error(RecordLibraryError::conflict()).messages());
    return LocalizedMessage(error.messages());
}

void dismissOnboarding(const std::function<void()>& dismiss)
{
    if (dismiss)
        dismiss();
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

    // The drafts: the bound session, its texts and phases, and the editors.
    // The two texts are followed by their notifiers, not compared whole.
    const LongSessionViewModel* screen = &m_env.screen;
    const auto schedule = [this] { m_turn.schedule(); };
    connect(screen, &LongSessionViewModel::statusChanged, this, schedule);
    connect(screen, &LongSessionViewModel::rawTextChanged, this, [this] {
        m_rawTextChanged = true;
        m_turn.schedule();
    });
    connect(screen, &LongSessionViewModel::structuredTextChanged, this, [this] {
        m_structuredTextChanged = true;
        m_turn.schedule();
    });
    connect(screen, &LongSessionViewModel::structureChanged, this, schedule);
    connect(&m_env.state, &LongSessionWorkbenchState::changed, this, schedule);
    // The other concerns, each on what it follows. The hand-offs after the
    // connections above: they act on a turn once the drafts have loaded it.
    m_windowMode = new LongSessionWorkbenchWindowMode(
        LongSessionWorkbenchWindowMode::Environment { m_env.settings, m_env.commands,
            m_env.applyWindowDisplayMode, m_env.settingsOverlayRequested, m_env.supportsMinimalLongSession,
            m_env.dismissShortDictationOnboarding },
        this);
    m_pages = new LongSessionWorkbenchPages(
        LongSessionWorkbenchPages::Environment { m_env.state, m_env.navigation, m_env.commands,
            m_env.sessionsBaseDirectory, m_env.dismissShortDictationOnboarding },
        this);
    m_recordFolder = new LongSessionWorkbenchRecordFolder(
        LongSessionWorkbenchRecordFolder::Environment { m_env.settings, m_env.state, m_env.navigation,
            m_env.commands, m_env.dialogs },
        this);
    m_pill = new LongSessionWorkbenchPill(m_env.screen, m_env.state, m_env.clock, this);
    m_recordWatch = new LongSessionWorkbenchRecordWatch(
        LongSessionWorkbenchRecordWatch::Environment { m_env.screen, m_env.state, m_env.navigation,
            m_env.commands, m_env.drafts, m_env.clock, m_env.sessionsBaseDirectory },
        this);
    m_tour = new LongSessionWorkbenchTour(LongSessionWorkbenchTour::Environment { m_env.screen, m_env.state,
                                              m_env.navigation, m_env.settings, m_env.coachmarks,
                                              m_env.coachmarkScreen, m_env.settingsOverlayRequested,
                                              m_env.executablePath },
        this);
    m_handOffs = new LongSessionWorkbenchHandOffs(m_env.screen, m_env.drafts, this);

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
        // The file's title and text, merged into the session, are on its
        // card at once, whichever page is shown.
        m_env.commands.requestHistoryCatalogLoad();
        recordMetOutsideEdits(n.userInfo.value(QStringLiteral("sessionDirectory")).toString(),
            n.userInfo.value(QStringLiteral("editKeptAside")).toBool());
    });
    observe(LongRecordSubmitter::archiveRefusedNotification(), [this](const Notification& n) {
        if (const std::optional<Error> error = LongRecordSubmitter::archiveRefusal(n.userInfo))
            recordArchiveRefused(n.userInfo.value(QStringLiteral("sessionDirectory")).toString(), *error);
    });
    observe(LongRecordSubmitter::archiveRefusalEndedNotification(), [this](const Notification& n) {
        recordArchiveRefusalEnded(n.userInfo.value(QStringLiteral("sessionDirectory")).toString());
    });
    observe(LongRecordSubmitter::recordRebuiltNotification(), [this](const Notification& n) {
        sayRecordRebuilt(n.userInfo.value(QStringLiteral("sessionDirectory")).toString());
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
    now.phase = s.phase();
    now.structurePhase = s.structurePhase();
    now.rawEditDraft = f.rawEditDraft;
    now.rawEditorFocused = f.rawEditorFocused;
    now.structuredEditorFocused = f.structuredEditorFocused;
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
    clearTextChanges();
    if (m_env.refreshUpdate)
        m_env.refreshUpdate();
    refreshCloudLibraryPrompt();
    m_tour->refreshUsageGuide();
    m_env.commands.followLiveInsightsSetting(
        LongSessionSettings(m_env.settings.defaults()).liveInsightsEnabled());
    m_windowMode->applyDisplayMode();
    m_env.dialogs.refreshRecordFolderNames();
    m_env.drafts.synchronizeRawDraft(m_env.screen.formattedRawText(), std::nullopt);
    m_env.drafts.synchronizeStructuredDraft(m_env.screen.structuredText(), std::nullopt);
    // Refusals told before the window first showed (a restart tells the
    // journaled ones again) are on their cards; later ones come as told.
    for (const LongRecordSubmitter::Refusal& refusal : m_env.submitter.lastingRefusals()) {
        const LocalizedMessage notice = refusalNotice(refusal.error);
        m_env.state.update(
            [&](Fields& f) { f.recordArchiveNotices.insert_or_assign(refusal.sessionDirectory, notice); });
    }
    for (const QString& rebuilt : m_env.submitter.rebuiltRecords())
        sayRecordRebuilt(rebuilt);
    m_env.submitter.resumePendingSubmissions();
    reconcileRecordMappings();
    m_last = read();
    clearTextChanges();
    m_windowMode->start();
    m_pages->start();
    m_recordFolder->start();
    m_pill->start();
    m_recordWatch->start();
    m_handOffs->start();
    m_checkpointTimer->start();
    m_updateTimer->start();
    m_tour->start();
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
    m_windowMode->stop();
    m_pages->stop();
    m_recordFolder->stop();
    m_pill->stop();
    m_handOffs->stop();
    m_tour->stop();
    m_checkpointTimer->stop();
    m_updateTimer->stop();
    if (m_autosave)
        m_autosave->cancel();
    m_autosave.reset();
    if (m_starterFolders)
        m_starterFolders->cancel();
    dismissOnboarding(m_env.dismissShortDictationOnboarding);
    runSaveSequence();
    m_recordWatch->stop();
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
        // The next minute counts from the end of this save.
        QCoro::Task<> saving = m_env.drafts.saveSequenceAsync();
        co_await std::move(saving);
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
              running = InFlightWork::begin(m_seeding), token]() -> Result<bool> {
        const Result<bool> created = LongSessionRecordArchive::bootstrapStarterFolders(
            language, *defaults, std::nullopt, sessions, std::nullopt, *records);
        // The backfill ends at its next session once the workbench goes.
        if (created && *created)
            (void)submitter->enqueueMissingRecords(sessions, language, systemPreferredLanguages(), token);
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

void LongSessionWorkbenchLifecycle::refreshCloudLibraryPrompt()
{
    if (m_env.refreshCloudLibraryPrompt)
        m_env.refreshCloudLibraryPrompt();
    else if (m_env.recordsSync)
        m_env.recordsSync->refreshAvailableCloudLibraryPromptIfNeeded();
}

void LongSessionWorkbenchLifecycle::runSaveSequence()
{
    // The store's part runs on the store's writer, the drafts keep the save
    // until it ends; a leave under way saves the drafts itself.
    if (m_env.drafts.isLeaving())
        return;
    (void)m_env.drafts.saveSequenceAsync();
}

void LongSessionWorkbenchLifecycle::persistBeforeLeaving()
{
    // Nothing here waits for the leave's journal write.
    m_env.drafts.leave();
}

void LongSessionWorkbenchLifecycle::reconcileRecordMappings()
{
    m_env.commands.reconcileRecordArchiveMappings(std::nullopt, m_env.sessionsBaseDirectory, false);
}

void LongSessionWorkbenchLifecycle::recordMetOutsideEdits(const QString& sessionDirectory, bool editKeptAside)
{
    const std::optional<QString>& active = m_env.screen.activeSessionDirectory();
    if (!active || !LongSessionWorkbenchDrafts::isSameRecord(CanonicalPath::standardized(*active),
                       CanonicalPath::standardized(sessionDirectory)))
        return;
    // Said last, over what showing the record again clears.
    const auto sayKeptAside = [&] {
        if (!editKeptAside)
            return;
        m_env.commands.showRawEditError(LongSessionMessage(refusalNotice(
            Error(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite))));
        showRefusingFileVersion(sessionDirectory);
    };
    const Fields& f = m_env.state.fields();
    // The person is at the transcript (its editor has the keyboard, holds
    // text typed since the hand-over or took the draft again): what the file
    // kept is never put under the cursor. The text stays the editor's,
    // journaled, so that a reload ends on it and the next save meets the
    // other program's version again instead of writing over it.
    if (editKeptAside
        && (f.rawEditorFocused || f.editorOwnsWorkingDraft || f.rawEditDraft != f.rawEditBaseline)) {
        m_env.drafts.keepDraftMetByAnOutsideSave(CanonicalPath::standardized(sessionDirectory));
        sayKeptAside();
        return;
    }
    // Typed since the hand-over: kept as typed.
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
    // Words handed over before, which the file turned down, are journaled
    // for the record: the editor takes them up again, as an open would, when
    // the record is on the page. A record the person left stays bound while
    // home shows; taking them there would hand them over again, as the
    // editor's, at the next open of another record, over the other
    // program's version. They wait in the journal for the record's open.
    if (editKeptAside && !m_env.state.fields().editorOwnsWorkingDraft
        && m_env.navigation.page() == WorkbenchPage::workspace && !m_env.drafts.isLeaving())
        m_env.drafts.synchronizeRawDraft(m_env.screen.formattedRawText(), *active);
    m_env.commands.refreshRecordPresentationIfDisplayed(*active);
    sayKeptAside();
}

void LongSessionWorkbenchLifecycle::recordArchiveRefused(const QString& sessionDirectory, const Error& error)
{
    // The record's card says it for as long as it lasts.
    const LocalizedMessage notice = refusalNotice(error);
    m_env.state.update([&](Fields& f) {
        f.recordArchiveNotices.insert_or_assign(CanonicalPath::standardized(sessionDirectory), notice);
    });
    const std::optional<QString>& active = m_env.screen.activeSessionDirectory();
    if (active
        && LongSessionWorkbenchDrafts::isSameRecord(
            CanonicalPath::standardized(*active), CanonicalPath::standardized(sessionDirectory))) {
        m_env.commands.showRawEditError(LongSessionMessage(notice));
        showRefusingFileVersion(sessionDirectory);
        return;
    }
    // The alert names the records it is about: those told since it came up.
    const QString key = CanonicalPath::standardized(sessionDirectory);
    if (m_env.state.fields().recordArchiveError != m_saidAlert)
        m_alertRecords.clear();
    if (std::none_of(m_alertRecords.begin(), m_alertRecords.end(),
            [&](const auto& record) { return record.first == key; }))
        m_alertRecords.emplace_back(key, recordTitle(key));
    m_saidAlert = alertNaming(notice);
    m_env.state.update([&](Fields& f) { f.recordArchiveError = m_saidAlert; });
}

QString LongSessionWorkbenchLifecycle::recordTitle(const QString& sessionDirectory) const
{
    const AppLanguage language = m_env.settings.appLanguage();
    for (const LongSessionHistoryRow& row : m_env.screen.history().historyItems()) {
        if (CanonicalPath::standardized(row.directory) == sessionDirectory)
            return LongSessionTranscriptStore::resolvedHistoryDisplayTitle(
                row.titleFields(), language, std::nullopt, m_env.screen.calendar());
    }
    return QFileInfo(sessionDirectory).fileName();
}

LocalizedMessage LongSessionWorkbenchLifecycle::alertNaming(const LocalizedMessage& notice) const
{
    // A few by their titles; more by their count and where each says why.
    constexpr std::size_t kNamedRecords = 3;
    if (m_alertRecords.size() == 1)
        return LocalizedMessage::of<&LongSessionRecordTexts::refusedRecordNamed>(
            notice, m_alertRecords.front().second);
    if (m_alertRecords.size() <= kNamedRecords) {
        QStringList titles;
        for (const auto& record : m_alertRecords)
            titles.append(record.second);
        return LocalizedMessage::of<&LongSessionRecordTexts::refusedRecordsNamed>(notice, titles);
    }
    return LocalizedMessage::of<&LongSessionRecordTexts::refusedRecordsCounted>(int(m_alertRecords.size()));
}

void LongSessionWorkbenchLifecycle::sayRecordRebuilt(const QString& sessionDirectory)
{
    // On the record's card for the rest of the run; a refusal told later
    // takes its place.
    const LocalizedMessage notice = LocalizedMessage::of<&LongSessionRecordTexts::recordRebuilt>();
    m_env.state.update([&](Fields& f) {
        f.recordArchiveNotices.try_emplace(CanonicalPath::standardized(sessionDirectory), notice);
    });
}

void LongSessionWorkbenchLifecycle::recordArchiveRefusalEnded(const QString& sessionDirectory)
{
    const QString key = CanonicalPath::standardized(sessionDirectory);
    const auto notice = m_env.state.fields().recordArchiveNotices.find(key);
    if (notice == m_env.state.fields().recordArchiveNotices.end())
        return;
    // The record on screen stops saying it too, unless another message
    // took its place.
    const std::optional<QString>& active = m_env.screen.activeSessionDirectory();
    const AppLanguage language = m_env.settings.appLanguage();
    const std::optional<QString> shown = m_env.screen.rawEditError();
    if (active && LongSessionWorkbenchDrafts::isSameRecord(CanonicalPath::standardized(*active), key)
        && (shown == notice->second.text(language) || (m_saidRefusal && shown == m_saidRefusal->text(language))))
        m_env.commands.dismissRawEditError();
    m_env.state.update([&](Fields& f) {
        f.recordArchiveNotices.erase(key);
        if (f.refusingFileVersion && f.refusingFileVersion->sessionDirectory == key)
            f.refusingFileVersion.reset();
    });
}

void LongSessionWorkbenchLifecycle::evaluate()
{
    if (!m_shown)
        return;
    const Snapshot before = m_last;
    const Snapshot now = read();
    m_last = now;
    const bool rawTextChanged = std::exchange(m_rawTextChanged, false);
    const bool structuredTextChanged = std::exchange(m_structuredTextChanged, false);
    const Fields& f = m_env.state.fields();
    if (now.activeSessionDirectory != before.activeSessionDirectory)
        handleSessionChange(now.activeSessionDirectory);
    if ((now.rawEditorFocused != before.rawEditorFocused && !now.rawEditorFocused)
        || (now.structuredEditorFocused != before.structuredEditorFocused && !now.structuredEditorFocused))
        runSaveSequence();
    if (structuredTextChanged && !f.structuredEditorFocused && f.structuredEditDraft == f.structuredEditBaseline)
        m_env.drafts.synchronizeStructuredDraft(m_env.screen.structuredText(), std::nullopt);
    if (now.rawEditDraft != before.rawEditDraft && f.rawEditDraft != f.rawEditBaseline)
        m_env.drafts.markHumanDraftMutation();
    if (rawTextChanged) {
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
            m_env.drafts.followTranscript(m_env.screen.formattedRawText());
        // Showing the record's text clears its error line: a refusal that
        // lasts is said again over it.
        if (now.activeSessionDirectory && !m_env.screen.rawEditError())
            sayLastingRefusal(*now.activeSessionDirectory);
    }
    if (now.phase != before.phase)
        handlePhaseChange(now.phase);
    if (now.structurePhase != before.structurePhase)
        handleStructureChange(now.structurePhase);
    // What the handlers changed is not a change to act on again.
    m_last = read();
    clearTextChanges();
}

void LongSessionWorkbenchLifecycle::clearTextChanges()
{
    m_rawTextChanged = false;
    m_structuredTextChanged = false;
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
    if (directory)
        sayLastingRefusal(*directory);
    else
        m_env.state.update([](Fields& f) { f.refusingFileVersion.reset(); });
}

void LongSessionWorkbenchLifecycle::sayLastingRefusal(const QString& sessionDirectory)
{
    const std::optional<LongRecordSubmitter::Refusal> refusal = m_env.submitter.lastingRefusal(sessionDirectory);
    if (!refusal) {
        m_env.state.update([](Fields& f) { f.refusingFileVersion.reset(); });
        return;
    }
    const LocalizedMessage notice = refusalNotice(refusal->error);
    m_env.state.update([&](Fields& f) {
        f.recordArchiveNotices.insert_or_assign(CanonicalPath::standardized(sessionDirectory), notice);
    });
    // The words the file turned down come back into the editor whenever the
    // record is opened, the record still bound since it was left included.
    const bool wordsRefused = !refusal->failedWrite
        && refusal->error.is(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite);
    if (wordsRefused && !m_env.state.fields().editorOwnsWorkingDraft
        && m_env.navigation.page() == WorkbenchPage::workspace && !m_env.drafts.isLeaving())
        m_env.drafts.synchronizeRawDraft(m_env.screen.formattedRawText(), sessionDirectory);
    // They are not in the editor (their journal entry was not written, or
    // went): the person learns where they are.
    const bool wordsOnlyKeptAside = wordsRefused && refusal->keptIn && !m_env.state.fields().editorOwnsWorkingDraft;
    const LocalizedMessage message = wordsOnlyKeptAside
        ? LocalizedMessage::of<&LongSessionRecordTexts::typedWordsKeptIn>(*refusal->keptIn)
        : notice;
    m_saidRefusal = message;
    if (m_env.screen.rawEditError() != message.text(m_env.settings.appLanguage()))
        m_env.commands.showRawEditError(message);
    if (wordsRefused)
        showRefusingFileVersion(sessionDirectory);
}

void LongSessionWorkbenchLifecycle::showRefusingFileVersion(const QString& sessionDirectory)
{
    const QString key = CanonicalPath::standardized(sessionDirectory);
    const std::optional<QString>& active = m_env.screen.activeSessionDirectory();
    std::optional<Fields::RefusingFileVersion> shown;
    if (active && LongSessionWorkbenchDrafts::isSameRecord(CanonicalPath::standardized(*active), key)) {
        if (auto file = m_env.submitter.refusingFileVersion(key)) {
            const QString title = TextTrimming::trimmedWhitespacesAndNewlines(file->title);
            const bool otherTitle
                = title != TextTrimming::trimmedWhitespacesAndNewlines(m_env.screen.sessionTitle());
            shown = Fields::RefusingFileVersion { key, otherTitle ? std::optional(title) : std::nullopt,
                std::move(file->rawText) };
        }
    }
    if (m_env.state.fields().refusingFileVersion != shown)
        m_env.state.update([&](Fields& f) { f.refusingFileVersion = std::move(shown); });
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

void LongSessionWorkbenchLifecycle::handlePhaseChange(LongSessionPhase phase)
{
    if (!isTerminal(phase))
        m_env.state.update([](Fields& f) { f.rawEditorFocused = false; });
    if ((isTerminal(phase) || phase == LongSessionPhase::failed)
        && !m_env.state.fields().editorOwnsWorkingDraft)
        m_env.drafts.followTranscript(m_env.screen.formattedRawText());
    if (m_env.screen.isLiveActive()) {
        m_env.drafts.holdRecordBaselineWhileLive();
        m_env.state.update([](Fields& f) {
            f.rawFindOpen = false;
            f.rawFindField.reset();
            f.rawFindFocusQuery = false;
        });
    }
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
    } else if (phase == StructureUIPhase::running) {
        showDraftTab();
    }
}
void LongSessionWorkbenchLifecycle::clearProcessingOutcome()
{
    m_pill->clearProcessingOutcome();
}

void LongSessionWorkbenchLifecycle::settingsOverlayChanged()
{
    m_windowMode->settingsOverlayChanged();
    m_tour->settingsOverlayChanged();
}

} // namespace velmora
