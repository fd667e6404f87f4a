#include "VelmoraTrovik/workbench/LongSessionWorkbenchRecordWatch.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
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

} // namespace

LongSessionWorkbenchRecordWatch::LongSessionWorkbenchRecordWatch(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_turn(this, [this] { evaluate(); })
{
    m_recordWatch = std::make_unique<LongSessionRecordFileWatch>(
        m_env.clock, LongSessionRecordFileWatch::kDebounce, [this] { shownRecordFileChanged(); });
    const auto schedule = [this] { m_turn.schedule(); };
    connect(&m_env.screen, &LongSessionViewModel::statusChanged, this, schedule);
    connect(&m_env.screen, &LongSessionViewModel::historyChanged, this, schedule);
    connect(&m_env.navigation, &WorkbenchNavigation::pageChanged, this, schedule);
    connect(&m_env.navigation, &WorkbenchNavigation::showingHistoryChanged, this, schedule);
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

void LongSessionWorkbenchRecordWatch::watchShownRecord(bool resolveAgain)
{
    const LongSessionViewModel& screen = m_env.screen;
    const std::optional<QString>& active = screen.activeSessionDirectory();
    const bool shown = m_started && active && m_env.navigation.page() == WorkbenchPage::workspace
        && !m_env.navigation.showingHistory() && !screen.isLiveActive() && !screen.isOpeningHistoricalSession()
        && isTerminal(screen.phase());
    const std::optional<QString> session = shown ? active : std::nullopt;
    if (session == m_watchedSession && !resolveAgain)
        return;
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

} // namespace velmora
