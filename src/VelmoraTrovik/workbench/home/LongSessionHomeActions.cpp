/*
 * Carries out what the home page's cards and the record-start dialog ask for. The switches that
 * would displace an open record run as a step inside leaveThen, so a refused leave changes neither
 * page nor settings. A step then writes settings and view state first and the page after them. The
 * remembered folder is only a wish: resolvedRecordFolderSelection checks it against the known
 * folders, and a start writes the resolved name back before the session begins. Starting, making a
 * note and re-reading a baseline are coroutines held by task handles, and each checks after its
 * wait that the objects it touches still live.
 */
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QPointer>

namespace velmora {

LongSessionHomeActions::LongSessionHomeActions(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    // These five are used without a further test, so they must be set and outlive this object. The
    // callbacks and the tour may be missing, and each is tested where it is used. The assertion
    // itself is gone in builds without debug checks.
    Q_ASSERT(m_dependencies.settings && m_dependencies.state && m_dependencies.screen
        && m_dependencies.navigation && m_dependencies.commands);
}

LongSessionHomeActions::~LongSessionHomeActions() = default;

// The step may run before this returns, some time later, or not at all. Callers therefore put
// everything that depends on the leave inside the step and capture arguments by value. A step may
// capture a plain `this`, because the wrapper below tests the guarded pointer before running it.
void LongSessionHomeActions::leaveThen(std::function<void()> step)
{
    if (!m_dependencies.leaveCurrentSession) {
        step();
        return;
    }
    // The step may come after the leave's journal write, when these actions
    // may be gone.
    m_dependencies.leaveCurrentSession([self = QPointer(this), step = std::move(step)] {
        if (self)
            step();
    });
}

// The LongSessionSettings objects used here are short-lived wrappers over the defaults, so the
// signal is sent by hand from the shared settings object. It goes out after the write, and
// listeners that read the settings again find the new value.
void LongSessionHomeActions::announceSettingsChange()
{
    Q_EMIT m_dependencies.settings->objectWillChange();
}

// A refused name and the default folder both come out as the empty string, so a name that cannot
// be normalised behaves like a choice of the default folder.
QString LongSessionHomeActions::storedFolderName(const QString& folder)
{
    return LongSessionRecordArchive::normalizedConfiguredFolderName(folder).value_or(QString());
}

// The name is normalised on the way in, and the readers below normalise what they read as well, so
// comparisons are always made between two normalised forms.
void LongSessionHomeActions::storeRecordFolder(const QString& folder)
{
    LongSessionSettings(m_dependencies.settings->defaults())
        .setRecordFolderNameStorage(storedFolderName(folder));
    announceSettingsChange();
}

// The page is switched last, when the mode is already set and the history list closed.
void LongSessionHomeActions::writePage(LongSessionMode mode, WorkbenchPage page)
{
    m_dependencies.commands->showMode(mode);
    m_dependencies.commands->closeHistoryList();
    m_dependencies.navigation->setPage(page);
}

void LongSessionHomeActions::openLiveWorkspace()
{
    writePage(LongSessionMode::live, WorkbenchPage::workspace);
}

void LongSessionHomeActions::openRecordFromMuseum(const QUrl& sessionDirectory)
{
    // A URL that is not a local file has no folder to look up, so it ends here like a missing
    // lookup does.
    if (!sessionDirectory.isLocalFile() || !m_dependencies.historyItem)
        return;
    // The lookup comes before the leave: a folder without a session must not cost the user the
    // record that is open.
    const std::optional<LongSessionTranscriptStore::HistoryItem> item
        = m_dependencies.historyItem(sessionDirectory.toLocalFile());
    if (!item)
        return;
    // The row is copied into the step, which may run after this method and its local `item` are
    // gone.
    leaveThen([this, chosen = *item] {
        m_dependencies.state->update([](LongSessionWorkbenchState::Fields& f) { f.showsDiziRedizo = false; });
        m_dependencies.commands->openHistoricalSessionFromHistoryCard(chosen, true, true);
    });
}

LongSessionPromptPurpose LongSessionHomeActions::initialPurpose(
    const AppSettings& settings, const QString& folder)
{
    // The folder's own default wins over the last choice, so a folder set to one type opens with
    // it whatever was picked for another folder.
    if (const std::optional<LongSessionPromptPurpose> own
        = longSessionFolderProfile(settings, folder).defaultPromptPurpose)
        return *own;
    // Only the exact text "personal" selects that type. An empty setting or any other text falls
    // to meeting.
    return LongSessionSettings(settings.defaults()).lastPromptPurposeStorage() == u"personal"
        ? LongSessionPromptPurpose::personal
        : LongSessionPromptPurpose::meeting;
}

void LongSessionHomeActions::showRecordingConfirmation()
{
    // While a session records, pauses or drains, the record action goes back to it.
    if (m_dependencies.screen->isLiveActive()) {
        openLiveWorkspace();
        return;
    }
    leaveThen([this] {
        // Worked out inside the step, so the folder and settings are those in force once the open
        // record has been left.
        const LongSessionPromptPurpose purpose
            = initialPurpose(*m_dependencies.settings, resolvedRecordFolderSelection());
        // The dialog always opens on the microphone alone.
        m_dependencies.state->update([purpose](LongSessionWorkbenchState::Fields& f) {
            f.recordingConfirmationPurpose = purpose;
            f.recordingAudioSource = LongSessionAudioSource::microphone;
        });
        refreshRecordFolderNames();
        writePage(LongSessionMode::live, WorkbenchPage::recordingConfirmation);
    });
}

void LongSessionHomeActions::openUploadWorkspace()
{
    if (m_dependencies.screen->isLiveActive())
        return;
    leaveThen([this] {
        refreshRecordFolderNames();
        writePage(LongSessionMode::file, WorkbenchPage::importFile);
        m_dependencies.commands->dismissError();
    });
}

void LongSessionHomeActions::openUploadFromFolder(const QString& folder)
{
    if (m_dependencies.screen->isLiveActive()) {
        openLiveWorkspace();
        return;
    }
    // The folder is remembered inside the step, so a refused leave keeps the earlier choice.
    // openUploadWorkspace then makes its own live check and asks for the leave once more.
    leaveThen([this, folder] {
        storeRecordFolder(folder);
        openUploadWorkspace();
    });
}

void LongSessionHomeActions::createManualNote(const std::optional<QString>& folder)
{
    // Asked before the leave, so that a note that cannot be made does not close the open record.
    if (!m_dependencies.commands->canCreateManualNote())
        return;
    leaveThen([this, folder] {
        // The title being edited is kept as it stands.
        if (m_dependencies.state->fields().editingSessionTitle)
            m_dependencies.state->update(
                [](LongSessionWorkbenchState::Fields& f) { f.editingSessionTitle = false; });
        // No value and an empty string differ here: no value takes the resolved folder, while an
        // empty string is a choice of the default folder and is passed on as it is.
        const QString target = folder.value_or(resolvedRecordFolderSelection());
        // The note's folder is made off the main thread; the page follows
        // once it is bound, while these actions still live.
        QPointer<LongSessionHomeActions> self(this);
        // Copied out of the dependencies because the coroutine uses it without going through
        // `self`. The commands object must outlive the task.
        LongSessionCommands* commands = m_dependencies.commands;
        m_noteTask = spawnTask([self, commands, target](CancellationToken) -> QCoro::Task<> {
            QCoro::Task<bool> creating = commands->createManualNote(target);
            const bool created = co_await std::move(creating);
            if (self)
                self->showCreatedNote(created, target);
        });
    });
}

// On failure only the error is written: the remembered folder, the display mode, the drafts and
// the tour stay as they were. If the screen has no message, the empty value clears an error shown
// earlier.
void LongSessionHomeActions::showCreatedNote(bool created, const QString& target)
{
    if (!created) {
        const std::optional<LocalizedMessage> message = m_dependencies.screen->errorMessageValue();
        m_dependencies.state->update(
            [message](LongSessionWorkbenchState::Fields& f) { f.recordArchiveError = message; });
        return;
    }
    // Remembered only now that the note exists, so a failed attempt does not move later recordings
    // to this folder.
    storeRecordFolder(target);
    if (const std::shared_ptr<LongSessionCoachmarks> tour = m_dependencies.coachmarks.lock())
        tour->setActiveCoachmark(std::nullopt, std::nullopt);
    // A new note always opens in the simple document mode.
    LongSessionSettings(m_dependencies.settings->defaults())
        .setDisplayModeStorage(QStringLiteral("minimal"));
    announceSettingsChange();
    const std::optional<QString> directory = m_dependencies.screen->activeSessionDirectory();
    if (m_dependencies.synchronizeDrafts) {
        m_dependencies.synchronizeDrafts();
    } else {
        // Each draft and its baseline get the same text, so the new note starts without a
        // difference between the two. The directory is stored beside each pair to tell which
        // record the texts belong to.
        const QString raw = m_dependencies.screen->formattedRawText();
        const QString structured = m_dependencies.screen->structuredText();
        m_dependencies.state->update([&](LongSessionWorkbenchState::Fields& f) {
            f.rawEditDraft = raw;
            f.rawEditBaseline = raw;
            f.rawEditDirectory = directory;
            f.structuredEditDraft = structured;
            f.structuredEditBaseline = structured;
            f.structuredEditDirectory = directory;
        });
    }
    // The focus directory follows the drafts and the signal comes last, so a receiver that focuses
    // the editor finds both the texts and the record they belong to.
    m_dependencies.state->update(
        [directory](LongSessionWorkbenchState::Fields& f) { f.manualNoteFocusDirectory = directory; });
    Q_EMIT manualNoteCreated();
}

void LongSessionHomeActions::pressRecordCard(const std::optional<QString>& folder)
{
    if (folder) {
        // While capture runs, the folder is not remembered: pressing the card on another folder's
        // page must not change the choice during a recording. Without a folder, this test is left
        // to showRecordingConfirmation.
        if (m_dependencies.screen->isLiveCaptureActive()) {
            openLiveWorkspace();
            return;
        }
        storeRecordFolder(*folder);
    }
    showRecordingConfirmation();
}

void LongSessionHomeActions::closePreparation()
{
    // A staged import file, the chosen purpose and folder stay.
    m_dependencies.state->update([](LongSessionWorkbenchState::Fields& f) { f.isDropTargeted = false; });
    m_dependencies.navigation->setPage(WorkbenchPage::home);
}

void LongSessionHomeActions::refreshRecordFolderNames()
{
    std::optional<QStringList> names
        = m_dependencies.configuredFolderNames ? m_dependencies.configuredFolderNames() : std::nullopt;
    // No list means the folders could not be read, and the names already shown are kept. An empty
    // list is a real answer and goes on below.
    if (!names)
        return;
    LongSessionSettings longSession(m_dependencies.settings->defaults());
    const QStringList ordered
        = LongSessionFolderLibrary::orderedFolderNames(*names, longSession.folderOrder());
    // Without a named folder the default one is the only place a record can go.
    if (ordered.isEmpty() && !longSession.showsDefaultRecordFolder()) {
        // Written only when the flag is off. A listener that calls back into this method on the
        // announcement finds it on, so no second announcement follows.
        longSession.setShowsDefaultRecordFolder(true);
        announceSettingsChange();
    }
    m_dependencies.state->update(
        [ordered](LongSessionWorkbenchState::Fields& f) { f.recordFolderNames = ordered; });
}

void LongSessionHomeActions::folderRenamed(const QString& oldName, const QString& newName)
{
    // The history selection, the remembered folder and the editor's baseline are handled
    // separately, since each may or may not concern the renamed folder.
    if (m_dependencies.screen->history().historyBrowsing().selectedHistoryFolder == oldName)
        m_dependencies.commands->reloadHistoryFolder(newName);
    LongSessionSettings longSession(m_dependencies.settings->defaults());
    if (storedFolderName(longSession.recordFolderNameStorage()) == oldName)
        storeRecordFolder(newName);
    const LongSessionWorkbenchState::Fields& fields = m_dependencies.state->fields();
    // A draft the editor owns keeps the baseline it was made against.
    if (fields.editorOwnsWorkingDraft)
        return;
    using Baseline = std::optional<LongSessionRecordArchive::EditingBaseline>;
    // An older read that finishes late must not overwrite the result of this one.
    if (m_baselineTask)
        m_baselineTask->cancel();
    // With no record in the raw editor there is nothing to read, and a baseline left from an
    // earlier one is dropped.
    if (!fields.rawEditDirectory) {
        m_dependencies.state->update(
            [](LongSessionWorkbenchState::Fields& f) { f.rawEditArchiveBaseline.reset(); });
        return;
    }
    // The state file is read on a worker, with the archive's own reader; the
    // baseline is taken only while the same record is open and its editor
    // still leaves it to the archive.
    QPointer<LongSessionWorkbenchState> state(m_dependencies.state);
    // The directory is copied because `fields` refers to live state that can change during the
    // read. The state is guarded instead of this object, so the result can still land when these
    // actions are gone.
    auto work = [state, directory = *fields.rawEditDirectory](CancellationToken token) -> QCoro::Task<> {
        auto read = [directory]() -> Baseline {
            const velmora::Result<LongSessionRecordArchive::ArchiveState> archived
                = LongSessionRecordArchive::loadState(directory);
            // A failed read and a state without a content hash both give no baseline, which below
            // clears the old one.
            if (!archived || !archived->contentSHA256)
                return std::nullopt;
            return LongSessionRecordArchive::EditingBaseline { *archived->contentSHA256,
                archived->sectionSHA256, archived->appSectionSHA256 };
        };
        const Baseline baseline = co_await runBlocking(std::move(read));
        // Checked after the wait, since a newer rename may have cancelled this read or the
        // window's state may have gone meanwhile.
        if (token.isCancelled() || !state)
            co_return;
        const LongSessionWorkbenchState::Fields& now = state->fields();
        // If the read began for record A and the user has since opened B, the directories differ
        // and A's hashes are dropped. The same happens when no record is open any more.
        if (now.editorOwnsWorkingDraft || now.rawEditDirectory != directory)
            co_return;
        state->update(
            [&baseline](LongSessionWorkbenchState::Fields& f) { f.rawEditArchiveBaseline = baseline; });
    };
    m_baselineTask = spawnTask(std::move(work));
}

QStringList LongSessionHomeActions::recordFolderNames() const
{
    return m_dependencies.state->fields().recordFolderNames;
}

// With "Work" stored and the list "Home", "Work", the answer is "Work". With only "Home" left and
// the default folder shown, it is empty, meaning the default folder. With the default folder
// hidden, the dialogs' preferred folder is taken if there is one. Nothing is written here.
QString LongSessionHomeActions::resolvedRecordFolderSelection() const
{
    LongSessionSettings longSession(m_dependencies.settings->defaults());
    const QString stored = storedFolderName(longSession.recordFolderNameStorage());
    QStringList candidates = m_dependencies.state->fields().recordFolderNames;
    if (candidates.isEmpty()) {
        // Before the list has loaded, the folders the history knows.
        QStringList known;
        // The empty key and the untracked marker stand for records outside a named folder, so they
        // are not offered as candidates.
        const QHash<QString, int> counts = m_dependencies.screen->history().historyFolderCounts();
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            if (!it.key().isEmpty() && it.key() != LongSessionRecordArchive::untrackedFolderMarker())
                known.append(it.key());
        }
        // A hash gives its keys in no fixed order. Sorting first gives the saved order the same
        // input each time.
        known.sort();
        candidates = LongSessionFolderLibrary::orderedFolderNames(known, longSession.folderOrder());
    }
    if (!stored.isEmpty() && candidates.contains(stored))
        return stored;
    if (!longSession.showsDefaultRecordFolder()) {
        if (const std::optional<QString> preferred
            = LongSessionWorkbenchDialogs::preferredDefaultRecordFolder(
                candidates, m_dependencies.settings->appLanguage()))
            return *preferred;
    }
    return {};
}

