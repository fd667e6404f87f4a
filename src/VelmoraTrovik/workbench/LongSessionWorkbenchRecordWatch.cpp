#include "VelmoraTrovik/workbench/LongSessionWorkbenchRecordWatch.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/workbench/LongSessionRecordFileWatch.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QPointer>

namespace velmora {

namespace {

bool isTerminal(LongSessionPhase phase)
{
    return phase == LongSessionPhase::completed || phase == LongSessionPhase::incomplete;
}

// What the archive refuses a record whose file is gone with.
LongSessionMessage goneMessage()
{
    return LongSessionMessage(
        Error(LongSessionRecordArchive::ArchiveError::archivedDocumentMissing).messages());
}

} // namespace

LongSessionWorkbenchRecordWatch::LongSessionWorkbenchRecordWatch(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_turn(this, [this] { evaluate(); })
{
    m_recordWatch = std::make_unique<LongSessionRecordFileWatch>(
        m_env.clock, LongSessionRecordFileWatch::kDebounce, [this] { shownRecordFileChanged(); },
        [this] { shownRecordFileGone(); });
    const auto schedule = [this] { m_turn.schedule(); };
    connect(&m_env.screen, &LongSessionViewModel::statusChanged, this, schedule);
    connect(&m_env.screen, &LongSessionViewModel::historyChanged, this, schedule);
    connect(&m_env.navigation, &WorkbenchNavigation::pageChanged, this, schedule);
    connect(&m_env.navigation, &WorkbenchNavigation::showingHistoryChanged, this, schedule);
    // A save of the session clears the record's error line; while the file
    // is still gone, the record goes on saying so.
    connect(&m_env.screen, &LongSessionViewModel::rawEditErrorChanged, this, [this] {
        if (m_fileGone && m_watchedSession && !m_env.screen.rawEditError()
            && shownSession() == m_watchedSession)
            sayGone();
    });
}

LongSessionWorkbenchRecordWatch::~LongSessionWorkbenchRecordWatch() = default;

void LongSessionWorkbenchRecordWatch::start()
{
    m_started = true;
    m_lastPhase = m_env.screen.phase();
    // The record on screen when the window shows is watched from then on.
    m_turn.schedule();
}

void LongSessionWorkbenchRecordWatch::stop()
{
    m_started = false;
    watchShownRecord(false);
    // Nothing is watched from now on, also not what a look-up under way finds.
    ++m_lookUps;
    m_recordWatch->watch(std::nullopt);
}

void LongSessionWorkbenchRecordWatch::evaluate()
{
    if (!m_started)
        return;
    const LongSessionPhase phase = m_env.screen.phase();
    const bool phaseChanged = phase != m_lastPhase;
    m_lastPhase = phase;
    watchShownRecord(phaseChanged);
}

std::optional<QString> LongSessionWorkbenchRecordWatch::shownSession() const
{
    const LongSessionViewModel& screen = m_env.screen;
    const std::optional<QString>& active = screen.activeSessionDirectory();
    const bool shown = m_started && active && m_env.navigation.page() == WorkbenchPage::workspace
        && !m_env.navigation.showingHistory() && !screen.isLiveActive() && !screen.isOpeningHistoricalSession()
        && isTerminal(screen.phase());
    return shown ? active : std::nullopt;
}

void LongSessionWorkbenchRecordWatch::watchShownRecord(bool resolveAgain)
{
    const std::optional<QString> session = shownSession();
    if (session == m_watchedSession && !resolveAgain)
        return;
    // Another record, or none: what was said of the last one's file goes
    // with it.
    if (session != m_watchedSession)
        m_fileGone = false;
    m_watchedSession = session;
    const quint64 lookUp = ++m_lookUps;
    if (!session) {
        m_recordWatch->watch(std::nullopt);
        return;
    }
    // Where the record's file is comes from its archive state, read on a
    // worker; a later look-up or a stop meanwhile wins.
    QPointer<LongSessionWorkbenchRecordWatch> self(this);
    auto work = [self, lookUp, directory = *session](CancellationToken) -> QCoro::Task<> {
        auto read = [directory]() -> std::optional<QString> {
            const auto state = LongSessionRecordArchive::loadState(directory);
            if (!state || state->filePath.isEmpty())
                return std::nullopt;
            return state->filePath;
        };
        const std::optional<QString> file = co_await runBlocking(std::move(read));
        if (self && self->m_lookUps == lookUp)
            self->m_recordWatch->watch(file);
    };
    m_lookUpTask = spawnTask(std::move(work));
}

bool LongSessionWorkbenchRecordWatch::holdsUnsavedEdit() const
{
    const LongSessionWorkbenchState::Fields& f = m_env.state.fields();
    return f.editorOwnsWorkingDraft || f.rawEditDraft != f.rawEditBaseline
        || f.structuredEditDraft != f.structuredEditBaseline || f.editingSessionTitle;
}

void LongSessionWorkbenchRecordWatch::shownRecordFileChanged()
{
    if (!m_watchedSession)
        return;
    if (m_fileGone)
        sayBack();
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
    m_env.commands.reconcileRecordArchiveMappings(std::nullopt, m_env.sessionsBaseDirectory, false);
}

void LongSessionWorkbenchRecordWatch::shownRecordFileGone()
{
    if (!m_watchedSession)
        return;
    // As the archive decides a record's file is missing: the path its state
    // names holds no file. A state that names another file by now (a pass
    // found the record moved and took its new place) is followed there.
    QPointer<LongSessionWorkbenchRecordWatch> self(this);
    const quint64 lookUp = m_lookUps;
    const std::optional<QString> watched = m_recordWatch->file();
    auto work = [self, lookUp, watched, directory = *m_watchedSession](CancellationToken) -> QCoro::Task<> {
        auto read = [directory]() -> std::optional<QString> {
            const auto state = LongSessionRecordArchive::loadState(directory);
            if (!state || state->filePath.isEmpty() || !FileStamp::mayExist(state->filePath))
                return std::nullopt;
            return state->filePath;
        };
        const std::optional<QString> file = co_await runBlocking(std::move(read));
        if (!self || self->m_lookUps != lookUp || self->m_recordWatch->file() != watched)
            co_return;
        if (!file) {
            self->sayGone();
            co_return;
        }
        if (file != watched) {
            self->sayBack();
            self->m_recordWatch->watch(file);
        }
    };
    m_lookUpTask = spawnTask(std::move(work));
}

void LongSessionWorkbenchRecordWatch::sayGone()
{
    m_fileGone = true;
    if (m_env.screen.rawEditError() != goneMessage().text(m_env.screen.interfaceLanguage()))
        m_env.commands.showRawEditError(goneMessage());
}

void LongSessionWorkbenchRecordWatch::sayBack()
{
    if (!std::exchange(m_fileGone, false))
        return;
    if (m_env.screen.rawEditError() == goneMessage().text(m_env.screen.interfaceLanguage()))
        m_env.commands.dismissRawEditError();
}

} // namespace velmora