void LongSessionHomeActions::storeResolvedRecordFolder()
{
    // The coordinator files a new session under the remembered name: it
    // must be the folder the page shows, never a folder that has gone.
    const QString shown = resolvedRecordFolderSelection();
    if (storedFolderName(LongSessionSettings(m_dependencies.settings->defaults()).recordFolderNameStorage())
        != shown)
        storeRecordFolder(shown);
}

void LongSessionHomeActions::chooseRecordFolder(const QString& name)
{
    storeRecordFolder(name);
    refreshRecordFolderNames();
}

void LongSessionHomeActions::setRecordingPurpose(LongSessionPromptPurpose purpose)
{
    m_dependencies.state->update(
        [purpose](LongSessionWorkbenchState::Fields& f) { f.recordingConfirmationPurpose = purpose; });
    // Remembered at once, not at the start, so the next dialog opens with this type even if this
    // one is closed, unless the folder has its own default.
    LongSessionSettings(m_dependencies.settings->defaults()).setLastPromptPurposeStorage(toString(purpose));
    announceSettingsChange();
}

// Kept in the view state alone: showRecordingConfirmation sets the microphone again at each
// opening.
void LongSessionHomeActions::setRecordingAudioSource(LongSessionAudioSource source)
{
    m_dependencies.state->update(
        [source](LongSessionWorkbenchState::Fields& f) { f.recordingAudioSource = source; });
}

void LongSessionHomeActions::setContentLanguage(const QString& raw)
{
    m_dependencies.commands->selectRecognitionLanguage(raw);
}

void LongSessionHomeActions::setSystemAudioAvailable(bool available)
{
    // Turning false resets the choice to the microphone, and turning true again does not bring the
    // earlier choice back.
    m_systemAudioAvailable = available;
    if (!available)
        setRecordingAudioSource(LongSessionAudioSource::microphone);
}

void LongSessionHomeActions::beginConfirmedRecording()
{
    const LongSessionWorkbenchState::Fields& fields = m_dependencies.state->fields();
    // Copied now because `fields` refers to live state, which listeners of the announcement below
    // may change.
    const LongSessionPromptPurpose purpose = fields.recordingConfirmationPurpose;
    // Without a monitor of the default output only the microphone can be recorded.
    const LongSessionAudioSource source
        = m_systemAudioAvailable ? fields.recordingAudioSource : LongSessionAudioSource::microphone;
    // The viewpoint type is remembered even when the start is refused.
    LongSessionSettings(m_dependencies.settings->defaults()).setLastPromptPurposeStorage(toString(purpose));
    announceSettingsChange();
    const std::shared_ptr<LongSessionCoachmarks> tour = m_dependencies.coachmarks.lock();
    // A missing callback counts as ready. When the engine is not ready the tour, if there is one,
    // points at the model setup, and the dialog's page stays.
    if (m_dependencies.isSessionEngineReady && !m_dependencies.isSessionEngineReady()) {
        if (tour)
            tour->setActiveCoachmark(
                LongSessionCoachmark::speechModelDownload, QStringLiteral("model-setup"));
        return;
    }
    // The preparation flow is completed only if the tour stood on the start step. The block after
    // this one clears the card for a start from any other step too.
    if (tour && tour->activeCoachmark() == LongSessionCoachmark::recordStart) {
        tour->setActiveCoachmark(std::nullopt, tour->lastCoachmarkPresentationSignature());
        tour->completeCoachmarkFlow(CoachmarkFlow::recordPreparation);
    }
    if (tour) {
        tour->beginRecordingForCoachmarks();
        tour->setActiveCoachmark(std::nullopt, std::nullopt);
    }
    // Must come before the task is spawned, because the new session is filed under the remembered
    // name.
    storeResolvedRecordFolder();
    // The page switches before the outcome is known. A refused start is reported by startRefused,
    // and this method does not switch the page back.
    openLiveWorkspace();
    QPointer<LongSessionHomeActions> self(this);
    LongSessionCommands* commands = m_dependencies.commands;
    m_startTask = spawnTask([self, commands, purpose, source](CancellationToken) -> QCoro::Task<> {
        co_await commands->startLive(purpose, std::nullopt, source);
        // Capture running is the sign of success, read from the screen after the wait. Only a
        // refusal takes the starting mark off the tour here.
        if (!self || self->m_dependencies.screen->isLiveCaptureActive())
            co_return;
        // Locked again because the tour may have gone during the wait, and holding the earlier
        // pointer would have kept it alive.
        if (const std::shared_ptr<LongSessionCoachmarks> tour = self->m_dependencies.coachmarks.lock())
            tour->setStartingRecordingForCoachmarks(false);
        Q_EMIT self->startRefused();
    });
}

} // namespace velmora
